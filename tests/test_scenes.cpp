// The scenes' call orders, frame counts, end tests and what they leave in
// force, through the recording stand-in of the platform.
#include "recording_platform.h"

#include "intro/show.h"
#include "platform/app.h"
#include "platform/draw.h"
#include "platform/end.h"
#include "platform/random.h"

#include "ref_generator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

using Lines = std::vector<std::string>;

// The recording keeps each call as text, so expected colours are spelled in the same form and
// compared as whole strings.
std::string Color(int r, int g, int b)
{
    return "SetColor(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

// Puts the log, the generator and the show's globals into one known state before each test, so a
// literal colour or line index does not depend on which test ran earlier.
class Scenes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rec.Reset();
        // The literal colours and bar heights in the tests hold for this seed; a default RefGen
        // starts at the same point.
        SeedRnd(4660);
        LogoImage = std::make_shared<TImage>();
        Image = std::make_shared<TImage>();
        audio = std::make_shared<TSound>();
        urma = std::make_shared<TImageFont>();
        smallerfont = std::make_shared<TImageFont>();
        // Log lines carry these names in place of the objects, as in
        // DrawImage(LogoImage,100,25,0). They outlast rec.Reset(), which the scroll test calls
        // again before it compares such lines.
        rec.Name(LogoImage.get(), "LogoImage");
        rec.Name(Image.get(), "Image");
        rec.Name(audio.get(), "audio");
        rec.Name(urma.get(), "urma");
        rec.Name(smallerfont.get(), "smallerfont");
    }

    // Lines starting with op, in order.
    static Lines Only(const Lines& lines, const std::string& op)
    {
        Lines out;
        // rfind with start 0 can match only at the beginning of the line, so this is a prefix
        // test: op inside a drawn text does not count.
        for (const auto& l : lines)
            if (l.rfind(op, 0) == 0)
                out.push_back(l);
        return out;
    }
};

TEST_F(Scenes, RasterBarsFirstFrameFromTheInitialGenerator)
{
    c64(rec.now);
    EXPECT_EQ(rec.flips, 420); // 7000 ms at the 60 Hz schedule
    const Lines f1 = rec.Frame(1);
    ASSERT_EQ(f1.size(), 1 + 18 * 2 + 1u);
    EXPECT_EQ(f1.front(), "Cls()");
    EXPECT_EQ(f1[1], Color(39, 178, 55));
    EXPECT_EQ(f1[2], "DrawRect(0,0,800,28)");
    EXPECT_EQ(f1[3], Color(94, 195, 44));
    EXPECT_EQ(f1[4], "DrawRect(0,28,800,36)");
    EXPECT_EQ(f1[5], Color(163, 252, 150));
    EXPECT_EQ(f1[6], "DrawRect(0,64,800,30)");
    EXPECT_EQ(f1[35], Color(101, 61, 239));
    EXPECT_EQ(f1[36], "DrawRect(0,588,800,25)");
    EXPECT_EQ(f1.back(), "Flip(-1)");
    // The second frame goes on with the generator's next values instead of repeating the first, so
    // its first bar is 31 high, not 28.
    const Lines f2 = rec.Frame(2);
    EXPECT_EQ(f2[1], Color(81, 98, 4));
    EXPECT_EQ(f2[2], "DrawRect(0,0,800,31)");
    // Every frame covers the screen edge to edge from row 0.
    for (int n = 1; n <= rec.flips; ++n) {
        // Running sum of the heights so far. Each bar's top must equal it, which rules out gaps
        // and overlaps: 0, 28, then 28 + 36 = 64.
        int y = 0;
        for (const auto& l : Only(rec.Frame(n), "DrawRect")) {
            float x, top, w, h;
            ASSERT_EQ(std::sscanf(l.c_str(), "DrawRect(%f,%f,%f,%f)", &x, &top, &w, &h), 4);
            ASSERT_EQ(static_cast<int>(top), y);
            ASSERT_TRUE(h >= 5 && h <= 60);
            y += static_cast<int>(h);
        }
        // The last bar starts at row 599 at the latest and is at most 60 high, so the sum ends
        // between 600 and 659. A larger overshoot would mean a bar was drawn wholly below the
        // screen.
        ASSERT_GE(y, 600);
        ASSERT_LT(y - 600, 60);
    }
}

