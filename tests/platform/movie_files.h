// Small movie files that tests make themselves with libavformat and libavcodec: movies of every
// container and codec a movie may be (by default lossless FFV1 with 32-bit pixels, every frame a
// pattern of its own, its number in the first pixel, in Matroska), with or without a sine tone
// track; tiny files stating vast frames, for the readers' bound; and small files stating vast
// counts. The makers are in movie_files_support.cpp, tiny_vast_files_support.cpp and
// small_vast_count_files_support.cpp. The libraries' headers come along, for
// the tests that call them beside.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace movie_files {

enum class VideoCodec { kFfv1, kMjpeg, kNone };

struct MovieSpec {
    int width = 64;
    int height = 48;
    int frames = 6;
    int fps = 10;  // the encoder's nearest rate where it takes only some (MPEG-1 and -2)
    VideoCodec codec = VideoCodec::kFfv1;
    int toneHz = 0;                      // 0: no sound track
    int sampleRate = 44100;              // the encoder's nearest rate where it takes only some
    double soundSeconds = 0;             // 0: as long as the pictures
    const char* container = "matroska";  // a muxer's name; "mjpeg": the frames' JPEGs end to end
    // By libavcodec's codec names ("h264", "vp9", "wmv2"; "mp3", "opus", "pcm_u8"). A video codec
    // named here takes the place of `codec`; no sound codec named is 16-bit PCM.
    const char* videoCodec = nullptr;
    const char* soundCodec = nullptr;
    // `grownFrames` frames more after the `frames`, grown to grownWidth x grownHeight (0: none):
    // flat, the first a key frame, from an encoder of its own with its headers in band, stating
    // `grownReferences` reference frames where the codec states them (H.264).
    int grownWidth = 0;
    int grownHeight = 0;
    int grownFrames = 1;
    int grownReferences = 0;
    // The grown frames' pixel format by libavutil's name ("yuv444p10le", which VP9 codes in its
    // profile 3); null: the first frames'. A grown size the same as the first changes only that
    // and the references.
    const char* grownPixelFormat = nullptr;
    // The first frames flat grey too, coded as the grown ones are (H.264 with one reference
    // frame): a large frame costs the file a few bytes.
    bool flat = false;
    // The sound changed after `soundChangesAfter` of its encoder's frames (0: never): silence from
    // an encoder of its own, of the rate and channels given and frames of `changedFrameLength`
    // samples (0: the encoder's own), each frame saying them in band (MP3, FLAC; AAC in ADTS).
    int soundChangesAfter = 0;
    int changedSampleRate = 0;
    int changedChannels = 0;
    int changedFrameLength = 0;
};

// The picture of a frame as 0xRRGGBB: sharp per-pixel detail that no lossy step would keep,
// the frame's number in the first pixel's red.
inline uint32_t PatternPixel(int frame, int x, int y) {
    if (x == 0 && y == 0) return static_cast<uint32_t>(frame & 0xFF) << 16 | 0x00A5A5;
    const uint32_t r = static_cast<uint32_t>(x * 7 + frame * 41) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(y * 11 + frame * 23) & 0xFF;
    const uint32_t b = static_cast<uint32_t>((x ^ y) * 5 + frame * 67) & 0xFF;
    return r << 16 | g << 8 | b;
}

// A smooth picture for the lossy codecs: gradients that move with the frame.
inline uint32_t SmoothPixel(int frame, int x, int y, int width, int height) {
    const uint32_t r = static_cast<uint32_t>(40 + 160 * x / width + frame * 4) & 0xFF;
    const uint32_t g = static_cast<uint32_t>(30 + 180 * y / height) & 0xFF;
    const uint32_t b = static_cast<uint32_t>(200 - frame * 8) & 0xFF;
    return r << 16 | g << 8 | b;
}

// Whether the movie's frames are kept exactly (FFV1 in 32-bit pixels), and so are patterns.
bool IsLossless(const MovieSpec& spec);

inline uint32_t FramePixel(const MovieSpec& spec, int frame, int x, int y) {
    return IsLossless(spec) ? PatternPixel(frame, x, y)
                            : SmoothPixel(frame, x, y, spec.width, spec.height);
}

// A VP9 key frame of width x height (each a multiple of 64), flat grey, as a packet holds it;
// empty for another size. Written without an encoder, which would take some 80 bytes a pixel.
std::vector<uint8_t> FlatVp9KeyFrame(int width, int height);

// Writes the movie; false when it cannot be made (no such encoder or muxer, a size or rate the
// encoder refuses). The bytes are the same at every run.
bool WriteMovie(const std::string& path, const MovieSpec& spec);
// The same into memory; empty when it cannot be made.
std::vector<uint8_t> MovieBytes(const MovieSpec& spec);

// A usual pairing of a movie container (a muxer's name) with a video and a sound codec.
struct MovieKind {
    const char* name;       // e.g. "avi-mpeg4-mp3"
    const char* container;  // the muxer; the demuxer that reads it back is `demuxer`
    const char* demuxer;    // as kMovieContainers names it (platform/dshow/movie_kinds.h)
    const char* videoCodec;
    const char* soundCodec;
    const char* extension;  // ".avi"
    int smallestWidth;      // the smallest frame a movie of the kind can have and be read
    int smallestHeight;
};

