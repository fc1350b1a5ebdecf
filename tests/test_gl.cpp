// The real OpenGL path: shapes, images and text drawn into the back buffer
// and read back pixel by pixel. Runs under an X display (Xvfb) or, with none,
// SDL's offscreen driver; skipped where neither can open.
#include "platform/display.h"
#include "platform/draw.h"
#include "platform/end.h"
#include "platform/font.h"
#include "platform/image.h"
#include "platform/input.h"
#include "platform/live.h"
#include "platform/maths.h"
#include "platform/pixmap.h"
#include "platform/seam.h"
#include "platform/sound.h"
#include "platform/stream.h"
#include "platform/timing.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

#ifdef KEEP_LOADED
#include <dlfcn.h>

// Under the sanitizers: the OpenGL driver stays loaded for the leak check
// (see tests/CMakeLists.txt), and the leaks of the system's libraries are
// those the whole show's runs leave out too.
[[maybe_unused]] static void* const keptDriver = dlopen(KEEP_LOADED, RTLD_NOW | RTLD_NODELETE);
extern "C" const char* __lsan_default_options()
{
    return "suppressions=" LSAN_SUPPRESSIONS;
}
#endif

namespace
{

constexpr int W = 800, H = 600;

using Rgb = std::array<int, 3>;

// A frame as the drawing rules say it should be, to compare with what was read back.
struct Frame {
    int width = W, height = H;
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H * 3, 0);

    void Set(int x, int y, Rgb c)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = static_cast<std::uint8_t>(c[0]);
        p[1] = static_cast<std::uint8_t>(c[1]);
        p[2] = static_cast<std::uint8_t>(c[2]);
    }
    void Fill(int x0, int y0, int w, int h, Rgb c)
    {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                Set(x, y, c);
    }
};

Rgb At(const std::vector<std::uint8_t>& rgb, int x, int y)
{
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * W + x) * 3];
    return { p[0], p[1], p[2] };
}

// Whole-frame comparison that names the first pixels that differ.
::testing::AssertionResult SameFrame(const std::vector<std::uint8_t>& actual, const Frame& expected)
{
    if (actual.size() != expected.rgb.size())
        return ::testing::AssertionFailure() << "read back " << actual.size() << " bytes";
    int wrong = 0;
    std::string report;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Rgb a = At(actual, x, y), e = At(expected.rgb, x, y);
            if (a != e && wrong++ < 8)
                report += " (" + std::to_string(x) + "," + std::to_string(y) + "): got " + std::to_string(a[0]) + ","
                    + std::to_string(a[1]) + "," + std::to_string(a[2]) + " want " + std::to_string(e[0]) + ","
                    + std::to_string(e[1]) + "," + std::to_string(e[2]) + ";";
        }
    if (wrong == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << report;
}

bool OpenCaptureGraphics()
{
    static int state = 0; // 0 not tried, 1 open, -1 cannot open
    if (state == 0 || (state == 1 && (!GraphicsOpen() || GraphicsWidth() != W || GraphicsHeight() != H))) {
        CaptureMode mode;
        mode.on = true;
        SetCaptureMode(mode);
        state = Graphics(W, H, 0, 60) ? 1 : -1;
    }
    return state == 1;
}

// Drawing state back to the defaults, frame cleared.
void Reset()
{
    SetColor(255, 255, 255);
    SetRotation(0);
    SetScale(1, 1);
    SetOrigin(0, 0);
    SetClsColor(0, 0, 0);
    SetDrawBatching(true);
    Cls();
}

class GlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OpenCaptureGraphics())
            GTEST_SKIP() << "no display and no offscreen OpenGL";
        Reset();
    }
    void TearDown() override
    {
        if (GraphicsOpen())
            Reset();
    }
};

// An image from pixels given row by row as RGBA.
Ref<TImage> ImageOf(int w, int h, const std::vector<std::array<int, 4>>& texels, int flags)
{
    Ref<TPixmap> pixmap = CreatePixmap(w, h, PixelFormat::RGBA8888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                pixmap->Row(y)[x * 4 + c] = static_cast<std::uint8_t>(texels[static_cast<std::size_t>(y) * w + x][c]);
    return LoadImage(pixmap, flags);
}

// 5 x 3 texels with alpha on both sides of one half.
const std::vector<std::array<int, 4>> softTexels = {
    { 255, 0, 0, 255 },
    { 0, 255, 0, 128 },
    { 0, 0, 255, 127 },
    { 200, 100, 50, 200 },
    { 17, 34, 51, 0 },
    { 10, 20, 30, 129 },
    { 255, 255, 255, 1 },
    { 128, 64, 32, 254 },
    { 99, 199, 249, 64 },
    { 1, 2, 3, 255 },
    { 250, 128, 7, 140 },
    { 60, 70, 80, 126 },
    { 33, 66, 99, 255 },
    { 77, 0, 177, 160 },
    { 255, 254, 253, 128 },
};

// What GL_MODULATE gives an 8-bit channel: the product, rounded.
int Modulate(int colour, int texel)
{
    return (colour * texel + 127) / 255;
}

TEST_F(GlTest, ClsClearsTheWholeFrameToTheClearColour)
{
    SetColor(200, 10, 10);
    DrawRect(0, 0, W, H);
    Cls();
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), Frame {}));

    SetClsColor(10, 20, 30);
    Cls();
    Frame tinted;
    tinted.Fill(0, 0, W, H, { 10, 20, 30 });
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), tinted));
}

