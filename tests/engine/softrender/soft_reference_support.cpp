/*
 * Implements the reference model and fixtures declared in soft_reference.h. Apply copies a State
 * into the renderer's globals, which both the renderer and the model then read, so it must run
 * before each draw and each reference call. RefPixel applies the blend rules to one pixel from its
 * unpacked channels, and RefBlit, RefStretch and RefFill walk their geometry and send each pixel
 * through it with the matching path. Image owns a MEMIMG and reads and writes pixels at the byte
 * width its flags imply. Helpers fill images with noise, write and read run data, install a test
 * ramp and turn differences into messages.
 */
#include "soft_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_tables.h"

namespace softtest {

namespace {

// Every case of this binary runs as its own process; each needs the blend tables built.
class TablesEnvironment : public ::testing::Environment {
public:
    // Registered at static initialisation, so the tables are built before the first case of any
    // process runs.
    void SetUp() override { tessra::BuildSoftBlendTables(); }
};
[[maybe_unused]] ::testing::Environment* const kTables =
    ::testing::AddGlobalTestEnvironment(new TablesEnvironment);

// For each kind, the bit position and width of blue, green and red: 5-6-5 for kind 0 and 8-8-8 for
// kind 1.
struct Layout {
    int shift[3];
    int width[3];
};
const Layout kLayout[2] = {{{0, 5, 11}, {5, 6, 5}}, {{0, 8, 16}, {8, 8, 8}}};

// Extracts channel c. For example, kind 0, 0xF800 and c = 2 give (0xF800 >> 11) & 31 = 31.
int64_t Ch(int kind, uint32_t v, int c) {
    return (v >> kLayout[kind].shift[c]) & ((1u << kLayout[kind].width[c]) - 1);
}

// Does no masking, so each channel must already fit its width. Bits above the three channels come
// out 0.
uint32_t Pack(int kind, const int64_t ch[3]) {
    uint32_t v = 0;
    for (int c = 0; c < 3; ++c) v |= uint32_t(ch[c]) << kLayout[kind].shift[c];
    return v;
}

}  // namespace

// Also clears maskActive, so no mask from an earlier case applies.
void Apply(const State& s) {
    tessra::DrawState.blendMode = s.mode;
    tessra::DrawState.blendParam = s.p;
    for (int i = 0; i < 3; ++i) tessra::DrawState.brightness[i] = s.bright[i];
    tessra::DrawState.DrawArea = s.area;
    tessra::DrawState.maskActive = 0;
    tessra::MmxAvailable = s.mmx;
}

// Works on separate channels in 64-bit integers. The packed add and subtract at the end copy the
// carry and borrow behaviour of packed words.
uint32_t RefPixel(Path path, int kind, const SourcePixel& sp, const uint32_t* palette,
                  int transparent, int runCode, int blendWeight, uint32_t d, const State& st) {
    const bool prim = path == Path::Primitive;
    const bool blit = path == Path::BlitNormal || path == Path::BlitFast;
    const bool white = st.bright[0] == 255 && st.bright[1] == 255 && st.bright[2] == 255;
    int mode = st.mode;
    const int64_t p = st.p;
    // Modes outside 0..4 draw nothing.
    if (mode < 0 || mode > 4) return d;

    // A: the source color and its alpha.
    uint32_t s;
    int64_t a = 0;
    // Paletted pixels take their colour by the low byte and have no alpha. 16-bit alpha pixels
    // keep alpha in bits 16..23. Otherwise alpha is the top byte, which plain 16-bit values leave
    // at 0.
    if (sp.paletted) {
        s = palette[sp.raw & 0xFF];
    } else if (kind == 0 && sp.alpha) {
        s = sp.raw & 0xFFFF;
        a = (sp.raw >> 16) & 0xFF;
    } else {
        s = kind == 0 ? (sp.raw & 0xFFFF) : sp.raw;
        a = sp.raw >> 24;
    }
    // Primitives on 16-bit images drop any colour bits above the low 16.
    if (prim) s = kind == 0 ? (s & 0xFFFF) : s;

    // B: the gate and the alpha factor.
    bool hasA = false;
    // On the fast path the run code decides: 0 skips the pixel, and 2 applies alpha only for alpha
    // sources. Otherwise, a keyed pixel is skipped when transparency is on. With transparency,
    // alpha 0 skips and alpha 255 needs no factor. Without it, alpha always counts, even at 255.
    // Primitives never skip and carry no factor.
    if (path == Path::BlitFast) {
        if (runCode == 0) return d;
        hasA = runCode == 2 && sp.alpha;
    } else if (!prim) {
        if (!sp.alpha) {
            if (transparent != 0 && sp.raw == sp.key) return d;
        } else if (transparent != 0) {
            if (a == 0) return d;
            hasA = a != 255;
        } else {
            hasA = true;
        }
    }
    // C: the blend weight.
    const bool hasW = blendWeight >= 0;
    // n counts the 8-bit factors and F is their product. For example, alpha 128 and weight 255
    // give n = 2 and F = 32640, which is later divided by 2^16.
    const int n = int(hasA) + int(hasW);
    const int64_t F = (hasA ? a : 1) * (hasW ? blendWeight : 1);

    // D: brightness, by b / 255 for the blits and b / 256 for the primitives.
    auto bright = [&](int64_t v, int c) -> int64_t {
        if (white) return v;
        return prim ? (v * st.bright[c]) >> 8 : v * st.bright[c] / 255;
    };
    int64_t sc[3], dc[3], sb[3];
    for (int c = 0; c < 3; ++c) {
        sc[c] = Ch(kind, s, c);
        dc[c] = Ch(kind, d, c);
        sb[c] = bright(sc[c], c);
    }
    // For 32-bit destinations, modes that use d3 keep the destination's fourth byte.
    const uint32_t d3 = kind == 1 ? (d & 0xFF000000u) : 0;

    // At parameter 0, add and blend draw nothing. Subtract also draws nothing, except for a blit
    // from a paletted source, which still goes through the mode-3 steps with a zero amount. Blend
    // at 255 is treated as a plain copy.
    if (mode == 1 && p == 0) return d;
    if (mode == 2 && p == 0) return d;
    if (mode == 3 && p == 0 && (prim || !sp.paletted)) return d;
    if (mode == 1 && p == 255) mode = 0;

    int64_t out[3];
    // A plain copy at white (or any primitive) returns the whole source word. For a primitive, the
    // channels are brightened first and the source's top byte is kept. A blit that is not white
    // keeps the destination's top byte instead.
    if (mode == 0) {
        if (n == 0) {
            if (white || prim) {
                if (prim && !white) return Pack(kind, sb) | (kind == 1 ? (s & 0xFF000000u) : 0);
                return s;
            }
            return Pack(kind, sb) | d3;
        }
        // Computes dc + (sb − dc) × F / 2^(8n), rounded down by the shift. For example, dc 0, sb
        // 255 and F = 255 (n = 1) give 65025 >> 8 = 254.
        for (int c = 0; c < 3; ++c)
            out[c] = (dc[c] * (int64_t(1) << (8 * n)) + (sb[c] - dc[c]) * F) >> (8 * n);
        return Pack(kind, out) | d3;
    }
    // With factors present, the blend parameter becomes one more 8-bit factor.
    if (mode == 1) {
        if (n >= 1) {
            for (int c = 0; c < 3; ++c)
                out[c] = (dc[c] * (int64_t(1) << (8 * (n + 1))) + (sb[c] - dc[c]) * F * p) >>
                         (8 * (n + 1));
            return Pack(kind, out) | d3;
        }
        // The special case is a normal blit from a source without alpha, at white. At 128 it
        // averages the halved channels; for 32-bit pixels it also clears the fourth byte. Other
        // 16-bit parameters use p >> 2 out of 63: p = 100 gives (25·s + 38·d) / 63.
        const bool special = path == Path::BlitNormal && !sp.alpha && white;
        if (kind == 1) {
            if (special && p == 128) {
                for (int c = 0; c < 3; ++c) out[c] = (sc[c] >> 1) + (dc[c] >> 1);
                return Pack(kind, out);  // the fourth byte becomes 0
            }
            for (int c = 0; c < 3; ++c) out[c] = (256 * dc[c] + (sb[c] - dc[c]) * p) >> 8;
            return Pack(kind, out) | d3;
        }
        for (int c = 0; c < 3; ++c) {
            if (special && p == 128)
                out[c] = (sc[c] >> 1) + (dc[c] >> 1);
            else if (special)
                out[c] = (sc[c] * (p >> 2) + dc[c] * (63 - (p >> 2))) / 63;
            else
                out[c] = dc[c] + (sb[c] - dc[c]) * p / 255;
        }
        return Pack(kind, out);
    }
    // Multiply ignores p. White over white in 16-bit gives 31 × 31 >> 5 = 30 and 63 × 63 >> 6 =
    // 62, which packs to 0xF7DE.
    if (mode == 4) {
        for (int c = 0; c < 3; ++c)
            out[c] = (dc[c] * sb[c] * F) >> (kLayout[kind].width[c] + 8 * n);
        return Pack(kind, out) | d3;
    }

    // Modes 2 and 3.
    const bool full = p == 255 && n == 0 && white && !hasW;
    const bool sat = kind == 1 && st.mmx == 1 && full && !sp.alpha &&
                     ((path == Path::BlitNormal) || (path == Path::Stretch && mode == 3));
    if (sat) {
        uint32_t r = 0;
        for (int i = 0; i < 32; i += 8) {
            int64_t v = int64_t((d >> i) & 0xFF) + (mode == 2 ? 1 : -1) * int64_t((s >> i) & 0xFF);
            r |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << i;
        }
        return r;
    }
    int64_t t[3] = {0, 0, 0};
    // t is the amount to add or subtract, scaled by p / 255. The three branches order brightness,
    // factors and p differently, and each order rounds differently.
    if (!(mode == 3 && p == 0)) {
        for (int c = 0; c < 3; ++c) {
            if (kind == 1 || prim) {
                t[c] = n == 0 ? sb[c] * p / 255 : (sb[c] * F * p) >> (8 * (n + 1));
            } else if (path == Path::Stretch && hasW) {
                t[c] = ((bright(sc[c], c) * F) >> (8 * n)) * p / 255;
            } else {
                t[c] = bright((sc[c] * F) >> (8 * n), c) * p / 255;
            }
        }
    }
    const uint32_t u = Pack(kind, t);
    // Mode 2 re-sets the lowest bits of green and red that the masked add drops. The masks stop
    // them from taking part in the sum, and the OR puts them back afterwards. This is skipped only
    // for a blit's full-strength add.
    const bool last = !(blit && mode == 2 && full);
    if (kind == 1) {
        if (mode == 2) {
            // Dropping green's and red's lowest bits lets a carry out of a channel land there. C −
            // (C >> 8) turns each carry into all-ones for the channel below, saturating it. For
            // example, blue 0xFF + 1 gives blue 0xFF with green 1.
            uint32_t T = (d & 0xFEFEFFu) + (u & 0xFEFEFFu), C = T & 0x1010100u;
            return T | (C - (C >> 8)) | (last ? ((d | u) & 0x10100u) : 0);
        }
        // The guard bits ORed into d absorb a borrow from the channel below. C − (C >> 8) builds a
        // mask of the channels that did not borrow, and the AND sets the others to 0.
        uint32_t T = (d | 0x1010100u) - (u & 0xFEFEFFu), C = T & 0x1010100u;
        return T & (C - (C >> 8));
    }
    if (mode == 2) {
        // The same add with 5-6-5 masks: guards at bits 5, 11 and 16. For example, 0x800 − 0x40 =
        // 0x7C0 fills green.
        uint32_t T = (d & 0xF7DEF7DFu) + (u & 0xF7DEF7DFu), C = T & 0x8210820u;
        return (T | (C - (C >> 5)) | (last ? ((d | u) & 0x820u) : 0)) & 0xFFFF;
    }
    // The same subtract with 5-6-5 masks. Black minus black leaves only bit 11 set, so red is 1.
    uint32_t T = (d | 0x8210820u) - (u & 0xF7DEF7DFu), C = T & 0x8210820u;
    return (T & (C - (C >> 5))) & 0xFFFF;
}

// Allocation and release go through the renderer's own image routines.
Image::Image(int kind, int width, int height, int paletted, int alpha, int buffers, uint32_t key) {
    tessra::InitMemImg(&m, width, height, -1, key, kind, paletted, alpha, buffers);
}

Image::~Image() {
    tessra::ReleaseMemImg(&m);
}

// Paletted images use 1 byte per pixel, 16-bit images 2, 16-bit images with alpha 4, and
// everything else 4.
static int Bpp(const MEMIMG& m) {
    return m.paletted ? 1 : (m.kind == 0 ? (m.alpha ? 4 : 2) : 4);
}

// Only Bpp bytes are copied into v, so the upper bytes stay 0.
uint32_t Image::Get(int x, int y) const {
    const uint8_t* p = m.pixels + y * m.pitch + x * Bpp(m);
    uint32_t v = 0;
    std::memcpy(&v, p, Bpp(m));
    return v;
}

void Image::Set(int x, int y, uint32_t v) {
    std::memcpy(m.pixels + y * m.pitch + x * Bpp(m), &v, Bpp(m));
}

// Row padding past width × Bpp is left out, so comparing these vectors ignores it, unlike a memcmp
// over the pitch.
std::vector<uint8_t> Image::Bytes() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < m.height; ++y)
        out.insert(out.end(), m.pixels + y * m.pitch, m.pixels + y * m.pitch + m.width * Bpp(m));
    return out;
}

