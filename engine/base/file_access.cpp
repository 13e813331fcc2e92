// The file-access table: the set in use and the set each open handle came from, the calls made
// through them, and full paths and temporary files against the table's current directory.
#include "engine/base/file_access.h"

#include <cstring>
#include <unordered_map>

#include "engine/base/archive.h"
#include "engine/base/log.h"
#include "engine/base/sjis.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// Sends file calls through a table of nine function pointers: the plain set, the archive set, or
// one a caller installs. Each successful open records, by handle, the table it was opened through.
// Later Tell, Seek, Read, Eof, IsReady and Close calls therefore reach the functions that made the
// handle even after the table is switched. Handles missing from that map go to the current table.
// The no-archive flag picks which built-in set a reset installs and which set counts as built-in.
// Bounded opens refuse files larger than their use and keep the last refusal until it is taken.
const FileAccessFuncs kPlainSet = {OpenPlainFile,    ClosePlainFile, TellPlainFile,
                                   SeekPlainFile,    ReadPlainFile,  TestPlainFileEof,
                                   IsPlainFileReady, ChangePlainDir, GetPlainDir};

const FileAccessFuncs kArchiveSet = {OpenArchFile,      CloseArchFile,     TellArchFile,
                                     SeekArchFile,      ReadArchFile,      TestArchFileEof,
                                     ReportStreamReady, SetArchCurrentDir, GetArchCurrentDir};

// Archives are in use from load on.
FileAccessFuncs g_fileAccessFuncs = kArchiveSet;
// 1 when archives are off, which makes the plain set the built-in one.
int g_noArchiveFlag = 0;

// The set each open handle came from, so a switch of the table never sends an open handle to
// functions that do not know it.
std::unordered_map<StreamHandle, FileAccessFuncs> g_handleSets;
// The last file refused as larger than its use takes, until its user takes it.
FileBoundRefusal g_lastBoundRefusal{0, 0};

// A handle missing from the map, for example one not opened through this table, falls back to
// whatever table is current now.
const FileAccessFuncs& SetOf(StreamHandle handle) {
    auto it = g_handleSets.find(handle);
    return it != g_handleSets.end() ? it->second : g_fileAccessFuncs;
}

const FileAccessFuncs& BuiltinSetOfMode() {
    return g_noArchiveFlag == 1 ? kPlainSet : *GetArchiveFileAccessFuncs();
}

}  // namespace

const FileAccessFuncs* GetPlainFileAccessFuncs() {
    return &kPlainSet;
}
const FileAccessFuncs* GetArchiveFileAccessFuncs() {
    return &kArchiveSet;
}
const FileAccessFuncs* GetFileAccessFuncs() {
    return &g_fileAccessFuncs;
}
int GetNoArchiveFlag() {
    return g_noArchiveFlag;
}

// A null set restores the built-in set of the current mode. A non-null set is copied, so the
// caller's struct need not outlive the call.
int SetFileAccessFuncs(const FileAccessFuncs* set) {
    g_fileAccessFuncs = set ? *set : BuiltinSetOfMode();
    return 0;
}

// Compares the eight slots other than IsReady against the built-in set of the current mode.
int IsBuiltinFileAccessFuncs() {
    const FileAccessFuncs& b = BuiltinSetOfMode();
    const FileAccessFuncs& t = g_fileAccessFuncs;
    return t.Open == b.Open && t.Close == b.Close && t.Tell == b.Tell && t.Seek == b.Seek &&
                   t.Read == b.Read && t.Eof == b.Eof && t.ChangeDir == b.ChangeDir &&
                   t.GetDir == b.GetDir
               ? 1
               : 0;
}

