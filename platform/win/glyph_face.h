// Glyph faces: a face found through fontconfig for a font request and drawn by FreeType, or the
// synthetic one a test put in its place. The layer's own message box draws its text with one;
// GDI fonts (platform/gdi/font.h) are made of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat {

constexpr DWORD ANSI_CHARSET = 0;
constexpr DWORD DEFAULT_CHARSET = 1;
constexpr DWORD SHIFTJIS_CHARSET = 128;
constexpr DWORD HANGUL_CHARSET = 129;
constexpr DWORD OUT_DEFAULT_PRECIS = 0;
constexpr DWORD CLIP_DEFAULT_PRECIS = 0;
constexpr DWORD NONANTIALIASED_QUALITY = 3;
constexpr DWORD DEFAULT_PITCH = 0;
constexpr DWORD FIXED_PITCH = 1;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// What a font asks of its face; the fontconfig/FreeType source is the default and tests can
// put a synthetic one in its place (platform/win/testing.h).
struct FontRequest {
    int height;  // as CreateFontA's
    int weight;
    bool italic;
    DWORD charSet;
    DWORD pitchAndFamily;
    std::string faceName;
};

struct FaceMetrics {
    int ascent;
    int descent;
    int maxAdvance;
    int averageAdvance;
};

// A glyph as coverage 0..255 (0 or 255 when drawn for 1 bit), top row first.
struct GlyphImage {
    int width = 0;
    int rows = 0;
    int left = 0;  // the box's left from the pen
    int top = 0;   // the box's top above the baseline
    int advance = 0;
    std::vector<uint8_t> coverage;  // width x rows
};

class GlyphFace {
public:
    virtual ~GlyphFace() = default;
    virtual FaceMetrics Metrics() const = 0;
    // False when the face has no glyph for the character.
    virtual bool Render(char32_t character, bool oneBit, GlyphImage* out) = 0;
};

using GlyphFaceFactory = std::function<std::unique_ptr<GlyphFace>(const FontRequest&)>;

// The face that stands for a request, as CreateFontA finds it (the synthetic one while a test
// has put one in place); null when none can be opened. For text the layer draws itself.
std::unique_ptr<GlyphFace> OpenGlyphFace(const FontRequest& request);

}  // namespace plat
