// Blend modes and texture stages: the 24 stage records as the device receives them, the
// border ramp, the alpha variants, the blend graph and the untextured states.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "engine/d3d/d3d_test_support.h"
#include "engine/graph/draw_state.h"
#include "platform/testing.h"

namespace tessra {
namespace {

// Drives SetBlendModeStates and ApplyDrawState3D on a 16-bit Direct3D set-up and reads back what
// the recorded device holds. SetUp starts the screens and Direct3D, then builds two 32x32 texture
// graphs: one is the drawn image and the other the blend texture. SurfaceOf and Piece look up a
// graph's first texture piece and its surface. Most tests write fields of the current device
// record, mark stages dirty or forced, call SetBlendModeStates and compare stage and render states
// through Stage and Render. Tests that change the global DrawState set it back at their end,
// because later tests share it.
class BlendTest : public D3DFixture {
protected:
    void SetUp() override {
        D3DFixture::SetUp();
        StartDirect3D(16);
        image_ = NewTextureGraph(32, 32, 16);
        blend_ = NewTextureGraph(32, 32, 16);
        ASSERT_TRUE(image_ && blend_);
    }
    plat::DirectDrawSurface* SurfaceOf(GraphRecord* g) {
        return GetImageDataRecord(Piece(g)->image)->surface;
    }
    Surface3DData* Piece(GraphRecord* g) {
        return Surface3DEntries().Find(static_cast<int32_t>(g->pieces[0]), kTextureHandleKind);
    }
    // Reads the device's current value, not the record's cache, so the checks see what actually
    // reached the device; a read that leaves v untouched gives 0.
    plat::DWORD Stage(int stage, plat::DWORD state) {
        plat::DWORD v = 0;
        GetDirect3DDevice()->GetTextureStageState(static_cast<plat::DWORD>(stage), state, &v);
        return v;
    }
    plat::DWORD Render(plat::DWORD state) {
        plat::DWORD v = 0;
        GetDirect3DDevice()->GetRenderState(state, &v);
        return v;
    }
    GraphRecord* image_ = nullptr;
    GraphRecord* blend_ = nullptr;
};

// "OP(A,B)" with the names of the stage tables; "-" for an argument left alone.
struct Op {
    // op is the operation and a1, a2 its two arguments; -1 marks an argument the test does not
    // check.
    int op, a1, a2;
};
Op ParseOp(const std::string& text) {
    // Operation and argument names share one map, so a number means an op or an argument only by
    // its position; names.at throws on any unlisted name, which makes a misspelt kRows entry fail
    // the test.
    static const std::map<std::string, int> names = {
        {"DISABLE", 1}, {"SELECTARG1", 2}, {"SELECTARG2", 3}, {"MODULATE", 4},
        {"ADD", 7},     {"DIFFUSE", 0},    {"CURRENT", 1},    {"TEXTURE", 2},
        {"TFACTOR", 3}, {"SPECULAR", 4},   {"-", -1}};
    // The text must hold '(', ',' and ')' in that order. Example: "MODULATE(TEXTURE,DIFFUSE)"
    // gives open 8, comma 16 and close 24, so the substrings are "MODULATE", "TEXTURE" and
    // "DIFFUSE", giving op 4, a1 2 and a2 0.
    const size_t open = text.find('('), comma = text.find(','), close = text.find(')');
    return Op{names.at(text.substr(0, open)), names.at(text.substr(open + 1, comma - open - 1)),
              names.at(text.substr(comma + 1, close - comma - 1))};
}

struct StageRow {
    // blendTex, modColor and modAlpha are 0 or 1; variant 0 is plain, 1 texture alpha and 2 alpha
    // test (set in the loop); count is the stage count the device record must report.
    int blendTex, modColor, modAlpha, variant, count;
    // Per stage "alpha op; color op", the blend graph's stage and the two others by letter.
    std::vector<std::string> stages;
};

// S is a stage modulating SPECULAR with CURRENT and D one modulating DIFFUSE with CURRENT; any
// text other than the three letters is already a full stage and passes through unchanged.
std::string Expand(const std::string& s) {
    if (s == "B") return "ADD(TEXTURE,TFACTOR);SELECTARG2(-,DIFFUSE)";
    if (s == "S") return "MODULATE(SPECULAR,CURRENT);SELECTARG1(CURRENT,-)";
    if (s == "D") return "MODULATE(DIFFUSE,CURRENT);SELECTARG1(CURRENT,-)";
    return s;
}

// clang-format off
const StageRow kRows[] = {
    {0,0,0,0,1,{"SELECTARG2(-,DIFFUSE);SELECTARG1(TEXTURE,-)"}},
    {0,0,0,1,1,{"SELECTARG1(TEXTURE,-);SELECTARG1(TEXTURE,-)"}},
    {0,0,0,2,1,{"SELECTARG1(TEXTURE,-);SELECTARG1(TEXTURE,-)"}},
    {0,0,1,0,1,{"SELECTARG2(-,DIFFUSE);SELECTARG1(TEXTURE,-)"}},
    {0,0,1,1,1,{"MODULATE(TEXTURE,DIFFUSE);SELECTARG1(TEXTURE,-)"}},
    {0,0,1,2,1,{"MODULATE(TEXTURE,DIFFUSE);SELECTARG1(TEXTURE,-)"}},
    {0,1,0,0,1,{"SELECTARG2(-,DIFFUSE);MODULATE(TEXTURE,DIFFUSE)"}},
    {0,1,0,1,1,{"SELECTARG1(TEXTURE,-);MODULATE(TEXTURE,DIFFUSE)"}},
    {0,1,0,2,1,{"SELECTARG1(TEXTURE,-);MODULATE(TEXTURE,DIFFUSE)"}},
    {0,1,1,0,1,{"SELECTARG2(-,DIFFUSE);MODULATE(TEXTURE,DIFFUSE)"}},
    {0,1,1,1,1,{"MODULATE(TEXTURE,DIFFUSE);MODULATE(TEXTURE,DIFFUSE)"}},
    {0,1,1,2,1,{"MODULATE(TEXTURE,DIFFUSE);MODULATE(TEXTURE,DIFFUSE)"}},
    {1,0,0,0,2,{"B","SELECTARG1(CURRENT,-);SELECTARG1(TEXTURE,-)"}},
    {1,0,0,1,3,{"B","S","MODULATE(TEXTURE,CURRENT);SELECTARG1(TEXTURE,-)"}},
    {1,0,0,2,2,{"B","MODULATE(TEXTURE,CURRENT);SELECTARG1(TEXTURE,-)"}},
    {1,0,1,0,2,{"B","MODULATE(DIFFUSE,CURRENT);SELECTARG1(TEXTURE,-)"}},
    {1,0,1,1,4,{"B","S","MODULATE(TEXTURE,CURRENT);SELECTARG1(TEXTURE,-)","D"}},
    {1,0,1,2,3,{"B","MODULATE(TEXTURE,CURRENT);SELECTARG1(TEXTURE,-)","D"}},
    {1,1,0,0,2,{"B","SELECTARG1(CURRENT,-);MODULATE(TEXTURE,DIFFUSE)"}},
    {1,1,0,1,3,{"B","S","MODULATE(TEXTURE,CURRENT);MODULATE(TEXTURE,DIFFUSE)"}},
    {1,1,0,2,2,{"B","MODULATE(TEXTURE,CURRENT);MODULATE(TEXTURE,DIFFUSE)"}},
    {1,1,1,0,2,{"B","MODULATE(DIFFUSE,CURRENT);MODULATE(TEXTURE,DIFFUSE)"}},
    {1,1,1,1,4,{"B","S","MODULATE(TEXTURE,CURRENT);MODULATE(TEXTURE,DIFFUSE)","D"}},
    {1,1,1,2,3,{"B","MODULATE(TEXTURE,CURRENT);MODULATE(TEXTURE,DIFFUSE)","D"}},
};
// clang-format on

TEST_F(BlendTest, AllTwentyFourStageRecordsReachTheDevice) {
    Direct3DDeviceRecord* r = Record();
    for (const StageRow& row : kRows) {
        // The trace prints the four row keys run together, such as 1011 for blend texture, no
        // colour modulation, alpha modulation and texture alpha.
        SCOPED_TRACE(::testing::Message()
                     << row.blendTex << row.modColor << row.modAlpha << row.variant);
        r->texture = SurfaceOf(image_);
        r->blendTexture = row.blendTex ? SurfaceOf(blend_) : nullptr;
        // Parameter 0 and range 200 fix the ramp: BorderRampRows expects alpha ops 7 and 4 in
        // stages 0 and 1 for exactly these values, which is why the loop overwrites those two
        // alpha ops for blend rows.
        r->blendBorderParam = 0;
        r->blendBorderRange = 200;
        r->modulateColor = static_cast<uint32_t>(row.modColor);
        r->modulateAlpha = static_cast<uint32_t>(row.modAlpha);
        r->textureAlpha = row.variant == 1;
        r->textureAlphaTest = row.variant == 2;
        r->blendMode = 1;
        // Set only around the call and cleared right after, so it affects this call alone.
        r->forceStates = 1;
        ASSERT_EQ(SetBlendModeStates(Dev()), 0);
        r->forceStates = 0;
        EXPECT_EQ(r->stageCount, static_cast<uint32_t>(row.count));
        // Kind 2 with a blend texture and 1 without; the untextured kind 0 is checked in a later
        // test.
        EXPECT_EQ(r->batchKind, row.blendTex ? 2u : 1u);
        ASSERT_EQ(row.stages.size(), static_cast<size_t>(row.count));
        for (int i = 0; i < row.count; ++i) {
            std::string text = Expand(row.stages[i]);
            const size_t semi = text.find(';');
            // Text before ';' is the alpha op and text after it the colour op. Example: "B"
            // expands so that alpha is ADD(TEXTURE,TFACTOR), op 7 with args 2 and 3, and colour is
            // SELECTARG2(-,DIFFUSE), op 3 with only arg2 0 checked.
            Op alpha = ParseOp(text.substr(0, semi)), color = ParseOp(text.substr(semi + 1));
            if (row.blendTex && i == 0) alpha.op = 7;  // the ramp of a range above 1 keeps ADD
            if (row.blendTex && i == 1) alpha.op = 4;  // ...and MODULATE for ranges above 128
            EXPECT_EQ(Stage(i, plat::D3DTSS_ALPHAOP), static_cast<plat::DWORD>(alpha.op)) << i;
            EXPECT_EQ(Stage(i, plat::D3DTSS_COLOROP), static_cast<plat::DWORD>(color.op)) << i;
            if (alpha.a1 >= 0) {
                EXPECT_EQ(Stage(i, plat::D3DTSS_ALPHAARG1), plat::DWORD(alpha.a1));
            }
            if (alpha.a2 >= 0) {
                EXPECT_EQ(Stage(i, plat::D3DTSS_ALPHAARG2), plat::DWORD(alpha.a2));
            }
            if (color.a1 >= 0) {
                EXPECT_EQ(Stage(i, plat::D3DTSS_COLORARG1), plat::DWORD(color.a1));
            }
            if (color.a2 >= 0) {
                EXPECT_EQ(Stage(i, plat::D3DTSS_COLORARG2), plat::DWORD(color.a2));
            }
        }
        // The stage just past the chain must be disabled for both alpha and colour; at count 4
        // there is no such stage left to check.
        if (row.count < 4) {
            EXPECT_EQ(Stage(row.count, plat::D3DTSS_ALPHAOP), plat::D3DTOP_DISABLE);
            EXPECT_EQ(Stage(row.count, plat::D3DTSS_COLOROP), plat::D3DTOP_DISABLE);
        }
    }
}

// The rows pin stage 0 alpha op to 7 for parameter 0 and to 10 otherwise, and stage 1 to 6 for
// ranges up to 64, 5 for 65 to 128 and 4 above. The texture factor keeps white RGB with the case's
// alpha in its top byte: parameter 100 over range 64 gives 62, so 0x3EFFFFFF.
TEST_F(BlendTest, BorderRampRows) {
    struct Case {
        int param, range;
        int stage0, stage1;
        uint32_t factorAlpha;
    };
    const Case cases[] = {
        {0, 64, 7, 6, 64},   {255, 64, 10, 6, 255}, {100, 64, 10, 6, 62},
        {0, 2, 7, 6, 64},    {0, 128, 7, 5, 128},   {255, 65, 10, 5, 255},
        {0, 200, 7, 4, 255}, {128, 200, 10, 4, 1},  {255, 129, 10, 4, 255},
    };
    Direct3DDeviceRecord* r = Record();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.param << " " << c.range);
        r->texture = SurfaceOf(image_);
        r->blendTexture = SurfaceOf(blend_);
        r->blendBorderParam = c.param;
        r->blendBorderRange = c.range;
        r->textureAlpha = r->textureAlphaTest = 0;
        // Here the change must be noticed through the dirty flag rather than forced.
        r->stagesDirty = 1;
        ASSERT_EQ(SetBlendModeStates(Dev()), 0);
        EXPECT_EQ(Stage(0, plat::D3DTSS_ALPHAOP), static_cast<plat::DWORD>(c.stage0));
        EXPECT_EQ(Stage(1, plat::D3DTSS_ALPHAOP), static_cast<plat::DWORD>(c.stage1));
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_TEXTUREFACTOR), (c.factorAlpha << 24) | 0xFFFFFFu);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHABLENDENABLE), 1u);
        // Only parameter 255 marks the batch to be discarded.
        EXPECT_EQ(r->discardBatch, c.param == 255 ? 1u : 0u);
    }
}

