// Window classes, windows, their rectangles and styles, painting, cursor and icons.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/codepage.h"
#include "platform/win/internal.h"
#include "platform/win/testing.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"
#include "platform/win/x11_window.h"

namespace plat {
namespace {

// One registered class. `windows` counts the live windows made from it: CreateWindowExA adds one
// and DestroyWindow takes one away. UnregisterClassA refuses while it is above zero, so a window's
// class record stays present for as long as the window does.
struct ClassRecord {
    ATOM atom;
    std::string name;  // as registered
    UINT style;
    WNDPROC procedure;
    HINSTANCE instance;
    HICON icon;
    HCURSOR cursor;
    int windows = 0;
};

// Per-window state, kept in Tables::windows under the handle's value. `style` never holds
// WS_VISIBLE. Visibility lives only in `visible`, and GetWindowLongPtrA merges it back into the
// style word it reports.
struct WindowRecord {
    std::string classKey;
    WNDPROC procedure = nullptr;
    // Id of the thread that created the window. Only that thread may destroy it or have WM_PAINT
    // sent by UpdateWindow. TellGeometry calls the procedure directly only on this thread and
    // posts to it from any other.
    DWORD owner = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};        // outer, screen coordinates
    std::string title;  // Shift-JIS
    bool visible = false;
    bool needsPaint = false;
    // Set by DestroyWindow before WM_DESTROY is sent. A second destroy then fails, and
    // TellGeometry, WindowNeedingPaint and ListWindows skip the window while its procedure still
    // runs.
    bool destroying = false;
    // Set by SyncSdl and SetWindowTextA when called off the video thread. SyncDirtyWindows finds
    // it set, and SyncSdl clears it there.
    bool sdlDirty = false;  // SDL has yet to follow the layer's state
    // The client origin and size last told to the procedure.
    POINT toldOrigin{INT32_MIN, INT32_MIN};
    // ClientOf never yields a negative width or height, so the -1 start makes the first
    // TellGeometry after creation always send WM_SIZE.
    int toldWidth = -1;
    int toldHeight = -1;
    SDL_Window* sdl = nullptr;
    // SDL's own id for `sdl`. It is 0 until an SDL window exists, and WindowFromSdlId maps SDL
    // events back to a handle through it.
    uint32_t sdlId = 0;
    // Creation order, taken from Tables::nextOrder. ListWindows sorts by it, and DestroyWindow
    // makes the window with the highest value active.
    uint64_t order = 0;
};

// Window and class tables; procedures are never called while this lock is held.
struct Tables {
    // Guards every field below. Functions copy what they need while holding it and release it
    // before calling a window procedure. They also release it before ApplyIcon, which takes it
    // again.
    std::mutex mutex;
    // Keys come from LowerAscii, so names differing only in ASCII case are the same class.
    // Registering "MyWnd" and then "mywnd" fails the second time.
    std::map<std::string, ClassRecord> classes;  // by lower-case name
    std::map<uintptr_t, WindowRecord> windows;
    // Window handle values start here and step by 0x10 in CreateWindowExA. Their low four bits
    // therefore stay zero, which leaves room for DcOfWindow's tag.
    uintptr_t nextWindow = 0x10000;
    uint64_t nextOrder = 1;
    // Atoms increase by one for each successful registration and are not reused after
    // UnregisterClassA.
    ATOM nextAtom = 0xC000;
    // Handle of the active window, or null when there is none.
    HWND active = nullptr;
    // Armed by testing::FailClassRegistrations and FailWindowCreations. Each call that fails for
    // this reason consumes one.
    int failRegistrations = 0;
    int failCreations = 0;
    // Icons: handle -> SDL surface; the default icon is made on first use.
    std::map<uintptr_t, SDL_Surface*> icons;
    // Icon handles step by 0x10 from this value in AddIcon and are never reused.
    uintptr_t nextIcon = 0x20000;
    HICON defaultIcon = nullptr;
    std::string iconError;  // why the last icon file was not used
};
// The tables are allocated once and never deleted. They are not torn down at program exit, so
// calls made late in shutdown still reach them.
Tables& T() {
    static Tables* tables = new Tables;
    return *tables;
}

// Placeholder handles that are no window of ours.
const uintptr_t kDesktopWindow = 0x10;
// No window handle can equal either value, since window handles start at 0x10000. IsWindow is
// therefore FALSE for both.
const uintptr_t kForeignWindow = 0x20;
// The only cursor handle LoadCursorA returns, and the cursor in force at start.
const uintptr_t kArrowCursor = 0x7F00;

// Cursor state.
std::mutex g_cursorMutex;
// ShowCursor's display count. The cursor shows while the count is 0 or more and a cursor is set.
// From 0, two ShowCursor(FALSE) calls leave -2, and it takes two ShowCursor(TRUE) calls to show it
// again.
int g_cursorCount = 0;
HCURSOR g_cursor = reinterpret_cast<HCURSOR>(kArrowCursor);
// Screen position last set by SetCursorPos or reported through NoteCursorPos.
POINT g_cursorPos{0, 0};
// Set by every cursor change so that ApplyCursorState does SDL work only after a change. It starts
// true so that the first apply pushes the state.
bool g_cursorDirty = true;

// Window handles are table keys by value.
uintptr_t Key(HWND window) {
    return reinterpret_cast<uintptr_t>(window);
}

// The caller must hold T().mutex. The pointer is good only while the lock is held, since
// DestroyWindow erases records.
WindowRecord* Find(HWND window) {
    auto it = T().windows.find(Key(window));
    return it == T().windows.end() ? nullptr : &it->second;
}

// A popup with no caption bit set counts as full screen. A popup with any caption bit is windowed,
// and so is any non-popup.
bool IsFullScreenStyle(DWORD style) {
    return (style & WS_POPUP) != 0 && (style & WS_CAPTION) == 0;
}

// The frame between the outer and the client rectangle for a style.
RECT FrameInsets(DWORD style, DWORD exStyle, bool menu) {
    RECT r{0, 0, 0, 0};
    int border = 0;
    // The border is set by the strongest frame bit, then widened by edge styles. A thick frame
    // with a full caption and WS_EX_CLIENTEDGE gives 4+2 = 6 on every side, and the top gets 19
    // more for 25.
    if (style & WS_THICKFRAME) {
        border = 4;
    } else if ((style & WS_DLGFRAME) || (style & WS_CAPTION) == WS_CAPTION) {
        border = 3;
    } else if (style & WS_BORDER) {
        border = 1;
    }
    if (exStyle & WS_EX_CLIENTEDGE) border += 2;
    if (exStyle & WS_EX_STATICEDGE) border += 1;
    r.left = r.top = r.right = r.bottom = border;
    // A title bar needs every caption bit. A style with only WS_BORDER gets a 1-pixel border and
    // no title height.
    if ((style & WS_CAPTION) == WS_CAPTION) r.top += 19;
    // ClientOf always passes false, so a window's client rectangle never reserves menu height.
    // Only CreateWindowExA's default size and AdjustWindowRectEx count the menu.
    if (menu) r.top += 19;
    return r;
}

// The outer rectangle minus the frame insets. An outer {0,0,5,5} with 4-pixel insets gives left 4
// and right 1; right is then raised to 4, for a width of 0 rather than a negative one.
RECT ClientOf(const WindowRecord& w) {
    RECT in = FrameInsets(w.style, w.exStyle, false);
    RECT c{w.rect.left + in.left, w.rect.top + in.top, w.rect.right - in.right,
           w.rect.bottom - in.bottom};
    // The clamp keeps every client size derived here at zero or above.
    if (c.right < c.left) c.right = c.left;
    if (c.bottom < c.top) c.bottom = c.top;
    return c;
}

// SDL window calls are made only when this is true. Other threads mark state, and the video
// thread's pump carries it to SDL later.
bool OnVideoThread() {
    return detail::VideoStarted() && GetCurrentThreadId() == detail::VideoThreadId();
}

// Makes the SDL window follow the layer's state; on the main thread at once, else at its next
// pump.
void SyncSdl(HWND window) {
    // A snapshot is taken under the lock and the SDL calls are made after it is released, so SDL
    // never runs with the table lock held.
    SDL_Window* sdl;
    DWORD style;
    DWORD exStyle;
    RECT client;
    bool visible;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        // With no record, or no SDL window (video not started or SDL_CreateWindow failed), there
        // is nothing to follow.
        if (w == nullptr || w->sdl == nullptr) return;
        // Off the video thread the window is only marked. SyncDirtyWindows calls back in from the
        // video thread, and this branch is then not taken.
        if (!OnVideoThread()) {
            w->sdlDirty = true;
            return;
        }
        w->sdlDirty = false;
        sdl = w->sdl;
        style = w->style;
        exStyle = w->exStyle;
        client = ClientOf(*w);
        visible = w->visible;
    }
    // Full screen is switched first, because SetSdlFullScreen places the window itself. Border,
    // size and position are applied only while windowed.
    bool full = IsFullScreenStyle(style);
    Uint32 flags = SDL_GetWindowFlags(sdl);
    bool isFull = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (full != isFull) detail::SetSdlFullScreen(window, sdl, full);
    if (!full) {
        SDL_SetWindowBordered(sdl, (style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
        // SDL is given at least 1 pixel each way, because ClientOf can report a width or height of
        // 0.
        int w = std::max(1, static_cast<int>(client.right - client.left));
        int h = std::max(1, static_cast<int>(client.bottom - client.top));
        int cw, ch, cx, cy;
        SDL_GetWindowSize(sdl, &cw, &ch);
        // Each setting is read back and changed only when it differs, so a sync with nothing new
        // makes no size or move request.
        if (cw != w || ch != h) SDL_SetWindowSize(sdl, w, h);
        SDL_GetWindowPosition(sdl, &cx, &cy);
        if (cx != client.left || cy != client.top)
            SDL_SetWindowPosition(sdl, client.left, client.top);
    }
    // The topmost state follows WS_EX_TOPMOST on every sync, whether full screen or not.
    SDL_SetWindowAlwaysOnTop(sdl, (exStyle & WS_EX_TOPMOST) ? SDL_TRUE : SDL_FALSE);
    // The flags are read again here because the full-screen switch above may have changed them.
    bool shown = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
    if (visible && !shown) SDL_ShowWindow(sdl);
    if (!visible && shown) SDL_HideWindow(sdl);
}

// Sends WM_MOVE and WM_SIZE for what changed since last told (posted from other threads).
void TellGeometry(HWND window) {
    // Copies of the geometry and destination, filled under the lock and used after it is released.
    RECT client;
    DWORD owner;
    WNDPROC procedure;
    bool moved = false;
    bool sized = false;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        // A missing window, or one in DestroyWindow, gets no WM_SIZE or WM_MOVE.
        if (w == nullptr || w->destroying) return;
        client = ClientOf(*w);
        owner = w->owner;
        procedure = w->procedure;
        int width = client.right - client.left;
        int height = client.bottom - client.top;
        // The told values are compared and updated under the same lock, so two calls racing on one
        // change send it once.
        if (width != w->toldWidth || height != w->toldHeight) {
            sized = true;
            w->toldWidth = width;
            w->toldHeight = height;
        }
        if (client.left != w->toldOrigin.x || client.top != w->toldOrigin.y) {
            moved = true;
            w->toldOrigin = POINT{client.left, client.top};
        }
    }
    // MAKELPARAM puts the first value in the low word. A 640 by 480 client sends 640 low and 480
    // high, and an origin of (32,55) sends 32 low and 55 high.
    LPARAM size = MAKELPARAM(client.right - client.left, client.bottom - client.top);
    LPARAM origin = MAKELPARAM(client.left, client.top);
    // On the owner thread the procedure is called directly, WM_SIZE before WM_MOVE. Anywhere else
    // both are posted to the owner's queue, so the procedure runs on its own thread.
    if (owner == GetCurrentThreadId() && procedure != nullptr) {
        if (sized) procedure(window, WM_SIZE, SIZE_RESTORED, size);
        if (moved) procedure(window, WM_MOVE, 0, origin);
    } else {
        if (sized) detail::PostToThread(owner, window, WM_SIZE, SIZE_RESTORED, size);
        if (moved) detail::PostToThread(owner, window, WM_MOVE, 0, origin);
    }
}

// Returns null if SDL cannot make the surface.
SDL_Surface* MakeDefaultIconSurface() {
    // A plain framed square: something recognisable in a task bar.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s == nullptr) return nullptr;
    // The whole 32 by 32 surface takes one colour. A 24 by 24 square at (4,4) then takes another,
    // leaving a 4-pixel frame.
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 0x20, 0x30, 0x60, 0xFF));
    SDL_Rect inner{4, 4, 24, 24};
    SDL_FillRect(s, &inner, SDL_MapRGBA(s->format, 0xE0, 0xB0, 0x40, 0xFF));
    return s;
}

