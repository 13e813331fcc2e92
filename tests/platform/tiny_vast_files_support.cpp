// The tiny files stating vast frames of movie_files.h: still pictures and the other formats the
// libraries read that are no movie, every video codec's packet in the movie containers, and the
// listed movie kinds, each stating a frame of millions of pixels in under 1 kB; each kept where
// plain libavformat and libavcodec read it so, without decoding a frame of that size.
#include "tests/platform/movie_files.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/crc.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/dshow/movie_kinds.h"
#include "tests/platform/movie_files_internal.h"

namespace movie_files {

namespace {

using namespace detail;

// ---- What the libraries make of a file ------------------------------------------------------

// What the libraries said while a file was read: the frame sizes the decoders refused, and every
// line, for a size a decoder names as it refuses it otherwise. Filled only while a reading
// holds the log.
struct Said {
    std::vector<std::pair<int, int>> refused;
    std::string lines;
};
Said* g_said = nullptr;

void KeepWhatIsSaid(void*, int, const char* format, va_list args) {
    if (g_said == nullptr) return;
    char line[256];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, format, copy);
    va_end(copy);
    if (g_said->lines.size() < 65536) g_said->lines += line;
    unsigned width = 0;  // "Picture size WxH is invalid", or "... exceeds" the most pixels
    unsigned height = 0;
    if (std::sscanf(line, "Picture size %ux%u", &width, &height) == 2)
        g_said->refused.push_back({static_cast<int>(width), static_cast<int>(height)});
}

// The libraries' log goes to KeepWhatIsSaid, and nowhere else, while one of these lives.
struct HeldLog {
    std::unique_lock<std::mutex> lock;
    Said said;
    HeldLog() : lock(Mutex()) {
        g_said = &said;
        av_log_set_callback(KeepWhatIsSaid);
    }
    ~HeldLog() {
        av_log_set_callback(av_log_default_callback);
        g_said = nullptr;
    }
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
};

struct Reading {
    std::string demuxer;                 // its first name
    AVCodecID codec = AV_CODEC_ID_NONE;  // the first video stream's
    int width = 0;  // the size the stream states: its container's, else its parser's or decoder's
    int height = 0;
    std::string said;  // what the libraries said meanwhile
    // Whether it states the size: as its size, or where a decoder names it as it refuses it
    // before making anything (a JPEG that cannot fill its frame).
    bool States(int w, int h) const {
        return (width == w && height == h) ||
               said.find(std::to_string(w) + "x" + std::to_string(h)) != std::string::npos;
    }
};

int RefuseFurtherOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

int FirstVideoStream(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return static_cast<int>(i);
    return -1;
}

// The size a stream's codec parser reads from its headers alone; false where it reads none. A
// parser that sets the size on the codec's context refuses it there, naming it.
bool ParserSize(const AVCodecParameters* p, const std::vector<AVPacket*>& packets, HeldLog& log,
                Reading* reading) {
    AVCodecParserContext* parser = av_parser_init(p->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(nullptr);
    if (parser != nullptr && c != nullptr && avcodec_parameters_to_context(c, p) >= 0) {
        c->max_pixels = 1;
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        for (const AVPacket* packet : packets) {
            const uint8_t* data = packet->data;
            int left = packet->size;
            while (left > 0 && parser->width <= 0 && log.said.refused.empty()) {
                uint8_t* out = nullptr;
                int outSize = 0;
                const int used = av_parser_parse2(parser, c, &out, &outSize, data, left,
                                                  packet->pts, packet->dts, packet->pos);
                if (used <= 0) break;
                data += used;
                left -= used;
            }
        }
        if (parser->width > 0 && parser->height > 0) {
            reading->width = parser->width;
            reading->height = parser->height;
        }
    }
    av_parser_close(parser);
    avcodec_free_context(&c);
    return (reading->width > 0 && reading->height > 0) || !log.said.refused.empty();
}

// The packets through the stream's decoder, held to one pixel: it reads the frame size and
// refuses the frame, naming the size.
void DecodeHeld(const AVCodecParameters* p, const std::vector<AVPacket*>& packets, HeldLog& log) {
    const AVCodec* codec = avcodec_find_decoder(p->codec_id);
    AVCodecContext* decoder = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "max_pixels", "1", 0);
    av_dict_set(&options, "threads", "1", 0);
    if (decoder != nullptr && (avcodec_parameters_to_context(decoder, p) < 0 ||
                               avcodec_open2(decoder, codec, &options) < 0))
        avcodec_free_context(&decoder);
    av_dict_free(&options);
    AVFrame* frame = av_frame_alloc();
    for (const AVPacket* packet : packets) {
        if (decoder == nullptr || frame == nullptr || !log.said.refused.empty()) break;
        if (avcodec_send_packet(decoder, packet) >= 0)
            while (avcodec_receive_frame(decoder, frame) == 0) av_frame_unref(frame);
    }
    if (decoder != nullptr && frame != nullptr && avcodec_send_packet(decoder, nullptr) >= 0)
        while (avcodec_receive_frame(decoder, frame) == 0) av_frame_unref(frame);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
}

// The size a stream states that its container does not: as its parser reads it, or else as its
// decoder does (some decoders make tables at the size before they refuse it, which the parser
// spares).
void StreamSize(const AVCodecParameters* p, const std::vector<AVPacket*>& packets, HeldLog& log,
                Reading* reading) {
    if (!ParserSize(p, packets, log, reading)) DecodeHeld(p, packets, log);
    if ((reading->width == 0 || reading->height == 0) && !log.said.refused.empty()) {
        reading->width = log.said.refused.front().first;
        reading->height = log.said.refused.front().second;
    }
}

// What libavformat and libavcodec, as they are, make of a file of that name: the demuxer they
// take it for, and its first video stream (found in its header, or as it is read) with the frame
// size it states. No frame of that size is decoded.
Reading Read(const std::vector<uint8_t>& bytes, const std::string& name, HeldLog& log) {
    Reading reading;
    MemoryFile file;
    file.bytes = bytes;
    AVIOContext* io = MemoryIo(&file, false);
    AVFormatContext* format = avformat_alloc_context();
    if (io == nullptr || format == nullptr) {
        avformat_free_context(format);
        FreeIo(&io);
        return reading;
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = RefuseFurtherOpen;
    log.said = Said{};
    if (avformat_open_input(&format, name.c_str(), nullptr, nullptr) < 0) {
        FreeIo(&io);
        return reading;
    }
    const std::string demuxer = format->iformat->name;
    reading.demuxer = demuxer.substr(0, demuxer.find(','));
    // The first packets of the first video stream, which may show only as the file is read.
    std::vector<AVPacket*> packets;
    AVPacket* packet = av_packet_alloc();
    int video = FirstVideoStream(format);
    for (int read = 0; read < 64 && packets.size() < 8 && av_read_frame(format, packet) >= 0;
         ++read) {
        if (video < 0) video = FirstVideoStream(format);
        if (packet->stream_index == video) packets.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (video >= 0) {
        const AVCodecParameters* p = format->streams[video]->codecpar;
        reading.codec = p->codec_id;
        reading.width = p->width;
        reading.height = p->height;
        if (p->width == 0 || p->height == 0) StreamSize(p, packets, log, &reading);
    }
    for (AVPacket*& p : packets) av_packet_free(&p);
    reading.said = std::move(log.said.lines);
    avformat_close_input(&format);
    FreeIo(&io);
    return reading;
}

bool IsMovieContainer(const std::string& demuxer) {
    for (const char* listed : plat::kMovieContainers)
        if (demuxer == listed) return true;
    return false;
}

// The files made, under 1 kB each, by name. The names are kept for the process, as the files
// hand them out as pointers.
struct Made {
    std::vector<TinyVastFile> files;
    std::set<std::string> taken;
    bool Add(const std::string& name, std::vector<uint8_t> bytes, const char* refusal) {
        static std::deque<std::string> names;
        if (bytes.empty() || bytes.size() >= 1024 || !taken.insert(name).second) return false;
        names.push_back(name);
        files.push_back({names.back().c_str(), std::move(bytes), refusal});
        return true;
    }
};

const char* RefusalOf(const std::string& demuxer, AVCodecID codec) {
    return IsMovieContainer(demuxer) && plat::IsMovieVideoCodec(avcodec_get_name(codec)) ? "size"
                                                                                         : "kind";
}

// ---- Still pictures and other formats that are no movie ----------------------------------

// Two pictures, black, from the encoder as its packets (with what they carry beside their
// data, as an animation's header), and the stream's parameters.
struct Picture {
    std::vector<AVPacket*> packets;
    AVCodecParameters* parameters = nullptr;
    AVRational timeBase{1, 25};
    Picture() = default;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() {
        for (AVPacket*& p : packets) av_packet_free(&p);
        avcodec_parameters_free(&parameters);
    }
};

// The libraries' fastest settings, one thread.
void SetFast(AVCodecContext* c) {
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "deadline", "realtime", 0);
    av_opt_set(c->priv_data, "usage", "realtime", 0);
    av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(c->priv_data, "effort", 1, 0);  // libjxl's
}

bool EncodePicture(const AVCodec* encoder, int width, int height, Picture* picture,
                   bool globalHeader = false) {
    AVCodecContext* c = avcodec_alloc_context3(encoder);
    if (c == nullptr) return false;
    SetCommon(c, globalHeader);
    SetFast(c);
    c->width = width;
    c->height = height;
    c->time_base = picture->timeBase;
    c->framerate = av_inv_q(picture->timeBase);
    c->pix_fmt = encoder->pix_fmts != nullptr ? encoder->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = avcodec_open2(c, encoder, nullptr) == 0 && frame != nullptr && packet != nullptr;
    if (ok) {
        frame->format = c->pix_fmt;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) == 0;
    }
    if (ok) {
        const ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2],
                                    frame->linesize[3]};
        if (av_image_fill_black(frame->data, lines, c->pix_fmt, AVCOL_RANGE_MPEG, width, height) <
            0) {
            for (int i = 0; i < 4 && frame->buf[i] != nullptr; ++i)
                std::memset(frame->buf[i]->data, 0, frame->buf[i]->size);
        }
    }
    for (int i = 0; ok && i <= 2; ++i) {
        if (i < 2) frame->pts = i;
        ok = avcodec_send_frame(c, i < 2 ? frame : nullptr) == 0;
        while (ok && avcodec_receive_packet(c, packet) == 0) {
            picture->packets.push_back(av_packet_clone(packet));
            av_packet_unref(packet);
        }
    }
    ok = ok && !picture->packets.empty();
    if (ok) {
        picture->parameters = avcodec_parameters_alloc();
        ok = avcodec_parameters_from_context(picture->parameters, c) >= 0;
        picture->timeBase = c->time_base;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return ok;
}

