// The engine's window and system state, and the start-up, shut-down, message pump, message
// thread and timing steps that work on it.
//
// The state is split in two: the settings made before start-up (they survive start-up's reset)
// and the run-time state that start-up resets. What of either the layers below read (the window,
// its thread and activity, the desktop, the start, the window mode, scale and menu flag, the MMX
// flag, the clock) is kept in the core's record in engine/base/core_services.h instead, which
// the core writes and they read. The engine lock, the log state and the allocator's list live
// apart from all three, so the reset never touches them while they are live.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/base/path.h"
#include "platform/win/types.h"

namespace tessra {

inline constexpr int kTitleSize = 256;
inline constexpr int kStartDirSize = static_cast<int>(kFilePathMax);
inline constexpr int kSystemTextSize = 256;

using WindowModeSwitchedCallback = void (*)(void* argument);
using ActivationCallback = void (*)(void* argument);
using MessageHookCallback = plat::LRESULT (*)(plat::HWND window, plat::UINT message,
                                              plat::WPARAM wParam, plat::LPARAM lParam);
using MenuCommandCallback = void (*)(int commandId);
using MenuNameCallback = void (*)(const char* name);

// Set before start-up, by the game or (for the pre-start switches) by nothing in this program.
struct EngineSettings {
    // The game's settings (the window mode and scale are in the core's record).
    char title[kTitleSize];  // Shift-JIS; empty: "Tessra"
    int32_t iconId;          // 0: the system's default application icon
    int32_t runWhenInactive;
    char startDirectory[kStartDirSize];

    // Pre-start switches.
    int32_t windowless;
    int32_t userWindow;
    plat::HWND userWindowHandle;
    plat::WNDPROC userWindowProc;  // the program's own procedure, called first
    int32_t skipInput;
    int32_t skipSound;
    int32_t skipGraphics;
    int32_t allowDoubleStart;
    int32_t windowStyleKind;  // 0..6
    int32_t userMaySwitchWindowMode;
    WindowModeSwitchedCallback windowModeSwitched;
    void* windowModeSwitchedArgument;
    int32_t sizableWindow;
    int32_t hiddenWindow;
    int32_t presetX, presetY, usePresetPosition;
    plat::HMENU menu;  // in use when the core's record says so
    void* acceleratorTable;
    int32_t menuAutoShowOff;
    int32_t menuAlwaysShown;
    MenuCommandCallback menuCommand;
    MenuNameCallback menuName;
    void* toolBar;  // no tool bar window exists in this program
    void* windowRegion;
    MessageHookCallback messageHook;
    ActivationCallback activation;
    void* activationArgument;
    int32_t systemKeyLock;
    char hookLibraryName[kStartDirSize];
    int32_t noPostQuitMessage;
    int32_t closeOnlyAtShutdown;
    int32_t backgroundPicture;  // graph handle; 0: none
};

// What start-up resets, with the fields of the core's record that it resets too (the window,
// its thread, activity and client area, the desktop, the start, the clock). The flags that the
// main and the message thread share are atomic.
struct EngineRuntimeState {
    plat::HINSTANCE instance;
    plat::HANDLE messageThread;
    std::atomic<uint32_t> messageThreadId;
    std::atomic<int32_t> threadEnded;
    std::atomic<int32_t> quit;
    uint32_t inactiveStartTime;
    int32_t inactiveFlag;
    int32_t mouseVisibleSetting;
    int32_t mouseShown;
    uint64_t totalMemory, availableMemory;
    uint32_t timerPeriod;  // the multimedia timer's smallest period, ms
    int32_t comInitialised;
    std::atomic<int32_t> ending;  // 1 shut-down began; 4 the window was closed from outside
    int32_t windowBeingMade;
    // Window fields.
    int32_t styleApplied;
    int32_t modeChange;
    std::atomic<int32_t> displayChanged;
    int32_t painting;
    int32_t surfacesLost;
    int32_t switchRequest;
    int32_t pumpBusy;
};

// Written by the system-information step of start-up (with the MMX flag in the core's record);
// survives the reset.
struct EngineSystemInfo {
    char osText[kSystemTextSize];
    int32_t osKind;
    int32_t directXVersion;
    int32_t timeStampCounter;
    double cpuClockHz;
};

struct EngineSystemState {
    EngineSettings settings;
    EngineSystemInfo info;
    EngineRuntimeState run;
};

// The one block. Tests read and steer it; the engine passes it to nobody else.
EngineSystemState* GetSystemStateBlock();
// Zeroes the run-time state; the settings stay.
void ResetRuntimeState();

// Start-up and shut-down.
int StartEngineBody();
int ShutdownEngineBody();
// The one-copy lock taken ahead of the start (the start then finds it held): 0, or -1 with the
// cause as the start's failure.
int ClaimOneCopyBody();
int LetGoOfOneCopyBody();
// Why the last start-up failed, in words for the program's user; "" when it did not.
const char* GetStartFailureBody();
int InitWindowSystem();
int TerminateWindow();
int LogSystemInfo();
int InitCom();
[[noreturn]] void FatalError(const char* text);
[[noreturn]] void FatalErrorFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The start-up clock test, apart from the clocks it reads so that its rule can be tried on
// scripted ones: the performance counter, the millisecond timer, and a pump pass (non-zero ends
// the test).
struct ClockProbe {
    int64_t (*readCounter)(void* context);
    uint32_t (*readMilliseconds)(void* context);
    int (*pump)(void* context);
    void* context;
};
struct ClockRace {
    int timerChanges;
    int counterChanges;
    bool counterChosen;
};
// Counts the changes of each clock until one of them has changed 60 times, 1,000 ms have passed
// by the timer, or the pump ends it; the clock that changed more often wins, a tie goes to the
// performance counter.
ClockRace RaceClocks(const ClockProbe& probe);

// The message pump and the message thread.
int ProcessMessageBody();
void WaitWhileInactive();
// The message thread's body; its argument is the generation it was started for (see below).
plat::DWORD RunMessageThread(void* argument);
// A new message-thread generation: every thread of an older one ends at its next pass, so a
// thread abandoned by a shut-down can never pump again beside a later start's thread.
uint32_t NewMessageThreadGeneration();
// Message threads whose body has not returned yet, abandoned ones included.
int CountRunningMessageThreads();
int WaitMilliseconds(int milliseconds);
uint64_t GetMicrosecondCount(int allowTimeStampCounter);
int GetLocalDateTimeBody(int* sixInts);

// How long, by the engine's clock, shut-down and the window-mode switch pump at most for a
// message that should come at once (the window's end, a display-change message).
inline constexpr uint32_t kBoundedWaitMs = 1500;
// How long, in real milliseconds, shut-down waits for the message thread to end. The thread
// ends within one of its 17 ms sleeps once it sees the quit flag, however busy the machine:
// only a fault reaches this.
inline constexpr uint32_t kThreadEndWaitMs = 30000;

}  // namespace tessra
