/*
 * Exercises the image-data table, whose records hold pixels either as memory images or as
 * DirectDraw surfaces depending on window mode, the no-DirectDraw flag and the requested format.
 * The fixture snapshots the allocator's block count and the table's live count in SetUp, and
 * TearDown expects both unchanged, so every test must release each record it makes, including
 * buffers such as z-buffers hanging off a record. The global image-data context and window mode
 * are saved and put back around each test. The tests cover handle checks, reference counts that
 * are separate from deletion, nested locks, fills, depth buffers and the limits of the table.
 */
#include "engine/graph/image_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/handle.h"
#include "engine/base/memory.h"
#include "engine/graph/draw_state.h"

namespace tessra {
namespace {

class ImageData : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = GetAllocStats().count;
        live_ = GetImageDataTable().count;
        saved_ = GetImageDataContext();
        savedWindowMode_ = GetCoreState().windowMode;
    }
    void TearDown() override {
        GetImageDataContext() = saved_;
        GetCoreState().windowMode = savedWindowMode_;
        EXPECT_EQ(GetImageDataTable().count, live_);
        EXPECT_EQ(GetAllocStats().count, blocks_);
    }
    // Builds an all-zero format with only the color depth and the alpha flag set, so each test
    // turns on just the extra flags it needs.
    static ImageDataFormat Format(uint8_t bits, uint8_t alpha = 0) {
        ImageDataFormat f{};
        f.colorBits = bits;
        f.alpha = alpha;
        return f;
    }
    int32_t blocks_ = 0, live_ = 0;
    ImageDataContext saved_{};
    int32_t savedWindowMode_ = 0;
};

// Full screen with DirectDraw allowed, asking for 32-bit alpha with alpha test. The record still
// becomes a system-memory memory image with its own alpha buffer and drawValid set, and the
// alphaTest request comes back cleared.
TEST_F(ImageData, MemoryImageRecordsAndFormatBytes) {
    GetCoreState().windowMode = 0;  // full screen: only system-memory records are MEMIMGs
    GetImageDataContext().noDirectDraw = 0;
    ImageDataFormat f = Format(32, 1);
    f.alphaTest = 1;
    const int32_t h = AddImageData(1, 10, 6, 0x00FF00, &f);
    ASSERT_GE(h, 0);
    // The kind of a handle sits in the bits of 0x78000000, its slot in the low 16 bits and its
    // check number in between.
    EXPECT_EQ(h & 0x78000000, kImageDataHandleKind);
    ImageDataRecord* r = GetImageDataRecord(h);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->format.systemMemory, 1);  // alpha on a 2-D record means system memory
    EXPECT_EQ(r->format.drawValid, 1);
    EXPECT_EQ(r->format.alphaTest, 0);
    EXPECT_EQ(r->usesMemImg, 1);
    EXPECT_EQ(r->pixelFormatCode, kPixelFormatMemImg32Alpha);
    EXPECT_EQ(r->memImg.kind, kMemImgKindXrgb);
    EXPECT_EQ(r->memImg.alpha, 1u);
    EXPECT_NE(r->memImg.alphaBuffer, nullptr);
    EXPECT_EQ(r->refCount, 1);
    EXPECT_EQ(ReleaseImageData(h), 0);
    EXPECT_EQ(GetImageDataRecord(h), nullptr);
}

// The key 0xFF00FF is converted to the 16-bit record's layout. Red 0xFF keeps its top 5 bits,
// giving 0x1F << 11 = 0xF800; green 0 stays 0; blue keeps 0x1F. Together they make 0xF81F.
TEST_F(ImageData, TransparentValueAndKinds) {
    DrawState.transColor = 0xFF00FF;
    ImageDataFormat f16 = Format(16);
    const int32_t a = AddImageData(1, 4, 4, 0, &f16);  // window mode on a 32-bit screen
    ASSERT_GE(a, 0);
    EXPECT_EQ(GetImageDataRecord(a)->memImg.transColor, 0xF81Fu);
    EXPECT_EQ(GetImageDataRecord(a)->pixelFormatCode, kPixelFormatMemImg16);
    ImageDataFormat pal = Format(32);
    pal.paletted = 1;
    const int32_t b = AddImageData(1, 4, 4, 0, &pal);
    ASSERT_GE(b, 0);
    // A paletted record stores 0xFFFF as its transparent value instead of a color.
    EXPECT_EQ(GetImageDataRecord(b)->memImg.transColor, 0xFFFFu);
    ImageDataFormat single = Format(32);
    single.singleChannel = 1;
    const int32_t c = AddImageData(1, 4, 4, 0, &single);
    ASSERT_GE(c, 0);
    EXPECT_EQ(GetImageDataRecord(c)->memImg.kind, kMemImgKindSingle8);
    // A single-channel record is made a system-memory memory image whatever the other flags say.
    EXPECT_EQ(GetImageDataRecord(c)->format.systemMemory, 1);
    for (int32_t h : {a, b, c}) ReleaseImageData(h);
}

