// Texture entries and the textures of graphs: a graph on the 3-D path is a list of at most 64
// power-of-two texture pieces; this unit cuts graphs into pieces, makes, derives, fills,
// reloads, restores and deletes them, and copies pictures into their textures.
#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/d3d/d3d_internal.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/image/graph_image.h"
#include "engine/screen/screen.h"

namespace tessra {
using namespace sjis_literals;
namespace {

// Every texture entry lives here, one record per slot. A handle names a slot together with the
// check value stored in that slot's record.
Surface3DTable g_entries;

bool Ready() {
    return D3D().object != nullptr;
}

Surface3DData* Entry(int32_t handle) {
    return g_entries.Find(handle, kTextureHandleKind);
}

// Builds the entry's quad. Positions are graph coordinates; U and V are texel positions divided by
// the texture size tw by th, so texX 0, width 100 and tw 128 give u from 0 to 0.78125. Corners go
// top-left, top-right, bottom-left, bottom-right, each white with z 0 and rhw 1.
void FillVertices(Surface3DData* e, int32_t tw, int32_t th) {
    const float ru = 1.0f / static_cast<float>(tw);
    const float rv = 1.0f / static_cast<float>(th);
    const float x0 = e->graphX, y0 = e->graphY;
    const float x1 = static_cast<float>(e->graphX + e->width);
    const float y1 = static_cast<float>(e->graphY + e->height);
    const float u0 = static_cast<float>(e->texX) * ru;
    const float v0 = static_cast<float>(e->texY) * rv;
    const float u1 = static_cast<float>(e->texX + e->width) * ru;
    const float v1 = static_cast<float>(e->texY + e->height) * rv;
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
    const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
        e->vertex[k] = Vertex3DTex{xs[k], ys[k], 0.0f, 1.0f, 0xFFFFFFFFu, us[k], vs[k]};
    }
}

// 1 for each corner on or above the graph's anti-diagonal.
void SetAboveDiagonal(Surface3DData* e, int32_t graphW, int32_t graphH) {
    // A corner counts when its y is at most graphH - x*graphH/graphW. For a 200 by 100 graph,
    // corner (0,0) gives 100 >= 0 and counts; corner (200,100) gives 0 >= 100 and does not.
    const double slope = static_cast<double>(graphH) / static_cast<double>(graphW);
    for (int k = 0; k < 4; ++k) {
        e->aboveDiagonal[k] =
            graphH - e->vertex[k].x * slope >= static_cast<double>(e->vertex[k].y) ? 1 : 0;
    }
}

const ImageDataFormat* FormatOf(const GraphRecord* graph) {
    static_assert(sizeof(GraphFormatBytes) == sizeof(ImageDataFormat));
    // The graph keeps its format as raw bytes of the same size, read here as an image format for
    // new textures.
    return reinterpret_cast<const ImageDataFormat*>(&graph->format);
}

struct Piece {
    int32_t x, y, w, h;
};

// More pieces than any graph may hold: the division stops counting here.
constexpr int32_t kDivisionCap = 256;

}  // namespace

Surface3DTable& Surface3DEntries() {
    return g_entries;
}

