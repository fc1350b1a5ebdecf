/*
 * Keeps one process-wide list of callbacks and runs it before leaving, at most once until reset,
 * for normal and fatal ends alike.
 */
#include "end.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

std::vector<std::function<void()>>& Hooks()
{
    // Built on first use, so static initialisers elsewhere can already register hooks.
    static std::vector<std::function<void()>> hooks;
    return hooks;
}

bool ended = false;
void (*exitFn)(int) = nullptr;

void RunHooks()
{
    if (ended)
        return;
    // Set before the loop: a hook that calls End or Fatal goes straight to Exit.
    ended = true;
    // A hook may register another (closing one module may need the next one last).
    for (std::size_t i = 0; i < Hooks().size(); ++i)
        Hooks()[i]();
}

[[noreturn]] void Exit(int status)
{
    std::fflush(stdout);
    if (exitFn)
        exitFn(status);
    std::exit(status);
}

} // namespace

void OnEnd(std::function<void()> fn)
{
    Hooks().push_back(std::move(fn));
}

void End(int status)
{
    RunHooks();
    Exit(status);
}

void Fatal(const std::string& message)
{
    // Printed first, so the message survives a hook that never returns.
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    RunHooks();
    Exit(255);
}

void SetExitFunction(void (*fn)(int status))
{
    exitFn = fn;
}

void ResetEndHooksForTesting()
{
    Hooks().clear();
    ended = false;
}
