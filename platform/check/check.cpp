// The file check's program side: the helper started and judged, requests sent with the file's
// descriptor, verdicts read back and told in words.
#include "platform/check/check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/check/passed_files.h"
#include "platform/check/testing.h"
#include "platform/win/file.h"
#include "platform/win/file_cost.h"
#include "platform/win/internal.h"

namespace plat {
namespace {

constexpr char kHelperName[] = "tessra_file_check";
// A file on disk is remembered by what it is only once it has been left unchanged this long, so
// that a change made within the same tick of the file system's clock, which would leave its times
// as they were, cannot come after a pass that is remembered: any later change sets a time of
// change newer than the one remembered.
constexpr int kSettleSeconds = 2;
// How long past a reading's own time on the clock the helper may take to answer: it holds the
// reading to that time itself, and waits a few seconds at most for a reading's process to be
// ready; beyond this it is given up on.
constexpr uint64_t kReplyMarginMilliseconds = 30000;

// The helper of this process; never destroyed, as a check may come late in the process's end.
struct Helper {
    std::mutex mutex;  // one check at a time, from its start to its verdict
    pid_t pid = -1;
    int socket = -1;
    pid_t owner = 0;  // the process that started it: a forked copy starts its own
    bool endAtExit = false;
    uint64_t lastId = 0;         // of the requests sent
    bool unstartedSaid = false;  // that it could not be started, on standard error
    // Test controls.
    std::string helperPath;  // empty: the helper beside the program
    bool limitsSet = false;
    FileCheckLimits limits{};
    uint64_t sent = 0;
    testing::FileCheckCosts costs;
    pid_t lastReader = 0;
    int settleSeconds = kSettleSeconds;
    uint32_t trials = 0;
    int readyAfterMilliseconds = -1;  // below 0: as the helper has it
    bool readyingHeld = false;
};

Helper& TheHelper() {
    static Helper* helper = new Helper;
    return *helper;
}

thread_local FileCheckVerdict t_last;

// Set as the process ends (its exit handlers run): a reply lost then is lost to that.
std::atomic<bool> g_programEnding{false};

FileCheckVerdict Refusal(FileCheckOutcome outcome, std::string reason) {
    FileCheckVerdict verdict;
    verdict.outcome = outcome;
    verdict.reason = std::move(reason);
    return verdict;
}

// A file left unread for want of a working helper: said as unchecked, not as damaged.
FileCheckVerdict Unchecked(const std::string& why) {
    return Refusal(FileCheckOutcome::kHelperFailed, "it could not be checked: " + why);
}

// The caller holds the helper's mutex.
void StopHelper(Helper& h) {
    if (h.socket >= 0) ::close(h.socket);
    h.socket = -1;
    if (h.pid > 0 && h.owner == getpid()) {
        // The helper ends as its socket closes; a check it is running ends within its limits.
        while (waitpid(h.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    h.pid = -1;
}

void EndAtExit() {
    Helper& h = TheHelper();
    g_programEnding.store(true);
    std::unique_lock<std::mutex> lock(h.mutex, std::try_to_lock);
    if (lock.owns_lock()) {
        if (h.owner == getpid()) StopHelper(h);
        return;
    }
    // A thread still checking as the process ends keeps the helper, whose reply it will not
    // wait for: the helper is told the program is going (its socket shut, it ends), and the
    // thread's check ends at once, said as the program's end.
    if (h.owner == getpid() && h.socket >= 0) shutdown(h.socket, SHUT_RDWR);
}

// In a forked copy of the process the helper and its socket are the parent's: let go of here, so
// that the copy starts its own. The caller holds the helper's mutex.
void LetGoOfParentsHelper(Helper& h) {
    if (h.owner == getpid()) return;
    if (h.socket >= 0) ::close(h.socket);
    h.socket = -1;
    h.pid = -1;
}

// Starts the helper on a socket of its own, told whether its first file is a movie (a movie's
// readers are then prepared as it starts; else once the program's start is over, or at its first
// movie if that comes sooner, as they cost a few tenths of a second of processor time that a
// start with no movie need not spend); false with why.
bool StartHelper(Helper& h, bool movieFirst, std::string* why) {
    std::string path = h.helperPath;
    if (path.empty()) {
        std::string whyNot;
        path = detail::HelperBeside(kHelperName, &whyNot);
        if (path.empty()) {
            *why = "the file check's helper " + detail::ProgramDirectory() + kHelperName + " " +
                   whyNot;
            return false;
        }
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = std::string("the file check has no socket: ") + std::strerror(errno);
        return false;
    }
    // Given to the helper as kHelperSocket; a descriptor that already has that number would keep
    // its close-on-exec through the dup.
    if (ends[1] == check::kHelperSocket) {
        const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, check::kHelperSocket + 1);
        ::close(ends[1]);
        ends[1] = moved;
    }
    std::vector<std::string> argv{path, "--serve"};
    if (movieFirst) argv.push_back("--movies");
    if (h.readyAfterMilliseconds >= 0) {
        argv.push_back("--ready-after");
        argv.push_back(std::to_string(h.readyAfterMilliseconds));
        if (h.readyingHeld) argv.push_back("--readying-held");
    }
    pid_t pid = -1;
    const int error = ends[1] < 0
                          ? EMFILE
                          : detail::StartHelperProgram(argv, ends[1], check::kHelperSocket, &pid);
    if (ends[1] >= 0) ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        *why = "the file check's helper " + path + " could not be started: " + std::strerror(error);
        return false;
    }
    h.pid = pid;
    h.socket = ends[0];
    h.owner = getpid();
    if (!h.endAtExit) {
        h.endAtExit = true;
        std::atexit(EndAtExit);
    }
    return true;
}

std::string Megabytes(uint64_t bytes) {
    return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
}

std::string Seconds(uint64_t milliseconds) {
    const uint64_t tenths = (milliseconds + 99) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
}

FileCheckVerdict VerdictOf(const check::Reply& reply, const FileCheckLimits& limits,
                           FileCheckKind kind) {
    FileCheckVerdict verdict;
    verdict.outcome = reply.outcome;
    verdict.peakKilobytes = reply.peakKilobytes;
    verdict.cpuMicroseconds = reply.cpuMicroseconds;
    switch (reply.outcome) {
        case FileCheckOutcome::kPassed:
            break;
        case FileCheckOutcome::kNotOfKind:
            verdict.reason = kind == FileCheckKind::kMovie ? "it is no movie the player reads"
                                                           : "it is no Ogg Vorbis sound";
            break;
        case FileCheckOutcome::kOverMemory:
            verdict.reason = "opening it takes more than the " + Megabytes(limits.memoryBytes) +
                             " of memory a file of its size may";
            break;
        case FileCheckOutcome::kOverTime:
            verdict.reason = "opening it takes more than the " + Seconds(limits.cpuMilliseconds) +
                             " of processor time a file of its size may";
            break;
        case FileCheckOutcome::kOverWallTime:
            verdict.reason = "opening it did not end within " + Seconds(limits.wallMilliseconds);
            break;
        case FileCheckOutcome::kOverSound:
            verdict.reason = "it decodes to more than the " +
                             std::to_string(kMostSoundBytesPerFileByte) +
                             " bytes of sound a byte of the file may";
            break;
        case FileCheckOutcome::kEndedFromOutside:
            verdict = Unchecked("its reading was ended from outside (killed by signal " +
                                std::to_string(reply.signal) + ")");
            verdict.peakKilobytes = reply.peakKilobytes;
            verdict.cpuMicroseconds = reply.cpuMicroseconds;
            break;
        case FileCheckOutcome::kCrashed:
            verdict.reason =
                std::string("opening it crashed the reading (") + strsignal(reply.signal) + ")";
            break;
        default:
            verdict = Unchecked("the file check's helper could not read it");
            break;
    }
    return verdict;
}

// How long the program waits for a reply: past the reading's own time on the clock, should the
// helper itself hang.
uint64_t ReplyWaitMilliseconds(const FileCheckLimits& limits) {
    return uint64_t{limits.wallMilliseconds} + kReplyMarginMilliseconds;
}

// How a wait for a reply ended when no verdict came.
enum class ReplyLost { kNone, kTimedOut, kClosed, kUnreadable, kForeign };

// Waits for the reply to request `id`; a reply to another request (one given up on) is let go.
// kNone when it came; else how the wait ended: the deadline reached on the steady clock, the
// helper's end of the socket closed, or what came was no reply.
ReplyLost ReadReply(int socket, uint64_t id, const FileCheckLimits& limits, check::Reply* reply,
                    int* error) {
    const int64_t deadline =
        check::SteadyMilliseconds() + static_cast<int64_t>(ReplyWaitMilliseconds(limits));
    for (;;) {
        pollfd ready{socket, POLLIN, 0};
        const int polled = check::PollUntil(&ready, 1, deadline);
        if (polled == 0) return ReplyLost::kTimedOut;
        *error = errno;
        if (polled < 0) return ReplyLost::kUnreadable;
        ssize_t n;
        do {
            n = recv(socket, reply, sizeof *reply, 0);
        } while (n < 0 && errno == EINTR);
        *error = errno;
        if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE))) return ReplyLost::kClosed;
        if (n < 0) return ReplyLost::kUnreadable;
        if (n != static_cast<ssize_t>(sizeof *reply) || reply->magic != check::kReplyMagic)
            return ReplyLost::kForeign;
        if (reply->id == id) return ReplyLost::kNone;
    }
}

