// Files, paths and the current directory, Windows-style, on POSIX.
//
// Paths come in Windows form ("dat\velm2\velm200.png", "C:\home\me\game\Log.txt"): '\' is a
// separator, a drive letter stands for the root, and a component that does not exist with its
// exact spelling is matched without regard to ASCII case (Shift-JIS trail bytes are never
// folded or taken for separators). Resolved components are cached. Plain POSIX paths work too.
//
// The calls keep the Windows conventions the engine was written against: nonzero for success
// from the BOOL calls, INVALID_HANDLE_VALUE from a failed CreateFileA, 0xFFFFFFFF sentinels.
// Share modes are accepted and ignored (POSIX has no mandatory sharing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace plat {

struct FileObject;
using FileHandle = FileObject*;  // pointer-sized, as the engine stores it

inline FileHandle const INVALID_HANDLE_VALUE =
    reinterpret_cast<FileHandle>(static_cast<intptr_t>(-1));

constexpr int MAX_PATH = 260;

constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1u;
constexpr uint32_t FILE_SHARE_WRITE = 0x2u;

constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80u;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFFu;

// Opens or creates a file. Only a regular file is opened, and none is waited on: a folder is
// refused with EISDIR, a named pipe, a device or a socket with ENXIO. Returns
// INVALID_HANDLE_VALUE on failure.
FileHandle CreateFileA(const char* name, uint32_t access, uint32_t shareMode, void* security,
                       uint32_t disposition, uint32_t attributes, void* templateFile = nullptr);
// Nonzero on success; *bytesRead is 0 at the end of the file (not a failure).
int ReadFile(FileHandle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead,
             void* overlapped = nullptr);
int WriteFile(FileHandle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten,
              void* overlapped = nullptr);
// With distanceHigh null the distance is a signed 32-bit value; otherwise the two words form a
// signed 64-bit distance and *distanceHigh receives the new position's high word. Returns the
// new position's low word, or INVALID_SET_FILE_POINTER when the position would be negative or
// the handle is bad. Positions past the end are allowed.
uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* distanceHigh, uint32_t method);
// The low word of the size (high word into *sizeHigh when given); INVALID_FILE_SIZE on failure.
uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh);
int CloseHandle(FileHandle file);
// The descriptor a file handle reads through (the handle's own: not to be closed), or -1.
int DescriptorOfFile(FileHandle file);
// A null literal names no handle, neither a file nor a thread or event handle (thread.h):
// without this it would be ambiguous between the two. It fails, as closing null does.
inline int CloseHandle(std::nullptr_t) {
    return 0;
}

// Writes the file's data through to the disk. Nonzero on success.
int FlushFileBuffers(FileHandle file);

constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1u;
constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8u;
// Renames a file; an existing file of the new name is replaced only with
// MOVEFILE_REPLACE_EXISTING. With MOVEFILE_WRITE_THROUGH it returns once the rename is on the
// disk (the folder holding the new name is synced). Nonzero on success.
int MoveFileExA(const char* existingName, const char* newName, uint32_t flags);

// Replaces a file whole, the one way every file the engine and the game replace is written: the
// bytes go to a new file beside the name, under a name made for this writer alone (created
// exclusively, so no other writer ever opens it), are written through to the disk, and that file
// is renamed over the name, the rename written through too. A crash or a kill leaves the old
// file or the new one whole, never a part, and a reader only ever sees one of them. On failure
// the writer's own file is removed and the old one stands. `name` is Windows-form or POSIX;
// `mode` is the new file's (less the umask). 0, or the system's error number of the step that
// failed (for FileErrorText).
int ReplaceFileWhole(const char* name, const void* bytes, size_t size, int mode = 0666);
// The name a replacement writes under before its rename: "<name>.new-" and so many letters and
// digits. A kill before the rename leaves it behind.
constexpr char kReplacementMark[] = ".new-";
constexpr size_t kReplacementTagLength = 8;

