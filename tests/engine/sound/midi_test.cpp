// MIDI on the stepped mixer: a small Standard MIDI File written by the test sounds, ends with
// the MCI notification, replays with the loop flag and closes without it; the current music is
// stopped and deleted at shut-down.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/base/sjis.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_files.h"
#include "engine/sound/sound_internal.h"
#include "platform/midi/midi.h"
#include "platform/testing.h"
#include "platform/win/file.h"
#include "platform/win/messages.h"
#include "tests/user_controls.h"

namespace {

using namespace tessra;
using namespace tessra::testsnd;
namespace pt = plat::testing;

// Format 0, 96 ticks a quarter at 120 beats a minute: a piano C then E, a quarter each (1 s).
Bytes TinyMidi() {
    Bytes track = {0x00, 0xC0, 0x00,                          // piano
                   0x00, 0x90, 60,   100, 0x60, 0x80, 60, 0,  // C4 for a quarter
                   0x00, 0x90, 64,   100, 0x60, 0x80, 64, 0,  // E4 for a quarter
                   0x00, 0xFF, 0x2F, 0x00};
    Bytes file = {'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
                  1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size())};
    for (uint8_t b : track) file.push_back(b);
    return file;
}

int Peak(const std::vector<int16_t>& v) {
    int peak = 0;
    for (int16_t s : v) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

bool TakeNotify(plat::MSG* msg) {
    return plat::PeekMessageA(msg, nullptr, plat::MM_MCINOTIFY, plat::MM_MCINOTIFY,
                              plat::PM_REMOVE) != 0;
}

class MidiTest : public SoundFixture {};

TEST_F(MidiTest, PlaysEndsAndNotifies) {
    WriteFile(dir_ / "tune.mid", TinyMidi());
    SetMidiNotifyWindow(nullptr);  // the notification comes to this thread
    const int h = LoadMidiFile("tune.mid");
    ASSERT_NE(h, -1);
    EXPECT_EQ(h & 0x78000000, 0x58000000);
    ASSERT_EQ(PlayMidiHandle(h, 1), 0);
    EXPECT_EQ(GetMidiPlayState(h), 1);
    // It sounds, and ends a little after its second.
    EXPECT_GT(Peak(pt::StepMixer(22050)), 2000);
    plat::MSG msg{};
    EXPECT_FALSE(TakeNotify(&msg));
    pt::StepMixer(44100);
    ASSERT_TRUE(TakeNotify(&msg));
    EXPECT_EQ(msg.wParam, plat::MCI_NOTIFY_SUCCESSFUL);
    // With the loop flag the notification replays it...
    HandleMciMidiNotify();
    EXPECT_EQ(GetMidiPlayState(h), 1);
    EXPECT_GT(Peak(pt::StepMixer(22050)), 2000);
    pt::StepMixer(44100);
    ASSERT_TRUE(TakeNotify(&msg));
    // ...and without it the notification closes the device.
    ASSERT_EQ(PlayMidiHandle(h, 0), 0);
    pt::StepMixer(44100 + 22050);
    ASSERT_TRUE(TakeNotify(&msg));
    HandleMciMidiNotify();
    EXPECT_EQ(GetMidiPlayState(h), 0);
    ASSERT_EQ(PlayMidiHandle(h, 1), 0);
    ASSERT_EQ(StopMidi(h), 0);
    EXPECT_EQ(GetMidiPlayState(h), 0);
    EXPECT_LT(Peak(pt::StepMixer(44100 / 2)), 200);  // a reverb tail at most, fading
    EXPECT_FALSE(TakeNotify(&msg));                  // stopping posts nothing
    EXPECT_EQ(DeleteMidi(h), 0);
    EXPECT_EQ(GetMidiPlayState(h), -1);
}

TEST_F(MidiTest, SameOutputEveryRun) {
    WriteFile(dir_ / "tune.mid", TinyMidi());
    std::vector<int16_t> runs[2];
    for (auto& run : runs) {
        const int h = LoadMidiFile("tune.mid");
        ASSERT_EQ(PlayMidiHandle(h, 0), 0);
        run = pt::StepMixer(44100);
        StopMidi(h);
        DeleteMidi(h);
        pt::StepMixer(44100);  // let the tail die away
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST_F(MidiTest, ShutDownStopsTheCurrentMusic) {
    WriteFile(dir_ / "tune.mid", TinyMidi());
    const int h = LoadMidiFile("tune.mid");
    ASSERT_EQ(PlayMidiHandle(h, 1), 0);
    EXPECT_EQ(StopCurrentMusic(), 0);
    EXPECT_EQ(GetMidiPlayState(h), -1);  // deleted
    EXPECT_EQ(StopCurrentMusic(), 0);    // nothing current now
    EXPECT_EQ(LoadMidiFile("missing.mid"), -1);
    WriteFile(dir_ / "not.mid", Bytes(40, 7));
    EXPECT_EQ(LoadMidiFile("not.mid"), -1);
}

// The sequencer takes the song's bytes from the handle: no temporary file is made, so a
// temporary folder that is missing or a plain file keeps no song from playing, and one that is
// there is left as it was.
TEST_F(MidiTest, PlaysWithoutATemporaryFile) {
    WriteFile(dir_ / "tune.mid", TinyMidi());
    WriteFile(dir_ / "plain", Bytes{1});
    std::filesystem::create_directories(dir_ / "temp");
    const int h = LoadMidiFile("tune.mid");
    ASSERT_NE(h, -1);
    for (const char* temp : {"missing", "plain", "temp"}) {
        SCOPED_TRACE(temp);
        plat::SetTempDirectoryForTesting((dir_ / temp).c_str());
        ASSERT_EQ(PlayMidiHandle(h, 0), 0);
        EXPECT_GT(Peak(pt::StepMixer(22050)), 2000);
        ASSERT_EQ(StopMidi(h), 0);
    }
    plat::SetTempDirectoryForTesting(nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir_ / "temp"));
    EXPECT_EQ(DeleteMidi(h), 0);
}

// A song that cannot be played answers -1 and says why in the log, as nothing else would: here
// the SoundFont is missing, or a pipe that the door refuses.
TEST_F(MidiTest, AFailureToPlayIsSaidInTheLog) {
    WriteFile(dir_ / "tune.mid", TinyMidi());
    ASSERT_EQ(mkfifo((dir_ / "pipe.sf2").c_str(), 0600), 0);
    const int h = LoadMidiFile("tune.mid");
    ASSERT_NE(h, -1);
    for (const char* font : {"missing.sf2", "pipe.sf2"}) {
        SCOPED_TRACE(font);
        const tessra_test::EnvironmentWord soundFont("TESSRA_SOUNDFONT", (dir_ / font).c_str());
        EXPECT_EQ(PlayMidiHandle(h, 0), -1);
        EXPECT_EQ(GetMidiPlayState(h), 0);
    }
    const std::string log = ReadLog();
    const std::string line =
        SjisText("MIDI の演奏に失敗しました：シーケンサを開けません（MCI エラー 262）\r\n");
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(line, first + line.size()), std::string::npos);  // once for each
    EXPECT_EQ(DeleteMidi(h), 0);
}

// The sequencer reads its song through the regular-file door: a pipe or a folder in its place
// is refused at once, never waited on.
TEST_F(MidiTest, TheSequencerRefusesWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo((dir_ / "pipe.mid").c_str(), 0600), 0);
    std::filesystem::create_directories(dir_ / "folder.mid");
    WriteFile(dir_ / "short.mid", Bytes{'M', 'T', 'h', 'd'});
    for (const char* name : {"pipe.mid", "folder.mid", "short.mid", "missing.mid"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir_ / name).string();
        plat::MCI_OPEN_PARMSA open{};
        open.lpstrDeviceType = "sequencer";
        open.lpstrElementName = path.c_str();
        EXPECT_EQ(
            plat::mciSendCommandA(0, plat::MCI_OPEN, plat::MCI_OPEN_TYPE | plat::MCI_OPEN_ELEMENT,
                                  reinterpret_cast<uintptr_t>(&open)),
            plat::MCIERR_FILE_NOT_FOUND);
    }
}

