// Glyph faces over fontconfig (finding a face) and FreeType (metrics and glyphs).
#include "platform/win/glyph_face.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/win/file.h"
#include "platform/win/testing.h"

namespace plat {
namespace {

// Taken only while the test setter and the reset replace the factory below.
std::mutex g_faceMutex;
// Empty unless a test has put a factory in place; while empty, OpenGlyphFace opens faces through
// FreeType.
GlyphFaceFactory g_faceFactory;

// One FreeType library for the whole process, made on the first call; it stays null when FreeType
// cannot start, and then every Open returns null.
FT_Library FreeType() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();
    return library;
}

// The file of the face that stands in for the request: a named face, or the closest Japanese
// one when it is not installed; an unnamed fixed-pitch font a monospace Japanese face.
std::string FindFaceFile(const FontRequest& request, int* index) {
    // Without fontconfig no file is found, and Open then returns null.
    if (!FcInit()) return {};
    FcPattern* pattern = FcPatternCreate();
    if (!request.faceName.empty()) {
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8*>(request.faceName.c_str()));
    } else if ((request.pitchAndFamily & 3) == FIXED_PITCH) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
        FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
    } else {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    }
    // Korean only for HANGUL_CHARSET; every other character set, ANSI included, asks for Japanese
    // coverage.
    const char* lang = request.charSet == HANGUL_CHARSET ? "ko" : "ja";
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    // Outline faces only, so that FreeType can scale them to any size and embolden them.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    // The config's substitutions and the defaults must fill the pattern before FcFontMatch can
    // rank faces against it.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    if (match != nullptr) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
            file = reinterpret_cast<const char*>(path);
        }
        // The face's index inside a collection file; 0 when the match names none.
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

class FreeTypeFace final : public GlyphFace {
public:
    static std::unique_ptr<GlyphFace> Open(const FontRequest& request) {
        int index = 0;
        const std::string file = FindFaceFile(request, &index);
        FT_Library library = FreeType();
        if (file.empty() || library == nullptr) return nullptr;
        // FreeType opens the file by the name of the descriptor the door opened, so what it reads
        // is the regular file that was looked at; it keeps its own from then on.
        const int fd = OpenRegularFile(file, O_RDONLY);
        if (fd < 0) return nullptr;
        FT_Face face = nullptr;
        // The face is opened through this /proc path, so FreeType reads the descriptor already
        // opened rather than looking the name up again.
        const std::string opened = "/proc/self/fd/" + std::to_string(fd);
        const bool made = FT_New_Face(library, opened.c_str(), index, &face) == 0;
        ::close(fd);
        if (!made) return nullptr;
        auto result = std::unique_ptr<FreeTypeFace>(new FreeTypeFace(face));
        // A face that cannot be sized is dropped, and its destructor frees the FreeType face.
        if (!result->Size(request)) return nullptr;
        return result;
    }

    ~FreeTypeFace() override { FT_Done_Face(face_); }

    FaceMetrics Metrics() const override { return metrics_; }

