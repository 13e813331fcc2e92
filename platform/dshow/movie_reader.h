// Private to platform/dshow: what is read of a movie file, below the playback session. It needs
// the movie libraries alone (av_library.h): the file check's helper is built from it too.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dshow/av_library.h"

namespace plat::detail {

// Stream times are in 100 ns units, from the stream's start.
constexpr int64_t kUnitsPerSecond = 10000000;

// The caller's word on a frame size: whether a frame of width x height may be made.
using FrameSizeAcceptor = bool (*)(void* context, int width, int height);

// The largest frame a session decodes (AMMultiMediaStream::SetFrameLimit); 0: no limit. The
// acceptor, when there is one, is asked too. The session adds the file's size: a frame is not
// taken that states more than a block of 64 x 64 pixels for each byte of the file.
struct FrameLimit {
    int64_t maxSide = 0;
    int64_t maxPixels = 0;
    FrameSizeAcceptor accept = nullptr;
    void* context = nullptr;
    int64_t fileBytes = 0;  // 0: not known yet
};

// What the mixer takes of a sound track: channels and rates beyond these are no movie's, and a
// track stating them plays no part (the movie plays silent), before a decoder is made for it.
constexpr int kMovieSoundChannelsMax = 8;
constexpr int kMovieSoundRateMin = 4000;
constexpr int kMovieSoundRateMax = 192000;
// The longest sound frame a decoder makes, in samples of each channel: a second at the highest
// rate. A longer one is refused before it is allocated.
constexpr int kMovieSoundFrameSamplesMax = kMovieSoundRateMax;

// The packets the first frame is decoded from are kept to be given again to a new decoder; no
// more than these. A first frame further in is not a movie's first frame.
constexpr size_t kKeptPacketsMax = 256;
constexpr int64_t kKeptBytesMax = int64_t{32} << 20;

// The bytes of frame buffers a video decoder holds at once, counted as it is handed each buffer
// and as the buffer is let go (by the decoder, or by whoever holds the frame last, which may be
// after the decoder is gone: so it is shared with every buffer). The decoder is refused a buffer
// that would take it past `most`: the file's cost bound (platform/win/file_cost.h). What it
// keeps of frames (its references, its reordering, frames of its threads) is so held, however
// late in the file a parameter set, a sample description or a profile asks for more.
struct HeldFrameBytes {
    std::atomic<int64_t> held{0};
    int64_t most = 0;                  // 0: no bound
    std::atomic<bool> refused{false};  // a buffer was refused (until a seek)
};

// A demuxer and decoder of one stream of the file, which it reads through a descriptor of its
// own, at a place of its own: FFmpeg opens no file itself.
struct StreamDecoder {
    int fd = -1;
    int64_t position = 0;  // where the next read starts
    int64_t fileBytes = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    int index = -1;
    // The streams the file's reading keeps (the rest are discarded before the stream
    // information): the one video and the one sound stream a session may decode; -1: none.
    int videoIndex = -1;
    int soundIndex = -1;
    int64_t startPts = 0;  // the stream's first timestamp, in its time base
    int timeBaseNum = 1;   // the stream's time base
    int timeBaseDen = 1;
    bool demuxDone = false;  // every packet read
    bool drained = false;    // every frame taken out of the decoder
    // Video: frames are held to the limit as the decoder asks for their buffers; the first
    // size refused ends the stream and is kept, so that it can be told (-1 x -1: a size the
    // decoder refused to set, past the first frame's pixels, which it does not tell).
    FrameLimit limit;
    int refusedWidth = 0;
    int refusedHeight = 0;
    // Video: the buffers its decoder holds, bounded by the file's size; a buffer refused for
    // them ends the stream too (frameBytes->refused).
    std::shared_ptr<HeldFrameBytes> frameBytes;
    // Video: a frame of another pixel format (bit depth, chroma) than the first ends the stream;
    // the format it came in, kept to be told (-1: none).
    int refusedFormat = -1;
    // Video: the first frame's size and pixel format, once it is decoded (HoldToFirstFrame); no
    // later frame is made larger in either side, nor a decoder's frame of more pixels than its
    // (heldPixels, padded as its decoder pads it), nor one of another format. 0: not yet.
    int heldWidth = 0;
    int heldHeight = 0;
    int64_t heldPixels = 0;
    int heldFormat = -1;  // the first frame's pixel format
    // Sound: what the decoder opened with, which its resampler is made for; a frame of another
    // rate, channel count or sample format is none of this stream's (SoundFrameKept).
    int openedRate = 0;
    int openedChannels = 0;
    int openedFormat = -1;
    // Video: the codec's parser, where it has one that reads sizes, over a context of its own:
    // the size a packet states is read before the decoder is given it (sizeReader), as some
    // decoders allocate by a size before they ask for any buffer.
    AVCodecParserContext* sizeParser = nullptr;
    AVCodecContext* sizeReader = nullptr;
    // The packets the first frame was decoded from, kept while it is decoded (a null one: the
    // end of the packets), then given once more to a new decoder (OpenSession); at most
    // kKeptPacketsMax of them and kKeptBytesMax bytes: past either the stream ends there.
    bool keepPackets = false;
    std::vector<AVPacket*> kept;
    size_t keptSent = 0;
    int64_t keptBytes = 0;
    bool keptOver = false;  // the bound was reached
};

int64_t ToStreamTime(const StreamDecoder& d, int64_t pts);
int64_t FromStreamTime(const StreamDecoder& d, int64_t time);

// Opens the file on `fd` (taken: closed with the decoder) into d->format and reads what streams
// it has; false when it is no movie (movie_kinds.h). Only the first movie video and the first
// movie sound stream are kept (d->videoIndex, d->soundIndex): no other stream is decoded or read;
// without `withSound`, no sound stream either.
bool OpenFileStreams(StreamDecoder* d, int fd, bool withSound);
void CloseDecoder(StreamDecoder* d);
void FreeKeptPackets(StreamDecoder* d);

// The kept stream of that type whose codec is a movie codec, with its decoder; -1 for none. A
// sound stream is one only within the mixer's channels and rates.
int FindMovieStream(const StreamDecoder& d, AVMediaType type, const AVCodec** codec);

// Whether the limit takes a frame of that size.
bool Accepts(const FrameLimit& limit, int width, int height);

// Makes d->codec, a decoder of the chosen stream; false when it cannot be made.
bool MakeCodec(StreamDecoder* d, const AVCodec* codec, AVMediaType type, const FrameLimit& limit);
// Makes the decoder of the file's movie stream of that type; false when there is none.
bool OpenStreamDecoder(StreamDecoder* d, AVMediaType type, const FrameLimit& limit);

// The next decoded frame of the stream into `frame`; false at its end or on a read error.
bool DecodeNext(StreamDecoder* d, AVFrame* frame);

// Holds the video decoder to its first frame, `frame`: no later frame larger than it in either
// side, or of another pixel format, is made, and the decoder refuses to set a size of more
// pixels (with the rows and edges a decoder pads a frame with) before it allocates anything by
// it. The file check decodes the first frames at that size and format; what a frame costs after
// them is no more, and what the decoder keeps of them is held by its frame bytes.
void HoldToFirstFrame(StreamDecoder* d, const AVFrame* frame);
// Whether the video may take a frame of that size: the limit's, and the first frame's.
bool VideoTakes(const StreamDecoder& d, int width, int height);
// Whether the video stream was ended by a frame it refused: a size, a pixel format, or buffers
// past the bytes its decoder may hold.
bool VideoRefused(const StreamDecoder& d);
// Whether a decoded sound frame keeps the rate, channel count and sample format its decoder
// opened with, within kMovieSoundFrameSamplesMax.
bool SoundFrameKept(const StreamDecoder& d, const AVFrame* frame);
void SeekDecoder(StreamDecoder* d, int64_t time);

// The last guard over the movie libraries: no single allocation of theirs beyond one frame at
// the largest limit a reader was given (process-wide; it only grows).
void HoldLibraryAllocations(const FrameLimit& limit);

// Loads the movie libraries, quiet, and makes what every reading needs first (the lists the
// libraries are held to), so that the file check's readings, forked after it, find them made;
// false when the libraries cannot be loaded.
bool PrepareMovieReading();

// The file check's reading of a movie, apart: the file on `fd` opened as the session opens it,
// the first frames of its video decoded, as many of its sound, and every packet of the kept
// streams read through. What it costs is what a session of the file would, and more; the helper
// runs it under limits. 0 when the file opens as a movie (whether it shows or not), 1 when it is
// no movie.
int CheckMovieFile(int fd, const FrameLimit& limit, bool withSound);

}  // namespace plat::detail