TEST_F(Scenes, RasterBarsEndTests)
{
    // The clock stands at 1000 when the scene is called and then takes one reading per Flip, so a
    // case needs as many readings as the frames it expects.
    struct Case {
        int start;
        std::vector<int> clock; // readings after each Flip
        int frames;
    };
    // With start 1000 the end is 8000: the reading 7999 still lets a second frame begin, 8000 does
    // not. For -6000 the end is 1000, which the clock already shows. 2147480000 + 7000 wraps to
    // -2147480296, long past.
    const Case cases[] = {
        { 1000, { 7999, 8000 }, 2 }, // start + 6999 begins one more frame
        { 1000, { 8000 }, 1 }, { 1000, { 123456 }, 1 }, { -6000, {}, 0 }, // start + 7000 reached before the first frame
        { 2147480000, {}, 0 }, // the sum wraps negative: no frame
    };
    for (const Case& c : cases) {
        rec.Reset();
        rec.now = 1000;
        auto clock = c.clock;
        // The lambda holds its own copy of the readings. Flips are numbered from 1, the vector
        // from 0.
        rec.flipTime = [clock](int n) { return clock[static_cast<std::size_t>(n) - 1]; };
        c64(c.start);
        EXPECT_EQ(rec.flips, c.frames) << c.start;
        // With no frame due the scene leaves no trace at all, not even a Cls.
        if (c.frames == 0) {
            EXPECT_TRUE(rec.log.empty());
        }
    }
}

TEST_F(Scenes, FaceStartsTheMusicAndUncoversOneRowPerFrame)
{
    Face();
    // The cover's top runs from 0 to 600 with both ends drawn, one row a frame, hence 601 frames;
    // frame n covers from row n - 1.
    EXPECT_EQ(rec.flips, 601);
    EXPECT_EQ(rec.log.front(), "PlaySound(audio)");
    EXPECT_EQ(Only(rec.log, "PlaySound").size(), 1u);
    const Lines f1 = rec.Frame(1);
    EXPECT_EQ(f1,
        (Lines { "PlaySound(audio)", "Cls()", "SetColor(255,0,0)", "DrawImage(Image,240,120,0)", "SetColor(0,0,0)",
            "DrawRect(0,0,800,600)", "Flip(-1)" }));
    // Index 4, not 5: the PlaySound line stands only in the first frame. The picture's top is at
    // 120, so a cover starting at 121 shows its first row.
    EXPECT_EQ(rec.Frame(122)[4], "DrawRect(0,121,800,600)");
    EXPECT_EQ(rec.Frame(601),
        (Lines { "Cls()", "SetColor(255,0,0)", "DrawImage(Image,240,120,0)", "SetColor(0,0,0)",
            "DrawRect(0,600,800,600)", "Flip(-1)" }));
    const DrawState& s = CurrentDrawState();
    EXPECT_EQ((std::vector<int> { s.red, s.green, s.blue }), (std::vector<int> { 0, 0, 0 }));
}

