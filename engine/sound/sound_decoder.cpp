// The decoder frame: one interface over every sound file kind (PCM WAVE, ACM, Ogg Vorbis), the
// PCM WAVE reader, and the whole-file helpers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/sound/sound_internal.h"
#include "platform/win/file_cost.h"

namespace tessra {

using namespace sjis_literals;
using plat::WAVEFORMATEX;

namespace {

// What the output side can play: PCM of 1 or 2 channels, 8 or 16 bits, a block align that
// matches, a rate the device mixes, and an average rate that agrees. Anything else would make a
// buffer the device refuses or a decode buffer of the wrong size.
bool PlayableFormat(const WAVEFORMATEX& f) {
    // Each field must agree with the others, traced for 44100 Hz stereo 16-bit: nBlockAlign must
    // be 2 * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 = 176400. A header stating a block align of
    // 8 for that format is refused, as is any rate below 100 or above 192000.
    return f.wFormatTag == plat::WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 && f.nSamplesPerSec >= 100 &&
           f.nSamplesPerSec <= 192000 && f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

// Releases what a winning reader took (its per-kind state), as the close of that kind does.
void CloseDecoderKind(SoundDecoder* d) {
    // Kinds other than ACM and Ogg fall to the default and release nothing here.
    switch (d->kind) {
        case kDecoderAcm:
            CloseAcmDecoder(d);
            break;
        case kDecoderOgg:
            CloseOggDecoder(d);
            break;
        default:
            break;
    }
}

// Each kind fills d->buffer and sets bytesLeft, or answers -1 at the end or on failure. Any kind
// not listed answers -1 at once, which ReadSoundDecoder takes as the end of the sound.
int RefillDecoder(SoundDecoder* d) {
    switch (d->kind) {
        case kDecoderPcmWave:
            return ReadPcmWaveDecoder(d);
        case kDecoderAcm:
            return ReadAcmDecoder(d);
        case kDecoderOgg:
            return ReadOggDecoder(d);
        default:
            return -1;
    }
}

// For example, (22050, 1) gives "22050 Hz mono" and (48000, 6) gives "48000 Hz 6 channels".
std::string DescribeSoundFormat(uint32_t rate, int channels) {
    const std::string layout = channels == 1   ? "mono"
                               : channels == 2 ? "stereo"
                                               : std::to_string(channels) + " channels";
    return std::to_string(rate) + " Hz " + layout;
}

// One decimal place: 12.34 gives "12.3 s".
std::string DescribeSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

// Builds the load warning text. A laterRate of 0 drops the " to ..." part, so (30.0, 44100, 2, 0,
// 0, 5.5) says the sound ends after 30.0 s, changes from 44100 Hz stereo, and leaves out the 5.5 s
// after.
void NoteSoundEndsEarly(double seconds, uint32_t rate, int channels, uint32_t laterRate,
                        int laterChannels, double laterSeconds) {
    const std::string later =
        laterRate != 0 ? " to " + DescribeSoundFormat(laterRate, laterChannels) : "";
    const std::string what = "it ends after " + DescribeSeconds(seconds) +
                             ", where its sound changes from " +
                             DescribeSoundFormat(rate, channels) + later +
                             " (a sound plays at one rate and channel count); the " +
                             DescribeSeconds(laterSeconds) + " after are left out";
    // Only the first warning of a load is kept, because NoteSoundLoadWarning ignores later ones.
    NoteSoundLoadWarning(what.c_str());
}

// Always answers -1 after noting a failure, so a failing load can return its result directly. It
// picks the most specific reason the WAVE data chunk bears out.
int RefuseSoundWithoutFrames(SoundDecoder* d) {
    // A WAVE's data chunk is said by what it states and holds: its size field stands just before
    // the data (both WAVE readers start the data there).
    const auto* acm = d->kind == kDecoderAcm ? static_cast<const AcmState*>(d->kindState) : nullptr;
    // An ACM state whose totalFrames is -1 is taken as WAVE data here. Other kinds get the general
    // text.
    const bool wave = d->kind == kDecoderPcmWave || (acm != nullptr && acm->totalFrames == -1);
    // A dataStart below 8 leaves no room for a chunk id and size field before the data.
    if (!wave || d->dataStart < 8) {
        NoteSoundLoadFailure("it decodes to no sound: not one whole sample");
        return -1;
    }
    uint8_t field[4] = {};
    // The position is saved and restored, so reading the size field does not move the decoder's
    // own read point.
    const int64_t here = d->io.Tell(d->io.handle);
    d->io.Seek(d->io.handle, static_cast<int32_t>(d->dataStart - 4), kSeekSet);
    StreamRead(d, field, 4);
    d->io.Seek(d->io.handle, static_cast<int32_t>(here), kSeekSet);
    // For example, a declared size of 1000 with dataStart 44 in a 44-byte file gives following 0,
    // which yields "ends where they begin".
    const uint32_t declared = ReadLe32(field);
    // Clamped at 0 for a stream shorter than dataStart, so the comparisons below never see a
    // negative count.
    const int64_t following = std::max<int64_t>(0, StreamSize(d->io) - d->dataStart);
    std::string why;
    if (declared == 0) {
        why = "its data chunk states no sound (0 bytes)";
        if (following > 0)
            why += ", though " + DescribeByteCount(static_cast<uint64_t>(following)) +
                   " follow it (a writer stopped before it wrote the chunk's size leaves them so)";
    } else if (following < declared) {
        why =
            "its data chunk states " + DescribeByteCount(declared) + " of sound, but the file " +
            (following == 0 ? std::string("ends where they begin")
                            : "holds only " + DescribeByteCount(static_cast<uint64_t>(following)) +
                                  " of them, not one whole sample");
    } else {
        // Here the declared bytes are all present but fewer than one block align, for example 3
        // bytes of 16-bit stereo, where a frame is 4.
        why = "its data chunk holds " + DescribeByteCount(declared) +
              ", not one whole sample of its format";
    }
    NoteSoundLoadFailure(why.c_str());
    return -1;
}

// --- The frame ---------------------------------------------------------------------------------

int OpenSoundDecoder(const StreamIo* stream, SoundDecoder* d) {
    // The state is reset before any reader runs, so a failed open leaves open at 0 and
    // CloseSoundDecoder refuses it.
    d->io = *stream;
    d->loopStartPosition = 0;
    d->kindState = nullptr;
    d->open = 0;
    // Readers are tried in this order and the first that answers 0 wins. Each starts from offset 0
    // because of the seek inside the loop. A reader that fails is not closed here.
    int (*const readers[])(SoundDecoder*) = {OpenPcmWaveDecoder, OpenAcmWaveDecoder, OpenOggDecoder,
                                             OpenMp3Decoder};
    bool accepted = false;
    for (auto reader : readers) {
        d->io.Seek(d->io.handle, 0, kSeekSet);
        if (reader(d) == 0) {
            accepted = true;
            break;
        }
    }
    // Said as the sound's own fault, where no reader said more: whatever holds the file (an
    // archive, say) delivered it whole.
    constexpr const char* kNoSound =
        "its data is no sound the engine plays (damaged, or of a kind or format it does not read)";
    // Only here, with no reader accepting, and on the format check below is the general "no sound"
    // text noted. A more specific note made earlier by a reader is kept, because the first note
    // wins.
    if (!accepted) {
        NoteSoundLoadFailure(kNoSound);
        return -1;
    }
    // A capacity of 0 would give a decode buffer that no refill could deliver into. The winning
    // reader's state is released before refusing.
    if (!PlayableFormat(d->format) || d->capacity == 0) {
        CloseDecoderKind(d);
        NoteSoundLoadFailure(kNoSound);
        return -1;
    }
    // The refill of each kind writes at most capacity bytes here; the PCM reader caps its read
    // with capacity.
    d->buffer = static_cast<uint8_t*>(AllocTagged(d->capacity, "", 0));
    // A failed allocation notes no failure text, so the load reports no reason of its own.
    if (d->buffer == nullptr) {
        CloseDecoderKind(d);
        return -1;
    }
    d->bytesLeft = 0;
    d->readOffset = 0;
    d->decodedPosition = 0;
    d->endFlag = 0;
    d->open = 1;
    return 0;
}

// Copies from the decode buffer and refills it whenever it is empty, returning the bytes
// delivered. With n 10000 and a refill of 176400 bytes, one copy delivers 10000 and leaves
// bytesLeft at 166400 for the next call. After the end, reads return 0 until a reposition clears
// endFlag.
int ReadSoundDecoder(SoundDecoder* d, void* destination, uint32_t n) {
    if (!d->open) return -1;
    if (d->endFlag) return 0;
    auto* out = static_cast<uint8_t*>(destination);
    uint32_t delivered = 0;
    while (n > 0) {
        if (d->bytesLeft == 0) {
            d->readOffset = 0;
            // The first failed refill sets endFlag, so later reads stop without trying again. The
            // bytes already delivered in this call are still returned.
            if (RefillDecoder(d) == -1) {
                d->endFlag = 1;
                return static_cast<int>(delivered);
            }
        }
        const uint32_t take = std::min(n, d->bytesLeft);
        std::memcpy(out, d->buffer + d->readOffset, take);
        d->readOffset += take;
        out += take;
        d->decodedPosition += take;
        d->bytesLeft -= take;
        n -= take;
        delivered += take;
    }
    return static_cast<int>(delivered);
}

// Frames become bytes through the block align. Within 16 bytes of the decoded position no
// reposition is made. With block align 4, frame 1000 is 4000 bytes; at a decodedPosition of 3990
// the distance is 10, so nothing moves.
int SeekSoundDecoder(SoundDecoder* d, uint32_t frame) {
    const int64_t target = static_cast<int64_t>(d->format.nBlockAlign) * frame;
    const int64_t distance = target - static_cast<int64_t>(d->decodedPosition);
    if (distance > -16 && distance < 16) return 0;
    return RepositionSoundDecoder(d, frame);
}

// Clears endFlag whatever the kind, so a sound that reached its end can be read again after a
// seek. Kinds not listed only have the flag cleared.
int RepositionSoundDecoder(SoundDecoder* d, uint32_t frame) {
    switch (d->kind) {
        case kDecoderPcmWave:
            SeekPcmWaveDecoder(d, frame);
            break;
        case kDecoderAcm:
            SeekAcmDecoder(d, frame);
            break;
        case kDecoderOgg:
            SeekOggDecoder(d, frame);
            break;
        default:
            break;
    }
    d->endFlag = 0;
    return 0;
}

// Refuses a decoder that is not open, so a second close answers -1 and frees nothing.
int CloseSoundDecoder(SoundDecoder* d) {
    if (!d->open) return -1;
    FreeTagged(d->buffer);
    d->buffer = nullptr;
    CloseDecoderKind(d);
    d->open = 0;
    return 0;
}

int GetSoundDecoderFormat(const SoundDecoder* d, WAVEFORMATEX* format) {
    std::memcpy(format, &d->format, sizeof(WAVEFORMATEX));
    return 0;
}

// For PCM WAVE, dataSize was already clamped to what the stream holds when it was opened. Kinds
// not listed report 0.
uint32_t GetSoundDecoderSize(const SoundDecoder* d) {
    switch (d->kind) {
        case kDecoderPcmWave:
            return d->dataSize;
        case kDecoderAcm:
            return GetAcmDecodedSize(d);
        case kDecoderOgg:
            return GetOggDecodedSize(d);
        default:
            return 0;
    }
}

// Checks the stated size before decoding. The sample count is the byte size over 1 byte for 8-bit
// or 2 bytes for 16-bit, and it is weighed against the file's bytes. The size must also fit a
// sound buffer and the total of held sounds. *bytes is written only on success.
int SizeWholeSound(SoundDecoder* d, uint32_t* bytes) {
    const uint32_t n = GetSoundDecoderSize(d);
    // What it states it holds is refused before any of it is decoded when its bytes cannot
    // justify it (a file of nearly empty packets), or no sound buffer could hold it.
    const uint32_t sampleBytes = d->format.wBitsPerSample >= 16 ? 2 : 1;
    const uint64_t fileBytes = static_cast<uint64_t>(std::max<int64_t>(StreamSize(d->io), 0));
    const bool pastItsBytes = plat::SoundPastItsBytes(n / sampleBytes, fileBytes);
    if (pastItsBytes || n > plat::DSBSIZE_MAX) {
        const std::string holder =
            pastItsBytes ? "its " + DescribeByteCount(fileBytes) + " can hold"
                         : "a sound buffer holds (" + DescribeByteCount(plat::DSBSIZE_MAX) + ")";
        const std::string why =
            "it would decode to " + DescribeByteCount(n) + " of sound, more than " + holder;
        NoteSoundLoadFailure(why.c_str());
        return -1;
    }
    if (AdmitHeldSound(n, true) == -1) return -1;
    *bytes = n;
    return 0;
}

// SeekSoundDecoder may do nothing within its 16-byte tolerance. For PCM WAVE the direct seek
// always returns the stream to dataStart with the buffer emptied.
int RewindWholeSound(SoundDecoder* d) {
    SeekSoundDecoder(d, 0);
    if (d->kind == kDecoderPcmWave) SeekPcmWaveDecoder(d, 0);
    return 0;
}

// leadBytes are reserved in front of the samples for the caller. The block is at least 1 byte, so
// an empty sound still gets a block to free.
int DecodeWholeSound(SoundDecoder* d, WAVEFORMATEX* format, void** block, uint32_t* length,
                     uint32_t leadBytes) {
    // Every kind states its size exactly (a compressed WAVE its whole blocks, MP3 its frames, Ogg
    // Vorbis its pages' last positions): what the reads deliver is kept, and never more.
    uint32_t n = 0;
    if (SizeWholeSound(d, &n) == -1) return -1;
    const uint64_t room = uint64_t{leadBytes} + n;
    auto* data = static_cast<uint8_t*>(AllocTagged(room > 0 ? room : 1, "", 0));
    if (data == nullptr) {
        const std::string why = "there is no memory for its " + DescribeByteCount(n) + " of sound";
        NoteSoundLoadFailure(why.c_str());
        return -1;
    }
    RewindWholeSound(d);
    // A size of 0 reads nothing. A short read keeps only what arrived, and *length is that count.
    const int got = n > 0 ? ReadSoundDecoder(d, data + leadBytes, n) : 0;
    std::memcpy(format, &d->format, sizeof(WAVEFORMATEX));
    *block = data;
    *length = got > 0 ? static_cast<uint32_t>(got) : 0;
    return 0;
}

// The header is 28 bytes plus the format. With formatSize 16 and dataSize 1000, the RIFF size is
// 1036 (the file's 1044 bytes less 8), and the samples start at offset 44. The image must already
// hold 28 + formatSize bytes.
void WriteWaveFileHeader(void* image, const void* format, uint32_t formatSize, uint32_t dataSize) {
    auto* p = static_cast<uint8_t*>(image);
    auto put32 = [](uint8_t* at, uint32_t v) {
        at[0] = static_cast<uint8_t>(v);
        at[1] = static_cast<uint8_t>(v >> 8);
        at[2] = static_cast<uint8_t>(v >> 16);
        at[3] = static_cast<uint8_t>(v >> 24);
    };
    std::memcpy(p, "RIFF", 4);
    put32(p + 4, formatSize + dataSize + 20);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, formatSize);
    std::memcpy(p + 20, format, formatSize);
    std::memcpy(p + 20 + formatSize, "data", 4);
    put32(p + 24 + formatSize, dataSize);
}

int BuildWaveFileImage(void** image, uint32_t* imageSize, const void* format, uint32_t formatSize,
                       const void* data, uint32_t dataSize) {
    // Summed in 64 bits, so a huge dataSize cannot wrap past the kAllocMaxSize check.
    const uint64_t size = uint64_t{formatSize} + dataSize + 28;
    if (size > kAllocMaxSize) return -1;
    auto* p = static_cast<uint8_t*>(AllocTagged(size, "", 0));
    if (p == nullptr) return -1;
    WriteWaveFileHeader(p, format, formatSize, dataSize);
    // With null data the sample area is left for the caller to fill, as BuildSoundWaveImage does.
    if (data != nullptr) std::memcpy(p + 28 + formatSize, data, dataSize);
    *image = p;
    *imageSize = static_cast<uint32_t>(size);
    return 0;
}

int LoadWholeFile(const char* fileName, void** block, uint32_t* size, uint64_t maxBytes) {
    // The file table refuses files over maxBytes, and the open then fails here.
    const StreamHandle file = OpenViaFileTableAtMost(fileName, maxBytes);
    if (file == 0) {
        AppendLogFormat("右記のファイルのオープンに失敗しました：%s"_sjis, fileName);
        return -1;
    }
    SeekViaFileTable(file, 0, kSeekEnd);
    // A negative tell becomes 0, and the length stays below kAllocMaxSize.
    const int64_t length = std::clamp<int64_t>(TellViaFileTable(file), 0, kAllocMaxSize - 1);
    SeekViaFileTable(file, 0, kSeekSet);
    void* data = AllocTagged(length > 0 ? length : 1, "", 0);
    if (data == nullptr) {
        AppendLogFormat("右記のファイルのロードに必要なメモリの確保に失敗しました：%s"_sjis,
                        fileName);
        CloseViaFileTable(file);
        return -1;
    }
    // A file that is shorter than it said (a short read) is kept at what was read.
    const int64_t got = length > 0 ? ReadViaFileTable(data, 1, length, file) : 0;
    CloseViaFileTable(file);
    *block = data;
    *size = static_cast<uint32_t>(std::clamp<int64_t>(got, 0, length));
    return 0;
}

// The stream is neither opened nor closed here, and its position is left after what was read.
int LoadWholeStream(const StreamIo* stream, void** block, uint32_t* size) {
    stream->Seek(stream->handle, 0, kSeekEnd);
    const int64_t length = std::clamp<int64_t>(stream->Tell(stream->handle), 0, kAllocMaxSize - 1);
    stream->Seek(stream->handle, 0, kSeekSet);
    void* data = AllocTagged(length > 0 ? length : 1, "", 0);
    if (data == nullptr) {
        AppendLog("ストリームの読み込みに必要なメモリの確保に失敗しました"_sjis);
        return -1;
    }
    const int64_t got = length > 0 ? stream->Read(data, 1, length, stream->handle) : 0;
    *block = data;
    *size = static_cast<uint32_t>(std::clamp<int64_t>(got, 0, length));
    return 0;
}

// --- PCM WAVE ----------------------------------------------------------------------------------

int OpenPcmWaveDecoder(SoundDecoder* d) {
    // Accepts only RIFF/WAVE with the fmt chunk right after the header, and only format tag PCM.
    // Compressed WAVE is left to the ACM reader.
    const StreamIo& io = d->io;
    const int64_t streamSize = StreamSize(io);
    uint8_t header[12];
    if (StreamRead(d, header, 12) != 12) return -1;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return -1;
    uint8_t chunk[8];
    if (StreamRead(d, chunk, 8) != 8 || std::memcmp(chunk, "fmt ", 4) != 0) return -1;
    const uint32_t fmtSize = ReadLe32(chunk + 4);
    // At least 2 bytes are needed for the format tag. The size may be no more than the stream
    // holds after the 20 header bytes, which bounds the allocation.
    if (fmtSize < 2 || fmtSize > streamSize - 20) return -1;
    auto* fmt = static_cast<uint8_t*>(AllocTagged(fmtSize, "", 0));
    if (fmt == nullptr) return -1;
    if (StreamRead(d, fmt, fmtSize) != fmtSize || (fmt[0] | fmt[1] << 8) != plat::WAVE_FORMAT_PCM) {
        FreeTagged(fmt);
        return -1;
    }
    // An odd-sized chunk is followed by a pad byte like any other.
    if (fmtSize & 1) io.Seek(io.handle, 1, kSeekCur);
    std::memset(&d->format, 0, sizeof d->format);
    // A fmt chunk shorter than the struct leaves its remaining fields zero.
    std::memcpy(&d->format, fmt, std::min<uint32_t>(fmtSize, sizeof d->format));
    // A 16-byte fmt carries no cbSize, and the bits are recomputed from the block align: 4 / 2 * 8
    // gives 16.
    if (fmtSize == 16) {
        if (d->format.nChannels != 0)
            d->format.wBitsPerSample =
                static_cast<uint16_t>(d->format.nBlockAlign / d->format.nChannels * 8);
        d->format.cbSize = 0;
    }
    FreeTagged(fmt);

    bool found = false;
    uint32_t declared = 0;
    // Every chunk that is not data is skipped with its pad byte. A "LIST" chunk of 25 bytes moves
    // the stream 26 bytes on.
    while (!io.Eof(io.handle)) {
        if (StreamRead(d, chunk, 8) != 8) break;
        declared = ReadLe32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            found = true;
            break;
        }
        const int64_t next = io.Tell(io.handle) + declared + (declared & 1);
        if (next > streamSize) break;  // a chunk running past the end: no data follows
        io.Seek(io.handle, static_cast<int32_t>(next), kSeekSet);
    }
    if (!found) return -1;
    // The data starts just after the data chunk's 8-byte header, so dataStart - 4 is its size
    // field.
    d->dataStart = static_cast<uint32_t>(io.Tell(io.handle));
    // The data cannot be longer than what the stream still holds.
    d->dataSize = static_cast<uint32_t>(
        std::min<int64_t>(declared, std::max<int64_t>(0, streamSize - d->dataStart)));
    // The decode buffer holds one second of sound, for example 176400 bytes at 44100 Hz stereo
    // 16-bit.
    d->capacity = d->format.nAvgBytesPerSec;
    d->kind = kDecoderPcmWave;
    return 0;
}

// How much has been read is worked out from the stream position. Each refill is capped by the
// remaining data and by capacity, and answers -1 once dataSize has been read.
int ReadPcmWaveDecoder(SoundDecoder* d) {
    const int64_t consumed = d->io.Tell(d->io.handle) - d->dataStart;
    if (consumed < 0 || consumed >= d->dataSize) return -1;
    const uint32_t want = std::min<uint32_t>(d->dataSize - consumed, d->capacity);
    const int64_t got = StreamRead(d, d->buffer, want);
    if (got <= 0) return -1;  // the stream ended early: so does the data
    d->bytesLeft = static_cast<uint32_t>(got);
    return 0;
}

// The stream is clamped to the end of the data, but decodedPosition takes the unclamped byte
// count. A seek past the end therefore leaves the next refill answering -1.
int SeekPcmWaveDecoder(SoundDecoder* d, uint32_t frame) {
    const uint64_t offset =
        std::min<uint64_t>(uint64_t{d->format.nBlockAlign} * frame, d->dataSize);
    d->io.Seek(d->io.handle, static_cast<int32_t>(d->dataStart + offset), kSeekSet);
    d->decodedPosition = d->format.nBlockAlign * frame;
    d->bytesLeft = 0;
    d->readOffset = 0;
    return 0;
}

}  // namespace tessra
