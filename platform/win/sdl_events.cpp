// SDL video, the desktop, and SDL events turned into window messages on the main thread.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win/codepage.h"
#include "platform/win/internal.h"
#include "platform/win/sdl_events.h"
#include "platform/win/system.h"
#include "platform/win/testing.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// Video is tried once per process: g_videoTried is never reset. The atomic g_videoStarted lets hot
// checks skip g_videoMutex.
std::mutex g_videoMutex;
bool g_videoTried = false;
std::string g_videoError;  // SDL's words when video did not start
std::atomic<bool> g_videoStarted{false};
// The thread that started video. Only it pumps SDL events, from PeekMessageA.
std::atomic<DWORD> g_videoThread{0};

// g_virtual stands in for the real desktop while g_virtualDesktop is set. g_toldDesktop is the
// desktop last reported, which DesktopChanged compares against.
std::mutex g_desktopMutex;
bool g_virtualDesktop = false;
detail::DesktopInfo g_virtual{};
bool g_toldDesktopKnown = false;
detail::DesktopInfo g_toldDesktop{};

// Starts out true, so the first focus gain sends no WM_ACTIVATEAPP but the first loss does.
std::atomic<bool> g_appActive{true};

// Marks focus events that a test injected: with no display only those change activation.
constexpr Sint32 kInjectedMark = 0x7E57;

// Up to 32 listeners, added under g_listenersMutex and never removed.
struct Listener {
    SdlEventListener function;
    void* context;
};
std::mutex g_listenersMutex;
Listener g_listeners[32];
int g_listenerCount = 0;

struct KeyRow {
    int sdl;
    UINT vk;
    UINT scan;
    bool extended;
};

// SDL scan code -> virtual key, set-1 scan code, extended flag.
const KeyRow kKeys[] = {
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1 + 0, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F1 + 1, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F1 + 2, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F1 + 3, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F1 + 4, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F1 + 5, 0x40, false},
    {SDL_SCANCODE_F7, VK_F1 + 6, 0x41, false},
    {SDL_SCANCODE_F8, VK_F1 + 7, 0x42, false},
    {SDL_SCANCODE_F9, VK_F1 + 8, 0x43, false},
    {SDL_SCANCODE_F10, VK_F1 + 9, 0x44, false},
    {SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false},
    {SDL_SCANCODE_F12, VK_F1 + 11, 0x58, false},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 0x56, false},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
    {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102, 0x73, false},  // ro
    {SDL_SCANCODE_INTERNATIONAL2, VK_KANA, 0x70, false},
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5, 0x7D, false},  // yen
    {SDL_SCANCODE_INTERNATIONAL4, VK_CONVERT, 0x79, false},
    {SDL_SCANCODE_INTERNATIONAL5, VK_NONCONVERT, 0x7B, false},
    {SDL_SCANCODE_LCTRL, VK_LCONTROL, 0x1D, false},
    {SDL_SCANCODE_LSHIFT, VK_LSHIFT, 0x2A, false},
    {SDL_SCANCODE_LALT, VK_LMENU, 0x38, false},
    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL, 0x1D, true},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT, 0x36, false},
    {SDL_SCANCODE_RALT, VK_RMENU, 0x38, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},
};

// Key messages name the generic shift, control and alt keys, as on the desktop.
UINT MessageKey(UINT vk) {
    // Only the message's wParam is made generic; g_keys keeps the left and right keys apart.
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return vk;
    }
}

// Uses the event's SDL window when it maps to one; an id of 0 or an unknown id falls back to the
// active window. The result can be null.
HWND TargetWindow(uint32_t sdlWindowId) {
    HWND window = sdlWindowId != 0 ? detail::WindowFromSdlId(sdlWindowId) : nullptr;
    return window != nullptr ? window : GetActiveWindow();
}

