// Textured triangles and quads: the walk (which pixels, which texels), the texel rules of both
// formats on single pixels, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_tables.h"
#include "soft_reference.h"

namespace {

using namespace softtest;
using tessra::MemImgDrawQuad;
using tessra::MemImgDrawTriangle;

// Every coverage test fills the destination with this value, so any pixel that differs from it
// afterwards was written by the draw.
constexpr uint32_t kSentinel = 0x0842;  // blue 2: no numbered texel has it

// Each test starts with the blend tables built, the test ramp set and a mode 0 state applied. A
// test that never calls Apply itself therefore draws in mode 0 with parameter 0.
class Triangles : public ::testing::Test {
protected:
    void SetUp() override {
        tessra::BuildSoftBlendTables();
        SetTestRamp();
        Apply(State::Of(0, 0));
    }
};

// Counts the pixels that no longer hold the fill value. A write of that same value cannot be seen,
// so the fill is one that no numbered texel holds.
int Changed(const Image& img, uint32_t was) {
    int n = 0;
    for (int y = 0; y < img.m.height; ++y)
        for (int x = 0; x < img.m.width; ++x) n += img.Get(x, y) != was;
    return n;
}

// Draws the image as text, one line per row, with '#' for a changed pixel and '.' for the fill.
// Failures print it so the shape that was drawn can be read off the test log.
std::string Picture(const Image& img, uint32_t was) {
    std::ostringstream o;
    for (int y = 0; y < img.m.height; ++y) {
        for (int x = 0; x < img.m.width; ++x) o << (img.Get(x, y) == was ? '.' : '#');
        o << '\n';
    }
    return o.str();
}

// Which pixels a triangle writes, in mode 0 on a 40x40 image with a numbered source.
struct WalkRow {
    const char* what;
    // Four ints per vertex: destination x, destination y, then source x and source y, as the
    // vertex-order test builds them.
    int vertices[12];
    // Size of the numbered source. The same shape can write fewer pixels on a smaller source.
    int srcW, srcH;
    int pixels;  // -1: compared with the reference only
};

// The right angle fills row y with x from 0 to 10 - y for y from 0 to 9, so 11 + 10 + ... + 2 = 65
// pixels. On a 10x10 source the same shape writes 64. Collinear points, two equal points and a
// single row of vertices write nothing. The one-row triangle writes x 2 to 12 of row 7, which is
// 11 pixels.
const WalkRow kWalkRows[] = {
    {"right angle on a larger source", {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10}, 20, 20, 65},
    {"right angle on a 10x10 source", {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10}, 10, 10, 64},
    {"three collinear points", {0, 0, 0, 0, 5, 5, 5, 5, 10, 10, 10, 10}, 20, 20, 0},
    {"two equal points", {3, 3, 0, 0, 3, 3, 5, 0, 9, 12, 0, 9}, 20, 20, 0},
    {"all on one row", {0, 4, 0, 0, 9, 4, 9, 0, 20, 4, 9, 9}, 20, 20, 0},
    {"one row tall", {2, 7, 0, 0, 12, 7, 10, 0, 2, 8, 0, 1}, 20, 20, 11},
    {"middle vertex on the left", {10, 0, 10, 0, 0, 10, 0, 10, 14, 20, 14, 19}, 20, 20, -1},
    {"middle vertex on the right", {5, 0, 5, 0, 18, 6, 18, 6, 2, 15, 2, 15}, 20, 20, -1},
    {"wholly off the image", {-30, -30, 0, 0, -20, -30, 9, 0, -30, -20, 0, 9}, 20, 20, 0},
};

// Every row must match the reference model byte for byte. Rows with a known count must also change
// exactly that many pixels, so the model and the count check each other.
TEST_F(Triangles, WalkCoversThePixelsOfEachRow) {
    for (const WalkRow& r : kWalkRows) {
        SCOPED_TRACE(r.what);
        Image src(0, r.srcW, r.srcH);
        // Texel (x, y) holds red x, green y and blue 1, as the right-angle test reads it back. The
        // blue of 1 is what keeps every texel apart from the sentinel's blue of 2.
        NumberTexels(src);
        Image got(0, 40, 40), want(0, 40, 40);
        FillWith(got, kSentinel);
        FillWith(want, kSentinel);
        State st = State::Of(0, 0);
        // The area is left, top, right, bottom with right and bottom exclusive; here it is the
        // whole 40x40 image, so no clipping enters the counts.
        st.area = {0, 0, 40, 40};
        Apply(st);
        MemImgDrawTriangle(&got.m, &src.m, r.vertices, 0, nullptr, 0);
        RefTriangle(want, src, r.vertices, 0, nullptr, st);
        // The whole image is compared, not only the triangle, so stray writes outside the shape
        // fail as well.
        EXPECT_EQ(got.Bytes(), want.Bytes()) << Picture(got, kSentinel);
        if (r.pixels >= 0) {
            EXPECT_EQ(Changed(got, kSentinel), r.pixels) << Picture(got, kSentinel);
        }
    }
}

TEST_F(Triangles, RightAngleRowsRunFromTheTopRowToTheRowAboveTheBottomVertex) {
    Image src(0, 20, 20);
    NumberTexels(src);
    Image img(0, 40, 40);
    FillWith(img, kSentinel);
    const int v[12] = {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10};
    MemImgDrawTriangle(&img.m, &src.m, v, 0, nullptr, 0);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            // Row 0 has 11 pixels and row 9 has 2. Row 10, the bottom vertex's row, has none. The
            // 12x12 window also checks that column 11 and rows 10 and 11 keep the fill.
            const bool inside = y <= 9 && x <= 10 - y;
            // Each drawn pixel shows the texel of its own position.
            EXPECT_EQ(img.Get(x, y), inside ? uint32_t((x << 11) | (y << 5) | 1) : kSentinel)
                << x << ", " << y;
        }
    }
}

