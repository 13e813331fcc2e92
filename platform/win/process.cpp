// Starting programs, ending the process, the module handle and shared libraries.
#include <dlfcn.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/internal.h"
#include "platform/win/process.h"
#include "platform/win/testing.h"

extern char** environ;

namespace plat {
namespace {

std::mutex g_mutex;
bool g_record = false;
std::vector<testing::ProcessStart> g_starts;
std::string g_homeForTests;  // empty: the user database's

// Splits a command line into words: spaces separate, double quotes group.
std::vector<std::string> SplitCommandLine(const char* line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool any = false;
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            any = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += *p;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

bool IsExecutable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it has a directory part, else the program's directory,
// then the current directory; a missing ".exe" name is tried without the suffix.
std::string FindProgram(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    std::vector<std::string> names{name};
    if (name.size() > 4 && detail::LowerAscii(name.c_str() + name.size() - 4) == ".exe") {
        names.push_back(name.substr(0, name.size() - 4));
    }
    for (const std::string& candidate : names) {
        if (candidate.find('/') != std::string::npos) {
            if (IsExecutable(candidate)) return candidate;
            continue;
        }
        std::string dir = detail::ProgramDirectory();
        if (!dir.empty() && IsExecutable(dir + candidate)) return dir + candidate;
        if (IsExecutable("./" + candidate)) return "./" + candidate;
    }
    return std::string();
}

// The program's path and its argument words (the path first); an empty path when the command
// line names no program that can be found.
std::vector<std::string> ProgramWords(const char* commandLine) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (!words.empty()) words[0] = FindProgram(words[0]);
    return words;
}

std::vector<char*> ArgumentVector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

// True (and the start recorded) while tests record starts instead of running them.
bool Recorded(const char* commandLine, UINT showCommand, bool inPlace, bool itself = false) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_record)
        g_starts.push_back(testing::ProcessStart{commandLine, showCommand, inPlace, itself});
    return g_record;
}

}  // namespace

UINT WinExec(const char* commandLine, UINT showCommand) {
    if (commandLine == nullptr) return 0;
    if (Recorded(commandLine, showCommand, false)) return 33;
    std::vector<std::string> words = ProgramWords(commandLine);
    if (words.empty() || words[0].empty()) return ERROR_FILE_NOT_FOUND;
    std::vector<char*> argv = ArgumentVector(words);
    // The one-copy lock's descriptor is close-on-exec: a copy of its open description in a
    // program started would hold the game folder's lock on after this process ended.
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return 33;
}

UINT ReplaceProcess(const char* commandLine) {
    if (commandLine == nullptr) return 0;
    if (Recorded(commandLine, 0, true)) return 33;
    std::vector<std::string> words = ProgramWords(commandLine);
    if (words.empty() || words[0].empty()) return ERROR_FILE_NOT_FOUND;
    std::vector<char*> argv = ArgumentVector(words);
    std::fflush(nullptr);
    execve(argv[0], argv.data(), environ);
    return 0;
}

UINT RestartProcess(const char* commandLine) {
    if (commandLine == nullptr) {
        detail::TakeBackInstanceLocks();
        return 0;
    }
    if (Recorded(commandLine, 0, true, true)) {
        detail::TakeBackInstanceLocks();
        return 33;
    }
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty()) {
        detail::TakeBackInstanceLocks();
        errno = EINVAL;  // not even the name it sees itself by
        return 0;
    }
    std::vector<char*> argv = ArgumentVector(words);
    // The instance locks go with the process into the new image, named to it by a word of its
    // environment (none inherited from elsewhere): nothing lets go of them in between.
    const std::string word = detail::InheritedInstanceLocksWord();
    std::vector<std::string> environment;
    for (char** at = environ; *at != nullptr; ++at) {
        if (std::string(*at).rfind(word + "=", 0) != 0) environment.push_back(*at);
    }
    const std::string handed = detail::HandOverInstanceLocks();
    if (!handed.empty()) environment.push_back(word + "=" + handed);
    std::vector<char*> envp = ArgumentVector(environment);
    std::fflush(nullptr);
    // The link names the image this process runs, whatever stands at its path now.
    execve("/proc/self/exe", argv.data(), envp.data());
    const int error = errno;
    detail::TakeBackInstanceLocks();
    errno = error;
    return 0;
}

void ExitProcess(UINT exitCode) {
    std::fflush(nullptr);
    // Like the desktop call, no static destructors run: other threads may still be working.
    _exit(static_cast<int>(exitCode));
}

