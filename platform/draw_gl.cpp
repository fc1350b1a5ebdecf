// 2D drawing over OpenGL's fixed-function pipeline. Every shape becomes a
// quad whose corners are transformed here, on the CPU; consecutive quads that
// share a texture (or have none) go to OpenGL as one client-side vertex array
// in one draw call, with the colour per vertex so that SetColor needs no flush.
#include "draw.h"

#include "display.h"
#include "live.h"
#include "maths.h"
#include "seam.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

// A texture of the current context: an image's, or a font's glyph atlas.
struct GpuTexture {
    GLuint id = 0;
    int width = 0; // texels
    int height = 0;
    unsigned generation = 0;

    // Glyph atlas: where each character's glyph lies, filled shelf by shelf.
    struct Slot {
        enum : std::uint8_t { Unknown, Missing, Present } state = Unknown;
        bool placed = false; // has texels in the atlas
        int x = 0, y = 0, w = 0, h = 0, left = 0, top = 0, advance = 0;
    };
    std::array<Slot, 128> ascii {};
    std::unordered_map<char32_t, Slot> others;
    std::vector<char32_t> placedChars; // in placing order, for a regrowth
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
    bool smooth = false;
    bool mipmapsStale = false; // glyphs placed since the mipmaps were made

    Slot& SlotOf(char32_t c) { return c < ascii.size() ? ascii[c] : others[c]; }

    GpuTexture() = default;
    GpuTexture(const GpuTexture&) = delete;
    GpuTexture& operator=(const GpuTexture&) = delete;
    ~GpuTexture();
};

namespace
{

using Vertex = DrawnVertex;

constexpr std::size_t batchQuads = 16384;
// Texels between two glyphs of an atlas, so that filtering and the first
// mipmap levels never reach into a neighbour.
constexpr int glyphGap = 2;

struct Drawing {
    bool ready = false; // a context is current
    DrawState state;
    double ix = 1, iy = 0, jx = 0, jy = 1;
    std::uint8_t red = 255, green = 255, blue = 255;
    int clsRed = 0, clsGreen = 0, clsBlue = 0;
    int width = 0, height = 0;
    GLint maxTexture = 0;

    std::vector<Vertex> batch;
    GLuint batchTexture = 0; // 0: untextured
    GLuint boundTexture = 0;
    bool texturing = false;
    bool batching = true;
    int drawCalls = 0;
    int textureUploads = 0;
    void(APIENTRY* generateMipmap)(GLenum) = nullptr;
    std::function<void(unsigned, const Vertex*, int)> observer;
};

Drawing drawing;

} // namespace

GpuTexture::~GpuTexture()
{
    // A texture of a context that is gone went with it.
    if (!id || generation != live::ContextGeneration() || !GraphicsOpen())
        return;
    // Quads waiting for it are drawn first, and a later texture given the
    // same name is bound afresh.
    if (drawing.batchTexture == id)
        live::FlushDrawing();
    if (drawing.boundTexture == id)
        drawing.boundTexture = 0;
    glDeleteTextures(1, &id);
}

