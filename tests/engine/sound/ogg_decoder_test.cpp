// Ogg Vorbis files encoded by the test: the format, the exact decoded size, reading again after
// the end, damaged and unplayable files, and the played result.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cmath>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_files.h"
#include "engine/sound/sound_internal.h"
#include "engine/tessra.h"
#include "platform/check/check.h"
#include "platform/testing.h"
#include "tests/platform/movie_files.h"
#include "tests/resident_memory.h"

namespace {

using namespace tessra;
using namespace tessra::testsnd;
using namespace tessra::sjis_literals;
namespace pt = plat::testing;

struct OpenOgg {
    explicit OpenOgg(const Bytes& bytes) : data(bytes) {
        memory = OpenMemStream(data.data(), static_cast<uint32_t>(data.size()));
        io = MakeStreamIo(GetMemStreamFuncs(), memory);
        result = OpenSoundDecoder(&io, &decoder);
    }
    ~OpenOgg() {
        if (decoder.open) CloseSoundDecoder(&decoder);
        CloseMemStream(memory);
    }
    Bytes data;
    StreamHandle memory;
    StreamIo io;
    SoundDecoder decoder{};
    int result;
};

class OggDecoderTest : public SoundFixture {};

TEST_F(OggDecoderTest, MonoAt22050DecodesToItsExactLength) {
    constexpr int kFrames = 30000;
    const std::vector<int16_t> source = Sine(kFrames, 1, 22050, 440, 12000);
    OpenOgg o(MakeOgg(1, 22050, source));
    ASSERT_EQ(o.result, 0);
    const plat::WAVEFORMATEX& f = o.decoder.format;
    EXPECT_EQ(o.decoder.kind, kDecoderOgg);
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.nBlockAlign, 2);
    EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);
    EXPECT_EQ(o.decoder.capacity, 4096u);
    // The size is exact (no second of margin), so later readers may take it as the length.
    EXPECT_EQ(GetSoundDecoderSize(&o.decoder), kFrames * 2u);

    plat::WAVEFORMATEX format{};
    void* block = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(DecodeWholeSound(&o.decoder, &format, &block, &length), 0);
    EXPECT_EQ(length, kFrames * 2u);
    // Lossy, but close to what went in.
    const auto* pcm = static_cast<const int16_t*>(block);
    double error = 0, signal = 0;
    for (int i = 0; i < kFrames; ++i) {
        error += std::pow(pcm[i] - source[i], 2);
        signal += std::pow(source[i], 2);
    }
    EXPECT_LT(error / signal, 0.01);
    FreeTagged(block);
}

TEST_F(OggDecoderTest, ReadsFromTheFirstSampleAgainAfterTheEnd) {
    OpenOgg o(MakeOgg(2, 44100, Sine(5000, 2, 44100, 1000, 9000)));
    ASSERT_EQ(o.result, 0);
    std::vector<uint8_t> first(256), all(30000), again(256);
    ASSERT_EQ(ReadSoundDecoder(&o.decoder, first.data(), 256), 256);
    EXPECT_EQ(ReadSoundDecoder(&o.decoder, all.data(), 30000), 20000 - 256);
    EXPECT_EQ(o.decoder.endFlag, 1);
    EXPECT_EQ(ReadSoundDecoder(&o.decoder, again.data(), 256), 0);
    ASSERT_EQ(SeekSoundDecoder(&o.decoder, 0), 0);
    EXPECT_EQ(o.decoder.endFlag, 0);
    ASSERT_EQ(ReadSoundDecoder(&o.decoder, again.data(), 256), 256);
    EXPECT_EQ(again, first);
}

