// An icon's image file, read through the regular-file door and looked at before SDL decodes it:
// SDL's own loader would open whatever the name is (and wait for ever on a named pipe), and would
// make a picture of whatever size the header states, from a file of a few bytes.
#include <SDL.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/file.h"
#include "platform/win/internal.h"

namespace plat::detail {
namespace {

uint32_t Word32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t Word16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Why the bytes are no icon SDL may be given; empty when they are one.
std::string CheckIconHeader(const std::vector<uint8_t>& bytes) {
    constexpr size_t kFileHeader = 14;
    if (bytes.size() < kFileHeader + 12 || bytes[0] != 'B' || bytes[1] != 'M')
        return "not a BMP picture";
    const uint8_t* info = bytes.data() + kFileHeader;
    const uint32_t infoSize = Word32(info);
    int64_t width, height;
    uint32_t bits, compression = 0;
    if (infoSize == 12) {
        width = Word16(info + 4);
        height = Word16(info + 6);
        bits = Word16(info + 10);
    } else if (infoSize >= 40 && bytes.size() >= kFileHeader + 40) {
        width = static_cast<int32_t>(Word32(info + 4));
        height = static_cast<int32_t>(Word32(info + 8));
        bits = Word16(info + 14);
        compression = Word32(info + 16);
    } else {
        return "a BMP header cut short or of an unknown kind";
    }
    if (height < 0) height = -height;  // rows from the top
    if (width <= 0 || height <= 0 || width > kIconMaxSide || height > kIconMaxSide) {
        return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
               " (an icon is at most " + std::to_string(kIconMaxSide) + " a side)";
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "a BMP picture of " + std::to_string(bits) + " bits a pixel";
    // Uncompressed rows (plain or with colour masks) must all be in the file; run-length rows
    // can be shorter, and the sides above bound what they make.
    if (compression == 0 || compression == 3 || compression == 6) {
        const uint32_t offset = Word32(bytes.data() + 10);
        const uint64_t rowBytes = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
        if (static_cast<uint64_t>(offset) + rowBytes * static_cast<uint64_t>(height) > bytes.size())
            return "a BMP picture cut short";
    } else if (compression != 1 && compression != 2) {
        return "a BMP picture of compression " + std::to_string(compression);
    }
    return {};
}

}  // namespace

IconFileResult ReadIconFile(const std::string& path, SDL_Surface** surface) {
    *surface = nullptr;
    // At four bytes a pixel, with room for the headers and a palette.
    constexpr size_t kMostBytes = static_cast<size_t>(kIconMaxSide) * kIconMaxSide * 4 + 4096;
    std::vector<uint8_t> bytes;
    const int error = ReadRegularFile(path, kMostBytes, &bytes);
    if (error == ENOENT || error == ENOTDIR) return {false, {}};
    std::string failure;
    if (error == EFBIG)
        failure = "larger than an icon's " + std::to_string(kMostBytes) + " bytes";
    else if (error != 0)
        failure = FileErrorText(error);
    if (failure.empty()) failure = CheckIconHeader(bytes);
    if (!failure.empty()) return {true, failure};
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    *surface = rw != nullptr ? SDL_LoadBMP_RW(rw, 1) : nullptr;
    if (*surface == nullptr)
        return {true, std::string("not a picture SDL reads: ") + SDL_GetError()};
    return {true, {}};
}

}  // namespace plat::detail
