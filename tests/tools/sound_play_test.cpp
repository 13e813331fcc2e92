// The sound_play command on files it cannot play, or plays short: it says why, in the engine's
// words, and ends with an error status for a file it cannot play; and its output, written as it
// is mixed, within a bound of memory whatever the sound's length.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/sound/sound_files.h"
#include "tests/resident_memory.h"
#include "tests/tools/command_run.h"

namespace {

// The command's standard error, with its exit status, run in a folder of its own that holds the
// file.
tools_test::CommandResult RunSoundPlay(const std::string& name, const std::vector<uint8_t>& bytes) {
    return tools_test::RunInOwnFolder(
        "sound_play",
        std::string("SDL_AUDIODRIVER=dummy ") + SOUND_PLAY_EXE + " '" + name + "' 2>&1 >/dev/null",
        {{name, bytes}});
}

// An Ogg stream whose one page holds an Opus head.
std::vector<uint8_t> OggOpusHead() {
    ogg_stream_state os;
    ogg_stream_init(&os, 7);
    uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 0x01, 0x80, 0xBB};
    ogg_packet packet{};
    packet.packet = head;
    packet.bytes = sizeof head;
    packet.b_o_s = 1;
    ogg_stream_packetin(&os, &packet);
    std::vector<uint8_t> out;
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_stream_clear(&os);
    return out;
}

// It once said only "cannot load", and the game said an archive holding such a file damaged.
TEST(SoundPlay, ASoundItCannotPlayIsSaidAsItself) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* said;
    } cases[] = {
        {"tune.ogg", OggOpusHead(),
         "tune.ogg: cannot load: it is Ogg Opus, a kind of sound the engine does not "
         "play (it plays Ogg Vorbis)\n"},
        {"noise.wav", std::vector<uint8_t>(4000, 0x5A),
         "noise.wav: cannot load: its data is no sound the engine plays (damaged, or "
         "of a kind or format it does not read)\n"},
    };
    for (const auto& c : cases) {
        const tools_test::CommandResult r = RunSoundPlay(c.name, c.bytes);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    }
}

using tessra::testsnd::Bytes;

// The command's standard error and status for `name` played into out.wav, with `before` ahead of
// the command in the shell (a limit, say), and the bytes of out.wav's data chunk it wrote (-1 for
// no out.wav).
struct PlayedOut {
    tools_test::CommandResult run;
    int64_t dataBytes;
};
PlayedOut PlayToWave(const std::string& name, const Bytes& bytes, const std::string& options = "",
                     const std::string& before = "") {
    std::string folder = std::string(TESSRA_TEST_TMPDIR) + "/sound_play-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return {{-1, "no folder"}, -1};
    tessra::testsnd::WriteFile(folder + "/" + name, bytes);
    PlayedOut out{tools_test::RunCommand("cd '" + folder + "' && " + before +
                                         " SDL_AUDIODRIVER=dummy " + SOUND_PLAY_EXE + " '" + name +
                                         "' " + options + " --out out.wav 2>&1 >/dev/null"),
                  -1};
    std::ifstream wave(folder + "/out.wav", std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(wave)), std::istreambuf_iterator<char>());
    if (written.size() >= 44) {
        out.dataBytes = static_cast<int64_t>(written[40] | written[41] << 8 | written[42] << 16 |
                                             uint32_t{written[43]} << 24);
        EXPECT_EQ(static_cast<size_t>(out.dataBytes) + 44, written.size());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return out;
}

