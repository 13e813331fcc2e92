// Starting programs and the single-instance lock across processes.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win/file.h"
#include "platform/win/internal.h"
#include "platform/win/process.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/other_copy.h"
#include "tests/user_controls.h"
#include "tests/wait_until.h"

namespace plat {
namespace {

using tessra_test::AsUserWithoutWrite;
using tessra_test::EnvironmentWord;

std::string TestDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Other checkouts run the same tests at the same time: the process id keeps them apart.
    std::string dir =
        ::testing::TempDir() + "win_process_" + info->name() + "_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// The process runs in a folder (the game folder its locks guard) for as long as this lives.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
        EXPECT_EQ(chdir(folder.c_str()), 0) << folder;
    }
    ~InFolder() { EXPECT_EQ(chdir(before_.c_str()), 0); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    std::filesystem::path before_;
};

// The lock's path in a game folder, for the current test key and a class.
std::string LockInFolder(const std::string& folder, const std::string& key,
                         const std::string& className) {
    return folder + "/tessra-instance-" + key + "." + className + ".lock";
}

TEST(ProcessTest, RecordedStartsAreKeptAndNothingRuns) {
    testing::Reset();
    testing::RecordProcessStarts(true);
    EXPECT_GT(WinExec("velmora.exe", 5), 31u);
    EXPECT_GT(ReplaceProcess("velmora.exe --editor"), 31u);  // returns: nothing took our place
    auto starts = testing::RecordedProcessStarts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].commandLine, "velmora.exe");
    EXPECT_EQ(starts[0].showCommand, 5u);
    EXPECT_FALSE(starts[0].inPlace);
    EXPECT_EQ(starts[1].commandLine, "velmora.exe --editor");
    EXPECT_TRUE(starts[1].inPlace);
    testing::Reset();
    EXPECT_TRUE(testing::RecordedProcessStarts().empty());
}

// A program run in place goes on in the same process: whoever waits for that process waits for
// the new program, and sees its exit status. The instance lock the old program held does not
// pass to it.
TEST(ProcessTest, AProgramRunInPlaceKeepsTheProcessAndItsWaiter) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    std::string dir = TestDir();
    std::string marker = dir + "/ran";
    {
        std::ofstream script(dir + "/prog");
        script
            << "#!/bin/sh\n{ echo \"$$ $1\"; for f in /proc/$$/fd/*; do readlink \"$f\"; done; } "
               "> '"
            << marker << "'\nexit 7\n";
    }
    chmod((dir + "/prog").c_str(), 0755);
    const std::string lockPath = testing::InstanceLockPath("InPlaceClass");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        detail::AcquireInstanceLock("InPlaceClass");
        ReplaceProcess((dir + "\\prog.exe hello").c_str());
        _exit(99);  // not run
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    std::ifstream in(marker);
    pid_t ran = 0;
    std::string word, line;
    in >> ran >> word;
    EXPECT_EQ(ran, child);
    EXPECT_EQ(word, "hello");
    bool sawLock = false;
    const std::string canonicalLock = std::filesystem::canonical(lockPath).string();
    while (std::getline(in, line)) sawLock |= line == canonicalLock;
    EXPECT_FALSE(sawLock);
    unlink(lockPath.c_str());
    std::filesystem::remove_all(dir);
}

TEST(ProcessTest, AProgramThatCannotRunInPlaceLeavesThisOneRunning) {
    testing::Reset();
    EXPECT_EQ(ReplaceProcess("no_such_program_here.exe"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReplaceProcess(""), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReplaceProcess(nullptr), 0u);
}

TEST(ProcessTest, ExeNameRunsTheProgramWithoutTheSuffixWithoutWaiting) {
    testing::Reset();
    std::string dir = TestDir();
    std::string marker = dir + "/ran";
    {
        std::ofstream script(dir + "/prog");
        // Written aside and renamed, so the file never appears half written.
        script << "#!/bin/sh\necho \"$1\" > '" << marker << ".part' && mv '" << marker << ".part' '"
               << marker << "'\n";
    }
    chmod((dir + "/prog").c_str(), 0755);
    std::string command = dir + "\\prog.exe hello";
    ASSERT_GT(WinExec(command.c_str(), 5), 31u);
    ASSERT_TRUE(tessra_test::WaitUntil([&] { return std::filesystem::exists(marker); }));
    std::ifstream in(marker);
    std::string word;
    in >> word;
    EXPECT_EQ(word, "hello");
    std::filesystem::remove_all(dir);
}

TEST(ProcessTest, MissingProgramIsReportedAsNotFound) {
    testing::Reset();
    EXPECT_EQ(WinExec("no_such_program_here.exe", 5), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec("", 5), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(WinExec(nullptr, 5), 0u);
}

TEST(ProcessTest, ModuleHandleAndLibraries) {
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("no_such_library.so"), nullptr);
    HMODULE c = LoadLibraryA("libc.so.6");
    ASSERT_NE(c, nullptr);
    EXPECT_NE(GetProcAddress(c, "strlen"), nullptr);
    EXPECT_EQ(GetProcAddress(c, "SetMSGHookDll"), nullptr);
    EXPECT_TRUE(FreeLibrary(c));
}

LRESULT DefaultProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// Registers the class and makes a window of it (null when that fails).
HWND MakeClassWindow(const char* className) {
    WNDCLASSA c{};
    c.lpfnWndProc = DefaultProc;
    c.lpszClassName = className;
    if (RegisterClassA(&c) == 0) return nullptr;
    return CreateWindowExA(0, className, "", 0x80CA0000u, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                           nullptr);
}

TEST(InstanceTest, ASecondProcessWithTheSameClassKeyIsRefused) {
    testing::Reset();
    std::string key = "instance-test-" + std::to_string(getpid());
    testing::SetInstanceLockKey(key);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other instance: makes its window, says so, and holds it until told.
        close(ready[0]);
        close(release[1]);
        WNDCLASSA c{};
        c.lpfnWndProc = DefaultProc;
        c.lpszClassName = "D123987X";
        RegisterClassA(&c);
        HWND w = CreateWindowExA(0, "D123987X", "", 0x80CA0000u, 0, 0, 64, 64, nullptr, nullptr,
                                 nullptr, nullptr);
        char byte = w != nullptr ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1) _exit(2);
        if (read(release[0], &byte, 1) < 0) _exit(3);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');

    HWND found = FindWindowA("D123987X", nullptr);
    EXPECT_NE(found, nullptr);
    EXPECT_FALSE(IsWindow(found));  // a placeholder: no window of ours
    // Which process holds it, and where, for a message that helps to find it.
    InstanceHolder holder;
    ASSERT_TRUE(FindInstanceHolder("d123987x", &holder));
    EXPECT_EQ(holder.processId, static_cast<DWORD>(child));
    EXPECT_EQ(holder.lockPath, testing::InstanceLockPath("D123987X"));
    // Another key is another instance.
    testing::SetInstanceLockKey(key + "-other");
    EXPECT_EQ(FindWindowA("D123987X", nullptr), nullptr);
    testing::SetInstanceLockKey(key);

    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(FindWindowA("D123987X", nullptr), nullptr);
    EXPECT_FALSE(FindInstanceHolder("D123987X", &holder));
    unlink(testing::InstanceLockPath("D123987X").c_str());  // the child ended without releasing
}

