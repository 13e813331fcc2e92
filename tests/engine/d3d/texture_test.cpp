// Texture entries and graph textures: the division of a side into texture sizes, piece
// layouts, the square-only split, entries and their check numbers, derived pieces, and
// pictures copied into textures texel for texel.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/d3d/d3d_test_support.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/image/graph_image.h"
#include "platform/testing.h"

namespace tessra {
namespace {

// True when text ends with end; a text shorter than end never matches.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A fixture that reaches a graph's pieces through the texture handles the graph stores.
class TextureTest : public D3DFixture {
protected:
    // Looks up the texture entry of piece i by the handle in the graph; the lookup also takes the
    // handle kind.
    Surface3DData* Piece(const GraphRecord* g, int i) {
        return Surface3DEntries().Find(static_cast<int32_t>(g->pieces[i]), kTextureHandleKind);
    }
    // The image record behind piece i, which holds the texture surface and its size.
    ImageDataRecord* Image(const GraphRecord* g, int i) {
        return GetImageDataRecord(Piece(g, i)->image);
    }
};

// One row of the division table: side length, the device's minimum and maximum texture sizes, the
// single-texture flag, and the sizes expected back.
struct DivisionCase {
    int32_t length, minSize, maxSize, single;
    std::vector<int32_t> sizes;
};

// Examples from the table: 640 divides into 512 + 128; for 700, the 60 left after 640 round up to
// 64; 33 rounds up to 64; a minimum of 64 lifts 10 to 64; a maximum of 256 gives 256 + 256 + 128.
TEST_F(TextureTest, DivisionOfASide) {
    StartDirect3D(16);  // a 640-wide screen
    // clang-format off
    const DivisionCase cases[] = {
        {640, 1, 1024, 0, {512, 128}},
        {480, 1, 1024, 0, {512}},
        {700, 1, 1024, 0, {512, 128, 64}},
        {1000, 1, 1024, 0, {1024}},
        {10, 1, 1024, 0, {16}},
        {10, 64, 1024, 0, {64}},
        {32, 1, 1024, 0, {32}},
        {33, 1, 1024, 0, {64}},
        {640, 1, 2048, 0, {512, 128}},
        {640, 1, 256, 0, {256, 256, 128}},
        {640, 1, 2048, 1, {1024}},
        {1300, 1, 1024, 0, {1024, 256, 32}},
        {4096, 1, 256, 0, {256, 256, 256, 256, 256, 256, 256, 256,
                           256, 256, 256, 256, 256, 256, 256, 256}},
    };
    // clang-format on
    for (const DivisionCase& c : cases) {
        // Every row sets the device limits and the single-texture mode before dividing, so no row
        // depends on the one before it.
        D3D().minTextureSize = static_cast<uint32_t>(c.minSize);
        D3D().maxTextureSize = static_cast<uint32_t>(c.maxSize);
        SingleTextureMode() = static_cast<uint32_t>(c.single);
        int32_t sizes[300] = {};
        // Returns how many sizes were written; only those first n entries are compared.
        const int n = CalcTextureDivision(c.length, sizes, 0);
        EXPECT_EQ(std::vector<int32_t>(sizes, sizes + n), c.sizes)
            << c.length << " min " << c.minSize << " max " << c.maxSize << " single " << c.single;
    }
    // Single-texture mode is reset so later tests see the default.
    SingleTextureMode() = 0;
}

TEST_F(TextureTest, GraphOf640By480IsTwoPiecesWithTheirVertices) {
    StartDirect3D(16);
    // A 640 x 480 graph becomes a 512-wide piece and a 128-wide piece, each with a texture 512
    // high.
    GraphRecord* g = NewTextureGraph(640, 480, 16);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->pieceCount, 2);
    const Surface3DData* a = Piece(g, 0);
    const Surface3DData* b = Piece(g, 1);
    EXPECT_EQ(Image(g, 0)->width, 512);
    EXPECT_EQ(Image(g, 0)->height, 512);
    EXPECT_EQ(Image(g, 1)->width, 128);
    EXPECT_EQ(Image(g, 1)->height, 512);
    EXPECT_EQ(a->graphX, 0);
    EXPECT_EQ(b->graphX, 512);
    EXPECT_EQ(b->width, 128);
    // The piece's own size stays at the graph's 128 x 480; only its texture is 512 high.
    EXPECT_EQ(b->height, 480);
    EXPECT_FLOAT_EQ(b->vertex[0].x, 512.0f);
    EXPECT_FLOAT_EQ(b->vertex[3].x, 640.0f);
    EXPECT_FLOAT_EQ(b->vertex[3].y, 480.0f);
    // The bottom v is 480 / 512 because the texture is taller than the piece; the right u is 1
    // because the piece fills its 128-wide texture.
    EXPECT_EQ(b->vertex[2].v, 480.0f * (1.0f / 512.0f));
    EXPECT_EQ(b->vertex[3].u, 1.0f);
    EXPECT_EQ(b->vertex[0].diffuse, 0xFFFFFFFFu);
    // Anti-diagonal of the 640 x 480 graph: the top-left corner lies above it, the
    // bottom-right one below.
    EXPECT_EQ(a->aboveDiagonal[0], 1);
    EXPECT_EQ(b->aboveDiagonal[3], 0);
    EXPECT_EQ(b->aboveDiagonal[1], 1);  // (640, 0) lies on it
    EXPECT_EQ(Image(g, 0)->pixelFormatCode, 0);
    // The piece's surface is created with the texture capability.
    EXPECT_NE(Image(g, 0)->surface->Caps() & plat::DDSCAPS_TEXTURE, 0u);
}

// A fixture whose device reports square-only textures; the profile is installed before
// StartDirect3D so the device starts with it.
class SquareTextureTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        plat::Direct3DProfile p = plat::DefaultDirect3DProfile();
        p.devices[0].desc.dpcTriCaps.dwTextureCaps |= plat::D3DPTEXTURECAPS_SQUAREONLY;
        plat::testing::SetDirect3DProfile(p);
        StartDirect3D(16);
    }
};

