// The front ends: choice of destination (screen, mask, locked target), the locked path's
// preparation and finish, and their answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/softdraw/screens_standin.h"
#include "engine/softdraw/soft_draw.h"
#include "engine/softrender/soft_reference.h"
#include "engine/softrender/soft_tables.h"

namespace {

using namespace softtest;

// A stand-in screens layer that records what the front ends ask of it.
struct Screens {
    bool started = true;
    bool memImgScreens = true;
    int prepareResult = 0;
    Image screen{1, 32, 32};
    Image mask{1, 32, 32};
    Image locked{1, 32, 32};
    Image graphImage{1, 8, 4};
    tessra::SoftSurfaceSource source{};
    std::vector<std::string> calls;
    tessra::Rect prepSource{}, prepDest{};
    int prepFlag = -1;
    bool prepHadSource = false;
};
Screens* g_s = nullptr;

void Install(Screens& s) {
    g_s = &s;
    // Every target starts at zero, so a later zero read shows that a pixel was left alone.
    tessra::FillMemImgRect(&s.screen.m, nullptr, 0);
    tessra::FillMemImgRect(&s.mask.m, nullptr, 0);
    tessra::FillMemImgRect(&s.locked.m, nullptr, 0);
    // Each source pixel gets its own value, 0x00010000 * (x + 1) + y, so pixel (7, 3) is
    // 0x00080003 and a destination pixel shows which source pixel reached it.
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y) s.graphImage.Set(x, y, 0x00010000u * (x + 1) + y);
    // The 42 here is the handle that the plain-blit test later sees in "blt 3 4 42 1"; the source
    // covers the whole 8 by 4 image from origin (0, 0).
    s.source = {softdraw_test::SurfaceToken(&s.graphImage), 42, &s.graphImage.m, 0, 0, 8, 4};
    softdraw_test::g_screens = {};
    softdraw_test::g_screens.GraphicsStarted = [] { return g_s->started ? 1 : 0; };
    softdraw_test::g_screens.MemImgScreens = [] { return g_s->memImgScreens ? 1 : 0; };
    softdraw_test::g_screens.DrawTargetMemImg = [] { return &g_s->screen.m; };
    softdraw_test::g_screens.GetMaskMemImg = [] { return &g_s->mask.m; };
    softdraw_test::g_screens.EndPending3D = [] { g_s->calls.push_back("end3d"); };
    softdraw_test::g_screens.PrepareBlit2D = [](const void* surface, const tessra::Rect* src,
                                                const tessra::Rect* dest, int flag, uint32_t* color,
                                                tessra::MEMIMG** d, tessra::MEMIMG** s) {
        g_s->calls.push_back("prepare");
        g_s->prepHadSource = surface != nullptr;
        if (src) g_s->prepSource = *src;
        g_s->prepDest = *dest;
        g_s->prepFlag = flag;
        // A negative preparation returns before the outputs are set, so the front ends must not
        // use dest or src on failure.
        if (g_s->prepareResult < 0) return g_s->prepareResult;
        if (color) *color ^= 0x00FF0000;  // stands in for the conversion to the target's format
        *d = &g_s->locked.m;
        *s = &g_s->graphImage.m;
        return 0;
    };
    softdraw_test::g_screens.FinishBlit2D = [] { g_s->calls.push_back("finish"); };
    softdraw_test::g_screens.BltGraph2D = [](int32_t x, int32_t y, int32_t h, int32_t t) {
        g_s->calls.push_back("blt " + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(h) + " " + std::to_string(t));
        return 0;
    };
    softdraw_test::g_screens.GetStretchSource = [](const tessra::GraphRecord*, int32_t,
                                                   tessra::SoftSurfaceSource* out) {
        *out = g_s->source;
        return 0;
    };
    softdraw_test::g_screens.GetGraphMemImg = []() -> const tessra::MEMIMG* { return nullptr; };
}

class FrontEnds : public ::testing::Test {
protected:
    Screens s;
    // The blend tables are built first, then Apply sets a 32 by 32 draw area matching the images.
    void SetUp() override {
        tessra::BuildSoftBlendTables();
        Install(s);
        State st;
        st.area = {0, 0, 32, 32};
        Apply(st);
    }
    void TearDown() override {
        // Clearing the entries leaves later tests with screens that answer as not started, and
        // maskActive is reset because some tests turn it on.
        softdraw_test::g_screens = {};
        tessra::DrawState.maskActive = 0;
    }
};