TEST_F(Scenes, TwoSlidesTheBarThenDropsTheLogo)
{
    two();
    // Two phases: 571 frames take the bar from -100 to 470, so frame n has it at n - 101, and 221
    // frames take the logo from -200 to 20, at n - 772. Frame 613 gives -159.
    EXPECT_EQ(rec.flips, 792);
    EXPECT_EQ(rec.Frame(1), (Lines { "Cls()", "SetColor(255,255,255)", "DrawRect(0,-100,800,100)", "Flip(-1)" }));
    EXPECT_EQ(rec.Frame(2)[2], "DrawRect(0,-99,800,100)");
    EXPECT_EQ(rec.Frame(101)[2], "DrawRect(0,0,800,100)");
    EXPECT_EQ(rec.Frame(571)[2], "DrawRect(0,470,800,100)");
    // The logo phase sets no colour: the white of the bar phase stays in force.
    EXPECT_EQ(
        rec.Frame(572), (Lines { "Cls()", "DrawRect(0,470,800,100)", "DrawImage(LogoImage,100,-200,0)", "Flip(-1)" }));
    EXPECT_EQ(rec.Frame(613)[2], "DrawImage(LogoImage,100,-159,0)");
    EXPECT_EQ(
        rec.Frame(792), (Lines { "Cls()", "DrawRect(0,470,800,100)", "DrawImage(LogoImage,100,20,0)", "Flip(-1)" }));
    // One SetColor for each frame of the bar phase and none after it. A colour call added to the
    // logo phase would change this count.
    EXPECT_EQ(Only(rec.log, "SetColor").size(), 571u);
    EXPECT_EQ(CurrentDrawState().red + CurrentDrawState().green + CurrentDrawState().blue, 3 * 255);
}

TEST_F(Scenes, ThreeScrollsFourPixelsAFrameAndRestartsAt640)
{
    // Positions drawn by each frame for a given line width W.
    auto run = [&](int width) {
        // The log is emptied for each width, so the checks after the last call to run see the
        // 20000 pass alone.
        rec.Reset();
        rec.textWidth = width;
        three();
        std::vector<float> xs;
        for (const auto& l : Only(rec.log, "DrawText")) {
            // The scrolled text contains a comma itself, so the line is searched from its right
            // end: the last comma precedes y, the one before it precedes x. stof then stops at the
            // comma behind x.
            const auto comma = l.rfind(',', l.rfind(',') - 1);
            xs.push_back(std::stof(l.substr(comma + 1)));
        }
        return xs;
    };

    auto xs = run(1000);
    // A pass from 640 to -W in steps of 4 has (640 + W) / 4 + 1 frames; for 1000 that is 411, so
    // frame index 411 is back at 640.
    ASSERT_EQ(xs.size(), 2701u);
    EXPECT_EQ(rec.flips, 2701);
    EXPECT_EQ(xs[0], 640);
    EXPECT_EQ(xs[1], 636);
    EXPECT_EQ(xs[410], -1000); // K = 411: the last frame of a pass draws at -W
    EXPECT_EQ(xs[411], 640);
    for (std::size_t i = 0; i < xs.size(); ++i)
        ASSERT_EQ(xs[i], 640 - 4 * static_cast<float>(i % 411)) << i;

    xs = run(4); // ..., 4, 0, -4, 640
    EXPECT_EQ(xs[159], 4);
    EXPECT_EQ(xs[160], 0);
    EXPECT_EQ(xs[161], -4);
    EXPECT_EQ(xs[162], 640);

    // Reaching -20000 would take 5160 steps, but the scene has 2700 after its first frame and ends
    // at -10160.
    xs = run(20000); // never set back within the scene
    EXPECT_EQ(xs.back(), 640 - 4 * 2700);
    EXPECT_EQ(std::count(xs.begin(), xs.end(), 640.0f), 1);

    // Call order: the font once before the first frame, then the same frame every time.
    EXPECT_EQ(rec.log[0], "SetImageFont(urma)");
    const Lines f1 = rec.Frame(1);
    // TextWidth comes after DrawText in the frame, which fits the line still being drawn at -W
    // before it is set back.
    EXPECT_EQ(f1,
        (Lines { "SetImageFont(urma)", "Cls()", "SetColor(255,255,255)", "DrawRect(0,470,800,100)",
            "DrawImage(LogoImage,100,25,0)", "SetColor(0,0,0)", "DrawText(\"" + scrollText + "\",640,480)",
            "TextWidth()", "Flip(-1)" }));
    EXPECT_EQ(Only(rec.log, "SetImageFont").size(), 1u);
    EXPECT_EQ(CurrentDrawState().font, urma);
    EXPECT_EQ(CurrentDrawState().red + CurrentDrawState().green + CurrentDrawState().blue, 0);
}

