// The output screens: the surfaces or memory images that stand for the front and back screen,
// the present paths, the vertical-blank waits, the front screen's read-back and write-back and
// the screen's colors.
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/image_data.h"
#include "engine/image/graph_image.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_internal.h"
#include "engine/screen/screen_state.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace tessra {

using namespace sjis_literals;

namespace {

ScreenStateRecord& S() {
    return GetScreenState();
}

// Depth 16 gives the 565 kind; every other depth (32, 24, ...) gives the XRGB kind.
int32_t WorkingKind(uint32_t workingBits) {
    return workingBits == 16 ? kMemImgKind565 : kMemImgKindXrgb;
}

// A width of 0 sets no size flags, as the primary surfaces are made. Returns null when creation
// fails; the callers raise a fatal error then.
plat::DirectDrawSurface* CreatePlainSurface(uint32_t caps, uint32_t width, uint32_t height) {
    plat::DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = plat::DDSD_CAPS;
    if (width != 0) {
        desc.dwFlags |= plat::DDSD_WIDTH | plat::DDSD_HEIGHT;
        desc.dwWidth = width;
        desc.dwHeight = height;
    }
    desc.ddsCaps.dwCaps = caps;
    plat::DirectDrawSurface* surface = nullptr;
    if (plat::DDFailed(S().directDraw->CreateSurface(&desc, &surface, nullptr))) return nullptr;
    return surface;
}

void ClearSurface(plat::DirectDrawSurface* surface) {
    plat::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    surface->Blt(nullptr, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx);
}

// The back-screen image over the locked back surface's memory.
bool LockBackIntoImage() {
    // Locks the whole back surface and leaves it locked; backImage points into its memory with the
    // surface's pitch. BlitBackBufferToWindow unlocks it to present and calls this again after.
    ScreenStateRecord& s = S();
    plat::DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (plat::DDFailed(s.back->Lock(nullptr, &desc, plat::DDLOCK_WAIT, nullptr))) return false;
    std::memset(&s.backImage, 0, sizeof s.backImage);
    s.backImage.pixels = static_cast<uint8_t*>(desc.lpSurface);
    InitMemImg(&s.backImage, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height),
               desc.lPitch, 0, s.displayColorBits == 16 ? kMemImgKind565 : kMemImgKindXrgb, 0, 0,
               0);
    return true;
}

// Only the exact standard masks count (8-8-8 at 32 bits, 5-6-5 at 16 bits). Other layouts and
// depths give false, so they get a separate back image converted at each present.
bool StandardFormatOfDepth(const ColorFormat& f, uint32_t bits) {
    if (bits == 32)
        return f.bitDepth == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
               f.blueMask == 0xFF;
    if (bits == 16)
        return f.bitDepth == 16 && f.redMask == 0xF800 && f.greenMask == 0x7E0 &&
               f.blueMask == 0x1F;
    return false;
}

// A null surface is logged as SYSTEMMEMORY.
const char* MemoryName(plat::DirectDrawSurface* surface) {
    return surface != nullptr && (surface->Caps() & plat::DDSCAPS_VIDEOMEMORY) != 0
               ? "VIDEOMEMORY"
               : "SYSTEMMEMORY";
}

// The destination of a present: the screen in full screen, the scaled client area in a window.
plat::RECT PresentDestination() {
    // For example, a client origin of (100, 50), a scale of 1.5 and a 640 x 480 screen give {100,
    // 50, 1060, 770}.
    ScreenStateRecord& s = S();
    plat::RECT r = {0, 0, static_cast<plat::LONG>(s.width), static_cast<plat::LONG>(s.height)};
    if (GetCoreState().windowMode) {
        int x = 0, y = 0;
        ScreenClientOrigin(&x, &y);
        const double scale = GetWindowScale();
        r.left = x;
        r.top = y;
        r.right = x + static_cast<plat::LONG>(scale * s.width);
        r.bottom = y + static_cast<plat::LONG>(scale * s.height);
    }
    return r;
}

