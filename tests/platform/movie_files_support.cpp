// The movie makers of movie_files.h: movies of any container and codecs libavformat and
// libavcodec can write, and the listed movie kinds, every one made in memory and the same at every
// run (bit-exact muxers and encoders, one thread each); and the codecs' own statements of their
// frame size, rewritten. The tiny files stating vast frames are in tiny_vast_files_support.cpp.
#include "tests/platform/movie_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "tests/platform/movie_files_internal.h"

namespace movie_files {

namespace detail {

// ---- Files in memory -------------------------------------------------------------------------

int WriteMemory(void* opaque, uint8_t* data, int size) {
    auto* f = static_cast<MemoryFile*>(opaque);
    const size_t end = static_cast<size_t>(f->at) + static_cast<size_t>(size);
    if (f->bytes.size() < end) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->at, data, static_cast<size_t>(size));
    f->at = static_cast<int64_t>(end);
    return size;
}

int ReadMemory(void* opaque, uint8_t* data, int size) {
    auto* f = static_cast<MemoryFile*>(opaque);
    const int64_t left = static_cast<int64_t>(f->bytes.size()) - f->at;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(data, f->bytes.data() + f->at, static_cast<size_t>(n));
    f->at += n;
    return n;
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(opaque);
    const int64_t size = static_cast<int64_t>(f->bytes.size());
    if ((whence & AVSEEK_SIZE) != 0) return size;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += f->at;
            break;
        case SEEK_END:
            offset += size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    f->at = offset;
    return offset;
}

AVIOContext* MemoryIo(MemoryFile* file, bool writing) {
    const int kBlock = 4096;
    auto* block = static_cast<uint8_t*>(av_malloc(kBlock));
    if (block == nullptr) return nullptr;
    AVIOContext* io =
        avio_alloc_context(block, kBlock, writing ? 1 : 0, file, writing ? nullptr : ReadMemory,
                           writing ? WriteMemory : nullptr, SeekMemory);
    if (io == nullptr) av_free(block);
    return io;
}

void FreeIo(AVIOContext** io) {
    if (*io == nullptr) return;
    av_freep(&(*io)->buffer);
    avio_context_free(io);
}

// ---- Encoders --------------------------------------------------------------------------------

const AVCodec* FindEncoder(const char* codecName) {
    const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(codecName);
    return d != nullptr ? avcodec_find_encoder(d->id) : nullptr;
}

const char* VideoCodecName(const MovieSpec& spec) {
    if (spec.videoCodec != nullptr) return spec.videoCodec;
    if (spec.codec == VideoCodec::kNone) return nullptr;
    return spec.codec == VideoCodec::kFfv1 ? "ffv1" : "mjpeg";
}

// The candidates in order of nearness to what was asked, the asked first.
template <typename T, typename Distance>
std::vector<T> ByNearness(T asked, std::vector<T> candidates, Distance distance) {
    std::stable_sort(candidates.begin(), candidates.end(), [&](const T& a, const T& b) {
        return distance(a, asked) < distance(b, asked);
    });
    candidates.insert(candidates.begin(), asked);
    return candidates;
}

// The libraries' log level for as long as it is held, then the one before (the media stand-in
// keeps them quiet: what the libraries say of a file that is no movie is no news).
class LogLevelHeld {
public:
    explicit LogLevelHeld(int level) { av_log_set_level(level); }
    ~LogLevelHeld() { av_log_set_level(saved_); }
    LogLevelHeld(const LogLevelHeld&) = delete;
    LogLevelHeld& operator=(const LogLevelHeld&) = delete;

private:
    const int saved_ = av_log_get_level();
};

// Opens the encoder, with each of the values in turn (a rate it may refuse) until it opens.
// A refusal is expected, and not told.
template <typename T>
AVCodecContext* OpenWithFirst(const AVCodec* codec, const std::vector<T>& values,
                              const std::function<void(AVCodecContext*, const T&)>& set) {
    const LogLevelHeld quiet(AV_LOG_QUIET);
    AVCodecContext* opened = nullptr;
    for (const T& value : values) {
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (c == nullptr) break;
        set(c, value);
        if (avcodec_open2(c, codec, nullptr) == 0) {
            opened = c;
            break;
        }
        avcodec_free_context(&c);
    }
    return opened;
}

void SetCommon(AVCodecContext* c, bool globalHeader) {
    c->thread_count = 1;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

AVPixelFormat PixelFormatFor(const AVCodec* codec, bool lossless) {
    if (codec->id == AV_CODEC_ID_FFV1 && lossless) return AV_PIX_FMT_0RGB32;
    if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ420P;
    if (codec->pix_fmts == nullptr) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == AV_PIX_FMT_YUV420P) return *p;
    return codec->pix_fmts[0];
}

// The lossy codecs of the MPEG family are held to a fixed quantiser: their default rate leaves
// small frames grey.
bool TakesFixedQuantiser(const AVCodec* codec) {
    return std::strncmp(codec->name, "lib", 3) != 0 && codec->id != AV_CODEC_ID_FFV1;
}

// `tune` sets what else the caller asks before the encoder opens.
AVCodecContext* OpenVideoEncoder(const AVCodec* codec, int width, int height, int fps,
                                 AVPixelFormat format, bool globalHeader,
                                 const std::function<void(AVCodecContext*)>& tune = nullptr) {
    std::vector<AVRational> rates;
    if (codec->supported_framerates != nullptr)
        for (const AVRational* r = codec->supported_framerates; r->num != 0; ++r)
            rates.push_back(*r);
    const AVRational asked{fps, 1};
    rates = ByNearness(asked, rates,
                       [](AVRational a, AVRational b) { return std::fabs(av_q2d(a) - av_q2d(b)); });
    return OpenWithFirst<AVRational>(codec, rates, [&](AVCodecContext* c, const AVRational& r) {
        SetCommon(c, globalHeader);
        c->width = width;
        c->height = height;
        c->time_base = av_inv_q(r);
        c->framerate = r;
        c->pix_fmt = format;
        if (codec->id == AV_CODEC_ID_FFV1 || codec->id == AV_CODEC_ID_MJPEG) c->gop_size = 1;
        if (TakesFixedQuantiser(codec)) {
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * (codec->id == AV_CODEC_ID_MJPEG ? 2 : 4);
        }
        if (tune) tune(c);
    });
}

// A small bit rate and block (bitRate 0: the encoder's own) where the encoder takes them; one
// channel unless asked, frames of `frameLength` samples where asked.
AVCodecContext* OpenSoundEncoder(const AVCodec* codec, int sampleRate, int64_t bitRate,
                                 bool globalHeader, int channels = 1, int frameLength = 0) {
    // Rates the encoder lists, or else the usual ones (some check them only as they open).
    std::vector<int> rates = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    if (codec->supported_samplerates != nullptr) {
        rates.clear();
        for (const int* r = codec->supported_samplerates; *r != 0; ++r) rates.push_back(*r);
        if (std::find(rates.begin(), rates.end(), sampleRate) == rates.end()) sampleRate = 0;
    }
    rates = ByNearness(sampleRate, rates, [](int a, int b) { return std::abs(a - b); });
    if (sampleRate == 0) rates.erase(rates.begin());
    for (const int64_t rate : {bitRate, 2 * bitRate, int64_t{0}}) {
        AVCodecContext* c = OpenWithFirst<int>(codec, rates, [&](AVCodecContext* c, const int& r) {
            SetCommon(c, globalHeader);
            c->sample_fmt =
                codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
            c->sample_rate = r;
            av_channel_layout_default(&c->ch_layout, channels);
            c->time_base = AVRational{1, r};
            if (frameLength > 0) c->frame_size = frameLength;
            if (rate > 0) {
                c->bit_rate = rate;
                av_opt_set_int(c, "block_size", 256, AV_OPT_SEARCH_CHILDREN);  // ADPCM's
            }
        });
        if (c != nullptr || rate == 0) return c;
    }
    return nullptr;
}

// The tone's samples in the encoder's sample format (one channel: planar is packed), at 12,000
// of 16-bit PCM's 32,768.
void FillTone(AVFrame* f, int toneHz, int64_t first) {
    const AVSampleFormat format = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(f->format));
    for (int i = 0; i < f->nb_samples; ++i) {
        const double t = static_cast<double>(first + i) / f->sample_rate;
        const double s = std::sin(2 * M_PI * toneHz * t);
        const double v = s * 12000 / 32768;
        uint8_t* d = f->data[0];
        switch (format) {
            case AV_SAMPLE_FMT_U8:
                d[i] = static_cast<uint8_t>(128 + std::lround(v * 127));
                break;
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<int16_t*>(d)[i] = static_cast<int16_t>(12000 * s);
                break;
            case AV_SAMPLE_FMT_S32:
                reinterpret_cast<int32_t*>(d)[i] =
                    static_cast<int32_t>(std::lround(v * 2147483647.0));
                break;
            case AV_SAMPLE_FMT_S64:
                reinterpret_cast<int64_t*>(d)[i] = std::llround(v * 9.2e18);
                break;
            case AV_SAMPLE_FMT_FLT:
                reinterpret_cast<float*>(d)[i] = static_cast<float>(v);
                break;
            case AV_SAMPLE_FMT_DBL:
                reinterpret_cast<double*>(d)[i] = v;
                break;
            default:
                break;
        }
    }
}

