// The screens as the front ends' tests stand them in. The test binary links the engine's
// subsystems as a plain archive and screens_standin_support.cpp defines the screen functions
// that the front ends call, so engine/screen's own files never join it. Each of those functions
// answers through the entry a test sets here; an entry left null answers as screens that have
// not started do (not started, no image, nothing done, -1).
#pragma once

#include <cstdint>

#include "engine/screen/draw2d.h"

namespace softdraw_test {

struct ScreensStandIn {
    int (*GraphicsStarted)();               // a DirectDraw object exists, or the no-DirectDraw mode
    int (*MemImgScreens)();                 // windowed at 16 or 32 bits: the screens are MEMIMGs
    tessra::MEMIMG* (*DrawTargetMemImg)();  // the current draw target's MEMIMG
    tessra::MEMIMG* (*GetMaskMemImg)();     // the mask screen's MEMIMG
    void (*EndPending3D)();                 // flush the vertex batch and end an open scene
    // Locks the draw target (and the source surface); dest and src receive the prepared images.
    int (*PrepareBlit2D)(const void* surface, const tessra::Rect* sourceRect,
                         const tessra::Rect* destRect, int flag, uint32_t* color,
                         tessra::MEMIMG** dest, tessra::MEMIMG** src);
    void (*FinishBlit2D)();
    int (*BltGraph2D)(int32_t x, int32_t y, int32_t surfaceHandle, int32_t transparent);
    int (*DrawLineList2D)(const tessra::LineRecord* lines, int32_t count);
    // The graph's surface (handle -1: its first one); -1 when it is missing.
    int (*GetStretchSource)(const tessra::GraphRecord* graph, int32_t surfaceHandle,
                            tessra::SoftSurfaceSource* source);
    const tessra::MEMIMG* (*GetGraphMemImg)();  // the blend graph's image, or null
};
extern ScreensStandIn g_screens;

// Any object of a test standing for a surface record, which the front ends only pass on.
inline const tessra::Surface2DRecord* SurfaceToken(const void* object) {
    return static_cast<const tessra::Surface2DRecord*>(object);
}

}  // namespace softdraw_test
