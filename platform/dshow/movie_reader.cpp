// What is read of a movie file: the file opened through a descriptor of our own, its streams,
// one decoder of a stream held to the frame limit, and the packets read through. The session
// plays what this opens; the file check runs the same reading apart, in a helper process under
// limits, before the session is let near a file (CheckMovieFile). So this file depends on the
// movie libraries alone, and is built into the helper as well as into the platform.
#include "platform/dshow/movie_reader.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/dshow/movie_kinds.h"
#include "platform/win/file_cost.h"

namespace plat::detail {

int64_t ToStreamTime(const StreamDecoder& d, int64_t pts) {
    if (pts == AV_NOPTS_VALUE) return 0;
    return Av().av_rescale_q(pts - d.startPts, AVRational{d.timeBaseNum, d.timeBaseDen},
                             AVRational{1, static_cast<int>(kUnitsPerSecond)});
}

int64_t FromStreamTime(const StreamDecoder& d, int64_t time) {
    return Av().av_rescale_q(time, AVRational{1, static_cast<int>(kUnitsPerSecond)},
                             AVRational{d.timeBaseNum, d.timeBaseDen}) +
           d.startPts;
}

void FreeKeptPackets(StreamDecoder* d) {
    for (AVPacket*& p : d->kept) Av().av_packet_free(&p);
    d->kept.clear();
    d->keptSent = 0;
    d->keptBytes = 0;
    d->keepPackets = false;
}

void CloseDecoder(StreamDecoder* d) {
    FreeKeptPackets(d);
    if (d->sizeParser != nullptr) Av().av_parser_close(d->sizeParser);
    if (d->sizeReader != nullptr) Av().avcodec_free_context(&d->sizeReader);
    if (d->packet != nullptr) Av().av_packet_free(&d->packet);
    if (d->codec != nullptr) Av().avcodec_free_context(&d->codec);
    if (d->format != nullptr) Av().avformat_close_input(&d->format);
    // Our own reader: libavformat leaves it to its maker (its buffer may have been replaced).
    if (d->io != nullptr) {
        Av().av_freep(&d->io->buffer);
        Av().avio_context_free(&d->io);
    }
    if (d->fd >= 0) ::close(d->fd);
    *d = StreamDecoder{};
}

namespace {

// --- The file: read through the one door, and nothing else opened --------------------------

constexpr int kReadBlock = 32768;

// Each reader keeps its own place in the file, so that one descriptor may serve several (the
// file check's helper reads the very descriptor the session will).
int ReadFileBlock(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<StreamDecoder*>(opaque);
    for (;;) {
        const ssize_t got = ::pread(d->fd, buffer, static_cast<size_t>(size), d->position);
        if (got > 0) {
            d->position += got;
            return static_cast<int>(got);
        }
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* d = static_cast<StreamDecoder*>(opaque);
    // Known, the file's size bounds what a demuxer allocates for a packet it is told of.
    if ((whence & AVSEEK_SIZE) != 0) return d->fileBytes;
    int64_t at = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            at = d->position + offset;
            break;
        case SEEK_END:
            at = d->fileBytes + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (at < 0) return AVERROR(EINVAL);
    d->position = at;
    return at;
}

// What a demuxer would open beside the file (a playlist's entries, a sequence's other
// pictures, a URL) is refused: a movie is the one file it was opened as.
int RefuseFurtherOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// --- What is opened: movies alone -------------------------------------------------------------

// The lists libavformat and libavcodec are held to, as they take them (names joined by commas):
// the movie containers, and the decoders of the movie codecs (the one libavcodec would choose for
// each, no other).
struct MovieLists {
    std::string containers;
    std::string soundDecoders;
    std::string decoders;  // video and sound
};

const MovieLists& Lists() {
    static const MovieLists lists = [] {
        MovieLists l;
        for (const char* name : kMovieContainers) {
            if (!l.containers.empty()) l.containers += ',';
            l.containers += name;
        }
        void* at = nullptr;
        while (const AVCodec* c = Av().av_codec_iterate(&at)) {
            if (!Av().av_codec_is_decoder(c) || Av().avcodec_find_decoder(c->id) != c) continue;
            const char* codec = Av().avcodec_get_name(c->id);
            const bool sound = IsMovieSoundCodec(codec);
            if (!sound && !IsMovieVideoCodec(codec)) continue;
            if (sound)
                l.soundDecoders += (l.soundDecoders.empty() ? "" : ",") + std::string(c->name);
            l.decoders += (l.decoders.empty() ? "" : ",") + std::string(c->name);
        }
        return l;
    }();
    return lists;
}

bool IsListedDecoder(const AVCodec* codec, AVMediaType type) {
    if (codec == nullptr || Av().avcodec_find_decoder(codec->id) != codec) return false;
    const char* name = Av().avcodec_get_name(codec->id);
    return type == AVMEDIA_TYPE_VIDEO ? IsMovieVideoCodec(name) : IsMovieSoundCodec(name);
}

// The most streams a movie's container may state: a movie has a picture and a few sound and
// subtitle tracks, and each stream costs its demuxer's state whatever its codec.
constexpr int kMovieStreamsMax = 64;

// Opens the file into d->format over the descriptor; false when it is no movie. Only a movie
// container is opened: what else the libraries read (a still picture above all) is refused once
// its format is known, before any stream of it is read. The decoders the stream information may
// open are the movie sound decoders alone: no video is decoded before the session's own decoder,
// which is held to the frame limit, decodes it.
bool OpenInput(StreamDecoder* d, int fd) {
    d->fd = fd;
    d->position = 0;
    if (d->fd < 0) return false;
    struct stat st {};
    if (::fstat(d->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        CloseDecoder(d);
        return false;
    }
    d->fileBytes = static_cast<int64_t>(st.st_size);
    auto* block = static_cast<uint8_t*>(Av().av_malloc(kReadBlock));
    if (block != nullptr) {
        d->io = Av().avio_alloc_context(block, kReadBlock, 0, d, ReadFileBlock, nullptr, SeekFile);
        if (d->io == nullptr) Av().av_free(block);
    }
    if (d->io != nullptr) d->format = Av().avformat_alloc_context();
    if (d->format == nullptr) {
        CloseDecoder(d);
        return false;
    }
    d->format->pb = d->io;
    d->format->io_open = RefuseFurtherOpen;
    // A demuxer that opens a nested input of its own (a concatenation list) does not ask
    // io_open; no protocol at all is what that input may open with.
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "protocol_whitelist", "none", 0);
    Av().av_dict_set(&options, "format_whitelist", Lists().containers.c_str(), 0);
    Av().av_dict_set(&options, "codec_whitelist", Lists().soundDecoders.c_str(), 0);
    Av().av_dict_set_int(&options, "max_streams", kMovieStreamsMax, 0);
    // No name: what the file is is read from its bytes alone, the same wherever it comes from.
    const int opened = Av().avformat_open_input(&d->format, "", nullptr, &options);
    Av().av_dict_free(&options);
    if (opened < 0) {
        CloseDecoder(d);  // the format context is already freed
        return false;
    }
    return true;
}

// Whether a sound track states channels and a rate the mixer takes (unknown ones are learned by
// the stream information, and asked again before the session's decoder is made).
bool MixerTakes(const AVCodecParameters& p, bool knownOnly) {
    const int channels = p.ch_layout.nb_channels;
    const int rate = p.sample_rate;
    if (knownOnly && (channels <= 0 || rate <= 0)) return false;
    return channels <= kMovieSoundChannelsMax && (rate == 0 || rate >= kMovieSoundRateMin) &&
           rate <= kMovieSoundRateMax;
}

bool IsMovieCodecOf(const AVCodecParameters& p, AVMediaType type) {
    if (p.codec_type != type) return false;
    const char* name = Av().avcodec_get_name(p.codec_id);
    return type == AVMEDIA_TYPE_VIDEO ? IsMovieVideoCodec(name) : IsMovieSoundCodec(name);
}

// The streams kept: the first video stream of a movie codec, and the first sound stream of one
// whose channels and rate the mixer takes, each preferring the one the file marks as its
// default; -1 for none. A picture attached to the file (a cover) is no video.
int KeptStream(const AVFormatContext* format, AVMediaType type) {
    int first = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
        if (!IsMovieCodecOf(*stream->codecpar, type)) continue;
        if (type == AVMEDIA_TYPE_AUDIO && !MixerTakes(*stream->codecpar, false)) continue;
        if ((stream->disposition & AV_DISPOSITION_DEFAULT) != 0) return static_cast<int>(i);
        if (first < 0) first = static_cast<int>(i);
    }
    return first;
}

// A stream set aside while the stream information is read: neither read nor decoded, and not
// waited for (a data stream of a codec no decoder has). What it was is put back after.
struct SetAside {
    unsigned index;
    AVMediaType type;
    AVCodecID codec;
};

// Reads the file's stream information, decoding no video (OpenInput), and nothing of a stream
// not kept: every stream but the kept ones is discarded before it. A video stream whose size only
// its decoder would learn is given a placeholder meanwhile, so that libavformat does not read on
// for seconds waiting for a size that no decoder here will give it; its size stays unknown
// (0 x 0), and the session's decoder learns it from the first frame. A stream that shows only as
// the container is read (ShowLateStreams finds most before) is not decoded either.
bool FindStreamInfo(StreamDecoder* d, bool withSound) {
    AVFormatContext* format = d->format;
    d->videoIndex = KeptStream(format, AVMEDIA_TYPE_VIDEO);
    d->soundIndex = withSound ? KeptStream(format, AVMEDIA_TYPE_AUDIO) : -1;
    const unsigned count = format->nb_streams;
    std::vector<SetAside> setAside;
    for (unsigned i = 0; i < count; ++i) {
        if (static_cast<int>(i) == d->videoIndex || static_cast<int>(i) == d->soundIndex) continue;
        AVStream* stream = format->streams[i];
        stream->discard = AVDISCARD_ALL;
        setAside.push_back(SetAside{i, stream->codecpar->codec_type, stream->codecpar->codec_id});
        stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
        stream->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
    }
    std::vector<bool> placeholder(count, false);
    for (unsigned i = 0; i < count; ++i) {
        AVCodecParameters* p = format->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && p->width == 0 && p->height == 0) {
            p->width = p->height = 1;
            placeholder[i] = true;
        }
    }
    // Nor is a video decoder made at all: its own state, tens of MB for some, is allocated
    // before the whitelist is asked, but a decoder of another codec than its stream's is refused
    // at once. So every video stream is offered the raw-video decoder, which is not listed.
    format->video_codec = Av().avcodec_find_decoder(AV_CODEC_ID_RAWVIDEO);
    const int found = Av().avformat_find_stream_info(format, nullptr);
    format->video_codec = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        AVCodecParameters* p = format->streams[i]->codecpar;
        if (placeholder[i] && p->width == 1 && p->height == 1) p->width = p->height = 0;
    }
    for (const SetAside& aside : setAside) {
        AVCodecParameters* p = format->streams[aside.index]->codecpar;
        p->codec_type = aside.type;
        p->codec_id = aside.codec;
    }
    // Streams found only now (a container with no header) are not kept either.
    for (unsigned i = count; i < format->nb_streams; ++i)
        format->streams[i]->discard = AVDISCARD_ALL;
    return found >= 0;
}

