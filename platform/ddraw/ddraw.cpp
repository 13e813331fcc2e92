// The DirectDraw stand-in: objects, surfaces in plain memory, blits, flips, locks and the
// retrace clock.
#include "platform/ddraw/ddraw.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ddraw/display.h"
#include "platform/ddraw/testing.h"
#include "platform/win/debug_output.h"
#include "platform/win/internal.h"
#include "platform/win/testing.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// Upper bound for surface and display-mode sides; CreateSurface, SetDisplayMode and BltFast reject
// anything larger, which also keeps offsets of the form left + width inside a 32-bit LONG.
constexpr int32_t kMaxSide = 16384;
// Video memory reported as total by GetAvailableVidMem and GetCaps; free memory is this minus the
// bytes of live surfaces created while video memory was switched on.
constexpr DWORD kVideoMemoryTotal = 64u * 1024u * 1024u;

// Failure and timing switches set by the testing functions at the end of this file and read under
// g_mutex; ResetDisplayControls puts every field back to zero.
struct Controls {
    int failCreations = 0;  // -1: always
    // Forced Lock failures left, with the same convention as failCreations: 0 off, a positive
    // count decremented per failure, -1 fails every Lock.
    int failLocks = 0;
    bool videoMemory = false;
    // Microseconds the fake clock moves on at each GetVerticalBlankStatus or GetScanLine; 0 leaves
    // the clock alone.
    uint32_t pollAdvance = 0;
    int failQueries[3] = {};  // by testing::DirectDrawInterface
    // By testing::DisplayCall: calls to let through before failing, and failures left (-1: all).
    int passBefore[6] = {};
    // Both arrays are indexed by testing::DisplayCall, so every member of that enum must stay
    // below six.
    int failLeft[6] = {};
};

// Guards g_controls, g_liveSurfaces, g_objects and g_videoBytes. It is a plain std::mutex, so code
// running while it is held must not take it again.
std::mutex g_mutex;
Controls g_controls;

// Whether a forced failure of that interface query is due (and counts it).
bool TakeQueryFailure(plat::testing::DirectDrawInterface which) {
    // Zero means no failure is due; a positive count is used up one per failure; -1 is never
    // decremented and fails every query of that interface.
    std::lock_guard<std::mutex> lock(g_mutex);
    int& left = g_controls.failQueries[static_cast<int>(which)];
    if (left == 0) return false;
    if (left > 0) --left;
    return true;
}
}  // namespace

namespace detail {

// Used by Lock, BltFast, GetDC, ReleaseDC and CreateSurface to decide whether this call fails on
// purpose.
bool TakeDisplayCallFailure(testing::DisplayCall call) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const int i = static_cast<int>(call);
    // failLeft of zero switches the injection off entirely, whatever passBefore still holds.
    if (g_controls.failLeft[i] == 0) return false;
    // Calls still to be let through are consumed before any failure. Example:
    // FailDisplayCallAt(kLock, 3, 1) sets passBefore to 2 and failLeft to 1, so the first two
    // locks pass, the third fails, and later ones pass again.
    if (g_controls.passBefore[i] > 0) {
        --g_controls.passBefore[i];
        return false;
    }
    // A failLeft of -1 stays -1, so once the passes are used up every later call fails.
    if (g_controls.failLeft[i] > 0) --g_controls.failLeft[i];
    return true;
}

}  // namespace detail

namespace {

// Addresses of every surface not yet destroyed; SurfaceOfDc checks a decoded handle against this
// set, and deactivation or LoseAllSurfaces mark its members lost.
std::set<const DirectDrawSurface*> g_liveSurfaces;
// Every DirectDraw object alive, used to allow only one full-screen exclusive owner and to find
// them when the application is deactivated.
std::vector<DirectDraw*> g_objects;
// Hook that answers interface queries DirectDraw::QueryInterface does not handle itself; null
// until SetDirect3DQuery installs one.
std::atomic<detail::Direct3DQuery> g_direct3DQuery{nullptr};
// Bytes of surfaces created in video memory, added in CreateSurface and subtracted in the surface
// destructor by the same pitch times height.
uint64_t g_videoBytes = 0;

// Right and bottom are exclusive, and an empty or inverted rectangle fails. Example: on a 640 by
// 480 surface {0, 0, 640, 480} passes and {0, 0, 641, 480} fails.
bool InsideSurface(const RECT& r, int32_t width, int32_t height) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= width &&
           r.bottom <= height;
}

// A key whose high value exceeds its low value is an inclusive range; otherwise only the low value
// matches, so a reversed range acts as a single color.
bool KeyMatches(uint32_t v, const DDCOLORKEY& key) {
    const uint32_t low = key.dwColorSpaceLowValue;
    const uint32_t high = key.dwColorSpaceHighValue;
    return high > low ? (v >= low && v <= high) : v == low;
}

uint32_t PixelMask(int bytes) {
    // A four-byte pixel takes the whole mask explicitly, since shifting a 32-bit value by 32 is
    // undefined. Example: 2 bytes gives 0xFFFF, 3 bytes gives 0xFFFFFF.
    return bytes >= 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1u);
}

// A clipper or palette held by a surface: one reference each.
template <typename T>
HRESULT StoreReference(T*& slot, T* value) {
    // The new value gains its reference before the old one is released, so storing the object
    // already held never drops its last reference.
    if (value != nullptr) value->AddRef();
    if (slot != nullptr) slot->Release();
    slot = value;
    return DD_OK;
}

// One row of a 1:1 copy with color keys: source pixels in the source key range are skipped,
// destination pixels outside the destination key range are kept.
template <typename T>
void KeyedRowTyped(uint8_t* dst, const uint8_t* src, int64_t n, const DDCOLORKEY* sourceKey,
                   const DDCOLORKEY* destKey) {
    auto* d = reinterpret_cast<T*>(dst);
    const auto* s = reinterpret_cast<const T*>(src);
    // A missing source key reads as zeros, but those zeros are used only on paths where sourceKey
    // is non-null.
    const uint32_t lo = sourceKey != nullptr ? sourceKey->dwColorSpaceLowValue : 0;
    const uint32_t hi = sourceKey != nullptr ? sourceKey->dwColorSpaceHighValue : 0;
    // Fast path for the common case: one exact source key and no destination key.
    if (destKey == nullptr && sourceKey != nullptr && hi <= lo) {
        const T key = static_cast<T>(lo);
        // A key that does not fit in T can match no pixel, so the row is copied whole. Example:
        // with 16-bit pixels a key of 0x10000 copies everything.
        if (lo > static_cast<T>(~T{0})) {
            std::memcpy(d, s, static_cast<size_t>(n) * sizeof(T));
            return;
        }
        int64_t i = 0;
#if defined(__SSE2__)
        // Sixteen bytes at a time: keep the destination where the source equals the key.
        if constexpr (sizeof(T) == 4 || sizeof(T) == 2) {
            // The key is broadcast into every lane of the vector, as 32-bit or 16-bit elements to
            // match the pixel width.
            const __m128i k = sizeof(T) == 4 ? _mm_set1_epi32(static_cast<int>(key))
                                             : _mm_set1_epi16(static_cast<short>(key));
            constexpr int64_t step = 16 / sizeof(T);
            for (; i + step <= n; i += step) {
                const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
                const __m128i eq = sizeof(T) == 4 ? _mm_cmpeq_epi32(sv, k) : _mm_cmpeq_epi16(sv, k);
                // The compare mask is all ones where the source equals the key, so those lanes
                // keep the destination and every other lane takes the source.
                const __m128i out = _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
            }
        }
#endif
        // Finishes the pixels the vector loop left over, or the whole row when SSE2 is absent or
        // pixels are one byte.
        for (; i < n; ++i) d[i] = s[i] != key ? s[i] : d[i];
        return;
    }
    // General path: a source pixel inside the source key range is skipped, and with a destination
    // key only destination pixels inside that range are overwritten.
    for (int64_t i = 0; i < n; ++i) {
        if (sourceKey != nullptr && KeyMatches(s[i], *sourceKey)) continue;
        if (destKey != nullptr && !KeyMatches(d[i], *destKey)) continue;
        d[i] = s[i];
    }
}

