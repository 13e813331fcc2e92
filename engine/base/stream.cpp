// The two stream sets: files through the file-access table, and memory blocks the caller keeps
// (whose Read counts whole items, a last partial one as one).
#include "engine/base/stream.h"

#include <cstring>

#include "engine/base/file_access.h"
#include "engine/base/file_memory.h"

namespace tessra {

namespace {

// The tables that MakeStreamIo copies; the file set forwards every call to the file-access table.
StreamFuncs g_fileStreamFuncs = {TellViaFileTable,    SeekViaFileTable,    ReadViaFileTable,
                                 TestEofViaFileTable, IsReadyViaFileTable, CloseViaFileTable};
StreamFuncs g_memStreamFuncs = {TellMemStream,    SeekMemStream,     ReadMemStream,
                                TestMemStreamEof, ReportStreamReady, CloseMemStream};

MemStreamRecord* AsMem(StreamHandle handle) {
    return reinterpret_cast<MemStreamRecord*>(handle);
}

}  // namespace

const StreamFuncs* GetFileStreamFuncs() {
    return &g_fileStreamFuncs;
}

// A stream is recognised as a file-set stream by its Read pointer alone, so memory streams and
// caller-made sets give -1.
int LooseDescriptorOfStream(const StreamIo& io) {
    return io.Read == GetFileStreamFuncs()->Read ? LooseDescriptorViaFileTable(io.handle) : -1;
}
const StreamFuncs* GetMemStreamFuncs() {
    return &g_memStreamFuncs;
}

// Rewrites both tables in place; a StreamIo made earlier keeps the pointers it copied.
void ResetStreamFuncs() {
    g_fileStreamFuncs = {TellViaFileTable,    SeekViaFileTable,    ReadViaFileTable,
                         TestEofViaFileTable, IsReadyViaFileTable, CloseViaFileTable};
    g_memStreamFuncs = {TellMemStream,    SeekMemStream,     ReadMemStream,
                        TestMemStreamEof, ReportStreamReady, CloseMemStream};
}

StreamHandle OpenMemStream(const void* data, uint32_t size) {
    // The position is a signed 32-bit value.
    if (size > 0x7FFFFFFFu || (!data && size > 0)) return 0;
    auto* record = static_cast<MemStreamRecord*>(AllocFileMemory(sizeof(MemStreamRecord)));
    if (!record) return 0;
    record->data = data;
    record->size = size;
    record->position = 0;
    record->eofFlag = 0;
    return reinterpret_cast<StreamHandle>(record);
}

int CloseMemStream(StreamHandle handle) {
    FreeFileMemory(AsMem(handle));
    return 0;
}

int64_t TellMemStream(StreamHandle handle) {
    MemStreamRecord* record = AsMem(handle);
    return record ? record->position : -1;
}

int SeekMemStream(StreamHandle handle, int32_t offset, int origin) {
    MemStreamRecord* record = AsMem(handle);
    if (!record) return -1;
    int64_t target;
    // Example: size 100, position 30, offset -50 from the current position gives -20, clamped to
    // 0; the seek still returns 0.
    if (!SeekTarget(origin, offset, record->position, record->size, &target)) return -1;
    if (target < 0) target = 0;
    if (target > int64_t{record->size}) target = record->size;
    record->position = static_cast<int32_t>(target);
    record->eofFlag = 0;
    return 0;
}

int64_t ReadMemStream(void* buffer, size_t itemSize, size_t itemCount, StreamHandle handle) {
    MemStreamRecord* record = AsMem(handle);
    if (!record) return -1;
    // Seeks clamp the position to 0..size, so widening it through uint32_t keeps its value.
    const uint64_t position = static_cast<uint32_t>(record->position);
    if (position >= record->size) {
        record->eofFlag = 1;
        return 0;
    }
    // An item size of 0 would divide by zero below: nothing to read.
    if (itemSize == 0 || itemCount == 0) return 0;
    const uint64_t remaining = record->size - position;
    uint64_t n = itemCount;
    // Example: size 10, position 0, itemSize 4, itemCount 3: remaining 10 allows 2 items, 8 bytes
    // are copied and position becomes 8; the next read finds 2 bytes and returns them as one item.
    if (n > remaining / itemSize) n = remaining / itemSize;
    const auto* source = static_cast<const unsigned char*>(record->data) + position;
    if (n > 0) {
        std::memcpy(buffer, source, n * itemSize);
        record->position = static_cast<int32_t>(position + n * itemSize);
        record->eofFlag = 0;
        return static_cast<int64_t>(n);
    }
    // Less than one whole item left: hand it over as a last, partial item.
    std::memcpy(buffer, source, remaining);
    record->position = static_cast<int32_t>(record->size);
    record->eofFlag = 0;
    return 1;
}

// 1 at the end, unlike the plain-file set's -1, so a caller holding either set must test for
// nonzero.
int TestMemStreamEof(StreamHandle handle) {
    MemStreamRecord* record = AsMem(handle);
    return record && record->eofFlag ? 1 : 0;
}

// Memory streams have no pending work, so readiness is constant.
int ReportStreamReady(StreamHandle) {
    return 1;
}

}  // namespace tessra