// Null or unknown windows and full queues drop the message silently. It goes to the window's
// owning thread.
void PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    detail::WindowView view;
    if (window != nullptr && detail::ViewWindow(window, &view)) {
        detail::PostToThread(view.owner, window, message, wParam, lParam);
    }
}

// The handles are copied into a local array of 256 before any action runs, so an action that
// closes windows does not change what is visited.
void ForEachWindow(void (*action)(HWND, void*), void* context) {
    HWND windows[256];
    int count = 0;
    detail::ListWindows(windows, 256, &count);
    for (int i = 0; i < count; ++i) action(windows[i], context);
}

// Because NoteKey runs before the mouse message is built, a left-button press carries MK_LBUTTON
// and its release does not.
WPARAM MouseKeyFlags() {
    BYTE keys[256];
    GetKeyboardState(keys);
    WPARAM flags = 0;
    if (keys[VK_LBUTTON] & 0x80) flags |= MK_LBUTTON;
    if (keys[VK_RBUTTON] & 0x80) flags |= MK_RBUTTON;
    if (keys[VK_MBUTTON] & 0x80) flags |= MK_MBUTTON;
    if (keys[VK_SHIFT] & 0x80) flags |= MK_SHIFT;
    if (keys[VK_CONTROL] & 0x80) flags |= MK_CONTROL;
    return flags;
}

void TranslateKey(const SDL_KeyboardEvent& key) {
    UINT vk;
    UINT scan;
    bool extended;
    // Codes missing from kKeys are dropped before the key state changes.
    if (!SdlScancodeToKey(key.keysym.scancode, &vk, &scan, &extended)) return;
    bool down = key.type == SDL_KEYDOWN;
    // The key state changes even when there is no window to tell.
    detail::NoteKey(vk, down);
    HWND window = TargetWindow(key.windowID);
    if (window == nullptr) return;
    BYTE keys[256];
    GetKeyboardState(keys);
    // Alt held together with Control does not count as Alt, so such keys go out as plain
    // WM_KEYDOWN.
    bool alt = (keys[VK_MENU] & 0x80) != 0 && (keys[VK_CONTROL] & 0x80) == 0;
    // The repeat count is 1 in the low word and the scan code starts at bit 16: 'A' (0x1E) gives
    // 0x001E0001. A release also sets the repeat bit and bit 31.
    LPARAM lParam = 1 | static_cast<LPARAM>(scan << 16);
    if (extended) lParam |= KF_EXTENDED_BIT;
    if (alt) lParam |= KF_ALTDOWN_BIT;
    if (!down || key.repeat) lParam |= KF_REPEAT_BIT;
    if (!down) lParam |= static_cast<LPARAM>(1u << 31);
    UINT message;
    if (down) {
        // VK_F1 + 9 is F10, which goes as a system key even without Alt. Releasing Alt itself
        // gives a system key-up.
        message = (alt || vk == VK_F1 + 9) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    } else {
        message = (alt || vk == VK_LMENU || vk == VK_RMENU) ? WM_SYSKEYUP : WM_KEYUP;
    }
    PostToWindow(window, message, MessageKey(vk), lParam);
}

void TranslateText(const SDL_TextInputEvent& text) {
    HWND window = TargetWindow(text.windowID);
    if (window == nullptr) return;
    // Text that ends a composition is its result, given once, as the input method's.
    const detail::InputMethodHooks* ime = detail::GetInputMethodHooks();
    // The input-method hook gets the first pick. When it takes the text, no WM_CHAR is posted.
    if (ime != nullptr && ime->onTextInput(window, text.text)) return;
    std::string sjis = Utf8ToSjis(text.text);
    // Each byte of the Utf8ToSjis result is posted as its own WM_CHAR with lParam 1, so a
    // character of several bytes arrives as that many messages, in order.
    for (unsigned char byte : sjis) PostToWindow(window, WM_CHAR, byte, 1);
}