// ---- Frame sizes stated in the codecs' own headers ------------------------------------------

// The payloads of an H.264 stream's units after their start codes, as [begin, end).
std::vector<std::pair<size_t, size_t>> NalUnits(const std::vector<uint8_t>& b) {
    std::vector<std::pair<size_t, size_t>> units;
    size_t begin = 0;
    bool inUnit = false;
    for (size_t i = 0; i + 2 < b.size(); ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
        if (inUnit) {
            size_t end = i;
            while (end > begin && b[end - 1] == 0) --end;  // a four-byte start code's first zero
            units.push_back({begin, end});
        }
        begin = i + 3;
        inUnit = true;
        i += 2;
    }
    if (inUnit) units.push_back({begin, b.size()});
    return units;
}

std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

std::vector<uint8_t> Escape(const std::vector<uint8_t>& rbsp) {
    std::vector<uint8_t> out;
    int zeros = 0;
    for (uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

// Rewrites an H.264 sequence parameter set (its unit with the header byte) to state a frame of
// whole macroblocks, its other fields as they were; false where it cannot (scaling lists).
bool RestateSps(std::vector<uint8_t>* unit, int width, int height) {
    const std::vector<uint8_t> rbsp = Unescape(unit->data() + 1, unit->size() - 1);
    BitReader r{rbsp};
    BitWriter o;
    const auto copy = [&](int bits) {
        const uint32_t v = r.Get(bits);
        o.Put(v, bits);
        return v;
    };
    const auto copyUe = [&] {  // the signed numbers are copied as the unsigned codes they are
        const uint32_t v = r.GetUe();
        o.PutUe(v);
        return v;
    };
    const uint32_t profile = copy(8);
    copy(16);  // constraints, level
    copyUe();  // its number
    static const uint32_t kHighProfiles[] = {100, 110, 122, 244, 44,  83, 86,
                                             118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHighProfiles), std::end(kHighProfiles), profile) !=
        std::end(kHighProfiles)) {
        if (copyUe() == 3) copy(1);  // chroma format, separate planes
        copyUe();                    // bit depths
        copyUe();
        copy(1);
        if (copy(1) != 0) return false;  // scaling lists
    }
    copyUe();  // frame number bits
    const uint32_t order = copyUe();
    if (order == 0) {
        copyUe();
    } else if (order == 1) {
        copy(1);
        copyUe();
        copyUe();
        for (uint32_t n = copyUe(); n > 0 && !r.overrun; --n) copyUe();
    }
    copyUe();  // reference frames
    copy(1);
    r.GetUe();  // the size in macroblocks, replaced
    r.GetUe();
    const uint32_t framesOnly = r.Get(1);
    o.PutUe(static_cast<uint32_t>((width + 15) / 16 - 1));
    o.PutUe(
        static_cast<uint32_t>(framesOnly != 0 ? (height + 15) / 16 - 1 : (height + 31) / 32 - 1));
    o.Put(framesOnly, 1);
    if (framesOnly == 0) copy(1);
    copy(1);  // direct 8x8
    if (r.Get(1) != 0)
        for (int i = 0; i < 4; ++i) r.GetUe();  // the cropping goes: the frame is whole macroblocks
    o.Put(0, 1);
    // The rest as it was, up to the stop bit.
    size_t stop = rbsp.size() * 8;
    while (stop > 0 && ((rbsp[(stop - 1) / 8] >> (7 - (stop - 1) % 8)) & 1) == 0) --stop;
    if (stop == 0 || r.overrun || r.at > stop - 1) return false;
    while (r.at < stop - 1) copy(1);
    o.Put(1, 1);
    const std::vector<uint8_t> escaped = Escape(o.bytes);
    unit->resize(1);
    unit->insert(unit->end(), escaped.begin(), escaped.end());
    return true;
}

// Whether a unit of an H.264 or HEVC stream is supplemental information (the encoders' banner,
// some hundred bytes of their settings in text).
bool IsSupplemental(AVCodecID codec, uint8_t header) {
    if (codec == AV_CODEC_ID_H264) return (header & 0x1F) == 6;
    return codec == AV_CODEC_ID_HEVC && ((header >> 1 & 0x3F) == 39 || (header >> 1 & 0x3F) == 40);
}

