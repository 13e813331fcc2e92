// Engine start-up and shut-down, the window system's set-up and tear-down, the system
// information written to the log, COM, and the fatal-error exit.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/base/archive.h"
#include "engine/base/core_services.h"
#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/random.h"
#include "engine/base/sjis.h"
#include "engine/base/stream.h"
#include "engine/core/engine_lock.h"
#include "engine/core/engine_system.h"
#include "engine/core/screen_log.h"
#include "engine/core/window.h"
#include "engine/display/display.h"
#include "engine/font/font.h"
#include "engine/graphics/graph_management.h"
#include "engine/graphics/graphics_core.h"
#include "engine/image/graph_image.h"
#include "engine/input/input.h"
#include "engine/network/network.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/screen.h"
#include "engine/sound/sound.h"
#include "platform/check/check.h"
#include "platform/imm/imm.h"
#include "platform/win/debug_output.h"
#include "platform/win/file.h"
#include "platform/win/message_box.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/sdl_events.h"
#include "platform/win/system.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace tessra {

using namespace sjis_literals;

namespace {

constexpr const char* kEngineVersionText = "1.00";

EngineSystemState g_state{};

// Why the last start-up failed, in words for the program's user (the log, in the engine's own
// words, may be off); empty when it did not fail.
char g_startFailure[512] = {};

void NoteStartFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NoteStartFailure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_startFailure, sizeof g_startFailure, format, args);
    va_end(args);
}

// Whether this start claimed the one-copy lock, which it lets go of as its window goes.
bool g_holdsOneCopyLock = false;

// The check for another copy: taking the one-copy lock is the check, so that the first copy to
// take it runs and no two can both find it free. A window of the class this process has already
// is another copy too. 0 when this copy runs (it holds the lock, or may run beside another);
// -1 (the cause noted) when it must not. Quiet: a program asks before anything is written, the
// log file too.
int TakeOneCopyLock(bool* beside) {
    const EngineSettings& set = g_state.settings;
    plat::InstanceHolder holder;
    const bool claimed = plat::ClaimInstanceLock(kWindowClassName, &holder);
    *beside = false;
    // Holding the lock, the query sees only this process's windows.
    if (claimed && plat::FindWindowA(kWindowClassName, nullptr) == nullptr) {
        g_holdsOneCopyLock = true;
        return 0;
    }
    if (set.allowDoubleStart) {
        *beside = true;  // runs beside the other copy, without the lock
        return 0;
    }
    if (claimed) {
        NoteStartFailure("another copy of the program is running");
    } else if (holder.lockError != 0) {
        // Without the lock nothing keeps a second copy from writing the same files.
        NoteStartFailure("the lock on %s that keeps to one copy of the program cannot be taken: %s",
                         holder.lockPath.c_str(), holder.lockCause.c_str());
    } else if (holder.processId != 0) {
        NoteStartFailure(
            "another copy of the program is running as process %u (it holds the lock on %s)",
            static_cast<unsigned>(holder.processId), holder.lockPath.c_str());
    } else {
        // The system could not tell which process holds it: said so, never a guess.
        NoteStartFailure(
            "another copy of the program is running; which process it is could not be told (it "
            "holds the lock on %s)",
            holder.lockPath.c_str());
    }
    return -1;
}

// The start's check for another copy, logged.
int ClaimOneCopy() {
    AppendLog("ソフトの二重起動検査... "_sjis);
    bool beside = false;
    if (TakeOneCopyLock(&beside) == 0) {
        AppendLog(beside ? "二重起動されていますが続行します\n"_sjis
                         : "二重起動はされていませんでした\n"_sjis);
        return 0;
    }
    AppendLog("二重起動されています、ソフトを終了します\n"_sjis);
    return -1;
}

// Lets go of the lock a start claimed: at the window's shut-down, or when the start fails after
// the claim. A later start in this process takes it anew; the program a restart runs in its place
// takes it over (the restart keeps it through the shut-down).
void LetGoOfOneCopy() {
    if (!g_holdsOneCopyLock) return;
    g_holdsOneCopyLock = false;
    plat::LetGoOfInstanceLock(kWindowClassName);
}