int32_t AddSurface3DData(int32_t texWidth, int32_t texHeight, int32_t x, int32_t y, int32_t width,
                         int32_t height, int32_t srcX, int32_t srcY, int32_t ownerGraph,
                         const Surface3DData* parent, int32_t texX, int32_t texY,
                         const ImageDataFormat* format) {
    // Failures return what the logging call returns; the callers in this unit test for -1.
    if (!Ready()) return AppendLog("３Ｄグラフィックエンジンが初期化されていません\n"_sjis);
    if (g_entries.liveCount >= kSurface3DSlots)
        return AppendLog("３Ｄグラフィックの数が許容量を越えました。\n"_sjis);
    const int32_t slot = g_entries.SlotForNew();
    if (slot < 0) return AppendLog("３Ｄグラフィックの数が許容量を越えました。\n"_sjis);
    auto* e = static_cast<Surface3DData*>(AllocTaggedZeroed(sizeof(Surface3DData), "", 0));
    if (e == nullptr) return AppendLog("メモリの確保に失敗しました in AddSurface3DData \n"_sjis);
    // A derived entry makes no texture of its own. It shares the parent's image, raising its
    // reference count, and its texX, texY, srcX and srcY become offsets from the parent's below.
    // texWidth, texHeight and format go unused in that case.
    if (parent != nullptr) {
        AddImageDataRef(parent->image);
        e->image = parent->image;
    } else {
        e->image = AddImageData(1, static_cast<uint16_t>(texWidth),
                                static_cast<uint16_t>(texHeight), DrawState.transColor, format);
        // When the image cannot be made, the record is freed and no slot is taken.
        if (e->image == -1) {
            FreeTagged(e);
            return -1;
        }
    }
    e->graphX = static_cast<uint16_t>(x);
    e->graphY = static_cast<uint16_t>(y);
    e->texX = static_cast<uint16_t>(texX);
    e->texY = static_cast<uint16_t>(texY);
    e->srcX = static_cast<uint16_t>(srcX);
    e->srcY = static_cast<uint16_t>(srcY);
    e->width = static_cast<uint16_t>(width);
    e->height = static_cast<uint16_t>(height);
    e->ownerGraph = ownerGraph;
    e->lostFlag = nullptr;
    // The check value goes into both the record and the handle. The counter then moves on, so a
    // later entry in the same slot gets a different handle.
    e->check = g_entries.checkCounter;
    g_entries.checkCounter = NextHandleCheck(g_entries.checkCounter);
    if (parent != nullptr) {
        e->texX = static_cast<uint16_t>(e->texX + parent->texX);
        e->texY = static_cast<uint16_t>(e->texY + parent->texY);
        e->srcX = static_cast<uint16_t>(e->srcX + parent->srcX);
        e->srcY = static_cast<uint16_t>(e->srcY + parent->srcY);
    }
    const ImageDataRecord* image = GetImageDataRecord(e->image);
    // Texture coordinates are scaled by the image's full size, so a piece using part of its
    // texture maps just that part. A missing image falls back to 1 by 1.
    FillVertices(e, image != nullptr ? image->width : 1, image != nullptr ? image->height : 1);
    g_entries.Occupy(slot, e);
    return MakeEngineHandle(kTextureHandleKind, e->check, slot);
}

int DeleteSurface3DData(int32_t handle) {
    Surface3DData* e = Entry(handle);
    if (e == nullptr) return -1;
    // The image is released only when this was its last reference, so other entries on the same
    // image keep it.
    if (ReleaseImageDataRef(e->image) == 0) ReleaseImageData(e->image);
    g_entries.Vacate(HandleSlot(handle));
    // When lostFlag is set, the flag it points at is raised to 1 as the entry goes away.
    if (e->lostFlag != nullptr) *e->lostFlag = 1;
    FreeTagged(e);
    return 0;
}

int ApplyToSurface3DImage(int32_t handle, const Rect* rect) {
    const Surface3DData* e = Entry(handle);
    return e == nullptr ? -1 : UnlockImageSurface(e->image, rect);
}

