// Private to the movie makers (movie_files_support.cpp, tiny_vast_files_support.cpp): files in
// memory, bits, the movie writer with what it states beside its frames, and the codecs' own
// statements of their frame size rewritten, which the tiny files use to state vast frames.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/movie_files.h"

namespace movie_files::detail {

using Bytes = std::vector<uint8_t>;

// A file in memory that a muxer writes and seeks in, and a demuxer reads, as it would a file.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    int64_t at = 0;
};

AVIOContext* MemoryIo(MemoryFile* file, bool writing);
// Frees the context and its buffer (not the file).
void FreeIo(AVIOContext** io);

// Bits most significant first, as the video codecs' headers are written.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int used = 8;  // bits used of the last byte
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (7 - used));
            ++used;
        }
    }
    void PutUe(uint32_t value) {  // Exp-Golomb, as H.264 writes its header numbers
        const uint32_t v = value + 1;
        int length = 0;
        while ((v >> length) > 1) ++length;
        Put(0, length);
        Put(v, length + 1);
    }
};

struct BitReader {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;  // in bits
    bool overrun = false;
    uint32_t Get(int bits) {
        uint32_t v = 0;
        for (int i = 0; i < bits; ++i) {
            if (at >= bytes.size() * 8) {
                overrun = true;
                return 0;
            }
            v = v << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1);
            ++at;
        }
        return v;
    }
    uint32_t GetUe() {
        int zeros = 0;
        while (Get(1) == 0 && !overrun && zeros < 32) ++zeros;
        return (uint32_t{1} << zeros) - 1 + Get(zeros);
    }
};

inline void PutLe(std::vector<uint8_t>* b, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutBe(std::vector<uint8_t>* b, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void Append(std::vector<uint8_t>* b, const std::string& text) {
    b->insert(b->end(), text.begin(), text.end());
}

// One thread, bit-exact, experimental encoders let in; the codec's header apart where asked.
void SetCommon(AVCodecContext* c, bool globalHeader);

// How a movie is packed beyond its MovieSpec: small (the containers' packets and reserved index
// space as small as they take, for files of a few hundred bytes), and what it states beside its
// frames (a container told another frame size than the encoder made, and each video packet and
// the codec's header rewritten, to state it too or to leave out what the encoder adds).
struct Packing {
    bool small = false;
    int statedWidth = 0;  // 0: as made
    int statedHeight = 0;
    std::function<void(std::vector<uint8_t>*)> inBand;
};

// A packet of the bytes, its times and flags those of another; null where it cannot be made.
AVPacket* PacketLike(const AVPacket* other, const std::vector<uint8_t>& data);

// The movie into memory; empty when it cannot be made.
std::vector<uint8_t> EncodeMovie(const MovieSpec& spec, const Packing* packing = nullptr);

// A RIFF file (from `from` to `to`) without its JUNK chunks.
std::vector<uint8_t> WithoutJunk(const std::vector<uint8_t>& b, size_t from, size_t to);

// The MovieSpec of the kind's smallest movie.
MovieSpec SmallestSpec(const MovieKind& kind);

// An H.264 or HEVC stream in start codes, with its H.264 sequence parameter sets restated to
// width x height (width 0: as they are), and without the encoders' banners where `bare`.
void RestateNalUnits(AVCodecID codec, std::vector<uint8_t>* b, int width, int height, bool bare);

// The vast frame size the codec's own header can state.
std::pair<int, int> VastSize(const char* codec);

// The rewriter of the codec's own statements of its frame size (in its packets and its header)
// to width x height; null where it has none (width 0: only H.264's, leaving out the banner where
// `small`).
std::function<void(std::vector<uint8_t>*)> InBand(const char* codec, int width, int height,
                                                  bool small);

}  // namespace movie_files::detail