// A range of 0 or 1 turns the blend into a GREATEREQUAL alpha test with blending off and a factor
// alpha of 0. The reference equals the parameter, as 90 gives 90, except that parameter 0 with
// texture alpha gives 1 rather than 0.
TEST_F(BlendTest, BlendGraphWithRangeZeroOrOneIsAnAlphaTest) {
    struct Case {
        int param, range;
        uint32_t alpha;
        uint32_t ref;
    };
    const Case cases[] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {0, 1, 0, 0}, {90, 1, 1, 90}};
    Direct3DDeviceRecord* r = Record();
    for (const Case& c : cases) {
        r->texture = SurfaceOf(image_);
        r->blendTexture = SurfaceOf(blend_);
        r->blendBorderParam = c.param;
        r->blendBorderRange = c.range;
        r->textureAlpha = c.alpha;
        r->stagesDirty = 1;
        ASSERT_EQ(SetBlendModeStates(Dev()), 0);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHATESTENABLE), 1u);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHAFUNC), plat::D3DCMP_GREATEREQUAL);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHAREF), c.ref);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHABLENDENABLE), 0u);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_TEXTUREFACTOR), 0x00FFFFFFu);
    }
}

// After a draw state is applied nothing is dirty, so SetBlendModeStates returns -1, and applying
// the same draw state again sends no device call at all.
TEST_F(BlendTest, RepeatedCallSendsNothing) {
    ApplyDrawState3D(Piece(image_), 0x01);
    TakeCalls();
    EXPECT_EQ(SetBlendModeStates(Dev()), -1);
    ApplyDrawState3D(Piece(image_), 0x01);
    EXPECT_TRUE(TakeCalls().empty());
}

