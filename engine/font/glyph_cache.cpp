// Glyph caches: the cell sizes, the ring of cells glyphs take in turn, and each glyph written
// into its cell as the font's type asks, with its edge for edged fonts.
#include "engine/font/glyph_cache.h"

#include <algorithm>
#include <cstring>

namespace tessra {

// Adds the edge on both sides, then rounds up to a multiple of 8. Example: maxCharWidth 13, edged
// with edgeSize 2, gives 17, then 24.
int GlyphCellWidth(int maxCharWidth, bool edged, int edgeSize) {
    int width = maxCharWidth + (edged ? 2 * edgeSize : 0);
    width = (width + 7) / 8 * 8;
    // A zero width would leave no cells to divide the cache into.
    return std::max(width, kMinCellWidth);
}

// Adds edges to a height of at least 1, then rounds up to even. Example: 15 unedged gives 16; 15
// with edge 1 gives 17, then 18.
int GlyphCellHeight(int textHeight, bool edged, int edgeSize) {
    int height = std::max(textHeight, 1) + (edged ? 2 * edgeSize : 0);
    return height + (height & 1);
}

// Divides 0x50000 by the cell area, then clamps. Example: cellWidth 16 gives 327680 / 256 = 1280
// before the clamp; cellWidth 64 gives 80.
int MemoryCacheCapacity(int cellWidth) {
    cellWidth = std::max(cellWidth, kMinCellWidth);
    const int cells = 0x50000 / (cellWidth * cellWidth);
    return std::clamp(cells, kMemoryCacheMinCells, kGlyphCacheMaxCells);
}

namespace {

// bits is per pixel: 1 packs eight pixels into a byte, 8 gives one byte each, and 0 gives
// lineBytes 0 and an empty bitmap, as texture caches use. Example: cellWidth 24 with bits 1 gives
// 3 bytes a row.
void InitCacheCells(MemoryGlyphCache* cache, int type, int cellWidth, int capacity, int bits) {
    cache->type = type;
    cache->cellWidth = std::max(cellWidth, kMinCellWidth);
    cache->capacity = std::clamp(capacity, 1, kGlyphCacheMaxCells);
    cache->lineBytes = (cache->cellWidth * bits + 7) / 8;
    // Each cell is cellWidth rows tall, and the cells follow one another.
    cache->bitmap.assign(static_cast<size_t>(cache->capacity) * cache->cellWidth * cache->lineBytes,
                         0);
    cache->entries.assign(kGlyphCacheEntries, GlyphCacheEntry{});
    // One map entry for each 16-bit code, so a lookup is a direct index.
    cache->codeMap.assign(65536, GlyphCodeMapEntry{});
    ClearGlyphCache(cache);
}

}  // namespace

// Type 0 caches store one bit per pixel, the other types one byte per pixel.
void InitMemoryGlyphCache(MemoryGlyphCache* cache, int type, int cellWidth) {
    const int side = std::max(cellWidth, kMinCellWidth);
    InitCacheCells(cache, type, side, MemoryCacheCapacity(side), type == 0 ? 1 : 8);
}

void InitTextureGlyphCache(MemoryGlyphCache* cache, int type, int cellWidth, int capacity) {
    InitCacheCells(cache, type, cellWidth, capacity, 0);
}

// Entries past the capacity get cell -1 and are never handed out, since nextCell wraps before
// reaching them.
void ClearGlyphCache(MemoryGlyphCache* cache) {
    std::fill(cache->codeMap.begin(), cache->codeMap.end(), GlyphCodeMapEntry{});
    for (int i = 0; i < kGlyphCacheEntries; ++i) {
        cache->entries[i] = GlyphCacheEntry{};
        cache->entries[i].cell = i < cache->capacity ? i : -1;
    }
    cache->nextCell = 0;
}

GlyphCacheEntry* FindCachedGlyph(MemoryGlyphCache* cache, uint16_t code) {
    const GlyphCodeMapEntry& map = cache->codeMap[code];
    return map.cached != 0 ? map.entry : nullptr;
}

// Hands out cells in turn: the cell at nextCell is taken whether or not it holds a glyph. Example:
// capacity 3 gives cells 0, 1, 2, then 0 again.
GlyphCacheEntry* TakeGlyphCell(MemoryGlyphCache* cache, uint16_t code) {
    GlyphCacheEntry& entry = cache->entries[cache->nextCell];
    // An evicted glyph's map entry is cleared so later lookups of its code miss and render it
    // again.
    if (entry.inUse != 0 && entry.mapEntry != nullptr) {
        *entry.mapEntry = GlyphCodeMapEntry{};
        entry.inUse = 0;
    }
    GlyphCodeMapEntry& map = cache->codeMap[code];
    map.cached = 1;
    map.entry = &entry;
    entry.mapEntry = &map;
    entry.code = code;
    entry.inUse = 1;
    // Metrics are zeroed so a glyph that draws nothing, such as a space, keeps a 0 by 0 box.
    entry.left = entry.top = entry.advance = entry.width = entry.height = 0;
    // Memory caches clear the cell's bits; texture caches have no bitmap here.
    if (!cache->bitmap.empty()) {
        std::memset(cache->CellRow(entry.cell, 0), 0,
                    static_cast<size_t>(cache->cellWidth) * cache->lineBytes);
    }
    cache->nextCell = cache->nextCell + 1 >= cache->capacity ? 0 : cache->nextCell + 1;
    return &entry;
}

namespace {

// clang-format off
const char* const kEdgeMasks[3][9] = {
    {".xxx.", "xxxxx", "xxxxx", "xxxxx", ".xxx."},
    {"...x...", ".xxxxx.", ".xxxxx.", "xxxxxxx", ".xxxxx.", ".xxxxx.", "...x..."},
    {"..xxxxx..", ".xxxxxxx.", "xxxxxxxxx", "xxxxxxxxx", "xxxxxxxxx", "xxxxxxxxx", "xxxxxxxxx",
     ".xxxxxxx.", "..xxxxx.."},
};
// clang-format on

}  // namespace

// Whether an edge of edgeSize reaches offset (dx, dy). Size 1 covers only the four direct
// neighbours, sizes 2 to 4 follow the mask tables, and larger sizes cover the whole square.
int EdgeCovers(int edgeSize, int dx, int dy) {
    if (edgeSize <= 0 || dx < -edgeSize || dx > edgeSize || dy < -edgeSize || dy > edgeSize) {
        return 0;
    }
    // Example: (1, 0) gives 1, while (1, 1) and (0, 0) give 0.
    if (edgeSize == 1) return (dx == 0) != (dy == 0) ? 1 : 0;
    if (edgeSize > 4) return 1;
    return kEdgeMasks[edgeSize - 2][dy + edgeSize][dx + edgeSize] == 'x' ? 1 : 0;
}

void WriteGlyphToMemoryCell(MemoryGlyphCache* cache, const GlyphCacheEntry& entry,
                            const GlyphBitmap& glyph, int edgeSize) {
    // A glyph without bits, a cell outside the cache, or a texture cache writes nothing.
    if (glyph.bits == nullptr || entry.cell < 0 || entry.cell >= cache->capacity ||
        cache->bitmap.empty())
        return;
    const int side = cache->cellWidth;
    // Type 0 copies rows of packed bits straight, cut to the cell height and the cache row width.
    if (cache->type == 0) {
        const int rows = std::min(glyph.height, side);
        const int bytes = std::min(glyph.pitch, cache->lineBytes);
        for (int y = 0; y < rows; ++y) {
            std::memcpy(cache->CellRow(entry.cell, y),
                        glyph.bits + static_cast<size_t>(y) * glyph.pitch, bytes);
        }
        return;
    }
    const bool edged = cache->type == 1 || cache->type == 3;
    // Edged glyphs are shifted by the edge size so their edge fits on the top and left.
    const int offset = edged ? std::max(edgeSize, 0) : 0;
    const bool oneBit = cache->type == 1;
    // Source columns that exist in each row.
    const int sourceColumns = std::min(glyph.width, oneBit ? glyph.pitch * 8 : glyph.pitch);
    auto pixel = [&](int x, int y) -> uint8_t* {
        if (x < 0 || y < 0 || x >= side || y >= side) return nullptr;
        return cache->CellRow(entry.cell, y) + x;
    };
    for (int y = 0; y < glyph.height && y + offset < side; ++y) {
        const uint8_t* source = glyph.bits + static_cast<size_t>(y) * glyph.pitch;
        for (int x = 0; x < sourceColumns && x + offset < side; ++x) {
            // Levels are 0 or 1 for 1-bit glyphs and at most 16 for gray ones.
            const int level =
                oneBit ? ((source[x >> 3] >> (7 - (x & 7))) & 1) : std::min<int>(source[x], 16);
            if (level == 0) continue;
            const int px = x + offset, py = y + offset;
            // Type 2 stores the level minus 1, so 0 to 15, in the pixel.
            if (cache->type == 2) {
                *pixel(px, py) = static_cast<uint8_t>(level - 1);
                continue;
            }
            // Type 1 marks glyph pixels 1 and edge pixels 2; type 3 keeps the glyph level in the
            // low nibble and the strongest edge level reaching the pixel in the high nibble.
            if (cache->type == 1) {
                *pixel(px, py) = 1;
            } else {
                *pixel(px, py) |= static_cast<uint8_t>(level - 1);
            }
            // Every covered neighbour inside the cell takes edge; in type 1, glyph pixels are kept
            // as 1.
            for (int dy = -offset; dy <= offset; ++dy) {
                for (int dx = -offset; dx <= offset; ++dx) {
                    if (!EdgeCovers(offset, dx, dy)) continue;
                    uint8_t* n = pixel(px + dx, py + dy);
                    if (n == nullptr) continue;
                    if (cache->type == 1) {
                        if (*n != 1) *n = 2;
                    } else if ((*n >> 4) < level - 1) {
                        *n = static_cast<uint8_t>((*n & 0x0F) | ((level - 1) << 4));
                    }
                }
            }
        }
    }
}

}  // namespace tessra
