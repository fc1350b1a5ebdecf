// A recording stand-in of the platform's display, drawing, input and sound
// output: every call the show makes is logged as text, time is a virtual
// clock, and nothing is drawn.
#pragma once

#include "platform/font.h"
#include "platform/image.h"

#include <functional>
#include <string>
#include <vector>

struct Recorder {
    // One line per call, e.g. "DrawRect(0,470,800,100)"; images and fonts by
    // the names given with Name().
    std::vector<std::string> log;
    int flips = 0;

    // The clock that MilliSecs reads, in ms; each Flip adds the next step of
    // the 60 Hz schedule (floor(n * 1000 / 60) after n flips) unless flipStep
    // is set, which then gives the new time from the flip count.
    int now = 1000;
    std::function<int(int flips)> flipTime;

    bool escapeDown = false;
    int textWidth = -1; // TextWidth's answer; -1 asks the selected font

    // Stop logging after this many lines (the long scenes), counting on.
    std::size_t maxLog = 200000;

    void Reset();
    void Name(const void* object, std::string name);
    // Lines between the n-th Flip (from 1) and the one before it, Flip included.
    std::vector<std::string> Frame(int n) const;
    // Indexes of the Flip lines.
    std::vector<std::size_t> flipLines;
};

extern Recorder rec;
