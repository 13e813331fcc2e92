// Private to the image decoders: exact reads and sizes over a StreamIo, counted in bytes so
// that the file, memory and archive sets answer alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "engine/base/memory.h"
#include "engine/base/stream.h"
#include "engine/image/graph_image.h"
#include "platform/win/file_cost.h"

namespace tessra {

// Bytes from the current position to the end; the position is kept. -1 on failure.
inline int64_t StreamRemaining(StreamIo* s) {
    const int64_t here = s->Tell(s->handle);
    if (here < 0 || s->Seek(s->handle, 0, kSeekEnd) != 0) return -1;
    const int64_t end = s->Tell(s->handle);
    if (here > INT32_MAX || s->Seek(s->handle, static_cast<int32_t>(here), kSeekSet) != 0)
        return -1;
    return end < here ? -1 : end - here;
}

// Reads up to n bytes; the number read.
inline size_t StreamReadSome(StreamIo* s, void* buffer, size_t n) {
    if (n == 0) return 0;
    const int64_t got = s->Read(buffer, 1, n, s->handle);
    return got <= 0 ? 0 : static_cast<size_t>(got);
}

inline bool StreamReadExact(StreamIo* s, void* buffer, size_t n) {
    return StreamReadSome(s, buffer, n) == n;
}

inline bool StreamSeekTo(StreamIo* s, int64_t offset) {
    return offset >= 0 && offset <= INT32_MAX &&
           s->Seek(s->handle, static_cast<int32_t>(offset), kSeekSet) == 0;
}

// What reading one picture file may take at once, from the one bound of what a file may cost
// (plat::FileCostBoundFor of its size): the pixels the reader gives with the decoder's own
// buffers and working memory, and afterwards the pixels with the one copy made of them (the
// graph's pieces, or a mirrored or 24-bit copy), counted at kCopyBytesPerPixel a pixel. (A graph
// with alpha keeps a premultiplied plane of as many bytes beside its pixels: the room the whole
// process has beyond the bound takes it, so that a flat 1,920 x 1,080 picture with alpha of a
// few kilobytes still loads.)
// A reader counts each before it allocates it, from the sides its header states, so that a small
// file stating a vast picture is refused before anything is allocated or decoded for it; a count
// past the bound notes why (GetPictureLoadFailure) and answers false.
class PictureCost {
public:
    static constexpr int64_t kCopyBytesPerPixel = 4;

    explicit PictureCost(int64_t fileBytes)
        : fileBytes_(fileBytes < 0 ? 0 : static_cast<uint64_t>(fileBytes)),
          bound_(plat::FileCostBoundFor(fileBytes_).memoryBytes) {}
    // Counts `bytes` more.
    bool Take(uint64_t bytes);
    // Counts width x height pixels of `bytesPerPixel` bytes (sides up to kGraphImageMaxSide).
    bool TakePixels(int64_t width, int64_t height, int64_t bytesPerPixel) {
        if (width < 0 || height < 0 || bytesPerPixel < 0) return Take(UINT64_MAX);
        return Take(static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                    static_cast<uint64_t>(bytesPerPixel));
    }
    // Whether the picture the reader gives (`pictureBytes`, of these sides) and the copy made of
    // it, which comes once the reader has let go of all else, fit the bound.
    bool FitsWithCopy(uint64_t pictureBytes, int64_t width, int64_t height) const;
    // Gives back what a buffer counted and since freed held.
    void Give(uint64_t bytes) { taken_ -= bytes < taken_ ? bytes : taken_; }
    uint64_t Left() const { return bound_ - taken_; }
    // Notes that the reading needs `needed` bytes in all, more than the bound (0: more, by how
    // much unknown, as when the decoder's own memory manager refuses).
    void Refuse(uint64_t needed) const;

private:
    uint64_t fileBytes_;
    uint64_t bound_;
    uint64_t taken_ = 0;
};

// The reason the last picture was refused, kept for GetPictureLoadFailure: noted, or cleared as
// a load begins (ClearPictureLoadFailure).
void NotePictureRefusal(const std::string& why);
// Notes that the picture, whole as its header states it, is of a kind its reader does not take:
// "it is <kind>, a kind of picture the engine does not read (it reads <reads>)", so that it is
// never said as damaged.
void NotePictureKind(const std::string& kind, const char* reads);

// A tracked block freed at scope end unless released.
class TaggedBuffer {
public:
    TaggedBuffer() = default;
    explicit TaggedBuffer(size_t size, bool zeroed = false)
        : data_(static_cast<uint8_t*>(zeroed ? AllocTaggedZeroed(size, __FILE__, __LINE__)
                                             : AllocTagged(size, __FILE__, __LINE__))) {}
    ~TaggedBuffer() { FreeTagged(data_); }
    TaggedBuffer(const TaggedBuffer&) = delete;
    TaggedBuffer& operator=(const TaggedBuffer&) = delete;
    uint8_t* get() const { return data_; }
    void reset() { FreeTagged(release()); }
    void swap(TaggedBuffer& other) { std::swap(data_, other.data_); }
    uint8_t* release() {
        uint8_t* d = data_;
        data_ = nullptr;
        return d;
    }

private:
    uint8_t* data_ = nullptr;
};

}  // namespace tessra
