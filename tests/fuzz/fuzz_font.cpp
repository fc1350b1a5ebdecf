// libFuzzer target: arbitrary bytes as a TrueType font, then glyphs and widths.
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. $(pkg-config --cflags freetype2) \
//     tests/fuzz/fuzz_font.cpp platform/font.cpp platform/stream.cpp $(pkg-config --libs freetype2) -o fuzz_font
//   ./fuzz_font -max_total_time=30 -max_len=65536 fonts
#include "platform/font.h"
#include "platform/stream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The last byte picks the pixel height, so that small and large sizes are both tried.
    const int pixels = size > 0 ? 1 + data[size - 1] % 100 : 40;
    const Ref<TImageFont> font = LoadImageFont(CreateMemoryStream(data, size), "fuzz", pixels, SMOOTHFONT);
    if (!font) {
        if (LoadError().rfind("fuzz: ", 0) != 0)
            __builtin_trap(); // every failure names the address
        return 0;
    }
    int sum = 0;
    for (char32_t c = 0; c < 0x80; ++c) {
        if (const Glyph* g = font->GetGlyph(c)) {
            if (g->width < 0 || g->height < 0 || g->coverage.size() != static_cast<std::size_t>(g->width) * g->height)
                __builtin_trap();
            if (c >= 0x20 && c < 0x7F)
                sum += g->advance;
        }
    }
    std::string ascii;
    for (char c = 0x20; c < 0x7F; ++c)
        ascii += c;
    if (font->TextWidth(ascii) != sum)
        __builtin_trap();
    font->TextWidth(std::string(reinterpret_cast<const char*>(data), size < 256 ? size : 256));
    return 0;
}
