// The options screen, the key configuration and the pause menu, run through the harness.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sound/sound_internal.h"
#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/screen_state.h"
#include "game/core/sound_cue.h"
#include "game/frontend/settings_windows.h"
#include "game/frontend/windows.h"
#include "game/play/game_flow.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "platform/testing.h"
#include "tests/game/harness/game_harness.h"

namespace velmora {
namespace {

using velmora_test::Frame;
using velmora_test::GameHarness;
using velmora_test::RunInPlay;

// The settings word as the file on disk holds it.
int32_t SavedWord(const GameHarness& h, int n) {
    std::ifstream in(h.Dir() / kConfigFileName, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (image.size() != static_cast<size_t>(kConfigFileSize)) return -12345;
    ConfigStore store{};
    UnscrambleConfig(image.data(), store);
    return GetStoreWord(store, n);
}

// ---- Options ----

struct StepCase {
    int row;
    int32_t value;
    uint32_t button;
    int32_t expected;
};

// One step left or right per case, all on one options screen: no wrap, stored at once, and values
// an edited file left out of range step back one at a time.
TEST(Options, StepOnceWithoutWrapAndStoreAtOnce) {
    // clang-format off
    const StepCase cases[] = {
        StepCase{1, 0, kButtonLeft, 0},     StepCase{1, 2, kButtonRight, 2},
        StepCase{1, 2, kButtonLeft, 1},     StepCase{2, 7, kButtonRight, 7},
        StepCase{2, 0, kButtonRight, 1},    StepCase{3, 1, kButtonRight, 1},
        StepCase{4, 0, kButtonLeft, 0},     StepCase{5, 2, kButtonRight, 2},
        StepCase{6, 3, kButtonRight, 3},    StepCase{6, 0, kButtonRight, 1},
        StepCase{7, 2, kButtonRight, 2},    StepCase{8, 100, kButtonRight, 100},
        StepCase{8, 95, kButtonLeft, 94},   StepCase{9, 0, kButtonLeft, 0},
        StepCase{1, 9, kButtonLeft, 8},     StepCase{7, -3, kButtonRight, -2}
    };
    // clang-format on
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    std::vector<int32_t> seen;
    h.RunScene(kSceneOptions, [&](Frame& f) {
        const int i = (f.scene - 3) / 4;
        const int t = (f.scene - 3) % 4;
        if (f.scene < 3) return;
        if (i >= static_cast<int>(std::size(cases))) {
            f.Stop();
            return;
        }
        const StepCase& c = cases[i];
        const int word = OptionsRowTable[c.row].word;
        if (t == 0) {
            SetConfigVar(word, c.value);
            SetWindowField(kPropWinCursor, c.row);
        }
        if (t == 1) f.Tap(c.button);
        if (t == 3) seen.push_back(GetConfigVar(word));
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], cases[i].expected)
            << "row " << cases[i].row << " from " << cases[i].value;
}

// The volumes the sound device holds for each buffer of the handles, in hundredths of a decibel.
std::vector<plat::LONG> HandleVolumes(const int32_t* handles, int count) {
    std::vector<plat::LONG> out;
    for (int n = 0; n < count; ++n) {
        const tessra::SoundRecord* record = tessra::FindSound(handles[n]);
        if (record == nullptr) continue;
        for (int i = 0; i < record->bufferCount && i < tessra::kMaxSoundBuffers; ++i) {
            if (!record->buffers[i].created) continue;
            plat::LONG v = 1;
            record->buffers[i].buffer->GetVolume(&v);
            out.push_back(v);
        }
    }
    return out;
}

// Each step of a volume row reaches the buffers of that row's handles by the next frame, and only
// those: per cent p is 100 (p - 100) hundredths of a decibel.
TEST(Options, VolumeStepsReachTheSoundHandlesAtOnce) {
    const struct {
        int row;
        uint32_t button;
    } steps[] = {
        {8, kButtonLeft}, {8, kButtonLeft}, {9, kButtonLeft}, {8, kButtonRight}, {9, kButtonRight}};
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    const SoundTable& table = GetSoundTable();
    const auto music = [&] { return HandleVolumes(table.bgmHandle, kBgmCount); };
    const auto effects = [&] { return HandleVolumes(table.seHandle, kSeCount); };
    ASSERT_GE(music().size(), static_cast<size_t>(kBgmCount));
    ASSERT_GE(effects().size(), static_cast<size_t>(kSeCount));
    size_t checked = 0;
    h.RunScene(kSceneOptions, [&](Frame& f) {
        if (f.scene < 4) return;
        const size_t i = (f.scene - 4) / 2;
        if (i >= std::size(steps)) {
            f.Stop();
            return;
        }
        if ((f.scene - 4) % 2 == 0) {
            SetWindowField(kPropWinCursor, steps[i].row);
            f.Tap(steps[i].button);
            return;
        }
        const plat::LONG m = (GetConfigVar(kCfgMusicVolume) - 100) * 100;
        const plat::LONG e = (GetConfigVar(kCfgSeVolume) - 100) * 100;
        for (plat::LONG v : music()) EXPECT_EQ(v, m) << "step " << i;
        for (plat::LONG v : effects()) EXPECT_EQ(v, e) << "step " << i;
        checked += 1;
    });
    EXPECT_EQ(checked, std::size(steps));
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 94);  // 95 down twice, up once
    EXPECT_EQ(GetConfigVar(kCfgSeVolume), 90);
}

TEST(OptionsValues, ChoiceRowsShowOnlyTheirOwnChoices) {
    EXPECT_EQ(OptionsChoiceText(1, 0), 116);
    EXPECT_EQ(OptionsChoiceText(1, 2), 118);
    EXPECT_EQ(OptionsChoiceText(2, 7), 231);
    EXPECT_EQ(OptionsChoiceText(7, 1), 161);
    // One past the screen modes would name a color depth; a negative one a label above it.
    EXPECT_EQ(OptionsChoiceText(1, 3), -1);
    EXPECT_EQ(OptionsChoiceText(3, -1), -1);
    EXPECT_EQ(OptionsChoiceText(2, 1000), -1);
    EXPECT_EQ(OptionsChoiceText(6, 1), -1);  // numbers, not choices
    EXPECT_EQ(OptionsChoiceText(0, 0), -1);
}

TEST(OptionsValues, FogTicksStayWithinTheRow) {
    EXPECT_EQ(OptionsFogTicks(0), 0);
    EXPECT_EQ(OptionsFogTicks(2), 2);
    EXPECT_EQ(OptionsFogTicks(3), 3);
    EXPECT_EQ(OptionsFogTicks(1000000), 3);
    EXPECT_EQ(OptionsFogTicks(-5), 0);
}

struct LeaveCase {
    int row;
    bool andBack;
    bool restarts;
};

class OptionsLeave : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(OptionsLeave, ScreenWordsRestartAfterASecondOthersGoToTheTitle) {
    const LeaveCase c = GetParam();
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    plat::testing::RecordProcessStarts(true);
    const int word = OptionsRowTable[c.row].word;
    uint32_t there = kButtonRight, back = kButtonLeft;
    int64_t before = -1, after = -1;
    const int32_t result = h.RunScene(kSceneOptions, [&](Frame& f) {
        if (f.scene == 3) {
            SetWindowField(kPropWinCursor, c.row);
            if (GetConfigVar(word) >= OptionsRowTable[c.row].count - 1) std::swap(there, back);
        }
        if (f.scene == 4) f.Tap(there);
        if (f.scene == 6 && c.andBack) f.Tap(back);
        if (f.scene == 8) SetWindowField(kPropWinCursor, 0);
        if (f.scene == 9) {
            f.Tap(kButtonShot);
            before = GetTimeMs();
        }
        if (f.scene == 10) after = GetTimeMs();
        if (f.scene > 200) f.Stop();
    });
    if (c.restarts) {
        EXPECT_EQ(result, kSceneRestart);
        EXPECT_GE(after - before, 1000);
    } else {
        EXPECT_EQ(result, kSceneTitle);
        EXPECT_LT(after - before, 1000);
    }
    EXPECT_EQ(SavedWord(h, word), GetConfigVar(word));
    // The program ends its run as it would, starting itself again only after a restart, in its
    // own process's place: its own image, not a program found by its name.
    h.Shutdown(result);
    const std::vector<plat::testing::ProcessStart> starts = plat::testing::RecordedProcessStarts();
    ASSERT_EQ(starts.size(), c.restarts ? 1u : 0u);
    if (c.restarts) {
        EXPECT_EQ(starts[0].commandLine, "velmora.exe");
        EXPECT_TRUE(starts[0].inPlace);
        EXPECT_TRUE(starts[0].itself);
    }
}

// Rows 1 to 4 hold the screen words 16, 17, 20 and 19; rows 5 to 9 the words 18, 21, 26, 23 and
// 24.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, OptionsLeave, ::testing::Values(
    LeaveCase{1, false, true},  LeaveCase{2, false, true},  LeaveCase{3, false, true},
    LeaveCase{4, false, true},  LeaveCase{5, false, false}, LeaveCase{6, false, false},
    LeaveCase{7, false, false}, LeaveCase{8, false, false}, LeaveCase{9, false, false},
    LeaveCase{2, true, false},  LeaveCase{4, true, false}));