TEST_F(Scenes, ScrollTextIsBuiltFromItsPieces)
{
    // 20 leading spaces, five gaps of 11, four tabs and 95 characters of words add up to 174. The
    // leading spaces also decide how long the bar stays free of letters when the scroll begins.
    EXPECT_EQ(scrollText.size(), 174u);
    EXPECT_EQ(std::count(scrollText.begin(), scrollText.end(), '\t'), 4);
    const std::string s11(11, ' ');
    EXPECT_EQ(scrollText,
        std::string(20, ' ') + "presents" + s11 + "*Quillmaro*\t\t" + s11 + "Released 26.03.06\t" + s11 + "for" + s11
            + "Kelverstrand 4.\t" + s11 + "Support the Mac Scene, produce Mac demos!");
}

TEST_F(Scenes, FourFlickersTheCreditsInTheGeneratorsColours)
{
    four();
    EXPECT_EQ(rec.flips, 1001);
    RefGen g;
    // Declarators are initialised from left to right, so the values are taken as red, green, blue.
    // As arguments of one call their order would not be fixed.
    const int r = g.Channel(0, 255), gr = g.Channel(0, 255), b = g.Channel(0, 255);
    // Ties the reference generator to known numbers before the loop relies on it.
    EXPECT_EQ(Color(r, gr, b), Color(106, 54, 177));
    EXPECT_EQ(rec.Frame(1),
        (Lines { "SetImageFont(smallerfont)", "Cls()", "SetColor(255,255,255)", "DrawRect(0,470,800,100)",
            "DrawImage(LogoImage,100,25,0)", Color(106, 54, 177), "DrawText(\"Code: Skorvel\",250,250)",
            "DrawText(\"Gfx: Vantrel\",250,300)", "DrawText(\"Sfx: Quillmaro by Brummlast\",110,350)", "Flip(-1)" }));
    for (int n = 2; n <= 1001; ++n) {
        const int cr = g.Channel(0, 255), cg = g.Channel(0, 255), cb = g.Channel(0, 255);
        // From the second frame on the SetImageFont line is gone, so the credits' colour sits at 4
        // instead of 5.
        ASSERT_EQ(rec.Frame(n)[4], Color(cr, cg, cb)) << n;
        ASSERT_EQ(rec.Frame(n)[1], "SetColor(255,255,255)");
    }
    // 1001 frames take three values each, 3003 in all, at two steps a value. One value more or
    // less here would shift the tints of the scene that follows.
    EXPECT_EQ(RndSeed(), g.s); // 6006 steps
    EXPECT_EQ(CurrentDrawState().font, smallerfont);
}

// Gives the turning picture a single named tile, so a frame's log stays short and no image has to
// be loaded.
class Alien : public Scenes
{
protected:
    void SetUp() override
    {
        Scenes::SetUp();
        img = std::make_shared<BigImage>();
        img->fragments = CreateList();
        auto tile = std::make_shared<ImageFragment>();
        tile->image = std::make_shared<TImage>();
        rec.Name(tile->image.get(), "tile");
        ListAddLast(img->fragments, tile);
        // scaleinc is a global that outlives a call of alien, so it is put back here; otherwise
        // the first scale would depend on the test before.
        scaleinc = 0.2f;
    }
    // The scale each frame was drawn at, from the SetScale lines.
    std::vector<float> Scales() const
    {
        std::vector<float> out;
        // Skips the nine characters of "SetScale("; stof stops at the first character that is not
        // part of the number.
        for (const auto& l : Only(rec.log, "SetScale"))
            out.push_back(std::stof(l.substr(9)));
        return out;
    }
};

