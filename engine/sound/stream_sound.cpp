// Stream sounds: up to three data items played one after another through a six-second ring
// that the message pump tops up, with item repeats, a loop start, and rings shared between
// sounds of one format.
#include <algorithm>
#include <cstring>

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

// Bit of the status word from GetSoundBufferStatus that every playing check here tests.
constexpr uint32_t kStatusPlaying = 0x1;
// The looping play type: with it, running past the last item goes back to item 0 instead of ending
// the data.
constexpr int kPlayLoop = 3;

// The two parts of a locked ring range, each with how much of it is filled.
struct LockedRegion {
    // Part 1 begins at start. Part 2 is used when the range runs past the ring's end, and it
    // begins at ring offset 0; RegionEnd relies on that.
    uint8_t* part[2];
    uint32_t size[2];
    // Bytes written so far into each part; writers append after them, part 1 before part 2.
    uint32_t filled[2];
    uint32_t start;  // ring offset of part 1
};

// Bytes still unwritten in both parts. The refill keeps writing until this is 0.
uint32_t RegionLeft(const LockedRegion& r) {
    return (r.size[0] - r.filled[0]) + (r.size[1] - r.filled[1]);
}

// The ring offset just past the last byte written into the region.
uint32_t RegionEnd(const LockedRegion& r, uint32_t ringSize) {
    // Anything in part 2 sits from offset 0, so its fill count is the end offset. Example: ring
    // 1000, start 900, filled 100 and 30 gives 30. With part 2 empty, start 900 and filled 100
    // give 1000 % 1000 = 0.
    if (r.filled[1] > 0) return r.filled[1];
    return (r.start + r.filled[0]) % ringSize;
}

// Rounds down to whole frames so a write never splits one. Example: 22050 bytes with align 4 gives
// 22048. An align of 0 gives 0, which makes a refill write nothing.
uint32_t WholeBlocks(uint64_t bytes, uint32_t align) {
    return align != 0 ? static_cast<uint32_t>(bytes / align * align) : 0;
}

// Distance from a to b going forward around the ring.
uint32_t RingDistance(uint32_t from, uint32_t to, uint32_t ringSize) {
    // Adding ringSize before the modulo keeps the unsigned sum from going below zero. Example:
    // ring 1000, from 900 to 100 is 200. Equal offsets give 0. Both offsets must be below
    // ringSize.
    return (to + ringSize - from) % ringSize;
}

// No bounds check. Callers keep currentItem below itemCount, and AdvanceStreamItem pulls it back
// to the last item or to 0 when it runs past.
StreamDataItem* CurrentItem(SoundRecord* record) {
    return &record->stream.items[record->stream.currentItem];
}

void FillStreamSilence(const SoundRecord* record, LockedRegion* region, uint32_t bytes) {
    // 8-bit PCM is unsigned, so its silence is the midpoint 0x80. Wider samples are signed, so
    // their silence is 0.
    const uint8_t value = record->format.wBitsPerSample > 8 ? 0x00 : 0x80;
    for (int i = 0; i < 2 && bytes > 0; ++i) {
        const uint32_t n = std::min(bytes, region->size[i] - region->filled[i]);
        std::memset(region->part[i] + region->filled[i], value, n);
        region->filled[i] += n;
        bytes -= n;
    }
}

// Fills the unfilled parts from the decoder, asking again when a read gives less than asked. The
// first read of 0 or less stops it, and it returns the bytes got so far, so a return of 0 means
// the item gave nothing.
uint32_t ReadStreamItemPcm(LockedRegion* region, SoundDecoder* decoder, uint32_t bytes) {
    uint32_t total = 0;
    for (int i = 0; i < 2 && bytes > 0; ++i) {
        while (bytes > 0 && region->filled[i] < region->size[i]) {
            const uint32_t want = std::min(bytes, region->size[i] - region->filled[i]);
            const int got = ReadSoundDecoder(decoder, region->part[i] + region->filled[i], want);
            if (got <= 0) return total;
            region->filled[i] += static_cast<uint32_t>(got);
            bytes -= static_cast<uint32_t>(got);
            total += static_cast<uint32_t>(got);
        }
    }
    return total;
}