// An H.264 or HEVC stream in start codes, with its H.264 sequence parameter sets restated
// (width 0: as they are), and without supplemental information where `bare`.
void RestateNalUnits(AVCodecID codec, std::vector<uint8_t>* b, int width, int height, bool bare) {
    std::vector<uint8_t> out;
    for (const auto& [begin, end] : NalUnits(*b)) {
        std::vector<uint8_t> unit(b->begin() + static_cast<long>(begin),
                                  b->begin() + static_cast<long>(end));
        if (unit.empty() || (bare && IsSupplemental(codec, unit[0]))) continue;
        if (codec == AV_CODEC_ID_H264 && (unit[0] & 0x1F) == 7 && width > 0)
            RestateSps(&unit, width, height);
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), unit.begin(), unit.end());
    }
    if (!out.empty()) *b = std::move(out);
}

// One JPEG picture's frame header, walked from its first marker after the start of image.
void RestateJpegPicture(std::vector<uint8_t>* b, size_t i, int width, int height) {
    while (i + 4 <= b->size() && (*b)[i] == 0xFF) {
        const uint8_t marker = (*b)[i + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        const size_t length = size_t{(*b)[i + 2]} << 8 | (*b)[i + 3];
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame && i + 9 <= b->size()) {
            (*b)[i + 5] = static_cast<uint8_t>(height >> 8);
            (*b)[i + 6] = static_cast<uint8_t>(height);
            (*b)[i + 7] = static_cast<uint8_t>(width >> 8);
            (*b)[i + 8] = static_cast<uint8_t>(width);
        }
        i += 2 + length;
    }
}

// Writes bits into a buffer in place, most significant first, from a bit offset.
void SetBits(std::vector<uint8_t>* b, size_t at, uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++at) {
        if (at / 8 >= b->size()) return;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (at % 8));
        (*b)[at / 8] = static_cast<uint8_t>(((value >> i) & 1) != 0 ? (*b)[at / 8] | mask
                                                                    : (*b)[at / 8] & ~mask);
    }
}

// MPEG-4 video object layers: thirteen bits of width and of height, after the fields of
// variable length before them.
void RestateMpeg4(std::vector<uint8_t>* b, int width, int height) {
    for (size_t i = 0; i + 4 <= b->size(); ++i) {
        const uint8_t* p = b->data() + i;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[3] & 0xF0) != 0x20) continue;
        const std::vector<uint8_t> layer(b->begin() + static_cast<long>(i) + 4, b->end());
        BitReader r{layer};
        r.Get(9);  // random access, object type
        uint32_t version = 1;
        if (r.Get(1) != 0) {
            version = r.Get(4);
            r.Get(3);
        }
        if (r.Get(4) == 0xF) r.Get(16);  // pixel aspect
        if (r.Get(1) != 0) {             // control parameters
            r.Get(3);
            if (r.Get(1) != 0) r.Get(79);  // buffer parameters
        }
        const uint32_t shape = r.Get(2);
        if (shape == 3 && version != 1) r.Get(4);
        r.Get(1);
        const uint32_t resolution = r.Get(16);
        r.Get(1);
        if (r.Get(1) != 0) {
            int bits = 1;
            while (bits < 16 && (uint32_t{1} << bits) < resolution) ++bits;
            r.Get(bits);
        }
        if (shape != 0 || r.overrun) continue;     // only rectangular layers state a size
        const size_t at = (i + 4) * 8 + r.at + 1;  // after a marker bit
        SetBits(b, at, static_cast<uint32_t>(width), 13);
        SetBits(b, at + 14, static_cast<uint32_t>(height), 13);
    }
}

// MPEG-1 and MPEG-2 sequence headers: twelve bits of width, then twelve of height.
void RestateMpegVideo(std::vector<uint8_t>* b, int width, int height) {
    for (size_t i = 0; i + 7 <= b->size(); ++i) {
        uint8_t* p = b->data() + i;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xB3) continue;
        p[4] = static_cast<uint8_t>(width >> 4);
        p[5] = static_cast<uint8_t>((width & 0xF) << 4 | (height >> 8 & 0xF));
        p[6] = static_cast<uint8_t>(height);
    }
}

// JPEG: the frame header's height and width, in the markers before the scan of each picture
// (a start of image and a marker) in the buffer.
void RestateJpeg(std::vector<uint8_t>* b, int width, int height) {
    for (size_t start = 0; start + 3 < b->size(); ++start)
        if ((*b)[start] == 0xFF && (*b)[start + 1] == 0xD8 && (*b)[start + 2] == 0xFF)
            RestateJpegPicture(b, start + 2, width, height);
}

// A VP8 key frame: fourteen bits of width and of height (and two of scaling, none here).
void RestateVp8(std::vector<uint8_t>* b, int width, int height) {
    uint8_t* p = b->data();
    if (b->size() < 10 || (p[0] & 1) != 0 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return;
    p[6] = static_cast<uint8_t>(width);
    p[7] = static_cast<uint8_t>(width >> 8 & 0x3F);
    p[8] = static_cast<uint8_t>(height);
    p[9] = static_cast<uint8_t>(height >> 8 & 0x3F);
}

// Sorenson Spark (FLV1) pictures: the size in two 16-bit fields, whatever form it had.
void RestateFlv1(std::vector<uint8_t>* b, int width, int height) {
    BitReader r{*b};
    BitWriter o;
    o.Put(r.Get(17), 17);              // start code
    o.Put(r.Get(5), 5);                // version
    o.Put(r.Get(8), 8);                // picture number
    const uint32_t format = r.Get(3);  // 0: 8-bit sides, 1: 16-bit, 2 to 6: sizes of a table
    if (r.overrun || format == 7) return;
    r.Get(format == 0 ? 16 : format == 1 ? 32 : 0);
    o.Put(1, 3);
    o.Put(static_cast<uint32_t>(width), 16);
    o.Put(static_cast<uint32_t>(height), 16);
    while (r.at < b->size() * 8) o.Put(r.Get(1), 1);
    *b = std::move(o.bytes);
}

// The frame sizes each codec's own header can state: MPEG-1 and -2 twelve bits a side, MPEG-4
// thirteen, VP8 fourteen; the others 16,384 x 4,096 (67 million pixels) and more.
std::pair<int, int> VastSize(const char* codec) {
    if (std::strcmp(codec, "mpeg1video") == 0 || std::strcmp(codec, "mpeg2video") == 0)
        return {4095, 4095};
    if (std::strcmp(codec, "mpeg4") == 0) return {8191, 4096};
    if (std::strcmp(codec, "vp8") == 0) return {16383, 4096};
    return {16384, 4096};
}

// The codec's own statements of its frame size made (width, height), where the codec has
// them in whole bytes or in fields of fixed width (H.264's are of varying width, and rewritten
// whole); in a small movie, H.264 without its banner.
std::function<void(std::vector<uint8_t>*)> InBand(const char* codec, int width, int height,
                                                  bool small) {
    const std::string name = codec;
    if (name == "h264") {
        return [=](std::vector<uint8_t>* b) {
            RestateNalUnits(AV_CODEC_ID_H264, b, width, height, small);
        };
    }
    if (width == 0) return nullptr;
    if (name == "mpeg1video" || name == "mpeg2video")
        return [=](std::vector<uint8_t>* b) { RestateMpegVideo(b, width, height); };
    if (name == "mjpeg") return [=](std::vector<uint8_t>* b) { RestateJpeg(b, width, height); };
    if (name == "mpeg4") return [=](std::vector<uint8_t>* b) { RestateMpeg4(b, width, height); };
    if (name == "vp8") return [=](std::vector<uint8_t>* b) { RestateVp8(b, width, height); };
    if (name == "flv1") return [=](std::vector<uint8_t>* b) { RestateFlv1(b, width, height); };
    return nullptr;
}

// ---- Movies ----------------------------------------------------------------------------------

struct Writer {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    const Packing* packing = nullptr;
    // The sound after it changed (MovieSpec::soundChangesAfter): its encoder, the first
    // encoder's frames sent before, the samples written before it (in the first encoder's rate),
    // where its own start (in its rate: after the first's last packet) and its own since; the
    // end of the last sound packet written, in the stream's time.
    AVCodecContext* changedAudio = nullptr;
    int soundFrames = 0;
    int64_t changedFrom = 0;
    int64_t changedStart = 0;
    int64_t changedSamples = 0;
    int64_t soundEnd = 0;
    ~Writer() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        avcodec_free_context(&changedAudio);
        if (format != nullptr) {
            FreeIo(&format->pb);
            avformat_free_context(format);
        }
    }
};