void OptionalVerticalBlankWait() {
    if (S().vsyncWait) WaitOneVerticalBlank();
}

plat::BitmapInfo DibInfoOf(const MEMIMG& image, int32_t width, int32_t height) {
    plat::BitmapInfo info{};
    info.header.size = 40;
    info.header.width = width;
    // A negative height makes the DIB top-down, so its first row is the image's first row.
    info.header.height = -height;
    info.header.planes = 1;
    info.header.bitCount = image.format->bitDepth;
    info.header.compression = plat::BI_BITFIELDS;
    const uint32_t masks[3] = {image.format->redMask, image.format->greenMask,
                               image.format->blueMask};
    std::memcpy(info.colors, masks, sizeof masks);
    return info;
}

// Both counters step on every present, also when only a vertical blank was waited for;
// GetFlipCount reports frameCount.
void CountPresent() {
    ++S().frameCount;
    ++S().presentedFrames;
}

}  // namespace

// An explicit target image comes first. Otherwise only memory-image screens give the current
// screen's image, and a graph without one gives null.
MEMIMG* ScreenTargetMemImg() {
    ScreenStateRecord& s = S();
    if (s.targetImage != nullptr) return s.targetImage;
    if (!s.memImgScreens) return nullptr;
    if (DrawState.drawTarget == kBackScreen) return &s.backImage;
    if (DrawState.drawTarget == kFrontScreen) return &s.frontImage;
    return nullptr;
}

plat::DirectDrawSurface* ScreenTargetSurface() {
    ScreenStateRecord& s = S();
    if (s.targetSurface != nullptr) return s.targetSurface;
    if (s.memImgScreens) return nullptr;
    if (DrawState.drawTarget == kBackScreen) return s.back;
    if (DrawState.drawTarget == kFrontScreen) return s.primary;
    return nullptr;
}