// The player's own files (the settings, their copies, stages, replays) are written, moved and
// removed only inside the current folder, the game's: `name` is a relative path without "..", each
// folder on the way is opened without following a link, and a link at the name itself is refused.
// A link found either way fails the call with ELOOP, which FileErrorText says as such, so that no
// link another user put there sends a write, a change or a removal to a file it names. Each
// answers 0, or the system's error number of the step that failed.
// ReplaceFileWhole inside the current folder.
int ReplaceFileInside(const char* name, const void* bytes, size_t size);
// A copy of the regular file `from` put at `to` as ReplaceFileWhole puts one; `from` stays. A file
// of more than maxBytes is not copied (EFBIG, nothing written), so a file stretched to any length
// writes no more than maxBytes.
int CopyFileInside(const char* from, const char* to, size_t maxBytes = SIZE_MAX);
// A second name `to` for the file at `from` (a hard link): nothing is written, every byte is kept,
// and `from` stays. EEXIST when anything stands at `to`; a file system without such names, or a
// file of another user's that the system will not let this one name (protected hard links),
// answers the system's refusal. The folder is synced after.
int LinkFileInside(const char* from, const char* to);
// A rename that never replaces: EEXIST when anything stands at `to`. A link at `from` is itself
// moved (nothing it leads to is touched). The folder is synced after.
int MoveFileInside(const char* from, const char* to);
// Removes the file (no folder: EISDIR).
int DeleteFileInside(const char* name);
// Removes what kills left of replacements of the folder's own files: regular files named exactly
// "<name>.new-" and kReplacementTagLength letters or digits where isOwnName(name), never a link
// nor a folder. The folder is reached as above. How many were removed.
int RemoveStaleReplacements(const char* folder, bool (*isOwnName)(const std::string& name));

int DeleteFileA(const char* name);
// Makes one folder (its parent must exist). Nonzero on success; 0 when it exists already or
// cannot be made.
int CreateDirectoryA(const char* name, void* security);
uint32_t GetFileAttributesA(const char* name);
// FILE_ATTRIBUTE_READONLY clears the write permission bits; anything else restores the owner's.
int SetFileAttributesA(const char* name, uint32_t attributes);

// The current directory in drive form ("C:\home\me"). Returns the length copied (without the
// terminator), or the size needed (with the terminator) when the buffer is too small, 0 on failure.
uint32_t GetCurrentDirectoryA(uint32_t bufferLength, char* buffer);
int SetCurrentDirectoryA(const char* path);

// The temporary directory in drive form, ending in '\'. Same result rules as above.
uint32_t GetTempPathA(uint32_t bufferLength, char* buffer);
// Creates an empty file "<dir>\<prefix up to 3 chars><hex>.TMP" and writes its name (at most
// MAX_PATH characters) to out. With unique 0 a free number is found; otherwise that number is
// used and no file is created. Returns the number, or 0 on failure.
uint32_t GetTempFileNameA(const char* directory, const char* prefix, uint32_t unique, char* out);

// fopen on a Windows-form path (for the readers that use the C runtime's file functions), with
// CreateFileA's refusals: a regular file or nothing.
std::FILE* OpenCrtFile(const char* name, const char* mode);

// The one door to a file on the disk for every reader, the engine's and the libraries' alike:
// open(2) of a POSIX path that never waits and takes only a regular file (a folder is refused with
// EISDIR, a named pipe, a device or a socket with ENXIO); close-on-exec. `mode` is for a file
// it creates. The descriptor, or -1 with errno set.
int OpenRegularFile(const std::string& posixPath, int flags, int mode = 0666);
// The same, relative to an open folder (or AT_FDCWD).
int OpenRegularFileAt(int folder, const std::string& posixPath, int flags, int mode = 0666);
// A whole regular file of at most maxBytes through that door into *bytes: 0, or the system's
// error number (EFBIG for a file larger than maxBytes; *bytes then holds nothing).
int ReadRegularFile(const std::string& posixPath, size_t maxBytes, std::vector<uint8_t>* bytes);

// The POSIX path that a Windows-form path maps to (existing components resolved by case).
std::string MapPath(const char* windowsPath);
// The drive form of a POSIX absolute path ("/home/me" -> "C:\home\me").
std::string ToDrivePath(const std::string& posixPath);

// A failed call above leaves the system's error number in errno. Words for one, for a person:
// the system's own, for a file grown past the process's file size limit (EFBIG) that limit in
// bytes, for ENXIO that the name is no regular file, and for ELOOP that a link was refused.
std::string FileErrorText(int error);

// Test controls.
// The next `count` file replacements (ReplaceFileWhole and those inside) after the next `after`
// fail with `error` once their own file is made, as a full disk would fail them (Reset: none).
void FailFileReplacements(int count, int error, int after = 0);
// The `count`-th file replacement from now ends the process with _exit(exitCode), as a kill
// would, just before its rename (its own file whole beside the name) or just after it (the
// folder not yet synced); a count of 0 (Reset) ends none.
void EndProcessAtFileReplacement(int count, bool afterRename, int exitCode);
void ClearPathCache();
// What went through to the disk since the last call, in order: "flush <file>",
// "move <from> <to>", "link <from> <to>" and "flush folder <folder>", by resolved POSIX path.
std::vector<std::string> TakeDiskSyncLog();
// Where GetTempPathA points (a POSIX directory); null goes back to TMPDIR or /tmp.
void SetTempDirectoryForTesting(const char* posixDirectory);

}  // namespace plat
