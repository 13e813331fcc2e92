// The process: starting another program, ending this one, the module handle, libraries.
#pragma once

#include "platform/win/types.h"

namespace plat {

// Runs a program without waiting for it. The command line is the program's name (quoted when it
// holds spaces) and its arguments. A relative name is looked for in the running program's
// directory, then the current directory; a name ending in ".exe" that does not exist is tried
// without it. Returns a value above 31 on success, ERROR_FILE_NOT_FOUND when the program was
// not found, 0 when it could not be started.
constexpr UINT ERROR_FILE_NOT_FOUND = 2;
UINT WinExec(const char* commandLine, UINT showCommand);

// Runs a program, found as WinExec finds it, in place of this one: the process goes on as the
// new program (its id, its terminal, and the exit status its parent sees are the new program's),
// so whoever started this one waits on until the new one ends. Descriptors opened close-on-exec
// (the instance locks among them) are closed, the others kept; standard output and error are
// flushed first. Returns only when the program could not be run: ERROR_FILE_NOT_FOUND when it
// was not found, 0 when it could not be started (errno says why); or, while tests record
// starts, a value above 31.
UINT ReplaceProcess(const char* commandLine);

// Runs the running program itself in place of this one, as ReplaceProcess does: its own image
// (the file it was started from, even if that name has since been replaced or removed), never a
// program found by name in a folder or on a path, where another could have put one. The command
// line gives its words: the first is the name it sees itself by, the rest its arguments. The
// instance locks this process holds (those kept by KeepInstanceLocksForRestart among them) pass
// to the new program, which takes them up as it first claims them, so that no other copy can
// start in between. Returns only when it could not be run: 0, errno saying why; or, while tests
// record starts, a value above 31; the kept locks are let go of then.
UINT RestartProcess(const char* commandLine);

// Before the shut-down that precedes RestartProcess: the instance locks this process lets go of
// from now on are held on, for the program the restart runs.
void KeepInstanceLocksForRestart();

// Ends the process at once with the exit code.
[[noreturn]] void ExitProcess(UINT exitCode);

// The running program's module handle for a 0 name; 0 for other names.
HMODULE GetModuleHandleA(const char* name);

// Shared libraries by file name; exported functions by name.
HMODULE LoadLibraryA(const char* fileName);
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

}  // namespace plat