TEST(InstanceTest, AStartedProgramDoesNotInheritTheLock) {
    // The game starts itself again; the new program must not hold the old one's lock open.
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    HWND w = MakeClassWindow("SpawnClass");
    ASSERT_NE(w, nullptr);
    std::string lockPath = testing::InstanceLockPath("SpawnClass");
    ASSERT_TRUE(std::filesystem::exists(lockPath));

    std::string dir = TestDir();
    // A descriptor that is inherited, to show that the child's list sees inherited ones.
    std::string inheritedPath = dir + "/inherited";
    int inherited = open(inheritedPath.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(inherited, 0);
    std::string marker = dir + "/fds";
    {
        std::ofstream script(dir + "/prog");
        script << "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done > '" << marker
               << ".part' && mv '" << marker << ".part' '" << marker << "'\n";
    }
    chmod((dir + "/prog").c_str(), 0755);
    ASSERT_GT(WinExec((dir + "/prog").c_str(), 5), 31u);
    close(inherited);
    ASSERT_TRUE(tessra_test::WaitUntil([&] { return std::filesystem::exists(marker); }));

    std::ifstream in(marker);
    std::string line;
    bool sawInherited = false;
    bool sawLock = false;
    std::string canonicalLock = std::filesystem::canonical(lockPath).string();
    std::string canonicalInherited = std::filesystem::canonical(inheritedPath).string();
    while (std::getline(in, line)) {
        sawInherited |= line == canonicalInherited;
        sawLock |= line == canonicalLock;
    }
    EXPECT_TRUE(sawInherited);
    EXPECT_FALSE(sawLock);
    DestroyWindow(w);
    UnregisterClassA("SpawnClass", nullptr);
    std::filesystem::remove_all(dir);
}

// A lock file that cannot be made or looked at counts as held, with the reason: otherwise a second
// copy would run beside the first without any lock. A link is never followed: the holder would
// cut and write into the file it names. A file that may be read but not written is such a lock
// too, however it is asked about.
TEST(InstanceTest, ALockThatCannotBeMadeCountsAsHeldAndSaysWhy) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    // The game folder, which a user without root's rights may write in too: the lock lies there
    // for that user as well.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const InFolder inGameFolder(dir);
    const std::string lock = testing::InstanceLockPath("CantLock");
    ASSERT_EQ(lock, LockInFolder(dir, "pid" + std::to_string(getpid()), "cantlock"));
    const std::string target = dir + "/precious";
    struct Case {
        const char* name;
        std::function<void()> make;
        int error;
        bool withoutWrite;  // looked at by a user who may not write the file
    };
    const Case cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(lock); }, EISDIR, false},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, ENXIO, false},
        {"a link to another file", [&] { std::filesystem::create_symlink(target, lock); }, ELOOP,
         false},
        {"a file this user may read but not write",
         [&] {
             std::ofstream(lock) << "4242\n";
             ASSERT_EQ(chmod(lock.c_str(), 0444), 0);
         },
         EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        std::ofstream(target) << "kept\n";
        // A file of the player's that only they may read: a lock made through a link would
        // change its mode.
        ASSERT_EQ(chmod(target.c_str(), 0400), 0);
        std::filesystem::remove_all(lock);
        c.make();
        InstanceHolder holder;
        {
            std::optional<AsUserWithoutWrite> user;
            if (c.withoutWrite) user.emplace();
            EXPECT_NE(FindWindowA("CantLock", nullptr), nullptr);
            ASSERT_TRUE(FindInstanceHolder("CantLock", &holder));
        }
        EXPECT_EQ(holder.lockError, c.error);
        EXPECT_EQ(holder.lockCause, FileErrorText(c.error));
        EXPECT_EQ(holder.lockPath, lock);
        EXPECT_EQ(holder.processId, 0u);
        // Making a window of the class does not take the lock through the link either.
        DestroyWindow(MakeClassWindow("CantLock"));
        UnregisterClassA("CantLock", nullptr);
        std::ifstream in(target);
        std::string kept;
        std::getline(in, kept);
        EXPECT_EQ(kept, "kept");
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0400u);
    }
    std::filesystem::remove_all(lock);
    // With the path free again nobody holds it.
    EXPECT_EQ(FindWindowA("CantLock", nullptr), nullptr);
    EXPECT_FALSE(FindInstanceHolder("CantLock", nullptr));
    std::filesystem::remove_all(dir);
}

