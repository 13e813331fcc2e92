/*
 * Exercises the stage record: cell reads and writes by cell and by pixel, the area and stage word
 * accessors with their range checks, area resizing, the undo copy, and saving and loading stage
 * files in user and built-in slots. Each test runs in its own temporary folder under a fixed
 * clock, so file paths are relative and the saved header words come out the same on every run.
 * Many tests take a Snapshot of the whole record before an operation that should be refused and
 * compare it afterwards, so a refusal must change no word at all. File tests read saved bytes back
 * with ReadBytes and StoredWordAt, or write crafted bytes with WriteBytes, and then load them.
 */
#include "game/play/stage.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win/file.h"
#include "tests/special_files.h"

namespace velmora {
namespace {

// Reads the whole file byte by byte. A file that cannot be opened gives an empty vector, so a
// missing file and an empty one look alike; the writer-refusal test relies on that.
std::vector<uint8_t> ReadBytes(const char* path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return out;
}

// Writes over any existing file, and an empty vector leaves an empty file, which is how the empty
// case is made. On a failed open the ASSERT only returns from this helper, so the calling test
// goes on.
void WriteBytes(const char* path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns the word at the given 4-byte index in host byte order, so index 30 starts at byte 120.
// Nothing here checks bounds, so the caller must keep (index + 1) * 4 within the vector.
uint32_t StoredWordAt(const std::vector<uint8_t>& bytes, size_t index) {
    uint32_t w = 0;
    std::memcpy(&w, bytes.data() + index * 4, 4);
    return w;
}

// Copies all kStageRecordWords words of the live record, so a later compare catches a change
// anywhere: cells, headers or words past the cells.
std::vector<int32_t> Snapshot() {
    const StageRecord& r = GetStageRecord();
    return std::vector<int32_t>(r.words, r.words + kStageRecordWords);
}

// Each test works in a folder of its own with the two stage folders, on a fixed date.
class StageTest : public ::testing::Test {
protected:
    // Changing into the temporary folder makes the relative paths userdata/ and dat/velm4/ resolve
    // inside it. NewStage(-1) resets the whole record, and the undo copy is zeroed so tests can
    // tell whether a load wrote into it.
    void SetUp() override {
        plat::testing::Reset();
        plat::testing::SetFakeLocalTime(2024, 1, 1, 12, 0, 0);
        char templ[] = "/tmp/stage_test_XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
        ::mkdir("userdata", 0755);
        ::mkdir("dat", 0755);
        ::mkdir("dat/velm4", 0755);
        NewStage(-1);
        std::memset(GetStageUndo().words, 0, sizeof GetStageUndo().words);
    }
    void TearDown() override {
        // Leaves the folder before removing it, so the removal never deletes the working
        // directory.
        ASSERT_EQ(::chdir("/"), 0);
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Two areas in use with distinct cells.
    static void FillStage() {
        // Area 0 grows from the default 21 by 16 by (9, 4) to 30 by 20, and every cell gets x *
        // 1000 + y * 7 + 1, which is distinct and non-zero. Area 3 keeps the default size, with
        // one cell set in its far corner. Area 0 is selected again at the end.
        NewStage(-1);
        NewStage(0);
        ResizeArea(9, 4);  // 30 by 20
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) SetCell(x, y, x * 1000 + y * 7 + 1);
        SetAreaWord(7, 5);
        NewStage(3);
        SetCell(20, 15, 0x12345678);
        SetStageWord(27, 18);
        SelectArea(0);
    }
    std::string dir_;
};

TEST_F(StageTest, OutsideReadsAndPixelTruncation) {
    NewStage(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 21; ++x) SetCell(x, y, 100 + x + y * 21);
    EXPECT_EQ(GetCell(21, 0), kOutsideCell);
    EXPECT_EQ(GetCell(0, -1), kOutsideCell);
    EXPECT_EQ(GetCell(0, 16), kOutsideCell);
    EXPECT_EQ(GetCell(-1, 3), kOutsideCell);
    EXPECT_EQ(GetCell(20, 15), 100 + 20 + 15 * 21);
    // GetCellAtPixel maps px to (px + 16) / 32 with truncation toward zero. For example, -31 gives
    // -15 / 32 = 0, 15 gives 31 / 32 = 0 and 16 gives 1, so every pixel from -47 to 15 lands in
    // column 0.
    for (int px : {-31, -17, -16, 0, 15}) EXPECT_EQ(GetCellAtPixel(px, 0), 100) << px;
    EXPECT_EQ(GetCellAtPixel(16, 0), 101);
    EXPECT_EQ(GetCellAtPixel(-32, 0), 100);  // (-16)/32 truncates to 0
    // -48 gives -32 / 32 = -1, the first pixel that falls outside.
    EXPECT_EQ(GetCellAtPixel(-48, 0), kOutsideCell);
    // Moves: 1 +x, 2 +y, 3 -x, 4 -y, others none.
    EXPECT_EQ(GetCellBeside(0, 0, 1, 32), 101);
    // The pixel steps by the last argument before the (px + 16) / 32 mapping. One row down from
    // (0, 0) reads cell (0, 1), which holds 100 + 21 = 121.
    EXPECT_EQ(GetCellBeside(0, 0, 2, 32), 121);
    EXPECT_EQ(GetCellBeside(32, 0, 3, 32), 100);
    EXPECT_EQ(GetCellBeside(0, 32, 4, 32), 100);
    EXPECT_EQ(GetCellBeside(0, 0, 5, 32), 100);
    // Writes outside store nothing.
    const std::vector<int32_t> before = Snapshot();
    SetCell(21, 0, 1);
    OrCell(-1, 0, 1);
    // Pixel 21 * 32 = 672 maps to (672 + 16) / 32 = 21, one past the last column, and -60 maps to
    // -44 / 32 = -1.
    SetCellTile(21 * 32, 0, 3);
    SetCellVariant(0, -60, 3);
    EXPECT_EQ(Snapshot(), before);
    int32_t block[4];
    // In a 2 by 2 block from the last cell only (20, 15) is inside, so the other entries read as
    // the outside value.
    GetCellBlock(20, 15, 2, 2, block);
    EXPECT_EQ(block[0], 100 + 20 + 15 * 21);
    EXPECT_EQ(block[1], kOutsideCell);
    EXPECT_EQ(block[3], kOutsideCell);
}

TEST_F(StageTest, FieldSettersAndBitOperations) {
    NewStage(0);
    SetCell(2, 3, static_cast<int32_t>(0xffffffffu));
    SetCellTile(64, 96, 0x1a5);  // only 8 bits fit
    // Pixel (64, 96) is cell (2, 3). The tile field is the 8 bits from bit 6, so 0x1a5 leaves 0xa5
    // there, and every other bit of the all-ones cell stays set.
    EXPECT_EQ(static_cast<uint32_t>(GetCell(2, 3)), (0xffffffffu & ~(0xffu << 6)) | (0xa5u << 6));
    SetCellObject(64, 96, 7);
    EXPECT_EQ(GetCellObject(64, 96), 7);
    SetCellVariant(64, 96, 0);
    // Variant 0 clears bits 24 to 30 only, which leaves 0x80 in the top byte.
    EXPECT_EQ(static_cast<uint32_t>(GetCell(2, 3)) >> 24, 0x80u);  // bit 31 kept
    // Clearing takes exactly the bits asked, whichever of them are set.
    SetCell(1, 1, 0x15);
    // 0x15 becomes 0x14: bit 0 is cleared, and bit 1 was already clear and stays so.
    ClearCellBits(1, 1, 0x3);
    EXPECT_EQ(GetCell(1, 1), 0x14);
    // Pixel (32, 32) is cell (1, 1), and 0x14 without 0x30 is 0x4.
    ClearCellBitsAtPixel(32, 32, 0x30);
    EXPECT_EQ(GetCell(1, 1), 0x4);
    ClearCellBits(1, 1, 0x8);
    EXPECT_EQ(GetCell(1, 1), 0x4);
    OrCellAtPixel(32, 32, 0x10);
    // From pixel (0, 32), one +x step of 32 reaches (32, 32), which is cell (1, 1) again, so 0x4 |
    // 0x10 | 0x1 gives 0x15.
    OrCellBeside(0, 32, 0x1, 1, 32);
    EXPECT_EQ(GetCell(1, 1), 0x15);
    // A hit on any one cell is enough. The 2 by 2 rect holds a zero at (0, 0) but 0x10 at (1, 1),
    // while the 1 by 2 rect never reaches column 1.
    EXPECT_TRUE(TestCellsInRect(0, 0, 2, 2, 0x10, 0, 0));
    EXPECT_FALSE(TestCellsInRect(0, 0, 1, 2, 0x10, 0, 0));
    EXPECT_TRUE(TestCellsInRect(-64, 0, 1, 1, 0x20, 0, 0));  // the outside value counts
}

TEST_F(StageTest, WordAccessorsCheckTheirRanges) {
    // Puts area 2 in use at the default 21 by 16 and selects it, and its base appears in stage
    // word 3 + 2.
    NewStage(2);
    EXPECT_EQ(GetCurrentArea(), 2);
    EXPECT_EQ(GetAreaWord(0), 21);
    EXPECT_EQ(GetAreaWordOf(2, 1), 16);
    EXPECT_EQ(GetStageWord(3 + 2), AreaBase(2));
    // The valid ranges are area words 0 to 4127, areas 0 to 11 and stage words 0 to 31; reads
    // outside them give -1.
    for (int n : {-1, 4128}) EXPECT_EQ(GetAreaWord(n), -1);
    for (int a : {-1, 12}) EXPECT_EQ(GetAreaWordOf(a, 0), -1);
    EXPECT_EQ(GetStageWord(32), -1);
    EXPECT_EQ(AreaBase(-1), -1);
    EXPECT_EQ(AreaBase(12), -1);
    const std::vector<int32_t> before = Snapshot();
    // Setters given an out-of-range area or word do nothing, which the snapshot compare confirms.
    for (int a : {-1, 12, 100, -100}) SetAreaWordOf(a, 5, 99);
    SetAreaWord(4128, 1);
    SetStageWord(-1, 1);
    SetStageWord(32, 1);
    EXPECT_EQ(Snapshot(), before);
    // A refused selection returns -1 and keeps area 2 current.
    EXPECT_EQ(SelectArea(12), -1);
    EXPECT_EQ(GetCurrentArea(), 2);
    EXPECT_EQ(SelectArea(0), 0);
    int w = -1, h = -1;
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 0);  // area 0 is not in use
    // Writing the size words alone does not change the cache; a size the area cannot hold is
    // never cached, so cells stay inside the area.
    SelectArea(2);
    // Area words 0 and 1 hold the size, but GetAreaSize answers from a cache that only
    // ReloadAreaSize refreshes.
    SetAreaWord(0, 100);
    SetAreaWord(1, 100);
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 21);
    // 100 by 100 is 10000 cells, more than an area holds, so the cache becomes 0 wide and every
    // cell reads as outside.
    ReloadAreaSize();
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(GetCell(0, 0), kOutsideCell);
}

TEST_F(StageTest, NewStageAndAreaCopies) {
    NewStage(-1);
    EXPECT_EQ(static_cast<uint32_t>(GetStageWord(0)), kStageMagic);
    EXPECT_EQ(static_cast<uint32_t>(GetStageWord(1)), kStageMapTag);
    EXPECT_EQ(GetStageWord(2), 100);
    // All 12 areas start unused: their stage word 3 + a and their first word are 0, and area words
    // 16 to 31 hold the pairs (a, 0).
    for (int a = 0; a < 12; ++a) {
        EXPECT_EQ(GetStageWord(3 + a), 0);
        EXPECT_EQ(GetAreaWordOf(a, 0), 0);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(GetAreaWordOf(a, 16 + 2 * k), a);
            EXPECT_EQ(GetAreaWordOf(a, 17 + 2 * k), 0);
        }
    }
    NewStage(5);
    SetCell(3, 3, 42);
    // Copying puts area 7 in use at its own base and carries the cells across; ClearArea marks it
    // unused again.
    CopyArea(5, 7);
    EXPECT_EQ(GetStageWord(3 + 7), AreaBase(7));
    SelectArea(7);
    EXPECT_EQ(GetCell(3, 3), 42);
    ClearArea(7);
    EXPECT_EQ(GetStageWord(3 + 7), 0);
    EXPECT_EQ(GetAreaWordOf(7, 0), 0);
    const std::vector<int32_t> before = Snapshot();
    // 12 is past the last area, so NewStage changes nothing.
    NewStage(12);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(StageTest, ResizeKeepsCellsAndRefusesWhatCannotFit) {
    NewStage(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 21; ++x) SetCell(x, y, 1 + x + y * 100);
    // Sizes grow by the given deltas, 21 + 4 = 25 and 16 + 3 = 19. Cells keep their coordinates,
    // and the new ones read 0.
    ResizeArea(4, 3);
    int w, h;
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 25);
    EXPECT_EQ(h, 19);
    EXPECT_EQ(GetAreaWord(0), 25);
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 25; ++x)
            EXPECT_EQ(GetCell(x, y), (x < 21 && y < 16) ? 1 + x + y * 100 : 0);
    ResizeArea(-10, -10);  // clamps to 21 by 16
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 21);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(GetCell(20, 15), 1 + 20 + 1500);
    // Cells start at area word 32, so word 32 + 21 * 16 is the first word past them; the shrink
    // leaves it 0.
    EXPECT_EQ(GetAreaWord(32 + 21 * 16), 0);  // behind the cells
    // 255 wide: one more asks for 256, which never fits.
    ResizeArea(234, 0);
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 255);
    const std::vector<int32_t> before = Snapshot();
    // Either change would overflow: a width of 256, or 255 * 17 = 4335 cells.
    ResizeArea(1, 0);
    ResizeArea(0, 1);  // 255 * 17 = 4335
    EXPECT_EQ(Snapshot(), before);
    // 255 - 255 + 64 = 64 wide.
    ResizeArea(-255 + 64, 0);  // 64 by 16 = 1024
    ResizeArea(0, 48);         // 64 by 64 = 4096: refused
    GetAreaSize(&w, &h);
    EXPECT_EQ(h, 16);
    // 63 rows of 64 make 4032 cells, under the 4096 just refused.
    ResizeArea(0, 47);  // 4032 fits
    GetAreaSize(&w, &h);
    EXPECT_EQ(h, 63);
}

