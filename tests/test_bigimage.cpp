// The tiled large picture: how it is cut, where each tile's corner lies, and
// what render calls.
#include "recording_platform.h"

#include "intro/bigimage/bigimage.h"
#include "platform/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace
{

// An expected tile: its corner and size in picture pixels, then the direction in degrees and the
// distance from the picture's centre to that corner.
struct Tile {
    int x, y, w, h;
    double angle, distance;
};

// Keeps the order of the fragment list, which the tests rely on when they index tiles. The
// pointers do not own the fragments, so b must outlive them.
std::vector<ImageFragment*> Tiles(const BigImage& b)
{
    std::vector<ImageFragment*> out;
    ForEachIn<ImageFragment>(*b.fragments, [&](ImageFragment& f) { out.push_back(&f); });
    return out;
}

// Where the window of a tile starts in its parent, in pixels.
std::pair<int, int> Corner(const TPixmap& parent, const TPixmap& window)
{
    // Both pointers must lie in the same pixel buffer. At 3 bytes a pixel, corner (256, 256) is
    // 256 * pitch + 768 bytes in: the quotient gives y = 256 and the remainder 768 / 3 gives x =
    // 256.
    const std::ptrdiff_t off = window.pixels - parent.pixels;
    return { static_cast<int>(off % parent.pitch) / BytesPerPixel(parent.format),
        static_cast<int>(off / parent.pitch) };
}

void ExpectTiles(int width, int height, const std::vector<Tile>& expected)
{
    auto pm = CreatePixmap(width, height, PixelFormat::RGB888);
    auto b = BigImage::create(pm);
    EXPECT_EQ(b->source, pm);
    const auto tiles = Tiles(*b);
    // Has to stop the function here, because the loop indexes expected by tile number.
    ASSERT_EQ(tiles.size(), expected.size()) << width << "x" << height;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Tile& e = expected[i];
        const TImage& im = *tiles[i]->image;
        SCOPED_TRACE(testing::Message() << width << "x" << height << " tile " << i + 1);
        EXPECT_EQ(im.width, e.w);
        EXPECT_EQ(im.height, e.h);
        EXPECT_EQ(im.flags, FILTEREDIMAGE);
        EXPECT_EQ(im.handleX, 0);
        EXPECT_EQ(im.handleY, 0);
        // The window shares the picture's pixels from the tile's corner on.
        ASSERT_TRUE(im.pixmap);
        // Empty storage shows that the window holds no pixels of its own.
        EXPECT_TRUE(im.pixmap->storage.empty());
        EXPECT_EQ(Corner(*pm, *im.pixmap), std::make_pair(e.x, e.y));
        // A NaN angle means that neither angle nor distance is given. The range check below still
        // applies to such tiles.
        if (!std::isnan(e.angle)) {
            EXPECT_NEAR(tiles[i]->angle, e.angle, 0.0005);
            EXPECT_NEAR(tiles[i]->distance, e.distance, 0.0005);
        }
        EXPECT_GT(tiles[i]->angle, -360.0);
        EXPECT_LE(tiles[i]->angle, 0.0);
    }
}

// NaN equals nothing, not even itself, so it has to be recognised with std::isnan.
const double any = std::nan("");

} // namespace

TEST(BigImage, CutsTheShowsPictureIntoSixTiles)
{
    // Tiles run row by row, with the remainders at the right and bottom: 641 = 256 + 256 + 129 and
    // 482 = 256 + 226. The last corner lies (191.5, 15) from the centre (320.5, 241), which is
    // 192.087 away at 4.479 degrees, listed as 4.479 - 360 = -355.521.
    ExpectTiles(641, 482,
        {
            { 0, 0, 256, 256, -143.059, 401.000 },
            { 256, 0, 256, 256, -104.983, 249.482 },
            { 512, 0, 129, 256, -51.529, 307.820 },
            { 0, 256, 256, 226, -182.680, 320.851 },
            { 256, 256, 256, 226, -193.092, 66.221 },
            { 512, 256, 129, 226, -355.521, 192.087 },
        });
}

TEST(BigImage, CuttingEdgeCases)
{
    // A picture smaller than a tile gives one tile of its own size. Below, an exact multiple of
    // 256 must add no empty tile, while a single pixel more gives a tile one pixel wide.
    ExpectTiles(100, 80, { { 0, 0, 100, 80, -141.340, 64.031 } });
    ExpectTiles(256, 256, { { 0, 0, 256, 256, any, any } });
    ExpectTiles(512, 300,
        { { 0, 0, 256, 256, any, any }, { 256, 0, 256, 256, any, any }, { 0, 256, 256, 44, any, any },
            { 256, 256, 256, 44, any, any } });
    ExpectTiles(257, 1, { { 0, 0, 256, 1, any, any }, { 256, 0, 1, 1, any, any } });
    // A corner at the picture's centre has no distance, and looks back at 180 degrees.
    ExpectTiles(512, 512,
        { { 0, 0, 256, 256, any, any }, { 256, 0, 256, 256, any, any }, { 0, 256, 256, 256, any, any },
            { 256, 256, 256, 256, -180.0, 0.0 } });
}

TEST(BigImage, WindowsSeeThePicturesPixels)
{
    auto pm = CreatePixmap(300, 260, PixelFormat::RGB888);
    auto b = BigImage::create(pm);
    // Written after create, so a tile that had copied its pixels would not show the value. The
    // tile's corner is (256, 256), hence column 258 - 256 = 2 and row 257 - 256 = 1.
    pm->Row(257)[3 * 258 + 1] = 77; // in the last tile at (2, 1)
    const auto tiles = Tiles(*b);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[3]->image->pixmap->Row(1)[3 * 2 + 1], 77);
}