// The packets through the muxer (the picture pipe takes the first alone: one picture is its
// file); empty where it refuses them.
std::vector<uint8_t> Mux(const AVOutputFormat* muxer, const AVCodecParameters* parameters,
                         AVRational timeBase, const std::vector<AVPacket*>& packets) {
    MemoryFile file;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, muxer, nullptr, nullptr) < 0) return {};
    format->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* stream = avformat_new_stream(format, nullptr);
    bool ok = stream != nullptr && avcodec_parameters_copy(stream->codecpar, parameters) >= 0;
    if (ok) {
        stream->codecpar->codec_tag = 0;
        stream->time_base = timeBase;
        format->pb = MemoryIo(&file, true);
        ok = format->pb != nullptr && avformat_write_header(format, nullptr) >= 0;
    }
    const size_t count = std::string(muxer->name) == "image2pipe" ? 1 : packets.size();
    for (size_t i = 0; ok && i < count; ++i) {
        AVPacket* packet = av_packet_clone(packets[i]);
        ok = packet != nullptr;
        if (ok) {
            av_packet_rescale_ts(packet, timeBase, stream->time_base);
            packet->stream_index = 0;
            ok = av_write_frame(format, packet) >= 0;
        }
        av_packet_free(&packet);
    }
    ok = ok && av_write_trailer(format) == 0;
    FreeIo(&format->pb);
    avformat_free_context(format);
    return ok ? std::move(file.bytes) : std::vector<uint8_t>{};
}

