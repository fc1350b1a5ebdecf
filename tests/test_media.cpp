// The five media files that the build embeds, read with the libraries directly:
// the scenes rely on their formats, sizes and contents (tools/make_media.sh makes them).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <jpeglib.h>
#include <png.h>
#include <vorbis/vorbisfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

// A missing file gives an empty vector, so the tests check the size before they index into it. The
// braces hold two iterators, which can't convert to bytes, so they select the constructor that
// takes a range.
std::vector<unsigned char> ReadMedium(const std::string& name)
{
    std::ifstream in(std::string(SOURCE_DIR) + "/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
// signed int. Bytes 0, 0, 2, 100 give 2 * 256 + 100 = 612.
unsigned BigEndian32(const unsigned char* p)
{
    return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
}

// The scroll line as the scene builds it: 174 characters with four TABs that must draw nothing.
std::string ScrollText()
{
    // The total of 174 is made of 20 leading spaces, five gaps of 11, four tabs and 95 characters
    // of text. The font test asserts it, so an edit here must be matched there.
    const std::string gap(11, ' ');
    return std::string(20, ' ') + "presents" + gap + "*Quillmaro*" + "\t\t" + gap + "Released 26.03.06" + "\t" + gap
        + "for" + gap + "Kelverstrand 4." + "\t" + gap + "Support the Mac Scene, produce Mac demos!";
}

// The font test lists these three by index when it gathers the characters it needs, so a further
// line must be added there as well.
const char* const kCredits[] = { "Code: Skorvel", "Gfx: Vantrel", "Sfx: Quillmaro by Brummlast" };

} // namespace

TEST(Media, PngPicturesAreRgbaShapesWithSoftEdges)
{
    struct Case {
        const char* name;
        unsigned width, height;
    };
    const Case cases[] = { { "logos/zibgraph.png", 612, 160 }, { "gfx/music.png", 325, 322 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = ReadMedium(c.name);
        // 33 is the signature of 8 bytes plus a whole IHDR chunk of 25, which makes the fixed
        // offsets below readable.
        ASSERT_GT(bytes.size(), 33u);
        ASSERT_EQ(png_sig_cmp(bytes.data(), 0, 8), 0);
        // IHDR comes first: size, then bit depth 8 and colour type 6 (RGBA), not interlaced.
        ASSERT_EQ(std::memcmp(bytes.data() + 12, "IHDR", 4), 0);
        // The chunk's data starts at 16: 8 bytes of signature, 4 of length, 4 of type. Width and
        // height take 8 bytes, which puts the bit depth at 24, the colour type at 25 and the
        // interlace method at 28.
        EXPECT_EQ(BigEndian32(bytes.data() + 16), c.width);
        EXPECT_EQ(BigEndian32(bytes.data() + 20), c.height);
        EXPECT_EQ(bytes[24], 8);
        EXPECT_EQ(bytes[25], PNG_COLOR_TYPE_RGBA);
        EXPECT_EQ(bytes[28], PNG_INTERLACE_NONE);

        png_image image {};
        // libpng's simplified interface wants the version set and the rest of the struct zeroed
        // before the first call.
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
        // Must be set after the header is read and before the buffer is sized, because
        // PNG_IMAGE_SIZE depends on it: 612 x 160 x 4 = 391,680 bytes for the logo.
        image.format = PNG_FORMAT_RGBA;
        std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) << image.message;
        png_image_free(&image);

        // Mask blending keeps alpha >= 1/2: soft edges need both sides of it, and the
        // shape needs a fully clear surround and a fully solid inside.
        const unsigned w = c.width, h = c.height;
        // Each pixel falls into exactly one of the first four classes by its alpha: 0, 1 to 127,
        // 128 to 254, or 255. borderInk counts separately the edge pixels that are not fully
        // clear.
        long clear = 0, faint = 0, strong = 0, solid = 0, borderInk = 0;
        std::set<int> reds;
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                const unsigned char* p = &rgba[(y * w + x) * 4];
                const int a = p[3];
                clear += a == 0;
                faint += a > 0 && a < 128;
                strong += a >= 128 && a < 255;
                solid += a == 255;
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
                    borderInk += a != 0;
                // Only pixels that survive mask blending count, as the red of the others is not
                // seen.
                if (a >= 128)
                    reds.insert(p[0]);
            }
        }
        EXPECT_GT(clear, 0);
        EXPECT_GT(faint, 0);
        EXPECT_GT(strong, 0);
        // At least a fifth of the area: for the logo, more than 612 * 160 / 5 = 19,584 pixels.
        EXPECT_GT(solid, long(w) * h / 5) << "the shape should be mostly solid";
        EXPECT_EQ(borderInk, 0) << "the shape should not touch the edges";
        // The face picture is drawn tinted red, so its red channel must carry the picture.
        EXPECT_GT(reds.size(), 100u);
    }
}

