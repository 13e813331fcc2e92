// The 2-D layer's part of every draw: the target chosen and cleared, locked surfaces lent to the
// software renderer as memory images and given back, and the 2-D blits and line lists.
#include "engine/screen/draw2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/strings.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/image/color_format.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/mask_screen.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_internal.h"
#include "engine/screen/screen_state.h"
#include "engine/screen/surface2d.h"
#include "engine/softrender/soft_render.h"
#include "platform/ddraw/ddraw.h"

namespace tessra {

namespace {

BlitParamsRecord g_blit{};

ScreenStateRecord& S() {
    return GetScreenState();
}

// DirectDraw is in use but its object is gone.
bool DirectDrawMissing() {
    const ScreenStateRecord& s = S();
    // Reports a missing object only while DirectDraw is expected, that is while noDirectDraw is
    // clear; with noDirectDraw set, this returns false even though directDraw is null.
    return !s.noDirectDraw && s.directDraw == nullptr;
}

bool InVideoMemory(const plat::DirectDrawSurface* surface) {
    // A null surface counts as not in video memory, so a target with no surface gets
    // targetInVideoMemory 0.
    if (surface == nullptr) return false;
    plat::DDSCAPS2 caps{};
    surface->GetCaps(&caps);
    return (caps.dwCaps & plat::DDSCAPS_VIDEOMEMORY) != 0;
}

int WorkingKind() {
    // The software renderer's working pixel kind is 5:6:5 when the working depth is 16 or still 0,
    // and XRGB for any other depth, such as 32.
    return S().workingColorBits == 16 || S().workingColorBits == 0 ? kMemImgKind565
                                                                   : kMemImgKindXrgb;
}

const ColorFormat* StandardFormat() {
    // ConvertInPlace and PrepareBlit2D use this format for locked pixels and for the colors they
    // convert.
    return GetStandardColorFormat(WorkingKind(), 0, 0);
}

// Converts a locked block in place between the screen's format and the standard one.
void ConvertInPlace(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                    bool toStandard) {
    const ColorFormat* screen = &S().screenFormat;
    const ColorFormat* standard = StandardFormat();
    const Rect r{0, 0, width, height};
    // The destination comes first, so toStandard reads screen-format pixels and writes the
    // standard format, and false does the reverse. Both sides use the same buffer and pitch, which
    // converts the block where it lies.
    ConvertRectPixels(pixels, pitch, toStandard ? standard : screen, pixels, pitch,
                      toStandard ? screen : standard, nullptr, 0, nullptr, 0, 0, &r, 0, 0,
                      0xFFFFFFFFu, 0, 0, 0, 0);
}

Rect Moved(Rect r, int32_t dx, int32_t dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    // The edges shift with no clipping: {0,0,8,8} moved by (16,32) becomes {16,32,24,40}.
    return r;
}

bool BlendingNeeded(const ImageDataRecord* data) {
    const int mode = DrawState.blendMode;
    // No blending, or alpha blending at parameter 255, counts as a plain copy.
    const bool plain = mode == kBlendNone || (mode == kBlendAlpha && DrawState.blendParam == 255);
    // Even a plain mode still blends when the source has an alpha channel or a blend graph is set.
    // A null data (a primitive) skips the alpha test.
    return !plain || (data != nullptr && data->format.alpha) || DrawState.blendGraph != -1;
}

MEMIMG* MaskImage() {
    return GetMaskMemImg();
}

void EndPending3DIfReady() {
    // The scene ends only while the screen state is ready, but the vertex batch is flushed in
    // every case, after the scene ends; EndPending3D does these two steps in the opposite order
    // and without the ready test.
    if (S().ready) Device3D().endScene();
    Device3D().flushBatch();
}

// The tile's pixels as a memory image: the image itself, or a view of the tile's part of it.
const MEMIMG* TileMemImg(const Surface2DRecord* tile, ImageDataRecord* data, MEMIMG* view) {
    MEMIMG* image = &data->memImg;
    // An image with no pixels gives null, and so does a tile that runs past the image's right or
    // bottom edge.
    if (image->pixels == nullptr) return nullptr;
    if (tile->sourceX == 0 && tile->sourceY == 0 && tile->width == image->width &&
        tile->height == image->height)
        return image;
    // With a 64x32 image, a 32x32 tile at (32,0) fits (32+32 = 64) and gets a view, while one at
    // (48,0) does not (80 > 64) and gives null.
    if (tile->sourceX + tile->width > image->width || tile->sourceY + tile->height > image->height)
        return nullptr;
    // The view is the caller's storage and the result may point into it, so it must outlive every
    // use of the result: s.targetView, b.sourceView, or a local in BltGraph2D.
    std::memset(view, 0, sizeof *view);
    InitMemImgView(view, image, tile->sourceX, tile->sourceY, tile->width, tile->height);
    return view;
}

}  // namespace

void MakeLockedView(MEMIMG* view, uint8_t* pixels, int32_t pitch, int32_t originX, int32_t originY,
                    int32_t width, int32_t height, uint32_t transColor) {
    std::memset(view, 0, sizeof *view);
    const uint32_t kind = static_cast<uint32_t>(WorkingKind());
    // The view is always in the working kind, whatever the surface holds, so the caller must first
    // convert locked pixels in another format (b.convert in PrepareBlit2D).
    const int32_t bytes = MemImgBytesPerPixel(kind, 0, 0);
    view->signature = kMemImgSignature;
    view->width = width;
    view->height = height;
    view->pitch = pitch;
    view->pitchLog2 = -1;
    // Width and height are those of the whole draw area or tile, not of the locked block, so that
    // unclipped draw coordinates stay valid.
    view->format = GetStandardColorFormat(static_cast<int32_t>(kind), 0, 0);
    view->transColor = transColor;
    view->kind = kind;
    // The palette and second table point into the view's own arrays, so they stay valid as long as
    // the view does.
    view->palette = view->paletteTable;
    view->secondTable = view->secondTableData;
    view->pixelsNotOwned = 1;
    // Pointer arithmetic in integers: the origin may lie before the locked block.
    const intptr_t at =
        reinterpret_cast<intptr_t>(pixels) - intptr_t(bytes) * originX - intptr_t(pitch) * originY;
    // The base is moved back by originX pixels and originY rows. With origin (10,5) and pitch 256,
    // the base is pixels - 10*bytes - 5*256, so draw point (10,5) lands on the first locked byte.
    view->pixels = reinterpret_cast<uint8_t*>(at);
}

bool LockSurface(plat::DirectDrawSurface* surface, const Rect& rect, uint8_t** pixels,
                 int32_t* pitch) {
    const plat::RECT r{rect.left, rect.top, rect.right, rect.bottom};
    plat::DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // On failure, *pixels and *pitch are left untouched. On success they give the top-left of the
    // rectangle and the row stride of the whole surface.
    if (plat::DDFailed(surface->Lock(&r, &desc, plat::DDLOCK_WAIT, nullptr))) return false;
    *pixels = static_cast<uint8_t*>(desc.lpSurface);
    *pitch = desc.lPitch;
    return true;
}

void UnlockSurface(plat::DirectDrawSurface* surface, const Rect& rect) {
    const plat::RECT r{rect.left, rect.top, rect.right, rect.bottom};
    // Every caller here passes the same rectangle it locked. The result is not checked.
    surface->Unlock(&r);
}

MEMIMG* ScreenDrawImage() {
    return DrawState.maskActive ? MaskImage() : ScreenTargetMemImg();
}

BlitParamsRecord& GetBlitParams() {
    // Lets code outside this file, such as the font drawing named in the header, read the record
    // that PrepareBlit2D filled.
    return g_blit;
}

void EndPending3D() {
    // This step runs unconditionally, unlike EndPending3DIfReady.
    Device3D().flushBatch();
    Device3D().endScene();
}

int GetSoftSurfaceSource(const GraphRecord* graph, int32_t surfaceHandle,
                         SoftSurfaceSource* source) {
    const Surface2DRecord* tile =
        surfaceHandle == -1 ? FirstSurfaceOf(graph) : GetSurface2D(surfaceHandle);
    if (tile == nullptr) return -1;
    ImageDataRecord* data = GetImageDataRecord(tile->imageData);
    if (data == nullptr) return -1;
    source->surface = tile;
    source->handle = surfaceHandle == -1 ? static_cast<int32_t>(graph->pieces[0]) : surfaceHandle;
    source->image = &data->memImg;
    source->x = tile->sourceX;
    source->y = tile->sourceY;
    source->width = tile->width;
    source->height = tile->height;
    return 0;
}

int SelectDrawTarget(int target) {
    ScreenStateRecord& s = S();
    const int menu = GetCoreState().menuInUse;
    // A clipper is only switched when DirectDraw and the primary both exist and the window is
    // windowed, in GDI-surface mode or showing a menu.
    const bool clipperCase = s.directDraw != nullptr && s.primary != nullptr &&
                             (GetCoreState().windowMode || s.gdiSurfaceMode || menu);
    plat::DirectDrawSurface* surface = nullptr;
    MEMIMG* image = nullptr;
    MEMIMG* depth = nullptr;
    int32_t offsetX = 0, offsetY = 0;
    if (target == kFrontScreen) {
        surface = s.primary;
        if (s.memImgScreens && IsMemImgValid(&s.frontImage)) image = &s.frontImage;
        // The front screen detaches the primary's clipper, while the back screen and graphs attach
        // s.clipper to it.
        if (clipperCase) s.primary->SetClipper(nullptr);
    } else if (target == kBackScreen) {
        surface = s.back;
        // On memory-image screens, a screen image is used only when it is valid. Otherwise image
        // stays null and drawing goes to the surface.
        if (s.memImgScreens && IsMemImgValid(&s.backImage)) image = &s.backImage;
        if (s.memImgScreens && IsMemImgValid(&s.zImage)) depth = &s.zImage;
        if (clipperCase) s.primary->SetClipper(s.clipper);
    } else {
        const GraphRecord* graph = GetGraphRecord(target);
        // Texture graphs are the Direct3D back-end's targets.
        if (graph == nullptr || graph->format.texture) return -1;
        const Surface2DRecord* tile = FirstSurfaceOf(graph);
        if (tile == nullptr) return -1;
        ImageDataRecord* data = GetImageDataRecord(tile->imageData);
        if (data == nullptr) return -1;
        // A graph kept as a memory image draws through s.targetView. It persists in the screen
        // state because targetImage may point at it until the next selection.
        if (data->usesMemImg) {
            // A graph cut from a sheet draws into its own rectangle of the sheet only.
            MEMIMG* view = &s.targetView;
            image = const_cast<MEMIMG*>(TileMemImg(tile, data, view));
            if (image == nullptr) return -1;
        } else {
            surface = data->surface;
            if (surface == nullptr) return -1;
            // A surface-backed graph may share its sheet with others. Its tile offset is stored
            // and added to draw coordinates by PrepareBlit2D and ClearDrawTarget.
            offsetX = tile->sourceX;
            offsetY = tile->sourceY;
        }
        // A graph's depth image is used whenever it has pixels, whichever way its colors are
        // stored.
        if (data->depthMemImg.pixels != nullptr) depth = &data->depthMemImg;
        if (clipperCase) s.primary->SetClipper(s.clipper);
    }
    // For a graph, a memory image wins and the surface is dropped. For the two screens the next
    // line keeps the surface even when an image was chosen, so both may be set.
    s.targetSurface = image != nullptr ? nullptr : surface;
    if (target == kFrontScreen || target == kBackScreen) s.targetSurface = surface;
    // Each failure above returns before any target field is written, so a failed selection leaves
    // the previous target in place.
    s.targetImage = image;
    s.targetDepthImage = depth;
    s.targetOffsetX = offsetX;
    s.targetOffsetY = offsetY;
    // This flag is worked out from the final targetSurface, so a memory-image graph target reads
    // 0.
    s.targetInVideoMemory = InVideoMemory(s.targetSurface) ? 1 : 0;
    return 0;
}

int ClearDrawTarget() {
    ScreenStateRecord& s = S();
    if (DirectDrawMissing()) return -1;
    // Queued 3-D drawing is sent out before the fill, so it cannot land on top of the cleared
    // target afterwards.
    EndPending3DIfReady();
    const int target = DrawState.drawTarget;
    if (s.memImgScreens) {
        MEMIMG* image = ScreenTargetMemImg();
        // A graph is cleared to black as its pixels hold it (see below); the screens to 0.
        const bool graph = target != kFrontScreen && target != kBackScreen;
        // A null target image skips the color fill, but the depth image is still filled below.
        if (image != nullptr)
            FillMemImgRect(image, nullptr,
                           graph && image->format != nullptr
                               ? PackColorForFormat(image->format, 0, 0, 0, 0)
                               : 0);
        if (s.targetDepthImage != nullptr) FillMemImgRect(s.targetDepthImage, nullptr, 0xFFFF);
        return 0;
    }
    // The block is zeroed, so the color fill below writes dwFillColor 0 into the screen surface.
    plat::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    const int32_t width = static_cast<int32_t>(s.width), height = static_cast<int32_t>(s.height);
    if (target == kFrontScreen || target == kBackScreen) {
        plat::RECT r{0, 0, width, height};
        // In window mode the front screen is the primary, so the fill rectangle is moved to the
        // client area's origin. A client origin of (100,50) on a 640x480 screen fills
        // {100,50,740,530}.
        if (target == kFrontScreen && GetCoreState().windowMode) {
            int x = 0, y = 0;
            ScreenClientOrigin(&x, &y);
            r = plat::RECT{x, y, x + width, y + height};
        }
        if (s.targetSurface != nullptr)
            s.targetSurface->Blt(&r, nullptr, nullptr, plat::DDBLT_COLORFILL, &fx);
        // The depth buffer is filled over the full screen size, for the front and back screens
        // alike.
        if (s.zBuffer != nullptr) {
            fx.dwFillDepth = 0xFFFF;
            const plat::RECT whole{0, 0, width, height};
            s.zBuffer->Blt(&whole, nullptr, nullptr, plat::DDBLT_DEPTHFILL | plat::DDBLT_WAIT, &fx);
        }
        return 0;
    }
    const GraphRecord* graph = GetGraphRecord(target);
    // An unknown graph, a texture graph or one without image data reports 0 and clears nothing.
    if (graph == nullptr || graph->format.texture) return 0;
    const Surface2DRecord* tile = FirstSurfaceOf(graph);
    if (tile == nullptr) return 0;
    ImageDataRecord* data = GetImageDataRecord(tile->imageData);
    if (data == nullptr) return 0;
    // Black as the graph's own pixels hold it (unused bits set, as in its black color key), so
    // that a cleared graph drawn with transparency shows nothing where nothing was drawn.
    if (s.targetImage != nullptr) {
        // Here the depth image is filled before the color image, and through FillMemImgRect, while
        // the color uses MemImgFillRect.
        if (s.targetDepthImage != nullptr) FillMemImgRect(s.targetDepthImage, nullptr, 0xFFFF);
        const ColorFormat* f = s.targetImage->format;
        MemImgFillRect(s.targetImage, nullptr,
                       f != nullptr ? PackColorForFormat(f, 0, 0, 0, 0) : 0);
        return 0;
    }
    // Only the graph's own rectangle of a shared sheet.
    const plat::RECT r{tile->sourceX, tile->sourceY, tile->sourceX + tile->width,
                       tile->sourceY + tile->height};
    // The depth surface is filled only over the tile's rectangle, the same one used for the color.
    if (data->depthSurface != nullptr) {
        fx.dwFillDepth = 0xFFFF;
        data->depthSurface->Blt(&r, nullptr, nullptr, plat::DDBLT_DEPTHFILL | plat::DDBLT_WAIT,
                                &fx);
    }
    if (data->surface != nullptr) {
        // For a surface-backed graph, the fill color is 0 passed through ConvertedPixelOf with the
        // screen's format, rather than the raw 0 used for the screens.
        fx.dwFillColor = ConvertedPixelOf(&s.screenFormat, 0);
        data->surface->Blt(&r, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx);
    }
    return 0;
}

int PrepareBlit2D(const Surface2DRecord* surface, int directAllowed, const Rect* sourceRect,
                  const Rect* destRect, int wantLock, uint32_t* color1, uint32_t* color2) {
    ScreenStateRecord& s = S();
    BlitParamsRecord& b = g_blit;
    // Every lock and route flag is reset first, so FinishBlit2D, called on each failure path
    // below, undoes only what this call did.
    b.direct = 0;
    b.destLocked = b.sourceLocked = 0;
    b.destViaWork = b.sourceViaWork = 0;
    b.sourceImage = nullptr;
    b.destImage = nullptr;
    // On memory-image screens nothing is prepared and destImage stays null. BltGraph2D and
    // DrawLineList2D take their own memory-image path before calling here.
    if (s.memImgScreens) return 0;
    const bool mask = DrawState.maskActive != 0;
    // While mask drawing is active, the mask's surface replaces the draw target as the
    // destination.
    plat::DirectDrawSurface* destination = mask ? GetMaskSurface() : s.targetSurface;
    ImageDataRecord* data = surface != nullptr ? GetImageDataRecord(surface->imageData) : nullptr;
    if (surface != nullptr && data == nullptr) return -1;
    const bool blending = BlendingNeeded(data);
    const bool destInVideo = mask ? (GetMaskSurface() != nullptr && MaskSurfaceInVideoMemory())
                                  : s.targetInVideoMemory != 0;
    const int workMethod = static_cast<int>(s.presentMethod);

    // A single BltFast is used when all of these hold: it is allowed, nothing blends, brightness
    // is full, the source is a real surface with a source rectangle, and both surfaces are in the
    // same kind of memory.
    if (directAllowed && data != nullptr && !blending && DrawBrightnessPacked() == 0xFFFFFF &&
        !data->usesMemImg && data->surface != nullptr && destination != nullptr &&
        InVideoMemory(data->surface) == destInVideo && sourceRect != nullptr) {
        b.direct = 1;
        b.sourceSurface = data->surface;
        // Nothing is locked on the direct path and destRect is not clipped here, so the caller
        // must clip first, as BltGraph2D does. The source moves into sheet coordinates, and the
        // destination moves by the client origin plus the target offset.
        b.sourceRect = Moved(*sourceRect, surface->sourceX, surface->sourceY);
        b.destSurface = destination;
        b.destRect = Moved(*destRect, DrawState.clientRect.left + s.targetOffsetX,
                           DrawState.clientRect.top + s.targetOffsetY);
        return 0;
    }

    // When convert is set, the screen's pixels and any given colors pass through the standard
    // format so that the software renderer can read them.
    b.convert = (s.pixelKind == 1 || s.pixelKind == 3) ? 1 : 0;
    b.clippedRect = *destRect;
    ClipRectToRect(&b.clippedRect, &DrawState.DrawArea);
    const Rect& c = b.clippedRect;
    // A rectangle that misses the draw area returns here with nothing locked, so no FinishBlit2D
    // is needed.
    if (c.left >= c.right || c.top >= c.bottom) return -1;
    const int32_t cw = c.right - c.left, ch = c.bottom - c.top;

    // A target with its own memory image is drawn straight into, with no lock, except while the
    // mask is active.
    if (!mask && s.targetImage != nullptr && s.targetImage->pixels != nullptr) {
        b.destImage = s.targetImage;
    } else {
        if (destination == nullptr) return -1;
        // The target goes through work1 when a video-memory destination blends, or when converting
        // with blending or with wantLock 0. Converting with no blending and wantLock 1 locks the
        // target itself, and then neither the pixels nor the colors are converted.
        b.destViaWork =
            ((destInVideo && blending) || (b.convert && (blending || wantLock == 0))) ? 1 : 0;
        b.targetRect = Moved(c, s.targetOffsetX + DrawState.clientRect.left,
                             s.targetOffsetY + DrawState.clientRect.top);
        b.targetSurface = destination;
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        if (b.destViaWork) {
            // The current target pixels are copied to work1 at (0,0), so blending reads what is
            // already drawn. A clipped area of 40x30 becomes destRect {0,0,40,30}.
            if (s.work1 == nullptr ||
                BltSurfaceByGdi(s.work1, destination, 0, 0, &b.targetRect, workMethod) != 0)
                return -1;
            b.destSurface = s.work1;
            b.destRect = Rect{0, 0, cw, ch};
        } else {
            b.destSurface = destination;
            b.destRect = b.targetRect;
        }
        // A surface that cannot be locked leaves nothing locked and the draw is skipped.
        if (!LockSurface(b.destSurface, b.destRect, &pixels, &pitch)) return -1;
        b.destLocked = 1;
        // Only on this route are the work copy and the caller's colors turned into the standard
        // format. FinishBlit2D turns the pixels back before they return to the target.
        if (b.destViaWork && b.convert) {
            ConvertInPlace(pixels, pitch, cw, ch, true);
            for (uint32_t* color : {color1, color2})
                if (color != nullptr)
                    *color = ConvertPixelColor(StandardFormat(), &s.screenFormat, *color);
        }
        // The view's origin is the clipped corner, so the renderer uses draw coordinates. With the
        // work surface, draw point (c.left,c.top) maps to work pixel (0,0).
        MakeLockedView(&b.destView, pixels, pitch, c.left, c.top, DrawState.targetWidth,
                       DrawState.targetHeight, 0);
        b.destImage = &b.destView;
    }

    // A primitive stops here with only the destination ready.
    if (surface == nullptr) return 0;
    if (data->usesMemImg) {
        // A memory-image source needs no lock. If its view fails, FinishBlit2D releases the
        // destination lock taken above.
        b.sourceImage = const_cast<MEMIMG*>(TileMemImg(surface, data, &b.sourceView));
        if (b.sourceImage == nullptr) {
            FinishBlit2D();
            return -1;
        }
        return 0;
    }
    if (data->surface == nullptr || sourceRect == nullptr) {
        FinishBlit2D();
        return -1;
    }
    const Rect& sr = *sourceRect;
    const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const Rect moved = Moved(sr, surface->sourceX, surface->sourceY);
    // A video-memory source, or any source while converting, is copied into work2 at (0,0) and
    // locked there instead. An empty source rectangle fails before the copy.
    b.sourceViaWork = (InVideoMemory(data->surface) || b.convert) ? 1 : 0;
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    bool locked;
    if (b.sourceViaWork) {
        locked = s.work2 != nullptr && sw > 0 && sh > 0 &&
                 BltSurfaceByGdi(s.work2, data->surface, 0, 0, &moved, workMethod) == 0;
        b.sourceSurface = s.work2;
        b.sourceRect = Rect{0, 0, sw, sh};
        // A failed copy still records work2 and its rectangle, but sourceLocked stays 0, so
        // FinishBlit2D does not unlock it.
        locked = locked && LockSurface(b.sourceSurface, b.sourceRect, &pixels, &pitch);
        if (locked && b.convert) ConvertInPlace(pixels, pitch, sw, sh, true);
    } else {
        b.sourceSurface = data->surface;
        b.sourceRect = moved;
        locked = LockSurface(b.sourceSurface, b.sourceRect, &pixels, &pitch);
    }
    if (!locked) {
        // What this call locked goes back; the caller skips the draw.
        FinishBlit2D();
        return -1;
    }
    b.sourceLocked = 1;
    // The color key's bytes at bits 16, 8 and 0 are packed in the standard format with alpha 0, so
    // that it compares with the view's pixels. For example, key 0x00FF00FF gives bytes 0xFF, 0x00
    // and 0xFF.
    const uint32_t key = PackColorForFormat(
        StandardFormat(), static_cast<int>((data->colorKey >> 16) & 0xFF),
        static_cast<int>((data->colorKey >> 8) & 0xFF), static_cast<int>(data->colorKey & 0xFF), 0);
    // The origin is the source rectangle's corner in tile coordinates, so the tile's own
    // coordinates address the locked block. For a work copy, that corner is work2's (0,0).
    MakeLockedView(&b.sourceView, pixels, pitch, sr.left, sr.top, surface->width, surface->height,
                   key);
    b.sourceImage = &b.sourceView;
    return 0;
}

void FinishBlit2D() {
    ScreenStateRecord& s = S();
    BlitParamsRecord& b = g_blit;
    if (s.memImgScreens) return;
    // The work copy is converted back while it is still locked, because its pixels can no longer
    // be addressed once it is unlocked.
    if (b.destLocked && b.destViaWork && b.convert) {
        const Rect& c = b.clippedRect;
        // This undoes the origin shift of MakeLockedView: the base plus c.left pixels and c.top
        // rows is again the first locked byte.
        const intptr_t origin = reinterpret_cast<intptr_t>(b.destView.pixels);
        const int32_t bytes = MemImgBytesPerPixel(b.destView.kind, 0, 0);
        auto* pixels = reinterpret_cast<uint8_t*>(origin + intptr_t(bytes) * c.left +
                                                  intptr_t(b.destView.pitch) * c.top);
        ConvertInPlace(pixels, b.destView.pitch, c.right - c.left, c.bottom - c.top, false);
    }
    if (b.destLocked) UnlockSurface(b.destSurface, b.destRect);
    if (b.sourceLocked) UnlockSurface(b.sourceSurface, b.sourceRect);
    // The work surface is copied back over targetRect only after both unlocks, because a
    // DirectDraw blit needs unlocked surfaces.
    if (b.destLocked && b.destViaWork)
        BltSurfaceByGdi(b.targetSurface, b.destSurface, b.targetRect.left, b.targetRect.top,
                        &b.destRect, static_cast<int>(s.presentMethod));
    // With the flags cleared, a second call does nothing. The direct flag is left as it is, since
    // the direct path locks nothing.
    b.destLocked = b.sourceLocked = 0;
    b.destViaWork = b.sourceViaWork = 0;
}

int BltGraph2D(int32_t x, int32_t y, int32_t surfaceHandle, int32_t transparent) {
    ScreenStateRecord& s = S();
    if (DirectDrawMissing()) return -1;
    const Surface2DRecord* tile = GetSurface2D(surfaceHandle);
    if (tile == nullptr) return -1;
    ImageDataRecord* data = GetImageDataRecord(tile->imageData);
    if (data == nullptr) return -1;
    const MEMIMG* blend = GetGraphMemImg();
    // On memory-image screens, the tile's image is blitted straight into the mask or target image,
    // with no clipping and no 3-D flush here.
    if (s.memImgScreens) {
        MEMIMG view;
        const MEMIMG* src = TileMemImg(tile, data, &view);
        MEMIMG* dest = ScreenDrawImage();
        if (src == nullptr || dest == nullptr) return -1;
        MemImgBlit(dest, src, x, y, transparent, blend);
        return 0;
    }
    EndPending3DIfReady();
    // The right and bottom edges are worked out in 64 bits and capped, so x = INT32_MAX-5 with
    // width 10 gives right INT32_MAX instead of wrapping.
    Rect dest{x, y, int32_t(std::min<int64_t>(INT32_MAX, int64_t(x) + tile->width)),
              int32_t(std::min<int64_t>(INT32_MAX, int64_t(y) + tile->height))};
    ClipRectToRect(&dest, &DrawState.DrawArea);
    if (dest.left >= dest.right || dest.top >= dest.bottom) return 0;
    // Shifting the clipped destination back by (x,y) carries the clipping into the source. With x
    // = -4 and the draw area starting at 0, dest.left is 0 and source.left is 4.
    const Rect source = Moved(dest, -x, -y);
    if (PrepareBlit2D(tile, 1, &source, &dest, 0, nullptr, nullptr) < 0) return -1;
    BlitParamsRecord& b = g_blit;
    // A direct blit returns without FinishBlit2D because nothing was locked. DirectDraw's own
    // color key decides transparency.
    if (b.direct) {
        const plat::RECT r{b.sourceRect.left, b.sourceRect.top, b.sourceRect.right,
                           b.sourceRect.bottom};
        const plat::DWORD flags =
            transparent ? plat::DDBLTFAST_SRCCOLORKEY : plat::DDBLTFAST_NOCOLORKEY;
        return plat::DDFailed(b.destSurface->BltFast(static_cast<plat::DWORD>(b.destRect.left),
                                                     static_cast<plat::DWORD>(b.destRect.top),
                                                     b.sourceSurface, &r, flags))
                   ? -1
                   : 0;
    }
    // The views use draw and tile coordinates, so the unclipped (x,y) still maps correctly. Source
    // pixel 4 sits at view x 4 and is drawn at -4+4 = 0.
    MemImgBlit(b.destImage, b.sourceImage, x, y, transparent, blend);
    FinishBlit2D();
    return 0;
}

int BltGraphF2D(double x, double y, const GraphRecord* graph, int32_t transparent) {
    // The batch is flushed before any check, even when the call then fails.
    Device3D().flushBatch();
    const Surface2DRecord* tile = FirstSurfaceOf(graph);
    if (tile == nullptr || !std::isfinite(x) || !std::isfinite(y)) return -1;
    // The graph's first tile is drawn through its handle in pieces[0], the same handle
    // GetSoftSurfaceSource uses.
    return BltGraph2D(Trunc32(x), Trunc32(y), static_cast<int32_t>(graph->pieces[0]), transparent);
}

int DrawLineList2D(const LineRecord* lines, int32_t count) {
    if (DirectDrawMissing()) return -1;
    // A null or empty list counts as success and draws nothing.
    if (lines == nullptr || count <= 0) return 0;
    if (S().memImgScreens) {
        MEMIMG* dest = ScreenDrawImage();
        if (dest == nullptr) return -1;
        MemImgDrawLineList(dest, lines, count);
        return 0;
    }
    EndPending3DIfReady();
    // The bounds start from opposite extremes and are built in 64 bits, so the +1 that takes in
    // each end pixel cannot overflow. A line from (2,3) to (10,3) gives bounds {2,3,11,4}.
    int64_t left = 1000000, top = 1000000, right = -1000000, bottom = -1000000;
    for (int32_t i = 0; i < count; ++i) {
        const LineRecord& l = lines[i];
        left = std::min<int64_t>({left, l.x1, l.x2});
        top = std::min<int64_t>({top, l.y1, l.y2});
        right = std::max<int64_t>({right, int64_t(l.x1) + 1, int64_t(l.x2) + 1});
        bottom = std::max<int64_t>({bottom, int64_t(l.y1) + 1, int64_t(l.y2) + 1});
    }
    const Rect bounds{Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom)};
    // Lines lying wholly outside the draw area make PrepareBlit2D return -1, and so does this
    // function.
    if (PrepareBlit2D(nullptr, 0, nullptr, &bounds, 0, nullptr, nullptr) < 0) return -1;
    // The list is drawn in draw coordinates through the view, and anything outside the locked
    // rectangle is clipped by the renderer.
    MemImgDrawLineList(g_blit.destImage, lines, count);
    FinishBlit2D();
    return 0;
}