// The lock's name in the user's own folder for a class and a game folder (its device and inode).
std::string LockName(const std::string& key, const std::string& className,
                     const std::string& game) {
    struct stat here {};
    EXPECT_EQ(stat(game.c_str(), &here), 0);
    char identity[48];
    std::snprintf(identity, sizeof identity, "-%llx-%llx",
                  static_cast<unsigned long long>(here.st_dev),
                  static_cast<unsigned long long>(here.st_ino));
    return "/tessra-instance-" + key + "." + className + identity + ".lock";
}

// The lock lies with the files it guards, in the game folder (the folder the program runs in),
// under a fixed name, the same whatever the session says (its runtime folder, HOME,
// XDG_CACHE_HOME) or whether it says anything; only where this user may not write in the game
// folder does it lie in a folder of the user's own under the home the user database gives, named
// for the game folder's identity, unless a lock file there may still be taken by this user.
TEST(InstanceTest, TheLockLiesInTheGameFolderAndInTheUsersOwnOnlyWhereThatCannotBeWritten) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string key = "pid" + std::to_string(getpid());
    const std::string dir = TestDir();
    const std::string game = dir + "/game", shut = dir + "/shut";
    for (const std::string& folder : {dir + "/home/.cache/tessra", dir + "/a", dir + "/b", game})
        std::filesystem::create_directories(folder);
    // The home as a user without write may look into it (none that others may write in is
    // taken); a game folder no such user may write in.
    for (const char* folder : {"/home", "/home/.cache", "/home/.cache/tessra"})
        ASSERT_EQ(chmod((dir + folder).c_str(), 0755), 0);
    std::filesystem::create_directories(shut);
    ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
    testing::SetUserHomeFolder(dir + "/home");
    struct stat shutFolder {};
    ASSERT_EQ(stat(shut.c_str(), &shutFolder), 0);
    char identity[48];
    std::snprintf(identity, sizeof identity, "-%llx-%llx",
                  static_cast<unsigned long long>(shutFolder.st_dev),
                  static_cast<unsigned long long>(shutFolder.st_ino));
    const std::string ownLock =
        dir + "/home/.cache/tessra/tessra-instance-" + key + ".tmpclass" + identity + ".lock";
    const std::string a = dir + "/a", b = dir + "/b";
    struct Case {
        const char* runtime;    // XDG_RUNTIME_DIR
        const char* home;       // HOME
        const char* cacheHome;  // XDG_CACHE_HOME
    };
    const Case sessions[] = {
        {nullptr, nullptr, nullptr},
        {a.c_str(), a.c_str(), nullptr},
        {b.c_str(), nullptr, b.c_str()},
        {"relative", b.c_str(), "relative/cache"},
    };
    for (const Case& c : sessions) {
        SCOPED_TRACE(std::string(c.runtime ? c.runtime : "(none)"));
        const EnvironmentWord runtime("XDG_RUNTIME_DIR", c.runtime);
        const EnvironmentWord home("HOME", c.home);
        const EnvironmentWord cacheHome("XDG_CACHE_HOME", c.cacheHome);
        {
            const InFolder in(game);
            EXPECT_EQ(testing::InstanceLockPath("TmpClass"), LockInFolder(game, key, "tmpclass"));
        }
        const InFolder in(shut);
        const AsUserWithoutWrite user;
        EXPECT_EQ(testing::InstanceLockPath("TmpClass"), ownLock);
    }
    {
        // A lock file that a user who may write in the folder made there, which this user may
        // take too, is the lock still.
        ASSERT_EQ(chmod(shut.c_str(), 0755), 0);
        std::ofstream(LockInFolder(shut, key, "tmpclass"));
        ASSERT_EQ(chmod(LockInFolder(shut, key, "tmpclass").c_str(), 0666), 0);
        ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
        const InFolder in(shut);
        const AsUserWithoutWrite user;
        EXPECT_EQ(testing::InstanceLockPath("TmpClass"), LockInFolder(shut, key, "tmpclass"));
    }
    // Taken in the game folder, where another copy finds it held by this process; nothing is
    // made in the user's own folder.
    const InFolder in(game);
    HWND w = MakeClassWindow("TmpClass");
    ASSERT_NE(w, nullptr);
    {
        const tessra_test::OtherCopy other("TmpClass");
        EXPECT_FALSE(other.Holds());
    }
    InstanceHolder holder;
    {
        // As another process sees it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool found = FindInstanceHolder("TmpClass", &holder);
            _exit(found && holder.processId == static_cast<DWORD>(getppid()) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/home/.cache/tessra"));
    DestroyWindow(w);
    UnregisterClassA("TmpClass", nullptr);
    testing::Reset();
    ASSERT_EQ(chmod(shut.c_str(), 0755), 0);
    std::filesystem::remove_all(dir);
}

// A copy holding the lock keeps out every other copy on the same folder, whatever runtime folder
// either has or whether it has one (two sessions of the user's, or one started without one);
// a copy in another folder is another program's and runs.
TEST(InstanceTest, ACopyInAnotherSessionOnTheSameFolderIsRefused) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    for (const char* sub : {"/home", "/one", "/two", "/game", "/other-game"})
        std::filesystem::create_directories(dir + sub);
    testing::SetUserHomeFolder(dir + "/home");
    const std::string one = dir + "/one", two = dir + "/two";
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir((dir + "/game").c_str()), 0);
    struct Case {
        const char* holderRuntime;  // the running copy's XDG_RUNTIME_DIR
        const char* askerRuntime;   // the second copy's
        const char* askerFolder;    // where the second copy runs, below dir
        bool refused;
    };
    const Case cases[] = {
        {one.c_str(), two.c_str(), "/game", true},
        {one.c_str(), nullptr, "/game", true},
        {nullptr, one.c_str(), "/game", true},
        {one.c_str(), one.c_str(), "/other-game", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.askerRuntime ? c.askerRuntime : "(none)") + " " + c.askerFolder);
        std::optional<EnvironmentWord> held;
        held.emplace("XDG_RUNTIME_DIR", c.holderRuntime);
        const tessra_test::OtherCopy copy("SessionClass");
        ASSERT_TRUE(copy.Holds());
        held.reset();
        const EnvironmentWord asker("XDG_RUNTIME_DIR", c.askerRuntime);
        ASSERT_EQ(chdir((dir + c.askerFolder).c_str()), 0);
        InstanceHolder holder;
        const bool claimed = ClaimInstanceLock("SessionClass", &holder);
        EXPECT_EQ(claimed, !c.refused);
        if (c.refused) {
            EXPECT_EQ(holder.processId, static_cast<DWORD>(copy.Pid()));
        }
        if (claimed) LetGoOfInstanceLock("SessionClass");
        ASSERT_EQ(chdir((dir + "/game").c_str()), 0);
    }
    ASSERT_EQ(chdir(before.c_str()), 0);
    testing::Reset();
    std::filesystem::remove_all(dir);
}