TEST_F(Alien, ScaleAndRotationSequenceWithTruncatedStores)
{
    alien(rec.now);
    EXPECT_EQ(rec.flips, 300);
    EXPECT_EQ(rec.log[0], Color(135, 93, 192)); // tint from the initial generator
    EXPECT_EQ(rec.Frame(1)[1], "Cls()");
    EXPECT_EQ(rec.Frame(1)[2], "SetOrigin(400,300)");
    EXPECT_EQ(rec.Frame(1)[3], "SetRotation(1)");
    const std::vector<float> s = Scales();
    struct Row {
        int frame;
        float scale;
    };
    // Rows are picked around the turning points at frames 6, 17, 28 and 39. The nearest float to
    // 1.2 is 1.20000005, while the sequence holds the one below it, 1.19999993, so rounding to
    // nearest would fail in the first row. Frame 17 is 0.199999169 - 0.200000003, a hair below
    // zero.
    const Row table[] = {
        { 1, 1.19999993f },
        { 2, 1.39999986f },
        { 3, 1.59999979f },
        { 4, 1.79999971f },
        { 5, 1.99999964f },
        { 6, 2.19999957f },
        { 7, 1.99999952f },
        { 11, 1.19999933f },
        { 12, 0.999999285f },
        { 16, 0.199999169f },
        { 17, -0.000000834465027f },
        { 18, 0.199999169f },
        { 22, 0.999999106f },
        { 23, 1.19999909f },
        { 27, 1.99999881f },
        { 28, 2.19999862f },
        { 39, -0.00000178813934f },
    };
    for (const Row& r : table)
        EXPECT_EQ(s[static_cast<std::size_t>(r.frame) - 1], r.scale) << "frame " << r.frame;
    // One degree a frame, whole numbers that a float holds exactly, so the comparison can be
    // exact.
    EXPECT_EQ(img->rotation, 300.0f);
    EXPECT_EQ(rec.Frame(300)[5], "SetOrigin(0,0)");
}

TEST_F(Alien, FourRunsKeepTheElevenFrameRhythm)
{
    RefGen g;
    std::vector<std::string> tints;
    for (int run = 0; run < 4; ++run) {
        // The run's first line is its tint, written before its first frame; the old log size is
        // that line's index.
        const std::size_t before = rec.log.size();
        alien(rec.now);
        tints.push_back(rec.log[before]);
        const int r = g.Channel(50, 255), gr = g.Channel(50, 255), b = g.Channel(50, 255);
        EXPECT_EQ(tints.back(), Color(r, gr, b)) << run;
        // The upper bound of Channel is not reached, so 254 is the largest value, and no channel
        // falls below 50.
        EXPECT_TRUE(r >= 50 && r <= 254 && gr >= 50 && gr <= 254 && b >= 50 && b <= 254);
    }
    EXPECT_EQ(rec.flips, 1200);
    EXPECT_EQ(img->rotation, 1200.0f); // never wrapped
    const std::vector<float> s = Scales();
    ASSERT_EQ(s.size(), 1200u);
    for (int n = 1; n <= 1200; ++n) {
        const float v = s[static_cast<std::size_t>(n) - 1];
        // A rise and a fall take 11 frames each, so peaks recur every 22 frames from 6 and troughs
        // every 22 from 17. 300 is not a multiple of 22: a run that restarted the pulse would peak
        // at frame 306 instead of 314.
        const bool above = (n - 6) % 22 == 0, below = n >= 17 && (n - 17) % 22 == 0;
        ASSERT_EQ(v > 2.0f, above) << "frame " << n << " scale " << v;
        ASSERT_EQ(v < 0.0f, below) << "frame " << n << " scale " << v;
    }
    // The truncation error grows to about 0.00005 in 1200 frames, too little to move a turning
    // point by a frame.
    EXPECT_NEAR(s[1193], 2.19995, 0.00002); // frame 1194, a late peak
    EXPECT_NEAR(s[1182], -0.00005, 0.00002); // frame 1183, a late trough
}

