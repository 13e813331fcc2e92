// GDI fonts over glyph faces (platform/win/glyph_face.h): logical fonts, memory contexts, text
// metrics and glyph bitmaps in the code page of the font.
#include "platform/gdi/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/win/codepage.h"
#include "platform/win/system.h"

namespace plat {

struct FontObject {
    FontRequest request;
    std::unique_ptr<GlyphFace> face;
    int selections = 0;
};

namespace {

struct MemoryDc {
    HFONT font = nullptr;  // null: the stock font
};

std::mutex g_fontMutex;
std::set<MemoryDc*> g_memoryDcs;

// Memory contexts are told apart from window (tag 1) and surface (tag 2) contexts by tag 4.
HDC DcOf(MemoryDc* dc) {
    return reinterpret_cast<HDC>(reinterpret_cast<uintptr_t>(dc) | 4u);
}

MemoryDc* MemoryDcOf(HDC dc) {
    const auto value = reinterpret_cast<uintptr_t>(dc);
    if ((value & 7u) != 4u) return nullptr;
    auto* memory = reinterpret_cast<MemoryDc*>(value & ~uintptr_t{7});
    return g_memoryDcs.count(memory) != 0 ? memory : nullptr;
}

// The character a code of the font's code page stands for (949 for Hangul fonts, 932 for
// Shift-JIS ones, the OEM code page for the default charset); 0 when it stands for none.
char32_t CharacterOfCode(UINT code, DWORD charSet) {
    if (code < 0x80) return code;
    std::string bytes;
    if (code > 0xFF) bytes += static_cast<char>((code >> 8) & 0xFF);
    bytes += static_cast<char>(code & 0xFF);
    std::string utf8;
    const unsigned codePage = charSet == HANGUL_CHARSET     ? 949
                              : charSet == SHIFTJIS_CHARSET ? 932
                                                            : GetOEMCP();
    if (!TryCodePageToUtf8(codePage, bytes, &utf8) || utf8.empty()) return 0;
    std::u32string characters;
    if (!Utf8ToUtf32(utf8, &characters) || characters.size() != 1) return 0;
    return characters[0];
}

}  // namespace

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet,
                  DWORD, DWORD, DWORD, DWORD pitchAndFamily, const char* faceName) {
    FontRequest request;
    request.height = height;
    // A weight of 0 or below becomes FW_NORMAL, so the weight that GetTextMetricsA later reports
    // is never 0.
    request.weight = weight <= 0 ? FW_NORMAL : weight;
    request.italic = italic != 0;
    request.charSet = charSet;
    request.pitchAndFamily = pitchAndFamily;
    // Face names are at most 31 characters, as the font records that carry them.
    if (faceName != nullptr) request.faceName.assign(faceName, strnlen(faceName, 31));
    // The face is opened before any FontObject exists, so every handle returned here owns a face;
    // when none is found nothing is allocated and the handle is null.
    std::unique_ptr<GlyphFace> face = OpenGlyphFace(request);
    if (!face) return nullptr;
    // The returned pointer is the handle itself. Its selection count starts at 0, so DeleteObject
    // accepts it until a context selects it.
    auto* font = new FontObject{std::move(request), std::move(face), 0};
    return font;
}

BOOL DeleteObject(HFONT font) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    // A font that a memory context still holds keeps living and the call fails; DeleteDC or
    // selecting another font lowers the count first.
    if (font == nullptr || font->selections > 0) return FALSE;
    delete font;
    return TRUE;
}

HDC CreateCompatibleDC(HDC) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    // The argument is not looked at. Every memory context starts with a null font, which stands
    // for the stock font.
    auto* dc = new MemoryDc;
    g_memoryDcs.insert(dc);
    return DcOf(dc);
}

BOOL DeleteDC(HDC dc) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    MemoryDc* memory = MemoryDcOf(dc);
    if (memory == nullptr) return FALSE;
    // The context's hold on its font is dropped here, so deleting the context is enough for a
    // later DeleteObject of that font to succeed.
    if (memory->font != nullptr) --memory->font->selections;
    g_memoryDcs.erase(memory);
    delete memory;
    return TRUE;
}

// The stock font is handed out as this marker so that selecting it back works.
static FontObject g_stockFont{};

