// The screens: start in window and full screen, mode fallbacks, every present path and its
// count, vertical-blank pacing, screen colors and BMP screenshots, headless on a fake clock.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/core_services.h"
#include "engine/base/memory.h"
#include "engine/display/display.h"
#include "engine/font/font.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graph/image_data.h"
#include "engine/graphics/draw_front.h"
#include "engine/image/memimg.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_internal.h"
#include "engine/screen/screen_state.h"
#include "platform/ddraw/ddraw.h"
#include "platform/testing.h"
#include "platform/win/file.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace {

using tessra::GetScreenState;

// Window procedure for the test window class registered in SetUp: every message goes straight to
// the platform's default handler, so the window has no behaviour of its own.
plat::LRESULT PlainProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                        plat::LPARAM lParam) {
    return plat::DefWindowProcA(window, message, wParam, lParam);
}

// Fixture shared by every screen test. SetUp resets the platform fakes to a 1280x1024, 32-bit, 60
// Hz virtual desktop on a fake clock, creates a 640x480 popup window, hands it to the graphics
// core and makes a temporary folder for screenshots. TearDown undoes these steps in reverse order.
class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::testing::Reset();
        plat::testing::UsePrivateInstanceLockKey();
        // Desktop depth 32 is the default; the parameterised start cases and the present-path
        // cases set their own depth before starting.
        plat::testing::SetVirtualDesktop(1280, 1024, 32, 60);
        plat::testing::SetFakeClock(5000);
        // Each poll of the retrace state moves the fake clock on, so loops that wait for a
        // vertical blank make progress without real time passing.
        plat::testing::SetRetracePollAdvance(500);
        // Screen state, draw target and a 640x480 draw area are reset for every test, so no mode,
        // flag or target from an earlier test carries over. Screenshots are clipped against this
        // draw area.
        tessra::ResetScreenStateForTests();
        tessra::DrawState.drawTarget = tessra::kBackScreen;
        tessra::DrawState.DrawArea = {0, 0, 640, 480};
        plat::WNDCLASSA c{};
        c.lpfnWndProc = PlainProc;
        c.lpszClassName = "ScreensTestClass";
        // A failed ASSERT inside SetUp ends the test before its body runs.
        ASSERT_NE(plat::RegisterClassA(&c), 0);
        window_ = plat::CreateWindowExA(0, "ScreensTestClass", "screens", plat::WS_POPUP, 0, 0, 640,
                                        480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // The screens present into whatever window the graphics core state holds, so this must be
        // set before Start.
        tessra::GetGraphicsCoreState().window = window_;
        // The process id in the folder name keeps separate test processes from sharing screenshot
        // files.
        dir_ =
            std::filesystem::path(::testing::TempDir()) / ("screens_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The screens are shut down first, while the window still exists. The core's pointer to
        // the window is cleared before the window itself is destroyed.
        tessra::ShutdownDirectDraw();
        tessra::GetGraphicsCoreState().window = nullptr;
        if (plat::IsWindow(window_)) plat::DestroyWindow(window_);
        plat::UnregisterClassA("ScreensTestClass", nullptr);
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(dir_, ignored);
    }
    // Records the mode and the window flag, then starts the device.
    int Start(int windowed, int width, int height, int bits) {
        // The switch takes the opposite sense to `windowed`: 1 asks for full screen. The run-time
        // switch test shows this, where passing 1 leaves the window flag at 0 and drops the
        // memory-image screens.
        tessra::SwitchWindowModeScreen(windowed ? 0 : 1);
        // This only records the mode, with -1 as the last argument. The device is not built until
        // InitDirectDraw, which reads the recorded mode and the window flag.
        EXPECT_EQ(tessra::ChangeResolution(width, height, bits, -1), 0);
        const int r = tessra::InitDirectDraw();
        // The graphics core starts with the front screen selected; draw on the back one.
        if (r == 0) {
            EXPECT_EQ(tessra::SetDrawTargetAndArea(tessra::kBackScreen), 0);
        }
        // The raw InitDirectDraw result is returned so each test can ASSERT on it. The back-screen
        // selection only happens on success.
        return r;
    }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    plat::HWND window_ = nullptr;
    std::filesystem::path dir_;
};

// Reads the whole file as bytes. A missing file gives an empty vector, because the stream fails
// and the iterator starts at its end.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Little-endian 32-bit read. The top byte is widened to uint32_t before its shift; the lower three
// bytes fit in an int after promotion.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// One start case: whether windowed, the requested depth and the desktop depth, then the expected
// results. These are whether the screens are memory images, the working and display depths, and
// whether the back image lives inside a surface. Window16On32 expects 0 there, since its 16-bit
// image differs from the 32-bit display.
struct StartCase {
    const char* name;
    int windowed, bits, desktopBits;
    uint32_t memImgScreens, workingBits, displayBits, backInSurface;
};