// Where a file states a side: at an offset, in one of the usual forms, as the side or one less.
enum class Form { kLe16, kBe16, kLe24, kBe24, kLe32, kBe32, kText, kPair12 };

struct Field {
    size_t at;
    Form form;
    int less;  // 0 or 1
    int side;  // 0: width, 1: height (kPair12 holds both)
};

int FormBytes(Form form) {
    switch (form) {
        case Form::kLe16:
        case Form::kBe16:
            return 2;
        case Form::kLe24:
        case Form::kBe24:
        case Form::kPair12:
            return 3;
        default:
            return 4;
    }
}

uint64_t ValueAt(const std::vector<uint8_t>& b, size_t at, Form form) {
    uint64_t v = 0;
    const int n = FormBytes(form);
    const bool little = form == Form::kLe16 || form == Form::kLe24 || form == Form::kLe32;
    for (int i = 0; i < n; ++i) v |= uint64_t{b[at + i]} << (8 * (little ? i : n - 1 - i));
    return v;
}

bool IsDigit(const std::vector<uint8_t>& b, size_t at) {
    return at < b.size() && b[at] >= '0' && b[at] <= '9';
}

// The number written in decimal at `at`, standing alone; -1 where there is none.
int64_t TextAt(const std::vector<uint8_t>& b, size_t at, size_t* length) {
    if (!IsDigit(b, at) || (at > 0 && IsDigit(b, at - 1))) return -1;
    int64_t v = 0;
    size_t n = 0;
    while (IsDigit(b, at + n) && n < 9) v = v * 10 + (b[at + n++] - '0');
    *length = n;
    return IsDigit(b, at + n) ? -1 : v;
}

// The fields that hold the width and the height in both files, one made at (w1, h1) and the
// other (`whole`, from `shift` on) at (w2, h2): the same place holding each file's own size.
// Only the first kilobyte is looked at, all a tiny file keeps. A side under 256 has one byte
// that is not zero, which a little-endian field starting there and a big-endian one ending
// there both hold: the byte order named first takes the bytes it finds, the other what is left.
std::vector<Field> FindSizeFieldsAt(const std::vector<uint8_t>& a, int w1, int h1,
                                    const std::vector<uint8_t>& whole, int w2, int h2, size_t shift,
                                    bool littleFirst) {
    const std::vector<uint8_t> b(whole.begin() + static_cast<long>(shift), whole.end());
    const size_t n = std::min({a.size(), b.size(), size_t{1024}});
    static const Form kLittle[] = {Form::kLe32, Form::kLe24, Form::kLe16};
    static const Form kBig[] = {Form::kBe32, Form::kBe24, Form::kBe16};
    std::vector<Field> fields;
    std::vector<bool> taken(n, false);
    const auto holds = [&](size_t at, Form form, int side, int less) {
        const uint64_t va = static_cast<uint64_t>((side == 0 ? w1 : h1) - less);
        const uint64_t vb = static_cast<uint64_t>((side == 0 ? w2 : h2) - less);
        if (form == Form::kPair12)
            return ValueAt(a, at, form) == (uint64_t(w1) << 12 | uint64_t(h1)) &&
                   ValueAt(b, at, form) == (uint64_t(w2) << 12 | uint64_t(h2));
        return ValueAt(a, at, form) == va && ValueAt(b, at, form) == vb;
    };
    const auto take = [&](size_t at, size_t length) {
        for (size_t i = at; i < at + length && i < n; ++i) taken[i] = true;
    };
    const auto free = [&](size_t at, size_t length) {
        for (size_t i = at; i < at + length; ++i)
            if (i >= n || taken[i]) return false;
        return true;
    };
    for (int pass = 0; pass < 2; ++pass) {
        const Form* forms = (pass == 0) == littleFirst ? kLittle : kBig;
        for (size_t at = 0; at < n; ++at) {
            if (pass == 0 && free(at, 3) && holds(at, Form::kPair12, 0, 0)) {
                fields.push_back({at, Form::kPair12, 0, 0});
                take(at, 3);
            }
            for (int side = 0; side < 2; ++side) {
                for (int less = 0; less < 2; ++less) {
                    for (int i = 0; i < 3; ++i) {
                        const size_t length = static_cast<size_t>(FormBytes(forms[i]));
                        if (free(at, length) && holds(at, forms[i], side, less)) {
                            fields.push_back({at, forms[i], less, side});
                            take(at, length);
                        }
                    }
                    size_t la = 0;
                    size_t lb = 0;
                    if (pass == 0 && free(at, 1) &&
                        TextAt(a, at, &la) == (side == 0 ? w1 : h1) - less &&
                        TextAt(b, at, &lb) == (side == 0 ? w2 : h2) - less && la == lb) {
                        fields.push_back({at, Form::kText, less, side});
                        take(at, la);
                    }
                }
            }
        }
    }
    std::sort(fields.begin(), fields.end(),
              [](const Field& x, const Field& y) { return x.at < y.at; });
    return fields;
}

// The ways the two files may state their sizes: alike from their starts, or else from their
// ends (a header written last, as TIFF's); either byte order first.
std::vector<std::vector<Field>> FindSizeFields(const std::vector<uint8_t>& a, int w1, int h1,
                                               const std::vector<uint8_t>& b, int w2, int h2) {
    std::vector<std::vector<Field>> ways;
    for (const size_t shift : {size_t{0}, b.size() > a.size() ? b.size() - a.size() : size_t{0}}) {
        for (const bool littleFirst : {true, false}) {
            std::vector<Field> fields = FindSizeFieldsAt(a, w1, h1, b, w2, h2, shift, littleFirst);
            const auto same = [&](const std::vector<Field>& other) {
                return other.size() == fields.size() &&
                       std::equal(other.begin(), other.end(), fields.begin(),
                                  [](const Field& x, const Field& y) {
                                      return x.at == y.at && x.form == y.form;
                                  });
            };
            if (!fields.empty() && std::none_of(ways.begin(), ways.end(), same))
                ways.push_back(std::move(fields));
        }
        if (!ways.empty()) break;
    }
    return ways;
}

