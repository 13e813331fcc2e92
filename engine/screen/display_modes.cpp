// The DirectDraw device and the display modes: the steps of start and stop, of the mode change
// with its fallbacks and of the rebuild after reactivation (engine/display runs them in order),
// the screen's color format, the display measurements and the palette.
#include <cstdio>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/screen/draw2d.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/mask_screen.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_internal.h"
#include "engine/screen/screen_state.h"
#include "engine/screen/surface2d.h"
#include "engine/softrender/soft_tables.h"
#include "platform/gdi/gdi.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// Builds the starting screen state: a value of -1 marks an overlay format, frame time, refresh
// rate or wait threshold that is not known yet, and a GDI surface state that has not been set yet.
ScreenStateRecord MakeStartScreenState() {
    ScreenStateRecord s{};
    s.overlayFormat = -1;
    s.frameTime = -1;
    s.measuredRefresh = -1;
    s.vblankThreshold = -1;
    s.gdiSurfaceShown = -1;
    return s;
}

// The one screen state record shared by every function here; ResetScreenStateForTests rebuilds it
// from MakeStartScreenState.
ScreenStateRecord g_screen = MakeStartScreenState();
// Hooks installed through SetDevice3DHooks; while null, Device3D hands out the absent set instead.
const Device3DHooks* g_device3D = nullptr;

constexpr uint32_t kDdsclMultithreaded = plat::DDSCL_MULTITHREADED;

// The default 8-bit palette: a 6x6x6 color cube, then a grey ramp; entry 0 is black.
void FillDefaultPalette(plat::PALETTEENTRY* entries) {
    for (int i = 0; i < 256; ++i) {
        plat::PALETTEENTRY& e = entries[i];
        if (i < 216) {
            // The index is read as base-6 digits, red first, and each digit is scaled by 51: i =
            // 215 gives digits 5,5,5 and so 255,255,255 (white); i = 1 gives 0,0,51.
            e.peRed = static_cast<uint8_t>((i / 36) * 51);
            e.peGreen = static_cast<uint8_t>(((i / 6) % 6) * 51);
            e.peBlue = static_cast<uint8_t>((i % 6) * 51);
        } else {
            // The 40 entries from 216 to 255 spread 0..255 evenly: i = 216 gives 0 and i = 255
            // gives 39*255/39 = 255, about 6.5 per step.
            const uint8_t v = static_cast<uint8_t>(((i - 216) * 255) / 39);
            e.peRed = e.peGreen = e.peBlue = v;
        }
        e.peFlags = 0;
    }
}

// One overlay pixel format that FinishDirectDrawStart can probe; its name is also written to the
// log when that format is chosen.
struct OverlayRow {
    const char* name;
    plat::DDPixelFormat format;
};

// Packs four characters into one code with the first character in the lowest byte, as DirectDraw
// FOURCC codes expect.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// clang-format off
const OverlayRow kOverlayFormatTable[] = {
    {" UYVY", {32, plat::DDPF_FOURCC, FourCc('U', 'Y', 'V', 'Y'), 0, 0, 0, 0, 0}},
    {" YUY2", {32, plat::DDPF_FOURCC, FourCc('Y', 'U', 'Y', '2'), 0, 0, 0, 0, 0}},
    {" 16-bit RGB 5:5:5 ", {32, plat::DDPF_RGB, 0, 16, 0x7C00, 0x3E0, 0x1F, 0}},
    {" 16-bit RGB 5:6:5 ", {32, plat::DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0}},
    {"", {}},
};
// clang-format on

void DesktopMetrics(int* width, int* height) {
    const CoreStateRecord& core = GetCoreState();
    *width = core.desktopWidth;
    *height = core.desktopHeight;
    // The desktop size recorded by the core wins; the system metrics are read only when either
    // recorded value is zero or negative.
    if (*width > 0 && *height > 0) return;
    *width = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    *height = plat::GetSystemMetrics(plat::SM_CYSCREEN);
}

// Bits per pixel times planes of the device context DcOfWindow gives for a null window; a 32-bit
// single-plane desktop gives 32.
int DesktopColorBits() {
    plat::HDC dc = plat::DcOfWindow(nullptr);
    return plat::GetDeviceCaps(dc, plat::BITSPIXEL) * plat::GetDeviceCaps(dc, plat::PLANES);
}

// The screens alone (no core) act as started.
bool EngineStartedOrStarting() {
    const CoreStateRecord& core = GetCoreState();
    // Without an installed core there is no start phase to wait for, so the screen code behaves as
    // if the engine had started.
    return !CoreInstalled() || core.engineStarted || core.starting;
}

// Without DirectDraw the screens are always in a window.
void SyncWindowFlag() {
    if (g_screen.noDirectDraw) GetCoreState().windowMode = 1;
}

// Sets the cooperative level for window or full screen; a refusal is fatal, except the three
// answers that mean the full-screen level is already in force.
void SetCooperativeLevelFor(plat::DirectDraw* dd, bool windowed, uint32_t* outFlags) {
    ScreenStateRecord& s = g_screen;
    // Window mode asks for the normal level. Full screen asks for exclusive full-screen ownership,
    // which is what lets SetDisplayMode change the desktop.
    uint32_t flags =
        windowed ? plat::DDSCL_NORMAL : (plat::DDSCL_FULLSCREEN | plat::DDSCL_EXCLUSIVE);
    if (s.threaded) flags |= kDdsclMultithreaded;
    const plat::HRESULT r = dd->SetCooperativeLevel(static_cast<plat::HWND>(ScreenWindow()), flags);
    if (plat::DDFailed(r)) {
        // These three errors only occur when the window already holds the exclusive level, so
        // going on with it is harmless.
        const bool tolerated =
            !windowed && (r == plat::DDERR_EXCLUSIVEMODEALREADYSET ||
                          r == plat::DDERR_HWNDALREADYSET || r == plat::DDERR_HWNDSUBCLASSED);
        if (!tolerated)
            RaiseFatalError("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します"_sjis);
    }
    // The requested flags are recorded even after a tolerated failure; RevertDisplayMode checks
    // the exclusive bit here to decide whether to restore the display mode.
    s.cooperativeFlags = flags;
    if (outFlags != nullptr) *outFlags = flags;
}

