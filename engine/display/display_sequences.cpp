// The display's sequences: DirectDraw's start and shut-down, the mode change, the window-mode
// switch, the resolution change and the rebuild. Each runs the steps of the layers below in the
// order they depend on: the fonts keep what must outlive a change and the graphs go before the
// 3-D device and the screens; the screens, the device, the graphics and the fonts come back in
// that order.
#include "engine/display/display.h"

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/d3d/d3d.h"
#include "engine/font/font.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graphics/graph_management.h"
#include "engine/graphics/graphics_core.h"
#include "engine/graphics/movie.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/mask_screen.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_state.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// At run time the graphs and screens are gone already when the output screens cannot be made:
// the smallest window mode rather than an engine without screens.
int FallBackToSmallestWindow() {
    static bool fallingBack = false;
    if (fallingBack) RaiseFatalError("DirectDrawSurface の初期化に失敗しました\n"_sjis);
    fallingBack = true;
    TerminateMainSurfaces();
    NoteWindowMode(0);
    const int again = ChangeScreenMode(640, 480, 16, 1, 0);
    fallingBack = false;
    if (again == -1) RaiseFatalError("DirectDrawSurface の初期化に失敗しました\n"_sjis);
    return -2;
}

}  // namespace

int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate) {
    ScreenModeChange change{};
    if (!BeginScreenModeChange(width, height, colorBits, force, refreshRate, &change)) return 0;
    // The graphs go (the default font's size and thickness outlive the change), then the device.
    KeepDefaultFont();
    ReleaseAllGraphs(0);
    ShutdownGraphicsManagement();
    TerminateDirect3D();
    if (SetScreenModeAndScreens(&change) != 0)
        return change.wasInitialized ? FallBackToSmallestWindow() : -1;
    // Its result is not read: without a device every draw takes the 2-D or software path.
    if (ScreenModeTakes3D()) InitializeDirect3D();
    InitGraphicsManagement();
    RestoreDefaultFont();
    return FinishScreenModeChange(change);
}

int InitDirectDraw() {
    if (OpenDirectDraw() != 0) return -1;
    if (ChangeScreenMode(-1, -1, -1, 1, -1) < 0) {
        DecreaseLogIndent();  // the section OpenDirectDraw opened
        ShutdownDirectDraw();
        return -1;
    }
    FinishDirectDrawStart();
    return 0;
}

int ShutdownDirectDraw() {
    if (BeginDirectDrawShutdown() != 0) return 0;
    ShutdownGraphicsManagement();
    if (IsDirectDrawUsed()) TerminateDirect3D();
    EndDirectDrawShutdown();
    return 0;
}

int StartDirectDrawWithFallback(plat::HWND window) {
    GetGraphicsCoreState().window = window;
    if (InitDirectDraw() == 0) return 0;
    if (SyncScreenWindowMode()) RaiseFatalError("DirectDraw の初期化に失敗しました"_sjis);
    AppendLog("ソフトウエアレンダリングモードに変更します\n"_sjis);
    SwitchWindowModeScreen(0);
    if (InitDirectDraw() != 0) RaiseFatalError("DirectDraw の初期化に失敗しました"_sjis);
    return 0;
}

int StopDirectDraw() {
    ShutdownDirectDraw();
    return 0;
}

int SwitchWindowModeScreen(int fullScreen) {
    NoteWindowMode(fullScreen);
    if (GetDirectDrawObject() == nullptr) return 0;
    const int target = DrawState.drawTarget;
    ReleaseAllGraphs(0);
    ChangeScreenMode(-1, -1, -1, 1, -1);
    if (target == kFrontScreen || target == kBackScreen) SetDrawTargetAndArea(target);
    return 0;
}

int ChangeResolution(int width, int height, int colorBits, int refreshRate) {
    ScreenStateRecord& s = GetScreenState();
    if (width == 0 || height == 0 ||
        (colorBits != -1 && colorBits != 8 && colorBits != 16 && colorBits != 32))
        return -1;
    const ScreenMode old = {s.width, s.height, s.colorBits, s.refreshRate};
    ReleaseAllGraphs(0);
    if (colorBits != -1) s.mainColorBits = static_cast<uint32_t>(colorBits);
    ChangeScreenMode(width, height, colorBits, 0, refreshRate);
    const uint32_t w = width == -1 ? old.width : static_cast<uint32_t>(width);
    const uint32_t h = height == -1 ? old.height : static_cast<uint32_t>(height);
    const uint32_t b = colorBits == -1 ? old.bits : static_cast<uint32_t>(colorBits);
    if (s.width == w && s.height == h && s.colorBits == b &&
        (refreshRate == -1 || s.refreshRate == static_cast<uint32_t>(refreshRate) ||
         (refreshRate != 0 && s.refreshRate == 0 && s.width == w)))
        return 0;
    const bool fell = s.width == 640 && s.height == 480 && s.colorBits == 16 && s.refreshRate == 0;
    const bool same = old.width == 640 && old.height == 480 && old.bits == 16 && old.refresh == 0;
    return fell && !same ? -2 : -1;
}

int RebuildDisplay() {
    // Direct3D keeps its settings and texture entries across the rebuild.
    ReleaseDirect3DObject();
    RebuildScreens();
    AcquireDirect3DObject();
    RepaintRebuiltScreens();
    MarkGraphsForRestore();
    RecreateAllFonts();
    ReopenAllMovies();
    const MaskScreenRecord& mask = GetMaskScreen();
    AllocMaskScreen(mask.inUse, mask.inUse);
    if (DrawState.maskEnabled) SetMaskDrawEnabled(1);
    return 0;
}

}  // namespace tessra
