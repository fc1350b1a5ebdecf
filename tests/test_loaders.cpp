// Pixmaps, the PNG and JPEG decoders, and images.
#include "platform/image.h"
#include "platform/pixmap.h"
#include "platform/stream.h"

#include "chunked_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened gives an empty vector rather than an exception, so callers test for
// emptiness. The buffer iterators copy raw characters and skip no whitespace, which a binary
// picture needs.
Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// EXPECT is used because gtest's ASSERT macros return without a value and so compile only in void
// functions. When the file is missing, the failure is recorded and the caller goes on with an
// empty vector.
Bytes Fixture(const std::string& name)
{
    Bytes bytes = ReadFile(std::string(FIXTURE_DIR) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
    return bytes;
}

// Same contract as Fixture, but the path is relative to the source tree, so the tests read the
// very files the program ships.
Bytes Media(const std::string& path)
{
    Bytes bytes = ReadFile(std::string(SOURCE_DIR) + "/" + path);
    EXPECT_FALSE(bytes.empty()) << "missing media file " << path;
    return bytes;
}

// Registered bytes must outlive every stream over them: keep them to the end.
std::deque<Bytes> registered;

// The bytes are moved into the deque first and the address is taken from the stored element.
// Adding to the end of a deque leaves references to its older elements valid, so earlier
// registrations are not disturbed.
void Register(const std::string& name, Bytes bytes)
{
    registered.push_back(std::move(bytes));
    IncbinAdd(name, registered.back().data(), registered.back().size());
}

// The bytes need to live only until this returns, so a temporary such as Fixture(file) will do as
// the argument. Nothing is registered here; the url only names the picture in an error message.
Ref<TPixmap> Decode(const Bytes& bytes, const std::string& url = "test")
{
    const Ref<TStream> stream = CreateMemoryStream(bytes.data(), bytes.size());
    return LoadPixmap(*stream, url);
}

// A stream that keeps no bytes in memory for the decoders to use and gives
// at most a few bytes a read, as a file or a socket might.
ChunkedStream TrickleStream(Bytes bytes)
{
    // With 7 as the limit, the 8-byte PNG signature can't arrive in one read, so a decoder that
    // takes a short read for the end of the data fails at once.
    return ChunkedStream(std::move(bytes), 7);
}

// The pixels row by row, without the padding between rows of a window.
Bytes Pixels(const TPixmap& pixmap)
{
    Bytes out;
    // The bytes in use per row, which may be fewer than the pitch. For a window 4 pixels wide on
    // an RGBA parent 10 pixels wide, 16 bytes are taken from each 40-byte row.
    const int rowBytes = pixmap.width * BytesPerPixel(pixmap.format);
    for (int y = 0; y < pixmap.height; ++y)
        out.insert(out.end(), pixmap.Row(y), pixmap.Row(y) + rowBytes);
    return out;
}

// The failure contract: nothing, and one message that starts with the address.
void ExpectFailure(const Ref<TPixmap>& pixmap, const std::string& url, const std::string& reason = "")
{
    // LoadError is shared by all loads and read here after the fact, so this check must come right
    // after the load it judges, before another one can replace the message.
    EXPECT_EQ(pixmap, nullptr);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(LoadError().rfind(url + ": ", 0), 0u) << LoadError();
    // The 2 stands for the colon and the space. A longer message means that some reason follows
    // the address.
    EXPECT_GT(LoadError().size(), url.size() + 2) << LoadError();
    // An empty reason accepts whatever text the decoder gave; it is for input where the point of
    // failure is not fixed.
    if (!reason.empty()) {
        EXPECT_NE(LoadError().find(reason), std::string::npos) << LoadError();
    }
}

// ---- the embedded media -------------------------------------------------

struct MediaCase {
    // Path below the source directory. The test registers the bytes under this path with "../" in
    // front, which must match what follows "::" in url.
    const char* file;
    const char* url; // registered under the file's name behind "../"
    int width, height;
    PixelFormat format;
};

// gtest finds this overload through the argument's type and prints the address for a failing case,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const MediaCase& c, std::ostream* os)
{
    *os << c.url;
}

// An empty fixture is enough: it gives the suite its name and ties GetParam to MediaCase.
class EmbeddedMedia : public ::testing::TestWithParam<MediaCase>
{
};

TEST_P(EmbeddedMedia, DecodeThroughIncbinAddresses)
{
    const MediaCase& c = GetParam();
    // Registered inside the test, so that a case also works when it is run alone through a filter.
    Register(std::string("../") + c.file, Media(c.file));

    const Ref<TPixmap> pixmap = LoadPixmap(c.url);
    ASSERT_NE(pixmap, nullptr) << LoadError();
    EXPECT_EQ(pixmap->width, c.width);
    EXPECT_EQ(pixmap->height, c.height);
    EXPECT_EQ(pixmap->format, c.format);
    // A decoded picture has no padding between rows and owns its pixels. A width of 612 in RGBA
    // gives a pitch of 2448.
    EXPECT_EQ(pixmap->pitch, c.width * BytesPerPixel(c.format));
    EXPECT_EQ(pixmap->pixels, pixmap->storage.data());

    // The same bytes through a stream that is not in memory give the same pixels.
    auto trickle = TrickleStream(Media(c.file));
    const Ref<TPixmap> again = LoadPixmap(trickle, c.url);
    ASSERT_NE(again, nullptr) << LoadError();
    // Whole buffers can be compared because both pictures have tight rows, so no padding bytes
    // take part.
    EXPECT_EQ(again->storage, pixmap->storage);
}

// The three addresses spell the scheme as incbin, Incbin and INCBIN, so the lookup has to ignore
// its case. The name after "::" is written exactly as it was registered.
INSTANTIATE_TEST_SUITE_P(Loaders, EmbeddedMedia,
    ::testing::Values(
        MediaCase { "logos/zibgraph.png", "incbin::../logos/zibgraph.png", 612, 160, PixelFormat::RGBA8888 },
        MediaCase { "gfx/music.png", "Incbin::../gfx/music.png", 325, 322, PixelFormat::RGBA8888 },
        MediaCase { "gfx/prasvik.jpg", "INCBIN::../gfx/prasvik.jpg", 641, 482, PixelFormat::RGB888 }));

// Passing -1 asks for the automatic flags, which are expected to be masking plus filtering.
// Masking must then do nothing here, because the picture brings its own alpha.
TEST(EmbeddedImages, PicturesWithAlphaAreSharedUnderTheAutomaticFlags)
{
    Register("../logos/zibgraph.png", Media("logos/zibgraph.png"));
    const Ref<TImage> logo = LoadImage("incbin::../logos/zibgraph.png", -1);
    ASSERT_NE(logo, nullptr) << LoadError();
    EXPECT_EQ(logo->flags, MASKEDIMAGE | FILTEREDIMAGE);
    EXPECT_EQ(logo->width, 612);
    EXPECT_EQ(logo->height, 160);
    EXPECT_EQ(logo->pixmap->format, PixelFormat::RGBA8888);
    EXPECT_EQ(logo->handleX, 0);
    EXPECT_EQ(logo->handleY, 0);
    // Loading makes no texture, so an image can be loaded and tested without any graphics context.
    EXPECT_EQ(logo->texture, nullptr);

    // A logo with alpha has transparent and opaque pixels of its own.
    bool clear = false, opaque = false;
    for (int y = 0; y < logo->pixmap->height; ++y)
        for (int x = 0; x < logo->pixmap->width; ++x) {
            // Alpha is the fourth byte of a pixel, hence x * 4 + 3. Both a 0 and a 255 must turn
            // up somewhere; a decoder that filled alpha with a constant would miss one of them.
            clear |= logo->pixmap->Row(y)[x * 4 + 3] == 0;
            opaque |= logo->pixmap->Row(y)[x * 4 + 3] == 255;
        }
    EXPECT_TRUE(clear);
    EXPECT_TRUE(opaque);

    const Ref<TPixmap> pixmap = LoadPixmap("incbin::../logos/zibgraph.png");
    ASSERT_NE(pixmap, nullptr);
    const Ref<TImage> image = LoadImage(pixmap, -1);
    ASSERT_NE(image, nullptr);
    // This compares the references, not the pixels: the image must hold the same pixmap object and
    // not an equal copy.
    EXPECT_EQ(image->pixmap, pixmap) << "masking must leave a picture with alpha as it is";
}

TEST(EmbeddedImages, TilesOfTheJpegPictureShareItsPixels)
{
    Register("../gfx/prasvik.jpg", Media("gfx/prasvik.jpg"));
    const Ref<TPixmap> picture = LoadPixmap("incbin::../gfx/prasvik.jpg");
    ASSERT_NE(picture, nullptr) << LoadError();

    // The bottom right tile of a 641 x 482 picture cut at multiples of 256: 641 - 512 leaves 129
    // columns and 482 - 256 leaves 226 rows.
    const Ref<TPixmap> corner = PixmapWindow(picture, 512, 256, 129, 226);
    ASSERT_NE(corner, nullptr) << LoadError();
    const Ref<TImage> tile = LoadImage(corner, FILTEREDIMAGE);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->pixmap, corner);
    EXPECT_EQ(tile->pixmap->format, PixelFormat::RGB888);
    EXPECT_EQ(tile->width, 129);
    EXPECT_EQ(tile->height, 226);
    // Both sides are addresses. Row 225 of the tile is row 256 + 225 = 481 of the picture, and
    // column 128 is column 512 + 128 = 640, so the tile must point into the picture's own memory.
    EXPECT_EQ(corner->Row(225) + 128 * 3, picture->Row(481) + 640 * 3) << "last pixel of the picture";
}