int CopyDrawScreenToGraph2D(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            const GraphRecord* graph) {
    ScreenStateRecord& s = S();
    if (DirectDrawMissing() || graph == nullptr) return -1;
    // Only the scene ends here. The batch flush waits for the surface routes below.
    if (s.ready) Device3D().endScene();
    const int32_t w = right - left, h = bottom - top;
    // The rectangle must match the graph's size exactly and lie inside the draw target. A 64x32
    // graph needs right-left 64 and bottom-top 32.
    if (w < 1 || h < 1 || w != graph->width || h != graph->height || left < 0 || top < 0 ||
        right > DrawState.targetWidth || bottom > DrawState.targetHeight)
        return -1;
    const Surface2DRecord* tile = FirstSurfaceOf(graph);
    if (tile == nullptr) return -1;
    ImageDataRecord* data = GetImageDataRecord(tile->imageData);
    if (data == nullptr) return -1;
    const Rect rect{left, top, right, bottom};
    // This is where the graph's tile sits inside its sheet, the same rectangle that
    // ClearDrawTarget fills.
    const Rect into{tile->sourceX, tile->sourceY, tile->sourceX + w, tile->sourceY + h};
    if (s.memImgScreens) {
        // On memory-image screens the front image is refreshed from the screen first, so the copy
        // sees what is shown.
        if (DrawState.drawTarget == kFrontScreen) ReadScreenPixels();
        MEMIMG* from = ScreenTargetMemImg();
        if (from == nullptr || data->memImg.pixels == nullptr) return -1;
        TransferSurface2DImage(&data->memImg, from, &rect, into.left, into.top);
        // runData is zeroed whenever this function rewrites the graph image's pixels.
        data->memImg.runData = 0;
        return 0;
    }
    int32_t ox = 0, oy = 0;
    if (DrawState.drawTarget == kFrontScreen && GetCoreState().windowMode)
        ScreenClientOrigin(&ox, &oy);
    EndPending3DIfReady();
    const Rect screenRect = Moved(rect, ox, oy);
    const ColorFormat* screen = &s.screenFormat;
    const Rect lockedWhole{0, 0, w, h};
    // Surface to surface is done with one Blt. Any unused bits are then set to 0xFF, matching the
    // black that ClearDrawTarget leaves.
    if (s.targetSurface != nullptr && !data->usesMemImg && data->surface != nullptr) {
        const plat::RECT d{into.left, into.top, into.right, into.bottom};
        const plat::RECT r{screenRect.left, screenRect.top, screenRect.right, screenRect.bottom};
        if (plat::DDFailed(data->surface->Blt(&d, s.targetSurface, &r, plat::DDBLT_WAIT, nullptr)))
            return -1;
        if (screen->unusedMask != 0) {
            uint8_t* pixels = nullptr;
            int32_t pitch = 0;
            if (!LockSurface(data->surface, into, &pixels, &pitch)) return -1;
            // The lock returns the first byte of into, so the fill uses {0,0,w,h} relative to it.
            FillUnusedPixelBits(&lockedWhole, pixels, pitch, screen, 0xFF);
            UnlockSurface(data->surface, into);
        }
        return 0;
    }
    // A memory-image target into a memory-image graph is a straight transfer, with no conversion
    // here.
    if (s.targetImage != nullptr && data->usesMemImg) {
        TransferSurface2DImage(&data->memImg, s.targetImage, &rect, into.left, into.top);
        data->memImg.runData = 0;
        return 0;
    }
    // A memory-image target into a surface graph is converted from the image's format to the
    // screen's format inside the locked tile.
    if (s.targetSurface == nullptr && s.targetImage != nullptr && data->surface != nullptr) {
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        if (!LockSurface(data->surface, into, &pixels, &pitch)) return -1;
        ConvertRectPixels(pixels, pitch, screen, s.targetImage->pixels, s.targetImage->pitch,
                          s.targetImage->format, nullptr, 0, nullptr, 0, 0, &rect, 0, 0,
                          0xFFFFFFFFu, 0, 0, 0, 0);
        FillUnusedPixelBits(&lockedWhole, pixels, pitch, screen, 0xFF);
        UnlockSurface(data->surface, into);
        return 0;
    }
    // The last route takes a surface target into a memory-image graph: the pixels go through
    // work1, then are converted into the graph's image at the tile's corner, with unused bits
    // filled in the graph's format.
    if (s.targetSurface == nullptr || s.work1 == nullptr || data->memImg.pixels == nullptr)
        return -1;
    if (BltSurfaceByGdi(s.work1, s.targetSurface, 0, 0, &screenRect,
                        static_cast<int>(s.presentMethod)) != 0)
        return -1;
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    // work1 holds the copy at (0,0), so the same {0,0,w,h} serves for the lock, the conversion
    // source and the unlock.
    if (!LockSurface(s.work1, lockedWhole, &pixels, &pitch)) return -1;
    MEMIMG& m = data->memImg;
    ConvertRectPixels(m.pixels, m.pitch, m.format, pixels, pitch, screen, nullptr, 0, nullptr,
                      into.left, into.top, &lockedWhole, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0);
    FillUnusedPixelBits(&into, m.pixels, m.pitch, m.format, 0xFF);
    m.runData = 0;
    UnlockSurface(s.work1, lockedWhole);
    return 0;
}

}  // namespace tessra
