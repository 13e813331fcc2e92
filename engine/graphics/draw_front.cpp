// The 2-D drawing front end: one path for every draw, from the argument checks to the back-end.
#include "engine/graphics/draw_front.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/base/strings.h"
#include "engine/d3d/d3d.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/graphics/movie.h"
#include "engine/screen/draw2d.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/mask_screen.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_state.h"
#include "engine/screen/surface2d.h"
#include "engine/softdraw/soft_draw.h"
#include "engine/softrender/soft_tables.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// Draws return 0 with nothing drawn, not an error, while graphics are off or the draw area is
// empty.
bool OffOrEmpty() {
    return GetGraphicsCoreState().graphicsOff != 0 || DrawState.drawAreaEmpty != 0;
}

// The front screen of a window at 16 or 32 bits is a memory image copied to the window after
// each draw.
bool WindowFront() {
    return GetScreenState().memImgScreens && DrawState.drawTarget == kFrontScreen;
}

// Takes 64-bit values so callers can pass x + width without overflowing int; the corners are
// sorted, then clamped to int32.
Rect Ordered(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return Rect{Clamp32(std::min(x1, x2)), Clamp32(std::min(y1, y2)), Clamp32(std::max(x1, x2)),
                Clamp32(std::max(y1, y2))};
}

// Bounding box of count points, with count at least 1; the edges are truncated toward zero.
Rect BoxOf(const double* xs, const double* ys, int count) {
    double l = xs[0], r = xs[0], t = ys[0], b = ys[0];
    for (int i = 1; i < count; ++i) {
        l = std::min(l, xs[i]);
        r = std::max(r, xs[i]);
        t = std::min(t, ys[i]);
        b = std::max(b, ys[i]);
    }
    return Rect{Trunc32(l), Trunc32(t), Trunc32(r), Trunc32(b)};
}

// The 3-D device has no subtractive blend: blend mode 3 is drawn as invert, add, invert over
// the affected rectangle. The white fill under mode 3 at 255 inverts the target there.
void InvertDrawRect(const Rect& area) {
    // The packed brightness is kept and set to white so the inverting fill is not tinted. The
    // blend state is only switched when it differs, and it is left at subtract 255 for the caller
    // to restore.
    const uint32_t keptBrightness = DrawBrightnessPacked();
    SetDrawBrightnessPacked(0xFFFFFF);
    if (DrawState.blendMode != kBlendSubtract || DrawState.blendParam != 255) {
        WaitWhileWindowInactive();
        DrawState.blendMode = kBlendSubtract;
        DrawState.blendParam = 255;
        UpdateDrawDiffuseColor();
    }
    G_D3D_FillRectangle(area.left, area.top, area.right, area.bottom,
                        MakeScreenColor(255, 255, 255));
    SetDrawBrightnessPacked(keptBrightness);
}

// The blend-table entry that adds on the 3-D device.
constexpr int kBlendAdd3D = 5;

// Inverts the target, then switches to the add entry with the caller's parameter. The draw that
// follows adds to the inverted target, and the post step inverts again, giving the target minus
// the source: e.g. 200 inverts to 55, adding 50 gives 105, and inverting gives 150.
int InvertDrawRectPre(const Rect& area) {
    const int keptParam = DrawState.blendParam;
    InvertDrawRect(area);
    DrawState.blendMode = kBlendAdd3D;
    DrawState.blendParam = keptParam;
    UpdateDrawDiffuseColor();
    return keptParam;
}

// Inverts the target back and restores the subtract mode with the parameter that the pre step
// returned.
void InvertDrawRectPost(const Rect& area, int keptParam) {
    InvertDrawRect(area);
    DrawState.blendMode = kBlendSubtract;
    DrawState.blendParam = keptParam;
    UpdateDrawDiffuseColor();
}

// Steps 6 to 10 of every draw: the mask's before step, the front picture read back, the draw
// (bracketed by the inversions when it subtracts on the 3-D device), the mask's after step and
// the copy to the window. `affected` is computed only when needed.
template <class Affected, class Draw>
int RunDraw(bool on3D, Affected&& affected, Draw&& draw) {
    const bool mask = DrawState.maskActive != 0;
    const bool front = WindowFront();
    const bool invert = on3D && DrawState.blendMode == kBlendSubtract;
    Rect area{0, 0, 0, 0};
    // When neither a mask, a window front nor an inversion applies, area stays at its zero value
    // and is never read.
    if (mask || front || invert) area = affected();
    if (mask) BeginMaskForTarget(&area);
    // The window's current pixels are read into the memory front screen before drawing, so the
    // draw blends with what is shown.
    if (front && GetScreenState().readBack) ReadScreenPixels();
    int keptParam = 0;
    if (invert) keptParam = InvertDrawRectPre(area);
    const int result = draw();
    if (invert) InvertDrawRectPost(area, keptParam);
    if (mask) EndMaskForTarget(&area);
    // Only the affected rectangle is copied to the window after the draw and the mask step.
    if (front) DrawSoftScreenToWindow(area.left, area.top, area.right, area.bottom);
    return result;
}