// A damaged page in the middle is a hole: the samples after it still come, and nothing that
// is not a byte count is counted as one.
TEST_F(OggDecoderTest, ADamagedPageIsSkipped) {
    constexpr int kFrames = 88200;
    Bytes ogg = MakeOgg(1, 44100, Sine(kFrames, 1, 44100, 300, 10000), true);
    // Find a page header past the middle and spoil its body.
    size_t at = ogg.size() / 2;
    while (at + 4 < ogg.size() && std::memcmp(&ogg[at], "OggS", 4) != 0) ++at;
    ASSERT_LT(at + 40, ogg.size());
    for (size_t i = at + 30; i < at + 40; ++i) ogg[i] ^= 0xFF;
    OpenOgg o(ogg);
    ASSERT_EQ(o.result, 0);
    std::vector<uint8_t> pcm(kFrames * 2 + 10000);
    const int got = ReadSoundDecoder(&o.decoder, pcm.data(), static_cast<uint32_t>(pcm.size()));
    EXPECT_GT(got, kFrames);      // well past the damage
    EXPECT_LE(got, kFrames * 2);  // and never more than the file holds
    EXPECT_EQ(o.decoder.endFlag, 1);
}

TEST_F(OggDecoderTest, TooManyChannelsAreRefused) {
    const Bytes ogg = MakeOgg(3, 22050, Sine(2000, 3, 22050, 440, 5000));
    EXPECT_EQ(CreateSoundFromFileImage(ogg.data(), static_cast<uint32_t>(ogg.size()), 1, -1), -1);
    EXPECT_EQ(GetAllocStats().count, 0);
}

// An Ogg stream is read apart first, under limits set from its size (platform/check/check.h);
// one refused there is never opened here, and the log says why. Other kinds are not sent.
TEST_F(OggDecoderTest, AStreamTheFileCheckRefusesIsNotOpenedAndWhySaid) {
    const Bytes ogg = MakeOgg(1, 22050, Sine(4000, 1, 22050, 440, 5000));
    WriteFile(dir_ / "dat" / "tone.ogg", ogg);
    const uint64_t sent = pt::FileChecksSent();
    const plat::FileCheckLimits tight{8 << 10, 60000, 120000};
    pt::SetFileCheckLimits(&tight);
    EXPECT_EQ(LoadSoundFile("dat\\tone.ogg", 1, -1), -1);
    EXPECT_EQ(pt::FileChecksSent(), sent + 1);
    EXPECT_NE(ReadLog().find("memory"), std::string::npos) << ReadLog();
    EXPECT_EQ(GetAllocStats().count, 0);

    pt::SetFileCheckLimits(nullptr);
    const int h = LoadSoundFile("dat\\tone.ogg", 1, -1);
    EXPECT_NE(h, -1);
    EXPECT_EQ(pt::FileChecksSent(), sent + 2);
    EXPECT_EQ(GetSoundLengthFrames(h), 4000);

    WaveSpec spec;
    spec.pcm = AsBytes(Sine(4000, 1, 22050, 440, 5000));
    const Bytes wave = MakeWave(spec);
    EXPECT_NE(CreateSoundFromFileImage(wave.data(), static_cast<uint32_t>(wave.size()), 1, -1), -1);
    EXPECT_EQ(pt::FileChecksSent(), sent + 2);
}

// vorbisfile finds a stream's first page after bytes of anything else (a tag, one stray byte), and
// the check is asked only about streams that begin with a page: such a stream is no Ogg here, so
// that nothing reaches vorbisfile unread, a vast link in it least of all.
TEST_F(OggDecoderTest, AStreamWithBytesBeforeItsFirstPageIsNotOpened) {
    const Bytes plain = MakeOgg(1, 22050, Sine(4000, 1, 22050, 440, 5000));
    Bytes vast;
    for (const movie_files::SmallVastFile& file : movie_files::SmallVastCountFiles()) {
        if (std::string(file.name).find("chain-vast-link-3-of-3.ogg") != std::string::npos)
            vast = file.bytes;
    }
    ASSERT_FALSE(vast.empty());
    for (const Bytes* ogg : {&plain, static_cast<const Bytes*>(&vast)}) {
        for (const std::string ahead : {"X", "ID3"}) {
            Bytes bytes(ahead.begin(), ahead.end());
            bytes.insert(bytes.end(), ogg->begin(), ogg->end());
            const uint64_t sent = pt::FileChecksSent();
            {
                OpenOgg o(bytes);
                EXPECT_EQ(o.result, -1) << ahead;
            }
            EXPECT_EQ(pt::FileChecksSent(), sent) << ahead;
        }
    }
    EXPECT_EQ(GetAllocStats().count, 0);
}

