// The raw "BGRA" image, TGA and DDS decoders. Every size read from a file is bounded and every
// read checked before anything is allocated from it.
#include <cstring>
#include <string>

#include "engine/base/strings.h"
#include "engine/image/image_decode.h"
#include "engine/image/image_stream.h"

namespace tessra {

namespace {

void SetArgbFormat(ColorFormat* f) {
    BuildColorFormatFromMasks(f, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
}

bool SideOk(int64_t v, int64_t max) {
    return v > 0 && v <= max;
}

}  // namespace

bool HasBgraSignature(const uint8_t* head, size_t size) {
    return size >= 4 && std::memcmp(head, "BGRA", 4) == 0;
}

int DecodeBgraImage(StreamIo* stream, GraphImage* image) {
    PictureCost cost(StreamRemaining(stream));
    uint8_t h[16];
    if (!StreamReadExact(stream, h, 16) || !HasBgraSignature(h, sizeof h)) return -1;
    const uint32_t code = ReadLe32(h + 4);
    const auto width = static_cast<int32_t>(ReadLe32(h + 8));
    const auto height = static_cast<int32_t>(ReadLe32(h + 12));
    if (code != kBgraCode8 && code != kBgraCode16) return -1;
    if (!SideOk(width, kGraphImageMaxSide) || !SideOk(height, kGraphImageMaxSide)) return -1;
    const size_t sourcePixel = code == kBgraCode8 ? 4 : 8;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int64_t remaining = StreamRemaining(stream);
    if (remaining < 0 || static_cast<uint64_t>(remaining) < pixels * sourcePixel) return -1;
    if (!cost.FitsWithCopy(pixels * 4, width, height) || !cost.Take(pixels * 4) ||
        !cost.TakePixels(width, 1, 8)) {
        return -1;
    }

    TaggedBuffer out(pixels * 4);
    if (out.get() == nullptr) return -1;
    if (code == kBgraCode8) {
        if (!StreamReadExact(stream, out.get(), pixels * 4)) return -1;
    } else {
        TaggedBuffer row(static_cast<size_t>(width) * 8);
        if (row.get() == nullptr) return -1;
        for (int32_t y = 0; y < height; ++y) {
            if (!StreamReadExact(stream, row.get(), static_cast<size_t>(width) * 8)) return -1;
            uint8_t* d = out.get() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
            for (int32_t x = 0; x < width; ++x) {
                // Each 16-bit channel keeps its high byte.
                for (int c = 0; c < 4; ++c) d[x * 4 + c] = row.get()[x * 8 + c * 2 + 1];
            }
        }
    }
    std::memset(image, 0, sizeof *image);
    SetArgbFormat(&image->format);
    image->width = width;
    image->height = height;
    image->pitch = width * 4;
    image->pixels = out.release();
    return 0;
}

namespace {

constexpr const char* kTgaReads =
    "color-mapped and true-color TGAs of 16, 24 or 32-bit colors, placed at 0, 0";

}  // namespace

bool HasTgaFooter(const uint8_t footer[kTgaFooterBytes]) {
    return std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0;
}

bool HasTgaHeader(const uint8_t* head, size_t size) {
    if (size < 18) return false;
    const uint8_t mapType = head[1];
    const uint8_t type = head[2];
    // Color-mapped, true-color or grey, plain or run-length: the kinds of image data there are.
    if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
    if (mapType > 1 || ((type == 1 || type == 9) && mapType != 1)) return false;
    // Without a map its five description bytes are zero; with one its entries have a real size.
    const uint8_t mapEntryBits = head[7];
    if (mapType == 0 && (head[3] | head[4] | head[5] | head[6] | mapEntryBits) != 0) return false;
    if (mapType == 1 && mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 &&
        mapEntryBits != 32) {
        return false;
    }
    const uint8_t pixelBits = head[16];
    if (pixelBits != 8 && pixelBits != 15 && pixelBits != 16 && pixelBits != 24 &&
        pixelBits != 32) {
        return false;
    }
    return (head[17] & 0xC0) == 0;  // the descriptor's top two bits are always clear
}

int DecodeTgaImage(StreamIo* stream, GraphImage* image) {
    const int64_t fileSize = StreamRemaining(stream);
    if (fileSize < 18) return -1;
    bool footer = false;
    if (fileSize >= 26 + 18) {
        uint8_t f[kTgaFooterBytes];
        if (StreamSeekTo(stream, fileSize - 26) && StreamReadExact(stream, f, 26)) {
            footer = HasTgaFooter(f) && ReadLe32(f) == 0;
        }
    }
    uint8_t h[18];
    if (!StreamSeekTo(stream, 0) || !StreamReadExact(stream, h, 18)) return -1;
    const uint8_t idLength = h[0];
    const uint8_t mapType = h[1];
    const uint8_t type = h[2];
    const uint16_t mapFirst = ReadLe16(h + 3);
    const uint16_t mapLength = ReadLe16(h + 5);
    const uint8_t mapEntryBits = h[7];
    const uint16_t xOrigin = ReadLe16(h + 8);
    const uint16_t yOrigin = ReadLe16(h + 10);
    const int32_t width = ReadLe16(h + 12);
    const int32_t height = ReadLe16(h + 14);
    const uint8_t pixelBits = h[16];
    const uint8_t descriptor = h[17];

    const bool mapped = type == 1 || type == 9;
    // A whole header of a kind the reader does not take says so: the TGA has no magic, and only
    // a header whose every field is one a TGA writer puts there is taken for one.
    const bool tga = HasTgaHeader(h, sizeof h);
    const auto refuse = [tga](const std::string& kind) {
        if (tga) NotePictureKind(kind, kTgaReads);
        return -1;
    };
    if (type == 3 || type == 11) return refuse("a grey TGA");
    if (!mapped && type != 2 && type != 10) return -1;
    if (xOrigin != 0 || yOrigin != 0) {
        return refuse("a TGA placed at " + std::to_string(xOrigin) + ", " +
                      std::to_string(yOrigin));
    }
    if (!SideOk(width, 4095) || !SideOk(height, 4095)) return -1;
    const int depth = mapped ? mapEntryBits : pixelBits;
    if (depth != 16 && depth != 24 && depth != 32)
        return refuse("a TGA of " + std::to_string(depth) + "-bit colors");
    // Indices are one or two bytes, as the pixel depth says.
    if (mapped && pixelBits != 8 && pixelBits != 16) return -1;
    const int bytes = depth / 8;
    const int sourceBytes = mapped ? pixelBits / 8 : bytes;

    if (!StreamSeekTo(stream, 18 + idLength)) return -1;
    // A color map is read into 256 entries; entries past the table are skipped, and indices
    // past it give black. A map in a true-color image is skipped.
    uint8_t map[256 * 4] = {};
    if (mapType == 1 && mapLength > 0) {
        const int entryBytes = (mapEntryBits + 7) / 8;
        if (entryBytes == 0) return -1;
        const size_t mapBytes = static_cast<size_t>(mapLength) * static_cast<size_t>(entryBytes);
        TaggedBuffer raw(mapBytes);
        if (raw.get() == nullptr || !StreamReadExact(stream, raw.get(), mapBytes)) return -1;
        if (mapped) {
            if (entryBytes != bytes) return -1;
            for (int i = 0; i < mapLength; ++i) {
                const int index = mapFirst + i;
                if (index >= 256) break;
                std::memcpy(map + index * bytes, raw.get() + i * entryBytes,
                            static_cast<size_t>(bytes));
            }
        }
    } else if (mapped) {
        return -1;
    }

    // Each buffer below is counted as it is taken and given back as it goes: the pixels in file
    // order, the run-length data, the colors looked up from a map and the rows turned upright.
    PictureCost cost(fileSize);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!cost.FitsWithCopy(count * static_cast<size_t>(bytes), width, height) ||
        !cost.TakePixels(width, height, sourceBytes)) {
        return -1;
    }
    TaggedBuffer indices(count * static_cast<size_t>(sourceBytes));
    if (indices.get() == nullptr) return -1;
    if (type == 9 || type == 10) {
        const int64_t here = stream->Tell(stream->handle);
        const int64_t end = fileSize - (footer ? 26 : 0);
        if (here < 0 || end < here) return -1;
        const auto packedSize = static_cast<size_t>(end - here);
        if (!cost.Take(packedSize)) return -1;
        TaggedBuffer packed(packedSize);
        if (packed.get() == nullptr || !StreamReadExact(stream, packed.get(), packedSize))
            return -1;
        size_t pos = 0, done = 0;
        uint8_t* out = indices.get();
        while (done < count) {
            if (pos >= packedSize) return -1;  // the data end before the picture does
            const uint8_t b = packed.get()[pos++];
            size_t n = (b & 0x7Fu) + 1;
            if (n > count - done) n = count - done;  // a packet past the picture is cut there
            if (b & 0x80) {
                if (packedSize - pos < static_cast<size_t>(sourceBytes)) return -1;
                for (size_t i = 0; i < n; ++i) {
                    std::memcpy(out + (done + i) * sourceBytes, packed.get() + pos,
                                static_cast<size_t>(sourceBytes));
                }
                pos += static_cast<size_t>(sourceBytes);
            } else {
                const size_t want = n * static_cast<size_t>(sourceBytes);
                if (packedSize - pos < want) return -1;
                std::memcpy(out + done * sourceBytes, packed.get() + pos, want);
                pos += want;
            }
            done += n;
        }
        cost.Give(packedSize);
    } else if (!StreamReadExact(stream, indices.get(), count * static_cast<size_t>(sourceBytes))) {
        return -1;
    }