// pick takes eight values. 0 writes the key (or alpha 0), 1 gives alpha 255, 2 sets every colour
// bit, 3 clears the colour, and the rest keep the random value. For paletted images, Set keeps
// only the index byte.
void FillNoise(Image& img, std::mt19937& rng) {
    MEMIMG& m = img.m;
    std::uniform_int_distribution<uint32_t> any;
    if (m.paletted) {
        m.paletteCount = 256;
        for (int i = 0; i < 256; ++i) {
            uint32_t v = any(rng);
            std::memcpy(m.palette + i * (m.kind == 0 ? 2 : 4), &v, m.kind == 0 ? 2 : 4);
        }
    }
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            uint32_t v = any(rng);
            uint32_t pick = any(rng) % 8;
            if (!m.alpha && pick == 0) v = m.transColor;
            if (m.alpha) {
                uint32_t a = pick == 0 ? 0 : pick == 1 ? 255 : (v >> 24);
                v = m.kind == 0 ? ((v & 0xFF00FFFFu) | (a << 16)) : ((v & 0xFFFFFF) | (a << 24));
            }
            // Extremes, so saturation and the guard bits are reached often.
            if (pick == 2) v = m.kind == 0 && !m.alpha ? 0xFFFF : (v | 0x00FFFFFF);
            // Only the alpha or top byte survives, leaving a black colour.
            if (pick == 3) v &= m.alpha ? 0xFFFF0000u : 0xFF000000u;
            img.Set(x, y, v);
        }
    }
}

