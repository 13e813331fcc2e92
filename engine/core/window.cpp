// The main window: its procedure, the window-mode switch, styles and sizes, the cursor and the
// window-setting bodies.
#include "engine/core/window.h"

#include <cstdio>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/core/engine_system.h"
#include "engine/d3d/d3d.h"
#include "engine/display/display.h"
#include "engine/graphics/draw_front.h"
#include "engine/graphics/graph_management.h"
#include "engine/graphics/graphics_core.h"
#include "engine/image/color_format.h"
#include "engine/input/input.h"
#include "engine/network/network.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/screen.h"
#include "engine/sound/sound.h"
#include "platform/win/messages.h"
#include "platform/win/system.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace tessra {

using namespace sjis_literals;

// Seven style rows, picked by Settings().windowStyleKind through StyleRow. Windowed mode takes
// windowStyle and windowExStyle from the row and adds flags to them; full-screen mode uses
// fullScreenStyle and fullScreenExStyle exactly as stored.
const WindowStyleRow kWindowStyles[7] = {
    {0x80CA0000u, 0x300u, 0x80000000u, 0x8u}, {0x80080000u, 0x300u, 0x80000000u, 0x8u},
    {0x80080000u, 0x0u, 0x80000000u, 0x8u},   {0x80CA0000u, 0x80u, 0x80000000u, 0x8u},
    {0x80080000u, 0x80u, 0x80000000u, 0x8u},  {0x80C80000u, 0x100u, 0x0u, 0x0u},
    {0x80CA0000u, 0x0u, 0x0u, 0x0u},
};