// These are set through the detail setters at the end of the file. Being atomic, they can be
// swapped from any thread while the pump reads them.
std::atomic<detail::MousePointMapper> g_mousePointMapper{nullptr};
std::atomic<detail::DeactivationListener> g_deactivationListener{nullptr};
std::atomic<detail::VideoStartListener> g_videoStartListener{nullptr};
std::atomic<const detail::InputMethodHooks*> g_inputMethodHooks{nullptr};

void TranslateMouse(HWND window, int x, int y, UINT message) {
    if (window == nullptr) return;
    detail::WindowView view;
    if (!detail::ViewWindow(window, &view)) return;
    const detail::MousePointMapper mapper = g_mousePointMapper.load();
    // The mapper may rewrite x and y in place. The posted lParam carries whatever values it
    // leaves.
    if (mapper != nullptr && mapper(window, &x, &y)) {
        // Full screen: the picture is the whole display, its top-left the screen's origin.
        detail::NoteCursorPos(x, y);
    } else {
        // Otherwise the cursor is the client origin plus the offset: client at 100,50 and an event
        // at 10,20 give a cursor at 110,70 and an lParam of 10,20.
        detail::NoteCursorPos(view.clientRect.left + x, view.clientRect.top + y);
    }
    LPARAM position = MAKELPARAM(x, y);
    if (message == WM_MOUSEMOVE) {
        // WM_SETCURSOR goes ahead of the move, with HTCLIENT, so DefWindowProcA puts up the class
        // cursor.
        PostToWindow(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
    PostToWindow(window, message, MouseKeyFlags(), position);
}

void TranslateButton(const SDL_MouseButtonEvent& button) {
    bool down = button.type == SDL_MOUSEBUTTONDOWN;
    UINT vk;
    UINT message;
    switch (button.button) {
        case SDL_BUTTON_LEFT:
            vk = VK_LBUTTON;
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            break;
        case SDL_BUTTON_RIGHT:
            vk = VK_RBUTTON;
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            break;
        case SDL_BUTTON_MIDDLE:
            vk = VK_MBUTTON;
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            break;
        default:
            // Other buttons make no message and change no key state.
            return;
    }
    detail::NoteKey(vk, down);
    TranslateMouse(TargetWindow(button.windowID), button.x, button.y, message);
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
    // Events for SDL windows with no mapped window are ignored.
    HWND window = detail::WindowFromSdlId(event.windowID);
    if (window == nullptr) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            detail::OnCloseRequest(window);
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Without a display SDL's own focus changes (a window shown, hidden or closed) are
            // no user's doing; the window stays active until a test says otherwise.
            if (!HasDisplay() && event.data1 != kInjectedMark) break;
            detail::OnFocusChange(window, event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            break;
        case SDL_WINDOWEVENT_MOVED:
            detail::NoteSystemMove(window, event.data1, event.data2);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            detail::NoteSystemSize(window, event.data1, event.data2);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            detail::SetNeedsPaint(window, true);
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            detail::OnDisplayChange();
            break;
        default:
            break;
    }
}

void Translate(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: {
            // An interrupt or the session ending: ask every window to close, or, with none,
            // tell the main thread to quit.
            int count = 0;
            ForEachWindow(
                [](HWND w, void* n) {
                    ++*static_cast<int*>(n);
                    detail::OnCloseRequest(w);
                },
                &count);
            // WM_QUIT goes to the video thread's queue, as a thread message.
            if (count == 0) detail::PostToThread(detail::VideoThreadId(), nullptr, WM_QUIT, 0, 0);
            break;
        }
        case SDL_DISPLAYEVENT:
            detail::OnDisplayChange();
            break;
        case SDL_WINDOWEVENT:
            TranslateWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            TranslateKey(event.key);
            break;
        case SDL_TEXTINPUT:
            TranslateText(event.text);
            break;
        case SDL_TEXTEDITING:
            if (const detail::InputMethodHooks* ime = detail::GetInputMethodHooks())
                ime->onTextEditing(TargetWindow(event.edit.windowID), event.edit.text,
                                   event.edit.start);
            break;
        case SDL_TEXTEDITING_EXT:
            if (const detail::InputMethodHooks* ime = detail::GetInputMethodHooks())
                ime->onTextEditing(TargetWindow(event.editExt.windowID), event.editExt.text,
                                   event.editExt.start);
            break;
        case SDL_MOUSEMOTION:
            TranslateMouse(TargetWindow(event.motion.windowID), event.motion.x, event.motion.y,
                           WM_MOUSEMOVE);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            TranslateButton(event.button);
            break;
        default:
            break;
    }
}

// Turns one event into messages, then hands it to the listeners.
void Deliver(const SDL_Event& event) {
    // Translation runs before the listeners see the event.
    Translate(event);
    // The listeners are copied under the lock and called outside it, so a listener can add another
    // without deadlock; the new one first hears the next event.
    Listener listeners[32];
    int count;
    {
        std::lock_guard<std::mutex> lock(g_listenersMutex);
        count = g_listenerCount;
        std::memcpy(listeners, g_listeners, sizeof(Listener) * static_cast<size_t>(count));
    }
    for (int i = 0; i < count; ++i) listeners[i].function(event, listeners[i].context);
    // The extended editing event's text is the receiver's to free.
    if (event.type == SDL_TEXTEDITING_EXT) SDL_free(event.editExt.text);
}

// Injected events go through SDL's queue when SDL video runs, else straight to delivery.
void Inject(SDL_Event& event) {
    // Pushed events are delivered later, by the video thread's pump. Otherwise delivery happens at
    // once, on the caller's thread.
    if (g_videoStarted.load()) {
        SDL_PushEvent(&event);
    } else {
        Deliver(event);
    }
}

void PushWindowEvent(HWND window, Uint8 kind, void (*direct)(HWND)) {
    uint32_t id = window != nullptr ? detail::SdlIdOfWindow(window) : 0;
    // A pushed focus event carries kInjectedMark, so TranslateWindowEvent acts on it even without
    // a display.
    if (g_videoStarted.load() && id != 0) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = SDL_WINDOWEVENT;
        event.window.event = kind;
        event.window.windowID = id;
        event.window.data1 = kInjectedMark;
        SDL_PushEvent(&event);
    } else {
        // Without running video, or for a window with no SDL id, the handler runs directly on the
        // caller's thread.
        direct(window);
    }
}