// Writes one byte per pixel at x, whatever the image's flags say.
void FillBytes(Image& img, std::mt19937& rng) {
    for (int y = 0; y < img.m.height; ++y)
        for (int x = 0; x < img.m.width; ++x) img.m.pixels[y * img.m.pitch + x] = uint8_t(rng());
}

// Each byte holds code × 64 + length − 1, for runs of up to 64 pixels. 0xC0 ends each row; it
// never appears as a run, since codes stop at 2. For example, 70 opaque pixels give 0x7F, then
// 0x45, then 0xC0. Nothing here checks that auxBuffer is large enough.
void WriteRunData(Image& img) {
    MEMIMG& m = img.m;
    uint8_t* out = m.auxBuffer;
    for (int y = 0; y < m.height; ++y) {
        int x = 0;
        while (x < m.width) {
            auto code = [&](int px) {
                uint32_t v = img.Get(px, y);
                if (m.alpha) {
                    uint32_t a = m.kind == 0 ? (v >> 16) & 0xFF : v >> 24;
                    return a == 0 ? 0 : a == 255 ? 1 : 2;
                }
                return v == m.transColor ? 0 : 1;
            };
            int c = code(x), len = 1;
            while (x + len < m.width && len < 64 && code(x + len) == c) ++len;
            *out++ = uint8_t(c * 64 + len - 1);
            x += len;
        }
        *out++ = 0xC0;
    }
    // RefBlit takes the fast path only when this flag is set.
    m.runData = 1;
}

