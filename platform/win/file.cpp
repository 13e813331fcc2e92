// Windows-style paths mapped to POSIX ones (without regard to case where the exact name is
// missing), and the file calls over them, with the flushes and moves that make writes durable.
#include "platform/win/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/internal.h"

namespace plat {

struct FileObject {
    int fd;
};

namespace {

// A write past the process's file-size limit (ulimit -f) fails with EFBIG, as a write to a full
// disk does, instead of the limit's signal ending the program: the callers' failure paths then
// hold, as on the platform this layer stands in for. Set as the program starts, before any file
// is written.
struct FileSizeSignalIgnored {
    FileSizeSignalIgnored() { std::signal(SIGXFSZ, SIG_IGN); }
} g_fileSizeSignalIgnored;

// ASCII letters folded to lower case; the trail byte of a Shift-JIS pair is left alone.
std::string FoldCase(const std::string& s) {
    std::string out = s;
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (IsSjisLeadByte(c) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// (resolved parent + '\0' + folded component) -> the name found on disk.
std::mutex g_cacheMutex;
std::unordered_map<std::string, std::string> g_pathCache;
constexpr size_t kPathCacheLimit = 8192;

std::mutex g_tempMutex;
std::string g_tempOverride;

// The component's name as it exists in directory `base`, matched by case when the exact name
// is absent; empty when there is none.
std::string ResolveComponent(const std::string& base, const std::string& component) {
    const std::string folded = FoldCase(component);
    std::string key = base;
    key.push_back('\0');
    key += folded;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_pathCache.find(key);
        if (it != g_pathCache.end()) {
            if (Exists(Join(base, it->second))) return it->second;
            g_pathCache.erase(it);
        }
    }
    DIR* dir = ::opendir(base.empty() ? "." : base.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        if (FoldCase(entry->d_name) == folded) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    if (!found.empty()) {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (g_pathCache.size() >= kPathCacheLimit) g_pathCache.clear();
        g_pathCache[key] = found;
    }
    return found;
}

int OpenFlags(uint32_t access, uint32_t disposition, bool* ok) {
    int flags = 0;
    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    if (read && write)
        flags = O_RDWR;
    else if (write)
        flags = O_WRONLY;
    else
        flags = O_RDONLY;
    *ok = true;
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            *ok = false;
            break;
    }
    if ((flags & O_TRUNC) && !write) *ok = false;  // truncation needs write access
    return flags;
}

bool ValidHandle(FileHandle file) {
    return file != nullptr && file != INVALID_HANDLE_VALUE;
}

uint32_t CopyOut(const std::string& text, uint32_t bufferLength, char* buffer) {
    if (text.size() + 1 > bufferLength || !buffer) return static_cast<uint32_t>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

FileHandle CreateFileMapped(const std::string& path, uint32_t access, uint32_t disposition,
                            int* error) {
    bool ok = false;
    int flags = OpenFlags(access, disposition, &ok);
    *error = EINVAL;
    if (!ok || path.empty()) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    const int fd = OpenRegularFile(path, flags);
    if (fd < 0) {
        *error = errno;
        return INVALID_HANDLE_VALUE;
    }
    *error = 0;
    return new FileObject{fd};
}

}  // namespace

// Only a regular file is opened. A named pipe in a file's place would hold the open, and then
// each read, until some other program wrote to it, and a device would be read as whatever it
// streams; so the open never waits (O_NONBLOCK: a pipe opens at once for reading, and fails
// with ENXIO for writing while nothing reads it) and what it opened is looked at before it is
// used. A folder is refused with EISDIR, anything else that is not a regular file with ENXIO
// (the system's own answer for a socket). The descriptor, or -1 with the reason in errno.
int OpenRegularFile(const std::string& path, int flags, int mode) {
    return OpenRegularFileAt(AT_FDCWD, path, flags, mode);
}

int OpenRegularFileAt(int folder, const std::string& path, int flags, int mode) {
    int fd;
    do {
        fd = ::openat(folder, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    int refusal = 0;
    if (::fstat(fd, &st) != 0)
        refusal = errno;
    else if (S_ISDIR(st.st_mode))
        refusal = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refusal = ENXIO;
    // Reads and writes of the file itself wait as usual.
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = errno;
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

int ReadRegularFile(const std::string& posixPath, size_t maxBytes, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const int fd = OpenRegularFile(posixPath, O_RDONLY);
    if (fd < 0) return errno;
    uint8_t block[65536];
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        if (bytes->size() + static_cast<size_t>(got) > maxBytes) {
            error = EFBIG;
            break;
        }
        bytes->insert(bytes->end(), block, block + got);
    }
    ::close(fd);
    if (error != 0) bytes->clear();
    return error;
}

std::string MapPath(const char* windowsPath) {
    if (!windowsPath) return {};
    const std::string in = windowsPath;
    size_t i = 0;
    bool absolute = false;
    if (in.size() >= 2 && in[1] == ':' &&
        ((in[0] >= 'A' && in[0] <= 'Z') || (in[0] >= 'a' && in[0] <= 'z'))) {
        i = 2;  // one drive: "C:" is the root, "C:name" is relative to the current directory
        if (i < in.size() && (in[i] == '\\' || in[i] == '/')) absolute = true;
    } else if (!in.empty() && (in[0] == '\\' || in[0] == '/')) {
        absolute = true;
    }

    // Split into components with a forward scan, so a trail byte 0x5C stays in its name.
    std::vector<std::string> components;
    std::string current;
    for (; i < in.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (IsSjisLeadByte(c) && i + 1 < in.size()) {
            current.push_back(in[i]);
            current.push_back(in[++i]);
            continue;
        }
        if (c == '\\' || c == '/') {
            if (!current.empty()) components.push_back(current);
            current.clear();
            continue;
        }
        current.push_back(in[i]);
    }
    if (!current.empty()) components.push_back(current);
    bool trailingSeparator =
        !in.empty() && (in.back() == '\\' || in.back() == '/') && !components.empty();

    std::string out = absolute ? "/" : "";
    bool resolving = true;
    for (const std::string& component : components) {
        std::string exact = Join(out, component);
        if (!resolving || component == "." || component == ".." || Exists(exact)) {
            out = exact;
            continue;
        }
        std::string found = ResolveComponent(out, component);
        if (found.empty()) {
            resolving = false;  // nothing below a missing component can exist
            out = exact;
        } else {
            out = Join(out, found);
        }
    }
    if (out.empty() && (absolute || in.size() >= 2)) out = absolute ? "/" : ".";
    if (trailingSeparator && out.back() != '/') out.push_back('/');
    return out;
}

std::string ToDrivePath(const std::string& posixPath) {
    std::string out;
    if (!posixPath.empty() && posixPath[0] == '/') out = "C:";
    for (char c : posixPath) out.push_back(c == '/' ? '\\' : c);
    if (out == "C:") out = "C:\\";
    return out;
}

FileHandle CreateFileA(const char* name, uint32_t access, uint32_t /*shareMode*/,
                       void* /*security*/, uint32_t disposition, uint32_t /*attributes*/,
                       void* /*templateFile*/) {
    if (!name || !*name) return INVALID_HANDLE_VALUE;
    int error = 0;
    return CreateFileMapped(MapPath(name), access, disposition, &error);
}

int ReadFile(FileHandle file, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead, void*) {
    if (bytesRead) *bytesRead = 0;
    if (!ValidHandle(file) || (!buffer && bytesToRead > 0)) return 0;
    uint32_t total = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (total < bytesToRead) {
        ssize_t n = ::read(file->fd, out + total, bytesToRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesRead) *bytesRead = total;
            return 0;
        }
        if (n == 0) break;
        total += static_cast<uint32_t>(n);
    }
    if (bytesRead) *bytesRead = total;
    return 1;
}

int WriteFile(FileHandle file, const void* buffer, uint32_t bytesToWrite, uint32_t* bytesWritten,
              void*) {
    if (bytesWritten) *bytesWritten = 0;
    if (!ValidHandle(file) || (!buffer && bytesToWrite > 0)) return 0;
    uint32_t total = 0;
    auto* in = static_cast<const unsigned char*>(buffer);
    while (total < bytesToWrite) {
        ssize_t n = ::write(file->fd, in + total, bytesToWrite - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (bytesWritten) *bytesWritten = total;
            return 0;
        }
        total += static_cast<uint32_t>(n);
    }
    if (bytesWritten) *bytesWritten = total;
    return 1;
}

uint32_t SetFilePointer(FileHandle file, int32_t distance, int32_t* distanceHigh, uint32_t method) {
    if (!ValidHandle(file)) return INVALID_SET_FILE_POINTER;
    int64_t move = distance;
    if (distanceHigh)
        move = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
            static_cast<uint32_t>(distance));
    int64_t base = 0;
    if (method == FILE_CURRENT) {
        base = ::lseek(file->fd, 0, SEEK_CUR);
    } else if (method == FILE_END) {
        struct stat st;
        base = ::fstat(file->fd, &st) == 0 ? st.st_size : -1;
    } else if (method != FILE_BEGIN) {
        return INVALID_SET_FILE_POINTER;
    }
    if (base < 0) return INVALID_SET_FILE_POINTER;
    int64_t target = base + move;
    if (target < 0 || ::lseek(file->fd, target, SEEK_SET) < 0) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<int32_t>(static_cast<uint64_t>(target) >> 32);
    return static_cast<uint32_t>(target);
}

uint32_t GetFileSize(FileHandle file, uint32_t* sizeHigh) {
    struct stat st;
    if (!ValidHandle(file) || ::fstat(file->fd, &st) != 0) return INVALID_FILE_SIZE;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<uint32_t>(size >> 32);
    return static_cast<uint32_t>(size);
}

int DescriptorOfFile(FileHandle file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
    return file->fd;
}

int CloseHandle(FileHandle file) {
    if (!ValidHandle(file)) return 0;
    int result = ::close(file->fd);
    delete file;
    return result == 0 ? 1 : 0;
}

namespace {

std::mutex g_syncLogMutex;
std::vector<std::string> g_syncLog;

void NoteSync(const std::string& entry) {
    std::lock_guard<std::mutex> lock(g_syncLogMutex);
    detail::AppendToRecord(g_syncLog, entry);
}

std::string Resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out = real;
    std::free(real);
    return out;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int FlushFileBuffers(FileHandle file) {
    if (!ValidHandle(file)) return 0;
    int r;
    do {
        r = ::fsync(file->fd);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return 0;
    NoteSync("flush " + Resolved("/proc/self/fd/" + std::to_string(file->fd)));
    return 1;
}

int MoveFileExA(const char* existingName, const char* newName, uint32_t flags) {
    if (!existingName || !*existingName || !newName || !*newName) return 0;
    const std::string from = MapPath(existingName);
    const std::string to = MapPath(newName);
    struct stat st;
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && ::lstat(to.c_str(), &st) == 0) return 0;
    const std::string fromResolved = Resolved(from);
    if (::rename(from.c_str(), to.c_str()) != 0) return 0;
    const std::string folder = Resolved(FolderOf(to));
    NoteSync("move " + fromResolved + " " + Resolved(to));
    if (flags & MOVEFILE_WRITE_THROUGH) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return 0;
        int r;
        do {
            r = ::fsync(fd);
        } while (r != 0 && errno == EINTR);
        ::close(fd);
        if (r != 0) return 0;
        NoteSync("flush folder " + folder);
    }
    return 1;
}

namespace {
std::mutex g_replaceFailMutex;
int g_replaceFailCount = 0;
int g_replaceFailError = 0;
int g_replaceFailAfter = 0;
int g_replaceExitCount = 0;
bool g_replaceExitAfter = false;
int g_replaceExitCode = 0;

// A forced failure for this replacement (tests), or 0.
int ForcedReplaceFailure() {
    std::lock_guard<std::mutex> lock(g_replaceFailMutex);
    if (g_replaceFailCount <= 0) return 0;
    if (g_replaceFailAfter > 0) {
        --g_replaceFailAfter;
        return 0;
    }
    --g_replaceFailCount;
    return g_replaceFailError;
}

// Ends the process here when a test asked for it at this replacement's rename, as a kill would.
void EndProcessIfAsked(bool afterRename) {
    std::lock_guard<std::mutex> lock(g_replaceFailMutex);
    if (g_replaceExitCount <= 0 || g_replaceExitAfter != afterRename) return;
    if (--g_replaceExitCount == 0) ::_exit(g_replaceExitCode);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    return folder == "/" ? folder + name : folder + "/" + name;
}

int SyncFolder(int folder) {
    int r;
    do {
        r = ::fsync(folder);
    } while (r != 0 && errno == EINTR);
    return r != 0 ? errno : 0;
}

bool IsLinkAt(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// A folder below the current one (`path` relative, POSIX, no ".."), opened with every folder
// on the way, itself included, opened without following a link: a link fails with ELOOP. -1
// with errno.
int OpenFolderInside(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        errno = EINVAL;
        return -1;
    }
    int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = 0; folder >= 0 && at < path.size();) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        const std::string part = path.substr(at, next - at);
        at = next + 1;
        if (part.empty() || part == ".") continue;
        int inner = -1;
        int error = EINVAL;
        if (part != "..") {
            inner = ::openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            error = errno;
            // O_DIRECTORY answers ENOTDIR for a link, whatever it leads to.
            if (inner < 0 && error == ENOTDIR && IsLinkAt(folder, part)) error = ELOOP;
        }
        ::close(folder);
        folder = inner;
        if (inner < 0) errno = error;
    }
    return folder;
}

// The folder that holds the file at `path` (POSIX), opened, with the file's own name in *leaf;
// inside, as OpenFolderInside opens it. -1 with errno.
int OpenHoldingFolder(const std::string& path, bool inside, std::string* leaf) {
    const size_t slash = path.rfind('/');
    *leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf->empty() || *leaf == "." || *leaf == "..") {
        errno = path.empty() ? ENOENT : EISDIR;
        return -1;
    }
    if (!inside) return ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (path[0] == '/') {
        errno = EINVAL;
        return -1;
    }
    return OpenFolderInside(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

// Writes a file of its own beside `leaf` in `folder` through `write` (which answers 0 or an error
// number), syncs it, renames it over the name and syncs the folder: ReplaceFileWhole's steps.
template <typename Write>
int ReplaceInFolder(int folder, const std::string& leaf, int mode, Write write) {
    // A name no other writer can have: its random part is taken afresh until the exclusive
    // creation succeeds.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        uint8_t random[kReplacementTagLength] = {};
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            // Without the system's random bytes the process and the moment still tell writers
            // apart, and the exclusive creation keeps them apart.
            const uint64_t mixed = (static_cast<uint64_t>(::getpid()) << 32) ^
                                   static_cast<uint64_t>(::clock()) ^
                                   (static_cast<uint64_t>(attempt) << 56);
            std::memcpy(random, &mixed, sizeof random);
        }
        temp = leaf + kReplacementMark;
        for (uint8_t r : random) temp += kLetters[r % (sizeof kLetters - 1)];
        fd = OpenRegularFileAt(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    // The first failing call's reason is kept, before the clean-up calls change errno.
    int error = ForcedReplaceFailure();
    if (error == 0) error = write(fd);
    if (error == 0) {
        int r;
        do {
            r = ::fsync(fd);
        } while (r != 0 && errno == EINTR);
        if (r != 0) error = errno;
    }
    const std::string folderPath = Resolved("/proc/self/fd/" + std::to_string(folder));
    const std::string tempPath = JoinPath(folderPath, temp);
    if (error == 0) NoteSync("flush " + tempPath);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) EndProcessIfAsked(false);
    if (error == 0 && ::renameat(folder, temp.c_str(), folder, leaf.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlinkat(folder, temp.c_str(), 0);
        return error;
    }
    EndProcessIfAsked(true);
    NoteSync("move " + tempPath + " " + JoinPath(folderPath, leaf));
    error = SyncFolder(folder);
    if (error == 0) NoteSync("flush folder " + folderPath);
    return error;
}

int WriteAll(int fd, const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, at + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// The folder holding a file of the game's own (below), opened through no link, and the file's
// own name, which must be no link either unless `linkAtName` (a link itself is renamed, never
// followed): 0, or the error number.
int OpenInside(const char* name, int* folder, std::string* leaf, bool linkAtName = false) {
    *folder = -1;
    if (name == nullptr || *name == '\0') return ENOENT;
    *folder = OpenHoldingFolder(MapPath(name), true, leaf);
    if (*folder < 0) return errno;
    if (!linkAtName && IsLinkAt(*folder, *leaf)) {
        ::close(*folder);
        *folder = -1;
        return ELOOP;
    }
    return 0;
}

}  // namespace

void FailFileReplacements(int count, int error, int after) {
    std::lock_guard<std::mutex> lock(g_replaceFailMutex);
    g_replaceFailCount = count;
    g_replaceFailError = error;
    g_replaceFailAfter = after;
}

void EndProcessAtFileReplacement(int count, bool afterRename, int exitCode) {
    std::lock_guard<std::mutex> lock(g_replaceFailMutex);
    g_replaceExitCount = count;
    g_replaceExitAfter = afterRename;
    g_replaceExitCode = exitCode;
}

int ReplaceFileWhole(const char* name, const void* bytes, size_t size, int mode) {
    if (name == nullptr || *name == '\0') return ENOENT;
    std::string leaf;
    const int folder = OpenHoldingFolder(MapPath(name), false, &leaf);
    if (folder < 0) return errno;
    const int error =
        ReplaceInFolder(folder, leaf, mode, [&](int fd) { return WriteAll(fd, bytes, size); });
    ::close(folder);
    return error;
}

int ReplaceFileInside(const char* name, const void* bytes, size_t size) {
    int folder = -1;
    std::string leaf;
    int error = OpenInside(name, &folder, &leaf);
    if (error != 0) return error;
    error = ReplaceInFolder(folder, leaf, 0666, [&](int fd) { return WriteAll(fd, bytes, size); });
    ::close(folder);
    return error;
}

int CopyFileInside(const char* from, const char* to, size_t maxBytes) {
    int fromFolder = -1;
    std::string fromLeaf;
    int error = OpenInside(from, &fromFolder, &fromLeaf);
    if (error != 0) return error;
    const int source = OpenRegularFileAt(fromFolder, fromLeaf, O_RDONLY | O_NOFOLLOW);
    error = source < 0 ? errno : 0;
    ::close(fromFolder);
    if (error != 0) return error;
    struct stat st;
    if (::fstat(source, &st) != 0)
        error = errno;
    else if (static_cast<uint64_t>(st.st_size) > maxBytes)
        error = EFBIG;
    int toFolder = -1;
    std::string toLeaf;
    if (error == 0) error = OpenInside(to, &toFolder, &toLeaf);
    if (error == 0) {
        error = ReplaceInFolder(toFolder, toLeaf, 0666, [&](int fd) {
            uint8_t block[65536];
            // A file that grows while it is copied is held to the bound all the same.
            for (size_t copied = 0;;) {
                const ssize_t got = ::read(source, block, sizeof block);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return got < 0 ? errno : 0;
                copied += static_cast<size_t>(got);
                if (copied > maxBytes) return EFBIG;
                const int failure = WriteAll(fd, block, static_cast<size_t>(got));
                if (failure != 0) return failure;
            }
        });
        ::close(toFolder);
    }
    ::close(source);
    return error;
}

namespace {

// A new name `to` for what stands at `from`: the old one taken away (a rename) or kept beside it
// (a hard link). Never over anything at `to`; the folder is synced after.
int NameInside(const char* from, const char* to, bool move) {
    int fromFolder = -1, toFolder = -1;
    std::string fromLeaf, toLeaf;
    int error = OpenInside(from, &fromFolder, &fromLeaf, move);
    if (error != 0) return error;
    error = OpenInside(to, &toFolder, &toLeaf);
    struct stat st;
    if (error == 0 && ::fstatat(toFolder, toLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        error = EEXIST;
    if (error == 0 &&
        (move ? ::renameat(fromFolder, fromLeaf.c_str(), toFolder, toLeaf.c_str())
              : ::linkat(fromFolder, fromLeaf.c_str(), toFolder, toLeaf.c_str(), 0)) != 0)
        error = errno;
    if (error == 0) {
        const std::string fromPath =
            JoinPath(Resolved("/proc/self/fd/" + std::to_string(fromFolder)), fromLeaf);
        const std::string toFolderPath = Resolved("/proc/self/fd/" + std::to_string(toFolder));
        NoteSync(std::string(move ? "move " : "link ") + fromPath + " " +
                 JoinPath(toFolderPath, toLeaf));
        error = SyncFolder(toFolder);
        if (error == 0) NoteSync("flush folder " + toFolderPath);
    }
    ::close(fromFolder);
    if (toFolder >= 0) ::close(toFolder);
    return error;
}

}  // namespace

int MoveFileInside(const char* from, const char* to) {
    return NameInside(from, to, true);
}

int LinkFileInside(const char* from, const char* to) {
    return NameInside(from, to, false);
}

int DeleteFileInside(const char* name) {
    int folder = -1;
    std::string leaf;
    int error = OpenInside(name, &folder, &leaf);
    if (error != 0) return error;
    struct stat st;
    if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (::unlinkat(folder, leaf.c_str(), 0) != 0)
        error = errno;
    ::close(folder);
    return error;
}

int RemoveStaleReplacements(const char* folderName, bool (*isOwnName)(const std::string& name)) {
    const int folder = OpenFolderInside(MapPath(folderName));
    if (folder < 0) return 0;
    DIR* listing = ::fdopendir(::dup(folder));
    int removed = 0;
    while (listing != nullptr) {
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        // Exactly "<name>.new-" and the letters ReplaceInFolder adds.
        const size_t tag = sizeof kReplacementMark - 1 + kReplacementTagLength;
        if (name.size() <= tag) continue;
        const std::string own = name.substr(0, name.size() - tag);
        const std::string letters = name.substr(name.size() - kReplacementTagLength);
        if (name.compare(own.size(), sizeof kReplacementMark - 1, kReplacementMark) != 0 ||
            !std::all_of(letters.begin(), letters.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }) ||
            !isOwnName(own))
            continue;
        // A regular file only, and never through a link: one at the name is left as it is.
        struct stat st;
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            ::unlinkat(folder, name.c_str(), 0) == 0)
            ++removed;
    }
    if (listing != nullptr) ::closedir(listing);
    ::close(folder);
    return removed;
}

std::string FileErrorText(int error) {
    // The system's words for ENXIO ("No such device or address") say nothing to a player who
    // finds a pipe or a device where a file should be.
    if (error == ENXIO) return "Not a regular file (a pipe, a device or a socket)";
    if (error == ELOOP)
        return "A link stands at the name or on the way to it (refused, or too many to follow)";
    std::string text = std::strerror(error);
    rlimit limit{};
    if (error == EFBIG && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        text += " (over this process's file size limit of " + std::to_string(limit.rlim_cur) +
                " bytes; see ulimit -f)";
    return text;
}

std::vector<std::string> TakeDiskSyncLog() {
    std::lock_guard<std::mutex> lock(g_syncLogMutex);
    std::vector<std::string> out;
    out.swap(g_syncLog);
    return out;
}

int DeleteFileA(const char* name) {
    if (!name || !*name) return 0;
    std::string path = MapPath(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    return ::unlink(path.c_str()) == 0 ? 1 : 0;
}

int CreateDirectoryA(const char* name, void*) {
    if (!name || !*name) return 0;
    return ::mkdir(MapPath(name).c_str(), 0777) == 0 ? 1 : 0;
}

uint32_t GetFileAttributesA(const char* name) {
    if (!name || !*name) return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(MapPath(name).c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

int SetFileAttributesA(const char* name, uint32_t attributes) {
    if (!name || !*name) return 0;
    // The file itself is opened and changed, never what a link at its name leads to: a link
    // another user put there would otherwise have the player's own file changed.
    const int fd = ::open(MapPath(name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    int changed = 0;
    if (::fstat(fd, &st) == 0 && !S_ISLNK(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        if (attributes & FILE_ATTRIBUTE_READONLY)
            mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
        else
            mode |= S_IWUSR;
        // A descriptor opened only to name the file takes no fchmod; its entry under /proc is
        // that same file.
        changed = ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) == 0 ? 1 : 0;
    }
    ::close(fd);
    return changed;
}

uint32_t GetCurrentDirectoryA(uint32_t bufferLength, char* buffer) {
    std::vector<char> cwd(4096);
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE || cwd.size() > (1u << 20)) return 0;
        cwd.resize(cwd.size() * 2);
    }
    return CopyOut(ToDrivePath(cwd.data()), bufferLength, buffer);
}

int SetCurrentDirectoryA(const char* path) {
    if (!path || !*path) return 0;
    return ::chdir(MapPath(path).c_str()) == 0 ? 1 : 0;
}

uint32_t GetTempPathA(uint32_t bufferLength, char* buffer) {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(g_tempMutex);
        dir = g_tempOverride;
    }
    if (dir.empty()) {
        const char* env = std::getenv("TMPDIR");
        dir = env && *env == '/' ? env : "/tmp";
    }
    std::string out = ToDrivePath(dir);
    if (out.back() != '\\') out.push_back('\\');
    return CopyOut(out, bufferLength, buffer);
}

uint32_t GetTempFileNameA(const char* directory, const char* prefix, uint32_t unique, char* out) {
    if (!directory || !out) return 0;
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
    std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
    auto makeName = [&](uint32_t number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number & 0xFFFFu);
        return dir + pre + hex + ".TMP";
    };
    auto copyName = [&](const std::string& name) {
        if (name.size() >= static_cast<size_t>(MAX_PATH)) return false;
        std::memcpy(out, name.c_str(), name.size() + 1);
        return true;
    };
    if (unique != 0) {
        unique &= 0xFFFFu;
        if (unique == 0) unique = 1;
        return copyName(makeName(unique)) ? unique : 0;
    }
    static std::mutex counterMutex;
    static uint32_t counter = 0;
    uint32_t start;
    {
        std::lock_guard<std::mutex> lock(counterMutex);
        if (counter == 0) counter = static_cast<uint32_t>(::getpid()) * 2654435761u;
        start = ++counter;
    }
    for (uint32_t attempt = 0; attempt < 0xFFFFu; ++attempt) {
        uint32_t number = (start + attempt) & 0xFFFFu;
        if (number == 0) continue;
        std::string name = makeName(number);
        if (name.size() >= static_cast<size_t>(MAX_PATH)) return 0;
        int error = 0;
        FileHandle file =
            CreateFileMapped(MapPath(name.c_str()), GENERIC_WRITE, CREATE_NEW, &error);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            {
                std::lock_guard<std::mutex> lock(counterMutex);
                counter = start + attempt;
            }
            return copyName(name) ? number : 0;
        }
        if (error != EEXIST) return 0;
    }
    return 0;
}

std::FILE* OpenCrtFile(const char* name, const char* mode) {
    if (!name || !*name || !mode) return nullptr;
    // fopen's modes as open flags, so the file is opened as CreateFileA opens one.
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = 0;
    switch (mode[0]) {
        case 'r':
            flags = update ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    if (std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
    const int fd = OpenRegularFile(MapPath(name), flags);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

void ClearPathCache() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_pathCache.clear();
}

void SetTempDirectoryForTesting(const char* posixDirectory) {
    std::lock_guard<std::mutex> lock(g_tempMutex);
    g_tempOverride = posixDirectory ? posixDirectory : "";
}

}  // namespace plat
