// Image data records: their table and reference counts, the surfaces, textures and depth
// buffers made for them, color keys, locks, fills and the restore after a loss.
#include "engine/graph/image_data.h"

#include <cstddef>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/handle.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/graph/draw_state.h"
#include "platform/ddraw/ddraw.h"

namespace tessra {

using namespace sjis_literals;

ImageDataTable& GetImageDataTable() {
    static ImageDataTable table{};
    return table;
}

namespace {

ImageDataContext MakeStartImageDataContext() {
    ImageDataContext c{};
    // Starts as if DirectDraw were absent with a 32-bit screen, so every record made before a
    // DirectDraw context is stored uses a memory image.
    c.noDirectDraw = 1;
    c.screenColorBits = 32;
    c.screenFormat = *GetStandardColorFormat(1, 0, 0);
    return c;
}

}  // namespace

ImageDataContext& GetImageDataContext() {
    static ImageDataContext context = MakeStartImageDataContext();
    return context;
}

void ResetImageDataContext() {
    // Replaces the whole context, which also drops any directDraw pointer it held.
    GetImageDataContext() = MakeStartImageDataContext();
}

ImageDataRecord* GetImageDataRecord(int32_t handle) {
    if (!HandleFitsKind(handle, kImageDataHandleKind, kImageDataMax)) return nullptr;
    ImageDataRecord* r = GetImageDataTable().records[HandleSlot(handle)];
    // Both the kind with its slot range and the check bits must match; a handle whose slot has
    // since been freed or reused gets nullptr.
    if (r == nullptr || static_cast<int32_t>(r->check << 16) != HandleCheckBits(handle)) {
        return nullptr;
    }
    return r;
}

int32_t AddImageData(int32_t refCount, uint16_t width, uint16_t height, uint32_t colorKey,
                     const ImageDataFormat* format) {
    ImageDataTable& t = GetImageDataTable();
    // A full table logs and returns whatever AppendLog returns, not a handle.
    if (t.count >= kImageDataMax) {
        return AppendLog("サーフェスのデータ数が許容量を越えました。\n"_sjis);
    }
    // Slots are handed out in rising order through nextSlot; once it passes the end, the table is
    // scanned from 0 for the first empty slot, and -1 comes back if none is found.
    int32_t slot = t.nextSlot;
    if (slot >= kImageDataMax) {
        slot = 0;
        while (slot < kImageDataMax && t.records[slot] != nullptr) ++slot;
        if (slot == kImageDataMax) return -1;
    }
    auto* r = static_cast<ImageDataRecord*>(
        AllocTaggedZeroed(sizeof(ImageDataRecord), __FILE__, __LINE__));
    if (r == nullptr) {
        return AppendLog("サーフェス用データを保存するメモリ領域の確保に失敗しました\n"_sjis);
    }
    r->format = *format;
    r->width = width;
    r->height = height;
    r->refCount = refCount;
    r->colorKey = colorKey;

    ImageDataFormat& f = r->format;
    // The format is normalized: a non-texture with alpha or a single channel is kept in system
    // memory, and any non-texture is drawable without an alpha test.
    if (!f.texture) {
        if (f.alpha || f.singleChannel) f.systemMemory = 1;
        f.drawValid = 1;
        f.alphaTest = 0;
    } else {
        // A texture never lives in system memory, and a drawable or alpha texture drops the alpha
        // test.
        f.systemMemory = 0;
        if (f.drawValid || f.alpha) f.alphaTest = 0;
    }
    const ImageDataContext& ctx = GetImageDataContext();
    // A memory image is used when system memory is asked for, when DirectDraw is absent, or in
    // window mode on a screen deeper than 8 bits.
    r->usesMemImg = (f.systemMemory || ctx.noDirectDraw ||
                     (GetCoreState().windowMode && ctx.screenColorBits > 8))
                        ? 1
                        : 0;

    r->check = static_cast<uint32_t>(t.checkCounter);
    t.checkCounter = NextHandleCheck(t.checkCounter);
    const int32_t handle =
        MakeEngineHandle(kImageDataHandleKind, static_cast<int32_t>(r->check), slot);
    // The record is in the table before its surface is made, so ReleaseImageData can find it by
    // handle when creation fails.
    t.records[slot] = r;
    ++t.count;
    // Only a slot taken from nextSlot advances it; a slot found by the scan leaves nextSlot at or
    // past the end, so later adds keep scanning.
    if (slot == t.nextSlot) t.nextSlot = slot + 1;

    // If no surface can be made the record is removed again and -1 is returned instead of the
    // handle.
    if (CreateImageSurface(handle) != 0) {
        ReleaseImageData(handle);
        return -1;
    }
    // The color key is set only once the surface exists; for memory images the call does nothing.
    SetImageColorKey(handle);
    return handle;
}

int ReleaseImageData(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    // The surface goes first, while the record can still be found by its handle.
    ReleaseImageSurface(handle);
    if (r->lostFlag != nullptr) *r->lostFlag = 1;
    ImageDataTable& t = GetImageDataTable();
    // The slot is the handle's low 16 bits; the reference count is not consulted here.
    t.records[handle & 0xFFFF] = nullptr;
    --t.count;
    FreeTagged(r);
    return 0;
}

int32_t AddImageDataRef(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    // Returns the count after the increment, or -1 when the handle names no record.
    return r == nullptr ? -1 : ++r->refCount;
}

int32_t ReleaseImageDataRef(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    return r == nullptr ? -1 : --r->refCount;
}

TextureFormatEntry* TextureFormats() {
    static TextureFormatEntry formats[kTextureFormatCount];
    return formats;
}

int GetTextureFormatIndex(const uint8_t* request) {
    // Request bytes are read as texture, alpha, drawValid, systemMemory, alphaTest, colorBits; d
    // picks the 16-bit entry (0) or the other depth's (1).
    const int d = request[5] == 16 ? 0 : 1;
    // Example: drawable with alpha or alpha test gives 8 at any depth; drawable without either at
    // 32 bits gives 7; alpha only at 16 bits gives 2; alpha test only at 32 bits gives 5; nothing
    // set at 16 bits gives 0.
    if (request[2]) return (request[1] == 1 || request[4] == 1) ? 8 : 6 + d;
    // Alpha is checked before alpha test, so a non-drawable request with both gets the alpha
    // entry.
    if (request[1]) return 2 + d;
    if (request[4]) return 4 + d;
    return d;
}

const plat::DDPixelFormat* GetTextureFormatByIndex(int index) {
    // Only indices 0 to 8, the range GetTextureFormatIndex produces, reach the table.
    return index < 0 || index > 8 ? nullptr : &TextureFormats()[index].pixelFormat;
}

const ColorFormat* GetTextureColorDataByIndex(int index) {
    return index < 0 || index > 8 ? nullptr : &TextureFormats()[index].color;
}

const ColorFormat* GetTextureColorData(const uint8_t* request) {
    return GetTextureColorDataByIndex(GetTextureFormatIndex(request));
}

const ColorFormat* SelectTextureFormat(uint8_t alpha, uint8_t alphaTest, int32_t wide,
                                       uint8_t drawValid) {
    // Builds a texture request with system memory off; any nonzero wide asks for 32 bits, zero for
    // 16.
    const uint8_t request[6] = {1, alpha,     drawValid,
                                0, alphaTest, static_cast<uint8_t>(wide != 0 ? 32 : 16)};
    return GetTextureColorData(request);
}

namespace {

// The pixel format of a record's surface: a texture's from the Direct3D texture formats, any
// other surface's the screen's.
const ColorFormat* SurfaceColorFormat(const ImageDataRecord* r) {
    if (r->format.texture) {
        const ColorFormat* f = GetTextureColorDataByIndex(r->pixelFormatCode);
        if (f != nullptr) return f;
    }
    return &GetImageDataContext().screenFormat;
}

// A texture in the format the Direct3D back-end chose for the record's format bytes: draw-valid
// ones in video memory as 3-D targets, the others managed by the driver.
int CreateTextureImageSurface(ImageDataRecord* r) {
    plat::DirectDraw* dd = GetImageDataContext().directDraw;
    // The record's format bytes, from texture onward, are read as the request; the index is kept
    // in pixelFormatCode so SurfaceColorFormat can find the color layout later.
    r->pixelFormatCode = GetTextureFormatIndex(&r->format.texture);
    const plat::DDPixelFormat* pf = GetTextureFormatByIndex(r->pixelFormatCode);
    // An entry with a zero bit count is treated as unusable, and no surface is attempted.
    if (dd == nullptr || pf == nullptr || pf->rgbBitCount == 0) {
        return AppendLog("テクスチャサーフェスの作成に失敗しました\n"_sjis);
    }
    plat::DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = plat::DDSD_CAPS | plat::DDSD_WIDTH | plat::DDSD_HEIGHT | plat::DDSD_PIXELFORMAT;
    d.dwWidth = r->width;
    d.dwHeight = r->height;
    d.ddpfPixelFormat = *pf;
    if (r->format.drawValid) {
        d.ddsCaps.dwCaps =
            plat::DDSCAPS_TEXTURE | plat::DDSCAPS_3DDEVICE | plat::DDSCAPS_VIDEOMEMORY;
    } else {
        d.ddsCaps.dwCaps = plat::DDSCAPS_TEXTURE;
        d.ddsCaps.dwCaps2 = plat::DDSCAPS2_TEXTUREMANAGE;
    }
    if (plat::DDFailed(dd->CreateSurface(&d, &r->surface, nullptr))) {
        // Cleared so later calls see no surface rather than whatever the failed call left.
        r->surface = nullptr;
        return AppendLog("テクスチャサーフェスの作成に失敗しました\n"_sjis);
    }
    return 0;
}

// A DirectDraw off-screen surface (or texture) for a record that keeps no MEMIMG.
int CreatePlainImageSurface(int32_t handle, ImageDataRecord* r) {
    const ImageDataContext& ctx = GetImageDataContext();
    if (ctx.directDraw == nullptr) return -1;
    // A surface that already exists is kept, so a repeat call does nothing.
    if (r->surface != nullptr) return 0;
    if (r->format.texture) return CreateTextureImageSurface(r);
    r->pixelFormatCode = kPixelFormatPlainSurface;
    // System memory when the format asks, when the graph is wider than the screen, or in window
    // mode; otherwise video memory usable as a 3-D target.
    const bool system = r->format.systemMemory || r->width > ScreenWidthForGraphs(ctx) ||
                        GetCoreState().windowMode != 0;
    plat::DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = plat::DDSD_CAPS | plat::DDSD_WIDTH | plat::DDSD_HEIGHT;
    d.dwWidth = r->width;
    d.dwHeight = r->height;
    d.ddsCaps.dwCaps =
        plat::DDSCAPS_OFFSCREENPLAIN |
        (system ? plat::DDSCAPS_SYSTEMMEMORY : plat::DDSCAPS_VIDEOMEMORY | plat::DDSCAPS_3DDEVICE);
    // A failed video-memory request is retried once in plain system memory before giving up.
    if (plat::DDFailed(ctx.directDraw->CreateSurface(&d, &r->surface, nullptr))) {
        d.ddsCaps.dwCaps = plat::DDSCAPS_OFFSCREENPLAIN | plat::DDSCAPS_SYSTEMMEMORY;
        if (plat::DDFailed(ctx.directDraw->CreateSurface(&d, &r->surface, nullptr))) {
            r->surface = nullptr;
            return AppendLog("標準サーフェスの作成に失敗しました\n"_sjis);
        }
    }
    // The format is rewritten from the caps the surface actually got, so a fallback to system
    // memory shows in systemMemory.
    r->format.systemMemory = (r->surface->Caps() & plat::DDSCAPS_VIDEOMEMORY) != 0 ? 0 : 1;
    r->format.drawValid = 1;
    // A depth buffer is made only when the record's depthBuffer flag is set, since
    // CreateImageZBuffer returns early when flag and presence already agree.
    return CreateImageZBuffer(handle, r->depthBuffer);
}

}  // namespace

int CreateImageSurface(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    if (!r->usesMemImg) return CreatePlainImageSurface(handle, r);
    // An existing memory image is kept as it is.
    if (r->memImg.pixels != nullptr) return 0;
    const ImageDataFormat& f = r->format;
    int rc;
    if (f.singleChannel) {
        // Single-channel images get an 8-bit image with a transparent value of 0.
        rc = InitMemImg(&r->memImg, r->width, r->height, -1, 0, kMemImgKindSingle8, 0, 0, 1);
    } else {
        const bool sixteen = f.colorBits == 16;
        // Example: a 16-bit format with alpha gets kPixelFormatMemImg16 + 1.
        r->pixelFormatCode =
            (sixteen ? kPixelFormatMemImg16 : kPixelFormatMemImg32) + (f.alpha ? 1 : 0);
        const int32_t kind = sixteen ? kMemImgKind565 : kMemImgKindXrgb;
        // The transparent color is read from the draw state at creation time; a later
        // StoreTransparentColor does not change images already made.
        const uint32_t key = DrawState.transColor;
        // Paletted images take 0xFFFF instead of a color packed in the image's format.
        const uint32_t trans =
            f.paletted ? 0xFFFFu
                       : PackColorForFormat(GetStandardColorFormat(kind, f.alpha, f.paletted),
                                            static_cast<int>((key >> 16) & 0xFF),
                                            static_cast<int>((key >> 8) & 0xFF),
                                            static_cast<int>(key & 0xFF), 0);
        rc = InitMemImg(&r->memImg, r->width, r->height, -1, trans, kind, f.paletted, f.alpha, 1);
    }
    if (rc != 0) {
        AppendLog("メモリイメージの作成に失敗しました\n"_sjis);
        // Frees whatever part was made, leaving the record without pixels.
        ReleaseImageSurface(handle);
        return -1;
    }
    return CreateImageZBuffer(handle, r->depthBuffer);
}

int ReleaseImageSurface(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    if (r->usesMemImg) {
        ReleaseMemImg(&r->depthMemImg);
        ReleaseMemImg(&r->memImg);
    } else {
        // A locked surface is unlocked before release; the lock state is cleared below for both
        // kinds.
        if (r->lockCount > 0 && r->surface != nullptr) r->surface->Unlock(nullptr);
        if (r->depthSurface != nullptr) {
            // The depth buffer is detached from its surface before either is released.
            if (r->surface != nullptr) r->surface->DeleteAttachedSurface(0, r->depthSurface);
            r->depthSurface->Release();
            r->depthSurface = nullptr;
        }
        if (r->surface != nullptr) r->surface->Release();
        r->surface = nullptr;
    }
    // depthBuffer is left as it was, so recreating the surface also recreates its depth buffer.
    r->lockCount = 0;
    r->lockedPixels = nullptr;
    return 0;
}

uint32_t ConvertedPixelOf(const ColorFormat* format, uint32_t rgb) {
    ColorFormat source{};
    SetRgb24Format(&source);
    // The 0xRRGGBB value is laid out low byte first, blue, green, red, as the single source pixel.
    const uint8_t pixel[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                              static_cast<uint8_t>(rgb >> 16), 0};
    const Rect one{0, 0, 1, 1};
    uint32_t value = 0;
    // Converts just the 1 by 1 rectangle, so value receives the one pixel in the target format.
    ConvertRectPixels(&value, 4, format, pixel, 4, &source, nullptr, 0, nullptr, 0, 0, &one, 0, 0,
                      0xFFFFFFFFu, 0, 0, 0, 0);
    return value;
}

int SetImageColorKey(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    // Only DirectDraw surfaces and textures carry a color key of their own.
    if (r->usesMemImg || r->surface == nullptr) return 0;
    const ImageDataContext& ctx = GetImageDataContext();
    // On an 8-bit screen non-textures take key 0 rather than a converted color.
    const uint32_t key = ctx.screenColorBits == 8 && !r->format.texture
                             ? 0
                             : ConvertedPixelOf(SurfaceColorFormat(r), r->colorKey);
    // Low and high key are the same, so exactly one pixel value is transparent.
    const plat::DDCOLORKEY ck{key, key};
    if (plat::DDFailed(r->surface->SetColorKey(plat::DDCKEY_SRCBLT, &ck))) {
        return AppendLog("標準サーフェスのカラーキーの設定に失敗しました\n"_sjis);
    }
    return 0;
}

int CreateImageZBuffer(int32_t handle, int32_t flag) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    // Any nonzero flag counts as 1.
    flag = flag ? 1 : 0;
    const bool present =
        r->usesMemImg ? r->depthMemImg.pixels != nullptr : r->depthSurface != nullptr;
    // Nothing to do when the flag and the buffer's presence already agree; a flag of 1 with the
    // buffer missing, as after ReleaseImageSurface, gets past this.
    if (flag == r->depthBuffer && present == (flag == 1)) return 0;
    // Only drawable records may have their depth buffer changed.
    if (!r->format.drawValid) return -1;
    if (flag == 0) {
        // Both kinds are released, whichever the record uses.
        ReleaseMemImg(&r->depthMemImg);
        if (r->depthSurface != nullptr) {
            if (r->surface != nullptr) r->surface->DeleteAttachedSurface(0, r->depthSurface);
            r->depthSurface->Release();
            r->depthSurface = nullptr;
        }
    } else if (r->usesMemImg) {
        if (CreateZBufferMemImg(&r->depthMemImg, r->width, r->height) != 0) {
            return AppendLog("Ｚバッファの作成に失敗しました"_sjis);
        }
    } else {
        plat::DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = plat::DDSD_CAPS | plat::DDSD_WIDTH | plat::DDSD_HEIGHT | plat::DDSD_PIXELFORMAT;
        d.dwWidth = r->width;
        d.dwHeight = r->height;
        d.ddsCaps.dwCaps = plat::DDSCAPS_ZBUFFER | plat::DDSCAPS_VIDEOMEMORY;
        // A 16-bit depth format; the buffer is attached to the record's surface below.
        d.ddpfPixelFormat = plat::kPixelFormatZ16;
        plat::DirectDraw* dd = GetImageDataContext().directDraw;
        if (dd == nullptr || r->surface == nullptr ||
            plat::DDFailed(dd->CreateSurface(&d, &r->depthSurface, nullptr))) {
            r->depthSurface = nullptr;
            return AppendLog("Ｚバッファの作成に失敗しました"_sjis);
        }
        // If attaching fails the new buffer is released so the record keeps none.
        if (plat::DDFailed(r->surface->AddAttachedSurface(r->depthSurface))) {
            r->depthSurface->Release();
            r->depthSurface = nullptr;
            return AppendLog("Ｚバッファの作成に失敗しました"_sjis);
        }
    }
    // Stored only after success, so a failed creation leaves the old flag.
    r->depthBuffer = flag;
    return 0;
}

