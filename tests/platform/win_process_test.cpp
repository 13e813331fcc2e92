// Starting programs and the single-instance lock across processes.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
    std::filesystem::remove(lockPath);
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
    std::filesystem::remove(testing::InstanceLockPath("D123987X"));  // the child ended holding it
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

// A lock that cannot be taken or looked at counts as held, with the reason: otherwise a second
// copy would run beside the first without any lock. A key's folder is never taken through a link
// (the holder would lock whatever it leads to), nor is anything but a folder at its name; the
// game folder itself, where this user may not open it, is such a lock too.
TEST(InstanceTest, ALockThatCannotBeTakenCountsAsHeldAndSaysWhy) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const std::string game = dir + "/game", elsewhere = dir + "/elsewhere";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(elsewhere);
    const InFolder inFolder(dir);
    const std::string lock = testing::InstanceLockPath("CantLock");
    ASSERT_EQ(lock, dir + "/tessra-instance-pid" + std::to_string(getpid()));
    const std::string target = dir + "/precious";
    struct Case {
        const char* name;
        std::function<void()> make;
        int error;
        bool gameFolder;  // the game folder itself (no key), looked at by a user without write
    };
    const Case cases[] = {
        {"a file", [&] { std::ofstream(lock) << "4242\n"; }, ENOTDIR, false},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, ENOTDIR, false},
        {"a link to a file", [&] { std::filesystem::create_symlink(target, lock); }, ELOOP, false},
        {"a link to a folder", [&] { std::filesystem::create_directory_symlink(elsewhere, lock); },
         ELOOP, false},
        // Passed through, never read: such a user (root looking as another) may not open it.
        {"a game folder this user may not open", [&] { ASSERT_EQ(chmod(game.c_str(), 0311), 0); },
         EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target);
        std::ofstream(target) << "kept\n";
        // A file of the player's that only they may read: a lock taken through a link would
        // hold it open or change it.
        ASSERT_EQ(chmod(target.c_str(), 0400), 0);
        std::filesystem::remove_all(lock);
        c.make();
        InstanceHolder holder;
        std::string path;
        {
            std::optional<InFolder> inGame;
            std::optional<AsUserWithoutWrite> user;
            if (c.gameFolder) {
                testing::SetInstanceLockKey("");
                inGame.emplace(game);
                user.emplace();
            }
            path = testing::InstanceLockPath("CantLock");
            EXPECT_NE(FindWindowA("CantLock", nullptr), nullptr);
            ASSERT_TRUE(FindInstanceHolder("CantLock", &holder));
            // Nor is the lock taken there by a window of the class.
            DestroyWindow(MakeClassWindow("CantLock"));
            UnregisterClassA("CantLock", nullptr);
            EXPECT_FALSE(ClaimInstanceLock("CantLock", nullptr));
        }
        testing::UsePrivateInstanceLockKey();
        ASSERT_EQ(chmod(game.c_str(), 0755), 0);
        EXPECT_EQ(path, c.gameFolder ? game : lock);
        EXPECT_EQ(holder.lockError, c.error);
        EXPECT_EQ(holder.lockCause, FileErrorText(c.error));
        EXPECT_EQ(holder.lockPath, path);
        EXPECT_EQ(holder.processId, 0u);
        std::ifstream in(target);
        std::string kept;
        std::getline(in, kept);
        EXPECT_EQ(kept, "kept");
        struct stat st {};
        ASSERT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0400u);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    }
    std::filesystem::remove_all(lock);
    // With the path free again nobody holds it.
    EXPECT_EQ(FindWindowA("CantLock", nullptr), nullptr);
    EXPECT_FALSE(FindInstanceHolder("CantLock", nullptr));
    std::filesystem::remove_all(dir);
}

