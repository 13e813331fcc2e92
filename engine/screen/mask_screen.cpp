// The mask screen: its bytes, surface and work area made and freed, and the before and after
// steps that bracket each draw of the front end while the mask is on.
#include "engine/screen/mask_screen.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/graph/draw_state.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_internal.h"
#include "engine/screen/screen_state.h"
#include "engine/screen/surface2d.h"
#include "platform/ddraw/ddraw.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// The one mask record every function here reads and writes; GetMaskScreen hands out a reference to
// it, so keyColor, inUse and reverse may be changed from elsewhere.
MaskScreenRecord g_mask{};

// Which work area counts depends on usesMemImg: memory-image screens keep it in memImg, DirectDraw
// screens in surface, so a leftover of the other kind is not seen.
bool WorkAreaExists() {
    return g_mask.usesMemImg ? g_mask.memImg.pixels != nullptr : g_mask.surface != nullptr;
}

// The rectangle cut to the draw area and moved onto the screen; false when empty.
bool MaskRect(const Rect* rect, Rect* out) {
    if (rect == nullptr) return false;
    // The 3-D scene is ended for every non-null rectangle, before the empty check, so it ends even
    // when nothing is copied afterwards.
    Device3D().endScene();
    *out = *rect;
    // For example {-10, 5, 30, 20} against a draw area of {0, 0, 640, 480} becomes {0, 5, 30, 20}.
    ClipRectToRect(out, &DrawState.DrawArea);
    if (out->left >= out->right || out->top >= out->bottom) return false;
    const ScreenStateRecord& s = GetScreenState();
    // Only DirectDraw screens drawing to the front screen are moved by the client rectangle's
    // top-left. RecomputeDrawClientRect leaves that rectangle at 0 while the mask is active, so
    // the after step never moves.
    if (!s.memImgScreens && DrawState.drawTarget == kFrontScreen) {
        out->left += DrawState.clientRect.left;
        out->right += DrawState.clientRect.left;
        out->top += DrawState.clientRect.top;
        out->bottom += DrawState.clientRect.top;
    }
    return true;
}

// Pixels of a surface or memory image locked for one step.
struct Pixels {
    // Row y of the rectangle starts at base + y * pitch.
    uint8_t* base = nullptr;  // (0, 0) of the rectangle
    int32_t pitch = 0;
    // The surface that Close must unlock; it stays null for memory images, which need no unlock.
    plat::DirectDrawSurface* locked = nullptr;
};

// A memory image with pixels is used before the surface, and the rectangle must lie inside it or
// nothing is opened. For example, with pitch 2560, 4 bytes per pixel and a top-left of (10, 2),
// base is pixels + 5120 + 40. Otherwise the surface is locked over just the rectangle.
bool Open(plat::DirectDrawSurface* surface, MEMIMG* image, const Rect& r, Pixels* p) {
    if (image != nullptr && image->pixels != nullptr) {
        const int32_t bytes = MemImgBytesPerPixel(image->kind, 0, 0);
        if (r.right > image->width || r.bottom > image->height || r.left < 0 || r.top < 0)
            return false;
        p->base = image->pixels + int64_t(r.top) * image->pitch + int64_t(r.left) * bytes;
        p->pitch = image->pitch;
        return true;
    }
    if (surface == nullptr) return false;
    const plat::RECT lr{r.left, r.top, r.right, r.bottom};
    plat::DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // On a failed lock `p` is left untouched and the caller gets false.
    if (plat::DDFailed(surface->Lock(&lr, &desc, plat::DDLOCK_WAIT, nullptr))) return false;
    p->base = static_cast<uint8_t*>(desc.lpSurface);
    p->pitch = desc.lPitch;
    p->locked = surface;
    return true;
}

// Clears `locked`, so a second Close does nothing.
void Close(Pixels* p) {
    if (p->locked != nullptr) p->locked->Unlock(nullptr);
    p->locked = nullptr;
}

// The working depth on memory-image screens, the display depth otherwise: 8 gives 1 byte, 16 or 0
// gives 2, and any other depth gives 4 (24 included).
int32_t ScreenBytesPerPixel() {
    const uint32_t bits = GetScreenState().memImgScreens ? GetScreenState().workingColorBits
                                                         : GetScreenState().displayColorBits;
    return bits == 8 ? 1 : (bits == 16 || bits == 0 ? 2 : 4);
}

}  // namespace

