// What the layers above ask of the screens: the display's steps, the present path, the screen's
// size, depth and pixel format, and the restore steps of the window procedure.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace plat {
struct DDPixelFormat;
}

namespace tessra {

// --- The display's steps ----------------------------------------------------------------------
// engine/display runs them in its sequences (start, shut-down, mode change, window-mode switch,
// resolution change, rebuild), with the graphs', the fonts' and the 3-D device's steps between.

struct ScreenMode {
    uint32_t width, height, bits, refresh;
};

// The window mode: full screen when asked and DirectDraw is used, else a window; the engine's
// setting follows it.
void NoteWindowMode(int fullScreen);
// The window mode follows the engine's setting (always a window without DirectDraw); returns it.
int SyncScreenWindowMode();

// Start: -1 when DirectDraw stands already. Else the log section opened; without DirectDraw the
// 3-D use and the graph option off and the window mode noted, with it the DirectDraw object and
// its clipper (a failure is fatal); the mode's unset values 640 x 480 x 16.
int OpenDirectDraw();
// After the first mode change: ready, the blit option, the overlay format probed, the log
// section closed, the software blend tables built.
void FinishDirectDrawStart();
// Shut-down: -1 when DirectDraw was never started (nothing to do). Else 0, the log section
// opened and the palette released.
int BeginDirectDrawShutdown();
// The 2-D surfaces and the output screens released, the display mode given back, the DirectDraw
// object released, the log section closed.
void EndDirectDrawShutdown();

// What a mode change's steps share.
struct ScreenModeChange {
    ScreenMode old;           // the mode before it
    uint32_t keptTransColor;  // given back after a change at run time
    bool wasInitialized;      // a change at run time rather than the first
    int result;               // 0, -1 when the first mode fell back, -2 after the last fallback
};
// The asked mode noted (-1: as it is); 1 when it is to be set now (the log section opened and
// the display given time to settle since the last change), 0 when nothing is to be done (the
// same mode unforced, or no engine or DirectDraw yet).
int BeginScreenModeChange(int width, int height, int colorBits, int force, int refreshRate,
                          ScreenModeChange* change);
// The palette and the main surfaces released, the mode set with its fallbacks (without the
// refresh rate, the old mode, 640 x 480 x 16), the log section closed, the color format, the
// window style and the output screens. 0, or -1 when the output screens could not be made.
int SetScreenModeAndScreens(ScreenModeChange* change);
// 1 when the mode set takes the 3-D device: full screen through DirectDraw, 3-D not switched off.
int ScreenModeTakes3D();
// Once the device and the graphics stand again: the screen log, the palette, the present method
// and the display's timing measured, the transparent color given back; one pump pass. Returns
// the change's result.
int FinishScreenModeChange(const ScreenModeChange& change);

// The rebuild after the display was lost: the mask screen freed, the output screens, image
// surfaces and clipper made again on a new DirectDraw object in the same mode.
int RebuildScreens();
// Then the palette entries set again and the draw target chosen, cleared and presented.
int RepaintRebuiltScreens();

// --- DirectDraw device and display modes ------------------------------------------------------
int StoreVsyncWaitFlag(int flag);
int GetVsyncWaitFlag();
int SetupScreenColorFormat();
int SetGdiSurfaceMode(int flag);
int SetNo3DFlag(int flag);
int WaitOneVerticalBlank();  // the millisecond time stored
int TerminateMainSurfaces();
int RestoreLostScreenSurfaces();

// Screens and present.
int ReadScreenSize(int* width, int* height);  // 640 x 480 while unset
int GetScreenBitDepth();                      // 16 while unset
int GetNo3DFlag();
int GetGdiSurfaceModeFlag();
int IsDisplayModeChanged();
// The DirectDraw object, null when none exists.
void* GetDirectDrawObject();
const plat::DDPixelFormat* GetScreenPixelFormat();
uint32_t MakeScreenColor(int r, int g, int b);
int SplitScreenColor(uint32_t value, int* r, int* g, int* b);  // 0, or -1
int WaitVerticalBlanks(int count);
int CreateOutputScreens();
int ReadScreenPixels();
int DrawSoftScreenToWindow(int left, int top, int right, int bottom);
int IsDirectDrawUsed();
int GetWindowModeFlag();
uint64_t GetFlipCount();
int PresentBackBuffer();
int BlitBackBufferToWindow();
int WriteScreenRectToBmp(int left, int top, int right, int bottom, const char* fileName);
// Why the last WriteScreenRectToBmp could not write its file, in English words for the program's
// user (a link refused, the disk full...); "" when it did not fail so.
const char* GetScreenSaveFailureText();

// 2-D surfaces.
int RestoreAllSurfaces2D();

}  // namespace tessra
