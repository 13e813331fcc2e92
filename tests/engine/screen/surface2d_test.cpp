// 2-D surface records: their table, shared image data, the transfer of pictures with run data
// and the premultiplied plane, surface copies, and plain surfaces lost and restored.
#include "engine/screen/surface2d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/base/core_services.h"
#include "engine/base/memory.h"
#include "engine/d3d/d3d.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/graphics/draw_front.h"
#include "engine/graphics/graph_management.h"
#include "engine/image/color_format.h"
#include "engine/image/graph_image.h"
#include "engine/image/memimg.h"
#include "platform/ddraw/ddraw.h"
#include "platform/testing.h"

namespace tessra {
namespace {

// Tests for the table of 2-D surface records and for moving pictures into the image data behind
// them. Each test starts from a fixture that saves the image-data context and window mode, resets
// draw state, marks the graphics core started and selects memory images at 32-bit working colour.
// Teardown releases graphs and surface records, then puts the saved state back. Tests that need
// real surfaces call UseFullScreenSurfaces first. Results are read along graph piece, then surface
// record, then image data record, then its MEMIMG or surface. kPlain32 is the format given to
// AddSurface2D when a record gets its own image data; records sharing another's data pass null.
const GraphFormatBytes kPlain32{0, 0, 0, 0, 0, 32, 0, 0};

class Surface2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole context is copied so that the directDraw pointer, colour bits and screen
        // format a test sets are undone in TearDown.
        saved_ = GetImageDataContext();
        savedWindowMode_ = GetCoreState().windowMode;
        ResetDrawState();
        GetGraphicsCoreState().started = 1;
        // Memory images, as before the screens exist, whatever screens an earlier test left.
        ResetImageDataContext();
        // The expected buffers below assume 32-bit working colour unless a test sets 16 itself.
        GetImageDataContext().workingColorBits = 32;
    }
    void TearDown() override {
        // Graphs go first because their pieces hold surface records; DeleteAllSurfaces2D then
        // removes records that tests added directly with AddSurface2D.
        ReleaseAllGraphs(0);
        DeleteAllSurfaces2D();
        GetGraphicsCoreState().started = 0;
        // dd_ is set only by UseFullScreenSurfaces, and it is released only after the surfaces
        // made from it are deleted above.
        if (dd_ != nullptr) dd_->Release();
        GetImageDataContext() = saved_;
        GetCoreState().windowMode = savedWindowMode_;
    }
    void UseFullScreenSurfaces() {
        ASSERT_EQ(plat::CreateDirectDraw7(&dd_), plat::DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), plat::DD_OK);
        ImageDataContext& c = GetImageDataContext();
        c.directDraw = dd_;
        c.noDirectDraw = 0;
        // With a DirectDraw object present, noDirectDraw cleared and window mode off, a graph made
        // without alpha gets a real surface rather than a memory image, as the surface tests
        // assert.
        GetCoreState().windowMode = 0;
        c.screenColorBits = 32;
        c.screenWidth = 640;
        c.screenHeight = 480;
        c.screenFormat = *GetStandardColorFormat(kColorKindXrgb, 0, 0);
    }
    // An ARGB GraphImage of w x h with the given pixels.
    static GraphImage Argb(int w, int h, const std::vector<uint32_t>& px) {
        GraphImage g{};
        // For a pixel 0x80FF8040 these masks give alpha 0x80, R 0xFF, G 0x80 and B 0x40, stored in
        // memory as the bytes 40 80 FF 80.
        BuildColorFormatFromMasks(&g.format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
        g.width = w;
        g.height = h;
        g.pitch = w * 4;
        // px must hold exactly w * h entries, because the buffer and the copy are both px.size() *
        // 4 bytes; tests free it with FreeGraphImage.
        g.pixels = static_cast<uint8_t*>(AllocTagged(px.size() * 4, __FILE__, __LINE__));
        std::memcpy(g.pixels, px.data(), px.size() * 4);
        return g;
    }

    ImageDataContext saved_{};
    int32_t savedWindowMode_ = 0;
    plat::DirectDraw* dd_ = nullptr;
};