// One full-screen mode set through DirectDraw or the display settings.
bool SetModeOnce(uint32_t width, uint32_t height, uint32_t bits, uint32_t refresh) {
    ScreenStateRecord& s = g_screen;
    // Without DirectDraw the mode is changed through the Win32 display settings. Passing 0 as the
    // flag makes the change dynamic: it is not saved to the registry.
    if (s.noDirectDraw) {
        plat::DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        mode.dmFields = plat::DM_BITSPERPEL | plat::DM_PELSWIDTH | plat::DM_PELSHEIGHT;
        mode.dmBitsPerPel = bits;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        // A refresh rate of 0 leaves the frequency field out, so the driver's default rate is
        // used; DirectDraw reads 0 the same way.
        if (refresh != 0) {
            mode.dmFields |= plat::DM_DISPLAYFREQUENCY;
            mode.dmDisplayFrequency = refresh;
        }
        return plat::ChangeDisplaySettingsA(&mode, 0) == plat::DISP_CHANGE_SUCCESSFUL;
    }
    // With DirectDraw selected but no object yet, there is nothing that could set a mode, so this
    // reports failure.
    if (s.directDraw == nullptr) return false;
    return !plat::DDFailed(s.directDraw->SetDisplayMode(width, height, bits, refresh, 0));
}

void RestoreDesktopDisplay() {
    ScreenStateRecord& s = g_screen;
    if (s.noDirectDraw) {
        // ChangeDisplaySettingsA with a null mode returns the display to the mode stored in the
        // registry.
        plat::ChangeDisplaySettingsA(nullptr, 0);
    } else if (s.directDraw != nullptr) {
        s.directDraw->RestoreDisplayMode();
    }
}

// The full-screen mode set at run time with its fallbacks: without the refresh rate, the old
// mode, then 640 x 480 x 16. Returns 0, or -2 after the last fallback.
int SetFullScreenModeWithFallbacks(const ScreenMode& old) {
    ScreenStateRecord& s = g_screen;
    AppendLog("画面解像度を変更します... "_sjis);
    int result = 0;
    // The first try uses the requested refresh rate. Each fallback rewrites the state so that it
    // describes the mode actually in force.
    if (!SetModeOnce(s.width, s.height, s.colorBits, s.refreshRate)) {
        if (s.refreshRate != 0 && SetModeOnce(s.width, s.height, s.colorBits, 0)) {
            s.refreshRate = 0;
        } else if (SetModeOnce(old.width, old.height, old.bits, old.refresh)) {
            s.width = old.width;
            s.height = old.height;
            s.colorBits = s.mainColorBits = old.bits;
            s.refreshRate = old.refresh;
        } else {
            s.width = 640;
            s.height = 480;
            s.colorBits = s.mainColorBits = 16;
            s.refreshRate = 0;
            // The state is set to 640 x 480 x 16 before the attempt, so even a failed attempt
            // leaves a consistent record before the fatal error is raised.
            result = -2;
            if (!SetModeOnce(640, 480, 16, 0))
                RaiseFatalError("予期せぬ画面モード変更不能現象が起きました2\n"_sjis);
        }
    }
    // Set in every path that returns, so RevertDisplayMode knows the desktop mode was changed.
    s.modeChanged = 1;
    AppendLog("成功しました\n"_sjis);
    return result;
}

// Copies the DirectDraw object, the color depths, the size and the color format into the
// image-data context, so code there sees the current screen. Call it after any of these values
// change.
void SyncImageDataContext() {
    const ScreenStateRecord& s = g_screen;
    ImageDataContext& c = GetImageDataContext();
    c.directDraw = s.directDraw;
    c.noDirectDraw = static_cast<int32_t>(s.noDirectDraw);
    c.screenColorBits = static_cast<int32_t>(s.displayColorBits);
    c.workingColorBits = static_cast<int32_t>(s.workingColorBits);
    c.screenWidth = static_cast<int32_t>(s.width);
    c.screenHeight = static_cast<int32_t>(s.height);
    c.screenFormat = s.screenFormat;
}

// The present-method benchmark: BltFast against GDI BitBlt from the primary into a work surface.
void MeasurePresentMethod() {
    ScreenStateRecord& s = g_screen;
    // The benchmark needs both a primary and a work surface to copy between; without either,
    // presentMethod keeps its current value.
    if (s.primary == nullptr || s.work1 == nullptr) return;
    const plat::RECT whole = {0, 0, static_cast<plat::LONG>(s.width),
                              static_cast<plat::LONG>(s.height)};
    uint64_t start = plat::GetMicrosecondClock();
    // Eight full-screen copies are made each way, so one unusually slow copy weighs less in the
    // comparison.
    for (int i = 0; i < 8; ++i) s.work1->BltFast(0, 0, s.primary, &whole, 0);
    const uint64_t bltFast = plat::GetMicrosecondClock() - start;
    start = plat::GetMicrosecondClock();
    plat::HDC workDc = nullptr;
    plat::HDC primaryDc = nullptr;
    // Device contexts are released only when they were obtained. While a surface's DC is held,
    // DirectDraw blits to that surface are blocked, which is why both are released before the
    // clock stops.
    s.work1->GetDC(&workDc);
    s.primary->GetDC(&primaryDc);
    for (int i = 0; i < 8; ++i)
        plat::BitBlt(workDc, 0, 0, static_cast<int>(s.width), static_cast<int>(s.height), primaryDc,
                     0, 0, plat::SRCCOPY);
    if (workDc != nullptr) s.work1->ReleaseDC(workDc);
    if (primaryDc != nullptr) s.primary->ReleaseDC(primaryDc);
    const uint64_t bitBlt = plat::GetMicrosecondClock() - start;
    // A tie picks BitBlt (1); BltFast (0) has to be strictly faster to be chosen.
    s.presentMethod = bltFast < bitBlt ? 0 : 1;
    AppendLogFormat("サーフェス間転送には %s を使用します"_sjis,
                    s.presentMethod == 0 ? "BltFast" : "BitBlt");
    AppendLogFormat("BitBlt:%.0lfμs   BltFast:%.0lfμs"_sjis, static_cast<double>(bitBlt),
                    static_cast<double>(bltFast));
}

bool InBlank(plat::DirectDraw* dd) {
    plat::BOOL b = 0;
    dd->GetVerticalBlankStatus(&b);
    return b != 0;
}

uint32_t ScanLine(plat::DirectDraw* dd) {
    plat::DWORD line = 0;
    dd->GetScanLine(&line);
    return line;
}

// The measurement polls the retrace; a clock that stands still would hold it forever, so a long
// run of polls without the clock moving ends it (the frame time then stays unknown).
struct PollGuard {
    // The guard is sticky: once stalled, every later wait that shares this guard ends at once, so
    // the rest of the measurement finishes quickly.
    uint64_t lastClock = 0;
    uint32_t stillPolls = 0;
    bool stalled = false;
    bool Stalled() {
        if (stalled) return true;
        const uint64_t now = plat::GetMicrosecondClock();
        if (now != lastClock) {
            lastClock = now;
            stillPolls = 0;
        } else if (++stillPolls > 200000) {
            stalled = true;
        }
        return stalled;
    }
};