// At most so many packets are read ahead to find the streams of a container with no header.
constexpr int kLateStreamPackets = 32;

// A container with no header of streams (Flash Video, MPEG program and transport streams) shows
// them only as it is read. Its first packets are read, nothing decoded, until the streams it
// announces are there (libavformat's missing_streams, where the demuxer tells it), a few at
// most; then reading starts again where it was. The stream information finds those streams
// known, and does not read on to learn the size of a video no decoder here looks at. False
// when reading cannot start again there.
bool ShowLateStreams(AVFormatContext* format) {
    if ((format->ctx_flags & AVFMTCTX_NOHEADER) == 0) return true;
    const int64_t start = Av().avio_seek(format->pb, 0, SEEK_CUR);
    AVPacket* packet = Av().av_packet_alloc();
    if (start < 0 || packet == nullptr) {
        Av().av_packet_free(&packet);
        return start >= 0;
    }
    for (int read = 0; read < kLateStreamPackets; ++read) {
        int64_t missing = 0;
        if (read > 0 && format->iformat->priv_class != nullptr &&
            Av().av_opt_get_int(format->priv_data, "missing_streams", 0, &missing) >= 0 &&
            missing == 0)
            break;
        if (Av().av_read_frame(format, packet) < 0) break;
        Av().av_packet_unref(packet);
    }
    Av().av_packet_free(&packet);
    return Av().av_seek_frame(format, -1, start, AVSEEK_FLAG_BYTE) >= 0;
}

