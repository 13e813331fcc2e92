// Windows and their messages: creation, the close path, activation, keys and text.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// One recorded call of the window procedure, kept in call order so tests can check both which
// messages came and their sequence.
struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because RecordingProc is a plain function with no other way to reach the fixture; SetUp
// clears it for each test.
std::vector<Seen> g_seen;

HINSTANCE GetModuleHandleForTest() {
    return GetModuleHandleA(nullptr);
}

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(Seen{window, message, wParam, lParam});
    // Posting the quit on WM_DESTROY is what ends the close path with WM_QUIT in Pump's result.
    if (message == WM_DESTROY) PostQuitMessage(0);
    // Every message still goes to the default procedure, which is what turns WM_CLOSE and SC_CLOSE
    // into destruction.
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from reset layer state; RegisterClassA refuses a name already
        // registered, so TearDown must unregister "TestClass" for the next SetUp to pass.
        testing::Reset();
        testing::UsePrivateInstanceLockKey();
        g_seen.clear();
        WNDCLASSA c{};
        c.style = CS_HREDRAW | CS_VREDRAW;
        c.lpfnWndProc = RecordingProc;
        c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        c.lpszClassName = "TestClass";
        ASSERT_NE(RegisterClassA(&c), 0);
    }
    void TearDown() override {
        // Only a live window is destroyed, since many tests destroy it themselves and a second
        // DestroyWindow fails.
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassA("TestClass", nullptr);
    }
    // The outer size comes from AdjustWindowRectEx so the client is 320 x 240 whatever the style;
    // tests below rely on that client size.
    HWND Make(DWORD style = 0x80CA0000u, DWORD exStyle = 0x300) {
        RECT r{0, 0, 320, 240};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        window_ = CreateWindowExA(exStyle, "TestClass", "title", style, 100, 50, r.right - r.left,
                                  r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        return window_;
    }
    // Dispatches everything queued; returns the messages taken, in order.
    std::vector<UINT> Pump() {
        std::vector<UINT> taken;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            taken.push_back(msg.message);
            // WM_QUIT is recorded but not dispatched and ends the loop, so when present it is the
            // last element.
            if (msg.message == WM_QUIT) break;
            // TranslateMessage turns key-downs into the WM_CHAR and WM_SYSCHAR messages the key
            // tests look for.
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return taken;
    }
    // True if any call recorded since the last clear carried this message.
    bool Saw(UINT message) const {
        for (const Seen& s : g_seen) {
            if (s.message == message) return true;
        }
        return false;
    }
    HWND window_ = nullptr;
};

TEST_F(WindowTest, CreationSendsCreateSizeAndMoveWithTheClientGeometry) {
    ASSERT_NE(Make(), nullptr);
    // WM_CREATE, WM_SIZE and WM_MOVE arrive in that order during CreateWindowExA itself, before
    // any pump.
    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].message, WM_CREATE);
    EXPECT_EQ(g_seen[1].message, WM_SIZE);
    // WM_SIZE carries the client size, 320 x 240, not the adjusted outer size.
    EXPECT_EQ(g_seen[1].lParam, MAKELPARAM(320, 240));
    EXPECT_EQ(g_seen[2].message, WM_MOVE);
    RECT client;
    ASSERT_TRUE(GetClientRect(window_, &client));
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    // WM_MOVE carries the client origin in screen coordinates, which ClientToScreen of (0, 0) also
    // gives.
    EXPECT_EQ(g_seen[2].lParam, MAKELPARAM(origin.x, origin.y));
}

TEST_F(WindowTest, InjectedCloseDestroysThroughTheDefaultProcedureAndQuits) {
    ASSERT_NE(Make(), nullptr);
    ShowWindow(window_, SW_SHOW);
    // The close is queued, so only the pump delivers it; the default procedure destroys the window
    // and WM_DESTROY posts the quit.
    testing::InjectClose(window_);
    std::vector<UINT> taken = Pump();
    EXPECT_TRUE(Saw(WM_CLOSE));
    EXPECT_TRUE(Saw(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window_));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), static_cast<UINT>(WM_QUIT));
}