// The surface path with DirectDraw enabled but no DirectDraw object fails with -1. TearDown's
// count checks then confirm that no record or block was left behind.
TEST_F(ImageData, SurfaceWithoutDirectDrawLeavesNoRecord) {
    GetCoreState().windowMode = 0;
    GetImageDataContext().directDraw = nullptr;
    GetImageDataContext().noDirectDraw = 0;
    ImageDataFormat f = Format(16);
    EXPECT_EQ(AddImageData(1, 8, 8, 0, &f), -1);
}

// AddImageDataRef and ReleaseImageDataRef return the new count. Only ReleaseImageData deletes the
// record, and it writes 1 through the lost-flag pointer when it does. After deletion, all three
// calls refuse the handle.
TEST_F(ImageData, ReferencesAndLostFlag) {
    ImageDataFormat f = Format(32);
    const int32_t h = AddImageData(1, 2, 2, 0, &f);
    ASSERT_GE(h, 0);
    EXPECT_EQ(AddImageDataRef(h), 2);
    EXPECT_EQ(ReleaseImageDataRef(h), 1);
    EXPECT_EQ(ReleaseImageDataRef(h), 0);
    EXPECT_NE(GetImageDataRecord(h), nullptr);  // the count reaching 0 deletes nothing
    int32_t lost = 0;
    GetImageDataRecord(h)->lostFlag = &lost;
    EXPECT_EQ(ReleaseImageData(h), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(ReleaseImageData(h), -1);
    EXPECT_EQ(AddImageDataRef(h), -1);
    EXPECT_EQ(ReleaseImageDataRef(h), -1);
    // The last handle, masked with 0xF800FFFF, keeps the kind and slot but clears the check-number
    // bits 16 to 26, so it names the right slot with the wrong check and must be refused.
    for (int32_t bad : {-1, 0, 0x08000001, static_cast<int32_t>(h & 0xF800FFFF)})
        EXPECT_EQ(GetImageDataRecord(bad), nullptr);
}

// On an 8 x 4 32-bit record, locking rectangle (2, 1)-(6, 3) yields pixels + 1 * pitch + 2 * 4
// bytes. A lock taken while already locked returns -2 but still computes the address of its own
// rectangle, and it adds to lockCount. Three locks therefore need three unlocks, and a fourth
// unlock fails with -1.
TEST_F(ImageData, NestedLocks) {
    ImageDataFormat f = Format(32);
    const int32_t h = AddImageData(1, 8, 4, 0, &f);
    ASSERT_GE(h, 0);
    const MEMIMG& m = GetImageDataRecord(h)->memImg;
    int32_t pitch = 0;
    uint8_t* p = nullptr;
    ColorFormat cf{};
    const Rect first{2, 1, 6, 3};
    ASSERT_EQ(LockImageSurface(h, &pitch, &p, 0, &first, &cf), 0);
    EXPECT_EQ(p, m.pixels + m.pitch + 8);
    EXPECT_EQ(pitch, m.pitch);
    EXPECT_EQ(cf.bitDepth, 32);
    uint8_t* q = nullptr;
    ASSERT_EQ(LockImageSurface(h, &pitch, &q, 0, &first, nullptr), -2);
    EXPECT_EQ(q, p);
    // Another rectangle while locked: its own address.
    const Rect second{0, 3, 1, 4};
    ASSERT_EQ(LockImageSurface(h, &pitch, &q, 0, &second, nullptr), -2);
    EXPECT_EQ(q, m.pixels + 3 * m.pitch);
    EXPECT_EQ(UnlockImageSurface(h, nullptr), 0);
    EXPECT_EQ(UnlockImageSurface(h, nullptr), 0);
    EXPECT_EQ(GetImageDataRecord(h)->lockCount, 1);  // still locked
    EXPECT_EQ(UnlockImageSurface(h, nullptr), 0);
    EXPECT_EQ(UnlockImageSurface(h, nullptr), -1);
    // A right edge of 9 lies past the 8-pixel width, so the lock is refused outright.
    const Rect outside{4, 0, 9, 2};
    EXPECT_EQ(LockImageSurface(h, &pitch, &q, 0, &outside, nullptr), -1);
    ReleaseImageData(h);
}

// The second create while a z-buffer exists still returns 0. Passing 0 frees the z-buffer pixels.
// The buffer made again afterwards is left for ReleaseImageData to free, which TearDown's block
// count then confirms.
TEST_F(ImageData, DepthBufferAndFill) {
    ImageDataFormat f = Format(16);
    const int32_t h = AddImageData(1, 5, 3, 0, &f);
    ASSERT_GE(h, 0);
    ImageDataRecord* r = GetImageDataRecord(h);
    EXPECT_EQ(CreateImageZBuffer(h, 1), 0);
    EXPECT_EQ(r->depthBuffer, 1);
    EXPECT_EQ(r->depthMemImg.kind, kMemImgKindZBuffer);
    EXPECT_EQ(CreateImageZBuffer(h, 1), 0);
    EXPECT_EQ(CreateImageZBuffer(h, 0), 0);
    EXPECT_EQ(r->depthMemImg.pixels, nullptr);
    EXPECT_EQ(CreateImageZBuffer(h, 1), 0);  // released with the record below
    // Filling pure red on the 16-bit record gives 0xF800. The pixel read is (4, 2): 2 rows down
    // and 4 pixels * 2 bytes = 8 bytes across.
    EXPECT_EQ(FillImageSurface(h, 255, 0, 0, 0), 0);
    uint16_t px;
    std::memcpy(&px, r->memImg.pixels + 2 * r->memImg.pitch + 8, 2);
    EXPECT_EQ(px, 0xF800);
    // A memory-image record has nothing to restore, so the call returns 0; on a deleted handle it
    // returns -1.
    EXPECT_EQ(RestoreImageSurfaceIfLost(h), 0);
    ReleaseImageData(h);
    EXPECT_EQ(RestoreImageSurfaceIfLost(h), -1);
}

// A single-channel record holds one 8-bit channel; a fill packs its color in the screen's
// format (the record has no color format of its own) and writes that byte, so white is 0xFF.
TEST_F(ImageData, SingleChannelFillWritesTheWholeByte) {
    // The same check runs under a 32-bit screen format and a 16-bit one. Both white and black must
    // land in every byte of the 5 x 3 record, whatever the screen's packing. SCOPED_TRACE labels
    // any failure with the depth.
    for (const int screenBits : {32, 16}) {
        SCOPED_TRACE(screenBits);
        GetImageDataContext().screenFormat =
            *GetStandardColorFormat(screenBits == 32 ? 1 : 0, 0, 0);
        ImageDataFormat f = Format(32);
        f.singleChannel = 1;
        const int32_t h = AddImageData(1, 5, 3, 0, &f);
        ASSERT_GE(h, 0);
        ImageDataRecord* r = GetImageDataRecord(h);
        ASSERT_EQ(r->memImg.kind, kMemImgKindSingle8);
        struct Fill {
            int red, green, blue;
            uint8_t expected;
        };
        for (const Fill& fill : {Fill{255, 255, 255, 0xFF}, Fill{0, 0, 0, 0x00}}) {
            ASSERT_EQ(FillImageSurface(h, fill.red, fill.green, fill.blue, 255), 0);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(r->memImg.pixels[y * r->memImg.pitch + x], fill.expected);
        }
        ReleaseImageData(h);
    }
}

// Faking a full count makes AddImageData refuse before it allocates anything. The real count is
// put back so TearDown's live-count comparison holds.
TEST_F(ImageData, FullTableRefused) {
    ImageDataTable& t = GetImageDataTable();
    const int32_t saved = t.count;
    t.count = kImageDataMax;
    ImageDataFormat f = Format(32);
    EXPECT_EQ(AddImageData(1, 2, 2, 0, &f), -1);
    t.count = saved;
}

// With nextSlot pushed to the end, the next add searches from slot 0 for the lowest empty slot.
// The loop finds that slot independently: it stops at the first empty slot or at b's own slot,
// which was the lowest empty one before b took it. b must also carry a check number different from
// a's.
TEST_F(ImageData, SlotsReusedFromTheLowestWhenTheCounterIsAtTheEnd) {
    ImageDataTable& t = GetImageDataTable();
    const int32_t savedNext = t.nextSlot;
    ImageDataFormat f = Format(32);
    const int32_t a = AddImageData(1, 1, 1, 0, &f);
    t.nextSlot = kImageDataMax;
    const int32_t b = AddImageData(1, 1, 1, 0, &f);
    ASSERT_GE(b, 0);
    int32_t lowest = 0;
    while (t.records[lowest] != nullptr && lowest != (b & 0xFFFF)) ++lowest;
    EXPECT_EQ(b & 0xFFFF, lowest);
    EXPECT_NE(a >> 16, b >> 16);  // a new check number
    ReleaseImageData(a);
    ReleaseImageData(b);
    // nextSlot is restored so later tests allocate from where the table really stands.
    t.nextSlot = savedNext;
}

}  // namespace
}  // namespace tessra