void InjectWindowEvent(HWND window, Uint8 kind, void (*direct)(HWND)) {
    // A null window means every listed window.
    if (window != nullptr) {
        PushWindowEvent(window, kind, direct);
        return;
    }
    HWND windows[256];
    int count = 0;
    detail::ListWindows(windows, 256, &count);
    for (int i = 0; i < count; ++i) PushWindowEvent(windows[i], kind, direct);
}

}  // namespace

bool SdlScancodeToKey(int sdlScancode, UINT* virtualKey, UINT* scanCode, bool* extended) {
    // A linear search in which the first matching row wins. Any out-pointer may be null, and on
    // false the outputs are left as they were.
    for (const KeyRow& row : kKeys) {
        if (row.sdl != sdlScancode) continue;
        if (virtualKey != nullptr) *virtualKey = row.vk;
        if (scanCode != nullptr) *scanCode = row.scan;
        if (extended != nullptr) *extended = row.extended;
        return true;
    }
    return false;
}

bool AddSdlEventListener(SdlEventListener listener, void* context) {
    // Fails for a null listener or when 32 are already added. The same listener can be added more
    // than once.
    if (listener == nullptr) return false;
    std::lock_guard<std::mutex> lock(g_listenersMutex);
    if (g_listenerCount >= 32) return false;
    g_listeners[g_listenerCount++] = Listener{listener, context};
    return true;
}

bool StartVideo() {
    return detail::EnsureVideo();
}

std::string VideoStartError() {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    return g_videoError;
}

