// Graphs through the 3-D device: each texture piece of a graph becomes two textured triangles,
// queued in the shared vertex batch where possible. Positions are screen pixels with texel
// centres on half pixels (hence the 0.5 shifts); the device clips against the viewport, which
// follows the draw area, and the unrotated draws clip their vertices themselves so that the
// texture coordinates stay exact at the edges.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/base/strings.h"
#include "engine/d3d/d3d_internal.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/screen/draw_target.h"

namespace tessra {
namespace {

// One corner of a piece on the screen: position, texture and blend-graph coordinates.
struct Corner {
    // x and y are screen positions. tu and tv are coordinates in the piece's texture. bu and bv
    // come from the piece's place in the graph times the blend texture scale. Because of that,
    // clipping has to move them on their own and cannot derive them from tu and tv.
    float x, y, tu, tv, bu, bv;
};

// Looks up the handle of piece i under the texture kind. Returns null when i is at or past
// pieceCount or when the handle has no entry. Most callers then fail with -1; G_D3D_DrawImageQuad
// skips the piece.
const Surface3DData* PieceOf(const GraphRecord* graph, int i) {
    if (i >= graph->pieceCount) return nullptr;
    return Surface3DEntries().Find(static_cast<int32_t>(graph->pieces[i]), kTextureHandleKind);
}

// Null when the piece's image record is missing. Callers compare the result with r->texture to
// decide whether to rebind.
plat::DirectDrawSurface* PieceSurface(const Surface3DData* piece) {
    const ImageDataRecord* image = GetImageDataRecord(piece->image);
    return image != nullptr ? image->surface : nullptr;
}

// Falls back to 1 when the image record is missing or a size is zero. That keeps the callers' 1 /
// tw and 1 / th finite. For a 256-texel-wide texture, one texel is 1/256 in u.
void TexelSize(const Surface3DData* piece, float* w, float* h) {
    const ImageDataRecord* image = GetImageDataRecord(piece->image);
    *w = image != nullptr && image->width != 0 ? image->width : 1.0f;
    *h = image != nullptr && image->height != 0 ? image->height : 1.0f;
}

// The corner k of a piece placed by (x, y) = origin + scale x its place in the graph.
Corner PlaceCorner(const Surface3DData* piece, int k, float fx, float fy, float sx, float sy) {
    // v.x and v.y are the corner's place inside the graph in graph pixels. For example, a vertex
    // at (32, 0) with fx = 99.5 and sx = 2 gives x = 163.5.
    const Vertex3DTex& v = piece->vertex[k];
    return Corner{fx + sx * v.x,
                  fy + sy * v.y,
                  v.u,
                  v.v,
                  v.x * D3D().blendTexScaleU,
                  v.y * D3D().blendTexScaleV};
}

// Moves a corner onto the clip box, its texture coordinates by the same distance in texels
// (stepU, stepV per screen pixel) and its blend coordinates likewise (blendU, blendV).
void ClipCorner(Corner* c, const float box[4], float stepU, float stepV, float blendU,
                float blendV) {
    // Each axis is handled on its own, and the texture coordinate moves by the same screen
    // distance times its step. For example, box[0] = 10, x = 6 and stepU = 1/256 give d = 4, so tu
    // grows by 4/256 and x becomes 10. A negative step from a flipped stretch moves tu the other
    // way, which keeps a mirrored piece exact.
    if (c->x < box[0]) {
        const float d = box[0] - c->x;
        c->tu += d * stepU;
        c->bu += d * blendU;
        c->x = box[0];
    } else if (c->x > box[2]) {
        const float d = c->x - box[2];
        c->tu -= d * stepU;
        c->bu -= d * blendU;
        c->x = box[2];
    }
    if (c->y < box[1]) {
        const float d = box[1] - c->y;
        c->tv += d * stepV;
        c->bv += d * blendV;
        c->y = box[1];
    } else if (c->y > box[3]) {
        const float d = c->y - box[3];
        c->tv -= d * stepV;
        c->bv -= d * blendV;
        c->y = box[3];
    }
}

// Binds the piece's texture and brings the stage states up to date.
void BindPiece(Direct3DDeviceRecord* r, const Surface3DData* piece) {
    // The texture is set only when the surface differs from the bound one. The blend-mode states
    // are re-sent only when either dirty flag is up, so consecutive pieces that share a texture
    // cost no state calls.
    const int32_t device = D3D().currentDevice;
    plat::DirectDrawSurface* surface = PieceSurface(piece);
    if (r->texture != surface) SetTexture3D(device, surface);
    if (r->stagesDirty || r->textureDirty) SetBlendModeStates(device);
}

// Writes vertex i of the current kind from a corner; the color only where asked.
void WriteVertex(uint32_t kind, void* area, int i, const Corner& c, bool color) {
    // Kind 1 is the plain textured layout. Kind 2 carries the blend graph's coordinates in the
    // first set and the piece texture in the second. Any other kind writes nothing.
    const float z = DrawState.vertexDepth2D;
    if (kind == 1) {
        Vertex3DTex& v = static_cast<Vertex3DTex*>(area)[i];
        v.x = c.x, v.y = c.y, v.z = z, v.u = c.tu, v.v = c.tv;
        if (color) v.diffuse = DrawDiffuseColor3D();
    } else if (kind == 2) {
        Vertex3DBlend& v = static_cast<Vertex3DBlend*>(area)[i];
        v.x = c.x, v.y = c.y, v.z = z, v.u0 = c.bu, v.v0 = c.bv, v.u1 = c.tu, v.v1 = c.tv;
        if (color) v.diffuse = DrawDiffuseColor3D();
    }
}

// Six batch vertices for the corners top-left, top-right, bottom-left, bottom-right: the
// triangles (0, 1, 2) and (3, 2, 1), each colored by its first vertex under flat shading.
void QueuePiece(Direct3DDeviceRecord* r, const Corner c[4]) {
    // Kind 0 has no vertex layout, so the piece is dropped without a draw.
    if (r->batchKind == 0) return;
    void* area = AppendBatchVertices(r, D3D().currentDevice, plat::D3DPT_TRIANGLELIST, 6);
    // With corners TL, TR, BL, BR, both triangles wind the same way on screen. For the unit
    // square, (0,1,2) and (3,2,1) both give a cross product of +1. They share the edge from corner
    // 1 to corner 2.
    static constexpr int kOrder[6] = {0, 1, 2, 3, 2, 1};
    // Only the first vertex of each triangle (indices 0 and 3) gets the diffuse color.
    for (int i = 0; i < 6; ++i) WriteVertex(r->batchKind, area, i, c[kOrder[i]], i == 0 || i == 3);
}

// The scene is ended only when drawing to the front target. Otherwise it stays open for later
// draws in the batch. Returns 0 for success.
int CloseDraw() {
    if (D3D().targetIsFront) EndScene3D(D3D().currentDevice);
    return 0;
}

// Opening steps after the call's own argument tests: a scene, the first piece, the draw state.
// Null when the first piece is missing.
const Surface3DData* OpenDraw(Direct3DDeviceRecord* r, const GraphRecord* graph, uint32_t flags) {
    // A scene is begun only if none is open.
    if (!r->sceneBegun) BeginScene3D();
    const Surface3DData* first = PieceOf(graph, 0);
    if (first == nullptr) return nullptr;
    // 0x04 is added to the state flags whenever the depth buffer is in use.
    if (DrawState.zBufferUse > 0) flags |= 0x04;
    // The draw state is applied once, from the first piece, and holds for every piece of the
    // graph.
    ApplyDrawState3D(first, flags);
    return first;
}

// Integer mode takes the int and its exact float. Otherwise it takes the float and its truncation
// by TruncFloatToInt, which the callers' area tests use.
void ToPosition(bool integer, int xi, float xf, int* outI, float* outF) {
    if (integer) {
        *outI = xi;
        *outF = static_cast<float>(xi);
    } else {
        *outF = xf;
        *outI = TruncFloatToInt(xf);
    }
}

// The client rectangle's top-left is added to every screen position, so callers' coordinates are
// relative to the client area.
float OriginX() {
    return static_cast<float>(DrawState.clientRect.left);
}
float OriginY() {
    return static_cast<float>(DrawState.clientRect.top);
}

// The quad of the graph piece by piece with one affine map on each side of the graph's
// diagonal; corners top-left, top-right, bottom-left, bottom-right.
struct AffineMaps {
    // x1, y1 is the top-left corner and x4, y4 the bottom-right corner. ux and uy give the upper
    // map's screen step per graph pixel along x [0] and y [1]; lx and ly do the same for the lower
    // map. W and H are the graph's size.
    float x1, y1, x4, y4;
    float ux[2], uy[2], lx[2], ly[2];
    float W, H;
    // Vertices above the diagonal are measured from the top-left corner. The others are measured
    // from the bottom-right corner with non-positive offsets (v.x - W, v.y - H). Both maps send
    // (W, 0) to (x2, y2) and (0, H) to (x3, y3), so they agree on the diagonal and adjacent pieces
    // meet without a gap. For example, (W, H) maps to exactly (x4 - 0.5, y4 - 0.5).
    Corner Map(const Surface3DData* piece, int k) const {
        const Vertex3DTex& v = piece->vertex[k];
        Corner c{0, 0, v.u, v.v, v.x * D3D().blendTexScaleU, v.y * D3D().blendTexScaleV};
        if (piece->aboveDiagonal[k]) {
            c.x = (x1 - 0.5f) + v.x * ux[0] + v.y * ux[1];
            c.y = (y1 - 0.5f) + v.x * uy[0] + v.y * uy[1];
        } else {
            const float px = v.x - W, py = v.y - H;
            c.x = (x4 - 0.5f) + px * lx[0] + py * lx[1];
            c.y = (y4 - 0.5f) + px * ly[0] + py * ly[1];
        }
        return c;
    }
};

// The shared grid of a quad that is not a parallelogram.
Vertex3DTex g_quadGrid[64];

}  // namespace

// Returns -1 when the device, record, graph or any piece is missing. Returns 0 on success, when
// the target is refused, or when the graph lies wholly outside the draw area.
int G_D3D_DrawImage(int xi, int yi, float xf, float yf, const GraphRecord* graph, int transparent,
                    int integerFlag) {
    Direct3DDeviceRecord* r = CurrentRecord();
    if (D3D().object == nullptr || r == nullptr) return -1;
    if (D3D().targetRefused) return 0;
    if (graph == nullptr) return -1;
    int x, y;
    float fxIn, fyIn;
    ToPosition(integerFlag == 1, xi, xf, &x, &fxIn);
    ToPosition(integerFlag == 1, yi, yf, &y, &fyIn);
    // The -0.5 shift and the client origin put the graph's top-left onto the texel-centre
    // convention.
    const float fx = fxIn - 0.5f + OriginX(), fy = fyIn - 0.5f + OriginY();
    const Rect& a = DrawState.DrawArea;
    // Widened to 64 bits so x + w and y + h are summed without int overflow.
    const int64_t w = graph->width, h = graph->height;
    // Tests the graph's last pixel against the exclusive right and bottom edges. With a.right =
    // 640 and w = 40, x = 600 ends at 639 and counts as inside. x = 601 ends at 640 and turns
    // clipping on.
    const bool inside = x >= a.left && y >= a.top && x + w - 1 < a.right && y + h - 1 < a.bottom;
    // A graph wholly outside returns before any scene is opened.
    if (x + w <= a.left || y + h <= a.top || x >= a.right || y >= a.bottom) return 0;
    // 0x01 is set when transparent, and 0x02 in integer placement mode.
    uint32_t flags = transparent ? 0x01 : 0;
    if (integerFlag == 1) flags |= 0x02;
    if (OpenDraw(r, graph, flags) == nullptr) return -1;
    // The clip box is the float draw area moved by the client origin, without the half-pixel
    // shift.
    const float box[4] = {DrawState.drawAreaF[0] + OriginX(), DrawState.drawAreaF[1] + OriginY(),
                          DrawState.drawAreaF[2] + OriginX(), DrawState.drawAreaF[3] + OriginY()};
    for (int i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* piece = PieceOf(graph, i);
        if (piece == nullptr) return -1;
        BindPiece(r, piece);
        Corner c[4];
        // Scale 1 here, so one graph pixel is one screen pixel.
        for (int k = 0; k < 4; ++k) c[k] = PlaceCorner(piece, k, fx, fy, 1.0f, 1.0f);
        if (!inside) {
            float tw, th;
            // At scale 1, one screen pixel is 1/tw in u and exactly blendTexScaleU in the blend
            // graph.
            TexelSize(piece, &tw, &th);
            for (Corner& corner : c)
                ClipCorner(&corner, box, 1.0f / tw, 1.0f / th, D3D().blendTexScaleU,
                           D3D().blendTexScaleV);
        }
        QueuePiece(r, c);
    }
    return CloseDraw();
}

// Maps the graph onto the rectangle from (x1, y1) to (x2, y2). A rectangle given backwards flips
// the graph through negative scales.
int G_D3D_DrawImageStretched(int x1i, int y1i, int x2i, int y2i, float x1f, float y1f, float x2f,
                             float y2f, const GraphRecord* graph, int transparent,
                             int integerFlag) {
    Direct3DDeviceRecord* r = CurrentRecord();
    if (D3D().object == nullptr || r == nullptr) return -1;
    if (D3D().targetRefused) return 0;
    // An empty graph is rejected here because its size is the divisor below.
    if (graph == nullptr || graph->width <= 0 || graph->height <= 0) return -1;
    int ix1, iy1, ix2, iy2;
    float fx1, fy1, fx2, fy2;
    ToPosition(integerFlag == 1, x1i, x1f, &ix1, &fx1);
    ToPosition(integerFlag == 1, y1i, y1f, &iy1, &fy1);
    ToPosition(integerFlag == 1, x2i, x2f, &ix2, &fx2);
    ToPosition(integerFlag == 1, y2i, y2f, &iy2, &fy2);
    // A rectangle with no width or height, judged on the int positions, draws nothing and returns
    // -1.
    if (ix1 == ix2 || iy1 == iy2) return -1;
    // For example, x1 = 100, x2 = 300 and width 100 give sx = 2. With x2 < x1, sx is negative.
    const float sx = (fx2 - fx1) / static_cast<float>(graph->width);
    const float sy = (fy2 - fy1) / static_cast<float>(graph->height);
    const float fx = fx1 - 0.5f + OriginX(), fy = fy1 - 0.5f + OriginY();
    const Rect& a = DrawState.DrawArea;
    // Ordered ends make the area tests work for flipped rectangles too.
    const int minX = std::min(ix1, ix2), maxX = std::max(ix1, ix2);
    const int minY = std::min(iy1, iy2), maxY = std::max(iy1, iy2);
    // maxX and maxY are compared with <=, so a rectangle ending exactly on the right or bottom
    // edge needs no clipping.
    const bool inside = minX >= a.left && minY >= a.top && maxX <= a.right && maxY <= a.bottom;
    if (maxX <= a.left || maxY <= a.top || minY >= a.bottom || minX >= a.right) return 0;
    uint32_t flags = transparent ? 0x01 : 0;
    // Integer placement is asked for only when filterMode is not 1.
    if (integerFlag != 0 && DrawState.filterMode != 1) flags |= 0x02;
    if (OpenDraw(r, graph, flags) == nullptr) return -1;
    // Unlike the unstretched draw, the clip box takes the same -0.5 shift as the positions.
    const float box[4] = {
        DrawState.drawAreaF[0] - 0.5f + OriginX(), DrawState.drawAreaF[1] - 0.5f + OriginY(),
        DrawState.drawAreaF[2] - 0.5f + OriginX(), DrawState.drawAreaF[3] - 0.5f + OriginY()};
    for (int i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* piece = PieceOf(graph, i);
        if (piece == nullptr) return -1;
        BindPiece(r, piece);
        Corner c[4];
        for (int k = 0; k < 4; ++k) c[k] = PlaceCorner(piece, k, fx, fy, sx, sy);
        if (!inside) {
            float tw, th;
            TexelSize(piece, &tw, &th);
            // A screen pixel is 1 / stretch graph pixels, for the texture and the blend graph
            // alike (the blend graph lies over the graph, not over the screen).
            for (Corner& corner : c)
                ClipCorner(&corner, box, 1.0f / (tw * sx), 1.0f / (th * sy),
                           D3D().blendTexScaleU / sx, D3D().blendTexScaleV / sy);
        }
        QueuePiece(r, c);
    }
    return CloseDraw();
}

// Draws the graph centred on (x, y), scaled and turned by angle. turn == 1 mirrors it
// horizontally.
int G_D3D_DrawImageRotated(float x, float y, double scale, double angle, const GraphRecord* graph,
                           int transparent, int turn) {
    Direct3DDeviceRecord* r = CurrentRecord();
    if (D3D().object == nullptr || r == nullptr) return -1;
    if (D3D().targetRefused) return 0;
    // Scale 0 returns -1 before any scene opens.
    if (graph == nullptr || scale == 0.0) return -1;
    x += OriginX();
    y += OriginY();
    // At angle 0, sn = 0 and cs = 1 are kept and no trigonometry is done.
    const bool turned = angle != 0.0;
    float sn = 0.0f, cs = 1.0f;
    if (turned) GetSinCos(static_cast<float>(angle), &sn, &cs);
    const int w = graph->width, h = graph->height;
    float hw = static_cast<float>(w) * 0.5f, hh = static_cast<float>(h) * 0.5f;
    float cx = x, cy = y;
    // This centring is unchanged for odd x odd graphs at scale 1. A 4 x 3 graph takes the first
    // else-branch: hw = 1.5 and hh = 1.5 with cx = x, so its left edge is at x - 1.5.
    if (scale != 1.0 || (w % 2 == 0 && h % 2 == 0)) {
        // Even sizes at scale 1 put the graph's pixels on whole screen pixels.
        if (scale == 1.0) hw = static_cast<float>(w / 2), hh = static_cast<float>(h / 2);
        cx = x - 0.5f, cy = y - 0.5f;
    } else if (w % 2 == 0 && h % 2 != 0) {
        hw -= 0.5f;
    } else if (w % 2 != 0 && h % 2 == 0) {
        hh -= 0.5f;
    }
    // A negative x scale mirrors the graph about its vertical centre line before the turn.
    const float sx = turn == 1 ? -static_cast<float>(scale) : static_cast<float>(scale);
    const float sy = static_cast<float>(scale);
    // Rotated draws never ask for integer placement (0x02).
    if (OpenDraw(r, graph, transparent ? 0x01 : 0) == nullptr) return -1;
    // Each corner is taken relative to the graph's centre, scaled, then turned about (cx, cy).
    const auto place = [&](const Surface3DData* piece, int k) {
        const Vertex3DTex& v = piece->vertex[k];
        const float a = (v.x - hw) * sx, b = (v.y - hh) * sy;
        Corner c{0, 0, v.u, v.v, v.x * D3D().blendTexScaleU, v.y * D3D().blendTexScaleV};
        if (turned) {
            c.x = cx + a * cs - b * sn;
            c.y = cy + a * sn + b * cs;
        } else {
            c.x = cx + a;
            c.y = cy + b;
        }
        return c;
    };
    // A single piece centred on the graph is symmetric: two corners give the other two.
    const bool symmetric = graph->pieceCount == 1 && hw == static_cast<float>(w) * 0.5f &&
                           hh == static_cast<float>(h) * 0.5f;
    for (int i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* piece = PieceOf(graph, i);
        if (piece == nullptr) return -1;
        BindPiece(r, piece);
        Corner c[4];
        c[0] = place(piece, 0);
        c[1] = place(piece, 1);
        if (symmetric) {
            // Corners 3 and 2 are the point reflections of 0 and 1 through the centre. Their
            // texture and blend coordinates are then taken from their own vertices.
            c[3] = c[0], c[2] = c[1];
            c[3].x = 2 * cx - c[0].x, c[3].y = 2 * cy - c[0].y;
            c[2].x = 2 * cx - c[1].x, c[2].y = 2 * cy - c[1].y;
            for (int k = 2; k < 4; ++k) {
                const Vertex3DTex& v = piece->vertex[k];
                c[k].tu = v.u, c[k].tv = v.v;
                c[k].bu = v.x * D3D().blendTexScaleU, c[k].bv = v.y * D3D().blendTexScaleV;
            }
        } else {
            c[2] = place(piece, 2);
            c[3] = place(piece, 3);
        }
        QueuePiece(r, c);
    }
    return CloseDraw();
}

// Draws one piece onto an arbitrary quad with corners in TL, TR, BL, BR order. Returns silently if
// the piece or record is missing.
void EmitTexturedQuad(int32_t pieceHandle, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4) {
    const Surface3DData* piece = Surface3DEntries().Find(pieceHandle, kTextureHandleKind);
    Direct3DDeviceRecord* r = CurrentRecord();
    if (piece == nullptr || r == nullptr) return;
    const int32_t device = D3D().currentDevice;
    plat::DirectDrawSurface* surface = PieceSurface(piece);
    // A texture change here always re-sends the blend-mode states as well.
    if (r->texture != surface) {
        SetTexture3D(device, surface);
        SetBlendModeStates(device);
    }
    const float z = DrawState.vertexDepth2D;
    const uint32_t color = DrawDiffuseColor3D();
    const Vertex3DTex* pv = piece->vertex;
    // Opposite edges must match within one pixel. For example, (0,0), (10,0), (0,10), (10.5,10)
    // differ by 0.5 and count as a parallelogram.
    const bool parallelogram =
        std::fabs((x2 - x1) - (x4 - x3)) < 1 && std::fabs((y2 - y1) - (y4 - y3)) < 1 &&
        std::fabs((x3 - x1) - (x4 - x2)) < 1 && std::fabs((y3 - y1) - (y4 - y2)) < 1;
    if (parallelogram) {
        if (r->stagesDirty || r->textureDirty) SetBlendModeStates(device);
        // The textured vertex layout only: a blend graph sends quads the piecewise way.
        if (r->batchKind != 1) return;
        auto* v =
            static_cast<Vertex3DTex*>(AppendBatchVertices(r, device, plat::D3DPT_TRIANGLELIST, 6));
        const float px[4] = {x1, x2, x3, x4}, py[4] = {y1, y2, y3, y4};
        int order[6] = {0, 1, 2, 3, 2, 1};
        // c1 and c2 are the signed areas of triangles (1,2,3) and (4,3,2). For an unflipped
        // 10-pixel square, c1 = 100. When both are non-positive, the order becomes {0,2,1,3,1,2},
        // which restores the winding of a mirrored quad.
        const float c1 = (x2 - x1) * (y3 - y1) - (y2 - y1) * (x3 - x1);
        const float c2 = (x3 - x4) * (y2 - y4) - (x2 - x4) * (y3 - y4);
        if (c1 <= 0 && c2 <= 0) order[1] = 2, order[2] = 1, order[4] = 1, order[5] = 2;
        for (int i = 0; i < 6; ++i) {
            const int k = order[i];
            v[i].x = px[k], v[i].y = py[k], v[i].z = z;
            v[i].u = pv[k].u, v[i].v = pv[k].v;
            if (i == 0 || i == 3) v[i].diffuse = color;
        }
        return;
    }
    // The quad is cut into a 7 x 7 grid whose rows run between points stepped down the left edge
    // (1 to 3) and the right edge (2 to 4). Row r starts at x1 + r * (x3 - x1) / 7.
    const float seventh = 1.0f / 7.0f;
    const float dlx = (x3 - x1) * seventh, dly = (y3 - y1) * seventh;
    const float drx = (x4 - x2) * seventh, dry = (y4 - y2) * seventh;
    // Texture steps run linearly from corner 0's u, v to corner 3's, one seventh per cell.
    const float du = (pv[3].u - pv[0].u) * seventh, dv = (pv[3].v - pv[0].v) * seventh;
    float lx = x1, ly = y1, rx = x2, ry = y2, tv = pv[0].v;
    for (int row = 0; row < 8; ++row) {
        const float sx = (rx - lx) * seventh, sy = (ry - ly) * seventh;
        float x = lx, y = ly, tu = pv[0].u;
        for (int col = 0; col < 8; ++col) {
            Vertex3DTex& v = g_quadGrid[row * 8 + col];
            v.x = x, v.y = y, v.z = z, v.rhw = 1.0f, v.diffuse = color, v.u = tu, v.v = tv;
            x += sx, y += sy, tu += du;
        }
        lx += dlx, ly += dly, rx += drx, ry += dry, tv += dv;
    }
    // The grid goes straight to the device as 8 x 8 vertices.
    DrawVertexGrid3D(device, 8, 8, g_quadGrid);
}

// Draws the graph onto a quad with corners TL, TR, BL, BR.
int G_D3D_DrawImageQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                        float y4, const GraphRecord* graph, int transparent) {
    Direct3DDeviceRecord* r = CurrentRecord();
    if (D3D().object == nullptr || r == nullptr) return -1;
    if (D3D().targetRefused) return 0;
    if (graph == nullptr) return -1;
    // With a blend graph, the corners are truncated to ints and drawn by the piecewise path.
    if (DrawState.blendGraph != -1) {
        return G_D3D_DrawImageQuadPiece(
            TruncFloatToInt(x1), TruncFloatToInt(y1), TruncFloatToInt(x2), TruncFloatToInt(y2),
            TruncFloatToInt(x3), TruncFloatToInt(y3), TruncFloatToInt(x4), TruncFloatToInt(y4),
            graph, transparent);
    }
    if (OpenDraw(r, graph, transparent ? 0x01 : 0) == nullptr) return -1;
    const float ox = OriginX(), oy = OriginY();
    x1 += ox, x2 += ox, x3 += ox, x4 += ox;
    y1 += oy, y2 += oy, y3 += oy, y4 += oy;
    // A single piece takes the whole quad directly.
    if (graph->pieceCount == 1) {
        EmitTexturedQuad(static_cast<int32_t>(graph->pieces[0]), x1, y1, x2, y2, x3, y3, x4, y4);
        return CloseDraw();
    }
    // Each piece's corners are placed bilinearly. s and t are its fractions of the graph, the left
    // (1 to 3) and right (2 to 4) edges are interpolated by t, then the result is interpolated
    // across by s. For example, a vertex at (100, 0) of a 200-wide graph lands at the midpoint of
    // edge 1 to 2.
    const double w = graph->width, h = graph->height;
    for (int i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* piece = PieceOf(graph, i);
        if (piece == nullptr) continue;  // EmitTexturedQuad draws nothing for it either
        float mx[4], my[4];
        for (int k = 0; k < 4; ++k) {
            const double s = piece->vertex[k].x / w, t = piece->vertex[k].y / h;
            const double lx = x1 + (double(x3) - x1) * t, ly = y1 + (double(y3) - y1) * t;
            const double rx = x2 + (double(x4) - x2) * t, ry = y2 + (double(y4) - y2) * t;
            mx[k] = static_cast<float>(lx + (rx - lx) * s);
            my[k] = static_cast<float>(ly + (ry - ly) * s);
        }
        EmitTexturedQuad(static_cast<int32_t>(graph->pieces[i]), mx[0], my[0], mx[1], my[1], mx[2],
                         my[2], mx[3], my[3]);
    }
    return CloseDraw();
}