// Dispatches on pixel width to the typed copy; three-byte pixels take the byte-wise loop below,
// which applies the same key rules.
void KeyedRow(uint8_t* dst, const uint8_t* src, int64_t n, int bpp, const DDCOLORKEY* sourceKey,
              const DDCOLORKEY* destKey) {
    // Surface rows are aligned to 16 bytes, so typed access is aligned for 2- and 4-byte pixels.
    if (bpp == 4) return KeyedRowTyped<uint32_t>(dst, src, n, sourceKey, destKey);
    if (bpp == 2) return KeyedRowTyped<uint16_t>(dst, src, n, sourceKey, destKey);
    if (bpp == 1) return KeyedRowTyped<uint8_t>(dst, src, n, sourceKey, destKey);
    // Three-byte pixels are read and written through ReadPixelBytes and WritePixelBytes, since
    // they have no native integer type.
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = ReadPixelBytes(src + i * bpp, bpp);
        if (sourceKey != nullptr && KeyMatches(v, *sourceKey)) continue;
        if (destKey != nullptr && !KeyMatches(ReadPixelBytes(dst + i * bpp, bpp), *destKey))
            continue;
        WritePixelBytes(dst + i * bpp, bpp, v);
    }
}

// Microseconds until the clock reaches the target, sleeping on the platform clock.
void SleepUntil(uint64_t target) {
    // Re-reads the clock after each sleep and returns only once the target is reached, so a sleep
    // that ends early just sleeps again.
    for (;;) {
        const uint64_t now = RetraceClockMicroseconds();
        if (now >= target) return;
        SleepMicroseconds(target - now);
    }
}

// Each poll of the retrace state moves a fake clock on, so that a caller's polling loop ends.
void AdvanceForPoll() {
    // The step is read under the lock, but the fake clock is advanced after the lock is let go.
    uint32_t step;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        step = g_controls.pollAdvance;
    }
    // Has no effect on the real clock or when no step is set, so polling on a real clock waits in
    // real time.
    if (step != 0 && testing::IsFakeClock()) testing::AdvanceFakeClockMicroseconds(step);
}

// One reading of the simulated retrace cycle: when it was taken, how far into the current period,
// and where the blank starts.
struct Retrace {
    uint64_t now;
    uint64_t phase;
    uint64_t blankStart;  // phase at which the blank begins
    uint32_t totalLines;
};

// The visible line count is forced up to at least 1 before any division.
Retrace ReadRetrace(int32_t visibleLines) {
    Retrace r;
    const uint32_t visible = static_cast<uint32_t>(std::max(1, visibleLines));
    // Blank lines as a VGA timing has them: 45 of 525 at 480 visible.
    r.totalLines = visible * 35u / 32u;
    // Small heights gain too few blank lines from the scaling; at least one is kept. Example: 1
    // visible line gives 1 * 35 / 32 = 1, so the total becomes 2.
    if (r.totalLines <= visible) r.totalLines = visible + 1;
    r.now = RetraceClockMicroseconds();
    // The period is counted from clock zero, so every caller sees the same cycle.
    r.phase = r.now % kRetracePeriodMicroseconds;
    // The blank takes the last part of each period. Example: 480 visible of 525 total puts
    // blankStart at 480/525 of the period, leaving the final 45/525 as blank.
    r.blankStart = static_cast<uint64_t>(kRetracePeriodMicroseconds) * visible / r.totalLines;
    return r;
}

// The application went inactive: exclusive full-screen objects lose their surfaces.
void NoteAppDeactivated() {
    // Registered by CreateDirectDraw7. Runs under g_mutex, so FullScreen, Owner and MarkLost are
    // called with the lock held.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (DirectDraw* object : g_objects) {
        if (!object->FullScreen()) continue;
        for (const DirectDrawSurface* s : g_liveSurfaces) {
            // Only surfaces owned by a full-screen object are lost; windowed objects keep theirs.
            if (s->Owner() == object) const_cast<DirectDrawSurface*>(s)->MarkLost();
        }
    }
}

}  // namespace

// Shared time source for the retrace functions, in microseconds.
uint64_t RetraceClockMicroseconds() {
    return GetMicrosecondClock();
}

// --- Palette and clipper ---------------------------------------------------------------------

ULONG DirectDrawPalette::AddRef() {
    // The count is a plain counter, not atomic.
    return ++refs_;
}

