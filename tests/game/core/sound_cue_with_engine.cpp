// The game's sound cues over the real engine: effects written into a dat/ of the test's own are
// loaded by LoadSounds and heard on the stepped mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/base/archive.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_files.h"
#include "engine/sound/sound_internal.h"
#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/sound_cue.h"
#include "platform/testing.h"
#include "tests/engine/base/archive_test_util.h"
#include "tests/platform/movie_files.h"
#include "tools/packer/packer.h"

namespace {

using namespace tessra::testsnd;
using namespace velmora;
namespace pt = plat::testing;

int PeakOf(const std::vector<int16_t>& out) {
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

class SoundCueEngineTest : public SoundFixture {};

TEST_F(SoundCueEngineTest, LoadsEffectsFromDatAndPlaysThem) {
    ResetConfig();  // effects at 90: -10 dB
    WaveSpec chirp;
    chirp.rate = 22050;
    std::vector<int16_t> pcm(4410);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = i / 22050.0;
        pcm[i] = static_cast<int16_t>(
            std::lround(20000 * std::sin(2 * M_PI * (600 + 2000 * t) * t) * (1.0 - i / 4410.0)));
    }
    chirp.pcm = AsBytes(pcm);
    WriteFile(dir_ / "dat" / "velm3" / "se00.wav", MakeWave(chirp));
    WriteFile(dir_ / "dat" / "velm3" / "se01.ogg", MakeOgg(1, 22050, pcm));

    LoadSounds(nullptr);
    const SoundTable& table = GetSoundTable();
    ASSERT_NE(table.seHandle[0], -1);
    ASSERT_NE(table.seHandle[1], -1);  // no .wav: the .ogg is taken
    EXPECT_EQ(table.seHandle[2], -1);
    EXPECT_EQ(table.bgmHandle[0], -1);  // music is not there

    EXPECT_EQ(PlaySe(0), 0);
    EXPECT_TRUE(IsSePlaying(0));
    const int peak = PeakOf(pt::StepMixer(4410));
    EXPECT_NEAR(peak, 20000 * 0.3162, 400);
    pt::StepMixer(4410);
    EXPECT_FALSE(IsSePlaying(0));

    // The cool-down holds the same effect back for four frames.
    EXPECT_EQ(PlaySe(1), 0);
    EXPECT_TRUE(IsSePlaying(1));
    StopAllSe();
    EXPECT_FALSE(IsSePlaying(1));
    PlaySe(1);
    EXPECT_FALSE(IsSePlaying(1));
    for (int i = 0; i < 4; ++i) UpdateSound();
    PlaySe(1);
    EXPECT_TRUE(IsSePlaying(1));
    EXPECT_GT(PeakOf(pt::StepMixer(2000)), 3000);

    // The effect volume setting reaches the mixer.
    StopAllSe();
    SetConfigVar(kCfgSeVolume, 100);
    ApplySoundVolumes();
    PlaySe(0);
    EXPECT_NEAR(PeakOf(pt::StepMixer(4410)), 20000, 300);
}

TEST_F(SoundCueEngineTest, MusicStreamsAndLoopsFromItsLoopStart) {
    ResetConfig();
    // Track 0 loops from 1.7 s; three seconds of a two-note figure.
    std::vector<int16_t> track(44100 * 3 * 2);
    for (size_t i = 0; i < track.size() / 2; ++i) {
        const double hz = (i / 11025) % 2 ? 392.0 : 523.25;
        const auto v =
            static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * hz * i / 44100.0)));
        track[2 * i] = track[2 * i + 1] = v;
    }
    WriteFile(dir_ / "dat" / "velmbgm00.ogg", MakeOgg(2, 44100, track));
    LoadSounds(nullptr);
    const int bgm = GetSoundTable().bgmHandle[0];
    ASSERT_NE(bgm, -1);
    EXPECT_EQ(GetSoundTable().bgmHandle[1], -1);

    PlayBgmTrack(0);
    EXPECT_EQ(GetCurrentBgm(), 0);
    int quietStretches = 0;
    for (int tenth = 0; tenth < 80; ++tenth) {  // eight seconds, pumped ten times a second
        if (PeakOf(pt::StepMixer(4410)) < 1000) ++quietStretches;
        tessra::RefillAllStreamSounds();  // the pump's per-pass refill
        UpdateSound();
    }
    EXPECT_EQ(IsSoundPlaying(bgm), 1);
    EXPECT_EQ(quietStretches, 0);  // it went on past its end without a gap

    FadeOutBgm();
    for (int frame = 0; frame < 40; ++frame) {
        pt::StepMixer(735);
        tessra::RefillAllStreamSounds();  // the pump's per-pass refill
        UpdateSound();
    }
    EXPECT_EQ(IsSoundPlaying(bgm), 0);  // faded out and stopped
}

