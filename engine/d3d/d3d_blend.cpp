// Blend modes and texture stages: the draw state and the image become blend factors, the alpha
// test, the texture factor, the vertex kind and the operations of up to four texture stages,
// sent to the device only where they differ from what it holds.
#include "engine/d3d/d3d_internal.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/image_data.h"

namespace tessra {
namespace {

// Short names for the tables below.
constexpr int16_t X = -1;
// Stage argument names: the vertex's diffuse color, the previous stage's result, the stage's
// texture, the texture factor render state and the vertex's specular color.
constexpr int16_t DIF = plat::D3DTA_DIFFUSE, CUR = plat::D3DTA_CURRENT, TEX = plat::D3DTA_TEXTURE,
                  TFA = plat::D3DTA_TFACTOR, SPE = plat::D3DTA_SPECULAR;
// Stage operation names: OFF ends the stage chain, SA1 and SA2 pass argument 1 or argument 2
// through unchanged, MOD multiplies both arguments and ADD sums them.
constexpr int16_t OFF = plat::D3DTOP_DISABLE, SA1 = plat::D3DTOP_SELECTARG1,
                  SA2 = plat::D3DTOP_SELECTARG2, MOD = plat::D3DTOP_MODULATE,
                  ADD = plat::D3DTOP_ADD;

}  // namespace

// clang-format off
const int32_t BlendModeD3DTable[9][2] = {
    {-1, -1},
    {plat::D3DBLEND_INVSRCALPHA, plat::D3DBLEND_SRCALPHA},
    {plat::D3DBLEND_ONE, plat::D3DBLEND_SRCALPHA},
    {plat::D3DBLEND_ZERO, plat::D3DBLEND_INVDESTCOLOR},
    {plat::D3DBLEND_SRCCOLOR, plat::D3DBLEND_ZERO},
    {plat::D3DBLEND_ONE, plat::D3DBLEND_SRCALPHA},
    {-1, -1},
    {-1, -1},
    {plat::D3DBLEND_ONE, plat::D3DBLEND_ZERO},
};
// Both tables are indexed by blend mode 0 to 8, and SetBlendModeStates maps any mode above 8 to 0.
// Each BlendModeD3DTable row holds the destination factor first and the source factor second. A -1
// leaves that render state unsent unless states are forced. A flag of 1 switches alpha blending on
// for untextured draws and keeps the table's factors for textured ones. A flag of 0 lets a texture
// with alpha choose source alpha and inverse source alpha instead.
const uint8_t BlendModeFlagTable[9] = {0, 1, 1, 1, 1, 1, 0, 1, 1};

// Each stage: alpha arg 1, alpha arg 2, alpha op, color arg 1, color arg 2, color op.
#define STAGE_OFF {X, X, OFF, X, X, OFF}
// Stage 0 while a blend graph is selected: its alpha adds the blend texture to the texture factor,
// and its color passes the diffuse color through. When the border range is above 1,
// SetBlendModeStates replaces ADD with the ramp's ADD or SUBTRACT.
#define STAGE_B   {TEX, TFA, ADD, X, DIF, SA2}
// Multiplies the running alpha by the vertex specular alpha and keeps the running color. The
// blend-graph vertex area presets specular to 0xFFFFFFFF, so as preset this alpha counts as 255.
#define STAGE_S   {SPE, CUR, MOD, CUR, X, SA1}
// Multiplies the running alpha by the vertex diffuse alpha. It closes the chain in the
// alpha-modulated blend-graph rows that have texture alpha or an alpha test.
#define STAGE_D   {DIF, CUR, MOD, CUR, X, SA1}
// Indexed as [blend graph selected][color modulated][alpha modulated][variant]. Variant 0 means
// the texture has neither alpha nor an alpha test, 1 means texture alpha, and 2 means an alpha
// test only. The leading count is the number of stages in use. With texture alpha the graph's
// texture sits at stage 2 behind the specular stage; otherwise it sits at stage 1.
const StageSetupRecord StageSetupTable[2][2][2][3] = {
  {  // no blend graph
    {  // texture color as is
      {  // vertex alpha
        {1, {{X, DIF, SA2, TEX, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, X, SA1, TEX, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, X, SA1, TEX, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
      },
      {  // alpha modulated
        {1, {{X, DIF, SA2, TEX, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, DIF, MOD, TEX, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, DIF, MOD, TEX, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
      },
    },
    {  // texture color modulated
      {
        {1, {{X, DIF, SA2, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, X, SA1, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, X, SA1, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
      },
      {
        {1, {{X, DIF, SA2, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, DIF, MOD, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
        {1, {{TEX, DIF, MOD, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF, STAGE_OFF}},
      },
    },
  },
  {  // blend graph at stage 0
    {
      {
        {2, {STAGE_B, {CUR, X, SA1, TEX, X, SA1}, STAGE_OFF, STAGE_OFF}},
        {3, {STAGE_B, STAGE_S, {TEX, CUR, MOD, TEX, X, SA1}, STAGE_OFF}},
        {2, {STAGE_B, {TEX, CUR, MOD, TEX, X, SA1}, STAGE_OFF, STAGE_OFF}},
      },
      {
        {2, {STAGE_B, {DIF, CUR, MOD, TEX, X, SA1}, STAGE_OFF, STAGE_OFF}},
        {4, {STAGE_B, STAGE_S, {TEX, CUR, MOD, TEX, X, SA1}, STAGE_D}},
        {3, {STAGE_B, {TEX, CUR, MOD, TEX, X, SA1}, STAGE_D, STAGE_OFF}},
      },
    },
    {
      {
        {2, {STAGE_B, {CUR, X, SA1, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF}},
        {3, {STAGE_B, STAGE_S, {TEX, CUR, MOD, TEX, DIF, MOD}, STAGE_OFF}},
        {2, {STAGE_B, {TEX, CUR, MOD, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF}},
      },
      {
        {2, {STAGE_B, {DIF, CUR, MOD, TEX, DIF, MOD}, STAGE_OFF, STAGE_OFF}},
        {4, {STAGE_B, STAGE_S, {TEX, CUR, MOD, TEX, DIF, MOD}, STAGE_D}},
        {3, {STAGE_B, {TEX, CUR, MOD, TEX, DIF, MOD}, STAGE_D, STAGE_OFF}},
      },
    },
  },
};

// Untextured draws in blend mode 3 turn the target into 1 - destination.
const StageSetupRecord InvertStageSetup =
    {1, {{X, DIF, SA2, DIF, X, SA1}, STAGE_OFF, STAGE_OFF, STAGE_OFF}};
// Every other untextured draw takes color and alpha from the vertex alone, whatever the last
// textured draw left in the stages. Its arguments are all given, as a new record's are, so that
// the first pass over a new device leaves device and cache agreeing on stages 0 and 1.
const StageSetupRecord UntexturedStageSetup =
    {1, {{DIF, DIF, SA1, DIF, DIF, SA1}, {TEX, DIF, OFF, TEX, DIF, OFF}, STAGE_OFF, STAGE_OFF}};
#undef STAGE_OFF
#undef STAGE_B
#undef STAGE_S
#undef STAGE_D
// clang-format on

void ApplyDrawState3D(const Surface3DData* piece, uint32_t flags) {
    // Works out the states the next draw needs from the draw state, the piece's image and the flag
    // bits, and sends only those that differ from the current device's record. Bit 0x01 makes the
    // image's color key or alpha count. Bit 0x02 keeps bilinear filtering from forcing alpha
    // blending. Bit 0x04 enables the depth states, 0x08 selects Gouraud shading and 0x10
    // perspective. Bits 0x20 and 0x40 force color and alpha modulation.
    const int32_t device = D3D().currentDevice;
    Direct3DDeviceRecord* r = CurrentRecord();
    // Without Direct3D or without a current device, nothing is touched.
    if (r == nullptr) return;
    const DrawStateRecord& ds = DrawState;
    uint32_t colorKey = 0, alpha = 0, alphaTest = 0;
    plat::DirectDrawSurface* texture = nullptr;
    if (piece != nullptr) {
        const ImageDataRecord* image = GetImageDataRecord(piece->image);
        if (image != nullptr) {
            texture = image->surface;
            if (flags & 0x01) {
                // An image with neither an alpha channel nor an alpha test falls back to its color
                // key.
                if (!image->format.alpha && !image->format.alphaTest) {
                    colorKey = 1;
                } else if ((ds.blendMode != kBlendNone && ds.blendMode != 8) ||
                           ((flags & 0x02) == 0 && ds.filterMode == kFilterBilinear)) {
                    // Under any blend mode other than none or 8, or under bilinear filtering
                    // without bit 0x02, an alpha-test image is blended by its alpha instead of
                    // being tested.
                    alpha = 1;
                    alphaTest = 0;
                } else {
                    alpha = image->format.alpha ? 1 : 0;
                    alphaTest = image->format.alphaTest ? 1 : 0;
                }
            }
        }
    }
    // The color is also modulated whenever the packed draw brightness is anything but full white.
    const uint32_t modColor = ((flags & 0x20) || DrawBrightnessPacked() != 0xFFFFFF) ? 1 : 0;
    const uint32_t modAlpha = ((flags & 0x40) || ds.blendMode != kBlendNone) ? 1 : 0;
    const uint32_t shade = (flags & 0x08) ? plat::D3DSHADE_GOURAUD : plat::D3DSHADE_FLAT;
    const uint32_t perspective = (flags & 0x10) ? 1 : 0;
    // Each setter runs only when the record's cached value differs, so repeated draws with the
    // same state send nothing.
    if (perspective != r->perspectiveEnable) SetRenderStatePerspective(device, perspective);
    if (modColor != r->modulateColor) SetTextureStageValueB(device, modColor);
    if (modAlpha != r->modulateAlpha) SetTextureStageValueA(device, modAlpha);
    if (texture != r->texture) SetTexture3D(device, texture);
    if (shade != r->shadeMode) SetRenderStateShadeMode(device, shade);
    const uint32_t mode = static_cast<uint32_t>(ds.blendMode);
    // The stage operations are rebuilt only when the blend mode or the kind of texture alpha
    // changes.
    if (mode != r->blendMode || alpha != r->textureAlpha || alphaTest != r->textureAlphaTest)
        SetTextureStageOps(device, mode, alpha, alphaTest);
    // When the calls above left either dirty flag set on the record, SetBlendModeStates brings the
    // stages up to date before the draw.
    if (r->stagesDirty || r->textureDirty) SetBlendModeStates(device);
    // Sent on every call, with no comparison against the cache at this point.
    SetRenderStateColorKey(device, colorKey);
    // Depth states apply only to draws with bit 0x04. Any other draw turns the depth test off,
    // flushing the batch first so that vertices already queued are drawn with the depth state they
    // were queued under.
    if (flags & 0x04) {
        const uint32_t ze = static_cast<uint32_t>(ds.zBufferUse);
        const uint32_t zw = static_cast<uint32_t>(ds.zWrite);
        const uint32_t zf = static_cast<uint32_t>(ds.zCompareFunction);
        if (ze != r->zEnable) SetRenderStateZEnable(device, ze);
        if (zw != r->zWriteEnable) SetRenderStateZWrite(device, zw);
        if (zf != r->zFunc) SetRenderStateZFunc(device, zf);
    } else if (r->zEnable != 0) {
        FlushVertexBatch(device);
        if (r->device != nullptr) r->device->SetRenderState(plat::D3DRENDERSTATE_ZENABLE, 0);
        r->zEnable = 0;
    }
}

namespace {

// The alpha operations and texture factor that SetBlendModeStates uses for a blend graph whose
// border range is above 1.
struct BorderRamp {
    int16_t stage1AlphaOp;
    int16_t stage0AlphaOp;
    uint32_t factor;
};

// A range up to 64 selects 4x modulation at stage 1, up to 128 selects 2x, and anything larger
// selects 1x. For example, range 64 with param 0 gives v = 1280, which is at least t = 1024, so
// the op is ADD and alpha = 256*64/256 = 64, giving factor 0x40FFFFFF. Range 64 with param 128
// gives v = 638, so the op is SUBTRACT and alpha = 255 - 158 = 97.
BorderRamp ComputeBorderRamp(int32_t param, int32_t range) {
    int32_t s, t, gain;
    int16_t op;
    if (range <= 64) {
        s = 1280, t = 1024, gain = 64, op = plat::D3DTOP_MODULATE4X;
    } else if (range <= 128) {
        s = 768, t = 512, gain = 128, op = plat::D3DTOP_MODULATE2X;
    } else {
        s = 512, t = 256, gain = 255, op = plat::D3DTOP_MODULATE;
    }
    // v falls linearly from s at param 0 to 0 at param 255.
    const int32_t v = s - (param * s) / 255;
    BorderRamp ramp{op, 0, 0};
    int32_t alpha;
    // Above the threshold the factor's alpha is added to the blend texture's alpha; below it, it
    // is subtracted.
    if (v >= t) {
        ramp.stage0AlphaOp = plat::D3DTOP_ADD;
        alpha = ((v - t) * gain) / 256;
    } else {
        ramp.stage0AlphaOp = plat::D3DTOP_SUBTRACT;
        alpha = 255 - (v * 255) / t;
    }
    // The factor's color is always white, and only its top byte carries the computed alpha.
    ramp.factor = (static_cast<uint32_t>(alpha) << 24) | 0xFFFFFFu;
    return ramp;
}

// Sends a render state when forced or changed, and caches it.
void SendState(Direct3DDeviceRecord* r, plat::DWORD state, uint32_t value, uint32_t* cached) {
    // Forcing sends the state even when the cache already holds the value. This is what brings a
    // new device into agreement with its record.
    if (r->forceStates == 0 && *cached == value) return;
    // The cache is updated even without a device, so the record still describes the wanted state.
    if (r->device != nullptr) r->device->SetRenderState(state, value);
    *cached = value;
}

}  // namespace

// Builds the blend factors, alpha test, texture factor, vertex kind and up to four texture stages
// for the record's current texture, blend graph and blend mode. It sends only the values that
// differ from the cache, or all of them while forcing. Returns -1 when the record is not ready or
// nothing is dirty or forced, and 0 otherwise.
int SetBlendModeStates(int32_t device) {
    Direct3DDeviceRecord* r = ReadyRecord(device);
    if (r == nullptr) return -1;
    if (r->forceStates == 0 && r->stagesDirty == 0 && r->textureDirty == 0) return -1;

    // When only the texture changed, only the texture is rebound. Without a blend graph it goes to
    // stage 0; with one it goes to stage 2 if the texture has alpha, else stage 1, matching the
    // table layout.
    if (r->forceStates == 0 && r->stagesDirty == 0 && r->textureDirty == 1) {
        const int stage = r->blendTexture == nullptr ? 0 : r->textureAlpha == 1 ? 2 : 1;
        if (r->device != nullptr)
            r->device->SetTexture(static_cast<plat::DWORD>(stage), r->texture);
        r->stage[stage].texture = r->texture;
        r->textureDirty = 0;
        return 0;
    }

    r->stagesDirty = 0;
    r->textureDirty = 0;
    // An out-of-range mode is treated as mode 0, whose factors are both -1 and so are left as the
    // device has them.
    const uint32_t mode = r->blendMode < 9 ? r->blendMode : 0;
    int32_t destBlend = BlendModeD3DTable[mode][0];
    int32_t srcBlend = BlendModeD3DTable[mode][1];
    const uint32_t blendFlag = BlendModeFlagTable[mode];
    plat::DirectDrawSurface* textures[4] = {nullptr, nullptr, nullptr, nullptr};
    // Variant 0 means neither alpha nor an alpha test, 1 means texture alpha (which wins when both
    // flags are set), and 2 means an alpha test only.
    const int variant = (r->textureAlpha == 0 && r->textureAlphaTest == 0) ? 0
                        : r->textureAlpha != 0                             ? 1
                                                                           : 2;
    StageSetupRecord stages;
    uint32_t alphaTest = 0, alphaRef = r->alphaRef, alphaFunc = r->alphaFunc;
    uint32_t alphaBlend = 0, factor = r->textureFactor;
    // Untextured draws use vertex area 0, and blend mode 3 uses the inverting setup.
    if (r->texture == nullptr) {
        r->discardBatch = 0;
        r->batchKind = 0;
        stages = r->blendMode == kBlendSubtract ? InvertStageSetup : UntexturedStageSetup;
        alphaBlend = blendFlag;
    } else if (r->blendTexture == nullptr) {
        r->discardBatch = 0;
        r->batchKind = 1;
        // Textured draws without a blend graph use vertex area 1 and the first half of the table.
        stages = StageSetupTable[0][r->modulateColor ? 1 : 0][r->modulateAlpha ? 1 : 0][variant];
        textures[0] = r->texture;
        // A white texture factor leaves the texture untouched.
        factor = 0xFFFFFFFFu;
        // Alpha-test images pass only texels whose alpha is above 0x80.
        if (r->textureAlphaTest == 1) {
            alphaTest = 1;
            alphaRef = 0x80;
            alphaFunc = plat::D3DCMP_GREATER;
        } else if (r->textureAlpha == 1 && blendFlag == 0) {
            destBlend = plat::D3DBLEND_INVSRCALPHA;
            srcBlend = plat::D3DBLEND_SRCALPHA;
        }
        alphaBlend = (r->textureAlpha == 1 || blendFlag == 1) ? 1 : 0;
    } else {
        // Blend-graph draws use vertex area 2, whose vertices carry the specular color that the
        // specular stage reads.
        r->batchKind = 2;
        stages = StageSetupTable[1][r->modulateColor ? 1 : 0][r->modulateAlpha ? 1 : 0][variant];
        if (blendFlag == 0) {
            destBlend = plat::D3DBLEND_INVSRCALPHA;
            srcBlend = plat::D3DBLEND_SRCALPHA;
        }
        r->discardBatch = r->blendBorderParam == 255 ? 1 : 0;
        textures[0] = r->blendTexture;
        textures[r->textureAlpha == 1 ? 2 : 1] = r->texture;
        // Border ranges 0 and 1 give a hard edge: an alpha test keeps texels at or above the
        // border param. A param of 0 would pass every texel, so it is raised to 1 when the image
        // has alpha or an alpha test. The factor's alpha of 0 leaves stage 0 with the blend
        // texture's alpha alone.
        if (r->blendBorderRange == 0 || r->blendBorderRange == 1) {
            alphaTest = 1;
            alphaFunc = plat::D3DCMP_GREATEREQUAL;
            alphaRef = static_cast<uint32_t>(r->blendBorderParam);
            if (alphaRef == 0 && (r->textureAlpha || r->textureAlphaTest)) alphaRef = 1;
            alphaBlend = 0;
            factor = 0x00FFFFFF;
        } else {
            alphaBlend = 1;
            const BorderRamp ramp = ComputeBorderRamp(r->blendBorderParam, r->blendBorderRange);
            stages.stage[0][2] = ramp.stage0AlphaOp;
            stages.stage[1][2] = ramp.stage1AlphaOp;
            factor = ramp.factor;
        }
    }
    // The batch restarts at the beginning of the vertex area for the chosen kind.
    r->batchWritePtr = r->vertexArea[r->batchKind];

    // When the number of stages in use changes, SetTextureFilter runs with forcing on so that its
    // states are sent regardless of the cache, and the earlier forcing setting is then restored.
    if (stages.count != r->stageCount) {
        r->stageCount = stages.count;
        const uint32_t force = r->forceStates;
        r->forceStates = 1;
        SetTextureFilter(device, r->filterMode);
        r->forceStates = force;
    }
    // One stage beyond the count is programmed, capped at four. For example, a count of 1 programs
    // stages 0 and 1, so stage 1 receives the table's disable; a count of 4 programs stages 0 to
    // 3.
    const uint32_t programmed = stages.count + 1 > 4 ? 4 : stages.count + 1;

    SendState(r, plat::D3DRENDERSTATE_ALPHAFUNC, alphaFunc, &r->alphaFunc);
    SendState(r, plat::D3DRENDERSTATE_ALPHAREF, alphaRef, &r->alphaRef);
    SendState(r, plat::D3DRENDERSTATE_ALPHATESTENABLE, alphaTest, &r->alphaTestEnable);
    SendState(r, plat::D3DRENDERSTATE_ALPHABLENDENABLE, alphaBlend, &r->alphaBlendEnable);
    SendState(r, plat::D3DRENDERSTATE_TEXTUREFACTOR, factor, &r->textureFactor);
    // A -1 factor is skipped, except while forcing, when the cached value is sent again.
    if (srcBlend != -1 || r->forceStates) {
        SendState(r, plat::D3DRENDERSTATE_SRCBLEND,
                  srcBlend != -1 ? static_cast<uint32_t>(srcBlend) : r->srcBlend, &r->srcBlend);
    }
    if (destBlend != -1 || r->forceStates) {
        SendState(r, plat::D3DRENDERSTATE_DESTBLEND,
                  destBlend != -1 ? static_cast<uint32_t>(destBlend) : r->destBlend, &r->destBlend);
    }

    static constexpr plat::DWORD kStateOf[6] = {plat::D3DTSS_ALPHAARG1, plat::D3DTSS_ALPHAARG2,
                                                plat::D3DTSS_ALPHAOP,   plat::D3DTSS_COLORARG1,
                                                plat::D3DTSS_COLORARG2, plat::D3DTSS_COLOROP};
    // Per channel the operation goes first, then argument 1, then argument 2, alpha before color.
    static constexpr int kSendOrder[6] = {2, 0, 1, 5, 3, 4};  // op, arg 1, arg 2 per channel
    for (uint32_t i = 0; i < programmed; ++i) {
        // From stage 2 on, the loop stops once the previous stage's alpha operation is disable,
        // leaving later stages as the device has them.
        if (i >= 2 && stages.stage[i - 1][2] == plat::D3DTOP_DISABLE) break;
        StageState& cached = r->stage[i];
        // Every programmed stage gets its texture slot, which is null where the setup needs none.
        if (r->forceStates || cached.texture != textures[i]) {
            if (r->device != nullptr) r->device->SetTexture(i, textures[i]);
            cached.texture = textures[i];
        }
        int16_t* fields[6] = {&cached.alphaArg1, &cached.alphaArg2, &cached.alphaOp,
                              &cached.colorArg1, &cached.colorArg2, &cached.colorOp};
        for (int k : kSendOrder) {
            const int16_t value = stages.stage[i][k];
            // Fields marked X in the tables are never sent.
            if (value == -1) continue;
            if (r->forceStates == 0 && *fields[k] == value) continue;
            if (r->device != nullptr) {
                r->device->SetTextureStageState(i, kStateOf[k], static_cast<plat::DWORD>(value));
            }
            *fields[k] = value;
        }
    }
    return 0;
}

// Gives the target device the source device's blend mode, texture alpha kind, filter and texture,
// then builds its stages. Depth, shade and perspective states are not copied. Returns -1 unless
// both records are ready.
int CopyDrawStates3D(int32_t from, int32_t to) {
    const Direct3DDeviceRecord* source = ReadyRecord(from);
    if (source == nullptr || ReadyRecord(to) == nullptr) return -1;
    SetTextureStageOps(to, source->blendMode, source->textureAlpha, source->textureAlphaTest);
    SetTextureFilter(to, source->filterMode);
    SetTexture3D(to, source->texture);
    SetBlendModeStates(to);
    return 0;
}

}  // namespace tessra