// How long a helper whose socket closed is given to be seen to end: its descriptors close as it
// ends, a moment before its end can be waited for. One that is still there after this closed its
// socket and lives on.
constexpr int kEndAfterCloseMilliseconds = 1000;

// Why the helper's socket closed before its reply, in words: its end as waited for here (the
// caller then forgets it), or that it closed the socket and lives on (the caller ends it).
std::string WhyTheHelperWentQuiet(Helper& h) {
    if (h.pid <= 0 || h.owner != getpid())
        return "the file check's helper ended before it answered";
    const int end = static_cast<int>(syscall(SYS_pidfd_open, h.pid, 0));
    if (end >= 0) {
        pollfd ended{end, POLLIN, 0};
        check::PollUntil(&ended, 1, check::SteadyMilliseconds() + kEndAfterCloseMilliseconds);
        ::close(end);
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(h.pid, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited != h.pid) return "the file check's helper closed its socket before it answered";
    h.pid = -1;  // reaped: nothing is left to end or wait for
    if (WIFSIGNALED(status)) {
        return "the file check's helper ended before it answered (killed by signal " +
               std::to_string(WTERMSIG(status)) + ")";
    }
    return "the file check's helper ended before it answered (it exited with status " +
           std::to_string(WEXITSTATUS(status)) + ")";
}

// Feeds what a file is checked for into its digest, after its bytes: the request, the limits its
// size sets, and the helper that reads it (a helper built anew reads every file anew); false
// when there is no helper to name.
bool FeedCheckedFor(detail::SipHasher* hasher, const FileCheckRequest& request,
                    uint64_t fileBytes) {
    std::string path;
    {
        Helper& h = TheHelper();
        std::lock_guard<std::mutex> lock(h.mutex);
        path = h.helperPath;
    }
    std::string whyNot;
    if (path.empty()) path = detail::HelperBeside(kHelperName, &whyNot);
    struct stat helper {};
    if (path.empty() || stat(path.c_str(), &helper) != 0) return false;
    const FileCheckLimits limits = FileCheckLimitsFor(fileBytes);
    const uint64_t words[] = {
        check::kRequestMagic,
        static_cast<uint64_t>(request.kind),
        static_cast<uint64_t>(request.frameMaxSide),
        static_cast<uint64_t>(request.frameMaxPixels),
        request.withSound ? 1u : 0u,
        fileBytes,
        limits.memoryBytes,
        limits.cpuMilliseconds,
        limits.wallMilliseconds,
        static_cast<uint64_t>(helper.st_dev),
        static_cast<uint64_t>(helper.st_ino),
        static_cast<uint64_t>(helper.st_size),
        static_cast<uint64_t>(helper.st_mtim.tv_sec),
        static_cast<uint64_t>(helper.st_mtim.tv_nsec),
    };
    detail::SipFeed(hasher, words, sizeof words);
    return true;
}

// Feeds the bytes of the file on `fd` into `hasher`, then what they are checked for, as bytes read
// out for a check are fed (CheckFileRead); false when there is nothing to remember them by.
bool DigestOfFile(const FileCheckRequest& request, int fd, detail::SipHasher* hasher) {
    uint8_t key[16];
    if (!detail::PassedFilesKey(key)) return false;
    detail::SipStart(hasher, key);
    std::vector<char> block(65536);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, block.data(), block.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        detail::SipFeed(hasher, block.data(), static_cast<size_t>(n));
        at += n;
    }
    return FeedCheckedFor(hasher, request, hasher->length);
}