// The old font's count is lowered before the new one's is raised, so reselecting the same font
// leaves it unchanged: a count of 1 goes 1, 0, 1.
HFONT SelectObject(HDC dc, HFONT font) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    MemoryDc* memory = MemoryDcOf(dc);
    if (memory == nullptr || font == nullptr) return nullptr;
    HFONT previous = memory->font != nullptr ? memory->font : &g_stockFont;
    if (memory->font != nullptr) --memory->font->selections;
    // Selecting the stock marker back stores null, so the marker is never counted or asked for a
    // face.
    memory->font = font == &g_stockFont ? nullptr : font;
    if (memory->font != nullptr) ++memory->font->selections;
    return previous;
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    MemoryDc* memory = MemoryDcOf(dc);
    // A context holding the stock font has no face to measure and fails here.
    if (memory == nullptr || memory->font == nullptr || metrics == nullptr) return FALSE;
    const FontObject& font = *memory->font;
    const FaceMetrics m = font.face->Metrics();
    *metrics = TEXTMETRICA{};
    metrics->tmAscent = m.ascent;
    metrics->tmDescent = m.descent;
    // The cell height is derived from the face: an ascent of 12 and a descent of 4 give 16.
    metrics->tmHeight = m.ascent + m.descent;
    metrics->tmAveCharWidth = m.averageAdvance;
    metrics->tmMaxCharWidth = m.maxAdvance;
    metrics->tmWeight = font.request.weight;
    metrics->tmDigitizedAspectX = 96;
    metrics->tmDigitizedAspectY = 96;
    metrics->tmFirstChar = 0x20;
    metrics->tmLastChar = 0xFC;
    metrics->tmDefaultChar = 0x1F;
    metrics->tmBreakChar = 0x20;
    metrics->tmItalic = font.request.italic ? 1 : 0;
    metrics->tmPitchAndFamily = static_cast<BYTE>(font.request.pitchAndFamily);
    metrics->tmCharSet = static_cast<BYTE>(font.request.charSet);
    return TRUE;
}

DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    MemoryDc* memory = MemoryDcOf(dc);
    if (memory == nullptr || memory->font == nullptr || metrics == nullptr || matrix == nullptr) {
        return GDI_ERROR;
    }
    if (format != GGO_METRICS && format != GGO_BITMAP && format != GGO_GRAY4_BITMAP) {
        return GDI_ERROR;
    }
    GlyphFace& face = *memory->font->face;
    GlyphImage image;
    // The code is first turned into a character through the font's code page; a code that does not
    // convert gives 0 and counts as not drawn.
    const char32_t character = CharacterOfCode(code, memory->font->request.charSet);
    const bool drawn = character != 0 && face.Render(character, format == GGO_BITMAP, &image);
    if (!drawn) {
        // A character the face lacks advances like a space and shows nothing.
        image = GlyphImage{};
        // The space is rendered only for its advance; the next lines discard its box and coverage.
        // When the missing character is itself a space, no second try is made and the advance
        // stays as a fresh GlyphImage holds it.
        if (character != U' ') face.Render(U' ', format == GGO_BITMAP, &image);
        image.width = image.rows = 0;
        image.coverage.clear();
    }
    // A glyph with no ink (a space drawn as a blank box) is empty too.
    const bool empty =
        image.width <= 0 || image.rows <= 0 ||
        image.coverage.size() < static_cast<size_t>(image.width) * image.rows ||
        std::all_of(image.coverage.begin(), image.coverage.end(), [format](uint8_t v) {
            // A pixel counts as ink exactly when it would come out nonzero below: 128 or more for
            // 1 bit, and for gray when its level is at least 1. For example, 7 gives 112 + 127 =
            // 239, level 0, while 8 gives 255, level 1. Coverage shorter than width times rows
            // also counts as empty, which keeps the copy loop inside it.
            return format == GGO_BITMAP ? v < 128 : v * 16 + 127 < 255;
        });
    *metrics = GLYPHMETRICS{};
    // An empty glyph reports a 1x1 box at origin (0, 0) but keeps its advance, so callers still
    // move the pen.
    metrics->gmBlackBoxX = empty ? 1 : static_cast<UINT>(image.width);
    metrics->gmBlackBoxY = empty ? 1 : static_cast<UINT>(image.rows);
    metrics->gmptGlyphOrigin = {empty ? 0 : image.left, empty ? 0 : image.top};
    metrics->gmCellIncX = static_cast<int16_t>(image.advance);
    // GGO_METRICS returns 0 even for a glyph with ink; only the metrics are filled.
    if (format == GGO_METRICS) return 0;
    if (empty) return 0;
    // For 1 bit, rows are rounded up to whole 32-bit words; for gray, one byte a pixel rounded up
    // to 4. A width of 33 gives 8 bytes for 1 bit and 36 for gray.
    const DWORD pitch = format == GGO_BITMAP ? (static_cast<DWORD>(image.width) + 31) / 32 * 4
                                             : (static_cast<DWORD>(image.width) + 3) & ~3u;
    const DWORD needed = pitch * static_cast<DWORD>(image.rows);
    // A null buffer or a size of 0 is a size query and writes nothing.
    if (buffer == nullptr || size == 0) return needed;
    // A buffer that is too small gets nothing written, not a partial glyph.
    if (size < needed) return GDI_ERROR;
    auto* out = static_cast<uint8_t*>(buffer);
    // The bitmap path only ORs bits in, so the whole area, padding included, has to start at 0.
    std::memset(out, 0, needed);
    for (int y = 0; y < image.rows; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * pitch;
        for (int x = 0; x < image.width; ++x) {
            const uint8_t v = image.coverage[static_cast<size_t>(y) * image.width + x];
            if (format == GGO_BITMAP) {
                // Pixel x sets bit 7 - (x & 7) of byte x >> 3: for x = 10 that is byte 1, mask
                // 0x20.
                if (v >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                // Coverage 0..255 is scaled to 0..16 with rounding: 255 gives (4080 + 127) / 255 =
                // 16, and 128 gives 2175 / 255, truncated to 8.
                row[x] = static_cast<uint8_t>((v * 16 + 127) / 255);
            }
        }
    }
    return needed;
}

}  // namespace plat
