// sound_play: loads a sound file as the game loads its effects (decoded whole), or with --stream
// as it loads its tunes (read as it plays), and plays it through the engine's public sound
// functions, on the audio output or, with --out, on the mixer stepped by hand, whose 44,100 Hz
// 16-bit stereo output is written to a WAVE file as it is mixed.
//
//     sound_play FILE [--stream] [--volume 0..10000] [--out OUT.wav]
//
// What refuses the file, or ends its sound before the file does, is said on standard error.
// Exit status: 0 when the file played, 1 when it could not be loaded or played, or its output
// written, 2 on a usage error.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/file_access.h"
#include "engine/sound/sound.h"
#include "engine/tessra.h"
#include "platform/testing.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kFrameBytes = 4;  // 16-bit stereo
constexpr int kStepFrames = 4410;
// The most data a WAVE file's 32-bit sizes can state (its RIFF size counts 36 bytes more), in
// whole frames.
constexpr uint32_t kMostWaveData = (UINT32_MAX - 36) / kFrameBytes * kFrameBytes;

void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

// The 44-byte header of a WAVE file of 44,100 Hz 16-bit stereo holding `dataBytes`.
void WaveHeader(uint8_t* h, uint32_t dataBytes) {
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, 2);
    Put32(h + 24, kRate);
    Put32(h + 28, kRate * kFrameBytes);
    Put16(h + 32, kFrameBytes);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

// The output file, written as the mixer makes it: the header first with no data, each block as
// it comes, and the header's sizes set at the end, so that only a block is ever held.
struct WaveWriter {
    FILE* file = nullptr;
    uint32_t dataBytes = 0;
    bool full = false;  // stopped at what a WAVE file can state

    bool Open(const char* path) {
        file = std::fopen(path, "wb");
        uint8_t header[44];
        WaveHeader(header, 0);
        return file != nullptr && std::fwrite(header, 1, sizeof header, file) == sizeof header;
    }
    bool Write(const std::vector<int16_t>& samples) {
        uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
        if (bytes > kMostWaveData - dataBytes) {
            bytes = kMostWaveData - dataBytes;
            full = true;
        }
        // Little-endian 16-bit samples, as the machine holds them.
        std::vector<uint8_t> out(bytes);
        for (uint32_t i = 0; i < bytes / 2; ++i)
            Put16(&out[2 * i], static_cast<uint16_t>(samples[i]));
        if (std::fwrite(out.data(), 1, bytes, file) != bytes) return false;
        dataBytes += bytes;
        return true;
    }
    bool Close() {
        uint8_t header[44];
        WaveHeader(header, dataBytes);
        const bool written = std::fseek(file, 0, SEEK_SET) == 0 &&
                             std::fwrite(header, 1, sizeof header, file) == sizeof header;
        return std::fclose(file) == 0 && written;
    }
};

// Why a file the engine read nothing of could not be read: the system's words.
std::string WhyNotRead(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "it is no regular file";
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
    return "it could not be read";
}

int Usage() {
    std::fprintf(stderr, "usage: sound_play FILE [--stream] [--volume 0..10000] [--out OUT.wav]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    const char* output = nullptr;
    bool stream = false;
    int volume = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
            volume = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--stream") == 0) {
            stream = true;
        } else if (argv[i][0] == '-' || input != nullptr) {
            return Usage();
        } else {
            input = argv[i];
        }
    }
    if (input == nullptr) return Usage();

    if (output != nullptr) plat::testing::UseSteppedMixer(true);
    tessra::SetFileAccessFuncs(nullptr);
    if (tessra::InitializeSound() != 0) {
        std::fprintf(stderr, "no sound output\n");
        return 1;
    }
    int status = 0;
    if (stream) SetSoundDataKeepMode(3);
    const int sound = LoadSoundFile(input, 1, -1);
    WaveWriter writer;
    if (sound == -1) {
        // With the engine's words where it has them (a kind it does not play, a sound too large),
        // else the system's for a file it could not read.
        const std::string why =
            GetSoundLoadFailure()[0] != '\0' ? GetSoundLoadFailure() : WhyNotRead(input);
        std::fprintf(stderr, "%s: cannot load: %s\n", input, why.c_str());
        status = 1;
    } else if (SetSoundVolume(volume, sound) != 0) {
        status = 1;
    } else {
        if (GetSoundLoadWarning()[0] != '\0')
            std::fprintf(stderr, "%s: ends early: %s\n", input, GetSoundLoadWarning());
        if (output == nullptr && !stream) {
            // Play type 0 returns when the sound has ended.
            if (PlaySoundHandle(sound, 0, 1) != 0) status = 1;
        } else if (output == nullptr) {
            // A stream is topped up as the engine's message pump would.
            if (PlaySoundHandle(sound, 1, 1) != 0) status = 1;
            while (status == 0 && IsSoundPlaying(sound) == 1) {
                tessra::RefillAllStreamSounds();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } else if (!writer.Open(output)) {
            std::fprintf(stderr, "%s: cannot write: %s\n", output, std::strerror(errno));
            status = 1;
        } else {
            if (PlaySoundHandle(sound, 1, 1) != 0) status = 1;
            bool written = true;
            while (status == 0 && written && !writer.full && IsSoundPlaying(sound) == 1) {
                written = writer.Write(plat::testing::StepMixer(kStepFrames));
                tessra::RefillAllStreamSounds();
            }
            if (!writer.Close() || !written) {
                std::fprintf(stderr, "%s: cannot write: %s\n", output, std::strerror(errno));
                status = 1;
            } else if (writer.full) {
                std::fprintf(stderr,
                             "%s: stopped at %u bytes of sound, the most a WAVE file holds\n",
                             output, writer.dataBytes);
                status = 1;
            }
        }
    }
    tessra::TerminateSound();
    return status;
}
