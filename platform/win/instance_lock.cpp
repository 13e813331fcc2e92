// Single instance across processes: a lock file per window class, held while this process has
// the class's windows, or from the moment it claims the class before making any (the engine does,
// in one step: the first copy to take the lock runs, and no two copies can both find it free).
// The lock lies with the files it guards, in the folder the program runs in (the game folder), as
// "tessra-instance-<class>.lock": every copy that may write the folder's files meets it there,
// whichever user, session or path started it, and whatever is removed from the user's cache
// meanwhile. Only where this user may not write in the game folder (and so writes none of its
// files) does it lie in the user's own folder, ~/.cache/tessra under the home the user database
// gives, named for the game folder's device and inode, and only while no other user could change
// that folder or any on the way to it. It is a record lock of the system's (fcntl), which ends
// with the process that holds it, stays with the process through a program run in its place, and
// names its holder to a copy that asks, so a copy that is refused can say which process to look
// for. The file itself holds nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/internal.h"
#include "platform/win/process.h"
#include "platform/win/testing.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace plat {
namespace {

struct HeldLock {
    int fd;
    pid_t owner;       // a child forked after the lock was taken holds no lock of its own
    std::string name;  // the key and class it was taken for (LockName)
    // The lock file's identity. A record lock ends when this process closes any descriptor of
    // its file, so a lock file this process holds is never opened again, by any path.
    dev_t device;
    ino_t inode;
    bool testKey;       // taken under a test's key: its file goes with it
    bool kept = false;  // let go of while kept for a restart: held on for the program to come
};

std::mutex g_mutex;
bool g_keepForRestart = false;  // KeepInstanceLocksForRestart

// The key a lock is taken under and the one Reset goes back to. Made on first use, so that a
// test program's environment may set them from its own initialiser, whichever runs first, and
// never destroyed, as the locks are let go of at exit after other objects are gone.
struct LockKeys {
    std::string key;  // empty: the class name alone
    std::string defaultKey;
};
LockKeys& Keys() {
    static LockKeys* keys = new LockKeys;
    return *keys;
}

// Lock path -> the descriptor that holds it.
std::map<std::string, HeldLock>& Held() {
    static auto* held = new std::map<std::string, HeldLock>;
    return *held;
}

// The word through which a restart names the lock descriptors it hands to the program run in its
// place: "<process>:<descriptor>:<device>:<inode>", comma-separated.
constexpr char kInheritedLocksWord[] = "TESSRA_INSTANCE_LOCKS";

// Where a class's lock lies, or why no lock can be made there.
struct LockPlace {
    std::string path;
    bool inGameFolder = false;
    int error = 0;      // the system's error number; 0 when the folder is usable
    std::string cause;  // with error, in words
};

LockPlace Unusable(LockPlace place, int error, std::string cause) {
    place.error = error;
    place.cause = std::move(cause);
    return place;
}

// The key and class a lock is taken for, as its file name holds them.
std::string LockName(const char* className) {
    const std::string& key = Keys().key;
    std::string name = key.empty() ? std::string() : key + ".";
    name += detail::LowerAscii(className);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_') c = '_';
    }
    return name;
}

// Whether this user may write in a folder (or a file), as the system would judge a write there.
bool MayWrite(const char* path, int mode = W_OK) {
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0;
}

// The user's own folder, where the lock lies when the game folder cannot be written: the lock's
// name holds the game folder's identity (device and inode), whatever path it is reached by.
LockPlace PlaceInUsersOwnFolder(const std::string& name) {
    LockPlace place;
    std::string why;
    place.path = detail::UserOwnFolder(&place.error, &why);
    if (place.error != 0) place.cause = std::move(why);
    struct stat here {};
    if (stat(".", &here) != 0) {
        const int error = errno;
        place.path += "/tessra-instance-" + name + ".lock";
        if (place.error != 0) return place;
        return Unusable(place, error, "the folder it runs in: " + FileErrorText(error));
    }
    char identity[48];
    std::snprintf(identity, sizeof identity, "-%llx-%llx",
                  static_cast<unsigned long long>(here.st_dev),
                  static_cast<unsigned long long>(here.st_ino));
    place.path += "/tessra-instance-" + name + identity + ".lock";
    return place;
}

