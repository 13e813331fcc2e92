// The media-graph objects over the playback session (session.cpp).
#include "platform/dshow/dshow.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/dshow/internal.h"
#include "platform/dshow/testing.h"
#include "platform/win/codepage.h"
#include "platform/win/file.h"
#include "platform/win/thread.h"

namespace plat {
namespace {

using testing::MediaStep;

// Takes one forced failure of that step, if any is left.
bool Fails(MediaStep step) {
    return detail::TakeMediaStepFailure(static_cast<int>(step));
}

}  // namespace

// --- Filter graph and its interfaces -----------------------------------------------------------

FilterGraph::FilterGraph() : session_(new detail::MediaSession()) {}

// Runs only when the last reference goes. MediaControl, MediaSeeking, BasicAudio, the streams and
// the samples each hold one. The session is closed before it is freed.
FilterGraph::~FilterGraph() {
    detail::CloseSession(session_);
    delete session_;
}

ULONG FilterGraph::AddRef() {
    return ++refs_;
}

// left is read before the delete, so the object is never touched after it is freed.
ULONG FilterGraph::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Each request makes a new object that holds its own graph reference, so two queries give two
// objects. An unknown iid gives VFW_E_NOT_FOUND with *out left null.
HRESULT FilterGraph::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IMediaControl) {
        if (Fails(MediaStep::kMediaControl)) return E_FAIL;
        *out = new MediaControl(this);
    } else if (iid == IID_IMediaSeeking) {
        if (Fails(MediaStep::kMediaSeeking)) return E_FAIL;
        *out = new MediaSeeking(this);
    } else if (iid == IID_IBasicAudio) {
        if (Fails(MediaStep::kBasicAudio)) return E_FAIL;
        *out = new BasicAudio(this);
    } else {
        return VFW_E_NOT_FOUND;
    }
    return S_OK;
}

MediaControl::MediaControl(FilterGraph* graph) : graph_(graph) {
    graph_->AddRef();
}
MediaControl::~MediaControl() {
    graph_->Release();
}
ULONG MediaControl::AddRef() {
    return ++refs_;
}
ULONG MediaControl::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Pending sample updates are polled before the session pauses, as in SetState.
HRESULT MediaControl::Pause() {
    detail::MediaSession* s = graph_->Session();
    detail::PollSamples(s);
    detail::PauseSession(s);
    return S_OK;
}

MediaSeeking::MediaSeeking(FilterGraph* graph) : graph_(graph) {
    graph_->AddRef();
}
MediaSeeking::~MediaSeeking() {
    graph_->Release();
}
ULONG MediaSeeking::AddRef() {
    return ++refs_;
}
ULONG MediaSeeking::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Fails until a file has been opened into the session.
HRESULT MediaSeeking::GetStopPosition(STREAM_TIME* position) {
    if (position == nullptr) return E_POINTER;
    const detail::MediaSession* s = graph_->Session();
    if (!s->open) return E_FAIL;
    *position = s->stopPosition;
    return S_OK;
}

BasicAudio::BasicAudio(FilterGraph* graph) : graph_(graph) {
    graph_->AddRef();
}
BasicAudio::~BasicAudio() {
    graph_->Release();
}
ULONG BasicAudio::AddRef() {
    return ++refs_;
}
ULONG BasicAudio::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CreateFilterGraph(FilterGraph** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (Fails(MediaStep::kCreateFilterGraph)) return E_FAIL;
    *out = new FilterGraph();
    return S_OK;
}

// --- Video stream and samples ------------------------------------------------------------------

DirectDrawMediaStream::DirectDrawMediaStream(FilterGraph* graph, DirectDraw* directDraw)
    : graph_(graph), directDraw_(directDraw) {
    graph_->AddRef();
    if (directDraw_ != nullptr) directDraw_->AddRef();
}

DirectDrawMediaStream::~DirectDrawMediaStream() {
    if (directDraw_ != nullptr) directDraw_->Release();
    graph_->Release();
}

ULONG DirectDrawMediaStream::AddRef() {
    return ++refs_;
}

ULONG DirectDrawMediaStream::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Both stream interfaces are answered by this object itself, with one added reference.
HRESULT DirectDrawMediaStream::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IAMMediaStream) {
        if (Fails(MediaStep::kAMMediaStream)) return E_FAIL;
    } else if (iid == IID_IDirectDrawMediaStream) {
        if (Fails(MediaStep::kDirectDrawMediaStream)) return E_FAIL;
    } else {
        return VFW_E_NOT_FOUND;
    }
    AddRef();
    *out = this;
    return S_OK;
}