TEST_F(SquareTextureTest, TallPieceSplitsIntoSquaresAppendedAtTheEnd) {
    // Under square-only textures, a 32 x 128 piece is cut into four 32 x 32 squares stacked 32
    // rows apart.
    GraphRecord* g = NewTextureGraph(32, 128, 16);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->pieceCount, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Piece(g, i)->graphX, 0);
        EXPECT_EQ(Piece(g, i)->graphY, 32 * i);
        EXPECT_EQ(Image(g, i)->width, 32);
        EXPECT_EQ(Image(g, i)->height, 32);
    }
}

TEST_F(SquareTextureTest, PieceCountIsTestedAfterTheSplit) {
    // Capping the texture size at 256 makes a 4096-wide graph divide into 16 pieces.
    D3D().maxTextureSize = 256;
    const int images = GetImageDataTable().count;
    TakeLog();
    // 16 pieces of 256 x 32 before the split, 128 after it.
    EXPECT_EQ(NewTextureGraph(4096, 32, 16), nullptr);
    EXPECT_EQ(TakeLog(),
              std::string(SjisText("エラー：画像の分割数が最大数の 64 を超えました")) + "\n");
    // The refused graph leaves no texture entry and no image record behind.
    EXPECT_EQ(Surface3DEntries().liveCount, 0);
    EXPECT_EQ(GetImageDataTable().count, images);
    // 65 pieces before any split.
    EXPECT_EQ(NewTextureGraph(256 * 65, 256, 16), nullptr);
    EXPECT_EQ(TakeLog(),
              std::string(SjisText("エラー：画像の分割数が最大数の 64 を超えました")) + "\n");
}

TEST_F(TextureTest, GraphThatCannotBeMadeLeavesNothingBehind) {
    StartDirect3D(16);
    const int images = GetImageDataTable().count;
    // Room for one entry only: the second piece fails.
    Surface3DEntries().liveCount = kSurface3DSlots - 1;
    GraphRecord* g = NewTextureGraph(640, 32, 16);
    // Undoes the padding, so the count shows only what the failed graph left.
    Surface3DEntries().liveCount -= kSurface3DSlots - 1;
    EXPECT_EQ(g, nullptr);
    // The first piece's entry was removed again: no live entries, top slot back at 0, image count
    // unchanged.
    EXPECT_EQ(Surface3DEntries().liveCount, 0);
    EXPECT_EQ(Surface3DEntries().topSlot, 0);
    EXPECT_EQ(GetImageDataTable().count, images);
}

