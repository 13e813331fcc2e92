// BMP: uncompressed 4, 8 and 24 bits and RLE8/RLE4 decoded here; every other form (1, 16 and
// 32 bits, bit fields) is drawn into a 24-bit DIB section and copied out.
#include <cstring>

#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/base/strings.h"
#include "engine/image/image_decode.h"
#include "engine/image/image_stream.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// The information header of the older form: size, 16-bit width and height, planes, bits.
constexpr uint32_t kCoreHeaderSize = 12;
constexpr const char* kBmpReads = "BMPs of 1 to 32 bits, plain, RLE or of bit fields";

struct BmpInfo {
    int32_t width;
    int32_t height;  // as in the file: positive means bottom-up rows
    int32_t rows;
    uint16_t bitCount;
    uint32_t compression;
    int64_t stride;  // source row bytes
};

// Row of the output (top-down) that the r-th row in file order lands on.
inline int32_t OutputRow(const BmpInfo& b, int32_t fileRow) {
    return b.height > 0 ? b.rows - 1 - fileRow : fileRow;
}

// RLE8 (nibbles false) or RLE4 (nibbles true) into a zeroed buffer of one byte a pixel. Every
// write is clipped to the picture; data that ends inside a packet fails.
bool DecodeRle(const BmpInfo& b, const uint8_t* data, size_t size, uint8_t* out, int32_t pitch,
               bool nibbles) {
    size_t pos = 0;
    int32_t x = 0;
    int32_t row = 0;  // in file order
    auto put = [&](uint8_t v) {
        if (x >= 0 && x < b.width && row >= 0 && row < b.rows) {
            out[static_cast<int64_t>(OutputRow(b, row)) * pitch + x] = v;
        }
        ++x;
    };
    while (row < b.rows) {
        if (size - pos < 2) return pos == size;  // a picture may end without its end code
        const uint8_t n = data[pos];
        const uint8_t v = data[pos + 1];
        pos += 2;
        if (n > 0) {
            for (int i = 0; i < n && x < b.width; ++i) {
                put(nibbles ? ((i & 1) ? (v & 0x0F) : (v >> 4)) : v);
            }
            continue;
        }
        switch (v) {
            case 0:
                x = 0;
                ++row;
                break;
            case 1:
                return true;
            case 2: {
                if (size - pos < 2) return false;
                x += data[pos];
                row += data[pos + 1];
                pos += 2;
                break;
            }
            default: {
                const size_t bytes = nibbles ? (v + 1u) / 2u : v;
                const size_t padded = (bytes + 1u) & ~size_t{1};
                if (size - pos < bytes) return false;
                for (int i = 0; i < v; ++i) {
                    const uint8_t byte = data[pos + (nibbles ? i / 2 : i)];
                    put(nibbles ? ((i & 1) ? (byte & 0x0F) : (byte >> 4)) : byte);
                }
                pos += padded <= size - pos ? padded : size - pos;
                break;
            }
        }
    }
    return true;
}

void StorePalette(GraphImage* image, const uint8_t* palette, int entries) {
    std::memset(image->format.palette, 0, sizeof image->format.palette);
    for (int i = 0; i < entries; ++i) {
        std::memcpy(image->format.palette[i], palette + 4 * i, 3);
        image->format.palette[i][3] = 0;
    }
}

}  // namespace

bool HasBmpSignature(const uint8_t* head, size_t size) {
    return size >= 2 && head[0] == 'B' && head[1] == 'M';
}

