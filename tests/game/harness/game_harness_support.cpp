#include "tests/game/harness/game_harness.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "engine/base/core_services.h"
#include "engine/core/engine_lock.h"
#include "engine/core/engine_system.h"
#include "engine/screen/screen_state.h"
#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/scenes.h"
#include "game/play/game_flow.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/spine/main_loop.h"
#include "game/spine/startup.h"
#include "platform/testing.h"
#include "platform/win/time.h"
#include "tests/game/harness/watchdog.h"

namespace velmora_test {
namespace {

GameHarness* g_harness = nullptr;
const std::function<void(Frame&)>* g_script = nullptr;
// The game's count of frames begun when the harness last started it: an earlier run in this
// process counted on from its own start.
int64_t g_framesBeforeStart = 0;

// Where the run is, for the stall watch's line (read from its thread).
std::atomic<const char*> g_step{"constructed"};
std::atomic<int> g_lastScene{-1};
std::atomic<int64_t> g_lastTotal{-1};

// The harness's run folder, by its absolute path, while it is there.
std::mutex g_runFolderMutex;
std::filesystem::path g_runFolder;

}  // namespace

std::string DescribeHarnessRun() {
    const tessra::EngineRuntimeState& run = tessra::GetSystemStateBlock()->run;
    const tessra::EngineLockView lock = tessra::InspectEngineLock();
    return std::string("harness step: ") + g_step.load() + ", last frame: scene " +
           std::to_string(g_lastScene.load()) + ", total " + std::to_string(g_lastTotal.load()) +
           "; clock " + (plat::testing::IsFakeClock() ? "fake " : "real ") +
           std::to_string(plat::timeGetTime()) + " ms, asleep on it " +
           std::to_string(plat::testing::FakeClockSleepers()) + "; engine lock depth " +
           std::to_string(lock.depth) + ", owner " + std::to_string(lock.owner) + ", queued " +
           std::to_string(lock.waiterCount) + "; window active " +
           std::to_string(tessra::GetCoreState().active.load()) + ", quit " +
           std::to_string(run.quit.load()) + ", message threads running " +
           std::to_string(tessra::CountRunningMessageThreads());
}

void RemoveHarnessRunFolder() {
    std::lock_guard<std::mutex> lock(g_runFolderMutex);
    if (g_runFolder.empty()) return;
    // The game may still be writing its settings there: what it makes meanwhile goes too.
    std::error_code error;
    std::filesystem::remove(plat::testing::InstanceLockPath("D123987X"), error);
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::filesystem::remove_all(g_runFolder, error);
        if (!error) break;
    }
}

namespace {

std::chrono::seconds StallBound() {
    const char* text = std::getenv("HARNESS_STALL_SECONDS");
    const int seconds = text != nullptr && *text != '\0' ? std::atoi(text) : 300;
    return std::chrono::seconds(seconds > 0 ? seconds : 300);
}

struct ButtonKey {
    uint32_t button;
    int scancode;
};
// The keyboard's pad bits through the default key assignment.
constexpr ButtonKey kButtonKeys[] = {
    {velmora::kButtonDown, SDL_SCANCODE_DOWN},   {velmora::kButtonLeft, SDL_SCANCODE_LEFT},
    {velmora::kButtonRight, SDL_SCANCODE_RIGHT}, {velmora::kButtonUp, SDL_SCANCODE_UP},
    {velmora::kButtonShot, SDL_SCANCODE_Z},      {velmora::kButtonSubAction, SDL_SCANCODE_X},
    {velmora::kButtonDirection, SDL_SCANCODE_C}, {velmora::kButtonMenu, SDL_SCANCODE_A},
};

void OnFrame() {
    if (!g_harness) return;
    Frame f{g_harness, velmora::GetSceneFrame(), velmora::GetTotalFrames() - g_framesBeforeStart,
            velmora::IsInQuitBox()};
    g_lastScene = f.scene;
    g_lastTotal = f.total;
    g_step = "running scenes";
    g_harness->NoteProgress();
    if (g_script && *g_script) (*g_script)(f);
    g_harness->ApplyInput();
}

}  // namespace

int KeyOfButton(uint32_t button) {
    for (const ButtonKey& k : kButtonKeys)
        if (k.button == button) return k.scancode;
    return -1;
}