// The file with every field restated; the text ones may change its length, so the fields are
// written from the last.
std::vector<uint8_t> WithSize(std::vector<uint8_t> b, const std::vector<Field>& fields, int width,
                              int height) {
    for (auto f = fields.rbegin(); f != fields.rend(); ++f) {
        const uint64_t v = static_cast<uint64_t>((f->side == 0 ? width : height) - f->less);
        if (f->form == Form::kText) {
            size_t length = 0;
            TextAt(b, f->at, &length);
            const std::string text = std::to_string(v);
            b.erase(b.begin() + static_cast<long>(f->at),
                    b.begin() + static_cast<long>(f->at + length));
            b.insert(b.begin() + static_cast<long>(f->at), text.begin(), text.end());
            continue;
        }
        const uint64_t value =
            f->form == Form::kPair12 ? uint64_t(width & 0xFFF) << 12 | uint64_t(height & 0xFFF) : v;
        const int n = FormBytes(f->form);
        const bool little =
            f->form == Form::kLe16 || f->form == Form::kLe24 || f->form == Form::kLe32;
        for (int i = 0; i < n; ++i)
            b[f->at + i] = static_cast<uint8_t>(value >> (8 * (little ? i : n - 1 - i)));
    }
    return b;
}

// PNG's chunks checked again after their fields changed.
void RefreshPngChecks(std::vector<uint8_t>* b) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b->size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), b->begin()))
        return;
    size_t at = 8;
    while (at + 12 <= b->size()) {
        const size_t length = size_t{(*b)[at]} << 24 | size_t{(*b)[at + 1]} << 16 |
                              size_t{(*b)[at + 2]} << 8 | (*b)[at + 3];
        if (at + 12 + length > b->size()) break;
        const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0xFFFFFFFF,
                                    b->data() + at + 4, length + 4) ^
                             0xFFFFFFFF;
        for (int i = 0; i < 4; ++i)
            (*b)[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

// The vast sizes a format is tried at, the largest first: 16 bits a side, 14 (VP8), 12 (MPEG).
constexpr std::pair<int, int> kVastSizes[] = {{16384, 4096}, {16383, 4095}, {4095, 4095}};

// A field holding a side is told from the rest of a header by making the picture at two sizes:
// the same place holds each one's own. The formats that hold one at all are found at two small
// sizes; those are made again at two whose sides are of two bytes neither of them zero, so that
// the byte order of a field is plain. Each pair has as many digits a side, for the formats that
// write them in text.
constexpr int kFindW1 = 64, kFindH1 = 48, kFindW2 = 80, kFindH2 = 64;
constexpr int kW1 = 288, kH1 = 272, kW2 = 304, kH2 = 320;

// The same file's bytes cut to a tiny remainder of the pixels that follow its header, or kept
// whole where under 1 kB: the smallest first.
std::vector<std::vector<uint8_t>> Remainders(const std::vector<uint8_t>& b) {
    std::vector<std::vector<uint8_t>> cuts;
    for (size_t keep : {size_t{200}, size_t{500}, size_t{1000}})
        if (keep < b.size()) cuts.emplace_back(b.begin(), b.begin() + static_cast<long>(keep));
    if (b.size() < 1024) cuts.push_back(b);
    return cuts;
}

// The usual extension of a format: its demuxer's or its muxer's first, or else the one the
// picture muxer knows the codec by ("tga" for Targa), or else the format's name.
std::string Extension(const AVInputFormat* demuxer, const AVOutputFormat* muxer, AVCodecID codec,
                      const std::string& format) {
    const char* list = demuxer != nullptr && demuxer->extensions != nullptr ? demuxer->extensions
                       : muxer->extensions != nullptr                       ? muxer->extensions
                                                                            : nullptr;
    std::string all = list != nullptr ? list : "";
    if (all.empty()) {
        const AVOutputFormat* pictures = av_guess_format("image2", nullptr, nullptr);
        const std::string known =
            pictures != nullptr && pictures->extensions != nullptr ? pictures->extensions : "";
        for (size_t from = 0; from < known.size() && all.empty();) {
            const size_t comma = std::min(known.find(',', from), known.size());
            const std::string ext = known.substr(from, comma - from);
            if (av_guess_codec(pictures, nullptr, ("x." + ext).c_str(), nullptr,
                               AVMEDIA_TYPE_VIDEO) == codec)
                all = ext;
            from = comma + 1;
        }
    }
    if (all.empty()) all = format;
    return "." + all.substr(0, all.find(','));
}

std::set<std::string> DemuxerNames() {
    std::set<std::string> names;
    void* at = nullptr;
    while (const AVInputFormat* d = av_demuxer_iterate(&at)) {
        std::string list = d->name;
        for (size_t from = 0; from <= list.size();) {
            const size_t comma = std::min(list.find(',', from), list.size());
            names.insert(list.substr(from, comma - from));
            from = comma + 1;
        }
    }
    return names;
}

// The muxers that write a bare file of the codec: the picture pipe, those whose own codec it is
// (its raw stream among them), and those named as a demuxer that take it among a few video
// codecs at most (IVF); general containers are left, and muxers of many files.
std::vector<const AVOutputFormat*> BareMuxers(AVCodecID codec,
                                              const std::set<std::string>& demuxers) {
    static const std::vector<AVCodecID> videoCodecs = [] {
        std::vector<AVCodecID> ids;
        for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d != nullptr;
             d = avcodec_descriptor_next(d))
            if (d->type == AVMEDIA_TYPE_VIDEO) ids.push_back(d->id);
        return ids;
    }();
    const auto fewCodecs = [](const AVOutputFormat* m) {
        int taken = 0;
        for (AVCodecID id : videoCodecs)
            if (avformat_query_codec(m, id, FF_COMPLIANCE_NORMAL) == 1 && ++taken > 4) return false;
        return true;
    };
    std::vector<const AVOutputFormat*> muxers;
    void* at = nullptr;
    while (const AVOutputFormat* m = av_muxer_iterate(&at)) {
        if ((m->flags & AVFMT_NOFILE) != 0) continue;
        const std::string name = m->name;
        if (name == "image2pipe" || m->video_codec == codec ||
            (demuxers.count(name) != 0 &&
             avformat_query_codec(m, codec, FF_COMPLIANCE_NORMAL) == 1 && fewCodecs(m)))
            muxers.push_back(m);
    }
    return muxers;
}

