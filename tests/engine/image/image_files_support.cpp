/*
 * Builds small picture files in memory for the image tests, each with the 0xAARRGGBB picture a
 * decoder should return. PNG and JPEG files come from libpng and libjpeg; BMP, TGA, DDS and the
 * raw BGRA layout are assembled byte by byte with little-endian helpers. Pixels come from mt19937
 * seeded by the caller, so a seed always gives the same file and expected picture. The JPEG
 * editors (frame size or kind, comment padding, repeated scans) turn tiny encodes into files that
 * state huge pictures, and CostlyPictureFiles gathers those. DecodedArgb reads a decoded
 * GraphImage back through the same Widen bit repetition used for the expected pictures.
 */
#include "image_files.h"

#include <png.h>

#include <jpeglib.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

namespace tessra::testimg {

namespace {

// Appends the low 16 bits low byte first, the byte order BMP, TGA and the BGRA header use; higher
// bits of v are dropped by the casts.
void Put16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Two little-endian halves, so 0x11223344 appends 44 33 22 11.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Overwrites four bytes in place, little-endian; b must already hold at + 4 bytes, which DdsHeader
// ensures by sizing the header first.
void Set32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Scales a channel of `width` bits to 8 bits. Widths of 8 or more keep their top 8 bits. Narrower
// ones move to the top and copy themselves downward: 5-bit 22 becomes 0xB0, then 0xB0 | 0xB0 >> 5
// = 0xB5; 1-bit 1 goes 0x80, 0xC0, 0xF0, 0xFF. A zero-width channel gives 0.
uint32_t Widen(uint32_t v, int width) {
    if (width == 0) return 0;
    if (width >= 8) return (v >> (width - 8)) & 0xFF;
    uint32_t out = v << (8 - width);
    for (int have = width; have < 8; have *= 2) out |= out >> have;
    return out & 0xFF;
}

// R, G, B and A take the bytes of an 0xAARRGGBB value.
uint8_t R(uint32_t c) {
    return static_cast<uint8_t>(c >> 16);
}
uint8_t G(uint32_t c) {
    return static_cast<uint8_t>(c >> 8);
}
uint8_t B(uint32_t c) {
    return static_cast<uint8_t>(c);
}
uint8_t A(uint32_t c) {
    return static_cast<uint8_t>(c >> 24);
}

// Encodes interleaved 8-bit samples (`components` per pixel, rows top-down) at quality 100 into a
// buffer that jpeg_mem_dest grows, then copies it out. samples must hold width * height *
// components bytes.
Bytes CompressJpeg(int width, int height, int components, J_COLOR_SPACE space,
                   const std::vector<uint8_t>& samples, bool progressive = false,
                   bool arithmetic = false) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    // jpeg_set_defaults reads in_color_space to pick its defaults, so the colour space is set
    // first; quality, progression and arithmetic coding are set after it, since the defaults would
    // overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    if (components == 3) {  // no chroma subsampling, so the colors come back close
        // The defaults sample component 0 at two by two and the others at one, so lowering
        // component 0 leaves every component at full resolution.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
    }
    // TRUE writes all tables, making the output a complete file.
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < height; ++y) {
        // JSAMPROW is a non-const pointer, hence the const_cast; each call passes one row.
        JSAMPROW rp =
            const_cast<uint8_t*>(samples.data()) + static_cast<size_t>(y * width * components);
        jpeg_write_scanlines(&c, &rp, 1);
    }
    jpeg_finish_compress(&c);
    // The buffer belongs to the caller of jpeg_mem_dest, so it is copied before the struct is
    // destroyed and then released with free.
    Bytes out(mem, mem + size);
    jpeg_destroy_compress(&c);
    free(mem);
    return out;
}

}  // namespace

// One draw per pixel for the colour and a second only when withAlpha, so the same seed gives
// different colours after the first pixel depending on withAlpha.
Picture RandomPicture(int width, int height, uint32_t seed, bool withAlpha) {
    std::mt19937 rng(seed);
    Picture p{width, height, {}};
    for (int i = 0; i < width * height; ++i) {
        const uint32_t c = rng() & 0xFFFFFF;
        p.argb.push_back(c | ((withAlpha ? (rng() & 0xFF) : 0xFF) << 24));
    }
    return p;
}

// The palette is drawn first, all opaque; then each pixel takes rng() % colors as its index.
// colors must be 1 to 256: zero divides by zero, and indices are stored in uint8_t.
Picture PalettePicture(int width, int height, int colors, uint32_t seed,
                       std::vector<uint8_t>* indices, std::vector<uint32_t>* palette) {
    std::mt19937 rng(seed);
    // Both outputs are cleared, so they hold only this picture.
    palette->clear();
    for (int i = 0; i < colors; ++i) palette->push_back(0xFF000000 | (rng() & 0xFFFFFF));
    Picture p{width, height, {}};
    indices->clear();
    for (int i = 0; i < width * height; ++i) {
        const auto idx = static_cast<uint8_t>(rng() % colors);
        indices->push_back(idx);
        p.argb.push_back((*palette)[idx]);
    }
    return p;
}

