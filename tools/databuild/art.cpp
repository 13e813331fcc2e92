// The art producer: paints the five sprite sheets by the game's own layout, writes them as
// dat/velm2/velm200.png .. velm204.png, and on request a contact sheet of every sprite.
#include "tools/databuild/art.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "game/core/sprite_layout.h"
#include "tools/databuild/databuild.h"

namespace databuild {

using velmora::SpriteCut;

// A linear search through the glyph table. It returns null for a code with no glyph, and callers
// draw nothing for that character.
const FontGlyph* FindGlyph(int code) {
    for (int i = 0; i < kFontGlyphCount; ++i)
        if (kFontGlyphs[i].code == code) return &kFontGlyphs[i];
    return nullptr;
}

void DrawGlyph(const View& v, int x, int y, const FontGlyph& g, int sx, int sy, uint32_t c) {
    // Walks the 6 rows and 5 columns of the grid. Each '#' fills an sx by sy block, so a glyph
    // covers 5 * sx by 6 * sy pixels.
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 5; ++k)
            if (g.rows[r][k] == '#') v.Fill(x + k * sx, y + r * sy, sx, sy, c);
}

namespace {

int Advance(char ch) {
    // The 6 for most characters is the 5 glyph columns plus one column of gap.
    return ch == ' ' ? 3 : ch == 'I' ? 2 : 6;
}

}  // namespace

int WordsWidth(const char* text, int sx) {
    int w = 0;
    for (const char* p = text; *p; ++p) w += Advance(*p) * sx;
    // Drops the gap after the last character: "AI" at sx 2 is (6 + 2) * 2 - 2 = 14 pixels.
    // DrawWords returns the width with that gap, 16 for the same text.
    return w > 0 ? w - sx : 0;
}

int DrawWords(const View& v, int x, int y, const char* text, int sx, int sy, uint32_t c) {
    const int start = x;
    for (const char* p = text; *p; ++p) {
        // The cast keeps bytes above 127 positive as glyph codes. A character with no glyph draws
        // nothing but still advances.
        if (const FontGlyph* g = FindGlyph(static_cast<unsigned char>(*p))) {
            DrawGlyph(v, x, y, *g, sx, sy, c);
        }
        x += Advance(*p) * sx;
    }
    return x - start;
}

namespace {

// The tiny 3 x 5 font, row by row: digits, then A to Z.
const char* kTinyDigits[10] = {
    "111101101101111", "010110010010111", "111001111100111", "111001111001111", "101101111001001",
    "111100111001111", "111100111101111", "111001001010010", "111101111101111", "111101111001111"};
const char* kTinyLetters[26] = {
    "010101111101101", "110101110101110", "011100100100011", "110101101101110", "111100110100111",
    "111100110100100", "011100101101011", "101101111101101", "111010010010111", "001001001101010",
    "101101110101101", "100100100100111", "101111111101101", "110101101101101", "010101101101010",
    "110101110100100", "010101101110011", "110101110101101", "011100010001110", "111010010010010",
    "101101101101111", "101101101101010", "101101111111101", "101101010101101", "101101010010010",
    "111001010100111"};

}  // namespace

int TinyTextWidth(const char* text) {
    const int n = static_cast<int>(std::strlen(text));
    // Four pixels a character, less the blank column after the last one: "CONT" is 4 * 4 - 1 = 15.
    return n > 0 ? 4 * n - 1 : 0;
}

void DrawTinyText(const View& v, int x, int y, const char* text, uint32_t c) {
    for (const char* p = text; *p; ++p, x += 4) {
        const char* rows = nullptr;
        if (*p >= '0' && *p <= '9') rows = kTinyDigits[*p - '0'];
        if (*p >= 'A' && *p <= 'Z') rows = kTinyLetters[*p - 'A'];
        // Any byte other than a digit or a capital finds no pattern and leaves its 4 pixels blank.
        if (!rows) continue;
        // Each pattern string holds 15 cells row by row: cell k lands at column k % 3 and row k /
        // 3.
        for (int k = 0; k < 15; ++k)
            if (rows[k] == '1') v.Set(x + k % 3, y + k / 3, c);
    }
}

void PaintFontGlyph(int code, const View& v) {
    const FontGlyph* g = FindGlyph(code);
    if (!g) return;
    // Light glyphs with a dark edge: the game tints them by draw brightness.
    DrawGlyph(v, 1, 1, *g, 2, 2, Rgb(255, 255, 255));
    // The glyph, drawn at 2 x 2 from (1, 1), fills a 10 x 12 area of the cell. Every painted pixel
    // from row 7 down is repainted a paler blue-grey, so the lower half of each glyph is
    // two-toned.
    for (int y = 0; y < v.h; ++y)
        for (int x = 0; x < v.w; ++x)
            if (v.Get(x, y) != kKeyGreen && y >= 7) v.Set(x, y, Rgb(214, 222, 238));
    v.Outline(Rgb(24, 20, 40));
}

