#include "timing.h"

#include <cerrno>
#include <ctime>

namespace
{

int BootMilliSecs()
{
    timespec ts {};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return MilliSecsFromMicros(
        static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u);
}

int (*clockSource)() = BootMilliSecs;

} // namespace

int MilliSecsFromMicros(std::uint64_t micros)
{
    // A 41-bit microsecond counter read in whole ms and held at the largest int:
    // it holds for the rest of its period (about 14.3 hours) before it wraps to 0.
    const std::uint64_t ms = (micros % (std::uint64_t(1) << 41)) / 1000u;
    return ms > 2147483647u ? 2147483647 : static_cast<int>(ms);
}

int MilliSecs()
{
    return clockSource();
}

void SetMilliSecsSource(int (*source)())
{
    clockSource = source ? source : BootMilliSecs;
}

void Delay(int ms)
{
    if (ms <= 0)
        return;
    timespec ts { ms / 1000, static_cast<long>(ms % 1000) * 1000000L };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) { }
}