namespace
{

std::uint8_t Channel(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

int PowerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void UpdateMatrix()
{
    const double r = drawing.state.rotation;
    const double c = Cos(r), s = Sin(r);
    drawing.ix = c * drawing.state.scaleX;
    drawing.iy = -s * drawing.state.scaleY;
    drawing.jx = s * drawing.state.scaleX;
    drawing.jy = c * drawing.state.scaleY;
}

void Bind(GLuint id)
{
    if (drawing.boundTexture != id) {
        glBindTexture(GL_TEXTURE_2D, id);
        drawing.boundTexture = id;
    }
}

// One quad: local corners (x0, y0) to (x1, y1) about the drawing position (x, y).
void PushQuad(GLuint texture, double x, double y, double x0, double y0, double x1, double y1, float u0, float v0,
    float u1, float v1)
{
    if (texture != drawing.batchTexture || drawing.batch.size() + 4 > drawing.batch.capacity()) {
        live::FlushDrawing();
        drawing.batchTexture = texture;
    }
    const double ox = x + drawing.state.originX, oy = y + drawing.state.originY;
    const auto corner = [&](double lx, double ly, float u, float v) {
        drawing.batch.push_back({ static_cast<float>(lx * drawing.ix + ly * drawing.iy + ox),
            static_cast<float>(lx * drawing.jx + ly * drawing.jy + oy), u, v, drawing.red, drawing.green, drawing.blue,
            255 });
    };
    corner(x0, y0, u0, v0);
    corner(x1, y0, u1, v0);
    corner(x1, y1, u1, v1);
    corner(x0, y1, u0, v1);
    if (!drawing.batching)
        live::FlushDrawing();
}

void SetFilters(bool linear, bool mipmapped)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    // Without glGenerateMipmap the driver keeps the levels up to date itself.
    if (mipmapped && !drawing.generateMipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
}

void GenerateMipmaps()
{
    if (drawing.generateMipmap)
        drawing.generateMipmap(GL_TEXTURE_2D);
}

void Upload(int x, int y, int w, int h, GLenum format, const void* pixels)
{
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, format, GL_UNSIGNED_BYTE, pixels);
    ++drawing.textureUploads;
}

// The image's pixels padded to powers of two by repeating its last column and
// row, so that filtering at an edge (and every mipmap level) sees the image's
// own edge and never the padding: tiles drawn side by side join without seams.
Ref<GpuTexture> MakeImageTexture(const TImage& image)
{
    const TPixmap* pixmap = image.pixmap.get();
    if (!pixmap || !pixmap->pixels)
        return nullptr;
    const int w = std::min(image.width, pixmap->width), h = std::min(image.height, pixmap->height);
    if (w <= 0 || h <= 0)
        return nullptr;
    const int texW = PowerOfTwoAtLeast(w), texH = PowerOfTwoAtLeast(h);
    if (texW > drawing.maxTexture || texH > drawing.maxTexture)
        return nullptr;
    const int bpp = BytesPerPixel(pixmap->format);
    const GLenum format = pixmap->HasAlpha() ? GL_RGBA : GL_RGB;
    const bool mipmapped = image.flags & MIPMAPPEDIMAGE;

    auto texture = std::make_shared<GpuTexture>();
    texture->width = texW;
    texture->height = texH;
    texture->generation = live::ContextGeneration();
    glGenTextures(1, &texture->id);
    Bind(texture->id);
    SetFilters(image.flags & FILTEREDIMAGE, mipmapped);
    glTexImage2D(GL_TEXTURE_2D, 0, bpp == 4 ? GL_RGBA8 : GL_RGB8, texW, texH, 0, format, GL_UNSIGNED_BYTE, nullptr);

    if (pixmap->pitch % bpp == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pixmap->pitch / bpp);
        Upload(0, 0, w, h, format, pixmap->pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        for (int y = 0; y < h; ++y)
            Upload(0, y, w, 1, format, pixmap->Row(y));
    }

    const auto pixel = [&](int x, int y) { return pixmap->Row(y) + static_cast<std::ptrdiff_t>(x) * bpp; };
    std::vector<std::uint8_t> strip;
    if (texW > w) {
        const int padW = texW - w;
        strip.resize(static_cast<std::size_t>(padW) * h * bpp);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < padW; ++x)
                std::copy_n(pixel(w - 1, y), bpp, &strip[(static_cast<std::size_t>(y) * padW + x) * bpp]);
        Upload(w, 0, padW, h, format, strip.data());
    }
    if (texH > h) {
        const int padH = texH - h;
        strip.assign(static_cast<std::size_t>(texW) * padH * bpp, 0);
        for (int x = 0; x < texW; ++x)
            std::copy_n(pixel(std::min(x, w - 1), h - 1), bpp, &strip[static_cast<std::size_t>(x) * bpp]);
        for (int y = 1; y < padH; ++y)
            std::copy_n(strip.begin(), static_cast<std::size_t>(texW) * bpp,
                strip.begin() + static_cast<std::ptrdiff_t>(y) * texW * bpp);
        Upload(0, h, texW, padH, format, strip.data());
    }
    if (mipmapped)
        GenerateMipmaps();
    return texture;
}

