// The media-graph stand-in the engine plays movies through: a filter graph with its media
// control, media seeking and basic audio, a multimedia stream that reads a file into it, the
// primary video stream that decodes into DirectDraw surfaces, and its stream samples.
//
// Files are read with libavformat and decoded with libavcodec; frames are converted with
// libswscale straight into the locked surface. The sound track plays through the sound device
// as a pulled source (platform/dsound), decoded and converted to the mixer's format with
// libswresample, following run, pause and seek; a file without sound plays silent. A thread of
// the session decodes the sound half a second ahead (a run or a seek does so at once), so the
// mixing thread only copies what is ready.
//
// Video runs on the caller's thread alone. While running, stream time follows the platform
// clock (the fake clock in tests). An asynchronous sample update completes at once when its frame
// is due; otherwise it stays pending and completes, setting its event, once its time has come,
// which is checked whenever the stream or one of its samples is called. A movie that fell behind
// skips the frames that a later due frame supersedes, without converting them. A movie ends when
// its last stream ends, as a filter graph completes: past the video's last frame an asynchronous
// update stays pending while the sound track has more to play (the mixer has not taken all of
// it), then completes and the next reports the end; a synchronous one reports the video's end at
// once.
//
// Times are stream times in 100-nanosecond units.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ddraw/ddraw.h"
#include "platform/win/system.h"
#include "platform/win/types.h"

