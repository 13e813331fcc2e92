// Sound files held to what their use takes: a file larger than a sound held whole, or than one
// read as it plays, is refused when it is opened, before an archived one is unpacked, and the
// log names it; a tune of any kind up to its own bound streams; and the sounds held whole are
// held together to their one bound, however they are held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "engine/base/archive.h"
#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_files.h"
#include "engine/sound/sound_internal.h"
#include "engine/tessra.h"
#include "platform/acm/acm.h"
#include "platform/testing.h"
#include "tests/engine/base/archive_test_util.h"
#include "tools/packer/packer.h"

namespace {

using namespace tessra;
using namespace tessra::testsnd;

class SoundFileBoundTest : public SoundFixture {
protected:
    void TearDown() override {
        GetAllocStats().watchSize = 0;
        InitArchiveFileState();  // the cached archive's blocks go before the count is checked
        SoundFixture::TearDown();
    }

    // The archive "dat.dat": each named WAVE of 22,050 Hz 16-bit mono, its entry unpacking to
    // the size given, all of it silence after its header.
    void PackWaves(const std::vector<std::pair<const char*, uint32_t>>& waves) {
        for (const auto& [name, size] : waves) WriteFile(dir_ / "src" / name, Bytes{0});
        archive_test::ArchiveBytes archive(dir_ / "src");
        ASSERT_TRUE(archive.Built());
        for (const auto& [name, size] : waves) {
            WaveSpec spec;
            Bytes header = MakeWave(spec);
            const auto zeros = static_cast<uint32_t>(size - header.size());
            spec.declaredData = zeros;
            header = MakeWave(spec);
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            archive.SetStream(upper.c_str(), archive_test::LzPrefixAndZeros(header, zeros));
        }
        archive.Write(dir_ / "dat.dat");
        SetArchiveExtensionBody("dat");
        SetArchiveKeyBody(packer::GameKeyText().c_str());
    }

    // The largest block taken since the log began to note every allocation.
    uint64_t LargestAllocation() const {
        const std::string log = ReadLog();
        uint64_t largest = 0;
        for (size_t at = log.find("size:"); at != std::string::npos; at = log.find("size:", at + 1))
            largest = std::max<uint64_t>(largest, std::strtoull(log.c_str() + at + 5, nullptr, 10));
        return largest;
    }
};

// An effect (held whole) one byte over its bound is refused, and so is a tune (read as it plays)
// over its own, each said by its size; the same effect read as it plays is within the tune's
// bound and loads.
TEST_F(SoundFileBoundTest, ASoundOverItsUsesBoundIsRefusedBeforeItIsUnpacked) {
    const auto held = static_cast<uint32_t>(kHeldSoundFileMax + 1);
    const auto streamed = static_cast<uint32_t>(kStreamedSoundFileMax + 1);
    PackWaves({{"effect.wav", held}, {"tune.wav", streamed}});

    const struct {
        const char* name;
        int keepMode;
        uint32_t size;
        uint64_t bound;
        const char* why;  // said to the program as the sound's own fault, not as damage
    } refused[] = {
        {"dat\\effect.wav", 0, held, kHeldSoundFileMax,
         "it is 17 MB, more than a sound held whole may be (16 MB)"},
        {"dat\\effect.wav", 2, held, kHeldSoundFileMax,
         "it is 17 MB, more than a sound held whole may be (16 MB)"},
        {"dat\\tune.wav", 3, streamed, kStreamedSoundFileMax,
         "it is 65 MB, more than a sound read as it plays may be (64 MB)"},
    };
    GetAllocStats().watchSize = -1;  // every allocation noted in the log with its size
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name + std::string(" keep mode ") + std::to_string(c.keepMode));
        ASSERT_EQ(StoreSoundDataKeepMode(c.keepMode), 0);
        EXPECT_EQ(CreateSoundFromFile(c.name, 1, -1), -1);
        const std::string log = ReadLog();
        EXPECT_NE(log.find(std::string(c.name) + ": " + std::to_string(c.size) + " "),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" " + std::to_string(c.bound) + " "), std::string::npos) << log;
        EXPECT_STREQ(GetSoundLoadFailureText(), c.why);
    }
    EXPECT_LT(LargestAllocation(), uint64_t{1} << 20);
    GetAllocStats().watchSize = 0;

    ASSERT_EQ(StoreSoundDataKeepMode(3), 0);
    const int tune = CreateSoundFromFile("dat\\effect.wav", 1, -1);
    EXPECT_NE(tune, -1);
    EXPECT_EQ(DeleteSound(tune), 0);
}

