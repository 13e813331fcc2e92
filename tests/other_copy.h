// Another copy of the program for the one-copy lock's tests: a child process that claims a window
// class's lock (under the key the test set) and holds it until the object ends.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win/window.h"

namespace tessra_test {

class OtherCopy {
public:
    explicit OtherCopy(const char* className) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            const bool holds = plat::ClaimInstanceLock(className, nullptr);
            char byte = holds ? 'y' : 'n';
            // Holds on until the parent closes the pipe, then lets go as a copy that ends does
            // (a test key's file goes with it).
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

}  // namespace tessra_test
