// The sound_play command on files it cannot play: it says why, in the engine's words, and ends
// with an error status.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
