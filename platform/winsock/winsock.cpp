// The socket calls on POSIX sockets with their errors as WSA codes, and the poller thread that
// posts the asynchronous select notices.
#include "platform/winsock/winsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/win/messages.h"
#include "platform/winsock/testing.h"

namespace plat {

namespace {

// The WSAAsyncSelect state of one descriptor. `events` is what the caller asked for; `armed` is
// the part that may still be noticed. Each notice clears its bit, and Rearm sets it again after
// the call that re-enables it.
struct Registration {
    // Set anew whenever the socket is registered or starts to connect: what a poll found is
    // taken only for the registration it was made for, not for a later socket on the same
    // descriptor or for a state the poll did not watch.
    uint64_t generation = 0;
    HWND window = nullptr;
    UINT message = 0;
    LONG events = 0;
    LONG armed = 0;  // events that may be noticed now
    // Set by connect while a connect is pending; the poller then watches only POLLOUT and clears
    // this when it posts FD_CONNECT.
    bool connecting = false;
    // Set from SO_ACCEPTCONN at registration or by listen; only FD_ACCEPT is watched then.
    bool listening = false;
    // Set once FD_CLOSE or a failed FD_CONNECT is posted. POLLIN is no longer asked for, so a
    // hung-up socket, which stays readable, does not wake poll again and again.
    bool closeSent = false;
    // Reads and closes are watched only once the socket is connected: polled before its
    // connect, a socket reads as hung up, and a close noticed then would overtake the connect.
    bool connected = false;
};

// The state shared by every caller and the poller thread; all fields are read and written under
// `mutex`.
struct Layer {
    std::mutex mutex;
    // WSAStartup count: calls fail with WSANOTINITIALISED while it is 0, and only the WSACleanup
    // that brings it back to 0 tears down.
    int startups = 0;
    // Sockets made through this layer: each gets a number of its own, never reused, so that a
    // notice still queued for a closed socket cannot be taken for a later one.
    std::map<SOCKET, int> open;  // socket -> descriptor
    std::map<int, SOCKET> idOf;  // descriptor -> socket
    SOCKET nextId = 0x100;
    // Keyed by descriptor, not by socket id; closesocket erases the entry, and generations keep a
    // poll in flight from reporting for a reused descriptor.
    std::map<int, Registration> registered;
    uint64_t nextGeneration = 1;
    std::thread poller;
    bool pollerRunning = false;
    bool stopping = false;
    // Self-pipe: the read end is slot 0 of every poll, and WakePoller writes the other end so that
    // a changed registration, or a stop, ends a blocked poll. -1 while no poller runs.
    int wake[2] = {-1, -1};