namespace {

// WM_SIZING edges.
constexpr plat::WPARAM kSizingLeft = 1, kSizingRight = 2, kSizingTop = 3, kSizingTopLeft = 4,
                       kSizingTopRight = 5, kSizingBottom = 6, kSizingBottomLeft = 7,
                       kSizingBottomRight = 8;
// Private window messages that switch input state flags: a wParam of 1 turns the flag on, and any
// other value turns it off.
constexpr plat::UINT kInputStateFlag1Message = 0x46F;
constexpr plat::UINT kInputStateFlag2Message = 0x470;
// A WM_COMMAND id at or above this value counts as a tool-bar button, but only while a tool bar is
// set; lower ids go to the menu.
constexpr int kToolBarFirstId = 0x500;
// Height of the band at the top of the screen, in pixels. In full-screen mode, a cursor whose y is
// below 60 counts as inside the menu band.
constexpr int kMenuAutoShowBand = 60;

EngineSettings& Settings() {
    return GetSystemStateBlock()->settings;
}
EngineRuntimeState& Run() {
    return GetSystemStateBlock()->run;
}

// True only when the engine made the window itself. The functions that restyle, resize or move the
// window return early when this is false, so a window the user supplied is never changed by them.
bool OwnWindow() {
    return GetCoreState().window != nullptr && !Settings().userWindow;
}

// A windowStyleKind outside 0..6 falls back to row 0, so the table is never indexed out of range.
const WindowStyleRow& StyleRow() {
    int kind = Settings().windowStyleKind;
    if (kind < 0 || kind > 6) kind = 0;
    return kWindowStyles[kind];
}

// Both outputs are set to 640 by 480 first, so they hold a value even when ReadScreenSize writes
// neither of them.
void ScreenSize(int* w, int* h) {
    *w = 640;
    *h = 480;
    ReadScreenSize(w, h);
}

// ShowCursor returns the display counter after the change. Looping until the counter is below zero
// hides the cursor however many show calls have stacked up. SetCursor(nullptr) removes the cursor
// image at once.
void HideCursorCompletely() {
    plat::SetCursor(nullptr);
    while (plat::ShowCursor(plat::FALSE) >= 0) {
    }
}

// Written by UpdateMenuAutoShow and read by SetMouseVisibleBody, which keeps the cursor visible
// while it is over a shown menu.
bool g_mouseInMenuBand = false;

// Keeps the client area at the screen's aspect ratio while the user drags an edge or corner.
void KeepAspectWhileSizing(plat::WPARAM edge, plat::RECT* r) {
    // Example with a 640x480 screen: dragging the right edge to a client width of 800 gives a
    // client height of 800*480/640 = 600. Dragging a corner from a 640x480 client to 800x500
    // compares 500/480 = 1.04 with 800/640 = 1.25, so the height follows and becomes 600. In both
    // cases windowScale becomes 1.25.
    CoreStateRecord& core = GetCoreState();
    int sw, sh;
    ScreenSize(&sw, &sh);
    // Guards the divisions by sw and sh below.
    if (sw <= 0 || sh <= 0) return;
    plat::RECT frame{0, 0, 0, 0};
    // Adjusting an empty rect gives just the border sizes, so fw and fh are the size of the frame.
    // fh also includes the tool bar, which lies inside the outer rect.
    plat::AdjustWindowRectEx(&frame, CurrentWindowStyle(), core.menuInUse ? 1 : 0,
                             CurrentWindowExStyle());
    const int fw = frame.right - frame.left;
    const int fh = frame.bottom - frame.top + GetToolBarHeight();
    int cw = r->right - r->left - fw;
    int ch = r->bottom - r->top - fh;
    // Clamping to 1 keeps the proportions below from producing zero or negative sizes.
    if (cw < 1) cw = 1;
    if (ch < 1) ch = 1;
    bool heightFollows = edge == kSizingLeft || edge == kSizingRight;
    if (edge == kSizingTopLeft || edge == kSizingTopRight || edge == kSizingBottomLeft ||
        edge == kSizingBottomRight) {
        const int oldW =
            core.clientRight - core.clientLeft > 0 ? core.clientRight - core.clientLeft : sw;
        const int oldH =
            core.clientBottom - core.clientTop > 0 ? core.clientBottom - core.clientTop : sh;
        // The side that grew less in proportion follows the other.
        heightFollows = static_cast<double>(ch) / oldH < static_cast<double>(cw) / oldW;
    } else if (edge != kSizingLeft && edge != kSizingRight && edge != kSizingTop &&
               edge != kSizingBottom) {
        // Any other edge code leaves the proposed rect unchanged.
        return;
    }
    if (heightFollows) {
        // The product is computed in 64 bits so that a large width times the screen height cannot
        // overflow int.
        ch = static_cast<int>(static_cast<int64_t>(cw) * sh / sw);
    } else {
        cw = static_cast<int>(static_cast<int64_t>(ch) * sw / sh);
    }
    // The edge being dragged is the one that moves; the opposite edge stays where it is.
    if (edge == kSizingTop || edge == kSizingTopLeft || edge == kSizingTopRight)
        r->top = r->bottom - ch - fh;
    else
        r->bottom = r->top + ch + fh;
    if (edge == kSizingLeft || edge == kSizingTopLeft || edge == kSizingBottomLeft)
        r->left = r->right - cw - fw;
    else
        r->right = r->left + cw + fw;
    core.windowScale = static_cast<double>(cw) / sw;
}

void HandleActivate(plat::WPARAM wParam) {
    EngineSettings& set = Settings();
    EngineRuntimeState& run = Run();
    CoreStateRecord& core = GetCoreState();
    // Only the low word of wParam says whether the window is active. During window creation
    // nothing else is done.
    core.active = plat::LOWORD(wParam) != 0 ? 1 : 0;
    if (run.windowBeingMade) return;
    if (core.active) {
        RequestImeReapply();
        RestoreAllSurfaces2D();
        RestoreAllTextures();
        // Full-screen surfaces that were lost while the window was inactive are rebuilt once the
        // engine has started. In every other case the movies paused on deactivation are resumed.
        if (core.windowMode == 0 && run.surfacesLost && core.engineStarted) {
            RebuildDisplay();
            run.surfacesLost = 0;
        } else {
            PlayAllGraphMovies();
        }
        ReacquireInputDevices();
    } else {
        // Deactivation in full-screen after a display-mode change loses the surfaces. Without a
        // restore routine, an engine-owned window is closed, and the early return skips the
        // vibration update and the activation callback.
        if (core.windowMode == 0 && IsDisplayModeChanged() && GetDirectDrawObject() != nullptr) {
            if (!HasGraphRestoreRoutine() && !set.userWindow) {
                AppendLog("復元関数が登録されていないため終了します\n"_sjis);
                RequestWindowClose();
                return;
            }
            run.surfacesLost = 1;
        } else {
            StopAllGraphMovies();
        }
        PaintInactiveBackground(nullptr);
    }
    // Runs on both activation and deactivation, before the user's activation callback gets its
    // argument.
    ApplyJoypadVibration();
    if (set.activation != nullptr) set.activation(set.activationArgument);
    // The system-key lock needs a hook library, which this system has not; nothing turns it on.
}

// BeginPaint and EndPaint are always paired, and run.painting is 1 only between them.
void HandlePaint(plat::HWND window) {
    EngineSettings& set = Settings();
    EngineRuntimeState& run = Run();
    const CoreStateRecord& core = GetCoreState();
    plat::PAINTSTRUCT ps{};
    plat::BeginPaint(window, &ps);
    run.painting = 1;
    // Checked in order: first the inactive background picture, then nothing while the engine has
    // not started, then the back-buffer blit. Only the first case that matches is used.
    if (!core.active && set.backgroundPicture != 0 && !set.runWhenInactive) {
        PaintInactiveBackground(ps.hdc);
    } else if (!core.engineStarted && set.windowRegion == nullptr) {
        // Nothing drawn yet: the presenter shows the window black until the first frame.
    } else if (GetDrawTarget() == -2) {
        // The vsync wait is switched off only for this blit, so painting does not wait on the
        // display, and the caller's setting is restored afterwards.
        const int vsync = GetVsyncWaitFlag();
        StoreVsyncWaitFlag(0);
        BlitBackBufferToWindow();
        StoreVsyncWaitFlag(vsync);
    }
    run.painting = 0;
    plat::EndPaint(window, &ps);
}

// Reacts only in windowed mode and only when ChangeWindowModeBody is not itself changing the mode.
// wParam carries the new bit depth, and the low and high words of lParam carry the new width and
// height.
void HandleDisplayChange(plat::WPARAM wParam, plat::LPARAM lParam) {
    EngineRuntimeState& run = Run();
    const CoreStateRecord& core = GetCoreState();
    if (core.windowMode == 1 && !run.modeChange) {
        int sw = 640, sh = 480, sb = 16;
        GetScreenSizeAndBits(&sw, &sh, &sb);
        const int newBits = static_cast<int>(wParam);
        const int newW = plat::LOWORD(static_cast<uintptr_t>(lParam));
        const int newH = plat::HIWORD(static_cast<uintptr_t>(lParam));
        if (newBits != sb || newW != sw || newH != sh) {
            // The program closes if there is no restore routine, if the new depth is 24, if it
            // drops to 8 from another depth, or if either side is smaller than the screen.
            // Example: a 640x480 16-bit screen on a display that becomes 1024x768 at 32 bits, with
            // a restore routine, is rebuilt instead.
            if (!HasGraphRestoreRoutine() || newBits == 24 || (newBits == 8 && sb != 8) ||
                newW < sw || newH < sh) {
                AppendLog(
                    "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了し"
                    "ます\n"_sjis);
                AppendLog(
                    "またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n"_sjis);
                RequestWindowClose();
            } else {
                ReleaseAllMovieObjects();
                SetupScreenColorFormat();
                RebuildDisplay();
                PlayAllGraphMovies();
            }
        }
    }
    // Set on every display change, in any mode, so the wait loop in ChangeWindowModeBody can end.
    run.displayChanged = 1;
}

}  // namespace