TEST_F(Surface2DTest, TableSlotsChecksAndTheLimit) {
    const int a = AddSurface2D(2, 2, 0, 0, 0, nullptr, 0, 0, &kPlain32);
    ASSERT_GE(a, 0);
    EXPECT_EQ(a & kHandleKindMask, kSurface2DHandleKind);
    EXPECT_EQ(GetSurface2D(a)->userPointer, nullptr);
    // a + 1 changes only the low bits of the handle, naming a slot that holds no record, so the
    // lookup gives null.
    EXPECT_EQ(GetSurface2D(a + 1), nullptr);
    EXPECT_EQ(DeleteSurface2D(a), 0);
    EXPECT_EQ(GetSurface2DTable().topSlot, 0);  // the only record gone
    // The 2049th record made takes check number 0 again.
    GetSurface2DTable().checkCounter = 2047;
    const int b = AddSurface2D(2, 2, 0, 0, 0, nullptr, 0, 0, &kPlain32);
    const int c = AddSurface2D(2, 2, 0, 0, 0, nullptr, 0, 0, &kPlain32);
    EXPECT_EQ(HandleCheckBits(b) >> 16, 2047);
    EXPECT_EQ(HandleCheckBits(c) >> 16, 0);
    DeleteSurface2D(b);
    DeleteSurface2D(c);
    // A full table refuses the next record and leaves itself unchanged.
    Surface2DTable& t = GetSurface2DTable();
    // Only the first record owns image data; the rest share it through the shared pointer with a
    // null format, so its refCount counts every sharer.
    const int first = AddSurface2D(1, 1, 0, 0, 0, nullptr, 0, 0, &kPlain32);
    ASSERT_GE(first, 0);
    const Surface2DRecord* shared = GetSurface2D(first);
    for (int i = 1; i < kSurface2DMax; ++i) {
        ASSERT_GE(AddSurface2D(1, 1, 0, 0, 0, shared, 0, 0, nullptr), 0) << i;
    }
    EXPECT_EQ(t.liveCount, kSurface2DMax);
    EXPECT_EQ(AddSurface2D(1, 1, 0, 0, 0, shared, 0, 0, nullptr), -1);
    EXPECT_EQ(t.liveCount, kSurface2DMax);
    // With the top at the end, a freed slot is taken again.
    const int32_t freed = MakeEngineHandle(kSurface2DHandleKind, t.records[100]->check, 100);
    DeleteSurface2D(freed);
    const int again = AddSurface2D(1, 1, 0, 0, 0, shared, 0, 0, nullptr);
    EXPECT_EQ(HandleSlot(again), 100);
    // One sharer was deleted and one added, so the count is still kSurface2DMax.
    EXPECT_EQ(GetImageDataRecord(shared->imageData)->refCount, kSurface2DMax);
    EXPECT_EQ(DeleteAllSurfaces2D(), 0);
    EXPECT_EQ(t.liveCount, 0);
}

TEST_F(Surface2DTest, AlphaPictureGetsPremultipliedPlaneAndBlendRuns) {
    const int g = CreateBlankGraph(3, 1, 0, 1, 0);  // with alpha: a memory image in any mode
    ASSERT_GT(g, 0);
    GraphRecord* r = GetGraphRecord(g);
    // Alpha 0x00, 0x80 and 0xFF: a transparent, a half-covered and an opaque pixel.
    const std::vector<uint32_t> px = {0x00FFFFFF, 0x80FF8040, 0xFF102030};
    GraphImage image = Argb(3, 1, px);
    ASSERT_EQ(BltImageToGraph2D(&image, nullptr, 0, 0, r), 0);
    const MEMIMG& m =
        GetImageDataRecord(GetSurface2D(static_cast<int32_t>(r->pieces[0]))->imageData)->memImg;
    ASSERT_EQ(m.kind, kMemImgKindXrgb);
    ASSERT_EQ(m.alpha, 1u);
    EXPECT_EQ(m.runData, 1u);
    EXPECT_EQ(m.premultipliedAlpha, 1u);
    const uint8_t runs[] = {0x00, 0x80, 0x40, 0xC0};
    EXPECT_EQ(0, std::memcmp(m.auxBuffer, runs, 4));
    // B, G, R times alpha >> 8, then alpha.
    const uint8_t premultiplied[] = {0,
                                     0,
                                     0,
                                     0,
                                     0x40 * 0x80 >> 8,
                                     0x80 * 0x80 >> 8,
                                     0xFF * 0x80 >> 8,
                                     0x80,
                                     0x30 * 0xFF >> 8,
                                     0x20 * 0xFF >> 8,
                                     0x10 * 0xFF >> 8,
                                     0xFF};
    // Traced for the middle pixel: B 0x40 * 0x80 >> 8 = 0x20, G 0x80 * 0x80 >> 8 = 0x40, R 0xFF *
    // 0x80 >> 8 = 0x7F, then alpha 0x80; the transparent pixel gives all zeros.
    EXPECT_EQ(0, std::memcmp(m.alphaBuffer, premultiplied, sizeof premultiplied));
    // A part of the picture clears both: they describe whole images only.
    const Rect part{0, 0, 1, 1};
    ASSERT_EQ(TransferGraphImageToSurfaces2D(&image, nullptr, &part, 0, 0,
                                             static_cast<int32_t>(r->pieces[0]), 0),
              0);
    // m is a reference into the image data record, so it sees the flags the partial transfer just
    // cleared.
    EXPECT_EQ(m.runData, 0u);
    EXPECT_EQ(m.premultipliedAlpha, 0u);
    FreeGraphImage(&image);
}