// Splits a length into texture sizes whose sum covers it, returning how many were written to
// sizes, or kDivisionCap+1 when more would be needed. With minimum 1, maximum 2048 and a 640-wide
// screen, length 20 gives one 32 and length 300 gives one 512.
int CalcTextureDivision(int32_t length, int32_t* sizes, int32_t request) {
    const Direct3DGlobals& g = D3D();
    const int32_t minSize = static_cast<int32_t>(g.minTextureSize);
    const int32_t maxSize = static_cast<int32_t>(g.maxTextureSize);
    const int32_t floor = std::max(minSize, 32);
    int32_t screenW = 640;
    ReadScreenSize(&screenW, nullptr);
    // A length up to the floor of 32 (or the minimum, if larger) fits one texture. The size is
    // halved while the half still covers the length and stays at or above the minimum, so 10 with
    // minimum 1 gives 16.
    if (length <= floor) {
        int32_t size = floor;
        if (minSize < floor) {
            while (size / 2 >= length && size > minSize) size /= 2;
        }
        sizes[0] = size;
        return 1;
    }
    // One texture is wanted when the single-texture mode is on or the request is exactly 1. In
    // that case, or when the screen is wider than the maximum, the largest size is the device
    // maximum. Otherwise it is the first doubling of 8 that reaches the screen width, 1024 for
    // 640.
    const bool single = SingleTextureMode() == 1 || request == 1;
    int32_t largest;
    if (single || screenW > maxSize) {
        largest = maxSize;
    } else {
        largest = 8;
        while (largest < screenW) largest *= 2;
    }
    int32_t s = largest;
    while (s > length && s > floor) s /= 2;
    // A length narrower than the screen, or any length in single mode, fits one texture of s or
    // 2s, provided 2s does not pass the largest size.
    if ((single || length < screenW) && 2 * s <= largest) {
        sizes[0] = s >= length ? s : 2 * s;
        return 1;
    }
    int32_t count = 0;
    int32_t left = length;
    // Otherwise pieces of s are laid down, halving s toward the floor while it exceeds what is
    // left. When the rest is over three quarters of s, the last piece is doubled instead. For 700:
    // 512 leaves 188, s drops to 128 leaving 60, s drops to 32, and 28 > 24 makes that 32 a 64,
    // giving 512, 128, 64.
    while (true) {
        if (count == kDivisionCap) return kDivisionCap + 1;
        sizes[count++] = s;
        left -= s;
        if (left <= 0) break;
        if (left > (3 * s) / 4 && s < largest) {
            sizes[count - 1] = 2 * s;
            break;
        }
        while (left < s && s > floor) s /= 2;
    }
    // Two equal last sizes merge into one of double size when that stays within the largest,
    // saving a texture.
    if (count >= 2 && sizes[count - 1] == sizes[count - 2] && 2 * sizes[count - 1] <= largest) {
        sizes[count - 2] *= 2;
        --count;
    }
    return count;
}

namespace {

// The graph's division into texture pieces, each square when the device takes only squares;
// the count, more than kGraphPieceMax (with only the first kGraphPieceMax laid out) when the
// graph cannot be held.
int32_t DivideGraph(int32_t width, int32_t height, int32_t request, Piece (&laid)[kGraphPieceMax]) {
    // Columns and rows are divided separately and then crossed in row-major order. Each piece
    // starts where the previous column or row ended.
    int32_t columns[kDivisionCap + 1], rows[kDivisionCap + 1];
    const int32_t nc = CalcTextureDivision(width, columns, request);
    const int32_t nr = CalcTextureDivision(height, rows, request);
    // Too many columns or rows, or a grid over kGraphPieceMax, returns kDivisionCap+1 without
    // laying anything out.
    if (nc > kDivisionCap || nr > kDivisionCap || nc * nr > kGraphPieceMax) return kDivisionCap + 1;
    int32_t count = 0;
    for (int32_t r = 0, y = 0; r < nr; y += rows[r++]) {
        for (int32_t c = 0, x = 0; c < nc; x += columns[c++]) {
            laid[count++] = Piece{x, y, columns[c], rows[r]};
        }
    }
    const bool squareOnly =
        (D3D().deviceDesc.dpcTriCaps.dwTextureCaps & plat::D3DPTEXTURECAPS_SQUAREONLY) != 0;
    if (squareOnly) {
        // Count first: the split can add pieces past what the graph's list holds.
        int32_t total = count;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t s = std::min(laid[i].w, laid[i].h);
            // A piece of 256 by 64 becomes four squares of 64, adding three.
            total += std::max(laid[i].w, laid[i].h) / s - 1;
        }
        if (total > kGraphPieceMax) return total;
        const int32_t original = count;
        for (int32_t i = 0; i < original; ++i) {
            Piece& p = laid[i];
            if (p.w == p.h) continue;
            const bool taller = p.h > p.w;
            const int32_t s = std::min(p.w, p.h);
            const int32_t l = std::max(p.w, p.h);
            p.w = p.h = s;
            // The first square reuses the piece's own place; the rest are appended after the
            // original grid, so the list is no longer row-major.
            for (int32_t k = 1; k < l / s; ++k) {
                laid[count++] =
                    taller ? Piece{p.x, p.y + k * s, s, s} : Piece{p.x + k * s, p.y, s, s};
            }
        }
    }
    return count;
}

}  // namespace