int G_D3D_DrawImageQuadPiece(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                             const GraphRecord* graph, int transparent) {
    // An axis-aligned rectangle becomes an integer-mode stretch from (x1, y1) to (x4, y4).
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) {
        return G_D3D_DrawImageStretched(x1, y1, x4, y4, 0, 0, 0, 0, graph, transparent, 1);
    }
    // Without a blend graph, this hands the quad to the float draw, which only comes back here
    // when a blend graph is set, so the two calls cannot loop.
    if (DrawState.blendGraph == -1) {
        return G_D3D_DrawImageQuad(float(x1), float(y1), float(x2), float(y2), float(x3), float(y3),
                                   float(x4), float(y4), graph, transparent);
    }
    Direct3DDeviceRecord* r = CurrentRecord();
    if (D3D().object == nullptr || r == nullptr) return -1;
    if (D3D().targetRefused) return 0;
    if (graph == nullptr || graph->width <= 0 || graph->height <= 0) return -1;
    const int32_t device = D3D().currentDevice;
    // These strips are drawn directly rather than queued, so the batch is flushed first to keep
    // draws in order.
    FlushVertexBatch(device);
    const int ox = DrawState.clientRect.left, oy = DrawState.clientRect.top;
    x1 += ox, x2 += ox, x3 += ox, x4 += ox;
    y1 += oy, y2 += oy, y3 += oy, y4 += oy;
    // Integer placement (0x02) is always asked for here.
    if (OpenDraw(r, graph, (transparent ? 0x01 : 0) | 0x02) == nullptr) return -1;
    AffineMaps m{};
    m.W = static_cast<float>(graph->width), m.H = static_cast<float>(graph->height);
    m.x1 = float(x1), m.y1 = float(y1), m.x4 = float(x4), m.y4 = float(y4);
    // The screen step per graph pixel. For example, W = 100 and x2 - x1 = 200 give ux[0] = 2.
    m.ux[0] = float(x2 - x1) / m.W, m.ux[1] = float(x3 - x1) / m.H;
    m.uy[0] = float(y2 - y1) / m.W, m.uy[1] = float(y3 - y1) / m.H;
    m.lx[0] = float(x4 - x3) / m.W, m.lx[1] = float(x4 - x2) / m.H;
    m.ly[0] = float(y4 - y3) / m.W, m.ly[1] = float(y4 - y2) / m.H;
    for (int i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* piece = PieceOf(graph, i);
        if (piece == nullptr) return -1;
        plat::DirectDrawSurface* surface = PieceSurface(piece);
        // A texture change re-sends the blend-mode states.
        if (r->texture != surface) {
            SetTexture3D(device, surface);
            SetBlendModeStates(device);
        }
        const uint32_t kind = r->batchKind;
        // A piece with no vertex layout is skipped, and the remaining pieces are still drawn.
        if (kind == 0) continue;
        Corner c[4];
        for (int k = 0; k < 4; ++k) c[k] = m.Map(piece, k);
        // A and B are the signed areas of triangles (0,1,2) and (3,2,1). For an unflipped square,
        // A is positive. Corners 1 and 2 are swapped when both are non-positive, or when A is
        // negative and B positive.
        const float A =
            (c[2].y - c[0].y) * (c[1].x - c[0].x) - (c[1].y - c[0].y) * (c[2].x - c[0].x);
        const float B =
            (c[1].y - c[3].y) * (c[2].x - c[3].x) - (c[2].y - c[3].y) * (c[1].x - c[3].x);
        if ((A <= 0 && B <= 0) || (A < 0 && B > 0)) std::swap(c[1], c[2]);
        Vertex3DBlend blend[4];
        Vertex3DTex tex[4];
        // The vertices live on the stack and are sent as a four-vertex strip.
        void* area = kind == 2 ? static_cast<void*>(blend) : static_cast<void*>(tex);
        for (int k = 0; k < 4; ++k) {
            WriteVertex(kind, area, k, c[k], true);
            if (kind == 2)
                blend[k].rhw = 1.0f, blend[k].specular = 0xFFFFFFFFu;
            else
                tex[k].rhw = 1.0f;
        }
        // A discarded batch (blend parameter 255 of a mode that draws nothing) discards this
        // strip too.
        if (r->discardBatch == 0 && r->device != nullptr)
            r->device->DrawPrimitive(plat::D3DPT_TRIANGLESTRIP, VertexKindTable[kind].fvf, area, 4,
                                     0);
    }
    // Ends the scene only when drawing to the front target, as the other draws do.
    return CloseDraw();
}