// The video encoders in software: libavcodec's own and the libraries it wraps (named "lib...");
// the wrappers of hardware this machine may not have are left, and x265, which keeps what it
// allocates as it opens (the sanitizer build reports it) and has overrun its heap at small
// sizes: HEVC, no movie's codec, is still carried by AVI's tiny packet.
bool IsSoftwareVideoEncoder(const AVCodec* c) {
    return c != nullptr && av_codec_is_encoder(c) && c->type == AVMEDIA_TYPE_VIDEO &&
           (c->capabilities & (AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) == 0 &&
           (c->wrapper_name == nullptr || std::strncmp(c->wrapper_name, "lib", 3) == 0) &&
           std::strcmp(c->name, "libx265") != 0;
}

// A bare file's name: "pic-", its format, the codec where the format is not named after it, and
// the format's usual extension.
std::string BareName(const std::string& demuxer, const AVOutputFormat* muxer, AVCodecID codec) {
    const std::string format = demuxer.substr(0, demuxer.rfind("_pipe"));
    const std::string codecName = avcodec_get_name(codec);
    return "pic-" + format + (format != codecName ? "-" + codecName : "") +
           Extension(av_find_input_format(demuxer.c_str()), muxer, codec, format);
}

// The vast file of a bare one, found by it and another made at other sizes: the fields found
// restated (or, where the codec's header is in bits, the codec's own rewriter run over it), cut
// to under 1 kB; kept where the libraries read it back as the same format and codec, stating
// the vast size. False where none is.
bool AddVastPicture(Made& made, HeldLog& log, const std::string& name, const Reading& original,
                    const std::vector<uint8_t>& a, int w1, int h1, const std::vector<uint8_t>& b,
                    int w2, int h2) {
    const char* codec = avcodec_get_name(original.codec);
    std::vector<std::vector<Field>> ways = FindSizeFields(a, w1, h1, b, w2, h2);
    const bool rewritable = InBand(codec, 1, 1, false) != nullptr;
    if (ways.empty() && rewritable) ways.push_back({});  // the codec's rewriter alone
    for (const std::vector<Field>& fields : ways) {
        // The codec's rewriter states the codec's own vast size; fields, the largest they hold.
        std::vector<std::pair<int, int>> sizes(std::begin(kVastSizes), std::end(kVastSizes));
        if (fields.empty()) sizes = {VastSize(codec)};
        for (const auto& [width, height] : sizes) {
            std::vector<uint8_t> vast = a;
            if (!fields.empty()) {
                vast = WithSize(a, fields, width, height);
                RefreshPngChecks(&vast);
            } else {
                InBand(codec, width, height, false)(&vast);
            }
            for (const std::vector<uint8_t>& cut : Remainders(vast)) {
                const Reading r = Read(cut, name, log);
                // (By its name's extension the picture demuxer may take it rather than the
                // pipe.)
                if (r.codec == original.codec && !r.demuxer.empty() &&
                    !IsMovieContainer(r.demuxer) && r.States(width, height))
                    return made.Add(name, cut, "kind");
            }
        }
    }
    return false;
}

// Every format the libraries read that is no movie container, from every video encoder they
// have: a picture through each muxer that writes its bare file, made vast where the libraries
// read it back as such a format. The small pictures serve where their fields are plain; the
// large ones are made only where they are not.
void AddBarePictures(Made& made, HeldLog& log) {
    const std::set<std::string> demuxers = DemuxerNames();
    std::set<std::pair<std::string, AVCodecID>> done;  // format and codec
    std::set<AVCodecID> encoded;
    void* at = nullptr;
    while (const AVCodec* encoder = av_codec_iterate(&at)) {
        if (!IsSoftwareVideoEncoder(encoder) || encoded.count(encoder->id) != 0) continue;
        Picture small1;
        Picture small2;
        if (!EncodePicture(encoder, kFindW1, kFindH1, &small1) ||
            !EncodePicture(encoder, kFindW2, kFindH2, &small2))
            continue;
        encoded.insert(encoder->id);
        const char* codecName = avcodec_get_name(encoder->id);
        const bool rewritable = InBand(codecName, 1, 1, false) != nullptr;
        std::unique_ptr<Picture> large[2];  // made when first wanted
        bool largeTried = false;
        for (const AVOutputFormat* muxer : BareMuxers(encoder->id, demuxers)) {
            const auto mux = [muxer](const Picture& p) {
                return Mux(muxer, p.parameters, p.timeBase, p.packets);
            };
            const std::vector<uint8_t> a = mux(small1);
            const std::vector<uint8_t> b = mux(small2);
            if (a.empty() || b.empty() ||
                (!rewritable && FindSizeFields(a, kFindW1, kFindH1, b, kFindW2, kFindH2).empty()))
                continue;
            const Reading found =
                Read(a, "pic" + Extension(nullptr, muxer, encoder->id, codecName), log);
            // (The stream read back may be of another codec: YUV4MPEG's of wrapped frames is raw.)
            if (found.demuxer.empty() || IsMovieContainer(found.demuxer) ||
                found.codec == AV_CODEC_ID_NONE || done.count({found.demuxer, found.codec}) != 0)
                continue;
            const std::string name = BareName(found.demuxer, muxer, found.codec);
            const Reading original = Read(a, name, log);
            if (original.demuxer != found.demuxer) continue;
            bool kept =
                AddVastPicture(made, log, name, original, a, kFindW1, kFindH1, b, kFindW2, kFindH2);
            // The large pictures serve the fields' byte order; the rewriter needs no more.
            const bool fieldsFound =
                !FindSizeFields(a, kFindW1, kFindH1, b, kFindW2, kFindH2).empty();
            if (!kept && fieldsFound && !largeTried) {
                largeTried = true;
                large[0] = std::make_unique<Picture>();
                large[1] = std::make_unique<Picture>();
                if (!EncodePicture(encoder, kW1, kH1, large[0].get()) ||
                    !EncodePicture(encoder, kW2, kH2, large[1].get()))
                    large[0].reset();
            }
            if (!kept && fieldsFound && large[0] != nullptr)
                kept = AddVastPicture(made, log, name, original, mux(*large[0]), kW1, kH1,
                                      mux(*large[1]), kW2, kH2);
            if (kept) done.insert({found.demuxer, found.codec});
        }
    }
}

// ---- Pictures made by hand: the forms the encoders above do not write ------------------------

Bytes Text(const std::string& s, size_t padTo = 0, uint8_t pad = 0) {
    Bytes b(s.begin(), s.end());
    if (b.size() < padTo) b.resize(padTo, pad);
    return b;
}

// A grey TIFF of one strip, LZW: codes of growing runs of zeros, far fewer than its pixels.
Bytes LzwTiff(uint32_t width, uint32_t height) {
    Bytes data;
    uint32_t bits = 0;
    int held = 0;
    int codeBits = 9;
    auto put = [&](uint32_t code) {
        bits = (bits << codeBits) | code;
        held += codeBits;
        while (held >= 8) {
            data.push_back(static_cast<uint8_t>(bits >> (held - 8)));
            held -= 8;
        }
    };
    put(256);  // clear
    put(0);
    for (uint32_t next = 258; next < 258 + 380; ++next) {
        put(next);  // the run before it and one zero more
        if (next + 2 == 511) codeBits = 10;
    }
    put(257);  // end of information
    if (held > 0) data.push_back(static_cast<uint8_t>(bits << (8 - held)));
    Bytes b = {'I', 'I', 42, 0};
    const uint16_t entries = 9;
    const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    PutLe(&b, 8, 4);
    PutLe(&b, entries, 2);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
        PutLe(&b, tag, 2);
        PutLe(&b, type, 2);
        PutLe(&b, 1, 4);
        PutLe(&b, value, 4);
    };
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);  // bits per sample
    entry(259, 3, 5);  // LZW
    entry(262, 3, 1);  // black is zero
    entry(273, 4, dataAt);
    entry(277, 3, 1);       // samples per pixel
    entry(278, 4, height);  // rows per strip
    entry(279, 4, static_cast<uint32_t>(data.size()));
    PutLe(&b, 0, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A GIF with no color table and one image, both width x height: with two bytes of pixel data,
// or (`data` false) none at all, the image's data blocks ending at once.
Bytes BareGif(uint16_t width, uint16_t height, bool data) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    PutLe(&b, width, 2);
    PutLe(&b, height, 2);
    b.insert(b.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0});
    PutLe(&b, width, 2);
    PutLe(&b, height, 2);
    if (data)
        b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    else
        b.insert(b.end(), {0, 2, 0, 0x3B});
    return b;
}