TEST_F(TextureTest, EntriesTakeCheckNumbersThatWrapAndFreeTheirSlots) {
    StartDirect3D(16);
    // With the counter at 2047, a gets check number 2047, b wraps to 0 and c gets 1.
    Surface3DEntries().checkCounter = 2047;
    const ImageDataFormat f{1, 0, 0, 0, 0, 16, 0, 0};
    const int32_t a = AddSurface3DData(32, 32, 0, 0, 32, 32, 0, 0, 1, nullptr, 0, 0, &f);
    const int32_t b = AddSurface3DData(32, 32, 0, 0, 32, 32, 0, 0, 1, nullptr, 0, 0, &f);
    const int32_t c = AddSurface3DData(32, 32, 0, 0, 32, 32, 0, 0, 1, nullptr, 0, 0, &f);
    // A handle packs 0x30000000, the check number shifted left by 16, and the slot: a is slot 0, b
    // slot 1, c slot 2.
    EXPECT_EQ(a, 0x30000000 | (2047 << 16) | 0);
    EXPECT_EQ(b, 0x30000000 | (0 << 16) | 1);
    EXPECT_EQ(c, 0x30000000 | (1 << 16) | 2);
    int32_t lost = 0;
    // Points c's lost flag at a local; deleting c sets it to 1.
    Surface3DEntries().Find(c, kTextureHandleKind)->lostFlag = &lost;
    EXPECT_EQ(DeleteSurface3DData(b), 0);
    // Slot 2 is still live, so the top stays at 3 after slot 1 is freed.
    EXPECT_EQ(Surface3DEntries().topSlot, 3);
    EXPECT_EQ(DeleteSurface3DData(c), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(Surface3DEntries().topSlot, 1);  // past the empty slot 1
    // A second delete of c fails.
    EXPECT_EQ(DeleteSurface3DData(c), -1);
    EXPECT_EQ(DeleteSurface3DData(a), 0);
    // Freeing slot 0 empties the table.
    EXPECT_EQ(Surface3DEntries().topSlot, 0);
    EXPECT_EQ(Surface3DEntries().liveCount, 0);
}

TEST_F(TextureTest, DerivedPieceSharesItsParentsTexture) {
    StartDirect3D(16);
    GraphRecord* parent = NewTextureGraph(64, 64, 16);
    ASSERT_NE(parent, nullptr);
    // A 0 x 0 graph is made only to be stripped of its textures and reused as the child.
    GraphRecord* child = NewTextureGraph(0, 0, 16);  // a record to derive into
    ASSERT_NE(child, nullptr);
    DeleteGraphTextures(child);
    child->width = 16;
    child->height = 8;
    // Derives the 16 x 8 region at (8, 4) of the 64 x 64 parent; the child's piece shares the
    // parent's image, whose refCount rises to 2.
    ASSERT_EQ(CreateDerivedGraphTextures(child, 8, 4, 16, 8, parent), 0);
    ASSERT_EQ(child->pieceCount, 1);
    const Surface3DData* p = Piece(parent, 0);
    const Surface3DData* d = Piece(child, 0);
    EXPECT_EQ(d->image, p->image);
    EXPECT_EQ(Image(child, 0)->refCount, 2);
    EXPECT_EQ(d->texX, 8);
    EXPECT_EQ(d->texY, 4);
    EXPECT_FLOAT_EQ(d->vertex[0].x, 0.0f);
    EXPECT_FLOAT_EQ(d->vertex[3].x, 16.0f);
    EXPECT_FLOAT_EQ(d->vertex[3].y, 8.0f);
    // The corner's texture coordinates are the region's offset over the parent's texture size, 8 /
    // 64 and 4 / 64, while its position starts at the child's own origin.
    EXPECT_FLOAT_EQ(d->vertex[0].u, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(d->vertex[0].v, 4.0f / 64.0f);
    // Deleting the child leaves the parent's texture.
    DeleteGraphTextures(child);
    // pieceCount is zeroed after the delete so the record is empty for reuse.
    child->pieceCount = 0;
    // Only the child's share is released; the parent keeps its texture at refCount 1.
    EXPECT_EQ(Image(parent, 0)->refCount, 1);
    // Of a two-piece parent, only the overlapped piece is taken.
    GraphRecord* wide = NewTextureGraph(640, 32, 16);
    ASSERT_EQ(wide->pieceCount, 2);
    child->width = 100;
    child->height = 10;
    // Columns 500 to 600 of the 640-wide parent cross its piece boundary at 512: 12 columns come
    // from the first piece at texX 500, and 88 from the second piece at texX 0, placed at the
    // child's x 12.
    ASSERT_EQ(CreateDerivedGraphTextures(child, 500, 2, 100, 10, wide), 0);
    ASSERT_EQ(child->pieceCount, 2);
    EXPECT_EQ(Piece(child, 0)->width, 12);
    EXPECT_EQ(Piece(child, 1)->graphX, 12);
    EXPECT_EQ(Piece(child, 1)->texX, 0);
    EXPECT_EQ(Piece(child, 1)->width, 88);
    EXPECT_EQ(Piece(child, 0)->texX, 500);
}

// A picture whose colors survive 5-6-5 exactly, in 32-bit XRGB.
GraphImage MakePicture(int w, int h) {
    GraphImage img{};
    img.format = *GetStandardColorFormat(kColorKindXrgb, 0, 0);
    img.width = w;
    img.height = h;
    img.pitch = w * 4;
    img.pixels = new uint8_t[static_cast<size_t>(img.pitch) * h];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red and blue are 5-bit values shifted up by 3, and green a 6-bit value shifted up by
            // 2, so the low bits are always zero.
            const uint32_t r = ((x * 37 + y * 11) & 31) << 3, g = ((x * 5 + y * 29) & 63) << 2,
                           b = ((x * 13 + y * 3) & 31) << 3;
            const uint32_t v = (r << 16) | (g << 8) | b;
            std::memcpy(img.pixels + y * img.pitch + x * 4, &v, 4);
        }
    }
    return img;
}