// The palette deletes itself when its count reaches zero, so the returned value is the only thing
// to read after that.
ULONG DirectDrawPalette::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectDrawPalette::GetEntries(DWORD, DWORD start, DWORD count, PALETTEENTRY* out) const {
    // start is checked first so that 256 - start cannot wrap. Example: start 250 with count 6 is
    // accepted, while count 7 is rejected.
    if (out == nullptr || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::memcpy(out, entries + start, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

HRESULT DirectDrawPalette::SetEntries(DWORD, DWORD start, DWORD count, const PALETTEENTRY* in) {
    if (in == nullptr || start > 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
    std::memcpy(entries + start, in, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

ULONG DirectDrawClipper::AddRef() {
    return ++refs_;
}

ULONG DirectDrawClipper::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectDrawClipper::SetHWnd(DWORD, HWND window) {
    // Null is accepted and clears the window; any other handle must be a live window.
    if (window != nullptr && !IsWindow(window)) return DDERR_INVALIDPARAMS;
    window_ = window;
    return DD_OK;
}

// --- Surfaces --------------------------------------------------------------------------------

DirectDrawSurface::~DirectDrawSurface() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The surface is removed from the live set first, so SurfaceOfDc no longer accepts a
        // handle made from it.
        g_liveSurfaces.erase(this);
        // Only surfaces still marked as video memory give their bytes back. The CreateSurface
        // failure path clears that bit for this reason.
        if ((caps_.dwCaps & DDSCAPS_VIDEOMEMORY) != 0) {
            g_videoBytes -= static_cast<uint64_t>(pitch_) * static_cast<uint64_t>(height_);
        }
    }
    // A surface whose owner has been destroyed has a null owner_ and skips this.
    if (owner_ != nullptr) owner_->Forget(this);
    // The attached depth buffer is detached before it is released, so its attachedTo_ never points
    // to this surface once it is gone.
    if (attachedZ_ != nullptr) {
        attachedZ_->attachedTo_ = nullptr;
        attachedZ_->Release();
    }
    if (clipper_ != nullptr) clipper_->Release();
    if (palette_ != nullptr) palette_->Release();
    std::free(bits_);
}

ULONG DirectDrawSurface::AddRef() {
    return ++refs_;
}

// A count already at zero returns at once: back buffers start at zero and belong to their chain.
ULONG DirectDrawSurface::Release() {
    if (refs_ == 0) return 0;
    const ULONG left = --refs_;
    // A back buffer lives as long as its chain, whatever its own count.
    if (left != 0 || chainFront_ != nullptr) return left;
    // The front of a chain ends the chain; a back buffer still referenced goes on alone.
    DirectDrawSurface* member = chainNext_;
    // Each back buffer is cut out of the chain. One whose outside count is zero is deleted; one
    // still held becomes a standalone surface, which its own final Release deletes.
    while (member != nullptr) {
        DirectDrawSurface* next = member->chainNext_;
        member->chainFront_ = nullptr;
        member->chainNext_ = nullptr;
        if (member->refs_ == 0) delete member;
        member = next;
    }
    chainNext_ = nullptr;
    delete this;
    return 0;
}

// sceneUses_ counts open 3-D scenes drawing into this surface; any nonzero value refuses the call.
HRESULT DirectDrawSurface::RefuseInScene(const char* call) const {
    if (sceneUses_ == 0) return DD_OK;
    // Drawing between BeginScene and EndScene still targets this memory: a caller that touches
    // it here has missed an EndScene, which must not pass unnoticed.
    char text[160];
    // A call name long enough to overrun the buffer is cut off by snprintf rather than written
    // past it.
    std::snprintf(text, sizeof text,
                  "DirectDrawSurface::%s refused: the surface is in use by an open 3-D scene\n",
                  call);
    OutputDebugStringA(text);
    std::fputs(text, stderr);
    return DDERR_SURFACEBUSY;
}

// Lost comes before busy, so a lost and locked surface reports DDERR_SURFACELOST.
HRESULT DirectDrawSurface::CheckUsable() const {
    if (lost_) return DDERR_SURFACELOST;
    if (locked_ || dcOut_) return DDERR_SURFACEBUSY;
    return DD_OK;
}

// Only a primary surface with a live owner is pushed to the display; other surfaces change in
// memory alone.
void DirectDrawSurface::Changed() {
    if (IsPrimary() && owner_ != nullptr) detail::PresentPrimary(*this);
}

// Only one lock at a time; the rectangle's bounds are not remembered, and Unlock accepts any
// rectangle.
HRESULT DirectDrawSurface::Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE) {
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    // The pointer is cleared before any check, so a caller whose Lock fails sees null rather than
    // an old address.
    desc->lpSurface = nullptr;
    if (lost_) return DDERR_SURFACELOST;
    if (locked_ || dcOut_) return DDERR_SURFACEBUSY;
    // The scene check runs before the injected failure, so a surface in an open scene returns busy
    // without using up an injected failure.
    if (DDFailed(RefuseInScene("Lock"))) return DDERR_SURFACEBUSY;
    // The DisplayCall injection is checked before the rectangle, so a bad rectangle can still
    // consume an injected failure.
    if (detail::TakeDisplayCallFailure(testing::DisplayCall::kLock)) return DDERR_GENERIC;
    const RECT whole{0, 0, width_, height_};
    const RECT r = rect != nullptr ? *rect : whole;
    if (!InsideSurface(r, width_, height_)) return DDERR_INVALIDRECT;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The second failure switch, set by FailSurfaceLocks, applies only after the rectangle has
        // been accepted.
        if (g_controls.failLocks != 0) {
            if (g_controls.failLocks > 0) --g_controls.failLocks;
            return DDERR_GENERIC;
        }
    }
    // Fills the description again from scratch, keeping only the caller's dwSize.
    GetSurfaceDesc(desc);
    desc->dwFlags |= DDSD_LPSURFACE | DDSD_PITCH;
    // Points at the rectangle's top-left pixel, and rows are stepped by the whole surface pitch.
    // Example: left 10, top 2, pitch 1280 and 2 bytes per pixel give an offset of 2 * 1280 + 10 *
    // 2 = 2580.
    desc->lpSurface = bits_ + static_cast<int64_t>(r.top) * pitch_ +
                      static_cast<int64_t>(r.left) * bytesPerPixel_;
    locked_ = true;
    // Remembered so that Unlock presents the primary only after a lock that could write.
    lockWrites_ = (flags & DDLOCK_READONLY) == 0;
    return DD_OK;
}

HRESULT DirectDrawSurface::Unlock(const RECT*) {
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    // A read-only lock ends without presenting; lockWrites_ is cleared for the next lock.
    if (lockWrites_) Changed();
    lockWrites_ = false;
    return DD_OK;
}

// Handles color and depth fills, and copies that may be stretched or color-keyed. The destination
// is clipped to the surface, while stretching is measured against the unclipped rectangle.
HRESULT DirectDrawSurface::Blt(const RECT* destRect, DirectDrawSurface* source,
                               const RECT* sourceRect, DWORD flags, const DDBLTFX* fx) {
    HRESULT usable = CheckUsable();
    if (DDFailed(usable)) return usable;
    if (DDFailed(RefuseInScene("Blt"))) return DDERR_SURFACEBUSY;
    if (source != nullptr && DDFailed(source->RefuseInScene("Blt"))) return DDERR_SURFACEBUSY;
    const RECT whole{0, 0, width_, height_};
    RECT d = destRect != nullptr ? *destRect : whole;
    // Only an empty or inverted destination fails; one reaching outside the surface is clipped
    // instead.
    if (d.left >= d.right || d.top >= d.bottom) return DDERR_INVALIDRECT;
    // Clipped destination. Example: d = {-10, 0, 50, 20} on a 40-wide surface gives clip = {0, 0,
    // 40, 20}.
    RECT clip{std::max(d.left, LONG{0}), std::max(d.top, LONG{0}), std::min(d.right, whole.right),
              std::min(d.bottom, whole.bottom)};
    const int bpp = bytesPerPixel_;

    // A fill needs fx. DDBLT_DEPTHFILL is allowed only on a depth buffer, and DDBLT_COLORFILL only
    // on a surface that is not one.
    if ((flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) != 0) {
        if (fx == nullptr) return DDERR_INVALIDPARAMS;
        const bool depth = (flags & DDBLT_DEPTHFILL) != 0;
        if (depth != ((caps_.dwCaps & DDSCAPS_ZBUFFER) != 0)) return DDERR_INVALIDPARAMS;
        // A depth fill is masked with the format's greenMask and a color fill is used as given,
        // both then cut to the pixel width. Example: 0x12345678 on a 2-byte surface becomes
        // 0x5678.
        const uint32_t value =
            (depth ? fx->dwFillDepth & format_.greenMask : fx->dwFillColor) & PixelMask(bpp);
        if (clip.left >= clip.right || clip.top >= clip.bottom) return DD_OK;
        const int64_t rowBytes = static_cast<int64_t>(clip.right - clip.left) * bpp;
        uint8_t* first =
            bits_ + static_cast<int64_t>(clip.top) * pitch_ + static_cast<int64_t>(clip.left) * bpp;
        // The first clipped row is filled pixel by pixel, then copied whole into each later row.
        for (LONG x = 0; x < clip.right - clip.left; ++x)
            WritePixelBytes(first + x * bpp, bpp, value);
        for (LONG y = clip.top + 1; y < clip.bottom; ++y) {
            std::memcpy(first + static_cast<int64_t>(y - clip.top) * pitch_, first,
                        static_cast<size_t>(rowBytes));
        }
        Changed();
        return DD_OK;
    }

    // Any other copy needs a source; it may be the destination surface itself.
    if (source == nullptr) return DDERR_INVALIDPARAMS;
    if (source != this) {
        usable = source->CheckUsable();
        if (DDFailed(usable)) return usable;
    }
    // No format conversion: both surfaces must have the same pixel format.
    if (!SamePixelFormat(format_, source->format_)) return DDERR_INVALIDPIXELFORMAT;
    const RECT sourceWhole{0, 0, source->width_, source->height_};
    const RECT s = sourceRect != nullptr ? *sourceRect : sourceWhole;
    if (!InsideSurface(s, source->width_, source->height_)) return DDERR_INVALIDRECT;
    const bool keySource = (flags & DDBLT_KEYSRC) != 0;
    const bool keyDest = (flags & DDBLT_KEYDEST) != 0;
    // Asking for a key the surface does not have is an error rather than an unkeyed copy.
    if (keySource && !source->hasSourceKey_) return DDERR_NOCOLORKEY;
    if (keyDest && !hasDestKey_) return DDERR_NOCOLORKEY;
    // A destination lying wholly outside the surface does nothing and still succeeds, without
    // presenting.
    if (clip.left >= clip.right || clip.top >= clip.bottom) return DD_OK;

    // A copy within one surface reads from a snapshot of the source rectangle.
    std::vector<uint8_t> snapshot;
    const uint8_t* sBits = source->bits_;
    int64_t sPitch = source->pitch_;
    LONG sLeft = s.left;
    LONG sTop = s.top;
    // The source rectangle is copied out first, so an overlapping copy reads the original pixels.
    // sBits, sPitch, sLeft and sTop are then redirected to the snapshot.
    if (source == this) {
        sPitch = static_cast<int64_t>(s.right - s.left) * bpp;
        snapshot.resize(static_cast<size_t>(sPitch * (s.bottom - s.top)));
        for (LONG y = s.top; y < s.bottom; ++y) {
            std::memcpy(
                snapshot.data() + (y - s.top) * sPitch,
                bits_ + static_cast<int64_t>(y) * pitch_ + static_cast<int64_t>(s.left) * bpp,
                static_cast<size_t>(sPitch));
        }
        sBits = snapshot.data();
        sLeft = 0;
        sTop = 0;
    }
    const int64_t sw = s.right - s.left;
    const int64_t sh = s.bottom - s.top;
    const int64_t dw = d.right - d.left;
    const int64_t dh = d.bottom - d.top;
    // Same size and no keys allows one memmove per row; anything else goes pixel by pixel.
    const bool plain = !keySource && !keyDest && sw == dw && sh == dh;
    for (LONG y = clip.top; y < clip.bottom; ++y) {
        // Rows map by integer scaling from the unclipped destination. Example: 2 source rows
        // stretched to 4 destination rows give offsets 0, 0, 1, 1.
        const int64_t sy = sTop + ((y - d.top) * sh) / dh;
        const uint8_t* sRow = sBits + sy * sPitch;
        uint8_t* dRow = bits_ + static_cast<int64_t>(y) * pitch_;
        if (plain) {
            // The source column is shifted by however far clipping moved the left edge, so a
            // clipped copy still lines up with the unclipped one.
            std::memmove(dRow + static_cast<int64_t>(clip.left) * bpp,
                         sRow + (sLeft + (clip.left - d.left)) * bpp,
                         static_cast<size_t>(clip.right - clip.left) * bpp);
            continue;
        }
        for (LONG x = clip.left; x < clip.right; ++x) {
            // Columns scale the same way as rows, so stretching or shrinking picks the nearest
            // earlier source pixel without filtering.
            const int64_t sx = sLeft + ((x - d.left) * sw) / dw;
            const uint32_t v = ReadPixelBytes(sRow + sx * bpp, bpp);
            // Source keys come from the source surface and destination keys from this surface.
            if (keySource && KeyMatches(v, source->sourceKey_)) continue;
            uint8_t* p = dRow + static_cast<int64_t>(x) * bpp;
            if (keyDest && !KeyMatches(ReadPixelBytes(p, bpp), destKey_)) continue;
            WritePixelBytes(p, bpp, v);
        }
    }
    Changed();
    return DD_OK;
}

// Unscaled copy to a point: the destination must fit wholly inside the surface, with no clipping.
HRESULT DirectDrawSurface::BltFast(DWORD x, DWORD y, DirectDrawSurface* source,
                                   const RECT* sourceRect, DWORD trans) {
    if (source == nullptr) return DDERR_INVALIDPARAMS;
    // The injected failure comes before the lost and busy checks, so it fires even on an unusable
    // surface.
    if (detail::TakeDisplayCallFailure(testing::DisplayCall::kBltFast)) return DDERR_GENERIC;
    HRESULT usable = CheckUsable();
    if (DDFailed(usable)) return usable;
    if (DDFailed(RefuseInScene("BltFast")) || DDFailed(source->RefuseInScene("BltFast"))) {
        return DDERR_SURFACEBUSY;
    }
    if (source != this) {
        usable = source->CheckUsable();
        if (DDFailed(usable)) return usable;
    }
    if (!SamePixelFormat(format_, source->format_)) return DDERR_INVALIDPIXELFORMAT;
    const RECT sourceWhole{0, 0, source->width_, source->height_};
    const RECT s = sourceRect != nullptr ? *sourceRect : sourceWhole;
    if (!InsideSurface(s, source->width_, source->height_)) return DDERR_INVALIDRECT;
    // x and y are capped before they are turned into LONG, so the computed right and bottom edges
    // cannot overflow.
    if (x > static_cast<DWORD>(kMaxSide) || y > static_cast<DWORD>(kMaxSide)) {
        return DDERR_INVALIDRECT;
    }
    // The destination has the source's size. Example: x 100, y 50 and a 32 by 16 source give {100,
    // 50, 132, 66}.
    const RECT d{static_cast<LONG>(x), static_cast<LONG>(y),
                 static_cast<LONG>(x) + (s.right - s.left),
                 static_cast<LONG>(y) + (s.bottom - s.top)};
    if (!InsideSurface(d, width_, height_)) return DDERR_INVALIDRECT;
    const bool keySource = (trans & DDBLTFAST_SRCCOLORKEY) != 0;
    const bool keyDest = (trans & DDBLTFAST_DESTCOLORKEY) != 0;
    if (keySource && !source->hasSourceKey_) return DDERR_NOCOLORKEY;
    if (keyDest && !hasDestKey_) return DDERR_NOCOLORKEY;
    const int bpp = bytesPerPixel_;
    const int64_t w = s.right - s.left;
    // Rows run bottom-up when a copy within one surface moves down, so no row is overwritten
    // before it is read.
    const bool upward = source == this && d.top > s.top;
    for (LONG i = 0; i < s.bottom - s.top; ++i) {
        // Moving downward, rows run from last to first; otherwise from first to last.
        const LONG row = upward ? (s.bottom - s.top - 1 - i) : i;
        const uint8_t* sRow = source->bits_ + static_cast<int64_t>(s.top + row) * source->pitch_ +
                              static_cast<int64_t>(s.left) * bpp;
        uint8_t* dRow =
            bits_ + static_cast<int64_t>(d.top + row) * pitch_ + static_cast<int64_t>(d.left) * bpp;
        if (!keySource && !keyDest) {
            std::memmove(dRow, sRow, static_cast<size_t>(w * bpp));
            continue;
        }
        const DDCOLORKEY* sk = keySource ? &source->sourceKey_ : nullptr;
        const DDCOLORKEY* dk = keyDest ? &destKey_ : nullptr;
        // Within one row, a rightward keyed copy would read pixels already written. Unkeyed rows
        // avoid this because memmove handles the overlap.
        if (source == this && d.top == s.top && d.left > s.left) {
            // The same row moving right: read it whole before writing.
            const std::vector<uint8_t> copy(sRow, sRow + w * bpp);
            KeyedRow(dRow, copy.data(), w, bpp, sk, dk);
        } else {
            KeyedRow(dRow, sRow, w, bpp, sk, dk);
        }
    }
    Changed();
    return DD_OK;
}

HRESULT DirectDrawSurface::Flip(DirectDrawSurface* target, DWORD flags) {
    // Only the front of a chain flips: a back buffer has chainFront_ set, and a surface without
    // back buffers has no chainNext_.
    if (chainFront_ != nullptr || chainNext_ == nullptr) return DDERR_NOTFLIPPABLE;
    if (target != nullptr) {
        bool member = false;
        // A non-null target must be one of this chain's back buffers.
        for (DirectDrawSurface* m = chainNext_; m != nullptr; m = m->chainNext_) {
            member = member || m == target;
        }
        if (!member) return DDERR_INVALIDPARAMS;
    }
    for (const DirectDrawSurface* m = this; m != nullptr; m = m->chainNext_) {
        // Swapping memory under a lock would leave the locker writing into the other buffer.
        if (m->lost_) return DDERR_SURFACELOST;
        if (m->locked_ || m->dcOut_) return DDERR_SURFACEBUSY;
    }
    // Without DDFLIP_NOVSYNC the flip first waits for the next start of the blank.
    if ((flags & DDFLIP_NOVSYNC) == 0 && owner_ != nullptr) {
        owner_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    }
    // The front takes the first back buffer's memory, each buffer the next one's, and the last
    // the old front's.
    uint8_t* first = bits_;
    DirectDrawSurface* m = this;
    while (m->chainNext_ != nullptr) {
        m->bits_ = m->chainNext_->bits_;
        m = m->chainNext_;
    }
    // Example with front F and back buffers B1 and B2: F takes B1's memory, B1 takes B2's, and B2
    // takes F's old memory.
    m->bits_ = first;
    Changed();
    return DD_OK;
}

// The depth buffer is found through DDSCAPS_ZBUFFER, and the first back buffer through
// DDSCAPS_BACKBUFFER or DDSCAPS_FLIP. The result gains a reference, which for a back buffer is its
// first outside one.
HRESULT DirectDrawSurface::GetAttachedSurface(const DDSCAPS2* caps, DirectDrawSurface** out) {
    if (caps == nullptr || out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if ((caps->dwCaps & DDSCAPS_ZBUFFER) != 0) {
        if (attachedZ_ == nullptr) return DDERR_NOTFOUND;
        *out = attachedZ_;
    } else if ((caps->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP)) != 0) {
        if (chainNext_ == nullptr) return DDERR_NOTFOUND;
        *out = chainNext_;
    } else {
        return DDERR_NOTFOUND;
    }
    (*out)->AddRef();
    return DD_OK;
}

// Only a depth buffer of the same size may be attached, to a surface that is not itself a depth
// buffer, and each side takes part in at most one attachment.
HRESULT DirectDrawSurface::AddAttachedSurface(DirectDrawSurface* surface) {
    if (surface == nullptr || surface == this) return DDERR_INVALIDPARAMS;
    if ((surface->caps_.dwCaps & DDSCAPS_ZBUFFER) == 0) return DDERR_CANNOTATTACHSURFACE;
    if ((caps_.dwCaps & DDSCAPS_ZBUFFER) != 0) return DDERR_CANNOTATTACHSURFACE;
    if (surface->width_ != width_ || surface->height_ != height_) return DDERR_CANNOTATTACHSURFACE;
    if (attachedZ_ != nullptr || surface->attachedTo_ != nullptr) {
        return DDERR_SURFACEALREADYATTACHED;
    }
    // The attachment holds a reference, dropped again by DeleteAttachedSurface or the destructor.
    surface->AddRef();
    surface->attachedTo_ = this;
    attachedZ_ = surface;
    return DD_OK;
}

// A null surface detaches whatever depth buffer is attached; a different surface is refused.
HRESULT DirectDrawSurface::DeleteAttachedSurface(DWORD, DirectDrawSurface* surface) {
    if (attachedZ_ == nullptr || (surface != nullptr && surface != attachedZ_)) {
        return DDERR_SURFACENOTATTACHED;
    }
    DirectDrawSurface* z = attachedZ_;
    attachedZ_ = nullptr;
    z->attachedTo_ = nullptr;
    z->Release();
    return DD_OK;
}

HRESULT DirectDrawSurface::EnumAttachedSurfaces(void* context, EnumSurfacesCallback callback) {
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    // Lists at most the first back buffer and the depth buffer, in that order.
    std::vector<DirectDrawSurface*> list;
    if (chainNext_ != nullptr) list.push_back(chainNext_);
    if (attachedZ_ != nullptr) list.push_back(attachedZ_);
    for (DirectDrawSurface* s : list) {
        // Each surface handed to the callback gains a reference.
        s->AddRef();
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        s->GetSurfaceDesc(&desc);
        // DDENUMRET_CANCEL stops the walk; the call still returns DD_OK.
        if (callback(s, &desc, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
}

HRESULT DirectDrawSurface::GetCaps(DDSCAPS2* caps) const {
    if (caps == nullptr) return DDERR_INVALIDPARAMS;
    *caps = caps_;
    return DD_OK;
}

// The whole structure is cleared, so fields this surface does not set come back as zero.
HRESULT DirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC2* desc) const {
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    // The caller's dwSize is kept across the memset.
    const DWORD size = desc->dwSize;
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwWidth = static_cast<DWORD>(width_);
    desc->dwHeight = static_cast<DWORD>(height_);
    desc->lPitch = pitch_;
    desc->ddpfPixelFormat = format_;
    desc->ddsCaps = caps_;
    if (backBufferCount_ != 0) {
        desc->dwFlags |= DDSD_BACKBUFFERCOUNT;
        desc->dwBackBufferCount = backBufferCount_;
    }
    if (hasSourceKey_) {
        desc->dwFlags |= DDSD_CKSRCBLT;
        desc->ddckCKSrcBlt = sourceKey_;
    }
    if (hasDestKey_) {
        desc->dwFlags |= DDSD_CKDESTBLT;
        desc->ddckCKDestBlt = destKey_;
    }
    return DD_OK;
}

HRESULT DirectDrawSurface::SetColorKey(DWORD flags, const DDCOLORKEY* key) {
    const bool source = (flags & DDCKEY_SRCBLT) != 0;
    const bool dest = (flags & DDCKEY_DESTBLT) != 0;
    // Exactly one of DDCKEY_SRCBLT and DDCKEY_DESTBLT must be set; both or neither is refused.
    if (source == dest) return DDERR_INVALIDPARAMS;
    bool& has = source ? hasSourceKey_ : hasDestKey_;
    DDCOLORKEY& stored = source ? sourceKey_ : destKey_;
    if (key == nullptr) {
        has = false;
        stored = DDCOLORKEY{};
        return DD_OK;
    }
    stored = *key;
    // Without DDCKEY_COLORSPACE the key is a single color: the high value is set to the low one.
    if ((flags & DDCKEY_COLORSPACE) == 0) stored.dwColorSpaceHighValue = key->dwColorSpaceLowValue;
    has = true;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetColorKey(DWORD flags, DDCOLORKEY* key) const {
    if (key == nullptr) return DDERR_INVALIDPARAMS;
    // If both flags are set, the source key is returned.
    if ((flags & DDCKEY_SRCBLT) != 0) {
        if (!hasSourceKey_) return DDERR_NOCOLORKEY;
        *key = sourceKey_;
        return DD_OK;
    }
    if ((flags & DDCKEY_DESTBLT) != 0) {
        if (!hasDestKey_) return DDERR_NOCOLORKEY;
        *key = destKey_;
        return DD_OK;
    }
    return DDERR_INVALIDPARAMS;
}

HRESULT DirectDrawSurface::IsLost() const {
    return lost_ ? DDERR_SURFACELOST : DD_OK;
}

// Restoring a surface that is not lost leaves it unchanged; a lost one comes back with zeroed
// pixels, not its old contents.
HRESULT DirectDrawSurface::Restore() {
    auto restore = [](DirectDrawSurface* m) {
        if (!m->lost_) return;
        // The whole buffer, pitch times height, is cleared.
        std::memset(m->bits_, 0, static_cast<size_t>(m->pitch_) * static_cast<size_t>(m->height_));
        m->lost_ = false;
    };
    restore(this);
    // The front of a chain brings its back buffers back with it.
    if (chainFront_ == nullptr) {
        for (DirectDrawSurface* m = chainNext_; m != nullptr; m = m->chainNext_) restore(m);
    }
    return DD_OK;
}

// The context handle is this surface's address with bit 1 set; SurfaceOfDc turns it back into the
// surface while the context is out.
HRESULT DirectDrawSurface::GetDC(HDC* dc) {
    if (dc == nullptr) return DDERR_INVALIDPARAMS;
    *dc = nullptr;
    if (lost_) return DDERR_SURFACELOST;
    if (dcOut_) return DDERR_DCALREADYCREATED;
    // The injected failure comes before the lock and scene checks, so it fires even on a locked
    // surface.
    if (detail::TakeDisplayCallFailure(testing::DisplayCall::kGetDC)) return DDERR_GENERIC;
    if (locked_) return DDERR_SURFACEBUSY;
    if (DDFailed(RefuseInScene("GetDC"))) return DDERR_SURFACEBUSY;
    // Only RGB formats hand out a context; palette-indexed surfaces get DDERR_UNSUPPORTED.
    if ((format_.flags & DDPF_RGB) == 0) return DDERR_UNSUPPORTED;
    // While the context is out, Lock, Blt, BltFast and Flip all refuse the surface as busy.
    dcOut_ = true;
    *dc = reinterpret_cast<HDC>(reinterpret_cast<uintptr_t>(this) | 2u);
    return DD_OK;
}

HRESULT DirectDrawSurface::ReleaseDC(HDC dc) {
    // Only the handle GetDC gave out for this surface is accepted.
    if (!dcOut_ || dc != reinterpret_cast<HDC>(reinterpret_cast<uintptr_t>(this) | 2u)) {
        return DDERR_NODC;
    }
    // A failed release still gives the context back, so the surface stays usable.
    if (detail::TakeDisplayCallFailure(testing::DisplayCall::kReleaseDC)) {
        dcOut_ = false;
        return DDERR_GENERIC;
    }
    dcOut_ = false;
    Changed();
    return DD_OK;
}

// Passing null drops the clipper held before.
HRESULT DirectDrawSurface::SetClipper(DirectDrawClipper* clipper) {
    return StoreReference(clipper_, clipper);
}

HRESULT DirectDrawSurface::SetPalette(DirectDrawPalette* palette) {
    return StoreReference(palette_, palette);
}

HRESULT DirectDrawSurface::PageLock(DWORD) {
    return DD_OK;
}
// --- The DirectDraw object -------------------------------------------------------------------

HRESULT CreateDirectDraw7(DirectDraw** out) {
    // CreateDirectDraw7 keeps no reference of its own; the object lives until its own count
    // reaches zero.
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    // A forced creation failure follows the same counting as the other switches: a positive count
    // is used up, -1 fails every time.
    if (g_controls.failCreations != 0) {
        if (g_controls.failCreations > 0) --g_controls.failCreations;
        return DDERR_GENERIC;
    }
    *out = new DirectDraw();
    // Registered so that exclusive-mode checks and deactivation can find it.
    g_objects.push_back(*out);
    // The same listener is set again on every creation.
    detail::SetDeactivationListener(&NoteAppDeactivated);
    return DD_OK;
}

// Leaves g_objects first, so no later deactivation or exclusive-mode check can see it half
// destroyed.
DirectDraw::~DirectDraw() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_objects.erase(std::remove(g_objects.begin(), g_objects.end(), this), g_objects.end());
    }
    // Surfaces outlive their object as plain memory that can no longer be shown.
    for (int i = 0; i < surfaceCount_; ++i) {
        // With a null owner, Changed no longer presents the surface and its destructor skips
        // Forget.
        surfaces_[i]->owner_ = nullptr;
        surfaces_[i]->lost_ = true;
    }
    std::free(surfaces_);
    // A full-screen object hands its window back to windowed presentation.
    if (FullScreen()) detail::SetPresenterFullScreen(window_, false);
}

// Removes the surface by moving the last entry into its slot, so the order of surfaces_ is not
// kept.
void DirectDraw::Forget(DirectDrawSurface* surface) {
    for (int i = 0; i < surfaceCount_; ++i) {
        if (surfaces_[i] == surface) {
            surfaces_[i] = surfaces_[--surfaceCount_];
            return;
        }
    }
}

ULONG DirectDraw::AddRef() {
    return ++refs_;
}

ULONG DirectDraw::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectDraw::Initialize(const void*) {
    // Every other call that checks initialized_ fails with DDERR_NOTINITIALIZED until this runs
    // once.
    if (initialized_) return DDERR_ALREADYINITIALIZED;
    initialized_ = true;
    return DD_OK;
}

// Either full-screen exclusive with a window, or normal. Only one object may be full-screen at a
// time.
HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    const bool full = (flags & DDSCL_FULLSCREEN) != 0;
    const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    const bool normal = (flags & DDSCL_NORMAL) != 0;
    // Accepted: FULLSCREEN with EXCLUSIVE and no NORMAL, or NORMAL alone. Example: EXCLUSIVE
    // without FULLSCREEN fails the first test, and NORMAL with FULLSCREEN fails the second.
    if (full != exclusive || normal == full) return DDERR_INVALIDPARAMS;
    if (window != nullptr && !IsWindow(window)) return DDERR_INVALIDPARAMS;
    if (full) {
        // Full-screen needs a window; normal mode may have none.
        if (window == nullptr) return DDERR_INVALIDPARAMS;
        std::lock_guard<std::mutex> lock(g_mutex);
        for (DirectDraw* other : g_objects) {
            if (other != this && other->FullScreen()) return DDERR_EXCLUSIVEMODEALREADYSET;
        }
    }
    // The old state is captured before coopFlags_ and window_ change, so the switch out of
    // full-screen can be noticed.
    const bool wasFull = FullScreen();
    const HWND oldWindow = window_;
    // Leaving full-screen also drops any display mode that was set.
    if (wasFull && !full && modeSet_) RestoreDisplayMode();
    window_ = window;
    coopFlags_ = flags;
    // The presenter is told about the new window, or, when leaving full-screen, about the old one.
    if (full) {
        detail::SetPresenterFullScreen(window, true);
    } else if (wasFull) {
        detail::SetPresenterFullScreen(oldWindow, false);
    }
    return DD_OK;
}

// The mode is only recorded, after range checks and the display's own acceptance; the fifth
// argument is ignored.
HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD) {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    // Setting a mode needs exclusive cooperation.
    if ((coopFlags_ & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
    // Values are checked as unsigned before they become int32_t, so a huge DWORD cannot turn into
    // a negative side.
    if (width > static_cast<DWORD>(kMaxSide) || height > static_cast<DWORD>(kMaxSide) ||
        bits > 32 || refresh > 1000) {
        return DDERR_INVALIDMODE;
    }
    if (!detail::DisplayModeAccepted(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                     static_cast<int32_t>(bits), static_cast<int32_t>(refresh))) {
        return DDERR_INVALIDMODE;
    }
    mode_ = DisplayMode{static_cast<int32_t>(width), static_cast<int32_t>(height),
                        static_cast<int32_t>(bits), static_cast<int32_t>(refresh)};
    modeSet_ = true;
    return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode() {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    modeSet_ = false;
    mode_ = DisplayMode{};
    return DD_OK;
}

// Without a mode set, the depth comes from the desktop's BITSPIXEL.
DDPixelFormat DirectDraw::DisplayFormat() const {
    const int32_t bits = modeSet_ ? mode_.bits : GetDeviceCaps(nullptr, BITSPIXEL);
    return detail::DisplayFormatOfDepth(bits);
}

int32_t DirectDraw::DisplayWidth() const {
    return modeSet_ ? mode_.width : GetSystemMetrics(SM_CXSCREEN);
}

int32_t DirectDraw::DisplayHeight() const {
    return modeSet_ ? mode_.height : GetSystemMetrics(SM_CYSCREEN);
}

// Reports the set mode, or the desktop when no mode is set.
HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC2* desc) const {
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    if (!initialized_) return DDERR_NOTINITIALIZED;
    const DWORD size = desc->dwSize;
    std::memset(desc, 0, sizeof *desc);
    desc->dwSize = size;
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = static_cast<DWORD>(DisplayWidth());
    desc->dwHeight = static_cast<DWORD>(DisplayHeight());
    desc->ddpfPixelFormat = DisplayFormat();
    // The pitch is unpadded width times whole bytes per pixel, unlike the 16-byte rows of
    // surfaces. Example: 640 at 16 bits gives 1280.
    desc->lPitch = static_cast<LONG>(desc->dwWidth * ((desc->ddpfPixelFormat.rgbBitCount + 7) / 8));
    desc->dwRefreshRate =
        static_cast<DWORD>(modeSet_ ? mode_.refresh : GetDeviceCaps(nullptr, VREFRESH));
    return DD_OK;
}

// Creates one surface, or for a flipping primary a front with one to three back buffers sharing
// size and format.
HRESULT DirectDraw::CreateSurface(DDSURFACEDESC2* desc, DirectDrawSurface** out, void*) {
    if (desc == nullptr || out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!initialized_) return DDERR_NOTINITIALIZED;
    // DDSD_CAPS must be set, even when the caps are zero.
    if ((desc->dwFlags & DDSD_CAPS) == 0) return DDERR_INVALIDPARAMS;
    if (detail::TakeDisplayCallFailure(testing::DisplayCall::kCreateSurface)) return DDERR_GENERIC;
    const DWORD caps = desc->ddsCaps.dwCaps;
    // Overlays are always refused.
    if ((caps & DDSCAPS_OVERLAY) != 0) return DDERR_NOOVERLAYHW;
    const bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
    const bool flip = (caps & DDSCAPS_FLIP) != 0;
    const bool depth = (caps & DDSCAPS_ZBUFFER) != 0;

    int32_t width, height;
    DDPixelFormat format;
    // The primary takes the display's size and format and ignores any in desc; each object may
    // hold only one.
    if (primary) {
        for (int i = 0; i < surfaceCount_; ++i) {
            if ((surfaces_[i]->caps_.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0) {
                return DDERR_PRIMARYSURFACEALREADYEXISTS;
            }
        }
        width = DisplayWidth();
        height = DisplayHeight();
        format = DisplayFormat();
    } else {
        // Other surfaces need both width and height flagged.
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) {
            return DDERR_INVALIDPARAMS;
        }
        // Sizes are clamped before the cast to int32_t, so a huge DWORD becomes kMaxSide + 1 and
        // fails the range check below rather than turning negative.
        width = static_cast<int32_t>(std::min<DWORD>(desc->dwWidth, kMaxSide + 1));
        height = static_cast<int32_t>(std::min<DWORD>(desc->dwHeight, kMaxSide + 1));
        // The default format is 16-bit depth for depth buffers and the display format otherwise;
        // an explicit DDSD_PIXELFORMAT replaces either.
        format = depth ? kPixelFormatZ16 : DisplayFormat();
        if ((desc->dwFlags & DDSD_PIXELFORMAT) != 0) format = desc->ddpfPixelFormat;
    }
    // Zero sizes also fail here.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        return DDERR_INVALIDPARAMS;
    }
    // The stored format's size field is always set to 32, whatever the caller passed.
    format.size = 32;
    // A depth buffer accepts only a format whose flags are exactly DDPF_ZBUFFER with 16 bits.
    if (depth) {
        if (format.flags != DDPF_ZBUFFER || format.rgbBitCount != 16)
            return DDERR_INVALIDPIXELFORMAT;
    } else if ((format.flags & DDPF_RGB) != 0) {
        if (format.rgbBitCount != 16 && format.rgbBitCount != 24 && format.rgbBitCount != 32 &&
            format.rgbBitCount != 8) {
            return DDERR_INVALIDPIXELFORMAT;
        }
    } else if ((format.flags & DDPF_PALETTEINDEXED8) != 0) {
        format.rgbBitCount = 8;
    } else {
        return DDERR_INVALIDPIXELFORMAT;
    }

    DWORD count = 0;
    if (flip) {
        // Flipping needs a complex primary and full-screen exclusive mode; the back buffer count
        // must be flagged and lie from 1 to 3.
        if (!primary || (caps & DDSCAPS_COMPLEX) == 0) return DDERR_INVALIDPARAMS;
        if (!FullScreen()) return DDERR_NOEXCLUSIVEMODE;
        if ((desc->dwFlags & DDSD_BACKBUFFERCOUNT) == 0 || desc->dwBackBufferCount < 1 ||
            desc->dwBackBufferCount > 3) {
            return DDERR_INVALIDPARAMS;
        }
        count = desc->dwBackBufferCount;
    }

    // A surface asking for system memory stays there; any other goes to video memory only while
    // SetSurfacesInVideoMemory is on.
    bool video;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // The switch is read when the surface is created, so changing it later does not move
        // surfaces already made.
        video = (caps & DDSCAPS_SYSTEMMEMORY) == 0 && g_controls.videoMemory;
    }
    const DWORD memoryCaps =
        video ? (DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM) : DDSCAPS_SYSTEMMEMORY;
    // The caller's memory-placement bits are replaced by the placement chosen here; all other caps
    // are kept.
    const DWORD keep = caps & ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM);

    // Whole bytes per pixel, rounded up. Example: 24 bits gives 3.
    const int bpp = static_cast<int>((format.rgbBitCount + 7) / 8);
    // Rows aligned to 16 bytes, as the software renderer's vector rows like them.
    const int32_t pitch =
        static_cast<int32_t>(((static_cast<int64_t>(width) * bpp + 15) / 16) * 16);
    // Example: width 3 at 3 bytes per pixel gives 9 bytes, padded to a 16-byte pitch; 640 at 2
    // bytes stays 1280.
    const size_t bytes = static_cast<size_t>(pitch) * static_cast<size_t>(height);

    std::vector<DirectDrawSurface*> made;
    // One pass for the front, then one per back buffer, each with its own zeroed memory of the
    // same size.
    for (DWORD i = 0; i <= count; ++i) {
        auto* s = new DirectDrawSurface();
        s->owner_ = this;
        s->format_ = format;
        s->width_ = width;
        s->height_ = height;
        s->pitch_ = pitch;
        s->bytesPerPixel_ = bpp;
        s->bits_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
        if (i == 0) {
            s->caps_.dwCaps = keep | memoryCaps;
            if (primary) s->caps_.dwCaps |= DDSCAPS_VISIBLE | (flip ? DDSCAPS_FRONTBUFFER : 0);
        } else {
            // The chain holds its back buffers; their count is only of outside references.
            s->refs_ = 0;
            s->caps_.dwCaps =
                ((keep & ~(DDSCAPS_PRIMARYSURFACE)) | DDSCAPS_BACKBUFFER | memoryCaps);
            // Each back buffer points to the front and is linked after the previous member, which
            // Flip and Release walk.
            s->chainFront_ = made[0];
            made.back()->chainNext_ = s;
        }
        // The second caps word is copied unchanged to every member.
        s->caps_.dwCaps2 = desc->ddsCaps.dwCaps2;
        made.push_back(s);
        // An allocation failure frees everything made so far by releasing the front, which also
        // deletes its back buffers.
        if (s->bits_ == nullptr) {
            // These surfaces were never added to g_videoBytes, so the video bit is cleared to stop
            // their destructors subtracting from it.
            for (DirectDrawSurface* m : made) m->caps_.dwCaps &= ~DDSCAPS_VIDEOMEMORY;
            // The front's count is forced to 1 so that this single Release reaches zero and takes
            // the chain with it.
            made[0]->refs_ = 1;
            made[0]->Release();
            return DDERR_OUTOFMEMORY;
        }
    }
    // Only the front records the number of back buffers; GetSurfaceDesc reports it.
    made[0]->backBufferCount_ = count;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (DirectDrawSurface* s : made) {
            g_liveSurfaces.insert(s);
            // Every member of a video-memory chain counts its own bytes.
            if (video) g_videoBytes += bytes;
        }
    }
    for (DirectDrawSurface* s : made) {
        // The owner's surface list starts at 16 slots and doubles when it fills.
        if (surfaceCount_ == surfaceCapacity_) {
            surfaceCapacity_ = std::max(16, surfaceCapacity_ * 2);
            surfaces_ = static_cast<DirectDrawSurface**>(std::realloc(
                surfaces_, sizeof(DirectDrawSurface*) * static_cast<size_t>(surfaceCapacity_)));
        }
        surfaces_[surfaceCount_++] = s;
    }
    *out = made[0];
    return DD_OK;
}