// False before video starts, and under the dummy or offscreen driver.
bool HasDisplay() {
    if (!g_videoStarted.load()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr) return false;
    return std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

namespace {

// SDL takes its offscreen driver when no display opens and none was asked for: a program would
// then run with nothing shown. Only a driver asked for by name (SDL_VIDEODRIVER) runs without
// a display.
bool FellBackToOffscreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // An empty SDL_VIDEODRIVER hint counts as not asked for.
    return driver != nullptr && std::strcmp(driver, "offscreen") == 0 &&
           (asked == nullptr || *asked == '\0');
}

// SDL's own words from each display driver it has, and where the X display was looked for.
std::string WhyNoDisplayDriver() {
    std::string why = "SDL:";
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
            std::strcmp(name, "evdev") == 0)
            continue;
        // Each real driver is started again only to get its error text.
        if (SDL_VideoInit(name) == 0) {
            SDL_VideoQuit();  // a display came up meanwhile; the next start may take it
            continue;
        }
        // why.size() > 4 tells whether a message has already followed the "SDL:" prefix, and picks
        // the separator from that: "SDL: a; b; DISPLAY is not set".
        why += std::string(why.size() > 4 ? "; " : " ") + SDL_GetError();
    }
    const char* display = std::getenv("DISPLAY");
    why += display != nullptr && *display != '\0' ? std::string("; DISPLAY is ") + display
                                                  : std::string("; DISPLAY is not set");
    return why;
}

}  // namespace

namespace detail {

bool EnsureVideo() {
    std::lock_guard<std::mutex> lock(g_videoMutex);
    // Later calls return the first outcome and do not try again.
    if (g_videoTried) return g_videoStarted.load();
    g_videoTried = true;
    // The layer turns window closes into WM_CLOSE itself.
    SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // The program shows the composition itself, however long it grows.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        g_videoError = std::string("SDL: ") + SDL_GetError();
        return false;
    }
    if (FellBackToOffscreen()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        g_videoError = WhyNoDisplayDriver();
        return false;
    }
    // Whichever thread first gets here becomes the video thread. CurrentDesktop calls EnsureVideo
    // too, so a desktop query can decide it.
    g_videoThread.store(GetCurrentThreadId());
    g_videoStarted.store(true);
    // The listener runs with g_videoMutex held and VideoStarted already true. It must not call
    // EnsureVideo, StartVideo or VideoStartError.
    if (const VideoStartListener listener = g_videoStartListener.load()) listener();
    // SDL holds the screen saver off by default; only an explicit request should.
    if (!IsScreenSaverInhibited()) SDL_EnableScreenSaver();
    return true;
}

bool VideoStarted() {
    return g_videoStarted.load();
}

DWORD VideoThreadId() {
    return g_videoThread.load();
}

void PumpSdlEvents() {
    if (!g_videoStarted.load()) return;
    // Windows are synced and the cursor applied before any events are polled.
    SyncDirtyWindows();
    ApplyCursorState();
    // Not every video driver sends an event when the desktop's mode changes: look now and then.
    static Uint32 s_lastDesktopLook = 0;
    Uint32 now = SDL_GetTicks();
    // The unsigned subtraction still works when the tick count wraps. Because the static starts at
    // 0, the first look comes once the ticks reach 500.
    if (now - s_lastDesktopLook >= 500) {
        s_lastDesktopLook = now;
        bool isVirtual;
        {
            std::lock_guard<std::mutex> lock(g_desktopMutex);
            isVirtual = g_virtualDesktop;
        }
        // A virtual desktop is never polled; only injected changes report it.
        if (!isVirtual) OnDisplayChange();
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) Deliver(event);
}

