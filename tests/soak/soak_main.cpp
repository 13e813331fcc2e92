// The soak run: the real game, headless, played for SOAK_MINUTES minutes of wall time with
// seeded random button words, pauses, focus losses, volume changes, window-mode switches,
// display changes, quit boxes and restarts. Every minute it samples the engine's tracked memory and
// the process's resident size; at the end it checks that nothing is left allocated, that memory
// stayed flat, that no message box was raised and that the settings file is whole. After each
// shut-down it samples the resident size again, beside what the C library counts as allocated:
// the engine then holds nothing, so neither what stays allocated nor what the process keeps
// beyond its allocations may grow.
// A run that has not ended SOAK_MARGIN_MINUTES after its minutes (default 5), or that gets
// SIGTERM, SIGINT or SIGHUP, ends at once with a line saying what it was doing, and fails; a
// signal's end first removes the run folder, as a normal end does.
//   SOAK_MINUTES (default 1), SOAK_SEED (default 1), SOAK_MARGIN_MINUTES (default 5).
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/memory.h"
#include "engine/core/window.h"
#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/frontend/windows.h"
#include "game/spine/main_loop.h"
#include "platform/testing.h"
#include "platform/win/window.h"
#include "tests/game/harness/game_harness.h"
#include "tests/game/harness/watchdog.h"

namespace {

using velmora_test::Frame;
using velmora_test::GameHarness;
using Clock = std::chrono::steady_clock;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

int64_t ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What the C library counts as allocated, in its heap and mapped apart.
int64_t AllocatedKb() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>((m.uordblks + m.hblkhd) / 1024);
}

// The process after a shut-down: its resident size, and how much of it is not allocated (freed
// memory the C library kept resident, besides code and the libraries' own mappings).
struct ShutDownSample {
    int minute;
    int64_t residentKb;
    int64_t allocatedKb;
    int64_t unallocatedKb;
};

ShutDownSample SampleAfterShutDown(Clock::time_point start) {
    const int minute =
        int(std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - start).count());
    const int64_t resident = ResidentKb();
    const int64_t allocated = AllocatedKb();
    return {minute, resident, allocated, resident - allocated};
}

struct Sample {
    int minute;
    int64_t frames;
    int32_t blocks;
    int64_t trackedBytes;
    int64_t residentKb;
    // The most seen during the minute: what the game holds depends on its scene (the title's
    // sheets, a stage's, the editor's), so a sample taken at one moment says little alone.
    int64_t peakTrackedBytes = 0;
    int64_t peakResidentKb = 0;
};

// What the game holds at the first frames of a title scene: the same scene each time, so a
// growth here over the run is a leak, where the minute's peaks follow whichever scenes were
// played (0.9 MB on the title's second visit to 55 MB in the editor with a stage open).
// The screen's surfaces are part of it, so entries are compared with those of the same screen
// set-up (the size in force, the screen words of the settings, the count of blocks).
struct TitleEntry {
    int minute;
    std::string screen;
    int64_t trackedBytes;
    int64_t residentKb;
};

std::string ScreenKey(int32_t blocks) {
    int w = 0, h = 0;
    GetScreenDimensions(&w, &h);
    std::string key = std::to_string(w) + "x" + std::to_string(h);
    for (int word : {16, 17, 19, 20}) key += "/" + std::to_string(velmora::GetConfigVar(word));
    return key + "/" + std::to_string(blocks);
}

void NotePeaks(Sample& s, int64_t trackedBytes, int64_t residentKb) {
    s.peakTrackedBytes = std::max(s.peakTrackedBytes, trackedBytes);
    s.peakResidentKb = std::max(s.peakResidentKb, residentKb);
}