// The user's own lock folder (where the game folder cannot be written) is taken only while no
// one else could have put anything in it, nor in any folder on the way to it from the home:
// otherwise the start is refused, as for any lock that cannot be made, with the cause.
TEST(InstanceTest, ALockFolderThatIsNotTheUsersOwnIsRefusedWithTheCause) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home + "/.cache");
    testing::SetUserHomeFolder(home);
    const std::string cache = home + "/.cache";
    const std::string folder = cache + "/tessra";
    // A game folder this user (one without write, as root) may not write in.
    const std::string game = dir + "/game";
    std::filesystem::create_directories(game);
    ASSERT_EQ(chmod(game.c_str(), 0555), 0);
    const std::string lock =
        folder + LockName("pid" + std::to_string(getpid()), "folderclass", game);
    struct Case {
        const char* name;
        std::function<void()> make;
        int error;
        std::string cause;
        bool needsRoot;  // to give a folder away
    };
    const Case cases[] = {
        {"a folder others may write in",
         [&] {
             std::filesystem::create_directory(folder);
             ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
         },
         EPERM, "its folder " + folder + " may be written by others", false},
        {"another user's folder",
         [&] {
             std::filesystem::create_directory(folder);
             ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
             ASSERT_EQ(chown(folder.c_str(), AsUserWithoutWrite::kNobody, 0), 0);
         },
         EPERM, "its folder " + folder + " belongs to another user (uid 65534)", true},
        {"a link to a folder",
         [&] {
             std::filesystem::create_directory(dir + "/elsewhere");
             std::filesystem::create_directory_symlink(dir + "/elsewhere", folder);
         },
         ELOOP, "its folder " + folder + " is a link", false},
        {"a file", [&] { std::ofstream(folder) << "x"; }, ENOTDIR,
         "its folder " + folder + " is no folder", false},
        {"the cache folder a link into a folder others may write in",
         [&] {
             std::filesystem::remove_all(cache);
             std::filesystem::create_directories(dir + "/shared/cache/tessra");
             ASSERT_EQ(chmod((dir + "/shared").c_str(), 0777), 0);
             ASSERT_EQ(chmod((dir + "/shared/cache/tessra").c_str(), 0700), 0);
             std::filesystem::create_directory_symlink(dir + "/shared/cache", cache);
         },
         EPERM, "its folder " + dir + "/shared may be written by others", false},
        {"the cache folder another user's",
         [&] {
             std::filesystem::create_directory(folder);
             ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
             ASSERT_EQ(chown(cache.c_str(), AsUserWithoutWrite::kNobody, 0), 0);
         },
         EPERM, "its folder " + cache + " belongs to another user (uid 65534)", true},
        {"the home open to others",
         [&] {
             std::filesystem::create_directory(folder);
             ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
             ASSERT_EQ(chmod(home.c_str(), 0777), 0);
         },
         EPERM, "its folder " + home + " may be written by others", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        std::filesystem::remove_all(cache);
        std::filesystem::create_directories(cache);
        ASSERT_EQ(chmod(home.c_str(), 0755), 0);
        ASSERT_EQ(chmod(cache.c_str(), 0755), 0);
        c.make();
        const InFolder in(game);
        const AsUserWithoutWrite user;
        EXPECT_NE(FindWindowA("FolderClass", nullptr), nullptr);
        InstanceHolder holder;
        ASSERT_TRUE(FindInstanceHolder("FolderClass", &holder));
        EXPECT_EQ(holder.lockPath, lock);
        EXPECT_EQ(holder.lockError, c.error);
        EXPECT_EQ(holder.lockCause, c.cause);
        // Nor is the lock taken there by a window of the class.
        DestroyWindow(MakeClassWindow("FolderClass"));
        UnregisterClassA("FolderClass", nullptr);
        EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere/" +
                                             std::filesystem::path(lock).filename().string()));
    }
    // A link through a folder all may write in but none may take another's entry from (as /tmp
    // is) leads to a folder of the user's own: taken.
    ASSERT_EQ(chmod(home.c_str(), 0700), 0);
    int error = -1;
    std::string why;
    if (geteuid() == 0) {
        std::filesystem::remove_all(cache);
        std::filesystem::create_directories(dir + "/sticky/mine/tessra");
        ASSERT_EQ(chmod((dir + "/sticky").c_str(), 01777), 0);
        ASSERT_EQ(chmod((dir + "/sticky/mine").c_str(), 0700), 0);
        ASSERT_EQ(chmod((dir + "/sticky/mine/tessra").c_str(), 0700), 0);
        std::filesystem::create_directory_symlink(dir + "/sticky/mine", cache);
        EXPECT_EQ(detail::UserOwnFolder(&error, &why), folder);
        EXPECT_EQ(error, 0) << why;
    }
    std::filesystem::remove_all(cache);
    // Made anew, the folder is the user's own again.
    EXPECT_EQ(detail::UserOwnFolder(&error, &why), folder);
    EXPECT_EQ(error, 0) << why;
    testing::Reset();
    ASSERT_EQ(chmod(game.c_str(), 0755), 0);
    std::filesystem::remove_all(dir);
}

