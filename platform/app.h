// The program's start.
//
// The platform owns main(): it makes its own parts ready (audio output,
// clock), runs the program's main body IntroMain once on the main thread
// and ends the process with IntroMain's result, running the end hooks.
#pragma once

// The program's main body, defined by the program.
int IntroMain();

// The platform's start, for main() and the capture tool: runs IntroMain and
// ends the process. Never returns.
[[noreturn]] void RunApp();