MaskScreenRecord& GetMaskScreen() {
    return g_mask;
}

// Sizes come from ReadScreenSize. Each part is made only when asked for and not already there, so
// repeated calls keep what exists.
int AllocMaskScreen(int makeBytes, int makeSurface) {
    int width = 640, height = 480;
    ReadScreenSize(&width, &height);
    ScreenStateRecord& s = GetScreenState();
    if (makeBytes && g_mask.bytes == nullptr) {
        // Rounds up to a multiple of 4: a width of 641 gives a pitch of 644.
        g_mask.pitch = (width + 3) / 4 * 4;
        // Zeroed, so a fresh mask shows draws nowhere while reverse is 0 and everywhere while it
        // is 1.
        g_mask.bytes = static_cast<uint8_t*>(
            AllocTaggedZeroed(size_t(g_mask.pitch) * size_t(height), __FILE__, __LINE__));
    }
    if (makeSurface && !WorkAreaExists()) {
        if (s.memImgScreens) {
            if (CreateScreenMemImg(&g_mask.memImg, width, height, -1,
                                   static_cast<int32_t>(s.workingColorBits)) != 0)
                RaiseFatalError("マスク用 MEMIMG の作成に失敗しました"_sjis);
            g_mask.usesMemImg = 1;
            g_mask.surfaceInVideoMemory = 0;
        } else {
            plat::DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = plat::DDSD_CAPS | plat::DDSD_WIDTH | plat::DDSD_HEIGHT;
            desc.dwWidth = static_cast<plat::DWORD>(width);
            desc.dwHeight = static_cast<plat::DWORD>(height);
            // In window mode the surface is in system memory; in full screen it is asked for as a
            // 3-D device surface.
            desc.ddsCaps.dwCaps =
                plat::DDSCAPS_OFFSCREENPLAIN |
                (GetCoreState().windowMode ? plat::DDSCAPS_SYSTEMMEMORY : plat::DDSCAPS_3DDEVICE);
            if (s.directDraw == nullptr ||
                plat::DDFailed(s.directDraw->CreateSurface(&desc, &g_mask.surface, nullptr)))
                RaiseFatalError("マスク用サーフェスの作成に失敗しました"_sjis);
            // The key color is taken once, at creation; changing keyColor later does not reach the
            // surface.
            const plat::DDCOLORKEY key{g_mask.keyColor, g_mask.keyColor};
            g_mask.surface->SetColorKey(plat::DDCKEY_SRCBLT, &key);
            plat::DDSCAPS2 caps{};
            g_mask.surface->GetCaps(&caps);
            // Whether the surface ended up in video memory, as MaskSurfaceInVideoMemory reports
            // it.
            g_mask.surfaceInVideoMemory = (caps.dwCaps & plat::DDSCAPS_VIDEOMEMORY) ? 1 : 0;
            g_mask.usesMemImg = 0;
        }
    }
    return 0;
}

int FreeMaskScreen() {
    // Frees each part that exists and nulls its pointer, so freeing twice does nothing more. inUse
    // and the enabled flags are left to ShutdownMaskScreen.
    if (g_mask.bytes != nullptr) FreeTagged(g_mask.bytes);
    g_mask.bytes = nullptr;
    if (g_mask.surface != nullptr) g_mask.surface->Release();
    g_mask.surface = nullptr;
    if (g_mask.usesMemImg) ReleaseMemImg(&g_mask.memImg);
    // Zeroed even when unused, so memImg.pixels is null and WorkAreaExists is false afterwards.
    std::memset(&g_mask.memImg, 0, sizeof g_mask.memImg);
    g_mask.usesMemImg = 0;
    return 0;
}

int ShutdownMaskScreen() {
    // Without a mask there is nothing to wait for (the program never makes one).
    if (g_mask.bytes != nullptr || WorkAreaExists()) WaitWhileWindowInactive();
    // Disabled before the bytes go, because once they are gone SetMaskDrawEnabled returns -1 and
    // would leave maskEnabled set.
    if (DrawState.maskEnabled) SetMaskDrawEnabled(0);
    FreeMaskScreen();
    g_mask.inUse = 0;
    DrawState.maskActive = 0;
    return 0;
}