// The data has run out (or can give nothing more): silence follows, and the refill stops the
// ring once the cursor has passed the end.
void EndStreamData(SoundRecord* record, LockedRegion* region, uint32_t playCursor) {
    StreamSoundState& st = record->stream;
    // With this flag set, later refills write only silence and check the cursor against the end.
    st.dataEnded = 1;
    // The ring offset just past the last real byte. RefillStreamSound stops the ring once the
    // cursor passes it.
    st.endPosition = RegionEnd(*region, st.ringSize);
    // The cursor at the moment the data ended. It tells whether the cursor has since wrapped
    // around past the end.
    st.cursorAtEnd = playCursor;
    FillStreamSilence(record, region, RegionLeft(*region));
}

int AdvanceStreamItem(SoundRecord* record, LockedRegion* region, uint32_t playCursor) {
    StreamSoundState& st = record->stream;
    // loopCounter counts how often the current item has restarted. With loopCount 2 it goes 1 and
    // 2 (the item replays), then 3 > 2 moves on, so the item plays loopCount + 1 times. A
    // loopCount of 255 repeats the item for ever.
    ++st.loopCounter;
    const StreamDataItem* item = CurrentItem(record);
    if (item->loopCount != 255 && item->loopCount < st.loopCounter) {
        st.loopCounter = 0;
        ++st.currentItem;
    }
    // Past the last item. Without loop play it stays on the last item, ends the data and returns
    // -1. With loop play it goes back to item 0.
    if (st.currentItem >= st.itemCount) {
        st.playedToEnd = 1;
        if (record->lastPlayType != kPlayLoop) {
            st.currentItem = st.itemCount - 1;
            EndStreamData(record, region, playCursor);
            return -1;
        }
        st.wrapPending = 1;
        st.currentItem = 0;
        // The ring offset where item 0's data will begin. When the cursor crosses it,
        // UpdateStreamPlayPosition restarts playedBytes.
        st.wrapPosition = RegionEnd(*region, st.ringSize);
    }
    StreamDataItem* next = CurrentItem(record);
    const uint32_t align = record->format.nBlockAlign;
    // A repeat resumes at the item's loop start; a new item starts at 0. Example: loopStartFrame
    // 1000 with align 4 gives decodedBytes 4000 and the decoder at frame 1000.
    st.decodedBytes = st.loopCounter > 0 ? align * next->loopStartFrame : 0;
    RepositionSoundDecoder(&next->decoder, st.decodedBytes / align);
    return 0;
}

// Closes the decoder, the memory stream over the item's data, and the data itself. The caller's
// stream is closed only for an owned type-3 item, the only type that keeps reading from it while
// it plays.
void CloseItem(StreamDataItem* item, bool owned) {
    if (item->decoder.open) CloseSoundDecoder(&item->decoder);
    if (item->io.handle != 0) CloseMemStream(item->io.handle);
    item->io = StreamIo{};
    FreeTagged(item->data);
    item->data = nullptr;
    if (owned && item->sourceType == 3 && item->callerIo.handle != 0)
        item->callerIo.Close(item->callerIo.handle);
    item->callerIo = StreamIo{};
}

}  // namespace

