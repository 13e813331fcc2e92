// Whether the process's resident memory, and the C library's heap figures, are the program's
// own: the sanitizers bring their own allocator, add shadow memory for what the program writes
// and keep freed blocks back, so those figures say nothing under them.
#pragma once

namespace tessra_test {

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
