// Files replaced whole under a name of the writer's own, the file check's key made whole, and the
// restart running the program itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/check/passed_files.h"
#include "platform/testing.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "tests/user_controls.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplacedFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) /
               ("replaced_" + std::string(info->name()) + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    fs::path dir_, old_;
};

// Another writer's file beside the name (as every writer once shared "<name>.new") is neither
// written nor removed: each writer's bytes go to a file of its own, which only the rename puts
// at the name; the disk is synced for the file, the rename and the folder.
TEST_F(ReplacedFile, ANameOfItsOwnLeavesAnotherWritersFileAlone) {
    std::ofstream("s.sav") << "old";
    std::ofstream("s.sav.new") << "theirs";
    plat::TakeDiskSyncLog();
    ASSERT_EQ(plat::ReplaceFileWhole("s.sav", "mine", 4), 0);
    EXPECT_EQ(ReadAll("s.sav"), "mine");
    EXPECT_EQ(ReadAll("s.sav.new"), "theirs");
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"s.sav", "s.sav.new"}));
    const std::vector<std::string> log = plat::TakeDiskSyncLog();
    ASSERT_EQ(log.size(), 3u);
    const std::string folder = fs::canonical(dir_).string();
    const std::string flushed = log[0].substr(std::strlen("flush "));
    EXPECT_EQ(flushed.rfind(folder + "/s.sav.new-", 0), 0u) << log[0];
    EXPECT_NE(flushed, folder + "/s.sav.new");
    EXPECT_EQ(log[1], "move " + flushed + " " + folder + "/s.sav");
    EXPECT_EQ(log[2], "flush folder " + folder);
}

// A failed replacement keeps the old file, leaves no file of its own behind, and gives the
// system's reason for the step that failed.
TEST_F(ReplacedFile, AFailureKeepsTheOldFileAndSaysTheTrueCause) {
    std::ofstream("s.sav") << "old";
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int error = plat::ReplaceFileWhole("s.sav", "0123456789", 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(ReadAll("s.sav"), "old");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"s.sav"});
    EXPECT_EQ(plat::ReplaceFileWhole("missing/s.sav", "x", 1), ENOENT);
}

// Writers replacing one file at the same moment, each in a process of its own, are each told the
// truth (every replacement put its own bytes there), and a reader meanwhile only ever finds one
// writer's image whole. Nothing is left beside the file.
TEST_F(ReplacedFile, WritersAtOnceEachPutTheirOwnBytesWhole) {
    constexpr int kWriters = 6;
    constexpr int kRounds = 40;
    constexpr size_t kSize = 8192;
    std::ofstream("s.sav") << std::string(kSize, 'a');
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int n = 0; n <= kWriters; ++n) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(go[1]);
            char byte;
            if (read(go[0], &byte, 1) != 0) _exit(2);
            if (n == kWriters) {  // the reader
                for (int i = 0; i < kRounds * kWriters; ++i) {
                    const std::string seen = ReadAll("s.sav");
                    if (seen.size() != kSize ||
                        seen.find_first_not_of(seen[0]) != std::string::npos)
                        _exit(3);
                }
                _exit(0);
            }
            const std::string image(kSize, static_cast<char>('b' + n));
            for (int i = 0; i < kRounds; ++i)
                if (plat::ReplaceFileWhole("s.sav", image.data(), image.size()) != 0) _exit(4);
            _exit(0);
        }
        children.push_back(child);
    }
    close(go[0]);
    close(go[1]);  // all go at once
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string last = ReadAll("s.sav");
    ASSERT_EQ(last.size(), kSize);
    EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"s.sav"});
}

// The file check's key cut short (a kill between making the file and writing it) or of another
// size would keep the store of passes off for good: the next use replaces it, whole, and says so;
// the use after finds the passes noted under it.
TEST_F(ReplacedFile, AKeyThatCannotBeUsedIsReplacedAndSaid) {
    fs::create_directory(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    const std::string run = (dir_ / "run").string();
    const tessra_test::EnvironmentWord runtime("XDG_RUNTIME_DIR", run.c_str());
    const std::string key = run + "/tessra-file-check.key";
    for (const size_t size : {size_t(0), size_t(5), size_t(17)}) {
        SCOPED_TRACE(size);
        fs::remove(key);
        { std::ofstream(key) << std::string(size, 'k'); }
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
        plat::detail::ForgetPassedFiles();
        ::testing::internal::CaptureStderr();
        uint8_t bytes[16];
        ASSERT_TRUE(plat::detail::PassedFilesKey(bytes));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "file check: the key " + key + " had " + std::to_string(size) +
                      " bytes where it should have 16; a new one is made, and the files that "
                      "passed are read apart again\n");
        EXPECT_EQ(fs::file_size(key), 16u);
        const plat::detail::PassedDigest digest{0x1234u + size, 0x5678u};
        plat::detail::NotePassed(digest);
        // The next start reads the same key and the pass, and says nothing.
        plat::detail::ForgetPassedFiles();
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(plat::detail::WasPassed(digest));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        uint8_t again[16];
        ASSERT_TRUE(plat::detail::PassedFilesKey(again));
        EXPECT_EQ(std::memcmp(bytes, again, 16), 0);
    }
    EXPECT_EQ(Names(dir_ / "run"),
              (std::vector<std::string>{"tessra-file-check.key", "tessra-file-check.passed"}));
    plat::detail::ForgetPassedFiles();
}

// The restart runs the running program itself, never a program of the name it gives found in
// the start folder: there another user could have put one. This test program is started again
// in place of a child, asked to run no test, and ends with 0; the planted program would end 42.
TEST_F(ReplacedFile, TheRestartRunsTheProgramItself) {
    fs::create_directory(dir_ / "start");
    std::ofstream(dir_ / "start" / "velmora.exe") << "#!/bin/sh\nexit 42\n";
    std::ofstream(dir_ / "start" / "velmora") << "#!/bin/sh\nexit 42\n";
    for (const char* name : {"velmora.exe", "velmora"})
        fs::permissions(dir_ / "start" / name, fs::perms::all);
    fs::permissions(dir_ / "start", fs::perms::all);  // others may write in it
    plat::testing::Reset();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir((dir_ / "start").c_str()) != 0) _exit(3);
        setenv("PATH", (dir_ / "start").c_str(), 1);
        plat::RestartProcess("velmora.exe --gtest_filter=-*");
        _exit(5);  // not run
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
