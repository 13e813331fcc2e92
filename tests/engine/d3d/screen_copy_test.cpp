// Copying the draw screen into texture graphs: each of the five ways gives the graph the screen's
// pixels, pieces cut at the screen's edge; the way that worked is remembered per kind of texture
// and tried first; failures leave their log lines and move on down the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/sjis.h"
#include "engine/d3d/d3d_test_support.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/image_data.h"
#include "engine/graphics/draw_front.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/screen_state.h"
#include "platform/ddraw/ddraw.h"
#include "platform/testing.h"
#include "platform/win/time.h"

namespace tessra {
namespace {

using namespace sjis_literals;
using plat::testing::DisplayCall;
using plat::testing::FailDisplayCallAt;

// Each test runs on a 32-bit Direct3D device with the back screen as the current target surface,
// painted with ScreenColor, so a copied texel can be checked against the screen pixel it came
// from.
class ScreenCopyTest : public D3DFixture {
protected:
    void SetUp() override {
        D3DFixture::SetUp();
        StartDirect3D(32);
        ASSERT_EQ(SetDrawTargetAndArea(kBackScreen), 0);
        ASSERT_EQ(GetCurrentTargetSurface(), GetBackSurface());
        PaintBackScreen();
    }

    // Every screen pixel its own color.
    static uint32_t ScreenColor(int x, int y) {
        // Red holds x's low 8 bits, green y, and blue x's high bits plus 1: 600,20 gives 0x58,
        // 0x14 and 3, so 0x581403; blue is never 0, so no screen pixel reads as black.
        return uint32_t(x & 0xFF) << 16 | uint32_t(y) << 8 | uint32_t((x >> 8) + 1);
    }
    void PaintBackScreen() {
        plat::DirectDrawSurface* s = GetBackSurface();
        for (int y = 0; y < s->Height(); ++y)
            for (int x = 0; x < s->Width(); ++x) {
                const uint32_t v = ScreenColor(x, y);
                // Four bytes a pixel, as the 32-bit device started in SetUp needs.
                std::memcpy(s->Bits() + y * s->Pitch() + x * 4, &v, 4);
            }
    }
    // A 640 x 32 graph (pieces 512 and 128 wide) whose texels all hold the marker.
    GraphRecord* Graph(uint8_t alphaTest = 0) {
        GraphRecord* g = NewTextureGraph(640, 32, 32, 0, alphaTest);
        EXPECT_NE(g, nullptr);
        if (g == nullptr) return nullptr;
        EXPECT_EQ(g->pieceCount, 2);
        // Filling every texel with kMarker lets a test tell copied texels from untouched ones.
        for (int i = 0; i < g->pieceCount; ++i) {
            plat::DirectDrawSurface* s = Surface(g, i);
            for (int y = 0; y < s->Height(); ++y)
                for (int x = 0; x < s->Width(); ++x)
                    std::memcpy(s->Bits() + y * s->Pitch() + x * 4, &kMarker, 4);
        }
        return g;
    }
    static const Surface3DData* Piece(const GraphRecord* g, int i) {
        return Surface3DEntries().Find(g->pieces[i], kTextureHandleKind);
    }
    static plat::DirectDrawSurface* Surface(const GraphRecord* g, int i) {
        return GetImageDataRecord(Piece(g, i)->image)->surface;
    }
    // The graph's pixel (x, y), color only.
    static uint32_t GraphPixel(const GraphRecord* g, int x, int y) {
        // Finds the piece whose graph-space rectangle holds x,y and reads its texel at texX + x -
        // graphX, texY + y - graphY, keeping the color bits only.
        for (int i = 0; i < g->pieceCount; ++i) {
            const Surface3DData* p = Piece(g, i);
            if (x < p->graphX || x >= p->graphX + p->width || y < p->graphY ||
                y >= p->graphY + p->height)
                continue;
            plat::DirectDrawSurface* s = Surface(g, i);
            uint32_t v;
            std::memcpy(
                &v,
                s->Bits() + (p->texY + y - p->graphY) * s->Pitch() + (p->texX + x - p->graphX) * 4,
                4);
            return v & 0xFFFFFF;
        }
        // No piece covers the point; with blue at most 3 in every ScreenColor, 0xDEAD matches no
        // screen pixel and not kMarker.
        return 0xDEAD;
    }
    // Log lines since the last take.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        std::string all = TakeLog(), line;
        // Splits on newlines; text after the last newline is not returned.
        for (char c : all) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
    static constexpr uint32_t kMarker = 0x00123456;
};

TEST_F(ScreenCopyTest, EveryMethodCopiesTheRectangleCuttingPiecesAtTheScreenEdge) {
    for (int method = 0; method < 5; ++method) {
        for (int x1 : {0, 100}) {
            GraphRecord* g = Graph();
            ASSERT_NE(g, nullptr);
            D3D().screenCopyMethodPlain = method;
            // The rectangle is 540 wide and 30 tall, yet the whole graph is filled from its
            // top-left: row 31 reads screen row 41, and at x1 100 the second piece, starting at
            // screen x 612, has only 28 columns before the edge, so 540 columns are copied.
            ASSERT_EQ(G_D3D_GetDrawScreenGraph(x1, 10, x1 + 540, 40, g, 1), 0)
                << "method " << method << " x1 " << x1;
            // The forced method is used and stays remembered, whichever of the five it is.
            EXPECT_EQ(D3D().screenCopyMethodPlain, method);
            // The second piece takes 128 columns at x1 = 0 and the 28 left of the screen at 100.
            const int copied = x1 == 0 ? 640 : 540;
            for (int y : {0, 17, 31}) {
                for (int x = 0; x < 640; ++x) {
                    // Columns beyond the copied ones keep the marker.
                    const uint32_t want = x < copied ? ScreenColor(x + x1, y + 10) : kMarker;
                    ASSERT_EQ(GraphPixel(g, x, y), want)
                        << "method " << method << " x1 " << x1 << " at " << x << "," << y;
                }
            }
            // A working method logs nothing.
            EXPECT_EQ(LogLines(), std::vector<std::string>{}) << "method " << method;
        }
    }
}

TEST_F(ScreenCopyTest, TheMethodThatWorkedIsRememberedAndCalledAloneNextTime) {
    GraphRecord* g = Graph();
    ASSERT_NE(g, nullptr);
    // Both kinds start with no method remembered.
    EXPECT_EQ(D3D().screenCopyMethodPlain, -1);
    EXPECT_EQ(D3D().screenCopyMethodAlpha, -1);
    // The work surface's lock (the fifth way) and the BltFast (the first) fail; the third works.
    FailDisplayCallAt(DisplayCall::kLock, 1);
    FailDisplayCallAt(DisplayCall::kBltFast, 1, -1);
    // The table is tried from index 0: index 0 fails its Lock, index 1 its BltFast, and index 2
    // copies and is remembered for the plain kind only; the log names index 0 Function5 and index
    // 1 Function1.
    ASSERT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, g, 1), 0);
    EXPECT_EQ(D3D().screenCopyMethodPlain, 2);
    EXPECT_EQ(D3D().screenCopyMethodAlpha, -1);
    EXPECT_EQ(GraphPixel(g, 600, 20), ScreenColor(600, 20));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[0],
        "Error  G_D3D_GetDrawScreenGraphFunction5 　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:-2147467259"_sjis);
    EXPECT_EQ(lines[1], "Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:-2147467259");

    // Next time the third way goes first and alone: the work surface (the fifth way's) stays as
    // it is, and the failing BltFast leaves no line.
    plat::DirectDrawSurface* work = GetWorkSurface();
    // The work surface is filled with 0x5A so a run of index 0 would show as changed bytes.
    std::memset(work->Bits(), 0x5A, size_t(work->Pitch()) * work->Height());
    GraphRecord* h = Graph();
    ASSERT_EQ(G_D3D_GetDrawScreenGraph(20, 100, 660 - 20, 132, h, 1), 0);
    // Screen rectangle 20,100 to 640,132: graph pixel 5,3 reads screen pixel 25,103.
    EXPECT_EQ(GraphPixel(h, 5, 3), ScreenColor(25, 103));
    EXPECT_EQ(work->Bits()[0], 0x5A);
    EXPECT_EQ(work->Bits()[size_t(work->Pitch()) * 40 + 400], 0x5A);
    // No line either, so index 1's BltFast, still set to fail, was not called.
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
    EXPECT_EQ(D3D().screenCopyMethodPlain, 2);

    // An alpha-test graph is the other kind: it starts from the top of the table.
    GraphRecord* keyed = Graph(1);
    ASSERT_NE(keyed, nullptr);
    // The Lock failure was set for the first call only, so index 0 now works and is remembered for
    // the alpha kind, leaving the plain kind at 2.
    ASSERT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, keyed, 1), 0);
    EXPECT_EQ(D3D().screenCopyMethodAlpha, 0);
    EXPECT_EQ(D3D().screenCopyMethodPlain, 2);
}