// Steps 1 to 3 of a graph draw; null when the call must return `*early`.
// Step 5 too, the movie's next frame into the graph, unless `checkBlend` is false: the
// rotated-about draw skips both the blend test and the movie.
const GraphRecord* CheckGraphDraw(int graph, bool checkBlend, int* early) {
    *early = 0;
    // This path returns null with *early left at 0, so the caller reports success.
    if (OffOrEmpty()) return nullptr;
    const GraphRecord* record = GetGraphRecord(graph);
    // The size check only runs while a blend graph is selected (-1 means none); a mismatch fails
    // with -1, as a bad handle does.
    if (record == nullptr ||
        (checkBlend && DrawState.blendGraph != -1 && CheckBlendGraphSize(record) != 0)) {
        *early = -1;
        return nullptr;
    }
    WaitWhileWindowInactive();
    // No display here offers an overlay, so every movie plays into its graph's pixels.
    if (checkBlend && record->movie != -1 && GetMovieRecord(record->movie) != nullptr) {
        UpdateMovieFrame(graph, 0);
    }
    return record;
}

// Graph draws choose their back-end by the graph's texture byte. Primitives go to the 3-D device
// only when 3-D is wanted and ready, the screens are not memory images, and the core is not in
// window mode.
bool Primitives3D() {
    return DrawState.use3D && DrawState.direct3DReady && !GetScreenState().memImgScreens &&
           !GetCoreState().windowMode;
}

// Most tiles BltGraphTransformed2D draws in one call.
constexpr int64_t kTransformedTileMax = 65536;

