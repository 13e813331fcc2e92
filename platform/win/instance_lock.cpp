// Single instance across processes: one lock per game folder (the folder the program runs in),
// held while this process has windows of a class that claimed it, or from the moment it claims a
// class before making any (the engine does, in one step: the first copy to take the lock runs,
// and no two copies can both find it free). The lock is the system's flock on the folder itself,
// taken through a descriptor of the folder opened for reading. Such a lock belongs to that open
// description, not to the process, so no other descriptor the program opens or closes, by any
// name or link, lets go of it; a folder cannot be hard-linked, nor removed or replaced while a
// copy runs in it; and every user who may open the folder meets the same lock, whether or not
// they may write in it, so it covers every file the game keeps there, userdata included. It ends
// when its description does (the process ends, however it ends) or passes through a restart's
// exec, named to the program run in its place. /proc/locks names the process that took it.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// A folder whose lock this process holds, and the classes that claimed it: they share the one
// descriptor, which is let go of as the last of them lets go.
struct HeldFolder {
    int fd;
    pid_t owner;  // a child forked after the lock was taken holds no lock of its own
    dev_t device;
    ino_t inode;
    std::string path;  // as it was when taken: a key's folder is removed by it
    bool keyFolder;    // made for a test's key: removed as it is let go of
    // Class (lower case) -> let go of while kept for a restart: held on for the program to come.
    std::map<std::string, bool> classes;
};

std::mutex g_mutex;
bool g_keepForRestart = false;  // KeepInstanceLocksForRestart

// The key a lock is taken under and the one Reset goes back to. Made on first use, so that a
// test program's environment may set them from its own initialiser, whichever runs first, and
// never destroyed, as the locks are let go of at exit after other objects are gone.
struct LockKeys {
    std::string key;  // empty: the game folder itself
    std::string defaultKey;
};
LockKeys& Keys() {
    static LockKeys* keys = new LockKeys;
    return *keys;
}

std::vector<HeldFolder>& Held() {
    static auto* held = new std::vector<HeldFolder>;
    return *held;
}

// The word through which a restart names the lock descriptors it hands to the program run in its
// place: "<process>:<descriptor>:<device>:<inode>", comma-separated.
constexpr char kInheritedLocksWord[] = "TESSRA_INSTANCE_LOCKS";

// The folder whose lock a claim takes: the game folder itself, or, under a test's key, a folder
// of the key's own made in it, so that test programs running side by side in one folder never
// meet. Taken the same way either way.
struct LockPlace {
    std::string path;  // as said to the user: absolute where the working folder is known
    std::string name;  // as opened, relative to the working folder
    bool keyFolder = false;
};