TEST_F(GlTest, RectanglesCoverExactlyTheirRowsAndColumns)
{
    struct Case {
        int x, y, w, h;
        Rgb colour;
    };
    const Case cases[] = {
        { 10, 20, 30, 40, { 39, 178, 55 } },
        { 0, 0, 1, 1, { 255, 1, 2 } },
        { 799, 0, 1, 1, { 3, 255, 4 } },
        { 0, 599, 1, 1, { 5, 6, 255 } },
        { 799, 599, 1, 1, { 254, 253, 1 } },
        { 0, 588, 800, 25, { 101, 61, 239 } },
        { 100, -5, 10, 10, { 94, 195, 44 } },
        { -3, 50, 5, 5, { 163, 252, 150 } },
        { 400, 300, 0, 10, { 9, 9, 9 } },
        { 240, 120, 325, 322, { 128, 0, 1 } },
        { 0, 470, 800, 100, { 255, 255, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("rect " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x"
            + std::to_string(c.h));
        Cls();
        SetColor(c.colour[0], c.colour[1], c.colour[2]);
        DrawRect(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.w), static_cast<float>(c.h));
        Frame expected;
        expected.Fill(c.x, c.y, c.w, c.h, c.colour);
        EXPECT_TRUE(SameFrame(ReadBackBuffer(), expected));
    }
}

TEST_F(GlTest, TransformMapsRectanglesWhereTheRuleSays)
{
    // (x', y') -> (x' ix + y' iy + x + ox, x' jx + y' jy + y + oy)
    struct Case {
        const char* name;
        float rotation, sx, sy, ox, oy;
        float x, y, w, h;
        int left, top, width, height; // the pixels covered
    };
    const Case cases[] = {
        { "origin translates", 0, 1, 1, 100, 50, 10, 10, 20, 5, 110, 60, 20, 5 },
        { "scale 2 pivots on the position", 0, 2, 2, 0, 0, 10, 10, 5, 3, 10, 10, 10, 6 },
        { "rotation 90 turns clockwise", 90, 1, 1, 0, 0, 200, 100, 40, 20, 180, 100, 20, 40 },
        { "rotation 180", 180, 1, 1, 0, 0, 200, 100, 40, 20, 160, 80, 40, 20 },
        { "rotation 90, scale 2 x 3, origin", 90, 2, 3, 400, 300, -100, -100, 10, 5, 285, 200, 15, 20 },
        { "negative scale mirrors", 0, -1, 1, 0, 0, 50, 50, 10, 10, 40, 50, 10, 10 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cls();
        SetRotation(c.rotation);
        SetScale(c.sx, c.sy);
        SetOrigin(c.ox, c.oy);
        SetColor(255, 255, 0);
        DrawRect(c.x, c.y, c.w, c.h);
        Frame expected;
        expected.Fill(c.left, c.top, c.width, c.height, { 255, 255, 0 });
        EXPECT_TRUE(SameFrame(ReadBackBuffer(), expected));
        const DrawState& state = CurrentDrawState();
        EXPECT_EQ(state.rotation, c.rotation);
        EXPECT_EQ(state.originX, c.ox);
    }
}

TEST_F(GlTest, ImagesShowTheTexelsWithAlphaAtLeastHalfOpaque)
{
    const Ref<TImage> image = ImageOf(5, 3, softTexels, MASKEDIMAGE | FILTEREDIMAGE);
    ASSERT_TRUE(image);
    struct Case {
        Rgb colour;
        int x, y;
    };
    for (const Case& c : { Case { { 255, 255, 255 }, 50, 60 }, Case { { 255, 0, 0 }, 0, 0 },
             Case { { 200, 100, 50 }, 795, 597 }, Case { { 0, 0, 0 }, 10, 10 } }) {
        SCOPED_TRACE("colour " + std::to_string(c.colour[0]) + "," + std::to_string(c.colour[1]) + ","
            + std::to_string(c.colour[2]));
        Cls();
        // Underneath, to show that nothing is blended: low-alpha texels leave it, the others replace it.
        SetColor(0, 0, 90);
        DrawRect(0, 0, W, H);
        SetColor(c.colour[0], c.colour[1], c.colour[2]);
        DrawImage(image, static_cast<float>(c.x), static_cast<float>(c.y));
        Frame expected;
        expected.Fill(0, 0, W, H, { 0, 0, 90 });
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 5; ++tx) {
                const auto& t = softTexels[static_cast<std::size_t>(ty) * 5 + tx];
                if (t[3] >= 128)
                    expected.Set(c.x + tx, c.y + ty,
                        { Modulate(c.colour[0], t[0]), Modulate(c.colour[1], t[1]), Modulate(c.colour[2], t[2]) });
            }
        EXPECT_TRUE(SameFrame(ReadBackBuffer(), expected));
    }
}

TEST_F(GlTest, ImageHandleIsMeasuredFromTheTopLeft)
{
    const Ref<TImage> image = ImageOf(5, 3, softTexels, 0);
    image->handleX = 2;
    image->handleY = 1;
    DrawImage(image, 100, 100);
    const auto frame = ReadBackBuffer();
    EXPECT_EQ(At(frame, 98, 99), (Rgb { 255, 0, 0 })); // texel (0, 0)
    EXPECT_EQ(At(frame, 97, 99), (Rgb { 0, 0, 0 }));
    DrawImage(image, 100, 100, 1); // no frame 1: nothing drawn
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), [&] {
        Frame f;
        for (int ty = 0; ty < 3; ++ty)
            for (int tx = 0; tx < 5; ++tx) {
                const auto& t = softTexels[static_cast<std::size_t>(ty) * 5 + tx];
                if (t[3] >= 128)
                    f.Set(98 + tx, 99 + ty, { t[0], t[1], t[2] });
            }
        return f;
    }()));
}