TEST_F(Surface2DTest, SixteenBitAlphaPlaneAndOnePixelRows) {
    // At 16-bit working colour the memory image takes the 565 kind, checked below.
    GetImageDataContext().workingColorBits = 16;
    const int g = CreateBlankGraph(1, 2, 0, 1, 0);
    ASSERT_GT(g, 0);
    GraphRecord* r = GetGraphRecord(g);
    // The second pixel is R 0xF8, G 0xFC, B 0x00 at alpha 0x80, which packs to 565 as 0xFFE0.
    GraphImage image = Argb(1, 2, {0xFFF80000, 0x80F8FC00});
    ASSERT_EQ(BltImageToGraph2D(&image, nullptr, 0, 0, r), 0);
    const MEMIMG& m =
        GetImageDataRecord(GetSurface2D(static_cast<int32_t>(r->pieces[0]))->imageData)->memImg;
    ASSERT_EQ(m.kind, kMemImgKind565);
    const uint8_t runs[] = {0x40, 0xC0, 0x80, 0xC0};  // one run byte and the end, per row
    EXPECT_EQ(0, std::memcmp(m.auxBuffer, runs, 4));
    // Row 1: 565 yellow 0xFFE0 at alpha 0x80: each channel times alpha, >> 8.
    const uint8_t* p = m.alphaBuffer + m.pitch;
    const uint32_t c = 0xFFE0, a = 0x80;
    // Red 0xF800 * 0x80 = 0x7C0000, masked to 0x780000; green 0x7E0 * 0x80 = 0x3F000, masked to
    // 0x3E000; blue is 0. Shifting the sum right by 8 gives 0x7BE0, each channel halved with
    // truncation.
    const uint32_t want = ((((c & 0x1F) * a) & 0x1F00) | (((c & 0xF800) * a) & 0xF80000) |
                           (((c & 0x7E0) * a) & 0x7E000)) >>
                          8;
    // The premultiplied colour is stored low byte first, and the pixel's alpha byte follows it.
    EXPECT_EQ(p[0] | (p[1] << 8), static_cast<int>(want));
    EXPECT_EQ(p[2], 0x80);
    FreeGraphImage(&image);
}

