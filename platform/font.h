// Image fonts: a TrueType font at one pixel height, as glyph images.
//
// A font is opened from its address (the bytes must stay registered), sized
// by pixel height with width 0, and every character goes through the face's
// Unicode map. Each glyph is hinted by the auto-hinter (the font's own
// instructions are not run) and rendered once, at its first use, as an 8-bit
// coverage bitmap; drawn, it is a white image whose alpha is that coverage.
// Advances and the ascender are whole pixels (the ascender rounded up, the
// advances to nearest); there is no kerning. Text is UTF-8; bytes that are
// not UTF-8 read as U+FFFD.
//
// Style SMOOTHFONT (4) gives filtered, mipmapped glyph images.
#pragma once

#include "object.h"
#include "stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int SMOOTHFONT = 4;

struct GpuTexture; // the drawing backend's

struct Glyph {
    int advance = 0; // pen step in whole pixels
    int left = 0; // bitmap's left edge, pixels right of the pen
    int top = 0; // bitmap's top row, pixels above the baseline
    int width = 0; // bitmap size in pixels (0 x 0 for a blank glyph)
    int height = 0;
    std::vector<std::uint8_t> coverage; // width x height, 0..255, top row first
};

class TImageFont : public TObject
{
public:
    TImageFont();
    ~TImageFont() override;

    int Height() const { return height_; } // the pixel height asked for
    int Ascender() const { return ascender_; } // baseline's distance below a line's top
    int Style() const { return style_; }

    // The glyph of character c, rendered at first use and kept; nothing when
    // the font has no glyph for c (and then c draws nothing and takes no width).
    const Glyph* GetGlyph(char32_t c);

    // Sum of the advances of the characters of text (UTF-8) that have a glyph.
    int TextWidth(const std::string& text);

    // For the drawing backend: glyph images it has made for this font.
    Ref<GpuTexture> texture;

private:
    friend Ref<TImageFont> LoadImageFont(Ref<TStream> stream, const std::string& url, int size, int style);
    struct Face;
    std::unique_ptr<Face> face_;
    int height_ = 0;
    int ascender_ = 0;
    int style_ = 0;
};

// Decodes the UTF-8 character at byte pos of text (pos < text.size()) and
// moves pos past it; bytes that make no valid character give U+FFFD. For
// walking a line as TextWidth does.
char32_t NextChar(const std::string& text, std::size_t& pos);

// Opens the TrueType font at url at a pixel height of size. Each call makes a
// font of its own. Nothing on failure, with the reason in LoadError().
Ref<TImageFont> LoadImageFont(const std::string& url, int size, int style);
// The same from an open stream, which the font keeps; url names it in errors.
Ref<TImageFont> LoadImageFont(Ref<TStream> stream, const std::string& url, int size, int style);