// Fills (left, top, right, bottom) with the graph tiled, scaled and turned about the
// rectangle's centre, through the 2-D layer and the software front ends; the pattern is moved
// by (offsetX, offsetY). 0, or -1 for a bad graph.
int BltGraphTransformed2D(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t offsetX,
                          int32_t offsetY, double scale, double angle, const GraphRecord* graph,
                          int32_t transparent) {
    // Flushed before anything else, so pending batched vertices reach the target before the tiles
    // are drawn.
    FlushCurrentVertexBatch();
    const Surface2DRecord* tile = FirstSurfaceOf(graph);
    if (tile == nullptr) return -1;
    // A non-finite scale or angle draws nothing but still returns 0. A scale of zero or below
    // becomes 0.0001, which the tile cap then bounds.
    if (!std::isfinite(scale) || !std::isfinite(angle)) return 0;
    if (scale <= 0) scale = 0.0001;
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    const int32_t w = graph->width, h = graph->height;
    if (w <= 0 || h <= 0) return 0;
    const double ca = std::cos(angle), sa = std::sin(angle);
    // col is one tile's step along the pattern's x axis and row is one tile's step along its y
    // axis, both turned and scaled; e.g. w = 32, angle 0 and scale 2 give col (64, 0).
    const double colX = w * ca * scale, colY = w * sa * scale;
    const double rowX = -h * sa * scale, rowY = h * ca * scale;
    const double diagonal = std::hypot(double(right) - left, double(bottom) - top);
    // The tile count per side is the rectangle's diagonal over the smaller scaled tile side, plus
    // 2, so the pattern covers the rectangle at any angle. It is capped at 1e9 and made odd so
    // that one tile lies in the middle.
    double nd = std::trunc(diagonal / (std::min(w, h) * scale) + 2);
    nd = std::min(nd, 1e9);
    int64_t n = static_cast<int64_t>(nd);
    if (n % 2 == 0) ++n;

    const Rect kept = DrawState.DrawArea;
    // Clipped to the filled rectangle until the clip is restored at the end; the early returns
    // above run before this and leave the clip untouched.
    ApplyDrawClipRect(left, top, right, bottom);
    const double cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
    // The start lies n/2 tiles before the centre, shifted by the offset modulo the tile size; e.g.
    // w = 32 and n = 5 give -80, i.e. 2.5 tiles, so the centre falls in the middle of tile 2.
    const double ux = -double(int64_t(w) * n / 2) - offsetX % w;
    const double uy = -double(int64_t(h) * n / 2) - offsetY % h;
    const double startX = cx + ux / w * colX + uy / h * rowX;
    const double startY = cy + ux / w * colY + uy / h * rowY;

    // Only the tiles that can meet the rectangle are drawn, and never more than the cap: at tiny
    // scales the whole pattern would be billions of tiles.
    const double reach = std::fabs(colX) + std::fabs(rowX) + std::fabs(colY) + std::fabs(rowY) + 2;
    const double minX = left - reach, maxX = right + reach;
    const double minY = top - reach, maxY = bottom + reach;
    int64_t drawn = 0;
    const bool plain = angle == 0 && scale == 1;
    for (int64_t i = 0; i < n && drawn < kTransformedTileMax; ++i) {
        const double bx = startX + i * rowX, by = startY + i * rowY;
        double lo = 0, hi = double(n - 1);
        // limit narrows j to the tiles whose origin lies within [min, max] on one axis. With a
        // zero step, the row is either kept whole or dropped by setting hi to -1. E.g. base -100,
        // step 64 and range -50..300 give lo 1 and hi 6.
        auto limit = [&](double base, double step, double min, double max) {
            if (step == 0) {
                if (base < min || base > max) hi = -1;
                return;
            }
            double a = (min - base) / step, z = (max - base) / step;
            if (a > z) std::swap(a, z);
            lo = std::max(lo, std::ceil(a));
            hi = std::min(hi, std::floor(z));
        };
        limit(bx, colX, minX, maxX);
        limit(by, colY, minY, maxY);
        for (int64_t j = int64_t(lo); j <= int64_t(hi) && drawn < kTransformedTileMax; ++j) {
            const double px = bx + j * colX, py = by + j * colY;
            ++drawn;
            // With no turn and no scale, the first piece is blitted at the truncated integer
            // position.
            if (plain) {
                BltGraph2D(int32_t(std::trunc(px)), int32_t(std::trunc(py)),
                           static_cast<int32_t>(graph->pieces[0]), transparent);
            } else if (angle == 0) {
                const float corners[4] = {float(px), float(py), float(px + w * scale),
                                          float(py + h * scale)};
                int32_t bits[4];
                // The float corners are passed as their bit patterns in the int32 parameters.
                std::memcpy(bits, corners, sizeof bits);
                DrawImageStretchedSoft(bits[0], bits[1], bits[2], bits[3], graph, transparent, 0,
                                       -1);
            } else {
                // The corners are the tile origin, then origin plus col, origin plus row, and
                // origin plus both, each truncated to int.
                DrawImageQuadSoft(int32_t(px), int32_t(py), int32_t(px + colX), int32_t(py + colY),
                                  int32_t(px + rowX), int32_t(py + rowY), int32_t(px + colX + rowX),
                                  int32_t(py + colY + rowY), graph, transparent);
            }
        }
    }
    ApplyDrawClipRect(kept.left, kept.top, kept.right, kept.bottom);
    return 0;
}

}  // namespace

// The affected box is the graph's size at (x, y), summed in 64 bits and clamped.
int DrawGraphAt(int x, int y, int graph, int transparent) {
    int early;
    const GraphRecord* g = CheckGraphDraw(graph, true, &early);
    if (g == nullptr) return early;
    const bool on3D = g->format.texture != 0;
    return RunDraw(
        on3D, [&] { return Ordered(x, y, int64_t(x) + g->width, int64_t(y) + g->height); },
        [&] {
            return on3D ? G_D3D_DrawImage(x, y, 0, 0, g, transparent, 1)
                        : BltGraphF2D(x, y, g, transparent);
        });
}

// The corners go to the back-end unordered, so x2 < x1 or y2 < y1 mirrors the image; only the
// affected box is ordered.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    int early;
    const GraphRecord* g = CheckGraphDraw(graph, true, &early);
    if (g == nullptr) return early;
    const bool on3D = g->format.texture != 0;
    return RunDraw(
        on3D, [&] { return Ordered(x1, y1, x2, y2); },
        [&] {
            return on3D ? G_D3D_DrawImageStretched(x1, y1, x2, y2, 0, 0, 0, 0, g, transparent, 1)
                        : DrawImageStretchedSoft(x1, y1, x2, y2, g, transparent, 1, -1);
        });
}