// Formats a log text exactly as given (no line end added).
int LogText(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogText(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatTextV(text, sizeof text, format, args);
    va_end(args);
    return AppendLog(text);
}

// The clock the engine keeps: whichever of the multimedia timer and the performance counter
// changes more often within a second (or until one of them has changed 60 times).
void ChooseClock() {
    EngineRuntimeState& run = g_state.run;
    CoreStateRecord& core = GetCoreState();
    if (core.performanceCounter != 1) return;
    AppendLog("タイマーの精度を検査します\n"_sjis);
    ClockProbe probe{};
    probe.readCounter = [](void*) -> int64_t {
        plat::LARGE_INTEGER counter{};
        plat::QueryPerformanceCounter(&counter);
        return counter.QuadPart;
    };
    probe.readMilliseconds = [](void*) -> uint32_t { return plat::timeGetTime(); };
    probe.pump = [](void*) { return ProcessMessageBody(); };
    const ClockRace race = RaceClocks(probe);
    LogText("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d"_sjis,
            race.timerChanges, race.counterChanges);
    if (!race.counterChosen) {
        LogText("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms "_sjis,
                static_cast<int>(run.timerPeriod));
        core.performanceCounter = 0;
    } else {
        LogText("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz "_sjis,
                static_cast<double>(core.performanceFrequency) * 0.001);
    }
}

void NotePerformanceCounter() {
    plat::LARGE_INTEGER frequency{};
    plat::QueryPerformanceFrequency(&frequency);
    CoreStateRecord& core = GetCoreState();
    core.performanceFrequency = frequency.QuadPart;
    core.performanceCounter = frequency.QuadPart != 0 ? 1 : 0;
}

// Makes the engine's own window in the current mode; 0 or -1 (logged, quit flag set).
int CreateMainWindow() {
    EngineSettings& set = g_state.settings;
    EngineRuntimeState& run = g_state.run;
    CoreStateRecord& core = GetCoreState();

    run.windowBeingMade = 1;
    // Without a display the window would live in the platform alone: the program would run on
    // with nothing shown and nothing to close.
    if (!plat::StartVideo()) {
        AppendLog("ディスプレイを開けませんでした\n"_sjis);
        NoteStartFailure("no display could be opened (%s)", plat::VideoStartError().c_str());
        run.quit = 1;
        return -1;
    }
    AppendLog("ウインドウクラスを登録します... "_sjis);
    plat::WNDCLASSA wc{};
    wc.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    wc.lpfnWndProc = HandleMainWindowMessage;
    wc.hInstance = run.instance;
    wc.hIcon = LoadWindowIcon(set.iconId);
    wc.hCursor = plat::LoadCursorA(nullptr, plat::MAKEINTRESOURCEA(plat::IDC_ARROW));
    wc.hbrBackground = nullptr;  // the stock null brush: the engine paints the client itself
    wc.lpszClassName = kWindowClassName;
    if (plat::RegisterClassA(&wc) == 0) {
        AppendLog("ウインドウクラスの登録に失敗しました\n"_sjis);
        NoteStartFailure("the window class could not be registered");
        run.quit = 1;
        return -1;
    }
    AppendLog("登録に成功しました\n"_sjis);

    if (set.title[0] == '\0') std::snprintf(set.title, sizeof set.title, "%s", "Tessra");

    int screenW = 640, screenH = 480;
    ReadScreenSize(&screenW, &screenH);
    int x = 0, y = 0, outerW = screenW, outerH = screenH;
    if (core.windowMode == 1) {
        AppendLog("ウインドウモード起動用のウインドウを作成します\n"_sjis);
        const double scale = GetWindowScale();
        plat::RECT rect{0, 0, static_cast<plat::LONG>(screenW * scale),
                        static_cast<plat::LONG>(screenH * scale)};
        plat::AdjustWindowRectEx(&rect, CurrentWindowStyle(), core.menuInUse ? 1 : 0,
                                 CurrentWindowExStyle());
        outerW = rect.right - rect.left;
        outerH = rect.bottom - rect.top;
        if (set.usePresetPosition) {
            x = set.presetX;
            y = set.presetY;
        } else {
            x = rect.left + (core.desktopWidth - outerW) / 2;
            y = rect.top + (core.desktopHeight - outerH) / 2;
        }
        run.mouseVisibleSetting = 1;
    } else {
        AppendLog("フルスクリーンモード用のウインドウを作成します\n"_sjis);
        run.mouseVisibleSetting = 0;
    }
    core.window = plat::CreateWindowExA(CurrentWindowExStyle(), kWindowClassName, set.title,
                                        CurrentWindowStyle(), x, y, outerW, outerH, nullptr,
                                        core.menuInUse ? set.menu : nullptr, run.instance, nullptr);
    if (core.window == nullptr) {
        AppendLog("ウインドウの作成に失敗しました\n"_sjis);
        NoteStartFailure("the window could not be made");
        run.quit = 1;
        plat::UnregisterClassA(kWindowClassName, run.instance);
        return -1;
    }
    if (set.hiddenWindow) {
        plat::ShowWindow(core.window, plat::SW_HIDE);
    } else {
        plat::ShowWindow(core.window, plat::SW_SHOW);
        plat::UpdateWindow(core.window);
    }
    return 0;
}

// Pumps in 1 ms steps until `done` holds or the bound passes by the engine's clock; false
// (logged) at the bound. For what this thread's own pump brings about; under a test's fake
// clock each step moves the clock by its millisecond.
template <typename Done>
bool WaitBounded(Done done, const char* what) {
    const uint32_t start = plat::timeGetTime();
    while (!done()) {
        if (plat::timeGetTime() - start >= kBoundedWaitMs) {
            LogText("%s: 待機の上限に達したので続行します\n"_sjis, what);
            return false;
        }
        plat::Sleep(1);
    }
    return true;
}

}  // namespace