// The lock is the game folder's own (the folder the program runs in), the same whatever the
// session says (its runtime folder, HOME, XDG_CACHE_HOME) or whether it says anything, and
// whether or not this user may write in the folder: taken there, it keeps out another copy,
// which finds it held by this process, and nothing is made for it, in the folder or in the
// user's own.
TEST(InstanceTest, TheLockIsTheGameFolderItselfWhateverTheSessionAndWhoeverMayWriteThere) {
    testing::Reset();
    testing::SetInstanceLockKey("");  // as the game takes it, in folders of this test's own
    const std::string dir = TestDir();
    const std::string game = dir + "/game", shut = dir + "/shut", home = dir + "/home";
    for (const std::string& folder : {home, dir + "/a", dir + "/b", game, shut})
        std::filesystem::create_directories(folder);
    // A game folder no user without root's rights may write in.
    ASSERT_EQ(chmod(shut.c_str(), 0555), 0);
    testing::SetUserHomeFolder(home);
    const std::string a = dir + "/a", b = dir + "/b";
    struct Session {
        const char* runtime;    // XDG_RUNTIME_DIR
        const char* home;       // HOME
        const char* cacheHome;  // XDG_CACHE_HOME
    };
    const Session sessions[] = {
        {nullptr, nullptr, nullptr},
        {a.c_str(), a.c_str(), nullptr},
        {b.c_str(), nullptr, b.c_str()},
        {"relative", b.c_str(), "relative/cache"},
    };
    for (const std::string& folder : {game, shut}) {
        SCOPED_TRACE(folder);
        const InFolder in(folder);
        std::optional<AsUserWithoutWrite> user;
        if (folder == shut) user.emplace();
        for (const Session& s : sessions) {
            SCOPED_TRACE(std::string(s.runtime ? s.runtime : "(no runtime folder)"));
            const EnvironmentWord runtime("XDG_RUNTIME_DIR", s.runtime);
            const EnvironmentWord sessionHome("HOME", s.home);
            const EnvironmentWord cacheHome("XDG_CACHE_HOME", s.cacheHome);
            EXPECT_EQ(testing::InstanceLockPath("TmpClass"), folder);
        }
        HWND w = MakeClassWindow("TmpClass");
        ASSERT_NE(w, nullptr);
        {
            const tessra_test::OtherCopy other("TmpClass");
            EXPECT_FALSE(other.Holds());
        }
        // As another process sees it.
        const Heard heard = AskInChild("TmpClass", [] {});
        EXPECT_FALSE(heard.claimed);
        EXPECT_EQ(heard.processId, static_cast<DWORD>(getpid()));
        EXPECT_EQ(heard.error, 0);
        EXPECT_EQ(std::string(heard.path), folder);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        EXPECT_TRUE(std::filesystem::is_empty(home));
        DestroyWindow(w);
        UnregisterClassA("TmpClass", nullptr);
        EXPECT_FALSE(FindInstanceHolder("TmpClass", nullptr));
    }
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

// The user's own folder (~/.cache/tessra, where a run keeps what it passes when the session's
// runtime folder will not do) is taken only while no one else could have put anything in it, nor
// in any folder on the way to it from the home: otherwise it is refused, with the cause. The
// one-copy lock needs none of it: whatever stands there, a copy in a game folder this user may
// not write takes the folder's lock.
TEST(InstanceTest, AUsersOwnFolderOthersCouldChangeIsRefusedWithTheCauseAndTheLockNeedsNone) {
    testing::Reset();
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
        int error = 0;
        std::string why;
        EXPECT_EQ(detail::UserOwnFolder(&error, &why), folder);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(why, c.cause);
        // The game folder's lock, taken by a user who may not write there, as the game takes it.
        testing::SetInstanceLockKey("");
        {
            const InFolder in(game);
            const AsUserWithoutWrite user;
            EXPECT_EQ(FindWindowA("FolderClass", nullptr), nullptr);
            InstanceHolder holder;
            EXPECT_FALSE(FindInstanceHolder("FolderClass", &holder)) << holder.lockCause;
            EXPECT_TRUE(ClaimInstanceLock("FolderClass", &holder)) << holder.lockCause;
            LetGoOfInstanceLock("FolderClass");
        }
        testing::Reset();
        testing::SetUserHomeFolder(home);
        if (std::filesystem::exists(dir + "/elsewhere")) {
            EXPECT_TRUE(std::filesystem::is_empty(dir + "/elsewhere"));
        }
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
        std::filesystem::remove(lock);  // the holder ended without letting go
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

// One copy runs on a game folder whoever starts it, and whether or not they may write in the
// folder itself (one its users may not write, with a userdata they may): a copy with another home
// (another session's or another user's idea of it, its HOME and XDG_CACHE_HOME too), one started
// after the running copy's cache was emptied, and another user who shares the folder through its
// group all meet the running copy's lock on the folder and are refused, naming it. Nothing is
// made for the lock, in the folder or in anyone's cache. As root, the copies run as users who
// may not write what they may not.
TEST(InstanceTest, ACopyOnTheSameFolderIsRefusedWhoeverStartsItWhateverItMayWriteOrEmpty) {
    testing::Reset();
    testing::SetInstanceLockKey("");  // the game folder itself, as the game takes it
    const bool root = geteuid() == 0;
    constexpr gid_t kGroup = 65534;
    constexpr uid_t kUser = 65534, kOtherUser = 65533;
    const std::string top = TestDir();
    // A copy that starts as `user` (root's copies only) with `home` as its home, in every way a
    // home is told.
    auto as = [root](uid_t user, const std::string& home) {
        return [root, user, home] {
            testing::SetUserHomeFolder(home);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
            if (root && (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(user) != 0))
                _exit(4);
        };
    };
    for (const mode_t mode : {02775, 02555}) {
        SCOPED_TRACE(mode == 02775 ? "a folder its users may write in"
                                   : "a folder its users may not write in");
        // Each time afresh: the game folder with a userdata its users may write in, and the
        // users' homes.
        const std::string dir = top + (mode == 02775 ? "/shared" : "/read-only");
        const std::string game = dir + "/game", userdata = game + "/userdata";
        const std::string one = dir + "/one", two = dir + "/two", three = dir + "/three";
        for (const std::string& folder : {userdata, one, two, three})
            std::filesystem::create_directories(folder);
        if (root) {
            ASSERT_EQ(chown(one.c_str(), kUser, kGroup), 0);
            ASSERT_EQ(chown(two.c_str(), kUser, kGroup), 0);
            ASSERT_EQ(chown(three.c_str(), kOtherUser, kGroup), 0);
            ASSERT_EQ(chown(game.c_str(), 0, kGroup), 0);
            ASSERT_EQ(chown(userdata.c_str(), 0, kGroup), 0);
        }
        ASSERT_EQ(chmod(userdata.c_str(), 02775), 0);
        ASSERT_EQ(chmod(game.c_str(), mode), 0);
        struct Case {
            const char* name;
            std::function<void()> meanwhile;  // in this process, while the running copy holds it
            std::function<void()> become;     // in the asking copy
            bool needsRoot;
        };
        const Case cases[] = {
            {"another home", [] {}, as(kUser, two), false},
            {"the running copy's cache emptied",
             [&] { std::filesystem::remove_all(one + "/.cache"); }, as(kUser, one), false},
            {"another user of the folder's group", [] {}, as(kOtherUser, three), true},
        };
        const InFolder in(game);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.needsRoot && !root) {
                std::printf("skipped \"%s\": only root can start a copy as another user\n", c.name);
                continue;
            }
            const tessra_test::OtherCopy running("UserClass", as(kUser, one));
            ASSERT_TRUE(running.Holds());
            c.meanwhile();
            const Heard heard = AskInChild("UserClass", c.become);
            EXPECT_FALSE(heard.claimed);
            EXPECT_EQ(heard.processId, static_cast<DWORD>(running.Pid()));
            EXPECT_EQ(heard.error, 0);
            EXPECT_EQ(std::string(heard.path), game);
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(game),
                                std::filesystem::directory_iterator()),
                  1);  // userdata alone
        for (const std::string& home : {one, two, three})
            EXPECT_FALSE(std::filesystem::exists(home + "/.cache/tessra")) << home;
        ASSERT_EQ(chmod(game.c_str(), 0755), 0);
    }
    testing::Reset();
    std::filesystem::remove_all(top);
}

