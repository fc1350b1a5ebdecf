// The whole show through intro-capture (virtual clock, frames read back from
// the real OpenGL path) and the live intro under its own virtual X display.
#include "platform/font.h"
#include "platform/pixmap.h"
#include "platform/sound.h"
#include "platform/stream.h"

#include "run_command.h"

#include "ref_generator.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#ifndef CAPTURE_ENV
// Put directly in front of the program's path in the command, so a build that sets it must include
// the separating space.
#define CAPTURE_ENV ""
#endif

namespace
{

// A file that cannot be opened gives an empty vector, not an error; the caller notices when it
// decodes or measures the bytes.
std::vector<std::uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Keeps a file's bytes beside the pixmap decoded from them, so both have the same lifetime.
struct Picture {
    std::vector<std::uint8_t> bytes;
    Ref<TPixmap> pm;
};

Picture Load(const fs::path& path)
{
    Picture p { ReadFile(path), nullptr };
    // The stream gets a pointer into p.bytes, so the vector must not be changed or moved before
    // LoadPixmap has finished.
    auto s = CreateMemoryStream(p.bytes.data(), p.bytes.size());
    p.pm = LoadPixmap(*s, path.string());
    return p;
}

using RGB = std::array<int, 3>;

// Reads the first three bytes of a pixel and ignores alpha. Taking the pixel size from the format
// lets the same code read captured frames and source pictures. x and y are not checked; callers
// stay inside the pixmap.
RGB At(const TPixmap& pm, int x, int y)
{
    const std::uint8_t* px = pm.Row(y) + x * BytesPerPixel(pm.format);
    return { px[0], px[1], px[2] };
}

// A picture without an alpha channel counts as solid throughout, so callers need no case of their
// own for it.
int Alpha(const TPixmap& pm, int x, int y)
{
    return pm.HasAlpha() ? pm.Row(y)[x * 4 + 3] : 255;
}

// One raster-bar frame drawn from the generator: the colour of each screen row.
std::vector<RGB> Bars(RefGen& g)
{
    std::vector<RGB> rows;
    // Bars are added until the screen is full, so the last one may run over: 588 + 25 gives 613
    // rows in the first frame.
    while (rows.size() < 600) {
        // The order of the draws is part of the result: height first, then blue, green, red.
        // Swapping two of them would give other colours from the same generator.
        const int h = g.Rand(5, 60), b = g.Rand(1, 255), gr = g.Rand(1, 255), r = g.Rand(1, 255);
        for (int i = 0; i < h; ++i)
            rows.push_back({ r, gr, b });
    }
    // Cuts the overshoot after the last bar's values are taken, so the generator already stands
    // where the next frame begins.
    rows.resize(600);
    return rows;
}

const RGB black { 0, 0, 0 };
const RGB white { 255, 255, 255 };

// Show frame numbers: the scenes follow one another, 420 raster-bar frames first.
constexpr int faceFirst = 421; // coverY 0
// Each first frame is the one before plus that scene's length: 421 + 601, 1022 + 792, 1814 + 2701,
// 4515 + 1001. A scene that gets longer or shorter moves the constants after it and the list
// below.
constexpr int twoFirst = 1022;
constexpr int threeFirst = 1814;
constexpr int fourFirst = 4515;
constexpr int alienFirst = 5516;
// The four runs of the turning picture end with 5516 + 1200 - 1 = 6715; this is the closing
// presentation after them.
constexpr int lastFrame = 6716;

// The capture is asked for these frames alone, so a test that calls Frame with another number must
// add it here. Many are an offset from a scene's first frame, such as 1634 = 1022 + 612.
const char* frameList = "1,2,420,421,541,542,862,863,1021,1022,1023,1122,1592,1593,1634,1813,1814,1815,1914,"
                        "4515,4516,5515,5516,5532,5560,5604,5900,6200,6505,6715";

// Runs the capture once for the suite and lets the tests read its pictures and sound, because
// playing the show for each test would repeat thousands of frames.
class Show : public ::testing::Test
{
protected:
    static inline fs::path dir;
    static inline RunResult run;
    static inline bool ran = false;

