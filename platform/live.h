// Inside the live backend (SDL2 and OpenGL): what its modules tell each other.
// The display owns the window and the OpenGL context; the drawing module owns
// the GL state, the textures and the vertex batch. Nothing outside
// platform_live includes this.
#pragma once

#include <mutex>

namespace live
{

// Drawing, called by the display with its context current.
void ResetDrawing(int width, int height); // a new context: GL state and drawing defaults
void FlushDrawing(); // the pending quads to OpenGL
void DropDrawing(); // the context goes: pending quads forgotten

// Counts the OpenGL contexts made so far; a texture made under another count
// belongs to a context that is gone and must not be deleted.
unsigned ContextGeneration();

// The platform's start, before Graphics, on X: the OpenGL driver loads on a
// thread of its own while Graphics starts SDL. Graphics waits for it.
void PreloadGraphics();

// The platform's start: a Graphics that fails ends the process (status 255),
// since the program tests nothing.
void SetGraphicsFailureEnds(bool on);

// SIGINT, SIGTERM and SIGHUP end the process at the next Flip (or at once
// while Flip sleeps), end hooks run, by the same signal.
void CatchTerminationSignals();
// Blocks or unblocks those signals on the calling thread, so that threads
// started meanwhile (the audio callback's) leave them to the main thread.
void BlockTerminationSignals(bool block);

// SDL2 starts its subsystems and keeps its hints without a lock of its own:
// Graphics and the audio output's opening thread take this one to do either.
std::mutex& SdlStartLock();

} // namespace live
