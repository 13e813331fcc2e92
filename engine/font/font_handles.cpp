// Font handles: making, releasing and querying fonts, the default font and its settings, and
// re-making every font when the font system starts or the display changes.
#include <cstring>
#include <new>

#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/base/strings.h"
#include "engine/d3d/d3d.h"
#include "engine/font/font.h"
#include "engine/font/glyph_texture.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/graphics/draw_front.h"
#include "engine/graphics/graph_management.h"
#include "engine/screen/screen.h"
#include "engine/screen/surface2d.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// Room for the default face name with its terminator, so StoreDefaultFontFace keeps at most 127
// characters.
inline constexpr int kDefaultFaceBytes = 128;

// Settings of the default font that RefreshDefaultFont compares with the record behind handle,
// remaking the font when any differ. The starting size, thickness and edge equal what
// CreateFontToHandle puts in for -1.
struct FontDefaults {
    // -1 until a default font is made; ResetFontDefaults leaves this field as it is.
    int handle = -1;
    char name[kDefaultFaceBytes] = {};
    int size = 16;
    int thickness = 6;
    int type = 0;
    int charsetIndex = 1;
    int edgeSize = 1;
    int italic = 0;
    int spacing = 0;
};

FontDefaults g_defaults;

// True only when DirectDraw is in use but has no object; CreateFontToHandle, InitFontSystem and
// StoreDefaultFontSizeAndThickness then give up with -1.
bool DirectDrawObjectMissing() {
    return IsDirectDrawUsed() != 0 && GetDirectDrawObject() == nullptr;
}

// Glyphs go into a texture when new graphs are textures and the device has the two 16-bit glyph
// formats (4 bits of alpha for anti-aliased fonts, 1 bit for the others).
bool TextureCacheUsable() {
    // A window-mode flag of 1, no 3-D drawing, or Direct3D not ready keeps fonts on memory caches.
    if (!DrawState.use3D || !DrawState.direct3DReady || GetWindowModeFlag() == 1) return false;
    auto is = [](const ColorFormat* f, int a, int r, int g, int b) {
        return f != nullptr && f->bitDepth == 16 && f->alphaWidth == a && f->redWidth == r &&
               f->greenWidth == g && f->blueWidth == b;
    };
    // Both formats must exist, since CreateFontToHandle later asks for one or the other with these
    // same arguments, chosen by whether the type is anti-aliased.
    return is(SelectTextureFormat(1, 0, 0, 0), 4, 4, 4, 4) &&
           is(SelectTextureFormat(0, 1, 0, 0), 1, 5, 5, 5);
}

// Empties a slot whose font could not be finished.
void DropFontRecord(int32_t slot) {
    FontTable& table = GetFontTable();
    FontRecord* record = table.records[slot];
    // An already empty slot is left as it is.
    if (record == nullptr) return;
    // Each resource is freed only if it was made, so this can undo a record at any step of
    // CreateFontToHandle. The lost-flag owner is not told here; ReleaseFontHandle does that.
    if (record->font != nullptr) plat::DeleteObject(record->font);
    if (record->scratchSurface >= 0) DeleteSurface2D(record->scratchSurface);
    if (record->cacheGraph >= 0) ReleaseGraph(record->cacheGraph, 0);
    if (record->edgeGraph >= 0) ReleaseGraph(record->edgeGraph, 0);
    delete record;
    // Vacating after the delete lets ChooseFontSlot hand the slot out again.
    table.Vacate(slot);
}

// The settings a font is made again with.
struct FontSettings {
    char name[kFontNameBytes];
    int32_t check, type, size, charsetIndex, thickness, edgeSize, italic, spacing;
};

// Copies a record's settings out before it is deleted, so the font can be made again after
// release; spacing is included because CreateFontToHandle resets it to 0.
FontSettings SettingsOf(const FontRecord& r) {
    FontSettings s{};
    std::memcpy(s.name, r.name, sizeof s.name);
    s.check = r.check;
    s.type = r.type;
    s.size = r.size;
    s.charsetIndex = r.charsetIndex;
    s.thickness = r.thickness;
    s.edgeSize = r.edgeSize;
    s.italic = r.italic;
    s.spacing = r.charSpacing;
    return s;
}

