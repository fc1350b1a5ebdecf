// Runs a shell command and collects its standard output and exit status.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct RunResult {
    std::string out;
    int status = -1; // exit status, or 128 + the signal that ended it
};

inline RunResult RunCommand(const std::string& command)
{
    RunResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p))
        r.out += buf;
    const int w = pclose(p);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    return r;
}