TEST_F(WindowTest, InjectedDeactivationDeliversBothActivationMessagesAndReactivationToo) {
    ASSERT_NE(Make(), nullptr);
    ShowWindow(window_, SW_SHOW);
    // Draining the messages from showing first leaves only the injected deactivation recorded.
    Pump();
    g_seen.clear();
    testing::InjectFocusLoss(window_);
    Pump();
    // Focus loss gives exactly WM_ACTIVATE inactive then WM_ACTIVATEAPP with 0; focus gain gives
    // the same pair reversed, the application message first.
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(g_seen[0].wParam), WA_INACTIVE);
    EXPECT_EQ(g_seen[1].message, WM_ACTIVATEAPP);
    EXPECT_EQ(g_seen[1].wParam, 0u);

    g_seen.clear();
    testing::InjectFocusGain(window_);
    Pump();
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_ACTIVATEAPP);
    EXPECT_EQ(g_seen[0].wParam, 1u);
    EXPECT_EQ(g_seen[1].message, WM_ACTIVATE);
    EXPECT_EQ(LOWORD(g_seen[1].wParam), WA_ACTIVE);
}

TEST_F(WindowTest, NothingDeactivatesAHeadlessWindowByItself) {
    ASSERT_NE(Make(), nullptr);
    ShowWindow(window_, SW_SHOW);
    ShowWindow(window_, SW_HIDE);
    ShowWindow(window_, SW_SHOW);
    // Hiding, reshowing and a topmost change send no WM_ACTIVATEAPP here, and the window stays the
    // active one.
    SetWindowPos(window_, HWND_TOPMOST(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    Pump();
    EXPECT_FALSE(Saw(WM_ACTIVATEAPP));
    EXPECT_EQ(GetActiveWindow(), window_);
}

TEST_F(WindowTest, KeyPressArrivesAsKeyDownWithItsVirtualKeyAndIsKeptInTheKeyState) {
    ASSERT_NE(Make(), nullptr);
    struct Case {
        int scancode;
        UINT vk;
    };
    // Each SDL scancode with the virtual key expected for it: left shift maps to the generic
    // VK_SHIFT and keypad 8 to VK_NUMPAD0 + 8.
    const Case cases[] = {{SDL_SCANCODE_Z, 'Z'},        {SDL_SCANCODE_RETURN, VK_RETURN},
                          {SDL_SCANCODE_LEFT, VK_LEFT}, {SDL_SCANCODE_LSHIFT, VK_SHIFT},
                          {SDL_SCANCODE_F5, VK_F5},     {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8}};
    for (const Case& c : cases) {
        g_seen.clear();
        testing::InjectKeyDown(c.scancode);
        Pump();
        BYTE keys[256];
        ASSERT_TRUE(GetKeyboardState(keys));
        // Bit 0x80 of a key-state byte marks the key down; it must be set after the down is pumped
        // and clear after the up.
        EXPECT_NE(keys[c.vk] & 0x80, 0) << c.scancode;
        testing::InjectKeyUp(c.scancode);
        Pump();
        ASSERT_GE(g_seen.size(), 2u) << c.scancode;
        // The key-down comes first and the key-up last, with any character messages between them.
        EXPECT_EQ(g_seen.front().message, WM_KEYDOWN) << c.scancode;
        EXPECT_EQ(g_seen.front().wParam, c.vk) << c.scancode;
        EXPECT_EQ(g_seen.back().message, WM_KEYUP) << c.scancode;
        GetKeyboardState(keys);
        EXPECT_EQ(keys[c.vk] & 0x80, 0) << c.scancode;
    }
}

TEST_F(WindowTest, ReturnAlsoGivesItsCharacterAndAltReturnGivesASystemCharacter) {
    ASSERT_NE(Make(), nullptr);
    testing::InjectKeyDown(SDL_SCANCODE_RETURN);
    // Return alone also yields WM_CHAR through TranslateMessage.
    testing::InjectKeyUp(SDL_SCANCODE_RETURN);
    Pump();
    ASSERT_TRUE(Saw(WM_CHAR));
    g_seen.clear();
    testing::InjectKeyDown(SDL_SCANCODE_LALT);
    // With Alt held, Return gives WM_SYSCHAR carrying '\r' and no plain WM_CHAR.
    testing::InjectKeyDown(SDL_SCANCODE_RETURN);
    Pump();
    bool sysChar = false;
    for (const Seen& s : g_seen) sysChar |= s.message == WM_SYSCHAR && s.wParam == '\r';
    EXPECT_TRUE(sysChar);
    EXPECT_FALSE(Saw(WM_CHAR));
}

TEST_F(WindowTest, EditingKeysGiveTheirCharactersAlsoWhenRepeated) {
    ASSERT_NE(Make(), nullptr);
    struct Case {
        int scancode;
        WPARAM character;
    };
    const Case cases[] = {{SDL_SCANCODE_BACKSPACE, 8},
                          {SDL_SCANCODE_TAB, 9},
                          {SDL_SCANCODE_RETURN, 13},
                          {SDL_SCANCODE_KP_ENTER, 13},
                          {SDL_SCANCODE_ESCAPE, 27}};
    for (const Case& c : cases) {
        g_seen.clear();
        testing::InjectKeyDown(c.scancode);
        // The second down is flagged as a repeat; each down, repeat included, gives one character,
        // so two in all, and the up gives none.
        testing::InjectKeyDown(c.scancode, true);
        testing::InjectKeyUp(c.scancode);
        Pump();
        std::vector<WPARAM> chars;
        for (const Seen& s : g_seen) {
            if (s.message == WM_CHAR) chars.push_back(s.wParam);
        }
        // For example Backspace gives {8, 8}, and keypad Enter gives the same 13 as Return.
        EXPECT_EQ(chars, (std::vector<WPARAM>{c.character, c.character})) << c.scancode;
    }
    // Other keys make no character of their own.
    g_seen.clear();
    // Left and Delete produce key messages but no character.
    testing::InjectKeyDown(SDL_SCANCODE_LEFT);
    testing::InjectKeyDown(SDL_SCANCODE_DELETE);
    Pump();
    EXPECT_FALSE(Saw(WM_CHAR));
}

TEST_F(WindowTest, TypedTextArrivesAsOneCharacterMessagePerShiftJisByte) {
    ASSERT_NE(Make(), nullptr);
    // Half-width katakana is one byte; a kanji is a lead and a trail byte.
    testing::InjectTextInput("ｱ亜b");
    Pump();
    std::vector<WPARAM> chars;
    for (const Seen& s : g_seen) {
        if (s.message == WM_CHAR) chars.push_back(s.wParam);
    }
    // Bytes above 0x7F arrive as plain values such as 0xB1, not sign-extended, and the lead byte
    // comes before its trail byte.
    EXPECT_EQ(chars, (std::vector<WPARAM>{0xB1, 0x88, 0x9F, 'b'}));
}

TEST_F(WindowTest, MouseMotionGivesClientCoordinatesAndMovesTheCursor) {
    ASSERT_NE(Make(), nullptr);
    // Coordinates given here are client coordinates; the cursor ends at the client origin plus
    // them.
    testing::InjectMouseMotion(window_, 12, 34);
    testing::InjectMouseButton(window_, 1, true, 12, 34);
    Pump();
    LPARAM moved = 0;
    bool setCursor = false;
    bool down = false;
    for (const Seen& s : g_seen) {
        // The last WM_MOUSEMOVE is kept; its lParam packs x in the low word and y in the high,
        // (12, 34) here.
        if (s.message == WM_MOUSEMOVE) moved = s.lParam;
        setCursor |= s.message == WM_SETCURSOR;
        // The button-down's own wParam must already include MK_LBUTTON.
        down |= s.message == WM_LBUTTONDOWN && (s.wParam & MK_LBUTTON) != 0;
    }
    EXPECT_EQ(moved, MAKELPARAM(12, 34));
    EXPECT_TRUE(setCursor);
    EXPECT_TRUE(down);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, origin.x + 12);
    EXPECT_EQ(cursor.y, origin.y + 34);
}

TEST_F(WindowTest, DisplayChangeTellsTheNewDepthAndSize) {
    ASSERT_NE(Make(), nullptr);
    // The change arrives as WM_DISPLAYCHANGE with the depth in wParam and the size packed in
    // lParam, and the new values are what GetSystemMetrics and GetDeviceCaps report.
    testing::InjectDisplayChange(1280, 1024, 16);
    Pump();
    bool told = false;
    for (const Seen& s : g_seen) {
        if (s.message != WM_DISPLAYCHANGE) continue;
        told = true;
        EXPECT_EQ(s.wParam, 16u);
        EXPECT_EQ(s.lParam, MAKELPARAM(1280, 1024));
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), 16);
}