// Tiles the graph, scaled by scale and turned by angle, over the rectangle (x1, y1)-(x2, y2), with
// the pattern offset by (ox, oy). The draw area is narrowed to the rectangle for the duration.
int G_D3D_DrawImageRotatedAbout(int x1, int y1, int x2, int y2, int ox, int oy, double scale,
                                double angle, const GraphRecord* graph, int transparent) {
    if (D3D().object == nullptr || CurrentRecord() == nullptr) return -1;
    if (graph == nullptr || graph->width <= 0 || graph->height <= 0) return -1;
    // A pattern of no size covers nothing.
    if (!(scale > 0.0)) return 0;
    // Ordering the corners makes the rectangle's size and centre non-negative and well defined.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int w = graph->width, h = graph->height;
    // C++ % keeps the sign of ox, so ox = -5 with w = 32 gives mx = -5.
    const int mx = ox % w, my = oy % h;
    float sn, cs;
    GetSinCos(static_cast<float>(angle), &sn, &cs);
    // u is one tile's width along the turned x axis, and v is one tile's height along the turned y
    // axis.
    const double ux = cs * w * scale, uy = sn * w * scale;
    const double vx = -sn * h * scale, vy = cs * h * scale;
    const double rw = double(x2) - x1, rh = double(y2) - y1;
    const double diag = std::sqrt(rw * rw + rh * rh);
    // For a 300 x 400 rectangle, diag is 500. With 50 x 100 tiles at scale 1, that gives 500 / 50
    // + 2 = 12.
    const double count = diag / (std::min(w, h) * scale) + 2.0;
    // Tiles are drawn n x n: past this many a side the draw is refused rather than hanging.
    if (!(count <= double(kMaxRotatedAboutTiles))) return -1;
    int n = static_cast<int>(count);
    // For example, a count of 12 becomes n = 13.
    if (n % 2 == 0) ++n;
    // The caller's draw area is kept here and restored once every tile is drawn.
    const Rect kept = DrawState.DrawArea;
    ApplyDrawClipRect(x1, y1, x2, y2);
    // With w = 50, n = 13 and mx = 0, ax = -325, so the tiles span -325 to 325 around the
    // rectangle's centre.
    const int64_t ax = -int64_t(mx) - int64_t(w) * n / 2, ay = -int64_t(my) - int64_t(h) * n / 2;
    const double as = double(ax) * scale, bs = double(ay) * scale;
    // The first tile's corner is the rectangle's centre plus the scaled tile offset turned by the
    // angle.
    double startX = x1 + rw * 0.5 + as * cs - bs * sn;
    double startY = y1 + rh * 0.5 + as * sn + bs * cs;
    for (int j = 0; j < n; ++j) {
        double px = startX, py = startY;
        for (int i = 0; i < n; ++i) {
            // Each tile is an ordinary quad draw. Its result is not checked.
            G_D3D_DrawImageQuad(float(px), float(py), float(px + ux), float(py + uy),
                                float(px + vx), float(py + vy), float(px + ux + vx),
                                float(py + uy + vy), graph, transparent);
            px += ux, py += uy;
        }
        startX += vx, startY += vy;
    }
    ApplyDrawClipRect(kept.left, kept.top, kept.right, kept.bottom);
    // Returns 0 whatever the tile draws returned.
    return 0;
}

}  // namespace tessra
