// The draw state: its defaults, setters that ignore unchanged values, clamping, and the vertex
// color that follows blend mode and brightness; starting and stopping the graphics core.
#include "engine/graph/draw_state.h"

#include <gtest/gtest.h>

#include "engine/d3d/d3d.h"
#include "engine/display/display.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/graphics/draw_front.h"
#include "engine/graphics/graph_management.h"

namespace tessra {
namespace {

// Saves the global image-data context before each test and restores it afterwards, so screen sizes
// and bit depths set by one test do not leak into the next. SetUp also resets the draw state from
// the context as it stood.
class DrawStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = GetImageDataContext();
        ResetDrawState();
    }
    void TearDown() override {
        // The graphics core is stopped before the context is restored, since the last test starts
        // it and leaves graphs in the table.
        ShutdownGraphicsManagement();
        GetImageDataContext() = saved_;
    }
    ImageDataContext saved_{};
};

// Reset reads the screen size at the time it runs. Setting 800 x 600 first makes the draw area and
// target width follow it, and the add blend mode set beforehand checks that reset overwrites it
// with none.
TEST_F(DrawStateTest, DefaultsFollowTheScreen) {
    GetImageDataContext().screenWidth = 800;
    GetImageDataContext().screenHeight = 600;
    DrawState.blendMode = kBlendAdd;
    ResetDrawState();
    EXPECT_EQ(DrawState.drawTarget, kFrontScreen);
    EXPECT_EQ(DrawState.DrawArea.right, 800);
    EXPECT_EQ(DrawState.DrawArea.bottom, 600);
    EXPECT_EQ(DrawState.targetWidth, 800);
    EXPECT_EQ(DrawState.blendMode, kBlendNone);
    EXPECT_EQ(DrawState.blendGraph, -1);
    // Full brightness packs to 0xFFFFFF, and with no blend the diffuse color carries alpha 0xFF,
    // giving 0xFFFFFFFF.
    EXPECT_EQ(DrawBrightnessPacked(), 0xFFFFFFu);
    EXPECT_EQ(DrawState.zCompareFunction, 4);
    EXPECT_FLOAT_EQ(DrawState.vertexDepth2D, 0.2f);
    EXPECT_EQ(DrawState.use3D, 1);
    EXPECT_EQ(DrawState.alphaTestDefault, 1);
    EXPECT_EQ(DrawState.maskEnabled, 1);
    EXPECT_EQ(GetDrawDiffuseColor(), 0xFFFFFFFFu);
    int w = 0, h = 0, bits = 0;
    // With a screen width of 0 and working bits of 0, the query falls back to reporting 640 and
    // 16.
    GetImageDataContext().screenWidth = 0;
    GetImageDataContext().workingColorBits = 0;
    GetScreenSizeAndBits(&w, &h, &bits);
    EXPECT_EQ(w, 640);  // unset
    EXPECT_EQ(bits, 16);
}

// Each case stores a mode and a parameter. The parameter is clamped to 0..255, and the top byte of
// the diffuse color follows it only for the alpha and add modes. For example, alpha with 300
// clamps to 255 and gives 0xFF, alpha with -5 gives 0x00FFFFFF, add with 128 gives 0x80FFFFFF, and
// none with 128 stays 0xFFFFFFFF.
TEST_F(DrawStateTest, BlendModeClampsAndUnchangedValuesLeaveTheVertexColor) {
    struct Case {
        int mode, param, wantParam;
        uint32_t wantDiffuse;
    } cases[] = {
        {kBlendAlpha, 300, 255, 0xFFFFFFFF},
        {kBlendAlpha, -5, 0, 0x00FFFFFF},
        {kBlendAdd, 128, 128, 0x80FFFFFF},
        {kBlendNone, 128, 128, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoreBlendModeAndParam(c.mode, c.param), 0);
        EXPECT_EQ(DrawState.blendParam, c.wantParam);
        EXPECT_EQ(GetDrawDiffuseColor(), c.wantDiffuse) << c.mode << "," << c.param;
    }
    // The same values again: nothing changes, not even a vertex color set behind its back.
    StoreBlendModeAndParam(kBlendAlpha, 64);
    DrawState.brightness[0] = 0;  // a change the setter would pick up if it ran
    // The second identical call returns before recomputing anything, so the zeroed red brightness
    // never reaches the vertex color. The color stays 0x40 (64) over white.
    StoreBlendModeAndParam(kBlendAlpha, 64);
    EXPECT_EQ(GetDrawDiffuseColor(), 0x40FFFFFFu);
}

