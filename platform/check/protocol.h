// What the program and the file check's helper say to each other over their socket: one request
// (with the file's descriptor beside it) and one reply at a time. Both sides are built from this
// tree at once, so the layout is their own; the magic word catches a helper of another build.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace plat::check {

constexpr uint32_t kRequestMagic = 0x54464333;  // "TFC3"
constexpr uint32_t kReplyMagic = 0x54464334;    // "TFC4"

// The helper's socket, as it finds it: the descriptor given to it at this number.
constexpr int kHelperSocket = 3;

enum class Kind : uint32_t { kMovie = 1, kOggVorbis = 2 };

// What tests ask of the helper beside the check (Request::trial); never set by the program.
constexpr uint32_t kTrialStopReading = 1;  // the reading stops itself once limited, as a process
                                           // stopped from outside
constexpr uint32_t kTrialStaleReply = 2;   // a reply of the request before comes first, as the
                                           // late reply of a check given up on would
constexpr uint32_t kTrialCloseSocket = 4;  // the helper closes its socket instead of answering,
                                           // and stays until it is ended

struct Request {
    uint32_t magic = kRequestMagic;
    Kind kind = Kind::kMovie;
    // The program's count of its requests: the reply carries it back, so that a reply is never
    // taken for another request's.
    uint64_t id = 0;
    uint64_t memoryBytes = 0;  // beyond what the check's process holds as it starts
    uint32_t cpuMilliseconds = 0;
    uint32_t wallMilliseconds = 0;
    // Movies: the frame limit (0: none) and whether the sound is opened too.
    int64_t frameMaxSide = 0;
    int64_t frameMaxPixels = 0;
    uint32_t withSound = 0;
    uint32_t trial = 0;
};

// How the check of a file ended, as the helper saw its reading end.
enum class Outcome : int32_t {
    kPassed = 0,     // the file opened, and was read through, within its limits
    kNotOfKind = 1,  // the libraries refuse it as no file of the kind
    kOverMemory = 2,
    kOverTime = 3,      // its processor time
    kOverWallTime = 4,  // its time on the clock: it waited on something, was stopped, or never
                        // ended
    kCrashed = 5,
    kHelperFailed = 6,      // the helper could not check it at all
    kOverSound = 7,         // a sound that decodes to more than its bytes can justify
    kEndedFromOutside = 8,  // the reading was ended by a signal from outside (an interrupt,
                            // a hang-up, a termination), not by its file
};

struct Reply {
    uint32_t magic = kReplyMagic;
    Outcome outcome = Outcome::kHelperFailed;
    int32_t signal = 0;  // the signal that ended the reading, if one did
    int32_t reader = 0;  // the process that read the file (0: none did)
    uint64_t id = 0;             // the request's
    uint64_t peakKilobytes = 0;  // the reading process at its largest
    uint64_t cpuMicroseconds = 0;
};

// What a reading of a file gives back to the helper's loop, as its exit status.
constexpr int kExitPassed = 0;
constexpr int kExitNotOfKind = 1;
constexpr int kExitBadRequest = 3;
constexpr int kExitOverSound = 4;

// Sends one message with a descriptor beside it (none when fd < 0); false when it could not be
// sent whole.
inline bool SendWithDescriptor(int socket, const void* data, size_t size, int fd) {
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t n = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(size)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Receives one message of `size` bytes and the descriptor beside it (-1 when none came; taken
// close-on-exec). The message's length; 0 when the other end has closed; below 0 on an error,
// and the length of a message cut short or of another size is not `size`.
inline ssize_t ReceiveWithDescriptor(int socket, void* data, size_t size, int* fd) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{data, size};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    *fd = -1;
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS &&
            h->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(fd, CMSG_DATA(h), sizeof *fd);
        }
    }
    if (n > 0 && (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) return -1;
    return n;
}

// Now on the steady clock, in milliseconds: what both sides' deadlines are set on.
inline int64_t SteadyMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// poll() until something is ready or the deadline (SteadyMilliseconds) has passed: its count of
// ready descriptors, 0 at the deadline, below 0 on an error. A signal does not move the deadline.
inline int PollUntil(pollfd* fds, nfds_t count, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - SteadyMilliseconds();
        const int wait = left <= 0 ? 0 : left > INT32_MAX ? INT32_MAX : static_cast<int>(left);
        const int polled = poll(fds, count, wait);
        if (polled < 0 && errno == EINTR) continue;
        return polled;
    }
}

}  // namespace plat::check
