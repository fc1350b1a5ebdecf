// The live intro, each run under a virtual X display of its own so that a
// held key or a mode switch reaches no other test.
#include "run_command.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

std::string OwnDisplay(const std::string& inner)
{
    return "xvfb-run -a -s \"-screen 0 800x600x24\" sh -c '" + inner + "' 2>&1";
}

TEST(LiveShow, EscapeHeldAtStartEndsAtOnce)
{
    if (std::system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run and xdotool";
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = RunCommand(OwnDisplay(std::string("xdotool keydown Escape; ") + INTRO_EXE + "; echo status=$?"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out;
    EXPECT_LT(seconds, 60) << "the show played instead of ending"; // the show itself lasts 112 s
}

TEST(LiveShow, PlaysToTheEndAndExitsZero)
{
    if (std::system("command -v xvfb-run >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run";
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = RunCommand(OwnDisplay(std::string(INTRO_EXE) + "; echo status=$?"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE(r.out.find("status=0"), std::string::npos) << r.out;
    // About 112 s at 60 frames per second; far outside that the pacing is broken.
    EXPECT_GT(seconds, 105);
    EXPECT_LT(seconds, 150);
}

} // namespace
