// The watchdog's end by a signal, as the soak takes it: the run folder goes first, as at a normal
// end, so a run stopped by hand or by its caller leaves nothing in the temporary folder.
#include "tests/game/harness/watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/game/harness/game_harness.h"

namespace velmora_test {
namespace {

namespace fs = std::filesystem;

// The soak's start: the watchdog first, then the harness with its run folder; then the signal,
// which only the watchdog takes and which ends the program.
[[noreturn]] void RunUntilEndedBy(int signal) {
    Watchdog watchdog({std::chrono::minutes(10), "signal test",
                       [] { return std::string("waiting for the signal"); }, true,
                       RemoveHarnessRunFolder});
    GameHarness h;
    if (fs::is_directory(h.Dir())) std::fprintf(stderr, "run folder made\n");
    std::fflush(stderr);
    kill(getpid(), signal);
    for (;;) pause();
}

TEST(WatchdogSignals, ASignalEndsTheRunWithItsFolderRemoved) {
    const std::string prefix = "game_WatchdogSignals_ASignalEndsTheRunWithItsFolderRemoved_";
    // The folders of this test's runs; with `remove`, what an earlier run that failed left goes.
    const auto leftFolders = [&](bool remove) {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(::testing::TempDir())) {
            if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
            ++n;
            if (remove) fs::remove_all(entry.path());
        }
        return n;
    };
    leftFolders(true);
    // A run of the binary of its own for each, so no thread of an earlier test misses the block.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"},
                                       std::pair{SIGHUP, "SIGHUP"}}) {
        EXPECT_EXIT(RunUntilEndedBy(signal), ::testing::ExitedWithCode(128 + signal),
                    std::string("run folder made.*signal test: ended by ") + name)
            << name;
        EXPECT_EQ(leftFolders(false), 0) << name;
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace velmora_test