// Appends one data item to sound h from io. Type 0 decodes the whole sound into a WAVE image, type
// 2 holds the stream's bytes and decodes them as they play, and type 3 decodes from the caller's
// stream, which it keeps (out becomes 0 so the caller does not close it). The first item fixes the
// format and ring; later items must match it while the sound is not playing. Returns 0 or -1.
int AddSreamSound(const StreamIo* io, int loop, int32_t h, int type, int* out, int32_t share) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    StreamSoundState& st = record->stream;
    if (st.itemCount > 0) {
        if (record->kind != kSoundStream) {
            AppendLog(
                "ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n"_sjis);
            return -1;
        }
        SoundBufferRecord* ring = nullptr;
        uint32_t status = 0;
        // With force 0 this also claims a free ring for h. When another sound holds a shared ring,
        // the claim fails, and the add goes on without the playing check.
        if (AcquireStreamRing(h, record, &ring, 0) == 0 &&
            GetSoundBufferStatus(ring, &status) == 0 && (status & kStatusPlaying)) {
            AppendLog("既に再生中のストリームサウンドデータにデータを追加しようとしました\n"_sjis);
            return -1;
        }
        if (st.itemCount >= kMaxStreamItems) {
            AppendLog("ストリーム風サウンドの制御データ領域がいっぱいです\n"_sjis);
            return -1;
        }
    }
    // The slot is filled before itemCount grows, which happens only after success. A failed add
    // therefore leaves the item uncounted.
    StreamDataItem* item = &st.items[st.itemCount];
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    item->sourceType = type;
    // Each type reads io from its start, whatever position the caller left.
    io->Seek(io->handle, 0, kSeekSet);
    *out = 1;
    // Opens a memory stream over the item's bytes and a decoder on it. Returns the decoder's
    // result, or -1 when the memory stream fails.
    auto openOverData = [&]() {
        const StreamHandle memory = OpenMemStream(item->data, item->dataSize);
        if (memory == 0) return -1;
        item->io = MakeStreamIo(GetMemStreamFuncs(), memory);
        return OpenSoundDecoder(&item->io, &item->decoder);
    };
    if (type == 0) {
        SoundDecoder whole{};
        plat::WAVEFORMATEX format{};
        void* wave = nullptr;
        uint32_t length = 0;
        // Decoded from the stream straight into the WAVE image the item plays from, after room for
        // its header: the stream's bytes are not copied first, so the sound is held once.
        constexpr uint32_t kHeaderBytes = 28 + sizeof format;
        const bool decoded = OpenSoundDecoder(io, &whole) == 0 &&
                             DecodeWholeSound(&whole, &format, &wave, &length, kHeaderBytes) == 0;
        if (decoded && length < format.nBlockAlign) RefuseSoundWithoutFrames(&whole);
        if (whole.open) CloseSoundDecoder(&whole);
        // A sound shorter than one frame has nothing to play and is refused as a failure.
        if (!decoded || length < format.nBlockAlign) {
            FreeTagged(wave);
            AppendLogFormat("%s", "音声データの変換に失敗しました"_sjis);
            return -1;
        }
        // The header goes into the kHeaderBytes left free at the front of the image.
        WriteWaveFileHeader(wave, &format, sizeof format, length);
        item->data = wave;
        item->dataSize = kHeaderBytes + length;
        if (openOverData() == -1) {
            CloseItem(item, false);
            AppendLogFormat("%s", "音声データのオープンに失敗しました"_sjis);
            return -1;
        }
    } else if (type == 2) {
        if (LoadWholeStream(io, &item->data, &item->dataSize) == -1) {
            AppendLogFormat("%s", "音声データの読み込みに失敗しました"_sjis);
            return -1;
        }
        // Its file is held whole, as a sound decoded whole is, and counts among them.
        if (AdmitHeldSound(item->dataSize, false) == -1 || openOverData() == -1) {
            CloseItem(item, false);
            AppendLogFormat("%s", "音声データのオープンに失敗しました"_sjis);
            return -1;
        }
    } else if (type == 3) {
        if (OpenSoundDecoder(io, &item->decoder) == -1) {
            AppendLogFormat("%s", "音声データのオープンに失敗しました"_sjis);
            return -1;
        }
        // Kept so that CloseItem can close the caller's stream once the item is released, if the
        // item is owned.
        item->callerIo = *io;
        *out = 0;
    } else {
        // No data source for this kind: a sound without a decoder or format could not play.
        AppendLogFormat("%s", "音声データのオープンに失敗しました"_sjis);
        return -1;
    }

    plat::WAVEFORMATEX format{};
    GetSoundDecoderFormat(&item->decoder, &format);
    if (st.itemCount > 0) {
        // The new item's format must match the sound's format byte for byte.
        if (std::memcmp(&format, &record->format, sizeof format) != 0) {
            CloseItem(item, false);
            AppendLogFormat("%s", "フォーマットの違う音声データは同時に使うことは出来ません"_sjis);
            return -1;
        }
    } else {
        record->format = format;
        // The ring holds six seconds. Example: 44100 Hz stereo 16-bit is 176400 bytes a second, so
        // the ring is 1058400 bytes.
        st.ringSize = format.nAvgBytesPerSec * 6;
        SoundRecord* owner = share != -1 ? FindSound(share) : nullptr;
        // Sharing is only with a different stream sound that owns its own ring (ringSource -1) and
        // has the same format, so a shared ring is never borrowed second-hand.
        if (owner != nullptr && owner != record && owner->kind == kSoundStream &&
            owner->stream.ringSource == -1 &&
            std::memcmp(&owner->format, &format, sizeof format) == 0) {
            // This branch creates no buffers of its own. The record is linked into the stream list
            // that RefillAllStreamSounds walks.
            record->kind = kSoundStream;
            record->bufferCount = 1;
            SoundSystem& s = GetSoundSystem();
            AppendListNode(&s.streamHead, &record->streamNode, h, record);
            st.ringSource = share;
            // The owner counts its sharers; ReleaseStreamSound defers the owner's deletion while
            // any remain.
            ++owner->stream.shareCount;
        } else {
            if (CreateSoundBuffers(&format, st.ringSize, kSoundStream, 1, h) == -1) {
                CloseItem(item, false);
                return -1;
            }
            st.ringSource = -1;
        }
        st.shareCount = 0;
        st.ringUser = -1;
        st.deletePending = 0;
    }
    // Narrowed to 8 bits; 255 makes AdvanceStreamItem repeat the item for ever.
    item->loopCount = static_cast<uint8_t>(loop);
    ++st.itemCount;
    uint32_t total = 0;
    // Recomputed over every item, in frames of the common format.
    for (int i = 0; i < st.itemCount; ++i)
        total += GetSoundDecoderSize(&st.items[i].decoder) / record->format.nBlockAlign;
    st.totalFrames = total;
    return 0;
}