    // A program that ends without WSACleanup: the poller is stopped and joined, as a joinable
    // thread destroyed at exit would end the program with std::terminate.
    ~Layer();
};

// Made on first use and destroyed at exit, which runs ~Layer.
Layer& TheLayer() {
    static Layer layer;
    return layer;
}

// Atomic so a test thread may set it while the poller reads it.
std::atomic<void (*)(int)> g_pollHook{nullptr};

// Relaxed ordering: it is only a counter, read by tests.
std::atomic<uint64_t> g_socketCalls{0};
std::atomic<bool> g_pollerAlive{false};
// Per thread, like WSAGetLastError. Only failures set it; a successful call leaves the previous
// value.
thread_local int t_lastError = 0;

// Both EAGAIN and EINPROGRESS give WSAEWOULDBLOCK, so a nonblocking connect that is under way
// reads as would-block. ECONNRESET and EPIPE both give WSAECONNRESET, and any errno not listed
// gives WSAEINVAL.
int ErrnoToWsa(int e) {
    switch (e) {
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EINPROGRESS:
            return WSAEWOULDBLOCK;
        case EALREADY:
            return WSAEINPROGRESS;
        case EINTR:
            return WSAEINTR;
        case EBADF:
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE:
            return WSAECONNRESET;
        case ENOTCONN:
            return WSAENOTCONN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EMFILE:
        case ENFILE:
            return WSAEMFILE;
        case EFAULT:
            return WSAEFAULT;
        default:
            return WSAEINVAL;
    }
}

int Fail(int wsaError) {
    t_lastError = wsaError;
    return SOCKET_ERROR;
}

// Counts the call; false (with WSANOTINITIALISED) before WSAStartup.
bool Enter() {
    // Counted before the startup check, so refused calls count too.
    g_socketCalls.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(TheLayer().mutex);
    if (TheLayer().startups == 0) {
        t_lastError = WSANOTINITIALISED;
        return false;
    }
    return true;
}

// The descriptor of a socket, or -1; the caller holds the mutex.
int FdOfLocked(Layer& layer, SOCKET s) {
    auto it = layer.open.find(s);
    return it == layer.open.end() ? -1 : it->second;
}

int FdOf(SOCKET s) {
    std::lock_guard<std::mutex> lock(TheLayer().mutex);
    return FdOfLocked(TheLayer(), s);
}

// Both directions are recorded so that the poller can turn a ready descriptor back into the socket
// value it posts in wParam.
SOCKET AddSocketLocked(Layer& layer, int fd) {
    const SOCKET id = layer.nextId++;
    layer.open[id] = fd;
    layer.idOf[fd] = id;
    return id;
}

// Writes one byte. The write end is nonblocking, so a full pipe only drops the byte; the read end
// is then still readable, and the poller wakes anyway.
void WakePoller(Layer& layer) {
    if (layer.wake[1] >= 0) {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(layer.wake[1], &c, 1);
    }
}

// Re-enables an event of a registered socket (called after the call that re-enables it).
void Rearm(int fd, LONG event) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    auto it = layer.registered.find(fd);
    if (it == layer.registered.end() || (it->second.events & event) == 0) return;
    if ((it->second.armed & event) != 0) return;
    it->second.armed |= event;
    WakePoller(layer);
}

// Each pass builds the poll set under the mutex and polls without it. It then checks the results
// under the mutex and gathers notices, which are posted only after the lock is released.
void PollerLoop(Layer* layerOf) {
    Layer& layer = *layerOf;
    struct Notice {
        HWND window;
        UINT message;
        SOCKET socket;
        LPARAM lParam;
    };
    for (;;) {
        std::vector<pollfd> fds;
        // Runs parallel to `fds`, so entry i checks the result in slot i against the registration
        // that was polled.
        std::vector<uint64_t> generations;  // of each polled registration, by index
        {
            std::lock_guard<std::mutex> lock(layer.mutex);
            if (layer.stopping) break;
            // Slot 0 is always the wake pipe; socket results start at index 1.
            fds.push_back({layer.wake[0], POLLIN, 0});
            generations.push_back(0);
            for (auto& [fd, reg] : layer.registered) {
                short want = 0;
                if (reg.connecting) {
                    // POLLOUT marks the end of a connect, whether it succeeded or failed.
                    want |= POLLOUT;
                } else if (reg.listening) {
                    if (reg.armed & FD_ACCEPT) want |= POLLIN;
                } else if (reg.connected) {
                    if (!reg.closeSent && (reg.armed & (FD_READ | FD_CLOSE))) want |= POLLIN;
                    if (reg.armed & FD_WRITE) want |= POLLOUT;
                }
                // A socket with nothing armed is left out, so one whose notice has not yet been
                // re-enabled does not wake poll over and over.
                if (want != 0) {
                    fds.push_back({fd, want, 0});
                    generations.push_back(reg.generation);
                }
            }
        }
        // No timeout: poll waits for a socket or a wake byte. A failure such as EINTR just
        // rebuilds the set and polls again.
        int ready = ::poll(fds.data(), fds.size(), -1);
        if (ready < 0) continue;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            // Reads until the pipe is empty, so several wakes give a single pass.
            while (::read(layer.wake[0], buf, sizeof buf) > 0) {
            }
        }
        // After the drain: a wake that follows what the hook saw is never read unseen.
        if (auto hook = g_pollHook.load()) hook(ready - (fds[0].revents != 0 ? 1 : 0));
        // The hook gets the ready count less the wake slot: poll returning 3 with the pipe
        // readable gives 2.
        std::vector<Notice> notices;
        {
            std::lock_guard<std::mutex> lock(layer.mutex);
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0) continue;
                auto it = layer.registered.find(fds[i].fd);
                // A socket closed or registered anew during the poll is gone or has a new
                // generation, and its result is dropped.
                if (it == layer.registered.end() || it->second.generation != generations[i])
                    continue;
                Registration& reg = it->second;
                const int fd = fds[i].fd;
                // Checks `events`, not `armed`: the callers below decide about arming. The id is
                // looked up through idOf for wParam.
                auto post = [&](LONG event, int error) {
                    if (reg.events & event)
                        notices.push_back({reg.window, reg.message, layer.idOf[fd],
                                           WSAMAKESELECTREPLY(event, error)});
                };
                if (reg.connecting) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
                    reg.connecting = false;
                    reg.connected = err == 0;
                    post(FD_CONNECT, err == 0 ? 0 : ErrnoToWsa(err));
                    // After a successful connect the socket is writable, so an armed FD_WRITE
                    // follows FD_CONNECT. A failed connect disarms everything, so nothing more is
                    // posted.
                    if (err == 0 && (reg.armed & FD_WRITE)) {
                        reg.armed &= ~FD_WRITE;
                        post(FD_WRITE, 0);
                    } else if (err != 0) {
                        reg.closeSent = true;
                        reg.armed = 0;
                    }
                    continue;
                }
                if (reg.listening) {
                    // FD_ACCEPT stays disarmed until accept re-enables it.
                    if ((fds[i].revents & POLLIN) && (reg.armed & FD_ACCEPT)) {
                        reg.armed &= ~FD_ACCEPT;
                        post(FD_ACCEPT, 0);
                    }
                    continue;
                }
                // Listed before its connect began: nothing to tell yet.
                if (!reg.connected) continue;
                if ((fds[i].revents & POLLOUT) && (reg.armed & FD_WRITE)) {
                    reg.armed &= ~FD_WRITE;
                    post(FD_WRITE, 0);
                }
                // POLLHUP and POLLERR can come without POLLIN. Peeking one byte tells data from an
                // end: more than 0 gives FD_READ; 0 gives FD_CLOSE with error 0; an error other
                // than would-block gives FD_CLOSE with it mapped (ECONNRESET gives WSAECONNRESET).
                // FD_CLOSE is posted whenever the caller asked for it.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    char c;
                    ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
                    if (n > 0) {
                        if (reg.armed & FD_READ) {
                            reg.armed &= ~FD_READ;
                            post(FD_READ, 0);
                        }
                    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                        // The peer closed (or the connection broke) and nothing is left to read.
                        int err = n == 0 ? 0 : ErrnoToWsa(errno);
                        reg.closeSent = true;
                        reg.armed &= ~(FD_READ | FD_CLOSE);
                        post(FD_CLOSE, err);
                    }
                }
            }
        }
        // Posted outside the mutex, so PostMessageA never runs while the layer is locked.
        for (const Notice& n : notices)
            PostMessageA(n.window, n.message, static_cast<WPARAM>(n.socket), n.lParam);
    }
}

