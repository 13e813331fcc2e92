#include "game/core/sound_cue.h"

#include <gtest/gtest.h>

#include <string>

#include "game/core/config.h"
#include "game/core/engine_standin.h"

namespace velmora {
namespace {

// Builds effect n's wave path with two digits, e.g. 7 gives dat\velm3\se07.wav.
std::string SeName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "dat\\velm3\\se%02d.wav", n);
    return name;
}
// Builds tune n's path the same way, e.g. 2 gives dat\velmbgm02.ogg.
std::string BgmName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "dat\\velmbgm%02d.ogg", n);
    return name;
}

class SoundCueTest : public ::testing::Test {
protected:
    void SetUp() override {
        standin::Reset();
        ResetConfig();
        LoadSounds(nullptr);
        standin::ClearCallLog();
    }
    standin::SoundState& Se(int n) { return standin::Sound(GetSoundTable().seHandle[n]); }
    standin::SoundState& Bgm(int n) { return standin::Sound(GetSoundTable().bgmHandle[n]); }
    // The table's own volume for a track, which the engine receives multiplied by 100 (95 becomes
    // 9500).
    int Volume(int track) { return GetSoundTable().bgmVolume[track]; }
};

TEST(SoundLoadTest, EffectsFallBackToOggAndTracksGetTheirLoopPoints) {
    standin::Reset();
    ResetConfig();
    // With se07.wav missing, the load takes se07.ogg in its place, while se08 keeps its wave file.
    standin::MarkSoundMissing(SeName(7));
    int ticks = 0;
    // A lambda without captures cannot reach a local, so the count is reached through a static
    // pointer.
    static int* tickCount = nullptr;
    tickCount = &ticks;
    LoadSounds([] { ++*tickCount; });
    // The test expects one progress tick for the effects plus one for each tune.
    EXPECT_EQ(ticks, 1 + kBgmCount);
    EXPECT_EQ(standin::Sound(GetSoundTable().seHandle[7]).name, "dat\\velm3\\se07.ogg");
    EXPECT_EQ(standin::Sound(GetSoundTable().seHandle[8]).name, SeName(8));
    for (int n = 0; n < kBgmCount; ++n) {
        const standin::SoundState& s = standin::Sound(GetSoundTable().bgmHandle[n]);
        EXPECT_EQ(s.name, BgmName(n));
        // A loop start below 1 is set as 0.
        EXPECT_EQ(s.loopStartMs, kBgmLoopStartMs[n] >= 1 ? kBgmLoopStartMs[n] : 0);
        // After ResetConfig, tunes reach the engine at 95 and effects at 90, each times 100.
        EXPECT_EQ(s.volume, 95 * 100);
    }
    EXPECT_EQ(standin::Sound(GetSoundTable().seHandle[0]).volume, 90 * 100);
    EXPECT_EQ(GetCurrentBgm(), kNoBgm);
    // Effects are decoded whole, music streamed.
    EXPECT_EQ(standin::CallLog().front(), "KeepMode 0");
    EXPECT_EQ(standin::CallLog().back(), "KeepMode 3");
}