// How many pixels of frame a file of that many bytes may state: a byte at least for each block of
// 64 x 64 pixels, as the largest blocks the movie codecs code. A frame beyond it would be made of
// little but what the decoder makes up where the file has nothing.
constexpr int64_t kFilePixelsPerByte = 64 * 64;

bool BeyondLimit(int64_t width, int64_t height, const FrameLimit& limit) {
    if (limit.fileBytes > 0 && ((width + 63) / 64) * ((height + 63) / 64) > limit.fileBytes)
        return true;
    return (limit.maxSide > 0 && (width > limit.maxSide || height > limit.maxSide)) ||
           (limit.maxPixels > 0 && width * height > limit.maxPixels);
}

// One of a frame's buffers as the decoder holds it: the buffer libavcodec made, and the count
// its bytes stand in until it is let go.
struct CountedBuffer {
    std::shared_ptr<HeldFrameBytes> count;
    AVBufferRef* made;
    int64_t bytes;
};

void LetGoOfCountedBuffer(void* opaque, uint8_t*) {
    auto* c = static_cast<CountedBuffer*>(opaque);
    c->count->held.fetch_sub(c->bytes);
    Av().av_buffer_unref(&c->made);
    delete c;
}

// Counts the frame's buffers against what its decoder may hold: each is put in a buffer of ours
// that uncounts it when the last reference to it goes, whichever thread lets it go. A frame that
// would take the decoder past its bound is let go, and the refusal is kept to be told.
int CountFrameBuffers(const std::shared_ptr<HeldFrameBytes>& count, AVFrame* frame) {
    int64_t bytes = 0;
    for (const AVBufferRef* b : frame->buf)
        bytes += b != nullptr ? static_cast<int64_t>(b->size) : 0;
    for (int i = 0; i < frame->nb_extended_buf; ++i)
        bytes += static_cast<int64_t>(frame->extended_buf[i]->size);
    const int64_t held = count->held.fetch_add(bytes) + bytes;
    if (count->most > 0 && held > count->most) {
        count->held.fetch_sub(bytes);
        count->refused = true;
        Av().av_frame_unref(frame);
        return AVERROR(ENOMEM);
    }
    const auto wrap = [&](AVBufferRef** b) {
        auto* c = new (std::nothrow) CountedBuffer{count, *b, static_cast<int64_t>((*b)->size)};
        AVBufferRef* ours =
            c != nullptr ? Av().av_buffer_create((*b)->data, (*b)->size, LetGoOfCountedBuffer, c, 0)
                         : nullptr;
        if (ours == nullptr) {
            delete c;
            return false;
        }
        bytes -= c->bytes;  // uncounted with its buffer from now on
        *b = ours;
        return true;
    };
    bool wrapped = true;
    for (AVBufferRef*& b : frame->buf)
        if (wrapped && b != nullptr) wrapped = wrap(&b);
    for (int i = 0; wrapped && i < frame->nb_extended_buf; ++i)
        wrapped = wrap(&frame->extended_buf[i]);
    if (wrapped) return 0;
    count->held.fetch_sub(bytes);  // those not wrapped
    Av().av_frame_unref(frame);
    return AVERROR(ENOMEM);
}