// A 3 x 3 image in a 4 x 4 texture: blue, with a red right column and a green bottom row.
Ref<TImage> EdgeImage(int flags)
{
    std::vector<std::array<int, 4>> texels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            texels.push_back(x == 2 ? std::array<int, 4> { 255, 0, 0, 255 }
                    : y == 2        ? std::array<int, 4> { 0, 255, 0, 255 }
                                    : std::array<int, 4> { 0, 0, 255, 255 });
    return ImageOf(3, 3, texels, flags);
}

TEST_F(GlTest, PaddedTexturesShowNothingOutsideTheImage)
{
    // Nearest at scale 4: every texel a 4 x 4 block, and not one pixel more.
    const Ref<TImage> nearest = EdgeImage(0);
    SetScale(4, 4);
    DrawImage(nearest, 20, 30);
    Frame expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            expected.Fill(20 + 4 * x, 30 + 4 * y, 4, 4,
                x == 2       ? Rgb { 255, 0, 0 }
                    : y == 2 ? Rgb { 0, 255, 0 }
                             : Rgb { 0, 0, 255 });
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), expected));
    ASSERT_TRUE(nearest->texture);

    // Filtered: at the right and bottom edges the filter meets the repeated
    // edge texels, never padding, so the last column stays pure red.
    Cls();
    const Ref<TImage> filtered = EdgeImage(FILTEREDIMAGE);
    DrawImage(filtered, 20, 30);
    const auto frame = ReadBackBuffer();
    for (int y = 30; y < 42; ++y) {
        EXPECT_EQ(At(frame, 31, y), (Rgb { 255, 0, 0 })) << "row " << y;
        EXPECT_EQ(At(frame, 32, y), (Rgb { 0, 0, 0 })) << "row " << y;
    }
    for (int x = 20; x < 26; ++x) { // beyond, green meets the red column
        EXPECT_EQ(At(frame, x, 41), (Rgb { 0, 255, 0 })) << "column " << x;
        EXPECT_EQ(At(frame, x, 42), (Rgb { 0, 0, 0 })) << "column " << x;
    }
}

TEST_F(GlTest, ImagesOfPixmapWindowsAndPaddedRowsReadTheRightPixels)
{
    // An RGB parent 7 x 4; pixel (x, y) is (10x + y, 100 + y, 200 - x).
    Ref<TPixmap> parent = CreatePixmap(7, 4, PixelFormat::RGB888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            std::uint8_t* p = parent->Row(y) + x * 3;
            p[0] = static_cast<std::uint8_t>(10 * x + y);
            p[1] = static_cast<std::uint8_t>(100 + y);
            p[2] = static_cast<std::uint8_t>(200 - x);
        }
    // Rows 24 bytes apart for 7 RGB pixels: a pitch no whole number of pixels.
    auto padded = std::make_shared<TPixmap>();
    padded->width = 7;
    padded->height = 4;
    padded->pitch = 24;
    padded->format = PixelFormat::RGB888;
    padded->storage.assign(24 * 4, 0);
    padded->pixels = padded->storage.data();
    for (int y = 0; y < 4; ++y)
        std::copy_n(parent->Row(y), 21, padded->Row(y));

    struct Case {
        const char* name;
        Ref<TPixmap> pixmap;
        int fromX, fromY; // where the pixmap's (0, 0) lies in the parent
    };
    const Case cases[] = {
        { "window", PixmapWindow(parent, 2, 1, 4, 3), 2, 1 },
        { "padded rows", padded, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.pixmap);
        Cls();
        const Ref<TImage> image = LoadImage(c.pixmap, 0);
        DrawImage(image, 10, 10);
        Frame expected;
        for (int y = 0; y < c.pixmap->height; ++y)
            for (int x = 0; x < c.pixmap->width; ++x) {
                const int px = x + c.fromX, py = y + c.fromY;
                expected.Set(10 + x, 10 + y, { 10 * px + py, 100 + py, 200 - px });
            }
        EXPECT_TRUE(SameFrame(ReadBackBuffer(), expected));
    }
}

