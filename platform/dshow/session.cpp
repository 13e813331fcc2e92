// The playback session over FFmpeg: the file's video decoded on demand and converted into
// surfaces, its sound decoded and resampled ahead of the mixer by a feeder thread, and the
// stream clock on the platform clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/dshow/av_library.h"
#include "platform/dshow/internal.h"
#include "platform/dshow/movie_kinds.h"
#include "platform/dsound/dsound.h"
#include "platform/win/file.h"
#include "platform/win/time.h"

namespace plat::detail {
namespace {

constexpr int64_t kUnitsPerSecond = 10000000;  // stream time: 100 ns

STREAM_TIME ToStreamTime(const StreamDecoder& d, int64_t pts) {
    if (pts == AV_NOPTS_VALUE) return 0;
    return Av().av_rescale_q(pts - d.startPts, AVRational{d.timeBaseNum, d.timeBaseDen},
                             AVRational{1, static_cast<int>(kUnitsPerSecond)});
}

int64_t FromStreamTime(const StreamDecoder& d, STREAM_TIME time) {
    return Av().av_rescale_q(time, AVRational{1, static_cast<int>(kUnitsPerSecond)},
                             AVRational{d.timeBaseNum, d.timeBaseDen}) +
           d.startPts;
}

void FreeKeptPackets(StreamDecoder* d) {
    for (AVPacket*& p : d->kept) Av().av_packet_free(&p);
    d->kept.clear();
    d->keptSent = 0;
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

// --- The file: read through the one door, and nothing else opened --------------------------

constexpr int kReadBlock = 32768;

int ReadFileBlock(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<StreamDecoder*>(opaque)->fd;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
        if (got > 0) return static_cast<int>(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<StreamDecoder*>(opaque)->fd;
    if ((whence & AVSEEK_SIZE) != 0) {
        // Known, the file's size bounds what a demuxer allocates for a packet it is told of.
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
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

// Opens the file into d->format over a descriptor of our own; false when it is no movie. Only a
// movie container is opened: what else the libraries read (a still picture above all) is refused
// once its format is known, before any stream of it is read. The decoders the stream information
// may open are the movie sound decoders alone: no video is decoded before the session's own
// decoder, which is held to the frame limit, decodes it.
bool OpenInput(StreamDecoder* d, const char* path) {
    d->fd = OpenRegularFile(path, O_RDONLY);
    if (d->fd < 0) return false;
    struct stat st {};
    if (::fstat(d->fd, &st) == 0) d->fileBytes = static_cast<int64_t>(st.st_size);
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
    const int opened = Av().avformat_open_input(&d->format, path, nullptr, &options);
    Av().av_dict_free(&options);
    if (opened < 0) {
        CloseDecoder(d);  // the format context is already freed
        return false;
    }
    return true;
}

// Reads the file's stream information, decoding no video (OpenInput). A video stream whose size
// only its decoder would learn is given a placeholder meanwhile, so that libavformat does not read
// on for seconds waiting for a size that no decoder here will give it; its size stays unknown
// (0 x 0), and the session's decoder learns it from the first frame. A stream that shows only as
// the container is read (ShowLateStreams finds most before) is not decoded either.
bool FindStreamInfo(AVFormatContext* format) {
    const unsigned count = format->nb_streams;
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

// Opens the file and reads what streams it has.
bool OpenFileStreams(StreamDecoder* d, const char* path) {
    if (!OpenInput(d, path)) return false;
    if (ShowLateStreams(d->format) && FindStreamInfo(d->format)) return true;
    CloseDecoder(d);
    return false;
}

// The best stream of that type whose codec is a movie codec, with its decoder; -1 for none.
int FindMovieStream(AVFormatContext* format, AVMediaType type, const AVCodec** codec) {
    const int best = Av().av_find_best_stream(format, type, -1, -1, codec, 0);
    if (best >= 0 && IsListedDecoder(*codec, type)) return best;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type != type) continue;
        const int other = Av().av_find_best_stream(format, type, static_cast<int>(i), -1, codec, 0);
        if (other >= 0 && IsListedDecoder(*codec, type)) return other;
    }
    *codec = nullptr;
    return -1;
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

bool Accepts(const FrameLimit& limit, int width, int height) {
    if (width <= 0 || height <= 0 || BeyondLimit(width, height, limit)) return false;
    return limit.accept == nullptr || limit.accept(limit.context, width, height);
}

// The video decoder's buffers: a frame is made only at a size the limit accepts. The display
// size is asked, the one the frame will be taken at; the first refused is kept.
int GetVideoBuffer(AVCodecContext* codec, AVFrame* frame, int flags) {
    auto* d = static_cast<StreamDecoder*>(codec->opaque);
    if (!Accepts(d->limit, codec->width, codec->height)) {
        if (d->refusedWidth == 0 && d->refusedHeight == 0) {
            d->refusedWidth = codec->width;
            d->refusedHeight = codec->height;
        }
        return AVERROR(EINVAL);
    }
    return Av().avcodec_default_get_buffer2(codec, frame, flags);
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
        int64_t pixels = limit.fileBytes > 0 ? limit.fileBytes * kFilePixelsPerByte : 0;
        if (limit.maxPixels > 0 && (pixels == 0 || limit.maxPixels < pixels))
            pixels = limit.maxPixels;
        if (pixels > 0) d->codec->max_pixels = pixels;
    }
    AVDictionary* options = nullptr;
    Av().av_dict_set(&options, "codec_whitelist", Lists().decoders.c_str(), 0);
    const int opened = Av().avcodec_open2(d->codec, codec, &options);
    Av().av_dict_free(&options);
    return opened >= 0;
}

// Makes the decoder of the file's best movie stream of that type; false when there is none.
bool OpenStreamDecoder(StreamDecoder* d, AVMediaType type, const FrameLimit& limit) {
    const AVCodec* codec = nullptr;
    d->index = FindMovieStream(d->format, type, &codec);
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
    if (width <= 0 || height <= 0 || Accepts(d->limit, width, height)) return true;
    d->refusedWidth = width;
    d->refusedHeight = height;
    return false;
}

// The next decoded frame of the stream into `frame`; false at its end or on a read error.
bool DecodeNext(StreamDecoder* d, AVFrame* frame) {
    for (;;) {
        const int r = Av().avcodec_receive_frame(d->codec, frame);
        if (r == 0) return true;
        if (r != AVERROR(EAGAIN)) {
            d->drained = true;
            return false;
        }
        if (d->refusedWidth != 0 || d->refusedHeight != 0) {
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
            if (d->keepPackets) d->kept.push_back(nullptr);
            continue;
        }
        if (d->packet->stream_index == d->index && PacketSizeAccepted(d, d->packet)) {
            Av().avcodec_send_packet(d->codec, d->packet);
            if (d->keepPackets) d->kept.push_back(Av().av_packet_clone(d->packet));
        }
        Av().av_packet_unref(d->packet);
    }
}

void SeekDecoder(StreamDecoder* d, STREAM_TIME time) {
    FreeKeptPackets(d);
    Av().av_seek_frame(d->format, d->index, FromStreamTime(*d, time), AVSEEK_FLAG_BACKWARD);
    Av().avcodec_flush_buffers(d->codec);
    d->demuxDone = false;
    d->drained = false;
    d->refusedWidth = d->refusedHeight = 0;  // frames before the refused one may play again
}

// Decodes into the pending frame; passes over frames that end before the seek target.
bool DecodeInto(MediaSession* s, PendingFrame* p) {
    for (;;) {
        if (!DecodeNext(&s->video, p->frame)) {
            p->valid = false;
            return false;
        }
        p->time = ToStreamTime(s->video, p->frame->best_effort_timestamp);
        if (s->seekTarget >= 0 && p->time + s->frameDuration <= s->seekTarget) {
            Av().av_frame_unref(p->frame);
            continue;
        }
        s->seekTarget = -1;
        p->valid = true;
        return true;
    }
}

// A first frame of up to this share of the limit's pixels is kept for its first showing; a larger
// one is let go once it is checked (DecodeFirstFrame).
constexpr int64_t kKeptFirstFrameShare = 16;

// Decodes the first frame, held to every check the decoder has: a movie whose first frame cannot
// be decoded whole (no frame data, cut short, damaged) shows nothing, rather than a frame of its
// stated size made of nothing. Its size becomes the session's; false when there is none or it is
// refused. A frame large against the limit is not kept: it is let go with the decoder that made
// it (whose pool of frames would keep its memory), so that it is not held beside the surface,
// the image and the graph its caller makes of that size; a new decoder is given the packets it
// came from again, and decodes it once more when it is first asked for. A smaller one is kept
// in `ahead`: decoding it again would cost more than holding it.
bool DecodeFirstFrame(MediaSession* s) {
    StreamDecoder& d = s->video;
    const int recognition = d.codec->err_recognition;
    d.codec->err_recognition |= AV_EF_EXPLODE;
    d.keepPackets = true;
    const bool got = DecodeInto(s, &s->ahead);
    d.keepPackets = false;
    d.codec->err_recognition = recognition;  // later frames are shown as well as they decode
    if (!got) return false;
    const AVFrame* f = s->ahead.frame;
    if (!Accepts(s->limit, f->width, f->height)) {
        // A frame made without asking for a buffer (one that is the packet's own data).
        d.refusedWidth = f->width;
        d.refusedHeight = f->height;
        return false;
    }
    s->width = f->width;
    s->height = f->height;
    if (s->limit.maxPixels <= 0 ||
        int64_t{f->width} * f->height * kKeptFirstFrameShare <= s->limit.maxPixels) {
        FreeKeptPackets(&d);
        return true;
    }
    Av().av_frame_unref(s->ahead.frame);
    s->ahead.valid = false;
    const AVCodec* codec = d.codec->codec;
    Av().avcodec_free_context(&d.codec);
    d.drained = false;
    return MakeCodec(&d, codec, AVMEDIA_TYPE_VIDEO, s->limit);
}

// --- Sound -------------------------------------------------------------------------------------

using SoundTrack = MediaSession::SoundTrack;

// How far ahead the track is decoded, and the level below which the feeder tops it up.
constexpr size_t kSoundAheadFrames = kMixerRate / 2;
constexpr size_t kSoundRefillFrames = kMixerRate / 4;

// Frames in the ring not yet mixed; the caller holds ringMutex.
size_t RingFrames(const SoundTrack& t) {
    return (t.ring.size() - t.ringRead) / kMixerChannels;
}

// Decodes and resamples one more frame of sound onto the end of `out`; false at the end.
// The caller holds decodeMutex.
bool DecodeSound(SoundTrack* t, AVFrame* frame, std::vector<int16_t>* out) {
    if (!DecodeNext(&t->audio, frame)) return false;
    const int outFrames = Av().swr_get_out_samples(t->resampler, frame->nb_samples);
    if (outFrames <= 0) {
        Av().av_frame_unref(frame);
        return true;
    }
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(outFrames) * kMixerChannels);
    auto* dest = reinterpret_cast<uint8_t*>(out->data() + at);
    const int got =
        Av().swr_convert(t->resampler, &dest, outFrames,
                         const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    const STREAM_TIME start = ToStreamTime(t->audio, frame->best_effort_timestamp);
    Av().av_frame_unref(frame);
    const size_t frames = got > 0 ? static_cast<size_t>(got) : 0;
    size_t skip = 0;
    if (frames > 0 && t->dropUntil >= 0) {
        // After a seek the sound starts at the asked time, not at the packet before it.
        if (start < t->dropUntil) {
            skip = static_cast<size_t>((t->dropUntil - start) * kMixerRate / kUnitsPerSecond);
        }
        t->dropUntil = -1;
    }
    skip = std::min(skip, frames);
    std::copy(out->begin() + static_cast<ptrdiff_t>(at + skip * kMixerChannels),
              out->begin() + static_cast<ptrdiff_t>(at + frames * kMixerChannels),
              out->begin() + static_cast<ptrdiff_t>(at));
    out->resize(at + (frames - skip) * kMixerChannels);
    return true;
}

// Decodes until the ring holds kSoundAheadFrames or the track ends. The caller holds
// decodeMutex; the ring's lock is taken only to look and to append, never across a decode.
void TopUpSound(SoundTrack* t) {
    if (t->audio.codec == nullptr) return;
    AVFrame* frame = Av().av_frame_alloc();
    if (frame == nullptr) return;
    std::vector<int16_t> decoded;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(t->ringMutex);
            if (t->ended || t->quit || RingFrames(*t) >= kSoundAheadFrames) break;
        }
        decoded.clear();
        const bool more = DecodeSound(t, frame, &decoded);
        std::lock_guard<std::mutex> lock(t->ringMutex);
        t->ring.erase(t->ring.begin(), t->ring.begin() + static_cast<ptrdiff_t>(t->ringRead));
        t->ringRead = 0;
        t->ring.insert(t->ring.end(), decoded.begin(), decoded.end());
        if (!more) t->ended = true;
    }
    Av().av_frame_free(&frame);
}

// The session's feeder thread: tops the ring up whenever the mixer has drawn it low.
void FeedSound(SoundTrack* t) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(t->ringMutex);
            t->wanted.wait(lock, [t] {
                return t->quit || (!t->ended && RingFrames(*t) < kSoundRefillFrames);
            });
            if (t->quit) return;
        }
        std::lock_guard<std::mutex> decode(t->decodeMutex);
        TopUpSound(t);
    }
}