// Expands each byte into length copies of its code, stopping each row at 0xC0.
std::vector<int> DecodeRuns(const Image& img) {
    std::vector<int> codes;
    const uint8_t* r = img.m.auxBuffer;
    for (int y = 0; y < img.m.height; ++y) {
        for (uint8_t b = *r++; b != 0xC0; b = *r++)
            for (int i = 0; i <= (b & 63); ++i) codes.push_back(b >> 6);
    }
    return codes;
}

// Values below 16 map to 0, above 240 to 255, and the rest to v × 7 mod 256. For example, 100 maps
// to 700 & 255 = 188.
void SetTestRamp() {
    for (int v = 0; v < 256; ++v)
        tessra::BlendGraphRamp[v] = uint8_t(v < 16 ? 0 : v > 240 ? 255 : (v * 7) & 0xFF);
}

// Entries past paletteCount read as 0.
static void Palette(const MEMIMG& m, uint32_t out[256]) {
    std::memset(out, 0, 256 * 4);
    for (uint32_t i = 0; i < std::min<uint32_t>(m.paletteCount, 256); ++i)
        std::memcpy(&out[i], m.palette + i * (m.kind == 0 ? 2 : 4), m.kind == 0 ? 2 : 4);
}

// Coordinates are 64-bit so far positions are compared without overflow.
static bool Inside(const tessra::Rect& a, int64_t x, int64_t y, const MEMIMG& d) {
    return x >= a.left && x < a.right && y >= a.top && y < a.bottom && x >= 0 && y >= 0 &&
           x < d.width && y < d.height;
}

