// Whether the process's resident memory, and the C library's heap figures, are the program's
// own: the sanitizers bring their own allocator, add shadow memory for what the program writes
// and keep freed blocks back, so those figures say nothing under them. And the two figures read:
// the resident size and its high-water mark, which can be set back to the size of the moment.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tessra_test {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
inline int64_t StatusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, field.size(), field) == 0) return std::stoll(line.substr(field.size()));
    }
    return -1;
}

// Sets the resident high-water mark ("VmHWM:") back to the present size; false where the system
// does not let it.
inline bool ResetResidentPeak() {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    return static_cast<bool>(reset.flush());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentMemoryIsTheProgramsOwn = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentMemoryIsTheProgramsOwn = false;
#else
constexpr bool kResidentMemoryIsTheProgramsOwn = true;
#endif
#else
constexpr bool kResidentMemoryIsTheProgramsOwn = true;
#endif

}  // namespace tessra_test
