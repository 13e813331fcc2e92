// Another copy of the program for the one-copy lock's tests: a child process that claims the
// lock (under the key the test set) and holds it until the object ends; a holder the system
// cannot name; and the question another copy asks.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/win/window.h"

namespace tessra_test {

class OtherCopy {
public:
    // `become` runs in the child first: another user, another home.
    explicit OtherCopy(const char* className, const std::function<void()>& become = {}) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            if (become) become();
            const bool holds = plat::ClaimInstanceLock(className, nullptr);
            char byte = holds ? 'y' : 'n';
            // Holds on until the parent closes the pipe, then lets go as a copy that ends does
            // (a test key's folder goes with it).
            if (write(ready[1], &byte, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(2);
            if (holds) plat::LetGoOfInstanceLock(className);
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char byte = 0;
        holds_ = pid_ > 0 && read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
    }
    ~OtherCopy() {
        close(release_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    OtherCopy(const OtherCopy&) = delete;
    OtherCopy& operator=(const OtherCopy&) = delete;

    // Whether it took the lock; its process id.
    bool Holds() const { return holds_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool holds_ = false;
};

// A folder's lock held by a process the system cannot name: a child takes it, forks a process
// that inherits the open folder, and ends; the lock stays with the description the grandchild
// holds, and the system names no running process as its taker. Held until the object ends.
class UnnamedHolder {
public:
    explicit UnnamedHolder(const std::string& folder) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        const pid_t taker = fork();
        if (taker == 0) {
            close(ready[0]);
            close(release_[1]);
            const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(2);
            if (fork() != 0) _exit(0);  // the taker ends; its child holds on
            char byte = 'y';
            if (write(ready[1], &byte, 1) != 1 || read(release_[0], &byte, 1) < 0) _exit(3);
            flock(fd, LOCK_UN);
            byte = 'd';
            _exit(write(ready[1], &byte, 1) == 1 ? 0 : 4);
        }
        close(ready[1]);
        close(release_[0]);
        if (taker > 0) waitpid(taker, nullptr, 0);
        said_ = ready[0];
        char byte = 0;
        holds_ = taker > 0 && read(said_, &byte, 1) == 1 && byte == 'y';
    }
    ~UnnamedHolder() {
        // Waits until the holder has let go: it is no child of this process to wait for.
        close(release_[1]);
        char byte = 0;
        if (holds_) (void)read(said_, &byte, 1);
        close(said_);
    }
    UnnamedHolder(const UnnamedHolder&) = delete;
    UnnamedHolder& operator=(const UnnamedHolder&) = delete;

    bool Holds() const { return holds_; }

private:
    int release_[2] = {-1, -1};
    int said_ = -1;
    bool holds_ = false;
};

// Whether the one-copy lock (under the key the test set, in the folder this process runs in) is
// held by `holder`, as another copy finds it: asked from a process of its own, since this one
// sees no holder but itself.
inline bool OneCopyLockHeldBy(pid_t holder) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        plat::InstanceHolder found;
        const bool held = plat::FindInstanceHolder("D123987X", &found) &&
                          found.processId == static_cast<plat::DWORD>(holder);
        _exit(held ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tessra_test