    static void SetUpTestSuite()
    {
        if (ran)
            return;
        ran = true;
        // The process id keeps test programs that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("intro-show-" + std::to_string(getpid()));
        fs::create_directories(dir);
        // Error output is folded into run.out, so a failed capture shows its own message in the
        // test report.
        run = RunCommand(std::string(CAPTURE_ENV) + CAPTURE_EXE + " --frames " + frameList + " --out " + dir.string()
            + " --wav " + (dir / "show.wav").string() + " 2>&1");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override
    {
        // Checked before the status: without a display the capture cannot succeed, and that should
        // count as skipped, not failed.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        ASSERT_EQ(run.status, 0) << run.out;
    }

    static Ref<TPixmap> Frame(int n)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", n);
        static std::vector<Picture> keep;
        // The pictures stay loaded until the program ends.
        keep.push_back(Load(dir / name));
        // ASSERT_TRUE would not compile here, because the fatal checks need a function that
        // returns void.
        EXPECT_TRUE(keep.back().pm) << name << ": " << LoadError();
        return keep.back().pm;
    }

    static const TPixmap& Media(const char* path)
    {
        // Keeps the pixmap alive behind the returned reference. When the vector grows its entries
        // move, but the pixmap they refer to stays in place.
        static std::vector<Picture> keep;
        keep.push_back(Load(fs::path(SOURCE_DIR) / path));
        return *keep.back().pm;
    }

    // Every pixel of a row range, for frames that must be one colour there.
    static void ExpectRows(const TPixmap& f, int y0, int y1, RGB c, int x0 = 0, int x1 = 799)
    {
        // Both ends of each range are included. The first wrong pixel leaves this helper but not
        // the test that called it, so one bad frame gives one message per call, not thousands.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                ASSERT_EQ(At(f, x, y), c) << "pixel " << x << "," << y;
    }

    // A masked image drawn at (ox, oy) under white (or tinted red), clipped to the screen.
    static void ExpectImage(const TPixmap& f, const TPixmap& im, int ox, int oy, bool redOnly, int rows = -1)
    {
        // A negative count means the whole picture; 0 checks nothing, as when the picture is still
        // covered.
        const int h = rows < 0 ? im.height : rows;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < im.width; ++x) {
                const int sx = ox + x, sy = oy + y;
                // A picture may hang over the edge: the logo at y -159 has just its last row, 159,
                // on the screen.
                if (sx < 0 || sx >= 800 || sy < 0 || sy >= 600)
                    continue;
                // The mask is hard: from alpha 128 up the picture's own colour shows, below that
                // the black background. Nothing is blended.
                RGB want = Alpha(im, x, y) >= 128 ? At(im, x, y) : black;
                // Drawing under red (255,0,0) keeps the red channel as it is and removes the other
                // two.
                if (redOnly)
                    want = { want[0], 0, 0 };
                ASSERT_EQ(At(f, sx, sy), want) << "image pixel " << x << "," << y;
            }
    }
};

