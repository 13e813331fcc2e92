// The font table: records by handle, the character set of each charset index, and the GDI font
// a record is opened and measured with.
#include "engine/font/font_table.h"

#include <cstring>

#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "platform/win/system.h"

namespace tessra {

using namespace sjis_literals;

// A function-local static, built on the first call and shared by all font code.
FontTable& GetFontTable() {
    static FontTable table{};
    return table;
}

// Null when the table finds no font record for the handle.
FontRecord* GetFontRecord(int handle) {
    return GetFontTable().Find(handle, kFontHandleKind);
}

int IsFontHandleValid(int handle) {
    return GetFontRecord(handle) != nullptr ? 1 : 0;
}

// Index 1 and every value outside 0..2 give Shift-JIS.
uint32_t CharsetOfIndex(int charsetIndex) {
    switch (charsetIndex) {
        case 0:
            return plat::DEFAULT_CHARSET;
        case 2:
            return plat::HANGUL_CHARSET;
        default:
            return plat::SHIFTJIS_CHARSET;
    }
}

int DefaultCharsetIndex() {
    return plat::GetOEMCP() == 949 ? 2 : 1;
}

// RecreateAllFonts passes a slot to rebuild a font where it was; -1 asks for the first free slot.
int32_t ChooseFontSlot(int32_t slot) {
    FontTable& table = GetFontTable();
    if (slot >= 0) {
        if (slot >= kFontSlots || table.records[slot] != nullptr) return -1;
        return slot;
    }
    for (int32_t i = 0; i < kFontSlots; ++i) {
        if (table.records[i] == nullptr) return i;
    }
    AppendLogFormat("作成できるフォントハンドル数 %d の限界を超えました"_sjis, kFontSlots);
    return -1;
}

void StoreFontName(FontRecord* record, const char* name) {
    // Cut at 255 bytes so the terminator always fits; a null name becomes empty.
    const size_t length = name != nullptr ? strnlen(name, kFontNameBytes - 1) : 0;
    std::memcpy(record->name, name != nullptr ? name : "", length);
    record->name[length] = '\0';
}

// Weight is thickness times 100, so thickness 6 gives 600. Every attempt asks for fixed pitch and
// no anti-aliasing.
plat::HFONT OpenGdiFont(const char* name, int size, int thickness, int italic, int charsetIndex) {
    auto make = [&](uint32_t charset, int slant, const char* face) {
        return plat::CreateFontA(size, 0, 0, 0, thickness * 100, static_cast<uint32_t>(slant), 0, 0,
                                 charset, plat::OUT_DEFAULT_PRECIS, plat::CLIP_DEFAULT_PRECIS,
                                 plat::NONANTIALIASED_QUALITY, plat::FIXED_PITCH, face);
    };
    plat::HFONT font = nullptr;
    if (name != nullptr && name[0] != '\0') {
        font = make(CharsetOfIndex(charsetIndex), italic, name);
        if (font == nullptr) font = make(plat::DEFAULT_CHARSET, italic, name);
        if (font == nullptr) font = make(plat::SHIFTJIS_CHARSET, italic, name);
        if (font == nullptr) AppendLog("指定のフォントの作成に失敗しました\n"_sjis);
        return font;
    }
    // With no face, the second attempt also drops italic.
    font = make(CharsetOfIndex(charsetIndex), italic, nullptr);
    if (font == nullptr) font = make(plat::DEFAULT_CHARSET, 0, nullptr);
    if (font == nullptr) AppendLog("フォントの作成に失敗しました\n"_sjis);
    return font;
}

bool MeasureGdiFont(FontRecord* record) {
    plat::HDC dc = plat::CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        AppendLog("ＤＣの取得に失敗しました\n"_sjis);
        return false;
    }
    // SelectObject returns the previous font, or null on failure; that font is put back before the
    // context is deleted.
    plat::HFONT old = plat::SelectObject(dc, record->font);
    plat::TEXTMETRICA tm{};
    const bool ok = old != nullptr && plat::GetTextMetricsA(dc, &tm) != 0;
    if (old != nullptr) plat::SelectObject(dc, old);
    plat::DeleteDC(dc);
    if (!ok) return false;
    const bool edged = (record->type & 1) != 0;
    record->ascent = tm.tmAscent;
    record->cellWidth = GlyphCellWidth(tm.tmMaxCharWidth, edged, record->edgeSize);
    record->cellHeight = GlyphCellHeight(tm.tmHeight, edged, record->edgeSize);
    return true;
}

}  // namespace tessra