// In mode 0 an alpha-test image keeps its alpha test with blending off. Linear filtering turns it
// into texture alpha with blending on, unless flag 0x02 is also passed. Blend mode 2 does the same
// and changes only the destination factor. Flags 0 drop the colour key and texture alpha, yet
// blending stays on.
TEST_F(BlendTest, DrawStateChoosesKeyAlphaAndBlendFactors) {
    struct Case {
        const char* name;
        uint8_t alpha, alphaTest;
        int blendMode, filter;
        uint32_t flags;
        uint32_t colorKey, textureAlpha, textureAlphaTest, alphaBlend, src, dest;
    };
    // clang-format off
    const Case cases[] = {
        {"opaque keyed",                 0, 0, 0, 0, 0x01, 1, 0, 0, 0, 0, 0},
        {"alpha channel, mode 0",        1, 0, 0, 0, 0x01, 0, 1, 0, 1, 5, 6},
        {"alpha test, mode 0",           0, 1, 0, 0, 0x01, 0, 0, 1, 0, 5, 6},
        {"alpha test, linear",           0, 1, 0, 1, 0x01, 0, 1, 0, 1, 5, 6},
        {"alpha test, linear, kept",     0, 1, 0, 1, 0x03, 0, 0, 1, 0, 5, 6},
        {"alpha test, add",              0, 1, 2, 0, 0x01, 0, 1, 0, 1, 5, 2},
        {"not transparent",              1, 0, 1, 0, 0x00, 0, 0, 0, 1, 5, 6},
    };
    // clang-format on
    Direct3DDeviceRecord* r = Record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDataRecord* img = GetImageDataRecord(Piece(image_)->image);
        img->format.alpha = c.alpha;
        img->format.alphaTest = c.alphaTest;
        DrawState.blendMode = c.blendMode;
        DrawState.filterMode = c.filter;
        ApplyDrawState3D(Piece(image_), c.flags);
        EXPECT_EQ(r->colorKeyEnable, c.colorKey);
        EXPECT_EQ(r->textureAlpha, c.textureAlpha);
        EXPECT_EQ(r->textureAlphaTest, c.textureAlphaTest);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHABLENDENABLE), c.alphaBlend);
        // The device's alpha-test state follows the record's textureAlphaTest in every row, so one
        // expected column serves both.
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_ALPHATESTENABLE), c.textureAlphaTest);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_SRCBLEND), c.src);
        EXPECT_EQ(Render(plat::D3DRENDERSTATE_DESTBLEND), c.dest);
    }
    // DrawState is global, so the modes go back to 0 for the tests that follow.
    DrawState.blendMode = 0;
    DrawState.filterMode = 0;
}

