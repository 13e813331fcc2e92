// Single instance across processes: a lock file per window class, held while this process
// has the class's windows, in the system's runtime directory. The holder writes its process id
// into the file, so a copy that is refused can say which process to look for.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

std::mutex g_mutex;
std::string g_key;                  // empty: the class name alone
std::map<std::string, int> g_held;  // lock path -> open descriptor

std::string RuntimeDirectory() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir != nullptr && *dir != '\0' && access(dir, W_OK) == 0) return dir;
    return "/tmp";
}

std::string PathLocked(const char* className) {
    std::string name = g_key.empty() ? std::string() : g_key + ".";
    name += detail::LowerAscii(className);
    for (char& c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '-' && c != '_') c = '_';
    }
    return RuntimeDirectory() + "/tessra-instance-" + name + ".lock";
}

// The lock file through the regular-file door, never through a link: in /tmp, where the lock
// lies when there is no runtime directory, anyone could put a link there to a file of the user's
// that the holder would then cut and write its process id into.
int OpenLockFile(const std::string& path, int flags) {
    return OpenRegularFile(path, flags | O_NOFOLLOW, 0600);
}

}  // namespace

namespace detail {

bool InstanceHeldElsewhere(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string path = PathLocked(className);
    if (g_held.count(path) != 0) return false;  // held by this process
    // Only holders make the file: no file, no holder. A lock that cannot be looked at (a folder
    // or a pipe in its place, a link, no access) counts as held: a second copy must not run
    // beside the first because the lock could not be had.
    int fd = OpenLockFile(path, O_RDWR);
    if (fd < 0) return errno != ENOENT;
    bool busy = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);  // also lets go of the lock when it was free
    return busy;
}

void AcquireInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string path = PathLocked(className);
    if (g_held.count(path) != 0) return;
    // Not inherited by programs this one starts or runs in its place, so a restart is not refused
    // by the copy it restarts from.
    int fd = OpenLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    g_held[path] = fd;
    // Only the holder writes, and only while it holds the lock. The id is for messages alone: a
    // reader that comes before it is written, or a file that cannot take it, just has none.
    const std::string id = std::to_string(getpid()) + "\n";
    const bool written = ftruncate(fd, 0) == 0 &&
                         pwrite(fd, id.data(), id.size(), 0) == static_cast<ssize_t>(id.size());
    (void)written;
}

void ReleaseInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string path = PathLocked(className);
    auto it = g_held.find(path);
    if (it == g_held.end()) return;
    // Files of a test's own key would pile up otherwise; the program's own key keeps its file,
    // since removing a lock file another process may be opening could let two instances in.
    if (!g_key.empty()) unlink(path.c_str());
    close(it->second);
    g_held.erase(it);
}

void ResetInstanceControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_key.clear();
}

}  // namespace detail

bool FindInstanceHolder(const char* className, InstanceHolder* holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string path = PathLocked(className);
    if (g_held.count(path) != 0) return false;
    if (holder != nullptr) *holder = InstanceHolder{0, path, 0};
    int fd = OpenLockFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        if (holder != nullptr) holder->lockError = errno;
        return true;
    }
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        close(fd);  // free: nobody holds it
        return false;
    }
    if (errno != EWOULDBLOCK) {
        if (holder != nullptr) holder->lockError = errno;
        close(fd);
        return true;
    }
    char text[24] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    close(fd);
    if (holder != nullptr) {
        char* end = nullptr;
        const long id = n > 0 ? std::strtol(text, &end, 10) : 0;
        holder->processId = id > 0 && end != text && *end == '\n' ? static_cast<DWORD>(id) : 0;
    }
    return true;
}

namespace testing {

void SetInstanceLockKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_key = key;
}

void UsePrivateInstanceLockKey() {
    SetInstanceLockKey("pid" + std::to_string(GetCurrentProcessId()));
}

std::string InstanceLockPath(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return PathLocked(className);
}

}  // namespace testing
}  // namespace plat