EngineSystemState* GetSystemStateBlock() {
    return &g_state;
}

int ClaimOneCopyBody() {
    g_startFailure[0] = '\0';
    bool beside = false;
    return TakeOneCopyLock(&beside);
}

int LetGoOfOneCopyBody() {
    LetGoOfOneCopy();
    return 0;
}

const char* GetStartFailureBody() {
    return g_startFailure;
}

ClockRace RaceClocks(const ClockProbe& probe) {
    int64_t lastCounter = probe.readCounter(probe.context);
    uint32_t lastTime = probe.readMilliseconds(probe.context);
    const uint32_t start = lastTime;
    ClockRace race{0, 0, true};
    while (probe.pump(probe.context) == 0 && race.timerChanges < 60 && race.counterChanges < 60 &&
           probe.readMilliseconds(probe.context) - start < 1000u) {
        const int64_t counter = probe.readCounter(probe.context);
        if (counter != lastCounter) {
            ++race.counterChanges;
            lastCounter = counter;
        }
        const uint32_t now = probe.readMilliseconds(probe.context);
        if (now != lastTime) {
            ++race.timerChanges;
            lastTime = now;
        }
    }
    race.counterChosen = race.timerChanges <= race.counterChanges;
    return race;
}

void ResetRuntimeState() {
    EngineRuntimeState& run = g_state.run;
    CoreStateRecord& core = GetCoreState();
    run.instance = nullptr;
    core.window = nullptr;
    run.messageThread = nullptr;
    run.messageThreadId = 0;
    run.threadEnded = 0;
    core.mainThreadId = 0;
    run.quit = 0;
    core.closeRequested = 0;
    core.active = 0;
    run.inactiveStartTime = 0;
    run.inactiveFlag = 0;
    run.mouseVisibleSetting = 0;
    run.mouseShown = 0;
    core.desktopWidth = core.desktopHeight = core.desktopColorBits = 0;
    run.totalMemory = run.availableMemory = 0;
    core.performanceCounter = 0;
    core.performanceFrequency = 0;
    run.timerPeriod = 0;
    run.comInitialised = 0;
    run.ending = 0;
    core.starting = 0;
    core.engineStarted = 0;
    run.windowBeingMade = 0;
    core.charsetMode = 0;
    core.clientLeft = core.clientTop = core.clientRight = core.clientBottom = 0;
    run.styleApplied = 0;
    run.modeChange = 0;
    run.displayChanged = 0;
    run.painting = 0;
    run.surfacesLost = 0;
    run.switchRequest = 0;
    run.pumpBusy = 0;
}