// A pass remembered: no reading apart, and the thread's last verdict a pass.
FileCheckVerdict PassWithoutReading() {
    t_last = FileCheckVerdict{};
    t_last.outcome = FileCheckOutcome::kPassed;
    return t_last;
}

// The check of the file on `fd`, unless what `named` digests (the file and what it is checked
// for) passed before; a pass is remembered by it. Null: nothing to remember it by.
FileCheckVerdict CheckUnlessPassed(const FileCheckRequest& request, int fd,
                                   detail::SipHasher* named) {
    detail::PassedDigest digest;
    if (named != nullptr) {
        digest = detail::SipEnd(named);
        if (detail::WasPassed(digest)) return PassWithoutReading();
    }
    FileCheckVerdict verdict = CheckFile(request, fd);
    if (named != nullptr && verdict.Passed()) detail::NotePassed(digest);
    return verdict;
}

}  // namespace

FileCheckLimits FileCheckLimitsFor(uint64_t fileBytes) {
    Helper& h = TheHelper();
    if (h.limitsSet) return h.limits;
    // The one bound of what a file may cost (file_cost.h): a refused reading costs what it may
    // fill, some 4 ms of processor time a megabyte here, most of it the system's. A file that
    // passes costs the program as much again when it opens it.
    const FileCostBound bound = FileCostBoundFor(fileBytes);
    FileCheckLimits limits;
    limits.memoryBytes = bound.memoryBytes;
    limits.cpuMilliseconds = bound.cpuMilliseconds;
    // The clock only ends a reading that waits on something: ten seconds beyond four times its
    // processor time.
    limits.wallMilliseconds = 10000 + 4 * limits.cpuMilliseconds;
    return limits;
}

