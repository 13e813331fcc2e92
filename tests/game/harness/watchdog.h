// Ends a test program whose run has stopped making progress (a deadlock, a wait that never ends)
// with a line saying what it was doing, and every thread's stack where gdb is at hand, instead of
// leaving it to hang, silent, until the suite's time-out or for ever. Its bound is in real time
// and far beyond what a busy machine makes of a step, so only a fault reaches it. It can also take
// over SIGTERM, SIGINT and SIGHUP, which SDL would otherwise turn into a quit message that a
// stopped run never reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmora_test {

class Watchdog {
public:
    struct Settings {
        std::chrono::seconds bound;  // since the start or the last Kick()
        std::string name;            // begins each line it writes
        // Says what the run was doing; runs on the watchdog's own thread, so it reads only what
        // another thread may read while the run is stopped.
        std::function<std::string()> describe;
        // SIGTERM, SIGINT and SIGHUP end the program through the report too. They are blocked in
        // the calling thread, so construct it before the program starts any other thread.
        bool catchTermination = false;
        // Runs on the watchdog's own thread when such a signal ends the program, before it ends:
        // what a normal end would remove (a run folder). The program's other threads run on
        // meanwhile.
        std::function<void()> atTermination;
    };
    explicit Watchdog(Settings settings);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Progress: the bound starts again from now.
    void Kick();

private:
    void Watch();
    // withStacks: every thread's stack follows the line (for a run that stopped, not one ended
    // by a signal).
    [[noreturn]] void Report(const std::string& why, int exitCode, bool withStacks);

    Settings settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point due_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace velmora_test