// clang-format on

TEST(Options, CancelLeavesFromTheKeyAssignRow) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    const int32_t result = h.RunScene(kSceneOptions, [&](Frame& f) {
        if (f.scene == 3) SetWindowField(kPropWinCursor, 10);
        if (f.scene == 4) f.Tap(kButtonSubAction);
        if (f.scene > 200) f.Stop();
    });
    EXPECT_EQ(result, kSceneTitle);
}

// A screen change that could not be saved would come back unchanged after a restart: the
// options go to the title instead, keeping the change for this run.
TEST(Options, FailedSaveGoesToTheTitleInsteadOfRestarting) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    const int32_t result = h.RunScene(kSceneOptions, [&](Frame& f) {
        if (f.scene == 3) {
            SetWindowField(kPropWinCursor, 2);
            plat::FailFileReplacements(1 << 20, ENOSPC);  // no file can be saved
        }
        if (f.scene == 4) f.Tap(kButtonRight);
        if (f.scene == 6) SetWindowField(kPropWinCursor, 0);
        if (f.scene == 7) f.Tap(kButtonShot);
        if (f.scene > 200) f.Stop();
    });
    EXPECT_EQ(result, kSceneTitle);
    EXPECT_EQ(GetConfigVar(kCfgWindowSize), 2);
    EXPECT_EQ(SavedWord(h, kCfgWindowSize), 1);
}