int AddStreamSoundFile(const char* fileName, int loop, int32_t h, int type, int32_t share) {
    // Type 3 reads the file as it plays; the others hold it, or its sound, whole.
    const StreamHandle file =
        OpenViaFileTableAtMost(fileName, type == 3 ? kStreamedSoundFileMax : kHeldSoundFileMax);
    if (file == 0) {
        NoteSoundFileOverBound(type == 3 ? "a sound read as it plays" : "a sound held whole");
        AppendLogFormat("右記のＷＡＶファイルのロードに失敗しました：%s \n"_sjis, fileName);
        return -1;
    }
    const StreamIo io = MakeStreamIo(GetFileStreamFuncs(), file);
    int out = 1;
    if (AddSreamSound(&io, loop, h, type, &out, share) == -1) {
        AppendLogFormat("右記のＷＡＶファイルのセットアップに失敗しました：%s \n"_sjis, fileName);
        CloseViaFileTable(file);
        return -1;
    }
    // With type 3 the item keeps the file open, so it is closed here only for the other types.
    if (out == 1) CloseViaFileTable(file);
    SoundRecord* record = FindSound(h);
    // Marks the new item owned, so that releasing it also closes a kept file.
    record->stream.owned[record->stream.itemCount - 1] = 1;
    return 0;
}

int AddStreamSoundMemImage(const void* image, uint32_t size, int loop, int32_t h, int type,
                           int32_t share) {
    const StreamHandle memory = OpenMemStream(image, size);
    if (memory == 0) {
        AppendLogFormat("%s",
                        "ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n"_sjis);
        return -1;
    }
    const StreamIo io = MakeStreamIo(GetMemStreamFuncs(), memory);
    int out = 1;
    // Type 3 is turned into type 2, so the item takes its own copy of the image bytes and the
    // memory stream is closed below on success too.
    if (AddSreamSound(&io, loop, h, type == 3 ? 2 : type, &out, share) == -1) {
        AppendLogFormat("%s",
                        "ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n"_sjis);
        CloseMemStream(memory);
        return -1;
    }
    if (out == 1) CloseMemStream(memory);
    SoundRecord* record = FindSound(h);
    record->stream.owned[record->stream.itemCount - 1] = 1;
    return 0;
}

