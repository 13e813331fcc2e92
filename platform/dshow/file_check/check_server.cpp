// The file check helper's loop. It is single-threaded, so that each reading may be forked from
// it with nothing held: a fork costs a few milliseconds where starting a program (and loading the
// movie libraries again) costs a tenth of a second. Each file is read by a process of its own,
// forked ahead of its request (a spare) while the program goes on with what it was doing, and
// the reading's verdict is sent as soon as it has one: the fork and the reading's end are not
// waited for.
#include "platform/dshow/file_check/check_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat::check {
namespace {

// Shared between the helper and the readings it forks: whether an allocation failed there.
volatile sig_atomic_t* g_allocationFailed = nullptr;

// What a reading tells the helper before it ends, beside its exit status.
struct Ending {
    int32_t status = 0;  // of protocol.h
    int32_t reserved = 0;
    uint64_t peakKilobytes = 0;
    uint64_t cpuMicroseconds = 0;
};

uint64_t Microseconds(const rusage& usage) {
    return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           static_cast<uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// What the process holds of data (heap and private writable mappings) now, in bytes, as the
// memory limit counts it; 0 when unknown.
uint64_t DataBytes() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmData: %llu kB", &kilobytes) == 1) break;
    }
    std::fclose(status);
    return kilobytes * 1024;
}

// The reading's own limits, set in its process before it reads anything, over what it held
// before.
void Limit(const Request& request, uint64_t held) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // a crash of a reading leaves nothing behind
    rlimit data{static_cast<rlim_t>(held + request.memoryBytes),
                static_cast<rlim_t>(held + request.memoryBytes)};
    setrlimit(RLIMIT_DATA, &data);
    // The reading's own processor time to the millisecond, SIGVTALRM ending the process. The
    // system's time spent for it (its pages copied from the helper's and made, above all, which
    // a busy or virtual machine makes dearer by far) counts in the system's limit behind it, in
    // whole seconds: a second more.
    itimerval cpu{};
    cpu.it_value.tv_sec = request.cpuMilliseconds / 1000;
    cpu.it_value.tv_usec = static_cast<suseconds_t>(request.cpuMilliseconds % 1000) * 1000;
    setitimer(ITIMER_VIRTUAL, &cpu, nullptr);
    const rlim_t seconds = request.cpuMilliseconds / 1000 + 1;
    rlimit cpuLimit{seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &cpuLimit);
    alarm(request.wallMilliseconds / 1000 + 1);
}

// The outcome of a reading by the status it told (or, when it told none, its exit).
Outcome OutcomeOfStatus(int status) {
    if (g_allocationFailed != nullptr && *g_allocationFailed != 0) {
        return Outcome::kOverMemory;  // whatever the library made of it
    }
    switch (status) {
        case kExitPassed:
            return Outcome::kPassed;
        case kExitNotOfKind:
            return Outcome::kNotOfKind;
        case kExitOverSound:
            return Outcome::kOverSound;
        default:
            return Outcome::kHelperFailed;
    }
}

Outcome OutcomeOfEnd(int status) {
    if (WIFEXITED(status)) return OutcomeOfStatus(WEXITSTATUS(status));
    if (!WIFSIGNALED(status)) return Outcome::kHelperFailed;
    switch (WTERMSIG(status)) {
        case SIGVTALRM:
        case SIGXCPU:
        case SIGKILL:  // the system's hard processor limit
            return Outcome::kOverTime;
        case SIGALRM:
            return Outcome::kOverWallTime;
        default:
            return g_allocationFailed != nullptr && *g_allocationFailed != 0 ? Outcome::kOverMemory
                                                                             : Outcome::kCrashed;
    }
}

// A reading process waiting for its file, and the helper's end of its socket.
struct Spare {
    pid_t pid = -1;
    int channel = -1;
    bool ready = false;  // it has said it waits for its file
};

const Reader* ReaderOf(Kind kind, const Reader* readers, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (readers[i].kind == kind) return &readers[i];
    }
    return nullptr;
}

// The spare's life: one request and its file, read under the request's limits; its verdict sent
// back before it ends.
[[noreturn]] void ServeOneReading(int channel, const Reader* readers, size_t count) {
    const char ready = 1;
    if (!SendWithDescriptor(channel, &ready, sizeof ready, -1)) _exit(kExitBadRequest);
    // What the process holds is read while it waits: the limit is set on top of it.
    const uint64_t held = DataBytes();
    Request request;
    int fd = -1;
    if (ReceiveWithDescriptor(channel, &request, sizeof request, &fd) !=
            static_cast<ssize_t>(sizeof request) ||
        fd < 0) {
        _exit(kExitBadRequest);
    }
    const Reader* reader = ReaderOf(request.kind, readers, count);
    if (reader == nullptr) _exit(kExitBadRequest);
    Limit(request, held);
    Ending ending;
    ending.status = reader->read(fd, request);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    ending.peakKilobytes = static_cast<uint64_t>(usage.ru_maxrss);
    ending.cpuMicroseconds = Microseconds(usage);
    // The process ends once the helper has passed the verdict on (it then closes the channel):
    // its end, the unmapping of all it held, does not come between the verdict and the program.
    if (SendWithDescriptor(channel, &ending, sizeof ending, -1)) {
        char none;
        while (recv(channel, &none, sizeof none, 0) < 0 && errno == EINTR) {
        }
    }
    _exit(ending.status);
}

