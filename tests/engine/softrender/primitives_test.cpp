// Lines and fills: which pixels they touch, how often, and their per-pixel rule.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_tables.h"
#include "soft_reference.h"

namespace {

using namespace softtest;
using Pixels = std::set<std::pair<int, int>>;

// Each row is a line from (x1, y1) to (x2, y2) and the exact set of pixels it must touch. The rows
// show that the start pixel is drawn and the end pixel is not: 0 → 10 gives 0..9, and 10 → 0 gives
// 1..10.
struct LineRow {
    const char* name;
    int x1, y1, x2, y2;
    Pixels want;
};

// Builds an inclusive run on row y. For example, Run(0, 9, 0) holds the 10 pixels (0, 0) to (9,
// 0).
Pixels Run(int x0, int x1, int y) {
    Pixels p;
    for (int x = x0; x <= x1; ++x) p.insert({x, y});
    return p;
}

// clang-format off
const LineRow kLines[] = {
    {"right along a row", 0, 0, 10, 0, Run(0, 9, 0)},
    {"left along a row", 10, 0, 0, 0, Run(1, 10, 0)},
    {"shallow stays in its row", 0, 0, 10, 1, Run(0, 9, 0)},
    {"steep", 0, 0, 1, 5, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}},
    {"equal ends", 4, 4, 4, 4, {}},
    {"clipped on the left", -10, 5, 10, 5, Run(0, 9, 5)},
    {"clipped diagonal", -5, -5, 5, 5, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
};
// clang-format on

class Lines : public ::testing::TestWithParam<LineRow> {};

// The image is cleared to 0 and drawn under the counting state, so each pixel's value is how many
// times the line hit it. A pixel drawn twice would read 2 and fail the first check. A pixel that
// was missed or stray fails the set comparison.
TEST_P(Lines, DrawEachPixelOnceWithoutTheEnd) {
    const LineRow& r = GetParam();
    Image img(1, 32, 32);
    tessra::FillMemImgRect(&img.m, nullptr, 0);
    Apply(Counting());
    tessra::MemImgDrawLine(&img.m, r.x1, r.y1, r.x2, r.y2, 1);
    Pixels got;
    for (auto& [xy, count] : Counts(img)) {
        EXPECT_EQ(count, 1u) << "pixel " << xy.first << ", " << xy.second;
        got.insert(xy);
    }
    EXPECT_EQ(got, r.want);
}

// The case name comes from the row text. For example, "right along a row" becomes
// right_along_a_row.
INSTANTIATE_TEST_SUITE_P(Examples, Lines, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<LineRow>& info) {
                             return CaseName(info.param.name);
                         });

// Rectangles here are left, top, right, bottom, with right and bottom exclusive. Both orders fill
// x 3..11 and y 2..8, so (11, 8) is set and (12, 8) stays 0.
TEST(Fill, SwappedCornersFillTheSamePixels) {
    Image a(0, 16, 16), b(0, 16, 16);
    tessra::FillMemImgRect(&a.m, nullptr, 0);
    tessra::FillMemImgRect(&b.m, nullptr, 0);
    Apply(State{});
    tessra::Rect r1{12, 9, 3, 2}, r2{3, 2, 12, 9};
    tessra::MemImgFillRect(&a.m, &r1, 0xFFFF);
    tessra::MemImgFillRect(&b.m, &r2, 0xFFFF);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    EXPECT_EQ(a.Get(3, 2), 0xFFFFu);
    EXPECT_EQ(a.Get(11, 8), 0xFFFFu);
    EXPECT_EQ(a.Get(12, 8), 0u);
}

// The draw area {2, 3, 10, 8} limits the fill to x 2..9 and y 3..7. Every other pixel must keep
// the cleared 0.
TEST(Fill, NullRectangleCoversTheDrawArea) {
    Image img(1, 16, 16);
    tessra::FillMemImgRect(&img.m, nullptr, 0);
    State st;
    st.area = {2, 3, 10, 8};
    Apply(st);
    tessra::MemImgFillRect(&img.m, nullptr, 0x00ABCDEF);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(img.Get(x, y), (x >= 2 && x < 10 && y >= 3 && y < 8) ? 0x00ABCDEFu : 0u);
}

// bright is applied to all three channels. Only the middle pixel is seeded with dest; want is its
// value after one fill.
struct FillRow {
    const char* name;
    int kind, mode, p;
    uint8_t bright;
    uint32_t color, dest, want;
};

// clang-format off
const FillRow kFills[] = {
    {"16-bit multiply white over white", 0, 4, 9, 255, 0xFFFF, 0xFFFF, 0xF7DE},
    {"32-bit multiply white over white", 1, 4, 9, 255, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFEFEFE},
    {"brightness 128 turns 255 into 127", 1, 0, 0, 128, 0x00FFFFFF, 0, 0x007F7F7F},
    {"mode 0 writes the whole color word", 1, 0, 0, 255, 0xAA010203, 0x55FFFFFF, 0xAA010203},
    {"16-bit mode 1 through the difference table, no halving", 0, 1, 128, 255, 0x0001, 0x0001, 0x0001},
    {"32-bit mode 1 keeps the fourth byte", 1, 1, 128, 255, 0x00010101, 0x77010101, 0x77010101},
    {"add keeps its last term at full strength", 1, 2, 255, 255, 0x000001, 0x0000FF, 0x0001FF},
    {"subtract at 0 draws nothing", 1, 3, 0, 255, 0x010101, 0x808080, 0x808080},
};
// clang-format on

class Fills : public ::testing::TestWithParam<FillRow> {
protected:
    // Builds the blend tables before each case, since some rows go through the table-driven rules.
    void SetUp() override { tessra::BuildSoftBlendTables(); }
};

// The 3 × 1 image and the rect {1, 0, 2, 1} confine the fill to pixel (1, 0). The line from (1, 0)
// to (2, 0) touches the same single pixel, because the end is not drawn.
TEST_P(Fills, GiveTheWorkedResult) {
    const FillRow& r = GetParam();
    Image img(r.kind, 3, 1);
    img.Set(1, 0, r.dest);
    Apply(State::Of(r.mode, r.p, r.bright));
    tessra::Rect rect{1, 0, 2, 1};
    tessra::MemImgFillRect(&img.m, &rect, r.color);
    EXPECT_EQ(img.Get(1, 0), r.want) << std::hex << img.Get(1, 0);
    // The line draws by the same rule.
    img.Set(1, 0, r.dest);
    tessra::MemImgDrawLine(&img.m, 1, 0, 2, 0, r.color);
    EXPECT_EQ(img.Get(1, 0), r.want) << std::hex << img.Get(1, 0);
}

// Same naming as the line cases.
INSTANTIATE_TEST_SUITE_P(Examples, Fills, ::testing::ValuesIn(kFills),
                         [](const ::testing::TestParamInfo<FillRow>& info) {
                             return CaseName(info.param.name);
                         });

}  // namespace