// A refused copy names the copy that runs, as the system tells it, whatever a lock file an older
// version left in the folder says; where the system cannot tell it (the process that took the
// lock has ended, and one it started holds on to the folder), it names none, never the ended
// process, and is refused all the same.
TEST(InstanceTest, ARefusalNamesTheRunningHolderNeverAnEndedOne) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const InFolder in(dir);
    const std::string lock = testing::InstanceLockPath("NameClass");
    // A process that has ended, its id no longer running, named in an old version's lock file.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    std::ofstream(lock + ".nameclass.lock") << ended << "\n";
    {
        const tessra_test::OtherCopy running("NameClass");
        ASSERT_TRUE(running.Holds());
        InstanceHolder holder;
        EXPECT_FALSE(ClaimInstanceLock("NameClass", &holder));
        EXPECT_EQ(holder.processId, static_cast<DWORD>(running.Pid()));
        EXPECT_EQ(holder.lockError, 0);
        EXPECT_TRUE(FindInstanceHolder("NameClass", &holder));
        EXPECT_EQ(holder.processId, static_cast<DWORD>(running.Pid()));
    }
    EXPECT_FALSE(FindInstanceHolder("NameClass", nullptr));
    std::filesystem::create_directory(lock);
    {
        const tessra_test::UnnamedHolder unnamed(lock);
        ASSERT_TRUE(unnamed.Holds());
        InstanceHolder holder;
        EXPECT_FALSE(ClaimInstanceLock("NameClass", &holder));
        EXPECT_EQ(holder.processId, 0u);
        EXPECT_EQ(holder.lockError, 0);
        EXPECT_TRUE(FindInstanceHolder("NameClass", &holder));
        EXPECT_EQ(holder.processId, 0u);
        EXPECT_EQ(holder.lockError, 0);
    }
    EXPECT_TRUE(ClaimInstanceLock("NameClass", nullptr));
    LetGoOfInstanceLock("NameClass");
    std::filesystem::remove_all(dir);
}