// The check runs before the flag changes because it compares against the old mode's set. If the
// old built-in set is installed, it is swapped for the new mode's; a caller's own table stays and
// only the flag changes.
int SetUseArchiveBody(int use) {
    const int flag = use == 0 ? 1 : 0;
    if (flag == g_noArchiveFlag) return 0;
    if (IsBuiltinFileAccessFuncs() == 1) {
        g_noArchiveFlag = flag;
        SetFileAccessFuncs(nullptr);
    } else {
        g_noArchiveFlag = flag;
    }
    return 0;
}

StreamHandle OpenViaFileTable(const char* name, int asyncFlag, int readFlag) {
    // The table is copied before the open, so the map stores exactly the set that made the handle.
    const FileAccessFuncs set = g_fileAccessFuncs;
    StreamHandle handle = set.Open(name, asyncFlag, readFlag);
    if (handle != 0) g_handleSets[handle] = set;
    return handle;
}

StreamHandle OpenViaFileTableAtMost(const char* name, uint64_t maxBytes) {
    const FileAccessFuncs set = g_fileAccessFuncs;
    StreamHandle handle = 0;
    // The archive set holds an entry to the bound by its stated size before reading anything; any
    // other set is opened first and then measured.
    if (set.Open == OpenArchFile) {
        handle = OpenArchFileAtMost(name, 0, 1, maxBytes);
    } else {
        handle = set.Open(name, 0, 1);
        if (handle != 0 && maxBytes != kFileOpenUnbounded) {
            // Its size as the set reports it; then back to the start, where it was opened.
            set.Seek(handle, 0, kSeekEnd);
            const int64_t size = set.Tell(handle);
            set.Seek(handle, 0, kSeekSet);
            // A size of 0 or a failed Tell (negative) passes. With maxBytes 1000 and size 1500,
            // the file is closed, the refusal {1500, 1000} is logged and 0 is returned.
            if (size > 0 && static_cast<uint64_t>(size) > maxBytes) {
                set.Close(handle);
                RefuseFileOverBound(name, static_cast<uint64_t>(size), maxBytes);
                return 0;
            }
        }
    }
    if (handle != 0) g_handleSets[handle] = set;
    return handle;
}

int RefuseFileOverBound(const char* name, uint64_t size, uint64_t maxBytes) {
    // Overwrites any earlier refusal not yet taken; a null name is logged as empty text.
    g_lastBoundRefusal = FileBoundRefusal{size, maxBytes};
    return AppendLogFormat(
        "%s: %llu バイトはこのファイルの用途の上限 %llu バイトを超えるため開きません"_sjis,
        name ? name : "", static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(maxBytes));
}

FileBoundRefusal TakeFileBoundRefusal() {
    const FileBoundRefusal taken = g_lastBoundRefusal;
    // Taking clears the record, so a second take without a new refusal gives {0, 0}.
    g_lastBoundRefusal = FileBoundRefusal{0, 0};
    return taken;
}

int CloseViaFileTable(StreamHandle handle) {
    auto it = g_handleSets.find(handle);
    // The entry is erased before the close, so the map never keeps a handle that has been closed.
    if (it == g_handleSets.end()) return g_fileAccessFuncs.Close(handle);
    const FileAccessFuncs set = it->second;
    g_handleSets.erase(it);
    return set.Close(handle);
}

int64_t TellViaFileTable(StreamHandle handle) {
    return SetOf(handle).Tell(handle);
}
int SeekViaFileTable(StreamHandle handle, int32_t offset, int origin) {
    return SetOf(handle).Seek(handle, offset, origin);
}
int64_t ReadViaFileTable(void* buffer, size_t itemSize, size_t itemCount, StreamHandle handle) {
    return SetOf(handle).Read(buffer, itemSize, itemCount, handle);
}
int TestEofViaFileTable(StreamHandle handle) {
    return SetOf(handle).Eof(handle);
}
int IsReadyViaFileTable(StreamHandle handle) {
    return SetOf(handle).IsReady(handle);
}
int ChangeDirViaFileTable(const char* path) {
    return g_fileAccessFuncs.ChangeDir(path);
}
int GetDirViaFileTable(char* buffer) {
    return g_fileAccessFuncs.GetDir(buffer);
}