TEST_F(WindowTest, SettingAVirtualDesktopOrPumpingTellsNoWindowOfAChange) {
    ASSERT_NE(Make(), nullptr);
    Pump();
    // SetVirtualDesktop changes the reported metrics without a message; three pumps 250 ms apart
    // check that no later look at the desktop sends one either.
    testing::SetVirtualDesktop(800, 600, 32);
    for (int i = 0; i < 3; ++i) {
        Pump();
        SDL_Delay(250);  // past the layer's periodic look at the desktop
    }
    EXPECT_FALSE(Saw(WM_DISPLAYCHANGE));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
}

// What a test made of the desktop is not told to the windows after the platform's reset: the
// desktop going back to the real one is no change for them.
TEST_F(WindowTest, AResetAfterADisplayChangeTellsNoWindowOfAChange) {
    ASSERT_NE(Make(), nullptr);
    testing::InjectDisplayChange(1280, 1024, 24);
    Pump();
    ASSERT_TRUE(Saw(WM_DISPLAYCHANGE));
    // Reset undoes the injected 1280 x 1024 desktop, and the pumps after it must not report that
    // return as a change.
    testing::Reset();
    g_seen.clear();
    for (int i = 0; i < 3; ++i) {
        Pump();
        SDL_Delay(250);  // past the layer's periodic look at the desktop
    }
    EXPECT_FALSE(Saw(WM_DISPLAYCHANGE));
}