// Taking the lock is one step: copies that ask at the same moment never both have it. Each round
// eight processes wait on one pipe, claim the class as it closes, say what they got and hold on
// until all have said: exactly one holds the lock, however the processes were scheduled, and
// the others are told who (or, having looked before the holder wrote its id, its lock alone).
TEST(InstanceTest, CopiesClaimingAtOnceLeaveExactlyOneHolder) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    constexpr int kCopies = 8;
    constexpr int kRounds = 25;
    const std::string lock = testing::InstanceLockPath("RaceClass");
    struct Said {
        pid_t copy;
        bool holds;
        DWORD holder;
        int error;
        char path[512];
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int go[2], said[2], done[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(said), 0);
        ASSERT_EQ(pipe(done), 0);
        std::vector<pid_t> copies;
        for (int n = 0; n < kCopies; ++n) {
            const pid_t copy = fork();
            ASSERT_GE(copy, 0);
            if (copy == 0) {
                close(go[1]);
                close(said[0]);
                close(done[1]);
                char byte;
                // All go as the parent closes the pipe.
                if (read(go[0], &byte, 1) != 0) _exit(2);
                InstanceHolder holder;
                Said mine{getpid(),
                          ClaimInstanceLock("RaceClass", &holder),
                          holder.processId,
                          holder.lockError,
                          {}};
                std::snprintf(mine.path, sizeof mine.path, "%s", holder.lockPath.c_str());
                if (write(said[1], &mine, sizeof mine) != sizeof mine) _exit(3);
                if (read(done[0], &byte, 1) != 0) _exit(4);  // holds on until all have said
                _exit(0);
            }
            copies.push_back(copy);
        }
        close(go[0]);
        close(said[1]);
        close(done[0]);
        close(go[1]);
        std::vector<Said> answers;
        Said one{};
        while (read(said[0], &one, sizeof one) == sizeof one) {
            answers.push_back(one);
            if (answers.size() == kCopies) break;
        }
        // The holder, as one more copy finds it while all still run.
        InstanceHolder found;
        const bool held = FindInstanceHolder("RaceClass", &found);
        close(done[1]);
        close(said[0]);
        for (const pid_t copy : copies) {
            int status = 0;
            EXPECT_EQ(waitpid(copy, &status, 0), copy);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        unlink(lock.c_str());  // the holder ended without letting go
        ASSERT_EQ(answers.size(), static_cast<size_t>(kCopies));
        std::vector<pid_t> holders;
        for (const Said& a : answers)
            if (a.holds) holders.push_back(a.copy);
        ASSERT_EQ(holders.size(), 1u);
        EXPECT_TRUE(held);
        EXPECT_EQ(found.processId, static_cast<DWORD>(holders[0]));
        for (const Said& a : answers) {
            if (a.holds) continue;
            EXPECT_EQ(a.error, 0);
            EXPECT_EQ(a.path, lock);
            EXPECT_TRUE(a.holder == static_cast<DWORD>(holders[0]) || a.holder == 0) << a.holder;
        }
    }
}