int IsInArchiveViaFileTable(StreamHandle handle) {
    // Only the archive set's handles can lead into an archive; they alone carry the answer.
    if (SetOf(handle).Open != OpenArchFile) return 0;
    return IsArchFileInArchive(handle);
}

int IsFileInArchiveViaFileTable(const char* fileName) {
    // The archive set answers without opening; any other set is asked by a real open and close,
    // with -1 when the open fails.
    if (g_fileAccessFuncs.Open == OpenArchFile) return LocateArchFile(fileName);
    const StreamHandle handle = OpenViaFileTable(fileName, 0, 1);
    if (handle == 0) return -1;
    const int inArchive = IsInArchiveViaFileTable(handle);
    CloseViaFileTable(handle);
    return inArchive;
}

int IsLooseFileViaFileTable(StreamHandle handle) {
    const FileAccessFuncs& set = SetOf(handle);
    if (set.Open == OpenPlainFile) return 1;
    if (set.Open != OpenArchFile) return 0;
    const int inArchive = IsArchFileInArchive(handle);
    // Inverts the archive answer: inside an archive (1) gives 0, a plain fallback (0) gives 1, and
    // an unknown handle keeps -1.
    return inArchive < 0 ? -1 : 1 - inArchive;
}

int LooseDescriptorViaFileTable(StreamHandle handle) {
    const FileAccessFuncs& set = SetOf(handle);
    if (set.Open == OpenPlainFile) return DescriptorOfPlainFile(handle);
    if (set.Open != OpenArchFile) return -1;
    const StreamHandle plain = LooseRecordOfArchFile(handle);
    // An archive handle that reads from inside an archive has no plain record, so it gives -1.
    return plain != 0 ? DescriptorOfPlainFile(plain) : -1;
}

// ---- paths against the table's current directory ----

int ConvertFullPath(const char* path, char* out, const char* base, size_t outSize) {
    if (!out || outSize == 0) return -1;
    char currentDir[kFilePathMax] = {};
    if (!base) {
        // The archive set answers 0 and the plain set a length: only the text counts.
        GetDirViaFileTable(currentDir);
        // Forces a terminator in case GetDir filled the whole buffer.
        currentDir[kFilePathMax - 1] = '\0';
        base = currentDir;
    }
    return BuildFullPath(path, out, base, outSize);
}

plat::FileHandle CreateTempFile(char* out) {
    char dir[kFilePathMax] = {};
    // One character is held back so a backslash can still be appended. A returned length at or
    // past the limit means the path did not fit.
    uint32_t length = plat::GetTempPathA(static_cast<uint32_t>(kFilePathMax) - 1, dir);
    if (length == 0 || length >= kFilePathMax - 1) return nullptr;
    if (dir[length - 1] != '\\') {
        dir[length] = '\\';
        dir[length + 1] = '\0';
    }
    char name[kFilePathMax] = {};
    if (plat::GetTempFileNameA(dir, "tmp", 0, name) == 0) return nullptr;
    char full[kFilePathMax] = {};
    // The temporary name is resolved against the table's current directory; on failure the file
    // GetTempFileNameA created is removed.
    if (ConvertFullPath(name, full, nullptr) != 0) {
        plat::DeleteFileA(name);
        return nullptr;
    }
    // Deleted and then recreated with CREATE_NEW, so the open fails if something else has taken
    // the name in between.
    plat::DeleteFileA(full);
    plat::FileHandle file = plat::CreateFileA(full, plat::GENERIC_WRITE, 0, nullptr,
                                              plat::CREATE_NEW, plat::FILE_ATTRIBUTE_NORMAL);
    if (file == plat::INVALID_HANDLE_VALUE) return nullptr;
    if (out) std::memcpy(out, full, std::strlen(full) + 1);
    return file;
}

}  // namespace tessra
