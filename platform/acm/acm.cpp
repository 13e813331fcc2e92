// The conversion streams: our own block decoders for the ADPCM kinds and G.711, libmpg123 in
// feed mode for MPEG audio, and a sample converter for the extensible format's PCM.
#include "platform/acm/acm.h"

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace plat {
namespace {

// The state of one open conversion, filled by Describe and handed to the caller as the HACMSTREAM
// itself; value-initialized by acmStreamOpen, so mp3 stays null and unused fields stay zero for
// every format but MPEG audio.
struct Stream {
    WORD tag;
    int channels;
    uint32_t rate;
    uint32_t blockAlign;       // source bytes per block
    uint32_t samplesPerBlock;  // frames per source block (ADPCM)
    // Up to 256 MS ADPCM predictor pairs, scaled by 256; only the first coefCount are valid,
    // either the seven defaults or those read from the format's extra bytes.
    int16_t coef1[256];
    int16_t coef2[256];
    int coefCount;
    mpg123_handle* mp3;
    uint32_t sampleBytes;  // extensible: the container of one sample, 1..4 bytes
    bool floatSamples;     // extensible: 32-bit float instead of integer PCM
};

// The IMA index step for each nibble; the sign bit (8) does not change it, so the second half
// repeats the first.
const int kImaIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
// The IMA step sizes; each index is clamped to 0..88 so it always lands in this table.
const int kImaStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// The MS ADPCM step-size factors, scaled by 256 and indexed by the unsigned nibble, so 8..15 are
// the negative values -8..-1.
const int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                               768, 614, 512, 409, 307, 230, 230, 230};
// The largest step size kept: 768 (the largest adaptation) times it still fits an int.
constexpr int kMaxMsDelta = INT32_MAX / 768;
// The seven standard MS ADPCM predictor pairs, used when the format brings none of its own.
const int16_t kMsCoef1[7] = {256, 512, 0, 192, 240, 460, 392};
const int16_t kMsCoef2[7] = {0, -256, 0, 64, 0, -208, -232};

// A little-endian signed 16-bit value: bytes 0xFF 0x7F give 32767, bytes 0x00 0x80 give -32768.
int16_t Read16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// The library is initialized once per process, safely across threads; a failure is kept, so every
// later MPEG open and scan fails too.
bool Mp3Ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

// Frames per block and the checks on a source format; false when no decoder here reads it.
bool Describe(const WAVEFORMATEX* f, Stream* s) {
    // Mono or stereo only: both block decoders keep their per-channel state in arrays of two.
    if (f == nullptr || f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec == 0 ||
        f->nSamplesPerSec > 192000)
        return false;
    s->tag = f->wFormatTag;
    s->channels = f->nChannels;
    s->rate = f->nSamplesPerSec;
    s->blockAlign = f->nBlockAlign;
    // The format's extra bytes begin right after WAVEFORMATEX; they are read only where cbSize
    // says they are present.
    const auto* extra = reinterpret_cast<const uint8_t*>(f) + sizeof(WAVEFORMATEX);
    const uint32_t ch = static_cast<uint32_t>(s->channels);
    switch (f->wFormatTag) {
        case WAVE_FORMAT_ALAW:
        case WAVE_FORMAT_MULAW:
            // One byte per channel per block, one frame each.
            if (f->wBitsPerSample != 8 || f->nBlockAlign != ch) return false;
            s->samplesPerBlock = 1;
            return true;
        case WAVE_FORMAT_IMA_ADPCM:
            // An IMA block is a 4-byte header per channel, then 4-byte words interleaved by
            // channel, so the data must be a whole number of 4 x channels bytes.
            if (f->wBitsPerSample != 4 || f->nBlockAlign <= 4 * ch ||
                (f->nBlockAlign - 4 * ch) % (4 * ch))
                return false;
            // Two samples per data byte plus the header's sample: mono with blockAlign 256 gives
            // 252 x 2 + 1 = 505; stereo with 512 gives 504 x 2 / 2 + 1 = 505.
            s->samplesPerBlock = (f->nBlockAlign - 4 * ch) * 2 / ch + 1;
            return true;
        case WAVE_FORMAT_ADPCM: {
            // An MS ADPCM header is 7 bytes per channel: a predictor index, a 16-bit delta and two
            // 16-bit samples.
            if (f->wBitsPerSample != 4 || f->nBlockAlign < 7 * ch) return false;
            // Two header samples plus two per data byte: mono with blockAlign 256 gives 249 x 2 +
            // 2 = 500.
            s->samplesPerBlock = (f->nBlockAlign - 7 * ch) * 2 / ch + 2;
            s->coefCount = 7;
            std::copy(kMsCoef1, kMsCoef1 + 7, s->coef1);
            std::copy(kMsCoef2, kMsCoef2 + 7, s->coef2);
            // The extra bytes hold the samples per block, the coefficient count, then four bytes
            // per pair.
            if (f->cbSize >= 4) {
                const uint32_t perBlock = static_cast<uint32_t>(extra[0] | (extra[1] << 8));
                const int count = extra[2] | (extra[3] << 8);
                // The format's own count is taken only when it is smaller than what the block
                // holds, so the decoder never reads past the block.
                if (perBlock >= 2 && perBlock < s->samplesPerBlock) s->samplesPerBlock = perBlock;
                // The pairs are taken only when their count fits the arrays and cbSize covers
                // every one of them.
                if (count >= 1 && count <= 256 && f->cbSize >= 4 + 4 * count) {
                    s->coefCount = count;
                    for (int i = 0; i < count; ++i) {
                        s->coef1[i] = Read16(extra + 4 + 4 * i);
                        s->coef2[i] = Read16(extra + 6 + 4 * i);
                    }
                }
            }
            return true;
        }
        case WAVE_FORMAT_MPEGLAYER3:
            // For MPEG audio samplesPerBlock stays 0; its conversion runs through libmpg123 rather
            // than by blocks.
            return f->nBlockAlign >= 1;
        case WAVE_FORMAT_EXTENSIBLE: {
            // cbSize must cover the 22 bytes of extensible fields before they are read through the
            // wider struct.
            if (f->cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return false;
            const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(f);
            const uint32_t bits = f->wBitsPerSample;
            // The sub-format GUID is compared byte for byte with the two known ones.
            s->floatSamples =
                std::equal(x->SubFormat, x->SubFormat + 16, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
            if (s->floatSamples) {
                if (bits != 32) return false;
            } else if (!std::equal(x->SubFormat, x->SubFormat + 16, KSDATAFORMAT_SUBTYPE_PCM) ||
                       (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
                return false;
            }
            // The valid bits sit at the top of the container; fewer than the container holds
            // change nothing here, more than it holds is no format.
            if (x->wValidBitsPerSample > bits) return false;
            s->sampleBytes = bits / 8;
            // Channels are interleaved, one frame per block.
            if (f->nBlockAlign != s->sampleBytes * ch) return false;
            s->samplesPerBlock = 1;
            return true;
        }
        default:
            return false;
    }
}

// One sample of the extensible format as 16 bits: integer PCM keeps its top 16 bits (8-bit
// samples are unsigned and widen), float is scaled by 32768 and clipped.
int16_t ConvertSample(const Stream& s, const uint8_t* in) {
    if (s.floatSamples) {
        float v;
        std::memcpy(&v, in, sizeof v);
        // NaN gives silence, since clamp cannot order it.
        if (std::isnan(v)) return 0;
        // 1.0 scales to 32768 and is clipped to 32767; -1.0 stays -32768.
        const float scaled = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
        return static_cast<int16_t>(std::lrint(scaled));
    }
    switch (s.sampleBytes) {
        case 1:
            // Unsigned 8-bit: 0 gives -32768, 128 gives 0, 255 gives 32512.
            return static_cast<int16_t>((in[0] - 128) * 256);
        case 2:
            return Read16(in);
        default:  // 24 and 32 bits: the two most significant bytes
            // In little-endian order the top two bytes come last: for 24 bits, bytes 1 and 2.
            return Read16(in + s.sampleBytes - 2);
    }
}

uint32_t DecodeImaBlock(const Stream& s, const uint8_t* in, int16_t* out) {
    const int ch = s.channels;
    int predictor[2], index[2];
    for (int c = 0; c < ch; ++c) {
        // Each channel's header holds a 16-bit predictor, then an index byte, then a byte left
        // unread; the predictor is also the block's first output frame.
        predictor[c] = Read16(in + 4 * c);
        // A damaged header's index is clamped into the step table.
        index[c] = std::clamp<int>(in[4 * c + 2], 0, 88);
        out[c] = static_cast<int16_t>(predictor[c]);
    }
    const uint8_t* data = in + 4 * ch;
    // All but the header sample come 8 to a word: 505 samples give 63 words per channel.
    const uint32_t words = (s.samplesPerBlock - 1) / 8;  // 4-byte words per channel
    for (uint32_t w = 0; w < words; ++w) {
        for (int c = 0; c < ch; ++c) {
            // Channel 0's word, then channel 1's, for each group of eight samples.
            const uint8_t* word = data + (w * ch + c) * 4;
            for (int k = 0; k < 8; ++k) {
                // The low nibble of each byte comes first.
                const int nibble = (word[k / 2] >> ((k & 1) * 4)) & 0xF;
                const int step = kImaStepTable[index[c]];
                // The difference is step x (magnitude + 0.5) / 4, built from shifts as the format
                // defines it.
                int diff = step >> 3;
                if (nibble & 4) diff += step;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 1) diff += step >> 2;
                predictor[c] =
                    std::clamp(predictor[c] + ((nibble & 8) ? -diff : diff), -32768, 32767);
                index[c] = std::clamp(index[c] + kImaIndexTable[nibble], 0, 88);
                // The output is interleaved by frame; frame 0 is the header sample.
                out[(1 + w * 8 + k) * ch + c] = static_cast<int16_t>(predictor[c]);
            }
        }
    }
    return s.samplesPerBlock;
}

uint32_t DecodeMsBlock(const Stream& s, const uint8_t* in, int16_t* out) {
    const int ch = s.channels;
    int coef1[2], coef2[2], delta[2], s1[2], s2[2];
    for (int c = 0; c < ch; ++c) {
        // A damaged predictor index picks the last valid pair instead of reading past the table.
        const int p = std::min<int>(in[c], s.coefCount - 1);
        coef1[c] = s.coef1[p];
        coef2[c] = s.coef2[p];
        // The header fields are grouped by field: ch index bytes, then ch deltas, then ch first
        // samples, then ch second samples.
        delta[c] = Read16(in + ch + 2 * c);
        s1[c] = Read16(in + 3 * ch + 2 * c);
        s2[c] = Read16(in + 5 * ch + 2 * c);
        // The second header sample is the older one, so it is output first.
        out[c] = static_cast<int16_t>(s2[c]);
        out[ch + c] = static_cast<int16_t>(s1[c]);
    }
    const uint8_t* data = in + 7 * ch;
    // Nibbles alternate between channels in stereo; the high nibble of each byte comes first.
    const uint32_t nibbles = (s.samplesPerBlock - 2) * static_cast<uint32_t>(ch);
    for (uint32_t i = 0; i < nibbles; ++i) {
        const int c = static_cast<int>(i % static_cast<uint32_t>(ch));
        const int nibble = (data[i / 2] >> ((i & 1) ? 0 : 4)) & 0xF;
        const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
        // The coefficients are scaled by 256.
        const int predicted = (s1[c] * coef1[c] + s2[c] * coef2[c]) / 256;
        const int sample = std::clamp(predicted + signedNibble * delta[c], -32768, 32767);
        s2[c] = s1[c];
        s1[c] = sample;
        // A run of large steps grows the step size by up to three times per sample; held
        // where the next product still fits, a damaged block only clips.
        delta[c] = std::clamp((kMsAdaptation[nibble] * delta[c]) / 256, 16, kMaxMsDelta);
        // Nibble order is already interleaved frame order, so sample i follows the two header
        // frames directly.
        out[2 * ch + i] = static_cast<int16_t>(sample);
    }
    return s.samplesPerBlock;
}

MMRESULT ConvertMp3(Stream* s, ACMSTREAMHEADER* h) {
    if (h->cbSrcLength > 0 && mpg123_feed(s->mp3, h->pbSrc, h->cbSrcLength) != MPG123_OK)
        return ACMERR_NOTPOSSIBLE;
    // All source bytes count as used: the library holds what it has not yet decoded.
    h->cbSrcLengthUsed = h->cbSrcLength;
    size_t done = 0;
    while (done < h->cbDstLength) {
        size_t got = 0;
        const int result = mpg123_read(s->mp3, h->pbDst + done, h->cbDstLength - done, &got);
        done += got;
        // Reading goes on while it gives output, or after a format notice (the library's first
        // report); anything else ends this call.
        if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && got > 0)) continue;
        break;  // needs more input, or damage it cannot decode past
    }
    // Output may fall short, even to zero; decoded sound the library still holds comes out on
    // later calls.
    h->cbDstLengthUsed = static_cast<DWORD>(done);
    return MMSYSERR_NOERROR;
}

}  // namespace

