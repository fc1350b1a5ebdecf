// libFuzzer target: arbitrary bytes through the picture decoders and masking.
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/fuzz_pixmap.cpp platform/pixmap.cpp platform/png.cpp platform/jpeg.cpp \
//     platform/image.cpp platform/stream.cpp -lpng -ljpeg -lz -o fuzz_pixmap
//   ./fuzz_pixmap -max_total_time=30 tests/fixtures
#include "platform/image.h"
#include "platform/pixmap.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Ref<TStream> stream = CreateMemoryStream(data, size);
    const Ref<TPixmap> pixmap = LoadPixmap(*stream, "fuzz");
    if (pixmap) {
        const Ref<TImage> image = LoadImage(pixmap, MASKEDIMAGE);
        if (!image || image->width != pixmap->width || image->height != pixmap->height)
            __builtin_trap();
    } else if (LoadError().rfind("fuzz: ", 0) != 0) {
        __builtin_trap(); // every failure names the address
    }
    return 0;
}