int DecodeBmpImage(StreamIo* stream, GraphImage* image) {
    if (stream->Seek(stream->handle, 0, kSeekSet) != 0) return -1;
    const int64_t fileSize = StreamRemaining(stream);
    uint8_t fileHeader[14];
    if (fileSize < 14 + kCoreHeaderSize || !StreamReadExact(stream, fileHeader, 14)) return -1;
    if (!HasBmpSignature(fileHeader, sizeof fileHeader)) return -1;
    const uint32_t pixelOffset = ReadLe32(fileHeader + 10);

    // The information header, in the 40-byte form every path below reads.
    plat::BitmapInfoHeader info{};
    uint8_t head[40];
    if (!StreamReadExact(stream, head, 4)) return -1;
    const uint32_t infoSize = ReadLe32(head);
    const bool core = infoSize == kCoreHeaderSize;
    if (!StreamReadExact(stream, head + 4, core ? kCoreHeaderSize - 4 : 36)) return -1;
    if (core) {
        // The older header (OS/2 1.x, Windows 2): unsigned 16-bit sides, rows always bottom-up,
        // no compression, a color table of 3-byte entries. Read as GDI reads it, as the 40-byte
        // header it stands for.
        info.width = ReadLe16(head + 4);
        info.height = ReadLe16(head + 6);
        info.planes = ReadLe16(head + 8);
        info.bitCount = ReadLe16(head + 10);
        info.compression = plat::BI_RGB;
        if (info.bitCount != 1 && info.bitCount != 4 && info.bitCount != 8 && info.bitCount != 24)
            return -1;
    } else {
        std::memcpy(&info, head, sizeof info);
    }
    info.size = 40;
    BmpInfo b{};
    b.width = info.width;
    b.height = info.height;
    b.bitCount = info.bitCount;
    b.compression = info.compression;
    // Sizes that are zero, negative or large enough to overflow the buffers are refused.
    const int64_t rows64 = b.height < 0 ? -static_cast<int64_t>(b.height) : b.height;
    if ((!core && (infoSize < 40 || infoSize > 124)) || b.width <= 0 ||
        b.width > kGraphImageMaxSide || rows64 == 0 || rows64 > kGraphImageMaxSide) {
        return -1;
    }
    // A whole JPEG or PNG may stand in for the pixels, for printers; GDI draws neither on screen.
    if (b.bitCount == 0 && (b.compression == plat::BI_JPEG || b.compression == plat::BI_PNG)) {
        NotePictureKind(
            b.compression == plat::BI_JPEG ? "a BMP holding a JPEG" : "a BMP holding a PNG",
            kBmpReads);
        return -1;
    }
    if (b.bitCount != 1 && b.bitCount != 4 && b.bitCount != 8 && b.bitCount != 16 &&
        b.bitCount != 24 && b.bitCount != 32) {
        return -1;
    }
    b.rows = static_cast<int32_t>(rows64);
    b.stride = ((static_cast<int64_t>(b.bitCount) * b.width + 7) / 8 + 3) / 4 * 4;

    // The palette (or the three masks) follow the information header; only the entries that
    // lie before the pixels are read, and a palette never has more than 2^bits of them.
    const int64_t tableStart = 14 + static_cast<int64_t>(infoSize);
    const int64_t tableRoom = static_cast<int64_t>(pixelOffset) - tableStart;
    uint8_t palette[256 * 4] = {};
    int paletteEntries = 0;
    uint32_t masks[3] = {0, 0, 0};
    if (!StreamSeekTo(stream, tableStart)) return -1;
    if (b.bitCount <= 8) {
        const int64_t entryBytes = core ? 3 : 4;
        const int64_t wanted = int64_t{1} << b.bitCount;
        paletteEntries = static_cast<int>(tableRoom <= 0                    ? 0
                                          : tableRoom / entryBytes < wanted ? tableRoom / entryBytes
                                                                            : wanted);
        const size_t got =
            StreamReadSome(stream, palette, static_cast<size_t>(paletteEntries * entryBytes));
        paletteEntries = static_cast<int>(got / static_cast<size_t>(entryBytes));
        if (core) {
            // Blue, green, red entries spread to four bytes each, from the last down.
            for (int i = paletteEntries - 1; i >= 0; --i) {
                std::memmove(palette + 4 * i, palette + 3 * i, 3);
                palette[4 * i + 3] = 0;
            }
        }
    } else if (b.compression == plat::BI_BITFIELDS) {
        uint8_t m[12];
        if (infoSize >= 52) {  // newer headers keep the masks inside
            if (!StreamSeekTo(stream, 14 + 40) || !StreamReadExact(stream, m, 12)) return -1;
        } else if (!StreamReadExact(stream, m, 12)) {
            return -1;
        }
        masks[0] = ReadLe32(m);
        masks[1] = ReadLe32(m + 4);
        masks[2] = ReadLe32(m + 8);
    }

    if (pixelOffset >= static_cast<uint64_t>(fileSize) || !StreamSeekTo(stream, pixelOffset))
        return -1;
    const auto dataSize = static_cast<size_t>(fileSize - pixelOffset);
    // The file's pixel data are held while the picture is made of them.
    PictureCost cost(fileSize);
    if (!cost.Take(dataSize)) return -1;
    TaggedBuffer data(dataSize);
    if (data.get() == nullptr || !StreamReadExact(stream, data.get(), dataSize)) return -1;

    const size_t needed = static_cast<size_t>(b.stride) * static_cast<size_t>(b.rows);
    std::memset(image, 0, sizeof *image);
    image->width = b.width;
    image->height = b.rows;

    if ((b.compression == plat::BI_RLE8 && b.bitCount == 8) ||
        (b.compression == plat::BI_RLE4 && b.bitCount == 4)) {
        // A few bytes of runs, deltas or an early end may state any picture: its pixels are
        // held to what the file may cost before any is written.
        const bool nibbles = b.bitCount == 4;
        const int32_t pitch = nibbles ? (b.width + 3) & ~3 : static_cast<int32_t>(b.stride);
        const uint64_t outBytes = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(b.rows);
        if (!cost.FitsWithCopy(outBytes, b.width, b.rows) || !cost.Take(outBytes)) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        TaggedBuffer out(static_cast<size_t>(pitch) * static_cast<size_t>(b.rows), true);
        if (out.get() == nullptr ||
            !DecodeRle(b, data.get(), dataSize, out.get(), pitch, nibbles)) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        SetPaletteXrgbFormat(&image->format);
        StorePalette(image, palette, paletteEntries);
        image->pitch = pitch;
        image->pixels = out.release();
        return 0;
    }

    if (b.compression == plat::BI_RGB && (b.bitCount == 4 || b.bitCount == 8 || b.bitCount == 24)) {
        if (dataSize < needed) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        const int32_t pitch = b.bitCount == 4 ? (b.width + 3) & ~3 : static_cast<int32_t>(b.stride);
        const uint64_t outBytes = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(b.rows);
        if (!cost.FitsWithCopy(outBytes, b.width, b.rows) || !cost.Take(outBytes)) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        TaggedBuffer out(static_cast<size_t>(pitch) * static_cast<size_t>(b.rows));
        if (out.get() == nullptr) {
            std::memset(image, 0, sizeof *image);
            return -1;
        }
        for (int32_t r = 0; r < b.rows; ++r) {
            const uint8_t* s = data.get() + static_cast<size_t>(r) * static_cast<size_t>(b.stride);
            uint8_t* d = out.get() + static_cast<int64_t>(OutputRow(b, r)) * pitch;
            if (b.bitCount == 4) {
                for (int32_t x = 0; x < b.width; ++x)
                    d[x] = (x & 1) ? (s[x / 2] & 0x0F) : (s[x / 2] >> 4);
                for (int32_t x = b.width; x < pitch; ++x) d[x] = 0;
            } else {
                std::memcpy(d, s, static_cast<size_t>(pitch));
            }
        }
        if (b.bitCount == 24) {
            SetRgb24Format(&image->format);
        } else {
            SetPaletteXrgbFormat(&image->format);
            StorePalette(image, palette, paletteEntries);
        }
        image->pitch = pitch;
        image->pixels = out.release();
        return 0;
    }

    // The rest goes through a 24-bit top-down DIB section. Its pixels are stored whole, so a
    // file shorter than its stated rows is refused before the section is made for them.
    // The section and the picture copied out of it, each of 24-bit rows.
    const uint64_t rgbBytes = static_cast<uint64_t>((int64_t{3} * b.width + 3) & ~int64_t{3}) *
                              static_cast<uint64_t>(b.rows);
    if (dataSize < needed || !cost.FitsWithCopy(rgbBytes, b.width, b.rows) ||
        !cost.Take(2 * rgbBytes)) {
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    plat::BitmapInfo source{};
    source.header = info;
    if (b.bitCount <= 8) {
        std::memcpy(source.colors, palette, static_cast<size_t>(paletteEntries) * 4);
    } else if (b.compression == plat::BI_BITFIELDS) {
        plat::SetDibMasks(&source, masks[0], masks[1], masks[2]);
    }
    plat::BitmapInfo target{};
    target.header.size = 40;
    target.header.width = b.width;
    target.header.height = -b.rows;
    target.header.planes = 1;
    target.header.bitCount = 24;
    target.header.compression = plat::BI_RGB;
    plat::DibSection* section = plat::CreateDIBSection(&target);
    if (section == nullptr) {
        std::memset(image, 0, sizeof *image);
        return AppendLog("ＤＩＢの作成に失敗しました3\n"_sjis);
    }
    if (plat::SetDIBitsToDevice(section, &source, data.get(), dataSize) != b.rows) {
        plat::DeleteObject(section);
        std::memset(image, 0, sizeof *image);
        return -1;
    }
    const int32_t pitch = (section->stride + 3) / 4 * 4;
    TaggedBuffer out(static_cast<size_t>(pitch) * static_cast<size_t>(b.rows));
    if (out.get() == nullptr) {
        plat::DeleteObject(section);
        std::memset(image, 0, sizeof *image);
        return AppendLog(
            "２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n"_sjis);
    }
    std::memcpy(out.get(), section->bits, static_cast<size_t>(pitch) * static_cast<size_t>(b.rows));
    plat::DeleteObject(section);
    SetRgb24Format(&image->format);
    image->pitch = pitch;
    image->pixels = out.release();
    return 0;
}

}  // namespace tessra