// A lock descriptor a restart hands over is taken up by the new program's first claim only when
// it checks out: named to this process, above the standard three, open on the folder the claim
// locks, and holding the lock this process took on it. One that holds this process's lock on
// another folder is closed; anything else is left open and untouched (not the program's: a
// standard descriptor above all, whose loss would silence a refusal), and the lock is taken as
// usual.
TEST(InstanceTest, AnInheritedLockIsTakenUpOnlyWhenItChecksOut) {
    testing::Reset();
    testing::UsePrivateInstanceLockKey();
    const std::string dir = TestDir();
    const InFolder in(dir);
    const std::string lock = testing::InstanceLockPath("HandClass");
    const std::string another = dir + "/another", file = dir + "/file";
    auto identity = [](int fd) {
        struct stat st {};
        if (fstat(fd, &st) != 0) return std::string("closed");
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    // Whether the descriptor is still open on what it was opened on (a closed number may be
    // given to the next file opened).
    auto isOpen = [&](int fd, const std::string& id) { return identity(fd) == id; };
    auto folder = [](const std::string& path, bool locked) {
        std::filesystem::create_directories(path);
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (locked && flock(fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << path;
        return fd;
    };
    // A standard descriptor in place of a regular file, as a shell that redirects it gives it.
    auto standard = [&](int fd) {
        return [&, fd] {
            const int opened = open(file.c_str(), O_RDWR | O_CREAT, 0600);
            EXPECT_EQ(dup2(opened, fd), fd);
            close(opened);
            return fd;
        };
    };
    enum Outcome { kTakenUp, kClosed, kLeftAlone };
    struct Case {
        const char* name;
        std::function<int()> open;  // the descriptor named
        // The word, from this process's id, the descriptor and its identity.
        std::function<std::string(pid_t, int, const std::string&)> word;
        bool heldElsewhere;
        Outcome outcome;
    };
    const auto named = [](pid_t pid, int fd, const std::string& id) {
        return std::to_string(pid) + ":" + std::to_string(fd) + ":" + id;
    };
    const Case cases[] = {
        {"a file", [&] { return open(file.c_str(), O_RDWR | O_CREAT, 0600); }, named, false,
         kLeftAlone},
        {"standard input", standard(0), named, false, kLeftAlone},
        {"standard output", standard(1), named, false, kLeftAlone},
        {"standard error", standard(2), named, false, kLeftAlone},
        {"the folder, its lock this process's", [&] { return folder(lock, true); }, named, false,
         kTakenUp},
        {"the folder, unlocked", [&] { return folder(lock, false); }, named, false, kLeftAlone},
        {"the folder, its lock held by another copy", [&] { return folder(lock, false); }, named,
         true, kLeftAlone},
        {"another folder, its lock this process's", [&] { return folder(another, true); }, named,
         false, kClosed},
        {"named to another process", [&] { return folder(lock, false); },
         [&](pid_t pid, int fd, const std::string& id) { return named(pid + 1, fd, id); }, false,
         kLeftAlone},
        {"not the folder the word names", [&] { return folder(lock, false); },
         [&](pid_t pid, int fd, const std::string&) { return named(pid, fd, "1:1"); }, false,
         kLeftAlone},
        {"a word that says nothing", [&] { return folder(lock, false); },
         [](pid_t, int, const std::string&) { return std::string("x"); }, false, kLeftAlone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<tessra_test::OtherCopy> running;
        if (c.heldElsewhere) {
            running.emplace("HandClass");
            ASSERT_TRUE(running->Holds());
        }
        // The standard three as they were, put back after the case.
        const int saved[3] = {dup(0), dup(1), dup(2)};
        const int fd = c.open();
        ASSERT_GE(fd, 0);
        const std::string id = identity(fd);
        const int flags = fcntl(fd, F_GETFD);
        InstanceHolder holder;
        bool claimed = false;
        {
            const EnvironmentWord word(detail::InheritedInstanceLocksWord(),
                                       c.word(getpid(), fd, id).c_str());
            claimed = ClaimInstanceLock("HandClass", &holder);
            // The word is gone: no program this one starts reads it.
            EXPECT_EQ(std::getenv(detail::InheritedInstanceLocksWord()), nullptr);
        }
        const bool open = isOpen(fd, id);
        const int flagsAfter = fcntl(fd, F_GETFD);
        for (int standardFd = 0; standardFd < 3; ++standardFd) {
            dup2(saved[standardFd], standardFd);
            close(saved[standardFd]);
        }
        EXPECT_EQ(claimed, !c.heldElsewhere);
        if (c.heldElsewhere) {
            EXPECT_EQ(holder.processId, static_cast<DWORD>(running->Pid()));
        }
        EXPECT_EQ(open, c.outcome != kClosed);
        if (c.outcome == kLeftAlone) {
            EXPECT_EQ(flagsAfter, flags);
        }
        if (c.outcome == kTakenUp) {
            EXPECT_NE(flagsAfter & FD_CLOEXEC, 0);  // passed to no program started
            // The descriptor holds the lock: another copy is refused while it does.
            const Heard heard = AskInChild("HandClass", [] {});
            EXPECT_FALSE(heard.claimed);
            EXPECT_EQ(heard.processId, static_cast<DWORD>(getpid()));
        }
        if (claimed) LetGoOfInstanceLock("HandClass");
        if (c.outcome == kTakenUp) {
            EXPECT_FALSE(isOpen(fd, id));  // closed as the lock was let go of
        }
        if (c.outcome == kLeftAlone && fd > 2) close(fd);
        running.reset();
        std::filesystem::remove_all(lock);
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
        // Taken with standard input closed, the lock's descriptor is still none of the standard
        // three, which the new image never takes up.
        close(0);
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
    std::filesystem::remove(lock);  // the new image ended without letting go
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
              "tessra-instance-" + programKey);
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
