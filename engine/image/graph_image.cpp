// Decoded pictures: made, freed, filled with one color, a pixel read back, flipped left to
// right.
#include "engine/image/graph_image.h"

#include <cstddef>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/image/memimg.h"

namespace tessra {

// Sets the format, size and pitch before allocating, so on a failed allocation the record holds
// those fields with null pixels.
int AllocGraphImage(int32_t width, int32_t height, GraphImage* image) {
    if (width <= 0 || height <= 0 || width > kGraphImageMaxSide || height > kGraphImageMaxSide) {
        return -1;
    }
    SetRgb24Format(&image->format);
    image->width = width;
    image->height = height;
    // Rows are padded to a multiple of 4 bytes: a width of 5 at 3 bytes per pixel gives 15 bytes,
    // and (15 + 3) / 4 * 4 = 16.
    image->pitch = (image->format.bytesPerPixel * width + 3) / 4 * 4;
    image->pixels = static_cast<uint8_t*>(AllocTagged(
        static_cast<size_t>(image->pitch) * static_cast<size_t>(height), __FILE__, __LINE__));
    return image->pixels != nullptr ? 0 : -1;
}

int FreeGraphImage(GraphImage* image) {
    FreeTagged(image->pixels);
    // Zeroing the record leaves pixels null and every size 0.
    std::memset(image, 0, sizeof *image);
    return 0;
}

int FillGraphImageColor(GraphImage* image, int red, int green, int blue, int alpha) {
    const int bytes = image->format.bytesPerPixel;
    // One-byte palette-index images and records without pixels are left unchanged, yet 0 is still
    // returned.
    if (image->pixels == nullptr || bytes < 2 || bytes > 4) return 0;
    const uint32_t v = PackColorForFormat(&image->format, red, green, blue, alpha);
    uint8_t b[4];
    // Copying the first bytes of v's storage gives its low bytes on a little-endian host, the same
    // order ReadGraphImagePixel assembles them in.
    std::memcpy(b, &v, 4);
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        for (int32_t x = 0; x < image->width; ++x) std::memcpy(row + x * bytes, b, bytes);
    }
    return 0;
}

uint32_t ReadGraphImagePixel(const GraphImage* image, int32_t x, int32_t y) {
    if (image->pixels == nullptr || x < 0 || y < 0 || x >= image->width || y >= image->height) {
        return 0;
    }
    const ColorFormat& f = image->format;
    const uint8_t* p = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch +
                       static_cast<ptrdiff_t>(x) * f.bytesPerPixel;
    if (f.bytesPerPixel == 1) {
        // A palette entry holds blue, green and red at indices 0, 1 and 2, and its alpha is not
        // read.
        const uint8_t* e = f.palette[p[0]];
        return (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
    }
    uint32_t v = 0;
    // Bytes are assembled little-endian, lowest address in the lowest bits.
    for (int i = 0; i < f.bytesPerPixel && i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    auto channel = [v](uint32_t mask, int shift, int width) -> uint32_t {
        if (width == 0) return 0;
        const uint32_t c = (v & mask) >> shift;
        // Narrow channels shift up and wide ones keep their top eight bits. A 5-bit value of 31
        // becomes 31 << 3 = 248, and a 10-bit value of 1023 becomes 1023 >> 2 = 255.
        return width >= 8 ? (c >> (width - 8)) : (c << (8 - width));
    };
    uint32_t out = channel(f.redMask, f.redShift, f.redWidth) << 16 |
                   channel(f.greenMask, f.greenShift, f.greenWidth) << 8 |
                   channel(f.blueMask, f.blueShift, f.blueWidth);
    if (f.alphaWidth > 0) out |= channel(f.alphaMask, f.alphaShift, f.alphaWidth) << 24;
    return out;
}

void FlipGraphImageHorizontal(GraphImage* image) {
    const int bytes = image->format.bytesPerPixel;
    if (image->pixels == nullptr || bytes < 1 || bytes > 4) return;
    for (int32_t y = 0; y < image->height; ++y) {
        uint8_t* row = image->pixels + static_cast<ptrdiff_t>(y) * image->pitch;
        // Pixels are swapped from both ends until the indices meet, so the middle pixel of an odd
        // width stays in place.
        for (int32_t l = 0, r = image->width - 1; l < r; ++l, --r) {
            uint8_t t[4];
            std::memcpy(t, row + l * bytes, bytes);
            std::memcpy(row + l * bytes, row + r * bytes, bytes);
            std::memcpy(row + r * bytes, t, bytes);
        }
    }
}

void ConvertRectToColorFormat(GraphImage* dest, const MEMIMG* source, int32_t x, int32_t y,
                              int32_t width, int32_t height, int32_t destX, int32_t destY,
                              uint32_t transColor, int skipTransparent) {
    // Only the 565 and XRGB kinds without palette or alpha are converted; anything else returns
    // without writing to dest.
    if ((source->kind != kMemImgKind565 && source->kind != kMemImgKindXrgb) || source->paletted ||
        source->alpha) {
        return;
    }
    // The rectangle holds its far corner as a sum: (10, 20, 4, 3) gives {10, 20, 14, 23}.
    const Rect r{x, y, x + width, y + height};
    ConvertRectPixels(dest->pixels, dest->pitch, &dest->format, source->pixels, source->pitch,
                      source->format, nullptr, 0, nullptr, destX, destY, &r, 0, 0, transColor, 0, 0,
                      0, skipTransparent);
}

}  // namespace tessra
