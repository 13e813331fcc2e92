// What the engine core asks of the display: its sequences, each running the fonts', the graphs',
// the 3-D device's and the screens' steps in order (start and shut-down of DirectDraw, the mode
// change, the window-mode switch, the resolution change, the rebuild after the display was lost,
// and the graphics management's start and stop with the fonts).
#pragma once

#include "platform/win/types.h"

namespace tessra {

// DirectDraw for the engine's window; when it cannot start in full screen, the software mode in
// a window. 0; a start that fails in a window too is fatal.
int StartDirectDrawWithFallback(plat::HWND window);
int StopDirectDraw();
// The graphics, the fonts and the 3-D device start with the first mode change. 0, or -1 (already
// started, or no output screens: then everything is shut down again).
int InitDirectDraw();
int ShutdownDirectDraw();  // 0

// A value of -1 keeps the current one; force changes the mode even when it is the same. The
// graphs are released and the graphics, fonts and 3-D device started again on the new mode; at
// run time output screens that cannot be made fall back to the smallest window. 0, or -1 when
// the first mode fell back to the old one or had no output screens, -2 after the fallback to
// 640 x 480 x 16 or to the smallest window.
int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate);
// The mode asked: 0 when it was set (a refresh rate may have been dropped), -2 when the screen
// fell back to 640 x 480 x 16, else -1 (also for a size of 0 or a depth other than 8, 16 or 32,
// which changes nothing).
int ChangeResolution(int width, int height, int colorBits, int refreshRate);
// Full screen (1) or a window (0), noted for the start or switched at once when DirectDraw
// stands; the front or back screen stays the draw target. 0.
int SwitchWindowModeScreen(int fullScreen);
// After the display was lost or changed: the screens and the 3-D device made again in the same
// mode, every graph reloaded, every font made again, the movies reopened. 0.
int RebuildDisplay();

// The graphics core with the fonts: started (the default font made), or stopped (every font
// released). 0.
int InitGraphicsManagement();
int ShutdownGraphicsManagement();

}  // namespace tessra