// ---- PNG: every colour type comes out as 8-bit RGBA -----------------------

struct PngCase {
    const char* file;
    int width, height;
    // The expected pixels row by row, four bytes each, whatever colour type and bit depth the file
    // itself has.
    Bytes rgba;
};

void PrintTo(const PngCase& c, std::ostream* os)
{
    *os << c.file;
}

class PngFixtures : public ::testing::TestWithParam<PngCase>
{
};

// PNG is lossless, so the bytes must match exactly. Each file is decoded from memory and again
// from a trickling stream, because the two ways of reading could go wrong separately.
TEST_P(PngFixtures, ExactPixels)
{
    const PngCase& c = GetParam();
    const Bytes bytes = Fixture(c.file);
    const Ref<TPixmap> pixmap = Decode(bytes);
    ASSERT_NE(pixmap, nullptr) << LoadError();
    EXPECT_EQ(pixmap->width, c.width);
    EXPECT_EQ(pixmap->height, c.height);
    EXPECT_EQ(pixmap->format, PixelFormat::RGBA8888);
    EXPECT_EQ(Pixels(*pixmap), c.rgba);

    auto trickle = TrickleStream(bytes);
    const Ref<TPixmap> again = LoadPixmap(trickle, c.file);
    ASSERT_NE(again, nullptr) << LoadError();
    EXPECT_EQ(Pixels(*again), c.rgba);
}

