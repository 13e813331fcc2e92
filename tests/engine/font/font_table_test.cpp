// Font records: the handle test, slots, names and the GDI font a record is made with, on a
// synthetic face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/font/font_table.h"
#include "platform/testing.h"

namespace tessra {
namespace {

class SquareFace final : public plat::GlyphFace {
public:
    explicit SquareFace(int width) : width_(width) {}
    plat::FaceMetrics Metrics() const override { return {10, 3, width_, width_ / 2}; }
    bool Render(char32_t, bool, plat::GlyphImage*) override { return false; }

private:
    int width_;
};

// The face factory records every request and refuses the first refusals of them by returning null,
// so a test chooses how far OpenGdiFont's fallbacks go.
class FontTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::testing::Reset();
        plat::testing::SetGlyphFaceFactory(
            [this](const plat::FontRequest& r) -> std::unique_ptr<plat::GlyphFace> {
                requests.push_back(r);
                // With refusals 2, requests 1 and 2 get null and request 3 gets a face.
                if (static_cast<int>(requests.size()) <= refusals) return nullptr;
                return std::make_unique<SquareFace>(faceWidth);
            });
    }
    // These tests put bare records into slots, so teardown deletes each one and vacates its slot
    // directly, without a handle release.
    void TearDown() override {
        FontTable& table = GetFontTable();
        for (int i = 0; i < kFontSlots; ++i) {
            if (table.records[i] != nullptr) {
                delete table.records[i];
                table.Vacate(i);
            }
        }
        plat::testing::Reset();
    }
    std::vector<plat::FontRequest> requests;
    int refusals = 0;
    int faceWidth = 12;
};

TEST_F(FontTableTest, HandlesAreCheckedByKindSlotAndCheck) {
    FontTable& table = GetFontTable();
    auto* record = new FontRecord;
    record->check = 5;
    table.Occupy(3, record);
    // With check 5 and slot 3 the handle is 0x20050003: the slot in the low 16 bits, the check
    // above it and the kind in the top bits.
    const int handle = MakeEngineHandle(kFontHandleKind, 5, 3);
    EXPECT_EQ(handle, 0x20050003);
    EXPECT_EQ(GetFontRecord(handle), record);
    EXPECT_EQ(IsFontHandleValid(handle), 1);
    // clang-format off
    const int refused[] = {
        -1, MakeEngineHandle(kFontHandleKind, 6, 3), MakeEngineHandle(kFontHandleKind, 5, 4),
        MakeEngineHandle(kGraphHandleKind, 5, 3), MakeEngineHandle(kFontHandleKind, 5, 40),
        MakeEngineHandle(kFontHandleKind, 5, 0xFFFF),
    };
    // clang-format on
    for (int h : refused) {
        // Each handle is refused for one reason: -1, a wrong check, an empty slot, the graph kind,
        // slot 40 past the last slot, and slot 0xFFFF.
        EXPECT_EQ(GetFontRecord(h), nullptr) << std::hex << h;
        EXPECT_EQ(IsFontHandleValid(h), 0);
    }
}

TEST_F(FontTableTest, SlotsOfFortyOrMoreAndTakenSlotsAreRefused) {
    FontTable& table = GetFontTable();
    // -1 asks for the first free slot; an explicit slot must be below 40 and free.
    EXPECT_EQ(ChooseFontSlot(-1), 0);
    EXPECT_EQ(ChooseFontSlot(39), 39);
    EXPECT_EQ(ChooseFontSlot(40), -1);
    EXPECT_EQ(ChooseFontSlot(1000), -1);
    table.Occupy(0, new FontRecord);
    table.Occupy(2, new FontRecord);
    EXPECT_EQ(ChooseFontSlot(-1), 1);  // the first free one
    EXPECT_EQ(ChooseFontSlot(2), -1);
    // Filling every remaining slot leaves no free one for an automatic choice.
    for (int i = 0; i < kFontSlots; ++i) {
        if (table.records[i] == nullptr) table.Occupy(i, new FontRecord);
    }
    EXPECT_EQ(ChooseFontSlot(-1), -1);  // a 41st font
}

