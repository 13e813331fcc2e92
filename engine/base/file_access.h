// The file-access table: every file the engine reads goes through its nine slots. It holds the
// archive set (a path is looked for inside archives first, then as a plain file), the plain set
// below, or a caller's own set.
//
// Handles are pointer-sized and 0 means failure; archive handles are negative, so test == 0.
// Each handle stays bound to the set that opened it, even if the table is switched meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/path.h"
#include "engine/base/plain_file.h"
#include "engine/base/stream.h"
#include "platform/win/file.h"

namespace tessra {

struct FileAccessFuncs {
    StreamHandle (*Open)(const char* name, int asyncFlag, int readFlag);
    int (*Close)(StreamHandle handle);
    int64_t (*Tell)(StreamHandle handle);
    int (*Seek)(StreamHandle handle, int32_t offset, int origin);
    int64_t (*Read)(void* buffer, size_t itemSize, size_t itemCount, StreamHandle handle);
    int (*Eof)(StreamHandle handle);
    int (*IsReady)(StreamHandle handle);
    int (*ChangeDir)(const char* path);
    int (*GetDir)(char* buffer);  // buffer of kFilePathMax characters
};

// Copies the caller's set into the table, or with null installs the built-in set of the
// current mode (archives unless the no-archive flag is 1). 0.
int SetFileAccessFuncs(const FileAccessFuncs* set);
// 1 when the table holds the built-in set of the current mode (IsReady not compared).
int IsBuiltinFileAccessFuncs();
// use 0: plain files only; otherwise archives. A caller's own set is left in place. 0.
int SetUseArchiveBody(int use);
int GetNoArchiveFlag();
const FileAccessFuncs* GetFileAccessFuncs();  // the table as it stands
const FileAccessFuncs* GetPlainFileAccessFuncs();
const FileAccessFuncs* GetArchiveFileAccessFuncs();

StreamHandle OpenViaFileTable(const char* name, int asyncFlag, int readFlag);
// A use that names no bound of its own: its open is held only by the archive's limit on a packed
// entry (kArchiveMaxDecodedSize, 256 MiB), as much as the largest graph's pixels may fill (the
// picture decoders' memory bound), so a picture loaded into a graph is opened so.
inline constexpr uint64_t kFileOpenUnbounded = UINT64_MAX;
// OpenViaFileTable (to read, not asynchronously) for a use that can take at most maxBytes: a
// file whose size is larger is refused, 0, and the log names it with both sizes. An archived
// entry is held to it by the unpacked size its entry states, before any of it is read or
// unpacked; a plain file by its size; a file of a caller's own set by the size it reports once
// opened.
StreamHandle OpenViaFileTableAtMost(const char* name, uint64_t maxBytes);
// The log's line for a file refused as larger than its use takes; -1. The refusal is also kept
// for its user to say: TakeFileBoundRefusal hands it over once (sizes 0 when there was none).
int RefuseFileOverBound(const char* name, uint64_t size, uint64_t maxBytes);
struct FileBoundRefusal {
    uint64_t size;
    uint64_t maxBytes;
};
FileBoundRefusal TakeFileBoundRefusal();
int CloseViaFileTable(StreamHandle handle);
int64_t TellViaFileTable(StreamHandle handle);
int SeekViaFileTable(StreamHandle handle, int32_t offset, int origin);
int64_t ReadViaFileTable(void* buffer, size_t itemSize, size_t itemCount, StreamHandle handle);
int TestEofViaFileTable(StreamHandle handle);
int IsReadyViaFileTable(StreamHandle handle);
int ChangeDirViaFileTable(const char* path);
int GetDirViaFileTable(char* buffer);
// 1 when the open handle reads from inside an archive (the archive set found the archive of its
// directory), 0 when it reads a plain file or came from a caller's own set, -1 for a handle
// that the archive set it is bound to does not know.
int IsInArchiveViaFileTable(StreamHandle handle);
// The same of a file by its name; -1 when neither an archive nor a plain file holds it. The
// archive set answers without opening it (nothing of an archived entry is unpacked); a caller's
// own set opens and closes it (-1 when it does not open).
int IsFileInArchiveViaFileTable(const char* fileName);
// 1 when the open handle reads a loose file, one the platform opens by the same name (through
// the plain set, or the archive set outside any archive); 0 when it reads from inside an archive
// or came from a caller's own set; -1 for a handle the archive set does not know.
int IsLooseFileViaFileTable(StreamHandle handle);
// The descriptor a built-in set's open handle reads a loose file through (the handle's own: not
// to be closed), or -1 (inside an archive, a caller's own set, a file a reader thread serves).
int LooseDescriptorViaFileTable(StreamHandle handle);

// The full path of path against base (BuildFullPath), or with base null against the current
// directory as the table's GetDir answers it.
int ConvertFullPath(const char* path, char* out, const char* base, size_t outSize = kFilePathMax);

// Creates a new empty file in the temp directory, open for writing; its full path goes to out
// (kFilePathMax characters) when given. 0 on failure.
plat::FileHandle CreateTempFile(char* out);

}  // namespace tessra