// Red grows with x and green with y, so no two pixels are alike and one put in the wrong place by
// an interlace pass shows up. Pixel (3, 2), for example, is 150, 100, 32, 255.
Bytes InterlacedPixels()
{
    Bytes out;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            out.insert(out.end(), { std::uint8_t(x * 50), std::uint8_t(y * 50), std::uint8_t(x * 10 + y), 255 });
    return out;
}

INSTANTIATE_TEST_SUITE_P(Loaders, PngFixtures,
    ::testing::Values(
        PngCase { "png_rgba.png", 3, 2,
            { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255, 255, 255, 18, 52, 86, 7 } },
        // 16-bit channels keep their high bytes; no alpha means opaque.
        PngCase { "png_rgb16.png", 2, 2,
            { 0x12, 0x34, 0x56, 255, 0xFF, 0x00, 0x80, 255, 0x00, 0x01, 0xFE, 255, 0x7F, 0x80, 0x9A, 255 } },
        // Palette indices of 2 bits; tRNS gives entry 0 alpha 0 and entry 1 alpha 128.
        PngCase { "png_palette_trns.png", 5, 2,
            { 10, 20, 30, 0, 200, 100, 50, 128, 0, 0, 0, 255, 255, 255, 255, 255, 200, 100, 50, 128, 255, 255, 255, 255,
                0, 0, 0, 255, 200, 100, 50, 128, 10, 20, 30, 0, 10, 20, 30, 0 } },
        PngCase { "png_gray.png", 4, 1, { 0, 0, 0, 255, 1, 1, 1, 255, 128, 128, 128, 255, 255, 255, 255, 255 } },
        // 2-bit grey scaled to 8 bits; tRNS makes level 1 transparent.
        PngCase { "png_gray2_trns.png", 4, 1, { 0, 0, 0, 255, 85, 85, 85, 0, 170, 170, 170, 255, 255, 255, 255, 255 } },
        PngCase { "png_graya.png", 2, 1, { 50, 50, 50, 200, 255, 255, 255, 0 } },
        PngCase { "png_interlaced.png", 5, 5, InterlacedPixels() }),
    [](const auto& info) {
        // Test names may not contain a dot, so the "png_" in front and the ".png" behind are cut
        // off, 8 characters together: "png_gray2_trns.png" becomes "gray2_trns". The results must
        // stay unique within the suite.
        std::string name = info.param.file;
        return name.substr(4, name.size() - 8);
    });

// ---- JPEG: colour and grey both come out as RGB888 ------------------------

void ExpectNear(const std::uint8_t* rgb, int r, int g, int b, const char* where)
{
    // Applied to each channel on its own. JPEG is lossy, so exact values can't be asked for.
    constexpr int tolerance = 12; // quality 95, 4:2:0 chroma
    EXPECT_NEAR(rgb[0], r, tolerance) << where;
    EXPECT_NEAR(rgb[1], g, tolerance) << where;
    EXPECT_NEAR(rgb[2], b, tolerance) << where;
}

