// The file check helper's loop. It is single-threaded, so that each reading may be forked from
// it with nothing held: a fork costs a fraction of a millisecond where starting a program (and
// loading the movie libraries again) costs a tenth of a second.
#include "platform/dshow/file_check/check_server.h"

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

namespace plat::check {
namespace {

// Shared between the helper and the reading it forks: whether an allocation failed there.
volatile sig_atomic_t* g_allocationFailed = nullptr;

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

// The reading's own limits, set in its process before it reads anything.
void Limit(const Request& request) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);  // a crash of a reading leaves nothing behind
    const uint64_t held = DataBytes();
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

Outcome OutcomeOf(int status) {
    const bool memory = g_allocationFailed != nullptr && *g_allocationFailed != 0;
    if (WIFEXITED(status)) {
        if (memory) return Outcome::kOverMemory;  // whatever the library made of it
        switch (WEXITSTATUS(status)) {
            case kExitPassed:
                return Outcome::kPassed;
            case kExitNotOfKind:
                return Outcome::kNotOfKind;
            default:
                return Outcome::kHelperFailed;
        }
    }
    if (!WIFSIGNALED(status)) return Outcome::kHelperFailed;
    switch (WTERMSIG(status)) {
        case SIGVTALRM:
        case SIGXCPU:
        case SIGKILL:  // the system's hard processor limit
            return Outcome::kOverTime;
        case SIGALRM:
            return Outcome::kOverWallTime;
        default:
            return memory ? Outcome::kOverMemory : Outcome::kCrashed;
    }
}

// Reads the file in a process of its own and waits for it.
Reply ReadApart(const Reader& reader, int socket, int fd, const Request& request) {
    Reply reply;
    if (g_allocationFailed != nullptr) *g_allocationFailed = 0;
    const pid_t pid = fork();
    if (pid < 0) return reply;
    if (pid == 0) {
        ::close(socket);
        Limit(request);
        _exit(reader.read(fd, request));
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return reply;
    }
    reply.outcome = OutcomeOf(status);
    reply.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    reply.peakKilobytes = static_cast<uint64_t>(usage.ru_maxrss);
    reply.cpuMicroseconds =
        static_cast<uint64_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
        static_cast<uint64_t>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return reply;
}

// The next request and its descriptor; false when the program has closed the socket.
bool Receive(int socket, Request* request, int* fd, bool* wellFormed) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{request, sizeof *request};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    *fd = -1;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS &&
            h->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(fd, CMSG_DATA(h), sizeof *fd);
        }
    }
    *wellFormed = n == static_cast<ssize_t>(sizeof *request) && request->magic == kRequestMagic &&
                  (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0 && *fd >= 0;
    return true;
}

}  // namespace

void NoteAllocationFailed() {
    if (g_allocationFailed != nullptr) *g_allocationFailed = 1;
}

int ServeFileChecks(int socket, const Reader* readers, size_t count) {
    // The helper ends as the program's end of the socket closes, with the program or before it
    // (not on the death of the thread that started it, as the system's parent-death signal
    // would have it).
    signal(SIGPIPE, SIG_IGN);
    void* shared = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared != MAP_FAILED) g_allocationFailed = static_cast<volatile sig_atomic_t*>(shared);
    bool prepared[8] = {};
    for (;;) {
        Request request;
        int fd = -1;
        bool wellFormed = false;
        if (!Receive(socket, &request, &fd, &wellFormed)) return 0;
        Reply reply;
        const Reader* reader = nullptr;
        for (size_t i = 0; i < count && wellFormed; ++i) {
            if (readers[i].kind == request.kind) reader = &readers[i];
        }
        if (reader != nullptr) {
            const size_t at = static_cast<size_t>(reader - readers);
            if (at < sizeof prepared && !prepared[at] && reader->prepare != nullptr) {
                reader->prepare();
                prepared[at] = true;
            }
            reply = ReadApart(*reader, socket, fd, request);
        }
        if (fd >= 0) ::close(fd);
        ssize_t sent;
        do {
            sent = send(socket, &reply, sizeof reply, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent != static_cast<ssize_t>(sizeof reply)) return 0;
    }
}

}  // namespace plat::check