// The session's runtime folder is taken for the files a run keeps (the file check's passes) as
// the user's own folder is: only while it is a folder of this user's that no one else may write
// in. Any other is passed over for the user's own folder, where no one else can put anything.
TEST(InstanceTest, ARuntimeFolderOthersCouldChangeIsPassedOverForTheUsersOwnFolder) {
    testing::Reset();
    const std::string dir = TestDir();
    std::filesystem::create_directories(dir + "/home");
    testing::SetUserHomeFolder(dir + "/home");
    constexpr uid_t kOtherUser = 54321;
    const std::string runtime = dir + "/runtime";
    auto folder = [&](mode_t mode) {
        std::filesystem::create_directory(runtime);
        ASSERT_EQ(chmod(runtime.c_str(), mode), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string named;  // XDG_RUNTIME_DIR
        bool taken;
        bool needsRoot;  // to give a folder away
    };
    const Case cases[] = {
        {"the user's own (0700)", [&] { folder(0700); }, runtime, true, false},
        {"the same, named with a trailing '/'", [&] { folder(0700); }, runtime + "/", true, false},
        {"one all may write in (1777)", [&] { folder(01777); }, runtime, false, false},
        {"one its group may write in (0770)", [&] { folder(0770); }, runtime, false, false},
        {"another user's, open to all (0777)",
         [&] {
             folder(0777);
             ASSERT_EQ(chown(runtime.c_str(), kOtherUser, kOtherUser), 0);
         },
         runtime, false, true},
        {"another user's (0700)",
         [&] {
             folder(0700);
             ASSERT_EQ(chown(runtime.c_str(), kOtherUser, kOtherUser), 0);
         },
         runtime, false, true},
        {"a link to the user's own",
         [&] {
             std::filesystem::create_directory(dir + "/elsewhere");
             ASSERT_EQ(chmod((dir + "/elsewhere").c_str(), 0700), 0);
             std::filesystem::create_directory_symlink(dir + "/elsewhere", runtime);
         },
         runtime, false, false},
        {"the link, named with a trailing '/'", [] {}, runtime + "/", false, false},
        {"a file", [&] { std::ofstream(runtime) << "x"; }, runtime, false, false},
        {"none there", [] {}, runtime, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) continue;
        // The link stays for the case after it.
        if (std::string(c.name) != "the link, named with a trailing '/'")
            std::filesystem::remove_all(runtime);
        c.make();
        const EnvironmentWord named("XDG_RUNTIME_DIR", c.named.c_str());
        int error = -1;
        std::string why;
        EXPECT_EQ(detail::UserRunFolder(&error, &why),
                  c.taken ? runtime : dir + "/home/.cache/tessra");
        EXPECT_EQ(error, 0) << why;
    }
    testing::Reset();
    std::filesystem::remove_all(dir);
}

// A runtime folder passed over is said once on standard error, by name and why, with the folder
// used instead: the files kept are then not where the session's are.
TEST(InstanceTest, ARuntimeFolderPassedOverIsSaidOnceByName) {
    const std::string dir = TestDir();
    std::filesystem::create_directories(dir + "/home");
    std::filesystem::create_directories(dir + "/runtime");
    ASSERT_EQ(chmod((dir + "/runtime").c_str(), 0777), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // In a process of its own: this one may have said it already.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        dup2(out[1], 2);
        testing::SetUserHomeFolder(dir + "/home");
        setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
        int error = 0;
        std::string why;
        detail::UserRunFolder(&error, &why);
        detail::UserRunFolder(&error, &why);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    char block[512];
    for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) said.append(block, size_t(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(said, "tessra: the runtime folder " + dir +
                        "/runtime (XDG_RUNTIME_DIR) is passed over: it may be written by others; " +
                        dir + "/home/.cache/tessra is used instead\n");
    std::filesystem::remove_all(dir);
}

TEST(InstanceTest, OwnWindowIsFoundAndTheLockGoesWithTheClass) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    EXPECT_EQ(FindWindowA("OwnClass", nullptr), nullptr);
    HWND w = MakeClassWindow("OwnClass");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(FindWindowA("ownclass", nullptr), w);
    EXPECT_FALSE(FindInstanceHolder("OwnClass", nullptr));  // ours: no other holder
    // Held while the class is registered: another copy cannot take it, and may once it goes.
    {
        const tessra_test::OtherCopy other("OwnClass");
        EXPECT_FALSE(other.Holds());
    }
    DestroyWindow(w);
    UnregisterClassA("OwnClass", nullptr);
    // A test key's file goes with the lock.
    EXPECT_FALSE(std::filesystem::exists(testing::InstanceLockPath("OwnClass")));
    const tessra_test::OtherCopy other("OwnClass");
    EXPECT_TRUE(other.Holds());
}

// What a copy that is refused, or asks, hears back from a lock it finds held.
struct Heard {
    bool claimed;
    DWORD processId;
    int error;
    char path[512];
};

// Asks for a class's lock in a child process, made by `become` first into whoever asks; what it
// heard.
Heard AskInChild(const char* className, const std::function<void()>& become) {
    int said[2];
    EXPECT_EQ(pipe(said), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(said[0]);
        become();
        InstanceHolder holder;
        Heard heard{ClaimInstanceLock(className, &holder), holder.processId, holder.lockError, {}};
        std::snprintf(heard.path, sizeof heard.path, "%s", holder.lockPath.c_str());
        if (heard.claimed) LetGoOfInstanceLock(className);
        _exit(write(said[1], &heard, sizeof heard) == sizeof heard ? 0 : 3);
    }
    close(said[1]);
    Heard heard{};
    EXPECT_EQ(read(said[0], &heard, sizeof heard), static_cast<ssize_t>(sizeof heard));
    close(said[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return heard;
}

// One copy runs on a game folder whoever starts it: a copy with another home (another session's
// or another user's idea of it), one started after the running copy's cache was emptied, and
// another user who shares the folder through its group all find the running copy's lock there
// and are refused, naming it. The lock file is made for the folder's group to take.
TEST(InstanceTest, ACopyOnTheSameFolderIsRefusedWhoeverStartsItAndWhateverIsEmptied) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const std::string game = dir + "/game", one = dir + "/one", two = dir + "/two";
    for (const std::string& folder : {game, one, two}) std::filesystem::create_directories(folder);
    constexpr gid_t kGroup = 65534;
    constexpr uid_t kOtherUser = 65534;
    if (geteuid() == 0) {
        // A folder its group shares: what one member makes in it is the group's.
        ASSERT_EQ(chown(game.c_str(), 0, kGroup), 0);
        ASSERT_EQ(chmod(game.c_str(), 02775), 0);
    }
    const InFolder in(game);
    const std::string lock = LockInFolder(game, "pid" + std::to_string(getpid()), "userclass");
    struct Case {
        const char* name;
        std::function<void()> meanwhile;  // in this process, while the running copy holds it
        std::function<void()> become;     // in the asking copy
        bool needsRoot;
    };
    const Case cases[] = {
        {"another home", [] {}, [&] { testing::SetUserHomeFolder(two); }, false},
        {"the running copy's cache emptied", [&] { std::filesystem::remove_all(one + "/.cache"); },
         [&] { testing::SetUserHomeFolder(one); }, false},
        {"another user of the folder's group", [] {},
         [&] {
             testing::SetUserHomeFolder(two);
             if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kOtherUser) != 0)
                 _exit(4);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped \"%s\": only root can start a copy as another user\n", c.name);
            continue;
        }
        testing::SetUserHomeFolder(one);
        const tessra_test::OtherCopy running("UserClass");
        ASSERT_TRUE(running.Holds());
        struct stat st {};
        ASSERT_EQ(lstat(lock.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        if (geteuid() == 0) {
            EXPECT_EQ(st.st_mode & (S_IRGRP | S_IWGRP), S_IRGRP | S_IWGRP);
        }
        c.meanwhile();
        const Heard heard = AskInChild("UserClass", c.become);
        EXPECT_FALSE(heard.claimed);
        EXPECT_EQ(heard.processId, static_cast<DWORD>(running.Pid()));
        EXPECT_EQ(heard.error, 0);
        EXPECT_EQ(std::string(heard.path), lock);
    }
    testing::Reset();
    std::filesystem::remove_all(dir);
}

// A refused copy names the copy that runs, as the system tells it, whatever the lock file holds
// (an ended process's id, nothing); where the system cannot tell it (a lock of another kind on
// the file), it names none, and is refused all the same.
TEST(InstanceTest, ARefusalNamesTheRunningHolderNeverAnEndedOne) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const InFolder in(dir);
    const std::string lock = testing::InstanceLockPath("NameClass");
    // A process that has ended, its id no longer running.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    struct Case {
        const char* name;
        std::string inFile;  // what the lock file holds while the copy runs
    };
    const Case cases[] = {
        {"an ended process's id", std::to_string(ended) + "\n"},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const tessra_test::OtherCopy running("NameClass");
        ASSERT_TRUE(running.Holds());
        {
            std::ofstream out(lock, std::ios::trunc);
            out << c.inFile;
        }
        InstanceHolder holder;
        EXPECT_FALSE(ClaimInstanceLock("NameClass", &holder));
        EXPECT_EQ(holder.processId, static_cast<DWORD>(running.Pid()));
        EXPECT_TRUE(FindInstanceHolder("NameClass", &holder));
        EXPECT_EQ(holder.processId, static_cast<DWORD>(running.Pid()));
    }
    // A holder the system cannot name: a lock of the open file, not of a process.
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        close(ready[0]);
        close(release[1]);
        const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        char byte = fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1 || read(release[0], &byte, 1) < 0) _exit(2);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    InstanceHolder unnamed;
    EXPECT_FALSE(ClaimInstanceLock("NameClass", &unnamed));
    EXPECT_EQ(unnamed.processId, 0u);
    EXPECT_EQ(unnamed.lockError, 0);
    close(release[1]);
    close(ready[0]);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    std::filesystem::remove_all(dir);
}

