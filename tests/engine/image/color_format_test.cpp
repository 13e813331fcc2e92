/*
 * Exercises the color-format helpers: deriving channel widths, shifts and leftover bits from
 * masks, recomputing the leftover bits, round-tripping through the platform pixel-format struct,
 * palette-blind equality, the cached standard formats, the loader presets, and packing and
 * converting single pixel values. Masks builds every mask-based format used below. The later tests
 * take their formats from GetStandardColorFormat, which must return the same pointer on each call
 * for a given kind, alpha flag and paletted flag.
 */
#include "engine/image/color_format.h"

#include <gtest/gtest.h>

namespace tessra {
namespace {

// Zero-initializes the format before filling it from masks, so each test starts from a known
// state.
ColorFormat Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    ColorFormat f{};
    BuildColorFormatFromMasks(&f, depth, r, g, b, a);
    return f;
}

TEST(ColorFormat, WidthsShiftsAndUnusedBitsFromMasks) {
    // At 32 bits these masks leave the top byte uncovered, so the leftover field should be mask
    // 0xFF000000, shift 24 and width 8. Alpha is absent, so its width and shift stay 0.
    const ColorFormat x = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
    EXPECT_EQ(x.bytesPerPixel, 4);
    EXPECT_EQ(x.redWidth, 8);
    EXPECT_EQ(x.greenWidth, 8);
    EXPECT_EQ(x.blueWidth, 8);
    EXPECT_EQ(x.alphaWidth, 0);
    EXPECT_EQ(x.redShift, 16);
    EXPECT_EQ(x.greenShift, 8);
    EXPECT_EQ(x.blueShift, 0);
    EXPECT_EQ(x.alphaShift, 0);
    EXPECT_EQ(x.unusedMask, 0xFF000000u);
    EXPECT_EQ(x.unusedShift, 24);
    EXPECT_EQ(x.unusedWidth, 8);

    // The 565 masks cover all 16 bits, so nothing is left over.
    const ColorFormat r = Masks(16, 0xF800, 0x7E0, 0x1F, 0);
    EXPECT_EQ(r.bytesPerPixel, 2);
    EXPECT_EQ(r.redWidth, 5);
    EXPECT_EQ(r.greenWidth, 6);
    EXPECT_EQ(r.blueWidth, 5);
    EXPECT_EQ(r.redShift, 11);
    EXPECT_EQ(r.greenShift, 5);
    EXPECT_EQ(r.blueShift, 0);
    EXPECT_EQ(r.unusedMask, 0u);
    EXPECT_EQ(r.unusedWidth, 0);

    // The 555 masks cover bits 0 to 14, leaving bit 15 as the single leftover bit.
    const ColorFormat x555 = Masks(16, 0x7C00, 0x3E0, 0x1F, 0);
    EXPECT_EQ(x555.unusedMask, 0x8000u);
    EXPECT_EQ(x555.unusedShift, 15);
    EXPECT_EQ(x555.unusedWidth, 1);
}

TEST(ColorFormat, RecomputeUnusedKeepsShiftAndWidth) {
    ColorFormat f = Masks(32, 0xFF0000, 0xFF00, 0xFF, 0);
    f.alphaMask = 0xFF000000;
    f.alphaWidth = 8;
    f.alphaShift = 24;
    // Alpha now fills the top byte, so the leftover mask becomes 0. The shift keeps its earlier
    // value 24: only the mask is recomputed.
    RecomputeUnusedBitsMask(&f);
    EXPECT_EQ(f.unusedMask, 0u);
    EXPECT_EQ(f.unusedShift, 24);  // untouched
    // Alpha shrinks to the low nibble of the top byte, so the upper nibble, 0xF0000000, becomes
    // leftover.
    f.alphaMask = 0x0F000000;
    f.alphaWidth = 4;
    RecomputeUnusedBitsMask(&f);
    EXPECT_EQ(f.unusedMask, 0xF0000000u);
}

TEST(ColorFormat, PixelFormatRoundTrip) {
    plat::DDPixelFormat p{};
    // The last argument is the alpha mask 0x8000. A 32 is expected in the size field, and only the
    // RGB flag is expected.
    BuildDDPixelFormat(&p, 16, 0x7C00, 0x3E0, 0x1F, 0x8000);
    EXPECT_EQ(p.size, 32u);
    EXPECT_EQ(p.flags, plat::DDPF_RGB);  // no alpha-pixels flag even with an alpha mask
    EXPECT_EQ(p.fourCC, 0u);
    ColorFormat f{};
    // Reading the struct back turns alpha bit 15 into width 1 and shift 15. Because alpha covers
    // the top bit, no leftover bits remain.
    SetColorFormatFromPixelFormat(&p, &f);
    EXPECT_EQ(f.bitDepth, 16);
    EXPECT_EQ(f.alphaWidth, 1);
    EXPECT_EQ(f.alphaShift, 15);
    EXPECT_EQ(f.unusedMask, 0u);
}

TEST(ColorFormat, EqualityIgnoresPalette) {
    ColorFormat a = Masks(8, 0xFF0000, 0xFF00, 0xFF, 0);
    ColorFormat b = a;
    // A palette change must not affect equality, while the mask change below must. The results are
    // compared as the ints 1 and 0.
    b.palette[3][1] = 9;
    EXPECT_EQ(ColorFormatsEqual(&a, &b), 1);
    b.alphaMask = 1;
    EXPECT_EQ(ColorFormatsEqual(&a, &b), 0);
}

TEST(ColorFormat, StandardFormats) {
    struct Case {
        int kind, alpha, paletted, depth;
        uint32_t r, g, b, a;
    };
    // Each row holds kind, alpha flag, paletted flag, then the expected depth and masks. Paletted
    // variants are expected at 8 bits with the same channel masks. Kinds 2 and 3 give the same
    // mask on every channel, and their pixel-format size is expected to be 0.
    const Case cases[] = {
        {0, 0, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
        {0, 0, 1, 8, 0xF800, 0x7E0, 0x1F, 0},
        {0, 1, 0, 32, 0xF800, 0x7E0, 0x1F, 0xFF0000},
        {0, 1, 1, 8, 0xF800, 0x7E0, 0x1F, 0xFF0000},
        {1, 0, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {1, 0, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0},
        {1, 1, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {1, 1, 1, 8, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {2, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF},
        {2, 1, 1, 8, 0xFF, 0xFF, 0xFF, 0xFF},
        {3, 0, 0, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {3, 1, 0, 16, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << c.alpha << c.paletted);
        const ColorFormat* f = GetStandardColorFormat(c.kind, c.alpha, c.paletted);
        ASSERT_NE(f, nullptr);
        // Pointer equality on a repeated call checks that the same cached object comes back.
        EXPECT_EQ(f, GetStandardColorFormat(c.kind, c.alpha, c.paletted));  // cached
        EXPECT_EQ(f->bitDepth, c.depth);
        EXPECT_EQ(f->bytesPerPixel, c.depth / 8);
        EXPECT_EQ(f->redMask, c.r);
        EXPECT_EQ(f->greenMask, c.g);
        EXPECT_EQ(f->blueMask, c.b);
        EXPECT_EQ(f->alphaMask, c.a);
        const plat::DDPixelFormat* p = GetStandardPixelFormat(c.kind, c.alpha, c.paletted);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->rgbBitCount, static_cast<uint32_t>(c.depth));
        EXPECT_EQ(p->redMask, c.r);
        EXPECT_EQ(p->alphaMask, c.a);
        EXPECT_EQ(p->size, c.kind >= 2 ? 0u : 32u);
        // Every entry of a standard format's palette is expected to have zero in bytes 0 and 2.
        for (int i = 0; i < 256; ++i) ASSERT_EQ(f->palette[i][0] | f->palette[i][2], 0);
    }
    const ColorFormat* single = GetStandardColorFormat(2, 0, 0);
    EXPECT_EQ(single->redWidth, 8);
    EXPECT_EQ(single->alphaShift, 0);
    EXPECT_EQ(single->unusedMask, 0u);
    EXPECT_EQ(GetStandardColorFormat(3, 0, 0)->greenWidth, 16);
    // Kind 0 with alpha pairs 565 color with alpha 0xFF0000 at 32 bits, which leaves the top byte
    // as leftover bits.
    EXPECT_EQ(GetStandardColorFormat(0, 1, 0)->unusedMask, 0xFF000000u);
    // Kind 4 lies outside the table, so both getters return null.
    EXPECT_EQ(GetStandardColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(GetStandardPixelFormat(4, 0, 0), nullptr);
}

TEST(ColorFormat, LoaderFormats) {
    ColorFormat f{};
    f.unusedShift = 7;
    f.palette[5][0] = 42;
    // The preset must leave unusedShift and the palette as they were and overwrite only the layout
    // fields checked here.
    SetPaletteXrgbFormat(&f);
    EXPECT_EQ(f.bitDepth, 8);
    EXPECT_EQ(f.bytesPerPixel, 1);
    EXPECT_EQ(f.redShift, 16);
    EXPECT_EQ(f.unusedMask, 0xFF000000u);
    EXPECT_EQ(f.unusedShift, 7);
    EXPECT_EQ(f.palette[5][0], 42);
    SetRgb24Format(&f);
    EXPECT_EQ(f.bitDepth, 24);
    EXPECT_EQ(f.bytesPerPixel, 3);
    EXPECT_EQ(f.unusedMask, 0u);
    EXPECT_EQ(f.palette[5][0], 42);
    // Grey palette entry i holds i in its first three bytes and 0 in the fourth.
    SetGreyPaletteFormat(&f);
    EXPECT_EQ(f.bitDepth, 8);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(f.palette[i][0], i);
        ASSERT_EQ(f.palette[i][1], i);
        ASSERT_EQ(f.palette[i][2], i);
        ASSERT_EQ(f.palette[i][3], 0);
    }
}

TEST(ColorFormat, Packing) {
    const ColorFormat* r565 = GetStandardColorFormat(0, 0, 0);
    const ColorFormat* xrgb = GetStandardColorFormat(1, 0, 0);
    const ColorFormat* argb = GetStandardColorFormat(1, 1, 0);
    // 565 has no alpha channel, so the alpha argument does not change the packed value.
    EXPECT_EQ(PackColorForFormat(r565, 255, 255, 255, 0), 0xFFFFu);
    EXPECT_EQ(PackColorForFormat(r565, 255, 255, 255, 255), 0xFFFFu);
    // xrgb has no alpha channel, yet the top byte comes out 0xFF whatever the alpha argument. argb
    // stores 77 as 0x4D.
    EXPECT_EQ(PackColorForFormat(xrgb, 1, 2, 3, 77), 0xFF010203u);
    EXPECT_EQ(PackColorForFormat(argb, 1, 2, 3, 77), 0x4D010203u);
    // Channels are truncated: 0x80 >> 3 = 16 red, 0x40 >> 2 = 16 green and 0x20 >> 3 = 4 blue.
    EXPECT_EQ(PackColorForFormat(r565, 0x80, 0x40, 0x20, 0), (16u << 11) | (16u << 5) | 4u);
    // A 16-bit channel takes the byte at its top instead of shifting by a negative count.
    EXPECT_EQ(PackColorForFormat(GetStandardColorFormat(3, 0, 0), 0x12, 0, 0, 0) & 0xFF00u,
              0x1200u);
}

TEST(ColorFormat, ConvertPixel) {
    const ColorFormat* r565 = GetStandardColorFormat(0, 0, 0);
    const ColorFormat* xrgb = GetStandardColorFormat(1, 0, 0);
    const ColorFormat* argb = GetStandardColorFormat(1, 1, 0);
    // Arguments are destination, source, value. 565 white widens by shifting, not rescaling: 31 <<
    // 3 = 0xF8 and 63 << 2 = 0xFC, with the top byte set to 0xFF.
    EXPECT_EQ(ConvertPixelColor(xrgb, r565, 0xFFFF), 0xFFF8FCF8u);
    // A source alpha of 0 still comes out as a top byte of 0xFF in xrgb.
    EXPECT_EQ(ConvertPixelColor(argb, xrgb, 0x00123456), 0xFF123456u);
    // Narrowing to 565 truncates each channel and drops the alpha.
    EXPECT_EQ(ConvertPixelColor(r565, argb, 0x80FFFFFF), 0xFFFFu);
    EXPECT_EQ(ConvertPixelColor(argb, argb, 0x80123456), 0x80123456u);
    const ColorFormat a4444 = Masks(16, 0xF00, 0xF0, 0xF, 0xF000);
    // 0x8421 in 4444 holds alpha 8, red 4, green 2 and blue 1. Each is shifted up 4 bits, giving
    // 0x80402010.
    EXPECT_EQ(ConvertPixelColor(argb, &a4444, 0x8421), 0x80402010u);
}

}  // namespace
}  // namespace tessra