// Ogg Vorbis files of a few hundred bytes to 26 kB whose setup headers state vast codebooks,
// residues, block sizes and channels, or a hundred chained links of them: vorbisfile would unpack
// them into hundreds of megabytes, or gigabytes, as it opens them (and crash where an allocation
// is refused). Loaded whole and streamed, each is refused, and said, or plays; this process never
// holds more than the file check lets a file of its size cost.
TEST_F(OggDecoderTest, NoSmallFileStatingVastCountsCostsMoreThanItsSizeAllows) {
    int checked = 0;
    for (const movie_files::SmallVastFile& file : movie_files::SmallVastCountFiles()) {
        if (std::string(file.name).rfind("ogg-", 0) != 0) continue;
        SCOPED_TRACE(file.name);
        ++checked;
        WriteFile(dir_ / "dat" / "vast.ogg", file.bytes);
        tessra_test::ResetResidentPeak();
        const int64_t before = tessra_test::StatusKb("VmRSS:");
        for (const int keep : {0, 3}) {
            SetSoundDataKeepMode(keep);
            const int h = LoadSoundFile("dat\\vast.ogg", 1, -1);
            if (h == -1) {
                EXPECT_NE(ReadLog().find("Ogg Vorbis"), std::string::npos);
            } else {
                EXPECT_EQ(PlaySoundHandle(h, 1, 1), 0);
                pt::StepMixer(4410);
                EXPECT_EQ(DeleteSound(h), 0);
            }
        }
        SetSoundDataKeepMode(0);
        if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
            const int64_t grown = tessra_test::StatusKb("VmHWM:") - before;
            const int64_t allowed =
                int64_t(plat::FileCheckLimitsFor(file.bytes.size()).memoryBytes >> 10) + 16384;
            EXPECT_LE(grown, allowed) << "kB";
        }
    }
    EXPECT_GE(checked, 5);
    EXPECT_EQ(GetAllocStats().count, 0);
}

const movie_files::SmallVastFile& SmallVastFile(const std::string& name) {
    static const std::vector<movie_files::SmallVastFile> files = movie_files::SmallVastCountFiles();
    for (const movie_files::SmallVastFile& file : files) {
        if (file.name == name) return file;
    }
    ADD_FAILURE() << name << " is not made";
    return files.front();
}

plat::FileCheckVerdict CheckOgg(const Bytes& bytes) {
    plat::FileCheckRequest request;
    request.kind = plat::FileCheckKind::kOggVorbis;
    return plat::CheckFileBytes(request, bytes.data(), bytes.size());
}

