// Files replaced whole under a name of the writer's own, the game's own files changed only inside
// its folder through no link, what kills left of replacements cleared, the file check's key made
// whole and private, and the restart running the program itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/check/passed_files.h"
#include "platform/testing.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "tests/folder_entries.h"
#include "tests/user_controls.h"

namespace {

namespace fs = std::filesystem;
using tessra_test::EntryNames;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    EXPECT_EQ(EntryNames(dir_), (std::vector<std::string>{"s.sav", "s.sav.new"}));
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
    EXPECT_EQ(EntryNames(dir_), std::vector<std::string>{"s.sav"});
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
    EXPECT_EQ(EntryNames(dir_), std::vector<std::string>{"s.sav"});
}

// A pass noted now is found by the next start, which reads the same key and says nothing.
void ExpectTheNextStartKeepsPasses(const uint8_t key[16], uint64_t low) {
    const plat::detail::PassedDigest digest{low, 0x5678u};
    plat::detail::NotePassed(digest);
    plat::detail::ForgetPassedFiles();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(plat::detail::WasPassed(digest));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    uint8_t again[16];
    ASSERT_TRUE(plat::detail::PassedFilesKey(again));
    EXPECT_EQ(std::memcmp(key, again, 16), 0);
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
        ExpectTheNextStartKeepsPasses(bytes, 0x1234u + size);
    }
    EXPECT_EQ(EntryNames(dir_ / "run"),
              (std::vector<std::string>{"tessra-file-check.key", "tessra-file-check.passed"}));
    plat::detail::ForgetPassedFiles();
}

