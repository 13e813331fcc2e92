// The one message pump with its per-pass services, the inactive pause, the message thread, and
// the engine's waits and clocks.
#include <atomic>
#include <cstdint>

#include "engine/base/core_services.h"
#include "engine/core/engine_lock.h"
#include "engine/core/engine_system.h"
#include "engine/core/window.h"
#include "engine/graphics/graphics_core.h"
#include "engine/input/input.h"
#include "engine/network/network.h"
#include "engine/screen/screen.h"
#include "engine/sound/sound.h"
#include "engine/tessra.h"
#include "platform/win/messages.h"
#include "platform/win/system.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace tessra {
namespace {

// Caps a dispatch batch, so the quit, inactivity and thread checks run between batches.
constexpr int kMessagesPerPass = 5;

// A thread keeps pumping only while this equals the generation it was started for; the first
// generation handed out is 1.
std::atomic<uint32_t> g_messageThreadGeneration{0};
// Counts thread bodies between their start and their return, abandoned threads included.
std::atomic<int> g_runningMessageThreads{0};

bool OnMainThread() {
    return plat::GetCurrentThreadId() == GetCoreState().mainThreadId;
}

// Takes the next message the pump handles: a pending screen-saver command first, then the
// thread's own messages, then the main window's.
bool TakeMessage(plat::MSG* msg, plat::HWND window) {
    // Peeks without removing first; only a screen-saver command at the head is taken ahead of the
    // thread's and the window's messages.
    if (plat::PeekMessageA(msg, nullptr, 0, 0, plat::PM_NOREMOVE) &&
        msg->message == plat::WM_SYSCOMMAND && msg->wParam == plat::SC_SCREENSAVE) {
        return plat::PeekMessageA(msg, nullptr, plat::WM_SYSCOMMAND, plat::WM_SYSCOMMAND,
                                  plat::PM_REMOVE) != 0;
    }
    if (plat::PeekMessageA(msg, plat::ThreadMessagesOnly(), 0, 0, plat::PM_REMOVE)) return true;
    return window != nullptr && plat::PeekMessageA(msg, window, 0, 0, plat::PM_REMOVE);
}

void RunPumpServices() {
    EngineRuntimeState& run = GetSystemStateBlock()->run;
    RefillAllStreamSounds();
    PollDirectMusicPlayStates();
    UpdateVibrationTimers();
    PumpNetworkMessages(1);
    StepAllHttpTransfers();
    // While set, a ProcessMessageBody reached from key input returns 0 at once, so the pump never
    // nests.
    run.pumpBusy = 1;
    UpdateActiveKeyInput();
    run.pumpBusy = 0;
}

}  // namespace

// Gives -1 once quit is 1, else 0; windowless and user-window setups skip the pump and run only
// the services.
int ProcessMessageBody() {
    EngineSettings& set = GetSystemStateBlock()->settings;
    EngineRuntimeState& run = GetSystemStateBlock()->run;
    CoreStateRecord& core = GetCoreState();
    if (run.pumpBusy) return 0;

    if (!set.windowless && !set.userWindow) {
        if (core.window == nullptr) return run.quit == 1 ? -1 : 0;
        const bool mainThread = OnMainThread();
        if (run.switchRequest && set.userMaySwitchWindowMode && mainThread) {
            run.switchRequest = 0;
            // Toggles: mode 1 becomes 0 and any other becomes 1; the request is cleared first, so
            // one request gives one switch.
            ChangeWindowModeBody(core.windowMode == 1 ? 0 : 1);
            if (set.windowModeSwitched != nullptr)
                set.windowModeSwitched(set.windowModeSwitchedArgument);
        }

        bool dispatchedLastPass = true;
        for (;;) {
            // When active, closing or running inactive, the loop stops after a pass that
            // dispatched nothing, or on quit. Otherwise an inactive main-thread window keeps
            // looping with 1 ms sleeps until WM_ACTIVATEAPP makes it active.
            if (core.closeRequested || core.active || set.runWhenInactive) {
                if (!dispatchedLastPass || run.quit == 1) break;
            }
            if (!core.active && !set.runWhenInactive) {
                if (!run.inactiveFlag) {
                    run.inactiveStartTime = plat::timeGetTime();
                    run.inactiveFlag = 1;
                }
                plat::Sleep(1);
            }

            bool leave = false;
            dispatchedLastPass = false;
            int count = 0;
            plat::MSG msg{};
            while (TakeMessage(&msg, core.window)) {
                if (msg.message == plat::WM_ACTIVATEAPP) core.active = plat::LOWORD(msg.wParam);
                // After quit, a taken message is dropped undispatched.
                if (run.quit == 1) {
                    leave = true;
                    break;
                }
                // WM_QUIT is itself dispatched; the next message taken, or the check after the
                // batch, then ends the loop.
                if (msg.message == plat::WM_QUIT) run.quit = 1;
                plat::TranslateMessage(&msg);
                plat::DispatchMessageA(&msg);
                dispatchedLastPass = true;
                if (++count == kMessagesPerPass) break;
            }
            if (leave) break;

            // Network, HTTP and streaming sound keep running during a long inactive spell.
            if (!core.active) {
                PumpNetworkMessages(1);
                StepAllHttpTransfers();
                RefillAllStreamSounds();
                plat::Sleep(1);
            }
            // A message thread makes one pass per call.
            if (run.quit == 1 || !mainThread) break;
        }
        if (mainThread && !set.menuAutoShowOff) UpdateMenuAutoShow();
    }

    RunPumpServices();
    return run.quit == 1 ? -1 : 0;
}