TEST_F(ScreenCopyTest, WhenEveryMethodFailsTheKindForgetsItsMethod) {
    GraphRecord* g = Graph();
    ASSERT_NE(g, nullptr);
    // Each kind starts with a method remembered, plain 1 and alpha 3; Lock, BltFast and GetDC are
    // then set to fail on every call.
    D3D().screenCopyMethodPlain = 1;
    D3D().screenCopyMethodAlpha = 3;
    FailDisplayCallAt(DisplayCall::kLock, 1, -1);
    FailDisplayCallAt(DisplayCall::kBltFast, 1, -1);
    FailDisplayCallAt(DisplayCall::kGetDC, 1, -1);
    EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, g, 1), -1);
    // Only the kind of the graph being copied, plain, forgets its method; alpha keeps 3.
    EXPECT_EQ(D3D().screenCopyMethodPlain, -1);
    EXPECT_EQ(D3D().screenCopyMethodAlpha, 3);
    // The remembered way, then the whole table: BltFast is tried twice.
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], lines[2]);
    // A failed copy leaves the graph's texels as they were.
    EXPECT_EQ(GraphPixel(g, 0, 0), kMarker);
}

TEST_F(ScreenCopyTest, InvalidRectanglesFailEveryMethodWithoutALine) {
    GraphRecord* g = Graph();
    ASSERT_NE(g, nullptr);
    // Left equal to right, top above the screen, right past 640, bottom one row past the graph's
    // 32, and a left edge past the screen.
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        {50, 0, 50, 32}, {0, -1, 640, 31}, {0, 0, 641, 32}, {0, 0, 640, 33}, {641, 0, 700, 10}};
    for (const Case& c : cases) {
        // Each is refused with -1 before any method runs: nothing is remembered, no line is logged
        // and the marker stays.
        EXPECT_EQ(G_D3D_GetDrawScreenGraph(c.x1, c.y1, c.x2, c.y2, g, 1), -1)
            << c.x1 << "," << c.y1;
        EXPECT_EQ(D3D().screenCopyMethodPlain, -1);
    }
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
    EXPECT_EQ(GraphPixel(g, 0, 0), kMarker);
}

