// Waiting in a test for what another thread or process does: the condition is polled until it
// holds. The bound only keeps a fault from hanging the run; it is far beyond what any load
// makes of a wait, so a busy machine never decides the verdict.
#pragma once

#include <chrono>
#include <thread>

namespace tessra_test {

inline constexpr std::chrono::milliseconds kGenerousWait{60000};

// True once the condition holds; false only when it still does not after the bound.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = kGenerousWait) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tessra_test