TEST_F(BlendTest, UntexturedDrawsTakeTheVertexColorWhateverCameBefore) {
    Direct3DDeviceRecord* r = Record();
    // A textured draw with modulation leaves TEXTURE in stage 0.
    DrawState.brightness[0] = 10;
    ApplyDrawState3D(Piece(image_), 0x01);
    EXPECT_EQ(Stage(0, plat::D3DTSS_COLORARG1), plat::D3DTA_TEXTURE);
    // A null piece with flags 0 takes the untextured path whatever the textured draw left: batch
    // kind 0, stage 0 selecting DIFFUSE for colour and alpha, stage 1 disabled and no texture
    // bound in stage 0.
    ApplyDrawState3D(nullptr, 0);
    EXPECT_EQ(r->batchKind, 0u);
    EXPECT_EQ(Stage(0, plat::D3DTSS_COLOROP), plat::D3DTOP_SELECTARG1);
    EXPECT_EQ(Stage(0, plat::D3DTSS_COLORARG1), plat::D3DTA_DIFFUSE);
    EXPECT_EQ(Stage(0, plat::D3DTSS_ALPHAOP), plat::D3DTOP_SELECTARG1);
    EXPECT_EQ(Stage(0, plat::D3DTSS_ALPHAARG1), plat::D3DTA_DIFFUSE);
    EXPECT_EQ(Stage(1, plat::D3DTSS_COLOROP), plat::D3DTOP_DISABLE);
    EXPECT_EQ(r->stage[0].texture, nullptr);
    // Blend mode 3 inverts: color from the vertex, alpha from the vertex as second argument.
    DrawState.blendMode = 3;
    DrawState.blendParam = 255;
    ApplyDrawState3D(nullptr, 0);
    EXPECT_EQ(Stage(0, plat::D3DTSS_ALPHAOP), plat::D3DTOP_SELECTARG2);
    EXPECT_EQ(Stage(0, plat::D3DTSS_ALPHAARG2), plat::D3DTA_DIFFUSE);
    EXPECT_EQ(Stage(0, plat::D3DTSS_COLOROP), plat::D3DTOP_SELECTARG1);
    EXPECT_EQ(Render(plat::D3DRENDERSTATE_SRCBLEND), plat::D3DBLEND_INVDESTCOLOR);
    EXPECT_EQ(Render(plat::D3DRENDERSTATE_DESTBLEND), plat::D3DBLEND_ZERO);
    // Restores the global draw state, brightness included, for later tests.
    DrawState.blendMode = 0;
    DrawState.blendParam = 0;
    DrawState.brightness[0] = 255;
}