// Both encodings must give the same four coloured quarters. The samples at 3 and 12 lie inside the
// quarters, away from the middle lines where shared chroma mixes neighbouring colours.
TEST(Jpeg, ColourBaselineAndProgressive)
{
    for (const char* file : { "jpg_rgb.jpg", "jpg_progressive.jpg" }) {
        SCOPED_TRACE(file);
        const Ref<TPixmap> pixmap = Decode(Fixture(file));
        ASSERT_NE(pixmap, nullptr) << LoadError();
        EXPECT_EQ(pixmap->width, 16);
        EXPECT_EQ(pixmap->height, 16);
        EXPECT_EQ(pixmap->format, PixelFormat::RGB888);
        // 16 pixels of 3 bytes, without padding.
        EXPECT_EQ(pixmap->pitch, 48);
        ExpectNear(pixmap->Row(3) + 3 * 3, 255, 0, 0, "top left red");
        ExpectNear(pixmap->Row(3) + 12 * 3, 0, 255, 0, "top right green");
        ExpectNear(pixmap->Row(12) + 3 * 3, 0, 0, 255, "bottom left blue");
        ExpectNear(pixmap->Row(12) + 12 * 3, 255, 255, 255, "bottom right white");
    }
}

// The single grey channel must be repeated into red, green and blue, so the three have to be
// exactly equal even though the grey level itself is only near its source value.
TEST(Jpeg, GreyComesOutAsRgb)
{
    const Ref<TPixmap> pixmap = Decode(Fixture("jpg_gray.jpg"));
    ASSERT_NE(pixmap, nullptr) << LoadError();
    EXPECT_EQ(pixmap->format, PixelFormat::RGB888);
    EXPECT_EQ(pixmap->width, 16);
    EXPECT_EQ(pixmap->height, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t* p = pixmap->Row(y) + x * 3;
            ASSERT_EQ(p[0], p[1]);
            ASSERT_EQ(p[1], p[2]);
        }
    // One channel is enough here, as the loop above has shown that all three agree. Columns 2 and
    // 13 sample the dark left and the light right part.
    EXPECT_NEAR(pixmap->Row(4)[2 * 3], 40, 4);
    EXPECT_NEAR(pixmap->Row(4)[13 * 3], 200, 4);
}

TEST(Jpeg, StreamsOutsideMemoryDecodeTheSame)
{
    for (const char* file : { "jpg_rgb.jpg", "jpg_progressive.jpg", "jpg_gray.jpg" }) {
        SCOPED_TRACE(file);
        const Ref<TPixmap> inMemory = Decode(Fixture(file));
        auto trickle = TrickleStream(Fixture(file));
        const Ref<TPixmap> trickled = LoadPixmap(trickle, file);
        ASSERT_NE(inMemory, nullptr);
        ASSERT_NE(trickled, nullptr) << LoadError();
        // Exact equality is fair although JPEG is lossy: the same data goes through the same
        // decoder, and only the way the bytes arrive differs.
        EXPECT_EQ(trickled->storage, inMemory->storage);
    }
}

// ---- choice of decoder ------------------------------------------------------

TEST(LoadPixmap, DecodesFromTheStreamsPosition)
{
    for (const char* file : { "png_rgba.png", "jpg_rgb.jpg" }) {
        SCOPED_TRACE(file);
        const Bytes picture = Fixture(file);
        Bytes bytes = { 'j', 'u', 'n', 'k' };
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        const Ref<TStream> stream = CreateMemoryStream(bytes.data(), bytes.size());
        ASSERT_TRUE(stream->Seek(4));
        const Ref<TPixmap> pixmap = LoadPixmap(*stream, file);
        ASSERT_NE(pixmap, nullptr) << LoadError();
        EXPECT_EQ(pixmap->storage, Decode(picture)->storage);

        auto trickle = TrickleStream(bytes);
        ASSERT_TRUE(trickle.Seek(4));
        const Ref<TPixmap> trickled = LoadPixmap(trickle, file);
        ASSERT_NE(trickled, nullptr) << LoadError();
        EXPECT_EQ(trickled->storage, pixmap->storage);
    }
}

TEST(LoadPixmap, DecoderProbes)
{
    const Bytes png = Fixture("png_rgba.png");
    const Bytes jpeg = Fixture("jpg_rgb.jpg");
    // A fresh stream is made for each probe, so the results don't depend on whether a probe moves
    // the position.
    const auto probe = [](bool (*is)(TStream&), const Bytes& b) {
        const Ref<TStream> s = CreateMemoryStream(b.data(), b.size());
        return is(*s);
    };
    EXPECT_TRUE(probe(IsPng, png));
    EXPECT_FALSE(probe(IsPng, jpeg));
    EXPECT_TRUE(probe(IsJpeg, jpeg));
    EXPECT_FALSE(probe(IsJpeg, png));
    // Seven of the eight signature bytes are not enough for a PNG. Likewise a JPEG needs a third
    // byte, the 0xFF that opens the next marker, after FF D8.
    EXPECT_FALSE(probe(IsPng, Bytes(png.begin(), png.begin() + 7)));
    EXPECT_FALSE(probe(IsJpeg, Bytes { 0xFF, 0xD8 }));

    // Called directly, each decoder refuses the other's format with a reason.
    const Ref<TStream> s = CreateMemoryStream(jpeg.data(), jpeg.size());
    // Going straight to one decoder skips the choice by signature, so each of them must check the
    // format by itself.
    ExpectFailure(LoadPng(*s, "a.jpg"), "a.jpg", "not a PNG");
    const Ref<TStream> t = CreateMemoryStream(png.data(), png.size());
    ExpectFailure(LoadJpeg(*t, "a.png"), "a.png", "not a JPEG");
}