// desired always describes the frame's size in 32-bit XRGB system memory, and current is zeroed.
// desired is still filled when the frame was refused; only the result then becomes
// MS_E_INCOMPATIBLE.
HRESULT DirectDrawMediaStream::GetFormat(DDSURFACEDESC2* desired, void*, DDSURFACEDESC2* current,
                                         DWORD* flags) {
    const detail::MediaSession* s = graph_->Session();
    if (!s->open) return MS_E_NOSTREAM;
    if (flags != nullptr) *flags = 0;
    if (current != nullptr) *current = DDSURFACEDESC2{};
    if (desired != nullptr) {
        *desired = DDSURFACEDESC2{};
        desired->dwSize = sizeof *desired;
        desired->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT | DDSD_CAPS;
        desired->dwWidth = static_cast<DWORD>(s->width);
        desired->dwHeight = static_cast<DWORD>(s->height);
        desired->ddpfPixelFormat = kPixelFormatXrgb32;
        desired->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    }
    return s->frameRefused ? MS_E_INCOMPATIBLE : S_OK;
}

// With no surface, the stream makes its own through the DirectDraw given at AddMediaStream.
// Otherwise the caller's surface needs a supported format, and the rectangle must be exactly the
// frame's size and lie within the surface. For a 320x240 frame on a 640x480 surface,
// {10,10,330,250} is accepted and {0,0,320,200} gives E_INVALIDARG.
HRESULT DirectDrawMediaStream::CreateSample(DirectDrawSurface* surface, const RECT* rect, DWORD,
                                            DirectDrawStreamSample** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (Fails(MediaStep::kCreateSample)) return E_FAIL;
    const detail::MediaSession* s = graph_->Session();
    if (!s->open || s->width <= 0 || s->height <= 0) return MS_E_NOSTREAM;
    if (surface == nullptr) {
        // A surface of the stream's own: 32-bit XRGB in system memory, the frame's size.
        if (directDraw_ == nullptr) return E_INVALIDARG;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = static_cast<DWORD>(s->width);
        desc.dwHeight = static_cast<DWORD>(s->height);
        desc.ddpfPixelFormat = kPixelFormatXrgb32;
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        DirectDrawSurface* own = nullptr;
        const HRESULT made = directDraw_->CreateSurface(&desc, &own, nullptr);
        if (DDFailed(made)) return made;
        *out = new DirectDrawStreamSample(graph_, own, RECT{0, 0, s->width, s->height});
        // The sample's constructor has added its own reference, so dropping this one ties the
        // surface's life to the sample.
        own->Release();  // the sample holds its own reference
        return S_OK;
    }
    if (detail::PixelFormatForSurface(surface->Format()) < 0) return MS_E_INCOMPATIBLE;
    const RECT r = rect != nullptr ? *rect : RECT{0, 0, s->width, s->height};
    if (r.left < 0 || r.top < 0 || r.right - r.left != s->width || r.bottom - r.top != s->height ||
        r.right > surface->Width() || r.bottom > surface->Height()) {
        return E_INVALIDARG;
    }
    *out = new DirectDrawStreamSample(graph_, surface, r);
    return S_OK;
}

// The sample registers itself in the session's list and the destructor removes it, so that list
// holds only live samples.
DirectDrawStreamSample::DirectDrawStreamSample(FilterGraph* graph, DirectDrawSurface* surface,
                                               const RECT& rect)
    : graph_(graph), surface_(surface), rect_(rect) {
    graph_->AddRef();
    surface_->AddRef();
    graph_->Session()->samples.push_back(this);
}

DirectDrawStreamSample::~DirectDrawStreamSample() {
    auto& samples = graph_->Session()->samples;
    // Removed before graph_ is released, since that release may delete the graph and its session.
    samples.erase(std::remove(samples.begin(), samples.end(), this), samples.end());
    surface_->Release();
    graph_->Release();
}

ULONG DirectDrawStreamSample::AddRef() {
    return ++refs_;
}

ULONG DirectDrawStreamSample::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// A returned surface carries an added reference that the caller must release.
HRESULT DirectDrawStreamSample::GetSurface(DirectDrawSurface** surface, RECT* rect) {
    if (Fails(MediaStep::kGetSampleSurface)) {
        if (surface != nullptr) *surface = nullptr;
        return E_FAIL;
    }
    if (surface != nullptr) {
        surface_->AddRef();
        *surface = surface_;
    }
    if (rect != nullptr) *rect = rect_;
    return S_OK;
}

// If FillAhead has no frame, the result is end of stream. With skipSuperseded, frames already
// overtaken by the clock are dropped first. The frame ahead is then converted into the surface at
// rect_.
HRESULT DirectDrawStreamSample::Deliver(bool skipSuperseded) {
    detail::MediaSession* s = graph_->Session();
    if (!detail::FillAhead(s)) return MS_S_ENDOFSTREAM;
    if (skipSuperseded) detail::SkipSuperseded(s, s->Now());
    return detail::ConvertAhead(s, surface_, rect_);
}