// The effects' archive holding an effect whose entry unpacks to 250 MB, and a loose tune of
// nothing but noise: each is said on standard error by its name with what is wrong, play goes
// on with the others, and the large one is refused before any of it is unpacked.
TEST_F(SoundCueEngineTest, EffectsThatDoNotLoadAreSaidAndTheLargeOneIsNotUnpacked) {
    ResetConfig();
    WaveSpec click;
    click.pcm = AsBytes(std::vector<int16_t>(2205, 9000));
    WriteFile(dir_ / "src" / "se00.wav", MakeWave(click));
    WriteFile(dir_ / "src" / "se01.wav", Bytes{0});
    archive_test::ArchiveBytes archive(dir_ / "src");
    ASSERT_TRUE(archive.Built());
    archive.SetStream("SE01.WAV", archive_test::LzPrefixAndZeros({}, 250u << 20));
    std::filesystem::create_directories(dir_ / "dat");
    archive.Write(dir_ / "dat" / "velm3.dat");
    tessra::SetArchiveExtensionBody("dat");
    tessra::SetArchiveKeyBody(packer::GameKeyText().c_str());
    WriteFile(dir_ / "dat" / "velmbgm01.ogg", Bytes(4000, 0x5A));

    tessra::GetAllocStats().watchSize = -1;  // every allocation noted in the log with its size
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    tessra::GetAllocStats().watchSize = 0;
    EXPECT_NE(GetSoundTable().seHandle[0], -1);
    EXPECT_EQ(GetSoundTable().seHandle[1], -1);
    // The archive is whole: the effect is too large to hold, and said so.
    EXPECT_NE(said.find("sound: cannot load the effect dat/velm3/se01.wav: it is 250 MB, more than "
                        "a sound held whole may be (16 MB); play goes on without it\n"),
              std::string::npos)
        << said;
    // Read whole, yet no sound: the file's own fault, said as the engine finds it.
    EXPECT_NE(said.find("sound: cannot load the tune dat/velmbgm01.ogg: its data is no sound the "
                        "engine plays (damaged, or of a kind or format it does not read); play "
                        "goes on without it\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("sound: cannot load the tune dat/velmbgm02.ogg: it is missing"),
              std::string::npos)
        << said;
    const std::string log = ReadLog();
    EXPECT_NE(log.find("dat\\velm3\\se01.wav: " + std::to_string(250u << 20)), std::string::npos);
    uint64_t largest = 0;
    for (size_t at = log.find("size:"); at != std::string::npos; at = log.find("size:", at + 1))
        largest = std::max<uint64_t>(largest, std::strtoull(log.c_str() + at + 5, nullptr, 10));
    EXPECT_LT(largest, uint64_t{4} << 20);
    EXPECT_EQ(PlaySe(0), 0);
    EXPECT_TRUE(IsSePlaying(0));
    StopAllSe();
    tessra::InitArchiveFileState();  // the cached archive's blocks go before the count is checked
}

// Effects and tunes the engine cannot load for a reason beyond damage are said with it, and play
// goes on with the rest: an effect of 62 kB that would decode to 480 MB is refused by the file
// check before any of it is held; one whose buffer the sound device cannot make fails alone
// (the game is not ended); and with no helper to check them, the tunes are said as unchecked.
TEST_F(SoundCueEngineTest, SoundsTheEngineCannotHoldOrCheckAreSaidWithWhyAndPlayGoesOn) {
    ResetConfig();
    WaveSpec click;
    click.pcm = AsBytes(std::vector<int16_t>(2205, 9000));
    WriteFile(dir_ / "dat" / "velm3" / "se00.wav", MakeWave(click));
    WriteFile(dir_ / "dat" / "velm3" / "se01.ogg", movie_files::OneBytePacketsOgg(115, 255, true));
    WriteFile(dir_ / "dat" / "velm3" / "se02.wav", MakeWave(click));
    const std::vector<int16_t> tone = Sine(22050, 1, 22050, 440, 6000);
    WriteFile(dir_ / "dat" / "velmbgm00.ogg", MakeOgg(1, 22050, tone));

    ::testing::internal::CaptureStderr();
    pt::FailSoundBufferCreations(2);  // se00's buffer, both ways it is asked for
    pt::SetFileCheckHelper("/nonexistent/tessra_file_check");
    LoadSounds(nullptr);
    pt::SetFileCheckHelper(std::string());
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string goesOn = "; play goes on without it\n";
    EXPECT_NE(said.find("sound: cannot load the effect dat/velm3/se00.wav: the sound device could "
                        "not make a buffer of its 4410 bytes of sound" +
                        goesOn),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("sound: cannot load the effect dat/velm3/se01.ogg: it could not be "
                        "checked: the file check's helper /nonexistent/tessra_file_check"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("sound: cannot load the tune dat/velmbgm00.ogg: it could not be checked: "
                        "the file check's helper /nonexistent/tessra_file_check"),
              std::string::npos)
        << said;
    EXPECT_EQ(GetSoundTable().seHandle[0], -1);
    EXPECT_EQ(GetSoundTable().seHandle[1], -1);
    ASSERT_NE(GetSoundTable().seHandle[2], -1);
    EXPECT_EQ(PlaySe(2), 0);
    EXPECT_TRUE(IsSePlaying(2));
    StopAllSe();

    // With the helper beside the program again the tune loads, and the effect is refused for
    // what it would decode to.
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    const std::string again = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(again.find("sound: cannot load the effect dat/velm3/se01.ogg: the file check refused "
                         "it: it decodes to more than the 512 bytes of sound a byte of the file "
                         "may" +
                         goesOn),
              std::string::npos)
        << again;
    EXPECT_NE(GetSoundTable().seHandle[0], -1);
    EXPECT_NE(GetSoundTable().bgmHandle[0], -1);
}

// A chained tune whose second link changes its rate and channels, an MP3 tune whose frames
// change theirs, and an effect whose data chunk states no sound: the tunes end at the change and
// the effect is refused, which the engine's log alone said (the game turns it off) or nothing did
// ("cannot load", no why). Each is said on standard error with why, and play goes on.
TEST_F(SoundCueEngineTest, TunesThatEndEarlyAndAnEffectWithoutSoundAreSaidWithWhy) {
    ResetConfig();
    Bytes chain = MakeOgg(1, 22050, Sine(22050, 1, 22050, 440, 6000), false, 1);
    const Bytes link = MakeOgg(2, 44100, Sine(5 * 44100, 2, 44100, 440, 6000), false, 2);
    chain.insert(chain.end(), link.begin(), link.end());
    WriteFile(dir_ / "dat" / "velmbgm00.ogg", chain);
    int first = 0, later = 0;
    Bytes mp3 = EncodeMp3(2, 44100, Sine(44100, 2, 44100, 440, 6000), &first);
    const Bytes rest = EncodeMp3(2, 22050, Sine(3 * 22050, 2, 22050, 440, 6000), &later);
    mp3.insert(mp3.end(), rest.begin(), rest.end());
    WriteFile(dir_ / "dat" / "velmbgm01.ogg", mp3);  // a tune is read by what it holds
    WaveSpec killed;
    killed.pcm = AsBytes(std::vector<int16_t>(2205, 9000));
    killed.declaredData = 0;
    WriteFile(dir_ / "dat" / "velm3" / "se00.wav", MakeWave(killed));
    WaveSpec click;
    click.pcm = AsBytes(std::vector<int16_t>(2205, 9000));
    WriteFile(dir_ / "dat" / "velm3" / "se01.wav", MakeWave(click));

    tessra::GetLogState().logOff = 1;  // as the game runs
    ::testing::internal::CaptureStderr();
    LoadSounds(nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const std::string& line :
         {std::string("sound: cannot load the effect dat/velm3/se00.wav: its data chunk states "
                      "no sound (0 bytes), though 4410 bytes follow it (a writer stopped "
                      "before it wrote the chunk's size leaves them so); play goes on without "
                      "it\n"),
          "sound: the tune dat/velmbgm00.ogg ends early: " +
              EndsEarlyWords(1, "22050 Hz mono", "44100 Hz stereo", 5) + "\n",
          "sound: the tune dat/velmbgm01.ogg ends early: " +
              EndsEarlyWords(first * 1152 / 44100.0, "44100 Hz stereo", "22050 Hz stereo",
                             later * 576 / 22050.0) +
              "\n"}) {
        EXPECT_NE(said.find(line), std::string::npos) << line << "\nin:\n" << said;
    }
    EXPECT_EQ(GetSoundTable().seHandle[0], -1);
    ASSERT_NE(GetSoundTable().seHandle[1], -1);
    ASSERT_NE(GetSoundTable().bgmHandle[0], -1);
    ASSERT_NE(GetSoundTable().bgmHandle[1], -1);
    EXPECT_EQ(tessra::GetSoundLengthFrames(GetSoundTable().bgmHandle[1]), first * 1152);
    PlayBgmTrack(1);
    EXPECT_EQ(IsSoundPlaying(GetSoundTable().bgmHandle[1]), 1);
    tessra::GetLogState().logOff = 0;
}

}  // namespace