TEST_F(Alien, RunEndTests)
{
    // start + 5000 already reached: no frame, but the tint's three values are taken.
    alien(rec.now - 5000);
    EXPECT_EQ(rec.flips, 0);
    EXPECT_EQ(rec.log, (Lines { Color(135, 93, 192) }));
    RefGen g;
    // One Unit for each channel of the tint, although no frame was drawn.
    for (int i = 0; i < 3; ++i)
        g.Unit();
    EXPECT_EQ(RndSeed(), g.s);
    // The wrapped sum draws nothing either.
    alien(2147480000);
    EXPECT_EQ(rec.flips, 0);
    // A test reading start + 4999 begins one more frame.
    rec.flipTime = [](int) { return 1000 + 4999; };
    rec.now = 1000;
    rec.log.clear();
    const int start = 1000;
    int n = 0;
    // The counter starts with this call of alien, so the first reading is 5999, before the end at
    // 6000, and the second is 6000. start can be read without a capture because it is a constant.
    rec.flipTime = [&n](int) { return ++n == 1 ? start + 4999 : start + 5000; };
    alien(start);
    EXPECT_EQ(rec.flips, 2);
}

} // namespace

namespace
{

// Carries the exit status out of the show to the test that catches it.
struct Ended {
    int status;
};
// Throwing satisfies noreturn and unwinds back into the test, where a real exit would end the
// whole test program.
[[noreturn]] void ThrowEnd(int status)
{
    throw Ended { status };
}

// Runs the whole main body inside the test process, with the exit replaced by an exception.
class Script : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rec.Reset();
        SeedRnd(4660);
        ResetEndHooksForTesting();
        SetExitFunction(ThrowEnd);
    }
    // Takes ThrowEnd away again, since outside these tests nobody catches Ended.
    void TearDown() override { SetExitFunction(nullptr); }
};

TEST_F(Script, EscapeAtTheTestEndsBeforeAnyScene)
{
    rec.escapeDown = true;
    // This path returns the status normally; an Ended thrown here would fail the test.
    EXPECT_EQ(IntroMain(), 0);
    EXPECT_EQ(rec.log, (std::vector<std::string> { "Graphics(800,600,32,60,0)", "HideMouse()", "KeyDown(27)" }));
    EXPECT_EQ(rec.flips, 0);
}

TEST_F(Script, PlaysTheScenesInOrderOnceThenEnds)
{
    try {
        IntroMain();
        FAIL() << "the main body returned";
    } catch (const Ended& e) {
        EXPECT_EQ(e.status, 0);
    }
    // The sum is 6716, with the closing presentation as the last 1.
    EXPECT_EQ(rec.flips, 420 + 601 + 792 + 2701 + 1001 + 4 * 300 + 1);
    EXPECT_EQ(rec.log[0], "Graphics(800,600,32,60,0)");
    EXPECT_EQ(rec.log[1], "HideMouse()");
    EXPECT_EQ(rec.log[2], "KeyDown(27)");
    // Escape is asked for once, before the scenes, and not again while they play.
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "KeyDown(27)"), 1);
    // The music starts with the first frame after the raster bars, once.
    EXPECT_EQ(rec.log[rec.flipLines[419] + 1].rfind("PlaySound(", 0), 0u);
    EXPECT_EQ(std::count_if(rec.log.begin(), rec.log.end(), [](auto& l) { return l.rfind("PlaySound", 0) == 0; }), 1);
    // The last presentation follows the last frame of the turning picture with nothing drawn.
    EXPECT_EQ(rec.log[rec.log.size() - 2], "Flip(-1)");
    EXPECT_EQ(rec.log.back(), "Flip(-1)");
    EXPECT_EQ(rec.log[rec.log.size() - 3], "SetOrigin(0,0)");
    // The loads left the show's globals filled: the tiled picture has its six tiles.
    ASSERT_TRUE(img);
    // The picture is 641 by 482, cut at 256: three columns by two rows.
    EXPECT_EQ(img->fragments->items.size(), 6u);
    EXPECT_EQ(urma->Height(), 130);
    EXPECT_EQ(smallerfont->Height(), 40);
    EXPECT_NE(urma, smallerfont);
    EXPECT_EQ(LogoImage->width, 612);
    EXPECT_EQ(Image->height, 322);
    EXPECT_EQ(LogoImage->flags, 3);
    EXPECT_EQ(pixmap, img->source);
    EXPECT_FALSE(audio->loop);
}

} // namespace