// An asynchronous update returns MS_E_BUSY while one is pending and delivers at once when the
// frame ahead is due. Otherwise it stays pending with its event, for Poll to complete.
HRESULT DirectDrawStreamSample::Update(DWORD flags, HANDLE event, void*, uintptr_t) {
    detail::MediaSession* s = graph_->Session();
    if (!s->open) return MS_E_NOSTREAM;
    detail::PollSamples(s);
    if ((flags & SSUPDATE_ASYNC) == 0) {
        // A synchronous update takes the next frame whatever the time; it replaces a pending one.
        pending_ = false;
        return Deliver(false);
    }
    if (pending_) return MS_E_BUSY;
    const bool more = detail::FillAhead(s);
    if (more && s->ahead.time <= s->Now()) return Deliver(true);
    // Past the video's last frame the update waits for the sound to play out: the stream ends
    // with its last stream, so a still picture with a long sound is heard whole.
    if (!more && !detail::SoundPlaysOn(s)) return MS_S_ENDOFSTREAM;
    pending_ = true;
    event_ = event;
    return MS_S_PENDING;
}

// Returns while the frame ahead is still early, or while sound plays on after the last frame.
// Either way the update stays pending.
void DirectDrawStreamSample::Poll() {
    if (!pending_) return;
    detail::MediaSession* s = graph_->Session();
    const bool more = detail::FillAhead(s);
    if (more ? s->ahead.time > s->Now() : detail::SoundPlaysOn(s)) return;
    // Due, or the stream ended while waiting (its sound played out): either way the update is
    // over.
    pending_ = false;
    if (more) Deliver(true);
    // The event is set in both cases; at end of stream no frame is delivered first.
    if (event_ != nullptr) SetEvent(event_);
}

// --- Multimedia stream -------------------------------------------------------------------------

HRESULT CreateMultiMediaStream(AMMultiMediaStream** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (Fails(MediaStep::kCreateMultiMediaStream)) return E_FAIL;
    *out = new AMMultiMediaStream();
    return S_OK;
}

// The video stream is released before the graph it holds.
AMMultiMediaStream::~AMMultiMediaStream() {
    if (video_ != nullptr) video_->Release();
    if (graph_ != nullptr) graph_->Release();
}

ULONG AMMultiMediaStream::AddRef() {
    return ++refs_;
}

ULONG AMMultiMediaStream::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// Forced failure is checked first. Only read streams are taken, and a second call fails, so the
// graph cannot be swapped.
HRESULT AMMultiMediaStream::Initialize(STREAM_TYPE type, DWORD, FilterGraph* graph) {
    if (Fails(MediaStep::kInitialize)) return E_FAIL;
    if (type != STREAMTYPE_READ || graph == nullptr) return E_INVALIDARG;
    if (graph_ != nullptr) return E_FAIL;
    graph_ = graph;
    graph_->AddRef();
    return S_OK;
}

// Needs Initialize first. The video stream can be added at most once. Any other purpose is taken
// as audio, needs AMMSF_ADDDEFAULTRENDERER, and only sets audioAdded_. That flag reaches
// OpenSession, so audio must be added before OpenFile.
HRESULT AMMultiMediaStream::AddMediaStream(DirectDraw* directDraw, MSPID purpose, DWORD flags,
                                           void* out) {
    if (out != nullptr) return E_INVALIDARG;  // nobody here asks for the added stream back
    if (graph_ == nullptr) return E_FAIL;
    if (purpose == MSPID_PrimaryVideo) {
        if (Fails(MediaStep::kAddVideoStream)) return E_FAIL;
        if (video_ != nullptr) return E_FAIL;
        video_ = new DirectDrawMediaStream(graph_, directDraw);
        return S_OK;
    }
    if (Fails(MediaStep::kAddAudioStream)) return E_FAIL;
    if ((flags & AMMSF_ADDDEFAULTRENDERER) == 0) return E_INVALIDARG;
    audioAdded_ = true;
    return S_OK;
}

HRESULT AMMultiMediaStream::OpenFile(const WCHAR* name, DWORD flags) {
    if (Fails(MediaStep::kOpenFile)) return E_FAIL;
    if (graph_ == nullptr || name == nullptr) return E_INVALIDARG;
    char windowsName[MAX_PATH * 2];
    // A name that fails to convert, including one too long for the buffer, is reported as not
    // found.
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, windowsName, sizeof windowsName, nullptr,
                            nullptr) == 0) {
        return VFW_E_NOT_FOUND;
    }
    const std::string path = MapPath(windowsName);
    // Taken from SetFrameLimit, so a limit takes effect only when set before OpenFile.
    const detail::FrameLimit limit{frameMaxSide_, frameMaxPixels_, frameAccept_,
                                   frameAcceptContext_};
    if (!detail::OpenSession(graph_->Session(), path.c_str(), audioAdded_, limit,
                             (flags & AMMSF_COPIEDFILE) != 0)) {
        // A session that refused the file gives VFW_E_FILE_REFUSED; any other open failure gives
        // VFW_E_UNSUPPORTED_STREAM.
        return graph_->Session()->refused ? VFW_E_FILE_REFUSED : VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
}

