// Single instance across processes: a lock file per window class and folder the program runs in
// (the game folder, whose files a copy reads and writes), held while this process has the
// class's windows, or from the moment it claims the class before making any (the engine does, in
// one step: the first copy to take the lock runs, and no two copies can both find it free). It
// lies in the user's own folder (~/.cache/tessra under the home the user database gives), the
// same whatever session or runtime folder a copy has, and only while no other user could change
// that folder or any on the way to it: never where anyone could make the file first and so keep
// the program from starting, or remove it and so let a second copy in. The holder writes its
// process id into the file, so a copy that is refused can say which process to look for.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>

#include "platform/win/file.h"
#include "platform/win/internal.h"
#include "platform/win/testing.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace plat {
namespace {

struct HeldLock {
    int fd;
    pid_t owner;       // a child forked after the lock was taken holds no lock of its own
    std::string name;  // the key and class it was taken for (LockName)
};

std::mutex g_mutex;
std::string g_key;                       // empty: the class name alone
std::string g_defaultKey;                // what Reset goes back to
std::map<std::string, HeldLock> g_held;  // lock path -> open descriptor

// Where a class's lock lies, or why no lock can be made there.
struct LockPlace {
    std::string path;
    int error = 0;      // the system's error number; 0 when the folder is usable
    std::string cause;  // with error, in words
};

LockPlace Unusable(LockPlace place, int error, std::string cause) {
    place.error = error;
    place.cause = std::move(cause);
    return place;
}

// The folder the locks lie in (detail::UserOwnFolder): one of the user's own, the same in every
// session, that no other user could change (a lock in a folder others may write in could be made,
// or removed, by another).
LockPlace LockFolder() {
    LockPlace place;
    std::string why;
    place.path = detail::UserOwnFolder(&place.error, &why);
    if (place.error != 0) return Unusable(place, place.error, std::move(why));
    return place;
}

// A class's lock guards the files of the folder the program runs in (the game folder): its name
// holds that folder's identity (device and inode), whatever path or session it is reached by.
// The key and class a lock is taken for, as its file name holds them.
std::string LockName(const char* className) {
    std::string name = g_key.empty() ? std::string() : g_key + ".";
    name += detail::LowerAscii(className);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_') c = '_';
    }
    return name;
}

LockPlace PlaceLocked(const char* className) {
    const std::string name = LockName(className);
    LockPlace place = LockFolder();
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

// The lock file through the regular-file door, never through a link: the holder would cut and
// write its process id into the file a link named.
int OpenLockFile(const std::string& path, int flags) {
    return OpenRegularFile(path, flags | O_NOFOLLOW, 0600);
}

// What stands at a lock: free, held by another process (with its id, 0 when unread), or
// unusable (with the cause).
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

// Takes the lock on an open lock file if no other holds it: free then, and this descriptor holds
// it until it is closed.
LockLook TakeLock(int fd) {
    LockLook look;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return look;
    const int error = errno;
    if (error != EWOULDBLOCK) return UnusableLook(error, FileErrorText(error));
    char text[24] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    char* end = nullptr;
    const long id = n > 0 ? std::strtol(text, &end, 10) : 0;
    look.state = LockLook::kHeld;
    look.processId = id > 0 && end != text && *end == '\n' ? static_cast<DWORD>(id) : 0;
    return look;
}

// Looked at as a holder would take it, opened for reading and writing, so that a file this user
// may read but not write counts as the lock that cannot be made that it is, not as a free one.
LockLook LookAtLock(const LockPlace& place) {
    if (place.error != 0) return UnusableLook(place.error, place.cause);
    // Only holders make the file: no file, no holder.
    const int fd = OpenLockFile(place.path, O_RDWR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) return LockLook();
        return UnusableLook(error, FileErrorText(error));
    }
    const LockLook look = TakeLock(fd);
    close(fd);  // when it was free, closing lets go of it again
    return look;
}