// The caller holds T().mutex. The table keeps the surface pointer for the handle, and handles step
// by 0x10 without reuse.
HICON AddIcon(SDL_Surface* surface) {
    uintptr_t value = T().nextIcon;
    T().nextIcon += 0x10;
    T().icons[value] = surface;
    return reinterpret_cast<HICON>(value);
}

// The caller holds T().mutex. The default icon is made on the first call, and every later call
// returns the same handle.
HICON DefaultIconLocked() {
    if (T().defaultIcon == nullptr) T().defaultIcon = AddIcon(MakeDefaultIconSurface());
    return T().defaultIcon;
}

// Takes T().mutex itself, so the caller must not hold it. An unknown or null handle leaves the SDL
// window's icon as it was.
void ApplyIcon(SDL_Window* sdl, HICON icon) {
    if (sdl == nullptr || icon == nullptr) return;
    SDL_Surface* surface = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().icons.find(reinterpret_cast<uintptr_t>(icon));
        if (it != T().icons.end()) surface = it->second;
    }
    if (surface != nullptr) SDL_SetWindowIcon(sdl, surface);
}

// Atomic, so DestroyWindow can read the listener without a lock while SetWindowGoneListener swaps
// it from another thread.
std::atomic<detail::WindowGoneListener> g_windowGoneListener{nullptr};

}  // namespace