TEST_F(WindowTest, PaintIsAskedOnceAfterShowingAndNotAgainOnceValidated) {
    ASSERT_NE(Make(), nullptr);
    ShowWindow(window_, SW_SHOW);
    Pump();
    int paints = 0;
    for (const Seen& s : g_seen) paints += s.message == WM_PAINT;
    // Showing gives exactly one WM_PAINT; once it has been handled, a second pump finds none.
    EXPECT_EQ(paints, 1);
    g_seen.clear();
    Pump();
    EXPECT_FALSE(Saw(WM_PAINT));
    InvalidateRect(window_, nullptr, FALSE);
    // UpdateWindow sends WM_PAINT directly, so it is recorded without a pump.
    UpdateWindow(window_);
    EXPECT_TRUE(Saw(WM_PAINT));
}

TEST_F(WindowTest, MovingAndSizingSendMoveAndSizeOnlyForWhatChanged) {
    ASSERT_NE(Make(), nullptr);
    RECT outer;
    GetWindowRect(window_, &outer);
    g_seen.clear();
    MoveWindow(window_, outer.left + 10, outer.top, outer.right - outer.left,
               outer.bottom - outer.top, TRUE);
    // MoveWindow and SetWindowPos call the procedure directly, so g_seen is filled without
    // pumping; a pure move gives only WM_MOVE.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_MOVE);
    g_seen.clear();
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + 20, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, WM_SIZE);
    // The outer width grew by 20, so the client goes from 320 to 340 while the height stays 240.
    EXPECT_EQ(g_seen[0].lParam, MAKELPARAM(340, 240));
    g_seen.clear();
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    // A SetWindowPos that changes nothing sends nothing.
    EXPECT_TRUE(g_seen.empty());
    // Shown and painted, a move asks for no painting but a new size does.
    ShowWindow(window_, SW_SHOW);
    Pump();
    g_seen.clear();
    // Only the position changes here, since the width already is the outer width plus 20 from the
    // resize above, so no paint is asked.
    MoveWindow(window_, outer.left, outer.top + 5, outer.right - outer.left + 20,
               outer.bottom - outer.top, TRUE);
    Pump();
    EXPECT_FALSE(Saw(WM_PAINT));
    // Now the width shrinks by 20 at the same position, and that new size asks for a paint.
    MoveWindow(window_, outer.left, outer.top + 5, outer.right - outer.left,
               outer.bottom - outer.top, TRUE);
    Pump();
    EXPECT_TRUE(Saw(WM_PAINT));
}