// The video decoder's buffers: a frame is made only at a size the limit accepts, in the first
// frame's pixel format, and within the bytes its decoder may hold. The display size is asked,
// the one the frame will be taken at; the first refused is kept. A first frame whose buffers
// pass the bound is refused as a size beyond the limit is.
int GetVideoBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
    auto* d = static_cast<StreamDecoder*>(codec->opaque);
    if (!VideoTakes(*d, codec->width, codec->height)) {
        if (d->refusedWidth == 0 && d->refusedHeight == 0) {
            d->refusedWidth = codec->width;
            d->refusedHeight = codec->height;
        }
        return AVERROR(EINVAL);
    }
    if (d->heldFormat >= 0 && frame->format != d->heldFormat) {
        if (d->refusedFormat < 0) d->refusedFormat = frame->format;
        return AVERROR(EINVAL);
    }
    const int made = Av().avcodec_default_get_buffer2(codec, frame, flags);
    if (made < 0 || d->frameBytes == nullptr) return made;
    const int counted = CountFrameBuffers(d->frameBytes, frame);
    if (counted < 0 && d->heldWidth == 0 && d->refusedWidth == 0 && d->refusedHeight == 0) {
        d->refusedWidth = codec->width;
        d->refusedHeight = codec->height;
    }
    return counted;
}

}  // namespace

bool Accepts(const FrameLimit& limit, int width, int height) {
    if (width <= 0 || height <= 0 || BeyondLimit(width, height, limit)) return false;
    return limit.accept == nullptr || limit.accept(limit.context, width, height);
}

