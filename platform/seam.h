// The seam between the show and the machine, for tests and the capture tool.
//
// Capture mode runs the same show code through the same OpenGL path with a
// virtual clock and captured presentations: Graphics always opens an
// 800 x 600 window or offscreen surface and never switches a display mode;
// MilliSecs reads 1000 until Graphics returns and, after the n-th Flip since
// then, 1000 + floor(n * 1000 / 60); Flip never waits.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

struct CaptureMode {
    bool on = false;
    // Called in every Flip, before the buffers swap, with the presentation's
    // number (from 1; the presentations inside Graphics do not count).
    std::function<void(int frame)> onPresent;
    // Keys that read as held down.
    std::vector<int> keysDown;
};

void SetCaptureMode(CaptureMode mode);
const CaptureMode& Capture();

// Presentations made by Flip since Graphics.
int PresentedFrames();

// The virtual clock's reading after n presentations.
int VirtualMilliSecs(int presentations);

// Reads the logical back buffer (what the next presentation shows) as
// width x height RGB, top row first.
std::vector<std::uint8_t> ReadBackBuffer();

// Drawing: with batching off every quad goes to OpenGL on its own, so that
// tests can compare the two. Draw calls and texture uploads are counted from
// Graphics on.
void SetDrawBatching(bool on);
int DrawCalls();
int TextureUploads();

// Every draw call as it goes to OpenGL, for the bench's floors: the texture's
// OpenGL name (0: untextured) and the quads' corners, four a quad, in the
// client-side array the call draws from. nullptr stops the reports.
struct DrawnVertex {
    float x, y; // pixels of the logical picture
    float u, v;
    std::uint8_t r, g, b, a;
};
void SetDrawObserver(std::function<void(unsigned texture, const DrawnVertex* corners, int count)> observer);