// An effect or a tune that does not load is said on standard error by its file's name, with
// what is damaged, and play goes on without it; an effect's Ogg Vorbis file is named only when it
// alone is there. Without a sound device every sound fails alike and nothing is said of each.
TEST(SoundLoadTest, SoundsThatDoNotLoadAreSaidByName) {
    standin::Reset();
    ResetConfig();
    // Each entry marks a file missing and sets where it was looked for. The expected lines below
    // give the wording, e.g. tune 2 at -1 is said missing, tune 3 at 0 says the file is damaged,
    // and tune 4 at 1 says its archive is damaged.
    const struct {
        std::string name;
        int where;
    } failing[] = {
        {SeName(3), 1},  {SeName(4), 0},   {SeName(5), -1}, {"dat\\velm3\\se05.ogg", 1},
        {SeName(6), -1}, {BgmName(2), -1}, {BgmName(3), 0}, {BgmName(4), 1},
    };
    for (const auto& f : failing) {
        standin::MarkSoundMissing(f.name);
        standin::SetFileWhere(f.name, f.where);
    }
    // The Ogg fallbacks of effects 3, 4 and 6 are missing too, so only effect 5 has a fallback
    // there to be named instead of its wave file.
    for (int n : {3, 4, 6})
        standin::MarkSoundMissing("dat\\velm3\\se0" + std::to_string(n) + ".ogg");
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string goesOn = "; play goes on without it\n";
    const std::string lines[] = {
        "sound: cannot load the effect dat/velm3/se03.wav: dat/velm3.dat is damaged" + goesOn,
        "sound: cannot load the effect dat/velm3/se04.wav: the file is damaged" + goesOn,
        "sound: cannot load the effect dat/velm3/se05.ogg: dat/velm3.dat is damaged" + goesOn,
        "sound: cannot load the effect dat/velm3/se06.wav: dat/velm3.dat is damaged" + goesOn,
        "sound: cannot load the tune dat/velmbgm02.ogg: it is missing" + goesOn,
        "sound: cannot load the tune dat/velmbgm03.ogg: the file is damaged" + goesOn,
        "sound: cannot load the tune dat/velmbgm04.ogg: the archive that holds it is damaged" +
            goesOn,
    };
    std::string expected;
    for (const std::string& line : lines) expected += line;
    EXPECT_EQ(said, expected);
    // Sounds that fail keep handle -1, while their neighbours still load.
    for (int n : {3, 4, 5, 6}) EXPECT_EQ(GetSoundTable().seHandle[n], -1);
    EXPECT_NE(GetSoundTable().seHandle[7], -1);
    EXPECT_EQ(GetSoundTable().bgmHandle[2], -1);
    EXPECT_NE(GetSoundTable().bgmHandle[5], -1);

    standin::Reset();
    // With no sound device every load fails, yet nothing is written to standard error.
    standin::SetNoSoundDevice(true);
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(GetSoundTable().seHandle[0], -1);
}

// Where the engine knows why a sound failed beyond damage (a file it could not check, a sound
// too large to hold), that is said in its place, for the file named: the wave file's reason, or
// the Ogg Vorbis file's when it alone is there.
TEST(SoundLoadTest, WhatTheEngineSaysOfAFailureIsSaidInPlaceOfDamage) {
    standin::Reset();
    ResetConfig();
    const std::string unchecked =
        "it could not be checked: the file check /run/tessra_file_check is missing";
    const std::string large = "it would decode to 485 MB of sound, more than its 62 kB can hold";
    // se08.wav is there and fails, so its own reason is said. se09's wave is missing, so the
    // reason given for its Ogg file is said instead.
    standin::MarkSoundFailing(SeName(8), large);
    standin::SetFileWhere(SeName(8), 1);
    standin::MarkSoundFailing("dat\\velm3\\se08.ogg", unchecked);  // not there: not said
    standin::MarkSoundMissing(SeName(9));
    standin::MarkSoundFailing("dat\\velm3\\se09.ogg", unchecked);
    standin::SetFileWhere("dat\\velm3\\se09.ogg", 1);
    standin::MarkSoundFailing(BgmName(6), unchecked);
    standin::SetFileWhere(BgmName(6), 0);
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    const std::string goesOn = "; play goes on without it\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "sound: cannot load the effect dat/velm3/se08.wav: " + large + goesOn +
                  "sound: cannot load the effect dat/velm3/se09.ogg: " + unchecked + goesOn +
                  "sound: cannot load the tune dat/velmbgm06.ogg: " + unchecked + goesOn);
    EXPECT_EQ(GetSoundTable().seHandle[8], -1);
    // Track 7, left alone, still loads beside the failing track 6.
    EXPECT_NE(GetSoundTable().bgmHandle[7], -1);
}