HRESULT DirectDraw::CreateClipper(DWORD, DirectDrawClipper** out, void*) {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = new DirectDrawClipper();
    return DD_OK;
}

HRESULT DirectDraw::CreatePalette(DWORD flags, const PALETTEENTRY* entries, DirectDrawPalette** out,
                                  void*) {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (!initialized_) return DDERR_NOTINITIALIZED;
    if ((flags & DDPCAPS_8BIT) == 0 || entries == nullptr) return DDERR_INVALIDPARAMS;
    auto* p = new DirectDrawPalette();
    // All 256 entries are copied, so the caller must supply a full table.
    std::memcpy(p->entries, entries, sizeof p->entries);
    *out = p;
    return DD_OK;
}

HRESULT DirectDraw::GetCaps(DDCAPS* driver, DDCAPS* emulation) const {
    // Either output may be null, but not both; each output keeps its own dwSize.
    if (driver == nullptr && emulation == nullptr) return DDERR_INVALIDPARAMS;
    DDCAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwCaps = DDCAPS_BLT | DDCAPS_BLTCOLORFILL | DDCAPS_BLTDEPTHFILL | DDCAPS_BLTSTRETCH |
                  DDCAPS_COLORKEY;
    caps.dwCKeyCaps = DDCKEYCAPS_SRCBLT | DDCKEYCAPS_DESTBLT;
    caps.dwPalCaps = DDPCAPS_8BIT;
    caps.dwZBufferBitDepths = 0x400;  // 16 bits
    // Video memory figures are the same that GetAvailableVidMem reports.
    GetAvailableVidMem(nullptr, &caps.dwVidMemTotal, &caps.dwVidMemFree);
    // No overlays: none visible, no stretch factors.
    for (DDCAPS* c : {driver, emulation}) {
        // The same capabilities are written to the driver and the emulation outputs.
        if (c == nullptr) continue;
        const DWORD size = c->dwSize;
        *c = caps;
        c->dwSize = size;
    }
    return DD_OK;
}

