// The compressed files the tests make: MP3 with LAME, IMA and MS ADPCM with encoders of our
// own. Apart from the plain files, so that binaries without LAME can share those.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>

#include "engine/sound/sound_files.h"
#include "platform/acm/acm.h"

namespace tessra::testsnd {

namespace {

// Sets LAME to a fixed 128 kbit/s at the input rate with no VBR tag, encodes all of `pcm` in one
// call, then flushes. The frame count is read after the flush so that it includes the frames the
// flush writes.
Bytes Encode(int channels, int rate, const std::vector<int16_t>& pcm, int* frames, bool freeFormat,
             bool noReservoir) {
    lame_global_flags* gf = lame_init();
    lame_set_free_format(gf, freeFormat ? 1 : 0);
    lame_set_disable_reservoir(gf, noReservoir ? 1 : 0);
    lame_set_num_channels(gf, channels);
    lame_set_in_samplerate(gf, rate);
    lame_set_out_samplerate(gf, rate);
    lame_set_brate(gf, 128);
    lame_set_mode(gf, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(gf, 0);
    EXPECT_EQ(lame_init_params(gf), 0);
    // n counts frames, not samples: 88,200 interleaved stereo samples give n = 44,100.
    const int n = static_cast<int>(pcm.size()) / channels;
    // At 128 kbit/s the MP3 is far smaller than 16-bit input, so two bytes per frame plus 20,000
    // leaves room for both the encode and the flush.
    Bytes out(static_cast<size_t>(n) * 2 + 20000);
    int size = channels == 2
                   ? lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm.data()), n,
                                                    out.data(), static_cast<int>(out.size()))
                   : lame_encode_buffer(gf, pcm.data(), pcm.data(), n, out.data(),
                                        static_cast<int>(out.size()));
    // The flush goes straight after the encoded bytes and gets only the space still left in `out`.
    size += lame_encode_flush(gf, out.data() + size, static_cast<int>(out.size()) - size);
    *frames = lame_get_frameNum(gf);
    lame_close(gf);
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace

// Keeps the bit reservoir, so a frame may borrow bits from earlier frames.
Bytes EncodeMp3(int channels, int rate, const std::vector<int16_t>& pcm, int* frames,
                bool freeFormat) {
    return Encode(channels, rate, pcm, frames, freeFormat, false);
}

// The file is one encoding copied end to end until it reaches `atLeast` bytes, with `frames`
// summing each copy's count. If `atLeast` is 0, the result is empty and `frames` is 0.
Bytes RepeatedMp3(int channels, int rate, const std::vector<int16_t>& pcm, uint64_t atLeast,
                  int* frames) {
    int once = 0;
    // With the reservoir disabled, no frame borrows bits from frames before it, so the joins
    // between copies still decode.
    const Bytes piece = Encode(channels, rate, pcm, &once, false, true);
    Bytes out;
    *frames = 0;
    while (out.size() < atLeast) {
        out.insert(out.end(), piece.begin(), piece.end());
        *frames += once;
    }
    return out;
}

namespace {

// ADPCM encoders of our own, so the files are known bit for bit.
struct ImaEncoder {
    // Both fields carry from one sample to the next. ImaWave resets `predictor` at each block but
    // lets `index` run on, storing it in the block header.
    int predictor = 0, index = 0;
    // Codes the difference from the predictor as a sign bit (8) and magnitude bits 4, 2 and 1 of
    // the current step. The predictor then moves by the same delta a decoder rebuilds, which keeps
    // the two in step. Example: with predictor 0, index 0 (step 7) and sample 10, the nibble is 6,
    // the predictor becomes 10 and the index becomes 4.
    uint8_t Nibble(int sample) {
        static const int steps[89] = {
            7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,
            23,    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,
            73,    80,    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,
            230,   253,   279,   307,   337,   371,   408,   449,   494,   544,   598,   658,
            724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
            2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
            7132,  7845,  8630,  9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
            22385, 24623, 27086, 29794, 32767};
        static const int adjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
        const int step = steps[index];
        int diff = sample - predictor;
        uint8_t nibble = 0;
        if (diff < 0) {
            nibble = 8;
            diff = -diff;
        }
        int delta = step >> 3;
        if (diff >= step) {
            nibble |= 4;
            diff -= step;
            delta += step;
        }
        if (diff >= step >> 1) {
            nibble |= 2;
            diff -= step >> 1;
            delta += step >> 1;
        }
        if (diff >= step >> 2) {
            nibble |= 1;
            delta += step >> 2;
        }
        predictor = std::clamp(predictor + ((nibble & 8) ? -delta : delta), -32768, 32767);
        // The clamp keeps `steps[index]` within the 89 entries.
        index = std::clamp(index + adjust[nibble], 0, 88);
        return nibble;
    }
};

// IMA ADPCM mono: 4-byte header, then 8 samples per 4-byte word.

}  // namespace

Bytes ImaWave(const std::vector<int16_t>& pcm, int rate, int blockAlign) {
    // The header carries one sample and each later byte carries two, so a blockAlign of 256 gives
    // 505 samples.
    const int perBlock = (blockAlign - 4) * 2 + 1;
    Bytes data;
    ImaEncoder e;
    for (size_t at = 0; at < pcm.size(); at += static_cast<size_t>(perBlock)) {
        // Each block starts from an exact sample, so coding errors never cross a block boundary.
        e.predictor = pcm[at];
        data.push_back(static_cast<uint8_t>(e.predictor));
        data.push_back(static_cast<uint8_t>(e.predictor >> 8));
        data.push_back(static_cast<uint8_t>(e.index));
        data.push_back(0);
        for (int i = 1; i < perBlock; i += 2) {
            // Past the end of `pcm`, the last block is padded with zero samples.
            auto sample = [&](int k) { return at + k < pcm.size() ? pcm[at + k] : 0; };
            const uint8_t lo = e.Nibble(sample(i));
            const uint8_t hi = e.Nibble(sample(i + 1));
            // The earlier sample of each pair goes in the low nibble.
            data.push_back(static_cast<uint8_t>(lo | hi << 4));
        }
    }
    WaveSpec spec;
    spec.formatTag = plat::WAVE_FORMAT_IMA_ADPCM;
    spec.rate = rate;
    spec.pcm = data;
    spec.fmtSize = 20;
    Bytes file = MakeWave(spec);
    // Fix the fmt fields the PCM-shaped writer filled: block align, 4 bits, cbSize 2, samples
    // per block.
    auto put16 = [&](size_t at, int v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // MakeWave writes a PCM fmt, and its body begins at offset 20. Average bytes per second is
    // split into two 16-bit halves: 22,050 × 256 / 505 = 11,177.
    put16(20 + 8, rate * blockAlign / perBlock & 0xFFFF);
    put16(20 + 10, (rate * blockAlign / perBlock) >> 16);
    put16(20 + 12, blockAlign);
    put16(20 + 14, 4);
    put16(20 + 16, 2);
    put16(20 + 18, perBlock);
    return file;
}

// MS ADPCM mono with the first predictor pair (256, 0).
Bytes MsAdpcmWave(const std::vector<int16_t>& pcm, int rate, int blockAlign) {
    static const int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                  768, 614, 512, 409, 307, 230, 230, 230};
    // The 7-byte header carries two samples, so a blockAlign of 256 gives 500 samples, always an
    // even count.
    const int perBlock = (blockAlign - 7) * 2 + 2;
    Bytes data;
    for (size_t at = 0; at < pcm.size(); at += static_cast<size_t>(perBlock)) {
        auto sample = [&](size_t k) { return at + k < pcm.size() ? pcm[at + k] : 0; };
        int delta = 16, s2 = sample(0), s1 = sample(1);
        data.push_back(0);
        // The header holds the coefficient index 0, then delta, then the second sample before the
        // first.
        for (int v : {delta, s1, s2}) {
            data.push_back(static_cast<uint8_t>(v));
            data.push_back(static_cast<uint8_t>(v >> 8));
        }
        uint8_t pending = 0;
        for (int i = 2; i < perBlock; ++i) {
            // With pair (256, 0), the prediction is just the previous sample.
            const int predicted = s1 * 256 / 256;
            int nibble =
                static_cast<int>(std::lround(static_cast<double>(sample(i) - predicted) / delta));
            nibble = std::clamp(nibble, -8, 7);
            const int value = std::clamp(predicted + nibble * delta, -32768, 32767);
            s2 = s1;
            s1 = value;
            // This is the two's-complement nibble, so −3 becomes 13.
            const int code = nibble & 0xF;
            // Example: delta 16 and code 0 give 16 × 230 / 256 = 14, which the floor raises back
            // to 16.
            delta = std::max(16, adapt[code] * delta / 256);
            // `i` starts even, so the first code of each pair goes in the high nibble.
            if (i % 2 == 0) {
                pending = static_cast<uint8_t>(code << 4);
            } else {
                data.push_back(static_cast<uint8_t>(pending | code));
            }
        }
        (void)s2;
    }
    WaveSpec spec;
    spec.formatTag = plat::WAVE_FORMAT_ADPCM;
    spec.rate = rate;
    spec.pcm = data;
    // The fmt body is 18 bytes plus 32 extra: samples per block, the coefficient count, and seven
    // 4-byte pairs.
    spec.fmtSize = 50;
    Bytes file = MakeWave(spec);
    auto put16 = [&](size_t at, int v) {
        file[at] = static_cast<uint8_t>(v);
        file[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // 22,050 × 256 / 500 = 11,289.
    const int avg = rate * blockAlign / perBlock;
    put16(20 + 8, avg & 0xFFFF);
    put16(20 + 10, avg >> 16);
    put16(20 + 12, blockAlign);
    put16(20 + 14, 4);
    put16(20 + 16, 32);
    put16(20 + 18, perBlock);
    put16(20 + 20, 7);
    const int c1[7] = {256, 512, 0, 192, 240, 460, 392};
    const int c2[7] = {0, -256, 0, 64, 0, -208, -232};
    // Pair 0 is the (256, 0) that every block header selects.
    for (int i = 0; i < 7; ++i) {
        put16(20 + 22 + 4 * i, c1[i]);
        put16(20 + 24 + 4 * i, c2[i]);
    }
    return file;
}

}  // namespace tessra::testsnd
