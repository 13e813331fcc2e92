// What a file may cost whoever reads it: one bound, set by the file's size alone, held where the
// memory is taken. The file check holds its reading of a file apart to it; the program holds to it
// what it takes for the file itself: a whole sound's samples, a picture's pixels and its decoder's
// working memory, a movie decoder's frames. A file cannot state its way past it, whatever its
// fields say or however late in it they say it, since the bound never asks the file.
//
// The figures keep a small file's whole cost, the program's own start beside it, within what a
// player's machine gives any one file of a game: under 90 MB and 1.5 s of processor time for a
// file under 2 kB, under 128 MB and 3 s for one of up to 64 kB. Real files sit far inside them:
// sound compresses to a few dozen bytes a byte at most (the game's tunes 12 to 18, ADPCM 4, the
// lowest Vorbis rates some 30), a flat 1,920 x 1,080 picture of a few kilobytes needs 8 MB.
#pragma once

#include <algorithm>
#include <cstdint>

namespace plat {

struct FileCostBound {
    // Memory the file may have taken for it at once: the check's reading beyond what its process
    // holds as it starts, or the program's buffers, frames and decoder state for the file.
    uint64_t memoryBytes;
    // Processor time reading it apart may take (the reading's own; the system's for it comes on
    // top).
    uint32_t cpuMilliseconds;
};

// 16 MB for anything (the libraries' own state and a few small frames or sound buffers: every
// listed kind of movie, 160 x 120 and smaller, is read in 8) and half a kilobyte a byte of the
// file, up to 1 GB. Processor time: a quarter of a second, and 8 s for each megabyte, up to two
// minutes: ten times and more what reading a movie's packets through and decoding its first
// frames takes, so that a busy machine refuses no real file.
constexpr FileCostBound FileCostBoundFor(uint64_t fileBytes) {
    constexpr uint64_t kMemoryBase = uint64_t{16} << 20;
    constexpr uint64_t kMemoryPerByte = 512;
    constexpr uint64_t kMemoryMost = uint64_t{1} << 30;
    constexpr uint64_t kCpuBase = 250;
    constexpr uint64_t kCpuPerMegabyte = 8000;
    constexpr uint64_t kCpuMost = 120000;
    FileCostBound bound{};
    bound.memoryBytes =
        std::min(kMemoryMost, kMemoryBase + std::min(fileBytes, kMemoryMost) * kMemoryPerByte);
    bound.cpuMilliseconds = static_cast<uint32_t>(std::min(
        kCpuMost, kCpuBase + (std::min(fileBytes, uint64_t{1} << 40) * kCpuPerMegabyte >> 20)));
    return bound;
}

// What a sound file's bytes can justify: 512 bytes of 16-bit samples for each byte of the file, and
// never more than the file's whole bound of memory, so that a sound decoded whole and held once
// stays within it. Sound as it is made compresses to a few dozen at most; only a stream of nearly
// empty packets goes past it, which decodes to hundreds of megabytes from a few kilobytes. The
// file check refuses such a file, and a whole load too, before it is decoded.
inline constexpr uint64_t kMostSoundBytesPerFileByte = 512;
// Whether `samples` sample values (frames times channels) are more than `fileBytes` can justify.
constexpr bool SoundPastItsBytes(uint64_t samples, uint64_t fileBytes) {
    const uint64_t most =
        std::min(std::min(fileBytes, uint64_t{1} << 40) * kMostSoundBytesPerFileByte,
                 FileCostBoundFor(fileBytes).memoryBytes);
    return samples > most / 2;  // 16-bit samples
}

}  // namespace plat