bool VideoTakes(const StreamDecoder& d, int width, int height) {
    if (d.heldWidth > 0 && (width > d.heldWidth || height > d.heldHeight)) return false;
    return Accepts(d.limit, width, height);
}

bool VideoRefused(const StreamDecoder& d) {
    return d.refusedWidth != 0 || d.refusedHeight != 0 || d.refusedFormat >= 0 ||
           (d.frameBytes != nullptr && d.frameBytes->refused.load());
}

void HoldToFirstFrame(StreamDecoder* d, const AVFrame* frame) {
    d->heldWidth = frame->width;
    d->heldHeight = frame->height;
    d->heldFormat = frame->format;
    // Decoders weigh a frame by its coded size padded to their alignment (up to 64 pixels):
    // the first frame's, so padded, is let through, and nothing of more pixels.
    const auto padded = [](int64_t side) { return (side + 63) / 64 * 64; };
    d->heldPixels = padded(std::max(frame->width, d->codec->coded_width)) *
                    padded(std::max(frame->height, d->codec->coded_height));
    if (d->codec->max_pixels > d->heldPixels) d->codec->max_pixels = d->heldPixels;
}

bool SoundFrameKept(const StreamDecoder& d, const AVFrame* frame) {
    return frame->sample_rate == d.openedRate && frame->ch_layout.nb_channels == d.openedChannels &&
           frame->format == d.openedFormat && frame->nb_samples <= kMovieSoundFrameSamplesMax;
}

// Opens the file and reads what streams it has.
bool OpenFileStreams(StreamDecoder* d, int fd, bool withSound) {
    if (!OpenInput(d, fd)) return false;
    if (ShowLateStreams(d->format) && FindStreamInfo(d, withSound)) return true;
    CloseDecoder(d);
    return false;
}

int FindMovieStream(const StreamDecoder& d, AVMediaType type, const AVCodec** codec) {
    *codec = nullptr;
    const int kept = type == AVMEDIA_TYPE_VIDEO ? d.videoIndex : d.soundIndex;
    if (kept < 0 || kept >= static_cast<int>(d.format->nb_streams)) return -1;
    const AVCodecParameters& p = *d.format->streams[kept]->codecpar;
    if (!IsMovieCodecOf(p, type) || (type == AVMEDIA_TYPE_AUDIO && !MixerTakes(p, true))) return -1;
    const AVCodec* decoder = Av().avcodec_find_decoder(p.codec_id);
    if (!IsListedDecoder(decoder, type)) return -1;
    *codec = decoder;
    return kept;
}

// Makes d->codec, a decoder of the chosen stream; false when it cannot be made.
bool MakeCodec(StreamDecoder* d, const AVCodec* codec, AVMediaType type, const FrameLimit& limit) {
    AVStream* stream = d->format->streams[d->index];
    d->codec = Av().avcodec_alloc_context3(codec);
    if (d->codec == nullptr || Av().avcodec_parameters_to_context(d->codec, stream->codecpar) < 0) {
        return false;
    }
    // Frames the limit refuses, wherever in the stream they come, are not decoded: asked of
    // each buffer, and the pixels also checked as the decoder reads a size, before it allocates
    // anything by it.
    if (type == AVMEDIA_TYPE_VIDEO) {
        d->limit = limit;
        d->codec->opaque = d;
        d->codec->get_buffer2 = GetVideoBuffer;
        d->frameBytes = std::make_shared<HeldFrameBytes>();
        if (limit.fileBytes > 0)
            d->frameBytes->most = static_cast<int64_t>(
                FileCostBoundFor(static_cast<uint64_t>(limit.fileBytes)).memoryBytes);
        int64_t pixels = limit.fileBytes > 0 ? limit.fileBytes * kFilePixelsPerByte : 0;
        if (limit.maxPixels > 0 && (pixels == 0 || limit.maxPixels < pixels))
            pixels = limit.maxPixels;
        if (d->heldPixels > 0 && (pixels == 0 || d->heldPixels < pixels)) pixels = d->heldPixels;
        if (pixels > 0) d->codec->max_pixels = pixels;
    }
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "codec_whitelist", Lists().decoders.c_str(), 0);
    const int opened = Av().avcodec_open2(d->codec, codec, &options);
    Av().av_dict_free(&options);
    if (opened < 0) return false;
    if (type == AVMEDIA_TYPE_AUDIO) {
        // The resampler is made for these; a longer frame is refused before it is allocated.
        d->openedRate = d->codec->sample_rate;
        d->openedChannels = d->codec->ch_layout.nb_channels;
        d->openedFormat = d->codec->sample_fmt;
        d->codec->max_samples = int64_t{kMovieSoundFrameSamplesMax} * std::max(1, d->openedChannels);
    }
    return true;
}

