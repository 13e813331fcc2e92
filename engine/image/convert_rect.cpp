// ConvertRectPixels: every rectangle of pixels that moves between two formats comes through
// here. The fast cases (index copy, same format, the common screen and image pairs) are tried
// before the general per-pixel loop.
#include <cstddef>
#include <cstring>

#include "engine/image/color_format.h"
#include "platform/ddraw/pixel_format.h"

namespace tessra {

namespace {

// Two- and four-byte values go through memcpy so that unaligned rows can be read. Three bytes are
// assembled little-endian, so bytes 11 22 33 give 0x332211, and any size other than 1 to 3 reads
// four bytes.
inline uint32_t LoadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 1:
            return p[0];
        case 2: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        case 3:
            return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16);
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// Only the low `bytes` bytes of v are written, so the top byte of a 32-bit value is dropped for a
// 24-bit destination.
inline void StorePixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
        case 1:
            p[0] = static_cast<uint8_t>(v);
            break;
        case 2: {
            const auto w = static_cast<uint16_t>(v);
            std::memcpy(p, &w, 2);
            break;
        }
        case 3:
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            break;
        default:
            std::memcpy(p, &v, 4);
            break;
    }
}

inline uint32_t PaletteColor(const ColorFormat* f, uint32_t index) {
    // The index is masked to 0..255 so any raw value stays inside the table. Entries hold blue,
    // green, red, which are reassembled as 0x00RRGGBB.
    const uint8_t* e = f->palette[index & 0xFF];
    return (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
}

// A source value as the conversions read it: an 8-bit pixel is its palette color 0x00RRGGBB.
inline uint32_t ReadValue(const ColorFormat* f, const uint8_t* p) {
    const uint32_t raw = LoadPixel(p, f->bytesPerPixel);
    // Comparisons and conversions therefore see an 8-bit source's palette color, never its index.
    return f->bitDepth == 8 ? PaletteColor(f, raw) : raw;
}

inline uint32_t DepthMask(int depth) {
    // Depth 32 is handled apart because 1u << 32 is undefined.
    return depth >= 32 ? 0xFFFFFFFFu : ((1u << depth) - 1u);
}

// The transparent color as it is compared with source values.
inline uint32_t SourceCompareValue(const ColorFormat* f, uint32_t trans) {
    // An 8-bit source is compared by palette color, so only the low 24 bits of the key count.
    // Other depths keep the key's bits within the depth, so for a 16-bit source 0x12345678 becomes
    // 0x5678.
    return f->bitDepth == 8 ? (trans & 0xFFFFFFu) : (trans & DepthMask(f->bitDepth));
}

inline uint32_t Rescale(uint32_t v, int from, int to) {
    // A channel missing on either side gives 0, and narrowing truncates.
    if (from == 0 || to == 0) return 0;
    if (to == from) return v;
    if (to < from) return v >> (from - to);
    // Widening maps the largest value to the largest value: 5-bit 31 becomes 255, and 5-bit 16
    // becomes 16 * 255 / 31 = 131. The 64-bit product keeps 32-bit widths from overflowing.
    return static_cast<uint32_t>(static_cast<uint64_t>(v) * ((1ull << to) - 1) /
                                 ((1ull << from) - 1));
}

inline bool IsKnownDepth(int depth) {
    return depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

enum class Layout { kOther, kPal8, kRgb24, kXrgb, kArgb, k565, k555, k1555 };

// Any 8-bit format is kPal8 whatever its masks, since its values are read as palette colors. Other
// depths need exact masks, and anything else is kOther and goes to the general loop.
Layout Classify(const ColorFormat* f) {
    const bool rgb888 = f->redMask == 0xFF0000 && f->greenMask == 0xFF00 && f->blueMask == 0xFF;
    const bool c565 = f->redMask == 0xF800 && f->greenMask == 0x7E0 && f->blueMask == 0x1F;
    const bool c555 = f->redMask == 0x7C00 && f->greenMask == 0x3E0 && f->blueMask == 0x1F;
    switch (f->bitDepth) {
        case 8:
            return Layout::kPal8;
        case 16:
            if (c565 && f->alphaMask == 0) return Layout::k565;
            if (c555 && f->alphaMask == 0) return Layout::k555;
            if (c555 && f->alphaMask == 0x8000) return Layout::k1555;
            return Layout::kOther;
        case 24:
            return rgb888 && f->alphaMask == 0 ? Layout::kRgb24 : Layout::kOther;
        case 32:
            if (rgb888 && f->alphaMask == 0) return Layout::kXrgb;
            if (rgb888 && f->alphaMask == 0xFF000000) return Layout::kArgb;
            return Layout::kOther;
        default:
            return Layout::kOther;
    }
}

// Each byte keeps its top bits: 0xFF8040 gives red 0xF800, green 0x400 and blue 0x08, so the
// result is 0xFC08.
inline uint32_t Xrgb8ToRgb565(uint32_t v) {
    return ((v >> 8) & 0xF800) | ((v >> 5) & 0x7E0) | ((v >> 3) & 0x1F);
}
inline uint32_t Xrgb8ToRgb555(uint32_t v) {
    return ((v >> 9) & 0x7C00) | ((v >> 6) & 0x3E0) | ((v >> 3) & 0x1F);
}
// The low bits of each channel and the top byte stay zero, so 565 white 0xFFFF becomes 0xF8FCF8.
inline uint32_t Rgb565ToXrgb8(uint32_t p) {
    return ((p & 0xF800) << 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 3);
}
inline uint32_t Rgb565To555(uint32_t p) {
    // Red and the top five green bits move down one place and green's lowest bit is lost, so
    // 0xFFFF becomes 0x7FFF.
    return ((p & 0xFFC0) >> 1) | (p & 0x1F);
}
inline uint32_t Rgb555To565(uint32_t p) {
    // Red and green move up one place while bit 5 is kept, so the new lowest green bit copies the
    // old one: green 1 (0x0020) becomes green 3 (0x0060).
    return ((p & 0x7FE0) << 1) | (p & 0x3F);
}

// Describes where one rectangle sits in both buffers: the source rectangle's left and top, its
// size, the destination position, and both pitches and pixel sizes.
struct Geometry {
    uint8_t* dest;
    ptrdiff_t destPitch;
    int destBytes;
    const uint8_t* source;
    ptrdiff_t sourcePitch;
    int sourceBytes;
    int32_t destX, destY;
    int32_t left, top, width, height;
    bool mirror;

    const uint8_t* SourceRow(int32_t y) const {
        // The row index is converted to ptrdiff_t before it is multiplied by the pitch, so large
        // offsets don't wrap at 32 bits.
        return source + (top + y) * sourcePitch + static_cast<ptrdiff_t>(left) * sourceBytes;
    }
    uint8_t* DestRow(int32_t y) const {
        return dest + (destY + y) * destPitch + static_cast<ptrdiff_t>(destX) * destBytes;
    }
    // Destination column of the x-th source column of the rectangle.
    int32_t DestColumn(int32_t x) const { return mirror ? width - 1 - x : x; }
};

// A pixel-by-pixel loop over the rectangle: convert(value as read) gives the destination value.
template <class Convert>
void PixelLoop(const Geometry& g, const ColorFormat* sf, Convert convert) {
    // Each source pixel goes through ReadValue, so convert receives an 8-bit source's palette
    // color. The result lands at the mirrored column when mirroring is on.
    for (int32_t y = 0; y < g.height; ++y) {
        const uint8_t* s = g.SourceRow(y);
        uint8_t* d = g.DestRow(y);
        for (int32_t x = 0; x < g.width; ++x) {
            const uint32_t v = ReadValue(sf, s + static_cast<ptrdiff_t>(x) * g.sourceBytes);
            StorePixel(d + static_cast<ptrdiff_t>(g.DestColumn(x)) * g.destBytes, g.destBytes,
                       convert(v));
        }
    }
}

// The fixed pairs. Returns false when the pair has no loop of its own.
bool FixedPairs(const Geometry& g, const ColorFormat* df, const ColorFormat* sf, bool key,
                uint32_t keyColor) {
    // An 8-bit or 24-bit source yields 0x00RRGGBB values, so both share the XRGB lambdas below.
    const Layout s = Classify(sf);
    const Layout d = Classify(df);
    const bool fromXrgbValue = s == Layout::kPal8 || s == Layout::kRgb24;
    if (!key) {
        // An XRGB source joins only the 565 case, whose masks drop its top byte. XRGB to XRGB
        // never gets here, because equal formats without options were already copied.
        if (fromXrgbValue || s == Layout::kXrgb) {
            if (d == Layout::k565) {
                PixelLoop(g, sf, [](uint32_t v) { return Xrgb8ToRgb565(v); });
                return true;
            }
        }
        if (fromXrgbValue) {
            if (d == Layout::k555) {
                PixelLoop(g, sf, [](uint32_t v) { return Xrgb8ToRgb555(v); });
                return true;
            }
            if (d == Layout::kXrgb) {
                // The top byte is forced to 0xFF, filling the destination's unused byte.
                PixelLoop(g, sf, [](uint32_t v) { return (v & 0xFFFFFFu) | 0xFF000000u; });
                return true;
            }
        }
        if (s == Layout::k565) {
            if (d == Layout::kRgb24 || d == Layout::kXrgb) {
                // One lambda serves both depths. A 24-bit store drops the top byte, and an XRGB
                // destination gets 0 there.
                PixelLoop(g, sf, [](uint32_t p) { return Rgb565ToXrgb8(p); });
                return true;
            }
            if (d == Layout::k555) {
                PixelLoop(g, sf, [](uint32_t p) { return Rgb565To555(p); });
                return true;
            }
        }
        if (s == Layout::k555 && d == Layout::k565) {
            PixelLoop(g, sf, [](uint32_t p) { return Rgb555To565(p); });
            return true;
        }
        return false;
    }
    // With a key, the converted color is compared with keyColor, which is already packed in the
    // destination format. A match gets alpha 0, and anything else gets the full alpha bit or byte.
    if (fromXrgbValue) {
        if (d == Layout::k1555) {
            PixelLoop(g, sf, [keyColor](uint32_t v) {
                const uint32_t c = Xrgb8ToRgb555(v);
                return c | (c == keyColor ? 0u : 0x8000u);
            });
            return true;
        }
        if (d == Layout::kArgb) {
            PixelLoop(g, sf, [keyColor](uint32_t v) {
                const uint32_t c = v & 0xFFFFFFu;
                return c | (c == keyColor ? 0u : 0xFF000000u);
            });
            return true;
        }
    }
    if (s == Layout::k565 && d == Layout::k1555) {
        PixelLoop(g, sf, [keyColor](uint32_t p) {
            const uint32_t c = Rgb565To555(p);
            return c | (c == keyColor ? 0u : 0x8000u);
        });
        return true;
    }
    return false;
}

struct Channel {
    uint32_t mask;
    int shift;
    int width;
};

// Holds sixteen thresholds from 0 to 15, picked by the destination row and column modulo 4.
const uint8_t kDitherMatrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

int ConvertRectPixels(void* destPixels, int32_t destPitch, const ColorFormat* destFormat,
                      const void* sourcePixels, int32_t sourcePitch,
                      const ColorFormat* sourceFormat, const void* alphaPixels, int32_t alphaPitch,
                      const ColorFormat* alphaFormat, int32_t destX, int32_t destY,
                      const Rect* sourceRect, int mirror, int keyToAlpha, uint32_t transColor,
                      int dither, int alphaOnly, int alphaFromRed, int skipTransparent) {
    const ColorFormat* df = destFormat;
    const ColorFormat* sf = sourceFormat;
    // A null alpha-image format counts as an all-zero one: there is nothing to read from it.
    const bool alphaImage =
        alphaPixels != nullptr && alphaFormat != nullptr && IsKnownDepth(alphaFormat->bitDepth);
    // Alpha counts as supplied only when the destination has an alpha channel and either the
    // source has one or a readable alpha image is given.
    const bool destAlpha = df->alphaMask != 0;
    const bool alphaSupplied = destAlpha && (sf->alphaMask != 0 || alphaImage);
    // The key writes alpha only when nothing else does. It is switched off when the destination
    // has no alpha, when alpha is already supplied, or when alpha comes from red.
    if (!destAlpha || alphaSupplied || alphaFromRed == 1) keyToAlpha = 0;
    // Skipping transparent pixels is turned off when alpha is supplied or the copy is mirrored.
    if (alphaSupplied || mirror == 1) skipTransparent = 0;

    const int32_t width = sourceRect->right - sourceRect->left;
    const int32_t height = sourceRect->bottom - sourceRect->top;
    // An empty or inverted rectangle writes nothing and returns 0, as does an unknown depth such
    // as 15 below.
    if (width <= 0 || height <= 0) return 0;
    if (!IsKnownDepth(df->bitDepth) || !IsKnownDepth(sf->bitDepth)) return 0;

    Geometry g{static_cast<uint8_t*>(destPixels),
               destPitch,
               df->bytesPerPixel,
               static_cast<const uint8_t*>(sourcePixels),
               sourcePitch,
               sf->bytesPerPixel,
               destX,
               destY,
               sourceRect->left,
               sourceRect->top,
               width,
               height,
               mirror == 1};

    // 1. Index copy, at the rectangle's position and the destination position.
    if (df->bitDepth == 8 && alphaOnly == 0 && skipTransparent == 0) {
        // An 8-bit destination takes raw indices only from an 8-bit source; any other source
        // writes nothing. Indices are copied without palette conversion, and mirror, key and
        // dither are ignored.
        if (sf->bitDepth != 8) return 0;
        int largest = 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = g.SourceRow(y);
            uint8_t* d = g.DestRow(y);
            for (int32_t x = 0; x < width; ++x) {
                // The largest index is tracked for the return value: a rectangle holding only 3,
                // 200 and 17 returns 200.
                if (s[x] > largest) largest = s[x];
            }
            // Each row is scanned first and then copied whole.
            std::memcpy(d, s, static_cast<size_t>(width));
        }
        return largest;
    }

    // The key is computed once, in the form ReadValue produces.
    const uint32_t transCompare = SourceCompareValue(sf, transColor);

    // 2. Same format.
    if (ColorFormatsEqual(df, sf) && keyToAlpha == 0 && alphaOnly == 0 && alphaFromRed == 0 &&
        !alphaImage) {
        // Equal depth and masks mean the bytes can be copied unchanged; the palette is not
        // converted.
        const int bytes = df->bytesPerPixel;
        // Mirroring comes first in this branch; skipTransparent is already 0 whenever mirror is
        // set.
        if (g.mirror) {
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* s = g.SourceRow(y);
                uint8_t* d = g.DestRow(y);
                for (int32_t x = 0; x < width; ++x) {
                    std::memcpy(d + static_cast<ptrdiff_t>(width - 1 - x) * bytes,
                                s + static_cast<ptrdiff_t>(x) * bytes, static_cast<size_t>(bytes));
                }
            }
        } else if (skipTransparent == 1) {
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* s = g.SourceRow(y);
                uint8_t* d = g.DestRow(y);
                for (int32_t x = 0; x < width; ++x) {
                    const ptrdiff_t o = static_cast<ptrdiff_t>(x) * bytes;
                    // An 8-bit source is compared by palette color, so any index whose color
                    // equals the key is left out.
                    if (ReadValue(sf, s + o) == transCompare) continue;
                    std::memcpy(d + o, s + o, static_cast<size_t>(bytes));
                }
            }
        } else {
            for (int32_t y = 0; y < height; ++y) {
                // With no option set, each row is one block copy of the width times the pixel
                // size.
                std::memcpy(g.DestRow(y), g.SourceRow(y), static_cast<size_t>(width) * bytes);
            }
        }
        return 0;
    }

    const uint32_t destColorMask = df->redMask | df->greenMask | df->blueMask;
    // The key's red, green and blue bytes are packed into the destination format and masked to its
    // color bits, so alpha and unused bits never affect a match: 0xFF00FF in 565 gives 0xF81F.
    const uint32_t keyColor =
        keyToAlpha == 1 ? (PackColorForFormat(df, static_cast<int>((transColor >> 16) & 0xFF),
                                              static_cast<int>((transColor >> 8) & 0xFF),
                                              static_cast<int>(transColor & 0xFF), 0) &
                           destColorMask)
                        : 0;

    // 3. Fixed pairs, and first the color copy that only adds alpha from the key.
    if (keyToAlpha == 1 && alphaOnly == 0 && alphaFromRed == 0 && skipTransparent == 0 &&
        df->bitDepth == sf->bitDepth && df->redMask == sf->redMask &&
        df->greenMask == sf->greenMask && df->blueMask == sf->blueMask) {
        // With identical depth and color masks, only alpha remains to add, so the color bits are
        // copied as loaded and alpha comes from the key. An 8-bit destination never gets here
        // because it took the index copy.
        const uint32_t alphaMask = df->alphaMask;
        const uint32_t unused = df->unusedMask;
        const int bytes = df->bytesPerPixel;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = g.SourceRow(y);
            uint8_t* d = g.DestRow(y);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t c =
                    LoadPixel(s + static_cast<ptrdiff_t>(x) * bytes, bytes) & destColorMask;
                // The source's own alpha and unused bits are masked away. In ARGB with key
                // 0xFF00FF, a source 0x12FF00FF stores 0x00FF00FF, while any other color gets
                // 0xFF000000 added.
                StorePixel(d + static_cast<ptrdiff_t>(g.DestColumn(x)) * bytes, bytes,
                           c | unused | (c == keyColor ? 0u : alphaMask));
            }
        }
        return 0;
    }
    // The fixed pairs support none of the alpha image, mirror, dither, alpha-only, alpha-from-red
    // or skip options, so any of these goes straight to the general loop.
    if (!alphaImage && !g.mirror && dither == 0 && alphaOnly == 0 && alphaFromRed == 0 &&
        skipTransparent != 1) {
        // A pair without its own loop falls through to the general loop.
        if (FixedPairs(g, df, sf, keyToAlpha == 1, keyColor)) return 0;
    }

    // 4. General.
    const Channel sc[3] = {{sf->redMask, sf->redShift, sf->redWidth},
                           {sf->greenMask, sf->greenShift, sf->greenWidth},
                           {sf->blueMask, sf->blueShift, sf->blueWidth}};
    // Red, green and blue are held in that order, indexed 0 to 2 below.
    const Channel dc[3] = {{df->redMask, df->redShift, df->redWidth},
                           {df->greenMask, df->greenShift, df->greenWidth},
                           {df->blueMask, df->blueShift, df->blueWidth}};
    const bool sourceAlpha = sf->alphaMask != 0;
    // With neither a source alpha channel nor an alpha image, alphaSource stays zero and the
    // destination gets full alpha.
    Channel alphaSource{};
    if (sourceAlpha) {
        alphaSource = {sf->alphaMask, sf->alphaShift, sf->alphaWidth};
    } else if (alphaImage) {
        // An alpha image without an alpha channel is a grey picture: its blue channel serves.
        alphaSource =
            alphaFormat->alphaMask != 0
                ? Channel{alphaFormat->alphaMask, alphaFormat->alphaShift, alphaFormat->alphaWidth}
                : Channel{alphaFormat->blueMask, alphaFormat->blueShift, alphaFormat->blueWidth};
    }
    const int destAlphaWidth = df->alphaWidth;
    // Full alpha is the destination alpha mask brought down to bit 0: 0xFF for ARGB and 1 for
    // 1555.
    const uint32_t fullAlpha = destAlphaWidth > 0 ? (df->alphaMask >> df->alphaShift) : 0;
    const uint8_t* alphaBase = static_cast<const uint8_t*>(alphaPixels);
    // Alpha-image rows use their own pitch and pixel size at the same rectangle position as the
    // source.
    const int alphaBytes = alphaImage ? alphaFormat->bytesPerPixel : 0;

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = g.SourceRow(y);
        const uint8_t* a = alphaImage && !sourceAlpha
                               ? alphaBase +
                                     (sourceRect->top + y) * static_cast<ptrdiff_t>(alphaPitch) +
                                     static_cast<ptrdiff_t>(sourceRect->left) * alphaBytes
                               : nullptr;
        uint8_t* d = g.DestRow(y);
        // The error sums for dither mode 2, one each for red, green, blue and alpha, restart on
        // every row, so error never crosses rows.
        uint32_t carry[4] = {0, 0, 0, 0};
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = ReadValue(sf, s + static_cast<ptrdiff_t>(x) * g.sourceBytes);
            // A skipped pixel leaves the destination unchanged and adds nothing to the carried
            // error.
            if (skipTransparent == 1 && v == transCompare) continue;
            const int32_t column = g.DestColumn(x);
            // A channel made narrower is dithered when asked, a wider one rescaled exactly.
            auto narrow = [&](uint32_t raw, int from, int to, uint32_t* sum) -> uint32_t {
                // Dithering applies only when a channel narrows to a width above 0. Widening,
                // equal widths and dither 0 all go through Rescale.
                if (!(to < from && to > 0 && dither != 0)) return Rescale(raw, from, to);
                const int drop = from - to;
                // The dropped low bits are what the dither decides on: narrowing 8 to 5 bits drops
                // 3 and keeps values 0..7.
                const uint32_t dropMask = (1u << drop) - 1u;
                const uint32_t dropped = raw & dropMask;
                uint32_t out = raw >> drop;
                bool raise = false;
                if (dither == 1) {
                    const uint32_t m = kDitherMatrix[(destY + y) & 3][(destX + column) & 3];
                    // The matrix entry, scaled to the dropped range, is the threshold. Dropping 3
                    // bits, entry 8 gives 4, so dropped values 5 to 7 raise the result. The 64-bit
                    // shift keeps wide drops from overflowing.
                    raise = dropped > static_cast<uint32_t>((uint64_t{m} << drop) >> 4);
                } else if (dither == 2) {
                    *sum += dropped;
                    // The dropped bits accumulate along the row. Each time the sum passes the
                    // dropped range, the pixel rounds up and the sum keeps only its low bits:
                    // dropping 3 bits, 5 then 5 makes 10, which raises and leaves 2.
                    if (*sum > dropMask) {
                        raise = true;
                        *sum &= dropMask;
                    }
                }
                const uint32_t top = (1u << to) - 1u;
                // Raising stops at the channel maximum, so a full channel such as 5-bit 31 does
                // not wrap to 0.
                if (raise && out < top) ++out;
                return out;
            };
            uint32_t c[3];
            for (int i = 0; i < 3; ++i) {
                // A channel the source lacks reads as 0.
                const uint32_t raw = sc[i].width ? ((v & sc[i].mask) >> sc[i].shift) : 0;
                c[i] = narrow(raw, sc[i].width, dc[i].width, &carry[i]);
            }
            uint32_t alpha = 0;
            if (destAlphaWidth > 0) {
                // Alpha read from the source or the alpha image narrows like a color channel.
                if (sourceAlpha) {
                    alpha = narrow((v & alphaSource.mask) >> alphaSource.shift, alphaSource.width,
                                   destAlphaWidth, &carry[3]);
                } else if (a != nullptr) {
                    // An 8-bit alpha image is read as its palette color, so the chosen alpha or
                    // blue mask picks from 0x00RRGGBB.
                    const uint32_t av =
                        ReadValue(alphaFormat, a + static_cast<ptrdiff_t>(x) * alphaBytes);
                    alpha = narrow((av & alphaSource.mask) >> alphaSource.shift, alphaSource.width,
                                   destAlphaWidth, &carry[3]);
                } else {
                    alpha = fullAlpha;
                }
                // This overrides any other alpha with the converted red, rescaled to the alpha
                // width: red 31 in 565 becomes alpha 255 in an 8-bit alpha channel.
                if (alphaFromRed == 1) alpha = Rescale(c[0], dc[0].width, destAlphaWidth);
            }
            uint32_t color = 0;
            for (int i = 0; i < 3; ++i) {
                // The shifted value is masked so it cannot spill into a neighbouring channel.
                if (dc[i].width) color |= (c[i] << dc[i].shift) & dc[i].mask;
            }
            // keyToAlpha is already 0 when alphaFromRed is set, so the two never compete; the key
            // is tested against the converted color.
            if (keyToAlpha == 1) alpha = (color & destColorMask) == keyColor ? 0 : fullAlpha;
            // Clearing the color after the key test lets the key still see the real color.
            if (alphaOnly == 1) color = 0;
            // Unused bits are always set; alpha goes in only when the destination has it.
            uint32_t out = color | df->unusedMask;
            if (destAlphaWidth > 0) out |= (alpha << df->alphaShift) & df->alphaMask;
            StorePixel(d + static_cast<ptrdiff_t>(column) * g.destBytes, g.destBytes, out);
        }
    }
    return 0;
}

void FillUnusedPixelBits(const Rect* rect, uint8_t* pixels, int32_t pitch,
                         const ColorFormat* format, uint32_t value) {
    // Nothing is done when an argument is null or the format has no unused bits.
    if (rect == nullptr || pixels == nullptr || format == nullptr || format->unusedMask == 0)
        return;
    // The value 0xFF selects the whole unused field whatever its width. Any other value is shifted
    // into the field and cut to it, so XRGB with value 0x80 gives 0x80000000.
    const uint32_t bits =
        value == 0xFF ? format->unusedMask : (value << format->unusedShift) & format->unusedMask;
    const int bytes = format->bytesPerPixel;
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
        // Row offsets are computed in 64 bits so that large images don't overflow.
        uint8_t* row = pixels + static_cast<int64_t>(y) * pitch;
        for (int32_t x = rect->left; x < rect->right; ++x) {
            uint8_t* p = row + static_cast<int64_t>(x) * bytes;
            // Each pixel's current value is ORed with the bits and written back.
            plat::WritePixelBytes(p, bytes, plat::ReadPixelBytes(p, bytes) | bits);
        }
    }
}

}  // namespace tessra