void Frame::Press(uint32_t buttons) {
    harness->SetHeldButtons(harness->HeldButtons() | buttons);
}
void Frame::Release(uint32_t buttons) {
    harness->SetHeldButtons(harness->HeldButtons() & ~buttons);
}
void Frame::Tap(uint32_t buttons) {
    harness->TapButtons() |= buttons;
}
void Frame::InjectMouseMotion(int x, int y) {
    harness->SetMouse(x, y);
    plat::testing::InjectMouseMotion(nullptr, x, y);
}
void Frame::InjectMouseButton(int button, bool down) {
    plat::testing::InjectMouseButton(nullptr, button, down, harness->MouseX(), harness->MouseY());
}
void Frame::KeyDown(int sdlScancode) {
    harness->SetKey(sdlScancode, true);
}
void Frame::KeyUp(int sdlScancode) {
    harness->SetKey(sdlScancode, false);
}
void Frame::Stop() {
    plat::testing::InjectClose();
}

GameHarness::GameHarness(const HarnessSettings& settings) {
    g_step = "constructed";
    watchdog_ = std::make_unique<Watchdog>(
        Watchdog::Settings{StallBound(), "harness stall watch", DescribeHarnessRun, false, {}});
    editor_ = settings.editor;
    plat::testing::Reset();
    plat::testing::UsePrivateInstanceLockKey();
    plat::testing::SetVirtualDesktop(settings.desktopWidth, settings.desktopHeight, 32);
    plat::testing::SetFakeLocalTime(2026, 12, 10, 12, 0, 0);

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "run";
    for (char& c : name)
        if (c == '/') c = '_';
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("game_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "userdata");
    std::filesystem::create_directory_symlink(std::filesystem::path(GAME_RUN_DIR) / "dat",
                                              dir_ / "dat");
    {
        std::lock_guard<std::mutex> lock(g_runFolderMutex);
        g_runFolder = std::filesystem::absolute(dir_);
    }
    if (chdir(dir_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir_;

    if (!settings.settingsImage.empty()) {
        std::ofstream out(dir_ / velmora::kConfigFileName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(settings.settingsImage.data()),
                  static_cast<std::streamsize>(settings.settingsImage.size()));
    } else if (settings.writeSettings) {
        velmora::ResetConfig();
        velmora::SetConfigVar(velmora::kCfgScreenMode, settings.screenMode);
        velmora::SetConfigVar(velmora::kCfgWindowSize, settings.windowSize);
        velmora::SetConfigVar(velmora::kCfgFrameSkip, settings.frameSkip);
        velmora::SetConfigVar(velmora::kCfgPacing, settings.pacing);
        velmora::SetConfigVar(velmora::kCfgColorDepth, settings.colorDepth);
        for (const auto& [word, value] : settings.words) velmora::SetConfigVar(word, value);
        velmora::SetConfigVar(velmora::kConfigValidWord, velmora::kConfigValidMarker);
        velmora::SaveConfig();
        velmora::ResetConfig();
    }
    g_harness = this;
    velmora::SetFrameHook(&OnFrame);
}

GameHarness::~GameHarness() {
    Shutdown();
    g_step = "ended";
    velmora::SetFrameHook(nullptr);
    g_harness = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_runFolderMutex);
        g_runFolder.clear();
    }
    {
        std::error_code ignored;
        std::filesystem::remove(plat::testing::InstanceLockPath("D123987X"), ignored);
    }
    if (chdir(::testing::TempDir().c_str()) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

int GameHarness::Start() {
    g_step = "starting";
    NoteProgress();
    // The engine's start races the real clocks; after an earlier run the fake one is still on.
    plat::testing::UseRealClock();
    g_framesBeforeStart = velmora::GetTotalFrames();
    const int init = velmora::InitGame();
    NoteProgress();
    g_step = "started";
    if (init != 0) return init;
    started_ = true;
    // The engine's start measures the real clocks; from here on time moves only when the game
    // waits. A retrace poll moves it too, so vertical-blank pacing ends under the fake clock.
    // The game's thread is the one that moves it, from its first fake moment: the message
    // thread sleeps on it between its passes, one pass every 17 ms of the game's time.
    // The loading screen shows a frame every kLoadingFrameMs of the clock, and the start shows
    // one or more on the real clock, as many as the machine's speed allows. The fake clock starts
    // where a start that showed two would have it, so the loading ends, and the title begins, at
    // the same fake moment on every machine (a run's seed and every scene after it depend on that
    // moment).
    const int realFrames = std::max(1, velmora::GetLoadingFrames());
    const int frameMs = static_cast<int>(velmora::kLoadingFrameMs);
    plat::testing::SetFakeClockSleeperThread(true);
    plat::testing::SetFakeClock(100000 + frameMs * (realFrames - 2));
    plat::testing::SetRetracePollAdvance(500);
    // The start measured the display's frame time on the real clock. On a loaded machine a
    // missed blank reads as a frame of 33 ms, and vertical-blank pacing then waits 20 ms before
    // looking for each blank, so every frame came a retrace late (30 a second, and the pacing
    // tests failed). The fake clock's retrace runs at 60 Hz: take what a quiet start measures.
    tessra::ScreenStateRecord& screen = tessra::GetScreenState();
    if (screen.frameTime != -1) {
        screen.frameTime = 17;
        screen.vblankThreshold = (screen.frameTime * 2 - 4) / 3;
    }
    g_step = "loading resources";
    const bool loaded = velmora::LoadAllResources();
    g_step = "started";
    NoteProgress();
    return loaded ? 0 : -2;
}

int32_t GameHarness::Run(const std::function<void(Frame&)>& script) {
    g_script = &script;
    const int32_t code = velmora::RunScenes(editor_ ? velmora::kSceneEditor : velmora::kSceneTitle);
    g_script = nullptr;
    return code;
}

int32_t GameHarness::RunScene(int32_t code, const std::function<void(Frame&)>& script) {
    g_script = &script;
    int32_t result = velmora::SetUpScene(code);
    if (result > velmora::kSceneQuit) result = velmora::RunPlayLoop();
    g_script = nullptr;
    return result;
}

void GameHarness::Shutdown(int32_t lastScene) {
    if (!started_) return;
    g_step = "shutting down";
    NoteProgress();
    velmora::EndGame(lastScene);
    started_ = false;
    g_step = "shut down";
    NoteProgress();
}

void GameHarness::NoteProgress() {
    if (watchdog_) watchdog_->Kick();
}

void GameHarness::SetKey(int sdlScancode, bool down) {
    keys_[sdlScancode] = down;
}

void GameHarness::ApplyInput() {
    const uint32_t want = held_ | tap_;
    tap_ = 0;
    for (const ButtonKey& k : kButtonKeys) {
        const bool on = (want & k.button) != 0;
        const bool was = (applied_ & k.button) != 0;
        if (on && !was) plat::testing::InjectKeyDown(k.scancode);
        if (!on && was) plat::testing::InjectKeyUp(k.scancode);
    }
    applied_ = want;
    for (auto& [code, down] : keys_) {
        if (down)
            plat::testing::InjectKeyDown(code);
        else
            plat::testing::InjectKeyUp(code);
    }
    keys_.clear();
    // The keys reach the input state at the next pump: pump now, so this frame reads them.
    ProcessMessage();
}

void RunInPlay(GameHarness& h, const std::function<void(Frame&, int64_t)>& script) {
    int64_t playFrom = -1;
    h.RunScene(velmora::kSceneNewGame, [&](Frame& f) {
        if (f.scene > 6000) f.Stop();
        HoldPlayerUnhurt(0);
        if (playFrom < 0 && velmora::GetGameVar(0) == velmora::kMasterKind &&
            velmora::GetGameVar(velmora::kGameVarPhase) == velmora::kPhasePlay && f.scene > 40) {
            playFrom = f.total;
            velmora::SetGameVar(velmora::kGameVarIconsOwned, -1);
        }
        if (playFrom >= 0) script(f, f.total - playFrom);
    });
    ASSERT_GE(playFrom, 0);
}

void HoldPlayerUnhurt(int p) {
    if (!velmora::IsPlayerPresent(p)) return;
    if (velmora::GetPlayerField(p, velmora::kPropGuardTimer) < 2)
        velmora::SetPlayerField(p, velmora::kPropGuardTimer, 2);
    velmora::SetPlayerField(p, velmora::kPropHp, velmora::GetPlayerField(p, velmora::kPropMaxHp));
}

}  // namespace velmora_test
