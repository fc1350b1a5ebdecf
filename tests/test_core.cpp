// The base modules: generator, maths, clock reading, frame pacing, embedded
// files, lists and the end of the process.
#include "platform/end.h"
#include "platform/list.h"
#include "platform/maths.h"
#include "platform/pacing.h"
#include "platform/random.h"
#include "platform/stream.h"
#include "platform/timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

struct Band {
    int top, height, red, green, blue;
    bool operator==(const Band&) const = default;
};

// One raster-bar frame drawn from the generator: height, blue, green, red.
std::vector<Band> BarFrame()
{
    std::vector<Band> bands;
    int y = 0;
    do {
        Band b {};
        b.top = y;
        b.height = Rand(5, 60);
        b.blue = Rand(255, 1);
        b.green = Rand(255, 1);
        b.red = Rand(255, 1);
        bands.push_back(b);
        y += b.height;
    } while (y < 600);
    return bands;
}

} // namespace

TEST(Random, StartsAtStateAndStepsParkMiller)
{
    SeedRnd(4660);
    ASSERT_EQ(RndSeed(), 4660);
    // Raw states 1..6 of the generator from 4660, two per unit double.
    const double u1 = Rnd(0, 1);
    EXPECT_EQ(RndSeed(), 539475828);
    const double u2 = Rnd(0, 1);
    EXPECT_EQ(RndSeed(), 1951098782);
    EXPECT_DOUBLE_EQ(u1, ((224942860 & 0x1FFFFFFC) + (539475828 & 0x1FFFFFF8) / 134217728.0) / 536870912.0);
    EXPECT_DOUBLE_EQ(u1, 0.4189887270692887);
    EXPECT_DOUBLE_EQ(u2, 0.21256311710331344);
    EXPECT_DOUBLE_EQ(Rnd(0, 1), 0.694284713397524);
    EXPECT_EQ(RndSeed(), 2049422479);
}

TEST(Random, FirstRasterFramesFromTheInitialState)
{
    SeedRnd(4660);
    const auto first = BarFrame();
    ASSERT_EQ(first.size(), 18u);
    EXPECT_EQ(first[0], (Band { 0, 28, 39, 178, 55 }));
    EXPECT_EQ(first[1], (Band { 28, 36, 94, 195, 44 }));
    EXPECT_EQ(first[2], (Band { 64, 30, 163, 252, 150 }));
    EXPECT_EQ(first.back(), (Band { 588, 25, 101, 61, 239 }));
    const auto second = BarFrame();
    EXPECT_EQ(second[0], (Band { 0, 31, 81, 98, 4 }));
}

TEST(Random, BoundsInEitherOrderAndBothEndsReached)
{
    SeedRnd(4660);
    int lo = 1000, hi = -1000;
    double dlo = 1e9, dhi = -1e9;
    for (int i = 0; i < 200000; ++i) {
        const int r = Rand(255, 1);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
        const double d = Rnd(255, 0);
        dlo = std::min(dlo, d);
        dhi = std::max(dhi, d);
    }
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 255);
    EXPECT_GE(dlo, 0.0);
    EXPECT_LT(dhi, 255.0);
    // The largest unit double truncates to 254 in Rnd(0, 255), never 255.
    EXPECT_EQ(static_cast<int>(0.0 + (1.0 - std::ldexp(1.0, -53)) * 255.0), 254);
}

