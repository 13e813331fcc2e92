// The file check helper's loop. It runs on one thread, so that each reading may be forked from it
// with nothing held: a fork costs a few milliseconds where starting a program (and loading the
// movie libraries again) costs a tenth of a second. Only the movie readers' preparation may run
// beside it, on a thread of its own, once the helper has been idle (Readying below); a reading
// forked meanwhile is given no movie. Each file is read by a process of its own, forked ahead of
// its request (a spare) while the program goes on with what it was doing, and the reading's verdict
// is sent as soon as it has one: the fork and the reading's end are not waited for. A kind whose
// reading costs little beside its process (an Ogg's) is read in the process of the last reading of
// its kind while every reading there has passed (a warm one): a fork and an exit cost more than the
// reading itself. It reads each file under that file's own limits, set over what it holds then, and
// a reading that fails in any way (refused, crashed, over a limit) ends its process, so that
// nothing a failed reading left behind meets the next. Every wait of the helper's has its end: a
// spare that never says it is ready, a reading stopped or hung, and a program gone mid-reading each
// end the wait, and no reading or spare outlives the helper.
#include "platform/dshow/file_check/check_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat::check {
namespace {

// Shared between the helper and the readings it forks: whether an allocation failed there.
volatile sig_atomic_t* g_allocationFailed = nullptr;
// /dev/null, given to each reading as its standard input and output: nothing of the program's.
int g_nothing = -1;

// How long a spare may take to say it is ready, once its file is waiting: a fork's child that
// has done nothing yet; one that has not said so by then never will.
constexpr int64_t kReadyMilliseconds = 5000;

// What a spare says to the helper: that it is ready for its file, then how its reading ended.
// Each says whose it is, so that neither is taken for the other or for another request's.
constexpr uint32_t kReadyMagic = 0x54464352;   // "TFCR"
constexpr uint32_t kEndingMagic = 0x54464345;  // "TFCE"

struct Ready {
    uint32_t magic = kReadyMagic;
    int32_t pid = 0;
};

// What a warm process may hold beyond what it held as it started, once a reading has passed and
// let go of all it took, and still read the next file: more is something its readings keep.
constexpr uint64_t kMostKeptBytes = uint64_t{8} << 20;

struct Ending {
    uint32_t magic = kEndingMagic;
    int32_t status = 0;            // of protocol.h
    uint64_t id = 0;               // the request's
    uint64_t peakKilobytes = 0;    // since the reading began
    uint64_t cpuMicroseconds = 0;  // the process's, all its readings so far
    uint32_t readsAgain = 0;       // it waits for the next file of the kind
};

uint64_t Microseconds(const rusage& usage) {
    return static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
           static_cast<uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// What the process holds of data (heap and private writable mappings) now, in bytes, as the
// memory limit counts it; 0 when unknown. Read without the heap or stdio: the spare is a fork's
// child, and nothing that takes a lock is called there before its own reading.
uint64_t DataBytes() {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[8192];
    size_t have = 0;
    while (have < sizeof text - 1) {
        const ssize_t n = read(fd, text + have, sizeof text - 1 - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    text[have] = '\0';
    const char* line = std::strstr(text, "\nVmData:");
    if (line == nullptr) return 0;
    return std::strtoull(line + sizeof "\nVmData:" - 1, nullptr, 10) * 1024;
}

// The soft limit of `resource` set to `value` (no higher than its hard limit), the hard one kept
// so that a later reading in the same process can be given its own.
void SetSoftLimit(int resource, rlim_t value) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? value : std::min(value, limit.rlim_max);
    setrlimit(resource, &limit);
}

// The reading's own limits, set in its process before it reads anything, over what it held
// before. Its time on the clock is the helper's to hold, as a stopped process keeps no alarm. A
// process that may read more files than this one is held by its soft limits alone, each set over
// what it has held and spent so far.
void Limit(const Request& request, uint64_t held, bool manyInOneProcess) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // a crash of a reading leaves nothing behind
    const rlim_t data = static_cast<rlim_t>(held + request.memoryBytes);
    if (manyInOneProcess) {
        SetSoftLimit(RLIMIT_DATA, data);
    } else {
        rlimit both{data, data};
        setrlimit(RLIMIT_DATA, &both);
    }
    // The reading's own processor time to the millisecond, SIGVTALRM ending the process. The
    // system's time spent for it (its pages copied from the helper's and made, above all, which
    // a busy or virtual machine makes dearer by far) counts in the system's limit behind it, in
    // whole seconds: a second more, past what the process spent before it.
    itimerval cpu{};
    cpu.it_value.tv_sec = request.cpuMilliseconds / 1000;
    cpu.it_value.tv_usec = static_cast<suseconds_t>(request.cpuMilliseconds % 1000) * 1000;
    setitimer(ITIMER_VIRTUAL, &cpu, nullptr);
    const rlim_t seconds = request.cpuMilliseconds / 1000 + 1;
    if (manyInOneProcess) {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const rlim_t spent = static_cast<rlim_t>((Microseconds(usage) + 999999) / 1000000);
        SetSoftLimit(RLIMIT_CPU, spent + seconds);
    } else {
        rlimit cpuLimit{seconds, seconds + 1};
        setrlimit(RLIMIT_CPU, &cpuLimit);
    }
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
        case SIGINT:
        case SIGHUP:
        case SIGTERM:
        case SIGQUIT:
            // Sent from outside (to the program's whole group, as a Ctrl+C or a closed
            // terminal sends it): nothing the file did.
            return Outcome::kEndedFromOutside;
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
    // A warm one's: that its last reading passed and it waits for the next, and the processor
    // time its readings have spent so far (each reading's own is told apart from it).
    bool readsAgain = false;
    uint64_t cpuMicroseconds = 0;
};

const Reader* ReaderOf(Kind kind, const Reader* readers, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (readers[i].kind == kind) return &readers[i];
    }
    return nullptr;
}

// The largest the process has been is counted again from what it holds now, so that a warm
// process tells each reading's own; left as it is where the system cannot.
void CountPeakAfresh() {
    const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (write(fd, "5", 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

// The spare's life: a request and its file, read under the request's limits, and its verdict
// sent back. A reading of a kind that may be read many in one process, which passed and let go
// of what it took, leaves the process waiting for the next file of its kind; any other reading
// leaves it waiting for the helper to end it.
[[noreturn]] void ServeReadings(int channel, const Reader* readers, size_t count) {
    // What the process holds is read before it says it is ready: the limit is set on top of it.
    uint64_t held = DataBytes();
    const uint64_t heldAtStart = held;
    Ready ready;
    ready.pid = getpid();
    if (!SendWithDescriptor(channel, &ready, sizeof ready, -1)) _exit(kExitBadRequest);
    for (bool warm = false;; warm = true) {
        Request request;
        int fd = -1;
        const ssize_t n = ReceiveWithDescriptor(channel, &request, sizeof request, &fd);
        if (n == 0 && warm) _exit(kExitPassed);  // let go of while waiting
        if (n != static_cast<ssize_t>(sizeof request) || request.magic != kRequestMagic || fd < 0)
            _exit(kExitBadRequest);
        const Reader* reader = ReaderOf(request.kind, readers, count);
        if (reader == nullptr || (warm && !reader->manyInOneProcess)) _exit(kExitBadRequest);
        if (warm) CountPeakAfresh();
        Limit(request, held, reader->manyInOneProcess);
        if ((request.trial & kTrialStopReading) != 0) raise(SIGSTOP);
        Ending ending;
        ending.id = request.id;
        ending.status = reader->read(fd, request);
        ::close(fd);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        ending.peakKilobytes = static_cast<uint64_t>(usage.ru_maxrss);
        ending.cpuMicroseconds = Microseconds(usage);
        if (reader->manyInOneProcess && ending.status == kExitPassed &&
            (g_allocationFailed == nullptr || *g_allocationFailed == 0)) {
            // Its clock stopped, and what the reading freed given back, before it is weighed.
            const itimerval stopped{};
            setitimer(ITIMER_VIRTUAL, &stopped, nullptr);
            malloc_trim(0);
            held = DataBytes();
            ending.readsAgain = held != 0 && held <= heldAtStart + kMostKeptBytes ? 1 : 0;
        }
        if (!SendWithDescriptor(channel, &ending, sizeof ending, -1)) _exit(ending.status);
        if (ending.readsAgain != 0) continue;
        // The helper ends the process once it has passed the verdict on: its end, the unmapping
        // of all it held, does not come between the verdict and the program.
        char none;
        while (recv(channel, &none, sizeof none, 0) < 0 && errno == EINTR) {
        }
        _exit(ending.status);
    }
}

Spare MakeSpare(const Reader* readers, size_t count) {
    Spare spare;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return spare;
    const pid_t helper = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // It dies with the helper, whatever it is doing (stopped, or hung), and the program's
        // end of the helper (killed when it gives no verdict) takes every reading with it. A
        // helper that died before this was set is not seen to die again: asked here.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != helper) _exit(kExitBadRequest);
        // Nothing of the helper's but its own channel, as 3, and nothing for its standard
        // input and output: the program's socket and output are not the reading's, and another
        // spare's channel held open here would keep that spare from seeing its end.
        const int channel = fcntl(ends[1], F_DUPFD, 64);
        if (channel < 0 || g_nothing < 0 || dup2(channel, 3) != 3) _exit(kExitBadRequest);
        for (int standard = 0; standard < 3; ++standard) {
            if (dup2(g_nothing, standard) != standard) _exit(kExitBadRequest);
        }
        close_range(4, ~0u, 0);
        ServeReadings(3, readers, count);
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

// The spare's end: killed (it has nothing left to do, or is given up on, and a stopped one ends
// only so) and waited for; its exit status, and what it used.
int Reap(Spare* spare, rusage* usage) {
    int status = 0;
    if (spare->channel >= 0) ::close(spare->channel);
    if (spare->pid > 0) kill(spare->pid, SIGKILL);
    while (spare->pid > 0 && wait4(spare->pid, &status, 0, usage) < 0 && errno == EINTR) {
    }
    *spare = Spare{};
    return status;
}

enum class Waited { kReady, kTimedOut, kProgramGone };

// Waits until the spare's channel has something to read (or has closed), the deadline passes, or
// the program closes its end of `socket`.
Waited AwaitChannel(const Spare& spare, int socket, int64_t deadline) {
    pollfd fds[2] = {{spare.channel, POLLIN, 0}, {socket, 0, 0}};
    const int polled = PollUntil(fds, 2, deadline);
    if (polled > 0 && (fds[1].revents & (POLLHUP | POLLERR)) != 0) return Waited::kProgramGone;
    return polled > 0 ? Waited::kReady : Waited::kTimedOut;
}

// Waits until the spare is ready for its file; false when it ended first, said something else,
// or says nothing in time.
bool AwaitReady(Spare* spare, int socket) {
    if (spare->ready) return true;
    if (spare->pid < 0 ||
        AwaitChannel(*spare, socket, SteadyMilliseconds() + kReadyMilliseconds) != Waited::kReady)
        return false;
    Ready ready;
    int none = -1;
    const ssize_t n = ReceiveWithDescriptor(spare->channel, &ready, sizeof ready, &none);
    if (none >= 0) ::close(none);
    spare->ready = n == static_cast<ssize_t>(sizeof ready) && ready.magic == kReadyMagic &&
                   ready.pid == spare->pid;
    return spare->ready;
}

// Waits for the verdict of the spare given the file of request `id`: the one it sends, or, when
// it ends without one (killed at a limit, crashed), the one its end tells, or, when the clock
// passes the reading's limit first, that. The spare is reaped here but when it sent its verdict.
// False when the program is gone.
bool AwaitReading(Spare* spare, int socket, const Request& request, int64_t deadline,
                  Reply* reply) {
    const uint64_t id = request.id;
    const Waited waited = AwaitChannel(*spare, socket, deadline);
    if (waited == Waited::kProgramGone) return false;
    reply->reader = spare->pid;
    // What a warm process spent on the readings before this one is not this one's.
    const uint64_t spentBefore = spare->cpuMicroseconds;
    spare->readsAgain = false;
    bool foreign = false;  // it said something, but no verdict of this request's
    if (waited == Waited::kReady) {
        Ending ending;
        int none = -1;
        const ssize_t n = ReceiveWithDescriptor(spare->channel, &ending, sizeof ending, &none);
        if (none >= 0) ::close(none);
        if (n == static_cast<ssize_t>(sizeof ending) && ending.magic == kEndingMagic &&
            ending.id == id) {
            reply->outcome = OutcomeOfStatus(ending.status);
            reply->peakKilobytes = ending.peakKilobytes;
            reply->cpuMicroseconds =
                ending.cpuMicroseconds - std::min(ending.cpuMicroseconds, spentBefore);
            spare->cpuMicroseconds = ending.cpuMicroseconds;
            spare->readsAgain = ending.readsAgain != 0 && reply->outcome == Outcome::kPassed;
            return true;
        }
        foreign = n > 0;
    }
    // Ended (its channel closes with it: its end is told by its status, which the kill cannot
    // change), said something that is no verdict, or over its time on the clock.
    rusage usage{};
    const int status = Reap(spare, &usage);
    const bool killedHere = waited == Waited::kTimedOut || foreign;
    reply->outcome = waited == Waited::kTimedOut ? Outcome::kOverWallTime
                     : foreign                   ? Outcome::kHelperFailed
                                                 : OutcomeOfEnd(status);
    reply->signal = !killedHere && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    reply->peakKilobytes = static_cast<uint64_t>(usage.ru_maxrss);
    reply->cpuMicroseconds = Microseconds(usage) - std::min(Microseconds(usage), spentBefore);
    // The system's hard processor limit kills only past the reading's own: a kill before it came
    // from outside (by hand, or the system short of memory), nothing the file's time did.
    if (reply->outcome == Outcome::kOverTime && reply->signal == SIGKILL &&
        reply->cpuMicroseconds < uint64_t{request.cpuMilliseconds} * 1000) {
        reply->outcome = Outcome::kEndedFromOutside;
    }
    return true;
}

// The readers' preparations: each made once, in the helper, before its first reading is forked.
// They may be made ahead of any request, on a thread of their own (Readying below), so that the
// loop goes on serving meanwhile.
struct Preparations {
    const Reader* readers = nullptr;
    size_t count = 0;
    bool made[8] = {};

    bool Needs(const Reader* reader) const {
        const size_t at = static_cast<size_t>(reader - readers);
        return reader->prepare != nullptr && at < sizeof made && !made[at];
    }
    bool AnyNeeded() const {
        for (size_t i = 0; i < count; ++i) {
            if (Needs(&readers[i])) return true;
        }
        return false;
    }
};

// The preparations made on a thread of the helper's own. The loop's thread forks and serves as
// ever meanwhile: a reading of another kind forked then holds what the thread has half made (the
// loader's lists, a library's set-up under way) but never runs it, and no reading of a kind
// being prepared is forked until the thread has ended. A request of that kind waits for the
// rest of it.
struct Readying {
    bool started = false;
    bool running = false;
    Preparations* preparations = nullptr;
    pthread_t thread{};
    int finished = -1;  // readable once the thread has made them
    int release = -1;   // when held (ReadyAhead): written once a request needs them
    void* stack = nullptr;
};

// The thread's stack, its own mapping, let go of whole once the thread has ended: a stack kept
// for reuse would be copied into every reading forked after it. Its lowest page is left
// inaccessible, so that a stack run over faults rather than writes into what lies below.
constexpr size_t kReadyingStackBytes = size_t{8} << 20;
constexpr size_t kReadyingGuardBytes = 4096;

// An event descriptor's count raised by one.
void Signal(int event) {
    const uint64_t one = 1;
    while (write(event, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void* MakePreparations(void* context) {
    auto* readying = static_cast<Readying*>(context);
    // Signals are the loop's to take.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    uint64_t word = 0;
    while (readying->release >= 0 && read(readying->release, &word, sizeof word) < 0 &&
           errno == EINTR) {
    }
    Preparations& p = *readying->preparations;
    for (size_t i = 0; i < p.count; ++i) {
        if (p.Needs(&p.readers[i])) p.readers[i].prepare();
    }
    Signal(readying->finished);
    return nullptr;
}

void StartReadying(Readying* readying, Preparations* preparations, bool held) {
    readying->started = true;
    readying->preparations = preparations;
    readying->finished = eventfd(0, EFD_CLOEXEC);
    if (held) readying->release = eventfd(0, EFD_CLOEXEC);
    readying->stack = mmap(nullptr, kReadyingGuardBytes + kReadyingStackBytes, PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    char* const stack = static_cast<char*>(readying->stack) + kReadyingGuardBytes;
    pthread_attr_t attributes;
    bool made = readying->finished >= 0 && readying->stack != MAP_FAILED &&
                mprotect(stack, kReadyingStackBytes, PROT_READ | PROT_WRITE) == 0 &&
                pthread_attr_init(&attributes) == 0;
    if (made) {
        made = pthread_attr_setstack(&attributes, stack, kReadyingStackBytes) == 0 &&
               pthread_create(&readying->thread, &attributes, MakePreparations, readying) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (made) {
        readying->running = true;
        return;
    }
    // Without a thread they are made at their first request, as they would be with none ahead.
    for (int* fd : {&readying->finished, &readying->release}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (readying->stack != MAP_FAILED)
        munmap(readying->stack, kReadyingGuardBytes + kReadyingStackBytes);
    readying->stack = nullptr;
}

// Waits for the thread to have made the preparations (at once when it has) and counts them made.
void FinishReadying(Readying* readying) {
    if (!readying->running) return;
    if (readying->release >= 0) Signal(readying->release);
    pthread_join(readying->thread, nullptr);
    readying->running = false;
    for (int* fd : {&readying->finished, &readying->release}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    munmap(readying->stack, kReadyingGuardBytes + kReadyingStackBytes);
    readying->stack = nullptr;
    Preparations& p = *readying->preparations;
    for (size_t i = 0; i < p.count && i < sizeof p.made; ++i) {
        if (p.readers[i].prepare != nullptr) p.made[i] = true;
    }
}

// Waits until a request (or the program's end) can be read on `socket`. Meanwhile the
// preparations are started on their thread once the helper has been idle as `ahead` says since
// `idleSince` (`asked`: since a verdict, else since the start), and once the thread has made them
// the spare, forked before, is made again: the next reading of their kind then finds them.
void AwaitRequest(int socket, ReadyAhead ahead, int64_t idleSince, bool asked,
                  Preparations* preparations, Readying* readying, Spare* spare,
                  const Reader* readers, size_t count) {
    rusage unused{};
    for (;;) {
        const int64_t after = asked ? ahead.afterVerdictMilliseconds : ahead.afterStartMilliseconds;
        const bool due = !readying->started && after >= 0 && preparations->AnyNeeded();
        const int64_t readyAt = due ? idleSince + after : INT64_MAX;
        if (due && SteadyMilliseconds() >= readyAt) {
            StartReadying(readying, preparations, ahead.heldUntilNeeded);
            continue;
        }
        pollfd fds[2] = {{socket, POLLIN, 0}, {readying->finished, POLLIN, 0}};
        const int polled = PollUntil(fds, readying->running ? 2 : 1, readyAt);
        if (polled < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return;
        if (readying->running && (fds[1].revents & POLLIN) != 0) {
            FinishReadying(readying);
            Reap(spare, &unused);
            *spare = MakeSpare(readers, count);
        }
    }
}

}  // namespace

void NoteAllocationFailed() {
    if (g_allocationFailed != nullptr) *g_allocationFailed = 1;
}

int ServeFileChecks(int socket, const Reader* readers, size_t count, const Kind* first,
                    ReadyAhead ahead) {
    // A helper started without its socket (run by hand) has no one to serve, and the number
    // would go to a spare's channel.
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_SEQPACKET)
        return 2;
    // Nothing else of the program's is held here: a descriptor it left open to children (a
    // pipe whose end another process waits for) would otherwise stay open for as long as the
    // helper runs, and the helper runs from the engine's start.
    close_range(static_cast<unsigned>(socket) + 1, ~0u, 0);
    // The helper ends as the program's end of the socket closes, with the program or before it
    // (not on the death of the thread that started it, as the system's parent-death signal
    // would have it); it is watched for while a reading runs, too.
    signal(SIGPIPE, SIG_IGN);
    // Nor does the helper hold the program's input and output: what it says goes to the
    // program's standard error.
    g_nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (g_nothing >= 0) {
        dup2(g_nothing, STDIN_FILENO);
        dup2(g_nothing, STDOUT_FILENO);
    }
    void* shared = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) g_allocationFailed = static_cast<volatile sig_atomic_t*>(shared);
    Preparations preparations;
    preparations.readers = readers;
    preparations.count = count;
    // The first request's readers prepared at once, while the program sends it: the spare is
    // forked with what they share.
    const Reader* early = first != nullptr ? ReaderOf(*first, readers, count) : nullptr;
    if (early != nullptr && preparations.Needs(early)) {
        early->prepare();
        preparations.made[early - readers] = true;
    }
    Readying readying;
    Spare spare = MakeSpare(readers, count);
    Spare next;
    // The process whose readings of a kind read many in one process have all passed, waiting for
    // the next file of that kind.
    Spare warm;
    rusage unused{};
    int64_t idleSince = SteadyMilliseconds();
    bool asked = false;
    for (;;) {
        AwaitRequest(socket, ahead, idleSince, asked, &preparations, &readying, &spare, readers,
                     count);
        Request request;
        int fd = -1;
        const ssize_t n = ReceiveWithDescriptor(socket, &request, sizeof request, &fd);
        if (n <= 0) break;
        Reply reply;
        const bool wellFormed =
            n == static_cast<ssize_t>(sizeof request) && request.magic == kRequestMagic && fd >= 0;
        if (wellFormed) reply.id = request.id;
        if (wellFormed && (request.trial & kTrialCloseSocket) != 0) {
            // As a helper that lets go of its program mid-check: it stays, stopped, until it is
            // ended.
            ::close(fd);
            shutdown(socket, SHUT_RDWR);
            raise(SIGSTOP);
            break;
        }
        const Reader* reader = wellFormed ? ReaderOf(request.kind, readers, count) : nullptr;
        bool programGone = false;
        bool readWarm = false;
        if (reader != nullptr) {
            if (preparations.Needs(reader)) {
                // What the readings of this kind share is made first (or the rest of it, when it
                // is being made ahead), and the spare, forked before, is made again.
                if (readying.running) {
                    FinishReadying(&readying);
                } else {
                    reader->prepare();
                    preparations.made[reader - readers] = true;
                }
                Reap(&spare, &unused);
            }
            if (g_allocationFailed != nullptr) *g_allocationFailed = 0;
            // The warm process of the kind reads the file, unless it ended or said something
            // while it waited (which it never does): then a spare reads it, as any other file.
            if (reader->manyInOneProcess && warm.pid > 0) {
                pollfd quiet{warm.channel, POLLIN, 0};
                readWarm = poll(&quiet, 1, 0) == 0 &&
                           SendWithDescriptor(warm.channel, &request, sizeof request, fd);
                if (!readWarm) Reap(&warm, &unused);
            }
            // A spare that ended before its file came, or that does not say it is ready, is
            // made again, once.
            if (!readWarm && !AwaitReady(&spare, socket)) {
                Reap(&spare, &unused);
                spare = MakeSpare(readers, count);
            }
            if (readWarm) {
                const int64_t deadline = SteadyMilliseconds() + request.wallMilliseconds;
                programGone = !AwaitReading(&warm, socket, request, deadline, &reply);
            } else if (AwaitReady(&spare, socket) &&
                       SendWithDescriptor(spare.channel, &request, sizeof request, fd)) {
                const int64_t deadline = SteadyMilliseconds() + request.wallMilliseconds;
                // The next spare is made while this one reads.
                next = MakeSpare(readers, count);
                programGone = !AwaitReading(&spare, socket, request, deadline, &reply);
            }
        }
        if (fd >= 0) ::close(fd);
        if (programGone) break;
        if (wellFormed && (request.trial & kTrialStaleReply) != 0) {
            Reply stale = reply;
            stale.id = request.id - 1;
            stale.outcome = Outcome::kPassed;
            SendWithDescriptor(socket, &stale, sizeof stale, -1);
        }
        if (!SendWithDescriptor(socket, &reply, sizeof reply, -1)) break;
        idleSince = SteadyMilliseconds();
        asked = true;
        // The last reading ends while the program goes on, unless it passed and its process waits
        // for the next file of its kind.
        if (readWarm) {
            if (!warm.readsAgain) Reap(&warm, &unused);
        } else if (spare.readsAgain) {
            Reap(&warm, &unused);
            warm = spare;
            spare = Spare{};
        } else if (spare.pid > 0) {
            Reap(&spare, &unused);
        }
        if (next.pid > 0) {
            spare = next;
            next = Spare{};
        }
        if (spare.pid < 0) spare = MakeSpare(readers, count);
    }
    for (Spare* left : {&spare, &next, &warm}) Reap(left, &unused);
    // Preparations still being made are let go of where they stand: the exit handlers would meet
    // them half made.
    if (readying.running) _exit(0);
    return 0;
}

}  // namespace plat::check
