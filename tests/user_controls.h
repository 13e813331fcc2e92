// What a test changes of its process's surroundings for a while: an environment word, and the
// user this thread looks at files as. Each is put back as its object ends.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tessra_test {

// An environment word set (or, with null, removed) for as long as it lives.
class EnvironmentWord {
public:
    EnvironmentWord(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvironmentWord() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
    EnvironmentWord(const EnvironmentWord&) = delete;
    EnvironmentWord& operator=(const EnvironmentWord&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// This thread looks at files as a user who may read what is readable to all and write nothing
// of root's: as root, through the file-system user id of nobody (this thread's alone); anyone
// else is such a user already for a file of mode 0444.
class AsUserWithoutWrite {
public:
    static constexpr uid_t kNobody = 65534;
    AsUserWithoutWrite() : root_(geteuid() == 0) {
        if (root_) setfsuid(kNobody);
    }
    ~AsUserWithoutWrite() {
        if (root_) setfsuid(0);
    }
    AsUserWithoutWrite(const AsUserWithoutWrite&) = delete;
    AsUserWithoutWrite& operator=(const AsUserWithoutWrite&) = delete;

private:
    bool root_;
};

}  // namespace tessra_test