// Gives the focus back a little while after it was taken. This runs on its own thread and by
// the wall clock: a full-screen game that has lost the focus waits, frameless, until it comes
// back, so a frame script could never return it.
class FocusReturner {
public:
    FocusReturner()
        : thread_([this] {
              while (!stop_.load()) {
                  int64_t due = dueNs_.load();
                  if (due != 0 && Clock::now().time_since_epoch().count() >= due &&
                      dueNs_.compare_exchange_strong(due, 0))
                      plat::testing::InjectFocusGain();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~FocusReturner() {
        stop_ = true;
        thread_.join();
    }
    void ReturnAfter(std::chrono::milliseconds wait) {
        dueNs_ = (Clock::now() + wait).time_since_epoch().count();
    }
    bool Pending() const { return dueNs_.load() != 0; }

private:
    std::atomic<int64_t> dueNs_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One seeded player: holds random buttons for random spans and now and then does something
// a player or the desktop does.
class RandomPlayer {
public:
    RandomPlayer(uint32_t seed, FocusReturner& focus) : rng_(seed), focus_(focus) {}

    void Step(Frame& f, bool* restart) {
        // In the options and the key configuration, quick taps rather than long holds, so that
        // rows are stepped and the screens left as a player does it (a screen change restarts).
        const int32_t kind = CurrentWindowKind();
        if (kind >= 0 && kind < velmora::kWindowKinds) ++windowFrames[kind];
        if (kind == velmora::kWindowOptions || kind == velmora::kWindowKeyConfig) {
            // After a while, up to EXIT (row 0) and out, so that play goes on.
            if (++menuFrames_ > 300 && f.total % 4 == 0) {
                f.Release(~0u);
                f.Tap(velmora::GetWindowField(velmora::kPropWinCursor) == 0 ? velmora::kButtonShot
                                                                            : velmora::kButtonUp);
            } else if (f.total % 4 == 0) {
                static constexpr uint32_t kMenuButtons[] = {
                    velmora::kButtonDown, velmora::kButtonUp, velmora::kButtonLeft,
                    velmora::kButtonRight, velmora::kButtonShot};
                f.Release(~0u);
                f.Tap(kMenuButtons[rng_() % 5]);
            }
            holdLeft_ = 0;
        } else if (menuFrames_ = 0; --holdLeft_ <= 0) {
            static constexpr uint32_t kPlayButtons[] = {
                velmora::kButtonDown,     velmora::kButtonLeft, velmora::kButtonRight,
                velmora::kButtonUp,       velmora::kButtonShot, velmora::kButtonSubAction,
                velmora::kButtonDirection};
            uint32_t held = 0;
            for (uint32_t b : kPlayButtons)
                if (Chance(3)) held |= b;
            f.Release(~0u);
            f.Press(held);
            holdLeft_ = 2 + int(rng_() % 40);
        }
        if (Chance(500)) {
            f.Tap(velmora::kButtonMenu);  // pause, and back
            lastEvent = "pause key";
        }
        if (Chance(4000)) {
            velmora::SetConfigVar(velmora::kCfgMusicVolume, int(rng_() % 101));
            velmora::SetConfigVar(velmora::kCfgSeVolume, int(rng_() % 101));
            lastEvent = "volumes changed";
        }
        if (!focus_.Pending() && Chance(6000)) {
            plat::testing::InjectFocusLoss();
            ++focusLosses;
            focus_.ReturnAfter(std::chrono::milliseconds(5 + rng_() % 200));
            lastEvent = "focus lost";
        }
        if (Chance(5000)) {
            // Full screen and back, as the options and the start-up switch it.
            windowed_ = !windowed_;
            lastEvent = windowed_ ? "switching to a window" : "switching to full screen";
            ChangeWindowMode(windowed_ ? 1 : 0);
            ++modeSwitches;
        }
        if (Chance(9000)) {
            static constexpr int kSizes[][2] = {{1920, 1080}, {1280, 1024}, {1024, 768}};
            const auto& s = kSizes[rng_() % 3];
            plat::testing::InjectDisplayChange(s[0], s[1], 32);
            lastEvent = "display changed";
        }
        if (Chance(7000)) f.Tap(0);                          // keep the tap path busy
        if (escapeUp_ > 0 && --escapeUp_ == 0) f.KeyUp(41);  // SDL_SCANCODE_ESCAPE
        if (escapeUp_ == 0 && Chance(8000)) {
            f.KeyDown(41);
            escapeUp_ = 2;
            lastEvent = "escape key";
        }
        if (Chance(30000)) {
            *restart = true;
            f.Stop();
            lastEvent = "window closed for a restart";
        }
    }

    // Read by the watchdog's thread when the run stops.
    std::atomic<int> focusLosses{0};
    int64_t windowFrames[velmora::kWindowKinds] = {};
    std::atomic<int> modeSwitches{0};
    std::atomic<const char*> lastEvent{"none yet"};

private:
    static int32_t CurrentWindowKind() {
        if (velmora::GetCurrentWindow() <= 0) return -1;
        const int32_t word = velmora::GetWindowField(velmora::kPropKind);
        return (word & 0x70000000) == velmora::kWindowClass ? (word & 0x0FFFFFFF) : -1;
    }
    bool Chance(uint32_t oneIn) { return rng_() % oneIn == 0; }
    std::mt19937 rng_;
    int holdLeft_ = 0;
    int menuFrames_ = 0;
    FocusReturner& focus_;
    bool windowed_ = true;
    int escapeUp_ = 0;
};

TEST(Soak, PlaysForItsMinutesWithMemoryFlatAndNothingLeft) {
    const int minutes = EnvInt("SOAK_MINUTES", 1);
    // Read by the watchdog's thread: where the soak is.
    std::atomic<int> runNumber{0};
    std::atomic<int64_t> frameCount{0};
    std::atomic<const char*> soakStep{"starting"};
    std::atomic<RandomPlayer*> playing{nullptr};
    const auto begun = Clock::now();
    // First, before any other thread starts: SIGTERM, SIGINT and SIGHUP are blocked in every
    // thread from here on and come to the watchdog.
    velmora_test::Watchdog watchdog(
        {std::chrono::minutes(minutes + EnvInt("SOAK_MARGIN_MINUTES", 5)), "soak",
         [&] {
             const auto seconds =
                 std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - begun).count();
             std::string line = "after " + std::to_string(seconds) + " s, run " +
                                std::to_string(runNumber.load()) + " (" + soakStep.load() + "), " +
                                std::to_string(frameCount.load()) + " frames";
             if (RandomPlayer* p = playing.load())
                 line += ", " + std::to_string(p->focusLosses) + " focus losses, " +
                         std::to_string(p->modeSwitches) +
                         " window-mode switches, the player's last "
                         "event: " +
                         p->lastEvent.load();
             return line + "; " + velmora_test::DescribeHarnessRun();
         },
         true, velmora_test::RemoveHarnessRunFolder});
    FocusReturner focus;
    RandomPlayer player(uint32_t(EnvInt("SOAK_SEED", 1)), focus);
    playing = &player;
    const int32_t blocksBefore = tessra::GetAllocStats().count;
    const auto start = Clock::now();
    const auto end = start + std::chrono::minutes(minutes);
    std::vector<Sample> samples;
    std::vector<TitleEntry> titles;
    std::vector<ShutDownSample> shutDowns;
    int64_t frames = 0;
    int runs = 0;

    GameHarness h;
    // A start that fails ends the play, not the report: the samples up to it still print.
    int failedStart = 0;
    while (Clock::now() < end) {
        runNumber = runs + 1;
        soakStep = "starting the game";
        failedStart = h.Start();
        if (failedStart != 0) {
            ADD_FAILURE() << "start-up failed with " << failedStart << " in run " << runs + 1;
            h.Shutdown();
            break;
        }
        ++runs;
        bool restart = false;
        soakStep = "playing";
        h.Run([&](Frame& f) {
            ++frames;
            frameCount = frames;
            const auto now = Clock::now();
            const int minute =
                int(std::chrono::duration_cast<std::chrono::minutes>(now - start).count());
            const tessra::AllocStats& a = tessra::GetAllocStats();
            if (minute >= int(samples.size())) {
                const int64_t resident = ResidentKb();
                samples.push_back({minute, frames, a.count, a.totalSize, resident});
                NotePeaks(samples.back(), a.totalSize, resident);
            } else {
                // The resident size is read from /proc, so only now and then.
                NotePeaks(samples.back(), a.totalSize, frames % 64 == 0 ? ResidentKb() : 0);
            }
            // The title's tenth frame: its set-up and first draws are done.
            if (velmora::GetSceneFrame() == 10 &&
                (velmora::GetConfigVar(velmora::kCfgRunFlags) & 0xF) == velmora::kSceneTitle &&
                (velmora::GetConfigVar(velmora::kCfgRunFlags) & velmora::kRunInPlay) == 0)
                titles.push_back({minute, ScreenKey(a.count), a.totalSize, ResidentKb()});
            if (now >= end) {
                f.Stop();
                return;
            }
            player.Step(f, &restart);
        });
        // A run the player restarted just before the time was up ends the soak without a
        // frame past the last minute: sample the live game here, so the last minute is there.
        if (Clock::now() >= end && (samples.empty() || samples.back().minute < minutes)) {
            const tessra::AllocStats& live = tessra::GetAllocStats();
            samples.push_back({minutes, frames, live.count, live.totalSize, ResidentKb()});
            NotePeaks(samples.back(), live.totalSize, samples.back().residentKb);
        }
        soakStep = "shutting the game down";
        h.Shutdown();
        soakStep = "between runs";
        shutDowns.push_back(SampleAfterShutDown(start));
        EXPECT_EQ(tessra::GetAllocStats().count, blocksBefore)
            << "blocks left allocated after run " << runs;
        // A window of the game's class left behind makes the next start refuse itself as a
        // second copy.
        EXPECT_EQ(plat::FindWindowA(tessra::kWindowClassName, nullptr), nullptr)
            << "the game's window outlived the shut-down of run " << runs;
        (void)restart;  // a quit from the game's own menus restarts it just the same
    }
    const tessra::AllocStats& a = tessra::GetAllocStats();
    samples.push_back(
        {-1, frames, a.count, a.totalSize, ResidentKb()});  // after the last shut-down

    std::printf(
        "soak: %d minute(s), %lld frames, %d start(s), %d window-mode switches, %d focus "
        "losses\n",
        minutes, static_cast<long long>(frames), runs, player.modeSwitches.load(),
        player.focusLosses.load());
    std::printf(
        "soak: frames in pause %lld, options %lld, key configuration %lld, result %lld, "
        "roulette %lld, item-get %lld, collection %lld\n",
        static_cast<long long>(player.windowFrames[velmora::kWindowPause]),
        static_cast<long long>(player.windowFrames[velmora::kWindowOptions]),
        static_cast<long long>(player.windowFrames[velmora::kWindowKeyConfig]),
        static_cast<long long>(player.windowFrames[velmora::kWindowResult]),
        static_cast<long long>(player.windowFrames[velmora::kWindowRoulette]),
        static_cast<long long>(player.windowFrames[velmora::kWindowItemGet]),
        static_cast<long long>(player.windowFrames[velmora::kWindowCollection]));
    std::printf("soak: %6s %10s %8s %14s %12s %14s %12s\n", "minute", "frames", "blocks",
                "tracked-bytes", "resident-kb", "peak-tracked", "peak-res-kb");
    for (const Sample& s : samples)
        std::printf("soak: %6s %10lld %8d %14lld %12lld %14lld %12lld\n",
                    s.minute < 0 ? "end" : std::to_string(s.minute).c_str(),
                    static_cast<long long>(s.frames), s.blocks,
                    static_cast<long long>(s.trackedBytes), static_cast<long long>(s.residentKb),
                    static_cast<long long>(s.peakTrackedBytes),
                    static_cast<long long>(s.peakResidentKb));

    // The title entries, a line a minute: how many, and the least and most held at them.
    std::printf("soak: %6s %8s %16s %16s %14s %14s\n", "minute", "titles", "min-tracked",
                "max-tracked", "min-res-kb", "max-res-kb");
    for (int m = 0; m <= minutes; ++m) {
        int n = 0;
        int64_t lo = INT64_MAX, hi = 0, rlo = INT64_MAX, rhi = 0;
        for (const TitleEntry& t : titles) {
            if (t.minute != m) continue;
            ++n;
            lo = std::min(lo, t.trackedBytes);
            hi = std::max(hi, t.trackedBytes);
            rlo = std::min(rlo, t.residentKb);
            rhi = std::max(rhi, t.residentKb);
        }
        if (n > 0)
            std::printf("soak: %6d %8d %16lld %16lld %14lld %14lld\n", m, n,
                        static_cast<long long>(lo), static_cast<long long>(hi),
                        static_cast<long long>(rlo), static_cast<long long>(rhi));
    }

    // Flat: at every title entry the game holds what it held at the first entry with the same
    // screen set-up, within 1 MB of tracked bytes; and the process's resident size there stays
    // within 32 MB of the most seen at title entries of the first quarter of the run, two
    // minutes at least (the mixer's and the synthesiser's first use settle in then; a run of
    // two minutes or less has nothing settled to compare with, so there only the tracked bytes
    // are held to it).
    ASSERT_EQ(failedStart, 0);
    ASSERT_FALSE(titles.empty()) << "the title was never reached";
    std::map<std::string, int64_t> firstTracked;
    for (const TitleEntry& t : titles) {
        const int64_t first = firstTracked.emplace(t.screen, t.trackedBytes).first->second;
        EXPECT_LE(t.trackedBytes - first, 1 << 20)
            << "title entry in minute " << t.minute << ", screen " << t.screen;
    }
    std::printf("soak: %zu title entries over %zu screen set-ups\n", titles.size(),
                firstTracked.size());
    // Memory the game once held stays resident after it is freed (the C library keeps it for
    // the next allocations), so the bar rises by as much as the most held up to the entry's
    // minute passes the most held in the first quarter: which screen set-ups and scenes come
    // when follows the machine's speed, since the run's minutes are the clock's.
    if (minutes > 2) {
        const int settled = std::max(2, minutes / 4);
        const auto peakTrackedUpTo = [&samples](int minute) {
            int64_t peak = 0;
            for (const Sample& s : samples)
                if (s.minute <= minute) peak = std::max(peak, s.peakTrackedBytes);
            return peak;
        };
        const int64_t settledPeak = peakTrackedUpTo(settled - 1);
        int64_t bar = 0;
        for (const TitleEntry& t : titles)
            if (t.minute < settled) bar = std::max(bar, t.residentKb);
        for (const TitleEntry& t : titles)
            if (t.minute >= settled && bar > 0) {
                const int64_t heldMoreKb =
                    std::max<int64_t>(0, peakTrackedUpTo(t.minute) - settledPeak) / 1024;
                EXPECT_LE(t.residentKb - bar, 32 * 1024 + heldMoreKb)
                    << "title entry in minute " << t.minute << ", the most held "
                    << heldMoreKb << " kB over the first quarter's";
            }
    }
    EXPECT_EQ(a.count, blocksBefore) << "the allocation dump is not empty";

    // After the shut-downs, a line a minute: how many, and the least and most resident, allocated
    // (as the C library counts it) and resident beyond the allocations then.
    std::printf("soak: %6s %10s %12s %12s %12s %12s %14s %14s\n", "minute", "shut-downs",
                "min-res-kb", "max-res-kb", "min-alloc-kb", "max-alloc-kb", "min-unalloc-kb",
                "max-unalloc-kb");
    for (int m = 0; m <= minutes; ++m) {
        int n = 0;
        int64_t rlo = INT64_MAX, rhi = 0, alo = INT64_MAX, ahi = 0, ulo = INT64_MAX, uhi = 0;
        for (const ShutDownSample& d : shutDowns) {
            if (d.minute != m) continue;
            ++n;
            rlo = std::min(rlo, d.residentKb);
            rhi = std::max(rhi, d.residentKb);
            alo = std::min(alo, d.allocatedKb);
            ahi = std::max(ahi, d.allocatedKb);
            ulo = std::min(ulo, d.unallocatedKb);
            uhi = std::max(uhi, d.unallocatedKb);
        }
        if (n > 0)
            std::printf("soak: %6d %10d %12lld %12lld %12lld %12lld %14lld %14lld\n", m, n,
                        static_cast<long long>(rlo), static_cast<long long>(rhi),
                        static_cast<long long>(alo), static_cast<long long>(ahi),
                        static_cast<long long>(ulo), static_cast<long long>(uhi));
    }

    // Nothing held past a shut-down: from minute 5 on, a figure after a shut-down stays within
    // a base of the least it had after one in the first five minutes, plus so much a start since.
    const auto holdsAfterShutDowns = [&](int64_t ShutDownSample::*figure, int64_t baseKb,
                                         int64_t perStartKb, const char* what) {
        size_t floor = shutDowns.size();
        for (size_t i = 0; i < shutDowns.size() && shutDowns[i].minute < 5; ++i)
            if (floor == shutDowns.size() || shutDowns[i].*figure < shutDowns[floor].*figure)
                floor = i;
        for (size_t i = floor + 1; floor < shutDowns.size() && i < shutDowns.size(); ++i) {
            if (shutDowns[i].minute < 5) continue;
            const int64_t allowed = baseKb + perStartKb * static_cast<int64_t>(i - floor);
            EXPECT_LE(shutDowns[i].*figure - shutDowns[floor].*figure, allowed)
                << what << " after shut-down " << i + 1 << " in minute " << shutDowns[i].minute;
        }
    };
    // What the process keeps resident beyond its allocations: 5 MB, and 32 kB a start. The
    // figures behind it (10-minute runs at a load of 24-44): 23.4 MB after the first shut-down,
    // 23.7 MB after the 24th (the libraries' leftovers, about 22 kB a start, pin heap pages); with
    // the freed heap kept resident, 48-61 MB at the least in the first minutes and 33-52 MB more
    // than that after minute 5.
    holdsAfterShutDowns(&ShutDownSample::unallocatedKb, 5 * 1024, 32, "kept resident");
    // What stays allocated (the libraries' and the platform layer's own, outside the engine's
    // count): 1 MB, and 4 kB a start. In a 10-minute run (load 8-10) it stayed at 2.19-2.23 MB
    // from minute 5 on, 2 kB a start (the call records filling up to their bound); when the
    // virtual display kept the largest picture ever shown, it rose to 8.3 MB after a full screen
    // at the desktop's 1920 x 1080.
    holdsAfterShutDowns(&ShutDownSample::allocatedKb, 1024, 4, "allocated");

    for (const auto& box : plat::testing::ShownMessageBoxes())
        ADD_FAILURE() << "message box raised: " << box.caption << ": " << box.text;

    // The settings file: whole, and read back as settings the game takes.
    std::ifstream file(h.Dir() / velmora::kConfigFileName, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), size_t(velmora::kConfigFileSize)) << "settings file cut";
    velmora::ConfigStore store{};
    velmora::UnscrambleConfig(image.data(), store);
    EXPECT_EQ(velmora::GetStoreWord(store, velmora::kConfigValidWord), velmora::kConfigValidMarker);
}

}  // namespace