TEST_F(Triangles, NegativePositionsTruncateTowardZero) {
    // x = -3 lands on pixel -2, so pixel 0 is the third pixel of the row and shows texel 2.
    Image src(0, 20, 20);
    NumberTexels(src);
    Image img(0, 20, 20);
    FillWith(img, kSentinel);
    const int v[12] = {-3, 0, 0, 0, 9, 0, 12, 0, -3, 12, 0, 12};
    MemImgDrawTriangle(&img.m, &src.m, v, 0, nullptr, 0);
    EXPECT_EQ(img.Get(0, 0), uint32_t((2 << 11) | 1));
    // The write box starts at -2 on the left, not -3, matching the truncation. It ends one past
    // the largest vertex coordinates: 9 + 1 = 10 on the right and 12 + 1 = 13 at the bottom.
    tessra::Rect box;
    tessra::TriangleWriteRect(v, &box);
    EXPECT_EQ(box.left, -2);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 10);
    EXPECT_EQ(box.bottom, 13);
}

TEST_F(Triangles, VertexOrderDoesNotChangeThePicture) {
    // x keys 1, 1, 0 and y keys 1, 1, 0: the exchange sort leaves equal keys in another order
    // than a stable sort would, and the picture must not depend on it.
    const int shapes[2][3][2] = {{{10, 0}, {10, 10}, {0, 5}}, {{0, 10}, {10, 10}, {5, 0}}};
    // Destination and source coordinates are the same in every ordering, so only the order of the
    // three vertices changes between draws.
    Image src(0, 16, 16);
    NumberTexels(src);
    for (const auto& shape : shapes) {
        // The order starts sorted so that next_permutation visits all six orderings before it
        // returns false.
        int order[3] = {0, 1, 2};
        // Holds the picture of the first ordering; each later ordering must give exactly the same
        // bytes.
        std::vector<uint8_t> first;
        do {
            int v[12];
            for (int i = 0; i < 3; ++i) {
                const int k = order[i];
                v[4 * i] = shape[k][0];
                v[4 * i + 1] = shape[k][1];
                v[4 * i + 2] = shape[k][0];
                v[4 * i + 3] = shape[k][1];
            }
            Image img(0, 16, 16), want(0, 16, 16);
            FillWith(img, kSentinel);
            FillWith(want, kSentinel);
            MemImgDrawTriangle(&img.m, &src.m, v, 0, nullptr, 0);
            RefTriangle(want, src, v, 0, nullptr, State::Of(0, 0));
            EXPECT_EQ(img.Bytes(), want.Bytes());
            // More than 40 changed pixels rules out every ordering agreeing only because all of
            // them drew nothing.
            EXPECT_GT(Changed(img, kSentinel), 40);
            if (first.empty())
                first = img.Bytes();
            else
                EXPECT_EQ(img.Bytes(), first) << Picture(img, kSentinel);
        } while (std::next_permutation(order, order + 3));
    }
}