// The texel value expected for picture pixel (x, y): the low 24 bits at 32 bits, or the top 5, 6
// and 5 bits packed as 5-6-5 at 16 bits.
uint32_t Expected(const GraphImage& img, int x, int y, int bits) {
    uint32_t v;
    std::memcpy(&v, img.pixels + y * img.pitch + x * 4, 4);
    if (bits == 32) return v & 0xFFFFFF;
    // Example: v = 0xF8FCF8 gives 31 << 11 | 63 << 5 | 31 = 0xFFFF.
    return (((v >> 19) & 31) << 11) | (((v >> 10) & 63) << 5) | ((v >> 3) & 31);
}

// Reads one texel from the surface's memory using its pitch and pixel size; a 4-byte texel loses
// its top byte so it can be compared with Expected.
uint32_t Texel(plat::DirectDrawSurface* s, int x, int y) {
    const uint8_t* p = s->Bits() + y * s->Pitch() + x * s->BytesPerPixel();
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(s->BytesPerPixel()));
    return s->BytesPerPixel() == 4 ? v & 0xFFFFFF : v;
}

// The bit depth, and whether the first surface lock fails, which sends the transfer through a work
// texture.
struct TexelCase {
    int bits;
    bool workTexture;
};

class TexelTest : public TextureTest, public ::testing::WithParamInterface<TexelCase> {};

TEST_P(TexelTest, PictureLandsTexelForTexel) {
    const TexelCase c = GetParam();
    StartDirect3D(c.bits);
    GraphRecord* g = NewTextureGraph(40, 20, c.bits);
    ASSERT_NE(g, nullptr);
    GraphImage img = MakePicture(48, 24);
    // With the texture lock refused, the transfer goes through a work texture and ends in exactly
    // one Load call, which the check below uses to tell it from the direct path.
    if (c.workTexture) plat::testing::FailSurfaceLocks(1);
    TakeCalls();
    // Copies from source offset (3, 2), so texel (x, y) holds picture pixel (x + 3, y + 2).
    EXPECT_EQ(BltImageToGraph3D(&img, nullptr, 3, 2, g), 0);
    const auto calls = TakeCalls();
    EXPECT_EQ(calls.size() == 1 && calls[0].rfind("Load(", 0) == 0, c.workTexture)
        << JoinLines(calls);
    plat::DirectDrawSurface* tex = Image(g, 0)->surface;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(Texel(tex, x, y), Expected(img, x + 3, y + 2, c.bits)) << x << "," << y;
        }
    }
    // A rectangle of the picture to (5, 6) of the graph.
    GraphImage other = MakePicture(8, 8);
    // XOR with 0xF8 flips only the top five bits of each byte, so the colors still survive 5-6-5
    // while differing from the first picture.
    for (int i = 0; i < 64 * 4; ++i) other.pixels[i] ^= 0xF8;
    const Rect src{1, 1, 5, 4};
    if (c.workTexture) plat::testing::FailSurfaceLocks(1);
    // The 4 x 3 source rectangle (1, 1)-(5, 4) lands at (5, 6) in the graph.
    EXPECT_EQ(BltImageRectToGraph3D(&other, nullptr, &src, 5, 6, g), 0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            ASSERT_EQ(Texel(tex, 5 + x, 6 + y), Expected(other, 1 + x, 1 + y, c.bits));
        }
    }
    // Texel (4, 6) lies just left of the rectangle and still holds the first picture's pixel (4 +
    // 3, 6 + 2) = (7, 8).
    EXPECT_EQ(Texel(tex, 4, 6), Expected(img, 7, 8, c.bits));
    delete[] img.pixels;
    delete[] other.pixels;
}