TEST_F(Show, PresentsEveryFrameOfTheShowThenEnds)
{
    // The count includes the closing presentation, one more than the last picture frame checked
    // below.
    EXPECT_NE(run.out.find("presented 6716 frames, exit status 0"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(dir / "006715.png"));
}

TEST_F(Show, RasterBarsFollowTheGenerator)
{
    RefGen g;
    // g carries on from one frame to the next, so the numbers must start at 1 and have no gaps.
    for (int n : { 1, 2 }) {
        const auto rows = Bars(g);
        const auto f = Frame(n);
        for (int y = 0; y < 600; ++y)
            ExpectRows(*f, y, y, rows[static_cast<std::size_t>(y)]);
    }
}

TEST_F(Show, FaceUncoversThePictureRowByRow)
{
    const TPixmap& pic = Media("gfx/music.png");
    struct Case {
        int coverY, rowsShown;
    };
    // The picture fills rows 120 to 441, so the rows shown are coverY - 120, held between 0 and
    // 322: 121 gives 1, 441 gives 321, and from 442 on the whole picture is visible.
    for (const Case c :
        { Case { 0, 0 }, Case { 120, 0 }, Case { 121, 1 }, Case { 441, 321 }, Case { 442, 322 }, Case { 600, 322 } }) {
        SCOPED_TRACE(testing::Message() << "coverY " << c.coverY);
        const auto f = Frame(faceFirst + c.coverY);
        ExpectRows(*f, 0, 119, black);
        ExpectRows(*f, 442, 599, black);
        ExpectRows(*f, 120, 441, black, 0, 239);
        ExpectRows(*f, 120, 441, black, 565, 799);
        ExpectImage(*f, pic, 240, 120, true, c.rowsShown);
        // With 322 rows shown nothing of the picture's area is left to be black.
        if (c.rowsShown < 322)
            ExpectRows(*f, 120 + c.rowsShown, 441, black);
    }
}

TEST_F(Show, TwoSlidesTheBarAndDropsTheLogo)
{
    const TPixmap& logo = Media("logos/zibgraph.png");
    // The bar starts at -100 and is 100 high, so it ends just above the screen. One frame later
    // its last row is row 0.
    auto f = Frame(twoFirst);
    ExpectRows(*f, 0, 599, black);
    f = Frame(twoFirst + 1);
    ExpectRows(*f, 0, 0, white);
    ExpectRows(*f, 1, 599, black);
    f = Frame(twoFirst + 100);
    ExpectRows(*f, 0, 99, white);
    ExpectRows(*f, 100, 599, black);
    // Frames 571 and 572 look alike although the logo is drawn from 572 on: at y -200 and 160 high
    // it ends well above the screen.
    for (int n : { 571, 572 }) {
        f = Frame(twoFirst + n - 1);
        ExpectRows(*f, 0, 469, black);
        ExpectRows(*f, 470, 569, white);
        ExpectRows(*f, 570, 599, black);
    }
    f = Frame(twoFirst + 612); // the logo's bottom row on screen row 0
    ExpectImage(*f, logo, 100, -159, false);
    ExpectRows(*f, 1, 469, black);
    f = Frame(twoFirst + 791);
    // At rest the logo covers columns 100 to 711 and rows 20 to 179, which sets the black margins
    // checked below.
    ExpectImage(*f, logo, 100, 20, false);
    ExpectRows(*f, 0, 19, black);
    ExpectRows(*f, 180, 469, black);
    ExpectRows(*f, 470, 569, white);
    ExpectRows(*f, 20, 179, black, 0, 99);
    ExpectRows(*f, 20, 179, black, 712, 799);
}

TEST_F(Show, ThreeScrollsTheLineAcrossTheBar)
{
    const TPixmap& logo = Media("logos/zibgraph.png");
    auto fontBytes = ReadFile(fs::path(SOURCE_DIR) / "fonts/urma.TTF");
    // Registers the bytes under a name, which LoadImageFont then finds through the "incbin::"
    // prefix.
    IncbinAdd("show-font", fontBytes.data(), fontBytes.size());
    auto font = LoadImageFont("incbin::show-font", 130, 4);
    ASSERT_TRUE(font);
    // The width of a space is measured instead of written down, so the expected start of the text
    // follows the font.
    const int space = font->TextWidth(" ");
    ASSERT_GT(space, 0);

    const auto f1 = Frame(threeFirst);
    ExpectImage(*f1, logo, 100, 25, false);
    ExpectRows(*f1, 0, 24, black);
    ExpectRows(*f1, 185, 469, black, 0, 799);
    ExpectRows(*f1, 570, 599, black);
    // The line starts at 640; its 20 leading spaces keep the bar white up to its first letter.
    const int firstLetter = std::min(800, 640 + 20 * space);
    ExpectRows(*f1, 470, 569, white, 0, firstLetter - 1);
    // Only white or black on the bar: the letters are hard-edged black.
    for (int y = 470; y < 570; ++y)
        for (int x = 0; x < 800; ++x) {
            const RGB c = At(*f1, x, y);
            ASSERT_TRUE(c == white || c == black) << x << "," << y;
        }
    // One frame later the bar shows the same, 4 pixels further left.
    const auto f2 = Frame(threeFirst + 1);
    for (int y = 470; y < 570; ++y)
        for (int x = 0; x < 796; ++x)
            ASSERT_EQ(At(*f2, x, y), At(*f1, x + 4, y)) << x << "," << y;
    // 100 frames at 4 pixels make 400, so the left half must equal the right half of the first
    // frame.
    const auto f101 = Frame(threeFirst + 100);
    for (int y = 470; y < 570; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(At(*f101, x, y), At(*f1, x + 400, y)) << x << "," << y;
}

TEST_F(Show, FourDrawsTheCreditsInTheGeneratorsColours)
{
    const TPixmap& logo = Media("logos/zibgraph.png");
    RefGen g;
    // Replays what the raster bars took from the generator. The three scenes between them and the
    // credits take nothing.
    for (int n = 0; n < 420; ++n)
        Bars(g);
    std::vector<RGB> colours;
    // Colours are drawn for each frame, also those not looked at, because frame 1001 depends on
    // the 1000 before it.
    for (int n = 0; n < 1001; ++n) {
        const int r = g.Channel(0, 255), gr = g.Channel(0, 255), b = g.Channel(0, 255);
        colours.push_back({ r, gr, b });
    }
    for (int n : { 1, 2, 1001 }) {
        SCOPED_TRACE(testing::Message() << "credits frame " << n);
        const auto f = Frame(fourFirst + n - 1);
        ExpectImage(*f, logo, 100, 25, false);
        ExpectRows(*f, 470, 569, white);
        const RGB c = colours[static_cast<std::size_t>(n) - 1];
        int drawn = 0;
        // The rows between the logo, which ends at 184, and the bar at 470 hold the credits and
        // nothing else.
        for (int y = 185; y < 470; ++y)
            for (int x = 0; x < 800; ++x) {
                const RGB p = At(*f, x, y);
                ASSERT_TRUE(p == black || p == c) << x << "," << y;
                drawn += p == c;
            }
        // Channel can return 0 for all three colours. Letters and background would then be the
        // same black, and the count would prove nothing.
        if (c != black) {
            EXPECT_GT(drawn, 500);
        }
    }
}

TEST_F(Show, AlienTurnsAndPulsesThePictureInEachRunsTint)
{
    // The first frame: rotation 1 degree, scale 1.19999993, about the screen centre.
    const auto f = Frame(alienFirst);
    const double s = 1.19999993, th = 1.0 * M_PI / 180;
    // Maps a point of the picture, measured from its centre, to the screen: scaled, turned by th,
    // then moved to 400,300.
    auto screen = [&](double u, double v) {
        return std::array<double, 2> { 400 + s * (u * std::cos(th) - v * std::sin(th)),
            300 + s * (u * std::sin(th) + v * std::cos(th)) };
    };
    // Points just inside and just outside each edge of the picture.
    for (double t = 0.1; t < 1.0; t += 0.2) {
        // A point on an edge and the direction pointing out of the picture there.
        struct Edge {
            double u, v, nu, nv;
        };
        const Edge edges[] = { { -320.5 + 641 * t, -241, 0, -1 }, { -320.5 + 641 * t, 241, 0, 1 },
            { -320.5, -241 + 482 * t, -1, 0 }, { 320.5, -241 + 482 * t, 1, 0 } };
        for (const Edge& e : edges) {
            // Three picture pixels to either side are about 3.6 on the screen at this scale,
            // enough that rounding cannot put a point on the wrong side.
            const auto in = screen(e.u - 3 * e.nu, e.v - 3 * e.nv);
            const auto out = screen(e.u + 3 * e.nu, e.v + 3 * e.nv);
            for (int k = 0; k < 2; ++k) {
                const auto& p = k == 0 ? in : out;
                const int x = static_cast<int>(p[0]), y = static_cast<int>(p[1]);
                if (x < 0 || x >= 800 || y < 0 || y >= 600)
                    continue;
                // The inner point must be lit and the outer one black, so a wrong size, angle or
                // centre fails on at least one edge.
                EXPECT_EQ(At(*f, x, y) != black, k == 0) << x << "," << y;
            }
        }
    }
    // Scale -0.0000008: the picture is less than a pixel across.
    const auto tiny = Frame(alienFirst + 16);
    int lit = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x)
            if (At(*tiny, x, y) != black) {
                ++lit;
                EXPECT_LE(std::abs(x - 400) + std::abs(y - 300), 2);
            }
    // One lit pixel or none is accepted, as a picture this small may miss the pixel's centre.
    EXPECT_LE(lit, 1);

    // Rotation 45: no seam between the tiles, whose joins lie at x 256, 512 and y 256 of the picture.
    const auto r45 = Frame(alienFirst + 44);
    const double s45 = 1.1999988; // frame 45: the first of the pulse's third cycle
    for (double along = -200; along <= 200; along += 7) {
        // The columns are given from the picture's centre, -64.5 and 191.5. The loop walks along
        // each join, and a gap would let the black background through.
        for (double joinU : { 256 - 320.5, 512 - 320.5 }) {
            const double u = joinU, v = along;
            const double x = 400 + s45 * (u * M_SQRT1_2 - v * M_SQRT1_2),
                         y = 300 + s45 * (u * M_SQRT1_2 + v * M_SQRT1_2);
            if (x >= 0 && x < 800 && y >= 0 && y < 600) {
                EXPECT_NE(At(*r45, static_cast<int>(x), static_cast<int>(y)), black) << x << "," << y;
            }
        }
    }

    // Each run's tint bounds every channel of its frames.
    RefGen g;
    for (int n = 0; n < 420; ++n)
        Bars(g);
    // The credits took 1001 times three values, and a Channel call uses up one Unit.
    for (int n = 0; n < 3003; ++n)
        g.Unit();
    // One frame from each run, in the order of the runs, because the loop draws the next tint each
    // time round.
    const int runFrames[] = { 5604, 5900, 6200, 6505 }; // none near a reversal
    for (int frame : runFrames) {
        // Values in braces are evaluated from left to right, so red, green and blue are drawn in
        // the order the scene uses.
        const RGB tint { g.Channel(50, 255), g.Channel(50, 255), g.Channel(50, 255) };
        const auto p = Frame(frame);
        // The brightest value of each channel in the frame. Tinting can only darken, so it stays
        // at or below the tint, and 80 percent shows that the tint was really applied: 200 allows
        // 160 to 200.
        RGB most { 0, 0, 0 };
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                for (int c = 0; c < 3; ++c)
                    most[static_cast<std::size_t>(c)]
                        = std::max(most[static_cast<std::size_t>(c)], At(*p, x, y)[static_cast<std::size_t>(c)]);
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(most[static_cast<std::size_t>(c)], tint[static_cast<std::size_t>(c)]) << "frame " << frame;
            EXPECT_GE(most[static_cast<std::size_t>(c)], tint[static_cast<std::size_t>(c)] * 8 / 10)
                << "frame " << frame;
        }
    }
}

