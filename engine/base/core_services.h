// What the engine core shares with the layers below it, in two parts. Its plain state (the window
// and its thread, the desktop, the start, the window mode and the few settings drawing follows)
// is one record here, which the core writes and the layers below read directly. What they ask it
// to do (a pump pass, the wait while inactive, the fatal end, the window's style, the screen log)
// is one table of actions, which the core fills once, as it is loaded. Without the core (a lower
// layer's own tests) the table is absent: every action does the harmless thing (no pump, no
// wait, the fatal end logs and exits) and the record keeps its start values.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win/types.h"

namespace tessra {

struct CoreStateRecord {
    // The window and its thread: none, until the core makes them.
    plat::HWND window = nullptr;
    uint32_t mainThreadId = 0;
    std::atomic<int32_t> active{1};  // the core clears it at start and sets it with the window
    std::atomic<int32_t> closeRequested{0};
    int32_t charsetMode = 1;  // 2 on a code page 949 system, else 1; 0 while the core starts
    // The desktop as the core measured it (0 before: ask the display) and the client area in
    // screen coordinates (0 0 0 0 without a window).
    int32_t desktopWidth = 0, desktopHeight = 0, desktopColorBits = 0;
    int32_t clientLeft = 0, clientTop = 0, clientRight = 0, clientBottom = 0;
    // The start: under way while the core starts the engine, done from then until shut-down.
    int32_t starting = 0;
    int32_t engineStarted = 0;
    // The window mode, its one home: 1 a window, 0 full screen. The program asks for it through
    // the core; the screens set it as they set the display (a window without DirectDraw, the
    // fallback to the smallest window), and everything that draws reads it here.
    int32_t windowMode = 0;
    double windowScale = 0.0;  // a window's size over the screen's; not above 0 reads as 1
    int32_t menuInUse = 0;
    // The system as the core found it at start.
    int32_t mmx = 0;
    int32_t performanceCounter = 0;  // 1: the engine's clock is the performance counter
    int64_t performanceFrequency = 0;
};

CoreStateRecord& GetCoreState();

// The window's scale: 1 in full screen, and 1 (kept from then on) for a scale not above 0.
double GetWindowScale();
// The engine's clock in microseconds, as the core chose it at start: the performance counter,
// else the millisecond timer.
uint64_t EngineClockMicroseconds();

// What the layers below ask the core to do.
struct CoreActions {
    int (*runPumpPass)();  // one pass of the message pump: 0, or -1 once the program is quitting
    void (*waitWhileInactive)();           // pumps until the window is active again
    void (*fatalError)(const char* text);  // shuts the engine down and ends the process
    int (*applyWindowStyle)();             // the window's style and size for the window mode
    int (*initScreenLog)();                // the on-screen log fitted to a new display mode
};

// The core's table (null: none). The core installs it as it is loaded; a test may put its own in
// and take it out again.
void SetCoreActions(const CoreActions* actions);
// Whether a table is installed: without one the layers below act alone (the screens set a mode
// at once and find the window's client area themselves).
bool CoreInstalled();
// The installed table, or the one that does the harmless thing.
const CoreActions& Core();

// Calls the fatal action with the Shift-JIS text; never returns (an action that returns ends the
// process).
[[noreturn]] void RaiseFatalError(const char* text);

}  // namespace tessra