LockPlace PlaceLocked() {
    LockPlace place;
    char here[PATH_MAX];
    const bool known = getcwd(here, sizeof here) != nullptr && here[0] == '/';
    const std::string folder = known ? here : ".";
    const std::string& key = Keys().key;
    if (key.empty()) {
        place.path = folder;
        place.name = ".";
        return place;
    }
    place.name = "tessra-instance-" + key;
    for (size_t i = std::strlen("tessra-instance-"); i < place.name.size(); ++i) {
        char& c = place.name[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    }
    place.path = (folder == "/" ? folder : folder + "/") + place.name;
    place.keyFolder = true;
    return place;
}

// The place's folder, opened for reading (all a lock needs, so a user who may not write the
// folder takes it too) as a descriptor above the standard three (a restart hands over only such)
// that no program started inherits. A key's folder is made where missing when asked (for this
// user alone), and never taken through a link or for anything but a folder (errno says: ELOOP,
// ENOTDIR).
int OpenLockFolder(const LockPlace& place, bool make) {
    if (place.keyFolder && make && mkdir(place.name.c_str(), 0700) != 0 && errno != EEXIST)
        return -1;
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | (place.keyFolder ? O_NOFOLLOW : 0);
    int fd;
    do {
        fd = open(place.name.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A link is no folder to the system; it is said as the link it is.
        struct stat st {};
        if (errno == ENOTDIR && lstat(place.name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        return -1;
    }
    if (fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    close(fd);
    errno = error;
    return moved;
}

// One line of the system's list of locks (/proc/locks, or a descriptor's "lock:" lines in
// /proc/self/fdinfo): a flock, whether it is exclusive, who took it and on what.
struct LockLine {
    bool flock = false;
    bool write = false;
    long long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
};

// "1: FLOCK  ADVISORY  WRITE 7469 fe:00:10952755 0 EOF"; a waiter's line ("1: -> FLOCK ...") is
// not a lock held. False for a line of no lock.
bool ParseLockLine(const char* text, LockLine* line) {
    const char* at = std::strchr(text, ':');
    if (at == nullptr) return false;
    ++at;
    while (*at == ' ' || *at == '\t') ++at;
    if (std::strncmp(at, "->", 2) == 0) return false;
    char kind[16], mode[16], access[16];
    if (std::sscanf(at, "%15s %15s %15s %lld %x:%x:%llu", kind, mode, access, &line->pid,
                    &line->major, &line->minor, &line->inode) != 7)
        return false;
    line->flock = std::strcmp(kind, "FLOCK") == 0;
    line->write = std::strcmp(access, "WRITE") == 0;
    return true;
}

bool SameFile(const LockLine& line, dev_t device, ino_t inode) {
    return line.major == major(device) && line.minor == minor(device) && line.inode == inode;
}

// Whether a process is running (another user's too).
bool Running(long long pid) {
    return pid > 0 && pid <= INT_MAX && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The flocks on a folder as /proc/locks lists them. It lists only locks whose taker runs in this
// process namespace (never one that has ended), so a lock held may be missing from it.
struct LocksSeen {
    bool exclusive = false;  // an exclusive flock: a copy holds the folder
    long long holder = 0;    // its taker, when running; 0 when none can be told
    bool shared = false;     // a shared one: a copy looking, for a moment
};

LocksSeen LocksOn(dev_t device, ino_t inode) {
    LocksSeen seen;
    FILE* list = std::fopen("/proc/locks", "re");
    if (list == nullptr) return seen;
    char text[256];
    while (std::fgets(text, sizeof text, list) != nullptr) {
        LockLine line;
        if (!ParseLockLine(text, &line) || !line.flock || !SameFile(line, device, inode)) continue;
        if (!line.write) {
            seen.shared = true;
            continue;
        }
        seen.exclusive = true;
        if (Running(line.pid)) seen.holder = line.pid;
    }
    std::fclose(list);
    return seen;
}

// Whether this process's descriptor is the one that holds an exclusive flock this process took:
// the system lists the locks of a descriptor's own open description in its fdinfo. A descriptor
// of the same folder opened elsewhere, or one whose lock another process took, does not.
bool HoldsOwnLock(int fd) {
    const std::string info = "/proc/self/fdinfo/" + std::to_string(fd);
    FILE* list = std::fopen(info.c_str(), "re");
    if (list == nullptr) return false;
    bool holds = false;
    char text[256];
    while (!holds && std::fgets(text, sizeof text, list) != nullptr) {
        LockLine line;
        holds = std::strncmp(text, "lock:", 5) == 0 && ParseLockLine(text + 5, &line) &&
                line.flock && line.write && line.pid == getpid();
    }
    std::fclose(list);
    return holds;
}

// What stands at a lock: free, held by another process (with its id, 0 when the system could not
// tell it), or unusable (with the cause).
struct LockLook {
    enum State { kFree, kHeld, kUnusable } state = kFree;
    DWORD processId = 0;
    int error = 0;
    std::string cause;
};

LockLook UnusableLook(int error) {
    LockLook look;
    look.state = LockLook::kUnusable;
    look.error = error;
    look.cause = FileErrorText(error);
    return look;
}

LockLook HeldBy(long long pid) {
    LockLook look;
    look.state = LockLook::kHeld;
    look.processId = pid > 0 ? static_cast<DWORD>(pid) : 0;
    return look;
}

// A claim that finds the lock taken asks the system's list who holds it. A shared lock there is
// a copy looking (LookAtLock), which lets go at once: the claim is tried again. So is one whose
// holder the list does not show (it may just have ended), a few times, before it counts as held
// by a holder that cannot be told.
constexpr int kTriesPastLookers = 1000;
constexpr int kTriesUnseen = 8;

// Takes the lock on an open folder for this process if no other description holds it.
LockLook TakeLock(int fd, dev_t device, ino_t inode) {
    int unseen = 0;
    for (int attempt = 0; attempt < kTriesPastLookers; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockLook();
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) return UnusableLook(error);
        const LocksSeen seen = LocksOn(device, inode);
        if (seen.exclusive) return HeldBy(seen.holder);
        if (!seen.shared && ++unseen >= kTriesUnseen) break;
        sched_yield();
    }
    return HeldBy(0);
}

// Locks inherited by a fork from the process that took them: that process still holds them, and
// this one holds none of its own. Their descriptors are closed, never unlocked: the open
// description, and the lock with it, is the other process's. (The engine forks nothing that goes
// on without an exec, and whatever it starts gets close-on-exec descriptors: no copy of the
// description outlives the process that holds it.)
void ForgetForkedLocks() {
    std::vector<HeldFolder>& held = Held();
    for (auto it = held.begin(); it != held.end();) {
        if (it->owner != getpid()) {
            close(it->fd);
            it = held.erase(it);
        } else {
            ++it;
        }
    }
}

// The place's folder as it stands now: its identity, false when there is none (or no folder).
bool PlaceIdentity(const LockPlace& place, struct stat* st) {
    return lstat(place.name.c_str(), st) == 0 && S_ISDIR(st->st_mode);
}

// The folder lock this process holds at a place, whatever path it took it by.
HeldFolder* HeldHere(const LockPlace& place) {
    struct stat st {};
    if (!PlaceIdentity(place, &st)) return nullptr;
    for (HeldFolder& held : Held()) {
        if (held.owner == getpid() && held.device == st.st_dev && held.inode == st.st_ino)
            return &held;
    }
    return nullptr;
}

// Whether a place's lock is held by another process (or cannot be had), looking only. The
// system's list is read first; only where it shows no holder is the lock tried, shared (so that
// lookers never keep each other out, and a claim that meets one tries again), and let go of at
// once.
LockLook LookAtLock(const LockPlace& place) {
    const int fd = OpenLockFolder(place, false);
    if (fd < 0) {
        const int error = errno;
        // Only claims make a key's folder: no folder, no holder.
        if (error == ENOENT && place.keyFolder) return LockLook();
        return UnusableLook(error);
    }
    struct stat st {};
    LockLook look;
    if (fstat(fd, &st) != 0) {
        look = UnusableLook(errno);
    } else {
        LocksSeen seen = LocksOn(st.st_dev, st.st_ino);
        int tried = 0;
        if (!seen.exclusive) {
            do {
                tried = flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : errno;
            } while (tried == EINTR);
            if (tried == 0) {
                flock(fd, LOCK_UN);
            } else if (tried == EWOULDBLOCK) {
                seen = LocksOn(st.st_dev, st.st_ino);
                seen.exclusive = true;  // held, whether or not the list shows by whom
            }
        }
        if (tried != 0 && tried != EWOULDBLOCK) {
            look = UnusableLook(tried);
        } else if (seen.exclusive && seen.holder != getpid()) {
            // This process's own lock, on a descriptor a restart handed over that no claim has
            // taken up yet, is no other copy.
            look = HeldBy(seen.holder);
        }
    }
    close(fd);
    return look;
}

// A descriptor a restart handed over, as its word names it.
struct Inherited {
    int fd;
    dev_t device;
    ino_t inode;
};

// The descriptors the word names to this very process, above the standard three. The word is
// removed, so that no program this one starts reads it. Nothing is done to any descriptor here.
std::vector<Inherited> ReadInheritedWord() {
    std::vector<Inherited> named;
    const char* word = std::getenv(kInheritedLocksWord);
    if (word == nullptr) return named;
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
        if (pid != getpid() || fd <= 2 || fd > INT_MAX) continue;
        named.push_back(
            Inherited{static_cast<int>(fd), static_cast<dev_t>(device), static_cast<ino_t>(inode)});
    }
    return named;
}

void NoteHeld(const LockPlace& place, const std::string& className, int fd, const struct stat& st) {
    HeldFolder held{fd, getpid(), st.st_dev, st.st_ino, place.path, place.keyFolder, {}};
    held.classes[className] = false;
    Held().push_back(std::move(held));
}

// The lock a restart handed over is taken up by the first claim in the program run in its place,
// so that no other copy could take it in between: a descriptor named to this process, above the
// standard three, open on a folder (the one the word names) whose exclusive flock this process
// took and that very description holds. Anything else named is not the program's and is left
// open and untouched. One that is the program's but not of the place claimed (a folder left
// behind) is closed. True when taken up.
bool TakeUpInheritedLock(const LockPlace& place, const std::string& className) {
    const std::vector<Inherited> named = ReadInheritedWord();
    if (named.empty()) return false;
    struct stat here {};
    const bool there = PlaceIdentity(place, &here);
    bool taken = false;
    for (const Inherited& one : named) {
        struct stat st {};
        if (fstat(one.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != one.device ||
            st.st_ino != one.inode || !HoldsOwnLock(one.fd))
            continue;
        // Already this description's, so taking it again changes nothing and cannot fail while
        // it holds; another description could not have it meanwhile.
        if (!taken && there && st.st_dev == here.st_dev && st.st_ino == here.st_ino &&
            flock(one.fd, LOCK_EX | LOCK_NB) == 0) {
            (void)fcntl(one.fd, F_SETFD, FD_CLOEXEC);  // held by this program alone again
            NoteHeld(place, className, one.fd, st);
            taken = true;
            continue;
        }
        close(one.fd);
    }
    return taken;
}

// A key's folder, its lock taken, must still be the one at its name: a copy letting go removes
// it (holding the lock as it does), and a lock on a removed folder keeps out no one.
bool StillAtItsName(const LockPlace& place, const struct stat& taken) {
    struct stat now {};
    return !place.keyFolder ||
           (PlaceIdentity(place, &now) && now.st_dev == taken.st_dev && now.st_ino == taken.st_ino);
}

// Takes the place's lock for this process, or tells what keeps it from it: free when this
// process holds it, whether it took it now or held it already. Looking and taking are one step,
// so two processes can never both find it free. A lock that cannot be taken (a folder that
// cannot be opened; for a key, a file or a link in its place) counts as held: a second copy must
// not run beside the first because the lock could not be had.
LockLook ClaimLocked(const LockPlace& place, const std::string& className) {
    ForgetForkedLocks();
    if (HeldFolder* held = HeldHere(place)) {
        held->classes[className] = false;
        return LockLook();
    }
    if (TakeUpInheritedLock(place, className)) return LockLook();
    for (int attempt = 0; attempt < kTriesUnseen; ++attempt) {
        const int fd = OpenLockFolder(place, true);
        if (fd < 0) return UnusableLook(errno);
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            const int error = errno;
            close(fd);
            return UnusableLook(error);
        }
        const LockLook look = TakeLock(fd, st.st_dev, st.st_ino);
        if (look.state != LockLook::kFree) {
            close(fd);
            return look;
        }
        if (!StillAtItsName(place, st)) {
            close(fd);
            continue;
        }
        NoteHeld(place, className, fd, st);
        return look;
    }
    return UnusableLook(ENOENT);
}

InstanceHolder HolderOf(const LockPlace& place, const LockLook& look) {
    return InstanceHolder{look.processId, place.path, look.error, look.cause};
}

// Lets go of a folder's lock: a test key's folder is removed first, while the lock still keeps
// other copies from taking it, and only while it is the one at its name. The next entry.
std::vector<HeldFolder>::iterator ReleaseFolder(std::vector<HeldFolder>::iterator it) {
    if (it->keyFolder) {
        struct stat st {};
        if (lstat(it->path.c_str(), &st) == 0 && st.st_dev == it->device && st.st_ino == it->inode)
            rmdir(it->path.c_str());
    }
    flock(it->fd, LOCK_UN);
    close(it->fd);
    return Held().erase(it);
}

// Lets go of the folders no class holds any longer.
void ReleaseUnclaimed() {
    std::vector<HeldFolder>& held = Held();
    for (auto it = held.begin(); it != held.end();)
        it = it->classes.empty() ? ReleaseFolder(it) : std::next(it);
}

// Whether a place's lock is held by another process (or cannot be had), looking only.
LockLook LookElsewhere(const LockPlace& place) {
    ForgetForkedLocks();
    if (HeldHere(place) != nullptr) return LockLook();  // held by this process
    return LookAtLock(place);
}

// Locks a process still holds as it exits (windows never destroyed) are let go of as if
// released; the system would let go of the lock itself, but not remove a test key's folder.
struct LetGoAtExit {
    ~LetGoAtExit() {
        // A thread caught in the middle of a lock call as the process ends must not hold up
        // its end: the folders are then left.
        std::unique_lock<std::mutex> lock(g_mutex, std::try_to_lock);
        if (!lock.owns_lock()) return;
        g_keepForRestart = false;
        ForgetForkedLocks();
        for (HeldFolder& held : Held()) held.classes.clear();
        ReleaseUnclaimed();
    }
} g_letGoAtExit;

}  // namespace

namespace detail {

bool InstanceHeldElsewhere(const char* className) {
    (void)className;  // one lock per folder, whichever class asks
    std::lock_guard<std::mutex> lock(g_mutex);
    // A lock that cannot be had counts as held: a second copy must not run beside the first
    // because the lock could not be had.
    return LookElsewhere(PlaceLocked()).state != LockLook::kFree;
}

void AcquireInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ClaimLocked(PlaceLocked(), LowerAscii(className));
}

void ReleaseInstanceLock(const char* className) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ForgetForkedLocks();
    // By the class, not by where it lies: the process may have changed folders since it took it.
    // While kept for a restart, held on instead.
    const std::string name = LowerAscii(className);
    for (HeldFolder& held : Held()) {
        const auto found = held.classes.find(name);
        if (found == held.classes.end()) continue;
        if (g_keepForRestart) {
            found->second = true;
        } else {
            held.classes.erase(found);
        }
    }
    ReleaseUnclaimed();
}

void ResetInstanceControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Keys().key = Keys().defaultKey;
}

std::string HandOverInstanceLocks() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ForgetForkedLocks();
    std::string word;
    for (const HeldFolder& held : Held()) {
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
    ForgetForkedLocks();
    for (HeldFolder& held : Held()) {
        (void)fcntl(held.fd, F_SETFD, FD_CLOEXEC);
        for (auto it = held.classes.begin(); it != held.classes.end();)
            it = it->second ? held.classes.erase(it) : std::next(it);
    }
    ReleaseUnclaimed();
}

}  // namespace detail

void KeepInstanceLocksForRestart() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_keepForRestart = true;
}

bool FindInstanceHolder(const char* className, InstanceHolder* holder) {
    (void)className;  // one lock per folder, whichever class asks
    std::lock_guard<std::mutex> lock(g_mutex);
    const LockPlace place = PlaceLocked();
    const LockLook look = LookElsewhere(place);
    if (look.state == LockLook::kFree) return false;
    if (holder != nullptr) *holder = HolderOf(place, look);
    return true;
}

bool ClaimInstanceLock(const char* className, InstanceHolder* holder) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const LockPlace place = PlaceLocked();
    const LockLook look = ClaimLocked(place, detail::LowerAscii(className));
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
    (void)className;
    std::lock_guard<std::mutex> lock(g_mutex);
    return PlaceLocked().path;
}

}  // namespace testing
}  // namespace plat