TEST_F(Surface2DTest, PlainSurfacesFillLoseAndComeBack) {
    UseFullScreenSurfaces();
    // This transparent colour is what the rebuilt surfaces must carry as their source colour key
    // below.
    DrawState.transColor = 0x00FF00;
    const int g = CreateBlankGraph(4, 4, 0, 0, 0);
    ASSERT_GT(g, 0);
    GraphRecord* r = GetGraphRecord(g);
    ImageDataRecord* d =
        GetImageDataRecord(GetSurface2D(static_cast<int32_t>(r->pieces[0]))->imageData);
    ASSERT_NE(d->surface, nullptr);
    EXPECT_EQ(d->format.systemMemory, 1);
    ASSERT_EQ(FillGraphWithColor(g, 0x12, 0x34, 0x56, 0), 0);
    // The 32-bit pixel read back holds R, G and B in its low 24 bits, so 0x12, 0x34, 0x56 reads as
    // 0x123456.
    EXPECT_EQ(plat::ReadPixelBytes(d->surface->Bits(), 4) & 0xFFFFFF, 0x123456u);
    // 0 means no surface needed restoring.
    EXPECT_EQ(RestoreGraphSurfaces2D(r), 0);
    plat::testing::LoseAllSurfaces();
    // -1 reports surfaces that had to be restored with their pixels lost, which the zero read
    // below confirms.
    EXPECT_EQ(RestoreGraphSurfaces2D(r), -1);  // restored, contents gone
    EXPECT_EQ(plat::ReadPixelBytes(d->surface->Bits(), 4), 0u);
    // The display rebuild drops the surfaces and makes them again with their key.
    ReleaseAllScreenImageSurfaces();
    EXPECT_EQ(d->surface, nullptr);
    RecreateAllScreenImageSurfaces();
    ASSERT_NE(d->surface, nullptr);
    plat::DDCOLORKEY key{};
    ASSERT_EQ(d->surface->GetColorKey(plat::DDCKEY_SRCBLT, &key), plat::DD_OK);
    EXPECT_EQ(key.dwColorSpaceLowValue & 0xFFFFFF, 0x00FF00u);
    // A depth buffer attaches to the plain surface and goes with it.
    ASSERT_EQ(CreateImageZBuffer(GetSurface2D(static_cast<int32_t>(r->pieces[0]))->imageData, 1),
              0);
    ASSERT_NE(d->depthSurface, nullptr);
    // Two locks nest; the second gives the same memory.
    int32_t pitch = 0;
    uint8_t* a = nullptr;
    uint8_t* b = nullptr;
    const int32_t data = GetSurface2D(static_cast<int32_t>(r->pieces[0]))->imageData;
    // A nested lock returns -2 with the same pointer. Each lock needs its own unlock, and the
    // surface stays locked until the last one.
    ASSERT_EQ(LockImageSurface(data, &pitch, &a, 1, nullptr, nullptr), 0);
    ASSERT_EQ(LockImageSurface(data, &pitch, &b, 1, nullptr, nullptr), -2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(UnlockImageSurface(data, nullptr), 0);
    EXPECT_TRUE(d->surface->Locked());
    EXPECT_EQ(UnlockImageSurface(data, nullptr), 0);
    EXPECT_FALSE(d->surface->Locked());
}

TEST_F(Surface2DTest, SurfaceCopiesByBltFastAndByGdi) {
    UseFullScreenSurfaces();
    const int a = CreateBlankGraph(4, 4, 0, 0, 0);
    const int b = CreateBlankGraph(4, 4, 0, 0, 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    auto surfaceOf = [](int g) {
        return GetImageDataRecord(
                   GetSurface2D(static_cast<int32_t>(GetGraphRecord(g)->pieces[0]))->imageData)
            ->surface;
    };
    FillGraphWithColor(a, 0xAB, 0xCD, 0xEF, 0);
    const Rect r{1, 1, 3, 3};
    // Each of the three method values must give the same copy.
    for (int method : {0, 1, -1}) {
        FillGraphWithColor(b, 0, 0, 0, 0);
        // Source rectangle (1,1)-(3,3) is a 2x2 block placed at x 0, y 2 in b, so row 2 column 0
        // takes the fill colour while pixel (0,0) stays black.
        ASSERT_EQ(BltSurfaceByGdi(surfaceOf(b), surfaceOf(a), 0, 2, &r, method), 0) << method;
        EXPECT_EQ(
            plat::ReadPixelBytes(surfaceOf(b)->Bits() + 2 * surfaceOf(b)->Pitch(), 4) & 0xFFFFFF,
            0xABCDEFu)
            << method;
        EXPECT_EQ(plat::ReadPixelBytes(surfaceOf(b)->Bits(), 4) & 0xFFFFFF, 0u) << method;
    }
    const Rect outside{2, 2, 6, 6};
    // The rectangle runs past the 4x4 source, so the copy is refused with -1.
    EXPECT_EQ(BltSurfaceByGdi(surfaceOf(b), surfaceOf(a), 0, 0, &outside, 0), -1);
}

TEST_F(Surface2DTest, UnusedBitsAreSetOnlyInTheRectangle) {
    uint32_t px[2][3] = {{0x00123456, 0x00123456, 0x00123456}, {0x00ABCDEF, 0x00ABCDEF, 0}};
    const Rect r{1, 0, 3, 2};
    // Two rows of three pixels with a 12-byte pitch; the rectangle covers columns 1 and 2 of both
    // rows, and 0xFF goes into the top byte that XRGB leaves unused.
    FillUnusedPixelBits(&r, reinterpret_cast<uint8_t*>(px), 12,
                        GetStandardColorFormat(kColorKindXrgb, 0, 0), 0xFF);
    EXPECT_EQ(px[0][0], 0x00123456u);
    EXPECT_EQ(px[0][1], 0xFF123456u);
    // A pixel that was 0 inside the rectangle still gets the byte.
    EXPECT_EQ(px[1][2], 0xFF000000u);
    // 565 has no unused bits: nothing changes.
    uint16_t w[2] = {0x1234, 0xFFFF};
    const Rect all{0, 0, 2, 1};
    FillUnusedPixelBits(&all, reinterpret_cast<uint8_t*>(w), 4,
                        GetStandardColorFormat(kColorKind565, 0, 0), 0xFF);
    EXPECT_EQ(w[0], 0x1234);
}

TEST_F(Surface2DTest, NoSurfaceWhileTheDirectDrawObjectIsMissing) {
    GetImageDataContext().noDirectDraw = 0;
    GetImageDataContext().directDraw = nullptr;
    // With noDirectDraw cleared and no object, the table refuses a new record, and
    // DeleteAllSurfaces2D reports -1 on the empty table.
    EXPECT_EQ(AddSurface2D(2, 2, 0, 0, 0, nullptr, 0, 0, &kPlain32), -1);
    EXPECT_EQ(GetSurface2DTable().liveCount, 0);
    EXPECT_EQ(DeleteAllSurfaces2D(), -1);
}

}  // namespace
}  // namespace tessra
