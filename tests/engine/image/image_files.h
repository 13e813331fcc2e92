// Small picture files made in the tests, with the pixels each should decode to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image/graph_image.h"

namespace tessra::testimg {

using Bytes = std::vector<uint8_t>;

// 0xAARRGGBB per pixel, rows top-down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }
};

// Random colors; alpha random when withAlpha, else 0xFF.
Picture RandomPicture(int width, int height, uint32_t seed, bool withAlpha);
// A picture made of `colors` distinct palette colors; indices returned too.
Picture PalettePicture(int width, int height, int colors, uint32_t seed,
                       std::vector<uint8_t>* indices, std::vector<uint32_t>* palette);

// PNG of any color type and bit depth. The expected decode is written into *expected.
Bytes WritePng(int width, int height, int colorType, int bitDepth, bool withTrns, uint32_t seed,
               Picture* expected, bool interlaced = false);
// A large 8-bit RGBA PNG made quickly (lightest compression, one row in memory at a time), whose
// pixel (x, y) is PatternArgb(x, y): every row and column tells itself apart.
Bytes WritePatternPng(int width, int height, bool interlaced);
uint32_t PatternArgb(int x, int y);
// The JPEG with its frame header (the first SOFn marker) made a frame of another coding
// process (marker 0xC3 lossless, 0xC5 hierarchical...) and sample precision.
Bytes WithJpegFrameKind(Bytes file, uint8_t marker, uint8_t precision);
// JPEG of a smooth picture (grey or color); *expected is the picture encoded.
Bytes WriteJpeg(int width, int height, bool grey, Picture* expected);
// A four-component (CMYK) JPEG of one flat color.
Bytes WriteCmykJpeg(int width, int height);
// A progressive grey JPEG, made by libjpeg's own encoder.
Bytes WriteProgressiveGreyJpeg(int width, int height);
// The JPEG with the sides in its frame header (the first SOFn marker) overwritten.
Bytes WithJpegFrameSize(Bytes file, uint16_t width, uint16_t height);
// BMP of 1, 4, 8, 16 (555, or 565 with bit fields), 24 or 32 bits; rle for 4 and 8 bits.
Bytes WriteBmp(int width, int height, int bits, bool rle, bool topDown, bool bitfields,
               uint32_t seed, Picture* expected);
// The same pictures with the older 12-byte information header (OS/2 1.x, Windows 2): 16-bit
// sides, rows bottom-up, a color table of 3-byte entries; 1, 4, 8 or 24 bits.
Bytes WriteCoreBmp(int width, int height, int bits, uint32_t seed, Picture* expected);
// TGA types 1, 2, 9, 10 at 16, 24 or 32 bits.
Bytes WriteTga(int width, int height, int type, int depth, int descriptorOrient, int idLength,
               bool footer, uint32_t seed, Picture* expected);
// DDS with RGB masks (rgbFlags 0x41 / 0x40) or a FourCC format number.
Bytes WriteDdsMasks(int width, int height, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                    uint32_t pfFlags, int pitchPad, uint32_t seed, Bytes* pixelsOut);
Bytes WriteDdsFourCC(int width, int height, uint32_t fourCC, int bytesPerPixel, uint32_t seed,
                     Bytes* pixelsOut);
// A DDS of DXTn blocks (n 1 to 5: 8 bytes a block of 4 x 4 pixels for DXT1, 16 for the
// others), its pixel format named by the FourCC alone as writers make them.
Bytes WriteDxtDds(int width, int height, int n);
// Raw BGRA with 8- or 16-bit channels.
Bytes WriteBgra(int width, int height, bool sixteen, uint32_t seed, Picture* expected);

// A flat picture of one color, made by libjpeg's encoder: three components unless grey,
// progressive or arithmetic-coded when asked.
Bytes WriteFlatJpeg(int width, int height, bool grey, bool progressive, bool arithmetic);
// The JPEG with a comment segment after its start-of-image marker, so that it has `bytes` bytes
// in all (a segment holds at most 65,533).
Bytes PaddedJpeg(Bytes file, size_t bytes);
// The progressive JPEG with its last scan repeated until it has `scans` in all, or as many as fit
// in `mostBytes`.
Bytes WithJpegScans(const Bytes& file, int scans, size_t mostBytes = SIZE_MAX);
// A PNG of one color (color type 0, 2, 3 or 6 at 8 bits), compressed as tightly as zlib can.
Bytes WriteFlatPng(int width, int height, int colorType);

// Small files stating pictures that would cost far more than their size: an arithmetic-coded
// and a progressive JPEG of 8,192 x 8,192, a progressive JPEG of thousands of scans, a PNG of
// 4,200 x 4,200 of one color, RLE BMPs, a TGA RLE and a DDS, each of 64 kB or less. `saidWhy`:
// refused with the reason (it would cost more than the file may, or has too many scans), else
// refused as damaged or cut (its stated pixels are not there).
struct CostlyPicture {
    std::string name;
    Bytes bytes;
    bool saidWhy;
};
std::vector<CostlyPicture> CostlyPictureFiles();

// The decoded pixel as 0xAARRGGBB: palette colors for 8-bit images (alpha FF), channels
// widened by repeating their top bits, alpha FF without an alpha channel.
uint32_t DecodedArgb(const GraphImage& image, int x, int y);

}  // namespace tessra::testimg