// --- Classes -----------------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA* c) {
    // Null input, an integer-resource class name and a missing procedure all fail before any lock
    // is taken. Every registered class therefore has a procedure.
    if (c == nullptr || c->lpszClassName == nullptr || IS_INTRESOURCE(c->lpszClassName) ||
        c->lpfnWndProc == nullptr) {
        return 0;
    }
    // The key is built outside the lock. Only the key decides duplicates, while the name is stored
    // as given.
    std::string key = detail::LowerAscii(c->lpszClassName);
    std::lock_guard<std::mutex> lock(T().mutex);
    // An armed failure is consumed before the name checks, so even a registration that would fail
    // as a duplicate uses one up.
    if (T().failRegistrations > 0) {
        --T().failRegistrations;
        return 0;
    }
    // A duplicate in ASCII case, or a name that lowers to nothing, fails with 0.
    if (key.empty() || T().classes.count(key) != 0) return 0;
    ClassRecord record;
    // The atom is taken only after every check has passed, so failed registrations consume no
    // atom.
    record.atom = T().nextAtom++;
    record.name = c->lpszClassName;
    record.style = c->style;
    record.procedure = c->lpfnWndProc;
    record.instance = c->hInstance;
    record.icon = c->hIcon;
    record.cursor = c->hCursor;
    T().classes.emplace(key, record);
    return record.atom;
}

// Fails for an unknown class, or while any window of the class exists.
BOOL UnregisterClassA(const char* className, HINSTANCE) {
    if (className == nullptr || IS_INTRESOURCE(className)) return FALSE;
    std::string key = detail::LowerAscii(className);
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().classes.find(key);
        // A live window keeps its class registered, so its record's classKey always finds a class.
        if (it == T().classes.end() || it->second.windows > 0) return FALSE;
        T().classes.erase(it);
    }
    // The instance lock is released by the name as given, after the table lock is dropped.
    detail::ReleaseInstanceLock(className);
    return TRUE;
}

// Only GCLP_HICON and GCLP_HCURSOR are handled. Every other index, an unknown window and a
// previous value of null all return 0. For icons, the SDL windows of every window of the class are
// collected here and changed after the lock is released.
uintptr_t SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
    uintptr_t old = 0;
    std::vector<SDL_Window*> sdlWindows;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return 0;
        auto it = T().classes.find(w->classKey);
        if (it == T().classes.end()) return 0;
        // Off the video thread only the class record changes, and windows created later take the
        // new icon from it.
        if (index == GCLP_HICON) {
            old = reinterpret_cast<uintptr_t>(it->second.icon);
            it->second.icon = reinterpret_cast<HICON>(value);
            for (auto& [handle, record] : T().windows) {
                if (record.classKey == w->classKey && record.sdl != nullptr) {
                    sdlWindows.push_back(record.sdl);
                }
            }
        } else if (index == GCLP_HCURSOR) {
            old = reinterpret_cast<uintptr_t>(it->second.cursor);
            it->second.cursor = reinterpret_cast<HCURSOR>(value);
        } else {
            return 0;
        }
    }
    // ApplyIcon takes T().mutex, so it must run here, after the scoped lock above has ended.
    if (index == GCLP_HICON && OnVideoThread()) {
        for (SDL_Window* sdl : sdlWindows) ApplyIcon(sdl, reinterpret_cast<HICON>(value));
    }
    return old;
}