namespace
{
// The manager must stay the first member: libjpeg hands back a pointer to it, and JpegFail casts
// that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
// libjpeg expects its error_exit handler not to return, and the default one ends the process.
// Jumping back to the setjmp turns the error into an ordinary test failure.
[[noreturn]] void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}
// Frees the decoder on every way out of the test, including a failed ASSERT and the FAIL after a
// jump.
struct JpegReader {
    jpeg_decompress_struct info {};
    JpegReader() { jpeg_create_decompress(&info); }
    ~JpegReader() { jpeg_destroy_decompress(&info); }
};
} // namespace

TEST(Media, JpegPictureIsBaselineYCbCrAndDetailed)
{
    const auto bytes = ReadMedium("gfx/prasvik.jpg");
    ASSERT_GT(bytes.size(), 4u);
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1], 0xD8);
    // The frame header must be SOF0, baseline; walk the markers up to it.
    int frameMarker = 0;
    for (size_t pos = 2; pos + 4 <= bytes.size() && bytes[pos] == 0xFF;) {
        const int marker = bytes[pos + 1];
        // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditions). The first hit ends the walk.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            frameMarker = marker;
            break;
        }
        // The stored length counts its own two bytes but not the marker's two. A segment with
        // length 16 is thus 18 bytes long.
        pos += 2 + (size_t(bytes[pos + 2]) << 8 | bytes[pos + 3]);
    }
    EXPECT_EQ(frameMarker, 0xC0);

    JpegError err;
    JpegReader reader;
    jpeg_decompress_struct& info = reader.info;
    // jpeg_std_error fills in the default handlers, so error_exit has to be replaced after it.
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    std::vector<unsigned char> rgb;
    // Nothing with a destructor is made between setjmp and the jumps out of libjpeg.
    if (setjmp(err.jump)) {
        char message[JMSG_LENGTH_MAX];
        err.mgr.format_message(reinterpret_cast<j_common_ptr>(&info), message);
        FAIL() << "libjpeg: " << message;
    }
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.image_width, 641u);
    EXPECT_EQ(info.image_height, 482u);
    EXPECT_EQ(info.num_components, 3);
    EXPECT_EQ(info.jpeg_color_space, JCS_YCbCr);
    EXPECT_FALSE(info.progressive_mode);
    EXPECT_FALSE(info.arith_code);
    // jpeg_read_header sets the defaults and jpeg_start_decompress acts on them, so the choice of
    // RGB must stand between the two. The output size used below is settled only after the start.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    rgb.resize(size_t(info.output_width) * info.output_height * 3);
    // jpeg_read_scanlines itself advances output_scanline, which both ends the loop and picks the
    // next row.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb[size_t(info.output_scanline) * info.output_width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    // libjpeg reports damaged data as a warning and goes on decoding, so a clean run has to be
    // checked through this count.
    EXPECT_EQ(err.mgr.num_warnings, 0);

    // Detail and colour in every one of the six tiles, so that a misplaced or turned tile shows.
    for (unsigned ty = 0; ty < 482; ty += 256) {
        for (unsigned tx = 0; tx < 641; tx += 256) {
            std::set<unsigned> colours;
            double sum = 0, sumSq = 0, count = 0, chroma = 0;
            for (unsigned y = ty; y < std::min(ty + 256, 482u); ++y) {
                for (unsigned x = tx; x < std::min(tx + 256, 641u); ++x) {
                    const unsigned char* p = &rgb[(size_t(y) * 641 + x) * 3];
                    // Keeps the top 5 bits of each channel, so shades that are nearly the same
                    // count as one colour and noise alone adds little.
                    colours.insert(unsigned(p[0] >> 3) << 10 | unsigned(p[1] >> 3) << 5 | unsigned(p[2] >> 3));
                    const double lum = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                    sum += lum;
                    sumSq += lum * lum;
                    chroma += std::max({ p[0], p[1], p[2] }) - std::min({ p[0], p[1], p[2] });
                    ++count;
                }
            }
            SCOPED_TRACE(testing::Message() << "tile at " << tx << "," << ty);
            EXPECT_GT(colours.size(), 500u);
            // The standard deviation of the brightness, from the mean of the squares less the
            // square of the mean. A flat tile would give 0.
            EXPECT_GT(std::sqrt(sumSq / count - (sum / count) * (sum / count)), 20.0);
            EXPECT_GT(chroma / count, 40.0);
        }
    }
}

namespace
{
// ov_clear may run only on a file that was opened, so the flag is set after ov_fopen has
// succeeded.
struct Vorbis {
    OggVorbis_File file {};
    bool open = false;
    ~Vorbis()
    {
        if (open)
            ov_clear(&file);
    }
};
} // namespace