int StartEngineBody() {
    EngineSettings& set = g_state.settings;
    CoreStateRecord& core = GetCoreState();
    core.starting = 1;
    g_startFailure[0] = '\0';
    // The file check's helper readies itself beside the rest of the start, so that the first
    // movie or Ogg sound opened finds it running.
    plat::StartFileCheckHelper();

    if (GetNo3DFlag() == 1) SwitchWindowModeScreen(0);
    InitArchiveFileState();
    SetFileAccessFuncs(nullptr);
    char dir[kFilePathMax] = {};
    GetDirViaFileTable(dir);  // the archive set and the plain set answer differently
    if (dir[0] != '\0') {
        std::snprintf(set.startDirectory, sizeof set.startDirectory, "%s", dir);
        // The log writes by POSIX path; the file-access table speaks in drive form.
        if (SetLogStartDirectory(plat::MapPath(set.startDirectory).c_str()) != 0)
            AppendLog("起動ディレクトリのパスが長すぎるためログの場所にできません\n"_sjis);
    } else {
        AppendLog("起動ディレクトリのパスが長すぎるか取得できません\n"_sjis);
    }
    GetLogState().userWindow = set.userWindow;
    InitLogFile();

    if (!set.windowless) {
        plat::HDC desktop = plat::DcOfWindow(nullptr);
        const int bits = plat::GetDeviceCaps(desktop, plat::BITSPIXEL) *
                         plat::GetDeviceCaps(desktop, plat::PLANES);
        core.desktopColorBits = bits;
        if ((core.windowMode == 1 && bits == 24) || GetScreenBitDepth() == 24) {
            AppendLog("テッセラは２４ビットカラーモードに対応していません\n"_sjis);
            NoteStartFailure("the desktop's color depth is 24 bits, which the engine cannot use");
            core.starting = 0;
            return -1;
        }
    }

    NotePerformanceCounter();
    LogSystemInfo();
    ResetStreamFuncs();
    InstallGraphRestoreRoutine(nullptr);

    if (InitCom() == -1 || InitWindowSystem() == -1) goto failure;
    ClearHttpTransferTable();
    if (!set.skipInput && InitInput() == -1) {
        NoteStartFailure("the keyboard, mouse and pads could not be opened");
        goto failure;
    }
    SetMidiNotifyWindow(core.window);
    if (!set.skipSound) InitializeSound();
    if (!set.skipGraphics && StartDirectDrawWithFallback(core.window) < 0) {
        NoteStartFailure("no screen mode of the display could be set");
        goto failure;
    }
    InitCharInput();
    InitKeyInputDisplay();

    core.engineStarted = 1;
    StoreVsyncWaitFlag(1);
    if (core.windowMode == 0 && !set.userWindow) ForceForegroundWindow(core.window, 1);
    InitScreenLog();
    SetDrawTargetAndArea(-2);
    SetDrawTargetAndArea(-4);

    if (!set.skipGraphics) {
        // One pass through the drawing paths before the game draws.
        SetNewGraphDrawValidFlag(1);
        int graph = CreateBlankGraphDefault(256, 256);
        SetNewGraphDrawValidFlag(0);
        SetDrawTargetAndArea(graph);
        SetDrawTargetAndArea(-4);
        ReleaseGraph(graph, 0);
        SetDrawTargetAndArea(-2);

        GraphImage image{};
        if (AllocGraphImage(256, 256, &image) == 0) {
            std::memset(image.pixels, 0, static_cast<size_t>(image.pitch) * image.height);
            graph = BuildGraphFromGraphImage(&image);
            FreeGraphImage(&image);
            StoreBlendModeAndParam(3, 128);
            DrawGraphAt(0, 0, graph, 1);
            StoreBlendModeAndParam(0, 0);
            SetDrawTargetAndArea(-4);
            DrawGraphAt(0, 0, graph, 1);
            ReleaseGraph(graph, 0);
        }
        if (AllocGraphImage(256, 256, &image) == 0) {
            std::memset(image.pixels, 0, static_cast<size_t>(image.pitch) * image.height);
            graph = BuildGraphFromGraphImage(&image);
            DrawGraphStretched(0, 0, 640, 480, graph, 1);
            ReleaseGraph(graph, 0);
            FreeGraphImage(&image);
        }
    }
    core.starting = 0;
    return 0;

failure:
    ShutdownEngineBody();
    core.starting = 0;
    return -1;
}