// The caller holds the mutex. If the pipe cannot be made, no poller runs and registrations stay
// silent. Both ends are nonblocking, so draining never blocks and a writer holding the mutex never
// waits.
void StartPollerLocked(Layer& layer) {
    if (layer.pollerRunning) return;
    if (::pipe(layer.wake) != 0) return;
    ::fcntl(layer.wake[0], F_SETFL, O_NONBLOCK);
    ::fcntl(layer.wake[1], F_SETFL, O_NONBLOCK);
    // A previous WSACleanup left this true.
    layer.stopping = false;
    layer.pollerRunning = true;
    g_pollerAlive = true;
    layer.poller = std::thread(PollerLoop, &layer);
}

// Sets `stopping` and wakes under the mutex, then joins without it, because the poller needs the
// mutex to see the flag and leave. The pipe is closed only after the join, so the thread never
// polls a closed descriptor.
void StopPoller(Layer& layer) {
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        if (!layer.pollerRunning) return;
        layer.stopping = true;
        WakePoller(layer);
    }
    layer.poller.join();
    std::lock_guard<std::mutex> lock(layer.mutex);
    ::close(layer.wake[0]);
    ::close(layer.wake[1]);
    layer.wake[0] = layer.wake[1] = -1;
    layer.pollerRunning = false;
    g_pollerAlive = false;
}