// The file check reads an Ogg Vorbis file through as the engine will: every link of a chain
// (a link of vast codebooks after plain ones is refused for the memory its decoder takes), and
// every packet, the sound they decode to held to 512 bytes a byte of the file (the one-byte
// packets of the files that state hundreds of megabytes of silence are refused for it at once,
// those whose pages state a short file as their decoding passes it). Two one-byte packets a page
// decode to 1,057 bytes a byte and are refused; two of 35 bytes, 331, pass, and so do the 452 of
// the file near the bound.
TEST_F(OggDecoderTest, TheFileCheckReadsEveryLinkAndHoldsTheSoundToTheFilesSize) {
    const struct {
        std::string name;
        Bytes bytes;
        plat::FileCheckOutcome outcome;
    } cases[] = {
        {"vast third link", SmallVastFile("ogg-vorbis-chain-vast-link-3-of-3.ogg").bytes,
         plat::FileCheckOutcome::kOverMemory},
        {"vast seventh link", SmallVastFile("ogg-vorbis-chain-vast-link-7-of-8.ogg").bytes,
         plat::FileCheckOutcome::kOverMemory},
        {"1.7 kB of one-byte packets", SmallVastFile("ogg-vorbis-one-byte-packets-2k.ogg").bytes,
         plat::FileCheckOutcome::kOverSound},
        {"62 kB of one-byte packets", SmallVastFile("ogg-vorbis-one-byte-packets-62k.ogg").bytes,
         plat::FileCheckOutcome::kOverSound},
        {"62 kB stating a short file",
         SmallVastFile("ogg-vorbis-one-byte-packets-62k-stated-short.ogg").bytes,
         plat::FileCheckOutcome::kOverSound},
        {"two packets a page", movie_files::OneBytePacketsOgg(40, 2, true),
         plat::FileCheckOutcome::kOverSound},
        {"two 35-byte packets a page", movie_files::OneBytePacketsOgg(40, 2, true, 35),
         plat::FileCheckOutcome::kPassed},
        {"near the bound", SmallVastFile("ogg-vorbis-near-sound-bound-54k.ogg").bytes,
         plat::FileCheckOutcome::kPassed},
        {"three packets a page", movie_files::OneBytePacketsOgg(40, 3, true),
         plat::FileCheckOutcome::kOverSound},
        {"plain sound", MakeOgg(2, 44100, Sine(44100, 2, 44100, 440, 8000)),
         plat::FileCheckOutcome::kPassed},
    };
    // Time no machine could run out of: the one-byte packets of a file stating itself short
    // are decoded to the bound before they are refused (a third of a second).
    const plat::FileCheckLimits slow{32 << 20, 60000, 120000};
    pt::SetFileCheckLimits(&slow);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const plat::FileCheckVerdict verdict = CheckOgg(c.bytes);
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
        if (c.outcome == plat::FileCheckOutcome::kOverSound) {
            EXPECT_EQ(verdict.reason,
                      "it decodes to more than the 512 bytes of sound a byte of "
                      "the file may");
        }
    }
}

// A file the check refuses fails its load with the check's words; one the check could not run
// for (its helper missing) is said as unchecked, not as damaged.
TEST_F(OggDecoderTest, WhyALoadFailedIsSaidToTheProgram) {
    WriteFile(dir_ / "dat" / "silence.ogg",
              SmallVastFile("ogg-vorbis-one-byte-packets-62k.ogg").bytes);
    WriteFile(dir_ / "dat" / "tone.ogg", MakeOgg(1, 22050, Sine(4000, 1, 22050, 440, 5000)));
    for (const int keep : {0, 3}) {
        SetSoundDataKeepMode(keep);
        EXPECT_EQ(LoadSoundFile("dat\\silence.ogg", 1, -1), -1);
        EXPECT_STREQ(GetSoundLoadFailure(),
                     "the file check refused it: it decodes to more than the 512 bytes of sound "
                     "a byte of the file may");
        pt::SetFileCheckHelper("/nonexistent/tessra_file_check");
        EXPECT_EQ(LoadSoundFile("dat\\tone.ogg", 1, -1), -1);
        EXPECT_EQ(std::string(GetSoundLoadFailure())
                      .rfind("it could not be checked: the file check's helper "
                             "/nonexistent/tessra_file_check",
                             0),
                  0u)
            << GetSoundLoadFailure();
        pt::SetFileCheckHelper(std::string());
        const int h = LoadSoundFile("dat\\tone.ogg", 1, -1);
        EXPECT_NE(h, -1);
        EXPECT_STREQ(GetSoundLoadFailure(), "");
        EXPECT_EQ(DeleteSound(h), 0);
    }
    SetSoundDataKeepMode(0);
    EXPECT_NE(ReadLog().find("it decodes to more than"), std::string::npos);
}