// Returns -1 without the 3-D object. Otherwise it returns DivideGraph's count, which may be above
// kGraphPieceMax.
int32_t CountGraphTextures(int32_t width, int32_t height, int32_t request) {
    if (!Ready()) return -1;
    Piece pieces[kGraphPieceMax];
    return DivideGraph(width, height, request, pieces);
}

int CreateGraphTextures(GraphRecord* graph) {
    if (!Ready()) return -1;
    // The request is the graph's drawValid bit ORed with its load option. CalcTextureDivision
    // treats a request of exactly 1 like the single-texture mode.
    const int32_t request =
        static_cast<int32_t>(graph->format.drawValid | static_cast<uint32_t>(graph->loadOption));
    Piece pieces[kGraphPieceMax];
    const int32_t count = DivideGraph(graph->width, graph->height, request, pieces);
    if (count > kGraphPieceMax) {
        return AppendLogFormat("エラー：画像の分割数が最大数の %d を超えました"_sjis,
                               kGraphPieceMax);
    }
    const int32_t w = graph->width, h = graph->height;
    for (int32_t i = 0; i < count; ++i) {
        const Piece& p = pieces[i];
        // Edge pieces can reach past the graph. A 700-wide graph cut 512, 128, 64 has its last
        // piece at 640, using 60 of 64 columns, while the texture stays 64 wide.
        const int32_t usedW = std::min(p.w, w - p.x);
        const int32_t usedH = std::min(p.h, h - p.y);
        const int32_t handle = AddSurface3DData(p.w, p.h, p.x, p.y, usedW, usedH, p.x, p.y,
                                                graph->handle, nullptr, 0, 0, FormatOf(graph));
        if (handle == -1) {
            // Nothing of a graph that could not be made stays behind.
            for (int32_t k = 0; k < i; ++k) {
                DeleteSurface3DData(static_cast<int32_t>(graph->pieces[k]));
                graph->pieces[k] = 0;
            }
            return -1;
        }
        graph->pieces[i] = static_cast<uint32_t>(handle);
        // The diagonal is measured against the whole graph, not the piece.
        SetAboveDiagonal(Entry(handle), w, h);
    }
    graph->pieceCount = count;
    return 0;
}