TEST_F(StageTest, UndoCopyExchanges) {
    FillStage();
    // SaveStageUndo copies the record into the undo copy, and SwapStageUndo exchanges the two. A
    // second swap therefore brings back the fresh stage made by NewStage(-1).
    SaveStageUndo();
    const std::vector<int32_t> saved = Snapshot();
    NewStage(-1);
    SwapStageUndo();
    EXPECT_EQ(Snapshot(), saved);
    int w, h;
    // The swap also refreshes the cached size, so area 0 reads 30 wide again.
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 30);
    SwapStageUndo();
    EXPECT_EQ(GetAreaWordOf(0, 0), 0);
}

TEST_F(StageTest, EmptyStageFileAndItsFirstKey) {
    NewStage(-1);
    // An empty stage saves a 128-byte header plus 33 words for each of the 12 unused areas: 128 +
    // 12 * 4 * 33 = 1712.
    EXPECT_EQ(SaveUserStage(4), 1712);
    const std::vector<uint8_t> file = ReadBytes("userdata/usermd04.dat");
    ASSERT_EQ(file.size(), 1712u);
    // The file's header words 30 and 31 hold a stamp and the file size. The stamp is the same on
    // every run because SetUp fixes the clock.
    EXPECT_EQ(StoredWordAt(file, 30), 240101u);
    EXPECT_EQ(StoredWordAt(file, 31), 1712u);
    EXPECT_EQ(StoredWordAt(file, 32), 0x503e4223u);  // width 0 under the first key
    EXPECT_EQ(GetStageWord(30), 0);                  // the record keeps its own words
    EXPECT_EQ(GetStageWord(31), 0);
    // Reading the header returns the 128 bytes read, and GetUserStageHeaderWord then accepts
    // indexes 0 to 31 only.
    EXPECT_EQ(ReadUserStageHeader(4), 128);
    EXPECT_EQ(GetUserStageHeaderWord(30), 240101);
    EXPECT_EQ(GetUserStageHeaderWord(32), -1);
    // Slot 5 has no file.
    EXPECT_EQ(ReadUserStageHeader(5), -1);
}