int InitWindowSystem() {
    EngineSettings& set = g_state.settings;
    EngineRuntimeState& run = g_state.run;
    CoreStateRecord& core = GetCoreState();

    // The settings, the system information, the log, the allocator and the lock live outside
    // the block that is reset.
    // COM was started just before this step; shut-down must still see it to end it. The start
    // is still under way: the screens' mode change asks.
    const int32_t com = run.comInitialised;
    const int32_t starting = core.starting;
    ResetRuntimeState();
    run.comInitialised = com;
    core.starting = starting;
    run.inactiveStartTime = 0xFFFFFFFFu;

    run.instance = plat::GetModuleHandleA(nullptr);
    core.mainThreadId = plat::GetCurrentThreadId();

    plat::MEMORYSTATUS memory{};
    plat::GlobalMemoryStatus(&memory);
    run.totalMemory = memory.dwTotalPhys;
    run.availableMemory = memory.dwAvailPhys;
    LogText("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB "_sjis,
            static_cast<double>(run.totalMemory) / 1048576.0,
            static_cast<double>(run.availableMemory) / 1048576.0);
    char available[64];
    std::snprintf(available, sizeof available, "%.2fMB\n",
                  static_cast<double>(run.availableMemory) / 1048576.0);
    plat::OutputDebugStringA(available);

    core.desktopWidth = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    core.desktopHeight = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    plat::HDC desktop = plat::DcOfWindow(nullptr);
    core.desktopColorBits =
        plat::GetDeviceCaps(desktop, plat::BITSPIXEL) * plat::GetDeviceCaps(desktop, plat::PLANES);
    ReadScreenSize(nullptr, nullptr);

    NotePerformanceCounter();
    plat::TIMECAPS caps{};
    plat::timeGetDevCaps(&caps, sizeof caps);
    run.timerPeriod = caps.wPeriodMin;
    plat::timeBeginPeriod(caps.wPeriodMin);

    ChooseClock();
    InitMtRandom(plat::timeGetTime());
    // Held off for this process only; the system's own setting is never changed.
    plat::SystemParametersInfoA(plat::SPI_SETSCREENSAVEACTIVE, 0, nullptr, plat::SPIF_SENDCHANGE);

    if (!set.windowless) {
        if (ClaimOneCopy() == -1) {
            run.quit = 1;
            return -1;
        }
        if (core.menuInUse) CollectMenuItems(set.menu);

        if (set.userWindow) {
            // The program's window: our procedure goes in front of its own.
            core.window = set.userWindowHandle;
            set.userWindowProc = reinterpret_cast<plat::WNDPROC>(
                plat::GetWindowLongPtrA(core.window, plat::GWLP_WNDPROC));
            plat::SetWindowLongPtrA(core.window, plat::GWLP_WNDPROC,
                                    reinterpret_cast<plat::LONG_PTR>(HandleMainWindowMessage));
        } else if (CreateMainWindow() == -1) {
            return -1;
        }

        core.closeRequested = 0;
        core.active = 1;
        if (core.windowMode == 0) {
            AppendLog("カーソルを不可視にしました\n"_sjis);
            plat::SetCursor(nullptr);
        }
        AppendLog("ＩＭＥを無効にしました\n"_sjis);
        plat::WINNLSEnableIME(core.window, plat::FALSE);
        if (core.windowMode == 1) NoteClientRect();
        core.charsetMode = plat::GetOEMCP() == 949 ? 2 : 1;
        SetMouseVisibleBody(run.mouseVisibleSetting);
        run.ending = 0;

        if (!set.userWindow) {
            if (!set.hiddenWindow) plat::BringWindowToTop(core.window);
            const uint32_t start = plat::timeGetTime();
            while (plat::timeGetTime() - start < 200u) {
                ProcessMessageBody();
                plat::Sleep(1);
            }
            if (!set.hiddenWindow) FitWindowToClient();
            run.windowBeingMade = 0;
        }
    }

    run.threadEnded = 0;
    plat::DWORD threadId = 0;
    const uintptr_t generation = NewMessageThreadGeneration();
    run.messageThread = plat::CreateThread(nullptr, 0, RunMessageThread,
                                           reinterpret_cast<void*>(generation), 0, &threadId);
    if (run.messageThread == nullptr) {
        AppendLog("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n"_sjis);
    } else {
        run.messageThreadId = threadId;
    }
    return 0;
}

