// The live show's pacing with every core busy: how many frames come late, and
// whether the timed raster-bar scene still ends on time.
//
//   intro-bench-load [seconds of raster bars, default 7]
#include "intro/show.h"
#include "platform/display.h"
#include "platform/seam.h"
#include "platform/sound.h"
#include "platform/timing.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace
{

double Now()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 7;
    OpenAudioOutput(false);
    StartUp();

    // One busy thread per core, for as long as the scene runs and a little more.
    std::atomic<bool> stop { false };
    std::vector<std::thread> load;
    const unsigned cores = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < cores; ++i)
        load.emplace_back([&stop] {
            volatile unsigned long x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });

    // The raster-bar scene itself, timed, with each presentation's interval recorded around it.
    const double t0 = Now();
    const int start = MilliSecs();
    c64(start - (7000 - seconds * 1000));
    const double took = Now() - t0;
    stop = true;
    for (std::thread& t : load)
        t.join();

    std::printf(
        "raster bars with %u busy threads: %.0f ms for a scene of %d ms (ends at the first test past its time)\n",
        cores, took, seconds * 1000);
    std::printf("presentations: %d, %.1f per second\n", PresentedFrames(), PresentedFrames() * 1000.0 / took);
    std::printf("frames behind the 60 Hz schedule (at least one frame lost): %d\n",
        static_cast<int>(seconds * 60 - PresentedFrames()));
    return 0;
}
