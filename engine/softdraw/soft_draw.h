// The software renderer's front ends on the current 2-D target: straight into the screen's (or
// the mask's) memory image when the screens are memory images, otherwise into the draw target
// locked for the one call through the screens' prepare/finish pair (engine/screen/draw2d.h).
// Main thread only, under the engine lock.
#pragma once

#include <cstdint>

namespace tessra {

struct GraphRecord;

// Stretched draws, lines, fills and outlines. They return 0, or -1 when graphics are not
// started or the locked path fails. Coordinate form 1: whole numbers; otherwise the bits of four
// floats.
int DrawImageStretchedSoft(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const GraphRecord* graph,
                           int32_t transparent, int32_t form, int32_t surface);
int DrawLineSegmentSoft(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
int FillRectangleSoft(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
int FrameRectangleSoft(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color);
// The graph (its first surface) turned and scaled about its centre, which lands on (x, y). 0, or
// -1 for a null graph, a missing surface or a failed preparation.
int DrawImageRotatedSoft(float x, float y, double scale, double angle, const GraphRecord* graph,
                         int32_t transparent, int32_t mirror);
// The graph's first surface mapped onto a triangle: vertices as for MemImgDrawTriangle. 0, or -1
// for a null graph, a missing surface or a failed preparation. reserved goes to the triangle
// (engine/softrender/soft_render.h).
int DrawTexturedTriangleSoft(const int vertices[12], const GraphRecord* graph, int32_t transparent,
                             int32_t reserved);
// The whole graph onto four corners: top-left (x0, y0), top-right (x1, y1), bottom-left
// (x2, y2), bottom-right (x3, y3), as two triangles. Always 0.
int DrawImageQuadSoft(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t x3, int32_t y3, const GraphRecord* graph, int32_t transparent);
// The same with corners truncated toward zero from floats, in the same order.
int DrawImageQuadSoftF(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                       float y3, const GraphRecord* graph, int32_t transparent);
// An ellipse as MemImgDrawCircle draws it. 0 (also when nothing was drawn), or -1 when graphics
// are not started or the locked path fails (a box that misses the draw area among them).
int DrawCircleSoft(int32_t cx, int32_t cy, int32_t rx, int32_t ry, uint32_t color, int32_t fill);

}  // namespace tessra