HRESULT AMMultiMediaStream::SetFrameLimit(DWORD maxSide, uint64_t maxPixels, FrameAcceptor accept,
                                          void* context) {
    // maxPixels must fit the signed 64-bit field it is stored in.
    if (maxPixels > static_cast<uint64_t>(INT64_MAX)) return E_INVALIDARG;
    frameMaxSide_ = maxSide;
    frameMaxPixels_ = static_cast<int64_t>(maxPixels);
    frameAccept_ = accept;
    frameAcceptContext_ = context;
    return S_OK;
}

// Only the primary video stream is offered, with an added reference.
HRESULT AMMultiMediaStream::GetMediaStream(MSPID purpose, DirectDrawMediaStream** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (purpose != MSPID_PrimaryVideo) return MS_E_NOSTREAM;
    if (Fails(MediaStep::kGetVideoStream)) return E_FAIL;
    if (video_ == nullptr) return MS_E_NOSTREAM;
    video_->AddRef();
    *out = video_;
    return S_OK;
}

HRESULT AMMultiMediaStream::GetState(STREAM_STATE* state) {
    if (state == nullptr) return E_POINTER;
    if (graph_ == nullptr) return E_FAIL;
    detail::PollSamples(graph_->Session());
    *state = graph_->Session()->running ? STREAMSTATE_RUN : STREAMSTATE_STOP;
    return S_OK;
}

HRESULT AMMultiMediaStream::SetState(STREAM_STATE state) {
    if (graph_ == nullptr) return E_FAIL;
    detail::MediaSession* s = graph_->Session();
    detail::PollSamples(s);
    if (state == STREAMSTATE_RUN) {
        detail::RunSession(s);
    } else {
        detail::PauseSession(s);
    }
    return S_OK;
}

HRESULT AMMultiMediaStream::GetTime(STREAM_TIME* time) {
    if (time == nullptr) return E_POINTER;
    if (graph_ == nullptr) return E_FAIL;
    detail::PollSamples(graph_->Session());
    *time = graph_->Session()->Now();
    return S_OK;
}

// Needs an opened file.
HRESULT AMMultiMediaStream::Seek(STREAM_TIME time) {
    if (graph_ == nullptr || !graph_->Session()->open) return E_FAIL;
    detail::SeekSession(graph_->Session(), time);
    return S_OK;
}

// The note is swapped out under its mutex, leaving it empty, so each reason is reported once.
// S_FALSE means there is none.
HRESULT AMMultiMediaStream::TakeEarlyEnd(std::string* reason) {
    if (reason == nullptr) return E_POINTER;
    reason->clear();
    if (graph_ == nullptr) return S_FALSE;
    detail::MediaSession* s = graph_->Session();
    std::lock_guard<std::mutex> lock(s->noteMutex);
    if (s->note.empty()) return S_FALSE;
    reason->swap(s->note);
    return S_OK;
}

// --- Test controls -----------------------------------------------------------------------------

namespace {
// g_controlMutex guards g_failSteps; the mixed-sound flag is atomic and read without it.
std::mutex g_controlMutex;
// Per step: 0 means no failure, a positive value the failures left, and -1 every call.
int g_failSteps[static_cast<int>(MediaStep::kCount)] = {};
std::atomic<bool> g_soundDecodedAsMixed{false};
}  // namespace

namespace detail {

bool MovieSoundDecodedAsMixed() {
    return g_soundDecodedAsMixed.load(std::memory_order_relaxed);
}

// A count of 2 makes the next two calls fail and the third succeed; -1 is never decremented.
bool TakeMediaStepFailure(int step) {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    int& left = g_failSteps[step];
    if (left == 0) return false;
    if (left > 0) --left;
    return true;
}

void ResetMediaControls() {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    std::fill(std::begin(g_failSteps), std::end(g_failSteps), 0);
    g_soundDecodedAsMixed = false;
}

}  // namespace detail

namespace testing {

// Any negative count is stored as -1, failing every call until reset.
void FailMediaStep(MediaStep step, int count) {
    std::lock_guard<std::mutex> lock(g_controlMutex);
    g_failSteps[static_cast<int>(step)] = count < 0 ? -1 : count;
}

void DecodeMovieSoundAsMixed(bool on) {
    g_soundDecodedAsMixed = on;
}

}  // namespace testing
}  // namespace plat
