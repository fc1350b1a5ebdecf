// The frame pacing rule of Flip, apart from any clock or display, so that it
// can be driven by a virtual clock. Times are whole milliseconds.
#pragma once

#include <cstdint>

class FramePacer
{
public:
    // start: when Graphics returned; hertz: frames per second.
    FramePacer(std::int64_t start, int hertz);

    // Vertical sync probe: report how long a presentation with vertical sync
    // took (ms) and when it ended. Gives true once three in a row took
    // 1000/hertz ms (whole ms) give or take 1, within the first second.
    bool NoteSyncedPresentation(std::int64_t took, std::int64_t now);
    bool ProbeOver(std::int64_t now) const; // the first second has passed
    bool VsyncConfirmed() const { return confirmed_; }

    // The probe run over the first presentations after Graphics, made with
    // vertical sync asked for. Given when one was asked for (its frame drawn)
    // and when it ended: Confirmed; GaveUp when the first second passed
    // without (the software clock takes over, counting afresh from now); or
    // Going, with when to draw the next frame: at once after a presentation
    // that waited for the display (2 ms or more), else at the software
    // clock's due time, so that the frames keep their pace while the probe
    // lasts.
    enum class Probe { Going, Confirmed, GaveUp };
    Probe ProbePresented(std::int64_t asked, std::int64_t now, std::int64_t* drawAt);

    // Software clock: given the time now, the time the next frame is due.
    // A late frame (now past its due time) or one a second or more early
    // restarts the count at now, and is due at once.
    std::int64_t NextDue(std::int64_t now);

    int LateFrames() const { return late_; }

private:
    std::int64_t start_;
    std::int64_t base_;
    int hertz_;
    std::int64_t frame_ = 0; // frames since base_
    std::int64_t probeLast_; // when the probe's last interval began
    int inRow_ = 0;
    bool confirmed_ = false;
    int late_ = 0;
};