int DrawGraphRotated(float x, float y, double scale, double angle, int graph, int transparent,
                     int turn) {
    int early;
    const GraphRecord* g = CheckGraphDraw(graph, true, &early);
    if (g == nullptr) return early;
    // The corners are taken about the centre using integer half sizes, e.g. width 5 gives -2 and
    // 3. They are turned, scaled and moved to the truncated position, then the box is padded by 5
    // pixels on each side.
    const auto affected = [&] {
        const double w = g->width, h = g->height;
        const double hw = g->width / 2, hh = g->height / 2;
        const double cx[4] = {-hw, w - hw, -hw, w - hw};
        const double cy[4] = {-hh, -hh, h - hh, h - hh};
        const double c = std::cos(angle), s = std::sin(angle);
        double xs[4], ys[4];
        for (int i = 0; i < 4; ++i) {
            xs[i] = (cx[i] * c - cy[i] * s) * scale + Trunc32(x);
            ys[i] = (cx[i] * s + cy[i] * c) * scale + Trunc32(y);
        }
        Rect r = BoxOf(xs, ys, 4);
        return Rect{Clamp32(int64_t(r.left) - 5), Clamp32(int64_t(r.top) - 5),
                    Clamp32(int64_t(r.right) + 5), Clamp32(int64_t(r.bottom) + 5)};
    };
    const bool on3D = g->format.texture != 0;
    return RunDraw(on3D, affected, [&] {
        return on3D ? G_D3D_DrawImageRotated(x, y, scale, angle, g, transparent, turn)
                    : DrawImageRotatedSoft(x, y, scale, angle, g, transparent, turn);
    });
}

int DrawGraphRotatedF(int x, int y, double scale, double angle, int graph, int transparent,
                      int turn) {
    return DrawGraphRotated(static_cast<float>(x), static_cast<float>(y), scale, angle, graph,
                            transparent, turn);
}

int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  int graph, int transparent) {
    int early;
    const GraphRecord* g = CheckGraphDraw(graph, true, &early);
    if (g == nullptr) return early;
    const auto affected = [&] {
        const double xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
        return BoxOf(xs, ys, 4);
    };
    // The back-ends take the corners top-left, top-right, bottom-left, bottom-right.
    const bool on3D = g->format.texture != 0;
    return RunDraw(on3D, affected, [&] {
        // The caller's third corner fills the bottom-right slot and its fourth fills the
        // bottom-left slot.
        return on3D ? G_D3D_DrawImageQuad(x1, y1, x2, y2, x4, y4, x3, y3, g, transparent)
                    : DrawImageQuadSoftF(x1, y1, x2, y2, x4, y4, x3, y3, g, transparent);
    });
}

int DrawGraphRotatedAbout(int x1, int y1, int x2, int y2, int px, int py, double scale,
                          double angle, int graph, int transparent) {
    int early;
    // Neither the blend-graph size check nor the movie update runs for this draw.
    const GraphRecord* g = CheckGraphDraw(graph, false, &early);
    if (g == nullptr) return early;
    const bool on3D = g->format.texture != 0;
    return RunDraw(
        on3D,
        [&] {
            // The rectangle is used as given, without being reordered.
            return Rect{x1, y1, x2, y2};
        },
        [&] {
            return on3D ? G_D3D_DrawImageRotatedAbout(x1, y1, x2, y2, px, py, scale, angle, g,
                                                      transparent)
                        : BltGraphTransformed2D(x1, y1, x2, y2, px, py, scale, angle, g,
                                                transparent);
        });
}

int DrawGraphMirrored(int x, int y, int graph, int transparent) {
    if (OffOrEmpty()) return 0;
    const GraphRecord* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    // Passing x + width as the first x and x as the second makes the stretched draw flip the graph
    // horizontally at its own size.
    return DrawGraphStretched(Clamp32(int64_t(x) + g->width), y, x, Clamp32(int64_t(y) + g->height),
                              graph, transparent);
}