// Converts the client origin to screen coordinates and adds the client size. Example: origin
// (100,50) with a 640x480 client gives right 740 and bottom 530.
void NoteClientRect() {
    CoreStateRecord& core = GetCoreState();
    plat::RECT client{};
    plat::GetClientRect(core.window, &client);
    plat::POINT origin{0, 0};
    plat::ClientToScreen(core.window, &origin);
    core.clientLeft = origin.x;
    core.clientTop = origin.y;
    core.clientRight = origin.x + client.right;
    core.clientBottom = origin.y + client.bottom;
}

// A windowMode of 1 means windowed. The maximize box is added only when mode switching is allowed,
// because WM_SIZE turns a maximize into a switch request. WS_VISIBLE is added once the style has
// been applied.
uint32_t CurrentWindowStyle() {
    const EngineSettings& set = Settings();
    const CoreStateRecord& core = GetCoreState();
    if (core.windowMode != 1) return StyleRow().fullScreenStyle;
    uint32_t style = StyleRow().windowStyle;
    if (set.userMaySwitchWindowMode) style |= plat::WS_MAXIMIZEBOX;
    if (Run().styleApplied) style |= plat::WS_VISIBLE;
    if (set.sizableWindow) style |= plat::WS_THICKFRAME;
    return style;
}

uint32_t CurrentWindowExStyle() {
    const EngineSettings& set = Settings();
    const CoreStateRecord& core = GetCoreState();
    if (core.windowMode != 1) return StyleRow().fullScreenExStyle;
    uint32_t ex = StyleRow().windowExStyle;
    if (set.hiddenWindow) ex |= plat::WS_EX_TRANSPARENT;
    return ex;
}

// The compare-exchange lets only the first request post WM_CLOSE. Nothing here resets
// closeRequested, so later calls do nothing.
void RequestWindowClose() {
    CoreStateRecord& core = GetCoreState();
    int32_t expected = 0;
    if (core.closeRequested.compare_exchange_strong(expected, 1))
        plat::PostMessageA(core.window, plat::WM_CLOSE, 0, 0);
}