int LockImageSurface(int32_t handle, int32_t* outPitch, uint8_t** outPixels, int32_t writeOnly,
                     const Rect* rect, ColorFormat* outFormat) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    // The format is filled in before the rectangle is checked, so it arrives even when the lock
    // fails.
    if (outFormat != nullptr) {
        *outFormat = r->usesMemImg && r->memImg.format != nullptr ? *r->memImg.format
                                                                  : *SurfaceColorFormat(r);
    }
    const Rect whole{0, 0, r->width, r->height};
    const Rect want = rect != nullptr ? *rect : whole;
    // The rectangle must lie within the image with right and bottom exclusive; an empty one (left
    // equal to right) passes.
    if (want.left < 0 || want.top < 0 || want.right > r->width || want.bottom > r->height ||
        want.left > want.right || want.top > want.bottom) {
        return -1;
    }
    if (r->lockCount > 0) {
        // A nested lock of another rectangle gets that rectangle's address, not the first one's.
        const int bytes = r->usesMemImg && r->memImg.format != nullptr
                              ? r->memImg.format->bytesPerPixel
                              : SurfaceColorFormat(r)->bytesPerPixel;
        *outPitch = r->lockedPitch;
        *outPixels = r->lockedPixels +
                     static_cast<ptrdiff_t>(want.top - r->lockedRect.top) * r->lockedPitch +
                     static_cast<ptrdiff_t>(want.left - r->lockedRect.left) * bytes;
        // Example: a first lock at (10, 20) with pitch 1280 and 4 bytes per pixel, then a nested
        // lock at (12, 21), gets the first address plus 1 * 1280 + 2 * 4 = 1288 bytes; -2 tells
        // the caller the lock was nested.
        ++r->lockCount;
        return -2;
    }
    if (!r->usesMemImg) {
        plat::DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        const plat::RECT lockRect{want.left, want.top, want.right, want.bottom};
        // Waits for the surface, and asks for write-only access only when writeOnly is exactly 1.
        const plat::DWORD flags = plat::DDLOCK_WAIT | (writeOnly == 1 ? plat::DDLOCK_WRITEONLY : 0);
        // A null rect locks the whole surface, which matches want.
        if (r->surface == nullptr ||
            plat::DDFailed(
                r->surface->Lock(rect != nullptr ? &lockRect : nullptr, &d, flags, nullptr))) {
            return AppendLog("グラフィックのロックに失敗しました"_sjis);
        }
        r->lockedPitch = d.lPitch;
        r->lockedPixels = static_cast<uint8_t*>(d.lpSurface);
    } else if (r->memImg.pixels == nullptr) {
        return AppendLog("グラフィックのロックに失敗しました"_sjis);
    } else {
        r->lockedPitch = r->memImg.pitch;
        // A memory image needs no lock; the address is just offset to the rectangle's top-left
        // corner.
        r->lockedPixels = r->memImg.pixels + static_cast<ptrdiff_t>(want.top) * r->memImg.pitch +
                          static_cast<ptrdiff_t>(want.left) * r->memImg.format->bytesPerPixel;
    }
    // The first lock's rectangle and address are the base for nested locks.
    r->lockedRect = want;
    r->lockCount = 1;
    *outPitch = r->lockedPitch;
    *outPixels = r->lockedPixels;
    return 0;
}

