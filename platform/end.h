// The end of the process.
//
// End and Fatal run the end hooks once, in the order they were registered,
// then exit. The platform registers closing the graphics (display mode
// restored, pointer shown) before closing the audio.
#pragma once

#include <functional>
#include <string>

// Registers fn to run when the process ends through End, Fatal or the end
// of the main body.
void OnEnd(std::function<void()> fn);

// Runs the end hooks (once) and ends the process with status 0 (or status).
[[noreturn]] void End(int status = 0);

// An error nobody handles: message on standard error, end hooks, status 255.
[[noreturn]] void Fatal(const std::string& message);

// obj, or when it is nothing, Fatal with the last LoadError().
template <class T> T Required(T obj);

// Replaces how the process leaves once the end hooks have run (nothing: exit
// with the status). The capture tool reports its presentations there, a
// termination signal re-raises itself, tests throw. It must not return.
void SetExitFunction(void (*exitFn)(int status));
void ResetEndHooksForTesting();

#include "stream.h"

template <class T> T Required(T obj)
{
    if (!obj)
        Fatal(LoadError());
    return obj;
}