// Rectangles and two images, alternating and overlapping, so that drawing
// order and texture changes both show.
void DrawMixedScene(const Ref<TImage>& a, const Ref<TImage>& b)
{
    for (int i = 0; i < 40; ++i) {
        SetColor(255 - i * 5, i * 6, 128);
        DrawRect(static_cast<float>(i * 17), static_cast<float>(i * 11), 60, 40);
        SetColor(255, 255, 255);
        DrawImage(i % 3 ? a : b, static_cast<float>(i * 17 + 20), static_cast<float>(i * 11 + 10));
        if (i % 5 == 0) {
            SetColor(i * 5, 200, 40);
            DrawImage(a, static_cast<float>(i * 17 + 25), static_cast<float>(i * 11 + 12));
        }
    }
}

TEST_F(GlTest, BatchedDrawingGivesThePixelsOfOneCallPerQuad)
{
    const Ref<TImage> a = ImageOf(5, 3, softTexels, MASKEDIMAGE | FILTEREDIMAGE);
    const Ref<TImage> b = EdgeImage(0);
    a->handleX = 0;
    SetScale(3, 3);

    SetDrawBatching(false);
    const int before = DrawCalls();
    DrawMixedScene(a, b);
    const auto alone = ReadBackBuffer();
    const int unbatchedCalls = DrawCalls() - before;
    Cls();

    SetDrawBatching(true);
    const int start = DrawCalls();
    DrawMixedScene(a, b);
    Frame expected;
    expected.rgb = alone;
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), expected));
    EXPECT_LT(DrawCalls() - start, unbatchedCalls);

    // Runs of one texture, or of none, are one call each.
    Cls();
    const int runStart = DrawCalls();
    DrawRect(0, 0, 10, 10);
    SetColor(1, 2, 3);
    DrawRect(20, 0, 10, 10);
    DrawImage(a, 40, 0);
    DrawImage(a, 60, 0);
    DrawImage(b, 80, 0);
    DrawRect(100, 0, 10, 10);
    ReadBackBuffer();
    EXPECT_EQ(DrawCalls() - runStart, 3 + 1);
}

TEST_F(GlTest, TexturesAreMadeOnceAtTheFirstDrawing)
{
    const Ref<TImage> image = EdgeImage(FILTEREDIMAGE | MIPMAPPEDIMAGE);
    EXPECT_FALSE(image->texture);
    DrawImage(image, 0, 0);
    ASSERT_TRUE(image->texture);
    const Ref<GpuTexture> made = image->texture;
    const int uploads = TextureUploads();
    SetScale(0.25f, 0.25f); // minified through the mipmaps
    DrawImage(image, 100, 100);
    Flip(0);
    EXPECT_EQ(image->texture, made);
    EXPECT_EQ(TextureUploads(), uploads);
}