// A lock descriptor a restart hands over is taken up by the new program's first claim only when
// it checks out: named to this process, open on the lock file the claim would open, and holding
// (or able to hold) its lock. Otherwise it is closed, or, when it is not what the word says at
// all, left alone, and the lock is taken as usual.
TEST(InstanceTest, AnInheritedLockIsTakenUpOnlyWhenItChecksOut) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const InFolder in(dir);
    const std::string lock = testing::InstanceLockPath("HandClass");
    const std::string other = dir + "/another.lock";
    auto identity = [](int fd) {
        struct stat st {};
        EXPECT_EQ(fstat(fd, &st), 0);
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    // Whether the descriptor is still open on the file it was opened on (a closed number may
    // be given to the next file opened).
    auto isOpen = [&](int fd, const std::string& id) {
        struct stat st {};
        return fstat(fd, &st) == 0 &&
               std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) == id;
    };
    enum Outcome { kTakenUp, kClosed, kLeftAlone };
    struct Case {
        const char* name;
        const char* opens;  // "lock" or "other"
        // The word, from this process's id, the descriptor and its identity.
        std::function<std::string(pid_t, int, const std::string&)> word;
        bool heldElsewhere;
        Outcome outcome;
    };
    const auto named = [](pid_t pid, int fd, const std::string& id) {
        return std::to_string(pid) + ":" + std::to_string(fd) + ":" + id;
    };
    const Case cases[] = {
        {"the lock file, named to this process", "lock", named, false, kTakenUp},
        {"another file", "other", named, false, kClosed},
        {"the lock file, held by another copy", "lock", named, true, kClosed},
        {"named to another process", "lock",
         [&](pid_t pid, int fd, const std::string& id) { return named(pid + 1, fd, id); }, false,
         kLeftAlone},
        {"not the file the word names", "lock",
         [&](pid_t pid, int fd, const std::string&) { return named(pid, fd, "1:1"); }, false,
         kLeftAlone},
        {"a word that says nothing", "lock",
         [](pid_t, int, const std::string&) { return std::string("x"); }, false, kLeftAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<tessra_test::OtherCopy> running;
        if (c.heldElsewhere) {
            running.emplace("HandClass");
            ASSERT_TRUE(running->Holds());
        } else {
            std::ofstream(lock).flush();
        }
        const int fd = open(std::string(c.opens) == "lock" ? lock.c_str() : other.c_str(),
                            O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        const std::string id = identity(fd);
        const EnvironmentWord word(detail::InheritedInstanceLocksWord(),
                                   c.word(getpid(), fd, id).c_str());
        InstanceHolder holder;
        const bool claimed = ClaimInstanceLock("HandClass", &holder);
        EXPECT_EQ(claimed, !c.heldElsewhere);
        if (c.heldElsewhere) {
            EXPECT_EQ(holder.processId, static_cast<DWORD>(running->Pid()));
        }
        // The word is gone: no program this one starts reads it.
        EXPECT_EQ(std::getenv(detail::InheritedInstanceLocksWord()), nullptr);
        EXPECT_EQ(isOpen(fd, id), c.outcome != kClosed);
        if (c.outcome == kTakenUp) {
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // passed to no program started
            // The descriptor holds the lock: another copy is refused while it does.
            const Heard heard = AskInChild("HandClass", [] {});
            EXPECT_FALSE(heard.claimed);
            EXPECT_EQ(heard.processId, static_cast<DWORD>(getpid()));
        }
        if (claimed) LetGoOfInstanceLock("HandClass");
        if (c.outcome == kTakenUp) {
            EXPECT_FALSE(isOpen(fd, id));  // closed as the lock was let go of
        }
        if (c.outcome == kLeftAlone) close(fd);
        running.reset();
        std::filesystem::remove(lock);
    }
    std::filesystem::remove_all(dir);
}

// A restart keeps the game folder: the locks held through the shut-down pass with the process
// into the program run in its place, which takes them up, so that at no moment could another
// copy have taken them. The test program restarts itself into this same test, which then plays
// the new image's part.
TEST(InstanceTest, ARestartHandsTheLockToTheProgramRunInItsPlace) {
    constexpr char kRole[] = "TESSRA_TEST_RESTARTED";
    if (const char* role = std::getenv(kRole)) {
        // The new image: says it runs, waits to be let on, then claims as a starting copy does.
        int said = -1, gate = -1;
        std::string key;
        char keyText[64] = {};
        if (std::sscanf(role, "%d:%d:%63s", &said, &gate, keyText) != 3) _exit(5);
        key = keyText;
        testing::SetInstanceLockKey(key);
        char byte = 'e';
        if (write(said, &byte, 1) != 1 || read(gate, &byte, 1) != 1) _exit(6);
        byte = ClaimInstanceLock("RestartClass", nullptr) ? 'y' : 'n';
        if (write(said, &byte, 1) != 1) _exit(7);
        (void)read(gate, &byte, 1);  // held until the test has looked
        _exit(0);
    }
    testing::Reset();
    const std::string key = "restart" + std::to_string(getpid());
    testing::SetInstanceLockKey(key);
    const std::string lock = testing::InstanceLockPath("RestartClass");
    int said[2], gate[2];
    ASSERT_EQ(pipe(said), 0);
    ASSERT_EQ(pipe(gate), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(said[0]);
        close(gate[1]);
        if (!ClaimInstanceLock("RestartClass", nullptr)) _exit(2);
        // The shut-down before a restart: the lock is let go of as the window goes.
        KeepInstanceLocksForRestart();
        LetGoOfInstanceLock("RestartClass");
        const std::string role =
            std::to_string(said[1]) + ":" + std::to_string(gate[0]) + ":" + key;
        setenv(kRole, role.c_str(), 1);
        // The new image runs this test alone, whatever share of the cases this run was given.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        const std::string line =
            "test --gtest_filter=InstanceTest.ARestartHandsTheLockToTheProgramRunInItsPlace";
        RestartProcess(line.c_str());
        _exit(3);  // not run
    }
    close(said[1]);
    close(gate[0]);
    char byte = 0;
    ASSERT_EQ(read(said[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'e');
    // The new image runs and has not claimed yet: the lock is still the process's.
    InstanceHolder holder;
    EXPECT_TRUE(FindInstanceHolder("RestartClass", &holder));
    EXPECT_EQ(holder.processId, static_cast<DWORD>(child));
    EXPECT_FALSE(ClaimInstanceLock("RestartClass", nullptr));
    ASSERT_EQ(write(gate[1], "g", 1), 1);
    ASSERT_EQ(read(said[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_TRUE(FindInstanceHolder("RestartClass", &holder));
    EXPECT_EQ(holder.processId, static_cast<DWORD>(child));
    close(gate[1]);
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    unlink(lock.c_str());  // the new image ended without letting go
}

// Test programs keep to their own folders: a program's key, given by its environment before
// anything else runs, holds (so its locks never meet another program's), and its locks lie in
// the folder it runs in, never in the user's own cache.
TEST(InstanceTest, TestProgramsLeaveTheUsersOwnFolderAlone) {
    testing::Reset();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::string programKey = std::filesystem::path(runtime).filename().string();
    EXPECT_EQ(std::filesystem::path(testing::InstanceLockPath("KeyClass")).filename().string(),
              "tessra-instance-" + programKey + ".keyclass.lock");
    // The user's own folder, as a home of the test's own (the real one is shared with whatever
    // else the user runs meanwhile): nothing is made in it.
    const std::string dir = TestDir();
    testing::SetUserHomeFolder(dir + "/home");
    std::filesystem::create_directories(dir + "/home");
    {
        HWND w = MakeClassWindow("KeyClass");
        ASSERT_NE(w, nullptr);
        const tessra_test::OtherCopy other("KeyClass");
        EXPECT_FALSE(other.Holds());
        DestroyWindow(w);
        UnregisterClassA("KeyClass", nullptr);
        const tessra_test::OtherCopy next("KeyClass");
        EXPECT_TRUE(next.Holds());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/home"));
    EXPECT_FALSE(std::filesystem::exists(testing::InstanceLockPath("KeyClass")));
    testing::Reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace plat