TEST_F(Triangles, QuadMapsEachTexelOntoItsOwnPixel) {
    // Two sizes, 10 and 16; each maps a source of that size onto a quad of the same size.
    for (int size : {10, 16}) {
        SCOPED_TRACE(size);
        Image src(0, size, size);
        NumberTexels(src);
        Image img(0, 24, 24);
        FillWith(img, kSentinel);
        // Corners are x, y pairs in the order top-left, top-right, bottom-left, bottom-right. With
        // the source as large as the quad, exactly size by size pixels must change, each showing
        // the texel at its own position.
        const int corners[8] = {0, 0, size, 0, 0, size, size, size};
        MemImgDrawQuad(&img.m, &src.m, corners, 0, nullptr);
        EXPECT_EQ(Changed(img, kSentinel), size * size) << Picture(img, kSentinel);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) ASSERT_EQ(img.Get(x, y), src.Get(x, y)) << x << "," << y;
    }
}

TEST_F(Triangles, QuadDrawsItsDiagonalTwice) {
    // In add mode each drawing adds blue 1: the 9 diagonal pixels x = 10 - y of rows 1 to 9
    // get 2, the other 91 pixels 1; the first triangle alone draws 64, the second 45.
    Image src(0, 10, 10);
    // Every texel is 1, which is blue 1 in 16 bits, so in add mode a pixel's value counts how many
    // times it was drawn.
    FillWith(src, 1);
    Image img(0, 16, 16);
    FillWith(img, 0);
    // Mode 2 at 255 is the saturating add of the rule rows, with nothing scaled down.
    Apply(State::Of(2, 255));
    const int corners[8] = {0, 0, 10, 0, 0, 10, 10, 10};
    MemImgDrawQuad(&img.m, &src.m, corners, 0, nullptr);
    int ones = 0, twos = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t v = img.Get(x, y);
            if (v == 1) ++ones;
            if (v == 2) {
                ++twos;
                EXPECT_EQ(x, 10 - y);
            }
        }
    // 91 + 9 = 100 covers the 10x10 quad. Below, 64 + 45 = 109 = 91 + 2 * 9, so the two triangles
    // overlap on the diagonal pixels alone.
    EXPECT_EQ(ones, 91);
    EXPECT_EQ(twos, 9);

    // These are the quad's corners split along the diagonal from top-right to bottom-left, drawn
    // one at a time onto fresh images.
    const int first[12] = {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10};
    const int second[12] = {10, 0, 10, 0, 0, 10, 0, 10, 10, 10, 10, 10};
    for (const int* tri : {first, second}) {
        Image one(0, 16, 16);
        FillWith(one, 0);
        MemImgDrawTriangle(&one.m, &src.m, tri, 0, nullptr, 0);
        EXPECT_EQ(Changed(one, 0), tri == first ? 64 : 45);
    }
}