// The turning picture's way of drawing: tiles of at most 256 x 256, each
// placed by its corner's polar offset from the picture's centre.
TEST_F(GlTest, TilesJoinWithoutSeamsAtAnyRotationAndScale)
{
    const int pw = 641, ph = 482;
    Ref<TPixmap> picture = CreatePixmap(pw, ph, PixelFormat::RGB888);
    std::fill(picture->storage.begin(), picture->storage.end(), std::uint8_t { 255 });
    struct Tile {
        Ref<TImage> image;
        double angle, distance;
    };
    std::vector<Tile> tiles;
    for (int y = 0; y < ph; y += 256)
        for (int x = 0; x < pw; x += 256) {
            const double dx = pw * 0.5 - x, dy = ph * 0.5 - y;
            tiles.push_back(
                { LoadImage(PixmapWindow(picture, x, y, std::min(256, pw - x), std::min(256, ph - y)), FILTEREDIMAGE),
                    ATan2(dy, dx) - 180.0, Sqr(dx * dx + dy * dy) });
        }
    ASSERT_EQ(tiles.size(), 6u);
    const Ref<TImage> whole = LoadImage(picture, FILTEREDIMAGE);

    for (const auto& [rotation, scale] : { std::pair { 1.0f, 1.19999993f }, { 37.0f, 0.5f }, { 90.0f, 1.0f },
             { 123.4f, 2.2f }, { 200.0f, 1.59999979f }, { 0.0f, 1.0f } }) {
        SCOPED_TRACE("rotation " + std::to_string(rotation) + " scale " + std::to_string(scale));
        const auto place = [&](const Tile& t, const Ref<TImage>& image) {
            const double r = t.distance * scale;
            DrawImage(image, static_cast<float>(Cos(rotation + t.angle) * r),
                static_cast<float>(Sin(rotation + t.angle) * r));
        };
        SetOrigin(400, 300);
        SetRotation(rotation);
        SetScale(scale, scale);
        Cls();
        place(tiles[0], whole);
        const auto one = ReadBackBuffer();
        Cls();
        for (const Tile& t : tiles)
            place(t, t.image);
        const auto joined = ReadBackBuffer();
        // Inside the picture every pixel is white: no gap between tiles.
        const auto white = [](const std::vector<std::uint8_t>& f, int x, int y) {
            return At(f, x, y) == Rgb { 255, 255, 255 };
        };
        int inside = 0, wrong = 0;
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x) {
                if (!(white(one, x, y) && white(one, x - 1, y) && white(one, x + 1, y) && white(one, x, y - 1)
                        && white(one, x, y + 1)))
                    continue;
                ++inside;
                if (!white(joined, x, y) && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << At(joined, x, y)[0] << ","
                                  << At(joined, x, y)[1] << "," << At(joined, x, y)[2];
            }
        EXPECT_GT(inside, 10000);
        // At the picture's own edges the filter meets repeated edge texels,
        // never padding: every drawn pixel is white.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (!white(joined, x, y) && At(joined, x, y) != Rgb { 0, 0, 0 } && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << "," << y << ") is " << At(joined, x, y)[0] << ","
                                  << At(joined, x, y)[1] << "," << At(joined, x, y)[2];
        EXPECT_EQ(wrong, 0);
    }
}

class GlTextTest : public GlTest
{
protected:
    static void SetUpTestSuite()
    {
        std::ifstream file(std::string(SOURCE_DIR) + "/fonts/urma.TTF", std::ios::binary);
        bytes().assign(std::istreambuf_iterator<char>(file), {});
        IncbinAdd("test-font.ttf", bytes().data(), bytes().size());
    }
    static std::vector<char>& bytes()
    {
        static std::vector<char> b;
        return b;
    }
    static Ref<TImageFont> Font(int size, int style)
    {
        Ref<TImageFont> font = LoadImageFont("incbin::test-font.ttf", size, style);
        EXPECT_TRUE(font) << LoadError();
        return font;
    }

    // The line as one image per glyph would draw it at scale 1: each glyph's
    // pixels of coverage 128 or more in exactly the colour.
    static Frame Expected(TImageFont& font, const std::string& text, int x, int y, Rgb colour)
    {
        Frame frame;
        int pen = 0;
        for (std::size_t pos = 0; pos < text.size();) {
            const Glyph* glyph = font.GetGlyph(NextChar(text, pos));
            if (!glyph)
                continue;
            for (int gy = 0; gy < glyph->height; ++gy)
                for (int gx = 0; gx < glyph->width; ++gx)
                    if (glyph->coverage[static_cast<std::size_t>(gy) * glyph->width + gx] >= 128)
                        frame.Set(x + pen + glyph->left + gx, y + font.Ascender() - glyph->top + gy, colour);
            pen += glyph->advance;
        }
        return frame;
    }
};

TEST_F(GlTextTest, GlyphPixelsWithHalfCoverageOrMoreShowInTheColour)
{
    for (int style : { SMOOTHFONT, 0 }) {
        SCOPED_TRACE("style " + std::to_string(style));
        const Ref<TImageFont> font = Font(40, style);
        ASSERT_TRUE(font);
        Cls();
        SetImageFont(font);
        SetColor(10, 200, 30);
        const std::string line = "Sfx: Quillmaro by Brummlast";
        DrawText(line, 110, 350);
        EXPECT_TRUE(SameFrame(ReadBackBuffer(), Expected(*font, line, 110, 350, { 10, 200, 30 })));
        EXPECT_EQ(TextWidth(line), font->TextWidth(line));
    }
}

