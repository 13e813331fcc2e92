// Controls that tests use to steer the file check. Nothing of the program calls these;
// platform/testing.h gathers every folder's, and its Reset() puts them all back.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/check/check.h"

namespace plat::testing {

// The helper program to run in place of the one beside the program (a missing path: none can
// be started); empty: the one beside the program. The running helper is ended.
void SetFileCheckHelper(const std::string& path);
// Limits every check is given in place of those its file's size sets; null: by size again.
void SetFileCheckLimits(const FileCheckLimits* limits);
// What the helper is asked beside each check (protocol.h's kTrial... bits; 0: nothing). Reset()
// also lets a helper that cannot be started be said again.
void SetFileCheckTrials(uint32_t trials);
// That the helper readies its movie readers once it has been idle this long, whatever it was asked,
// instead of as the program has it (below 0); held: the readying, once begun, prepares nothing
// until a movie needs it. The running helper is ended: the next starts so.
void SetFileCheckReadying(int afterMilliseconds, bool held);
// How long a file on disk must have been left unchanged before its pass is remembered by what it
// is (CheckStoredFile); below 0: as the program has it.
void SetStoredFileSettle(int seconds);
// How many checks were sent to a helper since the process started.
uint64_t FileChecksSent();
// What the readings have cost since the process started: their processor time in all, and the
// largest a reading's process was (a measurement counts them as the process's own).
struct FileCheckCosts {
    uint64_t cpuMicroseconds = 0;
    uint64_t mostKilobytes = 0;
};
FileCheckCosts FileCheckCostsSoFar();
// The process of the helper's that read the file of the last check answered (0: none did).
pid_t LastFileCheckReader();

}  // namespace plat::testing

namespace plat::detail {

void ResetFileCheckControls();

}  // namespace plat::detail