TEST_F(FrontEnds, RefuseBeforeGraphicsStart) {
    s.started = false;
    EXPECT_EQ(tessra::DrawLineSegmentSoft(0, 0, 5, 5, 1), -1);
    EXPECT_EQ(tessra::FillRectangleSoft(0, 0, 5, 5, 1), -1);
    EXPECT_EQ(tessra::DrawImageStretchedSoft(0, 0, 16, 8, nullptr, 0, 1, -1), -1);
    // With every entry null the outline still answers -1, since the screen state reports not
    // started when GraphicsStarted is null.
    softdraw_test::g_screens = {};
    EXPECT_EQ(tessra::FrameRectangleSoft(0, 0, 5, 5, 1), -1);
    EXPECT_EQ(s.screen.Get(0, 0), 0u);
}

TEST_F(FrontEnds, MemoryScreensDrawIntoTheTargetOrTheMask) {
    // The corners are given in reverse order, and the test expects the filled area to cover (2, 3)
    // all the same.
    EXPECT_EQ(tessra::FillRectangleSoft(4, 4, 2, 2, 0x00123456), 0);
    EXPECT_EQ(s.screen.Get(2, 3), 0x00123456u);
    tessra::DrawState.maskActive = 1;
    EXPECT_EQ(tessra::DrawLineSegmentSoft(0, 9, 3, 9, 0x00ABCDEF), 0);
    EXPECT_EQ(s.mask.Get(2, 9), 0x00ABCDEFu);
    EXPECT_EQ(s.screen.Get(2, 9), 0u);
    // No 3D flush, preparation or finish happens on the memory-image path.
    EXPECT_TRUE(s.calls.empty());
}

TEST_F(FrontEnds, LockedLineLocksItsBoundsAndDrawsTheConvertedColor) {
    s.memImgScreens = false;
    EXPECT_EQ(tessra::DrawLineSegmentSoft(6, 2, 1, 4, 0x00000011), 0);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"end3d", "prepare", "finish"}));
    // The line from (6, 2) to (1, 4) locks its bounds with exclusive right and bottom edges: left
    // 1, top 2, right 6 + 1 = 7, bottom 4 + 1 = 5.
    EXPECT_EQ(s.prepDest.left, 1);
    EXPECT_EQ(s.prepDest.top, 2);
    EXPECT_EQ(s.prepDest.right, 7);
    EXPECT_EQ(s.prepDest.bottom, 5);
    EXPECT_EQ(s.prepFlag, 1);
    EXPECT_EQ(s.locked.Get(6, 2), 0x00FF0011u);
    EXPECT_EQ(s.screen.Get(6, 2), 0u);
}

TEST_F(FrontEnds, LockedLineWithEqualEndsDrawsNothingAndLocksNothing) {
    s.memImgScreens = false;
    EXPECT_EQ(tessra::DrawLineSegmentSoft(3, 3, 3, 3, 1), 0);
    // The pending 3D work is still ended, but a zero-length line is not prepared.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"end3d"}));
}

