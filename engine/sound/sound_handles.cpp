// Sound handles: the table of sound records, loading a file into a sound, playing it on its
// buffers in turn, stopping, querying, volume and deleting.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/base/core_services.h"
#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/sound/sound.h"
#include "engine/sound/sound_internal.h"
#include "platform/win/time.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// The playing bit of a buffer's status.
constexpr uint32_t kStatusPlaying = 0x1;

// One text each for the current load. The first note wins, and snprintf cuts anything longer than
// 319 characters.
char g_loadFailure[320];
char g_loadWarning[320];

plat::DSBUFFERDESC Describe(uint32_t flags, uint32_t bytes, plat::WAVEFORMATEX* format) {
    return plat::DSBUFFERDESC{sizeof(plat::DSBUFFERDESC), flags, bytes, 0, format, {}};
}

// The buffers are filled and copied a piece at a time: each lock hands out a staging copy of what
// it covers, and a piece of it is all that is held beside the buffer.
constexpr uint32_t kBufferPiece = 256u << 10;

// The whole sound decoded straight into its buffer, so that its samples are held once: what the
// reads deliver (at most `bytes`) goes to *length.
int DecodeIntoBuffer(SoundDecoder* d, SoundBufferRecord* buffer, uint32_t bytes, uint32_t* length) {
    // Locks at most kBufferPiece bytes at a time and decodes into the lock. Each region ends
    // within the buffer, so only part1 is used. For 600 KiB, the pieces are 256, 256 and 88 KiB. A
    // piece read short stops the loop, and *length counts only what was delivered.
    RewindWholeSound(d);
    uint32_t done = 0;
    while (done < bytes) {
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t size1 = 0, size2 = 0;
        if (LockSoundBuffer(buffer, done, std::min(kBufferPiece, bytes - done), &part1, &size1,
                            &part2, &size2) == -1)
            return -1;
        const int got = ReadSoundDecoder(d, part1, size1);
        const uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
        // The unlock states the bytes actually written, n, not the size of the lock.
        UnlockSoundBuffer(buffer, part1, n, nullptr, 0);
        done += n;
        if (n < size1) break;
    }
    *length = done;
    return 0;
}

// A sound that decoded to less than it stated (its data damaged or cut) gets a buffer of what it
// holds, so that it ends, and loops, where its sound does; the first `length` bytes are copied
// over a piece at a time.
int FitBufferToSound(const plat::WAVEFORMATEX& format, SoundBufferRecord* buffer, uint32_t length) {
    // Makes a buffer of length bytes, trying a second set of flags if the first fails, and copies
    // a piece at a time. On any failure the old buffer is kept and the fitted one released.
    plat::WAVEFORMATEX f = format;
    SoundBufferRecord fitted{};
    plat::DSBUFFERDESC desc = Describe(0x80E2, length, &f);
    if (CreateSoundBuffer(&fitted, &desc) == -1) {
        desc = Describe(0xC2, length, &f);
        if (CreateSoundBuffer(&fitted, &desc) == -1) return -1;
    }
    for (uint32_t done = 0; done < length;) {
        void *from = nullptr, *to = nullptr, *unused = nullptr;
        uint32_t fromSize = 0, toSize = 0, unusedSize = 0;
        const uint32_t piece = std::min(kBufferPiece, length - done);
        if (LockSoundBuffer(buffer, done, piece, &from, &fromSize, &unused, &unusedSize) == -1) {
            ReleaseSoundBuffer(&fitted);
            return -1;
        }
        if (LockSoundBuffer(&fitted, done, piece, &to, &toSize, &unused, &unusedSize) == -1) {
            // The source is only read, so it is unlocked with 0 bytes written.
            UnlockSoundBuffer(buffer, from, 0, nullptr, 0);
            ReleaseSoundBuffer(&fitted);
            return -1;
        }
        std::memcpy(to, from, std::min(fromSize, toSize));
        UnlockSoundBuffer(&fitted, to, toSize, nullptr, 0);
        UnlockSoundBuffer(buffer, from, 0, nullptr, 0);
        done += piece;
    }
    // The old buffer is released and the record takes the fitted one. Duplicates made later come
    // from it.
    ReleaseSoundBuffer(buffer);
    *buffer = fitted;
    return 0;
}

}  // namespace

