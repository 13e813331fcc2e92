// The screen globals: the DirectDraw device, the display mode and the output screens (surfaces
// or memory images) that stand for the front and back screen. The mode change, the present and
// the 2-D draw targets read and write them.
#pragma once

#include <cstdint>

#include "engine/image/color_format.h"
#include "engine/image/memimg.h"
#include "platform/ddraw/ddraw.h"

namespace tessra {

struct ScreenStateRecord {
    // The device.
    plat::DirectDraw* directDraw;
    plat::DirectDrawClipper* clipper;
    plat::DirectDrawPalette* palette;
    plat::DDCAPS caps;
    ColorFormat screenFormat;         // the primary surface's pixels
    plat::DDPixelFormat pixelFormat;  // as the display mode reports it
    int32_t pixelKind;                // 0 565, 1 555, 2 XRGB, 3 anything else
    // The mode: asked and then set. colorBits is the mode's depth as asked; displayColorBits the
    // depth of the display surfaces (a window's is the desktop's). Whether the mode is a window
    // is the core's record's (engine/base/core_services.h), which the screens set as they go.
    uint32_t width, height, colorBits, refreshRate;
    uint32_t displayColorBits;
    uint32_t mainColorBits;     // the depth the application asked to draw in
    uint32_t workingColorBits;  // the depth the engine draws in; 0 while unset (16)
    uint32_t cooperativeFlags;
    int32_t overlayFormat;  // row of the overlay table, or -1
    uint32_t modeChanged;   // the display mode differs from the desktop's because of us
    uint32_t vsyncWait;
    uint32_t no3D;
    uint32_t noDirectDraw;
    uint32_t gdiSurfaceMode;
    int32_t gdiSurfaceShown;
    uint32_t presentMethod;  // 1: GDI BitBlt between surfaces, 0: BltFast
    uint32_t threaded;
    uint32_t initialized;
    uint32_t ready;
    uint32_t blitOption;
    plat::PALETTEENTRY paletteEntries[256];
    int32_t frameTime;        // ms, -1 unknown
    int32_t measuredRefresh;  // Hz, -1 unknown
    int32_t scanLines;
    int32_t vblankThreshold;     // ms, -1 unknown
    uint32_t lastVerticalBlank;  // ms
    uint32_t lastModeChange;     // ms, 0 before the first
    uint64_t presentedFrames;    // cleared by every mode change
    // The output screens.
    uint32_t memImgScreens;
    plat::DirectDrawSurface* primary;
    plat::DirectDrawSurface* back;
    plat::DirectDrawSurface* zBuffer;
    plat::DirectDrawSurface* work1;
    plat::DirectDrawSurface* work2;
    MEMIMG frontImage;
    MEMIMG backImage;
    MEMIMG zImage;
    uint32_t backImageInSurface;  // the back image views the locked back surface
    uint32_t readBack;
    // The draw target (SelectDrawTarget): its surface, or its memory image (a view of the
    // graph's rectangle when that does not start at the image's origin), where the target lies
    // inside the surface, its depth image, and whether the surface is in video memory.
    plat::DirectDrawSurface* targetSurface;
    MEMIMG* targetImage;
    int32_t targetOffsetX, targetOffsetY;
    MEMIMG* targetDepthImage;
    uint32_t targetInVideoMemory;
    MEMIMG targetView;
    uint64_t frameCount;  // every present, never cleared
};

ScreenStateRecord& GetScreenState();
// Puts the whole record back to its start values (no screens, nothing set), what the image data
// read of the screens too, and the window mode to full screen; tests only, with every surface
// already released.
void ResetScreenStateForTests();

// The 3-D device as the screens see it: the Direct3D back-end above them fills this table at
// start-up. The screens close its scene and empty its vertex batch before they touch a surface,
// and hand it the draw target and its area. Without the table (the screens tested alone) each
// entry answers -1, as the device does when it is not there. Its set-up and tear-down around mode
// changes and rebuilds are engine/display's to run.
struct Device3DHooks {
    int (*endScene)();
    int (*flushBatch)();
    int (*setRenderTarget)(int target);      // 0 when the device takes the target
    int (*applyViewport)(const Rect* area);  // the draw area becomes the viewport
    int (*clearTarget)();                    // a texture graph that is the target, cleared
};
// Null: none. Gives the table it replaced, so that a test can take the device's out and put it
// back.
const Device3DHooks* SetDevice3DHooks(const Device3DHooks* hooks);

// The screens' getters beyond engine/screen/screen.h.
const ColorFormat* GetScreenColorFormat();
plat::DirectDrawSurface* GetCurrentTargetSurface();
plat::DirectDrawSurface* GetPrimarySurface();
plat::DirectDrawSurface* GetBackSurface();
plat::DirectDrawSurface* GetWorkSurface();
int IsDrawingToPrimary();
plat::DDCAPS* GetDirectDrawCaps(plat::DDCAPS* buffer);
// Null when the screen is under 640 x 400 or no overlay format was chosen.
const plat::DDPixelFormat* GetOverlayPixelFormat();
// The current draw target as the screens hold it: its memory image (null for a surface) and its
// surface (null for a memory image). Until a target is chosen explicitly the front and back
// screens are resolved from the draw state.
MEMIMG* ScreenTargetMemImg();
plat::DirectDrawSurface* ScreenTargetSurface();

// The draws' pause while the window is inactive (the core's wait, engine/base/core_services.h);
// only once the engine has started or is starting.
void WaitWhileWindowInactive();

}  // namespace tessra