// Filter 1 is set while one stage is in use. The blend texture, range 100 and texture alpha then
// raise the chain to three stages, as in the 1001 row of kRows, and each of stages 0 to 2 receives
// states 16 and 17 with value 2, in stage order.
TEST_F(BlendTest, MoreStagesResendTheFilterToEach) {
    Direct3DDeviceRecord* r = Record();
    SetTextureFilter(Dev(), 1);
    r->texture = SurfaceOf(image_);
    r->stagesDirty = 1;
    SetBlendModeStates(Dev());
    ASSERT_EQ(r->stageCount, 1u);
    TakeCalls();
    r->blendTexture = SurfaceOf(blend_);
    r->blendBorderRange = 100;
    r->textureAlpha = 1;
    r->stagesDirty = 1;
    SetBlendModeStates(Dev());
    EXPECT_EQ(r->stageCount, 3u);
    std::vector<std::string> filters;
    for (const std::string& c : TakeCalls()) {
        // Keeps only the calls whose state number is 16 or 17.
        if (c.find(", 16, ") != std::string::npos || c.find(", 17, ") != std::string::npos)
            filters.push_back(c);
    }
    EXPECT_EQ(JoinLines(filters),
              "SetTextureStageState(0, 16, 2)\nSetTextureStageState(0, 17, 2)\n"
              "SetTextureStageState(1, 16, 2)\nSetTextureStageState(1, 17, 2)\n"
              "SetTextureStageState(2, 16, 2)\nSetTextureStageState(2, 17, 2)\n");
    // The blend texture goes to stage 0 and the image to stage 2; stage 1, the SPECULAR stage,
    // binds no texture.
    EXPECT_EQ(r->stage[0].texture, SurfaceOf(blend_));
    EXPECT_EQ(r->stage[2].texture, SurfaceOf(image_));
    EXPECT_EQ(r->stage[1].texture, nullptr);
}

// Switching to another graph of the same size and format changes only the bound texture, so the
// single call is SetTexture on stage 0; the call log prints it as the surface's size and depth.
TEST_F(BlendTest, TextureOnlyChangeBindsJustTheTexture) {
    Direct3DDeviceRecord* r = Record();
    ApplyDrawState3D(Piece(image_), 0x01);
    TakeCalls();
    ApplyDrawState3D(Piece(blend_), 0x01);
    EXPECT_EQ(JoinLines(TakeCalls()), "SetTexture(0, 32x32x16)\n");
    EXPECT_EQ(r->stage[0].texture, SurfaceOf(blend_));
}

}  // namespace
}  // namespace tessra