// A packet of the bytes, its times and flags those of another; null where it cannot be made.
AVPacket* PacketLike(const AVPacket* other, const std::vector<uint8_t>& data) {
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, static_cast<int>(data.size())) < 0 ||
        av_packet_copy_props(packet, other) < 0) {
        av_packet_free(&packet);
        return nullptr;
    }
    std::memcpy(packet->data, data.data(), data.size());
    return packet;
}

bool WritePacket(Writer& w, AVPacket* packet) {
    if (w.packing != nullptr && w.packing->inBand && packet->stream_index == w.videoStream->index) {
        std::vector<uint8_t> data(packet->data, packet->data + packet->size);
        w.packing->inBand(&data);
        AVPacket* restated = PacketLike(packet, data);
        const bool ok = restated != nullptr && av_interleaved_write_frame(w.format, restated) >= 0;
        av_packet_free(&restated);
        return ok;
    }
    return av_interleaved_write_frame(w.format, packet) >= 0;
}

// An AAC packet in its ADTS header, which says the encoder's rate and channels: a muxer that
// adds the headers itself from the stream's parameters passes such packets as they are.
std::vector<uint8_t> InAdts(const AVCodecContext* c, const AVPacket* packet) {
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    const int rate = static_cast<int>(
        std::find(std::begin(kRates), std::end(kRates), c->sample_rate) - std::begin(kRates));
    const int channels = c->ch_layout.nb_channels == 8 ? 7 : c->ch_layout.nb_channels;
    const uint32_t length = static_cast<uint32_t>(packet->size) + 7;
    BitWriter b;
    b.Put(0xFFF, 12);
    b.Put(0, 1);  // MPEG-4
    b.Put(0, 2);
    b.Put(1, 1);  // no CRC
    b.Put(1, 2);  // low complexity
    b.Put(static_cast<uint32_t>(rate), 4);
    b.Put(0, 1);
    b.Put(static_cast<uint32_t>(channels), 3);
    b.Put(0, 4);
    b.Put(length, 13);
    b.Put(0x7FF, 11);  // a variable rate
    b.Put(0, 2);       // one raw block
    b.bytes.insert(b.bytes.end(), packet->data, packet->data + packet->size);
    return b.bytes;
}

bool Drain(Writer& w, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(codec, packet) == 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (stream == w.audioStream)
            w.soundEnd = std::max(w.soundEnd, packet->pts + packet->duration);
        if (codec == w.changedAudio && codec->codec_id == AV_CODEC_ID_AAC) {
            AVPacket* framed = PacketLike(packet, InAdts(codec, packet));
            ok = framed != nullptr && av_interleaved_write_frame(w.format, framed) >= 0 && ok;
            av_packet_free(&framed);
        } else if (!WritePacket(w, packet)) {
            ok = false;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return ok;
}

AVStream* AddStream(Writer& w, AVCodecContext* codec) {
    AVStream* s = avformat_new_stream(w.format, nullptr);
    if (s == nullptr || avcodec_parameters_from_context(s->codecpar, codec) < 0) return nullptr;
    s->time_base = codec->time_base;
    return s;
}

// The first sound encoder flushed, and the changed one opened in its place (in band: no
// header apart).
bool ChangeSound(Writer& w, const MovieSpec& spec) {
    if (!Drain(w, w.audio, w.audioStream, nullptr)) return false;
    w.changedAudio = OpenSoundEncoder(w.audio->codec, spec.changedSampleRate, 0, false,
                                      spec.changedChannels, spec.changedFrameLength);
    if (w.changedAudio == nullptr) return false;
    w.changedStart = av_rescale_q(w.soundEnd, w.audioStream->time_base, w.changedAudio->time_base) +
                     w.changedAudio->initial_padding;
    return true;
}

// One frame of silence of the changed sound; `written` goes on in the first encoder's samples.
bool WriteChangedSound(Writer& w, int64_t* written) {
    AVCodecContext* c = w.changedAudio;
    AVFrame* f = av_frame_alloc();
    f->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &c->ch_layout);
    bool ok = av_frame_get_buffer(f, 0) == 0;
    if (ok) {
        av_samples_set_silence(f->data, 0, f->nb_samples, c->ch_layout.nb_channels, c->sample_fmt);
        f->pts = w.changedStart + w.changedSamples;
        w.changedSamples += f->nb_samples;
        *written =
            w.changedFrom + av_rescale(w.changedSamples, w.audio->sample_rate, c->sample_rate);
        ok = Drain(w, c, w.audioStream, f);
    }
    av_frame_free(&f);
    return ok;
}

