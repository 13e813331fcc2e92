#include "tests/game/harness/watchdog.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velmora_test {
namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

Watchdog::Watchdog(Settings settings)
    : settings_(std::move(settings)), due_(std::chrono::steady_clock::now() + settings_.bound) {
    if (settings_.catchTermination) {
        // Blocked here, so every thread started from now on has them blocked too and only the
        // watchdog takes them.
        const sigset_t set = TerminationSignals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
    }
    thread_ = std::thread([this] { Watch(); });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Watchdog::Kick() {
    std::lock_guard<std::mutex> lock(mutex_);
    due_ = std::chrono::steady_clock::now() + settings_.bound;
}

void Watchdog::Watch() {
    const sigset_t signals = TerminationSignals();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (std::chrono::steady_clock::now() >= due_) {
            lock.unlock();
            Report("no progress for " + std::to_string(settings_.bound.count()) + " s", 1);
        }
        if (!settings_.catchTermination) {
            changed_.wait_until(lock, due_);
            continue;
        }
        lock.unlock();
        const timespec step{0, 200 * 1000 * 1000};
        const int signal = sigtimedwait(&signals, nullptr, &step);
        if (signal > 0)
            Report(signal == SIGTERM ? "ended by SIGTERM" : "ended by SIGINT", 128 + signal);
        lock.lock();
    }
}

void Watchdog::Report(const std::string& why, int exitCode) {
    const std::string what = settings_.describe ? settings_.describe() : std::string();
    std::fprintf(stderr, "%s: %s; %s\n", settings_.name.c_str(), why.c_str(), what.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    // No exit handlers: the threads that stopped the run still hold what they would destroy.
    std::_Exit(exitCode);
}

}  // namespace velmora_test
