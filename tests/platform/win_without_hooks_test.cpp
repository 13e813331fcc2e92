// The window layer with none of the hooks that the folders above it install (the input method's
// table, the display's listeners and its mouse mapper): each event still reaches the windows, as
// plain messages, as it would in a program without those folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imm/imm.h"
#include "platform/testing.h"
#include "platform/win/codepage.h"
#include "platform/win/internal.h"
#include "platform/win/messages.h"
#include "platform/win/sdl_events.h"
#include "platform/win/window.h"

namespace plat {
namespace {

struct Heard {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Heard> g_heard;

LRESULT HearingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_heard.push_back(Heard{message, wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

// Takes the hooks out for each test and puts back what was there: the input method installs its
// table as the program loads, the display its listener and mapper as it makes its objects.
class WithoutHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::Reset();
        testing::UsePrivateInstanceLockKey();
        inputMethod_ = detail::GetInputMethodHooks();
        detail::SetInputMethodHooks(nullptr);
        deactivation_ = detail::SetDeactivationListener(nullptr);
        mapper_ = detail::SetMousePointMapper(nullptr);
        WNDCLASSA c{};
        c.lpfnWndProc = HearingProc;
        c.lpszClassName = "WithoutHooksClass";
        ASSERT_NE(RegisterClassA(&c), 0);
        window_ = CreateWindowExA(0, "WithoutHooksClass", "", 0x80CA0000u, 100, 50, 320, 240,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOW);
        SetActiveWindow(window_);
        Pump();
        g_heard.clear();
    }
    void TearDown() override {
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassA("WithoutHooksClass", nullptr);
        detail::SetInputMethodHooks(inputMethod_);
        detail::SetDeactivationListener(deactivation_);
        detail::SetMousePointMapper(mapper_);
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    static std::vector<UINT> Messages() {
        std::vector<UINT> out;
        for (const Heard& h : g_heard) out.push_back(h.message);
        return out;
    }
    const detail::InputMethodHooks* inputMethod_ = nullptr;
    detail::DeactivationListener deactivation_ = nullptr;
    detail::MousePointMapper mapper_ = nullptr;
    HWND window_ = nullptr;
};

// Without the input method SDL's editing goes nowhere: a composition makes no input-method
// message, the text that ends it comes as plain characters, and the default procedure notes no
// system window for WM_IME_SETCONTEXT.
TEST_F(WithoutHooksTest, EditingMakesNoInputMethodMessagesAndItsResultComesAsCharacters) {
    testing::InjectTextEditing("か", 1);
    testing::InjectTextEditing("かん", 1);
    testing::InjectTextInput("漢");
    testing::InjectTextEditing("", 0);
    SendMessageA(window_, WM_IME_SETCONTEXT, 1,
                 ISC_SHOWUICOMPOSITIONWINDOW | ISC_SHOWUIALLCANDIDATEWINDOW);
    Pump();
    std::string characters;
    for (const Heard& h : g_heard) {
        EXPECT_FALSE(h.message >= WM_IME_STARTCOMPOSITION && h.message <= WM_IME_COMPOSITION)
            << h.message;
        EXPECT_NE(h.message, WM_IME_NOTIFY);
        if (h.message == WM_CHAR) characters.push_back(static_cast<char>(h.wParam));
    }
    EXPECT_EQ(characters, Utf8ToSjis("漢"));
    EXPECT_EQ(testing::ImeSystemWindowFlags(), 0);
}

// With nobody listening for the application going inactive, the windows still hear of the focus
// going and coming back.
TEST_F(WithoutHooksTest, FocusLossAndGainReachTheWindowsWithNobodyListening) {
    testing::InjectFocusLoss(window_);
    Pump();
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATEAPP}));
    EXPECT_EQ(LOWORD(g_heard[0].wParam), WA_INACTIVE);
    EXPECT_EQ(g_heard[1].wParam, 0u);
    g_heard.clear();
    testing::InjectFocusGain(window_);
    Pump();
    ASSERT_EQ(Messages(), (std::vector<UINT>{WM_ACTIVATEAPP, WM_ACTIVATE}));
    EXPECT_EQ(g_heard[0].wParam, 1u);
}

// Without a mapper a mouse point stays in window pixels: the message gives it in the client area
// and the cursor lies that far from the client's origin.
TEST_F(WithoutHooksTest, MousePointsStayInWindowPixels) {
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    ASSERT_GT(origin.x, 0);
    testing::InjectMouseMotion(window_, 12, 34);
    Pump();
    LPARAM moved = -1;
    for (const Heard& h : g_heard) {
        if (h.message == WM_MOUSEMOVE) moved = h.lParam;
    }
    EXPECT_EQ(moved, MAKELPARAM(12, 34));
    POINT cursor{0, 0};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, origin.x + 12);
    EXPECT_EQ(cursor.y, origin.y + 34);
}

// SDL video starts once a process: with no listener, in a fresh run of this binary, it starts
// and a window made on it hears a close. The exit code says where it went wrong.
int StartVideoWithNobodyListening() {
    if (detail::VideoStarted()) return 2;  // started before: not what this test is about
    detail::SetVideoStartListener(nullptr);
    if (!StartVideo()) return 3;
    testing::UsePrivateInstanceLockKey();
    WNDCLASSA c{};
    c.lpfnWndProc = HearingProc;
    c.lpszClassName = "VideoWithoutListenerClass";
    if (RegisterClassA(&c) == 0) return 4;
    HWND window = CreateWindowExA(0, "VideoWithoutListenerClass", "", 0x80CA0000u, 0, 0, 64, 64,
                                  nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) return 5;
    testing::InjectClose(window);
    MSG msg;
    bool closed = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) closed |= msg.message == WM_CLOSE;
    DestroyWindow(window);
    UnregisterClassA("VideoWithoutListenerClass", nullptr);
    return closed ? 0 : 6;
}

TEST(WithoutVideoStartListenerTest, VideoStartsAndItsWindowsHearTheirMessages) {
    // "threadsafe" runs the binary again for this test alone instead of forking this process,
    // whose video earlier tests may have started.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(StartVideoWithNobodyListening()), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace plat