PendingFileCheck StartFileCheck(const FileCheckRequest& request, int fd) {
    Helper& h = TheHelper();
    PendingFileCheck pending;
    pending.hold = std::unique_lock<std::mutex>(h.mutex);
    pending.kind = request.kind;
    LetGoOfParentsHelper(h);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        pending.early = Refusal(FileCheckOutcome::kNotOfKind, "it is no regular file");
        return pending;
    }
    pending.limits = FileCheckLimitsFor(static_cast<uint64_t>(st.st_size));
    check::Request message;
    message.kind = request.kind;
    message.id = ++h.lastId;
    message.trial = h.trials;
    message.memoryBytes = pending.limits.memoryBytes;
    message.cpuMilliseconds = pending.limits.cpuMilliseconds;
    message.wallMilliseconds = pending.limits.wallMilliseconds;
    message.frameMaxSide = request.frameMaxSide;
    message.frameMaxPixels = request.frameMaxPixels;
    message.withSound = request.withSound ? 1 : 0;
    std::string why;
    // A helper that ended since the last check (killed from outside) is started again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (h.socket < 0 && !StartHelper(h, request.kind == FileCheckKind::kMovie, &why)) {
            // Said once, as the OpenGL probe says its own: each file it leaves unread says so
            // too, to its caller.
            if (!h.unstartedSaid) {
                h.unstartedSaid = true;
                std::fprintf(stderr,
                             "file check: %s; no movie or Ogg Vorbis sound is opened "
                             "unchecked\n",
                             why.c_str());
            }
            pending.early = Unchecked(why);
            return pending;
        }
        if (check::SendWithDescriptor(h.socket, &message, sizeof message, fd)) {
            pending.sent = true;
            pending.id = message.id;
            ++h.sent;
            return pending;
        }
        why = std::string("the file check's helper could not be asked: ") + std::strerror(errno);
        StopHelper(h);
    }
    pending.early = Unchecked(why);
    return pending;
}