// Bytes handed over in place of a file are looked at as a file's are: what is no MIDI file is
// refused before the synthesiser sees it.
TEST_F(MidiTest, TheSequencerRefusesBytesThatAreNoMidiFile) {
    const Bytes song = TinyMidi();
    const struct {
        const char* what;
        const void* bytes;
        size_t size;
    } cases[] = {
        {"none", nullptr, 0},
        {"a header cut short", song.data(), 4},
        {"no header", song.data() + 4, song.size() - 4},
    };
    for (const auto& c : cases) {
        plat::MCIDEVICEID device = 99;
        EXPECT_EQ(plat::OpenSequencerFromMemory(c.bytes, c.size, &device),
                  plat::MCIERR_FILE_NOT_FOUND)
            << c.what;
        EXPECT_EQ(device, 99u) << c.what;
    }
    plat::MCIDEVICEID device = 0;
    ASSERT_EQ(plat::OpenSequencerFromMemory(song.data(), song.size(), &device), 0u);
    EXPECT_EQ(plat::mciSendCommandA(device, plat::MCI_CLOSE, 0, 0), 0u);
}

// A Standard MIDI File of the header's words and these chunks, each given as its id and body.
Bytes Song(uint16_t format, uint16_t tracks, uint16_t division,
           const std::vector<std::pair<const char*, Bytes>>& chunks, uint32_t headerLength = 6) {
    Bytes file = {'M', 'T', 'h', 'd'};
    auto put = [&file](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(headerLength, 4);
    put(format, 2);
    put(tracks, 2);
    put(division, 2);
    for (uint32_t i = 6; i < headerLength; ++i) file.push_back(0);
    for (const auto& [id, body] : chunks) {
        file.insert(file.end(), id, id + 4);
        put(static_cast<uint32_t>(body.size()), 4);
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

// A piano C for a quarter, then the end of the track.
const Bytes kNotes = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};

// What the synthesiser cannot read (it would load it as nothing, and the song would end at once)
// is refused when it is loaded, the log naming it, and by the sequencer when handed the bytes.
TEST_F(MidiTest, SongsTheSynthesiserCannotReadAreRefusedAtLoad) {
    Bytes cut = TinyMidi();
    cut.resize(cut.size() - 3);  // the track's chunk runs past the file's end
    Bytes longTrack = Song(0, 1, 96, {{"MTrk", kNotes}});
    longTrack[21] += 1;  // the chunk says one byte more than the file has
    const struct {
        const char* what;
        Bytes song;
    } cases[] = {
        {"a header with no track", Song(0, 1, 96, {})},
        {"a header counting no track", Song(0, 0, 96, {{"MTrk", kNotes}})},
        {"an unknown chunk in the track's place", Song(0, 1, 96, {{"XTRK", kNotes}})},
        {"an unknown chunk before the track", Song(0, 1, 96, {{"XTRK", {1, 2}}, {"MTrk", kNotes}})},
        {"garbage as the track", Song(0, 1, 96, {{"MTrk", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}}})},
        {"two tracks counted, one there", Song(1, 2, 96, {{"MTrk", kNotes}})},
        {"a track cut short", cut},
        {"a track chunk past the file's end", longTrack},
        {"format 3", Song(3, 1, 96, {{"MTrk", kNotes}})},
        {"a longer header", Song(0, 1, 96, {{"MTrk", kNotes}}, 8)},
        {"time code division", Song(0, 1, 0xE728, {{"MTrk", kNotes}})},
        {"a data byte with no status", Song(0, 1, 96, {{"MTrk", {0x00, 0x40, 0x40}}})},
        {"a five-byte delta time", Song(0, 1, 96, {{"MTrk", {0x81, 0x81, 0x81, 0x81, 0x01}}})},
        {"a tempo of two bytes", Song(0, 1, 96, {{"MTrk", {0x00, 0xFF, 0x51, 0x02, 1, 2}}})},
        {"a meta event past the track", Song(0, 1, 96, {{"MTrk", {0x00, 0xFF, 0x01, 0x20, 'a'}}})},
        {"running status after a system exclusive message",
         Song(0, 1, 96, {{"MTrk", {0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x60, 60, 0}}})},
        {"an escaped system exclusive message",
         Song(0, 1, 96, {{"MTrk", {0x00, 0xF7, 0x01, 0x7E}}})},
        {"a real-time message", Song(0, 1, 96, {{"MTrk", {0x00, 0xF8}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir_ / "bad.mid", c.song);
        EXPECT_EQ(LoadMidiFile("bad.mid"), -1);
        EXPECT_NE(ReadLog().find(SjisText("演奏できる MIDI ファイルではありません：bad.mid")),
                  std::string::npos);
        plat::MCIDEVICEID device = 99;
        EXPECT_EQ(plat::OpenSequencerFromMemory(c.song.data(), c.song.size(), &device),
                  plat::MCIERR_FILE_NOT_FOUND);
        std::filesystem::remove(dir_ / "bad.mid");
    }
}

// What the synthesiser reads is taken, and sounds, however unusual: running status after a meta
// event, a track without its end event, chunks after the counted tracks, format 2.
TEST_F(MidiTest, UnusualSongsTheSynthesiserReadsStillPlay) {
    const Bytes withText = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01,
                            'a',  0x60, 60, 0,   0x00, 0xFF, 0x2F, 0x00};
    const Bytes noEnd = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0};
    const struct {
        const char* what;
        Bytes song;
    } cases[] = {
        {"running status after a meta event", Song(0, 1, 96, {{"MTrk", withText}})},
        {"no end of track", Song(0, 1, 96, {{"MTrk", noEnd}})},
        {"a chunk after the tracks", Song(0, 1, 96, {{"MTrk", kNotes}, {"XTRK", {1, 2, 3}}})},
        {"format 2", Song(2, 2, 96, {{"MTrk", kNotes}, {"MTrk", kNotes}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(plat::IsReadableMidiSong(c.song.data(), c.song.size()));
        WriteFile(dir_ / "odd.mid", c.song);
        const int h = LoadMidiFile("odd.mid");
        ASSERT_NE(h, -1);
        ASSERT_EQ(PlayMidiHandle(h, 0), 0);
        EXPECT_GT(Peak(pt::StepMixer(11025)), 2000);
        EXPECT_EQ(GetMidiPlayState(h), 1);
        EXPECT_EQ(DeleteMidi(h), 0);
        pt::StepMixer(44100);  // the tail dies away
    }
}

TEST_F(MidiTest, TheMusicModeWithoutItsLoaderFallsBack) {
    TerminateSound();
    GetSoundSystem().musicMode = 1;
    EXPECT_EQ(InitializeSound(), 0);
    EXPECT_EQ(GetSoundSystem().musicMode, 0);
    EXPECT_NE(ReadLog().find(SjisText("前バージョンでの初期化処理に移ります\r\n")),
              std::string::npos);
}

}  // namespace