TEST(Maths, DegreesAndDoublePrecision)
{
    EXPECT_DOUBLE_EQ(Sin(90), 1.0);
    EXPECT_NEAR(Cos(90), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(ATan2(1, 1), 45.0);
    EXPECT_DOUBLE_EQ(ATan2(0, -1), 180.0);
    EXPECT_DOUBLE_EQ(Sqr(2.0), std::sqrt(2.0));
}

TEST(Maths, TruncToFloatDropsBitsInsteadOfRounding)
{
    // 1.0f + 0.2f in double lies between two floats; truncation keeps the lower.
    EXPECT_EQ(TruncToFloat(1.0 + static_cast<double>(0.2f)), 1.19999993f);
    EXPECT_NE(TruncToFloat(1.0 + static_cast<double>(0.2f)), static_cast<float>(1.0 + static_cast<double>(0.2f)));
    EXPECT_EQ(TruncToFloat(-(1.0 + static_cast<double>(0.2f))), -1.19999993f);
    EXPECT_EQ(TruncToFloat(3.0), 3.0f);
    EXPECT_EQ(TruncToFloat(0.1), 0.099999994f); // 0.1f itself lies above 0.1
    EXPECT_EQ(TruncToFloat(1e300), std::numeric_limits<float>::max());
    EXPECT_EQ(WrapAdd(2147483647, 1), -2147483647 - 1);
    EXPECT_EQ(WrapAdd(2147480000, 7000), -2147480296);
}

TEST(Timing, MilliSecsNeverNegativeHoldsThenWraps)
{
    const std::uint64_t period = std::uint64_t(1) << 41;
    struct Case {
        std::uint64_t micros;
        int ms;
    };
    const Case cases[] = {
        { 0, 0 },
        { 999, 0 },
        { 1000, 1 },
        { 2147483647000ull, 2147483647 },
        { 2147483648000ull, 2147483647 }, // held at the largest value
        { period - 1, 2147483647 },
        { period, 0 }, // then from 0 again
        { period + 5000, 5 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MilliSecsFromMicros(c.micros), c.ms) << c.micros;
    EXPECT_GE(MilliSecs(), 0);
}

TEST(Pacing, SoftwareClockScheduleFromGraphics)
{
    FramePacer p(1000, 60);
    // Frame n is due n * 1000 / 60 whole ms after the start.
    EXPECT_EQ(p.NextDue(1000), 1016);
    EXPECT_EQ(p.NextDue(1016), 1033);
    EXPECT_EQ(p.NextDue(1030), 1050);
    EXPECT_EQ(p.NextDue(1050), 1066);
    EXPECT_EQ(p.LateFrames(), 0);
}

TEST(Pacing, LateOrFarEarlyFrameRestartsTheCount)
{
    FramePacer p(0, 60);
    EXPECT_EQ(p.NextDue(0), 16);
    EXPECT_EQ(p.NextDue(40), 40); // late: at once, and counting from 40
    EXPECT_EQ(p.LateFrames(), 1);
    EXPECT_EQ(p.NextDue(41), 56);
    EXPECT_EQ(p.NextDue(56), 73);
    // The clock went back: a second or more early restarts without counting as late.
    EXPECT_EQ(p.NextDue(73 + 16 - 1000), 73 + 16 - 1000);
    EXPECT_EQ(p.LateFrames(), 1);
    EXPECT_EQ(p.NextDue(-911), -911 + 16);
    // Just under a second early is waited for.
    FramePacer q(0, 60);
    EXPECT_EQ(q.NextDue(16 - 999), 16);
}

TEST(Pacing, VsyncOnlyAfterThreeGoodPresentationsInTheFirstSecond)
{
    struct Case {
        std::vector<int> took;
        bool confirmed;
    };
    const Case cases[] = {
        { { 16, 16, 16 }, true },
        { { 15, 17, 16 }, true },
        { { 16, 16, 0, 16, 16 }, false },
        { { 16, 16, 0, 16, 16, 17 }, true },
        { { 14, 16, 16 }, false },
        { { 18, 16, 16 }, false },
        { { 0, 0, 0, 0 }, false },
    };
    for (const Case& c : cases) {
        FramePacer p(0, 60);
        std::int64_t now = 0;
        for (int t : c.took) {
            now += t;
            p.NoteSyncedPresentation(t, now);
        }
        EXPECT_EQ(p.VsyncConfirmed(), c.confirmed) << ::testing::PrintToString(c.took);
    }
    FramePacer late(0, 60);
    late.NoteSyncedPresentation(16, 990);
    late.NoteSyncedPresentation(16, 1000);
    late.NoteSyncedPresentation(16, 1010);
    EXPECT_FALSE(late.VsyncConfirmed());
    EXPECT_TRUE(late.ProbeOver(1000));
}

// The probe over the first presentations, against simulated displays: each
// frame takes drawMs to draw; a swap returns at once while the display queues
// it (the first `queued` swaps, or every one without vertical sync), else at
// the next refresh; the pacer says when the next frame is drawn.
struct SimDisplay {
    double refreshMs;
    bool vsync;
    int queued;
    double drawMs;
};

struct ProbeRun {
    FramePacer::Probe end = FramePacer::Probe::Going;
    std::vector<std::int64_t> presented; // whole ms, as the platform reads them
};

ProbeRun RunProbe(const SimDisplay& d, double firstFrameAt = 120)
{
    FramePacer pacer(0, 60);
    ProbeRun run;
    double t = firstFrameAt - d.drawMs; // the start-up's loads come first
    while (run.presented.size() < 1000) {
        t += d.drawMs;
        const auto asked = static_cast<std::int64_t>(std::floor(t));
        if (d.vsync && static_cast<int>(run.presented.size()) >= d.queued)
            t = (std::floor(t / d.refreshMs) + 1) * d.refreshMs;
        const auto now = static_cast<std::int64_t>(std::floor(t));
        run.presented.push_back(now);
        std::int64_t drawAt = 0;
        run.end = pacer.ProbePresented(asked, now, &drawAt);
        if (run.end != FramePacer::Probe::Going) {
            if (run.end == FramePacer::Probe::GaveUp) {
                EXPECT_EQ(pacer.NextDue(now), now + 16); // the software clock counts afresh
            }
            break;
        }
        EXPECT_GE(drawAt, now);
        t = std::max(t, static_cast<double>(drawAt));
    }
    return run;
}

TEST(Pacing, ProbeConfirmsVsyncWithinItsFirstFrames)
{
    const SimDisplay displays[] = {
        { 1000.0 / 60, true, 0, 2 },
        { 1000.0 / 60, true, 2, 2 }, // a display that queues two frames before it waits
        { 1000.0 / 60, true, 3, 12 },
        { 1000.0 / 59.94, true, 1, 5 },
    };
    for (const SimDisplay& d : displays) {
        const ProbeRun run = RunProbe(d);
        EXPECT_EQ(run.end, FramePacer::Probe::Confirmed) << d.queued << " " << d.drawMs;
        EXPECT_LE(run.presented.size(), 3u + d.queued + 3);
        // Paced meanwhile: after the first, no presentation comes within 15 ms of the one before.
        for (std::size_t i = 2; i < run.presented.size(); ++i)
            EXPECT_GE(run.presented[i] - run.presented[i - 1], 15) << i;
    }
}

TEST(Pacing, ProbeGivesUpAfterTheFirstSecondKeepingAPace)
{
    // Meanwhile the frames come at the software clock's 60 a second where
    // the display does not wait, and at the display's own pace where it does.
    struct Case {
        SimDisplay display;
        double rate;
    };
    const Case cases[] = {
        { { 0, false, 0, 2 }, 60 }, // the interval is accepted but nothing waits
        { { 1000.0 / 75, true, 0, 2 }, 75 }, // another refresh rate
        { { 1000.0 / 30, true, 0, 2 }, 30 }, // a slower refresh
        { { 1000.0 / 60, true, 0, 20 }, 30 }, // frames slower than a refresh
    };
    for (const Case& c : cases) {
        const ProbeRun run = RunProbe(c.display);
        EXPECT_EQ(run.end, FramePacer::Probe::GaveUp) << c.rate;
        ASSERT_GE(run.presented.size(), 2u);
        EXPECT_GE(run.presented.back(), 1000);
        EXPECT_LT(run.presented[run.presented.size() - 2], 1000);
        const double seconds = static_cast<double>(run.presented.back() - run.presented.front()) / 1000;
        EXPECT_NEAR(static_cast<double>(run.presented.size() - 1) / seconds, c.rate, 2);
        for (std::size_t i = 2; i < run.presented.size(); ++i)
            EXPECT_GE(run.presented[i] - run.presented[i - 1], std::floor(1000 / c.rate) - 1) << c.rate << " " << i;
    }
}

TEST(Stream, IncbinAddressesOpenRegisteredBytes)
{
    static const char bytes[] = "hello, world";
    static const char other[] = "other";
    IncbinAdd("../fonts/test.TTF", bytes, 12);
    IncbinAdd("../fonts/test.TTF", other, 5); // registered already: ignored
    for (const char* url : { "incbin::../fonts/test.TTF", "Incbin::../fonts/test.TTF", "INCBIN::../fonts/test.TTF" }) {
        auto s = OpenStream(url);
        ASSERT_TRUE(s) << url;
        EXPECT_EQ(s->Size(), 12);
        char buf[32] = {};
        EXPECT_EQ(s->Read(buf, 5), 5u);
        EXPECT_EQ(std::string(buf, 5), "hello");
        EXPECT_TRUE(s->Seek(7));
        EXPECT_EQ(s->Read(buf, 32), 5u);
        EXPECT_EQ(std::string(buf, 5), "world");
        EXPECT_EQ(s->Read(buf, 32), 0u);
        EXPECT_FALSE(s->Seek(13));
        EXPECT_FALSE(s->Seek(-1));
        EXPECT_EQ(s->Pos(), 12);
    }
    struct Bad {
        const char* url;
        const char* reason;
    };
    const Bad bad[] = {
        { "incbin::../fonts/TEST.TTF", "incbin::../fonts/TEST.TTF: no file registered under that name" },
        { "incbin::fonts/test.TTF", "incbin::fonts/test.TTF: no file registered under that name" },
        { "http::x", "http::x: unknown protocol \"http\"" },
        { "../fonts/test.TTF", "../fonts/test.TTF: no protocol (only incbin:: addresses can be opened)" },
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(OpenStream(b.url));
        EXPECT_EQ(LoadError(), b.reason);
    }
}

namespace
{
struct A : TObject {
    int n;
    explicit A(int v)
        : n(v)
    {
    }
};
struct B : TObject {
};
} // namespace

TEST(List, InsertionOrderSkippingOtherTypes)
{
    auto list = CreateList();
    ListAddLast(list, std::make_shared<A>(1));
    ListAddLast(list, std::make_shared<B>());
    ListAddLast(list, std::make_shared<A>(2));
    ListAddLast(list, std::make_shared<A>(3));
    std::vector<int> seen;
    ForEachIn<A>(*list, [&](A& a) { seen.push_back(a.n); });
    EXPECT_EQ(seen, (std::vector<int> { 1, 2, 3 }));
}

namespace
{
struct Exited {
    int status;
};
[[noreturn]] void ThrowExit(int status)
{
    throw Exited { status };
}
} // namespace

TEST(End, HooksRunOnceInOrderThenExit)
{
    ResetEndHooksForTesting();
    SetExitFunction(ThrowExit);
    std::vector<int> order;
    OnEnd([&] { order.push_back(1); });
    OnEnd([&] {
        order.push_back(2);
        OnEnd([&] { order.push_back(3); }); // registered while ending: still runs, last
    });
    try {
        End();
        FAIL();
    } catch (const Exited& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
    try {
        Fatal("boom");
        FAIL();
    } catch (const Exited& e) {
        EXPECT_EQ(e.status, 255);
    }
    EXPECT_EQ(order.size(), 3u); // not run twice
    ResetEndHooksForTesting();
    SetExitFunction(nullptr);
}