TEST_F(Triangles, QuadWhollyLeftOfTheDrawAreaDrawsNothing) {
    Image src(0, 8, 8);
    NumberTexels(src);
    // Gaps 4 and 3 put the quad's right corners at x 16 and 17. The draw area begins at x 20.
    for (int gap : {4, 3}) {
        Image img(0, 40, 20);
        FillWith(img, kSentinel);
        State st = State::Of(0, 0);
        st.area = {20, 0, 40, 20};
        Apply(st);
        // Corners with x up to 20 - gap; the margin box reaches the area only at a gap of 3,
        // and then the triangles themselves still stay outside it.
        const int corners[8] = {10, 2, 20 - gap, 2, 10, 10, 20 - gap, 10};
        MemImgDrawQuad(&img.m, &src.m, corners, 0, nullptr);
        EXPECT_EQ(Changed(img, kSentinel), 0) << gap;
    }
}

TEST_F(Triangles, ClipsToTheDrawArea) {
    Image src(0, 30, 30);
    NumberTexels(src);
    Image got(0, 30, 30), want(0, 30, 30);
    FillWith(got, kSentinel);
    FillWith(want, kSentinel);
    State st = State::Of(0, 0);
    // Columns 5 to 19 and rows 4 to 16 give a 15 by 13 area.
    st.area = {5, 4, 20, 17};
    Apply(st);
    const int corners[8] = {0, 0, 30, 0, 0, 30, 30, 30};
    MemImgDrawQuad(&got.m, &src.m, corners, 0, nullptr);
    RefQuad(want, src, corners, 0, nullptr, st);
    EXPECT_EQ(got.Bytes(), want.Bytes());
    // 15 * 13 = 195 pixels: the quad covers the whole 30x30 image, so the area alone decides the
    // count.
    EXPECT_EQ(Changed(got, kSentinel), 15 * 13);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            if (x < 5 || x >= 20 || y < 4 || y >= 17) {
                ASSERT_EQ(got.Get(x, y), kSentinel);
            }
}

TEST_F(Triangles, RefusedImagesAreLeftAlone) {
    // The fourth constructor argument marks a paletted image and the fifth per-pixel alpha, as the
    // rule test passes them. Hence a 32-bit source, a paletted 16-bit destination and a 32-bit
    // destination with alpha.
    Image src16(0, 8, 8), src32(1, 8, 8), palDest(0, 8, 8, 1), alphaDest(1, 8, 8, 0, 1);
    NumberTexels(src16);
    Image dest16(0, 8, 8);
    FillWith(dest16, kSentinel);
    const int v[12] = {0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8};
    MemImgDrawTriangle(&dest16.m, &src32.m, v, 0, nullptr, 0);  // kinds differ
    MemImgDrawTriangle(&dest16.m, nullptr, v, 0, nullptr, 0);   // no source
    // A quad reads only eight of the twelve ints. It is refused for the missing source before any
    // corner matters.
    MemImgDrawQuad(&dest16.m, nullptr, v, 0, nullptr);
    EXPECT_EQ(Changed(dest16, kSentinel), 0);
    // These two images were never filled with the sentinel, so their bytes before the draws are
    // kept and compared instead of counted.
    const auto palBefore = palDest.Bytes(), alphaBefore = alphaDest.Bytes();
    MemImgDrawTriangle(&palDest.m, &src16.m, v, 0, nullptr, 0);
    MemImgDrawTriangle(&alphaDest.m, &src32.m, v, 0, nullptr, 0);
    EXPECT_EQ(palDest.Bytes(), palBefore);
    EXPECT_EQ(alphaDest.Bytes(), alphaBefore);
    // Modes 5, 6 and -1 lie outside the 0 to 4 that the rule rows use; the draw must leave the
    // image untouched at each of them.
    for (int mode : {5, 6, -1}) {
        Apply(State::Of(mode, 128));
        MemImgDrawTriangle(&dest16.m, &src16.m, v, 0, nullptr, 0);
        EXPECT_EQ(Changed(dest16, kSentinel), 0) << mode;
    }
}