void NoteSoundLoadFailure(const char* why) {
    // Only the first reason of a load is kept, and it is the one logged.
    if (g_loadFailure[0] != '\0') return;
    std::snprintf(g_loadFailure, sizeof g_loadFailure, "%s", why);
    AppendLogFormat("音声を読み込めません：%s\n"_sjis, g_loadFailure);
}

// Clears both texts and drops any pending refusal by the file table, so an older refusal is not
// blamed on this load.
void ClearSoundLoadFailure() {
    g_loadFailure[0] = '\0';
    g_loadWarning[0] = '\0';
    TakeFileBoundRefusal();
}

void NoteSoundLoadWarning(const char* what) {
    if (g_loadWarning[0] != '\0') return;
    std::snprintf(g_loadWarning, sizeof g_loadWarning, "%s", what);
    AppendLogFormat("音声は途中で終わります：%s\n"_sjis, g_loadWarning);
}

const char* GetSoundLoadWarningText() {
    return g_loadWarning;
}

void NoteSoundFileOverBound(const char* use) {
    const FileBoundRefusal refused = TakeFileBoundRefusal();
    // Says nothing unless the file table recorded a refusal, meaning a nonzero size.
    if (refused.size == 0) return;
    const std::string why = "it is " + DescribeByteCount(refused.size) + ", more than " + use +
                            " may be (" + DescribeByteCount(refused.maxBytes) + ")";
    NoteSoundLoadFailure(why.c_str());
}

const char* GetSoundLoadFailureText() {
    return g_loadFailure;
}