// Every container of kMovieContainers at least once, and every codec of kMovieVideoCodecs that
// has an encoder here, each in a container that usually carries it.
const std::vector<MovieKind>& ListedMovieKinds();

// A movie of the kind: its codecs and container, the size given (at least its smallest), a tone
// track, `frames` frames.
MovieSpec KindSpec(const MovieKind& kind, int width, int height, int frames = 3);

// The kind at its smallest: one frame of its smallest size and a hundredth of a second of tone,
// in the container's smallest packets, H.264 without the encoder's banner; empty when it cannot
// be made.
std::vector<uint8_t> SmallestMovie(const MovieKind& kind);

// Files under 1 kB that the movie libraries read as a picture or a movie stating a frame of
// millions of pixels: each would cost that frame whole if it were decoded before its size was
// looked at. Named by family and format: "pic-..." a still picture or another format that is no
// movie, "dec-<container>-<codec>..." a video codec's packet in a movie container, "mov-..." a
// movie of a listed kind stating a vast size wherever it states one. `refusal` is the rule that
// refuses it, by what the libraries read it as: "kind" (a container or codec that is no movie's),
// or "size" (a movie's container and codec, refused by the frame bound: a frame larger than a
// graph, or than the file could fill). The same bytes at every run, made once a process.
struct TinyVastFile {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* refusal;
};
std::vector<TinyVastFile> TinyVastFiles();

// Small files stating vast counts, which the libraries would expand as they open or read them:
// sample tables, indexes, fragments and edit lists, tracks and streams, compressed track data,
// sound channels, rates and block lengths, Vorbis setups; in every listed container and for every
// listed sound codec (small_vast_count_files_support.cpp). Most are under 2 kB, none over 64 kB.
// Named by family: "<container>-<what>-<count>" ("mov-stsz-10M.mp4", "mkv-zlib-private-128k-
// 8tracks.mkv"); "ogg-vorbis-..." are plain Ogg Vorbis for the sound loader, "ogv-..." Ogg for
// the movie path. Each says where it states its counts, for the test that reads them back.
struct StatedCount {
    std::string marker;  // bytes that stand before the count (or that are counted)
    size_t offset;       // from the marker's first byte to the count's
    int width;           // the count's bytes; 0: the marker stands `times` times
    bool bigEndian;
    uint64_t value;
    int nth;         // the marker's nth place (from 0)
    uint64_t times;  // the least number of places it stands, where width is 0
};
struct SmallVastFile {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<StatedCount> stated;
};
inline constexpr size_t kSmallVastFewBytes = 2048;
inline constexpr size_t kSmallVastMostBytes = 65536;
std::vector<SmallVastFile> SmallVastCountFiles();

// Movies whose cost lies past any prefix a reading may stop at (the Ogg files of that kind, a
// vast link at every place of a chain and one-byte packets, are among the small files above):
// movies whose frame grows after 40 frames of 64 x 64 in each listed video codec that says its
// size in band (to 2,048 x 2,048 with 16 reference frames in H.264, 8,000 x 8,000 in VP9),
// movies whose sound changes after 40 of its frames (to 8 channels, 96 or 192 kHz, frames of
// 65,535 samples), and movies whose decoder keeps more after 40 flat frames at the same size
// (H.264 of 1,024 x 1,024 from one reference frame to 16, or to 10-bit 4:4:4, in band in every
// container that carries it or by a second MP4 sample description; VP9 of 512 x 512 from its
// profile 0 to 3). Named as the small files are, by container and family ("mkv-grow-h264-...",
// "ts-sound-aac-...", "mov-late-stsd-2-h264-..."), each under 64 kB. Made once a process: the grown
// frames take a few seconds to encode, so they are kept apart from the small files, which many
// tests make.
std::vector<SmallVastFile> LateCostFiles();
// Those of them whose decoder keeps more after 40 frames at the same size ("...-late-..."), made
// apart from the rest (and once a process), for a test that plays only these.
std::vector<SmallVastFile> LateChangeFiles();

// An Ogg Vorbis file of one-byte audio packets, `packetsPerPage` a page (at most 255): stereo at
// 44.1 kHz in blocks of 8,192 samples, each packet a block of silence, so that each packet
// decodes to 4,096 frames (the first to none). Its pages state the frames they end at, or (where
// `stated` is false) a few frames each, as if the file were short. Packets of `packetBytes`
// (at most 254) decode the same: the decoder ignores what follows their first byte.
std::vector<uint8_t> OneBytePacketsOgg(size_t pages, size_t packetsPerPage, bool stated,
                                       size_t packetBytes = 1);

// Writes the bytes as the whole file; false when it cannot be written.
inline bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Reads every byte of a file (for tests that plant a movie inside an archive).
inline std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return bytes;
}

// An AVI file with the frame size its video stream states (its BITMAPINFOHEADER's) set to
// width x height; at 0 x 0 only the decoder learns the size, from the first frame. Empty when
// the bytes hold no stream format.
std::vector<uint8_t> WithStatedAviFrameSize(std::vector<uint8_t> avi, uint32_t width,
                                            uint32_t height);

}  // namespace movie_files