bool ScanMpegAudio(MpegAudioReader read, void* context, uint64_t size, MpegAudioScan* scan) {
    *scan = MpegAudioScan{};
    int error = 0;
    // A handle of its own, apart from any conversion stream.
    mpg123_handle* mh = Mp3Ready() ? mpg123_new(nullptr, &error) : nullptr;
    if (mh == nullptr) return false;
    // As the conversion reads it: every frame counted whole, nothing said on standard error.
    if (mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) != MPG123_OK ||
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_open_feed(mh) != MPG123_OK) {
        mpg123_delete(mh);
        return false;
    }
    // Fed a piece at a time, so that neither we nor the library hold much more than a frame.
    constexpr size_t kPiece = 16384;
    std::vector<uint8_t> piece(kPiece);
    uint64_t fed = 0;
    bool found = false;
    for (;;) {
        const int result = mpg123_framebyframe_next(mh);
        if (result == MPG123_NEED_MORE) {
            // Nothing is left within size: the scan ends with what it found.
            if (fed >= size) break;
            const int64_t got = read(context, piece.data(),
                                     static_cast<size_t>(std::min<uint64_t>(kPiece, size - fed)));
            // A reader error or end also ends the scan, keeping the frames counted so far.
            if (got <= 0 || mpg123_feed(mh, piece.data(), static_cast<size_t>(got)) != MPG123_OK)
                break;
            fed += static_cast<uint64_t>(got);
            continue;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;  // the end, or damage
        mpg123_frameinfo info{};
        if (mpg123_info(mh, &info) != MPG123_OK) break;
        // The frame's byte offset in what was fed, so measured from where the reader stood.
        const off_t position = mpg123_framepos(mh);
        // Every mode other than mono counts as two channels.
        const int channels = info.mode == MPG123_M_MONO ? 1 : 2;
        const int spf = mpg123_spf(mh);
        if (position < 0 || spf <= 0 || info.framesize <= 0 || info.rate <= 0) break;
        // Past a change, frames only add to the later part's length.
        if (scan->formatChanges) {
            scan->laterSeconds += static_cast<double>(spf) / static_cast<double>(info.rate);
            continue;
        }
        if (!found) {
            found = true;
            scan->rate = static_cast<uint32_t>(info.rate);
            scan->channels = channels;
            scan->layer = info.layer;
            scan->bitRate = static_cast<uint32_t>(std::max(info.bitrate, 0));
            scan->firstFrameBytes = static_cast<uint32_t>(info.framesize);
            scan->start = static_cast<uint64_t>(position);
        } else if (static_cast<uint32_t>(info.rate) != scan->rate || channels != scan->channels) {
            scan->formatChanges = true;
            scan->laterRate = static_cast<uint32_t>(info.rate);
            scan->laterChannels = channels;
            scan->laterSeconds = static_cast<double>(spf) / static_cast<double>(info.rate);
            continue;
        }
        scan->samples += static_cast<uint64_t>(spf);
        // A truncated last frame is counted as ending at size, never beyond it.
        scan->end = std::min<uint64_t>(static_cast<uint64_t>(position) + info.framesize, size);
    }
    mpg123_delete(mh);
    // False when no frame was found or the frames found cover no bytes.
    return found && scan->end > scan->start;
}