// The default font's face, size and thickness, noted before a display mode change and given
// back after it.
struct KeptDefaultFont {
    char name[kFontNameBytes] = {};
    int size = -1;
    int thickness = -1;
    // False when the default handle could not be queried, so RestoreDefaultFont then changes
    // nothing.
    bool kept = false;
} g_keptDefault;

}  // namespace

// Called before a display mode change and paired with RestoreDefaultFont after it. The kept values
// are reset first so a failed query leaves no stale name or sizes.
void KeepDefaultFont() {
    KeptDefaultFont& k = g_keptDefault;
    k = KeptDefaultFont{};
    k.kept = GetFontHandleInfo(k.name, &k.size, &k.thickness, QueryDefaultFontHandle()) == 0;
}

// The kept size and thickness go back into the defaults, and the refresh inside that call remakes
// the default font if its record differs.
void RestoreDefaultFont() {
    const KeptDefaultFont& k = g_keptDefault;
    if (k.kept) StoreDefaultFontSizeAndThickness(k.name, k.size, k.thickness);
}

// Returns a new font handle or -1. slot and check are -1 for a fresh handle; RecreateAllFonts
// passes the old ones to rebuild a font in place. Each -1 argument, and a negative edgeSize, takes
// a default.
int CreateFontToHandle(const char* name, int size, int thickness, int type, int charsetIndex,
                       int edgeSize, int italic, int slot, int check) {
    if (DirectDrawObjectMissing()) return -1;
    if (type == -1) type = 0;
    // Only four kinds of cache exist (plain, edged, anti-aliased, both).
    type &= 3;
    // Bit 0 of type marks an edged font, bit 1 an anti-aliased one; an edge wider than 1 turns bit
    // 0 on. Example: type 2 with edgeSize 3 becomes 3.
    if (edgeSize > 1) type |= 1;
    if (size == -1) size = 16;
    if (thickness == -1) thickness = 6;
    if (edgeSize < 0) edgeSize = 1;
    // Charset index -1 follows the system: 2 on code page 949, else 1.
    if (charsetIndex == -1) charsetIndex = DefaultCharsetIndex();
    const int32_t freeSlot = ChooseFontSlot(slot);
    // No free slot, or the requested slot is taken or out of range.
    if (freeSlot < 0) return -1;

    FontTable& table = GetFontTable();
    // nothrow new turns an allocation failure into a logged -1 instead of an exception.
    FontRecord* record = new (std::nothrow) FontRecord();
    if (record == nullptr) {
        AppendLog("フォント管理用メモリ領域の確保に失敗しました\n"_sjis);
        return -1;
    }
    // The record is in the table from here on, so each later failure must end with DropFontRecord
    // on this slot.
    table.Occupy(freeSlot, record);
    // No anti-aliasing on palette screens.
    if (GetScreenBitDepth() == 8) type &= ~2;
    // These must be set before MeasureGdiFont, which reads type and edgeSize to size the cells.
    record->edgeSize = edgeSize;
    record->type = type;
    record->size = size;
    record->thickness = thickness;
    record->italic = italic;
    // Spacing starts at 0; callers that keep one set it afterward with SetFontCharSpacing.
    record->charSpacing = 0;
    record->charsetIndex = charsetIndex;
    // A given check is masked into the check range; otherwise the table's counter supplies one and
    // is advanced with NextHandleCheck.
    if (check >= 0) {
        record->check = check & (kHandleCheckCount - 1);
    } else {
        record->check = table.checkCounter;
        table.checkCounter = NextHandleCheck(table.checkCounter);
    }
    // The handle is made before the font is finished because CreateFontCacheSurface and
    // ClearFontGlyphCache look the record up by handle.
    const int handle = MakeEngineHandle(kFontHandleKind, record->check, freeSlot);
    // Decided before the cache is built; a failed texture cache below turns it off again.
    record->useTexture = TextureCacheUsable() ? 1 : 0;

    StoreFontName(record, name);
    record->font = OpenGdiFont(record->name, size, thickness, italic, charsetIndex);
    // A face GDI cannot open, or metrics that cannot be read, end creation with no handle.
    if (record->font == nullptr || !MeasureGdiFont(record)) {
        DropFontRecord(freeSlot);
        return -1;
    }

    if (record->useTexture) {
        // cacheWidth is the glyph half; an edged font's graph has a second half of the same width
        // for edges.
        const TextureCacheLayout layout = LayOutTextureCache(record->cellWidth);
        record->cacheWidth = layout.width;
        record->cacheHeight = layout.height;
        record->cellsPerColumn = layout.cellsPerColumn;
        // Marked lost so CreateFontCacheSurface makes the cache graph now. scratchLost stays 0, so
        // a texture font gets no scratch surface.
        record->cacheGraphLost = 1;
        bool made = false;
        // Allocation failures in the texture cache are caught and handled like a failed graph,
        // falling back to a memory cache.
        try {
            InitTextureGlyphCache(&record->cache, type, record->cellWidth, layout.capacity);
            made = CreateFontCacheSurface(handle) == 0;
        } catch (const std::bad_alloc&) {
        }
        if (made) {
            const bool antiAliased = (type & 2) != 0;
            // The graph's format is kept so uploads from the staging image describe their pixels
            // with it.
            record->textureFormat =
                *SelectTextureFormat(antiAliased ? 1 : 0, antiAliased ? 0 : 1, 0, 0);
            const int edge = (type & 1) ? edgeSize : 0;
            // Staging holds one cell, twice as wide for an edged font so the edge has its own
            // half, and 2*edge taller. Example: cellWidth 24, edge 2 gives 48 by 28 16-bit texels.
            record->stagingWidth = record->cache.cellWidth * ((type & 1) ? 2 : 1);
            record->stagingHeight = record->cache.cellWidth + 2 * edge;
            try {
                record->staging.assign(
                    static_cast<size_t>(record->stagingWidth) * record->stagingHeight, 0);
            } catch (const std::bad_alloc&) {
                // The cache graph already exists at this point, so failure drops the whole record
                // instead of falling back.
                AppendLog("文字キャッシュ処理用メモリの確保に失敗しました\n"_sjis);
                DropFontRecord(freeSlot);
                return -1;
            }
        } else {
            // Falls through to the memory cache below with useTexture 0.
            AppendLog("テクスチャ文字キャッシュの作成に失敗しました\n"_sjis);
            record->useTexture = 0;
        }
    }
    if (!record->useTexture) {
        try {
            InitMemoryGlyphCache(&record->cache, type, record->cellWidth);
        } catch (const std::bad_alloc&) {
            AppendLog(
                "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle"_sjis);
            DropFontRecord(freeSlot);
            return -1;
        }
        // A memory cache is one column of square cells stacked vertically. Example: capacity 100
        // with cellWidth 16 gives an image 16 wide and 1600 tall.
        record->cacheWidth = record->cache.cellWidth;
        record->cacheHeight = record->cache.capacity * record->cache.cellWidth;
        record->cellsPerColumn = record->cache.capacity;
        // Makes CreateFontCacheSurface add the screen-sized scratch surface.
        record->scratchLost = 1;
        if (CreateFontCacheSurface(handle) != 0) {
            AppendLog("フォント用描画スクリーンの作成に失敗しました\n"_sjis);
            DropFontRecord(freeSlot);
            return -1;
        }
    }
    // Starts with an empty glyph map, whichever cache was built.
    ClearFontGlyphCache(handle);
    // No owner hears of a release until SetFontLostFlagPointer names one.
    record->lostFlag = nullptr;
    return handle;
}