// Returns -1 and makes nothing when DirectDraw is needed but missing, or when a primary surface
// already exists. Memory-image screens are chosen in window mode whenever the display is not
// 8-bit.
int CreateOutputScreens() {
    ScreenStateRecord& s = S();
    if (!s.noDirectDraw && (s.directDraw == nullptr || s.primary != nullptr)) return -1;
    AppendLog("出力画面用の DirectDrawSurface を作成します\n"_sjis);
    IncreaseLogIndent();
    s.memImgScreens = (GetCoreState().windowMode == 1 && s.displayColorBits != 8) ? 1 : 0;
    if (s.memImgScreens) {
        s.work1 = s.work2 = s.zBuffer = nullptr;
        // The working depth is 32 only when the main depth is 32; any other main depth, 24
        // included, gives 16.
        s.workingColorBits = s.mainColorBits == 32 ? 32 : 16;
        const int32_t w = static_cast<int32_t>(s.width);
        const int32_t h = static_cast<int32_t>(s.height);
        if (!s.noDirectDraw) {
            s.primary =
                CreatePlainSurface(plat::DDSCAPS_PRIMARYSURFACE | plat::DDSCAPS_SYSTEMMEMORY, 0, 0);
            if (s.primary == nullptr)
                RaiseFatalError("プライマリサーフェスの作成に失敗しました"_sjis);
            s.back = CreatePlainSurface(plat::DDSCAPS_OFFSCREENPLAIN | plat::DDSCAPS_SYSTEMMEMORY,
                                        s.width, s.height);
            if (s.back == nullptr) RaiseFatalError("バックサーフェスの作成に失敗しました"_sjis);
            ClearSurface(s.back);
            s.back->PageLock(0);
            s.primary->PageLock(0);
        }
        // The front screen on memory-image screens is always a separate image in the working
        // format.
        if (CreateScreenMemImg(&s.frontImage, w, h, WorkingKind(s.workingColorBits),
                               static_cast<int32_t>(s.workingColorBits)) != 0)
            RaiseFatalError("プライマリサーフェス用の MEMIMG の作成に失敗しました\n"_sjis);
        // The back image shares the back surface's memory only when DirectDraw is present, the
        // depths match and the display format is standard. Otherwise it is a separate image
        // converted at each present.
        if (!s.noDirectDraw && s.workingColorBits == s.displayColorBits &&
            StandardFormatOfDepth(s.screenFormat, s.displayColorBits)) {
            if (!LockBackIntoImage())
                RaiseFatalError("バックサーフェス用の MEMIMG の作成に失敗しました\n"_sjis);
            // Tells BlitBackBufferToWindow to unlock and relock the back surface rather than
            // convert.
            s.backImageInSurface = 1;
        } else if (CreateScreenMemImg(&s.backImage, w, h, WorkingKind(s.workingColorBits),
                                      static_cast<int32_t>(s.workingColorBits)) != 0) {
            RaiseFatalError("バックサーフェス用の MEMIMG の作成に失敗しました\n"_sjis);
        }
        if (CreateZBufferMemImg(&s.zImage, w, h) != 0)
            RaiseFatalError("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n"_sjis);
    } else {
        // DirectDraw screens draw at the display's depth.
        s.workingColorBits = s.displayColorBits;
        if (GetCoreState().windowMode) {
            s.primary =
                CreatePlainSurface(plat::DDSCAPS_PRIMARYSURFACE | plat::DDSCAPS_3DDEVICE, 0, 0);
            if (s.primary == nullptr)
                RaiseFatalError("プライマリサーフェスの作成に失敗しました"_sjis);
            s.back = CreatePlainSurface(plat::DDSCAPS_OFFSCREENPLAIN | plat::DDSCAPS_3DDEVICE,
                                        s.width, s.height);
            if (s.back == nullptr) RaiseFatalError("バックサーフェスの作成に失敗しました"_sjis);
            ClearSurface(s.back);
        } else {
            // Full screen uses a flip chain of the primary surface and one attached back buffer.
            plat::DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = plat::DDSD_CAPS | plat::DDSD_BACKBUFFERCOUNT;
            desc.ddsCaps.dwCaps = plat::DDSCAPS_PRIMARYSURFACE | plat::DDSCAPS_FLIP |
                                  plat::DDSCAPS_COMPLEX | plat::DDSCAPS_3DDEVICE;
            desc.dwBackBufferCount = 1;
            if (plat::DDFailed(s.directDraw->CreateSurface(&desc, &s.primary, nullptr)))
                RaiseFatalError("プライマリサーフェスの作成に失敗しました"_sjis);
            plat::DDSCAPS2 caps{};
            caps.dwCaps = plat::DDSCAPS_BACKBUFFER;
            if (plat::DDFailed(s.primary->GetAttachedSurface(&caps, &s.back)))
                RaiseFatalError("バックバッファのポインタ取得に失敗しました"_sjis);
            // Clearing and flipping repeatedly blanks every surface that rotates through the
            // chain, not only the current back buffer.
            for (int i = 0; i < 3; ++i) {
                ClearSurface(s.back);
                s.primary->Flip(nullptr, plat::DDFLIP_NOVSYNC);
            }
        }
        const plat::DDCOLORKEY key = {0, 0};
        s.work1 = CreatePlainSurface(plat::DDSCAPS_OFFSCREENPLAIN | plat::DDSCAPS_SYSTEMMEMORY,
                                     s.width, s.height);
        if (s.work1 == nullptr) RaiseFatalError("作業用サーフェスの作成に失敗しました"_sjis);
        s.work1->SetColorKey(plat::DDCKEY_SRCBLT, &key);
        s.work2 = CreatePlainSurface(plat::DDSCAPS_OFFSCREENPLAIN | plat::DDSCAPS_SYSTEMMEMORY,
                                     s.width, s.height);
        if (s.work2 == nullptr) RaiseFatalError("作業用サーフェス２の作成に失敗しました"_sjis);
        s.work2->SetColorKey(plat::DDCKEY_SRCBLT, &key);

        plat::DDSURFACEDESC2 z{};
        z.dwSize = sizeof z;
        z.dwFlags = plat::DDSD_CAPS | plat::DDSD_WIDTH | plat::DDSD_HEIGHT | plat::DDSD_PIXELFORMAT;
        z.dwWidth = s.width;
        z.dwHeight = s.height;
        z.ddsCaps.dwCaps = plat::DDSCAPS_ZBUFFER;
        z.ddpfPixelFormat = plat::kPixelFormatZ16;
        // While the counter is positive it is decremented, and the creation counts as failed when
        // it reaches 0. With 2, the first call passes and the second fails.
        bool zFailed = g_screenFailZBufferCreation > 0 && --g_screenFailZBufferCreation == 0;
        if (!zFailed && plat::DDFailed(s.directDraw->CreateSurface(&z, &s.zBuffer, nullptr)))
            zFailed = true;
        if (!zFailed && plat::DDFailed(s.back->AddAttachedSurface(s.zBuffer))) {
            s.zBuffer->Release();
            zFailed = true;
        }
        // A missing Z-buffer is not fatal: the other surfaces stay and -1 is returned. The
        // image-data context is then left unfilled and readBack is left as it was.
        if (zFailed) {
            s.zBuffer = nullptr;
            AppendLog("Ｚバッファの作成に失敗しました\n"_sjis);
            DecreaseLogIndent();
            return -1;
        }
    }

    AppendLog("各スクリーンメモリの配置位置\n"_sjis);
    IncreaseLogIndent();
    if (s.memImgScreens) {
        AppendLog("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
        AppendLog("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
    } else {
        // In the log, MemoryName reports each surface's memory placement.
        AppendLogFormat("PrimaryBuffer : %s  ", MemoryName(s.primary));
        AppendLogFormat("BaskBuffer : %s  ", MemoryName(s.back));
    }
    DecreaseLogIndent();
    DecreaseLogIndent();
    AppendLog("出力画面用の DirectDrawSurface の作成は正常に終了しました\n"_sjis);
    // Nothing has been presented yet, so ReadScreenPixels has nothing to read back.
    s.readBack = 0;

    // The screen's depths, size, DirectDraw object and format are copied here for the image-data
    // code, only on success.
    ImageDataContext& c = GetImageDataContext();
    c.workingColorBits = static_cast<int32_t>(s.workingColorBits);
    c.screenColorBits = static_cast<int32_t>(s.displayColorBits);
    c.screenWidth = static_cast<int32_t>(s.width);
    c.screenHeight = static_cast<int32_t>(s.height);
    c.directDraw = s.directDraw;
    c.noDirectDraw = static_cast<int32_t>(s.noDirectDraw);
    c.screenFormat = s.screenFormat;
    return 0;
}

// Flips only in full screen with DirectDraw, a primary surface and GDI surface mode off; every
// other case goes through BlitBackBufferToWindow.
int PresentBackBuffer() {
    ScreenStateRecord& s = S();
    if (!s.noDirectDraw && s.directDraw == nullptr) return -1;
    Core().waitWhileInactive();
    const bool flip = GetCoreState().windowMode == 0 && s.gdiSurfaceMode == 0 &&
                      s.noDirectDraw == 0 && s.primary != nullptr;
    if (!flip) return BlitBackBufferToWindow();
    // While drawing straight to the front screen there is nothing to flip, so one vertical blank
    // is waited for and counted as a present.
    if (DrawState.drawTarget == kFrontScreen && s.vsyncWait) {
        CountPresent();
        return WaitVerticalBlanks(1);
    }
    Device3D().flushBatch();
    Device3D().endScene();
    // DDFLIP_NOVSYNC is added only when vsyncWait is 0.
    s.primary->Flip(nullptr, plat::DDFLIP_WAIT | (s.vsyncWait ? 0u : plat::DDFLIP_NOVSYNC));
    if (s.vsyncWait) plat::Sleep(1);
    CountPresent();
    return 0;
}

int BlitBackBufferToWindow() {
    ScreenStateRecord& s = S();
    if (!s.noDirectDraw && s.directDraw == nullptr) return -1;
    // Drawing to the front screen copies nothing; one blank is waited for instead.
    if (DrawState.drawTarget == kFrontScreen) {
        CountPresent();
        return WaitVerticalBlanks(1);
    }
    const plat::RECT source = {0, 0, static_cast<plat::LONG>(s.width),
                               static_cast<plat::LONG>(s.height)};
    const plat::RECT dest = PresentDestination();
    if (!s.memImgScreens) {
        if (s.primary == nullptr || s.back == nullptr) return -1;
        Device3D().flushBatch();
        Device3D().endScene();
        OptionalVerticalBlankWait();
        // Window mode scales into the destination; full screen with GDI surface mode off copies
        // unscaled at (0, 0); otherwise the whole surface is blitted.
        if (GetCoreState().windowMode)
            s.primary->Blt(&dest, s.back, &source, plat::DDBLT_WAIT, nullptr);
        else if (s.gdiSurfaceMode == 0)
            s.primary->BltFast(0, 0, s.back, &source, plat::DDBLTFAST_WAIT);
        else
            s.primary->Blt(nullptr, s.back, nullptr, plat::DDBLT_WAIT, nullptr);
        CountPresent();
        return 0;
    }
    if (!s.noDirectDraw) {
        // The back image lives in the surface's memory: the surface is unlocked so Blt can read
        // it, then relocked so draws keep landing in backImage. A failed relock is fatal.
        if (s.backImageInSurface) {
            s.back->Unlock(nullptr);
            OptionalVerticalBlankWait();
            s.primary->Blt(&dest, s.back, &source, plat::DDBLT_WAIT, nullptr);
            if (!LockBackIntoImage())
                RaiseFatalError("バックサーフェスのロックに失敗しました"_sjis);
        } else {
            // A separate back image is converted into the locked back surface in the screen's
            // format, then blitted.
            plat::DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            if (plat::DDFailed(s.back->Lock(nullptr, &desc, plat::DDLOCK_WAIT, nullptr)))
                RaiseFatalError("バックサーフェスのロックに失敗しました"_sjis);
            GraphImage target{};
            target.format = s.screenFormat;
            target.width = static_cast<int32_t>(s.width);
            target.height = static_cast<int32_t>(s.height);
            target.pitch = desc.lPitch;
            target.pixels = static_cast<uint8_t*>(desc.lpSurface);
            ConvertRectToColorFormat(&target, &s.backImage, 0, 0, target.width, target.height, 0, 0,
                                     0, 0);
            s.back->Unlock(nullptr);
            OptionalVerticalBlankWait();
            s.primary->Blt(&dest, s.back, &source, plat::DDBLT_WAIT, nullptr);
        }
    } else {
        // Without DirectDraw the back image is drawn through GDI onto the window's device context.
        OptionalVerticalBlankWait();
        // The DIB's row length is the image's pitch, so rows padded past the width line up.
        const int32_t stride = s.backImage.pitch / s.backImage.format->bytesPerPixel;
        const plat::BitmapInfo info =
            DibInfoOf(s.backImage, stride, static_cast<int32_t>(s.height));
        plat::HWND window = static_cast<plat::HWND>(ScreenWindow());
        plat::HDC dc = plat::GetDC(window);
        if (dc != nullptr) {
            const int dw = dest.right - dest.left;
            const int dh = dest.bottom - dest.top;
            const int w = static_cast<int>(s.width);
            const int h = static_cast<int>(s.height);
            // The same size copies directly; otherwise the picture is stretched to the destination
            // size. Both draw at the client area's top-left.
            if (dw == w && dh == h)
                plat::SetDIBitsToDevice(
                    dc, 0, 0, static_cast<plat::DWORD>(w), static_cast<plat::DWORD>(h), 0, 0, 0,
                    static_cast<plat::UINT>(h), s.backImage.pixels, &info, plat::DIB_RGB_COLORS);
            else
                plat::StretchDIBits(dc, 0, 0, dw, dh, 0, 0, w, h, s.backImage.pixels, &info,
                                    plat::DIB_RGB_COLORS, plat::SRCCOPY);
            plat::ReleaseDC(window, dc);
        }
    }
    // Set only on the memory-image paths: the front screen now shows new pixels that
    // ReadScreenPixels may copy back.
    s.readBack = 1;
    CountPresent();
    return 0;
}

// A count of 0 waits only until a blank is in progress, and returns at once if one already is. A
// negative count does nothing. Each positive step first waits for the blank to end, then for the
// next one to begin, so a whole blank passes each time.
int WaitVerticalBlanks(int count) {
    ScreenStateRecord& s = S();
    if (s.directDraw == nullptr) return -1;
    if (DrawState.graphicsOff) return 0;
    Core().waitWhileInactive();
    plat::DirectDraw* dd = s.directDraw;
    auto inBlank = [dd] {
        plat::BOOL b = 0;
        dd->GetVerticalBlankStatus(&b);
        return b != 0;
    };
    // Polls until the blank state is `wanted`; false when the pump asked to stop.
    auto pollUntil = [&](bool wanted) {
        for (;;) {
            // A pump pass runs on every poll so messages keep being handled; a nonzero result ends
            // only this poll.
            if (Core().runPumpPass() != 0) return false;
            if (inBlank() == wanted) return true;
        }
    };
    if (count == 0) {
        pollUntil(true);
        return 0;
    }
    if (count < 0) return 0;
    for (int i = 0; i < count; ++i) {
        pollUntil(false);
        pollUntil(true);
        // After each blank, a negative pump result stops the wait with -1.
        if (Core().runPumpPass() < 0) return -1;
    }
    return 0;
}

// Copies the desktop pixels under the client area into frontImage, converting from the screen's
// format to the working format. It runs only in window mode on memory-image DirectDraw screens
// with readBack set, and clears readBack so one present is read back once.
int ReadScreenPixels() {
    ScreenStateRecord& s = S();
    if (s.noDirectDraw || GetCoreState().windowMode != 1 || s.displayColorBits == 8 ||
        !s.readBack || s.primary == nullptr || !s.memImgScreens)
        return 0;
    int x = 0, y = 0;
    ScreenClientOrigin(&x, &y);
    // For example, an origin of (100, 50) on a 640 x 480 screen locks {100, 50, 740, 530}.
    const plat::RECT area = {x, y, x + static_cast<plat::LONG>(s.width),
                             y + static_cast<plat::LONG>(s.height)};
    plat::DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (plat::DDFailed(
            s.primary->Lock(&area, &desc, plat::DDLOCK_READONLY | plat::DDLOCK_WAIT, nullptr)))
        return -1;
    const Rect source = {0, 0, static_cast<int32_t>(s.width), static_cast<int32_t>(s.height)};
    ConvertRectPixels(s.frontImage.pixels, s.frontImage.pitch,
                      GetStandardColorFormat(WorkingKind(s.workingColorBits), 0, 0), desc.lpSurface,
                      desc.lPitch, &s.screenFormat, nullptr, 0, nullptr, 0, 0, &source, 0, 0, 0, 0,
                      0, 0, 0);
    s.primary->Unlock(&area);
    s.readBack = 0;
    return 0;
}

int DrawSoftScreenToWindow(int left, int top, int right, int bottom) {
    ScreenStateRecord& s = S();
    if (!s.memImgScreens || !IsMemImgValid(&s.frontImage)) return 0;
    // The rectangle is clamped to the screen: (-5, 0, 700, 480) on a 640 x 480 screen becomes (0,
    // 0, 640, 480).
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    if (right > static_cast<int>(s.width)) right = static_cast<int>(s.width);
    if (bottom > static_cast<int>(s.height)) bottom = static_cast<int>(s.height);
    if (right <= left || bottom <= top) return 0;
    if (!s.noDirectDraw) {
        int x = 0, y = 0;
        // The client origin is added only in window mode; in full screen the primary surface
        // starts at (0, 0).
        if (GetCoreState().windowMode) ScreenClientOrigin(&x, &y);
        const plat::RECT moved = {left + x, top + y, right + x, bottom + y};
        plat::DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (s.primary == nullptr ||
            plat::DDFailed(s.primary->Lock(&moved, &desc,
                                           plat::DDLOCK_WRITEONLY | plat::DDLOCK_WAIT, nullptr)))
            return -1;
        // The lock points at the rectangle's first pixel: describe the destination so that
        // the rectangle's own position lands there.
        const int bpp = s.screenFormat.bytesPerPixel;
        GraphImage target{};
        target.format = s.screenFormat;
        target.width = static_cast<int32_t>(s.width);
        target.height = static_cast<int32_t>(s.height);
        target.pitch = desc.lPitch;
        // For example, with left 10, top 20, a pitch of 2560 and 4 bytes per pixel, pixels is the
        // lock pointer minus 51200 minus 40, so (10, 20) lands on the lock pointer.
        target.pixels = static_cast<uint8_t*>(desc.lpSurface) -
                        static_cast<ptrdiff_t>(top) * desc.lPitch -
                        static_cast<ptrdiff_t>(left) * bpp;
        ConvertRectToColorFormat(&target, &s.frontImage, left, top, right - left, bottom - top,
                                 left, top, 0, 0);
        s.primary->Unlock(&moved);
        return 0;
    }
    const int32_t stride = s.frontImage.pitch / s.frontImage.format->bytesPerPixel;
    const plat::BitmapInfo info = DibInfoOf(s.frontImage, stride, static_cast<int32_t>(s.height));
    plat::HWND window = static_cast<plat::HWND>(ScreenWindow());
    plat::HDC dc = plat::GetDC(window);
    // Without a device context nothing is drawn and 0 is still returned.
    if (dc == nullptr) return 0;
    // The layer counts the source rectangle from the picture's top-left as seen.
    plat::StretchDIBits(dc, left, top, right - left, bottom - top, left, top, right - left,
                        bottom - top, s.frontImage.pixels, &info, plat::DIB_RGB_COLORS,
                        plat::SRCCOPY);
    plat::ReleaseDC(window, dc);
    return 0;
}

namespace {

// In window mode the standard format of the working depth is used (16 when none is set yet); in
// full screen the display's own format is used.
const ColorFormat* MakeColorFormat() {
    const ScreenStateRecord& s = S();
    if (GetCoreState().windowMode == 1)
        return GetStandardColorFormat(WorkingKind(s.workingColorBits ? s.workingColorBits : 16), 0,
                                      0);
    return &s.screenFormat;
}

// Keeps the top `width` bits of the 8-bit value: 200 with width 5 and shift 11 gives 25 << 11 =
// 51200. A width of 0 adds nothing.
uint32_t PackChannel(int value, uint8_t width, uint8_t shift) {
    if (width == 0) return 0;
    return (static_cast<uint32_t>(value & 0xFF) >> (8 - width)) << shift;
}

}  // namespace

// On 8-bit screens the color is the palette index nearest by squared distance, the first one on
// ties. The start value exceeds any possible distance, so some entry is always chosen.
uint32_t MakeScreenColor(int r, int g, int b) {
    const ScreenStateRecord& s = S();
    if (s.displayColorBits == 8) {
        uint32_t best = 0xFFFFFF;
        int index = 0;
        for (int i = 0; i < 256; ++i) {
            const plat::PALETTEENTRY& e = s.paletteEntries[i];
            const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
            const uint32_t d = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
            if (d < best) {
                best = d;
                index = i;
            }
        }
        return static_cast<uint32_t>(index);
    }
    const ColorFormat* f = MakeColorFormat();
    if (f->bitDepth == 0) {
        // No mode is set yet: the working depth's standard format.
        f = GetStandardColorFormat(kMemImgKind565, 0, 0);
    }
    // The unused bits are set through unusedMask.
    return PackChannel(r, f->redWidth, f->redShift) + PackChannel(g, f->greenWidth, f->greenShift) +
           PackChannel(b, f->blueWidth, f->blueShift) + f->unusedMask;
}

// On 8-bit screens a value above 255 gives -1 and the outputs are left unwritten. Otherwise each
// field is scaled to 0..255: a 5-bit red of 25 gives 25 * 255 / 31 = 205, so packing 200 and
// splitting it does not give 200 back.
int SplitScreenColor(uint32_t value, int* r, int* g, int* b) {
    const ScreenStateRecord& s = S();
    int red = 0, green = 0, blue = 0;
    if (s.displayColorBits == 8) {
        if (value > 255) return -1;
        red = s.paletteEntries[value].peRed;
        green = s.paletteEntries[value].peGreen;
        blue = s.paletteEntries[value].peBlue;
    } else {
        // The standard working format is used when window mode works at a depth other than the
        // display's, or when no screen format is known yet; otherwise the screen's format.
        const ColorFormat* f =
            (GetCoreState().windowMode == 1 && s.workingColorBits != s.displayColorBits) ||
                    s.screenFormat.bitDepth == 0
                ? GetStandardColorFormat(WorkingKind(s.workingColorBits ? s.workingColorBits : 16),
                                         0, 0)
                : &s.screenFormat;
        auto channel = [value](uint32_t mask, uint8_t shift, uint8_t width) {
            if (width == 0) return 0;
            return static_cast<int>(((value & mask) >> shift) * 255u / ((1u << width) - 1u));
        };
        red = channel(f->redMask, f->redShift, f->redWidth);
        green = channel(f->greenMask, f->greenShift, f->greenWidth);
        blue = channel(f->blueMask, f->blueShift, f->blueWidth);
    }
    if (r != nullptr) *r = red;
    if (g != nullptr) *g = green;
    if (b != nullptr) *b = blue;
    return 0;
}

// The getters.
int ReadScreenSize(int* width, int* height) {
    const ScreenStateRecord& s = S();
    // An unset size reads as 640 x 480.
    if (width != nullptr) *width = s.width != 0 ? static_cast<int>(s.width) : 640;
    if (height != nullptr) *height = s.height != 0 ? static_cast<int>(s.height) : 480;
    return 0;
}

int GetScreenBitDepth() {
    // An unset working depth reads as 16.
    return S().workingColorBits != 0 ? static_cast<int>(S().workingColorBits) : 16;
}

int GetNo3DFlag() {
    return static_cast<int>(S().no3D);
}

int GetGdiSurfaceModeFlag() {
    return static_cast<int>(S().gdiSurfaceMode);
}

int IsDisplayModeChanged() {
    return static_cast<int>(S().modeChanged);
}

void* GetDirectDrawObject() {
    return S().directDraw;
}

const plat::DDPixelFormat* GetScreenPixelFormat() {
    return &S().pixelFormat;
}

const ColorFormat* GetScreenColorFormat() {
    return &S().screenFormat;
}

plat::DirectDrawSurface* GetCurrentTargetSurface() {
    return S().targetSurface;
}

plat::DirectDrawSurface* GetPrimarySurface() {
    return S().primary;
}

plat::DirectDrawSurface* GetBackSurface() {
    return S().back;
}

plat::DirectDrawSurface* GetWorkSurface() {
    return S().work1;
}

int IsDrawingToPrimary() {
    const ScreenStateRecord& s = S();
    // 1 only in window mode while the target surface is the primary surface.
    return GetCoreState().windowMode && s.targetSurface != nullptr && s.targetSurface == s.primary
               ? 1
               : 0;
}

int IsDirectDrawUsed() {
    return S().noDirectDraw ? 0 : 1;
}

int GetWindowModeFlag() {
    return GetCoreState().windowMode;
}

uint64_t GetFlipCount() {
    return S().frameCount;
}

plat::DDCAPS* GetDirectDrawCaps(plat::DDCAPS* buffer) {
    // The whole caps record is copied, so `buffer` must point at a full DDCAPS.
    std::memcpy(buffer, &S().caps, sizeof *buffer);
    return buffer;
}

}  // namespace tessra