// One texel over one pixel.
struct RuleRow {
    const char* what;
    // 0 draws onto a 16-bit pixel, 1 onto a 32-bit one.
    int kind;
    int srcKind;  // 0 paletted, 1 direct, 2 direct with per-pixel alpha
    // The parameter scales the texel in modes 1 to 3. At 0 those rows change nothing, and at 255
    // mode 1 is a plain copy.
    int mode, p;
    uint8_t bright[3];  // blue, green, red
    // Passed straight to the draw. With it, 16-bit alpha 255 gives blue 31 instead of 30, and key
    // matches are skipped only in rows that set it.
    int transparent;
    uint32_t texel;  // index, pixel, or 16-bit pixel with its alpha in bits 16-23
    uint32_t entry;  // palette entry of the index (paletted rows)
    // Compared with the index for paletted sources and with the whole pixel for direct ones. Bit
    // 16 or a different top byte is enough to make the texel be drawn.
    uint32_t key;
    // The destination pixel before the draw; every row draws onto a single pixel.
    uint32_t dest;
    uint32_t want;
};

// 5-6-5 packing: red in bits 11-15, green in 5-10, blue in 0-4, so P16(31, 63, 31) is 0xFFFF.
constexpr uint32_t P16(uint32_t r, uint32_t g, uint32_t b) {
    return (r << 11) | (g << 5) | b;
}
// The top byte, then red, green and blue, one byte each.
constexpr uint32_t P32(uint32_t top, uint32_t r, uint32_t g, uint32_t b) {
    return (top << 24) | (r << 16) | (g << 8) | b;
}