int LogSystemInfo() {
    EngineSystemInfo& info = g_state.info;
    AppendLog("システムの情報を出力します\n"_sjis);
    LogText("テッセラ Ver%s\n"_sjis, kEngineVersionText);

    plat::OsVersion os{};
    plat::GetOsVersion(&os);
    std::snprintf(info.osText, sizeof info.osText, "%s ( Build %d %s )", os.name,
                  static_cast<int>(os.build), os.release);
    info.osKind = 0x107;  // behaves as the NT family
    // These texts carry no line end of their own: the next text goes on on the same line.
    AppendLog("ＯＳ  "_sjis);
    AppendLog(info.osText);
    info.directXVersion = 7;

    plat::TIMECAPS caps{};
    plat::timeGetDevCaps(&caps, sizeof caps);
    g_state.run.timerPeriod = caps.wPeriodMin;

    plat::CpuInfo cpu{};
    plat::GetCpuInfo(&cpu);
    if (!cpu.hasCpuid) {
        AppendLog("ＣＰＵＩＤ命令は使えません\n"_sjis);
    } else {
        LogText("%s%s", "ＣＰＵベンダ："_sjis, cpu.vendor);
        AppendLog(cpu.hasMmx ? "ＭＭＸ命令を使用します\n"_sjis : "ＭＭＸは使えません\n"_sjis);
        LogText("ＣＰＵ名：%s"_sjis, cpu.name);
    }
    GetCoreState().mmx = cpu.hasMmx ? 1 : 0;
    info.timeStampCounter = cpu.hasTsc ? 1 : 0;
    if (cpu.hasTsc) {
        // The counter's rate against the performance counter over a short sleep.
        plat::LARGE_INTEGER f{}, c0{}, c1{};
        plat::QueryPerformanceFrequency(&f);
        plat::QueryPerformanceCounter(&c0);
        const uint64_t t0 = plat::ReadTimeStampCounter();
        plat::Sleep(20);
        const uint64_t t1 = plat::ReadTimeStampCounter();
        plat::QueryPerformanceCounter(&c1);
        const double seconds =
            f.QuadPart > 0 ? static_cast<double>(c1.QuadPart - c0.QuadPart) / f.QuadPart : 0.0;
        info.cpuClockHz = seconds > 0.0 ? static_cast<double>(t1 - t0) / seconds : 0.0;
        if (info.cpuClockHz <= 0.0) info.timeStampCounter = 0;
        LogText("ＣＰＵ動作速度：大体%.2fGHz"_sjis, info.cpuClockHz / 1e9);
    }

    if (info.directXVersion < 7) {
        // Kept for other platforms; the version is always 7 here.
        plat::MessageBoxA(
            nullptr,
            info.directXVersion == 0
                ? "DirectX がインストールされていないのでここで終了します"_sjis
                : "DirectX バージョン 7 以前なのでソフトを起動することが出来ません"_sjis,
            "エラー"_sjis, plat::MB_OK);
        plat::ExitProcess(static_cast<plat::UINT>(-1));
    }
    return 0;
}

int InitCom() {
    EngineRuntimeState& run = g_state.run;
    if (run.comInitialised) return -1;
    AppendLog("ＣＯＭの初期化... "_sjis);
    if (plat::CoInitialize(nullptr) >= 0) {
        AppendLog("成功しました\n"_sjis);
        run.comInitialised = 1;
        return 0;
    }
    AppendLog("ＣＯＭの初期化に失敗しました\n"_sjis);
    return -1;
}

int ShutdownEngineBody() {
    EngineSettings& set = g_state.settings;
    EngineRuntimeState& run = g_state.run;
    CoreStateRecord& core = GetCoreState();
    run.ending = 1;
    TerminateScreenLog();
    DeleteAllHttpTransfers();
    TerminateNetwork();
    StopCurrentMusic();
    StopDirectDraw();
    ShutdownInput();
    TerminateSound();
    TerminateWindow();
    if (run.comInitialised) {
        plat::CoUninitialize();
        AppendLog("ＣＯＭを終了... 完了\n"_sjis);
        run.comInitialised = 0;
    }
    core.engineStarted = 0;
    if (!set.windowless) {
        // With no window left the pump cannot report the quit; do not wait for it then.
        WaitBounded(
            [&] { return core.window == nullptr || ProcessMessageBody() != 0 || run.quit == 1; },
            "ProcessMessage");
    }
    if (set.startDirectory[0] != '\0') ChangeDirViaFileTable(set.startDirectory);
    CloseUnusedArchivesAtExit();
    DumpAllocations();
    ReleaseFreeHeapPages();
    return 0;
}