DesktopInfo CurrentDesktop() {
    {
        std::lock_guard<std::mutex> lock(g_desktopMutex);
        if (g_virtualDesktop) return g_virtual;
    }
    // These are the values used when video or the mode query fails: 1024×768, 32 bits, 60 Hz.
    DesktopInfo info{1024, 768, 32, 60};
    if (EnsureVideo()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            info.width = mode.w;
            info.height = mode.h;
            // Bytes per pixel times 8: a 24-bit desktop stored in 32-bit words counts as 32.
            int bytes = SDL_BYTESPERPIXEL(mode.format);
            // 4 bytes per pixel gives 32; an unknown size of 0 gives 32 as well.
            info.bits = bytes > 0 ? bytes * 8 : 32;
            info.refresh = mode.refresh_rate > 0 ? mode.refresh_rate : 60;
        }
    }
    return info;
}

bool DesktopChanged(DesktopInfo* now) {
    DesktopInfo current = CurrentDesktop();
    std::lock_guard<std::mutex> lock(g_desktopMutex);
    // The first look only learns the desktop: nothing has changed yet.
    bool changed = g_toldDesktopKnown &&
                   (current.width != g_toldDesktop.width ||
                    current.height != g_toldDesktop.height || current.bits != g_toldDesktop.bits);
    g_toldDesktop = current;
    g_toldDesktopKnown = true;
    if (now != nullptr) *now = current;
    return changed;
}

void OnFocusChange(HWND window, bool gained) {
    if (gained) {
        // WM_ACTIVATEAPP goes to every window only when the application was inactive before.
        if (!g_appActive.exchange(true)) {
            ForEachWindow([](HWND w, void*) { PostToWindow(w, WM_ACTIVATEAPP, 1, 0); }, nullptr);
        }
        SetActiveWindow(window);
        PostToWindow(window, WM_ACTIVATE, WA_ACTIVE, 0);
    } else {
        // WM_ACTIVATE for this window goes before the application-wide messages. A loss followed
        // by a gain runs the deactivation listener and sends WM_ACTIVATEAPP 0 and then 1.
        PostToWindow(window, WM_ACTIVATE, WA_INACTIVE, 0);
        if (g_appActive.exchange(false)) {
            // Exclusive full-screen surfaces are lost with the focus, as the display is given
            // back to the desktop.
            if (const DeactivationListener listener = g_deactivationListener.load()) listener();
            ForEachWindow([](HWND w, void*) { PostToWindow(w, WM_ACTIVATEAPP, 0, 0); }, nullptr);
        }
    }
}

void OnCloseRequest(HWND window) {
    PostToWindow(window, WM_CLOSE, 0, 0);
}

void OnDisplayChange() {
    DesktopInfo now;
    // Nothing is sent on the first look or when nothing changed.
    if (!DesktopChanged(&now)) return;
    ForEachWindow(
        [](HWND w, void* context) {
            const auto* d = static_cast<const DesktopInfo*>(context);
            // wParam carries the bits per pixel and lParam packs the width and height.
            PostToWindow(w, WM_DISPLAYCHANGE, static_cast<WPARAM>(d->bits),
                         MAKELPARAM(d->width, d->height));
        },
        &now);
}

}  // namespace detail

namespace testing {

void InjectFocusLoss(HWND window) {
    InjectWindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST,
                      [](HWND w) { detail::OnFocusChange(w, false); });
}

void InjectFocusGain(HWND window) {
    InjectWindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED,
                      [](HWND w) { detail::OnFocusChange(w, true); });
}

void InjectClose(HWND window) {
    InjectWindowEvent(window, SDL_WINDOWEVENT_CLOSE, [](HWND w) { detail::OnCloseRequest(w); });
}

void InjectDisplayChange(int width, int height, int bitsPerPixel) {
    // Make sure the desktop before the change is the one last told.
    detail::DesktopChanged(nullptr);
    SetVirtualDesktop(width, height, bitsPerPixel);
    // With running video, a pushed display event reaches OnDisplayChange through Translate on the
    // pumping thread.
    if (g_videoStarted.load()) {
        SDL_Event event;
        std::memset(&event, 0, sizeof event);
        event.type = SDL_DISPLAYEVENT;
        event.display.event = SDL_DISPLAYEVENT_ORIENTATION;
        SDL_PushEvent(&event);
    } else {
        detail::OnDisplayChange();
    }
}