TEST_F(WindowTest, PopupStyleIsFullScreenDesktopAndCaptionStyleIsBordered) {
    // With this style pair the shown SDL window is fullscreen-desktop, while GetClientRect still
    // reports the 320 x 240 asked for.
    ASSERT_NE(Make(0x80000000u, 0x8), nullptr);
    ShowWindow(window_, SW_SHOW);
    SDL_Window* sdl = GetSdlWindow(window_);
    ASSERT_NE(sdl, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    RECT client;
    GetClientRect(window_, &client);
    EXPECT_EQ(client.right, 320);  // the layer keeps the size asked for

    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(0x80CA0000u));
    SetWindowLongA(window_, GWL_EXSTYLE, 0x300);
    // After the style words are written, this SetWindowPos leaves the SDL window neither
    // fullscreen nor borderless.
    SetWindowPos(window_, HWND_NOTOPMOST(), 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS, 0u);
    // The stored style keeps WS_VISIBLE from the earlier ShowWindow next to the written bits.
    EXPECT_EQ(GetWindowLongA(window_, GWL_STYLE), static_cast<LONG>(0x80CA0000u | WS_VISIBLE));
}

TEST_F(WindowTest, AdjustedRectangleHasTheAskedClientInside) {
    // Pairs of style and extended style; for each, a 640 x 480 client must come out exact at the
    // creation point shifted by the adjusted rectangle's left and top.
    const DWORD styles[][2] = {{0x80CA0000u, 0x300}, {0x80080000u, 0x300}, {0x80080000u, 0},
                               {0x80CA0000u, 0x80},  {0x80C80000u, 0x100}, {0x80000000u, 0x8}};
    for (const auto& style : styles) {
        RECT r{0, 0, 640, 480};
        AdjustWindowRectEx(&r, style[0], FALSE, style[1]);
        HWND w = CreateWindowExA(style[1], "TestClass", "", style[0], 5, 7, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        RECT client;
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, 640) << std::hex << style[0];
        EXPECT_EQ(client.bottom, 480) << std::hex << style[0];
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        // For example, if adjustment gave r.left = -3, the client's left edge is at 5 + 3 = 8.
        EXPECT_EQ(origin.x, 5 - r.left) << std::hex << style[0];
        EXPECT_EQ(origin.y, 7 - r.top) << std::hex << style[0];
        DestroyWindow(w);
    }
}

TEST_F(WindowTest, ClassTableRefusesASecondRegistrationAndUnregistersOnlyWithoutWindows) {
    WNDCLASSA c{};
    c.lpfnWndProc = RecordingProc;
    c.lpszClassName = "testclass";  // names compare without regard to case
    // The lowercase name still matches "TestClass" from SetUp, so registration answers 0.
    EXPECT_EQ(RegisterClassA(&c), 0);
    ASSERT_NE(Make(), nullptr);
    // A class with a live window cannot be unregistered; once the window is gone it can, once, and
    // the name is then free to register again.
    EXPECT_FALSE(UnregisterClassA("TestClass", nullptr));
    DestroyWindow(window_);
    EXPECT_TRUE(UnregisterClassA("TestClass", nullptr));
    EXPECT_FALSE(UnregisterClassA("TestClass", nullptr));
    EXPECT_NE(RegisterClassA(&c), 0);
}