// ---- broken input: nothing, and a reason naming the address ---------------

TEST(BrokenInput, TruncatedPicturesAreErrors)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[]
        = { { "png_rgba.png", Fixture("png_rgba.png") }, { "png_interlaced.png", Fixture("png_interlaced.png") },
              { "jpg_rgb.jpg", Fixture("jpg_rgb.jpg") }, { "jpg_progressive.jpg", Fixture("jpg_progressive.jpg") },
              { "zibgraph.png", Media("logos/zibgraph.png") }, { "prasvik.jpg", Media("gfx/prasvik.jpg") } };
    for (const Case& c : cases) {
        const std::size_t size = c.bytes.size();
        // Keeps the lengths below valid: with at least 41 bytes, size - 12 is 29 or more and can't
        // wrap below zero, and each cut is really shorter than the file. In a PNG the last 12
        // bytes are the whole IEND chunk, so size - 12 removes exactly that.
        ASSERT_GT(size, 40u) << c.name;
        // Inside the signature, just after it, inside the header, in the
        // middle of the data, and short of the last byte (the end marker).
        for (std::size_t length : { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 8 }, std::size_t { 20 },
                 size / 3, size / 2, size - 12, size - 1 }) {
            SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(length));
            const Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(length));
            // The length is part of the address, which gives each cut a name of its own in the
            // registry. Dropping the 8 characters of "incbin::" leaves the name to register, such
            // as "cut/20/jpg_rgb.jpg".
            const std::string url = "incbin::cut/" + std::to_string(length) + "/" + c.name;
            Register(url.substr(8), cut);
            ExpectFailure(LoadPixmap(url), url);

            auto trickle = TrickleStream(cut);
            ExpectFailure(LoadPixmap(trickle, url), url);
        }
    }
}

// When input runs out, libjpeg by itself only warns, inserts an end marker and leaves the rest of
// the picture blank. The loader has to turn that warning into a failure, and its text must reach
// the message.
TEST(BrokenInput, TruncatedJpegIsNeverPaddedWithGrey)
{
    const Bytes jpeg = Media("gfx/prasvik.jpg");
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    ExpectFailure(Decode(cut, "half.jpg"), "half.jpg", "Premature end");
}