int CreateDerivedGraphTextures(GraphRecord* graph, int x, int y, int width, int height,
                               GraphRecord* parent) {
    if (!Ready()) return -1;
    graph->pieceCount = 0;
    // A one-piece parent gives one entry pointing into the parent's texture at (x, y), with srcX
    // and srcY offset the same way.
    if (parent->pieceCount == 1) {
        Surface3DData* p = Entry(static_cast<int32_t>(parent->pieces[0]));
        if (p == nullptr) return -1;
        const int32_t handle =
            AddSurface3DData(0, 0, 0, 0, width, height, x, y, graph->handle, p, x, y, nullptr);
        if (handle == -1) return -1;
        graph->pieces[0] = static_cast<uint32_t>(handle);
        graph->pieceCount = 1;
        SetAboveDiagonal(Entry(handle), graph->width, graph->height);
        return 0;
    }
    bool failed = false;
    for (int32_t i = 0; i < parent->pieceCount; ++i) {
        Surface3DData* p = Entry(static_cast<int32_t>(parent->pieces[i]));
        if (p == nullptr) {
            failed = true;
            break;
        }
        // Each parent piece is clipped to the sub-rectangle. For a piece at graphX 512, width 128,
        // with x 500 and width 100, the entry covers graph columns 512 to 599. It is placed at 12
        // in the new graph with offset 0 in the piece.
        const int32_t left = std::max<int32_t>(p->graphX, x);
        const int32_t top = std::max<int32_t>(p->graphY, y);
        const int32_t right = std::min<int32_t>(p->graphX + p->width, x + width);
        const int32_t bottom = std::min<int32_t>(p->graphY + p->height, y + height);
        // Pieces outside the rectangle give no entry, so the new graph can have fewer pieces than
        // its parent.
        if (left >= right || top >= bottom) continue;
        const int32_t ox = left - p->graphX, oy = top - p->graphY;
        const int32_t handle = AddSurface3DData(0, 0, left - x, top - y, right - left, bottom - top,
                                                ox, oy, graph->handle, p, ox, oy, nullptr);
        if (handle == -1) {
            failed = true;
            break;
        }
        graph->pieces[graph->pieceCount++] = static_cast<uint32_t>(handle);
        SetAboveDiagonal(Entry(handle), graph->width, graph->height);
    }
    // Any failure deletes the entries made so far and leaves the graph with no pieces.
    if (failed) {
        for (int32_t k = 0; k < graph->pieceCount; ++k)
            DeleteSurface3DData(static_cast<int32_t>(graph->pieces[k]));
        graph->pieceCount = 0;
        return -1;
    }
    return 0;
}

int DeleteGraphTextures(GraphRecord* graph) {
    if (!Ready()) return -1;
    // Entries are deleted through their handles; pieceCount and the handle list are not changed
    // here.
    for (int32_t i = 0; i < graph->pieceCount; ++i)
        DeleteSurface3DData(static_cast<int32_t>(graph->pieces[i]));
    return 0;
}