int16_t DecodeALaw(uint8_t code) {
    // A-law stores its even bits inverted and a set sign bit for positive values: code 0xD5 gives
    // a = 0x80, segment 0, t = 8, so +8.
    const int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        t += 8;
    } else {
        t += 0x108;
        t <<= segment - 1;
    }
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t DecodeMuLaw(uint8_t code) {
    // µ-law stores every bit inverted, with a bias of 0x84: code 0xFF gives 0x84 - 0x84 = 0, and
    // code 0x00 gives 252 << 7 = 32256, so -32124.
    const int u = ~code & 0xFF;
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

MMRESULT acmFormatSuggest(void*, const WAVEFORMATEX* source, WAVEFORMATEX* destination,
                          DWORD destinationSize, DWORD) {
    if (destination == nullptr || destinationSize < sizeof(WAVEFORMATEX))
        return MMSYSERR_INVALPARAM;
    // A scratch stream: only Describe's checks and the channels and rate are used.
    Stream s{};
    if (!Describe(source, &s)) return ACMERR_NOTPOSSIBLE;
    destination->wFormatTag = WAVE_FORMAT_PCM;
    destination->nChannels = static_cast<WORD>(s.channels);
    destination->nSamplesPerSec = s.rate;
    destination->wBitsPerSample = 16;
    destination->nBlockAlign = static_cast<WORD>(2 * s.channels);
    // 22050 Hz stereo gives 4 bytes a frame, so 88200 bytes a second.
    destination->nAvgBytesPerSec = s.rate * destination->nBlockAlign;
    destination->cbSize = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, void*, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void*, DWORD_PTR, DWORD_PTR, DWORD) {
    if (stream == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    auto* s = new (std::nothrow) Stream{};
    if (s == nullptr) return MMSYSERR_NOMEM;
    WAVEFORMATEX suggested{};
    if (!Describe(source, s) ||
        acmFormatSuggest(nullptr, source, &suggested, sizeof suggested, 0) != 0 ||
        std::memcmp(&suggested, destination, sizeof suggested - sizeof(WORD)) != 0) {
        delete s;
        return ACMERR_NOTPOSSIBLE;
    }
    if (s->tag == WAVE_FORMAT_MPEGLAYER3) {
        int error = 0;
        s->mp3 = Mp3Ready() ? mpg123_new(nullptr, &error) : nullptr;
        // Every decoded sample is kept (no gapless trimming), so the length is frames x samples.
        if (s->mp3 == nullptr || mpg123_param(s->mp3, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) ||
            mpg123_param(s->mp3, MPG123_ADD_FLAGS, MPG123_QUIET, 0) || mpg123_format_none(s->mp3) ||
            mpg123_format(s->mp3, static_cast<long>(s->rate),
                          s->channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) ||
            mpg123_open_feed(s->mp3) != MPG123_OK) {
            if (s->mp3 != nullptr) mpg123_delete(s->mp3);
            delete s;
            return ACMERR_NOTPOSSIBLE;
        }
    }
    *stream = reinterpret_cast<HACMSTREAM>(s);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER) ||
        (header->cbSrcLength > 0 && header->pbSrc == nullptr) || header->pbDst == nullptr)
        return MMSYSERR_INVALPARAM;
    // Preparing only checks the buffers and sets the flag that acmStreamConvert requires.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* h, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (h == nullptr) return MMSYSERR_INVALPARAM;
    if (!(h->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
    auto* s = reinterpret_cast<Stream*>(stream);
    h->cbSrcLengthUsed = 0;
    h->cbDstLengthUsed = 0;
    if (s->tag == WAVE_FORMAT_MPEGLAYER3) return ConvertMp3(s, h);
    // Output bytes per block: an IMA mono block of 505 samples gives 1010.
    const uint32_t outPerBlock = s->samplesPerBlock * static_cast<uint32_t>(s->channels) * 2;
    // Only whole blocks that fit on both sides are converted; a leftover partial block stays
    // unused, as cbSrcLengthUsed reports.
    const uint32_t blocks = std::min(h->cbSrcLength / s->blockAlign, h->cbDstLength / outPerBlock);
    auto* out = reinterpret_cast<int16_t*>(h->pbDst);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* in = h->pbSrc + b * s->blockAlign;
        // outPerBlock counts bytes, the pointer steps in 16-bit samples.
        int16_t* o = out + b * outPerBlock / 2;
        switch (s->tag) {
            case WAVE_FORMAT_ALAW:
                for (int c = 0; c < s->channels; ++c) o[c] = DecodeALaw(in[c]);
                break;
            case WAVE_FORMAT_MULAW:
                for (int c = 0; c < s->channels; ++c) o[c] = DecodeMuLaw(in[c]);
                break;
            case WAVE_FORMAT_IMA_ADPCM:
                DecodeImaBlock(*s, in, o);
                break;
            case WAVE_FORMAT_ADPCM:
                DecodeMsBlock(*s, in, o);
                break;
            case WAVE_FORMAT_EXTENSIBLE:
                for (int c = 0; c < s->channels; ++c)
                    o[c] = ConvertSample(*s, in + c * s->sampleBytes);
                break;
            default:
                return ACMERR_NOTPOSSIBLE;
        }
    }
    h->cbSrcLengthUsed = blocks * s->blockAlign;
    h->cbDstLengthUsed = blocks * outPerBlock;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD bytes, DWORD* outputBytes, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (outputBytes == nullptr) return MMSYSERR_INVALPARAM;
    const auto* s = reinterpret_cast<const Stream*>(stream);
    const uint64_t frameBytes = uint64_t{2} * static_cast<uint64_t>(s->channels);
    uint64_t out;
    if (s->tag == WAVE_FORMAT_MPEGLAYER3) {
        // The smallest frame is 24 bytes (MPEG-2 Layer III, 8 kbit/s at 24 kHz); each gives at
        // most 1152 samples.
        out = (uint64_t{bytes} / 24 + 2) * 1152 * frameBytes;
    } else {
        // A partial block counts whole: 1000 bytes with blockAlign 256 give 4 blocks.
        const uint64_t blocks = (uint64_t{bytes} + s->blockAlign - 1) / s->blockAlign;
        out = blocks * s->samplesPerBlock * frameBytes;
    }
    *outputBytes = static_cast<DWORD>(std::min<uint64_t>(out, UINT32_MAX));
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    auto* s = reinterpret_cast<Stream*>(stream);
    if (s->mp3 != nullptr) mpg123_delete(s->mp3);
    delete s;
    return MMSYSERR_NOERROR;
}

}  // namespace plat
