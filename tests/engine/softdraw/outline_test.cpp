// Outlines: the four lines a rectangle's outline hands to the screens' line list, and the
// pixels they touch.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/softdraw/screens_standin.h"
#include "engine/softdraw/soft_draw.h"
#include "engine/softrender/soft_reference.h"
#include "engine/softrender/soft_render.h"

namespace outline_test {
namespace {

using namespace softtest;

// The outline goes to the screens layer's line list; here it lands on a test image.
Image* g_outlineTarget = nullptr;
// The outline's line records are drawn onto the test image, and the call answers 0 as a successful
// line list would.
int OutlineLineList(const tessra::LineRecord* lines, int32_t count) {
    tessra::MemImgDrawLineList(&g_outlineTarget->m, lines, count);
    return 0;
}

class Outline : public ::testing::Test {
protected:
    Image img{1, 32, 32};
    void SetUp() override {
        tessra::FillMemImgRect(&img.m, nullptr, 0);
        // The counting state is applied so that Counts can report how often each pixel was
        // written.
        Apply(Counting());
        g_outlineTarget = &img;
        softdraw_test::g_screens = {};
        softdraw_test::g_screens.DrawLineList2D = OutlineLineList;
    }
    void TearDown() override { softdraw_test::g_screens = {}; }
};

TEST_F(Outline, DrawsEachBorderPixelOnce) {
    EXPECT_EQ(tessra::FrameRectangleSoft(10, 10, 20, 15, 1), 0);
    std::map<std::pair<int, int>, uint32_t> want;
    // For (10, 10) to (20, 15) the right and bottom edges are exclusive, so the border runs from x
    // 10 to 19 and y 10 to 14, and each corner is expected once.
    for (int x = 10; x < 20; ++x) want[{x, 10}] = want[{x, 14}] = 1;
    for (int y = 10; y < 15; ++y) want[{10, y}] = want[{19, y}] = 1;
    EXPECT_EQ(Counts(img), want);
}

TEST_F(Outline, OneColumnWideDrawsItsInnerPixelsTwice) {
    tessra::FrameRectangleSoft(5, 5, 6, 9, 1);
    // With one column, the down and up lines overlap: the end rows (5, 5) and (5, 8) are expected
    // once and the inner rows twice.
    std::map<std::pair<int, int>, uint32_t> want{
        {{5, 5}, 1}, {{5, 6}, 2}, {{5, 7}, 2}, {{5, 8}, 1}};
    EXPECT_EQ(Counts(img), want);
}

TEST_F(Outline, PassesFourRecordsWithTheBlendParameter) {
    // Static, because the captureless lambda that fills it converts to a function pointer.
    static std::vector<tessra::LineRecord> seen;
    seen.clear();
    softdraw_test::g_screens.DrawLineList2D = [](const tessra::LineRecord* l, int32_t n) {
        seen.assign(l, l + n);
        return -1;
    };
    State st;
    st.p = 77;
    Apply(st);
    // FrameRectangleSoft passes the line list's -1 straight back.
    EXPECT_EQ(tessra::FrameRectangleSoft(1, 2, 8, 6, 0x1234), -1);  // the line list's answer
    ASSERT_EQ(seen.size(), 4u);
    // The four records run clockwise from the top-left corner, and the inclusive far corner is (8
    // - 1, 6 - 1) = (7, 5).
    const int want[4][4] = {{1, 2, 7, 2}, {7, 2, 7, 5}, {7, 5, 1, 5}, {1, 5, 1, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].x1, want[i][0]);
        EXPECT_EQ(seen[i].y1, want[i][1]);
        EXPECT_EQ(seen[i].x2, want[i][2]);
        EXPECT_EQ(seen[i].y2, want[i][3]);
        EXPECT_EQ(seen[i].color, 0x1234);
        EXPECT_EQ(seen[i].blendParam, 77);
    }
}

}  // namespace
}  // namespace outline_test