// One row per example reads better than one field per line.
// clang-format off
const RuleRow kRuleRows[] = {
    {"16 mode 1 at 128: white over black", 0, 1, 1, 128, {255, 255, 255}, 0,
     P16(31, 63, 31), 0, 0, 0, P16(15, 31, 15)},
    {"16 mode 1 at 128: black over white", 0, 1, 1, 128, {255, 255, 255}, 0, 0, 0, 0x1234,
     P16(31, 63, 31), P16(16, 32, 16)},
    {"16 mode 1 at 255 is a copy", 0, 1, 1, 255, {255, 255, 255}, 0, P16(3, 9, 27), 0, 0,
     P16(31, 63, 31), P16(3, 9, 27)},
    {"16 mode 2: saturating add", 0, 1, 2, 255, {255, 255, 255}, 0, P16(20, 40, 20), 0, 0,
     P16(20, 40, 20), P16(31, 63, 31)},
    {"16 mode 2: blue overflow sets green's low bit", 0, 1, 2, 255, {255, 255, 255}, 0,
     P16(0, 0, 31), 0, 0, P16(0, 0, 1), P16(0, 1, 31)},
    {"16 mode 3: subtract", 0, 1, 3, 255, {255, 255, 255}, 0, P16(3, 5, 4), 0, 0,
     P16(10, 20, 10), P16(9, 16, 6)},
    {"16 mode 3: black from white", 0, 1, 3, 255, {255, 255, 255}, 0, 0, 0, 0x1234,
     P16(31, 63, 31), P16(31, 62, 31)},
    {"16 mode 4: white takes 31 to 30 and 10 to 9", 0, 1, 4, 0, {255, 255, 255}, 0,
     P16(31, 63, 31), 0, 0, P16(31, 10, 10), P16(30, 9, 9)},
    {"16 alpha 255 without the flag: 30", 0, 2, 0, 0, {255, 255, 255}, 0, (255u << 16) | 31, 0,
     0, 0, 30},
    {"16 alpha 255 with the flag: 31", 0, 2, 0, 0, {255, 255, 255}, 1, (255u << 16) | 31, 0, 0,
     0, 31},
    {"16 alpha 0 with the flag skipped in mode 2", 0, 2, 2, 200, {255, 255, 255}, 1,
     P16(31, 63, 31), 0, 0, P16(4, 5, 6), P16(4, 5, 6)},
    {"16 alpha 0 with the flag darkens in mode 4", 0, 2, 4, 0, {255, 255, 255}, 1,
     P16(31, 63, 31), 0, 0, P16(4, 5, 6), 0},
    {"16 paletted index equal to the key is skipped", 0, 0, 0, 0, {255, 255, 255}, 1, 7,
     P16(1, 2, 3), 7, P16(9, 9, 9), P16(9, 9, 9)},
    {"16 paletted index not the key is drawn", 0, 0, 0, 0, {255, 255, 255}, 1, 8, P16(1, 2, 3),
     7, P16(9, 9, 9), P16(1, 2, 3)},
    {"16 direct skipped only on an exact match", 0, 1, 0, 0, {255, 255, 255}, 1,
     P16(1, 2, 3), 0, P16(1, 2, 3) | 0x10000, P16(9, 9, 9), P16(1, 2, 3)},
    {"16 red tint keeps red only", 0, 1, 0, 0, {0, 0, 255}, 0, P16(17, 40, 9), 0, 0,
     P16(9, 9, 9), P16(17, 0, 0)},
    {"16 mode 1 at 0 changes nothing", 0, 1, 1, 0, {255, 255, 255}, 0, P16(31, 63, 31), 0, 0,
     P16(4, 5, 6), P16(4, 5, 6)},
    {"16 mode 2 at 0 changes nothing", 0, 1, 2, 0, {255, 255, 255}, 0, P16(31, 63, 31), 0, 0,
     P16(4, 5, 6), P16(4, 5, 6)},
    {"16 paletted mode 3 at 0 changes nothing", 0, 0, 3, 0, {255, 255, 255}, 0, 3,
     P16(31, 63, 31), 0, P16(4, 5, 6), P16(4, 5, 6)},
    {"32 mode 1 at 128", 1, 1, 1, 128, {255, 255, 255}, 0, P32(0, 255, 255, 255), 0, 0,
     P32(77, 0, 0, 0), P32(77, 127, 127, 127)},
    {"32 mode 2: a black texel clears only the top byte", 1, 1, 2, 255, {255, 255, 255}, 0,
     P32(9, 0, 0, 0), 0, 0x1234, P32(142, 54, 242, 199), P32(0, 54, 242, 199)},
    {"32 mode 3: nothing subtracted sets green's and red's low bits", 1, 1, 3, 255,
     {255, 255, 255}, 0, P32(9, 0, 0, 0), 0, 0x1234, P32(142, 54, 242, 199),
     P32(0, 55, 243, 199)},
    {"32 mode 2: blue overflow", 1, 1, 2, 255, {255, 255, 255}, 0, P32(0, 0, 0, 255), 0, 0x1234,
     P32(0, 0, 0, 1), P32(0, 0, 1, 255)},
    {"32 mode 2: red overflow leaves 1 on top", 1, 1, 2, 255, {255, 255, 255}, 0,
     P32(0, 200, 0, 0), 0, 0x1234, P32(0, 100, 0, 0), P32(1, 255, 0, 0)},
    {"32 alpha 255 without the flag: 254", 1, 2, 0, 0, {255, 255, 255}, 0, P32(255, 0, 0, 255),
     0, 0, 0, P32(0, 0, 0, 254)},
    {"32 alpha 255 with the flag: the whole word", 1, 2, 0, 0, {255, 255, 255}, 1,
     P32(255, 0, 0, 255), 0, 0, 0, P32(255, 0, 0, 255)},
    {"32 alpha 0 with the flag darkens in mode 4, top kept", 1, 2, 4, 0, {255, 255, 255}, 1,
     P32(0, 255, 255, 255), 0, 0, P32(66, 9, 9, 9), P32(66, 0, 0, 0)},
    {"32 alpha 0 without the flag darkens in mode 4", 1, 2, 4, 0, {255, 255, 255}, 0,
     P32(0, 255, 255, 255), 0, 0, P32(66, 9, 9, 9), P32(66, 0, 0, 0)},
    {"32 key with another top byte is drawn", 1, 1, 0, 0, {255, 255, 255}, 1,
     P32(1, 10, 20, 30), 0, P32(0, 10, 20, 30), P32(0, 1, 1, 1), P32(1, 10, 20, 30)},
    {"32 mode 1 at 255 copies the whole word", 1, 1, 1, 255, {255, 255, 255}, 0,
     P32(200, 10, 20, 30), 0, 0, P32(5, 1, 1, 1), P32(200, 10, 20, 30)},
    {"32 tint with blue 255 keeps blue", 1, 1, 0, 0, {255, 128, 0}, 0, P32(200, 100, 100, 100),
     0, 0, P32(5, 1, 1, 1), P32(5, 0, 50, 100)},
    {"32 paletted mode 3 at 0 changes nothing", 1, 0, 3, 0, {255, 255, 255}, 0, 3,
     P32(0, 1, 1, 1), 0, P32(142, 54, 242, 199), P32(142, 54, 242, 199)},
};
// clang-format on