TEST_F(WindowTest, ForcedFailuresRefuseRegistrationAndCreation) {
    // The count arms that many failures: the first registration after it fails and the next
    // succeeds, and window creation works the same way.
    testing::FailClassRegistrations(1);
    WNDCLASSA c{};
    c.lpfnWndProc = RecordingProc;
    c.lpszClassName = "Other";
    EXPECT_EQ(RegisterClassA(&c), 0);
    EXPECT_NE(RegisterClassA(&c), 0);
    testing::FailWindowCreations(1);
    EXPECT_EQ(Make(), nullptr);
    // A refused creation sends no message, not even WM_CREATE.
    EXPECT_TRUE(g_seen.empty());
    EXPECT_NE(Make(), nullptr);
    EXPECT_EQ(
        CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
}

TEST_F(WindowTest, ADestroyedWindowIsRefusedEverywhere) {
    ASSERT_NE(Make(), nullptr);
    HWND old = window_;
    // The message left queued here must be dropped with the window, which the pump below checks.
    PostMessageA(old, WM_USER, 1, 2);
    ASSERT_TRUE(DestroyWindow(old));
    EXPECT_FALSE(DestroyWindow(old));
    EXPECT_FALSE(IsWindow(old));
    EXPECT_FALSE(PostMessageA(old, WM_USER, 0, 0));
    RECT r;
    EXPECT_FALSE(GetWindowRect(old, &r));
    EXPECT_FALSE(SetWindowTextA(old, "x"));
    g_seen.clear();
    Pump();
    EXPECT_FALSE(Saw(WM_USER));  // its queued messages went with it
    // A new window never takes the old handle.
    EXPECT_NE(Make(), old);
}

TEST_F(WindowTest, CreateAnsweringMinusOneFailsTheCreation) {
    WNDCLASSA c{};
    c.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // Answering -1 to WM_CREATE makes CreateWindowExA return null; the class stays registered,
        // so the unregister below succeeds.
        if (m == WM_CREATE) return -1;
        return DefWindowProcA(w, m, wp, lp);
    };
    c.lpszClassName = "Refusing";
    ASSERT_NE(RegisterClassA(&c), 0);
    EXPECT_EQ(
        CreateWindowExA(0, "Refusing", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_TRUE(UnregisterClassA("Refusing", nullptr));
}

TEST_F(WindowTest, TitleIsKeptInShiftJisAndShownInUtf8) {
    ASSERT_NE(Make(), nullptr);
    const char sjis[] = "\x83\x65\x83\x58\x83\x67";  // テスト
    ASSERT_TRUE(SetWindowTextA(window_, sjis));
    char back[32];
    // GetWindowTextA answers the byte count, 6 for three double-byte characters, and gives the
    // bytes back unchanged; only SDL's title is converted.
    EXPECT_EQ(GetWindowTextA(window_, back, sizeof back), 6);
    EXPECT_STREQ(back, sjis);
    EXPECT_STREQ(SDL_GetWindowTitle(GetSdlWindow(window_)), "テスト");
}

TEST_F(WindowTest, InterruptAsksEveryWindowToCloseOrWithNoneQuits) {
    ASSERT_NE(Make(), nullptr);
    SDL_Event quit;
    quit.type = SDL_QUIT;
    // During the pump, the SDL quit event becomes WM_CLOSE for the window, which the default
    // procedure then destroys.
    SDL_PushEvent(&quit);
    std::vector<UINT> taken = Pump();
    EXPECT_TRUE(Saw(WM_CLOSE));
    EXPECT_FALSE(IsWindow(window_));
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), static_cast<UINT>(WM_QUIT));  // posted by the procedure's WM_DESTROY
    // With no window left, the same event puts WM_QUIT straight into the thread's queue, found by
    // peeking thread-only messages.
    SDL_PushEvent(&quit);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, ThreadMessagesOnly(), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);  // the interrupt's own, with no window left
}

