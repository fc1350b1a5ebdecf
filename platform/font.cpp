#include "font.h"

#include "stream.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

namespace
{

// FT_Done_Face and FT_Done_FreeType both accept null, so a half-opened font
// unwinds cleanly from any early return. The face goes before its library.
struct LibraryOwner {
    FT_Library lib = nullptr;
    ~LibraryOwner() { FT_Done_FreeType(lib); }
};

struct FaceOwner {
    FT_Face face = nullptr;
    ~FaceOwner() { FT_Done_Face(face); }
};

struct BitmapOwner {
    FT_Library lib;
    FT_Bitmap bitmap;
    explicit BitmapOwner(FT_Library l)
        : lib(l)
    {
        FT_Bitmap_Init(&bitmap);
    }
    ~BitmapOwner() { FT_Bitmap_Done(lib, &bitmap); }
};

std::string Reason(FT_Error err)
{
    if (const char* s = FT_Error_String(err))
        return s;
    return "FreeType error " + std::to_string(err);
}

// 26.6 fixed point to whole pixels, to nearest (arithmetic shift floors negatives too).
int RoundPixels(FT_Pos v)
{
    return static_cast<int>((v + 32) >> 6);
}
int CeilPixels(FT_Pos v)
{
    return static_cast<int>((v + 63) >> 6);
}

struct CacheEntry {
    bool known = false;
    std::unique_ptr<Glyph> glyph; // null: the font has no glyph
};

} // namespace

struct TImageFont::Face {
    std::vector<unsigned char> copy; // the font's bytes, when its stream could not lend them
    Ref<TStream> stream; // keeps the bytes FreeType reads in place
    LibraryOwner library;
    FaceOwner face;
    std::array<CacheEntry, 128> ascii;
    std::unordered_map<char32_t, CacheEntry> others;

    CacheEntry& Entry(char32_t c) { return c < ascii.size() ? ascii[c] : others[c]; }
    const CacheEntry* Find(char32_t c) const
    {
        if (c < ascii.size())
            return &ascii[c];
        const auto it = others.find(c);
        return it == others.end() ? nullptr : &it->second;
    }
    std::unique_ptr<Glyph> Render(char32_t c);
};

std::unique_ptr<Glyph> TImageFont::Face::Render(char32_t c)
{
    const FT_UInt index = FT_Get_Char_Index(face.face, c);
    if (index == 0)
        return nullptr;
    // The auto-hinter keeps every font's shapes on the pixel grid alike and
    // rounds the advances to whole pixels.
    if (FT_Load_Glyph(face.face, index, FT_LOAD_FORCE_AUTOHINT | FT_LOAD_RENDER) != 0)
        return nullptr;
    const FT_GlyphSlot slot = face.face->glyph;
    auto glyph = std::make_unique<Glyph>();
    glyph->advance = RoundPixels(slot->advance.x);
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;

    // Outline fonts render to 8-bit grey; embedded bitmaps may come in other
    // depths, which FreeType converts to one byte per pixel for us.
    BitmapOwner converted(library.lib);
    const FT_Bitmap* bm = &slot->bitmap;
    int levels = bm->num_grays;
    if (bm->pixel_mode != FT_PIXEL_MODE_GRAY) {
        if (FT_Bitmap_Convert(library.lib, bm, &converted.bitmap, 1) != 0)
            return nullptr;
        bm = &converted.bitmap;
        levels = bm->num_grays;
    }
    if (bm->width == 0 || bm->rows == 0 || !bm->buffer)
        return glyph;
    // A glyph many times the size asked for comes from a broken outline; it
    // would cost megabytes and its drawing time every frame.
    const unsigned limit = 16u * std::max<unsigned>(face.face->size->metrics.y_ppem, 16u);
    if (bm->width > limit || bm->rows > limit)
        return nullptr;
    glyph->width = static_cast<int>(bm->width);
    glyph->height = static_cast<int>(bm->rows);
    glyph->coverage.resize(static_cast<std::size_t>(bm->width) * bm->rows);
    const int scaleTo = levels > 1 ? levels - 1 : 1;
    for (unsigned y = 0; y < bm->rows; ++y) {
        // A negative pitch means the rows are stored bottom row first.
        const std::ptrdiff_t pitch = bm->pitch;
        const unsigned char* row = pitch >= 0 ? bm->buffer + y * pitch
                                              : bm->buffer + (static_cast<std::ptrdiff_t>(bm->rows) - 1 - y) * -pitch;
        std::uint8_t* out = glyph->coverage.data() + static_cast<std::size_t>(y) * bm->width;
        for (unsigned x = 0; x < bm->width; ++x)
            out[x] = scaleTo == 255 ? row[x] : static_cast<std::uint8_t>(std::min(255, row[x] * 255 / scaleTo));
    }
    return glyph;
}

