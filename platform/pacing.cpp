#include "pacing.h"

FramePacer::FramePacer(std::int64_t start, int hertz)
    : start_(start)
    , base_(start)
    , hertz_(hertz > 0 ? hertz : 60)
    , probeLast_(start)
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

FramePacer::Probe FramePacer::ProbePresented(std::int64_t asked, std::int64_t now, std::int64_t* drawAt)
{
    *drawAt = now;
    const std::int64_t took = now - probeLast_;
    if (NoteSyncedPresentation(took, now))
        return Probe::Confirmed;
    if (ProbeOver(now)) {
        base_ = now;
        frame_ = 0;
        return Probe::GaveUp;
    }
    // The software count goes on throughout, so that a presentation that did
    // not wait is followed by a frame at its due time. One that waited is
    // followed at once: only back-to-back frames show the display's period.
    const std::int64_t due = NextDue(now);
    if (now - asked < 2 && took < 1000 / hertz_ - 1)
        *drawAt = due;
    probeLast_ = *drawAt;
    return Probe::Going;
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
