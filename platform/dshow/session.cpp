// The playback session over FFmpeg: the file's video decoded on demand and converted into
// surfaces, its sound decoded and resampled ahead of the mixer by a feeder thread, and the
// stream clock on the platform clock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/check/check.h"
#include "platform/dshow/av_library.h"
#include "platform/dshow/internal.h"
#include "platform/dsound/dsound.h"
#include "platform/win/file.h"
#include "platform/win/time.h"

namespace plat::detail {
namespace {

// Keeps the word on why the video or the sound ended early, for the caller to take.
void NoteEarlyEnd(MediaSession* s, const std::string& text) {
    std::lock_guard<std::mutex> lock(s->noteMutex);
    s->note = text;
}

// Why the video ended at a frame it refused, after its first: a frame grown, one of another
// pixel format, or frames past what its decoder may hold for a file of its size.
std::string VideoEndNote(const StreamDecoder& d) {
    const std::string first = std::to_string(d.heldWidth) + " x " + std::to_string(d.heldHeight);
    if (d.refusedWidth < 0) return "its video ends where a frame grows past its first's " + first;
    if (d.refusedWidth != 0 || d.refusedHeight != 0)
        return "its video ends where a frame grows from " + first + " to " +
               std::to_string(d.refusedWidth) + " x " + std::to_string(d.refusedHeight);
    if (d.refusedFormat >= 0) {
        const auto name = [](int format) {
            const char* n = Av().av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
            return std::string(n != nullptr ? n : "unknown");
        };
        return "its video ends where a frame of " + name(d.refusedFormat) +
               " pixels follows those of " + name(d.heldFormat);
    }
    const uint64_t most = static_cast<uint64_t>(d.frameBytes->most);
    return "its video ends where its frames would hold more than the " +
           std::to_string((most + (1u << 20) - 1) >> 20) + " MB of memory a file of its size may";
}

// Decodes into the pending frame; passes over frames that end before the seek target.
bool DecodeInto(MediaSession* s, PendingFrame* p) {
    for (;;) {
        if (!DecodeNext(&s->video, p->frame)) {
            p->valid = false;
            const StreamDecoder& d = s->video;
            if (d.heldWidth > 0 && VideoRefused(d) && !s->videoCut) {
                s->videoCut = true;
                NoteEarlyEnd(s, VideoEndNote(d));
            }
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
    HoldToFirstFrame(&d, f);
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

// Sound is converted at most this many frames at a time, however many one decoded frame holds:
// the rest waits in the resampler for the next call.
constexpr int kSoundPieceFrames = 4096;

// Decodes and resamples more sound onto the end of `out`, a piece at most: what the resampler
// still holds of the last frame first, then another frame; false at the end. The caller holds
// decodeMutex.
bool DecodeSound(MediaSession* s, AVFrame* frame, std::vector<int16_t>* out) {
    SoundTrack* t = &s->sound;
    const uint8_t** input = nullptr;
    int inputFrames = 0;
    STREAM_TIME start = t->nextTime;
    if (!t->resamplerFull) {
        if (!DecodeNext(&t->audio, frame)) return false;
        if (!SoundFrameKept(t->audio, frame)) {
            // The resampler would read planes and samples the frame does not have.
            const auto kind = [](int rate, int channels) {
                return std::to_string(rate) + " Hz and " + std::to_string(channels) +
                       (channels == 1 ? " channel" : " channels");
            };
            NoteEarlyEnd(s, "its sound ends where a frame of " +
                                kind(frame->sample_rate, frame->ch_layout.nb_channels) + ", " +
                                std::to_string(frame->nb_samples) +
                                " samples long, follows those of " +
                                kind(t->audio.openedRate, t->audio.openedChannels));
            Av().av_frame_unref(frame);
            return false;
        }
        input = const_cast<const uint8_t**>(frame->extended_data);
        inputFrames = frame->nb_samples;
        start = ToStreamTime(t->audio, frame->best_effort_timestamp);
    }
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(kSoundPieceFrames) * kMixerChannels);
    auto* dest = reinterpret_cast<uint8_t*>(out->data() + at);
    const int got = Av().swr_convert(t->resampler, &dest, kSoundPieceFrames, input, inputFrames);
    if (input != nullptr) Av().av_frame_unref(frame);
    const size_t frames = got > 0 ? static_cast<size_t>(got) : 0;
    t->resamplerFull = got == kSoundPieceFrames;
    t->nextTime = start + static_cast<STREAM_TIME>(frames) * kUnitsPerSecond / kMixerRate;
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

// Decodes until the ring holds kSoundAheadFrames (or `least`, when more) or the track ends. The
// caller holds decodeMutex; the ring's lock is taken only to look and to append, never across a
// decode.
void TopUpSound(MediaSession* s, size_t least = 0) {
    SoundTrack* t = &s->sound;
    if (t->audio.codec == nullptr) return;
    AVFrame* frame = Av().av_frame_alloc();
    if (frame == nullptr) return;
    const size_t ahead = std::max(least, kSoundAheadFrames);
    std::vector<int16_t> decoded;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(t->ringMutex);
            if (t->ended || t->quit || RingFrames(*t) >= ahead) break;
        }
        decoded.clear();
        const bool more = DecodeSound(s, frame, &decoded);
        std::lock_guard<std::mutex> lock(t->ringMutex);
        t->ring.erase(t->ring.begin(), t->ring.begin() + static_cast<ptrdiff_t>(t->ringRead));
        t->ringRead = 0;
        t->ring.insert(t->ring.end(), decoded.begin(), decoded.end());
        if (!more) t->ended = true;
    }
    Av().av_frame_free(&frame);
}

// The session's feeder thread: tops the ring up whenever the mixer has drawn it low.
void FeedSound(MediaSession* s) {
    SoundTrack* t = &s->sound;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(t->ringMutex);
            t->wanted.wait(lock, [t] {
                return t->quit || (!t->ended && RingFrames(*t) < kSoundRefillFrames);
            });
            if (t->quit) return;
        }
        std::lock_guard<std::mutex> decode(t->decodeMutex);
        TopUpSound(s);
    }
}

// The pulled source: runs on the mixing thread with the mixer held, so it only copies (but for
// a test that has the sound decoded as it is mixed).
void FillSound(void* context, int16_t* out, int frames) {
    auto* s = static_cast<MediaSession*>(context);
    SoundTrack& t = s->sound;
    const size_t wanted = static_cast<size_t>(frames) * kMixerChannels;
    if (MovieSoundDecodedAsMixed()) {
        bool running = false;
        {
            std::lock_guard<std::mutex> lock(t.ringMutex);
            running = t.running;
        }
        std::lock_guard<std::mutex> decode(t.decodeMutex);
        if (running) TopUpSound(s, static_cast<size_t>(frames));
    }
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
        t->resamplerFull = false;
    }
    std::lock_guard<std::mutex> lock(t->ringMutex);
    t->ring.clear();
    t->ringRead = 0;
    t->running = false;
    t->ended = false;
    t->quit = false;
}