// Waits until the scan line wraps below s or a blank begins.
void WaitScanWrap(plat::DirectDraw* dd, uint32_t s, PollGuard& guard) {
    // The loop body is empty on purpose: the loop only polls until the scan line falls below s (it
    // has wrapped to the top), a blank starts, or the guard stalls.
    while (ScanLine(dd) >= s && !InBlank(dd) && !guard.Stalled()) {
    }
}

void WaitBlankEnd(plat::DirectDraw* dd, PollGuard& guard) {
    while (InBlank(dd) && !guard.Stalled()) {
    }
}

// Frame time, refresh rate and the vertical-blank wait threshold on the retrace clock.
void MeasureDisplayTiming() {
    ScreenStateRecord& s = g_screen;
    if (s.noDirectDraw || s.directDraw == nullptr) {
        s.measuredRefresh = 60;
        s.vblankThreshold = -1;
        return;
    }
    plat::DirectDraw* dd = s.directDraw;
    // When FinishScreenModeChange already took the refresh rate from GDI, 4 samples per pass are
    // enough; otherwise 20 samples also feed DeriveRefreshRate.
    const int n = s.measuredRefresh != -1 ? 4 : 20;
    s.scanLines = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    AppendLogFormat("スキャンラインの数:%d\n"_sjis, s.scanLines);
    PollGuard guard;
    // Three wrap-and-blank cycles let the polling settle. The final wait lines the first sample up
    // with the top of a frame.
    for (int i = 0; i < 3; ++i) {
        WaitScanWrap(dd, ScanLine(dd), guard);
        WaitBlankEnd(dd, guard);
    }
    WaitScanWrap(dd, ScanLine(dd), guard);

    uint32_t times[20] = {};
    uint64_t microSum = 0;
    uint64_t frames = 0;
    s.frameTime = -1;
    int pass = 0;
    for (pass = 0; pass < 5; ++pass) {
        // Each sample waits out the blank and then the next wrap, so it spans about one frame. It
        // is timed in whole milliseconds by timeGetTime and in microseconds by the clock.
        for (int i = 0; i < n; ++i) {
            const uint32_t ms0 = plat::timeGetTime();
            const uint64_t us0 = plat::GetMicrosecondClock();
            WaitBlankEnd(dd, guard);
            WaitScanWrap(dd, ScanLine(dd), guard);
            times[i] = plat::timeGetTime() - ms0;
            microSum += plat::GetMicrosecondClock() - us0;
        }
        frames += static_cast<uint64_t>(n);
        // The fifth pass only adds to the microsecond totals; it ends the loop before the search
        // for a repeated time, so frameTime stays -1 if no pass before it found one.
        if (pass == 4 || guard.stalled) break;
        int found = -1;
        // Looks for the first sample whose millisecond time appears again later in the pass; a
        // value that repeats is taken as the steady frame time.
        for (int i = 0; i < n && found < 0; ++i)
            for (int j = i + 1; j < n; ++j)
                if (times[j] == times[i]) {
                    found = i;
                    break;
                }
        // microSum and frames grow over all passes. The rate is derived once it is still unknown,
        // and it may stay -1 if the clock did not move.
        if (s.measuredRefresh == -1) s.measuredRefresh = DeriveRefreshRate(microSum, frames);
        if (found >= 0 && !guard.stalled) {
            s.frameTime = static_cast<int32_t>(times[found]);
            AppendLogFormat("１フレーム当たりの時間は %d msecです"_sjis, s.frameTime);
            break;
        }
    }
    if (s.frameTime == -1) AppendLog("１フレームの時間を正常に取得できませんでした\n"_sjis);
    for (int i = 0; i < n; ++i) AppendLogFormat("\tTri%02d:%d msec", i, times[i]);
    // The threshold is about two thirds of a frame, less a margin: a frame time of 16 ms gives (32
    // - 4) / 3 = 9 ms, and 17 ms gives 10 ms.
    s.vblankThreshold = s.frameTime == -1 ? -1 : (s.frameTime * 2 - 4) / 3;
}

}  // namespace

ScreenStateRecord& GetScreenState() {
    return g_screen;
}

// Also sets the core's windowMode back to 0, so the next test starts in full-screen mode unless it
// chooses otherwise.
void ResetScreenStateForTests() {
    g_screen = MakeStartScreenState();
    ResetImageDataContext();
    GetCoreState().windowMode = 0;
}

// Returns the hooks it replaces, so a caller can put them back later; passing null switches back
// to the absent set.
const Device3DHooks* SetDevice3DHooks(const Device3DHooks* hooks) {
    const Device3DHooks* replaced = g_device3D;
    g_device3D = hooks;
    return replaced;
}

const Device3DHooks& Device3D() {
    // What the device answers when it is not there.
    static constexpr auto kNone = [] { return -1; };
    static constexpr Device3DHooks kAbsent = {.endScene = kNone,
                                              .flushBatch = kNone,
                                              .setRenderTarget = [](int) { return -1; },
                                              .applyViewport = [](const Rect*) { return -1; },
                                              .clearTarget = kNone};
    return g_device3D != nullptr ? *g_device3D : kAbsent;
}

void* ScreenWindow() {
    return GetGraphicsCoreState().window;
}

void WaitWhileWindowInactive() {
    if (EngineStartedOrStarting()) Core().waitWhileInactive();
}

// With a core installed, the client position the core recorded is used. Otherwise (0,0) is mapped
// to screen coordinates, and the origin stays (0,0) when there is no valid window.
void ScreenClientOrigin(int* x, int* y) {
    *x = 0;
    *y = 0;
    if (CoreInstalled()) {
        *x = GetCoreState().clientLeft;
        *y = GetCoreState().clientTop;
        return;
    }
    plat::HWND window = static_cast<plat::HWND>(ScreenWindow());
    if (window == nullptr || !plat::IsWindow(window)) return;
    plat::POINT p = {0, 0};
    plat::ClientToScreen(window, &p);
    *x = p.x;
    *y = p.y;
}

// Turns the total microseconds over a number of frames into a whole refresh rate in Hz. It returns
// -1 when there are no frames or the mean frame time is zero.
int32_t DeriveRefreshRate(uint64_t microSum, uint64_t frames) {
    if (frames == 0) return -1;
    const uint64_t mean = microSum / frames;
    if (mean == 0) return -1;  // the clock did not move: the rate stays unknown
    // tenths is ten times the rate: a mean of 16,683 µs gives 10,000,000 / 16,683 = 599, which is
    // 59.9 Hz.
    const uint64_t tenths = 10000000u / mean;
    // Rounds from tenths: 599 gives 59 + 1 = 60. A tenths digit of exactly 5 rounds down, so 595
    // gives 59.
    return static_cast<int32_t>(tenths / 10 + (tenths % 10 > 5 ? 1 : 0));
}

