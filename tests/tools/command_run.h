// A command line run through the shell by the tools' tests: what it printed and how it ended.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace tools_test {

struct CommandResult {
    int status;       // the exit status: a crash shows as 128 and its signal, from the shell
    std::string out;  // standard output
};

inline CommandResult RunCommand(const std::string& commandLine) {
    CommandResult r{-1, {}};
    FILE* p = popen(commandLine.c_str(), "r");
    if (p == nullptr) return r;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace tools_test