HMODULE GetModuleHandleA(const char* name) {
    static char self;
    if (name != nullptr) return nullptr;
    return reinterpret_cast<HMODULE>(&self);
}

HMODULE LoadLibraryA(const char* fileName) {
    if (fileName == nullptr) return nullptr;
    return static_cast<HMODULE>(dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) return FALSE;
    return dlclose(module) == 0 ? TRUE : FALSE;
}

namespace testing {

void RecordProcessStarts(bool record) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_record = record;
}

void SetUserHomeFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_homeForTests = folder;
}

std::vector<ProcessStart> RecordedProcessStarts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_starts;
}

}  // namespace testing

namespace detail {

void ResetProcessControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_record = false;
    g_starts.clear();
    g_homeForTests.clear();
}

std::string ProgramDirectory() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ChangeableByOthers(const struct stat& st, bool rootTrusted) {
    if (st.st_uid != geteuid() && !(rootTrusted && st.st_uid == 0))
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "may be written by others";
    return std::string();
}

std::string FolderOpenToOthers(const struct stat& st, bool rootTrusted, int* error) {
    *error = 0;
    if (S_ISLNK(st.st_mode)) {
        *error = ELOOP;
        return "is a link";
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = ENOTDIR;
        return "is no folder";
    }
    std::string why = ChangeableByOthers(st, rootTrusted);
    if (!why.empty()) *error = EPERM;
    return why;
}

namespace {

// The user's home as the user database gives it: the same in every session, whatever HOME or
// the XDG words say there. Empty when there is none.
std::string UserHome() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_homeForTests.empty()) return g_homeForTests;
    }
    const passwd* entry = getpwuid(geteuid());
    if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/') return {};
    std::string home = entry->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

std::string RealPath(const std::string& path, int* error) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        *error = errno;
        return {};
    }
    std::string out = real;
    std::free(real);
    return out;
}

// Why a folder (a real path, no link in it) could be changed by another: it or a folder above
// it, from `top` down (the user's home, or the root for a folder outside it), not this user's
// or root's, or open to others' writes (a sticky folder of root's on the way excepted); empty
// when none could.
std::string ChainOpenToOthers(const std::string& real, const std::string& top, int* error) {
    std::string at = top;
    for (;;) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0) {
            *error = errno;
            return "its folder " + at + ": " + FileErrorText(*error);
        }
        // A folder on the way that all may write in but none may take another's entry from (root's,
        // with the sticky bit, as /tmp is) cannot change what lies below it.
        const bool sticky =
            at != real && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
        const std::string why = sticky ? std::string() : FolderOpenToOthers(st, true, error);
        if (!why.empty()) return "its folder " + at + " " + why;
        if (at == real) return {};
        const size_t next = real.find('/', at.size() + 1);
        at = real.substr(0, next);
    }
}

// Why a folder under the user's home could be changed by another, each step from the home down
// judged: every folder it leads through (a link's own and where it leads, to the root where that
// lies outside the home) must be this user's or root's and open to no one else's writes.
std::string OpenToOthersBelow(const std::string& home, const std::string& folder, int* error) {
    const std::string realHome = RealPath(home, error);
    if (realHome.empty()) return "the home folder " + home + ": " + FileErrorText(*error);
    std::string at = home;
    for (;;) {
        struct stat st {};
        if (lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            // A link's own mode means nothing: only its owner, or whoever may write in the
            // folder it lies in (judged a step before), could change it.
            if (st.st_uid != geteuid() && st.st_uid != 0) {
                *error = EPERM;
                return "its folder " + at + " is a link that belongs to another user (uid " +
                       std::to_string(st.st_uid) + ")";
            }
        }
        const std::string real = RealPath(at, error);
        if (real.empty()) return "its folder " + at + ": " + FileErrorText(*error);
        const bool inHome = real == realHome || real.rfind(realHome + "/", 0) == 0;
        const std::string why = ChainOpenToOthers(real, inHome ? realHome : "/", error);
        if (!why.empty()) return why;
        if (at == folder) return {};
        const size_t next = folder.find('/', at.size() + 1);
        at = folder.substr(0, next);
    }
}

// Why `folder` is no folder of this user's own that no one else may write in, with the system's
// error number in *error; empty when it is one.
std::string NotOwnFolder(const std::string& folder, int* error) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        *error = errno;
        return FileErrorText(*error);
    }
    const std::string why = FolderOpenToOthers(st, false, error);
    return why.empty() ? why : "its folder " + folder + " " + why;
}

