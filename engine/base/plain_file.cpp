// The plain-file set: files read straight from the disk, or (opened with the asynchronous flag)
// by a reader thread of the file's own that runs one command at a time.
#include "engine/base/plain_file.h"

#include <algorithm>
#include <cstring>

#include "engine/base/file_memory.h"
#include "engine/base/sjis.h"
#include "platform/win/thread.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// Handles of this set are record addresses, so the conversion is a cast; a zero handle becomes
// null, which every entry point below checks.
PlainFileRecord* AsPlain(StreamHandle handle) {
    return reinterpret_cast<PlainFileRecord*>(handle);
}

}  // namespace

// A record served by its reader thread keeps fileHandle null and so gives -1; only a direct record
// yields the descriptor of its own handle.
int DescriptorOfPlainFile(StreamHandle record) {
    const PlainFileRecord* r = AsPlain(record);
    return r != nullptr && r->fileHandle != nullptr ? plat::DescriptorOfFile(r->fileHandle) : -1;
}

namespace {

// Codes that IssueCommand writes to PlainFileThread::command and the switch in RunFileReaderThread
// dispatches; an unknown code is only acknowledged.
constexpr int kCommandOpen = 0;
constexpr int kCommandClose = 1;
constexpr int kCommandRead = 2;
constexpr int kCommandSeek = 3;
constexpr int kCommandQuit = 4;

// An absolute move from the file start with the high part 0, so only positions that fit the
// record's 32 bits are reached.
bool SeekTo(plat::FileHandle file, uint32_t position) {
    int32_t high = 0;
    return plat::SetFilePointer(file, static_cast<int32_t>(position), &high, plat::FILE_BEGIN) !=
           plat::INVALID_SET_FILE_POINTER;
}

void Signal(PlainFileThread* t) {
    plat::SetEvent(t->doneEvent);
}

// Serves a read from the read-ahead buffer first, then from disk. Example: the buffer holds 300
// bytes from 1000 and 500 bytes are asked at 1000: 300 are copied, the other 200 are read at 1300,
// readTotal is 500 and the buffer restarts empty at 1500.
void RunReadCommand(PlainFileThread* t) {
    t->readTotal = 0;
    // The buffer is used only when the request starts exactly at its first byte; any other
    // position goes wholly to disk and discards the buffer.
    if (t->readPosition == t->aheadPosition && t->aheadCount > 0) {
        const uint32_t n = std::min(t->readLength, t->aheadCount);
        std::memcpy(t->readDestination, t->ahead, n);
        t->readDestination += n;
        t->readPosition += n;
        t->readLength -= n;
        t->aheadCount -= n;
        t->aheadPosition += n;
        t->readTotal = n;
        // The unused bytes move to the front so that ahead[0] stays at aheadPosition.
        std::memmove(t->ahead, t->ahead + n, t->aheadCount);
        if (t->readLength == 0) return;
    }
    uint32_t got = 0;
    if (SeekTo(t->file, t->readPosition))
        plat::ReadFile(t->file, t->readDestination, t->readLength, &got);
    t->readLength = got;
    t->readTotal += got;
    // The buffer restarts empty just behind the last byte delivered, where the idle loop resumes
    // filling.
    t->aheadPosition = t->readPosition + got;
    t->aheadCount = 0;
}

// Between commands the thread tops up the buffer after each 100 ms without a request; each command
// ends with Signal.
uint32_t RunFileReaderThread(void* parameter) {
    auto* t = static_cast<PlainFileThread*>(parameter);
    for (;;) {
        // Between requests, fill the read-ahead buffer behind what it holds.
        while (plat::WaitForSingleObject(t->requestEvent, 100) == plat::WAIT_TIMEOUT) {
            if (!t->file || t->aheadCount >= kReaderAheadSize) continue;
            uint32_t got = 0;
            if (SeekTo(t->file, t->aheadPosition + t->aheadCount))
                plat::ReadFile(t->file, t->ahead + t->aheadCount, kReaderAheadSize - t->aheadCount,
                               &got);
            // A failed seek or read leaves got at 0, so the top-up adds nothing and is tried again
            // on a later timeout.
            t->aheadCount += got;
        }
        // Both events are manual-reset: the request must be cleared here or the next wait would
        // return at once, and done stays clear until this command signals.
        plat::ResetEvent(t->requestEvent);
        plat::ResetEvent(t->doneEvent);
        switch (t->command) {
            case kCommandOpen:
                // Opened without sharing; OpenPlainFile has closed its size-taking handle before
                // it issues this command.
                t->file = plat::CreateFileA(t->fileName, plat::GENERIC_READ, 0, nullptr,
                                            plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
                // On failure the thread ends itself, signalling first so the waiting OpenPlainFile
                // reads openFailed; ReleaseThread then waits on the thread handle.
                if (t->file == plat::INVALID_HANDLE_VALUE) {
                    t->file = nullptr;
                    t->openFailed = 1;
                    t->threadEnded = 1;
                    Signal(t);
                    return 0;
                }
                break;
            case kCommandClose:
                if (t->file) plat::CloseHandle(t->file);
                t->file = nullptr;
                break;
            case kCommandRead:
                RunReadCommand(t);
                break;
            case kCommandSeek:
                if (t->file) SeekTo(t->file, t->seekTarget);
                // The buffer restarts at the target even when the seek fails, so later top-ups
                // start there.
                t->aheadPosition = t->seekTarget;
                t->aheadCount = 0;
                break;
            case kCommandQuit:
                if (t->file) plat::CloseHandle(t->file);
                t->file = nullptr;
                t->threadEnded = 1;
                Signal(t);
                return 0;
            default:
                break;
        }
        Signal(t);
    }
}

// Hands a command to the reader thread; with wait, returns once it is done.
void IssueCommand(PlainFileThread* t, int command, bool wait) {
    // The previous command must finish before command is overwritten; doneEvent is created set, so
    // the first command passes at once.
    plat::WaitForSingleObject(t->doneEvent, plat::INFINITE);
    t->command = command;
    // Cleared before the request is raised so the wait below cannot return on the previous
    // command's signal.
    plat::ResetEvent(t->doneEvent);
    plat::SetEvent(t->requestEvent);
    if (wait) plat::WaitForSingleObject(t->doneEvent, plat::INFINITE);
}

// Releases the thread part once the thread has ended: it may still be between its last
// signal and its return, so its handle is waited on before the memory goes.
void ReleaseThread(PlainFileThread* t) {
    if (t->threadHandle) {
        plat::WaitForSingleObject(t->threadHandle, plat::INFINITE);
        plat::CloseHandle(t->threadHandle);
    }
    if (t->requestEvent) plat::CloseHandle(t->requestEvent);
    if (t->doneEvent) plat::CloseHandle(t->doneEvent);
    FreeFileMemory(t);
}

}  // namespace

// readFlag is not used. With asyncFlag 1 the file is opened here only for its size; any other
// value keeps this handle for direct reads.
StreamHandle OpenPlainFile(const char* name, int asyncFlag, int /*readFlag*/) {
    if (!name) return 0;
    auto* record = static_cast<PlainFileRecord*>(AllocFileMemory(sizeof(PlainFileRecord)));
    if (!record) return 0;
    plat::FileHandle file =
        plat::CreateFileA(name, plat::GENERIC_READ, plat::FILE_SHARE_READ, nullptr,
                          plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::INVALID_HANDLE_VALUE) {
        FreeFileMemory(record);
        return 0;
    }
    uint32_t high = 0;
    uint32_t size = plat::GetFileSize(file, &high);
    // A size of 4 GiB or more (high part set) or a failed size query rejects the file.
    if (high != 0 || size == plat::INVALID_FILE_SIZE) {  // positions are 32-bit
        plat::CloseHandle(file);
        FreeFileMemory(record);
        return 0;
    }
    record->size = size;
    record->position = 0;
    record->eofFlag = 0;
    if (asyncFlag != 1) {
        record->fileHandle = file;
        return reinterpret_cast<StreamHandle>(record);
    }

    // The reader thread opens the file itself; this handle only gave the size.
    plat::CloseHandle(file);
    record->asyncFlag = 1;
    // The name must fit fileName with its terminator; a length of kFilePathMax or more fails like
    // a failed allocation, before any thread exists.
    const size_t nameLength = std::strlen(name);
    auto* t = nameLength < kFilePathMax
                  ? static_cast<PlainFileThread*>(AllocFileMemory(sizeof(PlainFileThread)))
                  : nullptr;
    if (!t) {
        FreeFileMemory(record);
        return 0;
    }
    t->requestEvent = plat::CreateEventA(nullptr, plat::TRUE, plat::FALSE, nullptr);
    t->doneEvent = plat::CreateEventA(nullptr, plat::TRUE, plat::TRUE, nullptr);
    if (t->requestEvent && t->doneEvent)
        t->threadHandle = plat::CreateThread(nullptr, 0, RunFileReaderThread, t, 0, &t->threadId);
    // Also reached when an event could not be created, since the thread is then never started.
    if (!t->threadHandle) {
        ReleaseThread(t);
        FreeFileMemory(record);
        LogFileMessage("ファイルアクセス専用スレッドの作成に失敗しました\n"_sjis);
        return 0;
    }
    std::memcpy(t->fileName, name, nameLength + 1);
    // Waited for, so openFailed is read only after the thread has written it.
    IssueCommand(t, kCommandOpen, true);
    if (t->openFailed == 1) {
        ReleaseThread(t);
        FreeFileMemory(record);
        LogFileMessage("ファイルのオープンに失敗しました\n"_sjis);
        return 0;
    }
    record->thread = t;
    return reinterpret_cast<StreamHandle>(record);
}

int ClosePlainFile(StreamHandle handle) {
    PlainFileRecord* record = AsPlain(handle);
    if (!record) return -1;
    int closed = 1;
    if (record->thread) {
        // The thread closes its own handle and there is none here to fail: an orderly stop
        // is a success, not the failure that closing the record's empty handle would report.
        IssueCommand(record->thread, kCommandQuit, true);
        ReleaseThread(record->thread);
    } else {
        // CloseHandle's nonzero-on-success becomes 0 or -1 below; the record is freed either way.
        closed = plat::CloseHandle(record->fileHandle);
    }
    FreeFileMemory(record);
    return closed ? 0 : -1;
}

int64_t TellPlainFile(StreamHandle handle) {
    PlainFileRecord* record = AsPlain(handle);
    return record ? int64_t{record->position} : -1;
}

int SeekPlainFile(StreamHandle handle, int32_t offset, int origin) {
    PlainFileRecord* record = AsPlain(handle);
    if (!record) return -1;
    int64_t target;
    if (!SeekTarget(origin, offset, record->position, record->size, &target)) return -1;
    // A target past the end is accepted; the next read then reports the end.
    if (target < 0 || target > 0xFFFFFFFEll) return -1;  // positions are 32-bit
    if (record->thread) {
        // seekTarget is written before IssueCommand makes its own wait, so a previous seek still
        // reading it must finish first.
        plat::WaitForSingleObject(record->thread->doneEvent, plat::INFINITE);  // the last command
        record->thread->seekTarget = static_cast<uint32_t>(target);
        // Not waited for: the seek finishes in the background and IsPlainFileReady reports when.
        IssueCommand(record->thread, kCommandSeek, false);
    } else if (!SeekTo(record->fileHandle, static_cast<uint32_t>(target))) {
        return -1;
    }
    record->position = static_cast<uint32_t>(target);
    record->eofFlag = 0;
    return 0;
}

int64_t ReadPlainFile(void* buffer, size_t itemSize, size_t itemCount, StreamHandle handle) {
    PlainFileRecord* record = AsPlain(handle);
    if (!record) return -1;
    if (itemSize == 0) return 0;
    // >= rather than ==: after a seek past the end there is nothing to read either.
    if (record->position >= record->size) {
        record->eofFlag = 1;
        return 0;
    }
    // Example: size 1000, position 990, itemSize 4, itemCount 5: remaining 10 allows 2 items, so 8
    // bytes are read and the last 2 are never delivered.
    const uint64_t remaining = record->size - record->position;
    uint64_t n = itemCount;
    if (n > remaining / itemSize) n = remaining / itemSize;
    if (n == 0) {
        record->eofFlag = 1;
        return 0;
    }
    uint32_t got = 0;
    int ok = 1;
    if (record->thread) {
        PlainFileThread* t = record->thread;
        // The read fields below are set before IssueCommand waits, so a seek still running must
        // finish first.
        plat::WaitForSingleObject(t->doneEvent, plat::INFINITE);  // a seek may still be running
        t->readDestination = static_cast<uint8_t*>(buffer);
        t->readPosition = record->position;
        t->readLength = static_cast<uint32_t>(n * itemSize);
        IssueCommand(t, kCommandRead, true);
        got = t->readTotal;
    } else {
        // The handle's file pointer matches record->position because every seek of a direct record
        // goes through SeekTo on it.
        ok = plat::ReadFile(record->fileHandle, buffer, static_cast<uint32_t>(n * itemSize), &got);
    }
    record->position += got;  // what arrived, not what was asked for
    if (!ok) return 0;
    // A short read ending inside an item drops that item from the count, although position has
    // moved past its bytes.
    return static_cast<int64_t>(got / itemSize);
}

int TestPlainFileEof(StreamHandle handle) {
    PlainFileRecord* record = AsPlain(handle);
    if (!record) return -1;
    // Set only by a read that starts at or past the end or has less than one item left; a seek
    // clears it.
    return record->eofFlag ? -1 : 0;
}

int IsPlainFileReady(StreamHandle handle) {
    PlainFileRecord* record = AsPlain(handle);
    if (!record || !record->thread) return 1;
    return plat::WaitForSingleObject(record->thread->doneEvent, 0) == plat::WAIT_OBJECT_0 ? 1 : 0;
}

int ChangePlainDir(const char* path) {
    return plat::SetCurrentDirectoryA(path);
}

// The buffer must hold kFilePathMax bytes.
int GetPlainDir(char* buffer) {
    return static_cast<int>(
        plat::GetCurrentDirectoryA(static_cast<uint32_t>(kFilePathMax), buffer));
}

}  // namespace tessra
