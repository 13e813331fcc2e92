// The file check: a file that one of the libraries parses whole (the movie libraries, the Vorbis
// decoder) is first opened and read through apart, in a helper process beside the program
// (tessra_file_check), under memory and processor limits set from the file's size. A file that
// goes past them there, crashes the reading or never ends is refused, and the program never
// holds what it would have cost. This holds every field a file may state at once, whatever the
// library makes of it, where checks of the fields one by one could never name them all.
//
// The helper is started as the engine starts (or at the first check) and serves the process's
// checks one at a time, each in a fresh process of its own forked from it, so a check costs a
// fork and the reading itself. It
// ends with the program (EndFileChecks ends it sooner), and its readings with it. The helper is
// run only when it is ours to run (detail::HelperBeside); without it no file of these kinds is
// opened, the verdict says the file could not be checked and why, and standard error says why
// once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/check/protocol.h"
#include "platform/win/file_cost.h"

namespace plat {

using FileCheckKind = check::Kind;
using FileCheckOutcome = check::Outcome;

// What reading a file apart may cost, from its size: room for a few frames or sound buffers and
// the libraries' own state, and the time a reading of that many bytes takes many times over.
struct FileCheckLimits {
    uint64_t memoryBytes;
    uint32_t cpuMilliseconds;
    uint32_t wallMilliseconds;
};
FileCheckLimits FileCheckLimitsFor(uint64_t fileBytes);

struct FileCheckRequest {
    FileCheckKind kind = FileCheckKind::kMovie;
    int64_t frameMaxSide = 0;  // movies: the frame limit the session will hold it to
    int64_t frameMaxPixels = 0;
    bool withSound = false;  // movies: the sound track is opened too
};

struct FileCheckVerdict {
    FileCheckOutcome outcome = FileCheckOutcome::kHelperFailed;
    std::string reason;  // why it was refused, in words ("needs more than 17 MB ...", "it could
                         // not be checked: ..."); empty when it passed
    uint64_t peakKilobytes = 0;
    uint64_t cpuMicroseconds = 0;
    bool Passed() const { return outcome == FileCheckOutcome::kPassed; }
};

// A check under way: the helper is the caller's until it is finished.
struct PendingFileCheck {
    std::unique_lock<std::mutex> hold;
    FileCheckKind kind = FileCheckKind::kMovie;
    bool sent = false;
    uint64_t id = 0;         // the request's: only the reply that carries it is its verdict
    FileCheckVerdict early;  // the verdict when nothing was sent
    FileCheckLimits limits{};
};

// Starts the check of the regular file open on `fd` (it stays the caller's); what the caller
// does meanwhile (loading the libraries itself) goes on beside the helper's reading.
PendingFileCheck StartFileCheck(const FileCheckRequest& request, int fd);
FileCheckVerdict FinishFileCheck(PendingFileCheck& pending);
FileCheckVerdict CheckFile(const FileCheckRequest& request, int fd);
// The same for a file on disk open on `fd`, whose passes are remembered by what the file is (its
// device, inode, size and times of change: passed_files.h), so that the same file is not read
// apart again for the same use. A file changed in the last seconds is read apart each time.
FileCheckVerdict CheckStoredFile(const FileCheckRequest& request, int fd);
// The same for a file on disk that its caller wrote moments ago (a movie copied out of an
// archive), whose passes are remembered by the digest of its bytes, read through here, as those
// of bytes a caller reads out are (CheckFileRead).
FileCheckVerdict CheckCopiedFile(const FileCheckRequest& request, int fd);
// The same for bytes in memory, and for bytes a caller reads out a block at a time (a sound
// served from an archive): `read` answers how many bytes it gave, 0 at the end, below 0 on a
// failure. They are copied into a file of memory for the helper.
FileCheckVerdict CheckFileBytes(const FileCheckRequest& request, const void* bytes, size_t size);
using FileCheckReadFunc = int64_t (*)(void* context, void* buffer, size_t size);
FileCheckVerdict CheckFileRead(const FileCheckRequest& request, FileCheckReadFunc read,
                               void* context);

// The last verdict of this thread's checks: what a caller that was refused a file can say.
const FileCheckVerdict& LastFileCheckVerdict();

// Starts the helper now unless it runs, so that the first check finds it ready rather than
// waiting on its start: the engine calls it as it starts. The start costs the caller no more
// than a process spawned; the helper readies itself beside the program. Nothing is said when it
// cannot be started (the first check says why), and a program that checks no file ends it as it
// ends, as it would any helper.
void StartFileCheckHelper();

// Ends the helper, waiting for it; the next check starts another.
void EndFileChecks();

}  // namespace plat