// Non-stream sounds use their first buffer. A stream uses its ring owner's first buffer, which
// only one sound may use at a time (ringUser). A free ring, or one h already holds, is claimed. A
// ring held by another sound fails with -1 under force 0; force 1 stops that sound and takes the
// ring over.
int AcquireStreamRing(int32_t h, SoundRecord* record, SoundBufferRecord** ring, int force) {
    if (record->kind != kSoundStream) {
        *ring = &record->buffers[0];
        return 0;
    }
    SoundRecord* owner = record;
    if (record->stream.ringSource != -1) {
        owner = FindSound(record->stream.ringSource);
        if (owner == nullptr) return -1;
    }
    *ring = &owner->buffers[0];
    const int32_t user = owner->stream.ringUser;
    if (user == -1 || user == h) {
        owner->stream.ringUser = h;
        return 0;
    }
    if (!force) return -1;
    StopStreamSound(user);
    owner->stream.ringUser = h;
    return 0;
}

// Primes a stopped, not-yet-started stream. It puts the ring cursor at 0, marks the ring unfilled
// so the refill takes its first-fill path, seeks the decoder to decodedBytes, and fills. It
// returns 0 without doing anything when the sound is playing or already started.
int RewindStreamSound(int32_t h) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    if (record->kind != kSoundStream) return 0;
    SoundBufferRecord* ring = nullptr;
    if (AcquireStreamRing(h, record, &ring, 0) != 0) return 0;
    StreamSoundState& st = record->stream;
    uint32_t status = 0;
    if (GetSoundBufferStatus(ring, &status) == 0 && (status & kStatusPlaying)) return 0;
    if (st.started) return 0;
    SetSoundBufferPosition(ring, 0);
    st.writePosition = kRingNotFilled;
    st.windowStart = -1;
    st.dataEnded = 0;
    st.lastCursor = 0;
    RepositionSoundDecoder(&CurrentItem(record)->decoder,
                           st.decodedBytes / record->format.nBlockAlign);
    // Must be set before the refill, which does nothing for a sound that is not started.
    st.started = 1;
    return RefillStreamSound(h);
}

int StartStreamSoundPlayback(int32_t h, int type, int fromStart) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    SoundBufferRecord* ring = nullptr;
    // Force takes over a shared ring from whichever sound holds it.
    if (AcquireStreamRing(h, record, &ring, 1) != 0) return -1;
    StreamSoundState& st = record->stream;
    uint32_t status = 0;
    if (fromStart == 0 && GetSoundBufferStatus(ring, &status) == 0 && (status & kStatusPlaying))
        return 0;
    StopStreamSound(h);
    // Bit 1 separates loop play (3) from plays 0 and 1. Example: last 3, now 1 gives 3 ^ 1 = 2, a
    // change. The change only counts once the data has played to its end.
    const bool loopChanged = ((type ^ record->lastPlayType) & 2) != 0 && st.playedToEnd;
    // Without this reset, started stays set and RewindStreamSound leaves the ring and its write
    // state as they were, so play goes on from there.
    if (loopChanged || (fromStart == 1 && st.playedBytes != 0)) {
        st.decodedBytes = 0;
        st.playedBytes = 0;
        st.wrapPending = 0;
        st.loopCounter = 0;
        st.currentItem = 0;
        st.started = 0;
    }
    if (loopChanged || fromStart == 1) st.playedToEnd = 0;
    record->lastPlayType = type;
    RewindStreamSound(h);
    if (PlaySoundBuffer(ring, 1) == -1) return -1;
    record->lastStartTime = plat::timeGetTime();
    // Play type 0 waits until the sound stops or the pump reports quitting. Each pump pass tops
    // the ring up.
    if (type == 0) {
        while (Core().runPumpPass() == 0 && QuerySoundPlaying(h) == 1) plat::Sleep(1);
    }
    return 0;
}