// The owner pointer is read first because DropFontRecord deletes the record; the owner then finds
// 1, telling it the handle is gone.
int ReleaseFontHandle(int fontHandle) {
    FontRecord* record = GetFontRecord(fontHandle);
    if (record == nullptr) return -1;
    int32_t* owner = record->lostFlag;
    DropFontRecord(HandleSlot(fontHandle));
    if (owner != nullptr) *owner = 1;
    return 0;
}

int ClearFontGlyphCache(int fontHandle) {
    FontRecord* record = GetFontRecord(fontHandle);
    if (record == nullptr) return -1;
    ClearGlyphCache(&record->cache);
    return 0;
}

// Registers an int that is set to 1 when the font is released; it starts at 0 here. A null pointer
// registers nothing.
int SetFontLostFlagPointer(int fontHandle, int32_t* lostFlag) {
    FontRecord* record = GetFontRecord(fontHandle);
    if (record == nullptr) return -1;
    record->lostFlag = lostFlag;
    if (lostFlag != nullptr) *lostFlag = 0;
    return 0;
}

// Only stored; CreateFontToHandle does not keep it, so RefreshDefaultFont and RecreateAllFonts set
// it again after making a font.
int SetFontCharSpacing(int spacing, int fontHandle) {
    FontRecord* record = GetFontRecord(fontHandle);
    if (record == nullptr) return -1;
    record->charSpacing = spacing;
    return 0;
}