void BuildSheets(Sheets* out) {
    // Every sheet starts filled with the key color, which marks pixels no painter has touched;
    // later steps skip that color.
    for (int i = 0; i < velmora::kSpriteSheetCount; ++i)
        out->sheet[i] = Canvas(velmora::kSpriteSheetSize[i].width,
                               velmora::kSpriteSheetSize[i].height, kKeyGreen);
    // A cut's view is its rectangle on the sheet the cut names.
    auto viewOf = [&](const SpriteCut& c) {
        return View{&out->sheet[c.sheet], c.x, c.y, c.w, c.h};
    };
    // Font cells; bytes 34, 38 and 39 are left to the fixed rows that share their cells.
    for (int cell = 0; cell < velmora::kFontCells; ++cell) {
        const SpriteCut c = velmora::FontCell(cell);
        // Font cell ids start at 480, so the glyph code is the id's offset from 480.
        const int code = c.id - 480;
        if (code == 34 || code == 38 || code == 39) continue;
        PaintFontGlyph(code, viewOf(c));
    }
    // Grids: the animated loops first, so the tile frames that share their cells win.
    for (int grid : {velmora::kGridAnimated, velmora::kGridFaces, velmora::kGridPlayers,
                     velmora::kGridCompanion, velmora::kGridTiles}) {
        // A grid painted later overwrites the cells it shares with an earlier one, so the order of
        // this list decides what a shared cell shows.
        const int n = velmora::GridCellCount(grid);
        for (int i = 0; i < n; ++i) {
            const SpriteCut c = velmora::GridCell(grid, i);
            // The animated grid skips its cells at x 512 or more and y below 928, so it covers
            // nothing painted there before it.
            if (grid == velmora::kGridAnimated && c.x >= 512 && c.y < 928) continue;
            PaintSprite(c.id, viewOf(c));
        }
    }
    const int32_t(*rows)[6] = velmora::GetSpriteDefinitionTable();
    // The table ends at its row count or at the first row whose first entry is negative, whichever
    // comes first. Definitions are painted after the grids, so they win where they overlap.
    for (int i = 0; i < velmora::kSpriteDefinitionRows && rows[i][0] >= 0; ++i) {
        const SpriteCut c = velmora::DefinitionCut(rows[i]);
        if (c.id == 0) continue;  // the blank default stays key-colored
        PaintSprite(c.id, viewOf(c));
    }
}

namespace {

// Every cut, by id, for the contact sheet.
std::vector<SpriteCut> AllCuts() {
    // Sorted by id so the contact sheet reads in id order.
    std::vector<SpriteCut> cuts = velmora::AllSpriteCuts();
    std::sort(cuts.begin(), cuts.end(),
              [](const SpriteCut& a, const SpriteCut& b) { return a.id < b.id; });
    return cuts;
}

void TinyNumber(const View& v, int x, int y, int n, uint32_t c) {
    DrawTinyText(v, x, y, std::to_string(n).c_str(), c);
}

bool WriteContactSheet(const Sheets& sheets, const std::string& path) {
    const std::vector<SpriteCut> cuts = AllCuts();
    constexpr int kWidth = 1600;
    // Lay the sprites out in rows, each with its id under it, on a dark checker.
    struct Place {
        int x, y;
    };
    std::vector<Place> places;
    int x = 4, y = 4, rowH = 0;
    for (const SpriteCut& c : cuts) {
        // Each slot is at least 20 pixels wide plus 6 of spacing, and 10 pixels taller than its
        // sprite to leave room for the number. A 32 x 32 cut takes 38 x 42.
        const int w = std::max(c.w, 20) + 6, h = c.h + 10;
        // A slot that would pass the right edge starts a new row, placed below the tallest slot of
        // the current row.
        if (x + w > kWidth) {
            x = 4;
            y += rowH;
            rowH = 0;
        }
        places.push_back({x, y});
        x += w;
        rowH = std::max(rowH, h);
    }
    // Leaves 4 pixels of margin under the last row, matching the 4 the layout starts at.
    const int height = y + rowH + 4;
    Canvas sheet(kWidth, height, Rgb(40, 40, 52));
    View all{&sheet, 0, 0, kWidth, height};
    // 8-pixel squares every 16 pixels, shifted by 8 on alternate rows of squares, make the
    // checker.
    for (int j = 0; j < height; j += 8)
        for (int i = (j / 8) % 2 * 8; i < kWidth; i += 16) all.Fill(i, j, 8, 8, Rgb(48, 48, 62));
    for (size_t k = 0; k < cuts.size(); ++k) {
        const SpriteCut& c = cuts[k];
        const Canvas& src = sheets.sheet[c.sheet];
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                const uint32_t p = src.Get(c.x + i, c.y + j);
                // Key-colored pixels are left out so the checker shows through them.
                if (p != kKeyGreen) sheet.Set(places[k].x + i, places[k].y + j, p);
            }
        TinyNumber(all, places[k].x, places[k].y + c.h + 2, c.id, Rgb(200, 200, 120));
    }
    std::vector<uint8_t> png;
    if (!EncodePng(sheet, false, &png)) {
        std::fprintf(stderr, "databuild: cannot encode the contact sheet\n");
        return false;
    }
    return WriteFileAtomic(path, png);
}

bool RunArt(const std::string& outDir) {
    // Static, so the five canvases live outside the stack. Each call repaints them all.
    static Sheets sheets;
    BuildSheets(&sheets);
    for (int i = 0; i < velmora::kSpriteSheetCount; ++i) {
        std::vector<uint8_t> png;
        char name[32];
        // velm2%02d gives velm200 to velm204 for sheets 0 to 4.
        std::snprintf(name, sizeof(name), "velm2/velm2%02d.png", i);
        if (!EncodePng(sheets.sheet[i], false, &png)) {
            std::fprintf(stderr, "databuild: cannot encode %s\n", name);
            return false;
        }
        // The first failure ends the run; sheets written before it stay on disk.
        if (!WriteFileAtomic(JoinPath(outDir, name), png)) return false;
    }
    // The contact sheet is written only when a path for it is set.
    if (!ContactSheetPath().empty() && !WriteContactSheet(sheets, ContactSheetPath())) return false;
    return true;
}

RegisterProducer registerArt("art", 10, RunArt);

}  // namespace
}  // namespace databuild