int32_t g_screenFailZBufferCreation = 0;

const plat::DDPixelFormat* GetOverlayPixelFormat() {
    const ScreenStateRecord& s = g_screen;
    // Overlays are used only on screens of at least 640 x 400, and only after
    // FinishDirectDrawStart has chosen a table row.
    if (s.width < 640 || s.height < 400 || s.overlayFormat < 0) return nullptr;
    return &kOverlayFormatTable[s.overlayFormat].format;
}

int StoreVsyncWaitFlag(int flag) {
    g_screen.vsyncWait = static_cast<uint32_t>(flag);
    return 0;
}

int GetVsyncWaitFlag() {
    return static_cast<int>(g_screen.vsyncWait);
}

// Without DirectDraw there is no 3D device, so the flag is forced to 1 whatever the caller asks
// for.
int SetNo3DFlag(int flag) {
    g_screen.no3D = g_screen.noDirectDraw ? 1u : static_cast<uint32_t>(flag);
    return 0;
}

// Creates the DirectDraw 7 object and calls its Initialize. On any failure the object is released,
// *out is left as it was, and -1 is returned.
int AcquireDirectDrawObject(plat::DirectDraw** out) {
    AppendLog("DirectDraw オブジェクトの取得を行います....  "_sjis);
    plat::DirectDraw* dd = nullptr;
    if (plat::DDFailed(plat::CreateDirectDraw7(&dd)) || dd == nullptr) {
        AppendLog("オブジェクトの取得に失敗しました\n"_sjis);
        return -1;
    }
    AppendLog("成功\n"_sjis);
    AppendLog("引き続き初期化処理... "_sjis);
    if (plat::DDFailed(dd->Initialize(nullptr))) {
        AppendLog("DirectDrawオブジェクトの初期化に失敗しました\n"_sjis);
        dd->Release();
        return -1;
    }
    AppendLog("初期化に成功しました\n"_sjis);
    AppendLog("ビデオカードの情報\n"_sjis);
    IncreaseLogIndent();
    DecreaseLogIndent();
    *out = dd;
    return 0;
}

// Creates a clipper bound to the window. A clipper that was created but could not be bound is
// released, and *out is written only on success.
int CreateWindowClipper(plat::DirectDraw* dd, plat::DirectDrawClipper** out, void* window) {
    plat::DirectDrawClipper* clipper = nullptr;
    if (plat::DDFailed(dd->CreateClipper(0, &clipper, nullptr)) || clipper == nullptr ||
        plat::DDFailed(clipper->SetHWnd(0, static_cast<plat::HWND>(window)))) {
        if (clipper != nullptr) clipper->Release();
        AppendLog("ＤｉｒｅｃｔＤｒａｗＣｌｉｐｐｅｒオブジェクトの作成に失敗しました\n"_sjis);
        return -1;
    }
    *out = clipper;
    return 0;
}

// Enters window or full-screen mode for the given size and depth and reports the depth actually in
// force through outBits. Returns -1 for a 24-bit depth or a full-screen mode that cannot be set.
// Callers such as SetScreenModeAndScreens treat -1 as the cue to try a fallback mode.
int ApplyDisplayMode(plat::DirectDraw* dd, int desktopWidth, int desktopHeight, int width,
                     int height, int bits, uint32_t* outBits, uint32_t* outFlags, int windowed,
                     uint32_t* modeChanged) {
    ScreenStateRecord& s = g_screen;
    AppendLogFormat("画面モードの変更処理を開始します %u x %u  %u bit "_sjis,
                    static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(bits));
    IncreaseLogIndent();
    if (s.threaded) AppendLog("協調レベルはマルチスレッド対応にします\n"_sjis);
    if (windowed) {
        AppendLog("ウインドウモードにします\n"_sjis);
        // A window larger than the desktop cannot be shown, and this is fatal rather than a -1
        // that a fallback could absorb.
        if (width > desktopWidth || height > desktopHeight)
            RaiseFatalError("デスクトップ画面のサイズが足りません、ソフトを終了します"_sjis);
        // Leaving full screen first puts the desktop back, so the desktop depth read next is the
        // real one.
        if (*modeChanged) {
            AppendLog("フルスクリーンモードから抜けます\n"_sjis);
            RestoreDesktopDisplay();
            *modeChanged = 0;
        }
        // In a window the screen takes the desktop's depth, not the requested bits; a 24-bit
        // desktop is refused.
        const int desktopBits = DesktopColorBits();
        if (desktopBits == 24) {
            DecreaseLogIndent();
            return -1;
        }
        if (outBits != nullptr) *outBits = static_cast<uint32_t>(desktopBits);
        uint32_t flags = 0;
        if (dd != nullptr) SetCooperativeLevelFor(dd, true, &flags);
        if (outFlags != nullptr) *outFlags = flags;
    } else {
        // 24-bit full screen is refused before the cooperative level is touched.
        if (bits == 24) {
            DecreaseLogIndent();
            return -1;
        }
        AppendLog("画面解像度を変更します... "_sjis);
        if (dd != nullptr) SetCooperativeLevelFor(dd, false, outFlags);
        if (!SetModeOnce(width, height, bits, s.refreshRate)) {
            // Once the requested rate has failed it is cleared for good, so later rebuilds no
            // longer ask for it.
            s.refreshRate = 0;
            if (!SetModeOnce(width, height, bits, 0)) {
                AppendLog("画面モードの変更に失敗しました\n"_sjis);
                DecreaseLogIndent();
                return -1;
            }
        }
        if (outBits != nullptr) *outBits = static_cast<uint32_t>(bits);
        *modeChanged = 1;
        AppendLog("成功しました\n"_sjis);
    }
    DecreaseLogIndent();
    AppendLog("画面モードの変更は正常に終了しました \n"_sjis);
    return 0;
}

