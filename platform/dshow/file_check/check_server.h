// The file check helper's loop: requests read from the program's socket, each file read in a
// process forked for it (or, for a kind whose readings may follow one another, in the process of
// the readings of that kind that passed before it) under the request's limits, and the verdict
// sent back.
#pragma once

#include <cstddef>
#include <cstdint>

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
    // Whether a process whose reading passed may read the next file of the kind, under that
    // file's own limits set over what it holds then: the reading must free all it takes, and a
    // reading that fails in any way ends its process.
    bool manyInOneProcess;
};

// When the readers that have a preparation are readied before a request of their kind comes:
// once the helper has been left idle this long since its last verdict, or since its start while
// nothing has been asked. Below 0: only at such a request.
struct ReadyAhead {
    int64_t afterVerdictMilliseconds = -1;
    int64_t afterStartMilliseconds = -1;
    // Tests: the readying, once begun, waits before it prepares anything until a request needs
    // it, so that what is served meanwhile is seen to be.
    bool heldUntilNeeded = false;
};

// Serves the program on `socket` until it closes it; the helper's exit status. The readers of
// the kind `first` (the first request's, when the program says it) are prepared before anything;
// the others as `ahead` says, or at their first request.
int ServeFileChecks(int socket, const Reader* readers, size_t count, const Kind* first,
                    ReadyAhead ahead);

// Said by the helper's allocation functions when one fails: the reading ran into its memory
// limit, whatever the library made of the failure.
void NoteAllocationFailed();

}  // namespace plat::check