namespace {

// A libpng writer that appends the file to *out.
png_structp NewPngWriter(Bytes* out, png_infop* info) {
    // The info struct is returned through *info; callers free both together with
    // png_destroy_write_struct.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    *info = png_create_info_struct(png);
    png_set_write_fn(
        png, out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    return png;
}

}  // namespace

// Draws each sample, packs it into rows most significant bit first, and works out the 8-bit ARGB a
// decoder should give. Every row is kept, because interlaced output needs the whole image once per
// pass.
Bytes WritePng(int width, int height, int colorType, int bitDepth, bool withTrns, uint32_t seed,
               Picture* expected, bool interlaced) {
    std::mt19937 rng(seed);
    Bytes out;
    png_infop info = nullptr;
    png_structp png = NewPngWriter(&out, &info);
    png_set_IHDR(png, info, width, height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The largest sample: 15 at 4 bits, 65535 at 16; random samples are masked with it.
    const int maxSample = (1 << bitDepth) - 1;
    std::vector<png_color> palette;
    std::vector<png_byte> trnsAlpha;
    png_color_16 trnsColor{};
    // The palette has 2^bitDepth entries, so any index masked by maxSample is valid. An alpha is
    // drawn for every entry even without tRNS, which keeps the random sequence, and so the pixels,
    // the same whether or not withTrns is set.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i <= maxSample; ++i) {
            palette.push_back({static_cast<png_byte>(rng()), static_cast<png_byte>(rng()),
                               static_cast<png_byte>(rng())});
            trnsAlpha.push_back(static_cast<png_byte>(rng()));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (withTrns)
            png_set_tRNS(png, info, trnsAlpha.data(), static_cast<int>(trnsAlpha.size()), nullptr);
    } else if (withTrns && colorType == PNG_COLOR_TYPE_GRAY) {
        // The transparent grey is maxSample / 3: 85 at 8 bits, 5 at 4 bits, 0 at 1 bit (every
        // black pixel transparent).
        trnsColor.gray = static_cast<png_uint_16>(maxSample / 3);
        png_set_tRNS(png, info, nullptr, 0, &trnsColor);
    } else if (withTrns && colorType == PNG_COLOR_TYPE_RGB) {
        trnsColor.red = trnsColor.green = trnsColor.blue = 0;
        png_set_tRNS(png, info, nullptr, 0, &trnsColor);
    }
    png_write_info(png, info);
    // Samples per pixel by PNG colour type: 0 grey, 2 RGB, 3 palette index, 4 grey and alpha,
    // anything else RGBA.
    const int channels = colorType == 0   ? 1
                         : colorType == 2 ? 3
                         : colorType == 3 ? 1
                         : colorType == 4 ? 2
                                          : 4;
    expected->width = width;
    expected->height = height;
    expected->argb.assign(static_cast<size_t>(width * height), 0);
    // 16-bit samples keep their high byte; lower depths scale linearly, so at 4 bits 15 gives 255
    // and 7 gives 7 * 255 / 15 = 119, and at 2 bits 2 gives 170.
    auto to8 = [&](uint32_t s) -> uint32_t {
        if (bitDepth == 16) return s >> 8;
        return s * 255 / static_cast<uint32_t>(maxSample);
    };
    // Bytes per row round the bit count up: 10 one-bit grey pixels take 2 bytes.
    std::vector<uint8_t> row(static_cast<size_t>((width * channels * bitDepth + 7) / 8));
    std::vector<std::vector<uint8_t>> allRows;
    for (int y = 0; y < height; ++y) {
        // Cleared each row because sub-byte samples are ORed in.
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x) {
            uint32_t s[4];
            for (int c = 0; c < channels; ++c) s[c] = rng() & static_cast<uint32_t>(maxSample);
            // Every third diagonal is forced to the transparent colour so that transparent pixels
            // are sure to occur; the random draws are still taken first.
            if (withTrns && colorType == PNG_COLOR_TYPE_RGB && (x + y) % 3 == 0)
                s[0] = s[1] = s[2] = 0;
            if (withTrns && colorType == PNG_COLOR_TYPE_GRAY && (x + y) % 3 == 0)
                s[0] = trnsColor.gray;
            for (int c = 0; c < channels; ++c) {
                const int bitPos = (x * channels + c) * bitDepth;
                if (bitDepth == 16) {
                    row[static_cast<size_t>(bitPos / 8)] = static_cast<uint8_t>(s[c] >> 8);
                    row[static_cast<size_t>(bitPos / 8 + 1)] = static_cast<uint8_t>(s[c]);
                } else {
                    // Most significant bits first: at 2 bits, pixel 1 of a grey row has bitPos 2
                    // and shifts by 8 - 2 - 2 = 4, filling bits 5 and 4 of byte 0.
                    row[static_cast<size_t>(bitPos / 8)] |=
                        static_cast<uint8_t>(s[c] << (8 - bitDepth - bitPos % 8));
                }
            }
            uint32_t e = 0;
            switch (colorType) {
                case PNG_COLOR_TYPE_GRAY: {
                    const uint32_t g = to8(s[0]);
                    // Alpha is also 0 where a random sample happens to equal the transparent grey,
                    // just as a decoder applying tRNS would give.
                    const uint32_t a = withTrns && s[0] == trnsColor.gray ? 0 : 0xFF;
                    e = a << 24 | g << 16 | g << 8 | g;
                    break;
                }
                case PNG_COLOR_TYPE_RGB: {
                    const uint32_t a = withTrns && s[0] == 0 && s[1] == 0 && s[2] == 0 ? 0 : 0xFF;
                    e = a << 24 | to8(s[0]) << 16 | to8(s[1]) << 8 | to8(s[2]);
                    break;
                }
                case PNG_COLOR_TYPE_PALETTE: {
                    // s[0] is at most maxSample, the last palette index.
                    const png_color& p = palette[s[0]];
                    e = (withTrns ? static_cast<uint32_t>(trnsAlpha[s[0]]) : 0xFFu) << 24 |
                        static_cast<uint32_t>(p.red) << 16 | static_cast<uint32_t>(p.green) << 8 |
                        p.blue;
                    break;
                }
                case PNG_COLOR_TYPE_GRAY_ALPHA: {
                    const uint32_t g = to8(s[0]);
                    e = to8(s[1]) << 24 | g << 16 | g << 8 | g;
                    break;
                }
                default:
                    e = to8(s[3]) << 24 | to8(s[0]) << 16 | to8(s[1]) << 8 | to8(s[2]);
                    break;
            }
            expected->argb[static_cast<size_t>(y * width + x)] = e;
        }
        allRows.push_back(row);
    }
    // The pass count is 7 for Adam7 and 1 otherwise; libpng picks each pass's pixels out of full
    // rows, so every row is written once per pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (auto& r : allRows) png_write_row(png, r.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Red is x's low byte and green y's low byte; blue is x's high byte XOR y's high byte shifted up
// four (<< binds tighter than ^); alpha is 37x + 101y modulo 256. For (300, 5): red 0x2C, green
// 0x05, blue 0x01, alpha 11605 mod 256 = 0x55, giving 0x552C0501.
uint32_t PatternArgb(int x, int y) {
    const auto ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    return ((ux * 37 + uy * 101) & 0xFF) << 24 | (ux & 0xFF) << 16 | (uy & 0xFF) << 8 |
           (((ux >> 8) ^ (uy >> 8) << 4) & 0xFF);
}

namespace {

// A libpng writer of an 8-bit picture at the compression level, its header set.
png_structp NewPngWriterOf(Bytes* out, png_infop* info, int width, int height, int colorType,
                           int level, bool interlaced) {
    // The level is set before the header and before png_write_info writes anything;
    // WritePatternPng uses 1 for speed and WriteFlatPng 9 for size.
    png_structp png = NewPngWriter(out, info);
    png_set_compression_level(png, level);
    png_set_IHDR(png, *info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    return png;
}

}  // namespace

// A single row buffer is refilled for every row of every pass, so memory stays one row whatever
// the height.
Bytes WritePatternPng(int width, int height, bool interlaced) {
    Bytes out;
    png_infop info = nullptr;
    png_structp png =
        NewPngWriterOf(&out, &info, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 1, interlaced);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = PatternArgb(x, y);
                uint8_t* px = &row[static_cast<size_t>(x) * 4];
                // Bytes go out as R, G, B, A, the order of 8-bit RGBA PNG rows.
                px[0] = static_cast<uint8_t>(p >> 16);
                px[1] = static_cast<uint8_t>(p >> 8);
                px[2] = static_cast<uint8_t>(p);
                px[3] = static_cast<uint8_t>(p >> 24);
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Every row is the same, so zlib at level 9 shrinks even 4,200 x 4,200 to a small file. The
// palette has one entry and every index is 0.
Bytes WriteFlatPng(int width, int height, int colorType) {
    Bytes out;
    png_infop info = nullptr;
    png_structp png = NewPngWriterOf(&out, &info, width, height, colorType, 9, false);
    png_color palette[1] = {{200, 120, 40}};
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 1);
    png_write_info(png, info);
    const int channels = colorType == PNG_COLOR_TYPE_RGB         ? 3
                         : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                                 : 1;
    std::vector<uint8_t> row(static_cast<size_t>(width) * channels);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = colorType == PNG_COLOR_TYPE_PALETTE ? 0 : static_cast<uint8_t>(200 - 80 * (i % 4));
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A gradient: red runs from 40 across x, green from 60 down y, and blue falls from 200 across x.
// Grey uses red for all three channels and writes only red as its single sample. For width 10, x =
// 5 gives red 40 + 750 / 10 = 115.
Bytes WriteJpeg(int width, int height, bool grey, Picture* expected) {
    expected->width = width;
    expected->height = height;
    expected->argb.clear();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t r = static_cast<uint32_t>(40 + 150 * x / width);
            const uint32_t g = static_cast<uint32_t>(60 + 120 * y / height);
            const uint32_t b = grey ? r : static_cast<uint32_t>(200 - 100 * x / width);
            const uint32_t gg = grey ? r : g;
            expected->argb.push_back(0xFF000000 | r << 16 | gg << 8 | b);
        }
    }
    // Expected pixels are unpacked into interleaved samples in the component order CompressJpeg
    // expects.
    std::vector<uint8_t> rows;
    for (uint32_t p : expected->argb) {
        if (grey) {
            rows.push_back(R(p));
        } else {
            rows.push_back(R(p));
            rows.push_back(G(p));
            rows.push_back(B(p));
        }
    }
    return CompressJpeg(width, height, grey ? 1 : 3, grey ? JCS_GRAYSCALE : JCS_RGB, rows);
}

// x * y is truncated to 8 bits, so the values wrap into a busy pattern that gives the progressive
// scans real coefficients.
Bytes WriteProgressiveGreyJpeg(int width, int height) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples.push_back(static_cast<uint8_t>(x * y));
    return CompressJpeg(width, height, 1, JCS_GRAYSCALE, samples, true);
}