TEST(Media, MusicIsMonoVorbisThatOutlastsTheShow)
{
    const std::string path = std::string(SOURCE_DIR) + "/music/quillmaro.ogg";
    const auto bytes = ReadMedium("music/quillmaro.ogg");
    ASSERT_GT(bytes.size(), 4u);
    ASSERT_EQ(std::memcmp(bytes.data(), "OggS", 4), 0);

    Vorbis v;
    ASSERT_EQ(ov_fopen(path.c_str(), &v.file), 0);
    v.open = true;
    const vorbis_info* info = ov_info(&v.file, -1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->rate, 44100);
    // -1 asks for the whole stream. The total counts frames, so 106 * 44100 = 4,674,600 of them
    // make 106 seconds.
    const ogg_int64_t total = ov_pcm_total(&v.file, -1);
    // The show plays about 105 s of it from the start of the second scene.
    EXPECT_GE(total, 106 * 44100);
    EXPECT_NEAR(double(total) / 44100, 200.0, 10.0);

    // Decode to the end: every frame comes out, nothing clips, and the part the
    // show plays is never silent for long.
    const long window = 5 * 44100;
    std::vector<double> windowEnergy;
    double energy = 0, peak = 0;
    long frames = 0;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        // Returns the number of frames, 0 at the end and a negative value for an error or a gap in
        // the data. The samples belong to the library and hold only until the next read.
        const long got = ov_read_float(&v.file, &pcm, 4096, &section);
        ASSERT_GE(got, 0) << "decode error at frame " << frames;
        if (got == 0)
            break;
        for (long i = 0; i < got; ++i) {
            const double s = pcm[0][i];
            peak = std::max(peak, std::fabs(s));
            energy += s * s;
            // The count runs on across reads, so a window may close in the middle of a block. A
            // last, unfinished window is not stored.
            if (++frames % window == 0) {
                windowEnergy.push_back(energy);
                energy = 0;
            }
        }
    }
    EXPECT_EQ(frames, total);
    // Decoded floats may go beyond 1.0, which would clip when they are turned into integer
    // samples.
    EXPECT_LT(peak, 1.0);
    EXPECT_GT(peak, 0.5);
    ASSERT_GE(windowEnergy.size(), 21u);
    for (size_t w = 0; w < 21; ++w)
        EXPECT_GT(std::sqrt(windowEnergy[w] / window), 0.01) << "quiet from " << w * 5 << " s";
}

namespace
{
struct FreeType {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // FT_Done_FreeType also frees the face; both calls are safe on null.
    ~FreeType() { FT_Done_FreeType(library); }
};
} // namespace

TEST(Media, FontIsTrueTypeWithTheShowsGlyphsAndNoTab)
{
    const auto bytes = ReadMedium("fonts/urma.TTF");
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(BigEndian32(bytes.data()), 0x00010000u) << "TrueType outlines, not CFF";

    FreeType ft;
    ASSERT_EQ(FT_Init_FreeType(&ft.library), 0);
    // FreeType reads from this memory without copying it. The vector is declared before ft and so
    // is destroyed after the face.
    ASSERT_EQ(FT_New_Memory_Face(ft.library, bytes.data(), FT_Long(bytes.size()), 0, &ft.face), 0);
    FT_Face face = ft.face;
    EXPECT_TRUE(FT_IS_SFNT(face));
    EXPECT_TRUE(FT_IS_SCALABLE(face));
    FT_ULong glyfLength = 0;
    // With no buffer and a length of 0, the call only reports the table's size, which shows that
    // the outlines are there.
    EXPECT_EQ(FT_Load_Sfnt_Table(face, TTAG_glyf, 0, nullptr, &glyfLength), 0);
    EXPECT_GT(glyfLength, 0u);
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 130), 0);

    const std::string scroll = ScrollText();
    ASSERT_EQ(scroll.size(), 174u);
    std::set<unsigned char> needed;
    // The strings are spelled out because the elements of a braced list must share one type. Tabs
    // are left out of the set, since the font must not have them.
    for (const std::string& line :
        { scroll, std::string(kCredits[0]), std::string(kCredits[1]), std::string(kCredits[2]) })
        for (unsigned char ch : line)
            if (ch != '\t')
                needed.insert(ch);
    for (unsigned char ch : needed) {
        SCOPED_TRACE(testing::Message() << "character '" << ch << "'");
        // Index 0 is the missing glyph. The characters are plain ASCII, so their values serve
        // directly as Unicode code points.
        const FT_UInt index = FT_Get_Char_Index(face, ch);
        ASSERT_NE(index, 0u);
        ASSERT_EQ(FT_Load_Glyph(face, index, FT_LOAD_DEFAULT), 0);
        EXPECT_GT(face->glyph->advance.x, 0);
        // A space must have no outline but still move the pen forward, as the line above has
        // checked.
        if (ch == ' ')
            EXPECT_EQ(face->glyph->outline.n_points, 0);
        else
            EXPECT_GT(face->glyph->outline.n_points, 0);
    }
    EXPECT_EQ(FT_Get_Char_Index(face, '\t'), 0u);

    // The cmap maps exactly the show's characters: nothing else, the tab least of all.
    std::set<FT_ULong> mapped;
    FT_UInt index = 0;
    // FreeType sets index to 0 when no character is left, so the loop tests that and not the code.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
        mapped.insert(code);
    EXPECT_EQ(mapped, std::set<FT_ULong>(needed.begin(), needed.end()));
}