TEST_F(GlTextTest, LargeTextAcrossTheEdgesAndBaselineOneAscenderBelow)
{
    const Ref<TImageFont> font = Font(130, SMOOTHFONT);
    ASSERT_TRUE(font);
    SetImageFont(font);
    SetColor(0, 0, 0);
    SetClsColor(255, 255, 255);
    Cls();
    const std::string line = "presents *Quillmaro* Released 26.03.06";
    DrawText(line, -37, 480);
    // Black glyph pixels on white.
    Frame onWhite = Expected(*font, line, -37, 480, { 1, 1, 1 });
    for (std::size_t i = 0; i < onWhite.rgb.size(); ++i)
        onWhite.rgb[i] = onWhite.rgb[i] ? 0 : 255;
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), onWhite));

    // A capital K stands on the baseline: its lowest drawn row is the one
    // just above y + ascender.
    SetClsColor(0, 0, 0);
    Cls();
    SetColor(255, 255, 255);
    DrawText("K", 100, 20);
    const auto frame = ReadBackBuffer();
    int lowest = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (At(frame, x, y)[0])
                lowest = y;
    EXPECT_EQ(lowest, 20 + font->Ascender() - 1);
}

TEST_F(GlTextTest, TabsDrawNothingAndTakeNoWidth)
{
    const Ref<TImageFont> font = Font(40, SMOOTHFONT);
    ASSERT_TRUE(font);
    SetImageFont(font);
    SetColor(255, 255, 255);
    DrawText("Code:\t\tSkorvel\t", 250, 250);
    const auto withTabs = ReadBackBuffer();
    Cls();
    DrawText("Code:Skorvel", 250, 250);
    Frame without;
    without.rgb = ReadBackBuffer();
    EXPECT_TRUE(SameFrame(withTabs, without));
    EXPECT_EQ(TextWidth("Code:\t\tSkorvel\t"), TextWidth("Code:Skorvel"));
    SetImageFont(nullptr);
    EXPECT_EQ(TextWidth("Code"), 0);
}

TEST_F(GlTextTest, GlyphImagesAreMadeAtFirstUseOnly)
{
    const Ref<TImageFont> font = Font(40, SMOOTHFONT);
    ASSERT_TRUE(font);
    SetImageFont(font);
    DrawText("Gfx: Vantrel", 250, 300);
    ASSERT_TRUE(font->texture);
    const int uploads = TextureUploads();
    const int calls = DrawCalls();
    DrawText("Gfx: Vantrel", 250, 300);
    DrawText("Vantrel", 250, 400);
    ReadBackBuffer();
    EXPECT_EQ(TextureUploads(), uploads);
    EXPECT_EQ(DrawCalls() - calls, 1); // every glyph of a font in one call

    // Many new glyphs at once make the atlas grow; what was placed stays right.
    const Ref<TImageFont> big = Font(130, 0);
    ASSERT_TRUE(big);
    SetImageFont(big);
    std::string all;
    for (char c = '!'; c <= '~'; ++c)
        all += c;
    Cls();
    SetColor(255, 255, 255);
    const std::string probe = "AQgj";
    DrawText(probe, 10, 10);
    DrawText(all, 2000, 10); // off the screen, but learnt
    Cls();
    DrawText(probe, 10, 10);
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), Expected(*big, probe, 10, 10, { 255, 255, 255 })));
}