void InjectKeyDown(int sdlScancode, bool repeat) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(sdlScancode);
    // The event names the active window's SDL id, and TargetWindow falls back to the active window
    // when the id is 0.
    event.key.windowID = detail::SdlIdOfWindow(GetActiveWindow());
    Inject(event);
}

void InjectKeyUp(int sdlScancode) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    event.key.keysym.scancode = static_cast<SDL_Scancode>(sdlScancode);
    event.key.windowID = detail::SdlIdOfWindow(GetActiveWindow());
    Inject(event);
}

void InjectTextInput(const char* utf8) {
    if (utf8 == nullptr) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_TEXTINPUT;
    event.text.windowID = detail::SdlIdOfWindow(GetActiveWindow());
    // The memset leaves the last byte zero, so longer text is cut short but stays terminated.
    std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
    Inject(event);
}

void InjectTextEditing(const char* utf8, int start) {
    if (utf8 == nullptr) return;
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    const uint32_t window = detail::SdlIdOfWindow(GetActiveWindow());
    // Text that fits goes in the fixed buffer. Longer text gets a heap copy from SDL_strdup, which
    // Deliver frees.
    if (std::strlen(utf8) < sizeof event.edit.text) {
        event.type = SDL_TEXTEDITING;
        event.edit.windowID = window;
        std::strncpy(event.edit.text, utf8, sizeof event.edit.text - 1);
        event.edit.start = start;
    } else {
        event.type = SDL_TEXTEDITING_EXT;
        event.editExt.windowID = window;
        event.editExt.text = SDL_strdup(utf8);
        event.editExt.start = start;
    }
    Inject(event);
}

void InjectMouseMotion(HWND window, int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = detail::SdlIdOfWindow(window);
    event.motion.x = x;
    event.motion.y = y;
    Inject(event);
}

void InjectMouseButton(HWND window, int button, bool down, int x, int y) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = detail::SdlIdOfWindow(window);
    event.button.button = static_cast<Uint8>(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    Inject(event);
}

// A refresh rate of 0 or less becomes 60. The virtual desktop stays until ClearVirtualDesktop and
// also stops the desktop polling in PumpSdlEvents.
void SetVirtualDesktop(int width, int height, int bitsPerPixel, int refreshRate) {
    std::lock_guard<std::mutex> lock(g_desktopMutex);
    g_virtualDesktop = true;
    g_virtual =
        detail::DesktopInfo{width, height, bitsPerPixel, refreshRate > 0 ? refreshRate : 60};
}

void ClearVirtualDesktop() {
    std::lock_guard<std::mutex> lock(g_desktopMutex);
    g_virtualDesktop = false;
    // The desktop a test made is not told to the next as a change back: the next look learns
    // the desktop as it is. (A window of the next test, told of one while its engine starts,
    // closed itself.)
    g_toldDesktopKnown = false;
}

}  // namespace testing
}  // namespace plat

namespace plat::detail {

// This setter and the two below return the previous value, so a caller can put it back.
MousePointMapper SetMousePointMapper(MousePointMapper mapper) {
    return g_mousePointMapper.exchange(mapper);
}

DeactivationListener SetDeactivationListener(DeactivationListener listener) {
    return g_deactivationListener.exchange(listener);
}

VideoStartListener SetVideoStartListener(VideoStartListener listener) {
    return g_videoStartListener.exchange(listener);
}

// Only the pointer is stored, so the hooks must outlive every event that uses them.
void SetInputMethodHooks(const InputMethodHooks* hooks) {
    g_inputMethodHooks.store(hooks);
}

const InputMethodHooks* GetInputMethodHooks() {
    return g_inputMethodHooks.load();
}

}  // namespace plat::detail
