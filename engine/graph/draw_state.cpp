// The draw state's defaults, setters and getters, and the diffuse color of the 3-D draws, kept
// in step with the blend mode, its parameter and the brightness.
#include "engine/graph/draw_state.h"

#include "engine/base/strings.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"

namespace tessra {
namespace {

// Reads the graphics core's switch, not the graphicsOff field of the draw state record.
bool Off() {
    return GetGraphicsCoreState().graphicsOff != 0;
}

// Starts as opaque white, which is what UpdateDrawDiffuseColor gives for the default state: no
// blend and all three brightness bytes at 255.
uint32_t g_diffuseColor = 0xFFFFFFFF;

}  // namespace

// Example: an alpha blend with parameter 128 and brightness red 255, green 128, blue 0 gives
// 0x80FF8000; the same brightness with kBlendNone gives 0xFFFF8000.
void UpdateDrawDiffuseColor() {
    const uint32_t alpha =
        DrawState.blendMode != kBlendNone ? static_cast<uint32_t>(DrawState.blendParam) : 255u;
    g_diffuseColor = (alpha << 24) | DrawBrightnessPacked();
}

uint32_t GetDrawDiffuseColor() {
    return g_diffuseColor;
}

// Returns a reference so the 3-D device can overwrite the stored color directly; the next setter
// that calls UpdateDrawDiffuseColor recomputes it.
uint32_t& DrawDiffuseColor3D() {
    return g_diffuseColor;
}

void ResetDrawState() {
    const int width = ScreenWidthForGraphs(GetImageDataContext());
    const int height = ScreenHeightForGraphs(GetImageDataContext());
    // Value-initialized, so every field not set below, including drawAreaF[0], drawAreaF[1],
    // clientRect and the blend parameter, starts at zero.
    DrawStateRecord d{};
    d.drawTarget = kFrontScreen;
    d.DrawArea = Rect{0, 0, width, height};
    d.drawAreaF[2] = static_cast<float>(width);
    d.drawAreaF[3] = static_cast<float>(height);
    d.targetWidth = width;
    d.targetHeight = height;
    d.zCompareFunction = 4;
    d.vertexDepth2D = 0.2f;
    d.filterMode = kFilterNearest;
    d.blendMode = kBlendNone;
    d.blendGraph = -1;
    d.brightness[0] = d.brightness[1] = d.brightness[2] = 255;
    d.maskEnabled = 1;
    d.use3D = 1;
    d.alphaTestDefault = 1;
    // The whole record is replaced in one assignment; the diffuse color is then recomputed because
    // it caches the blend mode, parameter and brightness.
    DrawState = d;
    UpdateDrawDiffuseColor();
}

int StoreBlendModeAndParam(int mode, int param) {
    // Clamped before the comparison, so 300 while 255 is already in force counts as no change.
    param = Clamp255(param);
    if (Off() || (mode == DrawState.blendMode && param == DrawState.blendParam)) return 0;
    DrawState.blendMode = mode;
    DrawState.blendParam = param;
    UpdateDrawDiffuseColor();
    return 0;
}

// The top byte is dropped first, so 0x12FF8000 stores red 0xFF, green 0x80, blue 0 and compares
// equal to 0x00FF8000.
int SetDrawBrightnessPacked(uint32_t rgb) {
    rgb &= 0xFFFFFF;
    if (rgb == DrawBrightnessPacked()) return 0;
    DrawState.brightness[2] = static_cast<uint8_t>(rgb >> 16);
    DrawState.brightness[1] = static_cast<uint8_t>(rgb >> 8);
    DrawState.brightness[0] = static_cast<uint8_t>(rgb);
    UpdateDrawDiffuseColor();
    return 0;
}

int StoreDrawBrightness(int r, int g, int b) {
    r = Clamp255(r);
    g = Clamp255(g);
    b = Clamp255(b);
    if (r == DrawState.brightness[2] && g == DrawState.brightness[1] &&
        b == DrawState.brightness[0]) {
        return 0;
    }
    DrawState.brightness[2] = static_cast<uint8_t>(r);
    DrawState.brightness[1] = static_cast<uint8_t>(g);
    DrawState.brightness[0] = static_cast<uint8_t>(b);
    // The vertex color follows the brightness whatever back-end draws.
    UpdateDrawDiffuseColor();
    return 0;
}

int StoreUse3DSetting(int flag) {
    DrawState.use3D = flag;
    return 0;
}

// Components are masked, not clamped: 0x1FF keeps 0xFF and 256 becomes 0.
int StoreTransparentColor(int r, int g, int b) {
    if (GetImageDataContext().screenColorBits == 8) return 0;
    DrawState.transColor = (static_cast<uint32_t>(r & 0xFF) << 16) |
                           (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
    return 0;
}

int SetNewGraphDrawValidFlag(int flag) {
    DrawState.drawValidSetting = flag;
    return 0;
}

int SetGraphOptionForcedWithDirectDraw(int flag) {
    // While DirectDraw is in use (noDirectDraw is 0) the option is forced to 1 whatever the flag
    // says.
    DrawState.systemMemoryOption = GetImageDataContext().noDirectDraw == 0 ? 1 : flag;
    return 0;
}

int SetGraphOptionInverted(int flag) {
    // Without DirectDraw the flag is inverted: 1 stores 0 and any other value stores 1.
    DrawState.systemMemoryOption =
        GetImageDataContext().noDirectDraw == 0 ? 1 : (flag != 1 ? 1 : 0);
    return 0;
}

int SetWindowClientScreenRect(const Rect* rect) {
    if (rect != nullptr) DrawState.clientRect = *rect;
    return 0;
}

int StoreBlankGraphAlphaFlag(int flag) {
    DrawState.blankGraphAlpha = flag;
    return 0;
}

int GetDrawTarget() {
    return DrawState.drawTarget;
}

int GetDrawClipRect(Rect* rect) {
    if (rect != nullptr) *rect = DrawState.DrawArea;
    return 0;
}

int GetDrawFilterMode() {
    return DrawState.filterMode;
}

int GetGraphicsAuxFlag() {
    return DrawState.auxFlag;
}

int GetScreenSizeAndBits(int* width, int* height, int* bits) {
    const ImageDataContext& c = GetImageDataContext();
    if (width != nullptr) *width = ScreenWidthForGraphs(c);
    if (height != nullptr) *height = ScreenHeightForGraphs(c);
    if (bits != nullptr) *bits = WorkingBitsForGraphs(c);
    return 0;
}

}  // namespace tessra
