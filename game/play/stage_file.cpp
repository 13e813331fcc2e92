// The stage file's keystream and area sizes, and a stage record written to and read from its
// file form.
#include "game/play/stage_file.h"

#include "game/core/game_vars.h"

namespace velmora {
namespace {

// Assembles four bytes lowest first, the inverse of AppendWord; the caller must make sure four
// bytes remain at p.
uint32_t ReadWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Appends w as four bytes, lowest first, so the output grows by exactly four bytes per word.
void AppendWord(std::vector<uint8_t>* out, uint32_t w) {
    out->push_back(static_cast<uint8_t>(w));
    out->push_back(static_cast<uint8_t>(w >> 8));
    out->push_back(static_cast<uint8_t>(w >> 16));
    out->push_back(static_cast<uint8_t>(w >> 24));
}

// One key word from two generator steps: the first's low 15 bits over the second's 16.
uint32_t NextKeyWord() {
    const uint32_t first = static_cast<uint32_t>(NextLcg());
    const uint32_t second = static_cast<uint32_t>(NextLcg());
    return ((first & 0x7fffu) << 16) | second;
}

}  // namespace

// Keeps only the year's last two digits, so years a hundred apart give the same seed; with month
// 1..12 and day 1..31 the result fits in six decimal digits.
int32_t StageDateSeed(int year, int month, int day) {
    return (year % 100) * 10000 + month * 100 + day;
}

bool IsValidAreaSize(int32_t width, int32_t height) {
    // A width of 0 marks an unused area and is accepted whatever the height word holds.
    if (width == 0) return true;
    if (width < 21 || width > 255 || height < 16 || height > 255) return false;
    // Strictly fewer than 4096 cells: 64 by 64 fails, while 64 by 63 (4032 cells) passes.
    return width * height < kAreaCellWords;
}

bool HasValidAreaSizes(const int32_t* record) {
    for (int a = 0; a < kStageAreaCount; ++a) {
        const int base = AreaBase(a);
        if (!IsValidAreaSize(record[base + kAreaWordWidth], record[base + kAreaWordHeight]))
            return false;
    }
    return true;
}

int StageAreaStoredWords(const int32_t* record, int area) {
    const int base = AreaBase(area);
    // Widened to 64 bits so that out-of-range size words cannot overflow the product before the
    // clamp.
    const int64_t w = record[base + kAreaWordWidth];
    const int64_t h = record[base + kAreaWordHeight];
    // Zero or negative sizes store only the area header; a 40 by 30 area stores 1200 + 32 = 1232
    // words, and the clamp caps any area at 4096 + 32 = kAreaWords.
    int64_t cells = (w > 0 && h > 0) ? w * h : 0;
    if (cells > kAreaCellWords) cells = kAreaCellWords;
    return static_cast<int>(cells) + kAreaHeaderWords;
}

bool EncodeStageFile(const int32_t* record, int32_t seed, std::vector<uint8_t>* out) {
    out->clear();
    // Header words go out unscrambled; words 30 and 31 are placeholders until the seed and length
    // are patched in below.
    for (int i = 0; i < kStageHeaderWords; ++i) AppendWord(out, static_cast<uint32_t>(record[i]));
    // The reader reseeds from header word 30 and both sides draw key words in the same order from
    // one stream across all areas, so each area must consume exactly as many key words here as
    // ReadStageFile consumes.
    SeedLcg(static_cast<uint32_t>(seed));
    bool clean = true;
    for (int a = 0; a < kStageAreaCount; ++a) {
        const int base = AreaBase(a);
        const int count = StageAreaStoredWords(record, a);
        for (int i = 0; i < count; ++i) {
            const uint32_t stored = static_cast<uint32_t>(record[base + i]) ^ NextKeyWord();
            // A scrambled word equal to the terminator is still written; only the return value
            // reports it.
            if (stored == kStageAreaTerminator) clean = false;
            AppendWord(out, stored);
        }
        AppendWord(out, kStageAreaTerminator);
    }
    // Length is in bytes and counts the header, every stored word and the twelve terminators: with
    // every area unused the file is 32 + 12 * 33 = 428 words, 1712 bytes.
    const uint32_t length = static_cast<uint32_t>(out->size());
    uint8_t* head = out->data();
    for (int b = 0; b < 4; ++b) {
        head[kStageWordSeed * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(seed) >> (8 * b));
        head[kStageWordFileLength * 4 + b] = static_cast<uint8_t>(length >> (8 * b));
    }
    return clean;
}

StageFileCheck ReadStageFile(const uint8_t* data, size_t size, int32_t* out) {
    if (!data || size % 4 != 0) return StageFileCheck::Trailing;
    const size_t words = size / 4;
    if (words < static_cast<size_t>(kStageHeaderWords)) return StageFileCheck::Short;
    // Zeroing first is what leaves every word past an area's stored part at zero on Ok.
    for (int i = 0; i < kStageRecordWords; ++i) out[i] = 0;
    for (int i = 0; i < kStageHeaderWords; ++i)
        out[i] = static_cast<int32_t>(ReadWord(data + i * 4));
    SeedLcg(static_cast<uint32_t>(out[kStageWordSeed]));
    size_t pos = kStageHeaderWords;
    for (int a = 0; a < kStageAreaCount; ++a) {
        int32_t* area = out + AreaBase(a);
        // Both size words must be present before they are unscrambled, since their check decides
        // how many more words the area takes.
        if (words - pos < 2) return StageFileCheck::Short;
        // Width and height take the area's first two key words, so the loop below starts at index
        // 2 to keep the stream aligned with EncodeStageFile.
        area[kAreaWordWidth] = static_cast<int32_t>(ReadWord(data + pos * 4) ^ NextKeyWord());
        area[kAreaWordHeight] = static_cast<int32_t>(ReadWord(data + pos * 4 + 4) ^ NextKeyWord());
        if (!IsValidAreaSize(area[kAreaWordWidth], area[kAreaWordHeight]))
            return StageFileCheck::BadArea;
        const size_t count = static_cast<size_t>(StageAreaStoredWords(out, a));
        // count + 1 leaves room for the terminator; pos never exceeds words, so the subtraction
        // cannot wrap.
        if (words - pos < count + 1) return StageFileCheck::Short;
        for (size_t i = 2; i < count; ++i)
            area[i] = static_cast<int32_t>(ReadWord(data + (pos + i) * 4) ^ NextKeyWord());
        // The terminator is compared unscrambled and draws no key word.
        if (ReadWord(data + (pos + count) * 4) != kStageAreaTerminator)
            return StageFileCheck::MissingTerminator;
        pos += count + 1;
    }
    // Any words left after the twelfth area make the read fail.
    return pos == words ? StageFileCheck::Ok : StageFileCheck::Trailing;
}

}  // namespace velmora