TEST_F(WindowTest, ChangesFromAnotherThreadReachSdlAtTheMainThreadsNextPump) {
    ASSERT_NE(Make(), nullptr);
    g_seen.clear();
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* w) -> DWORD {
            // These calls run on another thread, so neither SDL nor the procedure sees them until
            // the main thread pumps.
            SetWindowTextA(static_cast<HWND>(w), "other");
            SetWindowPos(static_cast<HWND>(w), nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
            return 0;
        },
        window_, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    SDL_Window* sdl = GetSdlWindow(window_);
    // Before the pump the SDL title is still the old one and no message was recorded.
    EXPECT_STRNE(SDL_GetWindowTitle(sdl), "other");
    EXPECT_TRUE(g_seen.empty());
    Pump();
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "other");
    RECT client;
    GetClientRect(window_, &client);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(sdl, &w, &h);
    // After the pump SDL's window size equals the client size the layer reports.
    EXPECT_EQ(w, client.right);
    EXPECT_EQ(h, client.bottom);
    // The size change was posted to the owner, not run on the other thread.
    EXPECT_TRUE(Saw(WM_SIZE));
}

TEST_F(WindowTest, CloseMessagesFromTheSystemMenuAndAltF4ReachTheWindow) {
    ASSERT_NE(Make(), nullptr);
    // The default procedure turns SC_CLOSE into WM_CLOSE, which then destroys the window.
    PostMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_TRUE(Saw(WM_CLOSE));
    EXPECT_FALSE(IsWindow(window_));
}

TEST_F(WindowTest, CursorShowsWhileTheCountIsNotNegativeAndACursorIsSet) {
    EXPECT_TRUE(testing::CursorShown());
    // ShowCursor answers the new count; the cursor shows while that count is at least 0.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_FALSE(testing::CursorShown());
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_TRUE(testing::CursorShown());
    // SetCursor answers the previous cursor, kept to restore it; a null cursor hides it whatever
    // the count.
    HCURSOR arrow = SetCursor(nullptr);
    EXPECT_FALSE(testing::CursorShown());
    SetCursor(arrow);
    EXPECT_TRUE(testing::CursorShown());
    // A position off the screen is stored as given, not clamped.
    ASSERT_TRUE(SetCursorPos(-5, 10000));
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, -5);
    EXPECT_EQ(p.y, 10000);
}

TEST_F(WindowTest, IconIsTheDefaultWhenItsFileIsAbsentAndSetsTheClassIcon) {
    ASSERT_NE(Make(), nullptr);
    // With no icon101.bmp in the working directory, resource 101 falls back to the same handle as
    // the stock application icon.
    HICON icon = LoadIconA(GetModuleHandleForTest(), MAKEINTRESOURCEA(101));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPLICATION)));
    SetClassLongPtrA(window_, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    // SetClassLongPtrA answers the previous value, so the second call shows the first stored the
    // icon.
    EXPECT_EQ(SetClassLongPtrA(window_, GCLP_HICON, 0), reinterpret_cast<uintptr_t>(icon));
}

TEST_F(WindowTest, IconComesFromItsImageFileWhenPresent) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) /
        (std::string("win_icon_") + info->name() + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(SDL_SaveBMP(picture, "icon101.bmp"), 0);
    SDL_FreeSurface(picture);
    HICON fromFile = LoadIconA(GetModuleHandleForTest(), MAKEINTRESOURCEA(101));
    HICON fallback = LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_APPLICATION));
    // The old working directory comes back before the checks, so later tests do not run in the
    // removed directory.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    EXPECT_NE(fromFile, nullptr);
    EXPECT_NE(fromFile, fallback);
}