int TransferImageToTexture(const Rect* sourceRect, int32_t x, int32_t y, int32_t entry,
                           const GraphImage* image, const GraphImage* alpha, uint32_t /*option*/) {
    if (!Ready()) return -1;
    // The texture is about to be written, so the pending vertices are drawn first.
    FlushCurrentVertexBatch();
    const Surface3DData* e = Entry(entry);
    if (e == nullptr) return -1;
    ImageDataRecord* data = GetImageDataRecord(e->image);
    if (data == nullptr) return -1;
    const int32_t w = sourceRect->right - sourceRect->left;
    const int32_t h = sourceRect->bottom - sourceRect->top;
    // dest is where the sourceRect area lands in the entry's texture, starting at (x, y).
    const Rect dest{x, y, x + w, y + h};
    const ColorFormat* format = GetTextureColorDataByIndex(data->pixelFormatCode);
    int32_t pitch = 0;
    uint8_t* pixels = nullptr;
    int32_t destX = 0, destY = 0;
    plat::DirectDrawSurface* work = nullptr;
    // After a successful lock, the pointer is used at offset 0,0. The work surface covers the
    // whole texture instead, so there the offset is x, y.
    if (LockImageSurface(e->image, &pitch, &pixels, 1, &dest, nullptr) == -1) {
        // A texture that cannot be locked takes the picture through a system-memory copy.
        auto* dd = static_cast<plat::DirectDraw*>(GetDirectDrawObject());
        plat::DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = plat::DDSD_CAPS | plat::DDSD_HEIGHT | plat::DDSD_WIDTH | plat::DDSD_PIXELFORMAT;
        d.ddsCaps.dwCaps = plat::DDSCAPS_TEXTURE | plat::DDSCAPS_SYSTEMMEMORY;
        d.dwWidth = data->width;
        d.dwHeight = data->height;
        d.ddpfPixelFormat = *GetTextureFormatByIndex(data->pixelFormatCode);
        if (dd == nullptr || plat::DDFailed(dd->CreateSurface(&d, &work, nullptr))) {
            return AppendLog("テンポラリテクスチャサーフェスの作成に失敗しました\n"_sjis);
        }
        plat::DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof locked;
        if (plat::DDFailed(work->Lock(nullptr, &locked, plat::DDLOCK_WAIT | plat::DDLOCK_WRITEONLY,
                                      nullptr))) {
            work->Release();
            return AppendLog("テンポラリテクスチャサーフェスの作成に失敗しました\n"_sjis);
        }
        pitch = locked.lPitch;
        pixels = static_cast<uint8_t*>(locked.lpSurface);
        destX = x;
        destY = y;
    }
    // Keyed pictures on an alpha-test texture: the key becomes alpha 0.
    const bool keyToAlpha = alpha == nullptr && format->alphaWidth != 0 &&
                            image->format.alphaWidth == 0 && data->format.alphaTest != 0;
    // The option argument is not used. The converter writes sourceRect of the picture, with the
    // alpha picture when given, into pixels at destX, destY.
    ConvertRectPixels(pixels, pitch, format, image->pixels, image->pitch, &image->format,
                      alpha != nullptr ? alpha->pixels : nullptr,
                      alpha != nullptr ? alpha->pitch : 0,
                      alpha != nullptr ? &alpha->format : nullptr, destX, destY, sourceRect, 0,
                      keyToAlpha ? 1 : 0, keyToAlpha ? data->colorKey : 0xFFFFFFFFu, 0, 0, 0, 0);
    if (work != nullptr) {
        work->Unlock(nullptr);
        // The texture surface is restored before the load. The work surface is released whether or
        // not the load succeeds.
        data->surface->Restore();
        plat::Direct3DDevice* device = GetDirect3DDevice();
        const plat::POINT at{x, y};
        const plat::RECT from{x, y, x + w, y + h};
        const bool loaded =
            device != nullptr && device->Load(data->surface, &at, work, &from, 0) == plat::D3D_OK;
        work->Release();
        if (!loaded) {
            return AppendLog(
                "作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しま"
                "した\n"_sjis);
        }
    } else {
        // The lock path ends by unlocking the same rectangle it locked.
        ApplyToSurface3DImage(entry, &dest);
    }
    // On both paths, the image's colour key is applied again after the transfer.
    SetImageColorKey(e->image);
    return 0;
}

int BltImageToGraph3D(const GraphImage* image, const GraphImage* alpha, int x, int y,
                      GraphRecord* graph) {
    if (!Ready()) return -1;
    for (int32_t i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* p = Entry(static_cast<int32_t>(graph->pieces[i]));
        if (p == nullptr) return -1;
        // Each piece takes the picture area under its graph rectangle shifted by (x, y) and writes
        // it at the piece's own texture offset. The first failure stops the loop with -1.
        const Rect r{p->graphX + x, p->graphY + y, p->graphX + x + p->width,
                     p->graphY + y + p->height};
        if (TransferImageToTexture(&r, p->texX, p->texY, static_cast<int32_t>(graph->pieces[i]),
                                   image, alpha, graph->loadOption) != 0) {
            return -1;
        }
    }
    return 0;
}