class ScreensStartTest : public ScreensTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(ScreensStartTest, BuildsTheScreensForTheMode) {
    const StartCase c = GetParam();
    // The desktop depth decides the display depth in a window; in full screen the requested depth
    // replaces it, as FullScreen16 on a 32-bit desktop shows.
    plat::testing::SetVirtualDesktop(1280, 1024, c.desktopBits, 60);
    ASSERT_EQ(Start(c.windowed, 640, 480, c.bits), 0);
    const tessra::ScreenStateRecord& s = GetScreenState();
    EXPECT_EQ(s.initialized, 1u);
    EXPECT_NE(tessra::GetDirectDrawObject(), nullptr);
    EXPECT_EQ(s.memImgScreens, c.memImgScreens);
    EXPECT_EQ(s.workingColorBits, c.workingBits);
    // The reported bit depth is the working depth the engine draws in, not the display's depth.
    EXPECT_EQ(tessra::GetScreenBitDepth(), static_cast<int>(c.workingBits));
    EXPECT_EQ(s.displayColorBits, c.displayBits);
    EXPECT_EQ(s.backImageInSurface, c.backInSurface);
    EXPECT_NE(s.primary, nullptr);
    // Windowed modes build front, back and Z memory images and leave the work surfaces empty.
    // Full-screen modes build back, Z and two work surfaces, change the display mode and put the
    // presenter in full screen.
    if (c.memImgScreens) {
        EXPECT_TRUE(tessra::IsMemImgValid(&s.frontImage));
        EXPECT_TRUE(tessra::IsMemImgValid(&s.backImage));
        EXPECT_TRUE(tessra::IsMemImgValid(&s.zImage));
        EXPECT_EQ(s.work1, nullptr);
        EXPECT_EQ(s.modeChanged, 0u);
    } else {
        EXPECT_NE(s.back, nullptr);
        EXPECT_NE(s.zBuffer, nullptr);
        EXPECT_NE(s.work1, nullptr);
        EXPECT_NE(s.work2, nullptr);
        EXPECT_EQ(s.modeChanged, 1u);
        EXPECT_TRUE(plat::testing::PresenterFullScreen());
    }
    int w = 0, h = 0;
    tessra::ReadScreenSize(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The measurement on the retrace clock found a frame of 16 or 17 ms.
    EXPECT_GE(s.frameTime, 16);
    EXPECT_LE(s.frameTime, 17);
    // For a 16 ms frame the threshold is (32-4)/3 = 9; for 17 ms it is (34-4)/3 = 10.
    EXPECT_EQ(s.vblankThreshold, (s.frameTime * 2 - 4) / 3);
    // Graphs see the screens as they are.
    EXPECT_EQ(tessra::GetImageDataContext().workingColorBits, static_cast<int32_t>(c.workingBits));
    EXPECT_EQ(tessra::ShutdownDirectDraw(), 0);
    EXPECT_EQ(tessra::GetDirectDrawObject(), nullptr);
    // `s` is a reference into the state record, so it shows the cleared flag after shutdown.
    EXPECT_EQ(s.initialized, 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, ScreensStartTest, ::testing::Values(
    StartCase{"Window32On32", 1, 32, 32, 1, 32, 32, 1},
    StartCase{"Window16On32", 1, 16, 32, 1, 16, 32, 0},
    StartCase{"Window16On16", 1, 16, 16, 1, 16, 16, 1},
    StartCase{"FullScreen16", 0, 16, 32, 0, 16, 16, 0},
    StartCase{"FullScreen32", 0, 32, 32, 0, 32, 32, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ScreensTest, BeforeAnyModeTheScreenReads640By480At16Bits) {
    // With no mode set, the size and depth read as the 640x480, 16-bit defaults, and null output
    // pointers are accepted. Presenting and waiting for blanks fail with -1 because no screens
    // exist.
    int w = 0, h = 0;
    EXPECT_EQ(tessra::ReadScreenSize(&w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(tessra::ReadScreenSize(nullptr, nullptr), 0);
    EXPECT_EQ(tessra::GetScreenBitDepth(), 16);
    EXPECT_EQ(tessra::PresentBackBuffer(), -1);
    EXPECT_EQ(tessra::WaitVerticalBlanks(1), -1);
}

TEST_F(ScreensTest, ChangeResolutionRefusesBadSizesAndDepthsWithoutTouchingTheScreen) {
    // Starts full screen at 800x600 so a refusal can be told apart from the 640x480 fallback.
    ASSERT_EQ(Start(0, 800, 600, 32), 0);
    const uint64_t before = GetScreenState().lastModeChange;
    // Zero width, zero height, 24-bit and 15-bit are each refused with -1. The unchanged
    // lastModeChange shows the refusal happens before any mode change is attempted.
    for (auto [w, h, b] : {std::tuple{0, 480, 16}, {640, 0, 16}, {640, 480, 24}, {640, 480, 15}})
        EXPECT_EQ(tessra::ChangeResolution(w, h, b, -1), -1);
    EXPECT_EQ(GetScreenState().lastModeChange, before);
    EXPECT_EQ(GetScreenState().width, 800u);
    // The unchanged mode without force returns at once.
    EXPECT_EQ(tessra::ChangeScreenMode(-1, -1, -1, 0, -1), 0);
    EXPECT_EQ(GetScreenState().lastModeChange, before);
}

TEST_F(ScreensTest, RefusedModeFallsBackTo640By480At16) {
    // Refusing both the new mode and the old one leaves no mode to return to. The screens fall
    // back to 640x480 at 16 bits with no refresh rate, report -2, and rebuild the back surface.
    // DisplayWidth confirms the display itself was set to 640.
    ASSERT_EQ(Start(0, 1024, 768, 32), 0);
    // Neither the asked mode nor the old one can be set any more.
    plat::testing::RefuseDisplayMode(800, 600, 32, plat::testing::ModeRefusal::Always);
    plat::testing::RefuseDisplayMode(1024, 768, 32, plat::testing::ModeRefusal::Always);
    EXPECT_EQ(tessra::ChangeResolution(800, 600, 32, -1), -2);
    const tessra::ScreenStateRecord& s = GetScreenState();
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 480u);
    EXPECT_EQ(s.colorBits, 16u);
    EXPECT_EQ(s.refreshRate, 0u);
    EXPECT_EQ(static_cast<plat::DirectDraw*>(tessra::GetDirectDrawObject())->DisplayWidth(), 640);
    EXPECT_EQ(s.workingColorBits, 16u);
    EXPECT_NE(s.back, nullptr);
}

// When only the new mode is refused, the old 1024x768 mode is restored. ChangeScreenMode then
// reports 0, while ChangeResolution reports the same refusal as -1.
TEST_F(ScreensTest, RefusedOldModeKeepsTheOldModeWithResultZero) {
    ASSERT_EQ(Start(0, 1024, 768, 32), 0);
    plat::testing::RefuseDisplayMode(800, 600, 32, plat::testing::ModeRefusal::Always);
    EXPECT_EQ(tessra::ChangeScreenMode(800, 600, 32, 0, -1), 0);
    EXPECT_EQ(GetScreenState().width, 1024u);
    EXPECT_EQ(tessra::ChangeResolution(800, 600, 32, -1), -1);
}

TEST_F(ScreensTest, TheDefaultFontKeepsItsSizeAndThicknessOverAModeChange) {
    ASSERT_EQ(Start(0, 1024, 768, 32), 0);
    tessra::StoreDefaultFontSize(20);
    tessra::StoreDefaultFontThickness(3);
    // The default font handle must exist before the mode change so that the change has a font to
    // keep.
    ASSERT_EQ(tessra::IsFontHandleValid(tessra::QueryDefaultFontHandle()), 1);
    EXPECT_EQ(tessra::ChangeScreenMode(800, 600, 32, 0, -1), 0);
    char name[tessra::kFontNameBytes] = {};
    int size = 0, thickness = 0;
    ASSERT_EQ(tessra::GetFontHandleInfo(name, &size, &thickness, tessra::QueryDefaultFontHandle()),
              0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(thickness, 3);
    // Puts the font defaults back so later tests do not start with size 20 and thickness 3.
    tessra::ResetFontDefaults();
}

TEST_F(ScreensTest, ModeRefusedWithItsRefreshRateIsSetWithout) {
    ASSERT_EQ(Start(0, 1024, 768, 32), 0);
    // Only the combination of this mode with a refresh rate is refused. The screens retry without
    // the rate, keep 800x600 and record a rate of 0.
    plat::testing::RefuseDisplayMode(800, 600, 32, plat::testing::ModeRefusal::WithRefresh);
    EXPECT_EQ(tessra::ChangeScreenMode(800, 600, 32, 0, 60), 0);
    EXPECT_EQ(GetScreenState().width, 800u);
    EXPECT_EQ(GetScreenState().refreshRate, 0u);
}

TEST_F(ScreensTest, SecondModeChangeWithinTwoSecondsSettlesUntil2060MsAfterTheFirst) {
    ASSERT_EQ(Start(0, 1024, 768, 32), 0);
    // The Start call itself made the first mode change.
    const uint32_t first = GetScreenState().lastModeChange;
    const uint32_t now = plat::timeGetTime();
    ASSERT_LT(now - first, 2000u);
    tessra::ChangeScreenMode(800, 600, 32, 0, -1);
    // A change less than 2000 ms after the first is stamped at the first change plus 2060 ms. With
    // the first at F, the record becomes F+2060 whatever the current time is.
    EXPECT_EQ(GetScreenState().lastModeChange, first + 2060);
    plat::testing::AdvanceFakeClock(5000);
    const uint32_t later = plat::timeGetTime();
    tessra::ChangeScreenMode(1024, 768, 32, 0, -1);
    // With the previous change long past, the stamp is the current time plus 60 ms: later+60.
    EXPECT_EQ(GetScreenState().lastModeChange, later + 60);
}

TEST_F(ScreensTest, SwitchingWindowModeAtRunTimeKeepsTheSize) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    EXPECT_EQ(GetScreenState().memImgScreens, 1u);
    // Passing 1 switches the running screens to full screen. The window flag drops to 0, memory
    // images give way to surfaces, and the display mode is changed; passing 0 returns to memory
    // images.
    EXPECT_EQ(tessra::SwitchWindowModeScreen(1), 0);
    EXPECT_EQ(tessra::GetWindowModeFlag(), 0);
    EXPECT_EQ(GetScreenState().memImgScreens, 0u);
    EXPECT_EQ(GetScreenState().modeChanged, 1u);
    EXPECT_EQ(tessra::SwitchWindowModeScreen(0), 0);
    EXPECT_EQ(GetScreenState().memImgScreens, 1u);
    EXPECT_EQ(GetScreenState().modeChanged, 0u);
    // The 640 width survives both switches, since only the window flag changes.
    EXPECT_EQ(GetScreenState().width, 640u);
}

// Every present path adds 1 to the frame counter exactly once.
TEST_F(ScreensTest, EveryPresentPathCountsOneFrame) {
    // A present case: the window or full-screen start, the GDI surface mode, the draw target and
    // the vsync flag. reachesDisplay says whether the fake presenter should receive a picture.
    // Cases named as front screen use target -4, the others -2.
    struct PathCase {
        const char* name;
        int windowed, bits, desktopBits, gdiMode, target, vsync;
        bool reachesDisplay;
    };
    const PathCase cases[] = {
        {"window, image in the back surface", 1, 32, 32, 0, -2, 0, true},
        {"window, image converted", 1, 16, 32, 0, -2, 0, true},
        {"window, vsync", 1, 32, 32, 0, -2, 1, true},
        {"full screen flip", 0, 16, 32, 0, -2, 0, true},
        {"full screen flip, vsync", 0, 32, 32, 0, -2, 1, true},
        {"full screen GDI surface", 0, 16, 32, 1, -2, 0, true},
        {"front screen, vsync", 0, 16, 32, 0, -4, 1, false},
        {"front screen in a window", 1, 16, 32, 0, -4, 0, false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins from a fresh state and its own desktop depth, so the previous case's
        // mode does not decide the path taken.
        tessra::ResetScreenStateForTests();
        plat::testing::SetVirtualDesktop(1280, 1024, c.desktopBits, 60);
        ASSERT_EQ(Start(c.windowed, 640, 480, c.bits), 0);
        // The GDI surface mode is set after the start, so it only affects the present path, not
        // how the screens were built.
        GetScreenState().gdiSurfaceMode = static_cast<uint32_t>(c.gdiMode);
        tessra::StoreVsyncWaitFlag(c.vsync);
        tessra::DrawState.drawTarget = c.target;
        const uint64_t frames = tessra::GetFlipCount();
        const uint64_t shown = plat::testing::PresentCount();
        EXPECT_EQ(tessra::PresentBackBuffer(), 0);
        EXPECT_EQ(tessra::GetFlipCount(), frames + 1);
        // Front-screen cases still count a frame but show no new picture, because the front screen
        // is already what is on display.
        EXPECT_EQ(plat::testing::PresentCount() > shown, c.reachesDisplay);
        tessra::DrawState.drawTarget = tessra::kBackScreen;
        // Shutting down each iteration makes the next case's Start build the device afresh.
        tessra::ShutdownDirectDraw();
    }
}

TEST_F(ScreensTest, SoftwareModePresentsThroughGdiAndCounts) {
    // Set before Start, so InitDirectDraw builds the software screens instead of a DirectDraw
    // device.
    GetScreenState().noDirectDraw = 1;
    ASSERT_EQ(Start(0, 640, 480, 16), 0);
    const tessra::ScreenStateRecord& s = GetScreenState();
    EXPECT_EQ(tessra::GetCoreState().windowMode, 1);  // always windowed without DirectDraw
    EXPECT_EQ(s.memImgScreens, 1u);
    // The software path takes the desktop's 60 Hz as its refresh rather than measuring a retrace.
    EXPECT_EQ(s.measuredRefresh, 60);
    tessra::FillMemImgRect(&GetScreenState().backImage, nullptr, 0xF800);  // red
    const uint64_t shown = plat::testing::PresentCount();
    EXPECT_EQ(tessra::BlitBackBufferToWindow(), 0);
    EXPECT_EQ(tessra::GetFlipCount(), 1u);
    EXPECT_GT(plat::testing::PresentCount(), shown);
    const plat::testing::PresentedPicture p = plat::testing::LastPresentedPicture();
    ASSERT_GE(p.width, 640);
    // The mask drops the low three bits of each channel. Those bits cannot survive 5-bit red
    // expanded to 8: 31 shifted left by 3 is 0xF8.
    EXPECT_EQ(p.rgb[0] & 0xF8F8F8, 0xF80000u);
}

TEST_F(ScreensTest, WindowPresentShowsWhatTheBackScreenHolds) {
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        tessra::ResetScreenStateForTests();
        ASSERT_EQ(Start(1, 640, 480, bits), 0);
        // In a window the back screen is a memory image, so it can be filled directly without a
        // surface lock.
        tessra::MEMIMG& back = GetScreenState().backImage;
        tessra::FillMemImgRect(&back, nullptr, tessra::MakeScreenColor(0, 0, 255));
        // Rectangles exclude their right and bottom edges, so this is the single pixel at x=10,
        // y=20, found at index 20*640+10 in the picture.
        const tessra::Rect corner = {10, 20, 11, 21};
        tessra::FillMemImgRect(&back, &corner, tessra::MakeScreenColor(255, 255, 0));
        ASSERT_EQ(tessra::PresentBackBuffer(), 0);
        const plat::testing::PresentedPicture p = plat::testing::LastPresentedPicture();
        ASSERT_EQ(p.width, 640);
        ASSERT_EQ(p.height, 480);
        EXPECT_EQ(p.rgb[0] & 0xF8F8F8, 0x0000F8u);
        EXPECT_EQ(p.rgb[20 * 640 + 10] & 0xF8F8F8, 0xF8F800u);
        // Twice: the back image still draws into the relocked surface.
        tessra::FillMemImgRect(&GetScreenState().backImage, nullptr, 0);
        ASSERT_EQ(tessra::PresentBackBuffer(), 0);
        // Black needs no mask: zero stays zero at both depths.
        EXPECT_EQ(plat::testing::LastPresentedPicture().rgb[20 * 640 + 10], 0u);
        // After a present the readBack flag is set, marking the front image as needing a read from
        // the display before it is used again.
        EXPECT_EQ(GetScreenState().readBack, 1u);
        tessra::ShutdownDirectDraw();
    }
}

TEST_F(ScreensTest, FullScreenFlipShowsTheBackBuffer) {
    ASSERT_EQ(Start(0, 640, 480, 32), 0);
    plat::DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0x00336699;
    // At 32 bits the colour fill needs no conversion, so the presented pixel must match 0x336699
    // exactly. Checking the last pixel (639, 479) shows the whole surface was flipped.
    GetScreenState().back->Blt(nullptr, nullptr, nullptr, plat::DDBLT_COLORFILL, &fx);
    ASSERT_EQ(tessra::PresentBackBuffer(), 0);
    const plat::testing::PresentedPicture p = plat::testing::LastPresentedPicture();
    ASSERT_EQ(p.width, 640);
    EXPECT_EQ(p.rgb[479 * 640 + 639], 0x336699u);
}

TEST_F(ScreensTest, VsyncPacedPresentLandsInTheNextVirtualBlank) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    tessra::StoreVsyncWaitFlag(1);
    // Times below are on the retrace clock in microseconds. Each frame's blank takes its last 3/35
    // of the period, starting at kPeriod*32/35.
    constexpr uint64_t kPeriod = plat::kRetracePeriodMicroseconds;
    // Start early in a frame, well before its blank.
    const uint64_t now = plat::RetraceClockMicroseconds();
    // Moves 1000 microseconds into the next frame, well before that frame's blank begins.
    plat::testing::AdvanceFakeClockMicroseconds(kPeriod - now % kPeriod + 1000);
    GetScreenState().lastVerticalBlank = plat::timeGetTime();
    const uint64_t frame = plat::RetraceClockMicroseconds() / kPeriod;
    ASSERT_EQ(tessra::PresentBackBuffer(), 0);
    const uint64_t after = plat::RetraceClockMicroseconds();
    // The present waited for the blank of the frame it started in, not a later one.
    EXPECT_EQ(after / kPeriod, frame);  // the same frame's blank, not a later one
    EXPECT_GE(after % kPeriod, kPeriod * 32 / 35);
}

TEST_F(ScreensTest, WaitVerticalBlanksCountsOnlyBlanksThatBeginAfterTheCall) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    constexpr uint64_t kPeriod = plat::kRetracePeriodMicroseconds;
    // The offset within a period where each vertical blank begins.
    const uint64_t blankStart = kPeriod * 32 / 35;
    // Inside a blank: a count of 0 returns at once; a negative count too.
    uint64_t now = plat::RetraceClockMicroseconds();
    // Lands 100 microseconds into the next frame's blank.
    plat::testing::AdvanceFakeClockMicroseconds(kPeriod - now % kPeriod + blankStart + 100);
    now = plat::RetraceClockMicroseconds();
    EXPECT_EQ(tessra::WaitVerticalBlanks(0), 0);
    EXPECT_EQ(tessra::WaitVerticalBlanks(-3), 0);
    // Counts of 0 and below return without waiting for a blank; only the clock's polling slack may
    // pass.
    EXPECT_LT(plat::RetraceClockMicroseconds() - now, 1200u);
    // From inside a blank, 2 blanks end at the start of the second blank after this one.
    const uint64_t frame = plat::RetraceClockMicroseconds() / kPeriod;
    EXPECT_EQ(tessra::WaitVerticalBlanks(2), 0);
    const uint64_t after = plat::RetraceClockMicroseconds();
    // The blank already under way is not counted. Starting in frame N's blank, two blanks end
    // inside frame N+2, at or after its blank start.
    EXPECT_EQ(after / kPeriod, frame + 2);
    EXPECT_GE(after % kPeriod, blankStart);
}

TEST_F(ScreensTest, ScreenColorsPackAndSplit) {
    ASSERT_EQ(Start(0, 640, 480, 32), 0);
    // At 32 bits the colour is packed as 0xRRGGBB and the top byte is set to 0xFF.
    EXPECT_EQ(tessra::MakeScreenColor(0x12, 0x34, 0x56), 0xFF123456u);
    int r = 0, g = 0, b = 0;
    // Splitting ignores the top byte, so 0x00FF8000 gives 255, 128, 0.
    EXPECT_EQ(tessra::SplitScreenColor(0x00FF8000, &r, &g, &b), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 0);
    tessra::ShutdownDirectDraw();
    tessra::ResetScreenStateForTests();
    ASSERT_EQ(Start(1, 640, 480, 16), 0);
    EXPECT_EQ(tessra::MakeScreenColor(255, 255, 255), 0xFFFFu);
    EXPECT_EQ(tessra::MakeScreenColor(255, 0, 0), 0xF800u);
    // In 565, 0x07E0 is full 6-bit green, 63. It splits to 255 rather than 63<<2 = 252, so the
    // split scales the channel to the full range instead of only shifting it.
    EXPECT_EQ(tessra::SplitScreenColor(0x07E0, &r, &g, &b), 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(r, 0);
}

TEST_F(ScreensTest, EightBitColorsTakeTheFirstNearestPaletteEntry) {
    // No screens are started; setting the display depth to 8 is enough to make the colour
    // functions use the palette.
    tessra::ScreenStateRecord& s = GetScreenState();
    s.displayColorBits = 8;
    for (auto& e : s.paletteEntries) e = {200, 200, 200, 0};
    s.paletteEntries[7] = {10, 20, 30, 0};
    s.paletteEntries[9] = {10, 20, 30, 0};
    // (11,20,30) is one step from both entries 7 and 9, which tie for nearest. The lower index, 7,
    // is taken.
    EXPECT_EQ(tessra::MakeScreenColor(11, 20, 30), 7u);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(tessra::SplitScreenColor(9, &r, &g, &b), 0);
    EXPECT_EQ(r, 10);
    // Index 256 is past the palette and is refused with -1.
    EXPECT_EQ(tessra::SplitScreenColor(256, &r, &g, &b), -1);
}

TEST(RefreshRateTest, DerivedFromTheMeanFrameAndUnknownWhenTheClockStood) {
    // The arguments are a total in microseconds and a frame count. A mean of 16667 gives 1e6/16667
    // ≈ 59.998, reported as 60; a mean of 13333 gives about 75.002, reported as 75.
    EXPECT_EQ(tessra::DeriveRefreshRate(16667u * 20, 20), 60);
    EXPECT_EQ(tessra::DeriveRefreshRate(13333u * 4, 4), 75);
    // A zero total, a total below the count (a mean under one microsecond) or a zero count means
    // the clock did not move, and the rate is -1.
    EXPECT_EQ(tessra::DeriveRefreshRate(0, 20), -1);
    EXPECT_EQ(tessra::DeriveRefreshRate(19, 20), -1);
    EXPECT_EQ(tessra::DeriveRefreshRate(100, 0), -1);
}

TEST_F(ScreensTest, FailedScreensAfterARunTimeModeChangeFallBackToASmallWindow) {
    ASSERT_EQ(Start(0, 800, 600, 32), 0);
    // Makes the Z-buffer creation fail while the screens are rebuilt for the new mode.
    tessra::g_screenFailZBufferCreation = 1;
    EXPECT_EQ(tessra::ChangeResolution(1024, 768, 32, -1), -2);
    const tessra::ScreenStateRecord& s = GetScreenState();
    EXPECT_EQ(tessra::GetCoreState().windowMode, 1);
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 480u);
    EXPECT_EQ(s.workingColorBits, 16u);
    EXPECT_EQ(s.memImgScreens, 1u);
    // The fallback keeps the core marked as started, and the 640x480 16-bit window screens can
    // present at once.
    EXPECT_EQ(tessra::GetGraphicsCoreState().started, 1);
    EXPECT_EQ(tessra::PresentBackBuffer(), 0);
}

// --- Screenshots ---------------------------------------------------------------------------

TEST_F(ScreensTest, ScreenshotOfAFilledBackScreenMatchesItsBytes) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    tessra::MEMIMG& back = GetScreenState().backImage;
    tessra::FillMemImgRect(&back, nullptr, 0x00102030);
    const tessra::Rect bottomLeft = {0, 479, 1, 480};
    tessra::FillMemImgRect(&back, &bottomLeft, 0x00AABBCC);
    const std::string path = Path("shot.bmp");
    ASSERT_EQ(tessra::WriteScreenRectToBmp(0, 0, 640, 480, path.c_str()), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    // 54 header bytes plus 640*480 pixels at 3 bytes each: 54 + 921600 = 921654. A 1920-byte row
    // is already a multiple of 4, so there is no padding.
    ASSERT_EQ(f.size(), 921654u);
    // clang-format off
    const struct { size_t at; uint32_t value; int bytes; } fields[] = {
        {0, 'B' | ('M' << 8), 2}, {2, 921654, 4}, {6, 0, 4}, {10, 54, 4}, {14, 40, 4},
        {18, 640, 4}, {22, 480, 4}, {26, 1, 2}, {28, 24, 2}, {30, 0, 4}, {34, 0, 4},
        {38, 0, 4}, {42, 0, 4}, {46, 0, 4}, {50, 0, 4},
    };
    // clang-format on
    for (const auto& field : fields) {
        // Two-byte fields are read low byte first, like U32. The table expects 'BM', the total
        // size, a 54-byte pixel offset, a 40-byte info header, a positive height (rows stored
        // bottom-up), one plane, 24 bits and zeros elsewhere.
        const uint32_t v =
            field.bytes == 2 ? (f[field.at] | (f[field.at + 1] << 8)) : U32(f, field.at);
        EXPECT_EQ(v, field.value) << "offset " << field.at;
    }
    // The first stored row is the screen's last: its first pixel is the marked one.
    EXPECT_EQ(f[54], 0xCC);
    // Pixels are stored blue, green, red: 0xAABBCC becomes CC BB AA, and the next pixel, 0x102030,
    // becomes 30 20 10.
    EXPECT_EQ(f[55], 0xBB);
    EXPECT_EQ(f[56], 0xAA);
    EXPECT_EQ(f[57], 0x30);
    EXPECT_EQ(f[58], 0x20);
    EXPECT_EQ(f[59], 0x10);
}

TEST_F(ScreensTest, ScreenshotRectanglesClipAndReplaceTheFile) {
    ASSERT_EQ(Start(1, 640, 480, 16), 0);
    tessra::MEMIMG& back = GetScreenState().backImage;
    tessra::FillMemImgRect(&back, nullptr, 0x0000);
    const tessra::Rect spot = {5, 7, 6, 8};
    tessra::FillMemImgRect(&back, &spot, 0xFFFF);
    const std::string path = Path("spot.bmp");
    { std::ofstream(path) << "an older, longer file that is replaced"; }
    // One pixel wide: 3 pixel bytes and 1 zero byte per row; 565 white keeps its low bits 0.
    ASSERT_EQ(tessra::WriteScreenRectToBmp(5, 7, 6, 9, path.c_str()), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    // The rectangle from (5,7) to (6,9) is 1 pixel wide and 2 rows high, so each row is 3 bytes
    // padded to 4.
    ASSERT_EQ(f.size(), 54u + 2 * 4);
    EXPECT_EQ(U32(f, 18), 1u);
    EXPECT_EQ(U32(f, 22), 2u);
    const std::vector<uint8_t> rows(f.begin() + 54, f.end());
    // Rows are stored bottom-up: first y=8 (black), then y=7 (white). 565 white expands to F8 FC
    // F8, since 5-bit and 6-bit channels are shifted left without filling the low bits.
    EXPECT_EQ(rows, (std::vector<uint8_t>{0, 0, 0, 0, 0xF8, 0xFC, 0xF8, 0}));
    // Outside the draw area, or empty after clipping: -1 and no file.
    const std::string none = Path("none.bmp");
    // Starts at x=700, beyond the 640-wide draw area.
    EXPECT_EQ(tessra::WriteScreenRectToBmp(700, 10, 800, 20, none.c_str()), -1);
    // Left and right are both 10, so the rectangle has zero width.
    EXPECT_EQ(tessra::WriteScreenRectToBmp(10, 10, 10, 20, none.c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST_F(ScreensTest, ScreenshotOfASurfaceReadsTheRectangle) {
    for (bool video : {false, true}) {
        SCOPED_TRACE(video);
        tessra::ResetScreenStateForTests();
        // The same read must work whether the surfaces live in system memory or video memory.
        plat::testing::SetSurfacesInVideoMemory(video);
        ASSERT_EQ(Start(0, 640, 480, 16), 0);
        plat::DirectDrawSurface* back = GetScreenState().back;
        plat::DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = 0x001F;  // blue
        back->Blt(nullptr, nullptr, nullptr, plat::DDBLT_COLORFILL, &fx);
        fx.dwFillColor = 0xF800;  // red
        const plat::RECT spot = {100, 50, 101, 51};
        back->Blt(&spot, nullptr, nullptr, plat::DDBLT_COLORFILL, &fx);
        const std::string path = Path("surface.bmp");
        // A row of two pixels, (100,50) in red and (101,50) in blue: 6 bytes padded to 8.
        ASSERT_EQ(tessra::WriteScreenRectToBmp(100, 50, 102, 51, path.c_str()), 0);
        const std::vector<uint8_t> f = ReadFile(path);
        ASSERT_EQ(f.size(), 54u + 8);
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 54, f.end()),
                  (std::vector<uint8_t>{0, 0, 0xF8, 0xF8, 0, 0, 0, 0}));
        tessra::ShutdownDirectDraw();
    }
}

// A 16-bit graph as target while the screens work at 32 bits: the file follows the source's own
// format.
TEST_F(ScreensTest, ScreenshotOfASixteenBitTargetOnAThirtyTwoBitScreen) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    tessra::MEMIMG graph{};
    ASSERT_EQ(tessra::CreateScreenMemImg(&graph, 4, 2, tessra::kMemImgKind565, 16), 0);
    tessra::FillMemImgRect(&graph, nullptr, 0xFFFF);
    // Pointing the screen state at the graph makes it the screenshot's source in place of the back
    // screen.
    GetScreenState().targetImage = &graph;
    // Matches the draw area to the graph so the 4x2 rectangle is not clipped against the 640x480
    // screen.
    tessra::DrawState.DrawArea = {0, 0, 4, 2};
    const std::string path = Path("graph.bmp");
    ASSERT_EQ(tessra::WriteScreenRectToBmp(0, 0, 4, 2, path.c_str()), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    // Four pixels of 3 bytes make a 12-byte row, already aligned, for each of the two rows.
    ASSERT_EQ(f.size(), 54u + 2 * 12);
    for (size_t i = 54; i < f.size(); i += 3) {
        EXPECT_EQ(f[i], 0xF8);
        EXPECT_EQ(f[i + 1], 0xFC);
        EXPECT_EQ(f[i + 2], 0xF8);
    }
    // Unhooked before release so the screen state never points at a freed image.
    GetScreenState().targetImage = nullptr;
    tessra::ReleaseMemImg(&graph);
}

TEST_F(ScreensTest, ScreenshotFailuresReturnMinusOneAndLeaveNoFile) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    const std::string path = Path("failed.bmp");
    for (int nth : {1, 2}) {
        // The countdown makes the first, then the second, allocation fail. It is set back to 0
        // right after, so later allocations succeed.
        tessra::g_allocFailCountdown = nth;
        EXPECT_EQ(tessra::WriteScreenRectToBmp(0, 0, 64, 64, path.c_str()), -1);
        tessra::g_allocFailCountdown = 0;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    const std::string noFolder = Path("missing/folder.bmp");
    // A folder that does not exist makes the write fail with -1.
    EXPECT_EQ(tessra::WriteScreenRectToBmp(0, 0, 64, 64, noFolder.c_str()), -1);
    // Failed screenshots must leave no allocation behind.
    EXPECT_EQ(tessra::CheckAllocations(), 0);
}

TEST_F(ScreensTest, ScreenshotThatCannotBeWrittenWholeIsRemoved) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    const std::string path = Path("short.bmp");
    // Files may not grow past 4 KB: the pixel rows cannot be written.
    auto writeLimited = [&path] {
        // Runs in the child process that EXPECT_EXIT creates. With SIGXFSZ ignored, a write past
        // the limit returns an error instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 4096;
        // 4096 bytes is well below the 921654-byte picture, so the pixel rows cannot all be
        // written.
        setrlimit(RLIMIT_FSIZE, &limit);
        const int r = tessra::WriteScreenRectToBmp(0, 0, 640, 480, path.c_str());
        // Exit code 0 only if the write reported -1 and no file was left under the name.
        std::exit(r == -1 && !std::filesystem::exists(path) ? 0 : 1);
    };
    EXPECT_EXIT(writeLimited(), ::testing::ExitedWithCode(0), "");
}

// A picture reaches its name whole or not at all: it is written beside the name, under a name of
// its own, through to the disk, and renamed over it. A kill partway keeps the picture the name
// had (or none), and what a kill left beside the name, even read-only, keeps no later picture of
// the name from being written, nor is it taken for one.
TEST_F(ScreensTest, ScreenshotReachesItsNameWholeOrNotAtAll) {
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    tessra::FillMemImgRect(&GetScreenState().backImage, nullptr, 0x00405060);
    const std::string path = Path("whole.bmp");
    // The files beside the picture's name, the name itself left out.
    const auto besides = [&] {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("whole.bmp.", 0) == 0) found.push_back(entry.path().string());
        }
        return found;
    };
    // First with no earlier picture under the name, then with an 8x8 picture already there.
    for (bool older : {false, true}) {
        SCOPED_TRACE(older);
        std::filesystem::remove(path);
        // Clears the picture and any leftovers so each pass starts from an empty folder.
        for (const std::string& left : besides()) std::filesystem::remove(left);
        std::vector<uint8_t> before;
        if (older) {
            ASSERT_EQ(tessra::WriteScreenRectToBmp(0, 0, 8, 8, path.c_str()), 0);
            before = ReadFile(path);
        }
        // Files may not grow past 64 KB and the limit's signal ends the process: the kernel
        // kills the writer partway through the 921,654 bytes.
        auto killedPartway = [&path] {
            // The default SIGXFSZ action ends the child when it writes past the limit, unlike the
            // previous test.
            signal(SIGXFSZ, SIG_DFL);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            tessra::WriteScreenRectToBmp(0, 0, 640, 480, path.c_str());
            std::exit(0);
        };
        EXPECT_EXIT(killedPartway(), ::testing::KilledBySignal(SIGXFSZ), "");
        // The name exists after the kill only if an older picture was there, and then it is
        // unchanged byte for byte.
        EXPECT_EQ(std::filesystem::exists(path), older);
        if (older) {
            EXPECT_EQ(ReadFile(path), before);
        }
        const std::vector<std::string> left = besides();
        ASSERT_EQ(left.size(), 1u);
        // Exactly one leftover, cut off at exactly the 64 KB limit.
        EXPECT_EQ(std::filesystem::file_size(left[0]), 64u * 1024);

        // The next picture of the name, with the leftover made read-only.
        std::filesystem::permissions(left[0], std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        // Drains the sync log so it holds only the entries of the next write.
        plat::TakeDiskSyncLog();
        ASSERT_EQ(tessra::WriteScreenRectToBmp(0, 0, 640, 480, path.c_str()), 0);
        EXPECT_EQ(std::filesystem::file_size(path), 921654u);
        // The leftover is neither removed nor taken for the new picture.
        EXPECT_EQ(besides(), left);
        const std::string file = std::filesystem::canonical(path).string();
        const std::string folder = std::filesystem::canonical(dir_).string();
        const std::vector<std::string> log = plat::TakeDiskSyncLog();
        // Three entries, in order: flush the temporary file, move it onto the name, flush the
        // folder.
        ASSERT_EQ(log.size(), 3u);
        const std::string temp = log[0].substr(std::string("flush ").size());
        EXPECT_EQ(temp.rfind(file + ".new-", 0), 0u) << log[0];
        // The temporary name is fresh, not the read-only leftover's.
        EXPECT_NE(temp, std::filesystem::canonical(left[0]).string());
        EXPECT_EQ(log[1], "move " + temp + " " + file);
        EXPECT_EQ(log[2], "flush folder " + folder);
    }
}

}  // namespace

namespace {

// Drawing on the front screen in a window: the drawn rectangle is written to the display, and
// after a present the front image is read back from the display before the next draw.
TEST_F(ScreensTest, FrontScreenWritesBackItsRectangleAndReadsBackAfterAPresent) {
    for (int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        tessra::ResetScreenStateForTests();
        ASSERT_EQ(Start(1, 640, 480, bits), 0);
        tessra::ScreenStateRecord& s = GetScreenState();
        // MakeScreenColor packs green for the current depth, so the same code runs at 16 and 32
        // bits.
        const uint32_t green = tessra::MakeScreenColor(0, 255, 0);
        const tessra::Rect spot = {30, 40, 34, 42};
        tessra::FillMemImgRect(&s.frontImage, &spot, green);
        const uint64_t shown = plat::testing::PresentCount();
        // Pushes the front image's rectangle to the display. Pixels (30,40) to (33,41) become
        // green, while (30,42) below it and (34,40) to its right stay black.
        EXPECT_EQ(tessra::DrawSoftScreenToWindow(30, 40, 34, 42), 0);
        EXPECT_GT(plat::testing::PresentCount(), shown);
        plat::testing::PresentedPicture p = plat::testing::LastPresentedPicture();
        ASSERT_EQ(p.width, 640);
        EXPECT_EQ(p.rgb[40 * 640 + 30] & 0xF8F8F8, 0x00F800u);
        EXPECT_EQ(p.rgb[41 * 640 + 33] & 0xF8F8F8, 0x00F800u);
        EXPECT_EQ(p.rgb[42 * 640 + 30], 0u);
        EXPECT_EQ(p.rgb[40 * 640 + 34], 0u);
        // Clipped to the screen; an empty rectangle does nothing.
        EXPECT_EQ(tessra::DrawSoftScreenToWindow(-10, -10, 0, 5), 0);
        EXPECT_EQ(tessra::DrawSoftScreenToWindow(630, 470, 700, 500), 0);

        // A present puts the back screen on the display; the front image follows on demand.
        tessra::FillMemImgRect(&s.backImage, nullptr, tessra::MakeScreenColor(255, 0, 0));
        ASSERT_EQ(tessra::PresentBackBuffer(), 0);
        EXPECT_EQ(s.readBack, 1u);
        // Right after the present, the front image still holds what was drawn before; its first
        // pixel is black.
        const uint32_t before = *reinterpret_cast<const uint16_t*>(s.frontImage.pixels);
        EXPECT_EQ(before, 0u);
        // ReadScreenPixels reads the display into the front image and clears the readBack flag.
        EXPECT_EQ(tessra::ReadScreenPixels(), 0);
        EXPECT_EQ(s.readBack, 0u);
        // Pixel (7, 100), where the present put the red back screen.
        const uint8_t* row = s.frontImage.pixels + 100 * s.frontImage.pitch;
        const uint32_t pixel = bits == 16 ? *reinterpret_cast<const uint16_t*>(row + 2 * 7)
                                          : *reinterpret_cast<const uint32_t*>(row + 4 * 7);
        // At 32 bits the top byte is masked off, since MakeScreenColor sets it to 0xFF.
        EXPECT_EQ(pixel & (bits == 16 ? 0xFFFFu : 0xFFFFFFu), bits == 16 ? 0xF800u : 0xFF0000u);
        tessra::ShutdownDirectDraw();
    }
}

// --- Without the tables of the layers above ------------------------------------------------

// The core's table of actions taken out for one test, and put back as it was.
struct WithoutCoreActions {
    // Member initialisers run before the constructor body, so the installed table is captured
    // before it is removed. nullptr records that none was installed.
    const tessra::CoreActions* kept = tessra::CoreInstalled() ? &tessra::Core() : nullptr;
    WithoutCoreActions() { tessra::SetCoreActions(nullptr); }
    ~WithoutCoreActions() { tessra::SetCoreActions(kept); }
};

// The 3-D device's table (installed as the engine loads) taken out for one test and put back.
struct WithoutDevice3DHooks {
    // SetDevice3DHooks returns the previous table, so this single call both removes the table and
    // keeps it for the destructor.
    const tessra::Device3DHooks* kept = tessra::SetDevice3DHooks(nullptr);
    ~WithoutDevice3DHooks() { tessra::SetDevice3DHooks(kept); }
};

// With no core the screens act alone: a mode asked for after the start is set at once (nothing
// waits for the core to start the engine), and the client origin is their window's own, not the
// core's record of it.
TEST_F(ScreensTest, WithoutTheCoreAModeIsSetAtOnceAndTheOriginIsTheWindows) {
    WithoutCoreActions noCore;
    // The window is already of the size asked for next: the core, which would fit it to each
    // mode, is not there.
    ASSERT_TRUE(plat::MoveWindow(window_, 120, 80, 800, 600, plat::FALSE));
    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    // The mode is set at once, and the back image follows at 800x600.
    EXPECT_EQ(tessra::ChangeResolution(800, 600, 32, -1), 0);
    EXPECT_EQ(GetScreenState().backImage.width, 800);
    EXPECT_EQ(GetScreenState().backImage.height, 600);
    ASSERT_EQ(tessra::SetDrawTargetAndArea(tessra::kBackScreen), 0);
    ASSERT_EQ(tessra::PresentBackBuffer(), 0);
    EXPECT_EQ(plat::testing::LastPresentedPicture().width, 800);
    tessra::CoreStateRecord& core = tessra::GetCoreState();
    core.clientLeft = 7;  // what a core would have noted, which nothing may read here
    core.clientTop = 9;
    int x = 0, y = 0;
    tessra::ScreenClientOrigin(&x, &y);
    // The core's values are cleared before the checks, so a failed check leaves nothing behind for
    // later tests.
    core.clientLeft = core.clientTop = 0;
    // A popup window has no frame, so its client origin is the window position itself.
    EXPECT_EQ(x, 120);
    EXPECT_EQ(y, 80);
}

// With no 3-D device above them each of its steps answers -1, as a device that is not there
// does, and the screens draw, copy and present on their own.
TEST_F(ScreensTest, WithoutTheDeviceTableItsStepsAnswerMinusOneAndTheScreensDrawAlone) {
    WithoutDevice3DHooks noDevice;
    // The table is still there to call, and each step answers -1.
    const tessra::Device3DHooks& device = tessra::Device3D();
    const tessra::Rect whole = {0, 0, 640, 480};
    EXPECT_EQ(device.endScene(), -1);
    EXPECT_EQ(device.flushBatch(), -1);
    EXPECT_EQ(device.setRenderTarget(tessra::kBackScreen), -1);
    EXPECT_EQ(device.applyViewport(&whole), -1);
    EXPECT_EQ(device.clearTarget(), -1);

    ASSERT_EQ(Start(1, 640, 480, 32), 0);
    EXPECT_EQ(tessra::SetDrawTargetAndArea(tessra::kBackScreen), 0);
    // Clipping works without the device table.
    EXPECT_EQ(tessra::ApplyDrawClipRect(0, 0, 640, 480), 0);
    tessra::MEMIMG& back = GetScreenState().backImage;
    tessra::FillMemImgRect(&back, nullptr, tessra::MakeScreenColor(0, 0, 255));
    const tessra::Rect spot = {10, 20, 11, 21};
    tessra::FillMemImgRect(&back, &spot, tessra::MakeScreenColor(255, 255, 0));
    const std::string path = Path("alone.bmp");
    ASSERT_EQ(tessra::WriteScreenRectToBmp(10, 20, 11, 21, path.c_str()), 0);
    const std::vector<uint8_t> shot = ReadFile(path);
    ASSERT_EQ(shot.size(), 58u);  // the headers and one 24-bit pixel, its row padded to 4 bytes
    // Yellow (255,255,0) is stored blue first: 00 FF FF.
    EXPECT_EQ(shot[54], 0x00);    // blue, green, red
    EXPECT_EQ(shot[55], 0xFF);
    EXPECT_EQ(shot[56], 0xFF);
    ASSERT_EQ(tessra::PresentBackBuffer(), 0);
    const plat::testing::PresentedPicture p = plat::testing::LastPresentedPicture();
    ASSERT_EQ(p.width, 640);
    // The present shows the same blue field and yellow pixel as the window present test, with no
    // device table.
    EXPECT_EQ(p.rgb[0] & 0xF8F8F8, 0x0000F8u);
    EXPECT_EQ(p.rgb[20 * 640 + 10] & 0xF8F8F8, 0xF8F800u);
}

}  // namespace