HRESULT DirectDraw::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD) const {
    if (id == nullptr) return DDERR_INVALIDPARAMS;
    std::memset(id, 0, sizeof *id);
    std::strcpy(id->szDriver, "tessra-memory-display");
    std::strcpy(id->szDescription, "Memory surfaces shown through SDL");
    id->liDriverVersion = static_cast<int64_t>(0x0001000000000000ull);
    return DD_OK;
}

// The caps argument is ignored; figures cover all surfaces in every object.
HRESULT DirectDraw::GetAvailableVidMem(const DDSCAPS2*, DWORD* total, DWORD* free) const {
    uint64_t used;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        used = g_videoBytes;
    }
    if (total != nullptr) *total = kVideoMemoryTotal;
    // Free memory stops at zero when use reaches or passes the total.
    if (free != nullptr)
        *free = used >= kVideoMemoryTotal ? 0 : static_cast<DWORD>(kVideoMemoryTotal - used);
    return DD_OK;
}

HRESULT DirectDraw::QueryInterface(const GUID& iid, void** out) {
    // IDirectDraw4 is answered here with the same object plus a reference, unless a forced query
    // failure is due.
    if (iid == IID_IDirectDraw4) {
        if (out == nullptr) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (TakeQueryFailure(testing::DirectDrawInterface::kDirectDraw4)) return DDERR_GENERIC;
        AddRef();
        *out = this;
        return DD_OK;
    }
    // Every other interface goes to the installed Direct3D hook, which also gets a null out
    // pointer unchecked; without a hook the answer is E_NOINTERFACE.
    if (const detail::Direct3DQuery query = g_direct3DQuery.load()) return query(this, iid, out);
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT DirectDrawSurface::QueryInterface(const GUID& iid, void** out) {
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    testing::DirectDrawInterface which;
    if (iid == IID_IDirectDrawSurface4) {
        which = testing::DirectDrawInterface::kSurface4;
    } else if (iid == IID_IDirectDrawSurface7) {
        which = testing::DirectDrawInterface::kSurface7;
    } else {
        // Interfaces other than the two surface ones return DDERR_INVALIDPARAMS rather than
        // E_NOINTERFACE.
        return DDERR_INVALIDPARAMS;
    }
    if (TakeQueryFailure(which)) return DDERR_GENERIC;
    AddRef();
    *out = this;
    return DD_OK;
}

// Succeeds once initialized, with nothing else to do.
HRESULT DirectDraw::FlipToGDISurface() {
    return initialized_ ? DD_OK : DDERR_NOTINITIALIZED;
}

HRESULT DirectDraw::GetVerticalBlankStatus(BOOL* inBlank) const {
    if (inBlank == nullptr) return DDERR_INVALIDPARAMS;
    // Advancing before the reading lets a polling loop on the fake clock move through the cycle
    // and end.
    AdvanceForPoll();
    const Retrace r = ReadRetrace(DisplayHeight());
    *inBlank = r.phase >= r.blankStart ? TRUE : FALSE;
    return DD_OK;
}

HRESULT DirectDraw::GetScanLine(DWORD* line) const {
    if (line == nullptr) return DDERR_INVALIDPARAMS;
    AdvanceForPoll();
    const Retrace r = ReadRetrace(DisplayHeight());
    *line = static_cast<DWORD>(r.phase * r.totalLines / kRetracePeriodMicroseconds);
    // A line inside the blank is still written, but the call reports
    // DDERR_VERTICALBLANKINPROGRESS.
    return r.phase >= r.blankStart ? DDERR_VERTICALBLANKINPROGRESS : DD_OK;
}

HRESULT DirectDraw::WaitForVerticalBlank(DWORD flags, HANDLE) {
    const Retrace r = ReadRetrace(DisplayHeight());
    // Start of the current period, from which both targets are measured.
    const uint64_t periodStart = r.now - r.phase;
    uint64_t target;
    // BLOCKEND wins when both flags are set. The blank runs to the end of the period, so its end
    // is the start of the next period.
    if ((flags & DDWAITVB_BLOCKEND) != 0) {
        target = periodStart + kRetracePeriodMicroseconds;
    } else if ((flags & DDWAITVB_BLOCKBEGIN) != 0) {
        target = periodStart + r.blankStart;
        // Already inside the blank, BLOCKBEGIN waits for the next period's blank rather than
        // returning at once.
        if (r.phase >= r.blankStart) target += kRetracePeriodMicroseconds;
    } else {
        return DDERR_INVALIDPARAMS;
    }
    // No poll advance is applied here, so on a fake clock this returns only once something else
    // moves the clock.
    SleepUntil(target);
    return DD_OK;
}

// --- Platform-internal -----------------------------------------------------------------------

namespace detail {

// Turns a handle from GetDC back into its surface, or null.
DirectDrawSurface* SurfaceOfDc(HDC dc) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(dc);
    // Only values whose low four bits are 2 can come from GetDC; those bits are then cleared to
    // recover the address.
    if ((v & 0xF) != 2) return nullptr;
    auto* s = reinterpret_cast<DirectDrawSurface*>(v & ~static_cast<uintptr_t>(0xF));
    std::lock_guard<std::mutex> lock(g_mutex);
    // The address must still name a live surface whose context is out, so a stale or released
    // handle gives null.
    if (g_liveSurfaces.count(s) == 0 || !s->HasDc()) return nullptr;
    return s;
}

// Describes a surface's memory for drawing code; the bits pointer changes with each Flip, so the
// target must be taken again after one.
PixelTarget TargetOfSurface(const DirectDrawSurface& s) {
    return PixelTarget{s.Bits(), s.Width(), s.Height(), s.Pitch(), s.Format(), s.BytesPerPixel()};
}

// Returns the hook it replaces, so a caller can put the old one back.
Direct3DQuery SetDirect3DQuery(Direct3DQuery query) {
    return g_direct3DQuery.exchange(query);
}

// Resets every failure count and switch, but leaves surfaces, objects and the video memory count
// as they are.
void ResetDisplayControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls = Controls{};
}

}  // namespace detail