    TaggedBuffer pixels;
    if (mapped) {
        if (!cost.TakePixels(width, height, bytes)) return -1;
        TaggedBuffer expanded(count * static_cast<size_t>(bytes));
        if (expanded.get() == nullptr) return -1;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t index =
                sourceBytes == 1 ? indices.get()[i] : ReadLe16(indices.get() + i * 2);
            if (index < 256) {
                std::memcpy(expanded.get() + i * bytes, map + index * bytes,
                            static_cast<size_t>(bytes));
            } else {
                std::memset(expanded.get() + i * bytes, 0, static_cast<size_t>(bytes));
            }
        }
        pixels.swap(expanded);
        indices.reset();
        cost.Give(count * static_cast<size_t>(sourceBytes));
    } else {
        pixels.swap(indices);
    }

    const bool bottomUp = (descriptor & 0x20) == 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    const size_t pitch = static_cast<size_t>(width) * static_cast<size_t>(bytes);
    if (bottomUp || rightToLeft) {
        if (!cost.TakePixels(width, height, bytes)) return -1;
        TaggedBuffer flipped(pitch * static_cast<size_t>(height));
        if (flipped.get() == nullptr) return -1;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s =
                pixels.get() + static_cast<size_t>(bottomUp ? height - 1 - y : y) * pitch;
            uint8_t* d = flipped.get() + static_cast<size_t>(y) * pitch;
            if (!rightToLeft) {
                std::memcpy(d, s, pitch);
                continue;
            }
            for (int32_t x = 0; x < width; ++x) {
                std::memcpy(d + static_cast<size_t>(x) * bytes,
                            s + static_cast<size_t>(width - 1 - x) * bytes,
                            static_cast<size_t>(bytes));
            }
        }
        pixels.swap(flipped);
    }

    std::memset(image, 0, sizeof *image);
    if (depth == 16) {
        BuildColorFormatFromMasks(&image->format, 16, 0x7C00, 0x3E0, 0x1F, 0);
    } else if (depth == 24) {
        SetRgb24Format(&image->format);
    } else {
        SetArgbFormat(&image->format);
    }
    image->width = width;
    image->height = height;
    image->pitch = static_cast<int32_t>(pitch);
    image->pixels = pixels.release();
    return 0;
}

