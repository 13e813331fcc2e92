// Receiving one large message over the loopback address: a framed message (its 32-bit length and
// 1, 4, 16 or 64 MiB) and a plain stream of the same size, taken whole once it has all come.
// The peer sends from a child process, so the CPU time is the receiver's alone: the pump, the
// handle's ring, taking the bytes out and the socket layer's poller thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/network/network.h"

namespace {

using tessra::EngineHandle;

constexpr int32_t kMiB = 1 << 20;

std::vector<char> Pattern(size_t n) {
    std::vector<char> out(n);
    uint32_t x = 12345;
    for (char& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// Sends every byte on a blocking socket; false when the connection fails.
bool SendAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        n -= static_cast<size_t>(sent);
    }
    return true;
}

// Pumps until the condition holds, resting a little between passes that brought nothing, as
// a program's frame loop would; false after a minute without it.
template <typename Condition>
bool Pump(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        tessra::PumpNetworkMessages(1);
        if (!condition()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// The peer: a child process, made when the program starts, that for each order read from its
// pipe (a port, a size, framed or not) connects to the port and sends that many bytes of the
// pattern, framed or plain. Made before anything else, it shares no page that the receiver
// writes later: a page shared since a fork would cost the receiver a copy on its first write.
struct Order {
    int port;
    int32_t size;
    int framed;
};

pid_t g_peer = -1;
int g_orders = -1;  // the peer's pipe

pid_t StartPeer(int* orders) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(fds[0]);
        *orders = fds[1];
        return child;
    }
    ::close(fds[1]);
    Order order{};
    while (::read(fds[0], &order, sizeof order) == static_cast<ssize_t>(sizeof order)) {
        const std::vector<char> message = Pattern(static_cast<size_t>(order.size));
        const uint32_t size = static_cast<uint32_t>(order.size);
        const uint8_t length[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                   static_cast<uint8_t>(size >> 16),
                                   static_cast<uint8_t>(size >> 24)};
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(order.port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            if (!order.framed || SendAll(fd, reinterpret_cast<const char*>(length), 4))
                SendAll(fd, message.data(), message.size());
        }
        ::close(fd);
    }
    ::_exit(0);
}

void Receive(benchmark::State& state, int framed) {
    const int32_t size = static_cast<int32_t>(state.range(0)) * kMiB;
    if (g_peer < 0) {
        state.SkipWithError("no peer process");
        return;
    }
    const std::vector<char> message = Pattern(static_cast<size_t>(size));
    std::vector<char> out(static_cast<size_t>(size), 1);
    const int port = tessra::StartNetwork() == 0 ? tessra::ListenNetWork(0, framed) : -1;
    if (port <= 0) state.SkipWithError("the network layer did not start");
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        if (port <= 0) break;
        const Order order{port, size, framed};
        if (::write(g_orders, &order, sizeof order) != static_cast<ssize_t>(sizeof order)) {
            state.SkipWithError("the peer took no order");
            break;
        }
        EngineHandle handle = -1;
        const bool whole = Pump([&] {
            if (handle < 0) handle = tessra::TakeAcceptedNetWork();
            return handle >= 0 && tessra::GetNetWorkDataLength(handle) == size;
        });
        const bool taken = whole && tessra::NetWorkRecv(handle, out.data(), size) == 0;
        if (handle >= 0) tessra::CloseNetWorkHandle(handle);
        state.PauseTiming();
        const bool right = taken && std::memcmp(out.data(), message.data(), message.size()) == 0;
        state.ResumeTiming();
        if (!right) {
            state.SkipWithError("the message did not arrive whole");
            break;
        }
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    tessra::TerminateNetwork();
    // Pages first touched: on a virtual machine each may cost tens of microseconds.
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(after.ru_minflt - before.ru_minflt),
                           benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void FramedMessage(benchmark::State& state) {
    Receive(state, 1);
}

void PlainStream(benchmark::State& state) {
    Receive(state, 0);
}

// The sizes in MiB, and the CPU time of the whole process (the poller thread's too).
void Sizes(benchmark::internal::Benchmark* b) {
    for (int mib : {1, 4, 16, 64}) b->Arg(mib);
    b->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(FramedMessage)->Apply(Sizes);
BENCHMARK(PlainStream)->Apply(Sizes);

int main(int argc, char** argv) {
    g_peer = StartPeer(&g_orders);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_peer > 0) {
        ::close(g_orders);
        int status = 0;
        ::waitpid(g_peer, &status, 0);
    }
    return 0;
}