// At static destruction, joins a poller that WSACleanup did not stop.
Layer::~Layer() {
    StopPoller(*this);
}

}  // namespace

// Does not go through Enter, since it is the call that makes the others work. Its error comes back
// as the return value, not through WSAGetLastError. The poller starts later, at the first
// WSAAsyncSelect.
int WSAStartup(WORD version, WSADATA* data) {
    g_socketCalls.fetch_add(1, std::memory_order_relaxed);
    if (data == nullptr) return WSAEFAULT;
    data->wVersion = version;
    data->wHighVersion = 0x0202;
    std::lock_guard<std::mutex> lock(TheLayer().mutex);
    ++TheLayer().startups;
    return 0;
}

int WSACleanup() {
    if (!Enter()) return SOCKET_ERROR;
    Layer& layer = TheLayer();
    bool last;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        // Decremented under the lock. StopPoller takes the lock itself, so it runs after the lock
        // is released.
        last = --layer.startups == 0;
    }
    // The poller is stopped before the descriptors are closed, so it is not polling them as they
    // close.
    if (!last) return 0;
    StopPoller(layer);
    std::lock_guard<std::mutex> lock(layer.mutex);
    for (auto& [id, fd] : layer.open) ::close(fd);
    layer.open.clear();
    layer.idOf.clear();
    layer.registered.clear();
    return 0;
}

int WSAGetLastError() {
    return t_lastError;
}

SOCKET socket(int family, int type, int protocol) {
    if (!Enter()) return INVALID_SOCKET;
    // Only IPv4 stream sockets; anything else is WSAEINVAL.
    if (family != AF_INET || type != SOCK_STREAM) {
        t_lastError = WSAEINVAL;
        return INVALID_SOCKET;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        t_lastError = ErrnoToWsa(errno);
        return INVALID_SOCKET;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    std::lock_guard<std::mutex> lock(TheLayer().mutex);
    return AddSocketLocked(TheLayer(), fd);
}

int bind(SOCKET s, const sockaddr* address, int length) {
    if (!Enter()) return SOCKET_ERROR;
    // The mutex is held only for the lookup; the system call runs without it.
    const int sfd = FdOf(s);
    if (sfd < 0) return Fail(WSAENOTSOCK);
    if (::bind(sfd, address, static_cast<socklen_t>(length)) != 0) return Fail(ErrnoToWsa(errno));
    return 0;
}

int listen(SOCKET s, int backlog) {
    if (!Enter()) return SOCKET_ERROR;
    const int sfd = FdOf(s);
    if (sfd < 0) return Fail(WSAENOTSOCK);
    if (::listen(sfd, backlog) != 0) return Fail(ErrnoToWsa(errno));
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    auto it = layer.registered.find(sfd);
    // A socket registered before listen starts watching FD_ACCEPT from here on; one registered
    // later learns it from SO_ACCEPTCONN.
    if (it != layer.registered.end()) it->second.listening = true;
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* address, int* length) {
    if (!Enter()) return INVALID_SOCKET;
    const int sfd = FdOf(s);
    if (sfd < 0) {
        t_lastError = WSAENOTSOCK;
        return INVALID_SOCKET;
    }
    socklen_t len = length != nullptr ? static_cast<socklen_t>(*length) : 0;
    int fd = ::accept4(sfd, address, length != nullptr ? &len : nullptr, SOCK_CLOEXEC);
    // Saved before Rearm, whose pipe write may change errno. FD_ACCEPT is re-enabled even on
    // failure, so a would-block accept still gets the next notice.
    const int err = errno;
    Rearm(sfd, FD_ACCEPT);
    if (fd < 0) {
        t_lastError = ErrnoToWsa(err);
        return INVALID_SOCKET;
    }
    if (length != nullptr) *length = static_cast<int>(len);
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const SOCKET id = AddSocketLocked(layer, fd);
    // An accepted socket takes the listening socket's registration, as on the desktop.
    auto it = layer.registered.find(sfd);
    if (it != layer.registered.end()) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // A copy of the listener's registration with every event armed and a new generation; the
        // new socket is made nonblocking to match.
        Registration reg = it->second;
        reg.listening = false;
        reg.connecting = false;
        reg.closeSent = false;
        reg.connected = true;
        reg.armed = reg.events;
        reg.generation = layer.nextGeneration++;
        layer.registered[fd] = reg;
        WakePoller(layer);
    }
    return id;
}