// Every scene change saves the settings; one that cannot (a read-only folder, a full disk) is
// logged, and the scene plays all the same with the settings of this run.
TEST(SceneChange, AFailedSaveIsLoggedAndTheScenePlays) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    plat::FailFileReplacements(1 << 20, ENOSPC);  // no file can be saved
    SetConfigVar(kCfgMusicVolume, 33);
    int lastFrame = -1;
    ::testing::internal::CaptureStderr();
    h.RunScene(kSceneTitle, [&](Frame& f) {
        lastFrame = f.scene;
        if (f.scene == 30) f.Stop();
    });
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find(std::string("settings: ") + kConfigFileName + " could not be written"),
              std::string::npos)
        << logged;
    EXPECT_EQ(lastFrame, 30);
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 33);
    EXPECT_NE(SavedWord(h, kCfgMusicVolume), 33);
}

// The key configuration opened from the options slides them up by s at 4 pixels a frame, and
// back down once it closes.
TEST(Options, KeyConfigurationSlidesTheScreenUp) {
    for (const int size : {1, 0}) {  // 640 x 480, then 320 x 240
        velmora_test::HarnessSettings settings;
        settings.windowSize = size;
        GameHarness h(settings);
        ASSERT_EQ(h.Start(), 0);
        const int s = size == 0 ? 80 : 32;
        int options = -1;
        std::vector<int> zs;
        h.RunScene(kSceneOptions, [&](Frame& f) {
            if (f.scene == 3) {
                options = GetCurrentWindow();
                SetWindowField(kPropWinCursor, 10);
            }
            if (f.scene == 4) f.Tap(kButtonShot);
            if (f.scene >= 5) zs.push_back(GetField(kPropZ, options));
            if (f.scene == 40) {
                EXPECT_EQ(GetKindRecordAt(GetWindowDepth()) & 0xffff, kWindowKeyConfig);
                SetWindowField(kPropWinCursor, 0);
                f.Tap(kButtonLeft);
            }
            if (f.scene == 80) f.Stop();
        });
        ASSERT_GE(zs.size(), 70u);
        // Up by 4 a frame to s, held there, then down by 4 a frame to 0.
        const auto top = std::max_element(zs.begin(), zs.end());
        EXPECT_EQ(*top, s);
        for (size_t i = 1; i < zs.size(); ++i) EXPECT_LE(std::abs(zs[i] - zs[i - 1]), 4) << i;
        EXPECT_EQ(zs[30], s);
        EXPECT_EQ(zs.back(), 0);
    }
}

