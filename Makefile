# The two commands of the README: `make run` plays the show, `make test` runs every test.
MAKEFLAGS += --no-print-directory
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_TARGETS = fuzz_stream fuzz_pixmap fuzz_font fuzz_sound
JOBS ?= $(shell nproc)
XVFB = xvfb-run -a -s "-screen 0 800x600x24"

.PHONY: run test build capture bench clean

build:
	@tools/setup.sh run
	@cmake -S . -B $(BUILD) -DINTRO_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run.sh $(BUILD)

# The show headless: frames and sound written to out/.
capture: build
	@tools/setup.sh test
	@mkdir -p out
	$(XVFB) $(BUILD)/intro-capture --frames 1,421,1022,1814,4515,5516,6716 --out out --wav out/show.wav

test:
	@tools/setup.sh test
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DINTRO_FUZZ=ON -DINTRO_WERROR=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@cd $(FUZZ_BUILD) && ctest -j $(JOBS) -L fuzz --output-on-failure
	@cmake -S . -B $(ASAN_BUILD) -DINTRO_WERROR=ON -DINTRO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(XVFB) ctest -j $(JOBS) -L sanitize --output-on-failure
	@cmake -S . -B $(BUILD) -DINTRO_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && $(XVFB) ctest -j $(JOBS) --output-on-failure

bench: build
	@tools/setup.sh test
	$(XVFB) $(BUILD)/bench/intro-bench
	$(XVFB) $(BUILD)/bench/intro-bench --scenes
	$(XVFB) $(BUILD)/bench/intro-bench-load
	$(XVFB) $(BUILD)/bench/intro-bench --show

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) out