// Text drawn unrotated at full size or larger reads an atlas' full-size
// level only, so its mipmaps (slow to make in a software renderer: 100 ms for
// a large atlas) are made when its text is first drawn otherwise. Until then
// the atlas has its full-size level only, which keeps it complete.
void MarkMipmapsStale(GpuTexture& atlas)
{
    if (!atlas.smooth || !drawing.generateMipmap || atlas.mipmapsStale)
        return; // without glGenerateMipmap the driver keeps them up to date
    Bind(atlas.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    atlas.mipmapsStale = true;
}

void MakeMipmaps(GpuTexture& atlas)
{
    Bind(atlas.id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
    GenerateMipmaps();
    atlas.mipmapsStale = false;
}

// (Re)specifies the atlas at its size, all texels transparent, and puts back
// every glyph placed so far.
void SpecifyAtlas(GpuTexture& atlas, TImageFont& font)
{
    Bind(atlas.id);
    const std::vector<std::uint8_t> clear(static_cast<std::size_t>(atlas.width) * atlas.height, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlas.width, atlas.height, 0, GL_ALPHA, GL_UNSIGNED_BYTE, clear.data());
    ++drawing.textureUploads;
    for (char32_t c : atlas.placedChars) {
        const GpuTexture::Slot& slot = atlas.SlotOf(c);
        if (const Glyph* glyph = font.GetGlyph(c))
            Upload(slot.x, slot.y, slot.w, slot.h, GL_ALPHA, glyph->coverage.data());
    }
}

Ref<GpuTexture> MakeAtlas(TImageFont& font)
{
    auto atlas = std::make_shared<GpuTexture>();
    const int height = std::max(1, font.Height());
    atlas->width = std::min<int>(drawing.maxTexture, PowerOfTwoAtLeast(std::clamp(height * 12, 256, 2048)));
    atlas->height = std::min<int>(drawing.maxTexture, PowerOfTwoAtLeast(2 * (height + glyphGap)));
    atlas->generation = live::ContextGeneration();
    atlas->smooth = font.Style() & SMOOTHFONT;
    atlas->shelfX = atlas->shelfY = glyphGap;
    glGenTextures(1, &atlas->id);
    Bind(atlas->id);
    SetFilters(atlas->smooth, atlas->smooth);
    SpecifyAtlas(*atlas, font);
    MarkMipmapsStale(*atlas);
    return atlas;
}

// Places a glyph on the atlas' shelves, growing the atlas when it is full;
// false when it cannot fit at all.
bool PlaceGlyph(GpuTexture& atlas, TImageFont& font, char32_t c, const Glyph& glyph, GpuTexture::Slot& slot)
{
    if (glyph.width + 2 * glyphGap > atlas.width)
        return false;
    if (atlas.shelfX + glyph.width + glyphGap > atlas.width) {
        atlas.shelfX = glyphGap;
        atlas.shelfY += atlas.shelfHeight + glyphGap;
        atlas.shelfHeight = 0;
    }
    if (atlas.shelfY + glyph.height + glyphGap > atlas.height) {
        int grown = atlas.height;
        while (atlas.shelfY + glyph.height + glyphGap > grown && grown < drawing.maxTexture)
            grown *= 2;
        if (atlas.shelfY + glyph.height + glyphGap > grown)
            return false;
        atlas.height = grown;
        SpecifyAtlas(atlas, font);
    }
    slot.x = atlas.shelfX;
    slot.y = atlas.shelfY;
    slot.placed = true;
    Bind(atlas.id);
    Upload(slot.x, slot.y, glyph.width, glyph.height, GL_ALPHA, glyph.coverage.data());
    atlas.placedChars.push_back(c);
    atlas.shelfX += glyph.width + glyphGap;
    atlas.shelfHeight = std::max(atlas.shelfHeight, glyph.height);
    return true;
}

// Every character of text known to the atlas, new glyphs placed; the atlas
// changes only at a glyph's first use.
void LearnGlyphs(GpuTexture& atlas, TImageFont& font, const std::string& text)
{
    bool changed = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = NextChar(text, pos);
        GpuTexture::Slot& slot = atlas.SlotOf(c);
        if (slot.state != GpuTexture::Slot::Unknown)
            continue;
        const Glyph* glyph = font.GetGlyph(c);
        if (!glyph) {
            slot.state = GpuTexture::Slot::Missing;
            continue;
        }
        slot.state = GpuTexture::Slot::Present;
        slot.advance = glyph->advance;
        slot.left = glyph->left;
        slot.top = glyph->top;
        if (glyph->width <= 0 || glyph->height <= 0
            || glyph->coverage.size() < static_cast<std::size_t>(glyph->width) * glyph->height)
            continue;
        if (!changed) {
            // Quads waiting for this atlas were given its present size.
            live::FlushDrawing();
            changed = true;
        }
        slot.w = glyph->width;
        slot.h = glyph->height;
        PlaceGlyph(atlas, font, c, *glyph, slot);
    }
    if (changed)
        MarkMipmapsStale(atlas);
}

} // namespace