// The fast path needs transparency 1, run data, the whole image inside the area, the destination
// and non-negative coordinates, and a blend image at least as large as the source. Only then do
// the run codes replace the per-pixel gate.
void RefBlit(Image& dest, const Image& src, int x, int y, int transparent, const Image* blend,
             const State& st) {
    uint32_t pal[256];
    Palette(src.m, pal);
    const bool fast =
        transparent == 1 && src.m.runData == 1 && x >= st.area.left && y >= st.area.top &&
        int64_t(x) + src.m.width <= std::min<int64_t>(st.area.right, dest.m.width) &&
        int64_t(y) + src.m.height <= std::min<int64_t>(st.area.bottom, dest.m.height) && x >= 0 &&
        y >= 0 && (!blend || (blend->m.width >= src.m.width && blend->m.height >= src.m.height));
    std::vector<int> codes;
    if (fast) codes = DecodeRuns(src);
    for (int sy = 0; sy < src.m.height; ++sy) {
        for (int sx = 0; sx < src.m.width; ++sx) {
            int64_t dx = int64_t(x) + sx, dy = int64_t(y) + sy;
            if (!Inside(st.area, dx, dy, dest.m)) continue;
            // Texels outside a smaller blend image are not drawn.
            if (blend && (sx >= blend->m.width || sy >= blend->m.height)) continue;
            SourcePixel sp{src.Get(sx, sy), src.m.paletted != 0, src.m.alpha != 0,
                           src.m.transColor};
            int w = blend ? tessra::BlendGraphRamp[blend->m.pixels[sy * blend->m.pitch + sx]] : -1;
            uint32_t d = dest.Get(int(dx), int(dy));
            dest.Set(int(dx), int(dy),
                     RefPixel(fast ? Path::BlitFast : Path::BlitNormal, int(dest.m.kind), sp, pal,
                              transparent, fast ? codes[sy * src.m.width + sx] : 0, w, d, st));
        }
    }
}

