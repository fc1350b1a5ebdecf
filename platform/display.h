// Display and frame pacing.
//
// Graphics opens the show's display: with a non-zero depth full screen (the
// main display switched to the best matching mode; where that mode's size
// differs, the picture is scaled to fit with its aspect kept and black
// around), with depth 0 a window. It makes a double-buffered OpenGL context,
// blackens both buffers and puts the drawing defaults in force: mask
// blending, black clear colour, rotation 0, scale 1, origin (0, 0), image
// handles at the top-left, automatic image flags 3.
//
// Flip(-1) presents the back buffer paced to the hertz given to Graphics:
// with vertical sync when, in the first second after Graphics, three
// presentations in a row with vertical sync each took 1000/hertz ms (whole
// ms) give or take 1 ms; otherwise by a software clock that sleeps until
// frame n is due, n x 1000/hertz whole ms after Graphics returned, and starts
// its count afresh when a frame is late or a second or more early. The
// program's own first presentations are the probe: Graphics does not wait
// for it. Meanwhile a presentation that did not wait for the display is
// followed by a sleep to the software clock's due time; where the display
// waits, frames come at its own refresh rate until the probe ends.
// Flip(0) presents at once; Flip(1) waits for vertical sync where there is any.
//
// Only the display that the environment names is opened (WAYLAND_DISPLAY,
// DISPLAY); with none, Graphics fails and says that intro-capture runs the
// show headless. On an X server with no window manager whose mode is already
// the best match (a virtual display), the full screen is a borderless window
// over the whole screen and no mode is switched.
//
// The end hooks close the graphics: display mode restored, pointer shown.
#pragma once

// Opens the display; false, with one line on standard error naming what
// failed, when the display or the OpenGL context cannot be made.
bool Graphics(int width, int height, int depth = 0, int hertz = 60, int flags = 0);
void EndGraphics();
bool GraphicsOpen();

void Flip(int sync = -1);

// The logical size given to Graphics.
int GraphicsWidth();
int GraphicsHeight();

void HideMouse();
void ShowMouse();