// For a user window, the user procedure runs first and its result is returned at the end. The
// message hook sees every message, and its return value is ignored. A case that returns directly
// bypasses DefWindowProcA and the user result.
plat::LRESULT HandleMainWindowMessage(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                                      plat::LPARAM lParam) {
    EngineSettings& set = Settings();
    EngineRuntimeState& run = Run();
    const CoreStateRecord& core = GetCoreState();
    plat::LRESULT userResult = 0;
    if (set.userWindow && set.userWindowProc != nullptr)
        userResult = plat::CallWindowProcA(set.userWindowProc, window, message, wParam, lParam);
    if (set.messageHook != nullptr) set.messageHook(window, message, wParam, lParam);

    switch (message) {
        case plat::WM_CREATE:
            // A window region would be applied here; this system offers none and none is set.
            break;
        case plat::WM_DESTROY:
            if (!set.userWindow) {
                AppendLog("ウインドウが破棄されようとしています\n"_sjis);
                AppendLog("ソフトを終了する準備が整いました\n"_sjis);
                if (!set.noPostQuitMessage) plat::PostQuitMessage(0);
                run.quit = 1;
            }
            break;
        case plat::WM_MOVE:
            if (core.windowMode == 1 && !run.modeChange) HandleWindowMoved(lParam);
            break;
        case plat::WM_SIZE:
            // Maximizing becomes a window-mode switch request that is handled elsewhere. Any other
            // size change refits the window to the scaled screen.
            if (wParam == plat::SIZE_MAXIMIZED) {
                if (set.userMaySwitchWindowMode && !run.modeChange && !run.windowBeingMade &&
                    core.windowMode == 1)
                    run.switchRequest = 1;
            } else {
                FitWindowToClient();
            }
            break;
        case plat::WM_ACTIVATE:
            HandleActivate(wParam);
            break;
        case plat::WM_PAINT:
            HandlePaint(window);
            break;
        case plat::WM_CLOSE:
            if (set.userWindow) break;
            AppendLog("ウインドウを閉じようとしています\n"_sjis);
            // With closeOnlyAtShutdown, the window is destroyed only once ending is 1. A close
            // that starts while ending is 0 sets ending to 4. Returning 0 keeps DefWindowProcA
            // from destroying the window.
            if (!set.closeOnlyAtShutdown || run.ending == 1) plat::DestroyWindow(window);
            if (run.ending == 0) run.ending = 4;
            return 0;
        case plat::WM_SETCURSOR:
        case plat::WM_MOUSEMOVE:
        case plat::WM_LBUTTONDOWN:
        case plat::WM_LBUTTONUP:
        case plat::WM_RBUTTONDOWN:
        case plat::WM_RBUTTONUP:
        case plat::WM_MBUTTONDOWN:
        case plat::WM_MBUTTONUP:
            // While the cursor is meant to be hidden, every cursor and mouse-button message hides
            // it again, so the system cannot restore it over the client area.
            if (!run.mouseShown) HideCursorCompletely();
            break;
        case plat::WM_DISPLAYCHANGE:
            HandleDisplayChange(wParam, lParam);
            break;
        case plat::WM_KEYDOWN:
            // The table ends at an entry whose key is 0, and only the first match is passed on.
            for (const ControlKeyChar* e = kControlKeyTable; e->key != 0; ++e) {
                if (e->key == wParam) {
                    PutInputChar(e->ch);  // -1 when the buffer is full: the key is dropped
                    break;
                }
            }
            break;
        case plat::WM_CHAR:
            // Only the low byte of the character code is kept.
            PutInputChar(static_cast<uint8_t>(wParam));
            break;
        case plat::WM_SYSCHAR:
            // Enter pressed with Alt requests a mode switch. Every system character returns 0, so
            // DefWindowProcA never sees any of them.
            if (wParam == '\r' && set.userMaySwitchWindowMode) run.switchRequest = 1;
            return 0;
        case plat::WM_IME_STARTCOMPOSITION:
        case plat::WM_IME_ENDCOMPOSITION:
        case plat::WM_IME_COMPOSITION:
        case plat::WM_IME_SETCONTEXT:
        case plat::WM_IME_NOTIFY:
            return OnImeMessage(window, message, wParam, lParam);
        case plat::WM_COMMAND: {
            const int id = plat::LOWORD(wParam);
            if (set.toolBar != nullptr && id >= kToolBarFirstId)
                RecordToolBarButton(id);
            else if (core.menuInUse)
                RecordMenuCommand(id);
            break;
        }
        case plat::WM_SYSCOMMAND:
            // The low four bits of a system command are masked off before comparing. Returning 1
            // blocks the screen saver, and a close from the system menu is swallowed while
            // systemKeyLock is set.
            if ((wParam & 0xFFF0) == plat::SC_SCREENSAVE) return 1;
            if ((wParam & 0xFFF0) == plat::SC_CLOSE && set.systemKeyLock) return 0;
            break;
        case plat::WM_SIZING:
            // lParam points to the proposed drag rect, which KeepAspectWhileSizing rewrites in
            // place.
            if (core.windowMode == 1 && !set.userWindow && lParam != 0)
                KeepAspectWhileSizing(wParam, reinterpret_cast<plat::RECT*>(lParam));
            break;
        case plat::WM_MOVING:
            // In full-screen mode the proposed rect is overwritten with the current one, so the
            // window cannot be dragged.
            if (core.windowMode == 0 && lParam != 0)
                plat::GetWindowRect(window, reinterpret_cast<plat::RECT*>(lParam));
            break;
        case plat::WM_DROPFILES:
            // The window never registers for dropped files, so this does not arrive.
            break;
        case plat::MM_MCINOTIFY:
            HandleMciMidiNotify();
            break;
        case kInputStateFlag1Message:
            if (wParam == 1)
                EnableInputStateFlag1();
            else
                DisableInputStateFlag1();
            break;
        case kInputStateFlag2Message:
            if (wParam == 1)
                EnableInputStateFlag2();
            else
                DisableInputStateFlag2();
            break;
        case kSocketMessage:
            return HandleSocketEvent(wParam, lParam);
        default:
            break;
    }
    if (set.userWindow) return userResult;
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

// Any nonzero argument counts as windowed. Asking for the current mode returns 0 and changes
// nothing.
int ChangeWindowModeBody(int windowed) {
    EngineRuntimeState& run = Run();
    windowed = windowed != 0 ? 1 : 0;
    AppendLog("ChangeWindowMode実行 \n"_sjis);
    if (windowed == GetCoreState().windowMode) return 0;
    run.styleApplied = 1;
    SetWindowModeFlag(windowed);
    // The mode flag is already stored at this point, so the window is made in the chosen mode at
    // start-up.
    if (!OwnWindow()) return 0;  // before start-up only the wish is recorded

    // While modeChange is 1, WM_MOVE, WM_DISPLAYCHANGE and maximize handling are held back.
    run.modeChange = 1;
    run.displayChanged = 0;
    ApplyWindowStyle();
    const int result = ChangeScreenMode(-1, -1, -1, 1, -1);
    // A mode change that leaves the display as it was sends no display-change message.
    const uint32_t start = plat::timeGetTime();
    // The loop ends when ProcessMessageBody returns nonzero, when a display change arrives, or
    // when kBoundedWaitMs has passed. Because the subtraction is unsigned, it stays correct when
    // timeGetTime wraps.
    while (ProcessMessageBody() == 0 && !run.displayChanged) {
        if (plat::timeGetTime() - start >= kBoundedWaitMs) {
            AppendLog("画面モード変更の通知が来ないので続行します\n"_sjis);
            break;
        }
        plat::Sleep(1);
    }
    run.modeChange = 0;
    return result;
}

int SetWindowModeFlag(int windowed) {
    GetCoreState().windowMode = windowed;
    AppendLog(windowed == 1 ? "ウインドウモードフラグが立てられました\n"_sjis
                            : "ウインドウモードフラグが倒されました\n"_sjis);
    // When a menu is in use, it is shown in windowed mode and hidden in full-screen mode.
    if (GetCoreState().menuInUse) SetMenuShown(windowed == 1 ? 1 : 0);
    return 0;
}

// The extended style is set before the style in both branches. CurrentWindowStyle includes
// WS_VISIBLE only after styleApplied has been set by a caller.
int ApplyWindowStyle() {
    EngineSettings& set = Settings();
    CoreStateRecord& core = GetCoreState();
    if (!OwnWindow()) return 0;
    int sw, sh;
    ScreenSize(&sw, &sh);
    if (core.windowMode == 1) {
        AppendLog("ウインドウスタイルをウインドウモード用に変更します... "_sjis);
        plat::SetWindowLongA(core.window, plat::GWL_EXSTYLE,
                             static_cast<plat::LONG>(CurrentWindowExStyle()));
        plat::SetWindowLongA(core.window, plat::GWL_STYLE,
                             static_cast<plat::LONG>(CurrentWindowStyle()));
        const double scale = GetWindowScale();
        // The client size is the screen size times the window scale, plus the tool-bar height.
        plat::RECT rect{0, 0, static_cast<plat::LONG>(sw * scale),
                        static_cast<plat::LONG>(sh * scale) + GetToolBarHeight()};
        plat::AdjustWindowRectEx(&rect, CurrentWindowStyle(), core.menuInUse ? 1 : 0,
                                 CurrentWindowExStyle());
        const int outerW = rect.right - rect.left;
        const int outerH = rect.bottom - rect.top;
        // Centers the outer window on the desktop. Example: with rect.left = -8, outerW = 656 and
        // a desktop 1920 wide, x = -8 + 632 = 624, which puts the client's left edge at 632.
        int x = rect.left + (core.desktopWidth - outerW) / 2;
        int y = rect.top + (core.desktopHeight - outerH) / 2;
        if (set.usePresetPosition) {
            x = set.presetX;
            y = set.presetY;
        }
        plat::SetWindowPos(core.window, plat::HWND_NOTOPMOST(), x, y, outerW, outerH,
                           plat::SWP_FRAMECHANGED);
        NoteClientRect();
        if (core.clientLeft < 0 || core.clientTop < 0) {
            // Part of the client area would lie off the desktop: start it at the desktop's
            // origin instead.
            x -= core.clientLeft;
            // Subtracting moves both client coordinates to 0, even when only one of them was
            // negative.
            y -= core.clientTop;
            plat::SetWindowPos(core.window, nullptr, x, y, 0, 0,
                               plat::SWP_NOSIZE | plat::SWP_NOZORDER);
            NoteClientRect();
        }
        SetMouseVisibleBody(1);
    } else {
        AppendLog("ウインドウスタイルをフルスクリーンモード用に変更します... "_sjis);
        plat::SetWindowLongA(core.window, plat::GWL_EXSTYLE,
                             static_cast<plat::LONG>(CurrentWindowExStyle()));
        plat::SetWindowLongA(core.window, plat::GWL_STYLE,
                             static_cast<plat::LONG>(CurrentWindowStyle()));
        core.clientLeft = 0;
        core.clientTop = 0;
        core.clientRight = sw;
        core.clientBottom = sh;
        plat::ShowWindow(core.window, plat::SW_SHOW);
        plat::UpdateWindow(core.window);
        // In full-screen mode the window covers the screen size from the origin and stays topmost.
        plat::SetWindowPos(core.window, plat::HWND_TOPMOST(), 0, 0, sw, sh, plat::SWP_NOREDRAW);
        SetMouseVisibleBody(0);
    }
    AppendLog("完了\n"_sjis);
    // The posted WM_SETCURSOR makes the window procedure apply the new cursor visibility at once.
    plat::SetActiveWindow(core.window);
    plat::PostMessageA(core.window, plat::WM_SETCURSOR, 0,
                       plat::MAKELPARAM(plat::HTCLIENT, plat::WM_MOUSEMOVE));
    return 0;
}

// Moves the outer rect by the gap between the wanted client size and the actual one, keeping its
// top-left corner. Example: wanting 800x600 with a 790x590 client grows the window by 10 on each
// side.
int FitWindowToClient() {
    EngineRuntimeState& run = Run();
    const CoreStateRecord& core = GetCoreState();
    if (!OwnWindow()) return 0;
    int sw, sh;
    ScreenSize(&sw, &sh);
    const double scale = GetWindowScale();
    const int wantedW = static_cast<int>(sw * scale);
    const int wantedH = static_cast<int>(sh * scale) + GetToolBarHeight();
    plat::RECT client{}, outer{};
    plat::GetClientRect(core.window, &client);
    plat::GetWindowRect(core.window, &outer);
    const int dw = wantedW - client.right;
    const int dh = wantedH - client.bottom;
    if (dw != 0 || dh != 0) {
        plat::MoveWindow(core.window, outer.left, outer.top, outer.right - outer.left + dw,
                         outer.bottom - outer.top + dh, plat::TRUE);
    }
    // The first fit in windowed mode also applies the window style, once.
    if (core.windowMode == 1 && !run.styleApplied) {
        run.styleApplied = 1;
        ApplyWindowStyle();
    }
    return 0;
}

int HandleWindowMoved(plat::LPARAM lParam) {
    CoreStateRecord& core = GetCoreState();
    if (!OwnWindow()) return 0;
    plat::RECT client{};
    if (!plat::GetClientRect(core.window, &client)) return 0;
    // The lParam of WM_MOVE carries the client origin in screen coordinates, read as signed values
    // so positions left of or above the desktop stay negative.
    core.clientLeft = plat::GET_X_LPARAM(lParam);
    core.clientTop = plat::GET_Y_LPARAM(lParam);
    core.clientRight = core.clientLeft + client.right;
    core.clientBottom = core.clientTop + client.bottom;
    // For draw target -4 the window's screen rect is updated with mask drawing switched off, and
    // then the earlier mask state is restored.
    if (GetDrawTarget() == -4) {
        const Rect rect{core.clientLeft, core.clientTop, core.clientRight, core.clientBottom};
        const int mask = IsMaskInUse();
        SetMaskDrawEnabled(0);
        SetWindowClientScreenRect(&rect);
        SetMaskDrawEnabled(mask);
    }
    // Re-applies the current clip rect so that it is worked out again for the new client position.
    Rect clip{};
    GetDrawClipRect(&clip);
    ApplyDrawClipRect(clip.left, clip.top, clip.right, clip.bottom);
    return 0;
}

// Attaches this window's thread input to the foreground thread and sets the foreground-lock
// timeout to zero around SetForegroundWindow, then restores the timeout and detaches. The value
// returned comes from the detach call or from the topmost SetWindowPos, not from
// SetForegroundWindow. The topmost step acts on the engine window, not on the argument.
int ForceForegroundWindow(plat::HWND window, int topmost) {
    const plat::DWORD mine = plat::GetWindowThreadProcessId(window, nullptr);
    const plat::DWORD foreground =
        plat::GetWindowThreadProcessId(plat::GetForegroundWindow(), nullptr);
    plat::AttachThreadInput(mine, foreground, plat::TRUE);
    plat::DWORD oldTimeout = 0;
    plat::SystemParametersInfoA(plat::SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &oldTimeout, 0);
    plat::SystemParametersInfoA(plat::SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    int result = plat::SetForegroundWindow(window);
    plat::SystemParametersInfoA(plat::SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(oldTimeout)), 0);
    result = plat::AttachThreadInput(mine, foreground, plat::FALSE);
    if (topmost == 1) {
        result = plat::SetWindowPos(GetCoreState().window, plat::HWND_TOPMOST(), 0, 0, 0, 0,
                                    plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
    }
    return result;
}

int SetWindowTitleBody(const char* text) {
    EngineSettings& set = Settings();
    // A null title becomes empty. snprintf cuts the stored copy to the size of the buffer and
    // keeps it terminated.
    if (text == nullptr) text = "";
    if (GetCoreState().window != nullptr) plat::SetWindowTextA(GetCoreState().window, text);
    std::snprintf(set.title, sizeof set.title, "%s", text);
    return 0;
}

int SetRunWhenInactiveBody(int flag) {
    Settings().runWhenInactive = flag;
    return 0;
}

// An id of 0, or an icon that fails to load, gives the system's default application icon.
plat::HICON LoadWindowIcon(int iconId) {
    if (iconId != 0) {
        plat::HICON icon = plat::LoadIconA(Run().instance, plat::MAKEINTRESOURCEA(iconId));
        if (icon != nullptr) return icon;
        // A file that is there and cannot be used leaves the window with the default icon.
        AppendLogFormat("アイコンファイルが使えません：%s\n"_sjis, plat::IconLoadError().c_str());
    }
    return plat::LoadIconA(nullptr, plat::MAKEINTRESOURCEA(plat::IDI_APPLICATION));
}

// The id is stored even before a window exists. The icon is set on the window class, so every
// window of that class gets it.
int SetWindowIconBody(int iconId) {
    Settings().iconId = iconId;
    if (GetCoreState().window != nullptr) {
        plat::HICON icon = LoadWindowIcon(iconId);
        plat::SetClassLongPtrA(GetCoreState().window, plat::GCLP_HICON,
                               reinterpret_cast<plat::LONG_PTR>(icon));
    }
    return 0;
}

int SetWindowScaleBody(double scale) {
    CoreStateRecord& core = GetCoreState();
    if (scale == core.windowScale) return 0;
    // A scale of zero or less becomes 1.0. Only windowed mode is resized at once.
    core.windowScale = scale > 0.0 ? scale : 1.0;
    if (core.windowMode == 1) ApplyWindowStyle();
    return 0;
}

// The requested flag is always stored. A menu that is shown keeps the cursor visible if the menu
// is always shown, the mode is windowed, or the cursor is in the menu band.
int SetMouseVisibleBody(int flag) {
    EngineSettings& set = Settings();
    EngineRuntimeState& run = Run();
    const CoreStateRecord& core = GetCoreState();
    run.mouseVisibleSetting = flag;
    bool show = flag == 1;
    if (!show && core.menuInUse && IsMenuShown() &&
        (set.menuAlwaysShown || core.windowMode == 1 || g_mouseInMenuBand))
        show = true;
    // ShowCursor is called only on a change. The loops drive the display counter just to the
    // visible or hidden threshold, whatever it was before.
    if ((show ? 1 : 0) != run.mouseShown) {
        if (show) {
            while (plat::ShowCursor(plat::TRUE) < 0) {
            }
        } else {
            while (plat::ShowCursor(plat::FALSE) >= 0) {
            }
        }
        if (core.window != nullptr)
            plat::PostMessageA(core.window, plat::WM_SETCURSOR, 0,
                               plat::MAKELPARAM(plat::HTCLIENT, plat::WM_MOUSEMOVE));
        run.mouseShown = show ? 1 : 0;
    }
    return 0;
}

int GetMousePositionBody(int* x, int* y) {
    const CoreStateRecord& core = GetCoreState();
    plat::POINT p{0, 0};
    plat::GetCursorPos(&p);
    int px = p.x, py = p.y;
    if (core.windowMode == 1) {
        const double scale = GetWindowScale();
        // Maps screen pixels into screen-buffer pixels. Example: with the client at (100,50), no
        // tool bar, a scale of 2 and the cursor at (300,250), the result is (100,100). Full-screen
        // mode returns the raw cursor position.
        px = static_cast<int>((p.x - core.clientLeft) / scale);
        py = static_cast<int>((p.y - core.clientTop - GetToolBarHeight()) / scale);
    }
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    return 0;
}

int SetMousePositionBody(int x, int y) {
    const CoreStateRecord& core = GetCoreState();
    int sw, sh;
    ScreenSize(&sw, &sh);
    // The clamp is inclusive, so x may equal sw and y may equal sh.
    x = x < 0 ? 0 : (x > sw ? sw : x);
    y = y < 0 ? 0 : (y > sh ? sh : y);
    if (core.windowMode == 1) {
        // Screen pixels are scaled into the client area, as GetMousePosition divides them back.
        const double scale = GetWindowScale();
        x = core.clientLeft + static_cast<int>(x * scale);
        y = core.clientTop + GetToolBarHeight() + static_cast<int>(y * scale);
    }
    plat::SetCursorPos(x, y);
    return 0;
}

plat::HWND GetEngineWindowBody() {
    return GetCoreState().window;
}

int IsWindowedMode() {
    return GetCoreState().windowMode;
}

// Saves runWhenInactive, the draw target, the filter and the vsync flag, and forces its own values
// while drawing. It also copies the back buffer into a temporary graph and draws that graph back
// after the blit, so the frame in progress survives. Everything saved is restored at the end.
int PaintInactiveBackground(plat::HDC) {
    EngineSettings& set = Settings();
    if (set.backgroundPicture == 0) return -1;
    if (Run().ending == 1) return 0;
    const int keptRunWhenInactive = set.runWhenInactive;
    set.runWhenInactive = 1;
    const int target = GetDrawTarget();
    const int filter = GetDrawFilterMode();
    const int vsync = GetVsyncWaitFlag();
    SetDrawTargetAndArea(-2);
    StoreDrawFilterMode(1);
    StoreVsyncWaitFlag(0);
    int sw, sh;
    ScreenSize(&sw, &sh);
    const int kept = CreateBlankGraphDefault(sw, sh);
    CopyDrawScreenToGraph(0, 0, sw, sh, kept, 0);
    int pw = 0, ph = 0;
    QueryGraphExtent(set.backgroundPicture, &pw, &ph);
    // The picture is drawn 1:1 when it matches the screen size; otherwise it is stretched to fill
    // the screen.
    if (pw == sw && ph == sh)
        DrawGraphAt(0, 0, set.backgroundPicture, 0);
    else
        DrawGraphStretched(0, 0, sw, sh, set.backgroundPicture, 0);
    BlitBackBufferToWindow();
    DrawGraphAt(0, 0, kept, 0);
    ReleaseGraph(kept, 0);
    SetDrawTargetAndArea(target);
    StoreDrawFilterMode(filter);
    StoreVsyncWaitFlag(vsync);
    set.runWhenInactive = keptRunWhenInactive;
    return 0;
}

// Runs only in full-screen mode. It updates the menu-band flag from the cursor's y position, then
// re-applies the GDI surface mode, the requested cursor visibility and the menu state.
int UpdateMenuAutoShow() {
    if (GetCoreState().windowMode == 1) return 0;
    plat::POINT p{0, 0};
    plat::GetCursorPos(&p);
    g_mouseInMenuBand = p.y < kMenuAutoShowBand;
    SetGdiSurfaceMode(GetGdiSurfaceModeFlag());
    SetMouseVisibleBody(Run().mouseVisibleSetting);
    SetMenuShown(IsMenuShown());
    return 0;
}

}  // namespace tessra
