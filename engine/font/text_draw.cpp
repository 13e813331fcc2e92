// Strings drawn on the draw target: the front end's string draw, which brackets the draw as every
// draw of the front end is bracketed, and a font's string through the 2-D layer (a memory cache)
// or as parts of its texture graph on the 3-D device (a texture cache).
#include <algorithm>
#include <cstring>

#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/base/strings.h"
#include "engine/d3d/d3d.h"
#include "engine/font/font.h"
#include "engine/font/font_table.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/image/memimg.h"
#include "engine/screen/draw2d.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/mask_screen.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_state.h"
#include "engine/screen/surface2d.h"
#include "platform/ddraw/ddraw.h"

namespace tessra {

using namespace sjis_literals;

int DrawStringWithFont(int x, int y, const char* text, uint32_t color, int fontHandle,
                       uint32_t edgeColor, int flag) {
    if (text == nullptr || text[0] == '\0' || GetGraphicsCoreState().graphicsOff != 0 ||
        DrawState.drawAreaEmpty != 0)
        return 0;
    const FontRecord* font = GetFontRecord(fontHandle);
    if (font == nullptr) {
        AppendLog("フォントハンドル値が異常です\n"_sjis);
        return -1;
    }
    WaitWhileWindowInactive();
    const Rect area{x, y, DrawState.DrawArea.right,
                    Clamp32(int64_t(y) + GetFontHandleField(fontHandle) + 3)};
    // A string that starts at or past the right edge shows nothing.
    if (area.right <= x) return 0;
    const bool mask = DrawState.maskActive != 0 && !font->useTexture;
    // A window's front screen at 16 or 32 bits is a memory image copied to the window after it.
    const bool front = GetScreenState().memImgScreens && DrawState.drawTarget == kFrontScreen;
    if (mask) BeginMaskForTarget(&area);
    if (front && GetScreenState().readBack) ReadScreenPixels();
    const int result = (DrawState.use3D && DrawState.direct3DReady)
                           ? DrawText3D(x, y, text, color, fontHandle, edgeColor, flag)
                           : DrawText2D(x, y, text, color, fontHandle, edgeColor, flag);
    if (mask) EndMaskForTarget(&area);
    if (front) DrawSoftScreenToWindow(area.left, area.top, area.right, area.bottom);
    return result;
}

int DrawText2D(int32_t x, int32_t y, const char* text, uint32_t color, int32_t font,
               uint32_t edgeColor, int32_t /*option*/) {
    ScreenStateRecord& s = GetScreenState();
    if (!s.noDirectDraw && s.directDraw == nullptr) return -1;
    FontRecord* record = GetFontRecord(font);
    if (record == nullptr) return -1;
    // Texture caches draw through the Direct3D back-end.
    if (record->useTexture) return DrawText3D(x, y, text, color, font, edgeColor, 0);
    int size[2] = {0, 0};
    if (RenderTextWithCache(kTextMeasure, x, y, text, color, nullptr, nullptr, font, edgeColor, -1,
                            size) < 0)
        return -1;
    const int32_t width = size[0], height = size[1];
    const bool antiAliased = (record->type & 2) != 0;
    const bool opaque = DrawState.blendMode == kBlendNone ||
                        (DrawState.blendMode == kBlendAlpha && DrawState.blendParam == 255);
    if (GetScreenBitDepth() == 8 || (!antiAliased && opaque)) {
        if (s.memImgScreens) {
            MEMIMG* dest = ScreenDrawImage();
            if (dest == nullptr) return -1;
            return RenderTextWithCache(kTextDraw, x, y, text, color, dest, &DrawState.DrawArea,
                                       font, edgeColor, -1, nullptr) < 0
                       ? -1
                       : 0;
        }
        if (s.ready) EndSceneCurrent();
        FlushCurrentVertexBatch();
        const Rect box{x, y, Clamp32(int64_t(x) + width), Clamp32(int64_t(y) + height)};
        if (PrepareBlit2D(nullptr, 0, nullptr, &box, 1, &color, &edgeColor) < 0) return 0;
        const int r =
            RenderTextWithCache(kTextDraw, x, y, text, color, GetBlitParams().destImage,
                                &GetBlitParams().clippedRect, font, edgeColor, -1, nullptr);
        FinishBlit2D();
        return r < 0 ? -1 : 0;
    }
    // Blended or anti-aliased: the string goes into the font's scratch image first and is blitted
    // from there once, so that overlapping glyph edges blend once.
    if (CreateFontCacheSurface(font) != 0) return -1;
    const Surface2DRecord* tile = GetSurface2D(record->scratchSurface);
    ImageDataRecord* data = tile != nullptr ? GetImageDataRecord(tile->imageData) : nullptr;
    if (data == nullptr) return -1;
    int screenWidth = 640, screenHeight = 480;
    ReadScreenSize(&screenWidth, &screenHeight);
    Rect workArea{0, 0, std::min<int32_t>(width, data->width),
                  std::min<int32_t>(height, data->height)};
    const Rect screen{0, 0, screenWidth, screenHeight};
    ClipRectToRect(&workArea, &screen);
    if (workArea.right <= 0 || workArea.bottom <= 0) return 0;
    // A scratch surface (full screen) is drawn into through a view of its locked pixels.
    MEMIMG lockedView;
    MEMIMG* work = &data->memImg;
    const bool locked = !data->usesMemImg;
    if (locked) {
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        // Glyph edges are blended in the standard formats only; plain glyphs are written as
        // the screen's own pixel values.
        if (((s.pixelKind == 1 || s.pixelKind == 3) && antiAliased) || data->surface == nullptr ||
            !LockSurface(data->surface, workArea, &pixels, &pitch))
            return -1;
        MakeLockedView(&lockedView, pixels, pitch, 0, 0, workArea.right, workArea.bottom, 0);
        work = &lockedView;
    } else if (work->pixels == nullptr) {
        return -1;
    }
    uint32_t trans = 0;
    if (!work->alpha) {
        trans = locked
                    ? MakeScreenColor(int((data->colorKey >> 16) & 0xFF),
                                      int((data->colorKey >> 8) & 0xFF), int(data->colorKey & 0xFF))
                    : work->transColor;
        while (trans == color || trans == edgeColor) ++trans;
    }
    work->transColor = trans;
    FillMemImgRect(work, &workArea, trans);
    const uint32_t keptBrightness = DrawBrightnessPacked();
    const Rect keptArea = DrawState.DrawArea;
    DrawState.DrawArea = workArea;
    const int rendered = RenderTextWithCache(kTextDraw, 0, 0, text, color, work, &workArea, font,
                                             edgeColor, -1, nullptr);
    if (locked) {
        UnlockSurface(data->surface, workArea);
        int r = 0, g = 0, b = 0;
        SplitScreenColor(trans, &r, &g, &b);
        data->colorKey = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
        SetImageColorKey(tile->imageData);
    }
    work->runData = 0;
    work->premultipliedAlpha = 0;
    SetDrawBrightnessPacked(0xFFFFFF);
    Rect area{x, y, Clamp32(int64_t(x) + workArea.right), Clamp32(int64_t(y) + workArea.bottom)};
    ClipRectToRect(&area, &keptArea);
    DrawState.DrawArea = area;
    if (rendered >= 0 && area.left < area.right && area.top < area.bottom)
        BltGraph2D(x, y, record->scratchSurface, 1);
    SetDrawBrightnessPacked(keptBrightness);
    DrawState.DrawArea = keptArea;
    return rendered < 0 ? -1 : 0;
}

int DrawText3D(int x, int y, const char* text, uint32_t color, int fontHandle, uint32_t edgeColor,
               int flag) {
    const FontRecord* font = GetFontRecord(fontHandle);
    if (font == nullptr || !font->useTexture)
        return DrawText2D(x, y, text, color, fontHandle, edgeColor, flag);
    if (IsDrawTarget3DRefused()) return -1;
    CreateFontCacheSurface(fontHandle);
    const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    RenderTextWithCache(kTextDraw, x, y, text, color, nullptr, &DrawState.DrawArea, fontHandle,
                        edgeColor, length, nullptr);
    return 0;
}

}  // namespace tessra