// Narrows the draw area, both the int and float copies, to the part rectangle within the current
// area, then draws the whole graph offset so that (sx, sy) lands on (x, y). Both copies are
// restored afterwards, whatever the result.
int DrawGraphPart(int x, int y, int sx, int sy, int width, int height, int graph, int transparent,
                  int mirror) {
    const Rect keptArea = DrawState.DrawArea;
    float keptF[4];
    std::copy(DrawState.drawAreaF, DrawState.drawAreaF + 4, keptF);
    Rect part{x, y, Clamp32(int64_t(x) + width), Clamp32(int64_t(y) + height)};
    ClipRectToRect(&part, &keptArea);
    DrawState.DrawArea = part;
    DrawState.drawAreaF[0] = float(part.left);
    DrawState.drawAreaF[1] = float(part.top);
    DrawState.drawAreaF[2] = float(part.right);
    DrawState.drawAreaF[3] = float(part.bottom);
    int result;
    if (!mirror) {
        result =
            DrawGraphAt(Clamp32(int64_t(x) - sx), Clamp32(int64_t(y) - sy), graph, transparent);
    } else {
        const GraphRecord* g = GetGraphRecord(graph);
        result = g == nullptr ? -1
                              : DrawGraphMirrored(Clamp32(int64_t(x) - g->width + sx + width),
                                                  Clamp32(int64_t(y) - sy), graph, transparent);
    }
    DrawState.DrawArea = keptArea;
    std::copy(keptF, keptF + 4, DrawState.drawAreaF);
    return result;
}

// Draws the source rectangle stretched into the destination by clipping the draw area to the
// destination and stretching the whole graph so the source rectangle lands exactly on it. Reversed
// destination corners mirror the image.
int BlitGlyphRect(int x1, int y1, int x2, int y2, int sx, int sy, int sw, int sh, int graph,
                  int transparent) {
    const GraphRecord* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    // An empty source rectangle has no scale: nothing to draw.
    if (sw <= 0 || sh <= 0) return 0;
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    const Rect dest = Ordered(x1, y1, x2, y2);
    const Rect keptArea = DrawState.DrawArea;
    float keptF[4];
    std::copy(DrawState.drawAreaF, DrawState.drawAreaF + 4, keptF);
    Rect clip = dest;
    ClipRectToRect(&clip, &keptArea);
    DrawState.DrawArea = clip;
    DrawState.drawAreaF[0] = float(clip.left);
    DrawState.drawAreaF[1] = float(clip.top);
    DrawState.drawAreaF[2] = float(clip.right);
    DrawState.drawAreaF[3] = float(clip.bottom);
    // The scale per source pixel; e.g. destination 40 wide with sw 20 gives kx 2, so sx 10 and
    // graph width 64 place the graph from -20 to 108 relative to the left edge.
    const double kx = double(int64_t(dest.right) - dest.left) / sw;
    const double ky = double(int64_t(dest.bottom) - dest.top) / sh;
    int64_t left, right, top, bottom;
    if (!mirrorX) {
        left = dest.left - int64_t(std::trunc(sx * kx));
        right = dest.left + int64_t(std::trunc((g->width - sx) * kx));
    } else {
        // Mirrored, the edges are built from the right side and passed reversed, so the stretched
        // draw flips the image.
        left = dest.right + int64_t(std::trunc(sx * kx));
        right = dest.right - int64_t(std::trunc((g->width - sx) * kx));
    }
    if (!mirrorY) {
        top = dest.top - int64_t(std::trunc(sy * ky));
        bottom = dest.top + int64_t(std::trunc((g->height - sy) * ky));
    } else {
        top = dest.bottom + int64_t(std::trunc(sy * ky));
        bottom = dest.bottom - int64_t(std::trunc((g->height - sy) * ky));
    }
    const int result = DrawGraphStretched(Clamp32(left), Clamp32(top), Clamp32(right),
                                          Clamp32(bottom), graph, transparent);
    DrawState.DrawArea = keptArea;
    std::copy(keptF, keptF + 4, DrawState.drawAreaF);
    return result;
}

int DrawLineClipped(int x1, int y1, int x2, int y2, uint32_t color) {
    if (OffOrEmpty()) return 0;
    WaitWhileWindowInactive();
    const auto affected = [&] {
        Rect r = Ordered(x1, y1, x2, y2);
        // The box grows by one pixel right and down so the end point's pixel is included.
        r.right = Clamp32(int64_t(r.right) + 1);
        r.bottom = Clamp32(int64_t(r.bottom) + 1);
        return r;
    };
    const bool on3D = Primitives3D();
    return RunDraw(on3D, affected, [&] {
        return on3D ? G_D3D_DrawLineSegment(x1, y1, x2, y2, color)
                    : DrawLineSegmentSoft(x1, y1, x2, y2, color);
    });
}

int FillRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
    if (OffOrEmpty()) return 0;
    WaitWhileWindowInactive();
    const bool on3D = Primitives3D();
    return RunDraw(
        on3D, [&] { return Ordered(x1, y1, x2, y2); },
        [&] {
            return on3D ? G_D3D_FillRectangle(x1, y1, x2, y2, color)
                        : FillRectangleSoft(x1, y1, x2, y2, color);
        });
}