TEST_F(DrawStateTest, BrightnessChangesPerChannel) {
    // Red goes to bits 16 to 23, green to bits 8 to 15 and blue to the low byte, so (255, 0, 128)
    // packs to 0xFF0080.
    StoreDrawBrightness(255, 0, 128);
    EXPECT_EQ(DrawBrightnessPacked(), 0xFF0080u);
    StoreDrawBrightness(255, 128, 0);
    EXPECT_EQ(DrawBrightnessPacked(), 0xFF8000u);
    // Each channel is clamped separately: 999 becomes 255 and -3 becomes 0, giving 0xFF0007. The
    // diffuse color prepends alpha 0xFF because the blend mode is still none.
    StoreDrawBrightness(999, -3, 7);
    EXPECT_EQ(DrawBrightnessPacked(), 0xFF0007u);
    EXPECT_EQ(GetDrawDiffuseColor(), 0xFFFF0007u);
    // The packed setter drops the top byte and keeps only the 24 color bits.
    SetDrawBrightnessPacked(0xAB123456);
    EXPECT_EQ(DrawBrightnessPacked(), 0x123456u);
}

TEST_F(DrawStateTest, TransparentColorAndNewGraphSettings) {
    // The three bytes pack as 0xRRGGBB.
    EXPECT_EQ(StoreTransparentColor(0x12, 0x34, 0x56), 0);
    EXPECT_EQ(DrawState.transColor, 0x123456u);
    GetImageDataContext().screenColorBits = 8;
    // On an 8-bit screen the call still returns 0 but stores nothing.
    EXPECT_EQ(StoreTransparentColor(1, 2, 3), 0);
    EXPECT_EQ(DrawState.transColor, 0x123456u);  // refused on an 8-bit screen
    // The system-memory option: forced to 1 while DirectDraw is in use.
    GetImageDataContext().noDirectDraw = 1;
    SetGraphOptionForcedWithDirectDraw(0);
    EXPECT_EQ(DrawState.systemMemoryOption, 0);
    SetGraphOptionInverted(0);
    EXPECT_EQ(DrawState.systemMemoryOption, 1);
    SetGraphOptionInverted(1);
    EXPECT_EQ(DrawState.systemMemoryOption, 0);
    GetImageDataContext().noDirectDraw = 0;
    // Once DirectDraw is in use, the forced setter stores 1 even when passed 0.
    SetGraphOptionForcedWithDirectDraw(0);
    EXPECT_EQ(DrawState.systemMemoryOption, 1);
    StoreBlankGraphAlphaFlag(1);
    SetNewGraphDrawValidFlag(1);
    EXPECT_EQ(DrawState.blankGraphAlpha, 1);
    EXPECT_EQ(DrawState.drawValidSetting, 1);
    StoreDrawFilterMode(kFilterBilinear);
    EXPECT_EQ(GetDrawFilterMode(), kFilterBilinear);
    const Rect client{10, 20, 330, 260};
    SetWindowClientScreenRect(&client);
    EXPECT_EQ(DrawState.clientRect.left, 10);
    Rect area{};
    // With nothing changed since reset, the clip rectangle equals the draw area.
    GetDrawClipRect(&area);
    EXPECT_EQ(area.right, DrawState.DrawArea.right);
    EXPECT_EQ(IsDirect3DDrawActive(), 0);  // no Direct3D device
}

// Starting the core twice does nothing the second time. Shutting it down releases every graph, so
// the old handle stops resolving and the live count drops to 0. Starting again resets the draw
// settings, which brings the blend mode back to none after the add mode set earlier.
TEST_F(DrawStateTest, StartingTheCoreClearsGraphsAndSettings) {
    ASSERT_EQ(InitGraphicsManagement(), 0);
    const int g = CreateBlankGraph(4, 4, 0, 0, 0);
    ASSERT_GT(g, 0);
    StoreBlendModeAndParam(kBlendAdd, 10);
    EXPECT_EQ(DrawState.direct3DReady, 0);   // every graph 2-D
    EXPECT_EQ(InitGraphicsManagement(), 0);  // already started: nothing
    EXPECT_NE(GetGraphRecord(g), nullptr);
    ASSERT_EQ(ShutdownGraphicsManagement(), 0);
    EXPECT_EQ(GetGraphRecord(g), nullptr);
    EXPECT_EQ(GetGraphTable().liveCount, 0);
    ASSERT_EQ(InitGraphicsManagement(), 0);
    EXPECT_EQ(DrawState.blendMode, kBlendNone);
    EXPECT_EQ(GetGraphicsCoreState().started, 1);
}

}  // namespace
}  // namespace tessra
