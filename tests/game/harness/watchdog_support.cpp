#include "tests/game/harness/watchdog.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace velmora_test {
namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Every thread's stack, written to standard error by gdb when the machine has it, so that a run
// that stopped says where each thread stood. Bounded: a debugger that cannot attach or hangs is
// given up after a minute, and the report goes on without it.
void WriteThreadStacks() {
    const char* const debugger = "/usr/bin/gdb";
    if (access(debugger, X_OK) != 0) return;
    // Where the kernel lets only a process's ancestors attach, allow this one.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    const std::string pid = std::to_string(getpid());
    const char* const args[] = {debugger, "-p", pid.c_str(), "-batch",
                                "-nx",    "-q", "-ex",       "thread apply all bt 40",
                                nullptr};
    std::fprintf(stderr, "watchdog: every thread's stack, from gdb:\n");
    std::fflush(stderr);
    pid_t child = 0;
    char* const* const argv = const_cast<char* const*>(args);
    if (posix_spawn(&child, debugger, nullptr, nullptr, argv, environ) != 0) return;
    for (int tenths = 0; tenths < 600; ++tenths) {
        if (waitpid(child, nullptr, WNOHANG) == child) return;
        const timespec step{0, 100 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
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
            Report("no progress for " + std::to_string(settings_.bound.count()) + " s", 1, true);
        }
        if (!settings_.catchTermination) {
            changed_.wait_until(lock, due_);
            continue;
        }
        lock.unlock();
        const timespec step{0, 200 * 1000 * 1000};
        const int signal = sigtimedwait(&signals, nullptr, &step);
        if (signal > 0) {
            if (settings_.atTermination) settings_.atTermination();
            const char* name = signal == SIGTERM  ? "SIGTERM"
                               : signal == SIGINT ? "SIGINT"
                                                  : "SIGHUP";
            Report(std::string("ended by ") + name, 128 + signal, false);
        }
        lock.lock();
    }
}

void Watchdog::Report(const std::string& why, int exitCode, bool withStacks) {
    const std::string what = settings_.describe ? settings_.describe() : std::string();
    std::fprintf(stderr, "%s: %s; %s\n", settings_.name.c_str(), why.c_str(), what.c_str());
    std::fflush(stderr);
    std::fflush(stdout);
    if (withStacks) WriteThreadStacks();
    // No exit handlers: the threads that stopped the run still hold what they would destroy.
    std::_Exit(exitCode);
}

}  // namespace velmora_test