// Makes the decoder of the file's best movie stream of that type; false when there is none.
bool OpenStreamDecoder(StreamDecoder* d, AVMediaType type, const FrameLimit& limit) {
    const AVCodec* codec = nullptr;
    d->index = FindMovieStream(*d, type, &codec);
    if (d->index < 0) return false;
    // Only the chosen stream's packets are read.
    for (unsigned i = 0; i < d->format->nb_streams; ++i) {
        if (static_cast<int>(i) != d->index) d->format->streams[i]->discard = AVDISCARD_ALL;
    }
    d->packet = Av().av_packet_alloc();
    if (d->packet == nullptr || !MakeCodec(d, codec, type, limit)) return false;
    const AVStream* stream = d->format->streams[d->index];
    if (type == AVMEDIA_TYPE_VIDEO) {
        d->sizeParser = Av().av_parser_init(stream->codecpar->codec_id);
        if (d->sizeParser != nullptr) {
            d->sizeParser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
            d->sizeReader = Av().avcodec_alloc_context3(nullptr);
            if (d->sizeReader == nullptr ||
                Av().avcodec_parameters_to_context(d->sizeReader, stream->codecpar) < 0) {
                return false;
            }
        }
    }
    d->timeBaseNum = stream->time_base.num;
    d->timeBaseDen = stream->time_base.den;
    d->startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    return true;
}

namespace {

// Whether the decoder may be given the packet: the size it states, as the codec's parser reads
// it, is one the limit accepts (or none). The first refused is kept.
bool PacketSizeAccepted(StreamDecoder* d, const AVPacket* packet) {
    if (d->sizeParser == nullptr) return true;
    uint8_t* frame = nullptr;
    int frameBytes = 0;
    Av().av_parser_parse2(d->sizeParser, d->sizeReader, &frame, &frameBytes, packet->data,
                          packet->size, packet->pts, packet->dts, packet->pos);
    // Most parsers tell the size in their own context; some set it in the codec context.
    const int width = d->sizeParser->width > 0 ? d->sizeParser->width : d->sizeReader->width;
    const int height = d->sizeParser->height > 0 ? d->sizeParser->height : d->sizeReader->height;
    if (width <= 0 || height <= 0 || VideoTakes(*d, width, height)) return true;
    d->refusedWidth = width;
    d->refusedHeight = height;
    return false;
}

// Keeps a copy of the packet for the first frame's new decoder; false, keeping nothing more,
// once the kept packets would pass their bound.
bool KeepPacket(StreamDecoder* d, const AVPacket* packet) {
    const int64_t bytes = packet != nullptr ? packet->size : 0;
    if (d->kept.size() >= kKeptPacketsMax || d->keptBytes + bytes > kKeptBytesMax) {
        d->keptOver = true;
        return false;
    }
    d->kept.push_back(packet != nullptr ? Av().av_packet_clone(packet) : nullptr);
    d->keptBytes += bytes;
    return true;
}

}  // namespace