FileCheckVerdict FinishFileCheck(PendingFileCheck& pending) {
    Helper& h = TheHelper();
    FileCheckVerdict verdict = pending.early;
    if (pending.sent) {
        check::Reply reply;
        int error = 0;
        const ReplyLost lost = ReadReply(h.socket, pending.id, pending.limits, &reply, &error);
        h.lastReader = lost == ReplyLost::kNone ? reply.reader : 0;
        if (lost == ReplyLost::kNone) {
            verdict = VerdictOf(reply, pending.limits, pending.kind);
            h.costs.cpuMicroseconds += reply.cpuMicroseconds;
            h.costs.mostKilobytes = std::max(h.costs.mostKilobytes, reply.peakKilobytes);
        } else {
            // Said as what happened: a time only when it passed, and a reply lost to the
            // program's end or to the helper's as that.
            std::string why;
            if (g_programEnding.load()) {
                why = "the program is ending";
            } else if (lost == ReplyLost::kTimedOut) {
                why = "the file check's helper gave no verdict within " +
                      Seconds(ReplyWaitMilliseconds(pending.limits));
            } else if (lost == ReplyLost::kClosed) {
                why = WhyTheHelperWentQuiet(h);
            } else if (lost == ReplyLost::kForeign) {
                why = "the file check's helper answered with what is no verdict";
            } else {
                why = std::string("the file check's helper's reply could not be read: ") +
                      std::strerror(error);
            }
            verdict = Unchecked(why);
            // Its readings die with it.
            if (h.pid > 0) kill(h.pid, SIGKILL);
            StopHelper(h);
        }
        pending.sent = false;
    }
    if (pending.hold.owns_lock()) pending.hold.unlock();
    t_last = verdict;
    return verdict;
}

FileCheckVerdict CheckFile(const FileCheckRequest& request, int fd) {
    PendingFileCheck pending = StartFileCheck(request, fd);
    return FinishFileCheck(pending);
}

FileCheckVerdict CheckStoredFile(const FileCheckRequest& request, int fd) {
    struct stat st {};
    uint8_t key[16];
    detail::SipHasher hasher{};
    bool named = false;
    timespec now{};
    int settle = 0;
    {
        Helper& h = TheHelper();
        std::lock_guard<std::mutex> lock(h.mutex);
        settle = h.settleSeconds;
    }
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        clock_gettime(CLOCK_REALTIME, &now) == 0 && st.st_ctim.tv_sec + settle <= now.tv_sec &&
        st.st_mtim.tv_sec + settle <= now.tv_sec && detail::PassedFilesKey(key)) {
        detail::SipStart(&hasher, key);
        // What the file is rather than its bytes: no one can set a file's time of change.
        const uint64_t what[] = {
            0x66696c65,  // "file": apart from digests of bytes
            static_cast<uint64_t>(st.st_dev),
            static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size),
            static_cast<uint64_t>(st.st_mtim.tv_sec),
            static_cast<uint64_t>(st.st_mtim.tv_nsec),
            static_cast<uint64_t>(st.st_ctim.tv_sec),
            static_cast<uint64_t>(st.st_ctim.tv_nsec),
        };
        detail::SipFeed(&hasher, what, sizeof what);
        named = FeedCheckedFor(&hasher, request, static_cast<uint64_t>(st.st_size));
    }
    if (!named || request.kind != FileCheckKind::kOggVorbis)
        return CheckUnlessPassed(request, fd, named ? &hasher : nullptr);
    // A sound is checked alike whether it is streamed from its file or read out and loaded whole
    // (CheckFileRead): bytes that passed the one way pass the other, so that a file is read
    // apart once whichever way it is loaded first. Its bytes are read for their digest only when
    // what the file is has not passed (a sound's file is small beside what its check costs).
    const detail::PassedDigest identity = detail::SipEnd(&hasher);
    if (detail::WasPassed(identity)) return PassWithoutReading();
    detail::SipHasher bytes{};
    detail::PassedDigest content;
    const bool digested = DigestOfFile(request, fd, &bytes);
    if (digested) {
        content = detail::SipEnd(&bytes);
        if (detail::WasPassed(content)) {
            detail::NotePassed(identity);
            return PassWithoutReading();
        }
    }
    FileCheckVerdict verdict = CheckFile(request, fd);
    if (verdict.Passed()) {
        detail::NotePassed(identity);
        if (digested) detail::NotePassed(content);
    }
    return verdict;
}

FileCheckVerdict CheckCopiedFile(const FileCheckRequest& request, int fd) {
    detail::SipHasher hasher{};
    const bool named = DigestOfFile(request, fd, &hasher);
    return CheckUnlessPassed(request, fd, named ? &hasher : nullptr);
}