// The WAVE file with its data repeated until the file has at least `atLeast` bytes (the data
// chunk stands last, as MakeWave and ImaWave write it).
Bytes RepeatWaveData(Bytes wave, uint64_t atLeast) {
    const auto at = std::search(wave.begin(), wave.end(), std::begin("data"), std::end("data") - 1);
    const size_t start = static_cast<size_t>(at - wave.begin()) + 8;
    const Bytes data(wave.begin() + static_cast<std::ptrdiff_t>(start), wave.end());
    while (wave.size() < atLeast) wave.insert(wave.end(), data.begin(), data.end());
    auto put32 = [&](size_t offset, uint64_t v) {
        for (int i = 0; i < 4; ++i) wave[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(4, wave.size() - 8);
    put32(start - 4, wave.size() - start);
    return wave;
}

// A tune just over what a sound held whole may be streams, whatever its kind: read as it plays,
// its file is never held whole (no block near its size is taken), it states its whole length and
// plays. An MP3 of that size was refused as "no sound the engine plays", and an ADPCM WAVE was
// read whole into memory. Held whole, each is refused by its size.
TEST_F(SoundFileBoundTest, ATuneJustOverTheWholeBoundStreamsWhateverItsKind) {
    const uint64_t over = kHeldSoundFileMax + 1;
    const std::vector<int16_t> tone = Sine(22050, 1, 22050, 441, 12000);
    int mp3Frames = 0;
    const Bytes mp3 = RepeatedMp3(2, 44100, Sine(44100, 2, 44100, 441, 12000), over, &mp3Frames);
    WaveSpec pcm;
    pcm.pcm = AsBytes(tone);
    const Bytes wave = RepeatWaveData(MakeWave(pcm), over);
    const Bytes ima = RepeatWaveData(ImaWave(tone, 22050, 256), over);
    const uint64_t imaBlocks = (ima.size() - 48) / 256;
    const struct {
        const char* name;
        const Bytes& file;
        uint64_t frames;
    } cases[] = {
        {"tune.mp3", mp3, uint64_t{1152} * mp3Frames},
        {"tune.wav", wave, (wave.size() - 44) / 2},
        {"ima.wav", ima, imaBlocks * 505},
        {"tune.ogg", MakeOgg(1, 22050, tone, false, 1234, over), 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.file.size(), kHeldSoundFileMax);
        WriteFile(dir_ / c.name, c.file);
        ASSERT_EQ(SetSoundDataKeepMode(3), 0);
        GetAllocStats().watchSize = -1;  // every allocation noted in the log with its size
        const int h = LoadSoundFile(c.name, 1, -1);
        GetAllocStats().watchSize = 0;
        ASSERT_NE(h, -1) << GetSoundLoadFailure();
        EXPECT_EQ(GetSoundLengthFrames(h), static_cast<int>(c.frames));
        EXPECT_LT(LargestAllocation(), uint64_t{1} << 20);
        ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
        int peak = 0;
        for (int tenth = 0; tenth < 20; ++tenth) {
            for (int16_t v : plat::testing::StepMixer(4410))
                peak = std::max(peak, std::abs(static_cast<int>(v)));
            RefillAllStreamSounds();
        }
        EXPECT_NEAR(peak, 12000, 1500);
        EXPECT_EQ(DeleteSound(h), 0);

        ASSERT_EQ(SetSoundDataKeepMode(0), 0);
        EXPECT_EQ(LoadSoundFile(c.name, 1, -1), -1);
        EXPECT_STREQ(GetSoundLoadFailure(),
                     "it is 17 MB, more than a sound held whole may be (16 MB)");
        std::filesystem::remove(dir_ / c.name);
    }
}

// Sounds of 10 MB held whole, however they are held (with no buffer, with one, with three that
// share it, or their file held as it is), hold at most 64 MB together: six load, the seventh is
// refused and said. With no buffer all twelve once loaded, 120 MB. A sound turned into a stream
// (given a loop start) takes its own place, no more.
TEST_F(SoundFileBoundTest, TheSoundsHeldWholeStayWithinTheirBoundHoweverTheyAreHeld) {
    WaveSpec spec;
    spec.pcm.assign(10u << 20, 0);
    WriteFile(dir_ / "ten.wav", MakeWave(spec));
    const char* decoded =
        "it would decode to 10 MB of sound, and the sounds held whole would pass 64 MB (60 MB are "
        "held)";
    const struct {
        int keepMode;
        int buffers;
        const char* why;
    } cases[] = {
        {0, 0, decoded},
        {0, 1, decoded},
        {0, 3, decoded},
        // (the file's header too: its sizes say the whole megabyte begun)
        {2, 1, "it is 11 MB, and the sounds held whole would pass 64 MB (61 MB are held)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("keep mode " + std::to_string(c.keepMode) + ", " + std::to_string(c.buffers) +
                     " buffers");
        ASSERT_EQ(SetSoundDataKeepMode(c.keepMode), 0);
        std::vector<int> loaded;
        for (int i = 0; i < 12; ++i) {
            const int h = LoadSoundFile("ten.wav", c.buffers, -1);
            if (h == -1) break;
            loaded.push_back(h);
        }
        EXPECT_EQ(loaded.size(), 6u);
        EXPECT_STREQ(GetSoundLoadFailure(), c.why);
        EXPECT_LE(SoundBytesHeldWhole(), kHeldSoundsMostBytes);
        // Turned into a stream, the sound is held in its own place.
        const uint64_t held = SoundBytesHeldWhole();
        EXPECT_EQ(SetSoundLoopPosition(1000, loaded[0]), 0) << GetSoundLoadFailure();
        EXPECT_EQ(SoundBytesHeldWhole(),
                  held + (c.keepMode == 0 ? 28 + sizeof(plat::WAVEFORMATEX) : 0));
        for (int h : loaded) EXPECT_EQ(DeleteSound(h), 0);
    }
    ASSERT_EQ(SetSoundDataKeepMode(0), 0);
}

}  // namespace