// Rounds up to the unit. 5000 gives "5000 bytes", 20000 gives "20 kB" (19.5 rounded up), 15000000
// gives "15 MB", and 1 gives "1 byte".
std::string DescribeByteCount(uint64_t bytes) {
    if (bytes >= uint64_t{10} << 20) return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
    if (bytes >= 10240) return std::to_string((bytes + 1023) >> 10) + " kB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Sums the decoded or buffered bytes of normal sounds and the whole item data of stream sounds. It
// then subtracts heldBytesBeingReplaced, floored at 0 so it cannot wrap.
uint64_t SoundBytesHeldWhole() {
    const SoundSystem& s = GetSoundSystem();
    uint64_t held = 0;
    for (const SoundRecord* record : s.table.records) {
        if (record == nullptr) continue;
        if (record->kind == kSoundNormal) held += record->pcmLength;
        // A stream's items that hold their sound, decoded or as their file, hold it whole too.
        for (int i = 0; record->kind == kSoundStream && i < record->stream.itemCount; ++i) {
            if (record->stream.items[i].data != nullptr) held += record->stream.items[i].dataSize;
        }
    }
    return held - std::min(held, s.heldBytesBeingReplaced);
}

// Admits the sound when the held total plus bytes stays within kHeldSoundsMostBytes. Otherwise it
// notes why, worded by whether the bytes are decoded sound or a file.
int AdmitHeldSound(uint64_t bytes, bool decoded) {
    const uint64_t held = SoundBytesHeldWhole();
    if (held + bytes <= kHeldSoundsMostBytes) return 0;
    const std::string why =
        (decoded ? "it would decode to " + DescribeByteCount(bytes) + " of sound"
                 : "it is " + DescribeByteCount(bytes)) +
        ", and the sounds held whole would pass " + DescribeByteCount(kHeldSoundsMostBytes) + " (" +
        DescribeByteCount(held) + " are held)";
    NoteSoundLoadFailure(why.c_str());
    return -1;
}

SoundRecord* FindSound(int32_t handle) {
    SoundSystem& s = GetSoundSystem();
    // Without a device, every handle lookup fails, so every handle call answers -1.
    if (s.device == nullptr) return nullptr;
    return s.table.Find(handle, kSoundHandleKind);
}

// With handle -1, takes the slot at topSlot, or once that passes kMaxSounds, the lowest free slot.
// Given a handle, it refills only that handle's empty slot and keeps its check bits, so the old
// handle stays valid. The new record is zeroed.
int AddSoundData(int32_t handle) {
    auto& table = GetSoundSystem().table;
    int32_t slot;
    if (handle != -1) {
        // Rebuilding a sound under its old handle: only into the handle's own, empty slot.
        if (!HandleFitsKind(handle, kSoundHandleKind, kMaxSounds)) return -1;
        slot = HandleSlot(handle);
        if (table.records[slot] != nullptr) return -1;
    } else {
        if (table.liveCount >= kMaxSounds) {
            AppendLog("サウンドの数が許容量を越えました\n"_sjis);
            return -1;
        }
        slot = table.topSlot;
        if (slot >= kMaxSounds) {
            slot = 0;
            while (slot < kMaxSounds && table.records[slot] != nullptr) ++slot;
            if (slot == kMaxSounds) return -1;
        }
    }
    auto* record = static_cast<SoundRecord*>(AllocTaggedZeroed(sizeof(SoundRecord), "", 0));
    if (record == nullptr) {
        AppendLog("メモリ領域の確保に失敗しました in AddSoundData"_sjis);
        return -1;
    }
    if (handle == -1) {
        record->check = table.checkCounter;
        // Only new handles advance the check counter, so a reused slot gets a handle different
        // from its last one.
        table.checkCounter = NextHandleCheck(table.checkCounter);
    } else {
        record->check = HandleCheckBits(handle) >> 16;
    }
    table.records[slot] = record;
    ++table.liveCount;
    // topSlot stays one past the highest slot used.
    if (slot + 1 > table.topSlot) table.topSlot = slot + 1;
    return handle != -1 ? handle : MakeEngineHandle(kSoundHandleKind, record->check, slot);
}

// A stream gets a single buffer of six seconds, 1058400 bytes at 176400 bytes per second. A normal
// sound makes or keeps buffer 0 and duplicates it for the rest.
int CreateSoundBuffers(const plat::WAVEFORMATEX* format, uint32_t size, int kind, int count,
                       int32_t handle) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    plat::WAVEFORMATEX f = *format;
    // A buffer the device cannot make fails the load alone: the program goes on without the sound.
    if (kind == kSoundStream) {
        plat::DSBUFFERDESC desc = Describe(0x180E2, f.nAvgBytesPerSec * 6, &f);
        if (CreateSoundBuffer(&record->buffers[0], &desc) == -1) {
            AppendLog("ストリーム風サウンドバッファの作成に失敗しました\n"_sjis);
            NoteSoundLoadFailure("the sound device could not make its buffer");
            return -1;
        }
        record->bufferCount = 1;
    } else {
        // A first buffer already made (and filled) is kept, and the others duplicate it.
        int made = 0;
        for (int i = 0; i < count && i < kMaxSoundBuffers; ++i) {
            if (i == 0 && record->buffers[0].created) {
                made = 1;
                continue;
            }
            if (i == 0) {
                plat::DSBUFFERDESC desc = Describe(0x80E2, size, &f);
                if (CreateSoundBuffer(&record->buffers[0], &desc) == -1) {
                    desc = Describe(0xC2, size, &f);
                    if (CreateSoundBuffer(&record->buffers[0], &desc) == -1) {
                        AppendLog("DirectSoundBuffer の作成に失敗しました\n"_sjis);
                        const std::string why = "the sound device could not make a buffer of its " +
                                                DescribeByteCount(size) + " of sound";
                        NoteSoundLoadFailure(why.c_str());
                        return -1;
                    }
                }
            } else if (DuplicateSoundBuffer(&record->buffers[0], &record->buffers[i]) == -1) {
                // A failed duplicate ends the loop, and the sound keeps the buffers already made.
                break;
            }
            made = i + 1;
        }
        // A count of 0 or less is stored as it stands; otherwise the number made is stored.
        record->bufferCount = count <= 0 ? count : made;
    }
    record->kind = kind;
    if (kind == kSoundStream) {
        SoundSystem& s = GetSoundSystem();
        // Links the stream into the list that RefillAllStreamSounds walks.
        AppendListNode(&s.streamHead, &record->streamNode, handle, record);
    }
    return 0;
}