TEST_F(FrontEnds, FailedPreparationAnswersMinusOneWithoutFinishing) {
    s.memImgScreens = false;
    s.prepareResult = -1;
    EXPECT_EQ(tessra::FillRectangleSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(tessra::DrawLineSegmentSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(tessra::DrawImageStretchedSoft(0, 0, 16, 8, nullptr, 0, 1, -1), -1);
    // A failed preparation must not be followed by a finish.
    for (const auto& c : s.calls) EXPECT_NE(c, "finish");
}

TEST_F(FrontEnds, StretchOnMemoryScreensDrawsTheSurfaceAndAcceptsFloats) {
    float v[4] = {2.9f, 0.0f, 18.7f, 8.2f};  // truncated toward zero: 2, 0, 18, 8
    int32_t bits[4];
    std::memcpy(bits, v, sizeof bits);
    EXPECT_EQ(tessra::DrawImageStretchedSoft(bits[0], bits[1], bits[2], bits[3], nullptr, 0, 0, -1),
              0);
    // 8 by 4 source pixels stretched over 16 by 8 give each source pixel a 2 by 2 block, so (2, 0)
    // and (3, 1) both hold source (0, 0), and (17, 7) holds source (7, 3).
    EXPECT_EQ(s.screen.Get(2, 0), s.graphImage.Get(0, 0));
    EXPECT_EQ(s.screen.Get(3, 1), s.graphImage.Get(0, 0));
    EXPECT_EQ(s.screen.Get(17, 7), s.graphImage.Get(7, 3));
    // Column 18 is the exclusive right edge and stays zero.
    EXPECT_EQ(s.screen.Get(18, 7), 0u);
    // Zero width answers 0 on the memory path, whereas the locked path answers -1 for it below.
    EXPECT_EQ(tessra::DrawImageStretchedSoft(5, 5, 5, 9, nullptr, 0, 1, -1), 0);  // empty
}

TEST_F(FrontEnds, StretchOfAPartialSurfaceReadsThroughAView) {
    // This view starts at (2, 1) and is 4 by 2, so an 8 by 4 destination maps its corners to
    // source (2, 1) and (5, 2).
    s.source = {softdraw_test::SurfaceToken(&s.graphImage), 7, &s.graphImage.m, 2, 1, 4, 2};
    EXPECT_EQ(tessra::DrawImageStretchedSoft(0, 0, 8, 4, nullptr, 0, 1, -1), 0);
    EXPECT_EQ(s.screen.Get(0, 0), s.graphImage.Get(2, 1));
    EXPECT_EQ(s.screen.Get(7, 3), s.graphImage.Get(5, 2));
}

TEST_F(FrontEnds, LockedStretchOfTheSourceSizeIsAPlainBlit) {
    s.memImgScreens = false;
    EXPECT_EQ(tessra::DrawImageStretchedSoft(3, 4, 11, 8, nullptr, 1, 1, -1), 0);
    // A destination 8 by 4 wide, equal to the source size, goes to BltGraph2D at (3, 4) with
    // handle 42 and nothing is prepared.
    EXPECT_EQ(s.calls, (std::vector<std::string>{"end3d", "blt 3 4 42 1"}));
    EXPECT_EQ(tessra::DrawImageStretchedSoft(3, 4, 3, 8, nullptr, 1, 1, -1), -1);
}

TEST_F(FrontEnds, LockedStretchLocksTheClippedSourceKeptInsideTheSource) {
    s.memImgScreens = false;
    tessra::DrawState.DrawArea = {0, 0, 20, 32};
    // 8 source columns over 24: the clipped 20 columns need 6.67 source columns, rounded up to 7.
    EXPECT_EQ(tessra::DrawImageStretchedSoft(-4, 0, 20, 8, nullptr, 0, 1, -1), 0);
    EXPECT_TRUE(s.prepHadSource);
    // The 4 clipped destination columns of 24 cover 4 * 8 / 24 = 1.33 source columns, so the
    // source starts at 1, and 1 + 7 = 8 is its right edge.
    EXPECT_EQ(s.prepSource.left, 1);
    EXPECT_EQ(s.prepSource.right, 8);
    EXPECT_EQ(s.prepDest.left, 0);
    EXPECT_EQ(s.prepDest.right, 20);
    EXPECT_EQ(s.prepFlag, 0);
    EXPECT_EQ(s.locked.Get(0, 0), s.graphImage.Get(1, 0));
    EXPECT_EQ(s.calls.back(), "finish");
    // 3 source columns over 2: the rounded-up width (4) would reach past the source.
    s.source.width = 3;
    s.source.image = &s.graphImage.m;
    EXPECT_EQ(tessra::DrawImageStretchedSoft(0, 0, 2, 8, nullptr, 0, 1, -1), 0);
    EXPECT_EQ(s.prepSource.left, 0);
    EXPECT_EQ(s.prepSource.right, 3);
    // Mirrored: the source rectangle is taken from the other side.
    s.source.width = 8;
    EXPECT_EQ(tessra::DrawImageStretchedSoft(20, 0, -4, 8, nullptr, 0, 1, -1), 0);
    EXPECT_EQ(s.prepSource.left, 0);
    // Mirrored, the clip falls on the other end, so the source runs from 0 to 7.
    EXPECT_EQ(s.prepSource.right, 7);
}

}  // namespace