// The next decoded frame of the stream into `frame`; false at its end or on a read error.
bool DecodeNext(StreamDecoder* d, AVFrame* frame) {
    for (;;) {
        const int r = Av().avcodec_receive_frame(d->codec, frame);
        if (r == 0 && (d->heldFormat < 0 || frame->format == d->heldFormat)) return true;
        if (r == 0) {
            // A frame made without asking for a buffer (one that is the packet's own data).
            d->refusedFormat = frame->format;
            Av().av_frame_unref(frame);
        }
        if (r != AVERROR(EAGAIN) && r != 0) {
            d->drained = true;
            return false;
        }
        if (VideoRefused(*d)) {
            d->drained = true;  // a frame was refused: nothing more is given
            return false;
        }
        if (!d->keepPackets && d->keptSent < d->kept.size()) {
            // The packets kept from the first frame, before any read after them.
            AVPacket* p = d->kept[d->keptSent];
            d->kept[d->keptSent++] = nullptr;
            Av().avcodec_send_packet(d->codec, p);
            Av().av_packet_free(&p);
            if (d->keptSent == d->kept.size()) FreeKeptPackets(d);
            continue;
        }
        if (d->demuxDone) {
            d->drained = true;  // the decoder was told the packets ended and still wants more
            return false;
        }
        const int read = Av().av_read_frame(d->format, d->packet);
        if (read < 0) {
            d->demuxDone = true;
            Av().avcodec_send_packet(d->codec, nullptr);
            if (d->keepPackets) KeepPacket(d, nullptr);
            continue;
        }
        if (d->packet->stream_index == d->index && PacketSizeAccepted(d, d->packet)) {
            if (d->keepPackets && !KeepPacket(d, d->packet)) {
                // A first frame this far in is none: the stream ends here.
                Av().av_packet_unref(d->packet);
                d->drained = true;
                return false;
            }
            const int sent = Av().avcodec_send_packet(d->codec, d->packet);
            // A size the decoder took from the packet and refused before it asked for a buffer:
            // one it set, or one of more pixels than it may have, which leaves it with none
            // (told as -1 x -1, unknown).
            const int width = d->codec->width, height = d->codec->height;
            const bool unset = sent < 0 && (width == 0 || height == 0);
            if (d->heldWidth > 0 && (unset || !VideoTakes(*d, width, height))) {
                d->refusedWidth = unset ? -1 : width;
                d->refusedHeight = unset ? -1 : height;
            }
        }
        Av().av_packet_unref(d->packet);
    }
}

void SeekDecoder(StreamDecoder* d, int64_t time) {
    FreeKeptPackets(d);
    Av().av_seek_frame(d->format, d->index, FromStreamTime(*d, time), AVSEEK_FLAG_BACKWARD);
    Av().avcodec_flush_buffers(d->codec);
    d->demuxDone = false;
    d->drained = false;
    // Frames before the refused one may play again.
    d->refusedWidth = d->refusedHeight = 0;
    d->refusedFormat = -1;
    if (d->frameBytes != nullptr) d->frameBytes->refused = false;
}

// The last guard over the movie libraries: no single allocation of theirs is larger than one
// frame at the largest limit a session was given, four bytes a pixel with an eighth more for the
// rows and edges decoders pad a frame with; never below 64 MB, what their own buffers may need
// (a file's probe, its largest packets). The cap is the whole process's, so it only grows.
void HoldLibraryAllocations(const FrameLimit& limit) {
    int64_t pixels = limit.maxPixels;
    if (pixels <= 0 && limit.maxSide > 0) pixels = limit.maxSide * limit.maxSide;
    if (pixels <= 0) return;
    constexpr int64_t kLeast = int64_t{64} << 20;
    const int64_t bytes = std::max(kLeast, pixels * 4 + pixels / 2);
    static std::mutex held;
    static int64_t cap = 0;
    std::lock_guard<std::mutex> lock(held);
    if (bytes <= cap) return;
    cap = bytes;
    Av().av_max_alloc(static_cast<size_t>(bytes));
}