namespace {

// A sound kept as a stream (keep modes 1 to 3) once its data is added (`added` 0): rewound and
// ready, or refused, and said, when it holds not one whole sample frame.
int FinishStreamLoad(int32_t handle, int added) {
    SoundRecord* record = FindSound(handle);
    // A stream that added its data but holds no whole frame is refused here. Its result of -1
    // joins the failure path below.
    if (added == 0 && record->stream.totalFrames == 0) {
        added = RefuseSoundWithoutFrames(&record->stream.items[0].decoder);
    }
    if (added != 0) {
        // A failed stream load deletes the record it was given, so no empty handle is left.
        DeleteSound(handle);
        return -1;
    }
    RewindStreamSound(handle);
    return handle;
}

// Keep modes 1 to 3 build a stream sound from the file. Mode 0 reads the file whole, decodes it
// from memory, and frees the file image afterwards.
int LoadSound(const char* fileName, int bufferCount, int share) {
    SoundSystem& s = GetSoundSystem();
    if (s.device == nullptr) return -1;
    if (s.keepMode != 0) {
        const int handle = AddSoundData(-1);
        if (handle == -1) return -1;
        return FinishStreamLoad(handle, AddStreamSoundFile(fileName, 0, handle, s.keepMode, share));
    }
    void* image = nullptr;
    uint32_t size = 0;
    if (LoadWholeFile(fileName, &image, &size, kHeldSoundFileMax) == -1) {
        NoteSoundFileOverBound("a sound held whole");
        AppendLogFormat("右記の音声ファイルのロードに失敗しました_1：%s"_sjis, fileName);
        return -1;
    }
    // bufferCount is capped at kMaxSoundBuffers, so the check in CreateSoundFromFileImage passes
    // for any larger request.
    const int handle =
        CreateSoundFromFileImage(image, size, std::min(bufferCount, kMaxSoundBuffers), -1);
    FreeTagged(image);
    if (handle == -1) {
        AppendLogFormat("右記の音声ファイルのロードに失敗しました_2：%s"_sjis, fileName);
        return -1;
    }
    return handle;
}

}  // namespace

int CreateSoundFromFile(const char* fileName, int bufferCount, int share) {
    ClearSoundLoadFailure();
    const int handle = LoadSound(fileName, bufferCount, share);
    // A warning is of a sound that loaded.
    if (handle == -1) g_loadWarning[0] = '\0';
    return handle;
}

// Adds the record first, then opens a decoder on a memory stream over the image. The image must
// stay valid until this returns. cleanUp deletes the record and closes whatever was opened.
int CreateSoundFromFileImage(const void* image, uint32_t size, int count, int32_t share) {
    SoundSystem& s = GetSoundSystem();
    if (s.device == nullptr || count > kMaxSoundBuffers) return -1;
    const int handle = AddSoundData(-1);
    if (handle == -1) return -1;
    if (s.keepMode != 0)
        return FinishStreamLoad(handle,
                                AddStreamSoundMemImage(image, size, 0, handle, s.keepMode, share));
    SoundDecoder decoder{};
    const StreamHandle memory = OpenMemStream(image, size);
    auto cleanUp = [&] {
        DeleteSound(handle);
        if (memory != 0) CloseMemStream(memory);
        if (decoder.open) CloseSoundDecoder(&decoder);
        return -1;
    };
    if (memory == 0) return cleanUp();
    const StreamIo io = MakeStreamIo(GetMemStreamFuncs(), memory);
    if (OpenSoundDecoder(&io, &decoder) == -1) {
        AppendLogFormat("%s", "音声ファイルのＰＣＭへの変換に失敗しました"_sjis);
        return cleanUp();
    }
    plat::WAVEFORMATEX format = decoder.format;
    // A count of 0 or less decodes the whole sound into memory, making no buffer.
    if (count <= 0) {
        // No buffer to play it from: the sound is kept decoded, as a stream made of it later
        // needs it.
        void* pcm = nullptr;
        uint32_t length = 0;
        const int decoded = DecodeWholeSound(&decoder, &format, &pcm, &length);
        // A result shorter than one frame is refused. RefuseSoundWithoutFrames runs only when
        // decoding itself succeeded, since a failed decode has already noted its reason.
        if (decoded == -1 || length < format.nBlockAlign) {
            if (decoded == 0) RefuseSoundWithoutFrames(&decoder);
            AppendLogFormat("%s", "音声ファイルのＰＣＭへの変換に失敗しました"_sjis);
            FreeTagged(pcm);
            return cleanUp();
        }
        CloseSoundDecoder(&decoder);
        CloseMemStream(memory);
        SoundRecord* record = FindSound(handle);
        record->format = format;
        record->kind = kSoundNormal;
        record->bufferCount = count;
        record->pcm = pcm;
        record->pcmLength = length;
        return handle;
    }
    uint32_t stated = 0;
    if (SizeWholeSound(&decoder, &stated) == -1) {
        AppendLogFormat("%s", "音声ファイルを格納するメモリ領域の確保に失敗しました"_sjis);
        return cleanUp();
    }
    // A sound without one whole frame of PCM cannot make a buffer.
    if (stated < format.nBlockAlign) {
        RefuseSoundWithoutFrames(&decoder);
        AppendLogFormat("%s", "音声ファイルのＰＣＭへの変換に失敗しました"_sjis);
        return cleanUp();
    }
    // The first buffer is made at the size the sound states, its samples decoded straight into
    // it, and the others share them.
    if (CreateSoundBuffers(&format, stated, kSoundNormal, 1, handle) == -1) return cleanUp();
    SoundRecord* record = FindSound(handle);
    uint32_t length = 0;
    if (DecodeIntoBuffer(&decoder, &record->buffers[0], stated, &length) == -1) {
        AppendLog("サウンドデータの転送に失敗しました_1"_sjis);
        return cleanUp();
    }
    // The stated size may be met while the decoded bytes fall short of a frame, for example when
    // the data is damaged.
    if (length < format.nBlockAlign) {
        RefuseSoundWithoutFrames(&decoder);
        AppendLogFormat("%s", "音声ファイルのＰＣＭへの変換に失敗しました"_sjis);
        return cleanUp();
    }
    CloseSoundDecoder(&decoder);
    CloseMemStream(memory);
    // Only a short decode refits buffer 0. The second CreateSoundBuffers keeps buffer 0 and
    // duplicates it up to count.
    if ((length < stated && FitBufferToSound(format, &record->buffers[0], length) == -1) ||
        CreateSoundBuffers(&format, length, kSoundNormal, count, handle) == -1) {
        AppendLog("サウンドデータの転送に失敗しました_1"_sjis);
        DeleteSound(handle);
        return -1;
    }
    record->format = format;
    record->pcmLength = length;
    return handle;
}