FileCheckVerdict CheckFileRead(const FileCheckRequest& request, FileCheckReadFunc read,
                               void* context) {
    auto unread = [](int error) {
        t_last =
            Unchecked(std::string("the file check has no file to read: ") + std::strerror(error));
        return t_last;
    };
    const int fd = memfd_create("tessra-file-check", MFD_CLOEXEC);
    if (fd < 0) return unread(errno);
    // The bytes are fed into their digest as they are copied: a file that passed for the same use
    // is not read apart again (passed_files.h).
    uint8_t key[16];
    const bool keep = detail::PassedFilesKey(key);
    detail::SipHasher hasher{};
    if (keep) detail::SipStart(&hasher, key);
    constexpr size_t kBlock = 65536;
    char* block = new char[kBlock];
    for (;;) {
        const int64_t got = read(context, block, kBlock);
        if (got == 0) break;
        if (keep && got > 0)
            detail::SipFeed(&hasher, block, static_cast<size_t>(std::min<int64_t>(got, kBlock)));
        const char* at = block;
        size_t left = got > 0 ? static_cast<size_t>(std::min<int64_t>(got, kBlock)) : 0;
        while (left > 0) {
            const ssize_t n = ::write(fd, at, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += n;
            left -= static_cast<size_t>(n);
        }
        if (got < 0 || left > 0) {
            const int error = got < 0 ? EIO : (errno != 0 ? errno : ENOSPC);
            delete[] block;
            ::close(fd);
            return unread(error);
        }
    }
    delete[] block;
    const bool named = keep && FeedCheckedFor(&hasher, request, hasher.length);
    FileCheckVerdict verdict = CheckUnlessPassed(request, fd, named ? &hasher : nullptr);
    ::close(fd);
    return verdict;
}

FileCheckVerdict CheckFileBytes(const FileCheckRequest& request, const void* bytes, size_t size) {
    struct Memory {
        const char* at;
        size_t left;
    } memory{static_cast<const char*>(bytes), size};
    return CheckFileRead(
        request,
        [](void* context, void* buffer, size_t wanted) -> int64_t {
            auto* m = static_cast<Memory*>(context);
            const size_t n = std::min(wanted, m->left);
            if (n > 0) std::memcpy(buffer, m->at, n);
            m->at += n;
            m->left -= n;
            return static_cast<int64_t>(n);
        },
        &memory);
}

const FileCheckVerdict& LastFileCheckVerdict() {
    return t_last;
}

void StartFileCheckHelper() {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    LetGoOfParentsHelper(h);
    std::string why;
    if (h.socket < 0) StartHelper(h, false, &why);
}

void EndFileChecks() {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.owner == getpid()) StopHelper(h);
}

namespace testing {

void SetFileCheckHelper(const std::string& path) {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.owner == getpid()) StopHelper(h);
    h.helperPath = path;
}

void SetFileCheckLimits(const FileCheckLimits* limits) {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.limitsSet = limits != nullptr;
    if (limits != nullptr) h.limits = *limits;
}

uint64_t FileChecksSent() {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.sent;
}

void SetFileCheckTrials(uint32_t trials) {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.trials = trials;
}

void SetFileCheckReadying(int afterMilliseconds, bool held) {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.owner == getpid()) StopHelper(h);
    h.readyAfterMilliseconds = afterMilliseconds;
    h.readyingHeld = held;
}

void SetStoredFileSettle(int seconds) {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    h.settleSeconds = seconds < 0 ? kSettleSeconds : seconds;
}

FileCheckCosts FileCheckCostsSoFar() {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.costs;
}

pid_t LastFileCheckReader() {
    Helper& h = TheHelper();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.lastReader;
}

}  // namespace testing

namespace detail {

void ResetFileCheckControls() {
    testing::SetFileCheckHelper(std::string());
    testing::SetFileCheckLimits(nullptr);
    testing::SetStoredFileSettle(-1);
    testing::SetFileCheckTrials(0);
    testing::SetFileCheckReadying(-1, false);
    {
        Helper& h = TheHelper();
        std::lock_guard<std::mutex> lock(h.mutex);
        h.unstartedSaid = false;
    }
    ForgetPassedFiles();
}

}  // namespace detail
}  // namespace plat