// Skips the start-of-image marker, then takes the first 0xFF followed by one of the listed SOF
// codes. After the marker come a 2-byte length, 1-byte precision, then height and width
// big-endian, hence i + 5 to i + 8; i + 9 < size keeps them inside the file. Throws when there is
// no such marker.
Bytes WithJpegFrameSize(Bytes file, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < file.size(); ++i) {
        // Huffman-coded baseline, extended and progressive, and arithmetic-coded ones.
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC1 || file[i + 1] == 0xC2 ||
                                file[i + 1] == 0xC9 || file[i + 1] == 0xCA)) {
            file[i + 5] = static_cast<uint8_t>(height >> 8);
            file[i + 6] = static_cast<uint8_t>(height);
            file[i + 7] = static_cast<uint8_t>(width >> 8);
            file[i + 8] = static_cast<uint8_t>(width);
            return file;
        }
    }
    throw std::runtime_error("no frame header");
}

// Uses the same search as WithJpegFrameSize, but rewrites the marker code and the precision byte
// at i + 4; sizes and components stay as encoded.
Bytes WithJpegFrameKind(Bytes file, uint8_t marker, uint8_t precision) {
    for (size_t i = 2; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC1 || file[i + 1] == 0xC2 ||
                                file[i + 1] == 0xC9 || file[i + 1] == 0xCA)) {
            file[i + 1] = marker;
            file[i + 4] = precision;
            return file;
        }
    }
    throw std::runtime_error("no frame header");
}