namespace {

struct DdsFormatRow {
    uint32_t format, bits, red, green, blue, alpha;
};

const DdsFormatRow DdsFormatTable[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {0xFFFFFFFF, 0, 0, 0, 0, 0},
};

// An 8-bit pixel of packed channels would be taken for a palette index everywhere else, so
// it becomes one: palette entry i is the color of value i.
void PaletteFromPackedBytes(ColorFormat* f) {
    const ColorFormat packed = *f;
    SetPaletteXrgbFormat(f);
    for (uint32_t i = 0; i < 256; ++i) {
        auto widen = [](uint32_t v, int width) -> uint8_t {
            if (width == 0) return 0;
            // A header may claim a channel wider than the byte: its top eight bits serve.
            if (width >= 8) return static_cast<uint8_t>(v >> (width - 8));
            uint32_t out = v << (8 - width);
            for (int have = width; have < 8; have *= 2) out |= out >> have;
            return static_cast<uint8_t>(out);
        };
        f->palette[i][2] = widen(((i & packed.redMask) >> packed.redShift), packed.redWidth);
        f->palette[i][1] = widen(((i & packed.greenMask) >> packed.greenShift), packed.greenWidth);
        f->palette[i][0] = widen(((i & packed.blueMask) >> packed.blueShift), packed.blueWidth);
        f->palette[i][3] = 0;
    }
}

constexpr uint32_t kFourCcDx10 = 0x30315844;  // "DX10"
constexpr const char* kDdsReads = "DDS of uncompressed RGB pixels";

const DdsFormatRow* FindDdsFormat(uint32_t format) {
    const DdsFormatRow* row = DdsFormatTable;
    while (row->format != 0xFFFFFFFF && row->format != format) ++row;
    return row->format == 0xFFFFFFFF ? nullptr : row;
}

// What a DDS the reader does not take is, by its pixel format: block-compressed and other
// formats named by a FourCC, the extended header, pixels that are no RGB. "" where the header
// names no such kind (a damaged one).
std::string DdsKind(uint32_t pfFlags, uint32_t fourCC) {
    if (fourCC == kFourCcDx10) return "a DDS with a DX10 header";
    if (pfFlags & plat::DDPF_FOURCC) {
        if (FindDdsFormat(fourCC) != nullptr) return "";
        const char code[5] = {static_cast<char>(fourCC), static_cast<char>(fourCC >> 8),
                              static_cast<char>(fourCC >> 16), static_cast<char>(fourCC >> 24),
                              '\0'};
        if (std::memcmp(code, "DXT", 3) == 0 && code[3] >= '1' && code[3] <= '5')
            return std::string("a DDS of ") + code + " blocks";
        bool named = true;
        for (int i = 0; i < 4; ++i) {
            const char c = code[i];
            named = named && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                              (c >= 'a' && c <= 'z') || c == ' ');
        }
        if (named) return std::string("a DDS in the ") + code + " format";
        // Format 0 is no format at all.
        return fourCC != 0 && fourCC < 256 ? "a DDS of Direct3D format " + std::to_string(fourCC)
                                           : "";
    }
    if (pfFlags & plat::DDPF_RGB) return "";
    if (pfFlags & plat::DDPF_LUMINANCE) return "a DDS of luminance (grey) pixels";
    if (pfFlags & (plat::DDPF_BUMPDUDV | plat::DDPF_BUMPLUMINANCE))
        return "a DDS of bump-map pixels";
    if (pfFlags & plat::DDPF_ALPHA) return "a DDS of alpha-only pixels";
    return "";
}