int FrameRectangle(int x1, int y1, int x2, int y2, uint32_t color) {
    if (OffOrEmpty()) return 0;
    WaitWhileWindowInactive();
    const bool on3D = Primitives3D();
    return RunDraw(
        on3D, [&] { return Ordered(x1, y1, x2, y2); },
        [&] {
            return on3D ? G_D3D_FrameRectangle(x1, y1, x2, y2, color)
                        : FrameRectangleSoft(x1, y1, x2, y2, color);
        });
}

int FillOrFrameRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
    return fill ? FillRectangle(x1, y1, x2, y2, color) : FrameRectangle(x1, y1, x2, y2, color);
}

int DrawOvalInBounds(int x, int y, int radiusX, int radiusY, uint32_t color, int fill) {
    if (OffOrEmpty()) return 0;
    // Negative radii draw nothing and return 0; the box is padded by 1 pixel beyond each radius.
    if (radiusX < 0 || radiusY < 0) return 0;
    WaitWhileWindowInactive();
    const auto affected = [&] {
        return Rect{Clamp32(int64_t(x) - radiusX - 1), Clamp32(int64_t(y) - radiusY - 1),
                    Clamp32(int64_t(x) + radiusX + 1), Clamp32(int64_t(y) + radiusY + 1)};
    };
    const bool on3D = Primitives3D();
    return RunDraw(on3D, affected, [&] {
        return on3D ? G_D3D_DrawCircle(x, y, radiusX, radiusY, color, fill)
                    : DrawCircleSoft(x, y, radiusX, radiusY, color, fill);
    });
}

int StoreDrawFilterMode(int mode) {
    // While graphics are off, nothing is stored. The device is updated only when 3-D is ready, and
    // the stored mode is used later.
    if (GetGraphicsCoreState().graphicsOff != 0 || mode == DrawState.filterMode) return 0;
    DrawState.filterMode = mode;
    if (DrawState.direct3DReady) SetTextureFilterCurrent(mode);
    return 0;
}

int SelectBlendGraph(int graph, int param1, int param2) {
    // The parameters are clamped before the comparison, so a call whose values clamp to the stored
    // ones does nothing.
    param1 = Clamp255(param1);
    param2 = Clamp255(param2);
    if (GetGraphicsCoreState().graphicsOff != 0) return 0;
    if (graph == DrawState.blendGraph && param1 == DrawState.blendGraphParam[0] &&
        param2 == DrawState.blendGraphParam[1]) {
        return 0;
    }
    GraphRecord* record = nullptr;
    // -1 clears the blend graph with a null record. An unknown handle fails with -1 before any
    // state changes.
    if (graph != -1) {
        record = GetGraphRecord(graph);
        if (record == nullptr) return -1;
    }
    DrawState.blendGraph = graph;
    DrawState.blendGraphParam[0] = param1;
    DrawState.blendGraphParam[1] = param2;
    if (DrawState.direct3DReady) SetGraphTextureBlend(record, param1, param2);
    BuildClampRampTable(graph, param1, param2);
    return 0;
}

int IsDirect3DDrawActive() {
    // Unlike the primitives test, this requires use3D to be exactly 1 and a device to exist, and
    // it does not look at memory-image screens.
    return (DrawState.use3D == 1 && DrawState.direct3DReady && !GetCoreState().windowMode &&
            GetDirect3DDevice() != nullptr)
               ? 1
               : 0;
}

int FillGraphWithColor(int graph, int r, int g, int b, int a) {
    GraphRecord* record = GetGraphRecord(graph);
    if (record == nullptr) return -1;
    // Texture graphs are filled through their textures, and all other graphs through their 2-D
    // surfaces.
    return record->format.texture ? FillGraphTextures(record, r, g, b, a)
                                  : ApplyToGraphSurfaces2D(record, r, g, b, a);
}

int CopyDrawScreenToGraph(int x1, int y1, int x2, int y2, int graph, int /*option*/) {
    if (GetGraphicsCoreState().graphicsOff) return 0;
    const GraphRecord* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    WaitWhileWindowInactive();
    // The current scene is ended before the draw screen is read. The option argument is ignored.
    EndSceneCurrent();
    if (g->format.texture) return G_D3D_GetDrawScreenGraph(x1, y1, x2, y2, g, 1);
    return CopyDrawScreenToGraph2D(x1, y1, x2, y2, g);
}

}  // namespace tessra