// A runtime folder named but passed over is said once, with why: the files kept in the user's
// own folder instead are then not where the session's would be.
void SayRuntimeFolderPassedOver(const std::string& folder, const std::string& why,
                                const std::string& instead) {
    static std::mutex mutex;
    static std::set<std::string>* said = new std::set<std::string>;
    std::lock_guard<std::mutex> lock(mutex);
    if (said->insert(folder).second) {
        std::fprintf(stderr,
                     "tessra: the runtime folder %s (XDG_RUNTIME_DIR) is passed over: %s; %s is "
                     "used instead\n",
                     folder.c_str(), why.c_str(), instead.c_str());
    }
}

}  // namespace

std::string UserOwnFolder(int* error, std::string* why) {
    *error = 0;
    const std::string home = UserHome();
    const std::string cache = home + "/.cache";
    const std::string folder = (home.empty() ? std::string("~") : home) + "/.cache/tessra";
    auto unusable = [&](int number, std::string cause) {
        *error = number != 0 ? number : EPERM;
        *why = std::move(cause);
        return folder;
    };
    if (home.empty()) return unusable(ENOENT, "there is no home folder to keep it in");
    if ((mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) ||
        (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        const int number = errno;
        return unusable(number, FileErrorText(number));
    }
    int number = 0;
    std::string cause = NotOwnFolder(folder, &number);
    if (cause.empty()) cause = OpenToOthersBelow(home, folder, &number);
    if (!cause.empty()) return unusable(number, std::move(cause));
    return folder;
}

std::string UserRunFolder(int* error, std::string* why) {
    *error = 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string passedOver;
    std::string folder = runtime != nullptr ? runtime : "";
    if (!folder.empty() && folder[0] == '/') {
        // The folder itself, not what a link in its place leads to: a trailing '/' would follow
        // one.
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        int ignored = 0;
        passedOver = NotOwnFolder(folder, &ignored);
        // "its folder <folder> is a link" said of the folder itself: "it is a link".
        const std::string its = "its folder " + folder + " ";
        if (passedOver.rfind(its, 0) == 0) passedOver = "it " + passedOver.substr(its.size());
        if (passedOver.empty() && access(folder.c_str(), W_OK) != 0)
            passedOver = "it cannot be written: " + FileErrorText(errno);
        if (passedOver.empty()) return folder;
    } else if (!folder.empty()) {
        passedOver = "it is no absolute path";
    }
    const std::string own = UserOwnFolder(error, why);
    if (!passedOver.empty()) SayRuntimeFolderPassedOver(folder, passedOver, own);
    return own;
}

std::string HelperBeside(const char* name, std::string* whyNot) {
    return HelperIn(ProgramDirectory(), name, whyNot);
}

std::string HelperIn(const std::string& folder, const char* name, std::string* whyNot) {
    auto refuse = [whyNot](std::string why) {
        if (whyNot != nullptr) *whyNot = std::move(why);
        return std::string();
    };
    if (folder.empty()) return refuse("has no folder: the program's own is unknown");
    // The folder itself, not what a link in its place leads to: a trailing '/' would follow one.
    std::string bare = folder;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    const std::string path = (bare == "/" ? bare : bare + "/") + name;
    struct stat st {};
    if (lstat(bare.c_str(), &st) != 0) return refuse("has no folder: " + FileErrorText(errno));
    int error = 0;
    std::string why = FolderOpenToOthers(st, true, &error);
    if (error == ENOTDIR) return refuse("lies in no folder");
    if (!why.empty()) return refuse("lies in a folder that " + why);
    if (lstat(path.c_str(), &st) != 0) return refuse("is missing: " + FileErrorText(errno));
    if (S_ISLNK(st.st_mode)) return refuse("is a link");
    if (!S_ISREG(st.st_mode)) return refuse("is no regular file");
    why = ChangeableByOthers(st, true);
    if (!why.empty()) return refuse(why);
    if ((st.st_mode & S_IXUSR) == 0) return refuse("is not executable");
    return path;
}

int StartHelperProgram(const std::vector<std::string>& argv, int give, int as, pid_t* pid) {
    if (argv.empty() || argv[0].empty()) return ENOENT;
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (give >= 0) posix_spawn_file_actions_adddup2(&actions, give, as);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int error = posix_spawn(pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

}  // namespace detail
}  // namespace plat