TEST(BrokenInput, DamagedPng)
{
    const Bytes good = Fixture("png_rgba.png");
    // A chunk is length (4 bytes), type (4), data, CRC (4); IHDR's starts at 8.
    const std::string type = "IDAT";
    // The index of the chunk's type, not of its start: the length lies in the 4 bytes before it
    // and the data begins 4 bytes after it.
    const auto idat
        = static_cast<std::size_t>(std::search(good.begin(), good.end(), type.begin(), type.end()) - good.begin());
    ASSERT_LT(idat, good.size());
    // PNG lengths are big-endian. Widening each byte before the shift keeps the high one from
    // running into the sign bit of an int.
    const std::size_t idatLength = std::size_t { good[idat - 4] } << 24 | std::size_t { good[idat - 3] } << 16
        | std::size_t { good[idat - 2] } << 8 | good[idat - 1];

    struct Case {
        const char* what;
        std::size_t offset;
        const char* reason;
    };
    // IHDR starts at 8 and its data at 8 + 8 = 16, so the first offset hits the width and the
    // second, 13 data bytes later, the CRC. A width of 3 would read as 0x5A03 = 23043, but the
    // checksum must be what is reported.
    const Case cases[] = {
        { "IHDR data", 8 + 8 + 2, "CRC" },
        { "IHDR CRC", 8 + 8 + 13, "CRC" },
        { "IDAT compressed data", idat + 4 + 1, "IDAT" },
        { "IDAT CRC", idat + 4 + idatLength, "CRC" },
        { "IDAT type", idat, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        // The mask is not zero, so the XOR is sure to change the byte whatever it held.
        bad[c.offset] ^= 0x5A;
        ExpectFailure(Decode(bad, "bad.png"), "bad.png", c.reason);
    }
}

TEST(BrokenInput, SignaturesAndGarbage)
{
    // The seed is fixed and the standard defines the sequence of mt19937, so the garbage is the
    // same on each run and a failure can be repeated.
    std::mt19937 random(7);
    Bytes garbage(4096);
    for (auto& b : garbage)
        b = static_cast<std::uint8_t>(random());

    Bytes pngBadSignature = Fixture("png_rgba.png");
    pngBadSignature[1] = 'Q';
    Bytes jpegBadMarker = Fixture("jpg_rgb.jpg");
    // The third byte is the 0xFF of the next marker. Without it the data no longer counts as a
    // JPEG at all, so the general message is expected and not one from the JPEG decoder.
    jpegBadMarker[2] = 0x00;
    const Bytes png = Fixture("png_rgba.png");
    // Only the 8 signature bytes are kept. That is enough to choose the PNG decoder, which then
    // has to fail on what follows.
    Bytes pngThenGarbage(png.begin(), png.begin() + 8);
    pngThenGarbage.insert(pngThenGarbage.end(), garbage.begin(), garbage.end());
    Bytes jpegThenGarbage = { 0xFF, 0xD8, 0xFF };
    jpegThenGarbage.insert(jpegThenGarbage.end(), garbage.begin(), garbage.end());

    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        { "garbage", garbage, "not a PNG or JPEG picture" },
        { "PNG with a wrong signature", pngBadSignature, "not a PNG or JPEG picture" },
        { "JPEG without its first marker", jpegBadMarker, "not a PNG or JPEG picture" },
        { "text", Bytes { 'h', 'e', 'l', 'l', 'o' }, "not a PNG or JPEG picture" },
        { "PNG signature, then garbage", pngThenGarbage, "" },
        { "JPEG start, then garbage", jpegThenGarbage, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFailure(Decode(c.bytes, "incbin::garbage"), "incbin::garbage", c.reason);
    }
}

// The sizes come from the header alone, so the refusal must not depend on how much picture data
// follows.
TEST(BrokenInput, AbsurdSizesAreRefusedBeforeAllocation)
{
    ExpectFailure(Decode(Fixture("png_huge_header.png"), "huge.png"), "huge.png", "too large");

    // JPEG has no checksum: rewrite the frame header to 20000 x 20000.
    Bytes jpeg = Fixture("jpg_rgb.jpg");
    // Marker of a baseline frame header. After it come 2 bytes of length and 1 of precision, so
    // the height starts at offset 5, followed by the width.
    const Bytes sof = { 0xFF, 0xC0 };
    const auto at = std::search(jpeg.begin(), jpeg.end(), sof.begin(), sof.end());
    // Must be fatal: the copy below writes through this iterator.
    ASSERT_NE(at, jpeg.end());
    // 0x4E20 is 20000, written big-endian for the height and then for the width.
    const Bytes size = { 0x4E, 0x20, 0x4E, 0x20 };
    std::copy(size.begin(), size.end(), at + 5);
    ExpectFailure(Decode(jpeg, "huge.jpg"), "huge.jpg", "too large");
}

TEST(BrokenInput, EmptyAndMissingFiles)
{
    ExpectFailure(Decode(Bytes {}, "nothing"), "nothing", "not a PNG or JPEG picture");

    // A registered but empty entry is found and then fails the format check, which is a different
    // path from a name that is not registered.
    Register("empty.png", Bytes {});
    ExpectFailure(LoadPixmap("incbin::empty.png"), "incbin::empty.png", "not a PNG or JPEG picture");

    for (const char* url : { "incbin::no such picture.png", "http::example.png", "plain.png" }) {
        SCOPED_TRACE(url);
        ExpectFailure(LoadPixmap(url), url);
        // LoadImage passes the failure on: it gives nothing and leaves a message that still starts
        // with the address.
        EXPECT_EQ(LoadImage(url, -1), nullptr);
        EXPECT_EQ(LoadError().rfind(std::string(url) + ": ", 0), 0u) << LoadError();
    }
}

// ---- pixmaps and windows ------------------------------------------------

TEST(Pixmap, CreateGivesZeroedTightRows)
{
    // Five RGB pixels make a pitch of 15, and three rows make 45 bytes, all zero. The RGBA picture
    // below has a pitch of 20 and 60 bytes.
    const Ref<TPixmap> rgb = CreatePixmap(5, 3, PixelFormat::RGB888);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->pitch, 15);
    EXPECT_EQ(rgb->storage, Bytes(45, 0));
    EXPECT_EQ(rgb->pixels, rgb->storage.data());
    EXPECT_FALSE(rgb->HasAlpha());

    const Ref<TPixmap> rgba = CreatePixmap(5, 3, PixelFormat::RGBA8888);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(rgba->pitch, 20);
    EXPECT_EQ(rgba->storage.size(), 60u);
    EXPECT_TRUE(rgba->HasAlpha());

    EXPECT_EQ(CreatePixmap(-1, 3, PixelFormat::RGB888), nullptr);
    // 32768 x 16384 pixels of 3 bytes are 1,610,612,736 bytes. That still fits a 32-bit int, so a
    // limit on the size has to refuse it and not a check for overflow alone.
    EXPECT_EQ(CreatePixmap(1 << 15, 1 << 14, PixelFormat::RGB888), nullptr);
    EXPECT_NE(LoadError().find("CreatePixmap"), std::string::npos);
}