namespace testing {

// A negative count becomes -1, failing every later query of that interface.
void FailDirectDrawInterfaceQueries(DirectDrawInterface which, int count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Any negative count is stored as -1, the only negative value the Take functions recognise.
    g_controls.failQueries[static_cast<int>(which)] = count < 0 ? -1 : count;
}

void FailDirectDrawCreations(int count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.failCreations = count < 0 ? -1 : count;
}

// nth counts from 1 for the next call; zero or less also means the next call.
void FailDisplayCallAt(DisplayCall call, int nth, int count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const int i = static_cast<int>(call);
    // Example: nth 1 sets no passes, and nth 4 lets three calls through first.
    g_controls.passBefore[i] = nth > 1 ? nth - 1 : 0;
    g_controls.failLeft[i] = count < 0 ? -1 : count;
}

// Counted separately from FailDisplayCallAt(kLock), and checked after the rectangle is validated.
void FailSurfaceLocks(int count) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.failLocks = count < 0 ? -1 : count;
}

// Affects only surfaces created afterward.
void SetSurfacesInVideoMemory(bool video) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.videoMemory = video;
}

// Marks every live surface of every object lost, whether windowed or full-screen.
void LoseAllSurfaces() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const DirectDrawSurface* s : g_liveSurfaces) const_cast<DirectDrawSurface*>(s)->MarkLost();
}

// Takes effect only when the platform clock is the fake one.
void SetRetracePollAdvance(uint32_t microseconds) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_controls.pollAdvance = microseconds;
}

}  // namespace testing
}  // namespace plat