// A sound kept decoded, or with no buffer, is written from pcm. Otherwise the image is made with
// its sample area empty and filled from buffer 0.
int BuildSoundWaveImage(SoundRecord* record, void** image, uint32_t* size) {
    const plat::WAVEFORMATEX& f = record->format;
    if (record->pcm != nullptr || !record->buffers[0].created)
        return BuildWaveFileImage(image, size, &f, sizeof f, record->pcm, record->pcmLength);
    // The samples are copied out of the buffer a piece at a time, so that the copy its lock hands
    // out is a piece, not the whole sound a second time.
    if (BuildWaveFileImage(image, size, &f, sizeof f, nullptr, record->pcmLength) == -1) return -1;
    uint8_t* data = static_cast<uint8_t*>(*image) + 28 + sizeof f;
    for (uint32_t done = 0; done < record->pcmLength;) {
        void *part1 = nullptr, *part2 = nullptr;
        uint32_t size1 = 0, size2 = 0;
        const uint32_t piece = std::min(kBufferPiece, record->pcmLength - done);
        if (LockSoundBuffer(&record->buffers[0], done, piece, &part1, &size1, &part2, &size2) ==
            -1) {
            FreeTagged(*image);
            *image = nullptr;
            return -1;
        }
        // At most piece bytes are copied, so a lock longer than asked cannot overrun the image.
        std::memcpy(data + done, part1, std::min(size1, piece));
        UnlockSoundBuffer(&record->buffers[0], part1, 0, nullptr, 0);
        done += piece;
    }
    return 0;
}