TEST(BigImage, EmptyPictureGivesNoTiles)
{
    auto b = BigImage::create(CreatePixmap(0, 10, PixelFormat::RGB888));
    EXPECT_TRUE(b->fragments->items.empty());
    b->render(); // draws nothing, and does not crash
}

namespace
{

struct Placed {
    float x, y;
};

// Renders b through the stand-in; gives each tile's drawing position on the screen.
std::vector<Placed> Render(BigImage& b)
{
    // Drops the lines of an earlier render, so the log holds this one alone.
    rec.Reset();
    int i = 0;
    for (ImageFragment* t : Tiles(b))
        rec.Name(t->image.get(), "tile" + std::to_string(++i));
    b.render();
    std::vector<Placed> out;
    for (const auto& l : rec.log) {
        char name[16];
        float x, y;
        int frame;
        // Only DrawImage lines match all four fields; the width of 15 leaves room in name for the
        // closing zero. Logged positions are relative to the origin (400, 300), which is added
        // back to get screen positions.
        if (std::sscanf(l.c_str(), "DrawImage(%15[^,],%f,%f,%d)", name, &x, &y, &frame) == 4)
            out.push_back({ x + 400, y + 300 });
    }
    return out;
}

} // namespace

TEST(BigImageRender, CallsAndTilePlaces)
{
    auto b = BigImage::create(CreatePixmap(641, 482, PixelFormat::RGB888));
    b->rotation = 30;
    b->scale = 0.75f;
    Render(*b);
    // One SetOrigin at each end and three lines per tile make 20, which puts tile 1's DrawImage at
    // index 3 and tile 6's at 18.
    ASSERT_EQ(rec.log.size(), 2 + 6 * 3u);
    EXPECT_EQ(rec.log.front(), "SetOrigin(400,300)");
    EXPECT_EQ(rec.log[1], "SetRotation(30)");
    EXPECT_EQ(rec.log[2], "SetScale(0.75,0.75)");
    EXPECT_EQ(rec.log[3].rfind("DrawImage(tile1,", 0), 0u);
    EXPECT_EQ(rec.log[18].rfind("DrawImage(tile6,", 0), 0u);
    EXPECT_EQ(rec.log.back(), "SetOrigin(0,0)");
    // Origin back to 0,0; rotation and scale stay at the picture's.
    const DrawState& s = CurrentDrawState();
    EXPECT_EQ(s.originX, 0);
    EXPECT_EQ(s.originY, 0);
    EXPECT_EQ(s.rotation, 30);
    EXPECT_EQ(s.scaleX, 0.75f);
    EXPECT_EQ(s.scaleY, 0.75f);

    struct Case {
        float rotation, scale, centerX;
        Placed tile1;
    };
    // Tile 1's corner lies (-320.5, -241) from the centre. Turned by 90 degrees it becomes (241,
    // -320.5), on the screen (641, -20.5). A scale of -1 mirrors it through the centre, so that
    // case and the 180 degree one expect the same place.
    const Case cases[] = {
        { 0, 1, 0, { 79.5f, 59 } },
        { 90, 1, 0, { 641, -20.5f } },
        { 0, 2, 0, { -241, -182 } },
        { 0, 0.5f, 0, { 239.75f, 179.5f } },
        { 0, -1, 0, { 720.5f, 541 } },
        { 0, 1, 10, { 89.5f, 59 } },
        { 180, 1, 0, { 720.5f, 541 } },
    };
    // In the order of the fragment list, since placed[i] is compared with corners[i].
    const int corners[6][2] = { { 0, 0 }, { 256, 0 }, { 512, 0 }, { 0, 256 }, { 256, 256 }, { 512, 256 } };
    for (const Case& c : cases) {
        // All three fields are set for each case, so nothing carries over from the one before.
        b->rotation = c.rotation;
        b->scale = c.scale;
        b->centerX = c.centerX;
        const auto placed = Render(*b);
        ASSERT_EQ(placed.size(), 6u);
        SCOPED_TRACE(
            testing::Message() << "rotation " << c.rotation << " scale " << c.scale << " centerX " << c.centerX);
        EXPECT_NEAR(placed[0].x, c.tile1.x, 1e-3);
        EXPECT_NEAR(placed[0].y, c.tile1.y, 1e-3);
        // Every tile where the whole picture, turned and scaled about its centre, puts its corner.
        const double th = c.rotation * std::numbers::pi / 180;
        for (int i = 0; i < 6; ++i) {
            const double u = corners[i][0] - 320.5, v = corners[i][1] - 241.0;
            // centerX moves x alone and is added after scaling, so it counts in screen pixels
            // whatever the scale.
            EXPECT_NEAR(placed[static_cast<std::size_t>(i)].x,
                400 + c.centerX + c.scale * (u * std::cos(th) - v * std::sin(th)), 2e-3);
            EXPECT_NEAR(
                placed[static_cast<std::size_t>(i)].y, 300 + c.scale * (u * std::sin(th) + v * std::cos(th)), 2e-3);
        }
    }
    // Half-size tiles still join: tiles 1 and 2 lie 128 pixels apart.
    b->rotation = 0;
    b->scale = 0.5f;
    b->centerX = 0;
    const auto half = Render(*b);
    EXPECT_NEAR(half[1].x - half[0].x, 128, 1e-3);
    // Tile 2's corner is 256 - 320.5 = -64.5 from the centre; halved and added to 400 this gives
    // 367.75.
    EXPECT_NEAR(half[1].x, 367.75, 1e-3);
}
