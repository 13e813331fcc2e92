// Controls that tests use to steer the window layer: clocks, injected window events, the
// desktop, instance locks, forced failures, message boxes, process starts, the cursor, glyph faces
// and the code page. Nothing of the program calls these; platform/testing.h gathers every
// folder's, and its Reset() puts them all back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/glyph_face.h"
#include "platform/win/types.h"

namespace plat::testing {

// --- Clocks ----------------------------------------------------------------------------------
// Switches timeGetTime, GetTickCount, the performance counter and GetLocalTime's seconds to a
// fake clock that starts at the given millisecond count and moves only when advanced (or slept,
// see below). The performance counter then counts microseconds of the fake clock.
void SetFakeClock(uint32_t milliseconds);
// Moves the fake clock on (the 32-bit millisecond count wraps).
void AdvanceFakeClock(uint32_t milliseconds);
// Moves the fake clock on by microseconds.
void AdvanceFakeClockMicroseconds(uint64_t microseconds);
// With the fake clock on, Sleep(n) advances it by n and returns at once instead of sleeping
// (the default), or sleeps for real and leaves it alone.
void SetSleepAdvancesFakeClock(bool advances);
// With onlyThisThread, only the calling thread's sleeps move the fake clock, and a sleep of
// another thread (a message thread that sleeps between its passes) lasts until the calling
// thread has moved the clock on by its time; false puts every thread back. A change of the
// clocks or of these settings ends the other threads' sleeps there.
void SetFakeClockSleeperThread(bool onlyThisThread);
// Threads asleep on the fake clock now (waiting for it to move on by their time).
int FakeClockSleepers();
// Held, those threads stay asleep past their time too, as threads the machine has not run yet
// (a busy one may leave a woken thread waiting for a core); let go, they go on.
void HoldFakeClockSleepers(bool held);
// How many times the thread that moves the fake clock has begun to wait for another thread
// (plat::BeginWaitForOtherThread, a blocking WaitForSingleObject).
uint64_t FakeClockMoverWaitsBegun();
void UseRealClock();
bool IsFakeClock();
// A fixed local date and time for GetLocalTime; it moves on with the clock from that moment.
void SetFakeLocalTime(int year, int month, int day, int hour, int minute, int second);
void UseRealLocalTime();

// --- Injected window events --------------------------------------------------------------------
// Each goes through the same path as SDL's own event (when SDL video runs, as an SDL event) and
// becomes window messages at the main thread's next PeekMessageA. A 0 window means every window.
void InjectFocusLoss(HWND window = nullptr);
void InjectFocusGain(HWND window = nullptr);
void InjectClose(HWND window = nullptr);
// Changes the virtual desktop to that size and depth and tells the windows (WM_DISPLAYCHANGE).
void InjectDisplayChange(int width, int height, int bitsPerPixel);
// A key pressed and released (SDL scan code, as in SDL_scancode.h); a repeat is the key's
// auto-repeat while held.
void InjectKeyDown(int sdlScancode, bool repeat = false);
void InjectKeyUp(int sdlScancode);
// Typed text, UTF-8.
void InjectTextInput(const char* utf8);
// Mouse motion to a client position, and a button (1 left, 2 middle, 3 right) going down or up.
void InjectMouseMotion(HWND window, int x, int y);
void InjectMouseButton(HWND window, int button, bool down, int x, int y);
// SDL's editing event: a composition (UTF-8) with its cursor in characters; text longer than
// SDL's short event takes SDL's extended one.
void InjectTextEditing(const char* utf8, int start);

// --- Desktop ---------------------------------------------------------------------------------
// A virtual desktop size, color depth (as reported, 24 stays 24 here so tests can ask for it)
// and refresh rate in place of the display's.
void SetVirtualDesktop(int width, int height, int bitsPerPixel, int refreshRate = 60);
void ClearVirtualDesktop();

// --- Single instance ---------------------------------------------------------------------------
// The key that instance locks are taken under: with one, the lock is taken on a folder of the
// key's own in the working folder ("tessra-instance-<key>", made for this user alone and removed
// as it is let go of) instead of on the working folder itself, so that tests run side by side
// in one folder do not refuse each other. Empty: the working folder itself, as the game takes it.
void SetInstanceLockKey(const std::string& key);
// A key unique to this process.
void UsePrivateInstanceLockKey();
// The key a test program's locks have from its start and after each Reset: test programs run
// side by side in one folder, and each is a program of its own.
void SetDefaultInstanceLockKey(const std::string& key);
std::string DefaultInstanceLockKey();
// The path of the folder whose lock a claim takes under the current key (any class).
std::string InstanceLockPath(const char* className);

// --- Forced failures -------------------------------------------------------------------------
// The next n window-class registrations, or window creations, fail.
void FailClassRegistrations(int count);
void FailWindowCreations(int count);

// --- Message boxes ---------------------------------------------------------------------------
// Answers (IDOK, IDYES, IDNO, IDCANCEL) given to the next boxes, in order, before the
// environment's answer; they are used with or without a display.
void PushMessageBoxAnswer(int answer);
struct ShownMessageBox {
    HWND owner;
    std::string text;     // Shift-JIS, as given
    std::string caption;  // Shift-JIS, as given
    UINT type;
    int answer;
};
std::vector<ShownMessageBox> ShownMessageBoxes();

// --- Process starts --------------------------------------------------------------------------
// While on, WinExec and ReplaceProcess record the command line and answer success without
// starting anything (ReplaceProcess then returns, as it never does when it runs the program).
void RecordProcessStarts(bool record);
struct ProcessStart {
    std::string commandLine;
    UINT showCommand;      // WinExec's; 0 for ReplaceProcess
    bool inPlace = false;  // ReplaceProcess: the program was to take this process's place
    bool itself = false;   // RestartProcess: the running program's own image was to run
};
std::vector<ProcessStart> RecordedProcessStarts();
// The home the user's own folder lies under (detail::UserOwnFolder), in place of the user
// database's; empty (and Reset) goes back to it.
void SetUserHomeFolder(const std::string& folder);

// --- Cursor ----------------------------------------------------------------------------------
// Whether the cursor shows: its display count not negative and a cursor set (what ShowCursor
// and SetCursor left).
bool CursorShown();

// --- Fonts -------------------------------------------------------------------------------------
// Fonts made from now on take their faces from the factory instead of fontconfig and FreeType;
// an empty factory (the default) puts those back.
void SetGlyphFaceFactory(GlyphFaceFactory factory);
// The OEM code page GetOEMCP answers: 932 until set, 949 for a Korean system.
void SetOemCodePage(UINT codePage);

}  // namespace plat::testing

namespace plat::detail {

// Each file's controls back to their defaults.
void ResetClockControls();
void ResetWindowControls();
void ResetMessageBoxControls();
void ResetProcessControls();
void ResetInstanceControls();
void ResetFontControls();  // the glyph-face factory
void ResetSystemControls();
// Drops what is posted to the calling thread's queue and lets every key go: a quit, a window
// message or a held key that an earlier test left would reach the next one.
void ResetQueueState();

}  // namespace plat::detail