int TerminateWindow() {
    EngineSettings& set = g_state.settings;
    EngineRuntimeState& run = g_state.run;
    CoreStateRecord& core = GetCoreState();
    // Start-up held the screen saver off before it made the window; give it back even when the
    // window was never made.
    plat::SystemParametersInfoA(plat::SPI_SETSCREENSAVEACTIVE, 1, nullptr, plat::SPIF_SENDCHANGE);
    if (core.window == nullptr && !set.windowless) {
        LetGoOfOneCopy();
        return 0;
    }
    if (!set.windowless) {
        plat::WINNLSEnableIME(core.window, plat::TRUE);
        SetMouseVisibleBody(1);
        if (core.menuInUse) {
            SetMenuShown(0);
            core.menuInUse = 0;
            set.menu = nullptr;
        }
        if (set.toolBar != nullptr && core.windowMode == 1) {
            ClearToolBarButtons();
            set.toolBar = nullptr;
            FitWindowToClient();
        }
        if (!set.userWindow) {
            if (!core.closeRequested) {
                core.closeRequested = 1;
                plat::PostMessageA(core.window, plat::WM_CLOSE, 0, 0);
            }
            WaitBounded([] { return ProcessMessageBody() != 0; }, "WM_CLOSE");
            // Once a quit message has been seen the pump dispatches nothing more, so the close
            // may never have reached the window: it goes here, or its class stays registered,
            // the one-copy lock stays held and a later start in this process is refused.
            if (plat::IsWindow(core.window)) plat::DestroyWindow(core.window);
            // The quit the window's end posted belongs to the run that is ending, not to the
            // next start's pump.
            plat::MSG quit{};
            while (plat::PeekMessageA(&quit, plat::ThreadMessagesOnly(), plat::WM_QUIT,
                                      plat::WM_QUIT, plat::PM_REMOVE)) {
            }
            plat::UnregisterClassA(kWindowClassName, run.instance);
        } else {
            plat::SetWindowLongPtrA(core.window, plat::GWLP_WNDPROC,
                                    reinterpret_cast<plat::LONG_PTR>(set.userWindowProc));
            run.quit = 1;
        }
        ReleaseAllKeyInputHandles();
        if (set.backgroundPicture != 0) {
            ReleaseGraph(set.backgroundPicture, 0);
            set.backgroundPicture = 0;
        }
        FreeDroppedFiles();
    } else {
        run.quit = 1;
    }
    if (run.messageThread != nullptr) {
        // The thread sees the quit flag after its sleep, or at once when it is queued for the
        // lock this thread holds. Its end is waited for on the thread itself, not by pumping on
        // the engine's clock: a thread the machine is slow to run still ends before shut-down
        // goes on, and nothing runs on beside the program's exit.
        // (A fatal error on the message thread itself shuts down from there: it cannot wait
        // for its own end.)
        WakeEngineLockWaiters();
        const bool onMessageThread = plat::GetCurrentThreadId() == run.messageThreadId;
        if (!onMessageThread &&
            plat::WaitForSingleObject(run.messageThread, kThreadEndWaitMs) != plat::WAIT_OBJECT_0) {
            LogText("%s: 待機の上限に達したので続行します\n"_sjis, "ProcessMessage thread");
            // Retire the thread left behind: it ends at its next pass whatever the quit flag
            // says by then, and its handle lets it run on alone.
            NewMessageThreadGeneration();
        }
        plat::CloseHandle(run.messageThread);
        run.messageThread = nullptr;
    }
    core.window = nullptr;
    // With the class unregistered the lock has gone already; not so with the program's own
    // window, whose class is not the engine's.
    LetGoOfOneCopy();
    return 0;
}

void FatalError(const char* text) {
    AppendLog(text);
    AppendLog("\n");
    ShutdownEngineBody();
    TearDownEngineLock();
    plat::ExitProcess(static_cast<plat::UINT>(-1));
}

// What the layers below ask of the core (engine/base/core_services.h), filled as it is loaded.
namespace {
const CoreActions kCoreActions = {
    .runPumpPass = ProcessMessageBody,
    .waitWhileInactive = WaitWhileInactive,
    .fatalError = FatalError,
    .applyWindowStyle = ApplyWindowStyle,
    .initScreenLog = InitScreenLog,
};
const bool g_coreActionsInstalled = (SetCoreActions(&kCoreActions), true);
}  // namespace

void FatalErrorFormat(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    FormatTextV(text, sizeof text, format, args);
    va_end(args);
    FatalError(text);
}

}  // namespace tessra