    bool Render(char32_t character, bool oneBit, GlyphImage* out) override {
        *out = GlyphImage{};
        const FT_UInt glyph = FT_Get_Char_Index(face_, character);
        if (glyph == 0) return false;
        // The transform is state kept on the face, so it is set again on every render: the italic
        // shear, or none.
        FT_Set_Transform(face_, italic_ ? &shear_ : nullptr, nullptr);
        const FT_Int32 flags =
            FT_LOAD_NO_BITMAP | (oneBit ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
        if (FT_Load_Glyph(face_, glyph, flags) != 0) return false;
        FT_GlyphSlot slot = face_->glyph;
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE && bolden_ > 0) {
            FT_Outline_Embolden(&slot->outline, bolden_);
        }
        // The advance is in 64ths of a pixel and +32 rounds it. For example, 600 plus a bolden of
        // 64 gives 664, and (664+32)>>6 = 10 pixels.
        out->advance = static_cast<int>((slot->advance.x + bolden_ + 32) >> 6);
        if (FT_Render_Glyph(slot, oneBit ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) {
            return false;
        }
        const FT_Bitmap& bitmap = slot->bitmap;
        out->width = static_cast<int>(bitmap.width);
        out->rows = static_cast<int>(bitmap.rows);
        out->left = slot->bitmap_left;
        out->top = slot->bitmap_top;
        out->coverage.assign(static_cast<size_t>(out->width) * out->rows, 0);
        for (int y = 0; y < out->rows; ++y) {
            // Pitch is signed, so the row offset is taken as ptrdiff_t.
            const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            for (int x = 0; x < out->width; ++x) {
                uint8_t v = 0;
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                    // Mono rows hold one bit a pixel, the first pixel in the top bit. For x=10
                    // this reads byte 1 with mask 0x80>>2 = 0x20.
                    v = (row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0;
                } else {
                    v = row[x];
                }
                out->coverage[static_cast<size_t>(y) * out->width + x] = v;
            }
        }
        return true;
    }

private:
    explicit FreeTypeFace(FT_Face face) : face_(face) {}

    bool Size(const FontRequest& request) {
        // A cell height is shared out between ascent and descent in the face's own proportion
        // (its Windows metrics where it has them).
        double ascentUnits = face_->ascender;
        double descentUnits = -face_->descender;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
            os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
        // A face that states no units per em is measured as 1000.
        const double units = face_->units_per_EM > 0 ? face_->units_per_EM : 1000;
        if (ascentUnits + descentUnits <= 0) return false;
        // Following CreateFontA, a height of 0 gets 16, a positive height is the whole cell, and a
        // negative height is the em size.
        int height = request.height == 0 ? 16 : request.height;
        double ppem = 0;
        if (height > 0) {
            // For a 20-pixel cell with ascent 880, descent 120 and 1000 units, ppem is 20, the
            // ascent is lround(17.6) = 18 and the descent is 2.
            ppem = height * units / (ascentUnits + descentUnits);
            metrics_.ascent =
                static_cast<int>(std::lround(height * ascentUnits / (ascentUnits + descentUnits)));
            metrics_.descent = height - metrics_.ascent;
        } else {
            // The em is given directly; ascent and descent follow from it. For -16 with ascent
            // 880/1000, the ascent is lround(14.08) = 14.
            ppem = -height;
            metrics_.ascent = static_cast<int>(std::lround(ppem * ascentUnits / units));
            metrics_.descent = static_cast<int>(std::lround(ppem * descentUnits / units));
        }
        // The size is in 64ths at 72 dpi, so one point is one pixel.
        if (FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72) !=
            0) {
            return false;
        }
        const double scale = ppem / units;
        // Weights of 600 and up are emboldened by ppem/24 pixels, never less than one pixel (64).
        // At ppem 48 that is 128, two pixels.
        if (request.weight >= 600) bolden_ = std::max<FT_Pos>(64, std::lround(ppem * 64 / 24));
        italic_ = request.italic;
        // 0x366A/0x10000 is the same 0.2126 slant per pixel of height used for the widening below.
        shear_ = {0x10000, 0x366A, 0, 0x10000};  // about 12 degrees
        // The widths grow by the bold pixels, rounded up, plus how far the slant moves the top of
        // the ascent.
        const int extra = static_cast<int>((bolden_ + 63) >> 6) +
                          (italic_ ? static_cast<int>(std::ceil(metrics_.ascent * 0.2126)) : 0);
        metrics_.maxAdvance = static_cast<int>(std::ceil(face_->max_advance_width * scale)) + extra;
        int average = 0;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2))) {
            average = static_cast<int>(std::lround(os2->xAvgCharWidth * scale));
        }
        // When there is no OS/2 table, or it gives no average, half the widest advance stands in.
        metrics_.averageAdvance = (average > 0 ? average : metrics_.maxAdvance / 2) + extra;
        return true;
    }

    FT_Face face_;
    FaceMetrics metrics_{};
    FT_Pos bolden_ = 0;
    bool italic_ = false;
    FT_Matrix shear_{};
};

}  // namespace

// A test's factory, while one is set, answers every request in place of FreeType.
std::unique_ptr<GlyphFace> OpenGlyphFace(const FontRequest& request) {
    if (g_faceFactory) return g_faceFactory(request);
    return FreeTypeFace::Open(request);
}

namespace testing {

// Replaces the factory that OpenGlyphFace asks first; an empty one brings FreeType back.
void SetGlyphFaceFactory(GlyphFaceFactory factory) {
    std::lock_guard<std::mutex> lock(g_faceMutex);
    g_faceFactory = std::move(factory);
}

}  // namespace testing

namespace detail {

// Brings back the FreeType faces for later requests.
void ResetFontControls() {
    std::lock_guard<std::mutex> lock(g_faceMutex);
    g_faceFactory = nullptr;
}

}  // namespace detail
}  // namespace plat