TEST_F(ScreenCopyTest, ARefusedDrawTargetCopiesNothingAndSaysSo) {
    GraphRecord* g = Graph();
    ASSERT_NE(g, nullptr);
    D3D().targetRefused = 1;
    // A refused target fails with -1 before anything is copied.
    EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, g, 1), -1);
    D3D().targetRefused = 0;
    EXPECT_EQ(GraphPixel(g, 0, 0), kMarker);
}

// Each failing call of each way: the first line logged is that way's own.
TEST_F(ScreenCopyTest, EachFailureLogsItsText) {
    struct Case {
        int method;  // table index
        DisplayCall call;
        // Which call of that kind fails, counted from 1.
        int nth;
        // The expected first log line, with %s standing for the return value.
        const char* text;
    };
    // The return value every injected failure reports, substituted for %s below.
    const std::string r = "-2147467259";
    // Table index to log name: 0 Function5, 1 Function1, 2 Function3, 3 Function2, 4 Function4.
    const Case cases[] = {
        {1, DisplayCall::kBltFast, 2,
         "Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:%s"},
        {3, DisplayCall::kGetDC, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction2  ＤＣ取得に失敗しました  GetDC ReturnValue:%s"},
        {3, DisplayCall::kGetDC, 3,
         "Error  G_D3D_GetDrawScreenGraphFunction2 "
         "　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC ReturnValue:%s"},
        {3, DisplayCall::kBitBlt, 2,
         "Error  G_D3D_GetDrawScreenGraphFunction2 "
         "　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:57"},
        {3, DisplayCall::kReleaseDC, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction2 "
         "　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC ReturnValue:%s"},
        {2, DisplayCall::kGetDC, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction3 　ＤＣ取得に失敗しました  GetDC  "
         "ReturnValue:%s"},
        {2, DisplayCall::kCreateSurface, 2,
         "Error  G_D3D_GetDrawScreenGraphFunction3 "
         "　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:%s"},
        {2, DisplayCall::kGetDC, 2,
         "Error  G_D3D_GetDrawScreenGraphFunction3 "
         "　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:%s"},
        {2, DisplayCall::kBitBlt, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction3 "
         "　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:57"},
        {2, DisplayCall::kReleaseDC, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction3 "
         "　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:%s"},
        {2, DisplayCall::kLock, 3,
         "Error  G_D3D_GetDrawScreenGraphFunction3 "
         "　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%s"},
        {2, DisplayCall::kLock, 2,
         "Error  G_D3D_GetDrawScreenGraphFunction3 "
         "　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%s"},
        {4, DisplayCall::kGetDC, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction4 　ＤＣ取得に失敗しました  GetDC  "
         "ReturnValue:%s"},
        {4, DisplayCall::kCreateSurface, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction4 "
         "　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:%s"},
        {4, DisplayCall::kGetDC, 2,
         "Error  G_D3D_GetDrawScreenGraphFunction4 "
         "　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:%s"},
        {4, DisplayCall::kBitBlt, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction4 "
         "　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:57"},
        {4, DisplayCall::kReleaseDC, 2,
         "Error  G_D3D_GetDrawScreenGraphFunction4 "
         "　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:%s"},
        {0, DisplayCall::kLock, 1,
         "Error  G_D3D_GetDrawScreenGraphFunction5 "
         "　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%s"},
        {0, DisplayCall::kLock, 3,
         "Error  G_D3D_GetDrawScreenGraphFunction5 "
         "　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:%s"},
    };
    for (const Case& c : cases) {
        // The six display calls are set at count 0 before the case's own failure, so no failure
        // from the previous case carries into this one.
        for (DisplayCall call :
             {DisplayCall::kGetDC, DisplayCall::kReleaseDC, DisplayCall::kBltFast,
              DisplayCall::kLock, DisplayCall::kCreateSurface, DisplayCall::kBitBlt})
            FailDisplayCallAt(call, 1, 0);
        GraphRecord* g = Graph();
        ASSERT_NE(g, nullptr);
        // Drops the lines from earlier cases and from making the graph.
        TakeLog();
        // The copy starts at the case's table index.
        D3D().screenCopyMethodPlain = c.method;
        FailDisplayCallAt(c.call, c.nth);
        // The next ways in the table copy the screen after all.
        EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, g, 1), 0) << c.text;
        std::string want = c.text;
        const size_t at = want.find("%s");
        // %s becomes the return value; BitBlt lines carry an error code instead and are compared
        // as written.
        if (at != std::string::npos) want.replace(at, 2, r);
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty()) << c.text;
        // The expected text is converted with SjisText before it is compared with the log line.
        EXPECT_EQ(lines[0], SjisText(want)) << c.text;
        // The last texel of the second piece matches the screen, so a later way in the table
        // completed the copy.
        EXPECT_EQ(GraphPixel(g, 639, 31), ScreenColor(639, 31)) << c.text;
    }
}