// The lock lies in the game folder wherever this user may write there (and so may write the
// settings it guards), or where a lock file another made there may be taken by this user too.
LockPlace PlaceLocked(const char* className) {
    const std::string name = LockName(className);
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr && here[0] == '/') {
        LockPlace place;
        const std::string folder = here;
        place.path = (folder == "/" ? folder : folder + "/") + "tessra-instance-" + name + ".lock";
        place.inGameFolder = true;
        if (MayWrite(".")) return place;
        struct stat st {};
        if (lstat(place.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            MayWrite(place.path.c_str(), R_OK | W_OK))
            return place;
    }
    return PlaceInUsersOwnFolder(name);
}

// The lock file through the regular-file door, never through a link, and nothing else at its
// name: a link, a folder, a pipe is refused (errno says which). A missing one is made when asked
// (exclusively, so that only a file made here is ever given a mode): in the game folder with the
// write the folder's group has kept (users who share the folder share its lock, as they may
// replace its settings), in the user's own folder for this user alone.
int OpenLockFile(const LockPlace& place, bool make) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = OpenRegularFile(place.path, O_RDWR | O_NOFOLLOW, 0);
        if (fd >= 0 || errno != ENOENT || !make) return fd;
        fd = OpenRegularFile(place.path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                             place.inGameFolder ? 0666 : 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // made by another meanwhile, or a link: opened again
            return -1;
        }
        struct stat folder {
        }, file{};
        if (place.inGameFolder && stat(".", &folder) == 0 && fstat(fd, &file) == 0) {
            const mode_t group = S_IRGRP | S_IWGRP;
            const mode_t mode = (file.st_mode & 07777 & ~group) | (folder.st_mode & group);
            if (mode != (file.st_mode & 07777)) (void)fchmod(fd, mode);
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// What stands at a lock: free, held by another process (with its id, 0 when the system could not
// tell it), or unusable (with the cause).
struct LockLook {
    enum State { kFree, kHeld, kUnusable } state = kFree;
    DWORD processId = 0;
    int error = 0;
    std::string cause;
};

LockLook UnusableLook(int error, std::string cause) {
    LockLook look;
    look.state = LockLook::kUnusable;
    look.error = error;
    look.cause = std::move(cause);
    return look;
}

struct flock WholeFile(short type) {
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;  // to the end, however the file grows
    return whole;
}

// Takes the lock on an open lock file for this process, if no other process holds it (or this
// one holds it already).
bool SetLock(int fd) {
    struct flock whole = WholeFile(F_WRLCK);
    int r;
    do {
        r = fcntl(fd, F_SETLK, &whole);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

// Who holds the lock on an open lock file, as the system tells it: the running holder's id, never
// one that has ended (0 when it cannot be told: a holder in another process namespace, or a lock
// of another kind).
LockLook AskHolder(int fd) {
    struct flock whole = WholeFile(F_WRLCK);
    if (fcntl(fd, F_GETLK, &whole) != 0) {
        const int error = errno;
        return UnusableLook(error, FileErrorText(error));
    }
    LockLook look;
    if (whole.l_type == F_UNLCK) return look;
    look.state = LockLook::kHeld;
    look.processId = whole.l_pid > 0 ? static_cast<DWORD>(whole.l_pid) : 0;
    return look;
}

// Takes the lock on an open lock file if no other holds it: free then, and this process holds it
// until the descriptor is closed. A holder that ends between the refusal and the question is
// asked after again.
LockLook TakeLock(int fd) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (SetLock(fd)) return LockLook();
        const int error = errno;
        if (error != EAGAIN && error != EACCES) return UnusableLook(error, FileErrorText(error));
        const LockLook look = AskHolder(fd);
        if (look.state != LockLook::kFree) return look;
    }
    LockLook look;  // held, by a holder that could not be told
    look.state = LockLook::kHeld;
    return look;
}

// Locks inherited by a fork from the process that took them: that process still holds them, and
// this one holds none of its own. Their descriptors are closed (which lets go of nothing of the
// other's) and their entries forgotten.
void ForgetForkedLocks() {
    for (auto it = Held().begin(); it != Held().end();) {
        auto next = std::next(it);
        if (it->second.owner != getpid()) {
            close(it->second.fd);
            Held().erase(it);
        }
        it = next;
    }
}

// The lock this process holds on the file at a place, whatever path it took it by.
HeldLock* HeldHere(const LockPlace& place) {
    if (place.error != 0) return nullptr;
    struct stat st {};
    if (lstat(place.path.c_str(), &st) != 0) return nullptr;
    for (auto& entry : Held()) {
        HeldLock& held = entry.second;
        if (held.owner == getpid() && held.device == st.st_dev && held.inode == st.st_ino)
            return &held;
    }
    return nullptr;
}

// Looked at as a holder would take it, opened for reading and writing, so that a file this user
// may read but not write counts as the lock that cannot be made that it is, not as a free one.
// Never asked of a lock this process holds (HeldHere): closing the file would let go of it.
LockLook LookAtLock(const LockPlace& place) {
    if (place.error != 0) return UnusableLook(place.error, place.cause);
    // Only holders make the file: no file, no holder.
    const int fd = OpenLockFile(place, false);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return LockLook();
        return UnusableLook(error, FileErrorText(error));
    }
    const LockLook look = AskHolder(fd);
    close(fd);
    return look;
}