// --- Windows -----------------------------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    // A null or integer-resource class name fails before any state changes.
    if (className == nullptr || IS_INTRESOURCE(className)) return nullptr;
    std::string key = detail::LowerAscii(className);
    DWORD self = GetCurrentThreadId();
    // Video is started before the lock is taken. Its result decides whether an SDL window is made
    // for this window.
    bool video = detail::EnsureVideo();
    HWND handle;
    WNDPROC procedure;
    HICON icon;
    RECT rect;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        // An armed failure is consumed before the class is looked up, so it fails even a creation
        // with a known class.
        if (T().failCreations > 0) {
            --T().failCreations;
            return nullptr;
        }
        auto it = T().classes.find(key);
        if (it == T().classes.end()) return nullptr;
        // Only x is tested. A default x puts the window at (32,32) whatever y was.
        if (x == CW_USEDEFAULT) x = y = 32;
        // Only width is tested. A default width gives a 640 by 480 client plus the style's frame,
        // menu included, and height is ignored. A thick frame with a caption and no menu gives 648
        // by 507.
        if (width == CW_USEDEFAULT) {
            RECT in = FrameInsets(style, exStyle, menu != nullptr);
            width = 640 + in.left + in.right;
            height = 480 + in.top + in.bottom;
        }
        WindowRecord w;
        w.classKey = key;
        w.procedure = it->second.procedure;
        w.owner = self;
        // The window starts hidden. WS_VISIBLE is acted on only after WM_CREATE, through
        // ShowWindow.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        // Negative sizes become 0 so that right is never left of left.
        w.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        w.title = title != nullptr ? title : "";
        w.order = T().nextOrder++;
        handle = reinterpret_cast<HWND>(T().nextWindow);
        T().nextWindow += 0x10;
        ++it->second.windows;
        procedure = w.procedure;
        icon = it->second.icon;
        rect = w.rect;
        T().windows.emplace(Key(handle), std::move(w));
        // The first window made while none is active becomes active.
        if (T().active == nullptr) T().active = handle;
    }
    // Taken once for each window created, outside the table lock, by the name as given.
    detail::AcquireInstanceLock(className);
    if (video) {
        // Passing no menu matches ClientOf, so the SDL window covers exactly the client rectangle
        // the procedure is told of.
        RECT in = FrameInsets(style, exStyle, false);
        int cw = std::max(1, static_cast<int>(rect.right - rect.left - in.left - in.right));
        int ch = std::max(1, static_cast<int>(rect.bottom - rect.top - in.top - in.bottom));
        std::string utf8 = SjisToUtf8(title != nullptr ? title : "");
        // Created hidden. SyncSdl shows it later if the window is visible. `sdlDirty` is set so
        // that a pump also syncs it if this thread is not the video thread.
        SDL_Window* sdl = SDL_CreateWindow(utf8.c_str(), rect.left + in.left, rect.top + in.top, cw,
                                           ch, SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
        if (sdl != nullptr) {
            ApplyIcon(sdl, icon);
            std::lock_guard<std::mutex> lock(T().mutex);
            // Only this thread owns the window and may destroy it, and it has not returned yet, so
            // the record is still present.
            WindowRecord* w = Find(handle);
            w->sdl = sdl;
            w->sdlId = SDL_GetWindowID(sdl);
            w->sdlDirty = true;
        }
    }
    // Takes x, y, width and height after the CW_USEDEFAULT replacements above, not the caller's
    // originals.
    CREATESTRUCTA create{
        param, instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        title, className, exStyle};
    // -1 from WM_CREATE destroys the window, which sends WM_DESTROY, and creation returns null.
    if (procedure(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The procedure may have destroyed the window itself during WM_CREATE.
    if (!IsWindow(handle)) return nullptr;
    // The told sizes start at -1, so this always sends WM_SIZE. The caller owns the window, so it
    // is sent directly.
    TellGeometry(handle);
    // Showing follows WM_CREATE and the first WM_SIZE, so the procedure knows its size before it
    // is visible.
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    // Brings border, size, position, topmost state and visibility to the SDL window. On the video
    // thread this also clears the dirty mark set at creation.
    SyncSdl(handle);
    return handle;
}

// Runs in two steps. The record is marked and WM_DESTROY is sent without the lock; the record is
// then removed and SDL is cleaned up.
BOOL DestroyWindow(HWND window) {
    WNDPROC procedure;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        // Only the owner may destroy a window, once.
        if (w == nullptr || w->destroying || w->owner != GetCurrentThreadId()) return FALSE;
        // Marked before WM_DESTROY. IsWindow stays TRUE inside the procedure, but a nested
        // DestroyWindow returns FALSE.
        w->destroying = true;
        procedure = w->procedure;
    }
    if (procedure != nullptr) procedure(window, WM_DESTROY, 0, 0);
    WindowRecord record;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto it = T().windows.find(Key(window));
        if (it == T().windows.end()) return FALSE;
        record = std::move(it->second);
        T().windows.erase(it);
        auto c = T().classes.find(record.classKey);
        if (c != T().classes.end()) --c->second.windows;
        // When the active window goes, the remaining window with the highest creation order
        // becomes active. It becomes null when none remain.
        if (T().active == window) {
            T().active = nullptr;
            uint64_t best = 0;
            for (auto& [handle, other] : T().windows) {
                if (other.order > best) {
                    best = other.order;
                    T().active = reinterpret_cast<HWND>(handle);
                }
            }
        }
    }
    // The listener runs after the table lock is released and before the SDL window is destroyed.
    // The handle is already unknown to IsWindow by then.
    if (const detail::WindowGoneListener listener = g_windowGoneListener.load()) listener(window);
    if (record.sdl != nullptr) SDL_DestroyWindow(record.sdl);
    // Messages still queued for the handle in its owner's queue are dropped, so none arrive after
    // destruction.
    detail::DropWindowMessages(record.owner, window);
    return TRUE;
}

// TRUE during WM_DESTROY, since the record is removed only after that message returns.
BOOL IsWindow(HWND window) {
    std::lock_guard<std::mutex> lock(T().mutex);
    return Find(window) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    return (w != nullptr && w->visible) ? TRUE : FALSE;
}

// Returns whether the window was visible before the call.
BOOL ShowWindow(HWND window, int command) {
    bool was;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return FALSE;
        was = w->visible;
        // Every command other than SW_HIDE makes the window visible, minimizing included. Going
        // from hidden to visible asks for a paint.
        w->visible = command != SW_HIDE;
        if (w->visible && !was) w->needsPaint = true;
    }
    SyncSdl(window);
    // Minimizing also reaches SDL, but only on the video thread.
    if ((command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) && OnVideoThread()) {
        SDL_Window* sdl = GetSdlWindow(window);
        if (sdl != nullptr) SDL_MinimizeWindow(sdl);
    }
    return was ? TRUE : FALSE;
}

