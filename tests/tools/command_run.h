// A command line run through the shell by the tools' tests: what it printed and how it ended.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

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

// The command line run in a folder of its own under the tests' temporary folder (named for
// `tool`), as programs of their own are: the engine keeps to one copy on a folder, and cases
// run side by side. `files` are written there first; the folder goes afterwards.
inline CommandResult RunInOwnFolder(
    const std::string& tool, const std::string& commandLine,
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files = {}) {
    std::string folder = std::string(TESSRA_TEST_TMPDIR) + "/" + tool + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return CommandResult{-1, "no folder"};
    for (const auto& [name, bytes] : files) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    const CommandResult r = RunCommand("cd '" + folder + "' && " + commandLine);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return r;
}

}  // namespace tools_test