// A descriptor a restart handed over, as its word names it.
struct Inherited {
    int fd;
    dev_t device;
    ino_t inode;
};

// The lock descriptors the program this one was run in place of handed over (RestartProcess),
// each only when it is what the word says: named to this very process, and open on the file
// named. The word is removed, so that no program this one starts reads it; a descriptor named to
// another process, or open on something else, is not this code's to touch.
std::vector<Inherited> TakeInheritedLocks() {
    std::vector<Inherited> found;
    const char* word = std::getenv(kInheritedLocksWord);
    if (word == nullptr) return found;
    const std::string text = word;
    unsetenv(kInheritedLocksWord);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(at, end - at);
        at = end + 1;
        long long pid = 0, fd = -1;
        unsigned long long device = 0, inode = 0;
        char extra = 0;
        if (std::sscanf(entry.c_str(), "%lld:%lld:%llu:%llu%c", &pid, &fd, &device, &inode,
                        &extra) != 4)
            continue;
        if (pid != getpid() || fd < 0 || fd > INT_MAX) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<unsigned long long>(st.st_dev) != device ||
            static_cast<unsigned long long>(st.st_ino) != inode)
            continue;
        found.push_back(Inherited{static_cast<int>(fd), st.st_dev, st.st_ino});
    }
    return found;
}

// Remembers a descriptor that holds a place's lock.
void NoteHeld(const LockPlace& place, const std::string& name, int fd) {
    struct stat st {};
    (void)fstat(fd, &st);
    Held()[place.path] =
        HeldLock{fd, getpid(), name, st.st_dev, st.st_ino, !Keys().key.empty(), false};
}

// A lock a restart handed over is taken up by the first claim in the program run in its place:
// the descriptor, still holding the lock, is the one the claim would open (the same file at the
// lock's path) and goes on holding it, so that no other copy could take it in between. Any other
// handed over, or one that no longer holds its lock, is closed. True when taken up.
bool TakeUpInheritedLock(const LockPlace& place, const std::string& name) {
    const std::vector<Inherited> inherited = TakeInheritedLocks();
    if (inherited.empty()) return false;
    struct stat at {};
    const bool there =
        place.error == 0 && lstat(place.path.c_str(), &at) == 0 && S_ISREG(at.st_mode);
    bool taken = false;
    for (const Inherited& one : inherited) {
        if (!taken && there && one.device == at.st_dev && one.inode == at.st_ino &&
            SetLock(one.fd)) {
            (void)fcntl(one.fd, F_SETFD, FD_CLOEXEC);  // held by this program alone again
            NoteHeld(place, name, one.fd);
            taken = true;
            continue;
        }
        close(one.fd);
    }
    return taken;
}

// Takes the class's lock for this process, or tells what keeps it from it: free when this
// process holds it, whether it took it now or held it already. Looking and taking are one step,
// so two processes can never both find it free. A lock that cannot be made (a folder or a pipe in
// its place, a link, no access, a folder not the user's own) counts as held: a second copy must
// not run beside the first because the lock could not be had.
LockLook ClaimLocked(const LockPlace& place, const std::string& name) {
    ForgetForkedLocks();
    if (HeldLock* held = HeldHere(place)) {
        held->kept = false;
        return LockLook();
    }
    if (TakeUpInheritedLock(place, name)) return LockLook();
    if (place.error != 0) return UnusableLook(place.error, place.cause);
    // Not inherited by programs this one starts or runs in its place (only a restart hands it
    // over, by name), so a program started is not refused by the copy that started it.
    const int fd = OpenLockFile(place, true);
    if (fd < 0) {
        const int error = errno;
        return UnusableLook(error, FileErrorText(error));
    }
    const LockLook look = TakeLock(fd);
    if (look.state != LockLook::kFree) {
        close(fd);
        return look;
    }
    NoteHeld(place, name, fd);
    return look;
}

InstanceHolder HolderOf(const LockPlace& place, const LockLook& look) {
    return InstanceHolder{look.processId, place.path, look.error, look.cause};
}