int StopStreamSound(int32_t h) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    // Counts play up to this moment before the cursor stops.
    UpdateStreamPlayPosition(h, -1);
    SoundBufferRecord* ring = nullptr;
    // A ring held by another sound is left playing.
    if (AcquireStreamRing(h, record, &ring, 0) != 0) return 0;
    // A sharer hands the owner's ring back. An owner keeps its own ringUser.
    if (record->kind == kSoundStream && record->stream.ringSource != -1) {
        SoundRecord* owner = FindSound(record->stream.ringSource);
        if (owner != nullptr) owner->stream.ringUser = -1;
    }
    uint32_t status = 0;
    if (GetSoundBufferStatus(ring, &status) == -1) return -1;
    if (status & kStatusPlaying) StopSoundBuffer(ring);
    return 0;
}

int IsStreamSoundPlaying(int32_t h) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    SoundBufferRecord* ring = nullptr;
    // A ring held by another sound reads as not playing.
    if (AcquireStreamRing(h, record, &ring, 0) != 0) return 0;
    uint32_t status = 0;
    if (GetSoundBufferStatus(ring, &status) == -1) return 0;
    return (status & kStatusPlaying) ? 1 : 0;
}

int UpdateStreamPlayPosition(int32_t h, int64_t cursor) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    StreamSoundState& st = record->stream;
    if (record->kind != kSoundStream || !st.started) return 0;
    SoundBufferRecord* ring = nullptr;
    if (AcquireStreamRing(h, record, &ring, 0) != 0 || !ring->created) return 0;
    uint32_t now = static_cast<uint32_t>(cursor);
    // -1 means read the live play cursor from the buffer.
    if (cursor == -1) {
        plat::DWORD play = 0;
        ring->buffer->GetCurrentPosition(&play, nullptr);
        now = play;
    }
    if (now == st.lastCursor) return 0;
    // Measures forward movement since the last call, so movement of a whole ring or more between
    // calls is not seen.
    const uint32_t moved = RingDistance(st.lastCursor, now, st.ringSize);
    // Once the cursor crosses the point where item 0 restarts, playedBytes counts from there.
    // Example: ring 1000, last 900, now 100, wrap at 950. moved is 200 and the wrap is 50 away, so
    // playedBytes becomes 150.
    if (st.wrapPending && RingDistance(st.lastCursor, st.wrapPosition, st.ringSize) <= moved) {
        st.playedBytes = RingDistance(st.wrapPosition, now, st.ringSize);
        st.wrapPending = 0;
    } else {
        st.playedBytes += moved;
    }
    st.lastCursor = now;
    return 0;
}