// Always TRUE for a known window, even when nothing is painted.
BOOL UpdateWindow(HWND window) {
    WNDPROC procedure = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return FALSE;
        // WM_PAINT is sent only if the window needs painting, is visible and is owned by the
        // calling thread. From any other thread the call paints nothing.
        if (w->needsPaint && w->visible && w->owner == GetCurrentThreadId()) {
            procedure = w->procedure;
        }
    }
    if (procedure != nullptr) {
        procedure(window, WM_PAINT, 0, 0);
        // Cleared after WM_PAINT, so the flag ends false even if the procedure did not call
        // BeginPaint.
        detail::SetNeedsPaint(window, false);
    }
    return TRUE;
}

// The rectangle and erase flag are ignored, and the whole window is marked. WM_PAINT comes later
// through UpdateWindow or WindowNeedingPaint.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return FALSE;
    w->needsPaint = true;
    return TRUE;
}

// Succeeds for any known window, but the SDL window is raised only on the video thread.
BOOL BringWindowToTop(HWND window) {
    SDL_Window* sdl = nullptr;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return FALSE;
        // The SDL pointer is read only on the video thread. From other threads it stays null, and
        // nothing is raised.
        if (OnVideoThread()) sdl = w->sdl;
    }
    if (sdl != nullptr) SDL_RaiseWindow(sdl);
    return TRUE;
}

// Foreground and active are the same thing here, as GetForegroundWindow below returns the active
// window.
BOOL SetForegroundWindow(HWND window) {
    if (!BringWindowToTop(window)) return FALSE;
    SetActiveWindow(window);
    return TRUE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

// An unknown handle leaves the active window unchanged and returns null.
HWND SetActiveWindow(HWND window) {
    std::lock_guard<std::mutex> lock(T().mutex);
    if (Find(window) == nullptr) return nullptr;
    HWND old = T().active;
    T().active = window;
    return old;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().active;
}

// A null or integer class matches any class, and a null title matches any title. The result is the
// first match in the table's order.
HWND FindWindowA(const char* className, const char* title) {
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        std::string key = className != nullptr && !IS_INTRESOURCE(className)
                              ? detail::LowerAscii(className)
                              : std::string();
        // Handles only increase, so the table's order is creation order and the oldest match wins.
        for (auto& [handle, w] : T().windows) {
            if (!key.empty() && w.classKey != key) continue;
            if (title != nullptr && w.title != title) continue;
            return reinterpret_cast<HWND>(handle);
        }
    }
    // The fallback applies only to a search by class name alone, when another process holds that
    // class's instance lock. It returns a handle that is no window here.
    if (className != nullptr && !IS_INTRESOURCE(className) && title == nullptr &&
        detail::InstanceHeldElsewhere(className)) {
        return reinterpret_cast<HWND>(kForeignWindow);
    }
    return nullptr;
}

// Every window belongs to this process, so the process id is always the current one.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return 0;
    if (processId != nullptr) *processId = GetCurrentProcessId();
    return w->owner;
}

// Succeeds without doing anything.
BOOL AttachThreadInput(DWORD, DWORD, BOOL) {
    return TRUE;
}

// The title is stored in Shift-JIS as given and converted to UTF-8 only for SDL. Off the video
// thread, SyncDirtyWindows sets the SDL title later.
BOOL SetWindowTextA(HWND window, const char* text) {
    SDL_Window* sdl = nullptr;
    std::string copy = text != nullptr ? text : "";
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return FALSE;
        w->title = copy;
        if (OnVideoThread()) {
            sdl = w->sdl;
        } else {
            w->sdlDirty = true;
        }
    }
    if (sdl != nullptr) SDL_SetWindowTitle(sdl, SjisToUtf8(copy).c_str());
    return TRUE;
}

// Copies at most maxCount-1 bytes and always terminates the text. A title "ABCDE" with maxCount 4
// gives "ABC" and returns 3.
int GetWindowTextA(HWND window, char* text, int maxCount) {
    if (text == nullptr || maxCount <= 0) return 0;
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) {
        text[0] = '\0';
        return 0;
    }
    // Truncation is counted in bytes.
    size_t n = std::min(w->title.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, w->title.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

// The value is narrowed to LONG, so a procedure pointer read this way is cut to 32 bits.
LONG GetWindowLongA(HWND window, int index) {
    return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    if (index == GWLP_WNDPROC) return 0;  // a pointer does not fit
    return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
}

// Unknown windows and unknown indices give 0.
LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return 0;
    switch (index) {
        case GWL_STYLE:
            // WS_VISIBLE is reported from `visible`, since `style` never stores it.
            return static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE:
            return static_cast<LONG>(w->exStyle);
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(w->procedure);
        default:
            return 0;
    }
}

// Changes only the table. The SDL window takes a new style or exStyle at the next SyncSdl, from
// SetWindowPos or ShowWindow.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return 0;
    LONG_PTR old;
    switch (index) {
        case GWL_STYLE:
            old = static_cast<LONG>(w->style | (w->visible ? WS_VISIBLE : 0));
            // Clearing WS_VISIBLE in the new word does not hide a shown window. Only ShowWindow
            // with SW_HIDE or SWP_HIDEWINDOW does that.
            w->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
            // A style word with WS_VISIBLE makes the window visible, as on the desktop; the
            // SDL window follows at the next placement or show.
            if ((static_cast<DWORD>(value) & WS_VISIBLE) && !w->visible) {
                w->visible = true;
                w->needsPaint = true;
            }
            return old;
        case GWL_EXSTYLE:
            old = static_cast<LONG>(w->exStyle);
            // The previous exStyle is returned as a LONG.
            w->exStyle = static_cast<DWORD>(value);
            return old;
        case GWLP_WNDPROC:
            // A null procedure is refused and returns 0. Combined with RegisterClassA's check,
            // every window always has a procedure.
            if (value == 0) return 0;
            old = reinterpret_cast<LONG_PTR>(w->procedure);
            w->procedure = reinterpret_cast<WNDPROC>(value);
            return old;
        default:
            return 0;
    }
}