// A stage is saved only inside the game's folder: through a userdata link (to another of the
// player's folders) or a link at the slot's name the save is refused, said with its reason, and
// the file the link leads to keeps its bytes; the editor hears the failure (-1).
TEST_F(StageTest, ASaveThroughALinkIsRefusedAndSaid) {
    ::mkdir("player", 0755);
    // This is the file the links lead to, and its bytes are compared after each refused save.
    std::FILE* f = std::fopen("player/usermd01.dat", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("the player's own", f);
    std::fclose(f);
    NewStage(-1);
    for (const bool folderLinked : {true, false}) {
        SCOPED_TRACE(folderLinked ? "userdata a link" : "the slot's name a link");
        // Each pass starts from a fresh userdata: either a link to player, or a real folder
        // holding a link at the slot's name.
        ASSERT_EQ(std::system("rm -rf userdata"), 0);
        if (folderLinked) {
            ASSERT_EQ(::symlink("player", "userdata"), 0);
        } else {
            ::mkdir("userdata", 0755);
            ASSERT_EQ(::symlink("../player/usermd01.dat", "userdata/usermd01.dat"), 0);
        }
        // Drops the platform's cached path lookups, so the replaced userdata is looked up again.
        plat::ClearPathCache();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(SaveUserStage(1), -1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        // rfind at position 0 matches only at the start, so this checks that the message begins
        // with the text.
        EXPECT_EQ(said.rfind("stage: userdata/usermd01.dat could not be written: A link stands", 0),
                  0u)
            << said;
        // Subtracting one from std::end leaves the literal's closing zero out of the compare.
        EXPECT_EQ(
            ReadBytes("player/usermd01.dat"),
            std::vector<uint8_t>(std::begin("the player's own"), std::end("the player's own") - 1));
        // Nothing was made beside it either.
        int entries = 0;
        // Names starting with a dot are skipped, so a count of 1 means only the player's file is
        // there and nothing else was created.
        if (DIR* dir = ::opendir("player")) {
            while (const dirent* e = ::readdir(dir)) entries += e->d_name[0] != '.';
            ::closedir(dir);
        }
        EXPECT_EQ(entries, 1);
    }
}

TEST_F(StageTest, SaveAndLoadRoundTrip) {
    FillStage();
    // Area 3 keeps 21 by 16, so this word is 5 past its cells.
    SetAreaWordOf(3, 32 + 21 * 16 + 5, 77);  // behind the cells: not saved
    const int bytes = SaveUserStage(1);
    // Each area in use costs its cells plus 33 words, and each unused one costs 33 words: 128 + 4
    // * 633 + 4 * 369 + 1320 = 5456.
    EXPECT_EQ(bytes, 128 + 4 * (30 * 20 + 33) + 4 * (21 * 16 + 33) + 10 * 4 * 33);
    EXPECT_EQ(SaveUserStage(2), bytes);
    EXPECT_EQ(ReadBytes("userdata/usermd01.dat"), ReadBytes("userdata/usermd02.dat"));
    std::vector<int32_t> expected = Snapshot();
    // A load fills header words 30 and 31 from the file, and the unsaved word reads back as 0.
    expected[AreaBase(3) + 32 + 21 * 16 + 5] = 0;
    expected[30] = 240101;
    expected[31] = bytes;
    NewStage(-1);
    ASSERT_EQ(LoadUserStage(1), 0);
    EXPECT_EQ(Snapshot(), expected);
    int w, h;
    GetAreaSize(&w, &h);
    EXPECT_EQ(w, 30);  // the current area kept, its size taken from the loaded stage
    // The same file as a built-in stage.
    std::rename("userdata/usermd01.dat", "dat/velm4/velm403.dat");
    NewStage(-1);
    ASSERT_EQ(LoadBuiltInStage(3), 0);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(LoadBuiltInStage(4), -1);
    EXPECT_EQ(LoadUserStage(9), -1);
}

TEST_F(StageTest, FullStageSavedScrambledLoadsBack) {
    NewStage(-1);
    for (int a = 0; a < 12; ++a) {
        NewStage(a);
        // Each area grows by (42, 49) to 63 by 65 = 4095 cells, and its last cell is marked.
        ResizeArea(63 - 21, 65 - 16);  // 63 by 65 = 4095 cells
        SetCell(62, 64, a + 1);
    }
    SelectArea(4);
    // 128 + 12 * 4 * (4095 + 33) = 198272.
    EXPECT_EQ(SaveUserStage(0), 198272);
    std::vector<int32_t> expected = Snapshot();
    expected[30] = 240101;
    expected[31] = 198272;
    NewStage(-1);
    ASSERT_EQ(LoadUserStage(0), 0);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(GetStageUndo().words[0], 0);  // read as scrambled: the undo copy is untouched
}

TEST_F(StageTest, PlainFormLoadsIntoRecordAndUndo) {
    FillStage();
    std::vector<int32_t> expected = Snapshot();
    // A file exactly kPlainStageFileBytes long that holds the record's words unchanged is read as
    // the plain form, which also fills the undo copy.
    std::vector<uint8_t> plain(kPlainStageFileBytes);
    std::memcpy(plain.data(), expected.data(), plain.size());
    WriteBytes("userdata/usermd07.dat", plain);
    NewStage(-1);
    ASSERT_EQ(LoadUserStage(7), 0);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_EQ(std::memcmp(GetStageUndo().words, expected.data(), plain.size()), 0);
    // A plain record with an area the game cannot hold is refused.
    expected[AreaBase(5)] = 300;
    std::memcpy(plain.data(), expected.data(), plain.size());
    WriteBytes("userdata/usermd07.dat", plain);
    NewStage(-1);
    const std::vector<int32_t> before = Snapshot();
    EXPECT_EQ(LoadUserStage(7), -1);
    EXPECT_EQ(Snapshot(), before);
}

// A word of an area whose plain bit 31 is set can scramble to the terminator; read by count it
// stays data.
TEST_F(StageTest, StoredWordEqualToTheTerminatorLoadsIntact) {
    NewStage(-1);
    NewStage(0);
    SaveUserStage(0);
    std::vector<uint8_t> file = ReadBytes("userdata/usermd00.dat");
    // Key of cell (0, 0): word 32 + 32 of the file holds it XOR 0.
    const uint32_t key = StoredWordAt(file, 32 + 32);
    // The file word is the cell XORed with its key, so storing terminator ^ key makes the saved
    // word equal to the terminator.
    SetCell(0, 0, static_cast<int32_t>(kStageAreaTerminator ^ key));
    SetCell(1, 0, 5);
    ASSERT_EQ(SaveUserStage(0), static_cast<int>(file.size()));
    file = ReadBytes("userdata/usermd00.dat");
    // Word 64 is 32 header words plus area 0's 32 words in, so it holds cell (0, 0).
    ASSERT_EQ(StoredWordAt(file, 64), kStageAreaTerminator);
    std::vector<int32_t> expected = Snapshot();
    expected[30] = 240101;
    expected[31] = static_cast<int32_t>(file.size());
    NewStage(-1);
    ASSERT_EQ(LoadUserStage(0), 0);
    EXPECT_EQ(Snapshot(), expected);
}

TEST_F(StageTest, RefusedFilesLeaveTheRecordUnchanged) {
    FillStage();
    ASSERT_GT(SaveUserStage(0), 0);
    const std::vector<uint8_t> good = ReadBytes("userdata/usermd00.dat");
    SaveUserStage(0);
    NewStage(-1);
    NewStage(6);
    SetCell(1, 1, 9);
    SaveStageUndo();
    // Both the record and the undo copy are compared after each case, so a refused load must
    // change neither.
    const std::vector<int32_t> before = Snapshot();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"short header", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.end() - 8)});
    cases.push_back({"odd length", std::vector<uint8_t>(good.begin(), good.end() - 1)});
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 64, 0);
    cases.push_back({"trailing bytes", longer});
    std::vector<uint8_t> huge = good;
    // One word past the plain size.
    huge.resize(kPlainStageFileBytes + 4, 0);
    cases.push_back({"oversized", huge});
    std::vector<uint8_t> badArea = good;
    // Byte 128 starts file word 32, area 0's stored width, and flipping bit 6 of it makes the
    // width read as 94.
    badArea[32 * 4] ^= 0x40;  // area 0 width 30 -> 94: 94 * 20 is too many cells
    cases.push_back({"bad area", badArea});
    std::vector<uint8_t> noTerminator = good;
    // Word 32 + 600 + 32 = 664 follows the file header, area 0's 32 words and its 30 * 20 cells,
    // so it is area 0's terminator; flipping one bit leaves no terminator there.
    noTerminator[(32 + 30 * 20 + 32) * 4] ^= 1;
    cases.push_back({"missing terminator", noTerminator});
    for (const Case& c : cases) {
        WriteBytes("userdata/usermd03.dat", c.bytes);
        WriteBytes("dat/velm4/velm403.dat", c.bytes);
        EXPECT_EQ(LoadUserStage(3), -1) << c.what;
        EXPECT_EQ(LoadBuiltInStage(3), -1) << c.what;
        EXPECT_EQ(Snapshot(), before) << c.what;
        EXPECT_EQ(std::memcmp(GetStageUndo().words, before.data(), sizeof(StageRecord)), 0);
    }
}