// Writes the next step of data at writePosition, in one of three cases: after the data ended
// (silence until the cursor passes the end), not yet playing (a first fill of four seconds), or
// playing (keeping about three seconds ahead of the cursor). Returns -1 when the cursor is outside
// the window of written data.
int RefillStreamSound(int32_t h) {
    SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    if (record->kind != kSoundStream) return 0;
    SoundBufferRecord* ring = nullptr;
    if (AcquireStreamRing(h, record, &ring, 0) != 0) return 0;
    StreamSoundState& st = record->stream;
    if (!st.started || !ring->created) return 0;
    UpdateStreamPlayPosition(h, -1);
    const uint32_t A = record->format.nAvgBytesPerSec;
    const uint32_t B = record->format.nBlockAlign;
    const uint32_t R = st.ringSize;
    uint32_t status = 0;
    GetSoundBufferStatus(ring, &status);
    const bool playing = (status & kStatusPlaying) != 0;
    plat::DWORD cursor = 0;
    ring->buffer->GetCurrentPosition(&cursor, nullptr);
    const uint32_t P = cursor;
    // True when the cursor lies between windowStart and writePosition, going forward.
    auto inWindow = [&] {
        const uint32_t start = static_cast<uint32_t>(st.windowStart);
        return RingDistance(start, P, R) <= RingDistance(start, st.writePosition, R);
    };

    bool firstFill = false;
    uint32_t step = 0;
    if (st.dataEnded) {
        // Past the end: the cursor stood at or before the end when the data ended (or beyond
        // the cursor now, having wrapped). "At" counts too: data that ends where the cursor
        // stands (nothing written) must stop as well.
        const uint32_t E = st.endPosition, Q = st.cursorAtEnd;
        // Example: E 500, Q 400, P 600 stops the ring. So does E 100, Q 900, P 200, where the
        // cursor has wrapped.
        if (E < P && (Q <= E || Q > P)) {
            StopSoundBuffer(ring);
            st.dataEnded = 0;
            return 0;
        }
        if (st.writePosition < 0 || !inWindow()) return -1;
        // Writes an eighth of a second of silence per call until the stop.
        step = WholeBlocks(A / 8, B);
    } else if (!playing) {
        // Only the first fill after a rewind writes while the ring is stopped.
        if (st.writePosition != kRingNotFilled) return 0;
        firstFill = true;
        // Four seconds. Example: 176400 × 4 = 705600 bytes of a 1058400-byte ring.
        step = WholeBlocks(uint64_t{A} * 4, B);
    } else {
        if (st.writePosition < 0 || !inWindow()) return -1;
        const uint32_t lead = RingDistance(P, st.writePosition, R);
        // The lead in 128ths of a second. 384 of them is three seconds.
        const uint64_t lead128 = uint64_t{lead} * 128 / A;
        step = WholeBlocks(A / 8, B);
        // Under three seconds of lead, the step makes the lead up to three seconds. Example: a 1.5
        // s lead at 176400 gives lead128 192 and a step of 264600. Otherwise the step is an eighth
        // of a second.
        if (lead128 < 384) step = WholeBlocks((384 - lead128) * A / 128, B);
    }
    // Zero when the shortfall is under one frame or nBlockAlign is 0.
    if (step == 0) return 0;

    LockedRegion region{};
    // The first fill starts at 0, where RewindStreamSound put the cursor.
    region.start = firstFill ? 0 : static_cast<uint32_t>(st.writePosition);
    void *part1 = nullptr, *part2 = nullptr;
    if (LockSoundBuffer(ring, region.start, step, &part1, &region.size[0], &part2,
                        &region.size[1]) == -1)
        return -1;
    region.part[0] = static_cast<uint8_t*>(part1);
    region.part[1] = static_cast<uint8_t*>(part2);
    if (st.dataEnded) {
        FillStreamSilence(record, &region, RegionLeft(region));
    } else {
        // An item that gives nothing right after a loop back (an empty item, a loop start at
        // its end) has nothing more to give: the data ends rather than looping for ever.
        bool justLooped = false;
        // Each pass leaves the region full or the data ended: EndStreamData fills whatever is left
        // with silence.
        while (RegionLeft(region) > 0 && !st.dataEnded) {
            StreamDataItem* item = CurrentItem(record);
            const uint32_t got = ReadStreamItemPcm(&region, &item->decoder, RegionLeft(region));
            if (got == 0) {
                if (justLooped) {
                    st.playedToEnd = 1;
                    EndStreamData(record, &region, P);
                    break;
                }
                if (AdvanceStreamItem(record, &region, P) == -1) break;
                justLooped = true;
            } else {
                // Kept so the decoder can be seeked back to it by RewindStreamSound.
                st.decodedBytes += got;
                justLooped = false;
            }
        }
    }
    UnlockSoundBuffer(ring, region.part[0], region.size[0], region.part[1], region.size[1]);
    if (firstFill) {
        // The window runs four seconds back from writePosition. Example: R 1058400, write 100000
        // and A × 4 = 705600 give windowStart 452800.
        st.windowStart = 0;
        st.writePosition = static_cast<int32_t>(step % R);
    } else {
        st.writePosition = static_cast<int32_t>((st.writePosition + step) % R);
        st.windowStart = static_cast<int32_t>((st.writePosition + R - (uint64_t{A} * 4) % R) % R);
    }
    return 0;
}

int RefillAllStreamSounds() {
    SoundSystem& s = GetSoundSystem();
    if (s.device == nullptr) return -1;
    for (ListNode* node = s.streamHead.next; node != nullptr && node != &s.streamTail;) {
        // The next node is read before the refill, so the walk goes on from it whatever the refill
        // does to this node. The results of the refills are not checked.
        ListNode* next = node->next;
        RefillStreamSound(node->data);
        node = next;
    }
    return 0;
}

uint32_t GetStreamSoundTotalFrames(const SoundRecord* record) {
    return record->stream.totalFrames;
}