int UnlockImageSurface(int32_t handle, const Rect* /*rect*/) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr || r->lockCount <= 0) return -1;
    // Only the last unlock releases the DirectDraw lock; the rectangle argument is ignored.
    if (--r->lockCount == 0) {
        r->lockedPixels = nullptr;
        if (!r->usesMemImg && r->surface != nullptr) r->surface->Unlock(nullptr);
    }
    return 0;
}

int FillImageSurface(int32_t handle, int red, int green, int blue, int alpha) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    if (!r->usesMemImg) {
        const ImageDataContext& ctx = GetImageDataContext();
        if (ctx.directDraw == nullptr || r->surface == nullptr) return -1;
        plat::DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        // The color is packed into the surface's own format and blitted over the whole surface.
        fx.dwFillColor = PackColorForFormat(SurfaceColorFormat(r), red, green, blue, alpha);
        return plat::DDFailed(r->surface->Blt(nullptr, nullptr, nullptr,
                                              plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, &fx))
                   ? -1
                   : 0;
    }
    if (r->memImg.pixels == nullptr) return -1;
    // A record that is not a texture packs in the screen's format. A single-channel image's own
    // format shares its one byte among three channels (white would come out 0xFC), so it takes
    // the screen's packing, whose low byte fills the channel; the others keep their own
    // format, which carries the alpha the screen's lacks.
    const ColorFormat* format =
        r->format.singleChannel != 0 ? &GetImageDataContext().screenFormat : r->memImg.format;
    FillMemImgRect(&r->memImg, nullptr, PackColorForFormat(format, red, green, blue, alpha));
    return 0;
}

int RestoreImageSurfaceIfLost(int32_t handle) {
    ImageDataRecord* r = GetImageDataRecord(handle);
    if (r == nullptr) return -1;
    // Memory images are never lost; a lost surface comes back empty.
    if (r->usesMemImg || r->surface == nullptr) return 0;
    // Only a surface reporting DDERR_SURFACELOST is restored; any other result counts as not lost.
    if (r->surface->IsLost() != plat::DDERR_SURFACELOST) return 0;
    r->surface->Restore();
    // -1 after a restore tells the caller the pixels must be drawn again.
    return -1;
}

}  // namespace tessra