TImageFont::TImageFont() = default;
TImageFont::~TImageFont() = default;

const Glyph* TImageFont::GetGlyph(char32_t c)
{
    CacheEntry& e = face_->Entry(c);
    if (!e.known) {
        e.glyph = face_->Render(c);
        e.known = true;
    }
    return e.glyph.get();
}

int TImageFont::TextWidth(const std::string& text)
{
    int width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = NextChar(text, pos);
        // Known characters are looked up without touching the cache's storage.
        const CacheEntry* e = face_->Find(c);
        const Glyph* g = e && e->known ? e->glyph.get() : GetGlyph(c);
        if (g)
            width += g->advance;
    }
    return width;
}

char32_t NextChar(const std::string& text, std::size_t& pos)
{
    constexpr char32_t bad = 0xFFFD;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos++);
    if (b0 < 0x80)
        return b0;
    int more;
    char32_t c;
    char32_t lowest;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        more = 1, c = b0 & 0x1F, lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        more = 2, c = b0 & 0x0F, lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        more = 3, c = b0 & 0x07, lowest = 0x10000;
    } else {
        return bad; // a stray continuation byte or a lead byte that UTF-8 never uses
    }
    for (int i = 0; i < more; ++i) {
        if (pos >= text.size() || (byte(pos) & 0xC0) != 0x80)
            return bad; // cut short: the next byte starts afresh
        c = (c << 6) | (byte(pos++) & 0x3F);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return bad;
    return c;
}

Ref<TImageFont> LoadImageFont(const std::string& url, int size, int style)
{
    Ref<TStream> stream = OpenStream(url);
    if (!stream)
        return nullptr;
    return LoadImageFont(std::move(stream), url, size, style);
}

Ref<TImageFont> LoadImageFont(Ref<TStream> stream, const std::string& url, int size, int style)
{
    if (!stream) {
        SetLoadError(url + ": no stream");
        return nullptr;
    }
    if (size < 1) {
        SetLoadError(url + ": pixel size " + std::to_string(size) + " is not at least 1");
        return nullptr;
    }

    auto face = std::make_unique<TImageFont::Face>();
    const std::int64_t length = stream->Size();
    if (length <= 0) {
        SetLoadError(url + ": empty file, not a font");
        return nullptr;
    }
    if (length > std::numeric_limits<FT_Long>::max() || length > (std::int64_t { 1 } << 30)) {
        SetLoadError(url + ": too large for a font (" + std::to_string(length) + " bytes)");
        return nullptr;
    }
    const auto* bytes = static_cast<const FT_Byte*>(stream->Data());
    if (!bytes) {
        face->copy.resize(static_cast<std::size_t>(length));
        std::size_t got = 0;
        if (stream->Seek(0)) {
            while (got < face->copy.size()) {
                const std::size_t n = stream->Read(face->copy.data() + got, face->copy.size() - got);
                if (n == 0)
                    break;
                got += n;
            }
        }
        if (got != face->copy.size()) {
            SetLoadError(url + ": could not read the whole file");
            return nullptr;
        }
        bytes = face->copy.data();
    }
    face->stream = std::move(stream);

    if (FT_Error err = FT_Init_FreeType(&face->library.lib)) {
        SetLoadError(url + ": FreeType could not start: " + Reason(err));
        return nullptr;
    }
    if (FT_Error err
        = FT_New_Memory_Face(face->library.lib, bytes, static_cast<FT_Long>(length), 0, &face->face.face)) {
        SetLoadError(url + ": not a font FreeType can open: " + Reason(err));
        return nullptr;
    }
    FT_Face f = face->face.face;
    if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) {
        SetLoadError(url + ": the font has no Unicode character map");
        return nullptr;
    }
    if (FT_Error err = FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(size))) {
        SetLoadError(url + ": cannot be sized to " + std::to_string(size) + " pixels: " + Reason(err));
        return nullptr;
    }

    auto font = std::make_shared<TImageFont>();
    font->height_ = size;
    // Rounded up, so that no glyph's top above the ascender line is cut off.
    font->ascender_ = CeilPixels(f->size->metrics.ascender);
    font->style_ = style;
    font->face_ = std::move(face);
    return font;
}
