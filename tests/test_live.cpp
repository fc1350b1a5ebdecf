// The live intro, each run under a virtual X display of its own so that a
// held key or a mode switch reaches no other test.
#include "run_command.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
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
    // The key stays down while xdotool stays connected.
    const auto r = RunCommand(OwnDisplay(
        std::string("xdotool keydown Escape sleep 30 & sleep 2; ") + INTRO_EXE + "; echo status=$?; kill $!"));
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

TEST(LiveShow, TerminationSignalsEndItPromptlyByThatSignal)
{
    if (std::system("command -v xvfb-run >/dev/null") != 0)
        GTEST_SKIP() << "needs xvfb-run";
    for (const char* sig : { "TERM", "INT", "HUP" }) {
        const auto r = RunCommand(OwnDisplay(std::string(INTRO_EXE) + " & pid=$!; sleep 2; t0=$(date +%s%N); kill -"
            + sig + " $pid; wait $pid; s=$?; echo status=$s ms=$(( ($(date +%s%N) - t0) / 1000000 ))"));
        int status = -1, ms = -1;
        const auto at = r.out.find("status=");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "status=%d ms=%d", &status, &ms), 2) << r.out;
        const int number = std::string(sig) == "TERM" ? 15 : std::string(sig) == "INT" ? 2 : 1;
        EXPECT_EQ(status, 128 + number) << sig << ": " << r.out;
        EXPECT_LT(ms, 2000) << sig << ": the show went on"; // it would go on for another 110 s
    }
}

TEST(LiveShow, NoDisplayIsOneClearLineAndStatus255)
{
    const auto r = RunCommand(
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") + INTRO_EXE + " 2>&1; echo status=$?");
    EXPECT_NE(r.out.find("status=255"), std::string::npos) << r.out;
    const std::string message = r.out.substr(0, r.out.find("status="));
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_NE(message.find("display"), std::string::npos) << message;
}

} // namespace
