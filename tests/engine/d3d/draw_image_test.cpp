// Graphs drawn through the 3-D device on the rasteriser: 1:1 with clipping, mirrored stretches,
// rotation coverage, quads as triangles or grids, the blend-graph quad and tiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/d3d/d3d_test_support.h"
#include "engine/graph/draw_state.h"
#include "engine/graphics/draw_front.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_state.h"

namespace tessra {
namespace {

// Formats a rectangle as "left,top-right,bottom", so the tests compare these strings and a failed
// check prints readable edges instead of two opaque Rect values.
std::string Box(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// Each test starts with Direct3D running, the back screen as the target, a full 640x480 area and a
// cleared screen. TakeCalls runs last in SetUp so that the recorded device calls hold only what
// the test itself issues.
class DrawImageTest : public D3DFixture {
protected:
    void SetUp() override {
        D3DFixture::SetUp();
        StartDirect3D(32);
        ASSERT_EQ(SetRenderTarget3DForDrawScreen(kBackScreen), 0);
        DrawState.drawTarget = kBackScreen;
        DrawState.direct3DReady = 1;
        SetArea({0, 0, 640, 480});
        Clear();
        TakeCalls();
    }
    void TearDown() override {
        // The blend graph and the area are reset here so that a test that sets them does not leave
        // them set for the next test.
        DrawState.blendGraph = -1;
        SetGraphTextureBlend(nullptr, -1, -1);
        SetArea({0, 0, 640, 480});
        DrawState.direct3DReady = 0;
        D3DFixture::TearDown();
    }
    // The integer area, its float copy and the 3-D viewport are set together, so clipping and the
    // viewport always describe the same rectangle.
    void SetArea(const Rect& a) {
        DrawState.DrawArea = a;
        DrawState.drawAreaF[0] = float(a.left);
        DrawState.drawAreaF[1] = float(a.top);
        DrawState.drawAreaF[2] = float(a.right);
        DrawState.drawAreaF[3] = float(a.bottom);
        ApplyDrawAreaToViewport3D(&DrawState.DrawArea);
    }
    void Clear() { ClearBackScreen(); }
    uint32_t Pixel(int x, int y) { return BackPixel(x, y); }
    // The lit pixels' bounding box, right and bottom inclusive; all -1 when nothing is lit.
    Rect LitBox(const Rect& within) {
        EndSceneCurrent();
        Rect box{-1, -1, -1, -1};
        bool any = false;
        // A pixel value of zero counts as unlit. The first lit pixel seeds all four edges. For
        // example, a 16x8 graph drawn at (20, 10) gives {20, 10, 35, 17}.
        for (int y = within.top; y < within.bottom; ++y) {
            for (int x = within.left; x < within.right; ++x) {
                if (Pixel(x, y) == 0) continue;
                if (!any) box = {x, y, x, y};
                any = true;
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    }
    // A graph whose texel (x, y) is 0x80 | x + 1 << 16 | y + 1 << 8: every texel its own color.
    GraphRecord* Graph(int w, int h) {
        GraphRecord* g = NewTextureGraph(w, h, 32);
        EXPECT_NE(g, nullptr);
        if (g == nullptr) return nullptr;
        // A graph can span several texture pieces. Each piece knows where it sits in the graph
        // (graphX, graphY) and where it sits in its texture (texX, texY), so each texel is
        // computed from graph coordinates and written at texture coordinates.
        for (int i = 0; i < g->pieceCount; ++i) {
            const Surface3DData* p = Surface3DEntries().Find(g->pieces[i], kTextureHandleKind);
            plat::DirectDrawSurface* s = GetImageDataRecord(p->image)->surface;
            for (int y = 0; y < p->height; ++y) {
                for (int x = 0; x < p->width; ++x) {
                    const uint32_t v = Texel(p->graphX + x, p->graphY + y);
                    // Rows are stepped by the surface pitch and not by the piece width, and each
                    // texel is four bytes.
                    std::memcpy(s->Bits() + (p->texY + y) * s->Pitch() + (p->texX + x) * 4, &v, 4);
                }
            }
        }
        return g;
    }
    static uint32_t Texel(int x, int y) {
        // Adding 1 to x and y keeps every texel non-zero, so LitBox sees each drawn texel as lit.
        // For example, Texel(2, 1) is 0x030280. The bits hold x in bits 16 and up and y in bits 8
        // and up, and each stays distinct only while x + 1 and y + 1 fit in a byte.
        return uint32_t(x + 1) << 16 | uint32_t(y + 1) << 8 | 0x80;
    }
    int Count(const std::vector<std::string>& calls, const std::string& name) {
        return int(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
            // This is a prefix test on name followed by "(", so counting "DrawPrimitive" does not
            // also count "DrawIndexedPrimitive" calls.
            return c.rfind(name + "(", 0) == 0;
        }));
    }
};

TEST_F(DrawImageTest, OneToOneShowsEveryTexelAndClipsKeepingTexels) {
    GraphRecord* g = Graph(16, 8);
    ASSERT_EQ(G_D3D_DrawImage(20, 10, 0, 0, g, 0, 1), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel(20 + x, 10 + y), Texel(x, y)) << x << "," << y;
    // With 16 columns from x = 20 and 8 rows from y = 10, the inclusive box is 20..35 by 10..17.
    EXPECT_EQ(Box(LitBox({0, 0, 60, 30})), Box(Rect{20, 10, 35, 17}));
    // Three columns past the left edge of the area are lost; the rest keep their texels.
    Clear();
    SetArea({10, 5, 200, 200});
    // The draw starts at x = 7 and the area starts at x = 10, so columns 0 to 2 are cut. The lit
    // box runs from 10 to 7 + 15 = 22, and the pixel at x = 10 still shows Texel(3, y).
    ASSERT_EQ(G_D3D_DrawImage(7, 5, 0, 0, g, 0, 1), 0);
    EXPECT_EQ(Box(LitBox({0, 0, 60, 30})), Box(Rect{10, 5, 22, 12}));
    for (int y = 0; y < 8; ++y)
        for (int x = 3; x < 16; ++x) ASSERT_EQ(Pixel(7 + x, 5 + y), Texel(x, y)) << x << "," << y;
    // Float positions truncate for the tests but place by the float.
    Clear();
    SetArea({0, 0, 640, 480});
    ASSERT_EQ(G_D3D_DrawImage(0, 0, 30.0f, 40.0f, g, 0, 0), 0);
    EXPECT_EQ(Pixel(30, 40), Texel(0, 0));
}

TEST_F(DrawImageTest, WhollyOutsideQueuesNothingAndNotReadyIsRefused) {
    GraphRecord* g = Graph(16, 8);
    // Each case lies just past one edge. For example, a 16-wide graph at x = -16 ends at x = -1,
    // and one at x = 640 starts past the right edge.
    const Rect cases[] = {{-16, 0, 0, 0}, {0, -8, 0, 0}, {640, 0, 0, 0}, {0, 480, 0, 0}};
    for (const Rect& c : cases) {
        EXPECT_EQ(G_D3D_DrawImage(c.left, c.top, 0, 0, g, 0, 1), 0);
        EXPECT_EQ(Record()->batchCount, 0u);
    }
    EXPECT_TRUE(TakeCalls().empty());
    // A refused target draws nothing and reports no failure.
    D3D().targetRefused = 1;
    EXPECT_EQ(G_D3D_DrawImage(10, 10, 0, 0, g, 0, 1), 0);
    EXPECT_EQ(Record()->batchCount, 0u);
    D3D().targetRefused = 0;
    // Unlike the 1:1 draw, the stretched and rotated draws return -1 while the target is refused.
    EXPECT_EQ(G_D3D_DrawImageStretched(5, 5, 5, 20, 0, 0, 0, 0, g, 0, 1), -1);
    EXPECT_EQ(G_D3D_DrawImageRotated(50, 50, 0.0, 0.0, g, 0, 0), -1);
    TerminateDirect3D();
    // Once Direct3D is terminated, even the 1:1 draw returns -1.
    EXPECT_EQ(G_D3D_DrawImage(10, 10, 0, 0, g, 0, 1), -1);
    EXPECT_EQ(G_D3D_DrawImageQuad(0, 0, 8, 0, 0, 8, 8, 8, g, 0), -1);
}

TEST_F(DrawImageTest, MirroredStretchAlsoWhenClipped) {
    GraphRecord* g = Graph(16, 8);
    // The left x (30) is greater than the right x (14), which mirrors the image. The lit box is
    // 14..29, and pixel 14 + x shows Texel(15 - x).
    ASSERT_EQ(G_D3D_DrawImageStretched(30, 10, 14, 18, 0, 0, 0, 0, g, 0, 1), 0);
    EXPECT_EQ(Box(LitBox({0, 0, 60, 30})), Box(Rect{14, 10, 29, 17}));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Pixel(14 + x, 10 + y), Texel(15 - x, y)) << x;
    Clear();
    SetArea({20, 0, 640, 480});
    // The area now starts at x = 20, which cuts screen columns 14 to 19, that is mirrored texels
    // 15 to 10. The remaining columns keep their mirrored texels.
    ASSERT_EQ(G_D3D_DrawImageStretched(30, 10, 14, 18, 0, 0, 0, 0, g, 0, 1), 0);
    EXPECT_EQ(Box(LitBox({0, 0, 60, 30})), Box(Rect{20, 10, 29, 17}));
    for (int y = 0; y < 8; ++y)
        for (int x = 6; x < 16; ++x) ASSERT_EQ(Pixel(14 + x, 10 + y), Texel(15 - x, y)) << x;
    // Twice the size: each texel on two by two pixels.
    Clear();
    SetArea({0, 0, 640, 480});
    ASSERT_EQ(G_D3D_DrawImageStretched(0, 0, 32, 16, 0, 0, 0, 0, g, 0, 1), 0);
    // 32x16 doubles the 16x8 graph, so pixel (5, 3) maps to texel (5 / 2, 3 / 2), which is (2, 1).
    EXPECT_EQ(Pixel(5, 3), Texel(2, 1));
    EXPECT_EQ(Box(LitBox({0, 0, 60, 30})), Box(Rect{0, 0, 31, 15}));
}

TEST_F(DrawImageTest, RotationAtScaleOneCoversTheExpectedPixels) {
    struct Case {
        int w, h;
        Rect box;
    };
    const Case cases[] = {
        {32, 32, {84, 84, 115, 115}}, {31, 31, {85, 85, 115, 115}}, {32, 31, {85, 85, 116, 115}}};
    for (const Case& c : cases) {
        Clear();
        GraphRecord* g = Graph(c.w, c.h);
        ASSERT_EQ(G_D3D_DrawImageRotated(100, 100, 1.0, 0.0, g, 0, 0), 0);
        EXPECT_EQ(Box(LitBox({60, 60, 140, 140})), Box(c.box)) << c.w << "x" << c.h;
    }
}

TEST_F(DrawImageTest, AngleZeroMatchesTheUnrotatedDrawAndTurnOneMirrors) {
    GraphRecord* g = Graph(32, 32);
    ASSERT_EQ(G_D3D_DrawImageRotated(100, 100, 1.0, 0.0, g, 0, 2), 0);  // 2 does not mirror
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(Pixel(84 + x, 84 + y), Texel(x, y));
    Clear();
    // Flag 1 mirrors the image. Row 6 lands on y = 84 + 6 = 90, with its columns reversed.
    ASSERT_EQ(G_D3D_DrawImageRotated(100, 100, 1.0, 0.0, g, 0, 1), 0);
    for (int x = 0; x < 32; ++x) ASSERT_EQ(Pixel(84 + x, 90), Texel(31 - x, 6));
    // A quarter turn clockwise: the graph's top row runs down the right side.
    Clear();
    ASSERT_EQ(G_D3D_DrawImageRotated(100, 100, 1.0, 3.14159265358979 / 2, g, 0, 0), 0);
    const Rect box = LitBox({60, 60, 140, 140});
    // Only the 0xFF00 byte is compared. That byte holds y + 1, so the check proves the right
    // column comes from graph row 0 without depending on which exact column was sampled.
    EXPECT_EQ(Pixel(box.right, box.top + 10) & 0xFF00, Texel(10, 0) & 0xFF00);
}

TEST_F(DrawImageTest, AngleZeroMatchesTheUnrotatedDrawUnderABlendGraph) {
    GraphRecord* g = Graph(32, 32);
    GraphRecord* blend = Graph(32, 32);
    DrawState.blendGraph = 0x08001234;
    // Setting a blend graph and a blend texture makes the draws use batch kind 2.
    ASSERT_EQ(SetGraphTextureBlend(blend, 0, 0), 0);
    ASSERT_EQ(G_D3D_DrawImage(84, 84, 0, 0, g, 0, 1), 0);
    EXPECT_EQ(Record()->batchKind, 2u);
    std::vector<uint32_t> plain;
    for (int y = 80; y < 120; ++y)
        for (int x = 80; x < 120; ++x) plain.push_back(Pixel(x, y));
    Clear();
    ASSERT_EQ(G_D3D_DrawImageRotated(100, 100, 1.0, 0.0, g, 0, 0), 0);
    std::vector<uint32_t> turned;
    for (int y = 80; y < 120; ++y)
        for (int x = 80; x < 120; ++x) turned.push_back(Pixel(x, y));
    EXPECT_EQ(turned, plain);
    // Guards against a trivial pass in which both windows are entirely zero.
    EXPECT_NE(std::count(plain.begin(), plain.end(), 0u), long(plain.size()));
}

TEST_F(DrawImageTest, ClippedStretchMovesTheBlendGraphWithTheImage) {
    GraphRecord* g = Graph(16, 8);
    GraphRecord* blend = Graph(16, 8);
    DrawState.blendGraph = 0x08001234;
    ASSERT_EQ(SetGraphTextureBlend(blend, 0, 0), 0);
    // Twice the size, 8 screen pixels (4 graph pixels) past the left edge.
    ASSERT_EQ(G_D3D_DrawImageStretched(-8, 0, 24, 16, 0, 0, 0, 0, g, 0, 1), 0);
    ASSERT_EQ(Record()->batchKind, 2u);
    const Vertex3DBlend& tl = Record()->area2[0];
    // The top-left vertex sits at the area's left edge 0, shifted by half a pixel.
    EXPECT_FLOAT_EQ(tl.x, -0.5f);
    // Both the picture and the blend graph start 4 graph pixels in, a quarter of 16.
    EXPECT_FLOAT_EQ(tl.u1, 0.25f);
    EXPECT_FLOAT_EQ(tl.u0, 0.25f);
}

TEST_F(DrawImageTest, ParallelogramQueuesTwoTrianglesAndTrapezoidDrawsTheGrid) {
    GraphRecord* g = Graph(16, 16);
    // Half a pixel off a rectangle still counts as a parallelogram.
    ASSERT_EQ(G_D3D_DrawImageQuad(10, 10, 26, 10, 10, 26, 26.5f, 26, g, 0), 0);
    // Six queued vertices are the two triangles of one quad, and no indexed draw is issued for
    // them.
    EXPECT_EQ(Record()->batchCount, 6u);
    EXPECT_EQ(Count(TakeCalls(), "DrawIndexedPrimitive"), 0);
    EXPECT_EQ(Pixel(10, 10), Texel(0, 0));
    EXPECT_EQ(Pixel(12, 12), Texel(2, 2));
    // The bottom edge, at y = 26, is exclusive, so the lit rows end at 25. The 26.5 corner widens
    // the right edge to 26.
    EXPECT_EQ(Box(LitBox({0, 0, 60, 60})), Box(Rect{10, 10, 26, 25}));
    Clear();
    TakeCalls();
    ASSERT_EQ(G_D3D_DrawImageQuad(10, 10, 26, 10, 4, 40, 32, 40, g, 0), 0);
    // A trapezoid is drawn as a grid, and the grid takes one indexed draw call.
    EXPECT_EQ(Count(TakeCalls(), "DrawIndexedPrimitive"), 1);
    const Rect box = LitBox({0, 0, 60, 60});
    EXPECT_EQ(box.top, 10);
    EXPECT_EQ(box.bottom, 39);
    // The bottom corners are at x = 4 and x = 32, so the lit rows reach further out than the top
    // edge's 10..26.
    EXPECT_LE(box.left, 5);
    EXPECT_GE(box.right, 30);
}

TEST_F(DrawImageTest, BlendGraphQuadsGoPieceByPieceAndHonourTheDiscard) {
    GraphRecord* g = Graph(16, 16);
    GraphRecord* blend = Graph(16, 16);
    DrawState.blendGraph = 0x08001234;
    ASSERT_EQ(SetGraphTextureBlend(blend, 0, 0), 0);
    // An axis-aligned rectangle goes the stretched way, through the batch.
    TakeCalls();
    ASSERT_EQ(G_D3D_DrawImageQuad(10, 10, 26, 10, 10, 26, 26, 26, g, 0), 0);
    EXPECT_EQ(Record()->batchKind, 2u);
    EXPECT_EQ(Record()->batchCount, 6u);
    // The queued rectangle is flushed and its calls are discarded, so the next count sees only the
    // trapezoid.
    FlushCurrentVertexBatch();
    TakeCalls();
    // A trapezoid: one strip per piece, at once.
    ASSERT_EQ(G_D3D_DrawImageQuad(10, 10, 26, 10, 4, 40, 32, 40, g, 0), 0);
    auto calls = TakeCalls();
    EXPECT_EQ(Count(calls, "DrawPrimitive"), 1) << JoinLines(calls);
    EXPECT_NE(JoinLines(calls).find("DrawPrimitive(5, 0x2C4, 4, 0)"), std::string::npos);
    // Blend parameter 255 discards what is drawn: the strip too.
    ASSERT_EQ(SetGraphTextureBlend(blend, 255, 0), 0);
    // This calls the per-piece entry directly.
    ASSERT_EQ(G_D3D_DrawImageQuadPiece(10, 10, 26, 10, 4, 40, 32, 40, g, 0), 0);
    calls = TakeCalls();
    EXPECT_EQ(Count(calls, "DrawPrimitive"), 0) << JoinLines(calls);
}

TEST_F(DrawImageTest, TilingCoversTheRectangleAndFollowsTheOffset) {
    GraphRecord* g = Graph(16, 8);
    const Rect rc{10, 10, 50, 40};
    auto draw = [&](int ox) {
        Clear();
        EXPECT_EQ(G_D3D_DrawImageRotatedAbout(rc.left, rc.top, rc.right, rc.bottom, ox, 0, 1.0, 0.0,
                                              g, 0),
                  0);
        std::vector<uint32_t> px;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 70; ++x) px.push_back(Pixel(x, y));
        return px;
    };
    // With offset 0 this is the reference image. Every pixel inside rc is lit, and every pixel
    // outside it is zero.
    const auto base = draw(0);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 70; ++x) {
            const bool in = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
            ASSERT_EQ(base[y * 70 + x] != 0, in) << x << "," << y;
            // Upright copies: each pixel's texel repeats a graph width and height further on.
            if (in && x + 16 < rc.right) {
                ASSERT_EQ(base[y * 70 + x], base[y * 70 + x + 16]);
            }
            if (in && y + 8 < rc.bottom) {
                ASSERT_EQ(base[y * 70 + x], base[(y + 8) * 70 + x]);
            }
        }
    }
    const auto moved = draw(1);
    // An offset of 1 shifts the tiling left by one texel, so each moved pixel equals the base
    // pixel one column to its right.
    for (int x = rc.left; x + 1 < rc.right; ++x)
        ASSERT_EQ(moved[20 * 70 + x], base[20 * 70 + x + 1]);
    // An offset of one full graph width (16) wraps around to the unshifted image.
    EXPECT_EQ(draw(16), base);
    // The draw area is given back.
    EXPECT_EQ(Box(DrawState.DrawArea), Box(Rect{0, 0, 640, 480}));
}

TEST_F(DrawImageTest, TilingRefusesScalesThatWouldNeedTooManyTiles) {
    GraphRecord* g = Graph(16, 8);
    // A scale of 0 and a negative scale draw nothing, yet both still return 0.
    EXPECT_EQ(G_D3D_DrawImageRotatedAbout(0, 0, 640, 480, 0, 0, 0.0, 0.0, g, 0), 0);
    EXPECT_EQ(G_D3D_DrawImageRotatedAbout(0, 0, 640, 480, 0, 0, -2.0, 0.0, g, 0), 0);
    // At scale 0.01 a 16x8 graph becomes 0.16 by 0.08 pixels. Covering 640x480 would take 4000 by
    // 6000 tiles, so the call returns -1 instead.
    EXPECT_EQ(G_D3D_DrawImageRotatedAbout(0, 0, 640, 480, 0, 0, 0.01, 0.0, g, 0), -1);
    // None of the three calls queued vertices or issued device calls, and the screen stays unlit.
    EXPECT_EQ(Record()->batchCount, 0u);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(Box(LitBox({0, 0, 100, 100})), Box(Rect{-1, -1, -1, -1}));
}

}  // namespace
}  // namespace tessra
