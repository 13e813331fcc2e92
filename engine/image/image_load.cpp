// The loader chain, what a file's first bytes name, loading a file or memory block into a
// GraphImage with its alpha companion, and passing images through DIBs.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/file_access.h"
#include "engine/image/image_decode.h"
#include "engine/image/image_stream.h"

namespace tessra {

namespace {

// Holds the last refusal reason as a NUL-terminated string. NotePictureRefusal cuts a longer
// reason to 255 characters through snprintf, and ClearPictureLoadFailure empties it by zeroing the
// first byte.
char g_pictureRefusal[256];

// Rounds a byte count up to whole megabytes. 1,048,577 bytes gives 1 from the shift plus 1 for the
// nonzero remainder, so 2. Exactly 2^20 bytes gives 1.
uint64_t MegabytesUp(uint64_t bytes) {
    return (bytes >> 20) + ((bytes & ((uint64_t{1} << 20) - 1)) != 0 ? 1 : 0);
}

}  // namespace

bool PictureCost::Take(uint64_t bytes) {
    // On refusal taken_ is left as it was. The total reported saturates at UINT64_MAX instead of
    // wrapping when taken_ + bytes would overflow.
    if (bytes > Left()) {
        Refuse(bytes > UINT64_MAX - taken_ ? UINT64_MAX : taken_ + bytes);
        return false;
    }
    taken_ += bytes;
    return true;
}

bool PictureCost::FitsWithCopy(uint64_t pictureBytes, int64_t width, int64_t height) const {
    const uint64_t copy = static_cast<uint64_t>(width < 0 ? 0 : width) *
                          static_cast<uint64_t>(height < 0 ? 0 : height) * kCopyBytesPerPixel;
    // Negative sides count as 0. The subtraction is reached only once pictureBytes <= bound_, so
    // it cannot wrap. This test looks at bound_ alone, not at taken_. For example, with a 100 MB
    // bound, a 40 MB picture plus a 1,920 x 1,080 copy at 4 bytes a pixel (8,294,400 bytes) fits.
    if (pictureBytes <= bound_ && copy <= bound_ - pictureBytes) return true;
    Refuse(pictureBytes + copy);
    return false;
}

void PictureCost::Refuse(uint64_t needed) const {
    // The bound is shown rounded down to whole MB, while the need is rounded up by MegabytesUp. So
    // a need of 100 MB and 1 byte reads as 101 MB. A need of 0 takes the wording with no figure.
    const std::string most = std::to_string(bound_ >> 20) + " MB a file of " +
                             std::to_string(fileBytes_) + " bytes may cost";
    NotePictureRefusal(needed == 0 ? "it would need more than the " + most
                                   : "it would need " + std::to_string(MegabytesUp(needed)) +
                                         " MB, more than the " + most);
}

void NotePictureRefusal(const std::string& why) {
    std::snprintf(g_pictureRefusal, sizeof g_pictureRefusal, "%s", why.c_str());
}

void NotePictureKind(const std::string& kind, const char* reads) {
    NotePictureRefusal("it is " + kind + ", a kind of picture the engine does not read (it reads " +
                       reads + ")");
}

void ClearPictureLoadFailure() {
    g_pictureRefusal[0] = '\0';
}

const char* GetPictureLoadFailure() {
    return g_pictureRefusal;
}

// Built-in readers in the order they are tried, ended by nullptr. The first reader that returns 0
// takes the stream, so an earlier entry wins any file that two readers would both accept.
const ImageLoaderFunc ImageLoaderTable[] = {DecodeBmpImage,  DecodeJpegImage, DecodePngImage,
                                            DecodeBgraImage, DecodeTgaImage,  DecodeDdsImage,
                                            nullptr};

UserImageLoaders& GetUserImageLoaders() {
    // A function-local static, zero-initialised on first use, so count starts at 0.
    static UserImageLoaders loaders{};
    return loaders;
}

int AddUserImageLoader(ImageLoaderFunc loader) {
    UserImageLoaders& u = GetUserImageLoaders();
    // Returns -1 for a null loader or once kMaxUserImageLoaders are held. There is no duplicate
    // check, so a loader added twice is tried twice.
    if (loader == nullptr || u.count >= kMaxUserImageLoaders) return -1;
    u.loaders[u.count++] = loader;
    return 0;
}

// User loaders are tried before the built-in table, each in the order it was added. Returns 0 at
// the first reader that accepts the stream, else -1.
int DecodeImageStream(StreamIo* stream, GraphImage* image) {
    const UserImageLoaders& u = GetUserImageLoaders();
    for (int32_t i = 0; i < u.count; ++i) {
        // Each reader starts from byte 0, because a reader that refused may have moved the
        // position.
        stream->Seek(stream->handle, 0, kSeekSet);
        if (u.loaders[i](stream, image) == 0) return 0;
    }
    for (const ImageLoaderFunc* l = ImageLoaderTable; *l != nullptr; ++l) {
        stream->Seek(stream->handle, 0, kSeekSet);
        if ((*l)(stream, image) == 0) return 0;
    }
    return -1;
}

// The head may be shorter than the buffer for a short stream; each check is given the count
// actually read. When no head matches, the stream can still be a TGA that is named only by the
// footer in its last kTgaFooterBytes bytes.
bool NamesBuiltInPicture(StreamIo* stream) {
    uint8_t head[kPictureHeadBytes] = {};
    if (!StreamSeekTo(stream, 0)) return false;
    const size_t size = StreamReadSome(stream, head, sizeof head);
    if (HasBmpSignature(head, size) || HasJpegSignature(head, size) ||
        HasPngSignature(head, size) || HasBgraSignature(head, size) ||
        HasDdsSignature(head, size) || HasTgaHeader(head, size)) {
        return true;
    }
    const int64_t rest = StreamRemaining(stream);
    if (rest < 0) return false;
    // After the head read the position is `size`, so the bytes remaining plus `size` give the
    // whole length.
    const int64_t length = rest + static_cast<int64_t>(size);
    uint8_t footer[kTgaFooterBytes];
    return length >= static_cast<int64_t>(kTgaFooterBytes) &&
           StreamSeekTo(stream, length - static_cast<int64_t>(kTgaFooterBytes)) &&
           StreamReadExact(stream, footer, sizeof footer) && HasTgaFooter(footer);
}

int LoadImageToGraphImage(const char* fileName, const void* memData, uint32_t memSize,
                          int fromMemory, int wantDib, int mirror, GraphImage* outImage,
                          plat::BitmapInfo** outDibHeader, void** outDibBits) {
    // Clearing first means an open that fails below returns -1 with no reason noted.
    ClearPictureLoadFailure();
    StreamIo stream{};
    if (fromMemory) {
        const StreamHandle h = OpenMemStream(memData, memSize);
        if (h == 0) return -1;
        stream = MakeStreamIo(GetMemStreamFuncs(), h);
    } else {
        const StreamHandle h = OpenViaFileTable(fileName, 0, 1);
        if (h == 0) return -1;
        stream = MakeStreamIo(GetFileStreamFuncs(), h);
    }
    GraphImage image{};
    const int decoded = DecodeImageStream(&stream, &image);
    // The stream is closed whether or not decoding succeeded, and before the mirror and DIB steps,
    // which work only on the decoded image.
    stream.Close(stream.handle);
    if (decoded != 0) return -1;
    // A reader that refused the file before a later one took it leaves no reason behind.
    ClearPictureLoadFailure();

    if (mirror == 1) {
        const size_t size = static_cast<size_t>(image.pitch) * static_cast<size_t>(image.height);
        // The copy keeps the decoded format and pitch. If allocation fails, the decoded image is
        // freed so nothing is left behind.
        auto* flipped = static_cast<uint8_t*>(AllocTagged(size, __FILE__, __LINE__));
        if (flipped == nullptr) {
            FreeGraphImage(&image);
            return -1;
        }
        const Rect r{0, 0, image.width, image.height};
        ConvertRectPixels(flipped, image.pitch, &image.format, image.pixels, image.pitch,
                          &image.format, nullptr, 0, nullptr, 0, 0, &r, 1, 0, 0, 0, 0, 0, 0);
        if (image.format.bitDepth == 8) {
            // 8-bit pixels take the index copy, which has no mirror; mirror the copy in place.
            GraphImage copy = image;
            // The struct copy shares every field but pixels, so the flip acts on the new buffer
            // while image still points at the old one, which is freed below.
            copy.pixels = flipped;
            FlipGraphImageHorizontal(&copy);
        }
        FreeTagged(image.pixels);
        image.pixels = flipped;
    }

    // On the DIB path outImage is never written. BuildDibFromGraphImage returns 0 when the bits it
    // gives are the image's own pixels; the image is then kept, because those pixels now reach the
    // caller as outDibBits.
    if (wantDib == 1) {
        auto* header = static_cast<plat::BitmapInfo*>(
            AllocTaggedZeroed(sizeof(plat::BitmapInfo), __FILE__, __LINE__));
        if (header == nullptr) {
            FreeGraphImage(&image);
            return -1;
        }
        void* bits = nullptr;
        const int made = BuildDibFromGraphImage(&image, header, &bits, 0, 0);
        if (made < 0) {
            FreeTagged(header);
            FreeGraphImage(&image);
            return -1;
        }
        if (made == 1) FreeGraphImage(&image);  // the DIB has its own copy
        *outDibHeader = header;
        *outDibBits = bits;
        return 0;
    }
    *outImage = image;
    return 0;
}

// Puts "_a" before the last dot, so "pic.bmp" becomes "pic_a.bmp" and "pic" becomes "pic_a". The
// last dot is searched across the whole string, directories included. The output needs len + 3
// bytes: two added characters and the NUL.
int MakeAlphaFileName(const char* fileName, char* out, size_t outSize) {
    const size_t len = std::strlen(fileName);
    const char* dot = std::strrchr(fileName, '.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - fileName) : len;
    if (len + 3 > outSize) return -1;
    std::memcpy(out, fileName, stem);
    out[stem] = '_';
    out[stem + 1] = 'a';
    // Copies from the dot, or from the NUL when there is none, through the terminating NUL: len -
    // stem + 1 bytes.
    std::memcpy(out + stem + 2, fileName + stem, len - stem + 1);
    return 0;
}

// Returns -1 when the picture fails, 0 when the picture and its companion both load, and 1 when
// only the picture loads. The companion is loaded with the same mirror so its rows line up with
// the picture.
int LoadImageWithAlphaFile(const char* fileName, const void* memData, uint32_t memSize,
                           int fromMemory, const void* alphaData, uint32_t alphaSize,
                           int alphaSource, GraphImage* outImage, GraphImage* outAlphaImage,
                           int mirror) {
    if (LoadImageToGraphImage(fileName, memData, memSize, fromMemory, 0, mirror, outImage, nullptr,
                              nullptr) != 0) {
        return -1;
    }
    // An alphaSource other than 0 or 1, or memory as source with no data, keeps the loaded picture
    // and answers 1.
    if ((alphaSource == 1 && alphaData == nullptr) || (alphaSource != 0 && alphaSource != 1)) {
        return 1;
    }
    int alphaLoaded = -1;
    if (alphaSource == 1) {
        alphaLoaded = LoadImageToGraphImage(nullptr, alphaData, alphaSize, 1, 0, mirror,
                                            outAlphaImage, nullptr, nullptr);
    } else if (fileName != nullptr) {
        char alphaName[kFilePathMax];
        if (MakeAlphaFileName(fileName, alphaName, sizeof alphaName) != 0) return 1;
        alphaLoaded = LoadImageToGraphImage(alphaName, nullptr, 0, 0, 0, mirror, outAlphaImage,
                                            nullptr, nullptr);
    }
    // The picture loaded, with its companion or without: what refused the companion is no
    // failure of the load.
    ClearPictureLoadFailure();
    return alphaLoaded == 0 ? 0 : 1;
}

// Builds a top-down DIB, marked by the negative height. An 8-bit image stays 8-bit with its
// palette unless force24 is 1; every other image becomes 24-bit. Returns -1 when allocation fails
// and 1 for a new buffer. When the pixels are shared it returns reuse itself, which is 0 when
// called from LoadImageToGraphImage.
int BuildDibFromGraphImage(const GraphImage* image, plat::BitmapInfo* outHeader, void** outBits,
                           int reuse, int force24) {
    std::memset(outHeader, 0, sizeof *outHeader);
    plat::BitmapInfoHeader& h = outHeader->header;
    // 40 is the byte size of the BITMAPINFOHEADER fields.
    h.size = 40;
    h.width = image->width;
    h.height = -image->height;
    h.planes = 1;
    h.compression = plat::BI_RGB;
    const ColorFormat& f = image->format;
    const bool eight = f.bitDepth == 8 && force24 != 1;
    h.bitCount = eight ? 8 : 24;
    // Rows are padded to 4 bytes. At 24 bits a width of 10 gives 30 bytes, rounded to 32; at 8
    // bits a width of 10 gives 12.
    const int32_t stride = eight ? (image->width + 3) & ~3 : (3 * image->width + 3) & ~3;
    if (eight) std::memcpy(outHeader->colors, f.palette, sizeof f.palette);
    const bool rgb24 =
        f.bitDepth == 24 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 && f.blueMask == 0xFF;
    // Pixels are shared only when their layout and pitch already match the DIB exactly. A 24-bit
    // image 10 wide with pitch 32 is shared; with pitch 30 it is copied.
    if ((eight || rgb24) && reuse != 1 && image->pitch == stride) {
        *outBits = image->pixels;
        return reuse;
    }
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(image->height);
    auto* bits = static_cast<uint8_t*>(AllocTaggedZeroed(size, __FILE__, __LINE__));
    if (bits == nullptr) return -1;
    if (eight || rgb24) {
        // Only the pixel bytes of each row are copied; the padding stays zero from the zeroed
        // allocation.
        const size_t row = static_cast<size_t>(eight ? image->width : 3 * image->width);
        for (int32_t y = 0; y < image->height; ++y) {
            std::memcpy(bits + static_cast<size_t>(y) * stride,
                        image->pixels + static_cast<size_t>(y) * image->pitch, row);
        }
    } else {
        // Any other format is converted into 24-bit RGB at the DIB stride.
        ColorFormat target{};
        SetRgb24Format(&target);
        const Rect r{0, 0, image->width, image->height};
        ConvertRectPixels(bits, stride, &target, image->pixels, image->pitch, &f, nullptr, 0,
                          nullptr, 0, 0, &r, 0, 0, 0, 0, 0, 0, 0);
    }
    *outBits = bits;
    return 1;
}

// Makes a top-down section of the source's size, 24-bit by default. It uses bit fields for a
// 16-bit target, or for a 32-bit target when the source is not 24-bit; a 32-bit target with a
// 24-bit source stays 24-bit. The caller owns the section it returns; on failure it returns
// nullptr.
plat::DibSection* TransferGraphImageViaDib(const plat::BitmapInfo* source, const void* sourceBits,
                                           int mirror, const ColorFormat* targetFormat) {
    plat::BitmapInfo target{};
    target.header.size = 40;
    target.header.width = source->header.width;
    // The source may be bottom-up or top-down, so the row count is the height without its sign.
    const int32_t rows = source->header.height < 0 ? -source->header.height : source->header.height;
    target.header.height = -rows;
    target.header.planes = 1;
    target.header.compression = plat::BI_RGB;
    target.header.bitCount = 24;
    if (targetFormat != nullptr &&
        (targetFormat->bitDepth == 16 ||
         (targetFormat->bitDepth == 32 && source->header.bitCount != 24))) {
        target.header.bitCount = targetFormat->bitDepth;
        target.header.compression = plat::BI_BITFIELDS;
        plat::SetDibMasks(&target, targetFormat->redMask, targetFormat->greenMask,
                          targetFormat->blueMask);
    }
    plat::DibSection* section = plat::CreateDIBSection(&target);
    if (section == nullptr) return nullptr;
    // The byte count is taken from the source's own width and bit count, since it describes
    // sourceBits and not the target.
    const int64_t size = plat::DibStride(source->header.width, source->header.bitCount) * rows;
    if (size <= 0 ||
        plat::StretchDIBits(section, source, sourceBits, static_cast<size_t>(size), mirror) == 0) {
        plat::DeleteObject(section);
        return nullptr;
    }
    return section;
}

}  // namespace tessra