// The pulled source: runs on the mixing thread with the mixer held, so it only copies.
void FillSound(void* context, int16_t* out, int frames) {
    SoundTrack& t = static_cast<MediaSession*>(context)->sound;
    const size_t wanted = static_cast<size_t>(frames) * kMixerChannels;
    size_t have = 0;
    std::lock_guard<std::mutex> lock(t.ringMutex);
    if (t.running) {
        have = std::min(wanted, t.ring.size() - t.ringRead);
        std::copy_n(t.ring.begin() + static_cast<ptrdiff_t>(t.ringRead), have, out);
        t.ringRead += have;
        if (!t.ended && RingFrames(t) < kSoundRefillFrames) t.wanted.notify_one();
    }
    std::fill(out + have, out + wanted, int16_t{0});
}

void CloseSound(SoundTrack* t) {
    {
        std::lock_guard<std::mutex> decode(t->decodeMutex);
        Av().swr_free(&t->resampler);
        CloseDecoder(&t->audio);
        t->dropUntil = -1;
    }
    std::lock_guard<std::mutex> lock(t->ringMutex);
    t->ring.clear();
    t->ringRead = 0;
    t->running = false;
    t->ended = false;
    t->quit = false;
}

bool OpenSoundDecoder(SoundTrack* t, const char* path, const FrameLimit& limit) {
    if (!OpenFileStreams(&t->audio, path) ||
        !OpenStreamDecoder(&t->audio, AVMEDIA_TYPE_AUDIO, limit)) {
        CloseDecoder(&t->audio);
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (Av().swr_alloc_set_opts2(&t->resampler, &stereo, AV_SAMPLE_FMT_S16, kMixerRate,
                                 &t->audio.codec->ch_layout, t->audio.codec->sample_fmt,
                                 t->audio.codec->sample_rate, 0, nullptr) < 0 ||
        Av().swr_init(t->resampler) < 0) {
        Av().swr_free(&t->resampler);
        CloseDecoder(&t->audio);
        return false;
    }
    return true;
}

// The sound track joins the mixer with a feeder of its own. No session lock is held across
// the mixer's calls: the mixing thread takes the mixer's lock and then the ring's.
void OpenSound(MediaSession* s, const char* path) {
    SoundTrack& t = s->sound;
    if (!OpenSoundDecoder(&t, path, s->limit)) return;
    t.ring.reserve((kSoundAheadFrames * 2) * kMixerChannels);
    t.pulledSource = AddPulledSource(FillSound, s);
    if (t.pulledSource == 0) {
        CloseSound(&t);  // no sound device: the movie plays silent
        return;
    }
    try {
        t.feeder = std::thread(FeedSound, &t);
    } catch (const std::system_error&) {
        RemovePulledSource(t.pulledSource);
        t.pulledSource = 0;
        CloseSound(&t);
    }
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

}  // namespace

STREAM_TIME MediaSession::Now() const {
    if (!running) return base;
    return base + static_cast<STREAM_TIME>(GetMicrosecondClock() - runStartMicroseconds) * 10;
}

bool OpenSession(MediaSession* s, const char* path, bool withSound, FrameLimit limit) {
    CloseSession(s);
    if (LoadAvFunctions() == nullptr) return false;
    // A file that is no movie is an answer here, not something to print. Set once, before any
    // feeder thread can be logging.
    static std::once_flag quiet;
    std::call_once(quiet, [] { Av().av_log_set_level(AV_LOG_QUIET); });
    HoldLibraryAllocations(limit);
    StreamDecoder& video = s->video;
    if (!OpenFileStreams(&video, path)) return false;
    limit.fileBytes = video.fileBytes;
    s->limit = limit;
    const AVFormatContext* format = video.format;
    s->stopPosition = format->duration != AV_NOPTS_VALUE
                          ? Av().av_rescale(format->duration, kUnitsPerSecond, AV_TIME_BASE)
                          : 0;
    const AVCodec* codec = nullptr;
    const int stated = FindMovieStream(video.format, AVMEDIA_TYPE_VIDEO, &codec);
    const int statedWidth = stated >= 0 ? format->streams[stated]->codecpar->width : 0;
    const int statedHeight = stated >= 0 ? format->streams[stated]->codecpar->height : 0;
    if ((statedWidth != 0 || statedHeight != 0) && !Accepts(limit, statedWidth, statedHeight)) {
        // Its size is told, and no decoder is made for it.
        s->width = statedWidth;
        s->height = statedHeight;
        s->frameRefused = true;
        CloseDecoder(&video);
    } else if (stated < 0 || !OpenStreamDecoder(&video, AVMEDIA_TYPE_VIDEO, limit)) {
        CloseDecoder(&video);  // no movie video to show
    } else {
        AVStream* stream = video.format->streams[video.index];
        AVRational rate =
            stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
        s->frameDuration = Av().av_rescale(kUnitsPerSecond, rate.den, rate.num);
        s->ahead.frame = Av().av_frame_alloc();
        s->after.frame = Av().av_frame_alloc();
        if (s->ahead.frame == nullptr || s->after.frame == nullptr || !DecodeFirstFrame(s)) {
            // Its size is told when it was refused; otherwise the file has no video to show.
            s->width = video.refusedWidth;
            s->height = video.refusedHeight;
            s->frameRefused = s->width != 0 || s->height != 0;
            CloseDecoder(&video);
            Av().av_frame_free(&s->ahead.frame);
            Av().av_frame_free(&s->after.frame);
            s->ahead = PendingFrame{};
        }
    }
    // A file with no video to show is no movie to its caller: its sound is not opened.
    if (withSound && video.codec != nullptr) OpenSound(s, path);
    s->open = true;
    s->running = false;
    s->base = 0;
    return true;
}

void CloseSession(MediaSession* s) {
    SoundTrack& t = s->sound;
    // Out of the mix first: when this returns the mixer no longer reads the ring.
    if (t.pulledSource != 0) {
        RemovePulledSource(t.pulledSource);
        t.pulledSource = 0;
    }
    if (t.feeder.joinable()) {
        {
            std::lock_guard<std::mutex> lock(t.ringMutex);
            t.quit = true;
        }
        t.wanted.notify_one();
        t.feeder.join();
    }
    CloseSound(&t);
    CloseDecoder(&s->video);
    Av().av_frame_free(&s->ahead.frame);
    Av().av_frame_free(&s->after.frame);
    s->ahead = PendingFrame{};
    s->after = PendingFrame{};
    Av().sws_freeContext(s->scaler);
    s->scaler = nullptr;
    s->width = s->height = 0;
    s->frameRefused = false;
    s->open = false;
    s->running = false;
}

void RunSession(MediaSession* s) {
    if (!s->running) {
        s->runStartMicroseconds = GetMicrosecondClock();
        s->running = true;
    }
    SoundTrack& t = s->sound;
    {
        std::lock_guard<std::mutex> lock(t.ringMutex);
        t.running = true;
    }
    // The first moments are at hand before the mixer asks, whatever the feeder is doing.
    std::lock_guard<std::mutex> decode(t.decodeMutex);
    TopUpSound(&t);
}

void PauseSession(MediaSession* s) {
    if (s->running) {
        s->base = s->Now();
        s->running = false;
    }
    std::lock_guard<std::mutex> lock(s->sound.ringMutex);
    s->sound.running = false;
}

void SeekSession(MediaSession* s, STREAM_TIME time) {
    if (time < 0) time = 0;
    s->base = time;
    s->runStartMicroseconds = GetMicrosecondClock();
    if (s->video.codec != nullptr) {
        SeekDecoder(&s->video, time);
        s->ahead.valid = s->after.valid = false;
        Av().av_frame_unref(s->ahead.frame);
        Av().av_frame_unref(s->after.frame);
        s->seekTarget = time;
    }
    // The sound is sought here, on the caller's thread, and decoded ahead from the new place
    // before the mixer can ask for it.
    SoundTrack& t = s->sound;
    std::lock_guard<std::mutex> decode(t.decodeMutex);
    if (t.audio.codec == nullptr) return;
    SeekDecoder(&t.audio, time);
    Av().swr_init(t.resampler);
    t.dropUntil = time;
    {
        std::lock_guard<std::mutex> lock(t.ringMutex);
        t.ring.clear();
        t.ringRead = 0;
        t.ended = false;
    }
    TopUpSound(&t);
}

bool FillAhead(MediaSession* s) {
    if (s->video.codec == nullptr) return false;
    if (s->ahead.valid) return true;
    if (s->after.valid) {
        std::swap(s->ahead, s->after);
        s->after.valid = false;
        return true;
    }
    return DecodeInto(s, &s->ahead);
}

void SkipSuperseded(MediaSession* s, STREAM_TIME now) {
    for (;;) {
        if (!s->after.valid && !DecodeInto(s, &s->after)) return;
        if (s->after.time > now) return;
        Av().av_frame_unref(s->ahead.frame);
        std::swap(s->ahead, s->after);
        s->after.valid = false;
    }
}

int PixelFormatForSurface(const DDPixelFormat& f) {
    if ((f.flags & DDPF_RGB) == 0) return -1;
    switch (f.rgbBitCount) {
        case 32:
            if (f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF)
                return AV_PIX_FMT_BGR0;
            if (f.redMask == 0xFF && f.greenMask == 0xFF00 && f.blueMask == 0xFF0000)
                return AV_PIX_FMT_RGB0;
            return -1;
        case 24:
            if (f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF)
                return AV_PIX_FMT_BGR24;
            if (f.redMask == 0xFF && f.greenMask == 0xFF00 && f.blueMask == 0xFF0000)
                return AV_PIX_FMT_RGB24;
            return -1;
        case 16:
            if (f.redMask == 0xF800 && f.greenMask == 0x7E0 && f.blueMask == 0x1F)
                return AV_PIX_FMT_RGB565LE;
            if (f.redMask == 0x7C00 && f.greenMask == 0x3E0 && f.blueMask == 0x1F)
                return AV_PIX_FMT_RGB555LE;
            return -1;
        default:
            return -1;
    }
}

HRESULT ConvertAhead(MediaSession* s, DirectDrawSurface* surface, const RECT& rect) {
    AVFrame* frame = s->ahead.frame;
    const int format = PixelFormatForSurface(surface->Format());
    if (format < 0) return MS_E_INCOMPATIBLE;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    const HRESULT locked = surface->Lock(&rect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (DDFailed(locked)) return locked;
    // Full chroma interpolation exists for the 24- and 32-bit outputs only.
    const int flags = SWS_POINT | SWS_ACCURATE_RND |
                      (surface->Format().rgbBitCount >= 24 ? SWS_FULL_CHR_H_INT : 0);
    const int w = std::min<int>(rect.right - rect.left, frame->width);
    const int h = std::min<int>(rect.bottom - rect.top, frame->height);
    s->scaler = Av().sws_getCachedContext(
        s->scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
        static_cast<AVPixelFormat>(format), flags, nullptr, nullptr, nullptr);
    HRESULT result = S_OK;
    if (s->scaler == nullptr) {
        result = E_FAIL;
    } else {
        uint8_t* planes[4] = {static_cast<uint8_t*>(desc.lpSurface), nullptr, nullptr, nullptr};
        int pitches[4] = {desc.lPitch, 0, 0, 0};
        Av().sws_scale(s->scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    }
    surface->Unlock(&rect);
    // The frame is shown; the one behind it comes next.
    Av().av_frame_unref(frame);
    s->ahead.valid = false;
    if (s->after.valid) {
        std::swap(s->ahead, s->after);
        s->after.valid = false;
    }
    return result;
}

void PollSamples(MediaSession* s) {
    // A copy: completing a sample may not add or remove samples, but stay safe if it did.
    const std::vector<DirectDrawStreamSample*> samples = s->samples;
    for (DirectDrawStreamSample* sample : samples) sample->Poll();
}

}  // namespace plat::detail