// With three components, i % 3 matches the channel, so every pixel is (200, 120, 40); grey pixels
// are all 90.
Bytes WriteFlatJpeg(int width, int height, bool grey, bool progressive, bool arithmetic) {
    const int components = grey ? 1 : 3;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * components);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<uint8_t>(grey ? 90 : (i % 3 == 0 ? 200 : i % 3 == 1 ? 120 : 40));
    return CompressJpeg(width, height, components, grey ? JCS_GRAYSCALE : JCS_RGB, samples,
                        progressive, arithmetic);
}

// Inserts a comment segment (0xFF 0xFE) right after the start-of-image marker. Its length field
// counts itself and the payload but not the marker, so payloads reach at most 65,533 bytes. A
// 1,000-byte file padded to 1,100 gets length 98: four head bytes and 96 spaces. Throws when the
// file is already too large or the gap exceeds one segment.
Bytes PaddedJpeg(Bytes file, size_t bytes) {
    constexpr size_t kSegmentHead = 4;  // the marker and the length
    if (file.size() + kSegmentHead > bytes || bytes - file.size() - kSegmentHead > 65533)
        throw std::runtime_error("no comment segment pads the file to that size");
    const size_t length = bytes - file.size() - kSegmentHead + 2;
    Bytes segment = {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    segment.resize(bytes - file.size(), ' ');
    file.insert(file.begin() + 2, segment.begin(), segment.end());
    return file;
}

Bytes WithJpegScans(const Bytes& file, int scans, size_t mostBytes) {
    // Coded data never hold the start-of-scan marker (a coded 0xFF is followed by 0), so the
    // markers count the scans.
    const uint8_t sos[] = {0xFF, 0xDA};
    // The last two bytes are taken as the end-of-image marker.
    const auto eoi = file.end() - 2;
    auto last = eoi;
    int count = 0;
    for (auto at = std::search(file.begin(), eoi, sos, sos + 2); at != eoi;
         at = std::search(at + 2, eoi, sos, sos + 2)) {
        last = at;
        ++count;
    }
    // The copy stops before the end marker; copies of the last scan, from its marker up to the end
    // marker, go between them.
    Bytes out(file.begin(), eoi);
    const auto scanBytes = static_cast<size_t>(eoi - last);
    // count starts at the scans already present. Each copy is added only if it and the end marker
    // still fit: with a 300-byte last scan and a 65,536 limit, copies go on while size + 302 <=
    // 65,536.
    for (; count < scans && out.size() + scanBytes + 2 <= mostBytes; ++count)
        out.insert(out.end(), last, eoi);
    out.insert(out.end(), eoi, file.end());
    return out;
}

// Every CMYK sample is 0x40, so the picture is one flat colour.
Bytes WriteCmykJpeg(int width, int height) {
    return CompressJpeg(width, height, 4, JCS_CMYK,
                        std::vector<uint8_t>(static_cast<size_t>(width * height * 4), 0x40));
}

// Pictures of 8 bits or fewer use a palette of 2^bits colours and their indices; deeper ones are
// random opaque RGB. RLE reads only the indices, so it needs 4 or 8 bits. Rows go into the file
// bottom-up unless topDown, which the header marks with a negative height.
Bytes WriteBmp(int width, int height, int bits, bool rle, bool topDown, bool bitfields,
               uint32_t seed, Picture* expected) {
    std::vector<uint8_t> idx;
    std::vector<uint32_t> pal;
    Picture pic;
    if (bits <= 8) {
        pic = PalettePicture(width, height, 1 << bits, seed, &idx, &pal);
    } else {
        pic = RandomPicture(width, height, seed, false);
    }
    const uint32_t masks565[3] = {0xF800, 0x7E0, 0x1F};
    const uint32_t masks555[3] = {0x7C00, 0x3E0, 0x1F};
    const uint32_t* m16 = bitfields ? masks565 : masks555;
    // Expected: what the file holds, widened by bit repetition.
    expected->width = width;
    expected->height = height;
    expected->argb = pic.argb;
    // 16-bit pixels keep 5 bits per channel, or 6 for green with bit fields (565). Green 0xAB in
    // 565 keeps 42, which widens to 0xAA.
    if (bits == 16) {
        for (auto& c : expected->argb) {
            const uint32_t rw = bitfields ? 5 : 5, gw = bitfields ? 6 : 5;
            c = 0xFF000000 | Widen(R(c) >> (8 - rw), rw) << 16 | Widen(G(c) >> (8 - gw), gw) << 8 |
                Widen(B(c) >> 3, 5);
        }
    }
    // Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, rounded to 16 bytes.
    const int stride = ((bits * width + 31) / 32) * 4;
    Bytes data;
    if (rle) {
        for (int fileRow = 0; fileRow < height; ++fileRow) {
            const int y = topDown ? fileRow : height - 1 - fileRow;
            int x = 0;
            while (x < width) {
                // Alternate encoded runs and absolute runs to cover both.
                const uint8_t v = idx[static_cast<size_t>(y * width + x)];
                int run = 1;
                while (x + run < width && run < 255 &&
                       idx[static_cast<size_t>(y * width + x + run)] == v)
                    ++run;
                // Absolute mode needs at least three pixels, because counts 0 to 2 after a zero
                // byte are escapes, so short remainders are written as encoded runs.
                if (run >= 2 || width - x < 3) {
                    const int n =
                        bits == 4 ? 1 : run;  // RLE4 runs alternate nibbles: keep them single
                    data.push_back(static_cast<uint8_t>(n));
                    // In RLE4 an encoded byte holds two alternating nibbles; with v in the high
                    // nibble and a count of 1, it paints exactly one pixel v, and x moves on by 1
                    // whatever the run length was.
                    data.push_back(bits == 4 ? static_cast<uint8_t>(v << 4) : v);
                    x += n;
                } else {
                    // Absolute runs take up to 7 pixels and are padded to an even byte count, as
                    // each must end on a 16-bit boundary: 7 nibbles take 4 bytes; 7 bytes get one
                    // pad byte.
                    const int n = std::min(width - x, 7);
                    data.push_back(0);
                    data.push_back(static_cast<uint8_t>(n));
                    Bytes chunk;
                    for (int i = 0; i < n; ++i) {
                        const uint8_t p = idx[static_cast<size_t>(y * width + x + i)];
                        if (bits == 8) {
                            chunk.push_back(p);
                        } else if (i % 2 == 0) {
                            chunk.push_back(static_cast<uint8_t>(p << 4));
                        } else {
                            chunk.back() |= p;
                        }
                    }
                    if (chunk.size() % 2) chunk.push_back(0);
                    data.insert(data.end(), chunk.begin(), chunk.end());
                    x += n;
                }
            }
            // 0 0 ends each row; 0 1 after the last row ends the picture.
            data.push_back(0);
            data.push_back(0);
        }
        data.push_back(0);
        data.push_back(1);
    } else {
        for (int fileRow = 0; fileRow < height; ++fileRow) {
            const int y = topDown ? fileRow : height - 1 - fileRow;
            Bytes row(static_cast<size_t>(stride), 0);
            for (int x = 0; x < width; ++x) {
                const uint32_t c = pic.At(x, y);
                switch (bits) {
                    case 1:
                    case 4:
                    case 8: {
                        const int bitPos = x * bits;
                        // Indices are packed most significant bits first, as in WritePng.
                        row[static_cast<size_t>(bitPos / 8)] |= static_cast<uint8_t>(
                            idx[static_cast<size_t>(y * width + x)] << (8 - bits - bitPos % 8));
                        break;
                    }
                    case 16: {
                        const uint32_t v = bitfields
                                               ? ((R(c) >> 3) << 11 | (G(c) >> 2) << 5 | B(c) >> 3)
                                               : ((R(c) >> 3) << 10 | (G(c) >> 3) << 5 | B(c) >> 3);
                        // The 16-bit word is stored low byte first.
                        row[static_cast<size_t>(x * 2)] = static_cast<uint8_t>(v);
                        row[static_cast<size_t>(x * 2 + 1)] = static_cast<uint8_t>(v >> 8);
                        break;
                    }
                    case 24:
                        // 24- and 32-bit pixels are stored blue, green, red.
                        row[static_cast<size_t>(x * 3)] = B(c);
                        row[static_cast<size_t>(x * 3 + 1)] = G(c);
                        row[static_cast<size_t>(x * 3 + 2)] = R(c);
                        break;
                    default:
                        row[static_cast<size_t>(x * 4)] = B(c);
                        row[static_cast<size_t>(x * 4 + 1)] = G(c);
                        row[static_cast<size_t>(x * 4 + 2)] = R(c);
                        row[static_cast<size_t>(x * 4 + 3)] = 0x5A;  // ignored: no alpha in BI_RGB
                        break;
                }
            }
            data.insert(data.end(), row.begin(), row.end());
        }
    }
    // Palette entries take 4 bytes each; three 4-byte masks follow the 40-byte header only for
    // BI_BITFIELDS.
    const int paletteBytes = bits <= 8 ? 4 * (1 << bits) : 0;
    const int maskBytes = bits > 8 && bitfields ? 12 : 0;
    // The 14-byte file header plus the 40-byte information header, then the table and masks.
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(paletteBytes + maskBytes);
    Bytes f;
    f.push_back('B');
    f.push_back('M');
    Put32(f, offset + static_cast<uint32_t>(data.size()));
    Put32(f, 0);
    Put32(f, offset);
    Put32(f, 40);
    Put32(f, static_cast<uint32_t>(width));
    // Top-down is marked by a negative height; the cast stores its two's complement.
    Put32(f, static_cast<uint32_t>(topDown ? -height : height));
    Put16(f, 1);
    Put16(f, static_cast<uint32_t>(bits));
    // Compression 1 is RLE8, 2 RLE4, 3 bit fields and 0 none.
    Put32(f, rle ? (bits == 8 ? 1u : 2u) : (bitfields && bits > 8 ? 3u : 0u));
    Put32(f, static_cast<uint32_t>(data.size()));
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, 0);
    Put32(f, 0);
    // c is 0xFFRRGGBB; masking the top byte and writing it little-endian gives B, G, R, 0 per
    // entry.
    for (uint32_t c : pal) Put32(f, c & 0xFFFFFF);
    if (maskBytes) {
        // 16-bit images get the 565 or 555 masks chosen above; 32-bit ones get 8-bit masks.
        const uint32_t* m = bits == 16 ? m16 : nullptr;
        const uint32_t m32[3] = {0xFF0000, 0xFF00, 0xFF};
        for (int i = 0; i < 3; ++i) Put32(f, m ? m[i] : m32[i]);
    }
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

Bytes WriteCoreBmp(int width, int height, int bits, uint32_t seed, Picture* expected) {
    // The same picture with the 40-byte header, its table and pixels taken over.
    const Bytes info = WriteBmp(width, height, bits, false, false, false, seed, expected);
    // The pixel data offset from bytes 10 to 13 of the source file.
    const uint32_t infoPixels =
        static_cast<uint32_t>(info[10] | info[11] << 8 | info[12] << 16 | info[13] << 24);
    const uint32_t entries = bits <= 8 ? 1u << bits : 0u;
    const uint32_t offset = 14 + 12 + 3 * entries;
    Bytes f = {'B', 'M'};
    Put32(f, offset + static_cast<uint32_t>(info.size() - infoPixels));
    Put32(f, 0);
    Put32(f, offset);
    Put32(f, 12);
    Put16(f, static_cast<uint32_t>(width));
    Put16(f, static_cast<uint32_t>(height));
    Put16(f, 1);
    Put16(f, static_cast<uint32_t>(bits));
    // The first three bytes (B, G, R) of each 4-byte entry in the source table.
    for (uint32_t i = 0; i < entries; ++i)
        f.insert(f.end(), info.begin() + 14 + 40 + 4 * i, info.begin() + 14 + 40 + 4 * i + 3);
    f.insert(f.end(), info.begin() + infoPixels, info.end());
    return f;
}

Bytes WriteTga(int width, int height, int type, int depth, int descriptorOrient, int idLength,
               bool footer, uint32_t seed, Picture* expected) {
    // Types 1 and 9 use a 200-colour palette and 8-bit indices; 2 and 10 hold colours directly,
    // with random alpha only at 32 bits.
    const bool mapped = type == 1 || type == 9;
    std::vector<uint8_t> idx;
    std::vector<uint32_t> pal;
    Picture pic = mapped ? PalettePicture(width, height, 200, seed, &idx, &pal)
                         : RandomPicture(width, height, seed, depth == 32);
    // Encodes a colour at `depth`: 16 bits as 555 with the top bit clear, otherwise B, G, R and
    // alpha at 32. Palette entries use it too, so for mapped types depth is the entry size.
    auto encode = [&](uint32_t c, Bytes& out) {
        if (depth == 16) {
            Put16(out, (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | B(c) >> 3);
        } else {
            out.push_back(B(c));
            out.push_back(G(c));
            out.push_back(R(c));
            if (depth == 32) out.push_back(A(c));
        }
    };
    expected->width = width;
    expected->height = height;
    expected->argb.clear();
    for (uint32_t c : pic.argb) {
        // At 16 bits each channel keeps 5 bits and is widened; 24 bits are made opaque; 32 bits
        // keep the random alpha.
        if (depth == 16) {
            c = 0xFF000000 | Widen(R(c) >> 3, 5) << 16 | Widen(G(c) >> 3, 5) << 8 |
                Widen(B(c) >> 3, 5);
        } else if (depth == 24) {
            c |= 0xFF000000;
        }
        expected->argb.push_back(c);
    }
    // The 18-byte header: ID length, map type, image type, first entry, entry count, entry size,
    // origin, sides, pixel bits (8 for indices) and the descriptor, which gets 8 alpha bits at 32.
    Bytes f;
    f.push_back(static_cast<uint8_t>(idLength));
    f.push_back(mapped ? 1 : 0);
    f.push_back(static_cast<uint8_t>(type));
    Put16(f, 0);
    Put16(f, mapped ? static_cast<uint32_t>(pal.size()) : 0);
    f.push_back(mapped ? static_cast<uint8_t>(depth) : 0);
    Put16(f, 0);
    Put16(f, 0);
    Put16(f, static_cast<uint32_t>(width));
    Put16(f, static_cast<uint32_t>(height));
    f.push_back(mapped ? 8 : static_cast<uint8_t>(depth));
    f.push_back(static_cast<uint8_t>(descriptorOrient | (depth == 32 ? 8 : 0)));
    for (int i = 0; i < idLength; ++i) f.push_back(static_cast<uint8_t>('a' + i));
    if (mapped)
        for (uint32_t c : pal) encode(c, f);
    // Descriptor bit 0x20 clear means bottom-up and 0x10 means right-to-left; units are listed in
    // file order, so every orientation shares the packet code below.
    const bool bottomUp = (descriptorOrient & 0x20) == 0;
    const bool rightToLeft = (descriptorOrient & 0x10) != 0;
    std::vector<Bytes> units;  // one encoded pixel or index per stored position
    for (int fy = 0; fy < height; ++fy) {
        const int y = bottomUp ? height - 1 - fy : fy;
        for (int fx = 0; fx < width; ++fx) {
            const int x = rightToLeft ? width - 1 - fx : fx;
            Bytes u;
            if (mapped) {
                u.push_back(idx[static_cast<size_t>(y * width + x)]);
            } else {
                encode(pic.At(x, y), u);
            }
            units.push_back(u);
        }
    }
    // A header with the top bit set repeats one unit (low 7 bits + 1) times; clear, it is followed
    // by that many units. A raw packet ends before two equal units that can start a run: A B C C
    // gives 0x01 A B, then 0x81 C. Runs may cross rows, since units are one flat list.
    if (type == 9 || type == 10) {
        size_t i = 0;
        while (i < units.size()) {
            size_t run = 1;
            while (i + run < units.size() && run < 128 && units[i + run] == units[i]) ++run;
            if (run >= 2) {
                f.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                f.insert(f.end(), units[i].begin(), units[i].end());
            } else {
                size_t n = 1;
                while (i + n < units.size() && n < 128 &&
                       !(i + n + 1 < units.size() && units[i + n] == units[i + n + 1]))
                    ++n;
                f.push_back(static_cast<uint8_t>(n - 1));
                for (size_t k = 0; k < n; ++k)
                    f.insert(f.end(), units[i + k].begin(), units[i + k].end());
                run = n;
            }
            i += run;
        }
    } else {
        for (const Bytes& u : units) f.insert(f.end(), u.begin(), u.end());
    }
    // The footer: extension and developer offsets of 0, then the 17-character signature and its
    // terminating zero, 18 bytes.
    if (footer) {
        Put32(f, 0);
        Put32(f, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        f.insert(f.end(), sig, sig + 18);
    }
    return f;
}

namespace {

// Magic plus a zeroed 124-byte header. Offsets written 4 + n are header offsets; the pixel format
// starts at header offset 72 with its own size of 32.
Bytes DdsHeader(int width, int height, uint32_t flags, uint32_t pitch, uint32_t pfFlags,
                uint32_t fourCC, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    Bytes f = {'D', 'D', 'S', ' '};
    f.resize(4 + 124, 0);
    Set32(f, 4, 124);
    Set32(f, 8, flags);
    Set32(f, 12, static_cast<uint32_t>(height));
    Set32(f, 16, static_cast<uint32_t>(width));
    Set32(f, 20, pitch);
    Set32(f, 4 + 72, 32);
    Set32(f, 4 + 76, pfFlags);
    Set32(f, 4 + 80, fourCC);
    Set32(f, 4 + 84, static_cast<uint32_t>(bits));
    Set32(f, 4 + 88, r);
    Set32(f, 4 + 92, g);
    Set32(f, 4 + 96, b);
    Set32(f, 4 + 100, a);
    return f;
}

}  // namespace

// Rows are width * bits / 8 bytes plus pitchPad, all random, padding included; pixelsOut gets
// those exact bytes. Width 3 at 24 bits with pad 3 gives pitch 12. Flag 8 is added only when
// padding is present.
Bytes WriteDdsMasks(int width, int height, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                    uint32_t pfFlags, int pitchPad, uint32_t seed, Bytes* pixelsOut) {
    std::mt19937 rng(seed);
    const int pitch = width * bits / 8 + pitchPad;
    Bytes f = DdsHeader(width, height, 0x1007 | (pitchPad ? 8 : 0), static_cast<uint32_t>(pitch),
                        pfFlags, 0, bits, r, g, b, a);
    pixelsOut->clear();
    for (int i = 0; i < pitch * height; ++i) pixelsOut->push_back(static_cast<uint8_t>(rng()));
    f.insert(f.end(), pixelsOut->begin(), pixelsOut->end());
    return f;
}

// Writes no pitch and no masks; the data are width * height * bytesPerPixel random bytes,
// unpadded.
Bytes WriteDdsFourCC(int width, int height, uint32_t fourCC, int bytesPerPixel, uint32_t seed,
                     Bytes* pixelsOut) {
    std::mt19937 rng(seed);
    Bytes f = DdsHeader(width, height, 0x1007, 0, 4, fourCC, 0, 0, 0, 0, 0);
    pixelsOut->clear();
    for (int i = 0; i < width * height * bytesPerPixel; ++i)
        pixelsOut->push_back(static_cast<uint8_t>(rng()));
    f.insert(f.end(), pixelsOut->begin(), pixelsOut->end());
    return f;
}

Bytes WriteDxtDds(int width, int height, int n) {
    // Character codes little-endian, so n = 1 reads "DXT1" in the file.
    const uint32_t fourCC = 'D' | 'X' << 8 | 'T' << 16 | static_cast<uint32_t>('0' + n) << 24;
    // Blocks round each side up to 4: 5 x 5 needs 2 x 2 = 4 blocks, 32 bytes for DXT1 and 64 for
    // the others.
    const uint32_t blocks = static_cast<uint32_t>((width + 3) / 4) * ((height + 3) / 4);
    const uint32_t linearSize = blocks * (n == 1 ? 8 : 16);
    // Flags: caps, height, width, pixel format and the linear size in the pitch field.
    Bytes f = DdsHeader(width, height, 0x81007, linearSize, 4, fourCC, 0, 0, 0, 0, 0);
    f.resize(f.size() + linearSize, 0x5A);
    return f;
}

// A 16-byte header (tag, one channel width per byte, width, height), then B, G, R, A per pixel.
Bytes WriteBgra(int width, int height, bool sixteen, uint32_t seed, Picture* expected) {
    *expected = RandomPicture(width, height, seed, true);
    Bytes f = {'B', 'G', 'R', 'A'};
    Put32(f, sixteen ? 0x10101010u : 0x08080808u);
    Put32(f, static_cast<uint32_t>(width));
    Put32(f, static_cast<uint32_t>(height));
    std::mt19937 rng(seed + 1);
    for (uint32_t c : expected->argb) {
        for (uint8_t ch : {B(c), G(c), R(c), A(c)}) {
            // Sixteen-bit channels are little-endian; the low byte comes from a second generator
            // (seed + 1), so the expected picture depends only on the high byte.
            if (sixteen) f.push_back(static_cast<uint8_t>(rng()));  // low byte is dropped
            f.push_back(ch);
        }
    }
    return f;
}

// Depth 8 is read as palette indices whose entries hold blue, green, red in bytes 0 to 2, with
// alpha FF. Other formats gather bytesPerPixel bytes little-endian, then take each channel by mask
// and shift and widen it; an alpha width of 0 means FF. A 565 pixel 1F 00 gives blue 0xFF, red and
// green 0.
uint32_t DecodedArgb(const GraphImage& image, int x, int y) {
    const ColorFormat& f = image.format;
    const uint8_t* p = image.pixels + static_cast<size_t>(y) * image.pitch +
                       static_cast<size_t>(x) * f.bytesPerPixel;
    if (f.bitDepth == 8) {
        const uint8_t* e = f.palette[*p];
        return 0xFF000000u | static_cast<uint32_t>(e[2]) << 16 | static_cast<uint32_t>(e[1]) << 8 |
               e[0];
    }
    uint32_t v = 0;
    for (int i = 0; i < f.bytesPerPixel; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    const uint32_t a = f.alphaWidth ? Widen((v & f.alphaMask) >> f.alphaShift, f.alphaWidth) : 0xFF;
    return a << 24 | Widen((v & f.redMask) >> f.redShift, f.redWidth) << 16 |
           Widen((v & f.greenMask) >> f.greenShift, f.greenWidth) << 8 |
           Widen((v & f.blueMask) >> f.blueShift, f.blueWidth);
}

namespace {

// A BMP 8,192 pixels wide whose RLE data (8 or 4 bits a pixel) paint rows in runs until the file
// has 64 kB, and then end the picture, leaving the rest 0.
Bytes VastRleBmp(int bits, int height) {
    // 8,192 is 32 runs of 255 pixels plus a final run of 32, then an end of row: 68 bytes a row of
    // colour 0x11. At 8 bits the table ends at byte 1,078, and rows are added while the row and
    // end marker still fit, so 947 rows are painted.
    constexpr int kSide = 8192;
    constexpr size_t kFileBytes = 65536;
    const int entries = 1 << bits;
    const size_t dataStart = 14 + 40 + static_cast<size_t>(entries) * 4;
    Bytes f = {'B', 'M'};
    Put32(f, static_cast<uint32_t>(kFileBytes));
    Put32(f, 0);
    Put32(f, static_cast<uint32_t>(dataStart));
    Put32(f, 40);
    Put32(f, kSide);
    Put32(f, static_cast<uint32_t>(height));
    Put16(f, 1);
    Put16(f, static_cast<uint32_t>(bits));
    Put32(f, bits == 8 ? 1 : 2);  // BI_RLE8, BI_RLE4
    // Image size, both resolutions and both colour counts are left 0.
    for (int i = 0; i < 5; ++i) Put32(f, 0);
    // Entry 0 is black and every other entry is one colour, so any index painted shows.
    for (int i = 0; i < entries; ++i) Put32(f, i == 0 ? 0 : 0x00C08040u);
    Bytes row;
    for (int x = 0; x + 255 <= kSide; x += 255) row.insert(row.end(), {0xFF, 0x11});
    row.insert(row.end(), {static_cast<uint8_t>(kSide % 255), 0x11, 0x00, 0x00});
    while (f.size() + row.size() + 2 <= kFileBytes) f.insert(f.end(), row.begin(), row.end());
    f.insert(f.end(), {0x00, 0x01});
    f.resize(kFileBytes, 0);
    return f;
}

// A 32-bit RLE TGA of 4,095 x 4,095 (the most its reader takes) whose runs of 128 pixels fill
// 64 kB, a tenth of the picture: the rest of its data are not there.
Bytes VastRleTga() {
    // Type 10 (RLE true colour) with no colour map; 32 bits, descriptor 0x28 (top-down plus 8
    // alpha bits, as in WriteTga). Each 5-byte packet repeats one pixel 128 times: 13,103 packets
    // give 1,677,184 of the 16,769,025 pixels.
    constexpr int kSide = 4095;
    Bytes f = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(f, kSide);
    Put16(f, kSide);
    f.insert(f.end(), {32, 0x28});
    while (f.size() + 5 <= 65536) f.insert(f.end(), {0xFF, 0x20, 0x40, 0x60, 0xFF});
    return f;
}

// A DDS stating 16,384 x 16,384 pixels of 32 bits, with 64 kB of them.
Bytes VastDds() {
    Bytes pixels;
    // A valid 4 x 4 file whose height and width fields (file offsets 12 and 16) are restated as
    // 16,384, then filled with 0x7F or cut to 65,536 bytes; it states 1 GiB of pixels.
    Bytes f = WriteDdsMasks(4, 4, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x41, 0, 1, &pixels);
    Set32(f, 4 + 8, 16384);
    Set32(f, 4 + 12, 16384);
    f.resize(65536, 0x7F);
    return f;
}

}  // namespace

// Each file states a picture far beyond its bytes: the PNG holds 4,200 x 4,200 RGB, about 53 MB
// decoded, in a file of little data.
std::vector<CostlyPicture> CostlyPictureFiles() {
    // The JPEGs are made at 16 x 16 and state 8,192 x 8,192 in their frame header: a flat
    // picture of that size takes libjpeg a few hundred bytes either way, and the decoder reads
    // what the data lack as blocks of nothing. The arithmetic-coded one is in color, the
    // progressive one grey (its whole frame's coefficients are 128 MB).
    const auto vastJpeg = [](bool grey, bool progressive, bool arithmetic) {
        // Makes a 16 x 16 flat JPEG, restates its frame as 8,192 x 8,192 and pads it with a
        // comment to 65,536 bytes.
        return PaddedJpeg(
            WithJpegFrameSize(WriteFlatJpeg(16, 16, grey, progressive, arithmetic), 8192, 8192),
            65536);
    };
    // INT32_MAX scans means the 65,536-byte limit decides how many copies of the last scan are
    // added. Only the DDS has saidWhy false.
    return {
        {"picture-jpeg-arithmetic-8192x8192.jpg", vastJpeg(false, false, true), true},
        {"picture-jpeg-progressive-8192x8192.jpg", vastJpeg(true, true, false), true},
        {"picture-jpeg-progressive-2000x2000-many-scans.jpg",
         WithJpegScans(WriteFlatJpeg(2000, 2000, true, true, false), INT32_MAX, 65536), true},
        {"picture-png-4200x4200-one-color.png", WriteFlatPng(4200, 4200, 2), true},
        {"picture-bmp-rle8-8192x8000.bmp", VastRleBmp(8, 8000), true},
        {"picture-bmp-rle4-8192x8192.bmp", VastRleBmp(4, 8192), true},
        {"picture-tga-rle-4095x4095.tga", VastRleTga(), true},
        {"picture-dds-16384x16384.dds", VastDds(), false},
    };
}

}  // namespace tessra::testimg