// A sound that loads but ends before its file does was said only in the engine's log, which the
// game turns off: it is said on standard error with the engine's words, for the file that loaded
// (the Ogg Vorbis file when the wave file is not there), and it plays.
TEST(SoundLoadTest, ASoundThatEndsEarlyIsSaidWithTheEnginesWords) {
    standin::Reset();
    ResetConfig();
    const std::string ends =
        "it ends after 1.0 s, where its sound changes from 22050 Hz mono to 44100 Hz stereo (a "
        "sound plays at one rate and channel count); the 5.0 s after are left out";
    // Each warning is said, yet the sound stays loaded; se04's wave is missing, so its Ogg file is
    // named.
    standin::MarkSoundWarning(SeName(2), ends);
    standin::MarkSoundMissing(SeName(4));
    standin::MarkSoundWarning("dat\\velm3\\se04.ogg", ends);
    standin::MarkSoundWarning(BgmName(3), ends);
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "sound: the effect dat/velm3/se02.wav ends early: " + ends + "\n" +
                  "sound: the effect dat/velm3/se04.ogg ends early: " + ends + "\n" +
                  "sound: the tune dat/velmbgm03.ogg ends early: " + ends + "\n");
    EXPECT_NE(GetSoundTable().seHandle[2], -1);
    EXPECT_NE(GetSoundTable().seHandle[4], -1);
    EXPECT_NE(GetSoundTable().bgmHandle[3], -1);
}

TEST_F(SoundCueTest, SameEffectSoundsOnceEveryFourFrames) {
    // Counts are compared as differences from here, since the load may already have counted.
    const int32_t started = SeStartCount(3);
    // Asking every frame for 12 frames plays at frames 0, 4 and 8, three plays in all.
    for (int frame = 0; frame < 12; ++frame) {
        PlaySe(3);
        UpdateSound();
    }
    EXPECT_EQ(Se(3).playCount, 3);
    EXPECT_EQ(Se(3).lastPlayType, 1);
    // The record of effects started counts the plays that went to the engine, no others.
    EXPECT_EQ(SeStartCount(3) - started, 3);
}

TEST_F(SoundCueTest, OnlyEffectsInsideTheViewSound) {
    struct Case {
        int x, y;
        bool sounds;
    };
    // The cases show the view's edges at ±320 and ±240 sound, while one past either edge does not.
    const Case cases[] = {
        {0, 0, true},     {320, 240, true}, {-320, -240, true}, {321, 0, false},
        {-321, 0, false}, {0, 241, false},  {0, -241, false},   {10000, 0, false},
    };
    for (const Case& c : cases) {
        ApplySoundVolumes();  // clears the cool-downs
        const int before = Se(5).playCount;
        const int32_t started = SeStartCount(5);
        PlaySeAt(c.x, c.y, 5);
        EXPECT_EQ(Se(5).playCount - before, c.sounds ? 1 : 0) << c.x << "," << c.y;
        EXPECT_EQ(SeStartCount(5) - started, c.sounds ? 1 : 0) << c.x << "," << c.y;
    }
}

TEST_F(SoundCueTest, EffectNumbersOutsideTheTableDoNothing) {
    // Numbers below zero and past the table make PlaySe return 0 and SeStartCount return -1, with
    // no engine call.
    for (int n : {-1, kSeCount, 1000, -100000}) {
        EXPECT_EQ(PlaySe(n), 0);
        EXPECT_FALSE(IsSePlaying(n));
        EXPECT_EQ(SeStartCount(n), -1);
    }
    EXPECT_TRUE(standin::CallLog().empty());
}

TEST_F(SoundCueTest, CrossFadeStepsBothTracks) {
    PlayBgmTrack(0);
    EXPECT_EQ(Bgm(0).lastPlayType, 3);  // loops from its loop point
    // One update brings the new track up to its full 95.
    UpdateSound();
    EXPECT_EQ(Volume(0), 95);
    PlayBgmTrack(1);
    EXPECT_EQ(Bgm(1).lastPlayType, 1);  // plays once
    EXPECT_EQ(GetCurrentBgm(), 1);
    // Each frame the old track drops by 1 in both table and engine (94, 93, 92), while the new one
    // holds at 95; after three frames track 0 still plays.
    for (int frame = 1; frame <= 3; ++frame) {
        UpdateSound();
        EXPECT_EQ(Volume(0), 95 - frame);
        EXPECT_EQ(Bgm(0).volume, (95 - frame) * 100);
        EXPECT_EQ(Volume(1), 95);
        EXPECT_EQ(Bgm(1).volume, 95 * 100);
    }
    EXPECT_TRUE(Bgm(0).playing);
}

