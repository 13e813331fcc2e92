// What the program and the file check's helper say to each other over their socket: one request
// (with the file's descriptor beside it) and one reply at a time. Both sides are built from this
// tree at once, so the layout is their own; the magic word catches a helper of another build.
#pragma once

#include <cstdint>

namespace plat::check {

constexpr uint32_t kRequestMagic = 0x54464331;  // "TFC1"
constexpr uint32_t kReplyMagic = 0x54464332;    // "TFC2"

// The helper's socket, as it finds it: the descriptor given to it at this number.
constexpr int kHelperSocket = 3;

enum class Kind : uint32_t { kMovie = 1, kOggVorbis = 2 };

struct Request {
    uint32_t magic = kRequestMagic;
    Kind kind = Kind::kMovie;
    uint64_t memoryBytes = 0;  // beyond what the check's process holds as it starts
    uint32_t cpuMilliseconds = 0;
    uint32_t wallMilliseconds = 0;
    // Movies: the frame limit (0: none) and whether the sound is opened too.
    int64_t frameMaxSide = 0;
    int64_t frameMaxPixels = 0;
    uint32_t withSound = 0;
};

// How the check of a file ended, as the helper saw its reading end.
enum class Outcome : int32_t {
    kPassed = 0,     // the file opened, and was read through, within its limits
    kNotOfKind = 1,  // the libraries refuse it as no file of the kind
    kOverMemory = 2,
    kOverTime = 3,      // its processor time
    kOverWallTime = 4,  // its time on the clock: it waited on something, or never ended
    kCrashed = 5,
    kHelperFailed = 6,  // the helper could not check it at all
};

struct Reply {
    uint32_t magic = kReplyMagic;
    Outcome outcome = Outcome::kHelperFailed;
    int32_t signal = 0;  // the signal that ended the reading, if one did
    uint32_t reserved = 0;
    uint64_t peakKilobytes = 0;  // the reading process at its largest
    uint64_t cpuMicroseconds = 0;
};

// What a reading of a file gives back to the helper's loop, as its exit status.
constexpr int kExitPassed = 0;
constexpr int kExitNotOfKind = 1;
constexpr int kExitBadRequest = 3;

}  // namespace plat::check