// Fills pixelFormat, screenFormat, displayColorBits and pixelKind from the display, or from fixed
// masks without DirectDraw, and then passes them on to the image-data context.
int SetupScreenColorFormat() {
    ScreenStateRecord& s = g_screen;
    // The 32 placed in the format's size field tells GetDisplayMode the size of the pixel-format
    // structure it fills.
    if (!s.noDirectDraw && s.directDraw != nullptr) {
        plat::DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.ddpfPixelFormat.size = 32;
        s.directDraw->GetDisplayMode(&desc);
        s.pixelFormat = desc.ddpfPixelFormat;
        SetColorFormatFromPixelFormat(&s.pixelFormat, &s.screenFormat);
        AppendLog("カラー情報\n"_sjis);
        IncreaseLogIndent();
        AppendLogFormat("A:%08x  B:%08x  G:%08x  B:%08x", s.pixelFormat.alphaMask,
                        s.pixelFormat.redMask, s.pixelFormat.greenMask, s.pixelFormat.blueMask);
        DecreaseLogIndent();
        s.displayColorBits = s.pixelFormat.rgbBitCount;
    } else {
        // Without DirectDraw only 32-bit 8:8:8 and 16-bit 5:6:5 are built; any other main depth, 8
        // or 24 included, becomes 5:6:5.
        uint32_t bits = s.mainColorBits == 32 ? 32u : 16u;
        s.displayColorBits = bits;
        if (bits == 32) {
            BuildColorFormatFromMasks(&s.screenFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
            BuildDDPixelFormat(&s.pixelFormat, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        } else {
            BuildColorFormatFromMasks(&s.screenFormat, 16, 0xF800, 0x7E0, 0x1F, 0);
            BuildDDPixelFormat(&s.pixelFormat, 16, 0xF800, 0x7E0, 0x1F, 0);
        }
    }
    const plat::DDPixelFormat& f = s.pixelFormat;
    // pixelKind: 0 for 16-bit 5:6:5, 1 for 16-bit 5:5:5, 2 for 32-bit 8:8:8, and 3 for every other
    // format, including 8-bit.
    if (f.rgbBitCount == 16 && f.redMask == 0xF800 && f.greenMask == 0x7E0 && f.blueMask == 0x1F)
        s.pixelKind = 0;
    else if (f.rgbBitCount == 16 && f.redMask == 0x7C00 && f.greenMask == 0x3E0 &&
             f.blueMask == 0x1F)
        s.pixelKind = 1;
    else if (f.rgbBitCount == 32 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
             f.blueMask == 0xFF)
        s.pixelKind = 2;
    else
        s.pixelKind = 3;
    SyncImageDataContext();
    return 0;
}

// Makes the palette only for an 8-bit display, and only once: it returns 0 when a palette already
// exists, so the entries the game has set are not replaced by the default cube.
int CreateScreenPalette() {
    ScreenStateRecord& s = g_screen;
    if (s.directDraw == nullptr || s.palette != nullptr || s.displayColorBits != 8) return 0;
    FillDefaultPalette(s.paletteEntries);
    if (plat::DDFailed(
            s.directDraw->CreatePalette(plat::DDPCAPS_8BIT, s.paletteEntries, &s.palette, nullptr)))
        RaiseFatalError("パレットの作成に失敗しました"_sjis);
    if (s.primary != nullptr) s.primary->SetPalette(s.palette);
    if (s.back != nullptr) s.back->SetPalette(s.palette);
    return 0;
}

// Releases the main DirectDraw surfaces and the memory-image screens and clears every pointer that
// drawing targets, so no draw can reach a released surface. Returns -1 only when there is nothing
// to release.
int TerminateMainSurfaces() {
    ScreenStateRecord& s = g_screen;
    if (!s.noDirectDraw && s.directDraw == nullptr && s.primary == nullptr && !s.memImgScreens)
        return -1;
    // A back surface locked to serve as the back image has to be unlocked before it is released.
    if (s.backImageInSurface && s.back != nullptr) s.back->Unlock(nullptr);
    s.backImageInSurface = 0;
    // The z-buffer is detached from the back surface before either is released.
    if (s.zBuffer != nullptr) {
        if (s.back != nullptr) s.back->DeleteAttachedSurface(0, s.zBuffer);
        s.zBuffer->Release();
        s.zBuffer = nullptr;
    }
    // When a primary exists, the back surface is released before the primary and the clipper is
    // detached from the primary first.
    if (s.primary != nullptr) {
        AppendLog("メインサーフェスを破棄をします... 完了しました\n"_sjis);
        s.primary->SetClipper(nullptr);
        if (s.back != nullptr) s.back->Release();
        s.primary->Release();
    } else if (s.back != nullptr) {
        s.back->Release();
    }
    s.primary = nullptr;
    s.back = nullptr;
    if (s.work1 != nullptr) s.work1->Release();
    if (s.work2 != nullptr) s.work2->Release();
    s.work1 = s.work2 = nullptr;
    s.targetSurface = nullptr;
    if (s.memImgScreens) {
        ReleaseMemImg(&s.frontImage);
        ReleaseMemImg(&s.backImage);
        ReleaseMemImg(&s.zImage);
        std::memset(&s.frontImage, 0, sizeof s.frontImage);
        std::memset(&s.backImage, 0, sizeof s.backImage);
        std::memset(&s.zImage, 0, sizeof s.zImage);
        s.memImgScreens = 0;
    }
    s.targetImage = nullptr;
    s.targetDepthImage = nullptr;
    s.targetOffsetX = s.targetOffsetY = 0;
    s.targetInVideoMemory = 0;
    return 0;
}

// Any nonzero fullScreen asks for full screen, but without DirectDraw the screens stay in a
// window.
void NoteWindowMode(int fullScreen) {
    ScreenStateRecord& s = g_screen;
    GetCoreState().windowMode = (fullScreen == 0 || s.noDirectDraw) ? 1 : 0;
}

int SyncScreenWindowMode() {
    SyncWindowFlag();
    return GetCoreState().windowMode;
}

// The first of three steps, followed by SetScreenModeAndScreens and FinishScreenModeChange. An
// argument of -1 keeps that part of the current mode. Returns 1 when the caller must run the other
// two steps and 0 when no change is due now.
int BeginScreenModeChange(int width, int height, int bits, int force, int refresh,
                          ScreenModeChange* change) {
    ScreenStateRecord& s = g_screen;
    change->keptTransColor = DrawState.transColor;
    change->wasInitialized = s.initialized != 0;
    change->result = 0;
    SyncWindowFlag();
    const uint32_t w = width == -1 ? s.width : static_cast<uint32_t>(width);
    const uint32_t h = height == -1 ? s.height : static_cast<uint32_t>(height);
    const uint32_t b = bits == -1 ? s.colorBits : static_cast<uint32_t>(bits);
    const uint32_t r = refresh == -1 ? s.refreshRate : static_cast<uint32_t>(refresh);
    // Nothing changes and no log indent is opened when the mode is already in force and force is
    // 0.
    if (!force && w == s.width && h == s.height && b == s.colorBits && r == s.refreshRate) return 0;

    AppendLog("画面モード変更処理を開始します\n"_sjis);
    IncreaseLogIndent();
    // The old mode is kept so the next step can fall back to it.
    change->old = {s.width, s.height, s.colorBits, s.refreshRate};
    s.width = w;
    s.height = h;
    s.colorBits = b;
    s.mainColorBits = b;
    s.refreshRate = r;
    // Before start, or with DirectDraw selected but no object, only the stored size and depth
    // change; they are used when the screens are first created.
    if (!EngineStartedOrStarting() || (!s.noDirectDraw && s.directDraw == nullptr)) {
        DecreaseLogIndent();
        return 0;
    }

    s.gdiSurfaceShown = -1;
    const uint32_t now = plat::timeGetTime();
    // Mode changes are spaced at least 2,060 ms apart: a change 500 ms after the last one sleeps
    // 1,560 ms. A lastModeChange of 0 means no change yet, which sleeps only 60 ms.
    if (s.lastModeChange != 0 && now - s.lastModeChange < 2000)
        plat::Sleep(2060 - (now - s.lastModeChange));
    else
        plat::Sleep(60);
    s.lastModeChange = plat::timeGetTime();
    return 1;
}

// Tears down the palette, the main surfaces and their freed heap pages, enters the new mode with
// its fallbacks, and builds the output screens. change->result records which fallback was used (-1
// or -2). This step closes the log indent opened by BeginScreenModeChange.
int SetScreenModeAndScreens(ScreenModeChange* change) {
    ScreenStateRecord& s = g_screen;
    if (s.palette != nullptr) {
        s.palette->Release();
        s.palette = nullptr;
    }
    TerminateMainSurfaces();
    // The old screens and graphs are gone: their pages go back before the new ones are made.
    ReleaseFreeHeapPages();

    const ScreenMode& old = change->old;
    // The first setup goes through ApplyDisplayMode: first the new mode, then the old one, then
    // 640 x 480 x 16, where a failure is fatal.
    if (!change->wasInitialized) {
        if (!GetCoreState().windowMode) Core().applyWindowStyle();
        int dw = 0, dh = 0;
        DesktopMetrics(&dw, &dh);
        if (s.width == 0) s.width = 640;
        if (s.height == 0) s.height = 480;
        if (s.colorBits == 0) s.colorBits = s.mainColorBits = 16;
        auto apply = [&] {
            return ApplyDisplayMode(s.directDraw, dw, dh, static_cast<int>(s.width),
                                    static_cast<int>(s.height), static_cast<int>(s.colorBits),
                                    &s.displayColorBits, &s.cooperativeFlags,
                                    GetCoreState().windowMode, &s.modeChanged);
        };
        if (apply() != 0) {
            change->result = -1;
            // A nonzero old refresh rate counts as a difference, because the retry is made with
            // the rate that was reset.
            const bool differs = old.width != s.width || old.height != s.height ||
                                 old.bits != s.colorBits || old.refresh != 0;
            s.width = old.width;
            s.height = old.height;
            s.colorBits = s.mainColorBits = old.bits;
            s.refreshRate = old.refresh;
            if (!GetCoreState().windowMode) Core().applyWindowStyle();
            const bool oldUsable = s.width != 0 && s.height != 0 && s.colorBits != 0;
            // The old mode is tried only when it differs from the mode that just failed and has no
            // zero size or depth; otherwise the last fallback follows at once.
            if (!(differs && oldUsable && apply() == 0)) {
                change->result = -2;
                s.width = 640;
                s.height = 480;
                s.colorBits = s.mainColorBits = 16;
                s.refreshRate = 0;
                if (GetCoreState().windowMode) Core().applyWindowStyle();
                if (apply() != 0)
                    RaiseFatalError("予期せぬ画面モード変更不能現象が起きました\n"_sjis);
            }
        }
    } else if (s.noDirectDraw) {
        DeleteAllSurfaces2D();
        // Clearing modeChanged first means a window mode ends with 0.
        // SetFullScreenModeWithFallbacks sets it back to 1 for full screen.
        s.modeChanged = 0;
        if (!GetCoreState().windowMode) change->result = SetFullScreenModeWithFallbacks(old);
    } else {
        // With DirectDraw the object is dropped to the normal level, released and created anew
        // before the new mode is set.
        DeleteAllSurfaces2D();
        AppendLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n"_sjis);
        s.directDraw->SetCooperativeLevel(static_cast<plat::HWND>(ScreenWindow()),
                                          plat::DDSCL_NORMAL);
        s.directDraw->Release();
        s.directDraw = nullptr;
        AppendLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n"_sjis);
        if (AcquireDirectDrawObject(&s.directDraw) != 0)
            RaiseFatalError("DirectDraw オブジェクトの作成処理時にエラーが発生しました"_sjis);
        SetCooperativeLevelFor(s.directDraw, GetCoreState().windowMode != 0, nullptr);
        s.modeChanged = 0;
        if (!GetCoreState().windowMode) change->result = SetFullScreenModeWithFallbacks(old);
    }

    DecreaseLogIndent();
    SetupScreenColorFormat();
    // The window style is applied again for window mode, or always without DirectDraw, now that
    // the size and color format are final.
    if (GetCoreState().windowMode || s.noDirectDraw) Core().applyWindowStyle();
    if (CreateOutputScreens() != 0) {
        AppendLog("DirectDrawSurface の初期化に失敗しました\n"_sjis);
        return -1;
    }
    return 0;
}

// 3D is used only with DirectDraw, without the no-3D flag, and in full screen.
int ScreenModeTakes3D() {
    const ScreenStateRecord& s = g_screen;
    return !s.noDirectDraw && !s.no3D && !GetCoreState().windowMode ? 1 : 0;
}

// The last step of a mode change: it makes the palette, measures the present method and the
// display timing, and puts back the transparent color that BeginScreenModeChange kept. It returns
// the result of the second step: 0, -1 or -2.
int FinishScreenModeChange(const ScreenModeChange& change) {
    ScreenStateRecord& s = g_screen;
    Core().initScreenLog();
    CreateScreenPalette();

    if (!s.memImgScreens && !s.noDirectDraw) MeasurePresentMethod();
    s.measuredRefresh = -1;
    const int vrefresh = plat::GetDeviceCaps(
        plat::DcOfWindow(static_cast<plat::HWND>(ScreenWindow())), plat::VREFRESH);
    // GDI values below 60 are not taken; the rate then stays -1, and MeasureDisplayTiming takes 20
    // samples and derives the rate itself.
    if (vrefresh >= 60) s.measuredRefresh = vrefresh;
    MeasureDisplayTiming();

    // The transparent color is put back only when the screens existed before this change.
    if (change.wasInitialized) DrawState.transColor = change.keptTransColor;
    AppendLog("画面モード変更処理は正常に終了しました\n"_sjis);
    Core().runPumpPass();
    s.presentedFrames = 0;
    return change.result;
}

// The first start step; FinishDirectDrawStart follows and closes the log indent opened here.
// Returns -1 when a DirectDraw object already exists.
int OpenDirectDraw() {
    ScreenStateRecord& s = g_screen;
    if (s.directDraw != nullptr) return -1;
    AppendLog("DirectDraw 関連の初期化を行います\n"_sjis);
    IncreaseLogIndent();
    // Without DirectDraw, 3D and the inverted graph option are turned off and window mode is
    // forced.
    if (s.noDirectDraw) {
        StoreUse3DSetting(0);
        SetGraphOptionInverted(0);
        NoteWindowMode(0);
    } else {
        if (AcquireDirectDrawObject(&s.directDraw) != 0)
            RaiseFatalError("DirectDrawオブジェクトの作成に失敗しました"_sjis);
        if (CreateWindowClipper(s.directDraw, &s.clipper, ScreenWindow()) != 0)
            RaiseFatalError("DirectDrawClipperオブジェクトの作成時にエラーが発生しました"_sjis);
    }
    if (s.width == 0) s.width = 640;
    if (s.height == 0) s.height = 480;
    if (s.colorBits == 0) s.colorBits = 16;
    // mainColorBits always starts out equal to colorBits.
    s.mainColorBits = s.colorBits;
    return 0;
}

// Probes the overlay formats, builds the software blend tables and marks the screens initialized.
void FinishDirectDrawStart() {
    ScreenStateRecord& s = g_screen;
    s.ready = 1;
    // Without a core the blit option is 1; otherwise it follows the core's mmx setting.
    s.blitOption = CoreInstalled() ? static_cast<uint32_t>(GetCoreState().mmx) : 1;

    s.overlayFormat = -1;
    if (s.directDraw != nullptr) {
        std::memset(&s.caps, 0, sizeof s.caps);
        s.caps.dwSize = sizeof s.caps;
        s.directDraw->GetCaps(&s.caps, nullptr);
        // Stretch factors are in thousandths, so 1000 is 1.0 and 2000 is 2.0. Overlay formats are
        // probed only when the card does not report a minimum of at least 1.0 together with a
        // maximum of at least 2.0.
        if (!(s.caps.dwMinOverlayStretch >= 1000 && s.caps.dwMaxOverlayStretch >= 2000)) {
            for (int i = 0; kOverlayFormatTable[i].name[0] != '\0'; ++i) {
                plat::DDSURFACEDESC2 desc{};
                desc.dwSize = sizeof desc;
                desc.dwFlags =
                    plat::DDSD_CAPS | plat::DDSD_HEIGHT | plat::DDSD_WIDTH | plat::DDSD_PIXELFORMAT;
                // Each probe creates a 16 x 16 overlay with two back buffers in video memory. The
                // first format whose surface is created outside system memory is chosen, and the
                // loop stops at the table's closing row.
                desc.dwWidth = desc.dwHeight = 16;
                desc.dwBackBufferCount = 2;
                desc.ddsCaps.dwCaps = plat::DDSCAPS_OVERLAY | plat::DDSCAPS_VIDEOMEMORY;
                desc.ddpfPixelFormat = kOverlayFormatTable[i].format;
                plat::DirectDrawSurface* probe = nullptr;
                if (plat::DDFailed(s.directDraw->CreateSurface(&desc, &probe, nullptr)) ||
                    probe == nullptr)
                    continue;
                const bool system = (probe->Caps() & plat::DDSCAPS_SYSTEMMEMORY) != 0;
                probe->Release();
                if (!system) {
                    s.overlayFormat = i;
                    AppendLogFormat("オーバーレイサーフェスを使用します　　　%s"_sjis,
                                    kOverlayFormatTable[i].name);
                    break;
                }
            }
        }
        if (s.overlayFormat == -1) AppendLog("オーバーレイサーフェスは使用しません\n"_sjis);
    }
    DecreaseLogIndent();
    AppendLog("DirectDraw 関連の初期化は正常に終了しました\n"_sjis);
    // The software blend tables are built even without DirectDraw, before the screens are marked
    // initialized.
    BuildSoftBlendTables();
    s.initialized = 1;
}

// Opens the shutdown log indent, which EndDirectDrawShutdown closes, and releases the palette.
// Returns -1, with the indent closed again, when DirectDraw is selected but no object exists.
int BeginDirectDrawShutdown() {
    ScreenStateRecord& s = g_screen;
    AppendLog("DirectDraw 関連の終了処理をおこないます\n"_sjis);
    IncreaseLogIndent();
    if (s.noDirectDraw) return 0;
    if (s.directDraw == nullptr) {
        DecreaseLogIndent();
        return -1;
    }
    if (s.palette != nullptr) {
        s.palette->Release();
        s.palette = nullptr;
    }
    return 0;
}

// The order matters: surfaces and the clipper go first, then the display mode is reverted while
// the DirectDraw object still exists, and only then is the object released.
void EndDirectDrawShutdown() {
    ScreenStateRecord& s = g_screen;
    DeleteAllSurfaces2D();
    TerminateMainSurfaces();
    if (!s.noDirectDraw) {
        if (s.clipper != nullptr) {
            s.clipper->Release();
            s.clipper = nullptr;
        }
        AppendLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n"_sjis);
    }
    RevertDisplayMode();
    if (s.directDraw != nullptr) {
        s.directDraw->Release();
        s.directDraw = nullptr;
        AppendLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n"_sjis);
    }
    DecreaseLogIndent();
    AppendLog("DirectDraw 関連の終了処理は正常に終了しました\n"_sjis);
    s.initialized = 0;
    // The image-data context then sees the released DirectDraw object as null.
    SyncImageDataContext();
}

// Returns -1 when DirectDraw is selected but no object exists. Without DirectDraw the registry
// mode is restored only if a mode change is recorded.
int RevertDisplayMode() {
    ScreenStateRecord& s = g_screen;
    if (!s.noDirectDraw && s.directDraw == nullptr) return -1;
    if (s.noDirectDraw) {
        if (s.modeChanged) plat::ChangeDisplaySettingsA(nullptr, 0);
    } else if (s.cooperativeFlags & plat::DDSCL_EXCLUSIVE) {
        // Only an exclusive cooperative level can have changed the mode, so only that case drops
        // back to the normal level and restores the display.
        s.directDraw->SetCooperativeLevel(static_cast<plat::HWND>(ScreenWindow()),
                                          plat::DDSCL_NORMAL);
        s.directDraw->RestoreDisplayMode();
        s.cooperativeFlags = plat::DDSCL_NORMAL;
    }
    s.modeChanged = 0;
    AppendLog("画面モードを元に戻す処理は正常に終了しました\n"_sjis);
    return 0;
}

// Waits for the start of the next vertical blank and returns the time (from timeGetTime) at which
// the wait ended. Without DirectDraw it waits for the next 16,666 µs boundary instead.
int WaitOneVerticalBlank() {
    ScreenStateRecord& s = g_screen;
    if (!s.noDirectDraw && s.directDraw != nullptr) {
        plat::DirectDraw* dd = s.directDraw;
        // With no known threshold, or once the threshold has passed since the last blank, it
        // yields once and blocks on the hardware, unless a blank is already in progress.
        if (s.vblankThreshold == -1 ||
            static_cast<int32_t>(plat::timeGetTime() - s.lastVerticalBlank) >= s.vblankThreshold) {
            plat::Sleep(0);
            if (!InBlank(dd)) dd->WaitForVerticalBlank(plat::DDWAITVB_BLOCKBEGIN, nullptr);
        } else {
            while (static_cast<int32_t>(plat::timeGetTime() - s.lastVerticalBlank) <
                   s.vblankThreshold)
                plat::Sleep(1);
            dd->WaitForVerticalBlank(plat::DDWAITVB_BLOCKBEGIN, nullptr);
        }
    } else {
        // 16,666 µs is one 60 Hz frame. At 100,000 µs the period is 6, the next boundary is at
        // 116,662 µs, and 16,662 µs remain.
        constexpr uint64_t kPeriod = 16666;
        const uint64_t period = plat::GetMicrosecondClock() / kPeriod;
        for (;;) {
            const uint64_t now = plat::GetMicrosecondClock();
            if (now / kPeriod != period) break;
            // While more than 4,000 µs remain it sleeps in 1 ms steps; the last part is slept to
            // the microsecond.
            const uint64_t remaining = (period + 1) * kPeriod - now;
            if (remaining > 4000)
                plat::Sleep(1);
            else
                plat::SleepMicroseconds(remaining);
        }
    }
    s.lastVerticalBlank = plat::timeGetTime();
    return static_cast<int>(s.lastVerticalBlank);
}

int SetGdiSurfaceMode(int flag) {
    ScreenStateRecord& s = g_screen;
    const int menu = GetCoreState().menuInUse;
    // The GDI surface is shown when the flag is 1 or when a menu is in use; the menu forces it
    // whatever the flag says.
    const int wanted = (flag == 1 || menu) ? 1 : 0;
    // Returns early when the wanted state is already shown. A start value of -1 never matches, so
    // the first call always applies.
    if (wanted == s.gdiSurfaceShown) return 0;
    s.gdiSurfaceMode = static_cast<uint32_t>(flag);
    if (s.directDraw == nullptr) return 0;
    // The GDI surface is brought to the front so that windows and menus drawn by GDI are visible.
    if (wanted == 1) s.directDraw->FlipToGDISurface();
    const Rect area = DrawState.DrawArea;
    const int target = DrawState.drawTarget;
    // The draw target is switched through the back and front screens and then back to the saved
    // target, after which the saved draw area is applied again as the clip rectangle.
    SetDrawTargetAndArea(kBackScreen);
    SetDrawTargetAndArea(kFrontScreen);
    SetDrawTargetAndArea(target);
    ApplyDrawClipRect(area.left, area.top, area.right, area.bottom);
    s.gdiSurfaceShown = wanted;
    return 0;
}

// Restores only the main surfaces that report themselves lost; returns -1 when there is no
// DirectDraw object.
int RestoreLostScreenSurfaces() {
    ScreenStateRecord& s = g_screen;
    if (s.directDraw == nullptr) return -1;
    for (plat::DirectDrawSurface* surface : {s.primary, s.back, s.zBuffer})
        if (surface != nullptr && surface->IsLost() == plat::DDERR_SURFACELOST) surface->Restore();
    return 0;
}

// Rebuilds every screen surface after reactivation. With DirectDraw, and with GDI surface mode
// off, the DirectDraw object itself is also created anew. It always returns 0.
int RebuildScreens() {
    ScreenStateRecord& s = g_screen;
    FreeMaskScreen();
    TerminateMainSurfaces();
    ReleaseAllScreenImageSurfaces();
    if (s.clipper != nullptr) {
        s.clipper->Release();
        s.clipper = nullptr;
    }
    // Before the object is released the desktop mode is put back, so the new object starts from
    // the desktop's own mode.
    if (!s.gdiSurfaceMode && !s.noDirectDraw) {
        if (s.directDraw != nullptr) {
            RestoreDesktopDisplay();
            s.directDraw->Release();
            s.directDraw = nullptr;
        }
        if (AcquireDirectDrawObject(&s.directDraw) != 0)
            RaiseFatalError("DirectDraw オブジェクトの作成処理時にエラーが発生しました"_sjis);
    }
    if (s.directDraw != nullptr || s.noDirectDraw) {
        int dw = 0, dh = 0;
        DesktopMetrics(&dw, &dh);
        ApplyDisplayMode(s.directDraw, dw, dh, static_cast<int>(s.width),
                         static_cast<int>(s.height), static_cast<int>(s.colorBits),
                         &s.displayColorBits, &s.cooperativeFlags, GetCoreState().windowMode,
                         &s.modeChanged);
        SetupScreenColorFormat();
    }
    // Image surfaces are recreated only after the display mode and color format are set again, so
    // they are made in the new format.
    RecreateAllScreenImageSurfaces();
    if (s.directDraw != nullptr &&
        CreateWindowClipper(s.directDraw, &s.clipper, ScreenWindow()) != 0)
        RaiseFatalError("クリッパーオブジェクトの作成失敗しました"_sjis);
    CreateOutputScreens();
    return 0;
}

// The last rebuild step: it reloads the palette, repaints the current draw target and presents it.
int RepaintRebuiltScreens() {
    ScreenStateRecord& s = g_screen;
    // The entries are copied first, so SetEntries reads from the copy while GetEntries writes the
    // palette's actual values into paletteEntries.
    if (s.mainColorBits == 8 && s.palette != nullptr) {
        plat::PALETTEENTRY kept[256];
        std::memcpy(kept, s.paletteEntries, sizeof kept);
        s.palette->SetEntries(0, 0, 256, kept);
        s.palette->GetEntries(0, 0, 256, s.paletteEntries);
    }
    SelectDrawTarget(DrawState.drawTarget);
    ClearDrawTargetAndRepaint();
    PresentBackBuffer();
    return 0;
}

}  // namespace tessra