Spare MakeSpare(const Reader* readers, size_t count) {
    Spare spare;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return spare;
    const pid_t pid = fork();
    if (pid == 0) {
        // Nothing of the helper's but its own channel, as 3: the program's socket is not the
        // reading's, and another spare's channel held open here would keep that spare from
        // seeing its end.
        const int channel = fcntl(ends[1], F_DUPFD, 64);
        if (channel < 0 || dup2(channel, 3) != 3) _exit(kExitBadRequest);
        close_range(4, ~0u, 0);
        ServeOneReading(3, readers, count);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return spare;
    }
    spare.pid = pid;
    spare.channel = ends[0];
    return spare;
}

// The spare's end, waited for; its exit status, and what it used.
int Reap(Spare* spare, rusage* usage) {
    int status = 0;
    if (spare->channel >= 0) ::close(spare->channel);
    while (spare->pid > 0 && wait4(spare->pid, &status, 0, usage) < 0 && errno == EINTR) {
    }
    *spare = Spare{};
    return status;
}

// Waits until the spare is ready for its file; false when it ended first.
bool AwaitReady(Spare* spare) {
    if (spare->ready) return true;
    char ready = 0;
    int none = -1;
    const ssize_t n = ReceiveWithDescriptor(spare->channel, &ready, sizeof ready, &none);
    if (none >= 0) ::close(none);
    spare->ready = n == 1 && ready == 1;
    return spare->ready;
}

// Waits for the verdict of the spare given a file: the one it sends, or, when it ends without
// one (killed at a limit, crashed), the one its end tells. The spare is reaped here only in that
// case; otherwise it is left to end, and *ended says so.
Reply AwaitReading(Spare* spare, bool* ended) {
    Reply reply;
    *ended = false;
    Ending ending;
    int none = -1;
    const ssize_t n = ReceiveWithDescriptor(spare->channel, &ending, sizeof ending, &none);
    if (none >= 0) ::close(none);
    if (n == static_cast<ssize_t>(sizeof ending)) {
        reply.outcome = OutcomeOfStatus(ending.status);
        reply.peakKilobytes = ending.peakKilobytes;
        reply.cpuMicroseconds = ending.cpuMicroseconds;
        return reply;
    }
    rusage usage{};
    const int status = Reap(spare, &usage);
    *ended = true;
    reply.outcome = OutcomeOfEnd(status);
    reply.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    reply.peakKilobytes = static_cast<uint64_t>(usage.ru_maxrss);
    reply.cpuMicroseconds = Microseconds(usage);
    return reply;
}

}  // namespace

void NoteAllocationFailed() {
    if (g_allocationFailed != nullptr) *g_allocationFailed = 1;
}

int ServeFileChecks(int socket, const Reader* readers, size_t count, const Kind* first) {
    // The helper ends as the program's end of the socket closes, with the program or before it
    // (not on the death of the thread that started it, as the system's parent-death signal
    // would have it).
    signal(SIGPIPE, SIG_IGN);
    void* shared = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) g_allocationFailed = static_cast<volatile sig_atomic_t*>(shared);
    bool prepared[8] = {};
    // The first request's readers prepared at once, while the program sends it: the spare is
    // forked with what they share.
    const Reader* early = first != nullptr ? ReaderOf(*first, readers, count) : nullptr;
    if (early != nullptr && early->prepare != nullptr &&
        static_cast<size_t>(early - readers) < sizeof prepared) {
        early->prepare();
        prepared[early - readers] = true;
    }
    Spare spare = MakeSpare(readers, count);
    Spare next;
    for (;;) {
        Request request;
        int fd = -1;
        const ssize_t n = ReceiveWithDescriptor(socket, &request, sizeof request, &fd);
        if (n <= 0) break;
        Reply reply;
        const bool wellFormed =
            n == static_cast<ssize_t>(sizeof request) && request.magic == kRequestMagic && fd >= 0;
        const Reader* reader = wellFormed ? ReaderOf(request.kind, readers, count) : nullptr;
        bool ended = true;
        rusage unused{};
        if (reader != nullptr) {
            const size_t at = static_cast<size_t>(reader - readers);
            if (at < sizeof prepared && !prepared[at] && reader->prepare != nullptr) {
                // What the readings of this kind share is made first, and the spare, forked
                // before it, is made again.
                reader->prepare();
                prepared[at] = true;
                if (spare.pid > 0) kill(spare.pid, SIGKILL);
                Reap(&spare, &unused);
            }
            // A spare that ended before its file came is made again.
            if (spare.pid < 0 || !AwaitReady(&spare)) {
                Reap(&spare, &unused);
                spare = MakeSpare(readers, count);
            }
            if (g_allocationFailed != nullptr) *g_allocationFailed = 0;
            if (AwaitReady(&spare) &&
                SendWithDescriptor(spare.channel, &request, sizeof request, fd)) {
                // The next spare is made while this one reads.
                next = MakeSpare(readers, count);
                reply = AwaitReading(&spare, &ended);
            }
        }
        if (fd >= 0) ::close(fd);
        if (!SendWithDescriptor(socket, &reply, sizeof reply, -1)) break;
        // The last reading ends while the program goes on.
        if (!ended || spare.pid > 0) Reap(&spare, &unused);
        if (next.pid > 0) {
            spare = next;
            next = Spare{};
        }
        if (spare.pid < 0) spare = MakeSpare(readers, count);
    }
    rusage unused{};
    for (Spare* left : {&spare, &next}) {
        if (left->pid > 0) kill(left->pid, SIGKILL);
        Reap(left, &unused);
    }
    return 0;
}

}  // namespace plat::check