// A whole decode is held to what its stream's bytes can justify before anything is decoded:
// the same sound, its stream seen as 100 bytes, states more than 256 samples a byte, and is
// refused and said.
// A stream whose pages state fewer frames than its packets decode to (here 2 x 4,096 a page,
// packets of 35 bytes so that the check lets their sound through,
// each page stating a few) plays what it states and ends there, streamed as decoded whole: what
// it states is what buffers and bounds were sized by. Read again from the start, the same.
TEST_F(OggDecoderTest, AStreamEndsWhereItsPagesSayItDoes) {
    OpenOgg o(movie_files::OneBytePacketsOgg(40, 2, false, 35));
    ASSERT_EQ(o.result, 0);
    const uint32_t stated = GetSoundDecoderSize(&o.decoder);
    ASSERT_GT(stated, 0u);
    std::vector<uint8_t> chunk(4096);
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t total = 0;
        for (int n; (n = ReadSoundDecoder(&o.decoder, chunk.data(), 4096)) > 0;) total += n;
        EXPECT_EQ(total, stated) << pass;
        SeekSoundDecoder(&o.decoder, 0);
    }
}

TEST_F(OggDecoderTest, AWholeDecodeIsHeldToWhatItsBytesJustify) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        OpenOgg o(MakeOgg(2, 44100, Sine(44100, 2, 44100, 440, 8000)));
        ASSERT_EQ(o.result, 0);
        const StreamHandle tiny = OpenMemStream(o.data.data(), 100);
        if (cut) o.decoder.io = MakeStreamIo(GetMemStreamFuncs(), tiny);
        ClearSoundLoadFailure();
        plat::WAVEFORMATEX format{};
        void* block = nullptr;
        uint32_t length = 0;
        const int64_t allocations = GetAllocStats().count;
        EXPECT_EQ(DecodeWholeSound(&o.decoder, &format, &block, &length), cut ? -1 : 0);
        if (cut) {
            EXPECT_EQ(GetAllocStats().count, allocations);
            EXPECT_STREQ(GetSoundLoadFailureText(),
                         "it would decode to 173 kB of sound, more than its 100 bytes can hold");
            o.decoder.io = o.io;
        } else {
            EXPECT_EQ(length, 44100u * 4);
            FreeTagged(block);
        }
        CloseMemStream(tiny);
    }
}

// A sound whose bytes justify what it states, but no sound buffer could hold it (257 MB of
// silence, two 35-byte packets a page), is refused before any of it is decoded, and said; a buffer
// the device cannot make fails its load alone. Either way the program goes on, and loads the next.
TEST_F(OggDecoderTest, ASoundNoBufferCanHoldFailsItsLoadAlone) {
    WriteFile(dir_ / "dat" / "long.ogg", movie_files::OneBytePacketsOgg(8200, 2, true, 35));
    // Its check decodes all 257 MB (nearly a second): limits no busy machine could reach.
    const plat::FileCheckLimits generous{64 << 20, 60000, 120000};
    pt::SetFileCheckLimits(&generous);
    const int buffers = pt::LiveSoundBufferCount();
    tessra_test::ResetResidentPeak();
    const int64_t before = tessra_test::StatusKb("VmRSS:");
    EXPECT_EQ(LoadSoundFile("dat\\long.ogg", 1, -1), -1);
    EXPECT_STREQ(GetSoundLoadFailure(),
                 "it would decode to 257 MB of sound, more than a sound buffer holds (256 MB)");
    pt::SetFileCheckLimits(nullptr);
    if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
        EXPECT_LE(tessra_test::StatusKb("VmHWM:") - before, 32 << 10) << "kB";
    }

    WaveSpec spec;
    spec.pcm = AsBytes(Sine(4000, 1, 22050, 440, 5000));
    WriteFile(dir_ / "dat" / "tone.wav", MakeWave(spec));
    const struct {
        int keep;
        int failures;  // a held sound's buffer is tried twice
        const char* why;
    } cases[] = {
        {0, 2, "the sound device could not make a buffer of its 8000 bytes of sound"},
        {3, 1, "the sound device could not make its buffer"},
    };
    for (const auto& c : cases) {
        SetSoundDataKeepMode(c.keep);
        pt::FailSoundBufferCreations(c.failures);
        EXPECT_EQ(LoadSoundFile("dat\\tone.wav", 1, -1), -1);
        EXPECT_STREQ(GetSoundLoadFailure(), c.why);
        const int h = LoadSoundFile("dat\\tone.wav", 1, -1);
        ASSERT_NE(h, -1);
        EXPECT_EQ(PlaySoundHandle(h, 1, 1), 0);
        EXPECT_EQ(DeleteSound(h), 0);
    }
    SetSoundDataKeepMode(0);
    EXPECT_EQ(pt::LiveSoundBufferCount(), buffers);
}