// Plays the next buffer in turn: with bufferCount 3 and roundRobin 2, buffer 0 plays next. The
// cursor taken from the buffer last started is where from-start 0 begins.
int PlaySoundOnNextBuffer(int handle, int playType, int fromStart) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStream) return StartStreamSoundPlayback(handle, playType, fromStart);
    // A copy started with from-start 0 begins where the last started copy is; with none, at 0.
    uint32_t cursor = 0;
    const int index = record->roundRobin;
    if (index >= 0 && index < kMaxSoundBuffers && record->buffers[index].created) {
        plat::DWORD play = 0;
        record->buffers[index].buffer->GetCurrentPosition(&play, nullptr);
        cursor = play;
    }
    int next = index + 1;
    if (next >= record->bufferCount) next = 0;
    record->roundRobin = next;
    SoundBufferRecord* buffer = &record->buffers[next];
    uint32_t status = 0;
    if (GetSoundBufferStatus(buffer, &status) == -1) return -1;
    if (status & kStatusPlaying) {
        // A buffer already playing is left alone when from-start is 0. Otherwise it is stopped and
        // restarted.
        if (fromStart == 0) return 0;
        StopSoundBuffer(buffer);
    }
    SetSoundBufferPosition(buffer, fromStart == 1 ? 0 : cursor);
    // Only play type 3 loops.
    if (PlaySoundBuffer(buffer, playType == 3) == -1) return -1;
    record->lastStartTime = plat::timeGetTime();
    // Play type 0 waits, sleeping 1 ms a pass, until the sound stops or the message pump reports
    // nonzero.
    if (playType == 0 && Core().runPumpPass() == 0) {
        do {
            if (QuerySoundPlaying(handle) != 1) break;
            plat::Sleep(1);
        } while (Core().runPumpPass() == 0);
    }
    return 0;
}

int StopSoundBuffers(int handle) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStream) return StopStreamSound(handle);
    for (int i = 0; i < record->bufferCount && i < kMaxSoundBuffers; ++i) {
        uint32_t status = 0;
        if (GetSoundBufferStatus(&record->buffers[i], &status) == -1) return -1;
        if (status & kStatusPlaying) StopSoundBuffer(&record->buffers[i]);
    }
    return 0;
}

int QuerySoundPlaying(int handle) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStream) return IsStreamSoundPlaying(handle);
    for (int i = 0; i < record->bufferCount && i < kMaxSoundBuffers; ++i) {
        uint32_t status = 0;
        if (GetSoundBufferStatus(&record->buffers[i], &status) == 0 && (status & kStatusPlaying))
            return 1;
    }
    return 0;
}

int ApplySoundVolume(int volume, int handle) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    // Maps 0..10000 onto DirectSound's -10000..0: 10000 gives 0, 7000 gives -3000, and values
    // outside the range are clamped.
    const int32_t value = std::clamp(volume - 10000, -10000, 0);
    for (int i = 0; i < record->bufferCount && i < kMaxSoundBuffers; ++i)
        SetSoundBufferVolume(&record->buffers[i], value);
    return 0;
}

int GetSoundLengthFrames(int32_t handle) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    // Frames are pcmLength over the block align, and 0 when the block align is 0.
    if (record->kind == kSoundNormal)
        return record->format.nBlockAlign != 0
                   ? static_cast<int>(record->pcmLength / record->format.nBlockAlign)
                   : 0;
    if (record->kind == kSoundStream) return static_cast<int>(GetStreamSoundTotalFrames(record));
    return 0;
}

int StoreSoundDataKeepMode(int mode) {
    // Without a sound device every sound operation answers -1, this one too.
    if (GetSoundSystem().device == nullptr || mode < 0 || mode > 3) return -1;
    GetSoundSystem().keepMode = mode;
    return 0;
}

// A stream whose release answers 1 keeps its record and slot. Normal sounds stop, release every
// buffer made, and free any decoded samples before the record goes.
int DeleteSound(int32_t handle) {
    SoundRecord* record = FindSound(handle);
    if (record == nullptr) return -1;
    if (record->kind == kSoundStream) {
        StopStreamSound(handle);
        if (ReleaseStreamSound(handle, record) == 1) return 0;
    } else {
        if (record->buffers[0].created) StopSoundBuffers(handle);
        for (SoundBufferRecord& buffer : record->buffers) {
            if (buffer.created) ReleaseSoundBuffer(&buffer);
        }
        FreeTagged(record->pcm);
    }
    FreeTagged(record);
    // Vacating the slot lets AddSoundData reuse it.
    GetSoundSystem().table.Vacate(HandleSlot(handle));
    return 0;
}

int DeleteAllSounds() {
    auto& table = GetSoundSystem().table;
    if (GetSoundSystem().device == nullptr) return -1;
    for (int32_t slot = 0; slot < kMaxSounds; ++slot) {
        const SoundRecord* record = table.records[slot];
        // Each handle is rebuilt from the slot and its record's check, so DeleteSound's lookup
        // accepts it.
        if (record != nullptr) DeleteSound(MakeEngineHandle(kSoundHandleKind, record->check, slot));
    }
    return 0;
}

}  // namespace tessra