TEST_F(Show, SoundIsSilentThenTheTrackFromFaceOn)
{
    const auto wav = ReadFile(dir / "show.wav");
    ASSERT_GE(wav.size(), 44u);
    // 44 bytes of header, then two 16-bit samples per audio frame, 4 bytes in all.
    const std::size_t frames = (wav.size() - 44) / 4;
    // 735 audio frames per picture at 60 pictures a second make 44100 a second.
    EXPECT_EQ(frames, static_cast<std::size_t>(lastFrame) * 735);
    const auto* pcm = reinterpret_cast<const std::int16_t*>(wav.data() + 44);
    // 420 pictures come before the music: 420 * 735 = 308700 silent audio frames, with two samples
    // each in the loop below.
    const std::size_t musicStart = static_cast<std::size_t>(faceFirst - 1) * 735;
    for (std::size_t i = 0; i < musicStart * 2; ++i)
        ASSERT_EQ(pcm[i], 0) << "sample " << i;
    auto track = ReadFile(fs::path(SOURCE_DIR) / "music/quillmaro.ogg");
    auto sound = LoadSound(track.data(), track.size(), "quillmaro.ogg", 0);
    ASSERT_TRUE(sound);
    ASSERT_EQ(sound->channels, 1);
    for (std::size_t i = musicStart; i < frames; ++i) {
        // The track has one channel, so left and right must both carry the same sample, unchanged
        // in level.
        const std::int16_t want = sound->samples[i - musicStart];
        ASSERT_EQ(pcm[2 * i], want) << "frame " << i;
        ASSERT_EQ(pcm[2 * i + 1], want) << "frame " << i;
    }
}

// Needs a capture of its own with another command line, so it does not use the shared fixture and
// repeats the display check.
TEST(ShowEscape, EscapeAtTheTestEndsBeforeAnyFrame)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display";
    const auto dir = fs::temp_directory_path() / ("intro-escape-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Frames 1 to 10 are asked for, so a missing 000001.png means that nothing was presented.
    const auto r = RunCommand(std::string(CAPTURE_ENV) + CAPTURE_EXE + " --escape --frames 1-10 --out " + dir.string()
        + " --wav " + (dir / "e.wav").string() + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("presented 0 frames, exit status 0"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "000001.png"));
    // Reached even after a failed check above, because those checks do not leave the test.
    fs::remove_all(dir);
}

} // namespace