// Takes the class's lock for this process, or tells what keeps it from it: free when this
// process holds it, whether it took it now or held it already. Looking and taking are one step,
// so two processes can never both find it free. A lock that cannot be made (a folder or a pipe in
// its place, a link, no access, a folder not the user's own) counts as held: a second copy must
// not run beside the first because the lock could not be had.
LockLook ClaimLocked(const LockPlace& place, const std::string& name) {
    if (place.error != 0) return UnusableLook(place.error, place.cause);
    auto it = g_held.find(place.path);
    if (it != g_held.end()) {
        if (it->second.owner == getpid()) return LockLook();
        // Inherited by a fork from the process that took it, which still holds it by the same
        // open file: this process holds no lock of its own, and asks afresh.
        close(it->second.fd);
        g_held.erase(it);
    }
    // Not inherited by programs this one starts or runs in its place, so a restart is not refused
    // by the copy it restarts from.
    const int fd = OpenLockFile(place.path, O_RDWR | O_CREAT);
    if (fd < 0) {
        const int error = errno;
        return UnusableLook(error, FileErrorText(error));
    }
    const LockLook look = TakeLock(fd);
    if (look.state != LockLook::kFree) {
        close(fd);
        return look;
    }
    g_held[place.path] = HeldLock{fd, getpid(), name};
    // Only the holder writes, and only while it holds the lock. The id is for messages alone: a
    // reader that comes before it is written, or a file that cannot take it, just has none.
    const std::string id = std::to_string(getpid()) + "\n";
    const bool written = ftruncate(fd, 0) == 0 &&
                         pwrite(fd, id.data(), id.size(), 0) == static_cast<ssize_t>(id.size());
    (void)written;
    return look;
}

InstanceHolder HolderOf(const LockPlace& place, const LockLook& look) {
    return InstanceHolder{look.processId, place.path, look.error, look.cause};
}

// A test's own key keeps no file once its lock is let go of: they would pile up otherwise. The
// program's own key keeps its file, since removing a lock file another process may be opening
// could let two instances in.
void LetGoLocked(std::map<std::string, HeldLock>::iterator it) {
    if (!g_key.empty()) unlink(it->first.c_str());
    close(it->second.fd);
    g_held.erase(it);
}

// Locks a process still holds as it exits (windows never destroyed) are let go of as if
// released; the system would let go of the lock itself, but not remove a test key's file.
struct LetGoAtExit {
    ~LetGoAtExit() {
        // A thread caught in the middle of a lock call as the process ends must not hold up
        // its end: the files are then left.
        std::unique_lock<std::mutex> lock(g_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        for (auto it = g_held.begin(); it != g_held.end();) {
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
    const LockPlace place = PlaceLocked(className);
    if (g_held.count(place.path) != 0) return false;  // held by this process
    // A lock that cannot be had (a folder or a pipe in its place, a link, no access, a folder
    // not the user's own) counts as held: a second copy must not run beside the first because
    // the lock could not be had.
    return LookAtLock(place).state != LockLook::kFree;
}

void AcquireInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ClaimLocked(PlaceLocked(className), LockName(className));
}

void ReleaseInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // By the class, not by where it lies: the process may have changed folders since it took it.
    const std::string name = LockName(className);
    for (auto it = g_held.begin(); it != g_held.end();) {
        auto next = std::next(it);
        if (it->second.name == name) {
            if (it->second.owner != getpid()) {
                // Inherited by a fork: the process that took it still holds it, and keeps its
                // file.
                close(it->second.fd);
                g_held.erase(it);
            } else {
                LetGoLocked(it);
            }
        }
        it = next;
    }
}

void ResetInstanceControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_key = g_defaultKey;
}

}  // namespace detail

bool FindInstanceHolder(const char* className, InstanceHolder* holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LockPlace place = PlaceLocked(className);
    if (g_held.count(place.path) != 0) return false;
    const LockLook look = LookAtLock(place);
    if (holder != nullptr) *holder = HolderOf(place, look);
    return look.state != LockLook::kFree;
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
    g_key = key;
}

void SetDefaultInstanceLockKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_defaultKey = key;
    g_key = key;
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