TEST_F(Triangles, TexelRulesOfTheWorkedExamples) {
    for (const RuleRow& r : kRuleRows) {
        SCOPED_TRACE(r.what);
        // A 1x1 source that is paletted for kind 0 rows and carries alpha for kind 2 rows, with
        // the row's key.
        Image src(r.kind, 1, 1, r.srcKind == 0, r.srcKind == 2, 0, r.key);
        if (r.srcKind == 0) {
            // A full 256-entry palette keeps any index the row uses in range.
            src.m.paletteCount = 256;
            // Entries are 2 bytes wide on 16-bit images and 4 on 32-bit ones. Only that many bytes
            // of the row's entry are copied, at the texel's index.
            std::memcpy(src.m.palette + r.texel * (r.kind == 0 ? 2 : 4), &r.entry,
                        r.kind == 0 ? 2 : 4);
        }
        src.Set(0, 0, r.texel);
        Image img(r.kind, 1, 1);
        img.Set(0, 0, r.dest);
        State st = State::Of(r.mode, r.p);
        // The tint is copied in the state's order: blue, green, red.
        std::copy(r.bright, r.bright + 3, st.bright);
        st.area = {0, 0, 1, 1};
        Apply(st);
        // The unit right triangle reaches pixel (0, 0) with texel (0, 0). The 1x1 image and area
        // leave that as the only pixel it can write.
        const int v[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
        MemImgDrawTriangle(&img.m, &src.m, v, r.transparent, nullptr, 0);
        EXPECT_EQ(img.Get(0, 0), r.want) << std::hex << "got 0x" << img.Get(0, 0);
        // The reference model gets the same inputs: a palette holding only the row's entry, and
        // the source pixel as read back. The row's value is then checked against both the engine
        // and the model.
        uint32_t pal[256] = {};
        pal[r.texel & 0xFF] = r.entry;
        SourcePixel sp{src.Get(0, 0), r.srcKind == 0, r.srcKind == 2, r.key};
        EXPECT_EQ(RefTexel(r.kind, sp, pal, r.transparent, -1, r.dest, st), r.want)
            << "reference model";
    }
}

TEST_F(Triangles, MidAlphaBlendsInBothFormats) {
    // a = 128 of white over black: 16-bit 31 * 128 / 256 = 15; 32-bit 255 * 128 / 256 = 127.
    for (int kind = 0; kind < 2; ++kind) {
        Image src(kind, 1, 1, 0, 1);
        // In 16 bits the alpha sits in bits 16-23 above white 0xFFFF. In 32 bits it is the top
        // byte, 0x80 = 128.
        src.Set(0, 0, kind == 0 ? ((128u << 16) | 0xFFFF) : 0x80FFFFFFu);
        Image img(kind, 1, 1);
        img.Set(0, 0, 0);
        const int v[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1};
        MemImgDrawTriangle(&img.m, &src.m, v, 1, nullptr, 0);
        // Green follows the same rule: 63 * 128 / 256 = 31.5 truncates to 31.
        EXPECT_EQ(img.Get(0, 0), kind == 0 ? P16(15, 31, 15) : P32(0, 127, 127, 127));
    }
}

}  // namespace
