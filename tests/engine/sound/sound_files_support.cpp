/*
 * Builds sound files in memory for the sound tests and runs each test in a directory of its own.
 * MakeWave lays out a RIFF WAVE from a WaveSpec, whose fields can bend sizes, header fields and
 * chunk order; MakeOgg drives libvorbisenc and libogg from the header packets to the end-of-stream
 * page. Sine and AsBytes produce the samples these builders take. SoundFixture::SetUp resets the
 * test platform, moves the process into the test's directory and starts the log and sound there;
 * TearDown ends sound, checks allocations and the device, then removes the directory, and ReadLog
 * reads the log that SetUp began.
 */
#include "engine/sound/sound_files.h"

#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/sound/sound.h"
#include "platform/testing.h"

namespace tessra::testsnd {
namespace {

// Little-endian order, low byte first, as RIFF and the Vorbis comment header both store their
// integers.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(Bytes* b, const char* tag) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(tag[i]));
}
// A chunk with an odd body gets one zero pad byte that its size field does not count, so a 5-byte
// "junk" body takes 8 + 5 + 1 = 14 bytes.
void PutChunk(Bytes* b, const char* tag, const Bytes& body) {
    PutTag(b, tag);
    Put32(b, static_cast<uint32_t>(body.size()));
    b->insert(b->end(), body.begin(), body.end());
    if (body.size() & 1) b->push_back(0);
}

}  // namespace