// A null procedure gives 0 without a call.
LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// The outer rectangle in screen coordinates, frame included.
BOOL GetWindowRect(HWND window, RECT* rect) {
    if (rect == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return FALSE;
    *rect = w->rect;
    return TRUE;
}

// Reports the client area at origin (0,0), so right and bottom are its width and height.
BOOL GetClientRect(HWND window, RECT* rect) {
    if (rect == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return FALSE;
    // ClientOf has already clamped this, so the width and height are never negative.
    RECT c = ClientOf(*w);
    *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

// Adds the client origin to the point in place. With the client at (36,55), the point (10,10)
// becomes (46,65).
BOOL ClientToScreen(HWND window, POINT* point) {
    if (point == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return FALSE;
    RECT c = ClientOf(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

// Grows the rectangle by the style's frame. {0,0,640,480} with a caption, a thick frame and no
// menu becomes {-4,-23,644,484}.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (rect == nullptr) return FALSE;
    RECT in = FrameInsets(style, exStyle, menu != FALSE);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

// insertAfter matters only as HWND_TOPMOST or HWND_NOTOPMOST. No other stacking order is kept.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return FALSE;
        RECT before = w->rect;
        RECT r = w->rect;
        // A move keeps the current size. Without SWP_NOSIZE the size is then replaced from the new
        // left and top, and negative sizes become 0.
        if (!(flags & SWP_NOMOVE)) {
            LONG wdt = r.right - r.left;
            LONG hgt = r.bottom - r.top;
            r = RECT{x, y, x + wdt, y + hgt};
        }
        // With SWP_NOMOVE and a new size, the window grows or shrinks from its current left and
        // top.
        if (!(flags & SWP_NOSIZE)) {
            r.right = r.left + std::max(0, width);
            r.bottom = r.top + std::max(0, height);
        }
        w->rect = r;
        // Only the topmost bit changes, and SyncSdl carries it to SDL below.
        if (!(flags & SWP_NOZORDER)) {
            if (insertAfter == HWND_TOPMOST()) w->exStyle |= WS_EX_TOPMOST;
            if (insertAfter == HWND_NOTOPMOST()) w->exStyle &= ~WS_EX_TOPMOST;
        }
        if (flags & SWP_SHOWWINDOW) {
            if (!w->visible) w->needsPaint = true;
            w->visible = true;
        }
        // Applied after SWP_SHOWWINDOW, so a call with both flags leaves the window hidden.
        if (flags & SWP_HIDEWINDOW) w->visible = false;
        // A new size or frame asks for painting (the class redraws on resizing); a move or a
        // change of z-order alone does not.
        bool resized = (r.right - r.left) != (before.right - before.left) ||
                       (r.bottom - r.top) != (before.bottom - before.top);
        if (!(flags & SWP_NOREDRAW) && w->visible && (resized || (flags & SWP_FRAMECHANGED))) {
            w->needsPaint = true;
        }
    }
    // Both run after the lock is released. SDL follows first, then the procedure gets WM_SIZE or
    // WM_MOVE for whatever changed.
    SyncSdl(window);
    TellGeometry(window);
    return TRUE;
}

// Z-order is left alone. With repaint FALSE, a resize does not mark the window for painting.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Clears the paint request and always reports the whole client area with fErase FALSE. The
// returned DC comes from DcOfWindow.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    RECT client;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr) return nullptr;
        // Cleared here, so a paint that goes through BeginPaint is not sent again by
        // WindowNeedingPaint.
        w->needsPaint = false;
        RECT c = ClientOf(*w);
        client = RECT{0, 0, c.right - c.left, c.bottom - c.top};
    }
    HDC dc = DcOfWindow(window);
    if (paint != nullptr) {
        paint->hdc = dc;
        paint->fErase = FALSE;
        paint->rcPaint = client;
    }
    return dc;
}

// TRUE only if the window still exists.
BOOL EndPaint(HWND window, const PAINTSTRUCT*) {
    return IsWindow(window);
}

// A DC value is a window handle with 1 in its low four bits. The DC 0x10011 gives the window
// 0x10010.
HWND WindowFromDC(HDC dc) {
    uintptr_t value = reinterpret_cast<uintptr_t>(dc);
    // Any other low value means the DC was not made by DcOfWindow.
    if ((value & 0xF) != 1) return nullptr;
    HWND window = reinterpret_cast<HWND>(value & ~static_cast<uintptr_t>(0xF));
    if (window == reinterpret_cast<HWND>(kDesktopWindow)) return window;
    return IsWindow(window) ? window : nullptr;
}

// A null window gets the desktop's DC. Window handles are multiples of 0x10, so the tag never
// collides with handle bits.
HDC DcOfWindow(HWND window) {
    uintptr_t value = window == nullptr ? kDesktopWindow : Key(window);
    return reinterpret_cast<HDC>(value | 1);
}

// --- Cursor and icons --------------------------------------------------------------------------

int ShowCursor(BOOL show) {
    // Returns the new count. The cursor is shown while the count is 0 or more.
    int count;
    {
        std::lock_guard<std::mutex> lock(g_cursorMutex);
        g_cursorCount += show ? 1 : -1;
        count = g_cursorCount;
        g_cursorDirty = true;
    }
    // SDL is touched only on the video thread. Elsewhere the dirty mark waits for ApplyCursorState
    // there.
    if (OnVideoThread()) detail::ApplyCursorState();
    return count;
}

// A null cursor hides the pointer whatever the display count. The previous cursor is returned.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old;
    {
        std::lock_guard<std::mutex> lock(g_cursorMutex);
        old = g_cursor;
        g_cursor = cursor;
        g_cursorDirty = true;
    }
    if (OnVideoThread()) detail::ApplyCursorState();
    return old;
}

// Every name gives the same arrow handle.
HCURSOR LoadCursorA(HINSTANCE, const char*) {
    return reinterpret_cast<HCURSOR>(kArrowCursor);
}

// The last position set or reported, not a fresh query.
BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) return FALSE;
    std::lock_guard<std::mutex> lock(g_cursorMutex);
    *point = g_cursorPos;
    return TRUE;
}