// The tone from the last sample written up to a time (-1: to its end). An encoder of fixed
// frames takes only whole ones until the last, which is short where it may be and else filled
// out with silence. Where the MovieSpec asks, the sound changes after so many frames.
bool WriteSoundUpTo(Writer& w, const MovieSpec& spec, double seconds, int64_t total,
                    int64_t* written) {
    if (w.audio == nullptr) return true;
    const int rate = w.audio->sample_rate;
    const int64_t until =
        seconds < 0 ? total : std::min<int64_t>(total, static_cast<int64_t>(seconds * rate));
    while (w.changedAudio != nullptr && *written < until)
        if (!WriteChangedSound(w, written)) return false;
    const bool last = until == total;
    const bool fixed = w.audio->frame_size > 0 &&
                       !(w.audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    const bool shortLast = (w.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const int frameSize = fixed ? w.audio->frame_size : 1024;
    while (*written < until) {
        const int n = static_cast<int>(std::min<int64_t>(frameSize, until - *written));
        if (fixed && n < frameSize && !last) break;
        AVFrame* f = av_frame_alloc();
        f->nb_samples = fixed && !shortLast ? frameSize : n;
        f->format = w.audio->sample_fmt;
        f->sample_rate = rate;
        av_channel_layout_copy(&f->ch_layout, &w.audio->ch_layout);
        bool ok = av_frame_get_buffer(f, 0) == 0;
        if (ok) {
            av_samples_set_silence(f->data, 0, f->nb_samples, 1, w.audio->sample_fmt);
            const int samples = f->nb_samples;
            f->nb_samples = n;
            FillTone(f, spec.toneHz, *written);
            f->nb_samples = samples;
            f->pts = *written;
            *written += samples;
            ok = Drain(w, w.audio, w.audioStream, f);
        }
        av_frame_free(&f);
        if (!ok) return false;
        if (++w.soundFrames == spec.soundChangesAfter) {
            w.changedFrom = *written;
            return ChangeSound(w, spec) && WriteSoundUpTo(w, spec, seconds, total, written);
        }
    }
    return true;
}

// The encoder's settings for flat frames: at its fastest and holding no frames back (libvpx
// would hold 25 of these), with `references` reference frames (0: its own); H.264's arithmetic
// coding, in which a flat block takes a bit or so.
void TuneForFlatFrames(AVCodecContext* c, int references) {
    c->max_b_frames = 0;
    if (references > 0) c->refs = references;
    av_opt_set(c, "preset", "ultrafast", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(c, "coder", "cabac", AV_OPT_SEARCH_CHILDREN);
    av_opt_set(c, "deadline", "realtime", AV_OPT_SEARCH_CHILDREN);
    av_opt_set_int(c, "cpu-used", 8, AV_OPT_SEARCH_CHILDREN);
    av_opt_set_int(c, "lag-in-frames", 0, AV_OPT_SEARCH_CHILDREN);
}

// A frame of the encoder's size and format, mid-grey in every plane at the format's depth; null
// where it cannot be made.
AVFrame* GreyFrame(const AVCodecContext* c) {
    AVFrame* f = av_frame_alloc();
    if (f == nullptr) return nullptr;
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    if (av_frame_get_buffer(f, 0) != 0) {
        av_frame_free(&f);
        return nullptr;
    }
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c->pix_fmt);
    const int depth = d->comp[0].depth;
    for (int i = 0; i < 4 && f->data[i] != nullptr; ++i) {
        const int rows = i == 0 ? c->height : AV_CEIL_RSHIFT(c->height, d->log2_chroma_h);
        const size_t bytes = static_cast<size_t>(f->linesize[i]) * rows;
        if (depth <= 8) {
            std::memset(f->data[i], 128, bytes);
        } else {
            auto* samples = reinterpret_cast<uint16_t*>(f->data[i]);
            std::fill(samples, samples + bytes / 2, static_cast<uint16_t>(1u << (depth - 1)));
        }
    }
    return f;
}

// ---- A flat VP9 key frame, written bit by bit ------------------------------------------------
//
// libvpx's encoder takes some 80 bytes a pixel as it opens (a token buffer for the worst frame of
// its size): 4 GB for the 8,000 x 8,000 frame a grown movie ends with, and four times that under
// the thread checker. A flat grey key frame is simple enough to write here: every 64 x 64 block
// unsplit and skipped, predicted from its DC in both planes (128 where nothing lies above or to
// its left, so grey throughout), with no loop filter.

// The boolean coder of VP8 and VP9, as their encoders write it.
class BoolWriter {
public:
    void Put(int bit, int probability) {
        const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(probability)) >> 8);
        uint32_t range = split;
        if (bit != 0) {
            low_ += split;
            range = range_ - split;
        }
        int shift = 0;
        while ((range << shift) < 128) ++shift;
        range <<= shift;
        count_ += shift;
        if (count_ >= 0) {
            const int offset = shift - count_;
            if (((low_ << (offset - 1)) & 0x80000000u) != 0) Carry();
            bytes_.push_back(static_cast<uint8_t>(low_ >> (24 - offset)));
            low_ <<= offset;
            shift = count_;
            low_ &= 0xFFFFFF;
            count_ -= 8;
        }
        low_ <<= shift;
        range_ = range;
    }
    void PutLiteral(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) Put(static_cast<int>((value >> i) & 1), 128);
    }
    // The bits the decoder reads past the last symbol, and no last byte that reads as the marker
    // of a superframe's index.
    Bytes Finish() {
        for (int i = 0; i < 32; ++i) Put(0, 128);
        if ((bytes_.back() & 0xE0) == 0xC0) bytes_.push_back(0);
        return std::move(bytes_);
    }

private:
    void Carry() {
        size_t at = bytes_.size();
        while (at > 0 && bytes_[at - 1] == 0xFF) bytes_[--at] = 0;
        if (at > 0) ++bytes_[at - 1];
    }
    Bytes bytes_;
    uint32_t low_ = 0;
    uint32_t range_ = 255;
    int count_ = -24;
};

}  // namespace detail

