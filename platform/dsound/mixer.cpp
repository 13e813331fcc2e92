// The software mixer: every playing buffer, at its own rate and volume, plus the pulled sources,
// summed in 32 bits into 44,100 Hz 16-bit stereo.
#include <algorithm>
#include <cstring>

#include "platform/dsound/internal.h"

namespace plat::detail {
namespace {

// MixLocked works in chunks of this many frames so that its accumulator and its pull scratch fit
// on the stack: 512 stereo frames take 4 KB of int32_t and 2 KB of int16_t.
constexpr int kChunkFrames = 512;

// One frame of the buffer as a left and a right 16-bit value.
template <int Bits, int Channels>
inline void ReadFrame(const uint8_t* data, uint32_t frame, int32_t* left, int32_t* right) {
    // 16-bit samples are signed little-endian. 8-bit samples are unsigned and centred on 128, so
    // they are shifted and scaled by 256: byte 0 gives -32768 and byte 255 gives 32512. Mono puts
    // the one value on both sides.
    if constexpr (Bits == 16) {
        const uint8_t* p = data + static_cast<size_t>(frame) * 2 * Channels;
        *left = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        *right =
            Channels == 2 ? static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8))) : *left;
    } else {
        const uint8_t* p = data + static_cast<size_t>(frame) * Channels;
        *left = (static_cast<int32_t>(p[0]) - 128) * 256;
        *right = Channels == 2 ? (static_cast<int32_t>(p[1]) - 128) * 256 : *left;
    }
}

// Mixes up to `frames` frames of one buffer into `acc`; stops a one-shot buffer at its end and
// wraps a looping one.
template <int Bits, int Channels>
void MixBuffer(BufferState* b, int32_t* acc, int frames) {
    const uint8_t* data = b->bytes->data();
    const uint32_t count = b->frames;
    // Source frames advanced per output frame, in 32.32 fixed point. For example, 22,050 Hz gives
    // 22050·2^32/44100 = 0x80000000, which is half a frame per output frame.
    const uint64_t step = (static_cast<uint64_t>(b->format.nSamplesPerSec) << 32) / kMixerRate;
    const uint64_t end = static_cast<uint64_t>(count) << 32;
    const int32_t gain = b->gain;
    uint64_t pos = b->position;
    for (int i = 0; i < frames; ++i) {
        // The cursor can cross the end partway through a chunk. A one-shot buffer then stops and
        // rewinds to 0, and it adds nothing for the rest of the chunk. A looping buffer wraps and
        // keeps its fraction.
        if (pos >= end) {
            if (!b->looping) {
                b->playing = false;
                pos = 0;
                break;
            }
            pos %= end;
        }
        const uint32_t frame = static_cast<uint32_t>(pos >> 32);
        // The top 16 bits of the fraction serve as a 0..65535 weight toward the next frame.
        const uint32_t frac = static_cast<uint32_t>(pos) >> 16;
        int32_t left, right;
        ReadFrame<Bits, Channels>(data, frame, &left, &right);
        if (frac != 0) {
            uint32_t next = frame + 1;
            // At the last frame, a looping buffer blends toward frame 0, while a one-shot buffer
            // blends toward itself and so holds its last value.
            if (next >= count) next = b->looping ? 0 : frame;
            int32_t left1, right1;
            ReadFrame<Bits, Channels>(data, next, &left1, &right1);
            left += static_cast<int32_t>((static_cast<int64_t>(left1 - left) * frac) >> 16);
            right += static_cast<int32_t>((static_cast<int64_t>(right1 - right) * frac) >> 16);
        }
        // 65536 is unity gain, so the multiply is skipped; a gain of 32768 halves each sample.
        if (gain != 65536) {
            left = static_cast<int32_t>((static_cast<int64_t>(left) * gain) >> 16);
            right = static_cast<int32_t>((static_cast<int64_t>(right) * gain) >> 16);
        }
        acc[2 * i] += left;
        acc[2 * i + 1] += right;
        pos += step;
    }
    // A cursor that lands exactly on the end with the chunk's last frame is stopped or wrapped
    // here rather than on the next mix. This keeps the stored position below the end.
    if (b->playing && pos >= end) {
        if (b->looping) {
            pos %= end;
        } else {
            b->playing = false;
            pos = 0;
        }
    }
    b->position = pos;
}

// Any depth other than 16 is read as 8-bit, and any channel count other than 2 is read as mono.
void MixOne(BufferState* b, int32_t* acc, int frames) {
    const bool stereo = b->format.nChannels == 2;
    if (b->format.wBitsPerSample == 16) {
        stereo ? MixBuffer<16, 2>(b, acc, frames) : MixBuffer<16, 1>(b, acc, frames);
    } else {
        stereo ? MixBuffer<8, 2>(b, acc, frames) : MixBuffer<8, 1>(b, acc, frames);
    }
}

// Saturates the summed value: two buffers at 30000 give 32767 rather than wrapping negative.
inline int16_t Clip(int32_t v) {
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

}  // namespace

void MixLocked(DeviceState* device, int16_t* out, int frames) {
    int32_t acc[kChunkFrames * 2];
    int16_t pulled[kChunkFrames * 2];
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        std::memset(acc, 0, sizeof(int32_t) * 2 * n);
        if (device != nullptr) {
            for (BufferState* b : device->buffers) {
                // The primary buffer holds no sound. An empty buffer is skipped because a looping
                // one would reach pos % 0.
                if (b->playing && !b->primary && b->frames > 0) MixOne(b, acc, n);
            }
            for (const PulledSource& s : device->sources) {
                // The scratch is zeroed before each source, so a source that writes nothing adds
                // silence rather than the previous source's samples.
                std::memset(pulled, 0, sizeof(int16_t) * 2 * n);
                s.fill(s.context, pulled, n);
                for (int i = 0; i < 2 * n; ++i) acc[i] += pulled[i];
            }
        }
        // Clipping is applied once to the full sum, not per source, so sources that cancel each
        // other out do not clip.
        for (int i = 0; i < 2 * n; ++i) out[i] = Clip(acc[i]);
        out += 2 * n;
        frames -= n;
    }
}

}  // namespace plat::detail
