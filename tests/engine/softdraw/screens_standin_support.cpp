// The screen functions the front ends call, answered by the test's stand-in (screens_standin.h).
#include "engine/softdraw/screens_standin.h"

#include "engine/screen/mask_screen.h"
#include "engine/screen/screen_state.h"
#include "engine/screen/surface2d.h"

namespace softdraw_test {

// Zero-initialized, so every entry is null, and therefore answers as not started, until a test
// sets it.
ScreensStandIn g_screens = {};

}  // namespace softdraw_test

namespace tessra {

using softdraw_test::g_screens;

namespace {

// Holds the images of the last successful preparation for GetBlitParams; a failed preparation
// leaves it unchanged.
BlitParamsRecord g_blit{};

}  // namespace

ScreenStateRecord& GetScreenState() {
    static ScreenStateRecord state{};
    state.noDirectDraw = 1;
    state.initialized = g_screens.GraphicsStarted != nullptr && g_screens.GraphicsStarted() != 0;
    state.memImgScreens = g_screens.MemImgScreens != nullptr && g_screens.MemImgScreens() != 0;
    return state;
}

MEMIMG* ScreenTargetMemImg() {
    return g_screens.DrawTargetMemImg != nullptr ? g_screens.DrawTargetMemImg() : nullptr;
}

MEMIMG* GetMaskMemImg() {
    return g_screens.GetMaskMemImg != nullptr ? g_screens.GetMaskMemImg() : nullptr;
}

MEMIMG* GetGraphMemImg() {
    return g_screens.GetGraphMemImg != nullptr ? const_cast<MEMIMG*>(g_screens.GetGraphMemImg())
                                               : nullptr;
}

void EndPending3D() {
    if (g_screens.EndPending3D != nullptr) g_screens.EndPending3D();
}

int PrepareBlit2D(const Surface2DRecord* surface, int, const Rect* sourceRect, const Rect* destRect,
                  int wantLock, uint32_t* color1, uint32_t*) {
    if (g_screens.PrepareBlit2D == nullptr) return -1;
    MEMIMG* dest = nullptr;
    MEMIMG* src = nullptr;
    const int r =
        g_screens.PrepareBlit2D(surface, sourceRect, destRect, wantLock, color1, &dest, &src);
    if (r < 0) return r;
    g_blit.destImage = dest;
    g_blit.sourceImage = src;
    return 0;
}

BlitParamsRecord& GetBlitParams() {
    return g_blit;
}

void FinishBlit2D() {
    if (g_screens.FinishBlit2D != nullptr) g_screens.FinishBlit2D();
}

// With no entry the blit answers -1, as screens that have not started would.
int BltGraph2D(int32_t x, int32_t y, int32_t surfaceHandle, int32_t transparent) {
    return g_screens.BltGraph2D != nullptr ? g_screens.BltGraph2D(x, y, surfaceHandle, transparent)
                                           : -1;
}

int DrawLineList2D(const LineRecord* lines, int32_t count) {
    return g_screens.DrawLineList2D != nullptr ? g_screens.DrawLineList2D(lines, count) : -1;
}

int GetSoftSurfaceSource(const GraphRecord* graph, int32_t surfaceHandle,
                         SoftSurfaceSource* source) {
    return g_screens.GetStretchSource != nullptr
               ? g_screens.GetStretchSource(graph, surfaceHandle, source)
               : -1;
}

}  // namespace tessra