// ---- Key configuration ----

struct AssignCase {
    const char* name;
    int k;
    int32_t v;
    std::vector<std::pair<int, int32_t>> before;  // words set over the default assignment
    std::vector<std::pair<int, int32_t>> after;   // words expected afterwards
};

class KeyAssign : public ::testing::TestWithParam<AssignCase> {};

TEST_P(KeyAssign, SwapTable) {
    const AssignCase& c = GetParam();
    ResetKeyAssignment();
    for (auto [n, v] : c.before) SetConfigVar(n, v);
    AssignKey(c.k, c.v);
    for (auto [n, v] : c.after) EXPECT_EQ(GetConfigVar(n), v) << "word " << n;
}

constexpr int32_t kOff = kKeyUnassigned;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, KeyAssign, ::testing::Values(
    AssignCase{"MenuButtonOnShotSwaps", 0, 128, {}, {{5, 128}, {8, 16}, {6, 32}, {7, 64}}},
    AssignCase{"DirectionButtonOnShotShares", 0, 64, {}, {{5, 64}, {7, 64}, {8, 128}}},
    AssignCase{"ShotButtonOnDirectionShares", 2, 16, {}, {{5, 16}, {7, 16}}},
    AssignCase{"FreeButtonTakesNothing", 1, 0x200, {}, {{5, 16}, {6, 0x200}, {7, 64}, {8, 128}}},
    AssignCase{"OffMark", 4, kOff, {{9, 0x800}}, {{9, kOff}}},
    AssignCase{"SeveralBitsDoNothing", 0, 0x30, {}, {{5, 16}, {6, 32}}},
    AssignCase{"ExtraWordGivesUpItsButton", 0, 0x200, {{10, 0x200}}, {{5, 0x200}, {10, 16}}},
    AssignCase{"WordTwelveIsNotSearched", 0, 0x400, {{12, 0x400}}, {{5, 0x400}, {12, 0x400}}},
    AssignCase{"SharedShotAndMenuFollowShot", 0, 32, {{8, 16}}, {{5, 32}, {6, 16}, {8, 32}}},
    AssignCase{"SharedShotAndMenuFollowDirection", 2, 32, {{8, 16}},
               {{7, 32}, {6, 64}, {5, 32}, {8, 16}}},
    AssignCase{"SharedButFreeButtonLeavesMenu", 0, 0x2000, {{8, 16}}, {{5, 0x2000}, {8, 16}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Opens the key configuration from the options and runs `script` from its first frame; the
// options' own script parts stay fixed.
void RunKeyConfig(GameHarness& h, const std::function<void(Frame&, int)>& script) {
    int opened = -1;
    h.RunScene(kSceneOptions, [&](Frame& f) {
        if (f.scene == 3) SetWindowField(kPropWinCursor, 10);
        if (f.scene == 4) f.Tap(kButtonShot);
        if (f.scene == 6) opened = GetCurrentWindow();
        if (f.scene >= 6) script(f, f.scene - 6);
        if (f.scene > 300) f.Stop();
    });
    EXPECT_GE(opened, 0);
}

TEST(KeyConfig, RightOnlyTurnsRowsBelowShotOff) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    int32_t shot = 0, snapshot = 0;
    RunKeyConfig(h, [&](Frame& f, int t) {
        if (t == 0) SetWindowField(kPropWinCursor, 1);
        if (t == 2) f.Tap(kButtonRight);
        if (t == 4) {
            shot = GetConfigVar(5);
            SetConfigVar(9, 0x2000);
            SetWindowField(kPropWinCursor, 5);
        }
        if (t == 6) f.Tap(kButtonRight);
        if (t == 8) {
            snapshot = GetConfigVar(9);
            f.Stop();
        }
    });
    EXPECT_EQ(shot, 16);
    EXPECT_EQ(snapshot, kOff);
}

TEST(KeyConfig, AHeldButtonIsTakenOnArrival) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    RunKeyConfig(h, [&](Frame& f, int t) {
        if (t == 0) {
            SetWindowField(kPropWinCursor, 0);
            f.Press(kButtonMenu);  // held before the cursor reaches SHOT
        }
        if (t == 3) SetWindowField(kPropWinCursor, 1);
        if (t == 6) f.Stop();
    });
    EXPECT_EQ(GetConfigVar(5), 128);
    EXPECT_EQ(GetConfigVar(8), 16);
}

struct ExitCase {
    uint32_t button;
    bool saves;
};
class KeyConfigExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(KeyConfigExit, ExitRowClosesSavingOrNot) {
    const ExitCase c = GetParam();
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    int keyConfig = -1;
    bool closed = false;
    RunKeyConfig(h, [&](Frame& f, int t) {
        if (t == 0) {
            keyConfig = GetCurrentWindow();
            SetConfigVar(9, 0x2000);
            SetWindowField(kPropWinCursor, 0);
        }
        if (t == 2) f.Tap(c.button);
        if (t == 5) {
            closed = GetCurrentWindow() != keyConfig;
            f.Stop();
        }
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(SavedWord(h, 9), c.saves ? 0x2000 : kOff);
}

INSTANTIATE_TEST_SUITE_P(Buttons, KeyConfigExit,
                         ::testing::Values(ExitCase{kButtonSubAction, false},
                                           ExitCase{kButtonShot, true},
                                           ExitCase{kButtonLeft, true}));

// A close whose save fails still closes, keeps the change for this run and says so with SE 2.
TEST(KeyConfig, FailedSaveIsSaidAndTheChangeKept) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    int keyConfig = -1;
    bool closed = false;
    int32_t warningsBefore = 0, warnings = 0;
    RunKeyConfig(h, [&](Frame& f, int t) {
        if (t == 0) {
            keyConfig = GetCurrentWindow();
            SetConfigVar(9, 0x2000);
            SetWindowField(kPropWinCursor, 0);
            plat::FailFileReplacements(1 << 20, ENOSPC);  // no file can be saved
        }
        if (t == 2) {
            warningsBefore = SeStartCount(2);
            f.Tap(kButtonLeft);
        }
        if (t == 3) {
            closed = GetCurrentWindow() != keyConfig;
            warnings = SeStartCount(2) - warningsBefore;
            f.Stop();
        }
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(GetConfigVar(9), 0x2000);
    EXPECT_EQ(SavedWord(h, 9), kOff);
}

TEST(KeyConfig, DefaultRestoresTheAssignment) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    RunKeyConfig(h, [&](Frame& f, int t) {
        if (t == 0) {
            SetConfigVar(6, 0x1000);
            SetConfigVar(11, 0x2000);
            SetWindowField(kPropWinCursor, 6);
        }
        if (t == 2) f.Tap(kButtonShot);
        if (t == 4) f.Stop();
    });
    EXPECT_EQ(GetConfigVar(6), 32);
    EXPECT_EQ(GetConfigVar(11), kOff);
}

// ---- The next start ----

struct NextStartCase {
    const char* name;
    int32_t screenMode;  // the mode chosen beside the window size 800 x 600
    bool fullScreen;     // what the platform layer then records
    int width, height;
};

class NextStart : public ::testing::TestWithParam<NextStartCase> {};

// The options change the screen and move SHOT to the D key (raw 0x200); the restart that follows
// ends the run, starts the program again and the next run, in the same folder, takes the saved
// values: the platform shows the new screen, and in play D fires where Z no longer does.
TEST_P(NextStart, StartsWithTheSavedScreenAndKeys) {
    const NextStartCase c = GetParam();
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    plat::testing::RecordProcessStarts(true);
    const int32_t result = h.RunScene(kSceneOptions, [&](Frame& f) {
        if (f.scene == 3) SetWindowField(kPropWinCursor, 2);
        if (f.scene == 4) f.Tap(kButtonRight);  // 640 480 -> 800 600
        if (f.scene == 6) SetWindowField(kPropWinCursor, 1);
        if (f.scene == 7 && c.screenMode < 2) f.Tap(kButtonLeft);  // to the desktop full screen
        if (f.scene == 8) SetWindowField(kPropWinCursor, 10);
        if (f.scene == 9) f.Tap(kButtonShot);  // the key configuration
        if (f.scene == 11) SetWindowField(kPropWinCursor, 1);
        if (f.scene == 12) f.KeyDown(SDL_SCANCODE_D);
        if (f.scene == 14) {
            f.KeyUp(SDL_SCANCODE_D);
            f.Tap(kButtonLeft);  // closes and saves
        }
        if (f.scene == 16) SetWindowField(kPropWinCursor, 0);
        if (f.scene == 17) f.Tap(kButtonSubAction);  // leave: SHOT is no longer on Z
        if (f.scene > 300) f.Stop();
    });
    ASSERT_EQ(result, kSceneRestart);
    h.Shutdown(result);
    EXPECT_EQ(plat::testing::RecordedProcessStarts().size(), 1u);

    ResetConfig();  // nothing of the first run's memory: the settings come from its file
    ASSERT_EQ(h.Start(), 0);
    EXPECT_EQ(GetConfigVar(kCfgScreenMode), c.screenMode);
    EXPECT_EQ(GetConfigVar(kCfgWindowSize), 2);
    EXPECT_EQ(GetConfigVar(kCfgKeyShot), 0x200);
    int width = 0, height = 0;
    GetScreenExtent(&width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);

    // Each key held for 20 frames, the player standing still: a shot sets the player's action
    // timer and starts SE 5.
    bool firedOnZ = false, firedOnD = false;
    int32_t shotSounds = 0;
    // The picture is read while its window is there: it goes with the window.
    plat::testing::PresentedPicture picture;
    RunInPlay(h, [&](Frame& f, int64_t t) {
        const bool fired = GetPlayerField(0, kPropActionTimer) > 0 || SeStartCount(5) != shotSounds;
        shotSounds = SeStartCount(5);
        if (t == 10) f.KeyDown(SDL_SCANCODE_Z);
        if (t > 10 && t <= 30) firedOnZ = firedOnZ || fired;
        if (t == 30) f.KeyUp(SDL_SCANCODE_Z);
        if (t == 50) f.KeyDown(SDL_SCANCODE_D);
        if (t > 50 && t <= 70) firedOnD = firedOnD || fired;
        if (t == 70) {
            f.KeyUp(SDL_SCANCODE_D);
            picture = plat::testing::LastPresentedPicture();
            f.Stop();
        }
    });
    EXPECT_FALSE(firedOnZ);
    EXPECT_TRUE(firedOnD);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(plat::testing::PresenterFullScreen(), c.fullScreen);
}

// The harness's desktop is 1920 x 1080.
INSTANTIATE_TEST_SUITE_P(Screens, NextStart,
                         ::testing::Values(NextStartCase{"Window", 2, false, 800, 600},
                                           NextStartCase{"DesktopFullScreen", 1, true, 1920, 1080}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Pause ----

// Plays into the first stage, opens the pause with MENU and runs `script` with the frames since
// the pause opened; the harness stops the run after `limit` of them.
void RunPaused(GameHarness& h, int limit, const std::function<void(Frame&, int64_t)>& script) {
    int64_t playFrom = -1, pausedAt = -1;
    h.Run([&](Frame& f) {
        if (f.total > 6000) f.Stop();  // a bound: the script below must end long before
        if (GetGameVar(0) != kMasterKind) {
            if (pausedAt < 0 && f.scene > 60 && f.scene % 30 == 0) f.Tap(kButtonShot);
            if (pausedAt >= 0) script(f, f.total - pausedAt);
            return;
        }
        if (playFrom < 0 && GetGameVar(26) == kPhasePlay) {
            playFrom = f.total;
            // Every icon owned: no item-get notice (a walker seen, a generator met) holds play
            // before MENU.
            SetGameVar(kGameVarIconsOwned, -1);
        }
        if (playFrom < 0) return;
        if (f.total == playFrom + 40) f.Tap(kButtonMenu);
        if (pausedAt < 0 && IsPaused()) pausedAt = f.total;
        if (pausedAt < 0) return;
        script(f, f.total - pausedAt);
        if (f.total - pausedAt > limit) f.Stop();
    });
    ASSERT_GE(pausedAt, 0);
}

TEST(Pause, ShotWaitsThenItemsActAndSubactionScrolls) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    int pause = -1;
    int32_t cursorAtOpen = -1, camStart = 0, camEnd = 0, cursorWhileScrolling = -1;
    bool pausedAfterEarlyShot = false, keyConfigOpened = false, backToPause = false;
    bool resumed = false, stepsOfEight = true;
    int32_t lastCam = 0;
    RunPaused(h, 300, [&](Frame& f, int64_t t) {
        if (t == 0) {
            pause = GetCurrentWindow();
            cursorAtOpen = GetWindowField(kPropWinCursor);
        }
        if (t == 10) f.Tap(kButtonShot);  // too early: ignored
        if (t == 12) pausedAfterEarlyShot = IsPaused() && GetCurrentWindow() == pause;
        if (t == 40) {
            SetWindowField(kPropWinCursor, 3);
            f.Tap(kButtonShot);
        }
        if (t == 42) {
            keyConfigOpened =
                (GetField(kPropKind, GetCurrentWindow()) & 0xffff) == kWindowKeyConfig;
            SetWindowField(kPropWinCursor, 0);
            f.Tap(kButtonLeft);
        }
        if (t == 45) backToPause = GetCurrentWindow() == pause;
        if (t == 50) {
            camStart = lastCam = GetGameVar(kGameVarCameraX);
            SetWindowField(kPropWinCursor, 1);
            f.Press(kButtonSubAction | kButtonRight);
        }
        if (t > 50 && t <= 200) {
            const int32_t cam = GetGameVar(kGameVarCameraX);
            stepsOfEight = stepsOfEight && (cam - lastCam == 0 || cam - lastCam == 8);
            lastCam = cam;
        }
        if (t == 100) f.Tap(kButtonDown);  // the cursor stays while SUBACTION is held
        if (t == 102) cursorWhileScrolling = GetWindowField(kPropWinCursor);
        if (t == 200) {
            camEnd = GetGameVar(kGameVarCameraX);
            f.Release(kButtonSubAction | kButtonRight);
        }
        if (t == 210) f.Tap(kButtonShot);  // item 1: play goes on
        if (t == 214) {
            resumed = !IsPaused();
            f.Stop();
        }
    });
    EXPECT_EQ(cursorAtOpen, 1);
    EXPECT_TRUE(pausedAfterEarlyShot);
    EXPECT_TRUE(keyConfigOpened);
    EXPECT_TRUE(backToPause);
    EXPECT_TRUE(stepsOfEight);
    EXPECT_EQ(cursorWhileScrolling, 1);
    int aw = 0, ah = 0;
    GetAreaSize(&aw, &ah);
    const int32_t bound = aw * 32 - 640 - 32;
    if (camStart < bound) {
        EXPECT_GT(camEnd, camStart);
        EXPECT_LT(camEnd, bound + 8);
    } else {
        EXPECT_EQ(camEnd, camStart);
    }
    EXPECT_TRUE(resumed);
}

struct PauseItemCase {
    int item;
    int32_t request;
};
class PauseItem : public ::testing::TestWithParam<PauseItemCase> {};

TEST_P(PauseItem, TitleAndNewRunPostTheirRequests) {
    const PauseItemCase c = GetParam();
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    int32_t request = -1, runFlags = -1;
    RunPaused(h, 60, [&](Frame& f, int64_t t) {
        if (t == 40) {
            SetWindowField(kPropWinCursor, c.item);
            f.Tap(kButtonShot);
        }
        if (t == 41) {
            request = GetGameVar(kGameVarSceneRequest);
            runFlags = GetConfigVar(kCfgRunFlags);
            f.Stop();
        }
    });
    EXPECT_EQ(request, c.request);
    if (c.item == 2) {
        EXPECT_EQ(runFlags, kSceneNewGame);
    }
}

INSTANTIATE_TEST_SUITE_P(Items, PauseItem,
                         ::testing::Values(PauseItemCase{0, kRequestTitle},
                                           PauseItemCase{2, kRequestScene}));

// The Z that chooses ｹﾞｰﾑｦﾂﾂﾞｹﾙ belongs to the menu. Play runs again two frames later (the
// resume frame is still paused), and the player fires whenever SHOT is down in a frame of play:
// a Z let go by then fires nothing, one still held then fires the fan.
constexpr int32_t kPlayerShotObjectKind = 0x2000000c;

struct ResumeShotCase {
    const char* name;
    int framesHeld;  // frames whose button word has SHOT, from the one the menu takes
    int shots;       // the most player shots in play at once after the resume
};
class ResumeShot : public ::testing::TestWithParam<ResumeShotCase> {};

TEST_P(ResumeShot, ZThatResumesFiresOnlyWhenStillHeldInPlay) {
    const ResumeShotCase c = GetParam();
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    constexpr int64_t kPressAt = 40;
    int64_t resumedAt = -1;
    int mostShots = -1;
    RunPaused(h, 120, [&](Frame& f, int64_t t) {
        if (t == kPressAt) {
            SetWindowField(kPropWinCursor, 1);
            f.Press(kButtonShot);
        }
        if (t == kPressAt + c.framesHeld) f.Release(kButtonShot);
        if (t <= kPressAt) return;
        if (resumedAt < 0 && !IsPaused()) resumedAt = t;
        if (resumedAt < 0) return;
        mostShots = std::max(mostShots, CountObjectsOfKind(kPlayerShotObjectKind));
        if (t == resumedAt + 30) f.Stop();
    });
    EXPECT_EQ(resumedAt, kPressAt + 2) << "play runs again two frames after the menu's Z";
    EXPECT_EQ(mostShots, c.shots);
}

INSTANTIATE_TEST_SUITE_P(Taps, ResumeShot,
                         ::testing::Values(ResumeShotCase{"OneFrame", 1, 0},
                                           ResumeShotCase{"IntoTheResumeFrame", 2, 0},
                                           ResumeShotCase{"IntoPlay", 3, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