// Reversed corners mirror the image. A same-size, unmirrored rect is an ordinary blit.
void RefStretch(Image& dest, const Image& src, tessra::Rect rect, int transparent,
                const Image* blend, const State& st) {
    const bool mx = rect.left > rect.right, my = rect.top > rect.bottom;
    const int64_t left = std::min(rect.left, rect.right), top = std::min(rect.top, rect.bottom);
    const int64_t w = std::abs(int64_t(rect.right) - rect.left),
                  h = std::abs(int64_t(rect.bottom) - rect.top);
    if (w == 0 || h == 0) return;
    if (w == src.m.width && h == src.m.height && !mx && !my) {
        RefBlit(dest, src, int(left), int(top), transparent, blend, st);
        return;
    }
    uint32_t pal[256];
    Palette(src.m, pal);
    // Steps are 16.16 and at least 1, so the division below never divides by 0. For example, 20
    // pixels over 10 texels gives a step of 131072, so i = 5 reads cx = 2.
    const int64_t stepX = std::max<int64_t>(1, w * 65536 / src.m.width);
    const int64_t stepY = std::max<int64_t>(1, h * 65536 / src.m.height);
    for (int64_t j = 0; j < h; ++j) {
        for (int64_t i = 0; i < w; ++i) {
            int64_t dx = left + i, dy = top + j;
            if (!Inside(st.area, dx, dy, dest.m)) continue;
            int64_t cx = i * 65536 / stepX, cy = j * 65536 / stepY;
            // Rounding can produce cx or cy equal to the size; those pixels are skipped. Mirroring
            // comes after this test.
            if (cx >= src.m.width || cy >= src.m.height) continue;
            if (mx) cx = src.m.width - 1 - cx;
            if (my) cy = src.m.height - 1 - cy;
            if (blend && (cx >= blend->m.width || cy >= blend->m.height)) continue;
            SourcePixel sp{src.Get(int(cx), int(cy)), src.m.paletted != 0, src.m.alpha != 0,
                           src.m.transColor};
            int wt = blend ? tessra::BlendGraphRamp[blend->m.pixels[cy * blend->m.pitch + cx]] : -1;
            uint32_t d = dest.Get(int(dx), int(dy));
            dest.Set(int(dx), int(dy),
                     RefPixel(Path::Stretch, int(dest.m.kind), sp, pal, transparent, 0, wt, d, st));
        }
    }
}

// A null rect means the whole image before area clipping. Swapped corners are put back in order.
// The colour passes through the primitive rules as a plain pixel with no key.
void RefFill(Image& dest, const tessra::Rect* rect, uint32_t color, const State& st) {
    tessra::Rect r = rect ? *rect : tessra::Rect{0, 0, dest.m.width, dest.m.height};
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    for (int64_t y = r.top; y < r.bottom; ++y) {
        for (int64_t x = r.left; x < r.right; ++x) {
            if (!Inside(st.area, x, y, dest.m)) continue;
            SourcePixel sp{color, false, false, 0};
            dest.Set(int(x), int(y),
                     RefPixel(Path::Primitive, int(dest.m.kind), sp, nullptr, 0, 0, -1,
                              dest.Get(int(x), int(y)), st));
        }
    }
}

// The scan runs row by row, so the first differing pixel is the topmost, then leftmost.
std::string FirstDifference(const Image& got, const Image& want) {
    for (int y = 0; y < got.m.height; ++y)
        for (int x = 0; x < got.m.width; ++x)
            if (got.Get(x, y) != want.Get(x, y)) {
                std::ostringstream o;
                o << "pixel (" << x << ", " << y << "): got 0x" << std::hex << got.Get(x, y)
                  << ", reference 0x" << want.Get(x, y);
                return o.str();
            }
    return "";
}

// Adding 1 at parameter 255 with white brightness and no factors leaves the amount at 1.
State Counting() {
    State st;
    st.mode = 2;
    st.p = 255;
    st.area = {0, 0, 640, 480};
    return st;
}

// Zero pixels are left out, so on a cleared image only drawn pixels appear.
std::map<std::pair<int, int>, uint32_t> Counts(const Image& img) {
    std::map<std::pair<int, int>, uint32_t> out;
    for (int y = 0; y < img.m.height; ++y)
        for (int x = 0; x < img.m.width; ++x)
            if (img.Get(x, y) != 0) out[{x, y}] = img.Get(x, y);
    return out;
}

// The cast keeps isalnum defined for bytes above 127. For example, "16-bit" becomes 16_bit.
std::string CaseName(const char* description) {
    std::string n;
    for (const char* c = description; *c; ++c)
        n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return n;
}

}  // namespace softtest