TEST_F(FontTableTest, FaceNamesAreCutToTheirField) {
    FontRecord record;
    const std::string longName(1000, 'n');
    // The name is cut to one byte less than its field, leaving room for the terminator; a null
    // name stores the empty string.
    StoreFontName(&record, longName.c_str());
    EXPECT_EQ(std::string(record.name), std::string(kFontNameBytes - 1, 'n'));
    StoreFontName(&record, nullptr);
    EXPECT_STREQ(record.name, "");
}

TEST_F(FontTableTest, NamedFaceFallsBackThroughTheCharsets) {
    // Two refusals take the named face through the Shift-JIS charset, the default charset and
    // Shift-JIS again; thickness 2 gives weight 200 in every request.
    refusals = 2;
    plat::HFONT font = OpenGdiFont("Face", 12, 2, 0, 1);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].charSet, plat::SHIFTJIS_CHARSET);
    EXPECT_EQ(requests[1].charSet, plat::DEFAULT_CHARSET);
    EXPECT_EQ(requests[2].charSet, plat::SHIFTJIS_CHARSET);
    for (const auto& r : requests) {
        EXPECT_EQ(r.faceName, "Face");
        EXPECT_EQ(r.weight, 200);
        EXPECT_EQ(r.height, 12);
        EXPECT_EQ(r.pitchAndFamily, plat::FIXED_PITCH);
    }
    plat::DeleteObject(font);
}

TEST_F(FontTableTest, UnnamedFaceFallsBackUprightInTheDefaultCharset) {
    refusals = 1;
    // These arguments ask for an italic face in the Hangul charset; after one refusal the unnamed
    // face is asked again upright in the default charset.
    plat::HFONT font = OpenGdiFont("", 16, 6, 1, 2);
    ASSERT_NE(font, nullptr);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].charSet, plat::HANGUL_CHARSET);
    EXPECT_TRUE(requests[0].italic);
    EXPECT_EQ(requests[1].charSet, plat::DEFAULT_CHARSET);
    EXPECT_FALSE(requests[1].italic);
    EXPECT_EQ(requests[1].faceName, "");
    plat::DeleteObject(font);
}

TEST_F(FontTableTest, NoFontAtAllIsNull) {
    // Every request is refused: a named face gives up after three tries, an unnamed one after two.
    refusals = 10;
    EXPECT_EQ(OpenGdiFont("Face", 12, 2, 0, 1), nullptr);
    EXPECT_EQ(requests.size(), 3u);
    requests.clear();
    EXPECT_EQ(OpenGdiFont(nullptr, 12, 2, 0, 1), nullptr);
    EXPECT_EQ(requests.size(), 2u);
}

// The cell width is the widest advance, plus twice the edge for type 1, rounded up to a multiple
// of 8 with 8 at least; the height is ascent plus descent, plus twice the edge for type 1, raised
// to even. Width 15, edge 3: 21 becomes 24, height 19 becomes 20.
TEST_F(FontTableTest, CellSizesFromTheMetrics) {
    // clang-format off
    struct Case { int maxWidth; int type; int edge; int cellWidth; int cellHeight; };
    const Case cases[] = {
        {12, 0, 1, 16, 14}, {12, 1, 1, 16, 16}, {16, 0, 1, 16, 14}, {15, 1, 3, 24, 20},
        {0, 0, 1, 8, 14},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The factory reads faceWidth at each request, so the font opened below takes this case's
        // width.
        faceWidth = c.maxWidth;
        FontRecord record;
        record.type = c.type;
        record.edgeSize = c.edge;
        record.font = OpenGdiFont("Face", 13, 2, 0, 1);
        ASSERT_TRUE(MeasureGdiFont(&record));
        EXPECT_EQ(record.ascent, 10);
        EXPECT_EQ(record.cellWidth, c.cellWidth) << c.maxWidth << " " << c.type;
        EXPECT_EQ(record.cellHeight, c.cellHeight) << c.maxWidth << " " << c.type;
        plat::DeleteObject(record.font);
    }
}

}  // namespace
}  // namespace tessra