// Gives the font's size, or -1 for an unknown handle.
int GetFontHandleField(int fontHandle) {
    const FontRecord* record = GetFontRecord(fontHandle);
    return record != nullptr ? record->size : -1;
}

// name, when given, must hold kFontNameBytes bytes because the whole field is copied. Each output
// pointer may be null.
int GetFontHandleInfo(char* name, int* size, int* thickness, int fontHandle) {
    const FontRecord* record = GetFontRecord(fontHandle);
    if (record == nullptr) return -1;
    if (name != nullptr) std::memcpy(name, record->name, sizeof record->name);
    if (size != nullptr) *size = record->size;
    if (thickness != nullptr) *thickness = record->thickness;
    return 0;
}

int QueryDefaultFontHandle() {
    return g_defaults.handle;
}

// Puts every default setting back but keeps the handle, so the next RefreshDefaultFont compares
// the old font against the reset settings and replaces it if they differ.
void ResetFontDefaults() {
    const int handle = g_defaults.handle;
    g_defaults = FontDefaults{};
    g_defaults.handle = handle;
}

// Makes the default font match the stored settings only when needed. Nothing happens while the
// record has the same name, type, size, thickness, charset, edge and italic. Spacing is not
// compared but is applied after each remake.
int RefreshDefaultFont() {
    FontDefaults& d = g_defaults;
    const FontRecord* r = GetFontRecord(d.handle);
    if (r != nullptr && CompareStrings(r->name, d.name) == 0 && r->type == d.type &&
        r->size == d.size && r->thickness == d.thickness && r->charsetIndex == d.charsetIndex &&
        r->edgeSize == d.edgeSize && r->italic == d.italic) {
        return 0;
    }
    // The old font is released first, freeing its slot before the new one is made.
    ReleaseFontHandle(d.handle);
    // An edge is passed only for edged types. Otherwise -1 makes CreateFontToHandle store edge 1,
    // which equals the default edgeSize, so the next comparison can match.
    d.handle = CreateFontToHandle(d.name, d.size, d.thickness, d.type, d.charsetIndex,
                                  (d.type & 1) ? d.edgeSize : -1, d.italic, -1, -1);
    SetFontCharSpacing(d.spacing, d.handle);
    return 0;
}

// -1 picks 16. Each setter remakes the default font at once if the record no longer matches.
int StoreDefaultFontSize(int size) {
    g_defaults.size = size == -1 ? 16 : size;
    RefreshDefaultFont();
    return 0;
}

int StoreDefaultFontThickness(int thickness) {
    // -1 picks thickness 6, matching CreateFontToHandle's default.
    g_defaults.thickness = thickness == -1 ? 6 : thickness;
    RefreshDefaultFont();
    return 0;
}