// What ends a sound before its file does was said only in the engine's log, and a WAVE whose data
// chunk states no sound with "cannot load" alone: a chained Ogg whose second link changes its
// rate and channels and an MP3 whose rate changes play to the change and say so, held whole or
// streamed; the WAVE is refused with why, and so is a file that is not there.
TEST(SoundPlay, WhatEndsASoundEarlyOrRefusesItIsSaid) {
    using namespace tessra::testsnd;
    Bytes chain = MakeOgg(1, 22050, Sine(22050, 1, 22050, 440, 6000), false, 1);
    const Bytes link = MakeOgg(2, 44100, Sine(5 * 44100, 2, 44100, 440, 6000), false, 2);
    chain.insert(chain.end(), link.begin(), link.end());
    int first = 0, later = 0;
    Bytes mp3 = EncodeMp3(2, 44100, Sine(44100, 2, 44100, 440, 6000), &first);
    const Bytes rest = EncodeMp3(2, 22050, Sine(3 * 22050, 2, 22050, 440, 6000), &later);
    mp3.insert(mp3.end(), rest.begin(), rest.end());
    const std::string mp3Said = "change.mp3: ends early: " +
                                EndsEarlyWords(first * 1152 / 44100.0, "44100 Hz stereo",
                                               "22050 Hz stereo", later * 576 / 22050.0) +
                                "\n";
    const std::string chainSaid =
        "chain.ogg: ends early: " + EndsEarlyWords(1, "22050 Hz mono", "44100 Hz stereo", 5) + "\n";
    WaveSpec killed;
    killed.pcm = AsBytes(std::vector<int16_t>(2205, 9000));
    killed.declaredData = 0;
    const struct {
        const char* name;
        Bytes bytes;
        int status;
        std::string said;
        int64_t seconds;  // of output, at least (the mixer writes whole tenths of a second)
    } cases[] = {
        {"chain.ogg", chain, 0, chainSaid, 1},
        {"change.mp3", mp3, 0, mp3Said, 1},
        {"killed.wav", MakeWave(killed), 1,
         "killed.wav: cannot load: its data chunk states no sound (0 bytes), though 4410 bytes "
         "follow it (a writer stopped before it wrote the chunk's size leaves them so)\n",
         -1},
    };
    for (const auto& c : cases) {
        for (const char* options : {"", "--stream"}) {
            SCOPED_TRACE(std::string(c.name) + " " + options);
            const PlayedOut out = PlayToWave(c.name, c.bytes, options);
            EXPECT_EQ(out.run.status, c.status) << out.run.out;
            EXPECT_EQ(out.run.out, c.said);
            if (c.seconds < 0) continue;
            EXPECT_GE(out.dataBytes, c.seconds * 44100 * 4);
            EXPECT_LT(out.dataBytes, (c.seconds + 1) * 44100 * 4);
        }
    }
    const tools_test::CommandResult missing = tools_test::RunInOwnFolder(
        "sound_play", std::string("SDL_AUDIODRIVER=dummy ") + SOUND_PLAY_EXE + " gone.wav 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "gone.wav: cannot load: No such file or directory\n");
}

// Sixty kilobytes of WAVE at 100 Hz are ten and twenty minutes of sound, 106 and 212 MB of mixed
// output: sound_play once held all of it before writing it (150 to 400 MB). Written as it is
// mixed, it plays to the end within 128 MB of address space.
TEST(SoundPlay, ItsOutputIsWrittenAsItIsMixedWithinItsBound) {
    if (!tessra_test::kResidentMemoryIsTheProgramsOwn)
        GTEST_SKIP() << "the sanitizers hold memory and address space of their own";
    using namespace tessra::testsnd;
    WaveSpec eightBit;
    eightBit.bits = 8;
    eightBit.rate = 100;
    for (int i = 0; i < 60000; ++i) eightBit.pcm.push_back(static_cast<uint8_t>(i % 2 ? 160 : 96));
    std::vector<int16_t> tone(120000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = i % 2 ? 8000 : -8000;
    const Bytes ima = ImaWave(tone, 100, 256);
    const struct {
        const char* name;
        Bytes bytes;
        int64_t frames;  // at 100 Hz
    } cases[] = {
        {"ten.wav", MakeWave(eightBit), 60000},
        {"twenty.wav", ima, static_cast<int64_t>(ima.size() - 48) / 256 * 505},  // whole blocks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), 64000u);
        const PlayedOut out = PlayToWave(c.name, c.bytes, "", "ulimit -v 131072 &&");
        EXPECT_EQ(out.run.status, 0) << out.run.out;
        EXPECT_EQ(out.run.out, "");
        // Its length at the mixer's rate, to the tenth of a second the mixer steps by.
        EXPECT_GE(out.dataBytes, c.frames * 441 * 4);
        EXPECT_LE(out.dataBytes, c.frames * 441 * 4 + 4410 * 4 * 2);
    }
}

}  // namespace