std::vector<uint8_t> FlatVp9KeyFrame(int width, int height) {
    using detail::BitWriter;
    using detail::BoolWriter;
    if (width <= 0 || height <= 0 || width % 64 != 0 || height % 64 != 0 || width > 65536 ||
        height > 65536)
        return {};
    const int blockColumns = width / 64, blockRows = height / 64;
    // As few tile columns as the format lets a frame this wide have (64 blocks wide at most),
    // and the most it could have, which decides whether their number is written.
    int tileColumnsLog2 = 0;
    while ((64 << tileColumnsLog2) < blockColumns) ++tileColumnsLog2;
    int mostLog2 = 1;
    while ((blockColumns >> mostLog2) >= 4) ++mostLog2;
    --mostLog2;
    // The compressed header: transforms up to 32 x 32 (none chosen block by block), and every
    // probability as it is by default. Each boolean-coded part opens with a zero marker.
    BoolWriter header;
    header.Put(0, 128);
    header.PutLiteral(3, 2);                                           // up to 32 x 32
    header.PutLiteral(0, 1);                                           // not chosen by the blocks
    for (int size = 0; size < 4; ++size) header.PutLiteral(0, 1);      // coefficients' kept
    for (int context = 0; context < 3; ++context) header.Put(0, 252);  // skips' kept
    const std::vector<uint8_t> compressed = header.Finish();
    BitWriter b;
    b.Put(2, 2);          // the frame marker
    b.Put(0, 2);          // profile 0: 8 bits, 4:2:0
    b.Put(0, 1);          // no frame shown again
    b.Put(0, 1);          // a key frame
    b.Put(1, 1);          // shown
    b.Put(0, 1);          // not error-resilient
    b.Put(0x498342, 24);  // the sync code
    b.Put(1, 3);          // BT.601 colors
    b.Put(0, 1);          // studio range
    b.Put(static_cast<uint32_t>(width - 1), 16);
    b.Put(static_cast<uint32_t>(height - 1), 16);
    b.Put(0, 1);                                  // shown at its own size
    b.Put(0, 1);                                  // its probabilities not kept for the next frame
    b.Put(1, 1);                                  // frame-parallel decoding
    b.Put(0, 2);                                  // probability context 0
    b.Put(0, 6 + 3 + 1);                          // loop filter level 0, sharpness 0, no deltas
    b.Put(100, 8);                                // the base quantiser
    b.Put(0, 3);                                  // no quantiser deltas
    b.Put(0, 1);                                  // no segmentation
    if (tileColumnsLog2 < mostLog2) b.Put(0, 1);  // no more tile columns than the fewest
    b.Put(0, 1);                                  // one tile row
    b.Put(static_cast<uint32_t>(compressed.size()), 16);
    std::vector<uint8_t> frame = b.bytes;
    frame.insert(frame.end(), compressed.begin(), compressed.end());
    // Each tile column's blocks: unsplit (the key frames' partition probabilities where neither
    // neighbour is split), skipped (the default probability for the neighbours before it in the
    // tile, each skipped too), DC-predicted in luma (after DC above and to the left) and chroma.
    constexpr int kUnsplit64 = 174;
    constexpr int kSkipByNeighbours[3] = {192, 128, 64};
    constexpr int kDcAfterDc = 137;
    constexpr int kChromaDcAfterDc = 144;
    const int tiles = 1 << tileColumnsLog2;
    for (int tile = 0; tile < tiles; ++tile) {
        const int first = (tile * blockColumns) >> tileColumnsLog2;
        const int end = ((tile + 1) * blockColumns) >> tileColumnsLog2;
        BoolWriter blocks;
        blocks.Put(0, 128);
        for (int row = 0; row < blockRows; ++row) {
            for (int column = first; column < end; ++column) {
                blocks.Put(0, kUnsplit64);
                blocks.Put(1, kSkipByNeighbours[(row > 0 ? 1 : 0) + (column > first ? 1 : 0)]);
                blocks.Put(0, kDcAfterDc);
                blocks.Put(0, kChromaDcAfterDc);
            }
        }
        const std::vector<uint8_t> coded = blocks.Finish();
        if (tile + 1 < tiles) detail::PutBe(&frame, coded.size(), 4);
        frame.insert(frame.end(), coded.begin(), coded.end());
    }
    return frame;
}