// A test's own key keeps no file once its lock is let go of: they would pile up otherwise. The
// program's own key keeps its file, since removing a lock file another process may be opening
// could let two instances in. While kept for a restart, the lock is held on instead.
void LetGoLocked(std::map<std::string, HeldLock>::iterator it) {
    if (g_keepForRestart) {
        it->second.kept = true;
        return;
    }
    if (it->second.testKey) unlink(it->first.c_str());
    close(it->second.fd);
    Held().erase(it);
}

// Whether a place's lock is held by another process (or cannot be had), looking only.
LockLook LookElsewhere(const LockPlace& place) {
    ForgetForkedLocks();
    if (HeldHere(place) != nullptr) return LockLook();  // held by this process
    return LookAtLock(place);
}

// Locks a process still holds as it exits (windows never destroyed) are let go of as if
// released; the system would let go of the lock itself, but not remove a test key's file.
struct LetGoAtExit {
    ~LetGoAtExit() {
        // A thread caught in the middle of a lock call as the process ends must not hold up
        // its end: the files are then left.
        std::unique_lock<std::mutex> lock(g_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        g_keepForRestart = false;
        for (auto it = Held().begin(); it != Held().end();) {
            auto next = std::next(it);
            if (it->second.owner == getpid()) LetGoLocked(it);
            it = next;
        }
    }
} g_letGoAtExit;

}  // namespace

namespace detail {

bool InstanceHeldElsewhere(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // A lock that cannot be had (a folder or a pipe in its place, a link, no access, a folder
    // not the user's own) counts as held: a second copy must not run beside the first because
    // the lock could not be had.
    return LookElsewhere(PlaceLocked(className)).state != LockLook::kFree;
}

void AcquireInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ClaimLocked(PlaceLocked(className), LockName(className));
}

void ReleaseInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ForgetForkedLocks();
    // By the class, not by where it lies: the process may have changed folders since it took it.
    const std::string name = LockName(className);
    for (auto it = Held().begin(); it != Held().end();) {
        auto next = std::next(it);
        if (it->second.name == name) LetGoLocked(it);
        it = next;
    }
}

void ResetInstanceControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Keys().key = Keys().defaultKey;
}

std::string HandOverInstanceLocks() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ForgetForkedLocks();
    std::string word;
    for (const auto& entry : Held()) {
        const HeldLock& held = entry.second;
        // Kept open through the program run in place of this one, and named to it.
        if (fcntl(held.fd, F_SETFD, 0) != 0) continue;
        if (!word.empty()) word += ',';
        word += std::to_string(getpid()) + ":" + std::to_string(held.fd) + ":" +
                std::to_string(static_cast<unsigned long long>(held.device)) + ":" +
                std::to_string(static_cast<unsigned long long>(held.inode));
    }
    return word;
}

const char* InheritedInstanceLocksWord() {
    return kInheritedLocksWord;
}

void TakeBackInstanceLocks() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keepForRestart = false;
    for (auto it = Held().begin(); it != Held().end();) {
        auto next = std::next(it);
        (void)fcntl(it->second.fd, F_SETFD, FD_CLOEXEC);
        if (it->second.kept) LetGoLocked(it);
        it = next;
    }
}

}  // namespace detail

void KeepInstanceLocksForRestart() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keepForRestart = true;
}

bool FindInstanceHolder(const char* className, InstanceHolder* holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LockPlace place = PlaceLocked(className);
    const LockLook look = LookElsewhere(place);
    if (look.state == LockLook::kFree) return false;
    if (holder != nullptr) *holder = HolderOf(place, look);
    return true;
}

bool ClaimInstanceLock(const char* className, InstanceHolder* holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LockPlace place = PlaceLocked(className);
    const LockLook look = ClaimLocked(place, LockName(className));
    if (look.state == LockLook::kFree) return true;
    if (holder != nullptr) *holder = HolderOf(place, look);
    return false;
}

void LetGoOfInstanceLock(const char* className) {
    detail::ReleaseInstanceLock(className);
}

namespace testing {

void SetInstanceLockKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Keys().key = key;
}

void SetDefaultInstanceLockKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Keys().defaultKey = key;
    Keys().key = key;
}

std::string DefaultInstanceLockKey() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Keys().defaultKey;
}

void UsePrivateInstanceLockKey() {
    SetInstanceLockKey("pid" + std::to_string(GetCurrentProcessId()));
}

std::string InstanceLockPath(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return PlaceLocked(className).path;
}

}  // namespace testing
}  // namespace plat
