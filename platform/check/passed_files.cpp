// The files that passed the file check, by a keyed digest, in the user's run folder.
#include "platform/check/passed_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/win/file.h"
#include "platform/win/internal.h"

namespace plat::detail {
namespace {

// --- SipHash-2-4 ------------------------------------------------------------------------------

uint64_t Rotate(uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

void Round(SipHasher* h) {
    h->v0 += h->v1;
    h->v1 = Rotate(h->v1, 13);
    h->v1 ^= h->v0;
    h->v0 = Rotate(h->v0, 32);
    h->v2 += h->v3;
    h->v3 = Rotate(h->v3, 16);
    h->v3 ^= h->v2;
    h->v0 += h->v3;
    h->v3 = Rotate(h->v3, 21);
    h->v3 ^= h->v0;
    h->v2 += h->v1;
    h->v1 = Rotate(h->v1, 17);
    h->v1 ^= h->v2;
    h->v2 = Rotate(h->v2, 32);
}

void Compress(SipHasher* h, uint64_t word) {
    h->v3 ^= word;
    Round(h);
    Round(h);
    h->v0 ^= word;
}

uint64_t LittleEndian(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// --- The store --------------------------------------------------------------------------------

constexpr char kKeyName[] = "/tessra-file-check.key";
constexpr char kPassedName[] = "/tessra-file-check.passed";
constexpr size_t kRecordBytes = 16;
// So many passes are kept; past them the store starts again.
constexpr size_t kMostRecords = 65536;

struct DigestHash {
    size_t operator()(const PassedDigest& d) const { return static_cast<size_t>(d.low); }
};

struct Store {
    std::mutex mutex;
    bool loaded = false;
    bool usable = false;
    std::string folder;
    uint8_t key[16] = {};
    std::unordered_set<PassedDigest, DigestHash> passed;
    size_t records = 0;  // in the file
};

Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

// A file of the store, only while it is the user's own that no one else may read or write.
int OpenOwnFile(const std::string& path, int flags) {
    const int fd = OpenRegularFile(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

bool ReadWhole(int fd, void* into, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, static_cast<char*>(into) + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// ReadKey's answer for a key of the user's own that others could read or write.
constexpr int kKeyOpenToOthers = -1;

// The key as it stands: 0 and the key when whole, else why not (ENOENT: no key file; EINVAL:
// a file of another size, as a key cut short by a kill before its writes were whole was;
// kKeyOpenToOthers, with its mode, for a key of the user's own that others may read or write,
// which is made private at once).
int ReadKey(const std::string& path, uint8_t key[16], off_t* size, mode_t* mode) {
    const int fd = OpenRegularFile(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    int error = fstat(fd, &st) == 0 ? 0 : errno;
    if (error == 0 && st.st_uid != geteuid()) error = EPERM;
    if (error == 0 && (st.st_mode & 077) != 0) {
        *mode = st.st_mode & 07777;
        fchmod(fd, 0600);
        error = kKeyOpenToOthers;
    }
    if (error == 0 && st.st_size != 16) error = EINVAL;
    if (error == 0 && !ReadWhole(fd, key, 16)) error = EIO;
    *size = st.st_size;
    ::close(fd);
    return error;
}

// The key: read as it stands, or made by the first program to need it and put in place whole
// (never a part of one under its name). A key of another size cannot be used and would keep the
// store off for good: it is replaced, and said; the passes noted under it are forgotten. So is a
// key of the user's own that others could read (a mode of 0644 after a copy, say): whoever read
// it could have made passes for files of their own, so it is made private at once, a new one
// takes its place, and the passes are read apart again.
bool LoadKey(Store& s) {
    const std::string path = s.folder + kKeyName;
    off_t size = 0;
    mode_t mode = 0;
    const int error = ReadKey(path, s.key, &size, &mode);
    if (error == 0) return true;
    if (error != ENOENT && error != EINVAL && error != kKeyOpenToOthers)
        return false;  // not the user's own: no store
    uint8_t fresh[16];
    if (getrandom(fresh, sizeof fresh, 0) != static_cast<ssize_t>(sizeof fresh)) return false;
    if (ReplaceFileWhole(path.c_str(), fresh, sizeof fresh, 0600) != 0) return false;
    if (error == EINVAL) {
        std::fprintf(stderr,
                     "file check: the key %s had %lld bytes where it should have 16; a new one "
                     "is made, and the files that passed are read apart again\n",
                     path.c_str(), static_cast<long long>(size));
    } else if (error == kKeyOpenToOthers) {
        std::fprintf(stderr,
                     "file check: the key %s could be read or changed by others (mode %04o); it "
                     "is made private, a new one is made, and the files that passed are read "
                     "apart again\n",
                     path.c_str(), static_cast<unsigned>(mode));
    }
    if (error != ENOENT) ::unlink((s.folder + kPassedName).c_str());
    // Another program may have put its own in place meanwhile: the one that stands is used.
    return ReadKey(path, s.key, &size, &mode) == 0;
}

void LoadPassed(Store& s) {
    const int fd = OpenOwnFile(s.folder + kPassedName, O_RDONLY);
    if (fd < 0) return;
    uint8_t record[kRecordBytes];
    for (off_t at = 0; s.records < kMostRecords; at += kRecordBytes) {
        if (pread(fd, record, sizeof record, at) != static_cast<ssize_t>(sizeof record)) break;
        s.passed.insert(PassedDigest{LittleEndian(record), LittleEndian(record + 8)});
        ++s.records;
    }
    ::close(fd);
}

// The store, loaded at the first use; false when none may be kept. The caller holds the mutex.
bool Ready(Store& s) {
    if (s.loaded) return s.usable;
    s.loaded = true;
    int error = 0;
    std::string why;
    s.folder = UserRunFolder(&error, &why);
    if (error != 0 || !LoadKey(s)) return false;
    LoadPassed(s);
    s.usable = true;
    return true;
}

}  // namespace

void SipStart(SipHasher* h, const uint8_t key[16]) {
    const uint64_t k0 = LittleEndian(key);
    const uint64_t k1 = LittleEndian(key + 8);
    h->v0 = k0 ^ 0x736f6d6570736575ull;
    h->v1 = k1 ^ 0x646f72616e646f6dull ^ 0xee;  // the 128-bit output's mark
    h->v2 = k0 ^ 0x6c7967656e657261ull;
    h->v3 = k1 ^ 0x7465646279746573ull;
    h->tail = 0;
    h->length = 0;
}

void SipFeed(SipHasher* h, const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    const uint8_t* end = at + size;
    // A word begun by the last piece is finished first, then whole words, then the rest.
    while (at < end && h->length % 8 != 0) {
        h->tail |= static_cast<uint64_t>(*at++) << (8 * (h->length % 8));
        if (++h->length % 8 == 0) {
            Compress(h, h->tail);
            h->tail = 0;
        }
    }
    for (; end - at >= 8; at += 8) {
        Compress(h, LittleEndian(at));
        h->length += 8;
    }
    for (; at < end; ++at) {
        h->tail |= static_cast<uint64_t>(*at) << (8 * (h->length % 8));
        ++h->length;
    }
}

PassedDigest SipEnd(SipHasher* h) {
    Compress(h, h->tail | (h->length << 56));
    h->v2 ^= 0xee;
    for (int i = 0; i < 4; ++i) Round(h);
    PassedDigest digest;
    digest.low = h->v0 ^ h->v1 ^ h->v2 ^ h->v3;
    h->v1 ^= 0xdd;
    for (int i = 0; i < 4; ++i) Round(h);
    digest.high = h->v0 ^ h->v1 ^ h->v2 ^ h->v3;
    return digest;
}

void ForgetPassedFiles() {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = false;
    s.usable = false;
    s.passed.clear();
    s.records = 0;
}

bool PassedFilesKey(uint8_t key[16]) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Ready(s)) return false;
    std::memcpy(key, s.key, sizeof s.key);
    return true;
}

bool WasPassed(const PassedDigest& digest) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    return Ready(s) && s.passed.count(digest) != 0;
}

void NotePassed(const PassedDigest& digest) {
    Store& s = TheStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!Ready(s) || !s.passed.insert(digest).second) return;
    const bool full = s.records >= kMostRecords;
    const int fd =
        OpenOwnFile(s.folder + kPassedName, O_WRONLY | O_CREAT | (full ? O_TRUNC : O_APPEND));
    if (fd < 0) return;
    if (full) s.records = 0;
    uint8_t record[kRecordBytes];
    for (int i = 0; i < 8; ++i) {
        record[i] = static_cast<uint8_t>(digest.low >> (8 * i));
        record[8 + i] = static_cast<uint8_t>(digest.high >> (8 * i));
    }
    // A record is written whole or not at all: a program that reads it meanwhile sees either.
    if (::write(fd, record, sizeof record) == static_cast<ssize_t>(sizeof record)) ++s.records;
    ::close(fd);
}

}  // namespace plat::detail
