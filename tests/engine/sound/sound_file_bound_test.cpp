// Sound files held to what their use takes: a file larger than a sound held whole, or than one
// read as it plays, is refused when it is opened, before an archived one is unpacked, and the
// log names it.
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

}  // namespace