TEST_F(ScreenCopyTest, DeviceLoadRetriesWhileBusyThenGivesUpWithThreeLines) {
    GraphRecord* g = Graph();
    ASSERT_NE(g, nullptr);
    // Busy twice: the third load takes the pixels; each retry slept a millisecond.
    D3D().screenCopyMethodPlain = 4;
    for (int n = 0; n < 2; ++n)
        plat::testing::InjectDirect3DResult("Load", 1, plat::DDERR_SURFACEBUSY);
    const uint32_t before = plat::timeGetTime();
    ASSERT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, g, 1), 0);
    EXPECT_EQ(plat::timeGetTime() - before, 2u);
    EXPECT_EQ(GraphPixel(g, 100, 5), ScreenColor(100, 5));
    EXPECT_EQ(LogLines(), std::vector<std::string>{});

    // Busy ten times: no eleventh load, three lines, and the next way in the table copies.
    for (int n = 0; n < 10; ++n)
        plat::testing::InjectDirect3DResult("Load", 1, plat::DDERR_SURFACEBUSY);
    TakeCalls();
    ASSERT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 640, 32, g, 1), 0);
    int loads = 0;
    // Counts the recorded calls whose text begins with Load(.
    for (const std::string& c : TakeCalls()) loads += c.rfind("Load(", 0) == 0;
    EXPECT_EQ(loads, 10);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    // The first line describes the failed load: its result, screen size and mode, destination
    // point and a source rectangle 512 wide, the width of the first piece.
    EXPECT_EQ(lines[0],
              "hr:-2005532242  W:640  H:480  FullMode:1  Point x:0 y:0   Rect top:0 bottom:32 "
              "left:0 right:512");
    EXPECT_EQ(lines[1], "AlphaCh:0  AlphaTest:0  ColorBitDepth:32");
    EXPECT_EQ(lines[2],
              "ScreenColor:32  SizeX:512  SizeY:32  DrawPointX:0  DrawPointY:0  WndRect.left:0  "
              "WndRect.top:0  left:0  top:0");
    // After index 4 gives up, the next way tried is index 0, which copies and is remembered.
    EXPECT_EQ(D3D().screenCopyMethodPlain, 0);
}

}  // namespace
}  // namespace tessra