// Refuses the DDS, saying its kind where its header names one.
int RefuseDds(uint32_t pfFlags, uint32_t fourCC) {
    const std::string kind = DdsKind(pfFlags, fourCC);
    if (!kind.empty()) NotePictureKind(kind, kDdsReads);
    return -1;
}

}  // namespace

bool HasDdsSignature(const uint8_t* head, size_t size) {
    return size >= 4 && std::memcmp(head, "DDS ", 4) == 0;
}

int DecodeDdsImage(StreamIo* stream, GraphImage* image) {
    PictureCost cost(StreamRemaining(stream));
    uint8_t magic[4];
    if (!StreamReadExact(stream, magic, 4) || !HasDdsSignature(magic, sizeof magic)) return -1;
    uint8_t h[124];
    if (!StreamReadExact(stream, h, 124) || ReadLe32(h) != 124) return -1;
    const uint32_t flags = ReadLe32(h + 4);
    const auto height = static_cast<int32_t>(ReadLe32(h + 8));
    const auto width = static_cast<int32_t>(ReadLe32(h + 12));
    const uint32_t pitchField = ReadLe32(h + 16);
    const uint32_t pfFlags = ReadLe32(h + 76);
    const uint32_t fourCC = ReadLe32(h + 80);
    if (!SideOk(width, kGraphImageMaxSide) || !SideOk(height, kGraphImageMaxSide)) return -1;
    // "DX10" announces a 20-byte extra header before the pixels, whatever the other flags say;
    // read as plain RGB the picture would shift. Such files are not ours to read.
    if (fourCC == kFourCcDx10) return RefuseDds(pfFlags, fourCC);

    ColorFormat format{};
    if (pfFlags & plat::DDPF_RGB) {
        const uint32_t bits = ReadLe32(h + 84);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return -1;
        BuildColorFormatFromMasks(&format, static_cast<int32_t>(bits), ReadLe32(h + 88),
                                  ReadLe32(h + 92), ReadLe32(h + 96), ReadLe32(h + 100));
    } else if (const DdsFormatRow* row =
                   pfFlags == plat::DDPF_FOURCC ? FindDdsFormat(fourCC) : nullptr) {
        BuildColorFormatFromMasks(&format, static_cast<int32_t>(row->bits), row->red, row->green,
                                  row->blue, row->alpha);
    } else {
        // Compressed formats among them: the reader takes none.
        return RefuseDds(pfFlags, fourCC);
    }
    const int64_t rowBytes = static_cast<int64_t>(format.bytesPerPixel) * width;
    const int64_t pitch = (flags & 0x8) ? static_cast<int64_t>(pitchField) : rowBytes;
    if (pitch < rowBytes || pitch > INT32_MAX) return -1;
    const int64_t size = pitch * height;
    const int64_t remaining = StreamRemaining(stream);
    if (remaining < size || !cost.FitsWithCopy(static_cast<uint64_t>(size), width, height) ||
        !cost.Take(static_cast<uint64_t>(size))) {
        return -1;
    }
    TaggedBuffer out(static_cast<size_t>(size));
    if (out.get() == nullptr || !StreamReadExact(stream, out.get(), static_cast<size_t>(size)))
        return -1;

    if (format.bitDepth == 8) PaletteFromPackedBytes(&format);
    std::memset(image, 0, sizeof *image);
    image->format = format;
    image->width = width;
    image->height = height;
    image->pitch = static_cast<int32_t>(pitch);
    image->pixels = out.release();
    return 0;
}

}  // namespace tessra