int BltImageRectToGraph3D(const GraphImage* image, const GraphImage* alpha, const Rect* sourceRect,
                          int x, int y, GraphRecord* graph) {
    if (!Ready()) return -1;
    const int32_t w = sourceRect->right - sourceRect->left;
    const int32_t h = sourceRect->bottom - sourceRect->top;
    for (int32_t i = 0; i < graph->pieceCount; ++i) {
        const int32_t handle = static_cast<int32_t>(graph->pieces[i]);
        const Surface3DData* p = Entry(handle);
        if (p == nullptr) return -1;
        // (x, y) is where the source rectangle's corner lands in the graph; pieces it does not
        // touch are skipped.
        if (x >= p->graphX + p->width || x + w <= p->graphX || y >= p->graphY + p->height ||
            y + h <= p->graphY) {
            continue;
        }
        Rect r = *sourceRect;
        int32_t ox, oy;
        // For a piece at graphX 512 of width 128, with x 500 and a 40-wide rectangle, the left
        // edge moves 12 into the picture and ox is 0. The 28 remaining columns go to the piece's
        // texX.
        if (x < p->graphX) {
            r.left += p->graphX - x;
            ox = 0;
        } else {
            ox = x - p->graphX;
        }
        if (y < p->graphY) {
            r.top += p->graphY - y;
            oy = 0;
        } else {
            oy = y - p->graphY;
        }
        // The copy is cut at the piece's right and bottom edges.
        r.right = std::min(r.right, r.left + (p->width - ox));
        r.bottom = std::min(r.bottom, r.top + (p->height - oy));
        if (r.right <= r.left || r.bottom <= r.top) continue;
        if (TransferImageToTexture(&r, p->texX + ox, p->texY + oy, handle, image, alpha, 0) != 0)
            return -1;
    }
    return 0;
}

int ReloadGraphTextures(const GraphImage* frame, int alphaInFrame, GraphRecord* graph) {
    // With alphaInFrame, the frame holds the picture in its left half and the alpha in its right
    // half. Both views take half the width and keep the frame's pitch, the alpha starting
    // width*bytesPerPixel bytes in.
    GraphImage picture = *frame;
    GraphImage alpha{};
    if (alphaInFrame) {
        picture.width /= 2;
        alpha = picture;
        alpha.pixels =
            picture.pixels + static_cast<ptrdiff_t>(picture.width) * picture.format.bytesPerPixel;
    }
    // Each entry is filled from its own srcX, srcY area. Entries that cannot be found and failed
    // transfers are passed over, and 0 is returned.
    for (int32_t i = 0; i < graph->pieceCount; ++i) {
        const int32_t handle = static_cast<int32_t>(graph->pieces[i]);
        const Surface3DData* p = Entry(handle);
        if (p == nullptr) continue;
        const Rect r{p->srcX, p->srcY, p->srcX + p->width, p->srcY + p->height};
        TransferImageToTexture(&r, p->texX, p->texY, handle, &picture,
                               alphaInFrame ? &alpha : nullptr, 0);
        SetImageColorKey(p->image);
    }
    return 0;
}

int FillGraphTextures(GraphRecord* graph, int r, int g, int b, int a) {
    if (!Ready()) return -1;
    // The refused-target flag speaks of the draw target, not of this graph: fill regardless.
    for (int32_t i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* p = Entry(static_cast<int32_t>(graph->pieces[i]));
        if (p == nullptr) return -1;
        FillImageSurface(p->image, r, g, b, a);
    }
    return 0;
}

int RestoreGraphTextures(GraphRecord* graph) {
    if (!Ready()) return -1;
    int result = 0;
    for (int32_t i = 0; i < graph->pieceCount; ++i) {
        const Surface3DData* p = Entry(static_cast<int32_t>(graph->pieces[i]));
        if (p == nullptr) return -1;
        // Results are ORed, so a nonzero result from any piece shows in the total.
        result |= RestoreImageSurfaceIfLost(p->image);
    }
    return result;
}

int RestoreAllTextures() {
    if (!Ready()) return -1;
    // Walks every slot below topSlot, skipping empty ones; the results are ignored.
    for (int32_t slot = 0; slot < g_entries.topSlot; ++slot) {
        if (g_entries.records[slot] != nullptr)
            RestoreImageSurfaceIfLost(g_entries.records[slot]->image);
    }
    return 0;
}

int SetTextureDivisionFlag(int flag) {
    // The flag is inverted: 0 turns the single-texture mode on, and anything else turns it off and
    // allows division.
    SingleTextureMode() = flag == 0 ? 1 : 0;
    return 0;
}

int Graph3DNoOp() {
    return 0;
}

}  // namespace tessra