void live::ResetDrawing(int width, int height)
{
    drawing.ready = true;
    drawing.width = width;
    drawing.height = height;
    drawing.state = DrawState {};
    UpdateMatrix();
    drawing.red = drawing.green = drawing.blue = 255;
    drawing.clsRed = drawing.clsGreen = drawing.clsBlue = 0;
    drawing.drawCalls = 0;
    drawing.textureUploads = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &drawing.maxTexture);
    drawing.generateMipmap = reinterpret_cast<void(APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glGenerateMipmap"));
    if (!drawing.generateMipmap)
        drawing.generateMipmap
            = reinterpret_cast<void(APIENTRY*)(GLenum)>(SDL_GL_GetProcAddress("glGenerateMipmapEXT"));

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // Mask blending: no blending at all, texels below half alpha discarded.
    glDisable(GL_BLEND);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GEQUAL, 0.5f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_DITHER);
    glShadeModel(GL_FLAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glClearColor(0, 0, 0, 1);
    glDisable(GL_TEXTURE_2D);
    drawing.texturing = false;
    glBindTexture(GL_TEXTURE_2D, 0);
    drawing.boundTexture = 0;

    // Reserved once: the arrays' addresses never change, so they are given once.
    drawing.batch.clear();
    drawing.batch.reserve(batchQuads * 4);
    drawing.batchTexture = 0;
    const Vertex* v = drawing.batch.data();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &v->x);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &v->u);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), &v->r);
}

void live::FlushDrawing()
{
    if (drawing.batch.empty())
        return;
    if (drawing.batchTexture) {
        if (!drawing.texturing) {
            glEnable(GL_TEXTURE_2D);
            drawing.texturing = true;
        }
        Bind(drawing.batchTexture);
    } else if (drawing.texturing) {
        glDisable(GL_TEXTURE_2D);
        drawing.texturing = false;
    }
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(drawing.batch.size()));
    ++drawing.drawCalls;
    if (drawing.observer)
        drawing.observer(drawing.batchTexture, drawing.batch.data(), static_cast<int>(drawing.batch.size()));
    drawing.batch.clear();
}

void live::DropDrawing()
{
    drawing.batch.clear();
    drawing.ready = false;
}

void Cls()
{
    if (!drawing.ready)
        return;
    live::FlushDrawing();
    glClear(GL_COLOR_BUFFER_BIT);
}

