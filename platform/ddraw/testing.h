// Controls that tests use to steer the display: DirectDraw, GDI's display settings and the
// presenter. Nothing of the program calls these; platform/testing.h gathers every folder's, and
// its Reset() puts them all back.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::testing {

// The next n creations of the DirectDraw object fail; a negative count: every one from now on.
void FailDirectDrawCreations(int count);
// How the display refuses a mode of its table: not at all, only when a refresh rate is asked
// (the same mode without one is taken), or in every form. Applies to DirectDraw's
// SetDisplayMode and to ChangeDisplaySettingsA.
enum class ModeRefusal { None, WithRefresh, Always };
void RefuseDisplayMode(int width, int height, int bits, ModeRefusal how);
// A 16-bit display (mode or desktop) in 5:5:5 instead of 5:6:5.
void UseRgb555For16BitDisplay(bool use555);
// The mode that ChangeDisplaySettingsA set; false while the desktop's is in force.
bool DisplaySettingsMode(int* width, int* height, int* bits, int* refresh);
// The next n queries of that interface fail (a negative count: every one from now on).
enum class DirectDrawInterface { kDirectDraw4, kSurface4, kSurface7 };
void FailDirectDrawInterfaceQueries(DirectDrawInterface which, int count);
// The next n surface locks fail (a negative count: every one from now on).
void FailSurfaceLocks(int count);
// Display calls a test can make fail from a chosen call on. BitBlt fails with FALSE and sets the
// last error to ERROR_INVALID_PARAMETER (87); the others return DDERR_GENERIC.
enum class DisplayCall { kGetDC, kReleaseDC, kBltFast, kLock, kCreateSurface, kBitBlt };
// The n-th call of that kind (1 for the next, counted from now) fails, and the count - 1 after
// it (a negative count: every one from then on).
void FailDisplayCallAt(DisplayCall call, int nth, int count = 1);
// Surfaces created without DDSCAPS_SYSTEMMEMORY report video memory.
void SetSurfacesInVideoMemory(bool video);
// Every live surface becomes lost.
void LoseAllSurfaces();
// With the fake clock on, each GetVerticalBlankStatus and GetScanLine first moves the clock on
// by this many microseconds, so that a loop polling the retrace under a fake clock ends.
void SetRetracePollAdvance(uint32_t microseconds);

// With the fake clock on, each picture presented to the window moves it on by this many
// microseconds, as a present that takes that long would.
void SetPresentCost(uint32_t microseconds);
// Pictures presented to the window since Reset(), and the last one as 0xRRGGBB values (empty once
// its window is destroyed: the picture goes with it).
uint64_t PresentCount();
struct PresentedPicture {
    int width = 0;
    int height = 0;
    int bits = 0;               // the picture's own depth (16 or 32)
    std::vector<uint32_t> rgb;  // width x height, rows top-down
};
PresentedPicture LastPresentedPicture();
// Whether a full-screen cooperative level switched the presenter to full screen.
bool PresenterFullScreen();

}  // namespace plat::testing

namespace plat::detail {

void ResetDisplayControls();
void ResetPresenterControls();

}  // namespace plat::detail