TEST_F(SoundCueTest, FadeOutStopsTheTrackAndReplayStartsItAnew) {
    PlayBgmTrack(2);
    FadeOutBgm();
    EXPECT_EQ(GetCurrentBgm(), kNoBgm);
    int frames = 0;
    // The bound of 100 frames keeps a fade that never ends from hanging the test.
    while (Bgm(2).playing && frames < 100) {
        UpdateSound();
        ++frames;
    }
    EXPECT_EQ(frames, 19);  // 95 in steps of 5
    EXPECT_EQ(Volume(2), 0);
    EXPECT_EQ(Bgm(2).volume, 0);
    // A faded track asked for again starts anew as a second play, and the next update restores 95.
    PlayBgmTrack(2);
    EXPECT_EQ(Bgm(2).playCount, 2);
    UpdateSound();
    EXPECT_EQ(Volume(2), 95);
    EXPECT_EQ(Bgm(2).volume, 95 * 100);
}

TEST_F(SoundCueTest, TheCurrentTrackIsNotRestarted) {
    // Asking again for the current track leaves its play count at 1.
    PlayBgmTrack(4);
    PlayBgmTrack(4);
    EXPECT_EQ(Bgm(4).playCount, 1);
}

TEST_F(SoundCueTest, LoweringTheMusicVolumeTakesEffectNextFrame) {
    PlayBgmTrack(4);
    UpdateSound();
    // The new setting of 40 reaches the engine as 4000 after a single UpdateSound.
    SetConfigVar(kCfgMusicVolume, 40);
    UpdateSound();
    EXPECT_EQ(Bgm(4).volume, 40 * 100);
}

TEST_F(SoundCueTest, NoCurrentTrackMeansNoWrite) {
    // A copy of the table is kept so the calls below can be shown to change no volume or fade step
    // while no track is current.
    const SoundTable before = GetSoundTable();
    SetBgmVolume(10);
    FadeOutBgm();
    FadeBgmSlowly();
    PlayBgmTrack(kNoBgm);
    const SoundTable& after = GetSoundTable();
    for (int n = 0; n < kBgmCount; ++n) {
        EXPECT_EQ(after.bgmVolume[n], before.bgmVolume[n]);
        EXPECT_EQ(after.bgmFadeStep[n], before.bgmFadeStep[n]);
    }
    EXPECT_EQ(GetCurrentBgm(), kNoBgm);
}

TEST_F(SoundCueTest, TrackNumbersOutsideTheTableChangeNothing) {
    PlayBgmTrack(3);
    standin::ClearCallLog();
    // Numbers past either end of the track table, through both calls, leave track 3 current and
    // make no engine call.
    for (int n : {kBgmCount, 255, -2}) PlayBgmTrack(n);
    PlayBgmOnce(kBgmCount);
    EXPECT_EQ(GetCurrentBgm(), 3);
    EXPECT_TRUE(standin::CallLog().empty());
}

TEST_F(SoundCueTest, TheMusicSwitchGatesOnlyPlayBgmOnce) {
    // With the switch off, PlayBgmOnce plays nothing while PlayBgmTrack still plays; once it is
    // on, PlayBgmOnce plays its track a single time.
    SetConfigVar(kCfgMusicSwitch, 0);
    PlayBgmOnce(5);
    EXPECT_EQ(Bgm(5).playCount, 0);
    PlayBgmTrack(6);
    EXPECT_EQ(Bgm(6).playCount, 1);
    SetConfigVar(kCfgMusicSwitch, 1);
    PlayBgmOnce(5);
    EXPECT_EQ(Bgm(5).playCount, 1);
    EXPECT_EQ(Bgm(5).lastPlayType, 1);
}

TEST_F(SoundCueTest, StopAllSeStopsOnlyWhatPlays) {
    PlaySe(1);
    PlaySe(9);
    // Effect 9 is marked ended by hand, so StopAllSe must skip it: no Stop for it appears in the
    // log, and effect 1's Stop is the last call.
    Se(9).playing = false;  // it ended on its own
    StopAllSe();
    EXPECT_FALSE(Se(1).playing);
    EXPECT_EQ(standin::CallLog().back(), "Stop " + SeName(1));
    EXPECT_EQ(std::count(standin::CallLog().begin(), standin::CallLog().end(), "Stop " + SeName(9)),
              0);
}

}  // namespace
}  // namespace velmora
