// Controls that tests use to watch the socket layer: its calls, its poller and its sockets.
// Nothing of the program calls these; platform/testing.h gathers every folder's, and its Reset()
// puts them all back.
#pragma once

#include <cstdint>

namespace plat::testing {

// The socket calls made since the process started (every call of platform/winsock/winsock.h
// but WSAGetLastError), and whether its poller thread runs.
uint64_t SocketCallCount();
bool SocketPollerRunning();
// Called on the poller thread after each of its polls, with the number of sockets found ready,
// once the wakes that ended the poll are drained and before the layer looks at the sockets; a
// wake made after the hook ran therefore always brings another poll. Null for none.
void SetSocketPollHook(void (*hook)(int ready));
// The descriptor under a socket of the layer, -1 for none.
int SocketDescriptor(uintptr_t socket);

}  // namespace plat::testing