Bytes MakeWave(const WaveSpec& s) {
    // Block align comes from `bits`, never from `bitsField`; e.g. 2 channels of 16 bits give 4,
    // and at 11025 Hz an average rate of 44100.
    const int align = s.channels * s.bits / 8;
    Bytes fmt;
    Put16(&fmt, s.formatTag);
    Put16(&fmt, static_cast<uint32_t>(s.channels));
    Put32(&fmt, static_cast<uint32_t>(s.rate));
    Put32(&fmt, static_cast<uint32_t>(s.avgBytesField >= 0 ? s.avgBytesField : s.rate * align));
    Put16(&fmt, static_cast<uint32_t>(align));
    Put16(&fmt, static_cast<uint32_t>(s.bitsField >= 0 ? s.bitsField : s.bits));
    fmt.insert(fmt.end(), s.fmtExtra.begin(), s.fmtExtra.end());
    while (fmt.size() < static_cast<size_t>(s.fmtSize)) fmt.push_back(0);
    // Padding then cutting makes the body exactly `fmtSize` bytes: 16 drops any `fmtExtra`, 40
    // with no extra leaves 24 zero bytes, and 17 gives an odd chunk that PutChunk pads.
    fmt.resize(static_cast<size_t>(s.fmtSize));
    // An INFO list holding one 4-byte "ISFT" subchunk, shared by both LIST positions.
    const Bytes list = {'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0, 't', 'e', 's', 't'};

    Bytes body;
    PutTag(&body, "WAVE");
    if (s.listBeforeFmt) PutChunk(&body, "LIST", list);
    PutChunk(&body, "fmt ", fmt);
    if (s.listBeforeData) PutChunk(&body, "LIST", list);
    if (s.oddChunkBeforeData > 0) PutChunk(&body, "junk", Bytes(s.oddChunkBeforeData, 0x5A));
    // The data chunk is written by hand so its size field can differ from the bytes after it, and
    // an odd PCM length gets no pad byte.
    PutTag(&body, "data");
    Put32(&body, static_cast<uint32_t>(s.declaredData >= 0 ? s.declaredData : s.pcm.size()));
    body.insert(body.end(), s.pcm.begin(), s.pcm.end());

    Bytes out;
    PutTag(&out, "RIFF");
    // The RIFF size counts everything after its own field, the "WAVE" tag included.
    Put32(&out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes MakeOgg(int channels, int rate, const std::vector<int16_t>& samples, bool pagePerPacket,
              int serial, size_t commentBytes) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, 0.4f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    Bytes out;
    auto emit = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comment, code;
    // The three header packets must sit on pages of their own before any audio, which is why the
    // flush below comes before the first audio packet.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    // A large comment packet is written here: libvorbis's own writer grows its buffer a few
    // hundred bytes at a time, which takes minutes for megabytes under the sanitizers.
    Bytes large;
    // `large` is declared outside this block so its bytes outlive the packetin call that takes
    // them at the next step.
    if (commentBytes > 0) {
        const std::string tag = "METADATA_BLOCK_PICTURE=" + std::string(commentBytes, 'A');
        const std::string vendor = "test";
        const std::string head = "\x03vorbis";
        large.assign(head.begin(), head.end());
        Put32(&large, static_cast<uint32_t>(vendor.size()));
        large.insert(large.end(), vendor.begin(), vendor.end());
        Put32(&large, 1);
        Put32(&large, static_cast<uint32_t>(tag.size()));
        large.insert(large.end(), tag.begin(), tag.end());
        large.push_back(1);  // the framing bit
        comment.packet = large.data();
        comment.bytes = static_cast<long>(large.size());
    }
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) emit(page);

    // Samples past the last whole frame are ignored; 2500 frames are fed as 1024, 1024 and 452,
    // then a call with 0 that marks the end.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min<size_t>(1024, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                // Flushing after each packet gives every audio packet a page of its own; pageout
                // emits only full pages and keeps the rest queued.
                while ((pagePerPacket ? ogg_stream_flush(&os, &page)
                                      : ogg_stream_pageout(&os, &page)) != 0) {
                    emit(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // If the end was signalled but no page carried the end-of-stream flag, what is queued is
        // flushed and the loop is ended anyway, so it cannot spin.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) {
                emit(page);
                if (ogg_page_eos(&page)) eos = true;
            }
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<int16_t> Sine(int frames, int channels, int rate, double hz, double amplitude) {
    std::vector<int16_t> out(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        const auto v =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i * channels + c)] = v;
    }
    return out;
}

Bytes AsBytes(const std::vector<int16_t>& samples) {
    Bytes out(samples.size() * 2);
    // Copies the samples in the host's byte order, two bytes each.
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Missing folders on the way are made; a failed open or write is not reported.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string EndsEarlyWords(double seconds, const std::string& from, const std::string& to,
                           double laterSeconds) {
    char words[320];
    std::snprintf(words, sizeof words,
                  "it ends after %.1f s, where its sound changes from %s to %s (a sound plays at "
                  "one rate and channel count); the %.1f s after are left out",
                  seconds, from.c_str(), to.c_str(), laterSeconds);
    // Text longer than the 320-byte buffer is cut short by snprintf; the seconds are rounded to
    // one decimal, so 1.04 reads "1.0".
    return words;
}

void SoundFixture::SetUp() {
    plat::testing::Reset();
    plat::testing::UseSteppedMixer(true);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        // Names of parameterized tests contain '/', which would otherwise make nested folders.
        if (c == '/') c = '_';
    }
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("engine_sound_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The test's files and the log resolve relative names against this directory, so the chdir
    // comes before the log starts.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    SetLogStartDirectory(dir_.c_str());
    GetLogState().logOff = 0;
    InitLogFile();
    SetFileAccessFuncs(nullptr);
    // A fixture that sets `startSound_` false before SetUp gets the directory and log without
    // sound started.
    if (startSound_) {
        ASSERT_EQ(InitializeSound(), 0);
    }
}

void SoundFixture::TearDown() {
    // Sound is ended first so that blocks the engine holds are released before the allocation
    // count is checked.
    TerminateSound();
    EXPECT_EQ(GetAllocStats().count, 0) << "blocks left allocated";
    EXPECT_FALSE(plat::testing::SoundDeviceOpen());
    SetLogStartDirectory(nullptr);
    plat::testing::Reset();
    // The test's directory is left before it is removed; a removal error is swallowed so TearDown
    // never throws.
    if (chdir(::testing::TempDir().c_str()) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string SoundFixture::ReadLog() const {
    // The whole log is read as raw bytes, so text the engine wrote in Shift JIS is compared byte
    // for byte.
    std::ifstream f(dir_ / GetLogState().fileName, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace tessra::testsnd