namespace plat {

using STREAM_TIME = int64_t;

// --- Result codes --------------------------------------------------------------------------
// S_OK and S_FALSE come from platform/win/system.h.
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// Sample updates: pending (asynchronous, not yet due) and the end of the stream.
constexpr HRESULT MS_S_PENDING = 0x00040001;
constexpr HRESULT MS_S_ENDOFSTREAM = 0x00040003;
constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x8004000Du);
constexpr HRESULT MS_E_BUSY = static_cast<HRESULT>(0x80040008u);
constexpr HRESULT MS_E_INCOMPATIBLE = static_cast<HRESULT>(0x80040005u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
// OpenFile: the file check refused the file for what opening it would cost, or because its
// reading crashed (platform/check/check.h); plat::LastFileCheckVerdict() says why.
constexpr HRESULT VFW_E_FILE_REFUSED = static_cast<HRESULT>(0x800402F0u);

constexpr bool Failed(HRESULT r) {
    return r < 0;
}

// --- Interfaces asked of the objects (QueryInterface; VFW_E_NOT_FOUND for any other) --------
inline constexpr GUID IID_IMediaControl = {0x7E1A0001, 0x4D31, 0x11D0, {1, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr GUID IID_IMediaSeeking = {0x7E1A0002, 0x4D31, 0x11D0, {1, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr GUID IID_IBasicAudio = {0x7E1A0003, 0x4D31, 0x11D0, {1, 0, 0, 0, 0, 0, 0, 3}};
inline constexpr GUID IID_IAMMediaStream = {0x7E1A0004, 0x4D31, 0x11D0, {1, 0, 0, 0, 0, 0, 0, 4}};
inline constexpr GUID IID_IDirectDrawMediaStream = {
    0x7E1A0005, 0x4D31, 0x11D0, {1, 0, 0, 0, 0, 0, 0, 5}};

// Stream purposes.
enum MSPID { MSPID_PrimaryVideo, MSPID_PrimaryAudio };
enum STREAM_TYPE { STREAMTYPE_READ = 0 };
enum STREAM_STATE { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };

// The caller's word on a frame size (AMMultiMediaStream::SetFrameLimit): whether a frame of
// width x height may be made. Asked on the thread that opens the file and takes the frames.
using FrameAcceptor = bool (*)(void* context, int width, int height);

// Initialize: the stream runs no graph thread of its own (there is none here in any case).
constexpr DWORD AMMSF_NOGRAPHTHREAD = 0x1;
// AddMediaStream: the audio stream plays through the default sound renderer.
constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x1;
// Update: asynchronous, completing through the event.
constexpr DWORD SSUPDATE_ASYNC = 0x1;
// OpenFile, the stand-in's own flag: the file is a copy the caller has just made of bytes kept
// elsewhere (a movie in an archive); the file check remembers its pass by its bytes, not by
// what the file is (platform/check/check.h).
constexpr DWORD AMMSF_COPIEDFILE = 0x10000;

namespace detail {
struct MediaSession;
}

class FilterGraph;

// Pause and the state of the graph's playback.
class MediaControl {
public:
    ULONG AddRef();
    ULONG Release();
    // Stops the stream clock and the sound where they are.
    HRESULT Pause();

private:
    friend class FilterGraph;
    explicit MediaControl(FilterGraph* graph);
    ~MediaControl();
    ULONG refs_ = 1;
    FilterGraph* graph_;
};

class MediaSeeking {
public:
    ULONG AddRef();
    ULONG Release();
    // The end of the file's longest stream; E_FAIL before a file is open.
    HRESULT GetStopPosition(STREAM_TIME* position);

private:
    friend class FilterGraph;
    explicit MediaSeeking(FilterGraph* graph);
    ~MediaSeeking();
    ULONG refs_ = 1;
    FilterGraph* graph_;
};

class BasicAudio {
public:
    ULONG AddRef();
    ULONG Release();

private:
    friend class FilterGraph;
    explicit BasicAudio(FilterGraph* graph);
    ~BasicAudio();
    ULONG refs_ = 1;
    FilterGraph* graph_;
};

// The graph the multimedia stream reads a file into; it owns the playback session.
class FilterGraph {
public:
    ULONG AddRef();
    ULONG Release();
    // IID_IMediaControl, IID_IMediaSeeking or IID_IBasicAudio.
    HRESULT QueryInterface(const GUID& iid, void** out);

    detail::MediaSession* Session() const { return session_; }

private:
    friend HRESULT CreateFilterGraph(FilterGraph** out);
    FilterGraph();
    ~FilterGraph();
    ULONG refs_ = 1;
    detail::MediaSession* session_;
};

class DirectDrawStreamSample;

// The primary video stream: its desired format and the samples that decode into surfaces.
// Asked for IID_IAMMediaStream or IID_IDirectDrawMediaStream it answers itself.
class DirectDrawMediaStream {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT QueryInterface(const GUID& iid, void** out);
    // The frame size and the stream's preferred pixel format (32-bit XRGB); a file without
    // video has a size of 0 x 0. The other descriptions are not filled and may be null.
    // MS_E_INCOMPATIBLE, the size still told, for a frame the stream refused to make
    // (AMMultiMediaStream::SetFrameLimit).
    HRESULT GetFormat(DDSURFACEDESC2* desired, void* palette, DDSURFACEDESC2* current,
                      DWORD* flags);
    // A sample that decodes into the surface (a 16-, 24- or 32-bit RGB surface at least the
    // frame's size; its rectangle is the frame's, at the top left, or the one given), or with a
    // null surface into a 32-bit XRGB system-memory surface of the stream's own.
    HRESULT CreateSample(DirectDrawSurface* surface, const RECT* rect, DWORD flags,
                         DirectDrawStreamSample** out);

private:
    friend class AMMultiMediaStream;
    DirectDrawMediaStream(FilterGraph* graph, DirectDraw* directDraw);
    ~DirectDrawMediaStream();
    ULONG refs_ = 1;
    FilterGraph* graph_;
    DirectDraw* directDraw_;
};

class DirectDrawStreamSample {
public:
    ULONG AddRef();
    ULONG Release();
    // The surface (with a reference for the caller) and the frame's rectangle in it.
    HRESULT GetSurface(DirectDrawSurface** surface, RECT* rect);
    // Decodes the next frame into the surface. Without SSUPDATE_ASYNC at once (S_OK); with it
    // S_OK when the frame is due, else MS_S_PENDING and the event is set when it completes.
    // MS_S_ENDOFSTREAM after the last frame; MS_E_BUSY while an update is pending.
    HRESULT Update(DWORD flags, HANDLE event, void* apc, uintptr_t context);

    // Completes a pending update whose frame has come due (the stream calls it).
    void Poll();

private:
    friend class DirectDrawMediaStream;
    DirectDrawStreamSample(FilterGraph* graph, DirectDrawSurface* surface, const RECT& rect);
    ~DirectDrawStreamSample();
    HRESULT Deliver(bool skipSuperseded);
    ULONG refs_ = 1;
    FilterGraph* graph_;
    DirectDrawSurface* surface_;
    RECT rect_;
    bool pending_ = false;
    HANDLE event_ = nullptr;
};

// The multimedia stream: opens the file into its graph and runs, reports and seeks the stream.
class AMMultiMediaStream {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT Initialize(STREAM_TYPE type, DWORD flags, FilterGraph* graph);
    // MSPID_PrimaryVideo with the DirectDraw object frames are made with, or MSPID_PrimaryAudio
    // with AMMSF_ADDDEFAULTRENDERER. The streams may be added before the file is open.
    HRESULT AddMediaStream(DirectDraw* directDraw, MSPID purpose, DWORD flags, void* out);
    // The name is UTF-16, a Windows-form path (mapped as platform/win maps every path). Fails
    // for a file that is missing or no movie: only the containers of platform/dshow/
    // movie_kinds.h are opened, and a file of any other format (a still picture above all) is
    // refused before any stream of it is read. A movie whose video is of no codec listed there
    // opens without video (0 x 0), and a file without video opens without its sound. The file is
    // read apart first (platform/check/check.h), unless it passed before: a file by what it is,
    // once it has been left unchanged some seconds; one opened with AMMSF_COPIEDFILE by its bytes.
    HRESULT OpenFile(const WCHAR* name, DWORD flags);
    // The stand-in's own call, before OpenFile: the largest frame the video stream decodes, by
    // its greatest side and its pixels (0: no limit; none before the call), and the caller's
    // acceptor, asked before each frame is decoded (null: every frame within the limit). Besides
    // them, a frame is held to its file: none is decoded that has more blocks of 64 x 64 pixels
    // than the file has bytes. The size a packet states is read by the codec's parser, where it
    // has one, before the decoder is given the packet. No frame beyond them is decoded, not even
    // while the file is opened (nothing of the video is decoded to learn what the file holds):
    // OpenFile decodes the first frame itself, and GetFormat tells its size. A file that states
    // a frame beyond them, or whose first frame is, opens with that size (GetFormat, which
    // answers MS_E_INCOMPATIBLE) and no frame; one whose first frame cannot be decoded whole (no
    // frame data, cut short, damaged) opens without video (0 x 0); frames that grow beyond them
    // later are not decoded. Nor is a frame larger in either side than the first: the video ends
    // there (TakeEarlyEnd says so).
    HRESULT SetFrameLimit(DWORD maxSide, uint64_t maxPixels, FrameAcceptor accept = nullptr,
                          void* context = nullptr);
    HRESULT GetMediaStream(MSPID purpose, DirectDrawMediaStream** out);
    HRESULT GetState(STREAM_STATE* state);
    // STREAMSTATE_RUN starts the stream clock and the sound; STREAMSTATE_STOP pauses them.
    HRESULT SetState(STREAM_STATE state);
    HRESULT GetTime(STREAM_TIME* time);
    // The next frame delivered is the one showing at that time; the sound goes on from it.
    HRESULT Seek(STREAM_TIME time);
    // The stand-in's own call: why the video or the sound ended before the file's end, in words
    // (a frame larger than the first; a sound frame of another rate, channel count or sample
    // format than the track opened with, or longer than a second at the highest rate), once
    // each time: S_OK with the words, or S_FALSE when nothing ended early since the last call.
    HRESULT TakeEarlyEnd(std::string* reason);

private:
    friend HRESULT CreateMultiMediaStream(AMMultiMediaStream** out);
    AMMultiMediaStream() = default;
    ~AMMultiMediaStream();
    ULONG refs_ = 1;
    FilterGraph* graph_ = nullptr;
    DirectDraw* directDraw_ = nullptr;
    bool videoAdded_ = false;
    bool audioAdded_ = false;
    int64_t frameMaxSide_ = 0;
    int64_t frameMaxPixels_ = 0;
    FrameAcceptor frameAccept_ = nullptr;
    void* frameAcceptContext_ = nullptr;
    DirectDrawMediaStream* video_ = nullptr;
};

// Stand in for creating the objects; tests can make them and every step after fail
// (platform/testing.h).
HRESULT CreateFilterGraph(FilterGraph** out);
HRESULT CreateMultiMediaStream(AMMultiMediaStream** out);

}  // namespace plat
