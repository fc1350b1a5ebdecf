#include "pacing.h"

FramePacer::FramePacer(std::int64_t start, int hertz)
    : start_(start)
    , base_(start)
    , hertz_(hertz > 0 ? hertz : 60)
{
}

bool FramePacer::NoteSyncedPresentation(std::int64_t took, std::int64_t now)
{
    if (confirmed_ || ProbeOver(now))
        return confirmed_;
    const std::int64_t period = 1000 / hertz_;
    if (took >= period - 1 && took <= period + 1)
        ++inRow_;
    else
        inRow_ = 0;
    confirmed_ = inRow_ >= 3;
    return confirmed_;
}

bool FramePacer::ProbeOver(std::int64_t now) const
{
    return now - start_ >= 1000;
}

std::int64_t FramePacer::NextDue(std::int64_t now)
{
    ++frame_;
    const std::int64_t due = base_ + frame_ * 1000 / hertz_;
    if (now > due || due - now >= 1000) {
        if (now > due)
            ++late_;
        base_ = now;
        frame_ = 0;
        return now;
    }
    return due;
}