TEST(Pixmap, WindowSharesTheParentsPixels)
{
    const Ref<TPixmap> parent = CreatePixmap(10, 8, PixelFormat::RGBA8888);
    const Ref<TPixmap> window = PixmapWindow(parent, 3, 2, 4, 5);
    ASSERT_NE(window, nullptr) << LoadError();
    EXPECT_EQ(window->width, 4);
    EXPECT_EQ(window->height, 5);
    // A window steps through memory with the parent's pitch, 40 bytes here, although its own rows
    // use only 16. Code that walks a pixmap must therefore go by Row or pitch and not by width.
    EXPECT_EQ(window->pitch, parent->pitch);
    EXPECT_EQ(window->format, parent->format);
    EXPECT_TRUE(window->storage.empty());
    EXPECT_EQ(window->pixels, parent->Row(2) + 3 * 4);

    // Written through the parent, read through the window.
    parent->Row(2)[3 * 4 + 0] = 11;
    // The window starts at (3, 2), so (6, 6) in the parent is (3, 4) in the window, its last
    // pixel.
    parent->Row(6)[6 * 4 + 3] = 99;
    EXPECT_EQ(window->Row(0)[0], 11);
    EXPECT_EQ(window->Row(4)[3 * 4 + 3], 99);

    // It holds no reference: the parent's owner alone keeps it alive.
    EXPECT_EQ(parent.use_count(), 1);

    // A window onto a window still points into the first parent.
    const Ref<TPixmap> inner = PixmapWindow(window, 1, 1, 2, 2);
    ASSERT_NE(inner, nullptr);
    // Offsets add up: (1, 1) in a window that starts at (3, 2) is (4, 3) in the parent.
    EXPECT_EQ(inner->pixels, parent->Row(3) + 4 * 4);
}

TEST(Pixmap, WindowsOutsideTheParentAreRefused)
{
    const Ref<TPixmap> parent = CreatePixmap(10, 8, PixelFormat::RGB888);
    struct Case {
        int x, y, w, h;
        bool inside;
    };
    // Empty windows are allowed up to and including the far corner, (10, 8), but not beyond it. In
    // the last case x + w would be 1 + 2147483647, which overflows an int, so the bounds check
    // can't simply add the two.
    const Case cases[] = {
        { 0, 0, 10, 8, true },
        { 9, 7, 1, 1, true },
        { 10, 8, 0, 0, true },
        { 5, 5, 0, 3, true },
        { -1, 0, 2, 2, false },
        { 0, -1, 2, 2, false },
        { 9, 0, 2, 1, false },
        { 0, 7, 1, 2, false },
        { 0, 0, -1, 1, false },
        { 0, 0, 1, -1, false },
        { 11, 0, 0, 0, false },
        { 1, 0, 0x7FFFFFFF, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        const Ref<TPixmap> window = PixmapWindow(parent, c.x, c.y, c.w, c.h);
        EXPECT_EQ(window != nullptr, c.inside);
        if (!c.inside) {
            EXPECT_NE(LoadError().find("PixmapWindow"), std::string::npos);
        }
    }
    EXPECT_EQ(PixmapWindow(nullptr, 0, 0, 1, 1), nullptr);
}

// ---- images -------------------------------------------------------------

TEST(Image, MaskingMakesBlackTransparentOnlyWithoutAlpha)
{
    const Ref<TPixmap> rgb = CreatePixmap(3, 2, PixelFormat::RGB888);
    // Six pixels: black, almost black blue, white, almost black red, black, and 9, 8, 7. Only
    // exact black may turn transparent, so 0, 0, 1 and 1, 0, 0 must come out opaque.
    const Bytes colours = { 0, 0, 0, 0, 0, 1, 255, 255, 255, 1, 0, 0, 0, 0, 0, 9, 8, 7 };
    std::copy(colours.begin(), colours.end(), rgb->pixels);

    const Ref<TImage> masked = LoadImage(rgb, MASKEDIMAGE);
    ASSERT_NE(masked, nullptr);
    EXPECT_NE(masked->pixmap, rgb) << "masking makes a copy";
    EXPECT_EQ(masked->pixmap->format, PixelFormat::RGBA8888);
    EXPECT_EQ(Pixels(*masked->pixmap),
        (Bytes { 0, 0, 0, 0, 0, 0, 1, 255, 255, 255, 255, 255, 1, 0, 0, 255, 0, 0, 0, 0, 9, 8, 7, 255 }));
    // The unmasked load further down uses this same pixmap, so masking must not write to it.
    EXPECT_EQ(Pixels(*rgb), colours) << "the source stays as it was";
    EXPECT_EQ(masked->flags, MASKEDIMAGE);
    EXPECT_EQ(masked->width, 3);
    EXPECT_EQ(masked->height, 2);

    // A picture with alpha keeps its own, black pixels included.
    const Ref<TPixmap> rgba = CreatePixmap(2, 1, PixelFormat::RGBA8888);
    // A black pixel with alpha 200 and a grey one with alpha 0: masking by colour would change the
    // first, and refilling alpha would change the second.
    const Bytes withAlpha = { 0, 0, 0, 200, 5, 5, 5, 0 };
    std::copy(withAlpha.begin(), withAlpha.end(), rgba->pixels);
    const Ref<TImage> kept = LoadImage(rgba, MASKEDIMAGE | FILTEREDIMAGE);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->pixmap, rgba);
    EXPECT_EQ(Pixels(*kept->pixmap), withAlpha);

    // Unmasked, a picture without alpha is shared as it is.
    const Ref<TImage> plain = LoadImage(rgb, FILTEREDIMAGE | MIPMAPPEDIMAGE);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->pixmap, rgb);
    EXPECT_EQ(plain->pixmap->format, PixelFormat::RGB888);
}