INSTANTIATE_TEST_SUITE_P(D3D, TexelTest,
                         ::testing::Values(TexelCase{16, false}, TexelCase{16, true},
                                           TexelCase{32, false}, TexelCase{32, true}),
                         [](const auto& info) {
                             // Gives test names such as "16_lock" or "32_work".
                             return std::to_string(info.param.bits) +
                                    (info.param.workTexture ? "_work" : "_lock");
                         });

TEST_F(TextureTest, FailedWorkTextureOrLoadFailsOnlyThatTransfer) {
    StartDirect3D(16);
    GraphRecord* g = NewTextureGraph(16, 16, 16);
    GraphImage img = MakePicture(16, 16);
    TakeLog();
    plat::testing::FailSurfaceLocks(2);  // the texture and then the work texture
    // Both locks are refused, so the whole transfer fails.
    EXPECT_EQ(BltImageToGraph3D(&img, nullptr, 0, 0, g), -1);
    // The refused texture lock has its own line first.
    EXPECT_TRUE(
        EndsWith(TakeLog(), SjisText("テンポラリテクスチャサーフェスの作成に失敗しました\n")));
    plat::testing::FailSurfaceLocks(1);
    // The refused lock sends the transfer to the work texture, and its first Load call is made to
    // fail.
    plat::testing::InjectDirect3DResult("Load", 1, plat::DDERR_GENERIC);
    EXPECT_EQ(BltImageToGraph3D(&img, nullptr, 0, 0, g), -1);
    EXPECT_TRUE(EndsWith(TakeLog(), SjisText("作業用テクスチャサーフェスから描画用テクスチャサー"
                                             "フェスへの画像転送に失敗しました\n")));
    // The engine goes on: the next transfer works.
    EXPECT_EQ(BltImageToGraph3D(&img, nullptr, 0, 0, g), 0);
    // After the failed transfers, the retry puts the picture into the texture again.
    EXPECT_EQ(Texel(Image(g, 0)->surface, 5, 5), Expected(img, 5, 5, 16));
    delete[] img.pixels;
}

TEST_F(TextureTest, FillRestoreAndNotReady) {
    GraphRecord none{};
    // Before Direct3D starts, a graph cannot get textures and there is nothing to restore.
    EXPECT_EQ(CreateGraphTextures(&none), -1);
    EXPECT_EQ(RestoreAllTextures(), -1);
    StartDirect3D(32);
    GraphRecord* g = NewTextureGraph(16, 16, 32);
    D3D().targetRefused = 1;  // a flag about the draw target, not this graph
    EXPECT_EQ(FillGraphTextures(g, 0x12, 0x34, 0x56, 255), 0);
    D3D().targetRefused = 0;
    // A 32-bit texel filled with 0x12, 0x34, 0x56 reads back as 0x123456.
    EXPECT_EQ(Texel(Image(g, 0)->surface, 3, 3), 0x123456u);
    EXPECT_EQ(RestoreGraphTextures(g), 0);
    Image(g, 0)->surface->MarkLost();
    // Restoring a lost surface returns -1 the first time; the call after it returns 0.
    EXPECT_EQ(RestoreGraphTextures(g), -1);
    EXPECT_EQ(RestoreGraphTextures(g), 0);
    Image(g, 0)->surface->MarkLost();
    // Restoring every texture brings the lost surface back.
    EXPECT_EQ(RestoreAllTextures(), 0);
    EXPECT_FALSE(Image(g, 0)->surface->Lost());
    // A second piece handle that this test never created makes the fill fail as a whole.
    g->pieces[1] = 0x30000000 | 77;
    g->pieceCount = 2;
    EXPECT_EQ(FillGraphTextures(g, 0, 0, 0, 0), -1);
    // The count is set back so the graph is torn down with only its one real piece.
    g->pieceCount = 1;
}

}  // namespace
}  // namespace tessra