// The position is always stored. The pointer is warped only on the video thread, and only inside a
// visible SDL window whose client area holds the point.
BOOL SetCursorPos(int x, int y) {
    {
        std::lock_guard<std::mutex> lock(g_cursorMutex);
        g_cursorPos = POINT{x, y};
    }
    // Off the video thread only the stored position changes.
    if (!OnVideoThread()) return TRUE;
    // Warp inside the window that holds the point, the active one first.
    SDL_Window* sdl = nullptr;
    int cx = 0;
    int cy = 0;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        auto inside = [&](const WindowRecord& w) {
            RECT c = ClientOf(w);
            return w.sdl != nullptr && w.visible && x >= c.left && x < c.right && y >= c.top &&
                   y < c.bottom;
        };
        WindowRecord* active = Find(T().active);
        // The active window wins if it holds the point. Otherwise the first window in handle order
        // that holds it is used.
        const WindowRecord* hit = (active != nullptr && inside(*active)) ? active : nullptr;
        for (auto& [handle, w] : T().windows) {
            if (hit == nullptr && inside(w)) hit = &w;
        }
        if (hit != nullptr) {
            RECT c = ClientOf(*hit);
            sdl = hit->sdl;
            cx = x - c.left;
            cy = y - c.top;
        }
    }
    if (sdl != nullptr) SDL_WarpMouseInWindow(sdl, cx, cy);
    return TRUE;
}

// Only an integer id with an instance looks for a file. Id 101 looks for "icon101.bmp" in the
// program directory first, then under the bare name. Anything else gets the default icon.
HICON LoadIconA(HINSTANCE instance, const char* name) {
    // A string name gives id 0, which skips the file search.
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0;
    if (instance != nullptr && id != 0) {
        const std::string file = "icon" + std::to_string(id) + ".bmp";
        const std::string dir = detail::ProgramDirectory();
        std::string failures;
        // An empty program directory skips the first path.
        for (const std::string& path : {dir.empty() ? std::string() : dir + file, file}) {
            if (path.empty()) continue;
            SDL_Surface* surface = nullptr;
            const detail::IconFileResult read = detail::ReadIconFile(path, &surface);
            if (surface != nullptr) {
                std::lock_guard<std::mutex> lock(T().mutex);
                return AddIcon(surface);
            }
            // Only files that exist but fail to load are reported. A missing file adds no text.
            if (read.present)
                failures += (failures.empty() ? "" : "; ") + path + ": " + read.failure;
        }
        // A file that existed but failed gives null and a recorded reason, not the default icon.
        // Only when no file was found does the default icon come back.
        if (!failures.empty()) {
            std::fprintf(stderr, "icon not used: %s\n", failures.c_str());
            std::lock_guard<std::mutex> lock(T().mutex);
            T().iconError = failures;
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> lock(T().mutex);
    return DefaultIconLocked();
}

// Returns the text recorded by the last LoadIconA whose file failed.
std::string IconLoadError() {
    std::lock_guard<std::mutex> lock(T().mutex);
    return T().iconError;
}

// --- Desktop -----------------------------------------------------------------------------------

int GetSystemMetrics(int index) {
    // Only the screen width and height are known. Every other index gives 0.
    detail::DesktopInfo desktop = detail::CurrentDesktop();
    switch (index) {
        case SM_CXSCREEN:
            return desktop.width;
        case SM_CYSCREEN:
            return desktop.height;
        default:
            return 0;
    }
}

// The desktop handle is never in the window table, so IsWindow is FALSE for it.
HWND GetDesktopWindow() {
    return reinterpret_cast<HWND>(kDesktopWindow);
}

// The DC is ignored, so every DC reports the current desktop. PLANES is always 1 and unknown
// indices give 0.
int GetDeviceCaps(HDC, int index) {
    detail::DesktopInfo desktop = detail::CurrentDesktop();
    switch (index) {
        case HORZRES:
            return desktop.width;
        case VERTRES:
            return desktop.height;
        case BITSPIXEL:
            return desktop.bits;
        case PLANES:
            return 1;
        case VREFRESH:
            return desktop.refresh;
        default:
            return 0;
    }
}

// Null for an unknown window, or for one with no SDL window.
SDL_Window* GetSdlWindow(HWND window) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    return w != nullptr ? w->sdl : nullptr;
}

namespace detail {

// Returns the previous listener so the caller can put it back.
WindowGoneListener SetWindowGoneListener(WindowGoneListener listener) {
    return g_windowGoneListener.exchange(listener);
}

// Each byte goes to tolower as an unsigned char, so high Shift-JIS bytes are never passed as
// negative values.
std::string LowerAscii(const char* text) {
    std::string out = text != nullptr ? text : "";
    // The string is lowered byte by byte.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Copies a snapshot under the lock, so the caller can read it after the window changes or is
// destroyed.
bool ViewWindow(HWND window, WindowView* view) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr) return false;
    view->handle = window;
    view->procedure = w->procedure;
    view->owner = w->owner;
    view->style = w->style;
    view->exStyle = w->exStyle;
    view->windowRect = w->rect;
    view->clientRect = ClientOf(*w);
    view->visible = w->visible;
    view->needsPaint = w->needsPaint;
    auto c = T().classes.find(w->classKey);
    view->classCursor = c != T().classes.end() ? c->second.cursor : nullptr;
    return true;
}

// Searches linearly. Windows without an SDL window are skipped, so an id of 0 never matches.
HWND WindowFromSdlId(uint32_t sdlWindowId) {
    std::lock_guard<std::mutex> lock(T().mutex);
    for (auto& [handle, w] : T().windows) {
        if (w.sdl != nullptr && w.sdlId == sdlWindowId) return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

uint32_t SdlIdOfWindow(HWND window) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    return w != nullptr ? w->sdlId : 0;
}

// Returns the first window in handle order that the given thread owns, is visible, needs painting
// and is not being destroyed. A non-null filter limits the search to that one window.
HWND WindowNeedingPaint(DWORD threadId, HWND filter) {
    std::lock_guard<std::mutex> lock(T().mutex);
    for (auto& [handle, w] : T().windows) {
        if (w.owner != threadId || !w.needsPaint || !w.visible || w.destroying) continue;
        if (filter != nullptr && Key(filter) != handle) continue;
        return reinterpret_cast<HWND>(handle);
    }
    return nullptr;
}

void SetNeedsPaint(HWND window, bool needs) {
    std::lock_guard<std::mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w != nullptr) w->needsPaint = needs;
}

// Windows in DestroyWindow are left out, and the rest come in creation order.
void ListWindows(HWND* out, int capacity, int* count) {
    std::lock_guard<std::mutex> lock(T().mutex);
    std::vector<std::pair<uint64_t, uintptr_t>> order;
    for (auto& [handle, w] : T().windows) {
        if (!w.destroying) order.emplace_back(w.order, handle);
    }
    // Pairs sort by creation order first.
    std::sort(order.begin(), order.end());
    int n = 0;
    for (auto& [o, handle] : order) {
        // Only the first `capacity` windows are written. The count is capped at capacity, so with
        // a capacity of 0 `out` is never touched.
        if (n < capacity) out[n] = reinterpret_cast<HWND>(handle);
        ++n;
    }
    *count = std::min(n, capacity);
}

// Records a move the system made. The outer rectangle shifts so the client origin lands on the
// reported point, keeping its size. Full-screen windows are ignored.
void NoteSystemMove(HWND window, int clientX, int clientY) {
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr || IsFullScreenStyle(w->style)) return;
        RECT c = ClientOf(*w);
        // With the client at (40,60) and a report of (50,60), the whole rectangle shifts 10 right.
        // No change means no message.
        LONG dx = clientX - c.left;
        LONG dy = clientY - c.top;
        if (dx == 0 && dy == 0) return;
        w->rect.left += dx;
        w->rect.right += dx;
        w->rect.top += dy;
        w->rect.bottom += dy;
    }
    TellGeometry(window);
}