// A key of the user's own that others may read (mode 0644 after a copy, say) kept the store of
// passes off for good, unsaid, so every start read every tune apart again. Whoever read it could
// have made passes for files of their own: it is made private, replaced by a new one, and said
// once; the passes kept under it are read apart again, and the next start keeps passes again.
TEST_F(ReplacedFile, AKeyOthersMayReadIsMadePrivateReplacedAndSaid) {
    fs::create_directory(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    const std::string run = (dir_ / "run").string();
    const tessra_test::EnvironmentWord runtime("XDG_RUNTIME_DIR", run.c_str());
    const std::string key = run + "/tessra-file-check.key";
    for (const mode_t mode : {0644, 0640, 0604, 0620}) {
        SCOPED_TRACE(mode);
        fs::remove(key);
        fs::remove(run + "/tessra-file-check.passed");
        plat::detail::ForgetPassedFiles();
        uint8_t before[16];
        ASSERT_TRUE(plat::detail::PassedFilesKey(before));
        const plat::detail::PassedDigest old{0x4321u + mode, 0x8765u};
        plat::detail::NotePassed(old);
        ASSERT_EQ(chmod(key.c_str(), mode), 0);

        plat::detail::ForgetPassedFiles();
        ::testing::internal::CaptureStderr();
        uint8_t bytes[16];
        ASSERT_TRUE(plat::detail::PassedFilesKey(bytes));
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "file check: the key " + key + " could be read or changed by others (mode " +
                      octal +
                      "); it is made private, a new one is made, and the files that passed are "
                      "read apart again\n");
        struct stat st {};
        ASSERT_EQ(stat(key.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_NE(std::memcmp(before, bytes, 16), 0);
        EXPECT_FALSE(plat::detail::WasPassed(old));

        ExpectTheNextStartKeepsPasses(bytes, 0x1234u + mode);
    }
    plat::detail::ForgetPassedFiles();
}

struct FileLook {
    std::string bytes;
    mode_t mode;
    bool operator==(const FileLook& other) const {
        return bytes == other.bytes && mode == other.mode;
    }
};

// Every entry under a folder, links not followed: its relative path, bytes and mode.
std::map<std::string, FileLook> LookUnder(const fs::path& dir) {
    std::map<std::string, FileLook> seen;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        seen[fs::relative(entry.path(), dir).string()] =
            FileLook{S_ISREG(st.st_mode) ? ReadAll(entry.path()) : std::string(), st.st_mode};
    }
    return seen;
}

// The game's own files are written, copied, moved and removed only inside its folder: a link at
// the name, or at a folder on the way (as another user may put one at velmora.sav or userdata),
// is refused with ELOOP and nothing it leads to is changed, nor is anything made beside it. A
// name outside the folder is refused too. Without the links the same calls do their work.
TEST_F(ReplacedFile, TheGamesFilesAreChangedOnlyInsideItsFolderThroughNoLink) {
    fs::create_directory("player");
    std::ofstream("player/s.sav") << "the player's own";
    std::ofstream("player/kept.txt") << "kept";
    chmod("player/s.sav", 0400);
    std::ofstream("plain.txt") << "plain";
    const std::map<std::string, FileLook> player = LookUnder("player");
    struct Call {
        const char* what;
        std::function<int(const char* name)> run;
    };
    const Call calls[] = {
        {"replace", [](const char* n) { return plat::ReplaceFileInside(n, "mine", 4); }},
        {"copy to", [](const char* n) { return plat::CopyFileInside("plain.txt", n); }},
        {"copy from", [](const char* n) { return plat::CopyFileInside(n, "copied.txt"); }},
        {"move to", [](const char* n) { return plat::MoveFileInside("plain.txt", n); }},
        {"link to", [](const char* n) { return plat::LinkFileInside("plain.txt", n); }},
        {"link from", [](const char* n) { return plat::LinkFileInside(n, "linked.txt"); }},
        {"delete", [](const char* n) { return plat::DeleteFileInside(n); }},
    };
    fs::create_symlink("player/s.sav", "s.sav");
    fs::create_symlink("player", "userdata");
    fs::create_directories("deep/er");
    fs::create_symlink("../../player", "deep/er/in");
    const std::map<std::string, FileLook> game = LookUnder(".");
    for (const Call& call : calls) {
        for (const char* name : {"s.sav", "userdata\\s.sav", "userdata\\new.sav",
                                 "USERDATA\\kept.txt", "deep/er/in/s.sav"}) {
            SCOPED_TRACE(std::string(call.what) + " " + name);
            EXPECT_EQ(call.run(name), ELOOP);
            EXPECT_EQ(LookUnder("player"), player);
            EXPECT_EQ(LookUnder("."), game);
        }
        for (const char* name : {"../outside.sav", "/tmp/outside.sav", "deep/../s2.sav"}) {
            SCOPED_TRACE(std::string(call.what) + " " + name);
            EXPECT_EQ(call.run(name), EINVAL);
            EXPECT_EQ(LookUnder("."), game);
        }
    }
    EXPECT_NE(plat::FileErrorText(ELOOP).find("link"), std::string::npos);
    // A move takes a link at the name itself, never what it leads to; never one on the way.
    EXPECT_EQ(plat::MoveFileInside("userdata\\s.sav", "moved.sav"), ELOOP);
    EXPECT_EQ(plat::MoveFileInside("s.sav", "moved.sav"), 0);
    EXPECT_TRUE(fs::is_symlink("moved.sav"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("s.sav")));
    EXPECT_EQ(LookUnder("player"), player);

    // Without the links each call works.
    fs::remove("moved.sav");
    fs::remove("userdata");
    fs::create_directory("userdata");
    EXPECT_EQ(plat::ReplaceFileInside("userdata\\s.sav", "mine", 4), 0);
    EXPECT_EQ(plat::CopyFileInside("userdata\\s.sav", "s.sav"), 0);
    EXPECT_EQ(plat::MoveFileInside("plain.txt", "userdata\\moved.txt"), 0);
    EXPECT_EQ(plat::MoveFileInside("userdata\\s.sav", "userdata\\moved.txt"), EEXIST);
    EXPECT_EQ(plat::LinkFileInside("userdata\\moved.txt", "second.txt"), 0);
    EXPECT_EQ(plat::LinkFileInside("s.sav", "second.txt"), EEXIST);
    EXPECT_EQ(ReadAll("second.txt"), "plain");
    EXPECT_EQ(plat::DeleteFileInside("userdata\\s.sav"), 0);
    EXPECT_EQ(plat::DeleteFileInside("userdata"), EISDIR);
    EXPECT_EQ(ReadAll("s.sav"), "mine");
    EXPECT_EQ(ReadAll("userdata/moved.txt"), "plain");
    EXPECT_EQ(EntryNames("userdata"), std::vector<std::string>{"moved.txt"});
    EXPECT_EQ(LookUnder("player"), player);
}

// A copy is held to its bound: a longer file (one stretched sparse to 64 MiB among them) is not
// copied, and nothing is made at the new name or beside it. A second name writes nothing: one file
// under both names, every byte, the folder synced after; never over anything at the new name.
TEST_F(ReplacedFile, ACopyIsHeldToItsBoundAndASecondNameWritesNothing) {
    constexpr size_t kBound = 4096;
    const struct {
        const char* what;
        off_t length;
        int expected;
    } copies[] = {
        {"empty", 0, 0},
        {"at the bound", kBound, 0},
        {"a byte over", kBound + 1, EFBIG},
        {"stretched", off_t{64} << 20, EFBIG},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.what);
        fs::remove_all("aside.sav");
        std::ofstream("s.sav", std::ios::binary | std::ios::trunc)
            << std::string(std::min<size_t>(c.length, kBound), 'a');
        ASSERT_EQ(truncate("s.sav", c.length), 0);
        EXPECT_EQ(plat::CopyFileInside("s.sav", "aside.sav", kBound), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(ReadAll("aside.sav"), ReadAll("s.sav"));
        } else {
            EXPECT_EQ(EntryNames(dir_), std::vector<std::string>{"s.sav"});
        }
    }

    fs::remove("aside.sav");
    plat::TakeDiskSyncLog();
    ASSERT_EQ(plat::LinkFileInside("s.sav", "aside.sav"), 0);
    struct stat one {
    }, two{};
    ASSERT_EQ(lstat("s.sav", &one), 0);
    ASSERT_EQ(lstat("aside.sav", &two), 0);
    EXPECT_EQ(one.st_ino, two.st_ino);
    EXPECT_EQ(two.st_nlink, 2u);
    EXPECT_EQ(two.st_size, off_t{64} << 20);
    const std::string folder = fs::canonical(dir_).string();
    EXPECT_EQ(plat::TakeDiskSyncLog(),
              (std::vector<std::string>{"link " + folder + "/s.sav " + folder + "/aside.sav",
                                        "flush folder " + folder}));
    std::ofstream("other.sav") << "other";
    EXPECT_EQ(plat::LinkFileInside("other.sav", "aside.sav"), EEXIST);
    EXPECT_EQ(plat::LinkFileInside("missing.sav", "new.sav"), ENOENT);
    EXPECT_EQ(EntryNames(dir_), (std::vector<std::string>{"aside.sav", "other.sav", "s.sav"}));
}