bool OpenSoundDecoder(SoundTrack* t, int fd, const FrameLimit& limit) {
    if (!OpenFileStreams(&t->audio, fd, true) ||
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
void OpenSound(MediaSession* s, int fd) {
    SoundTrack& t = s->sound;
    if (!OpenSoundDecoder(&t, fd, s->limit)) return;
    t.ring.reserve((kSoundAheadFrames * 2) * kMixerChannels);
    t.pulledSource = AddPulledSource(FillSound, s);
    if (t.pulledSource == 0) {
        CloseSound(&t);  // no sound device: the movie plays silent
        return;
    }
    try {
        t.feeder = std::thread(FeedSound, s);
    } catch (const std::system_error&) {
        RemovePulledSource(t.pulledSource);
        t.pulledSource = 0;
        CloseSound(&t);
    }
}

// The libraries, loaded on a thread of their own beside the first file's check (loading them
// costs about as much as a small movie's check); once a process.
void LoadLibrariesBeside(std::thread* loader) {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    try {
        *loader = std::thread([] { LoadAvFunctions(); });
    } catch (const std::system_error&) {
        // Loaded by the caller after the check.
    }
}

}  // namespace

STREAM_TIME MediaSession::Now() const {
    if (!running) return base;
    return base + static_cast<STREAM_TIME>(GetMicrosecondClock() - runStartMicroseconds) * 10;
}

bool OpenSession(MediaSession* s, const char* path, bool withSound, FrameLimit limit,
                 bool copied) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        CloseSession(s);
        s->refused = false;
        return false;
    }
    // The file is read apart first, under limits set from its size, as the session would read
    // it, unless it passed before (by what it is, or a copy just made by its bytes); the first
    // open loads the libraries meanwhile. The descriptor checked is the one read.
    FileCheckRequest request;
    request.kind = FileCheckKind::kMovie;
    request.frameMaxSide = limit.maxSide;
    request.frameMaxPixels = limit.maxPixels;
    request.withSound = withSound;
    std::thread loader;
    LoadLibrariesBeside(&loader);
    const FileCheckVerdict verdict =
        copied ? CheckCopiedFile(request, fd) : CheckStoredFile(request, fd);
    if (loader.joinable()) loader.join();
    // Only now: closing a session asks for the libraries, and would wait for their loading.
    CloseSession(s);
    s->refused = false;
    const bool loaded = LoadAvFunctions() != nullptr;

    if (!loaded || !verdict.Passed()) {
        s->refused = loaded && verdict.outcome != FileCheckOutcome::kNotOfKind;
        ::close(fd);
        return false;
    }
    // A file that is no movie is an answer here, not something to print. Set once, before any
    // feeder thread can be logging.
    static std::once_flag quiet;
    std::call_once(quiet, [] { Av().av_log_set_level(AV_LOG_QUIET); });
    HoldLibraryAllocations(limit);
    StreamDecoder& video = s->video;
    if (!OpenFileStreams(&video, fd, withSound)) return false;
    limit.fileBytes = video.fileBytes;
    s->limit = limit;
    const AVFormatContext* format = video.format;
    s->stopPosition = format->duration != AV_NOPTS_VALUE
                          ? Av().av_rescale(format->duration, kUnitsPerSecond, AV_TIME_BASE)
                          : 0;
    const AVCodec* codec = nullptr;
    const int stated = FindMovieStream(video, AVMEDIA_TYPE_VIDEO, &codec);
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
    if (withSound && video.codec != nullptr) OpenSound(s, fcntl(video.fd, F_DUPFD_CLOEXEC, 0));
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
    s->videoCut = false;
    {
        std::lock_guard<std::mutex> lock(s->noteMutex);
        s->note.clear();
    }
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
    TopUpSound(s);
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
        s->videoCut = false;
    }
    // The sound is sought here, on the caller's thread, and decoded ahead from the new place
    // before the mixer can ask for it.
    SoundTrack& t = s->sound;
    std::lock_guard<std::mutex> decode(t.decodeMutex);
    if (t.audio.codec == nullptr) return;
    SeekDecoder(&t.audio, time);
    Av().swr_init(t.resampler);
    t.resamplerFull = false;
    t.dropUntil = time;
    {
        std::lock_guard<std::mutex> lock(t.ringMutex);
        t.ring.clear();
        t.ringRead = 0;
        t.ended = false;
    }
    TopUpSound(s);
}

bool SoundPlaysOn(MediaSession* s) {
    SoundTrack& t = s->sound;
    if (t.pulledSource == 0) return false;
    std::lock_guard<std::mutex> lock(t.ringMutex);
    return !t.ended || RingFrames(t) > 0;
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
