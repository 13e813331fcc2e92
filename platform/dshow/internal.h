// Private to platform/dshow: the playback session a filter graph owns, its decoders and clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/dshow/movie_reader.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;
struct SwrContext;

namespace plat::detail {

// One decoded video frame waiting to be delivered.
struct PendingFrame {
    AVFrame* frame = nullptr;
    bool valid = false;
    STREAM_TIME time = 0;  // its presentation time from the stream's start
};

struct MediaSession {
    bool open = false;
    bool refused = false;  // the last open was refused by the file check
    STREAM_TIME stopPosition = 0;
    FrameLimit limit;  // every decoder of the session is held to it, and the probing ones

    // The clock (main thread). While running, time = base + (clock now - runStart).
    bool running = false;
    STREAM_TIME base = 0;
    uint64_t runStartMicroseconds = 0;

    // Video (main thread).
    StreamDecoder video;
    int width = 0;
    int height = 0;
    bool frameRefused = false;  // (width, height) is a size the limit refused: no frame is made
    STREAM_TIME frameDuration = 0;
    STREAM_TIME seekTarget = -1;  // frames ending before it are passed over
    PendingFrame ahead;           // the next frame to deliver
    PendingFrame after;           // the one behind it, decoded to see whether it is due too
    SwsContext* scaler = nullptr;
    std::vector<DirectDrawStreamSample*> samples;
    bool videoCut = false;  // the video ended at a frame it refused (until a seek)

    // Why the video or the sound ended before the file's end, until the caller takes it; the
    // sound's is written on the feeder thread.
    std::mutex noteMutex;
    std::string note;

    // Sound. The track is decoded ahead into `ring` by the session's feeder thread (and by the
    // caller at a run or a seek), so the mixing thread only copies out of the ring and never
    // waits for a decode or a seek.
    struct SoundTrack {
        // The decoder and resampler; held while decoding. Taken before ringMutex.
        std::mutex decodeMutex;
        StreamDecoder audio;
        SwrContext* resampler = nullptr;
        STREAM_TIME dropUntil = -1;  // after a seek, sound before this time is left out
        // The resampler filled the last piece it was asked for, and may hold more of its frame.
        bool resamplerFull = false;
        STREAM_TIME nextTime = 0;  // the time of the sound the resampler gives next

        // What the mixing thread reads; held only to copy in or out.
        std::mutex ringMutex;
        std::condition_variable wanted;  // the ring runs low, or the feeder is to quit
        std::vector<int16_t> ring;       // converted stereo frames not yet mixed, from ringRead
        size_t ringRead = 0;
        bool running = false;
        bool ended = false;  // the decoder has given all it has (until a seek)
        bool quit = false;

        std::thread feeder;
        int pulledSource = 0;
    } sound;

    STREAM_TIME Now() const;
};

// Opens the file at a POSIX path; false when it is no movie (movie_kinds.h). With sound, the
// sound track of a movie with video joins the mixer. The video's first frame is decoded here
// and its size is the session's (width, height); a frame large against the limit is let go
// and decoded again when it is first asked for, from the packets kept, a smaller one is kept.
// A video stream that states a frame beyond the limit (the file's size included), or whose
// first frame is, keeps that size but no decoder: no frame of it is ever made. One whose first
// frame cannot be decoded whole, or of no movie codec, has no video (0 x 0). A file that passed
// the file check before is not read apart again: a copy just made (`copied`) by its bytes,
// another by what it is.
bool OpenSession(MediaSession* session, const char* path, bool withSound, FrameLimit limit,
                 bool copied = false);
void CloseSession(MediaSession* session);
void RunSession(MediaSession* session);
void PauseSession(MediaSession* session);
void SeekSession(MediaSession* session, STREAM_TIME time);
// Makes sure `ahead` holds the next frame; false at the end of the stream.
bool FillAhead(MediaSession* session);
// Whether the movie's sound track is still to be heard: it is in the mix and the mixer has not
// taken all of it (the decoder has more, or the ring does). Past the video's end the movie goes on
// until it is not: a movie ends when its last stream ends.
bool SoundPlaysOn(MediaSession* session);
// Drops `ahead` for `after` while `after` is due too (decoding it as needed).
void SkipSuperseded(MediaSession* session, STREAM_TIME now);
// Converts `ahead` into the locked rectangle of the surface; moves on to the next frame.
HRESULT ConvertAhead(MediaSession* session, DirectDrawSurface* surface, const RECT& rect);
// The FFmpeg pixel format that a surface format is written in, or -1 for none.
int PixelFormatForSurface(const DDPixelFormat& format);
// Completes every pending sample update that has come due.
void PollSamples(MediaSession* session);

// Test controls (platform/dshow/testing.h).
bool TakeMediaStepFailure(int step);
bool MovieSoundDecodedAsMixed();

}  // namespace plat::detail