// The bound texture's level as alpha texels, empty where it has none.
std::vector<std::uint8_t> BoundLevel(int level, int* width)
{
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    *width = w;
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!texels.empty())
        glGetTexImage(GL_TEXTURE_2D, level, GL_ALPHA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

TEST_F(GlTextTest, SmoothTextDrawnSmallerAfterFullSizeHasUpToDateMipmaps)
{
    // Glyphs learnt at full size first draw right (their mipmaps are left
    // for later); text then drawn at a quarter finds mipmaps made from every
    // glyph placed, the last one learnt at full size between two small draws.
    const Ref<TImageFont> font = Font(130, SMOOTHFONT);
    ASSERT_TRUE(font);
    SetImageFont(font);
    SetColor(255, 255, 255);
    DrawText("Wave", 10, 10);
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), Expected(*font, "Wave", 10, 10, { 255, 255, 255 })));
    for (const char* text : { "Wave", "Wavy" }) {
        SCOPED_TRACE(text);
        if (std::string(text) == "Wavy")
            DrawText(text, 10, 10);
        Cls();
        SetScale(0.25f, 0.25f);
        DrawText(text, 100, 100);
        SetScale(1, 1);
        ReadBackBuffer(); // drawn: the atlas is the texture bound
        int w0 = 0, w1 = 0;
        const std::vector<std::uint8_t> full = BoundLevel(0, &w0), half = BoundLevel(1, &w1);
        ASSERT_EQ(w1, w0 / 2);
        ASSERT_EQ(half.size() * 4, full.size());
        int wrong = 0;
        for (std::size_t y = 0; y < half.size() / w1; ++y)
            for (std::size_t x = 0; x < static_cast<std::size_t>(w1); ++x) {
                const auto texel = [&](std::size_t tx, std::size_t ty) { return full[ty * w0 + tx]; };
                const int mean = (texel(2 * x, 2 * y) + texel(2 * x + 1, 2 * y) + texel(2 * x, 2 * y + 1)
                                     + texel(2 * x + 1, 2 * y + 1) + 2)
                    / 4;
                wrong += std::abs(half[y * w1 + x] - mean) > 1;
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(GlTextTest, TextGoesThroughTheTransform)
{
    const Ref<TImageFont> font = Font(40, 0);
    ASSERT_TRUE(font);
    SetImageFont(font);
    SetRotation(90);
    SetColor(255, 0, 255);
    const std::string line = "Skorvel";
    DrawText(line, 400, 100);
    // Local (u, v) lands at (400 - v, 100 + u): texel (u, v) on pixel (399 - v, 100 + u).
    const Frame upright = Expected(*font, line, 0, 0, { 255, 0, 255 });
    Frame turned;
    for (int v = 0; v < H; ++v)
        for (int u = 0; u < W; ++u)
            if (At(upright.rgb, u, v)[0])
                turned.Set(399 - v, 100 + u, { 255, 0, 255 });
    EXPECT_TRUE(SameFrame(ReadBackBuffer(), turned));
}

TEST_F(GlTest, CaptureSeesEachPresentationBeforeItIsShown)
{
    std::vector<int> numbers;
    std::vector<Rgb> seen;
    CaptureMode mode;
    mode.on = true;
    mode.keysDown = { KEY_ESCAPE };
    mode.onPresent = [&](int n) {
        numbers.push_back(n);
        seen.push_back(At(ReadBackBuffer(), 5, 5));
    };
    SetCaptureMode(mode);
    const int first = PresentedFrames();
    const int clockBefore = MilliSecs();
    EXPECT_EQ(clockBefore, VirtualMilliSecs(first));
    for (int i = 0; i < 3; ++i) {
        Cls();
        SetColor(50 * i, 1, 2);
        DrawRect(0, 0, 10, 10); // stays in the batch until the presentation
        Flip(-1);
    }
    EXPECT_EQ(numbers, (std::vector<int> { first + 1, first + 2, first + 3 }));
    EXPECT_EQ(seen, (std::vector<Rgb> { { 0, 1, 2 }, { 50, 1, 2 }, { 100, 1, 2 } }));
    EXPECT_EQ(MilliSecs(), VirtualMilliSecs(first + 3));
    EXPECT_TRUE(KeyDown(KEY_ESCAPE));
    EXPECT_FALSE(KeyDown('A'));

    CaptureMode plain;
    plain.on = true;
    SetCaptureMode(plain);
    EXPECT_FALSE(KeyDown(KEY_ESCAPE));
}

// Full screen on a display whose only mode is larger than the picture: the
// picture is scaled to fit with its aspect kept, black around.
TEST(GlLetterboxTest, PictureScaledToFitWithBlackAround)
{
    if (!std::getenv("DISPLAY") || !OpenCaptureGraphics())
        GTEST_SKIP() << "needs an X display";
    SDL_DisplayMode desktop {};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w != W || desktop.h != H)
        GTEST_SKIP() << "needs the 800 x 600 virtual display, not to switch a real one";
    SetCaptureMode(CaptureMode {});
    ASSERT_TRUE(Graphics(400, 200, 32, 60));
    EXPECT_EQ(GraphicsWidth(), 400);
    EXPECT_EQ(GraphicsHeight(), 200);
    SetColor(255, 255, 255);
    DrawRect(0, 0, 400, 200);
    SetColor(255, 0, 0);
    DrawRect(0, 0, 1, 1); // one logical pixel: 2 x 2 on the screen
    DrawRect(10, -20, 20, 20); // above the picture: clipped, not drawn on the border
    const auto logical = ReadBackBuffer(); // and the batch drawn
    std::vector<std::uint8_t> screen(static_cast<std::size_t>(W) * H * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, screen.data());
    const auto screenAt = [&](int x, int y) { // y from the top
        const std::uint8_t* p = &screen[(static_cast<std::size_t>(H - 1 - y) * W + x) * 3];
        return Rgb { p[0], p[1], p[2] };
    };
    // 400 x 200 doubled is 800 x 400, rows 100 to 499.
    for (int x : { 0, 1, 2, 399, 799 }) {
        EXPECT_EQ(screenAt(x, 99), (Rgb { 0, 0, 0 })) << x;
        EXPECT_EQ(screenAt(x, 500), (Rgb { 0, 0, 0 })) << x;
        EXPECT_EQ(screenAt(x, 499), (Rgb { 255, 255, 255 })) << x;
    }
    EXPECT_EQ(screenAt(30, 90), (Rgb { 0, 0, 0 }));
    EXPECT_EQ(screenAt(0, 100), (Rgb { 255, 0, 0 }));
    EXPECT_EQ(screenAt(1, 101), (Rgb { 255, 0, 0 }));
    EXPECT_EQ(screenAt(2, 100), (Rgb { 255, 255, 255 }));
    EXPECT_EQ(screenAt(0, 102), (Rgb { 255, 255, 255 }));
    ASSERT_EQ(logical.size(), 400u * 200 * 3);
    EXPECT_EQ((Rgb { logical[0], logical[1], logical[2] }), (Rgb { 255, 0, 0 }));
    EXPECT_EQ((Rgb { logical[3], logical[4], logical[5] }), (Rgb { 255, 255, 255 }));
    EndGraphics();
    EXPECT_FALSE(GraphicsOpen());
}

TEST(VirtualClock, ReadsOneThousandThenOneSixtiethOfASecondPerPresentation)
{
    EXPECT_EQ(VirtualMilliSecs(0), 1000);
    EXPECT_EQ(VirtualMilliSecs(1), 1016);
    EXPECT_EQ(VirtualMilliSecs(3), 1050);
    EXPECT_EQ(VirtualMilliSecs(60), 2000);
    EXPECT_EQ(VirtualMilliSecs(420), 8000);
    EXPECT_EQ(VirtualMilliSecs(6716), 1000 + 111933);
}

// The end of the process, in children of their own.
class GlEndDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (!OpenCaptureGraphics())
            GTEST_SKIP() << "no display and no offscreen OpenGL";
    }
};