int connect(SOCKET s, const sockaddr* address, int length) {
    if (!Enter()) return SOCKET_ERROR;
    const int sfd = FdOf(s);
    if (sfd < 0) return Fail(WSAENOTSOCK);
    // With a registration, even an immediate success answers WSAEWOULDBLOCK and is followed by
    // FD_CONNECT, the same path as a pending connect; without one it answers 0.
    if (::connect(sfd, address, static_cast<socklen_t>(length)) == 0) {
        // Loopback connections may complete at once; the notice still follows.
        Layer& layer = TheLayer();
        std::lock_guard<std::mutex> lock(layer.mutex);
        auto it = layer.registered.find(sfd);
        if (it == layer.registered.end()) return 0;
        it->second.connecting = true;
        it->second.generation = layer.nextGeneration++;
        WakePoller(layer);
        return Fail(WSAEWOULDBLOCK);
    }
    const int err = errno;
    // A pending connect takes a new generation, so a poll result taken before it is not applied.
    // Other errors leave the registration unchanged.
    if (err == EINPROGRESS) {
        Layer& layer = TheLayer();
        std::lock_guard<std::mutex> lock(layer.mutex);
        auto it = layer.registered.find(sfd);
        if (it != layer.registered.end()) {
            it->second.connecting = true;
            it->second.generation = layer.nextGeneration++;
            WakePoller(layer);
        }
    }
    return Fail(ErrnoToWsa(err));
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    if (!Enter()) return SOCKET_ERROR;
    const int sfd = FdOf(s);
    if (sfd < 0) return Fail(WSAENOTSOCK);
    // Every other flag is ignored.
    const int sysFlags = (flags & 0x2) ? MSG_PEEK : 0;  // MSG_PEEK has the same value 2
    ssize_t n = ::recv(sfd, buffer, static_cast<size_t>(length), sysFlags);
    const int err = errno;
    // A peek leaves the data queued, so it does not re-enable FD_READ; a real read re-enables it
    // even when it fails.
    if ((flags & 0x2) == 0) Rearm(sfd, FD_READ);
    if (n < 0) return Fail(ErrnoToWsa(err));
    return static_cast<int>(n);
}

