// The file check helper's loop: requests read from the program's socket, each file read in a
// process forked for it under the request's limits, and the verdict sent back.
#pragma once

#include <cstddef>

#include "platform/check/protocol.h"

namespace plat::check {

// One kind of file the helper reads.
struct Reader {
    Kind kind;
    // Once in the helper before its first reading (loading the libraries it reads with), so that
    // each reading's process starts with them loaded; may be null.
    void (*prepare)();
    // The reading itself, in its own process: an exit status of protocol.h.
    int (*read)(int fd, const Request& request);
};

// Serves the program on `socket` until it closes it; the helper's exit status. The readers of
// the kind `first` (the first request's, when the program says it) are prepared before anything.
int ServeFileChecks(int socket, const Reader* readers, size_t count, const Kind* first);

// Said by the helper's allocation functions when one fails: the reading ran into its memory
// limit, whatever the library made of the failure.
void NoteAllocationFailed();

}  // namespace plat::check