TEST(GlNoDisplayDeathTest, NoDisplayIsOneClearLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            SetCaptureMode(CaptureMode {});
            std::exit(Graphics(W, H, 32, 60) ? 0 : 3);
        },
        ::testing::ExitedWithCode(3), "there is no display.*intro-capture");
}

TEST_F(GlEndDeathTest, TerminationSignalRunsTheEndHooksAndEndsByTheSignal)
{
    EXPECT_EXIT(
        {
            if (!OpenCaptureGraphics())
                std::exit(7);
            OnEnd([] { std::fprintf(stderr, "hooks ran, graphics %s\n", GraphicsOpen() ? "open" : "closed"); });
            live::CatchTerminationSignals();
            std::raise(SIGTERM); // noted, and acted on at the next presentation
            std::fprintf(stderr, "still here\n");
            Flip(-1);
            std::exit(9);
        },
        ::testing::KilledBySignal(SIGTERM), "still here\n(.|\n)*hooks ran, graphics closed");
}

TEST_F(GlEndDeathTest, TerminationSignalCutsThePacingSleepShort)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X display for a paced window";
    EXPECT_EXIT(
        {
            SetCaptureMode(CaptureMode {});
            if (!Graphics(W, H, 0, 60))
                std::exit(7);
            OnEnd([] { std::fprintf(stderr, "hooks ran\n"); });
            live::CatchTerminationSignals();
            // From a thread that leaves the signal to the main thread, asleep in Flip.
            std::thread([] {
                live::BlockTerminationSignals(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                kill(getpid(), SIGTERM);
            }).detach();
            for (;;) {
                Cls();
                Flip(-1);
            }
        },
        ::testing::KilledBySignal(SIGTERM), "hooks ran");
}

TEST_F(GlEndDeathTest, WindowCloseRequestEndsTheProcess)
{
    EXPECT_EXIT(
        {
            if (!OpenCaptureGraphics())
                std::exit(7);
            OnEnd([] { std::fprintf(stderr, "hooks ran\n"); });
            SDL_Event quit {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            Flip(-1);
            std::exit(9);
        },
        ::testing::ExitedWithCode(0), "hooks ran");
}

// The audio output opens on a thread of its own while the main thread goes on.
TEST(AudioOutputDeathTest, OpensAlongsideTheMainThreadAndClosesAfterIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Standard error into a pipe meanwhile, to compare exactly what reached it.
            int pipeFds[2];
            if (pipe(pipeFds) != 0)
                std::exit(9);
            const int saved = dup(STDERR_FILENO);
            dup2(pipeFds[1], STDERR_FILENO);
            close(pipeFds[1]);

            StartAudioOutput();
            // Said while the sound drivers are probed: it reaches standard
            // error, and nothing of theirs does.
            std::fprintf(stderr, "main thread\n");
            auto silence = std::make_shared<TSound>();
            silence->channels = 1;
            silence->rate = MIXER_RATE;
            silence->frames = MIXER_RATE;
            silence->samples.assign(MIXER_RATE, 0);
            const Ref<TChannel> channel = PlaySound(silence); // the mixer needs no device
            const bool playing = channel->voice >= 0 && VoicePlaying(channel->voice);
            AudioOutputOpen(); // open or not, depending on the machine
            CloseAudioOutput();
            const bool closed = !AudioOutputOpen() && SDL_WasInit(SDL_INIT_AUDIO) == 0;

            std::fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            std::string said;
            char buf[4096];
            for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
                said.append(buf, static_cast<std::size_t>(n));
            std::fprintf(stderr, "said: [%s]\n", said.c_str());
            std::exit((playing ? 0 : 1) + (closed ? 0 : 2) + (said == "main thread\n" ? 0 : 4));
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
