// The program's start.
//
// The platform owns main(): it makes its own parts ready (audio output,
// clock), runs the program's main body IntroMain once on the main thread
// and ends the process with IntroMain's result, running the end hooks.
// Before anything opens it registers one end hook that closes the graphics
// and then the audio output, so that this order holds. Under it a Graphics
// that fails ends the process with status 255, and SIGINT, SIGTERM and SIGHUP
// end it at the next Flip (within a frame period), end hooks run, by the
// same signal.
#pragma once

// The program's main body, defined by the program.
int IntroMain();

// The platform's parts made ready, as RunApp does before IntroMain: the
// allocator's policy, no X Compose table (no text is read), the mode guard,
// the end hook, the signals, the audio output opening alongside and, on X,
// the OpenGL driver loading alongside.
void StartPlatform();

// The platform's start, for main() and the capture tool: StartPlatform, then
// IntroMain, then the process ends. Never returns.
[[noreturn]] void RunApp();
