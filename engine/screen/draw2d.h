// Drawing on the draw target through the 2-D layer: choosing and clearing the target, the
// prepare/finish pair that gives the software renderer memory-image views of locked surfaces,
// and the 2-D blits and line lists built on it. The fonts draw their strings
// through the same pair (engine/font/font.h).
#pragma once

#include <cstdint>

#include "engine/image/color_format.h"
#include "engine/image/memimg.h"

namespace plat {
class DirectDrawSurface;
}

namespace tessra {

struct GraphRecord;
struct LineRecord;
struct Surface2DRecord;

// What PrepareBlit2D set up for one software draw; FinishBlit2D undoes it.
struct BlitParamsRecord {
    MEMIMG* sourceImage;  // what the software renderer reads, or null without a source
    MEMIMG sourceView;
    int32_t sourceLocked;
    int32_t sourceViaWork;
    plat::DirectDrawSurface* sourceSurface;
    Rect sourceRect;
    MEMIMG* destImage;  // what the software renderer writes, in draw coordinates
    MEMIMG destView;
    int32_t destLocked;
    int32_t destViaWork;
    int32_t convert;  // the screen's pixels are neither 5:6:5 nor XRGB
    plat::DirectDrawSurface* destSurface;
    Rect destRect;
    Rect clippedRect;  // the draw rectangle cut to the draw area, in draw coordinates
    plat::DirectDrawSurface* targetSurface;
    Rect targetRect;  // clippedRect in the target surface's coordinates
    int32_t direct;   // the draw is one BltFast
};
BlitParamsRecord& GetBlitParams();
// Empties the 3-D device's vertex batch and ends its scene, before software draws into a locked
// surface.
void EndPending3D();

// A 2-D surface chosen as a software draw's source: its record, its handle, the image that holds
// its pixels and its rectangle inside that image.
struct SoftSurfaceSource {
    const Surface2DRecord* surface;
    int32_t handle;
    const MEMIMG* image;
    int32_t x, y, width, height;
};
// The graph's surface (handle -1: its first one); 0, or -1 when it or its image data is missing.
int GetSoftSurfaceSource(const GraphRecord* graph, int32_t surfaceHandle,
                         SoftSurfaceSource* source);

// -4 front screen, -2 back screen, or a graph. 0, or -1 for a graph that cannot be drawn into.
int SelectDrawTarget(int target);
// Clears the draw target to color 0 (and its depth buffer to 0xFFFF). 0, or -1 without a
// DirectDraw object.
int ClearDrawTarget();

// Prepares one draw of `surface` (null: a primitive) from `sourceRect` (surface coordinates) to
// `destRect` (draw coordinates). 0 when ready, -1 when there is nothing to draw (the rectangle
// misses the draw area) or a surface could not be locked: nothing is then left locked and the
// caller must skip the draw. Colors given are converted to the drawing format in place.
int PrepareBlit2D(const Surface2DRecord* surface, int directAllowed, const Rect* sourceRect,
                  const Rect* destRect, int wantLock, uint32_t* color1, uint32_t* color2);
void FinishBlit2D();

// Where a draw on memory-image screens goes: the mask's image while mask drawing is active, else
// the draw target's.
MEMIMG* ScreenDrawImage();
// A view over locked pixels in the working format, laid out so that (originX, originY) of the
// view is at `pixels`. Nothing outside the locked rectangle is ever addressed: every draw into
// it is clipped there.
void MakeLockedView(MEMIMG* view, uint8_t* pixels, int32_t pitch, int32_t originX, int32_t originY,
                    int32_t width, int32_t height, uint32_t transColor);
// Locks the rectangle of a surface (waiting while it is busy); false when the lock fails.
bool LockSurface(plat::DirectDrawSurface* surface, const Rect& rect, uint8_t** pixels,
                 int32_t* pitch);
void UnlockSurface(plat::DirectDrawSurface* surface, const Rect& rect);

// The whole 2-D surface with its top-left at (x, y). 0, or -1.
int BltGraph2D(int32_t x, int32_t y, int32_t surfaceHandle, int32_t transparent);
// The graph's first tile at (x, y), truncated toward zero. 0, or -1.
int BltGraphF2D(double x, double y, const GraphRecord* graph, int32_t transparent);
int DrawLineList2D(const LineRecord* lines, int32_t count);
// Copies the rectangle of the draw target into the graph (of exactly that size). 0, or -1.
int CopyDrawScreenToGraph2D(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            const GraphRecord* graph);

}  // namespace tessra