// The mask becomes active only when both `flag` and inUse are set. The client rectangle is
// recomputed because it depends on maskActive.
int SetMaskDrawEnabled(int flag) {
    if (g_mask.bytes == nullptr) return -1;
    DrawState.maskEnabled = flag;
    DrawState.maskActive = (flag && g_mask.inUse) ? 1 : 0;
    RecomputeDrawClientRect();
    return 0;
}

// Returns the enabled flag, not inUse.
int IsMaskInUse() {
    return DrawState.maskEnabled;
}

plat::DirectDrawSurface* GetMaskSurface() {
    return g_mask.surface;
}

MEMIMG* GetMaskMemImg() {
    return &g_mask.memImg;
}

int MaskSurfaceInVideoMemory() {
    return g_mask.surfaceInVideoMemory;
}

// Copies the target's pixels under the rectangle into the work area row by row. It returns 0 in
// every case, also when nothing was copied.
int BeginMaskForTarget(const Rect* rect) {
    if (!WorkAreaExists()) return 0;
    Rect r;
    if (!MaskRect(rect, &r)) return 0;
    ScreenStateRecord& s = GetScreenState();
    // Null on DirectDraw screens, so Open locks the mask surface instead.
    MEMIMG* work = g_mask.usesMemImg ? &g_mask.memImg : nullptr;
    Pixels from, to;
    if (!Open(s.targetSurface, s.targetImage, r, &from)) return 0;
    // When the second side cannot be opened, the first is closed so the target is not left locked.
    if (!Open(g_mask.surface, work, r, &to)) {
        Close(&from);
        return 0;
    }
    const int32_t bytes = ScreenBytesPerPixel();
    // Each row copies (right - left) * bytes: 100 pixels at 4 bytes is 400 bytes. The two pitches
    // may differ.
    for (int32_t y = 0; y < r.bottom - r.top; ++y)
        std::memcpy(to.base + int64_t(y) * to.pitch, from.base + int64_t(y) * from.pitch,
                    size_t(r.right - r.left) * size_t(bytes));
    Close(&to);
    Close(&from);
    return 0;
}

int EndMaskForTarget(const Rect* rect) {
    if (!DrawState.maskActive || !WorkAreaExists() || g_mask.bytes == nullptr) return 0;
    Rect r;
    if (!MaskRect(rect, &r)) return 0;
    ScreenStateRecord& s = GetScreenState();
    int width = 640, height = 480;
    ReadScreenSize(&width, &height);
    // The mask bytes cover only the screen's size, so the rectangle is cut to it and every index
    // stays inside pitch x height.
    r.right = std::min(r.right, width);
    r.bottom = std::min(r.bottom, height);
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom) return 0;
    MEMIMG* work = g_mask.usesMemImg ? &g_mask.memImg : nullptr;
    Pixels drawn, target;
    if (!Open(g_mask.surface, work, r, &drawn)) return 0;
    if (!Open(s.targetSurface, s.targetImage, r, &target)) {
        Close(&drawn);
        return 0;
    }
    // Pixel by pixel rather than through a color key, so that saved pixels of the key color
    // come back as well.
    const int32_t bytes = ScreenBytesPerPixel();
    for (int32_t y = 0; y < r.bottom - r.top; ++y) {
        // Mask rows use screen coordinates (r.top + y, r.left) and one byte per pixel, so x
        // indexes the mask directly.
        const uint8_t* m = g_mask.bytes + int64_t(r.top + y) * g_mask.pitch + r.left;
        const uint8_t* d = drawn.base + int64_t(y) * drawn.pitch;
        uint8_t* t = target.base + int64_t(y) * target.pitch;
        for (int32_t x = 0; x < r.right - r.left; ++x) {
            // Reverse flips the test: a byte of 0 shows the draw when reverse is 1.
            const bool shows = g_mask.reverse ? m[x] == 0 : m[x] != 0;
            // Whole pixels are copied: x = 3 at 4 bytes per pixel copies bytes 12 to 15.
            if (shows) std::memcpy(t + x * bytes, d + x * bytes, size_t(bytes));
        }
    }
    Close(&target);
    Close(&drawn);
    return 0;
}

}  // namespace tessra