// --- Sounds said as themselves, held once -----------------------------------------------------

// A chain whose second link has another rate and channel count (a second of 22,050 Hz mono, then
// five of 44,100 Hz stereo) once played eleven seconds, the second link at a quarter of its pitch:
// it ends where the link changes, whole or streamed, and the log and the load say so. A chain of
// links alike plays them all.
TEST_F(OggDecoderTest, AChainEndsWhereALinkChangesItsRateOrChannels) {
    const std::vector<int16_t> second = Sine(22050, 1, 22050, 440, 6000);
    const Bytes first = MakeOgg(1, 22050, second, false, 1);
    const struct {
        const char* name;
        Bytes later;
        uint32_t frames;
        bool said;
        const char* warning;
    } cases[] = {
        {"alike", MakeOgg(1, 22050, second, false, 2), 44100, false, ""},
        {"rate and channels change",
         MakeOgg(2, 44100, Sine(5 * 44100, 2, 44100, 440, 6000), false, 2), 22050, true,
         "it ends after 1.0 s, where its sound changes from 22050 Hz mono to 44100 Hz stereo (a "
         "sound plays at one rate and channel count); the 5.0 s after are left out"},
        {"rate changes", MakeOgg(1, 44100, Sine(44100, 1, 44100, 440, 6000), false, 2), 22050, true,
         "it ends after 1.0 s, where its sound changes from 22050 Hz mono to 44100 Hz mono (a "
         "sound plays at one rate and channel count); the 1.0 s after are left out"},
    };
    const std::string said =
        "本目のつながりでサンプリングレートかチャンネル数を変えるため、その前で終わります"_sjis;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chain = first;
        chain.insert(chain.end(), c.later.begin(), c.later.end());
        const size_t logged = ReadLog().size();
        {
            OpenOgg o(chain);
            ASSERT_EQ(o.result, 0);
            EXPECT_EQ(o.decoder.format.nSamplesPerSec, 22050u);
            EXPECT_EQ(o.decoder.format.nChannels, 1);
            EXPECT_EQ(GetSoundDecoderSize(&o.decoder), c.frames * 2);
            std::vector<uint8_t> all(c.frames * 2 + 100000);
            EXPECT_EQ(ReadSoundDecoder(&o.decoder, all.data(), static_cast<uint32_t>(all.size())),
                      static_cast<int>(c.frames * 2));
        }
        EXPECT_EQ(ReadLog().find(said, logged) != std::string::npos, c.said);
        WriteFile(dir_ / "dat" / "chain.ogg", chain);
        for (const int keep : {0, 3}) {
            SetSoundDataKeepMode(keep);
            const int h = LoadSoundFile("dat\\chain.ogg", 1, -1);
            ASSERT_NE(h, -1) << keep;
            EXPECT_EQ(GetSoundLengthFrames(h), static_cast<int>(c.frames)) << keep;
            EXPECT_STREQ(GetSoundLoadWarning(), c.warning) << keep;
            EXPECT_EQ(DeleteSound(h), 0);
        }
        SetSoundDataKeepMode(0);
    }
}