int StoreDefaultFontType(int type) {
    // -1 picks the plain type 0: no edge and no anti-aliasing.
    g_defaults.type = type == -1 ? 0 : type;
    RefreshDefaultFont();
    return 0;
}

// A null face becomes an empty name, which OpenGdiFont takes as the unnamed font. Longer names are
// cut: a 200-byte face keeps its first 127.
int StoreDefaultFontFace(const char* faceName, int charSet) {
    const size_t length = faceName != nullptr ? strnlen(faceName, kDefaultFaceBytes - 1) : 0;
    std::memcpy(g_defaults.name, faceName != nullptr ? faceName : "", length);
    g_defaults.name[length] = '\0';
    g_defaults.charsetIndex = charSet == -1 ? DefaultCharsetIndex() : charSet;
    RefreshDefaultFont();
    return 0;
}

// Unlike the other setters, it changes nothing and returns -1 when DirectDraw has no object.
int StoreDefaultFontSizeAndThickness(const char*, int size, int thickness) {
    if (DirectDrawObjectMissing()) return -1;
    g_defaults.size = size == -1 ? 16 : size;
    g_defaults.thickness = thickness == -1 ? 6 : thickness;
    RefreshDefaultFont();
    return 0;
}

int DrawStringWithDefaultFont(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
    // Refreshing first applies any setting changed since the last draw before the handle is used.
    RefreshDefaultFont();
    return DrawStringWithFont(x, y, text, color, g_defaults.handle, edgeColor, 0);
}

// Releases every font and makes only the default font again: from its old settings when there was
// one, else from the built-in defaults.
int InitFontSystem() {
    if (DirectDrawObjectMissing()) return -1;
    AppendLog("フォントの初期化を行います\n"_sjis);
    IncreaseLogIndent();
    // Settings are copied before the loop, since releasing deletes the record they are read from.
    const FontRecord* old = GetFontRecord(g_defaults.handle);
    const bool remembered = old != nullptr;
    FontSettings kept{};
    if (remembered) kept = SettingsOf(*old);
    FontTable& table = GetFontTable();
    for (int32_t slot = 0; slot < kFontSlots; ++slot) {
        FontRecord* r = table.records[slot];
        // Owners registered with SetFontLostFlagPointer see 1 for each font released here.
        if (r != nullptr) ReleaseFontHandle(MakeEngineHandle(kFontHandleKind, r->check, slot));
    }
    // Slot and check -1 make a fresh handle, so the default font may come back under a different
    // handle value.
    g_defaults.handle =
        remembered ? CreateFontToHandle(kept.name, kept.size, kept.thickness, kept.type,
                                        kept.charsetIndex, kept.edgeSize, kept.italic, -1, -1)
                   : CreateFontToHandle("", 16, 6, -1, -1, -1, 0, -1, -1);
    // The creation result is not checked; a failed one leaves the default handle at -1.
    DecreaseLogIndent();
    AppendLog("フォントの初期化は正常に終了しました\n"_sjis);
    return 0;
}

// Remakes each font in its own slot with its old check, so the new handle is built from the same
// slot and check as before. Released fonts still signal their owners, and the new record has none.
int RecreateAllFonts() {
    FontTable& table = GetFontTable();
    for (int32_t slot = 0; slot < kFontSlots; ++slot) {
        const FontRecord* r = table.records[slot];
        if (r == nullptr) continue;
        const FontSettings s = SettingsOf(*r);
        // After release the slot is free, so ChooseFontSlot accepts it; the loop then moves past
        // it and never revisits the new record.
        ReleaseFontHandle(MakeEngineHandle(kFontHandleKind, s.check, slot));
        const int handle = CreateFontToHandle(s.name, s.size, s.thickness, s.type, s.charsetIndex,
                                              s.edgeSize, s.italic, slot, s.check);
        // A failed remake gives -1 here, and the spacing call then fails as well.
        SetFontCharSpacing(s.spacing, handle);
    }
    return 0;
}