// Changing a file's attributes changes the file at the name, never one a link there leads to:
// another user's link at velmora.sav once had the player's own file of mode 0400 made 0600.
TEST_F(ReplacedFile, AttributesAreChangedOnTheFileNotThroughALink) {
    std::ofstream("theirs.txt") << "the player's own";
    chmod("theirs.txt", 0400);
    fs::create_symlink("theirs.txt", "s.sav");
    EXPECT_EQ(plat::SetFileAttributesA("s.sav", plat::FILE_ATTRIBUTE_NORMAL), 0);
    struct stat st {};
    ASSERT_EQ(stat("theirs.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);

    std::ofstream("own.sav") << "x";
    chmod("own.sav", 0400);
    EXPECT_NE(plat::SetFileAttributesA("own.sav", plat::FILE_ATTRIBUTE_NORMAL), 0);
    ASSERT_EQ(stat("own.sav", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(plat::SetFileAttributesA("own.sav", plat::FILE_ATTRIBUTE_READONLY), 0);
    ASSERT_EQ(stat("own.sav", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
}

// What a kill left of a replacement ("<name>.new-" and eight letters or digits) is removed for
// the folder's own names, and only that: another name's, a tag of another length or of other
// characters, a folder or a link of such a name, and the same in a folder reached through a link
// all stay.
TEST_F(ReplacedFile, StaleReplacementsOfItsOwnNamesAreRemovedAndNothingElse) {
    fs::create_directories("sub");
    fs::create_directories("elsewhere");
    std::ofstream("elsewhere/a.sav.new-AbCd1234") << "theirs";
    fs::create_symlink("elsewhere", "linked");
    const std::vector<std::string> gone = {"a.sav.new-AbCd1234", "a.sav.new-zzzzzzzz",
                                           "b.sav.new-09azAZ19"};
    const std::vector<std::string> files = {"a.sav",
                                            "c.sav.new-AbCd1234",
                                            "a.sav.new-AbCd123",
                                            "a.sav.new-AbCd12345",
                                            "a.sav.new-Ab_d1234",
                                            "a.sav.new-",
                                            "a.sav.new",
                                            "a.sav.old-AbCd1234"};
    for (const char* at : {".", "sub"}) {
        const fs::path folder = at;
        for (const std::string& name : gone) std::ofstream(folder / name) << "left";
        for (const std::string& name : files) std::ofstream(folder / name) << "kept";
        fs::create_directory(folder / "a.sav.new-Folder12");
        fs::create_symlink(fs::absolute("elsewhere/a.sav.new-AbCd1234"),
                           folder / "b.sav.new-Link1234");
    }
    const auto own = [](const std::string& name) { return name == "a.sav" || name == "b.sav"; };
    const std::map<std::string, FileLook> elsewhere = LookUnder("elsewhere");
    EXPECT_EQ(plat::RemoveStaleReplacements(".", own), 3);
    EXPECT_EQ(plat::RemoveStaleReplacements("SUB", own), 3);
    EXPECT_EQ(plat::RemoveStaleReplacements("linked", own), 0);
    EXPECT_EQ(plat::RemoveStaleReplacements("missing", own), 0);
    EXPECT_EQ(LookUnder("elsewhere"), elsewhere);
    for (const char* at : {".", "sub"}) {
        const fs::path folder = at;
        SCOPED_TRACE(folder.string());
        for (const std::string& name : gone) EXPECT_FALSE(fs::exists(folder / name)) << name;
        for (const std::string& name : files) EXPECT_EQ(ReadAll(folder / name), "kept") << name;
        EXPECT_TRUE(fs::is_directory(folder / "a.sav.new-Folder12"));
        EXPECT_TRUE(fs::is_symlink(folder / "b.sav.new-Link1234"));
    }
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