namespace detail {

// The grown VP9 frames in the first frames' pixel format, written here (FlatVp9KeyFrame): each a
// key frame, as a packet of the video stream.
bool WriteFlatVp9Frames(Writer& w, const MovieSpec& spec) {
    const std::vector<uint8_t> frame = FlatVp9KeyFrame(spec.grownWidth, spec.grownHeight);
    AVPacket* packet = av_packet_alloc();
    bool ok = !frame.empty() && packet != nullptr;
    for (int i = 0; ok && i < spec.grownFrames; ++i) {
        ok = av_new_packet(packet, static_cast<int>(frame.size())) == 0;
        if (!ok) break;
        std::memcpy(packet->data, frame.data(), frame.size());
        packet->pts = packet->dts = spec.frames + i;
        packet->duration = 1;
        packet->flags |= AV_PKT_FLAG_KEY;
        av_packet_rescale_ts(packet, w.video->time_base, w.videoStream->time_base);
        packet->stream_index = w.videoStream->index;
        ok = WritePacket(w, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return ok;
}

// The frames grown after the others (MovieSpec::grownWidth): flat grey, the first a key frame,
// from an encoder of its own with its headers in band, in the pixel format asked (VP9's in the
// first frames' format written here).
bool WriteGrownFrame(Writer& w, const MovieSpec& spec) {
    if (w.video->codec_id == AV_CODEC_ID_VP9 && spec.grownPixelFormat == nullptr)
        return WriteFlatVp9Frames(w, spec);
    // (A program stream's muxer says its buffer underflows at a frame so large for its rate: no
    // news, the file is whole.)
    const LogLevelHeld quiet(AV_LOG_FATAL);
    const AVPixelFormat format =
        spec.grownPixelFormat != nullptr ? av_get_pix_fmt(spec.grownPixelFormat) : w.video->pix_fmt;
    AVCodecContext* c =
        OpenVideoEncoder(w.video->codec, spec.grownWidth, spec.grownHeight, spec.fps, format, false,
                         [&](AVCodecContext* c) {
                             TuneForFlatFrames(c, spec.grownReferences);
                             // libvpx codes a VP9 frame of 10 or 12 bits only in its profile 2
                             // or 3.
                             const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
                             if (c->codec_id == AV_CODEC_ID_VP9 && d->comp[0].depth > 8)
                                 c->profile = d->log2_chroma_w == 0 ? 3 : 2;
                         });
    if (c == nullptr) return false;
    AVFrame* f = GreyFrame(c);
    bool ok = f != nullptr;
    if (c->flags & AV_CODEC_FLAG_QSCALE) f->quality = c->global_quality;
    for (int i = 0; ok && i < spec.grownFrames; ++i) {
        f->pts = spec.frames + i;
        f->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        ok = Drain(w, c, w.videoStream, f);
    }
    ok = ok && Drain(w, c, w.videoStream, nullptr);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return ok;
}

bool WriteFrames(Writer& w, const MovieSpec& spec, double seconds, int64_t totalSamples,
                 int64_t* samplesWritten) {
    const int width = w.video->width;
    const int height = w.video->height;
    AVFrame* rgb = av_frame_alloc();
    rgb->format = AV_PIX_FMT_0RGB32;
    rgb->width = width;
    rgb->height = height;
    bool ok = av_frame_get_buffer(rgb, 0) == 0;
    AVFrame* sent = rgb;
    SwsContext* sws = nullptr;
    AVFrame* grey = spec.flat ? GreyFrame(w.video) : nullptr;
    if (spec.flat) {
        ok = ok && grey != nullptr;
        sent = grey;
    } else if (ok && w.video->pix_fmt != AV_PIX_FMT_0RGB32) {
        sent = av_frame_alloc();
        sent->format = w.video->pix_fmt;
        sent->width = width;
        sent->height = height;
        ok = av_frame_get_buffer(sent, 0) == 0;
        sws = sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, w.video->pix_fmt,
                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                             nullptr);
        ok = ok && sws != nullptr;
    }
    const double frameSeconds = av_q2d(w.video->time_base);
    for (int i = 0; ok && i < spec.frames; ++i) {
        av_frame_make_writable(rgb);
        for (int y = 0; !spec.flat && y < height; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(rgb->data[0] + y * rgb->linesize[0]);
            for (int x = 0; x < width; ++x) row[x] = FramePixel(spec, i, x, y);
        }
        if (sent != rgb && !spec.flat) {
            av_frame_make_writable(sent);
            sws_scale(sws, rgb->data, rgb->linesize, 0, height, sent->data, sent->linesize);
        }
        sent->pts = i;
        if (w.video->flags & AV_CODEC_FLAG_QSCALE) sent->quality = w.video->global_quality;
        ok = WriteSoundUpTo(w, spec, std::min(seconds, i * frameSeconds), totalSamples,
                            samplesWritten) &&
             Drain(w, w.video, w.videoStream, sent);
    }
    sws_freeContext(sws);
    if (sent != rgb && sent != grey) av_frame_free(&sent);
    av_frame_free(&grey);
    av_frame_free(&rgb);
    return ok && Drain(w, w.video, w.videoStream, nullptr) &&
           (spec.grownWidth == 0 || WriteGrownFrame(w, spec));
}

// A RIFF file's chunks without the JUNK ones, which AVI's muxer leaves as room for indexes of
// files over a gigabyte (2 kB at least); the index it writes counts from the movie list, so it
// holds still.
std::vector<uint8_t> WithoutJunk(const std::vector<uint8_t>& b, size_t from, size_t to) {
    std::vector<uint8_t> out;
    while (from + 8 <= to) {
        const uint32_t size = static_cast<uint32_t>(b[from + 4]) | b[from + 5] << 8 |
                              b[from + 6] << 16 | static_cast<uint32_t>(b[from + 7]) << 24;
        const size_t end = std::min(to, from + 8 + size);
        const std::string id(b.begin() + static_cast<long>(from),
                             b.begin() + static_cast<long>(from) + 4);
        if (id == "RIFF" || id == "LIST") {
            std::vector<uint8_t> inner(b.begin() + static_cast<long>(from) + 8,
                                       b.begin() + static_cast<long>(from) + 12);
            const std::vector<uint8_t> rest = WithoutJunk(b, from + 12, end);
            inner.insert(inner.end(), rest.begin(), rest.end());
            Append(&out, id);
            PutLe(&out, inner.size(), 4);
            out.insert(out.end(), inner.begin(), inner.end());
        } else if (id != "JUNK") {
            out.insert(out.end(), b.begin() + static_cast<long>(from),
                       b.begin() + static_cast<long>(end));
            if (size % 2 != 0) out.push_back(0);
        }
        from = end + size % 2;
    }
    return out;
}

std::vector<uint8_t> EncodeMovie(const MovieSpec& spec, const Packing* packing) {
    const LogLevelHeld errors(AV_LOG_ERROR);
    Writer w;
    w.packing = packing;
    if (avformat_alloc_output_context2(&w.format, nullptr, spec.container, nullptr) < 0) return {};
    w.format->flags |= AVFMT_FLAG_BITEXACT;
    const bool globalHeader = (w.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    const char* videoName = VideoCodecName(spec);
    if (videoName != nullptr && spec.frames > 0) {
        const AVCodec* codec = FindEncoder(videoName);
        if (codec == nullptr) return {};
        w.video = OpenVideoEncoder(codec, spec.width, spec.height, spec.fps,
                                   PixelFormatFor(codec, IsLossless(spec)), globalHeader,
                                   [&](AVCodecContext* c) {
                                       if (spec.flat) TuneForFlatFrames(c, 1);
                                   });
        if (w.video == nullptr || (w.videoStream = AddStream(w, w.video)) == nullptr) return {};
        w.videoStream->avg_frame_rate = w.video->framerate;
        AVCodecParameters* p = w.videoStream->codecpar;
        if (packing != nullptr && packing->statedWidth > 0) {
            p->width = packing->statedWidth;
            p->height = packing->statedHeight;
        }
        if (packing != nullptr && packing->inBand && p->extradata_size > 0) {
            std::vector<uint8_t> header(p->extradata, p->extradata + p->extradata_size);
            packing->inBand(&header);
            av_freep(&p->extradata);
            p->extradata =
                static_cast<uint8_t*>(av_mallocz(header.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            std::memcpy(p->extradata, header.data(), header.size());
            p->extradata_size = static_cast<int>(header.size());
        }
    }
    if (spec.toneHz > 0) {
        const AVCodec* codec =
            FindEncoder(spec.soundCodec != nullptr ? spec.soundCodec : "pcm_s16le");
        if (codec == nullptr) return {};
        w.audio = OpenSoundEncoder(codec, spec.sampleRate,
                                   packing != nullptr && packing->small ? 16000 : 0, globalHeader);
        if (w.audio == nullptr || (w.audioStream = AddStream(w, w.audio)) == nullptr) return {};
    }
    w.format->pb = MemoryIo(&w.file, true);
    AVDictionary* options = nullptr;
    if (packing != nullptr && packing->small) {
        const std::string muxer = w.format->oformat->name;
        if (muxer == "mpeg") w.format->packet_size = 256;  // the packs
        if (muxer == "asf") av_dict_set(&options, "packet_size", "100", 0);
    }
    const int headed = w.format->pb != nullptr ? avformat_write_header(w.format, &options) : -1;
    av_dict_free(&options);
    if (headed < 0) return {};

    // As long as the pictures at the rate the encoder took.
    const double seconds = spec.soundSeconds > 0 ? spec.soundSeconds
                           : w.video != nullptr  ? spec.frames * av_q2d(w.video->time_base)
                                                 : static_cast<double>(spec.frames) / spec.fps;
    int64_t totalSamples =
        w.audio != nullptr ? static_cast<int64_t>(seconds * w.audio->sample_rate) : 0;
    // A small movie's sound is two of the encoder's frames at least: some decoders (WMA) give
    // sound from the second on, the first being what the next overlaps.
    if (w.audio != nullptr && packing != nullptr && packing->small)
        totalSamples = std::max<int64_t>(totalSamples, 2 * std::max(w.audio->frame_size, 1));
    int64_t samplesWritten = 0;
    if (w.video != nullptr && !WriteFrames(w, spec, seconds, totalSamples, &samplesWritten))
        return {};
    if (!WriteSoundUpTo(w, spec, -1, totalSamples, &samplesWritten)) return {};
    AVCodecContext* lastAudio = w.changedAudio != nullptr ? w.changedAudio : w.audio;
    if (lastAudio != nullptr && !Drain(w, lastAudio, w.audioStream, nullptr)) return {};
    if (av_write_trailer(w.format) != 0) return {};
    avio_flush(w.format->pb);
    if (packing != nullptr && packing->small && std::string(w.format->oformat->name) == "avi")
        return WithoutJunk(w.file.bytes, 0, w.file.bytes.size());
    return std::move(w.file.bytes);
}

}  // namespace detail

using namespace detail;

bool IsLossless(const MovieSpec& spec) {
    const char* name = VideoCodecName(spec);
    return name != nullptr && std::strcmp(name, "ffv1") == 0;
}

std::vector<uint8_t> MovieBytes(const MovieSpec& spec) {
    return EncodeMovie(spec);
}

bool WriteMovie(const std::string& path, const MovieSpec& spec) {
    const std::vector<uint8_t> bytes = EncodeMovie(spec);
    return !bytes.empty() && WriteAll(path, bytes);
}

// Theora's frames are at least 18 pixels wide: FFmpeg's decoder refuses narrower ones.
const std::vector<MovieKind>& ListedMovieKinds() {
    static const std::vector<MovieKind> kinds = {
        {"avi-mjpeg-pcm_s16le", "avi", "avi", "mjpeg", "pcm_s16le", ".avi", 16, 16},
        {"avi-mpeg4-mp3", "avi", "avi", "mpeg4", "mp3", ".avi", 16, 16},
        {"avi-msmpeg4v3-mp3", "avi", "avi", "msmpeg4v3", "mp3", ".avi", 16, 16},
        {"avi-msmpeg4v2-adpcm_ms", "avi", "avi", "msmpeg4v2", "adpcm_ms", ".avi", 16, 16},
        {"avi-ffv1-adpcm_ima_wav", "avi", "avi", "ffv1", "adpcm_ima_wav", ".avi", 16, 16},
        {"mpeg-mpeg1video-mp2", "mpeg", "mpeg", "mpeg1video", "mp2", ".mpg", 16, 16},
        {"mpeg-mpeg2video-mp2", "mpeg", "mpeg", "mpeg2video", "mp2", ".mpg", 16, 16},
        {"mpegts-mpeg2video-ac3", "mpegts", "mpegts", "mpeg2video", "ac3", ".ts", 16, 16},
        {"mpegts-h264-aac", "mpegts", "mpegts", "h264", "aac", ".ts", 16, 16},
        {"mp4-h264-aac", "mp4", "mov", "h264", "aac", ".mp4", 16, 16},
        {"mov-svq1-adpcm_ima_qt", "mov", "mov", "svq1", "adpcm_ima_qt", ".mov", 16, 16},
        {"mov-mjpeg-pcm_s16be", "mov", "mov", "mjpeg", "pcm_s16be", ".mov", 16, 16},
        {"3gp-mpeg4-aac", "3gp", "mov", "mpeg4", "aac", ".3gp", 16, 16},
        {"matroska-ffv1-flac", "matroska", "matroska", "ffv1", "flac", ".mkv", 16, 16},
        {"matroska-h264-ac3", "matroska", "matroska", "h264", "ac3", ".mkv", 16, 16},
        {"webm-vp8-vorbis", "webm", "matroska", "vp8", "vorbis", ".webm", 16, 16},
        {"webm-vp9-opus", "webm", "matroska", "vp9", "opus", ".webm", 16, 16},
        {"ogg-theora-vorbis", "ogg", "ogg", "theora", "vorbis", ".ogv", 18, 16},
        {"flv-flv1-mp3", "flv", "flv", "flv1", "mp3", ".flv", 16, 16},
        {"flv-flv1-adpcm_swf", "flv", "flv", "flv1", "adpcm_swf", ".flv", 16, 16},
        {"flv-flv1-nellymoser", "flv", "flv", "flv1", "nellymoser", ".flv", 16, 16},
        {"flv-h264-aac", "flv", "flv", "h264", "aac", ".flv", 16, 16},
        {"asf-wmv1-wmav1", "asf", "asf", "wmv1", "wmav1", ".wmv", 16, 16},
        {"asf-wmv2-wmav2", "asf", "asf", "wmv2", "wmav2", ".wmv", 16, 16},
    };
    return kinds;
}

MovieSpec detail::SmallestSpec(const MovieKind& kind) {
    MovieSpec spec = KindSpec(kind, 16, 16, 1);
    spec.soundSeconds = 0.01;
    return spec;
}

MovieSpec KindSpec(const MovieKind& kind, int width, int height, int frames) {
    MovieSpec spec;
    spec.width = std::max(width, kind.smallestWidth);
    spec.height = std::max(height, kind.smallestHeight);
    spec.frames = frames;
    spec.container = kind.container;
    spec.videoCodec = kind.videoCodec;
    spec.soundCodec = kind.soundCodec;
    spec.toneHz = 440;
    spec.sampleRate = 11025;  // one every container takes (Flash Video's MP3 has only three)
    return spec;
}

std::vector<uint8_t> SmallestMovie(const MovieKind& kind) {
    const MovieSpec spec = SmallestSpec(kind);
    Packing packing;
    packing.small = true;
    packing.inBand = InBand(kind.videoCodec, 0, 0, true);
    std::vector<uint8_t> b = EncodeMovie(spec, &packing);
    // A transport stream is told for sure by the packets' sync bytes only in twelve packets and
    // more (fewer lose to another format whose headers its payload holds, ADTS sound): the rest
    // are null packets.
    if (std::string(kind.container) == "mpegts" && !b.empty()) {
        while (b.size() < 12 * 188) {
            const size_t at = b.size();
            b.resize(at + 188, 0xFF);
            const uint8_t null[] = {0x47, 0x1F, 0xFF, 0x10};
            std::copy(std::begin(null), std::end(null), b.begin() + static_cast<long>(at));
        }
    }
    return b;
}

std::vector<uint8_t> WithStatedAviFrameSize(std::vector<uint8_t> avi, uint32_t width,
                                            uint32_t height) {
    const std::string tag = "strf";
    const auto at = std::search(avi.begin(), avi.end(), tag.begin(), tag.end());
    const size_t header = static_cast<size_t>(at - avi.begin()) + 8;  // after the tag and size
    if (at == avi.end() || header + 12 > avi.size()) return {};
    for (int i = 0; i < 4; ++i) {
        avi[header + 4 + i] = static_cast<uint8_t>(width >> (8 * i));
        avi[header + 8 + i] = static_cast<uint8_t>(height >> (8 * i));
    }
    return avi;
}

}  // namespace movie_files