// Ogg that is not Vorbis (Opus above all, and Speex, FLAC, any other codec) was said as damaged:
// it is said as a kind of sound the engine does not play, whole or streamed, and never reaches
// vorbisfile or the file check.
TEST_F(OggDecoderTest, OggOfAnotherCodecIsSaidAsAKindTheEngineDoesNotPlay) {
    const auto head = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    const struct {
        const char* name;
        Bytes file;
        const char* kind;
    } cases[] = {
        {"Opus", MakeOggOpus(2, Sine(48000, 2, 48000, 440, 8000)), "Ogg Opus"},
        {"Speex", OggOfHeadPacket(head(std::string("Speex   1.2") + std::string(69, '\0'))),
         "Ogg Speex"},
        {"FLAC",
         OggOfHeadPacket(head(std::string("\x7F"
                                          "FLAC\x01\x00\x00\x01"
                                          "fLaC",
                                          13))),
         "Ogg FLAC"},
        {"another", OggOfHeadPacket(head(std::string("\x01video\x00\x00\x00\x00", 10))),
         "Ogg of a codec other than Vorbis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ / "dat" / "other.ogg", c.file);
        const uint64_t sent = pt::FileChecksSent();
        for (const int keep : {0, 3}) {
            SetSoundDataKeepMode(keep);
            EXPECT_EQ(LoadSoundFile("dat\\other.ogg", 1, -1), -1);
            EXPECT_EQ(std::string(GetSoundLoadFailure()),
                      std::string("it is ") + c.kind +
                          ", a kind of sound the engine does not play (it plays Ogg Vorbis)");
        }
        SetSoundDataKeepMode(0);
        EXPECT_EQ(pt::FileChecksSent(), sent);
    }
    EXPECT_EQ(GetAllocStats().count, 0);
}

// A sound loaded whole is decoded straight into its buffer and held there alone: the file near the
// bound (54 kB of Vorbis at 88 % of the 512 bytes of sound a byte a file may, 24 MB of sound) once
// cost three times its sound, decoded, in its buffer and in the copy the buffer's lock hands out.
// A sound that decodes to less than its pages state gets a buffer of what it holds.
TEST_F(OggDecoderTest, ASoundLoadedWholeIsHeldOnceInABufferOfWhatItHolds) {
    const Bytes& near = SmallVastFile("ogg-vorbis-near-sound-bound-54k.ogg").bytes;
    const uint64_t frames = (6 * 255 - 1) * 4096;
    const uint64_t soundBytes = frames * 4;
    EXPECT_GT(soundBytes, near.size() * 450);
    EXPECT_LT(soundBytes, near.size() * 512);
    WriteFile(dir_ / "dat" / "near.ogg", near);
    // Its check decodes all of it apart first: limits no busy machine could reach.
    const plat::FileCheckLimits generous{64 << 20, 60000, 120000};
    pt::SetFileCheckLimits(&generous);
    tessra_test::ResetResidentPeak();
    const int64_t before = tessra_test::StatusKb("VmRSS:");
    const int h = LoadSoundFile("dat\\near.ogg", 3, -1);
    pt::SetFileCheckLimits(nullptr);
    ASSERT_NE(h, -1) << GetSoundLoadFailure();
    EXPECT_EQ(GetSoundLengthFrames(h), static_cast<int>(frames));
    if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
        const int64_t grown = tessra_test::StatusKb("VmHWM:") - before;
        EXPECT_LE(grown, static_cast<int64_t>(soundBytes >> 10) + (4 << 10)) << "kB";
    }
    EXPECT_EQ(PlaySoundHandle(h, 1, 1), 0);
    EXPECT_EQ(DeleteSound(h), 0);

    // The last page of a tone says it ends a second later than its packets do.
    const std::vector<int16_t> tone = Sine(22050, 1, 22050, 441, 12000);
    Bytes longer = MakeOgg(1, 22050, tone);
    const size_t last = std::string(longer.begin(), longer.end()).rfind("OggS");
    ASSERT_NE(last, std::string::npos);
    ogg_page page{};
    page.header = longer.data() + last;
    page.header_len = 27 + longer[last + 26];
    page.body = longer.data() + last + page.header_len;
    page.body_len = static_cast<long>(longer.size() - last - page.header_len);
    const uint64_t stated = 2 * 22050;
    for (int i = 0; i < 8; ++i) longer[last + 6 + i] = static_cast<uint8_t>(stated >> (8 * i));
    ogg_page_checksum_set(&page);
    WriteFile(dir_ / "dat" / "longer.ogg", longer);
    const int l = LoadSoundFile("dat\\longer.ogg", 2, -1);
    ASSERT_NE(l, -1);
    // (Vorbis decodes its last block whole where no page trims it: a few hundred frames more.)
    EXPECT_GE(GetSoundLengthFrames(l), 22050);
    EXPECT_LT(GetSoundLengthFrames(l), 22050 + 2048);
    ASSERT_EQ(PlaySoundHandle(l, 1, 1), 0);
    const std::vector<int16_t> out = pt::StepMixer(44100 + 4410);
    EXPECT_EQ(IsSoundPlaying(l), 0);  // ended with its sound, not a second of silence later
    int peak = 0;
    for (size_t i = 0; i < 2 * 44100; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    EXPECT_NEAR(peak, 12000, 600);
    EXPECT_EQ(DeleteSound(l), 0);
}

// Each sound near its file's bound is within it, but sounds held whole add up: twenty such effects
// once took the game past a gigabyte. Together they are held to 64 MB: two of 24 MB load, a third
// is refused and said, and loads once one of the others is gone.
TEST_F(OggDecoderTest, TheSoundsHeldWholeTogetherStayWithinTheirBound) {
    WriteFile(dir_ / "dat" / "near.ogg",
              SmallVastFile("ogg-vorbis-near-sound-bound-54k.ogg").bytes);
    const plat::FileCheckLimits generous{64 << 20, 60000, 120000};
    pt::SetFileCheckLimits(&generous);
    const int first = LoadSoundFile("dat\\near.ogg", 1, -1);
    const int second = LoadSoundFile("dat\\near.ogg", 1, -1);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    EXPECT_EQ(LoadSoundFile("dat\\near.ogg", 1, -1), -1);
    EXPECT_STREQ(GetSoundLoadFailure(),
                 "it would decode to 24 MB of sound, and the sounds held whole would pass 64 MB "
                 "(48 MB are held)");
    EXPECT_EQ(DeleteSound(first), 0);
    const int third = LoadSoundFile("dat\\near.ogg", 1, -1);
    pt::SetFileCheckLimits(nullptr);
    EXPECT_NE(third, -1);
    EXPECT_EQ(DeleteSound(second), 0);
    EXPECT_EQ(DeleteSound(third), 0);
}

TEST_F(OggDecoderTest, PlaysThroughTheMixerAtItsPitch) {
    const Bytes ogg = MakeOgg(1, 22050, Sine(22050, 1, 22050, 441, 12000));
    WriteFile(dir_ / "dat" / "tone.ogg", ogg);
    const int h = LoadSoundFile("dat\\tone.ogg", 1, -1);
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundLengthFrames(h), 22050);
    ASSERT_EQ(PlaySoundHandle(h, 1, 1), 0);
    const std::vector<int16_t> out = pt::StepMixer(44100);
    int crossings = 0, peak = 0;
    for (int i = 1; i < 44100; ++i) {
        if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) ++crossings;
        peak = std::max(peak, std::abs(static_cast<int>(out[2 * i])));
    }
    EXPECT_NEAR(crossings, 441, 2);
    EXPECT_NEAR(peak, 12000, 600);
}

}  // namespace