// Returns at once while painting, when active, with a user window, or when running inactive in GDI
// surface mode or window mode 1; otherwise it pumps until active or quit and then restores the
// graph surfaces.
void WaitWhileInactive() {
    EngineSettings& set = GetSystemStateBlock()->settings;
    EngineRuntimeState& run = GetSystemStateBlock()->run;
    const CoreStateRecord& core = GetCoreState();
    if (run.painting || core.active || set.userWindow) return;
    if (set.runWhenInactive && (GetGdiSurfaceModeFlag() || core.windowMode == 1)) return;
    run.inactiveStartTime = plat::timeGetTime();
    run.inactiveFlag = 1;
    while (ProcessMessageBody() == 0 && !core.active) {
    }
    RestoreAllGraphSurfaces();
}

uint32_t NewMessageThreadGeneration() {
    // fetch_add returns the old value, so adding 1 gives the generation just made.
    return g_messageThreadGeneration.fetch_add(1) + 1;
}

int CountRunningMessageThreads() {
    return g_runningMessageThreads.load();
}

plat::DWORD RunMessageThread(void* argument) {
    const auto generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    const auto current = [generation] { return g_messageThreadGeneration.load() == generation; };
    EngineRuntimeState& run = GetSystemStateBlock()->run;
    ++g_runningMessageThreads;
    // Only a current thread publishes its id and, below, its end, so an abandoned one cannot
    // mislead a later start.
    if (current()) run.messageThreadId = plat::GetCurrentThreadId();
    while (run.quit != 1 && current()) {
        if (EnterEngineLockUnlessQuit(run.quit) != 0) break;
        // An abandoned thread may get the lock long after a new start: it leaves untouched.
        if (!current()) {
            LeaveEngineLockNoYield();
            break;
        }
        const int result = ProcessMessageBody();
        // Released before the 17 ms sleep so other threads can enter the engine meanwhile.
        LeaveEngineLockNoYield();
        if (result < 0) break;
        plat::Sleep(17);
    }
    RemoveEngineLockWaiter();
    if (current()) run.threadEnded = 1;
    --g_runningMessageThreads;
    return 0;
}

int WaitMilliseconds(int milliseconds) {
    // Elapsed time is the unsigned difference, so the wait holds across the clock's wrap.
    const uint32_t wait = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
    const uint32_t start = GetTimeMs();
    // A wait of 0 or less still pumps once, and quit ends the wait early. Across the wrap, a start
    // of 0xFFFFFF00 and a now of 0x10 give 0x110 = 272 ms.
    if (ProcessMessage() != 0) return 0;
    while (GetTimeMs() - start < wait) {
        plat::Sleep(1);
        if (ProcessMessage() != 0) break;
    }
    return 0;
}

uint64_t GetMicrosecondCount(int allowTimeStampCounter) {
    const EngineSystemState& state = *GetSystemStateBlock();
    // On the time-stamp path, 3,000,000,000 ticks at 3 GHz give 1,000,000 µs; in every other case
    // the engine clock answers.
    if (state.info.timeStampCounter && allowTimeStampCounter == 1 && GetCoreState().engineStarted &&
        state.info.cpuClockHz > 0.0) {
        const long double us = static_cast<long double>(plat::ReadTimeStampCounter()) * 1000000.0L /
                               static_cast<long double>(state.info.cpuClockHz);
        return static_cast<uint64_t>(us);
    }
    return EngineClockMicroseconds();
}

int GetLocalDateTimeBody(int* sixInts) {
    // sixInts needs room for six ints: year, month, day, hour, minute and second.
    plat::SYSTEMTIME t{};
    plat::GetLocalTime(&t);
    sixInts[0] = t.wYear;
    sixInts[1] = t.wMonth;
    sixInts[2] = t.wDay;
    sixInts[3] = t.wHour;
    sixInts[4] = t.wMinute;
    sixInts[5] = t.wSecond;
    return 0;
}

}  // namespace tessra