// A user stage or a built-in one that is no regular file (a named pipe no program writes to, a
// device, a folder) is refused as a damaged one is, and is never waited on: the slot shows empty
// and the record stays as it was.
TEST_F(StageTest, StagesThatAreNoRegularFileAreRefusedUnread) {
    NewStage(-1);
    NewStage(2);
    SetCell(3, 3, 7);
    const std::vector<int32_t> before = Snapshot();
    // Each kind in kSpecialFiles is made at both the user name and the built-in name. remove and
    // rmdir clear whatever the previous kind left, whichever of the two applies.
    for (tessra_test::SpecialFile kind : tessra_test::kSpecialFiles) {
        const std::string what = tessra_test::SpecialFileName(kind);
        for (const char* name : {"userdata/usermd03.dat", "dat/velm4/velm403.dat"}) {
            std::remove(name);
            ::rmdir(name);
            ASSERT_TRUE(tessra_test::MakeSpecialFile(kind, name)) << what << " " << name;
        }
        // The header read refuses as well, so the slot reads as empty.
        EXPECT_EQ(ReadUserStageHeader(3), -1) << what;
        EXPECT_EQ(LoadUserStage(3), -1) << what;
        EXPECT_EQ(LoadBuiltInStage(3), -1) << what;
        EXPECT_EQ(Snapshot(), before) << what;
    }
}

TEST_F(StageTest, WriterRefusesAnAreaTheGameCannotHold) {
    NewStage(-1);
    NewStage(0);
    // 255 by 255 is 65025 cells. Setting the words directly bypasses ResizeArea's check, so the
    // writer must refuse on its own.
    SetAreaWord(0, 255);
    SetAreaWord(1, 255);
    EXPECT_EQ(SaveUserStage(0), -1);
    // No file is left; ReadBytes also gives an empty vector for a missing file.
    EXPECT_TRUE(ReadBytes("userdata/usermd00.dat").empty());
}

}  // namespace
}  // namespace velmora