// Makes whatever the font's lost flags call for: the scratch surface when scratchLost is 1, the
// texture cache graph when cacheGraphLost is 1. A -1 return leaves that flag at 1 so a later call
// can try again.
int CreateFontCacheSurface(int fontHandle) {
    FontRecord* record = GetFontRecord(fontHandle);
    if (record == nullptr) return -1;
    if (record->scratchLost == 1) {
        // Cleared before trying and set back on failure.
        record->scratchLost = 0;
        // 640 by 480 stand unless ReadScreenSize overwrites them.
        int width = 640, height = 480;
        ReadScreenSize(&width, &height);
        GraphFormatBytes format{};
        // The surface has alpha only for anti-aliased types, and the screen's bit depth.
        format.alpha = (record->type & 2) ? 1 : 0;
        format.colorBits = static_cast<uint8_t>(GetScreenBitDepth());
        const int surface =
            AddSurface2D(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, 0, -1,
                         nullptr, 0, 0, &format);
        if (surface < 0) {
            record->scratchLost = 1;
            return -1;
        }
        record->scratchSurface = surface;
        // The surface carries the address of scratchLost, tying that flag to it.
        SetSurface2DUserPointer(surface, &record->scratchLost);
    }
    if (record->useTexture && record->cacheGraphLost == 1) {
        record->cacheGraphLost = 0;
        const bool antiAliased = (record->type & 2) != 0;
        const bool edged = (record->type & 1) != 0;
        // The cache graph is a 16-bit texture whatever new graphs are set to be.
        DrawStateRecord& ds = DrawState;
        // Five draw-state settings are saved and put back after the graphs are made, so the forced
        // 16-bit, alpha and 3-D settings apply only to these graphs.
        const int32_t keptBits = ds.newGraphColorBits, keptAlpha = ds.blankGraphAlpha,
                      keptKey = ds.alphaTestDefault, keptUse3D = ds.use3D,
                      keptDrawValid = ds.drawValidSetting;
        ds.newGraphColorBits = 16;
        ds.blankGraphAlpha = antiAliased ? 1 : 0;
        // Anti-aliased fonts use alpha, the others an alpha test.
        ds.alphaTestDefault = antiAliased ? 0 : 1;
        ds.drawValidSetting = 0;
        if (GetDirectDrawObject() == nullptr) SetNo3DFlag(0);
        ds.use3D = 1;
        const int graph =
            CreateBlankGraphDefault(record->cacheWidth * (edged ? 2 : 1), record->cacheHeight);
        const int edgeGraph =
            graph > 0 && edged
                ? DeriveGraph(record->cacheWidth, 0, record->cacheWidth, record->cacheHeight, graph)
                : -1;
        ds.newGraphColorBits = keptBits;
        ds.blankGraphAlpha = keptAlpha;
        ds.alphaTestDefault = keptKey;
        ds.use3D = keptUse3D;
        ds.drawValidSetting = keptDrawValid;
        const GraphRecord* made = GetGraphRecord(graph);
        // A graph that is not a texture, or a missing edge half, fails the whole step and releases
        // what was made.
        if (made == nullptr || made->format.texture == 0 || (edged && edgeGraph <= 0)) {
            // A cache the device cannot draw from is no cache: let the caller fall back.
            if (edgeGraph > 0) ReleaseGraph(edgeGraph, 0);
            if (graph > 0) ReleaseGraph(graph, 0);
            record->cacheGraph = record->edgeGraph = -1;
            record->cacheGraphLost = 1;
            return -1;
        }
        record->cacheGraph = graph;
        record->edgeGraph = edgeGraph;
        // Links cacheGraphLost to the graph as its lost flag.
        SetGraphLostFlagPointer(graph, &record->cacheGraphLost);
        // Filled with 255, 255, 255 and a last argument of 0 before any glyph is written.
        FillGraphWithColor(graph, 255, 255, 255, 0);
        // A new graph holds no glyphs, so cached entries would point at blank texels; clearing
        // makes each glyph render again.
        ClearFontGlyphCache(fontHandle);
    }
    return 0;
}

}  // namespace tessra