int SetLoopStartFrames(int64_t frames, int32_t h) {
    const int length = GetSoundLengthFrames(h);
    // frames must lie in [0, length).
    if (length == -1 || frames < 0 || frames >= length) return -1;
    SoundRecord* record = FindSound(h);
    // A normal sound becomes a one-item stream under the same handle. Its WAVE image is added to a
    // temporary handle as a type-0 item, then the old sound is deleted and the record moves into
    // its slot.
    if (record->kind == kSoundNormal) {
        // The stream that replaces the sound is made before the sound goes, so a failure
        // leaves the sound as it was.
        void* image = nullptr;
        uint32_t size = 0;
        if (BuildSoundWaveImage(record, &image, &size) == -1) return -1;
        const int32_t temporary = AddSoundData(-1);
        // The stream holds the sound whole in its place: its own bytes make no room for it.
        GetSoundSystem().heldBytesBeingReplaced = record->pcmLength;
        const int added =
            temporary == -1 ? -1 : AddStreamSoundMemImage(image, size, 0, temporary, 0, -1);
        GetSoundSystem().heldBytesBeingReplaced = 0;
        if (added == -1) {
            if (temporary != -1) DeleteSound(temporary);
            FreeTagged(image);
            AppendLog("ストリームサウンドハンドルの作成に失敗しました\n"_sjis);
            return -1;
        }
        FreeTagged(image);
        DeleteSound(h);
        // Move the new record under the old handle.
        auto& table = GetSoundSystem().table;
        SoundRecord* stream = table.records[HandleSlot(temporary)];
        table.Vacate(HandleSlot(temporary));
        table.Occupy(HandleSlot(h), stream);
        // The check bits and streamNode.data now match h, so FindSound(h) and the refills reach
        // the moved record.
        stream->check = HandleCheckBits(h) >> 16;
        stream->streamNode.data = h;
        record = stream;
    }
    StreamSoundState& st = record->stream;
    // A sound converted above has exactly one item and passes.
    if (st.itemCount >= 2) {
        AppendLog(
            "二つ以上の音声ファイルから作成されたサウンドハンドルにループポイントを指定する事は出来ません\n"_sjis);
        return -1;
    }
    st.items[0].loopStartFrame = static_cast<uint32_t>(frames);
    // Frames to bytes. Example: 1000 frames at align 4 give 4000.
    st.items[0].decoder.loopStartPosition =
        static_cast<uint32_t>(st.items[0].decoder.format.nBlockAlign * frames);
    // The single item now repeats for ever from its loop start.
    st.items[0].loopCount = 255;
    return 0;
}

int SetLoopStartMs(int milliseconds, int h) {
    const SoundRecord* record = FindSound(h);
    if (record == nullptr) return -1;
    // In 64 bits: at 44.1 kHz a 32-bit product would wrap past about 97 seconds.
    const int64_t frames = int64_t{record->format.nSamplesPerSec} * milliseconds / 1000;
    return SetLoopStartFrames(frames, h);
}

// A sharer lowers its owner's count and deletes an owner that waits on it as the last sharer. A
// record that still has sharers is only marked deletePending and returns 1. Otherwise it unlinks,
// closes its items, and releases the ring if it owns one. Returns 0.
int ReleaseStreamSound(int32_t, SoundRecord* record) {
    StreamSoundState& st = record->stream;
    if (st.ringSource != -1) {
        SoundRecord* owner = FindSound(st.ringSource);
        if (owner != nullptr) {
            --owner->stream.shareCount;
            // owner != record keeps a record from deleting itself from inside its own release.
            if (owner->stream.deletePending && owner != record && owner->stream.shareCount == 0)
                DeleteSound(st.ringSource);
        }
    }
    if (st.shareCount != 0) {
        st.deletePending = 1;
        return 1;
    }
    UnlinkListNode(&record->streamNode);
    for (int i = 0; i < st.itemCount; ++i) CloseItem(&st.items[i], st.owned[i] != 0);
    st.itemCount = 0;
    // A sharer never releases the ring it borrowed.
    if (st.ringSource == -1 && record->buffers[0].created) ReleaseSoundBuffer(&record->buffers[0]);
    return 0;
}

}  // namespace tessra