// A QOI header and the end marker, no pixels between.
Bytes BareQoi(uint32_t width, uint32_t height) {
    Bytes b = Text("qoif");
    PutBe(&b, width, 4);
    PutBe(&b, height, 4);
    b.insert(b.end(), {4, 0});  // RGBA, sRGB
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return b;
}

// The encoder's deflate TIFF of one row of a frame width wide, its IFD then stating `height`
// rows in its one strip: the data holds the first row only.
Bytes DeflateTiffOfOneRow(uint32_t width, uint32_t height) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_TIFF);
    AVCodecContext* c = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
    if (c == nullptr) return {};
    SetCommon(c, false);
    c->width = static_cast<int>(width);
    c->height = 1;
    c->time_base = AVRational{1, 25};
    c->pix_fmt = AV_PIX_FMT_RGB24;
    av_opt_set(c->priv_data, "compression_algo", "deflate", 0);
    Bytes b;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (avcodec_open2(c, encoder, nullptr) == 0 && frame != nullptr && packet != nullptr) {
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = 1;
        if (av_frame_get_buffer(frame, 0) == 0) {
            std::memset(frame->data[0], 0x40, static_cast<size_t>(frame->linesize[0]));
            if (avcodec_send_frame(c, frame) == 0 && avcodec_receive_packet(c, packet) == 0)
                b.assign(packet->data, packet->data + packet->size);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    if (b.size() < 8) return {};
    // The IFD's entries: the image's length and the rows of its strip become `height`.
    size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | size_t{b[7]} << 24;
    if (ifd + 2 > b.size()) return {};
    const size_t entries = b[ifd] | b[ifd + 1] << 8;
    for (size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        uint8_t* e = b.data() + ifd + 2 + 12 * i;
        const int tag = e[0] | e[1] << 8;
        if (tag != 257 && tag != 278) continue;
        const bool isShort = (e[2] | e[3] << 8) == 3;
        for (int k = 0; k < (isShort ? 2 : 4); ++k)
            e[8 + k] = static_cast<uint8_t>(height >> (8 * k));
    }
    return b;
}

// A lossy WebP (VP8) key frame stating width x height, whose first partition is `partition`
// bytes of zeros and whose coefficient partition is empty.
Bytes EmptyWebp(uint16_t width, uint16_t height, uint32_t partition) {
    Bytes frame;
    PutLe(&frame, partition << 5 | 0x10, 3);  // a key frame, shown
    frame.insert(frame.end(), {0x9D, 0x01, 0x2A});
    PutLe(&frame, width & 0x3FFF, 2);
    PutLe(&frame, height & 0x3FFF, 2);
    frame.resize(frame.size() + partition, 0);
    Bytes b = Text("RIFF");
    PutLe(&b, 4 + 8 + frame.size(), 4);
    Append(&b, "WEBPVP8 ");
    PutLe(&b, frame.size(), 4);
    b.insert(b.end(), frame.begin(), frame.end());
    return b;
}

// ---- Flash Video made by hand -------------------------------------------------------------

// A Sorenson Spark key frame stating width x height in 16-bit fields, then zero bytes where
// its macroblocks would be.
Bytes ZeroSparkFrame(uint16_t width, uint16_t height, size_t zeros) {
    BitWriter w;
    w.Put(1, 17);  // start code
    w.Put(0, 5);   // version
    w.Put(0, 8);   // picture number
    w.Put(1, 3);   // 16-bit sides
    w.Put(width, 16);
    w.Put(height, 16);
    w.Put(0, 2);  // intra
    w.Put(0, 1);  // no deblocking
    w.Put(4, 5);  // quantiser
    w.Put(0, 1);  // no extra information
    Bytes b = std::move(w.bytes);
    b.resize(b.size() + zeros, 0);
    return b;
}

void PutFlvTag(Bytes* b, uint8_t type, const Bytes& data) {
    b->push_back(type);
    PutBe(b, data.size(), 3);
    b->insert(b->end(), {0, 0, 0, 0, 0, 0, 0});  // time and stream
    b->insert(b->end(), data.begin(), data.end());
    PutBe(b, 11 + data.size(), 4);
}

Bytes FlvHeader(uint8_t flags) {
    Bytes b = {'F', 'L', 'V', 1, flags};
    PutBe(&b, 9, 4);
    PutBe(&b, 0, 4);  // no tag before the first
    return b;
}

// Script data naming the frame's size, as onMetaData does: an array of name and number.
Bytes MetaData(uint16_t width, uint16_t height) {
    Bytes b = {2};
    PutBe(&b, 10, 2);
    Append(&b, "onMetaData");
    b.push_back(8);
    PutBe(&b, 3, 4);
    const std::pair<const char*, double> entries[] = {
        {"width", width}, {"height", height}, {"videocodecid", 2}};
    for (const auto& [key, value] : entries) {
        PutBe(&b, std::strlen(key), 2);
        Append(&b, key);
        b.push_back(0);
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        PutBe(&b, bits, 8);
    }
    b.insert(b.end(), {0, 0, 9});
    return b;
}

// Flash Video of one Sorenson frame of zero macroblocks, 211 bytes in all.
Bytes ZeroSparkFlv(uint16_t width, uint16_t height) {
    Bytes b = FlvHeader(0x01);
    Bytes video = {0x12};  // a key frame, Sorenson Spark
    const Bytes frame = ZeroSparkFrame(width, height, 0);
    video.insert(video.end(), frame.begin(), frame.end());
    video.resize(211 - b.size() - 15, 0);
    PutFlvTag(&b, 9, video);
    return b;
}

// Flash Video whose header says it has sound and no video, whose first tags are the frame's size
// in onMetaData and a Sorenson frame stating it: the video stream shows only as it is read.
Bytes LateVideoFlv(uint16_t width, uint16_t height) {
    Bytes b = FlvHeader(0x04);
    PutFlvTag(&b, 18, MetaData(width, height));
    Bytes video = {0x12};
    const Bytes frame = ZeroSparkFrame(width, height, 120);
    video.insert(video.end(), frame.begin(), frame.end());
    PutFlvTag(&b, 9, video);
    return b;
}

// ---- Every video codec in the movie containers -------------------------------------------

// The codec's own frames told as of another size, without the encoders' banners (H.264's and
// HEVC's, which would fill a tiny file).
void StateVastWithoutBanner(Picture* picture, int width, int height) {
    AVCodecParameters* p = picture->parameters;
    p->width = width;
    p->height = height;
    if (p->codec_id != AV_CODEC_ID_H264 && p->codec_id != AV_CODEC_ID_HEVC) return;
    if (p->extradata_size > 0) {
        std::vector<uint8_t> header(p->extradata, p->extradata + p->extradata_size);
        RestateNalUnits(p->codec_id, &header, 0, 0, true);
        std::memcpy(p->extradata, header.data(), header.size());  // never longer
        p->extradata_size = static_cast<int>(header.size());
    }
    for (AVPacket*& packet : picture->packets) {
        std::vector<uint8_t> data(packet->data, packet->data + packet->size);
        RestateNalUnits(p->codec_id, &data, 0, 0, true);
        if (AVPacket* bare = PacketLike(packet, data)) {
            av_packet_free(&packet);
            packet = bare;
        }
    }
}

// For each video codec a decoder of which the libraries have, a tiny file of each container that
// carries it (Matroska, AVI without its room for large indexes), stating 16,384 x 4,096 for one
// packet of 256 bytes of a pattern: what the decoder makes of it is its own; the container
// states the size. Where a container will not take such a packet (H.264 and HEVC in Matroska
// want their parameter sets, Theora its headers), the codec's own two frames of 16 x 16 from its
// encoder, with its header, if it has one. A codec AVI has no tag for reads back as raw video,
// and is left.
void AddTinyPackets(Made& made, HeldLog& log) {
    const int kWidth = 16384;
    const int kHeight = 4096;
    AVPacket* packet = av_packet_alloc();
    if (packet == nullptr || av_new_packet(packet, 256) < 0) return;
    // A start code first, as the muxers of H.264 and HEVC ask of a packet, then zeros and a
    // pattern.
    for (int i = 0; i < 256; ++i) packet->data[i] = static_cast<uint8_t>(i < 128 ? i == 3 : i * 37);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = 0;
    packet->duration = 1;
    const std::vector<AVPacket*> pattern = {packet};
    std::set<AVCodecID> done;
    void* at = nullptr;
    while (const AVCodec* decoder = av_codec_iterate(&at)) {
        if (!av_codec_is_decoder(decoder) || decoder->type != AVMEDIA_TYPE_VIDEO ||
            !done.insert(decoder->id).second)
            continue;
        AVCodecParameters* p = avcodec_parameters_alloc();
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = decoder->id;
        p->width = kWidth;
        p->height = kHeight;
        p->format = AV_PIX_FMT_YUV420P;
        std::unique_ptr<Picture> own;  // made when first wanted
        for (const char* container : {"matroska", "avi"}) {
            const bool avi = container[0] == 'a';
            const std::string name = std::string("dec-") + (avi ? "avi-" : "mkv-") +
                                     avcodec_get_name(decoder->id) + (avi ? ".avi" : ".mkv");
            const AVOutputFormat* muxer = av_guess_format(container, nullptr, nullptr);
            for (int attempt = 0; attempt < 2; ++attempt) {
                const AVCodecParameters* parameters = p;
                const std::vector<AVPacket*>* packets = &pattern;
                if (attempt == 1) {
                    if (own == nullptr) {
                        own = std::make_unique<Picture>();
                        const AVCodec* encoder = avcodec_find_encoder(decoder->id);
                        if (!IsSoftwareVideoEncoder(encoder) ||
                            !EncodePicture(encoder, 16, 16, own.get(), true))
                            own->packets.clear();
                        else
                            StateVastWithoutBanner(own.get(), kWidth, kHeight);
                    }
                    if (own->packets.empty()) break;
                    parameters = own->parameters;
                    packets = &own->packets;
                }
                std::vector<uint8_t> b = Mux(muxer, parameters, AVRational{1, 25}, *packets);
                if (avi && !b.empty()) b = WithoutJunk(b, 0, b.size());
                const Reading r = b.empty() ? Reading{} : Read(b, name, log);
                if (r.demuxer == container && r.codec == decoder->id && r.States(kWidth, kHeight)) {
                    made.Add(name, b, RefusalOf(r.demuxer, r.codec));
                    break;
                }
            }
        }
        avcodec_parameters_free(&p);
    }
    av_packet_free(&packet);
}

// ---- The listed kinds, stating vast frames ------------------------------------------------

// Each listed kind's smallest movie with its frame size restated vast wherever it is stated:
// the container's header, and the codec's own where its rewriter knows it. Under 1 kB with its
// sound where that fits, else without it. Theora's headers alone are over 1 kB, so Ogg has VP8,
// its other video, beside. Kept where the libraries read it as the kind's codec stating the vast
// size. (MOV, MP4 and 3GP take MPEG-4 video's size from the stream alone. A transport stream of
// four packets is taken for the raw video it holds, and the program stream's demuxer calls
// MPEG-1 video MPEG-2 until it is decoded.)
void AddVastKinds(Made& made, HeldLog& log) {
    std::vector<MovieKind> kinds = ListedMovieKinds();
    kinds.push_back({"ogg-vp8-opus", "ogg", "ogg", "vp8", "opus", ".ogv", 16, 16});
    const auto mpeg = [](AVCodecID id) {
        return id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO;
    };
    for (const MovieKind& kind : kinds) {
        const auto [width, height] = VastSize(kind.videoCodec);
        const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(kind.videoCodec);
        Packing packing;
        packing.small = true;
        packing.statedWidth = width;
        packing.statedHeight = height;
        packing.inBand = InBand(kind.videoCodec, width, height, true);
        for (const bool withSound : {true, false}) {
            MovieSpec spec = SmallestSpec(kind);
            if (!withSound) spec.toneHz = 0;
            const std::vector<uint8_t> b = EncodeMovie(spec, &packing);
            if (d == nullptr || b.empty() || b.size() >= 1024) continue;
            const std::string name =
                "mov-" +
                (withSound ? std::string(kind.name)
                           : std::string(kind.container) + "-" + kind.videoCodec) +
                kind.extension;
            const Reading r = Read(b, name, log);
            if ((r.codec == d->id || (mpeg(r.codec) && mpeg(d->id))) && r.States(width, height)) {
                made.Add(name, b, RefusalOf(r.demuxer, r.codec));
                break;
            }
        }
    }
}

std::vector<TinyVastFile> MakeTinyVastFiles() {
    Made made;
    HeldLog log;
    // By hand: forms no encoder here writes (a GIF, a QOI header, a TIFF or a WebP with next to
    // no pixel data), and the files the engine's refusal tests began with.
    const std::string y4m = "YUV4MPEG2 W8000 H8000 F25:1 Ip A1:1 C420jpeg\n";
    made.Add("pic-gif-bare.gif", BareGif(16384, 4096, false), "kind");
    made.Add("pic-gif-two-bytes.gif", BareGif(8000, 8000, true), "kind");
    made.Add("pic-qoi-header.qoi", BareQoi(16384, 4096), "kind");
    made.Add("pic-tiff-deflate-one-row.tif", DeflateTiffOfOneRow(16384, 4096), "kind");
    const Bytes lzw = LzwTiff(8000, 8000);
    made.Add("pic-tiff-lzw.tif", lzw, "kind");
    made.Add("pic-tiff-lzw-cut.tif",
             Bytes(lzw.begin(), lzw.end() - static_cast<long>(std::min<size_t>(300, lzw.size()))),
             "kind");
    // (VP8 states 14 bits a side; the WebP reader refuses 16,383 x 16,383 as too large to
    // address, and takes half of it.)
    made.Add("pic-webp-empty-partition.webp", EmptyWebp(16383, 8192, 60), "kind");
    made.Add("pic-y4m-cut.y4m", Text(y4m + "FRAME\n", 539, 0x80), "kind");
    made.Add("pic-y4m-no-frame.y4m",
             Text("YUV4MPEG2 W16384 H4096 F25:1 Ip A1:1 C420jpeg\n", 338, 0), "kind");
    made.Add("pic-y4m-empty-frame.y4m", Text(y4m + "FRAME\n"), "kind");
    made.Add("pic-pgm-short.pgm", Text("P5\n8000 8000\n255\n", 317, 0x40), "kind");
    made.Add("pic-ppm-short.ppm", Text("P6\n8000 8000\n255\n", 400, 0x40), "kind");
    AddBarePictures(made, log);
    AddTinyPackets(made, log);
    AddVastKinds(made, log);
    made.Add("mov-flv-sorenson-zero.flv", ZeroSparkFlv(16384, 4096), "size");
    made.Add("mov-flv-late.flv", LateVideoFlv(16000, 16000), "size");
    return made.files;
}

}  // namespace

std::vector<TinyVastFile> TinyVastFiles() {
    // Made once a process: the making takes a good part of a second.
    static const std::vector<TinyVastFile> files = MakeTinyVastFiles();
    return files;
}

}  // namespace movie_files