int send(SOCKET s, const char* buffer, int length, int) {
    if (!Enter()) return SOCKET_ERROR;
    const int sfd = FdOf(s);
    if (sfd < 0) return Fail(WSAENOTSOCK);
    // MSG_NOSIGNAL: writing to a closed peer gives EPIPE, hence WSAECONNRESET, instead of a
    // signal.
    ssize_t n = ::send(sfd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n < 0) {
        const int err = errno;
        // Only a would-block failure re-enables FD_WRITE; other errors leave it off.
        if (err == EAGAIN || err == EWOULDBLOCK) Rearm(sfd, FD_WRITE);
        return Fail(ErrnoToWsa(err));
    }
    // A send cut short re-enables FD_WRITE as a refused one does: the caller stops there and
    // waits for the notice.
    if (n < length) Rearm(sfd, FD_WRITE);
    return static_cast<int>(n);
}

int closesocket(SOCKET s) {
    if (!Enter()) return SOCKET_ERROR;
    Layer& layer = TheLayer();
    // All under one lock: the maps and the registration go, the descriptor closes, and the wake
    // rebuilds the poll set without it. A notice still queued keeps the old id, which no socket
    // has now.
    std::lock_guard<std::mutex> lock(layer.mutex);
    const int fd = FdOfLocked(layer, s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    layer.open.erase(s);
    layer.idOf.erase(fd);
    layer.registered.erase(fd);
    ::close(fd);
    WakePoller(layer);
    return 0;
}

int getsockname(SOCKET s, sockaddr* address, int* length) {
    if (!Enter()) return SOCKET_ERROR;
    const int sfd = FdOf(s);
    // A null length is reported as WSAENOTSOCK.
    if (sfd < 0 || length == nullptr) return Fail(WSAENOTSOCK);
    socklen_t len = static_cast<socklen_t>(*length);
    if (::getsockname(sfd, address, &len) != 0) return Fail(ErrnoToWsa(errno));
    *length = static_cast<int>(len);
    return 0;
}

// Numeric text is parsed directly; otherwise the first IPv4 result of getaddrinfo is used. The
// address is left in network byte order, as s_addr holds it. Null arguments fail without setting
// the error.
BOOL LookupHostIPv4(const char* host, uint32_t* address) {
    if (!Enter()) return FALSE;
    if (host == nullptr || address == nullptr) return FALSE;
    in_addr direct{};
    if (::inet_pton(AF_INET, host, &direct) == 1) {
        *address = direct.s_addr;
        return TRUE;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        t_lastError = WSAHOST_NOT_FOUND;
        return FALSE;
    }
    *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return TRUE;
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, LONG events) {
    if (!Enter()) return SOCKET_ERROR;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const int fd = FdOfLocked(layer, s);
    if (fd < 0) return Fail(WSAENOTSOCK);
    // Events 0 drops the registration; the poller forgets the socket at its next pass.
    if (events == 0) {
        layer.registered.erase(fd);
        WakePoller(layer);
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    Registration reg;
    auto old = layer.registered.find(fd);
    // A pending connect and the listening or connected state carry over. Window, message and
    // events are replaced, every event is armed again, and a new generation is taken.
    if (old != layer.registered.end()) reg = old->second;
    reg.window = window;
    reg.message = message;
    reg.events = events;
    reg.armed = events;
    reg.generation = layer.nextGeneration++;
    int accepting = 0;
    socklen_t len = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &len) == 0 && accepting)
        reg.listening = true;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // Skipped while a connect is pending, which the poller settles.
    if (!reg.connecting && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0)
        reg.connected = true;
    layer.registered[fd] = reg;
    // The first registration starts the poller; later ones only wake it.
    StartPollerLocked(layer);
    WakePoller(layer);
    return 0;
}

}  // namespace plat

namespace plat::testing {

uint64_t SocketCallCount() {
    return g_socketCalls.load();
}

bool SocketPollerRunning() {
    return g_pollerAlive.load();
}

void SetSocketPollHook(void (*hook)(int ready)) {
    g_pollHook = hook;
}

// Takes the mutex; -1 for a socket the layer does not know.
int SocketDescriptor(SOCKET s) {
    return FdOf(s);
}

}  // namespace plat::testing