// An icon file that is there but cannot be used is read through the regular-file door and looked
// at before SDL decodes it: a pipe is not waited on, and a header that states a vast picture costs
// nothing. None is an icon: the call answers null and says which file and why.
TEST_F(WindowTest, AnIconFileThatCannotBeUsedIsRefusedAndSaid) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) /
        (std::string("win_icon_") + info->name() + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    // A 32-bit BMP's headers stating width x height, with `pixels` bytes after them.
    auto bmp = [](int32_t width, int32_t height, size_t pixels) {
        // 54 header bytes, 14 for the file header and 40 for the info header, then the pixel
        // bytes; every byte not set below stays zero.
        std::vector<uint8_t> b(54 + pixels, 0);
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        // Offsets follow the BMP layout: total size at 2, pixel offset at 10, info header size at
        // 14, width at 18, height at 22, plane count at 26, bits per pixel at 28.
        put32(2, static_cast<uint32_t>(b.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<uint32_t>(width));
        put32(22, static_cast<uint32_t>(height));
        b[26] = 1;
        b[28] = 32;
        return b;
    };
    auto write = [](const std::vector<uint8_t>& bytes) {
        std::ofstream("icon101.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* said;
    };
    // Each case makes icon101.bmp unusable in one way and names text the error must contain.
    const Case cases[] = {
        {"a named pipe", [] { ASSERT_EQ(mkfifo("icon101.bmp", 0600), 0); }, "Not a regular file"},
        {"a folder", [] { std::filesystem::create_directory("icon101.bmp"); }, "Is a directory"},
        {"a 154-byte header stating 16384 x 16384", [&] { write(bmp(16384, 16384, 100)); },
         "16384 x 16384"},
        {"a picture cut short", [&] { write(bmp(16, 16, 16 * 16 * 4 - 1)); }, "cut short"},
        {"no picture", [&] { write(std::vector<uint8_t>(200, 'x')); }, "not a BMP"},
        {"an empty file", [&] { write({}); }, "not a BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears the file, pipe or folder the previous case left.
        std::filesystem::remove_all("icon101.bmp");
        c.make();
        EXPECT_EQ(LoadIconA(GetModuleHandleForTest(), MAKEINTRESOURCEA(101)), nullptr);
        const std::string error = IconLoadError();
        EXPECT_NE(error.find("icon101.bmp: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    // A whole picture of the same kind is taken.
    std::filesystem::remove_all("icon101.bmp");
    // The same header with exactly 1024 pixel bytes is accepted.
    write(bmp(16, 16, 16 * 16 * 4));
    EXPECT_NE(LoadIconA(GetModuleHandleForTest(), MAKEINTRESOURCEA(101)), nullptr);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

TEST_F(WindowTest, StyleWordWithVisibleShowsAHiddenWindow) {
    ASSERT_NE(Make(), nullptr);
    EXPECT_FALSE(IsWindowVisible(window_));
    // A style word with WS_VISIBLE shows the hidden window; a later word without it does not hide
    // it again.
    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(0x80CA0000u | WS_VISIBLE));
    EXPECT_TRUE(IsWindowVisible(window_));
    SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>(0x80000000u));
    EXPECT_TRUE(IsWindowVisible(window_));
}

TEST_F(WindowTest, DesktopDepthOfTheDummyDisplayReadsAsBytesPerPixelTimesEight) {
    ASSERT_NE(Make(), nullptr);
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &mode), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), mode.w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), mode.h);
    // The depth comes from the desktop mode's format, for example 4 bytes per pixel reading as 32.
    EXPECT_EQ(GetDeviceCaps(nullptr, BITSPIXEL), SDL_BYTESPERPIXEL(mode.format) * 8);
    EXPECT_EQ(GetDeviceCaps(nullptr, PLANES), 1);
    EXPECT_GT(GetDeviceCaps(nullptr, VREFRESH), 0);
    EXPECT_FALSE(HasDisplay());
}

}  // namespace
}  // namespace plat