// Records a system resize. Right and bottom move by the difference in client size, so the window
// grows from its top-left corner and asks for a paint.
void NoteSystemSize(HWND window, int clientWidth, int clientHeight) {
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        WindowRecord* w = Find(window);
        if (w == nullptr || IsFullScreenStyle(w->style)) return;
        RECT c = ClientOf(*w);
        // A client of 640 by 480 reported as 800 by 600 adds 160 to right and 120 to bottom.
        LONG dw = clientWidth - (c.right - c.left);
        LONG dh = clientHeight - (c.bottom - c.top);
        if (dw == 0 && dh == 0) return;
        w->rect.right += dw;
        w->rect.bottom += dh;
        w->needsPaint = true;
    }
    TellGeometry(window);
}

// Does SDL work only when a change is pending. It is meant for the video thread, like every SDL
// call in this file.
void ApplyCursorState() {
    bool show;
    {
        std::lock_guard<std::mutex> lock(g_cursorMutex);
        if (!g_cursorDirty) return;
        g_cursorDirty = false;
        // The same rule as testing::CursorShown: a count of 0 or more and a cursor set.
        show = g_cursorCount >= 0 && g_cursor != nullptr;
    }
    if (VideoStarted()) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

// Stores the position without warping the pointer.
void NoteCursorPos(int x, int y) {
    std::lock_guard<std::mutex> lock(g_cursorMutex);
    g_cursorPos = POINT{x, y};
}

// Switches an SDL window between full screen and its client rectangle (main thread).
void SetSdlFullScreen(HWND window, SDL_Window* sdl, bool fullScreen) {
    // Leaving full screen places the SDL window back on the client rectangle from the layer's
    // state. Entering full screen places it over its display.
    SDL_SetWindowFullscreen(sdl, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (fullScreen) {
        PlaceFullScreenWindow(sdl);
        return;
    }
    // An unknown window is left wherever SDL put it.
    WindowView view{};
    if (!ViewWindow(window, &view)) return;
    const SDL_Rect client{view.clientRect.left, view.clientRect.top,
                          view.clientRect.right - view.clientRect.left,
                          view.clientRect.bottom - view.clientRect.top};
    PlaceWithoutWindowManager(sdl, client, false);
}

// Returns early unless SDL's desktop full-screen flag is set. A failed display index falls back to
// display 0.
void PlaceFullScreenWindow(SDL_Window* sdl) {
    const Uint32 flags = SDL_GetWindowFlags(sdl);
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != SDL_WINDOW_FULLSCREEN_DESKTOP) return;
    SDL_Rect bounds{};
    // The placement is skipped if SDL cannot report the display's bounds.
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(sdl)), &bounds) != 0) return;
    PlaceWithoutWindowManager(sdl, bounds, true);
}

// Brings SDL windows that other threads changed up to date (main thread).
void SyncDirtyWindows() {
    // Handles and titles are gathered under the lock. Titles are set first, then SyncSdl, which
    // clears each dirty mark on the video thread.
    std::vector<HWND> dirty;
    std::vector<std::pair<SDL_Window*, std::string>> titles;
    {
        std::lock_guard<std::mutex> lock(T().mutex);
        for (auto& [handle, w] : T().windows) {
            if (w.sdlDirty && w.sdl != nullptr) {
                dirty.push_back(reinterpret_cast<HWND>(handle));
                titles.emplace_back(w.sdl, w.title);
            }
        }
    }
    // Titles are converted from Shift-JIS here, outside the lock.
    for (auto& [sdl, title] : titles) SDL_SetWindowTitle(sdl, SjisToUtf8(title).c_str());
    // SyncSdl takes the lock itself, so it runs only after the gathering lock above has ended.
    for (HWND window : dirty) SyncSdl(window);
}

// Disarms both test failure counters.
void ResetWindowControls() {
    std::lock_guard<std::mutex> lock(T().mutex);
    T().failRegistrations = 0;
    T().failCreations = 0;
}

}  // namespace detail

namespace testing {

// Replaces any earlier count, and negative counts become 0.
void FailClassRegistrations(int count) {
    std::lock_guard<std::mutex> lock(T().mutex);
    T().failRegistrations = std::max(0, count);
}

void FailWindowCreations(int count) {
    std::lock_guard<std::mutex> lock(T().mutex);
    T().failCreations = std::max(0, count);
}

// Reads the current state directly, whether or not ApplyCursorState has pushed it to SDL yet.
bool CursorShown() {
    std::lock_guard<std::mutex> lock(g_cursorMutex);
    return g_cursorCount >= 0 && g_cursor != nullptr;
}

}  // namespace testing
}  // namespace plat