namespace {

// What the check decodes: as many frames as a movie shows in a second or so, where a decoder's
// state and pool of frames have grown to what they keep; as much sound.
constexpr int kCheckedVideoFrames = 32;
constexpr int kCheckedSoundFrames = 64;

// The most bytes a pixel of a movie codec's frame takes (4:4:4 at 16 bits, 6, with its padding).
constexpr int64_t kFrameBytesPerPixelMost = 8;

// The memory this process may still take as data, under its limit (the file check's reading);
// -1 when it has no limit.
int64_t DataRoomLeft() {
    rlimit data{};
    if (getrlimit(RLIMIT_DATA, &data) != 0 || data.rlim_cur == RLIM_INFINITY) return -1;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
        found = std::sscanf(line, "VmData: %llu kB", &kilobytes) == 1;
    std::fclose(status);
    const auto held = static_cast<int64_t>(kilobytes * 1024);
    const auto most = static_cast<int64_t>(std::min<rlim_t>(data.rlim_cur, INT64_MAX));
    return found && held < most ? most - held : 0;
}

// The video as the session opens it (OpenSession): its stated size, its decoder, its first frame
// decoded with every error checked and its packets kept, then more frames, where they could
// show a cost: what a decoder keeps of its frames (its references, its pool) is told by decoding
// them, but no more of them can be kept than are decoded, none larger than the first (the
// decoder is held to it). So where so many of the first frame's size fit, at the widest pixels,
// in the memory the reading has left, decoding them would tell nothing and they are not decoded
// (a large movie's reading costs little more than reading its packets). Whether it shows.
bool CheckVideo(StreamDecoder* video, const FrameLimit& limit, AVFrame* frame) {
    const AVCodec* codec = nullptr;
    const int stated = FindMovieStream(*video, AVMEDIA_TYPE_VIDEO, &codec);
    if (stated < 0) return false;
    const AVCodecParameters& p = *video->format->streams[stated]->codecpar;
    if ((p.width != 0 || p.height != 0) && !Accepts(limit, p.width, p.height)) return false;
    if (!OpenStreamDecoder(video, AVMEDIA_TYPE_VIDEO, limit)) return false;
    video->codec->err_recognition |= AV_EF_EXPLODE;
    video->keepPackets = true;
    const bool shows = DecodeNext(video, frame);
    if (shows) HoldToFirstFrame(video, frame);
    video->keepPackets = false;
    FreeKeptPackets(video);
    video->codec->err_recognition &= ~AV_EF_EXPLODE;
    const int64_t room = DataRoomLeft();
    const bool fits =
        room < 0 || video->heldPixels * kFrameBytesPerPixelMost * kCheckedVideoFrames <= room;
    for (int i = 1; shows && !fits && i < kCheckedVideoFrames; ++i) {
        Av().av_frame_unref(frame);
        if (!DecodeNext(video, frame)) break;
    }
    Av().av_frame_unref(frame);
    return shows;
}

// Every packet of the streams a session keeps, read on to the end from where the reader is; the
// sound's first frames decoded on the way (as the session's own sound decoder would, by the same
// stream's parameters), when `sound` has a decoder.
void ReadThrough(StreamDecoder* reader, StreamDecoder* sound, AVFrame* frame) {
    AVFormatContext* format = reader->format;
    for (const int kept : {reader->videoIndex, reader->soundIndex}) {
        if (kept >= 0 && kept < static_cast<int>(format->nb_streams))
            format->streams[kept]->discard = AVDISCARD_DEFAULT;
    }
    int soundFrames = 0;
    AVPacket* packet = Av().av_packet_alloc();
    while (packet != nullptr && Av().av_read_frame(format, packet) >= 0) {
        if (sound->codec != nullptr && packet->stream_index == sound->index &&
            soundFrames < kCheckedSoundFrames) {
            Av().avcodec_send_packet(sound->codec, packet);
            while (soundFrames < kCheckedSoundFrames &&
                   Av().avcodec_receive_frame(sound->codec, frame) == 0) {
                // As the session: a frame its resampler is not made for ends the sound.
                soundFrames = SoundFrameKept(*sound, frame) ? soundFrames + 1 : kCheckedSoundFrames;
                Av().av_frame_unref(frame);
            }
        }
        Av().av_packet_unref(packet);
    }
    Av().av_packet_free(&packet);
}

}  // namespace

bool PrepareMovieReading() {
    if (LoadAvFunctions() == nullptr) return false;
    Av().av_log_set_level(AV_LOG_QUIET);
    Lists();
    return true;
}

int CheckMovieFile(int fd, const FrameLimit& given, bool withSound) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    FrameLimit limit = given;
    limit.fileBytes = static_cast<int64_t>(st.st_size);
    HoldLibraryAllocations(limit);
    StreamDecoder video;
    if (!OpenFileStreams(&video, ::dup(fd), withSound)) return 1;
    AVFrame* frame = Av().av_frame_alloc();
    if (frame == nullptr) {
        CloseDecoder(&video);
        return 1;
    }
    // As the session, the sound of a movie whose video shows, by a decoder of its own over the
    // video's reader, which then reads the rest of the file.
    StreamDecoder sound;
    if (CheckVideo(&video, limit, frame) && withSound) {
        const AVCodec* codec = nullptr;
        sound.index = FindMovieStream(video, AVMEDIA_TYPE_AUDIO, &codec);
        sound.format = video.format;  // borrowed: let go of before the decoder is closed
        if (sound.index >= 0 && !MakeCodec(&sound, codec, AVMEDIA_TYPE_AUDIO, limit) &&
            sound.codec != nullptr) {
            Av().avcodec_free_context(&sound.codec);
        }
        sound.format = nullptr;
    }
    ReadThrough(&video, &sound, frame);
    Av().av_frame_free(&frame);
    CloseDecoder(&sound);
    CloseDecoder(&video);
    return 0;
}

}  // namespace plat::detail