TEST(Image, MaskingAWindowReadsOnlyItsRectangle)
{
    const Ref<TPixmap> parent = CreatePixmap(4, 3, PixelFormat::RGB888);
    std::fill(parent->storage.begin(), parent->storage.end(), 50);
    parent->Row(1)[1 * 3 + 0] = 0; // (1, 1) becomes black
    parent->Row(1)[1 * 3 + 1] = 0;
    parent->Row(1)[1 * 3 + 2] = 0;
    // The black pixel is the window's (0, 0), so the transparent pixel must come first and three
    // opaque ones follow. Reading from the parent's corner would put a 50 there instead.
    const Ref<TImage> image = LoadImage(PixmapWindow(parent, 1, 1, 2, 2), MASKEDIMAGE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(Pixels(*image->pixmap), (Bytes { 0, 0, 0, 0, 50, 50, 50, 255, 50, 50, 50, 255, 50, 50, 50, 255 }));
}

TEST(Image, AutomaticFlags)
{
    const Ref<TPixmap> rgba = CreatePixmap(1, 1, PixelFormat::RGBA8888);
    EXPECT_EQ(AutoImageFlags(), MASKEDIMAGE | FILTEREDIMAGE);
    EXPECT_EQ(LoadImage(rgba)->flags, 3);
    // The automatic flags are one setting for the whole process. Leaving the flags out or passing
    // -1 looks them up at the call, while 0 is taken literally as no flags.
    SetAutoImageFlags(MIPMAPPEDIMAGE);
    EXPECT_EQ(LoadImage(rgba, -1)->flags, MIPMAPPEDIMAGE);
    EXPECT_EQ(LoadImage(rgba, 0)->flags, 0);
    // Puts the default back, since later tests in the same process count on it.
    SetAutoImageFlags(MASKEDIMAGE | FILTEREDIMAGE);
}

TEST(Image, NothingInNothingOut)
{
    // Clears what an earlier test left behind, so that the text found below must come from this
    // call.
    SetLoadError("");
    // An empty Ref of the pixmap type selects the overload that takes a pixmap, not the one that
    // takes an address.
    EXPECT_EQ(LoadImage(Ref<TPixmap>(), -1), nullptr);
    EXPECT_NE(LoadError().find("LoadImage"), std::string::npos);

    // A complete signature followed by two bytes: the PNG decoder is chosen, then runs out of data
    // inside the first chunk's length.
    const Bytes broken = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0 };
    Register("broken.png", broken);
    EXPECT_EQ(LoadImage("incbin::broken.png", -1), nullptr);
    EXPECT_EQ(LoadError().rfind("incbin::broken.png: ", 0), 0u) << LoadError();
}

} // namespace

// A 130-byte JPEG the fuzzer made, whose header claims 4112 x 64264 pixels:
// refused before 790 MB of pixels are made for it.
TEST(JpegBomb, FewBytesClaimingAHugePictureAreRefused)
{
    const Bytes bytes = ReadFile(std::string(SOURCE_DIR) + "/tests/fuzz/corpus/pixmap/huge-jpeg");
    ASSERT_EQ(bytes.size(), 130u);
    const Ref<TStream> s = CreateMemoryStream(bytes.data(), bytes.size());
    EXPECT_EQ(LoadPixmap(*s, "bomb.jpg"), nullptr);
    // The message speaks of too little data, not of too large a picture: 130 bytes are weighed
    // against the claimed 264,253,568 pixels.
    EXPECT_EQ(LoadError(), "bomb.jpg: too little data for a 4112x64264 picture");
    // Arithmetic coding has no such floor: 399 bytes claiming 20496 x 10504.
    const Bytes arith = ReadFile(std::string(SOURCE_DIR) + "/tests/fuzz/corpus/pixmap/arith-jpeg");
    const Ref<TStream> a = CreateMemoryStream(arith.data(), arith.size());
    EXPECT_EQ(LoadPixmap(*a, "arith.jpg"), nullptr);
    EXPECT_EQ(LoadError(), "arith.jpg: arithmetic-coded JPEG is not supported");
}