void SetColor(int red, int green, int blue)
{
    drawing.state.red = Channel(red);
    drawing.state.green = Channel(green);
    drawing.state.blue = Channel(blue);
    drawing.red = Channel(red);
    drawing.green = Channel(green);
    drawing.blue = Channel(blue);
}

void SetRotation(float degrees)
{
    drawing.state.rotation = degrees;
    UpdateMatrix();
}

void SetScale(float x, float y)
{
    drawing.state.scaleX = x;
    drawing.state.scaleY = y;
    UpdateMatrix();
}

void SetOrigin(float x, float y)
{
    drawing.state.originX = x;
    drawing.state.originY = y;
}

void SetClsColor(int red, int green, int blue)
{
    drawing.clsRed = Channel(red);
    drawing.clsGreen = Channel(green);
    drawing.clsBlue = Channel(blue);
    if (drawing.ready) {
        glClearColor(drawing.clsRed / 255.0f, drawing.clsGreen / 255.0f, drawing.clsBlue / 255.0f, 1);
    }
}

void DrawRect(float x, float y, float width, float height)
{
    if (!drawing.ready)
        return;
    PushQuad(0, x, y, 0, 0, width, height, 0, 0, 0, 0);
}

void DrawImage(const Ref<TImage>& image, float x, float y, int frame)
{
    if (!drawing.ready || !image || frame != 0)
        return;
    if (!image->texture || image->texture->generation != live::ContextGeneration()) {
        image->texture = MakeImageTexture(*image);
        if (!image->texture)
            return;
    }
    const GpuTexture& texture = *image->texture;
    const double w = image->width, h = image->height;
    PushQuad(texture.id, x, y, -image->handleX, -image->handleY, w - image->handleX, h - image->handleY, 0, 0,
        static_cast<float>(w / texture.width), static_cast<float>(h / texture.height));
}

void SetImageFont(const Ref<TImageFont>& font)
{
    drawing.state.font = font;
}

void DrawText(const std::string& text, float x, float y)
{
    if (!drawing.ready || !drawing.state.font)
        return;
    TImageFont& font = *drawing.state.font;
    if (!font.texture || font.texture->generation != live::ContextGeneration()) {
        live::FlushDrawing();
        font.texture = MakeAtlas(font);
    }
    GpuTexture& atlas = *font.texture;
    LearnGlyphs(atlas, font, text);
    const DrawState& st = drawing.state;
    if (atlas.mipmapsStale && (st.rotation != 0 || std::fabs(st.scaleX) < 1 || std::fabs(st.scaleY) < 1))
        MakeMipmaps(atlas);

    const double ascender = font.Ascender();
    const float du = 1.0f / atlas.width, dv = 1.0f / atlas.height;
    int pen = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const GpuTexture::Slot& slot = atlas.SlotOf(NextChar(text, pos));
        if (slot.state != GpuTexture::Slot::Present)
            continue;
        if (slot.placed) {
            const double left = pen + slot.left, top = ascender - slot.top;
            PushQuad(atlas.id, x, y, left, top, left + slot.w, top + slot.h, slot.x * du, slot.y * dv,
                (slot.x + slot.w) * du, (slot.y + slot.h) * dv);
        }
        pen += slot.advance;
    }
}

int TextWidth(const std::string& text)
{
    return drawing.state.font ? drawing.state.font->TextWidth(text) : 0;
}

const DrawState& CurrentDrawState()
{
    return drawing.state;
}

void SetDrawBatching(bool on)
{
    live::FlushDrawing();
    drawing.batching = on;
}

int DrawCalls()
{
    return drawing.drawCalls;
}

int TextureUploads()
{
    return drawing.textureUploads;
}

void SetDrawObserver(std::function<void(unsigned, const DrawnVertex*, int)> observer)
{
    drawing.observer = std::move(observer);
}
