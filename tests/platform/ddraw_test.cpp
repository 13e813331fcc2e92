// The DirectDraw stand-in: surfaces, blits, locks, flips, lost surfaces, display modes, the
// retrace clock and what reaches the presenter.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/display.h"
#include "platform/testing.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/time.h"
#include "platform/win/window.h"
#include "tests/resident_memory.h"

namespace plat {
namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Each test starts with a virtual desktop of 1024x768 at 32 bits and 60 Hz, a registered window
// class and an initialised DirectDraw object in dd_. Every surface the helpers create is put in
// surfaces_ and released in TearDown, so a test releases only the objects it makes itself.
class DDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset runs before the other settings, so the instance lock key and the virtual desktop
        // are set on top of the reset state rather than being undone by it.
        testing::Reset();
        testing::UsePrivateInstanceLockKey();
        // Later tests check against these values: the window-mode primary is 1024x768, and
        // RestoreDisplayMode returns to 1024x768 at 60 Hz.
        testing::SetVirtualDesktop(1024, 768, 32, 60);
        WNDCLASSA c{};
        c.lpfnWndProc = PlainProc;
        c.lpszClassName = "DDrawTestClass";
        ASSERT_NE(RegisterClassA(&c), 0);
        ASSERT_EQ(CreateDirectDraw7(&dd_), DD_OK);
        // Initialize is called once here; a second call returns DDERR_ALREADYINITIALIZED, as
        // CreationFailsOnceOrAlwaysWhenTold shows.
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
    }
    void TearDown() override {
        // Surfaces are released before the DirectDraw object that made them. back_ came from
        // GetAttachedSurface, which hands out its own reference, so it is released like the rest.
        for (DirectDrawSurface* s : surfaces_) s->Release();
        if (dd_ != nullptr) dd_->Release();
        // Guarded with IsWindow because a test may have destroyed the window already, as
        // PictureMemoryFollowsTheClientSizeAndGoesWithTheWindow does.
        if (IsWindow(window_)) DestroyWindow(window_);
        UnregisterClassA("DDrawTestClass", nullptr);
    }
    HWND MakeWindow(DWORD style) {
        // The window is kept in window_, so TearDown can destroy it and the cooperative level and
        // client-area tests can refer to it.
        window_ = CreateWindowExA(0, "DDrawTestClass", "dd", style, 100, 50, 320, 240, nullptr,
                                  nullptr, nullptr, nullptr);
        return window_;
    }
    // Full screen at the given mode, with a flip chain of one back buffer.
    void FullScreen(DWORD width, DWORD height, DWORD bits) {
        ASSERT_NE(MakeWindow(WS_POPUP), nullptr);
        // The exclusive full-screen level must come first: SetDisplayMode without it returns
        // DDERR_NOEXCLUSIVEMODE, and creating a flip chain without it is refused the same way.
        ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
        ASSERT_EQ(dd_->SetDisplayMode(width, height, bits, 0, 0), DD_OK);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        d.dwBackBufferCount = 1;
        // A complex flipping primary with a back-buffer count of 1 creates the front and back
        // buffers together. The back buffer is then fetched by its DDSCAPS_BACKBUFFER cap.
        ASSERT_EQ(dd_->CreateSurface(&d, &front_, nullptr), DD_OK);
        surfaces_.push_back(front_);
        DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, 0};
        ASSERT_EQ(front_->GetAttachedSurface(&caps, &back_), DD_OK);
        surfaces_.push_back(back_);
    }
    // A window in window mode, and the primary surface (the desktop's size) in front_.
    void WindowModePrimary() {
        ASSERT_NE(MakeWindow(WS_OVERLAPPEDWINDOW), nullptr);
        // With the normal level, a primary surface is created with caps only and no size. It takes
        // the desktop's size, not the window's.
        ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd_->CreateSurface(&d, &front_, nullptr), DD_OK);
        surfaces_.push_back(front_);
    }
    // EXPECT_EQ is used instead of ASSERT_EQ because gtest's fatal assertions need a void
    // function. On failure this returns nullptr, and nothing is recorded for TearDown.
    DirectDrawSurface* Plain(int width, int height, const DDPixelFormat& format,
                             DWORD caps = DDSCAPS_OFFSCREENPLAIN) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(width);
        d.dwHeight = static_cast<DWORD>(height);
        d.ddpfPixelFormat = format;
        d.ddsCaps.dwCaps = caps;
        DirectDrawSurface* s = nullptr;
        // A null surface is never added to the list, so TearDown never calls Release on null.
        EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s != nullptr) surfaces_.push_back(s);
        return s;
    }
    // The byte offset is y * Pitch + x * BytesPerPixel. y is widened to 64 bits before the
    // multiply, so large surfaces cannot overflow int. For x 3, y 2 on a 16-bit surface this is
    // Bits + 2 * Pitch + 6, the same address the Lock test expects.
    static uint32_t At(const DirectDrawSurface* s, int x, int y) {
        return ReadPixelBytes(
            s->Bits() + static_cast<int64_t>(y) * s->Pitch() + x * s->BytesPerPixel(),
            s->BytesPerPixel());
    }
    // Uses the same addressing as At, with the pixel's width taken from the surface, so one helper
    // serves 16-bit and 32-bit surfaces.
    static void Put(DirectDrawSurface* s, int x, int y, uint32_t v) {
        WritePixelBytes(s->Bits() + static_cast<int64_t>(y) * s->Pitch() + x * s->BytesPerPixel(),
                        s->BytesPerPixel(), v);
    }
    // A colour fill through Blt with no source surface. A null rectangle fills the whole surface;
    // a rectangle that runs past the edges is clipped, as ColorAndDepthFill shows.
    static HRESULT Fill(DirectDrawSurface* s, const RECT* r, uint32_t v) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = v;
        // Blt takes a non-const RECT pointer, hence the const_cast; the rectangle is passed in
        // only as the fill's area.
        return s->Blt(const_cast<RECT*>(r), nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }

    DirectDraw* dd_ = nullptr;
    HWND window_ = nullptr;
    DirectDrawSurface* front_ = nullptr;
    DirectDrawSurface* back_ = nullptr;
    // Holds every surface that TearDown must release, including front_ and back_.
    std::vector<DirectDrawSurface*> surfaces_;
};

// --- Flip and the retrace clock ------------------------------------------------------------------

TEST_F(DDrawTest, FlipSwapsBuffersAfterWaitingForTheNextBlank) {
    // The fake clock starts at 0, so the flip's wait lands on times that can be computed from the
    // start of the first retrace period.
    testing::SetFakeClock(0);
    // 640x480 at 16 bits, so 0xF800 below is full red and 0x001F full blue in 565 format.
    FullScreen(640, 480, 16);
    ASSERT_EQ(Fill(back_, nullptr, 0xF800), DD_OK);   // red in the back buffer
    ASSERT_EQ(Fill(front_, nullptr, 0x001F), DD_OK);  // blue on show
    uint8_t* frontBits = front_->Bits();
    uint8_t* backBits = back_->Bits();
    const uint64_t before = testing::PresentCount();

    // 480 visible lines of 525: the blank starts 16667 * 480 / 525 us into the period.
    ASSERT_EQ(front_->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // 16667 * 480 = 8000160, and 8000160 / 525 = 15238.4. The clock stops at 15238 us, where the
    // blank begins.
    EXPECT_EQ(GetMicrosecondClock(), 15238u);
    BOOL inBlank = FALSE;
    ASSERT_EQ(dd_->GetVerticalBlankStatus(&inBlank), DD_OK);
    EXPECT_TRUE(inBlank);
    // Flip exchanges the two buffers' memory rather than copying pixels: the front now owns the
    // memory that was the back's.
    EXPECT_EQ(front_->Bits(), backBits);
    EXPECT_EQ(back_->Bits(), frontBits);
    EXPECT_EQ(At(front_, 5, 5), 0xF800u);
    EXPECT_EQ(At(back_, 5, 5), 0x001Fu);
    // Each flip presents exactly once.
    EXPECT_EQ(testing::PresentCount(), before + 1);
    testing::PresentedPicture shown = testing::LastPresentedPicture();
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    // The presented picture holds 8-bit channels as 0xRRGGBB, so the 565 red 0xF800 arrives
    // widened to 0xFF0000.
    EXPECT_EQ(shown.rgb[0], 0xFF0000u);

    // A flip asked for during a blank waits for the next period's blank.
    ASSERT_EQ(front_->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    // At 15238 the clock is already inside the blank, so the wait goes on to the same point one
    // retrace period later.
    EXPECT_EQ(GetMicrosecondClock(), 15238u + kRetracePeriodMicroseconds);
    // After two flips, the front shows the buffer that was filled blue again.
    EXPECT_EQ(At(front_, 0, 0), 0x001Fu);
    // Without vertical sync the flip does not wait.
    ASSERT_EQ(front_->Flip(nullptr, DDFLIP_WAIT | DDFLIP_NOVSYNC), DD_OK);
    EXPECT_EQ(GetMicrosecondClock(), 15238u + kRetracePeriodMicroseconds);
    // Three flips and three presents: the flip without vertical sync presents as well, it just
    // does not wait.
    EXPECT_EQ(testing::PresentCount(), before + 3);
}

TEST_F(DDrawTest, FlipRefusesAChainWithALockedMember) {
    FullScreen(640, 480, 32);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(back_->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    uint8_t* locked = static_cast<uint8_t*>(d.lpSurface);
    // DDFLIP_NOVSYNC keeps these flips from waiting for a blank. The refusal comes from the back
    // buffer's lock alone.
    EXPECT_EQ(front_->Flip(nullptr, DDFLIP_NOVSYNC), DDERR_SURFACEBUSY);
    // The locked pointer still names the back buffer's memory.
    EXPECT_EQ(back_->Bits(), locked);
    ASSERT_EQ(back_->Unlock(nullptr), DD_OK);
    // Once the lock is released, the same flip goes through.
    EXPECT_EQ(front_->Flip(nullptr, DDFLIP_NOVSYNC), DD_OK);
    // Only the front of the chain can be flipped; flipping its back buffer returns
    // DDERR_NOTFLIPPABLE.
    EXPECT_EQ(back_->Flip(nullptr, DDFLIP_NOVSYNC), DDERR_NOTFLIPPABLE);
}

TEST_F(DDrawTest, ScanLineWrapsEachPeriodAndReportsTheBlank) {
    testing::SetFakeClock(0);
    FullScreen(640, 480, 32);
    struct Case {
        uint64_t phase;
        DWORD line;
        HRESULT result;
    } cases[] = {
        {0, 0, DD_OK},
        {8333, 262, DD_OK},
        {15237, 479, DD_OK},
        {15238, 479, DDERR_VERTICALBLANKINPROGRESS},
        {16666, 524, DDERR_VERTICALBLANKINPROGRESS},
        {16667, 0, DD_OK},  // the next period
        {16667 * 3 + 8333, 262, DD_OK},
    };
    // The phases rise from case to case, so the clock only ever moves forward, by the difference
    // from the previous phase.
    uint64_t now = 0;
    for (const Case& c : cases) {
        testing::AdvanceFakeClockMicroseconds(c.phase - now);
        now = c.phase;
        // The line starts at 9999, so each case proves GetScanLine wrote it, including when it
        // returns DDERR_VERTICALBLANKINPROGRESS.
        DWORD line = 9999;
        EXPECT_EQ(dd_->GetScanLine(&line), c.result) << c.phase;
        EXPECT_EQ(line, c.line) << c.phase;
    }
}

TEST_F(DDrawTest, WaitForVerticalBlankEndsAtTheBlanksEdges) {
    testing::SetFakeClock(0);
    FullScreen(640, 480, 32);
    // The clock starts 100 us into the period, before the blank, so BLOCKBEGIN has to wait until
    // the blank starts at 15238.
    testing::AdvanceFakeClockMicroseconds(100);
    ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    EXPECT_EQ(GetMicrosecondClock(), 15238u);
    ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKEND, nullptr), DD_OK);
    EXPECT_EQ(GetMicrosecondClock(), 16667u);
}

// A caller that polls the retrace under a fake clock that moves only when told must still see
// time pass, or a measured frame takes 0 us.
TEST_F(DDrawTest, PollAdvanceLetsAPollingLoopMeasureAFrame) {
    testing::SetFakeClock(0);
    FullScreen(640, 480, 32);
    // Each poll then moves the fake clock on by 50 us, so a polling loop sees the blank come and
    // go.
    testing::SetRetracePollAdvance(50);
    BOOL inBlank = FALSE;
    int polls = 0;
    do {
        dd_->GetVerticalBlankStatus(&inBlank);
    } while (!inBlank && ++polls < 100000);
    const uint64_t firstBlank = GetMicrosecondClock();
    do {
        dd_->GetVerticalBlankStatus(&inBlank);
    } while (inBlank && ++polls < 100000);
    do {
        dd_->GetVerticalBlankStatus(&inBlank);
    } while (!inBlank && ++polls < 100000);
    ASSERT_LT(polls, 100000);
    const uint64_t frame = GetMicrosecondClock() - firstBlank;
    // Blank to blank is one period, give or take one 50 us poll step on each side.
    EXPECT_GE(frame, kRetracePeriodMicroseconds - 50);
    EXPECT_LE(frame, kRetracePeriodMicroseconds + 50);
}

// --- Blits ---------------------------------------------------------------------------------------

TEST_F(DDrawTest, KeyedBltFastLeavesKeyPixelsUntouched) {
    DirectDrawSurface* src = Plain(4, 2, kPixelFormat565);
    DirectDrawSurface* dst = Plain(6, 3, kPixelFormat565);
    // 0x07E0 is full green in 565 and serves as the source colour key.
    const uint32_t key = 0x07E0;
    const uint32_t row[4] = {key, 0x1111, key, 0x2222};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) Put(src, x, y, row[x]);
    }
    ASSERT_EQ(Fill(dst, nullptr, 0x7777), DD_OK);
    // A blit that asks for the source key before the surface has one returns DDERR_NOCOLORKEY.
    EXPECT_EQ(dst->BltFast(1, 1, src, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
    DDCOLORKEY k{key, key};
    // Low and high are the same value, so only that one colour is transparent.
    ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &k), DD_OK);
    // Placed at (1, 1), the 4x2 source covers destination columns 1 to 4 and rows 1 to 2.
    ASSERT_EQ(dst->BltFast(1, 1, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    // Where the source held the key, the destination keeps its fill of 0x7777.
    const uint32_t want[4] = {0x7777, 0x1111, 0x7777, 0x2222};
    for (int y = 1; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(dst, x + 1, y), want[x]) << x << "," << y;
    }
    // Pixels just outside the blitted rectangle, to its left, right and top, keep the fill too.
    EXPECT_EQ(At(dst, 0, 1), 0x7777u);
    EXPECT_EQ(At(dst, 5, 1), 0x7777u);
    EXPECT_EQ(At(dst, 1, 0), 0x7777u);
    // Without the key every pixel goes.
    ASSERT_EQ(dst->BltFast(1, 1, src, nullptr, DDBLTFAST_NOCOLORKEY), DD_OK);
    // With DDBLTFAST_NOCOLORKEY, the key pixel at the source's (0, 0) lands at (1, 1).
    EXPECT_EQ(At(dst, 1, 1), key);
}

// Rows of 37 pixels, placed 2 pixels in from the left edge of a 40-wide destination, are checked
// pixel by pixel in both 16-bit and 32-bit formats.
TEST_F(DDrawTest, KeyedBltFastOfLongRowsMatchesPixelByPixel) {
    for (const DDPixelFormat& format : {kPixelFormat565, kPixelFormatXrgb32}) {
        DirectDrawSurface* src = Plain(37, 3, format);
        DirectDrawSurface* dst = Plain(40, 3, format);
        const uint32_t key = format.rgbBitCount == 16 ? 0xF81Fu : 0xFF00FFu;
        uint32_t seed = 12345;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 37; ++x) {
                // A linear congruential step. About a third of the pixels become the key; the rest
                // take bits 8 to 23 of the seed, so they never exceed 0xFFFF.
                seed = seed * 1103515245u + 12345u;
                Put(src, x, y, (seed >> 16) % 3 == 0 ? key : (seed >> 8) & 0xFFFF);
            }
            for (int x = 0; x < 40; ++x) Put(dst, x, y, 0x1357);
        }
        DDCOLORKEY k{key, key};
        ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &k), DD_OK);
        ASSERT_EQ(dst->BltFast(2, 0, src, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 40; ++x) {
                // Columns 2 to 38 receive the source. Columns outside that span count as key, so
                // the check expects them to stay 0x1357.
                const bool covered = x >= 2 && x < 39;
                const uint32_t s = covered ? At(src, x - 2, y) : key;
                // A non-key value that happens to equal the 16-bit key is treated as key here,
                // just as the blit treats it.
                EXPECT_EQ(At(dst, x, y), s == key ? 0x1357u : s) << format.rgbBitCount << " " << x;
            }
        }
    }
}

TEST_F(DDrawTest, BltFastRefusesRectanglesOutsideEitherSurface) {
    DirectDrawSurface* src = Plain(4, 4, kPixelFormatXrgb32);
    DirectDrawSurface* dst = Plain(8, 8, kPixelFormatXrgb32);
    struct Case {
        DWORD x, y;
        RECT source;
        HRESULT result;
    } cases[] = {
        {0, 0, {0, 0, 4, 4}, DD_OK},
        {4, 4, {0, 0, 4, 4}, DD_OK},
        {5, 4, {0, 0, 4, 4}, DDERR_INVALIDRECT},  // past the destination's right edge
        {4, 5, {0, 0, 4, 4}, DDERR_INVALIDRECT},
        {0, 0, {0, 0, 5, 4}, DDERR_INVALIDRECT},  // past the source
        {0, 0, {-1, 0, 3, 4}, DDERR_INVALIDRECT},
        {0, 0, {2, 2, 2, 3}, DDERR_INVALIDRECT},  // empty
        {0xFFFFFFFF, 0, {0, 0, 1, 1}, DDERR_INVALIDRECT},
    };
    for (const Case& c : cases) {
        // No rectangle is clipped: a destination at (4, 4) with a 4x4 source just fits the 8x8
        // surface, while one pixel further is refused. An x of 0xFFFFFFFF is refused as well.
        EXPECT_EQ(dst->BltFast(c.x, c.y, src, &c.source, 0), c.result) << c.x << "," << c.y;
    }
    DirectDrawSurface* other = Plain(4, 4, kPixelFormat565);
    // BltFast converts nothing: a 565 source into an XRGB destination returns
    // DDERR_INVALIDPIXELFORMAT.
    EXPECT_EQ(dst->BltFast(0, 0, other, nullptr, 0), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DDrawTest, StretchedBltByTwoAndByHalf) {
    DirectDrawSurface* small = Plain(2, 2, kPixelFormatXrgb32);
    DirectDrawSurface* big = Plain(4, 4, kPixelFormatXrgb32);
    const uint32_t quad[2][2] = {{0x000001, 0x000002}, {0x000003, 0x000004}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) Put(small, x, y, quad[y][x]);
    }
    // With no rectangles, the whole source is stretched onto the whole destination. At double
    // size, destination pixel (x, y) takes source pixel (x / 2, y / 2).
    ASSERT_EQ(big->Blt(nullptr, small, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(At(big, x, y), quad[y / 2][x / 2]) << x << "," << y;
    }
    // By a half: every other pixel and row, from the first.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) Put(big, x, y, static_cast<uint32_t>(y * 16 + x));
    }
    // At half size, destination (x, y) takes source (2x, 2y). Since each value is y * 16 + x, (1,
    // 1) reads source (2, 2), which is 0x22.
    ASSERT_EQ(small->Blt(nullptr, big, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(At(small, 0, 0), 0x00u);
    EXPECT_EQ(At(small, 1, 0), 0x02u);
    EXPECT_EQ(At(small, 0, 1), 0x20u);
    EXPECT_EQ(At(small, 1, 1), 0x22u);
}

TEST_F(DDrawTest, BltClipsToTheDestinationAndKeepsTheScale) {
    DirectDrawSurface* src = Plain(2, 2, kPixelFormatXrgb32);
    DirectDrawSurface* dst = Plain(3, 3, kPixelFormatXrgb32);
    const uint32_t quad[2][2] = {{1, 2}, {3, 4}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) Put(src, x, y, quad[y][x]);
    }
    ASSERT_EQ(Fill(dst, nullptr, 9), DD_OK);
    // Doubled into (-1, -1, 3, 3): the destination shows the doubled picture shifted by one.
    const RECT d{-1, -1, 3, 3};
    ASSERT_EQ(dst->Blt(&d, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    const uint32_t want[3][3] = {{1, 2, 2}, {3, 4, 4}, {3, 4, 4}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 3; ++x) EXPECT_EQ(At(dst, x, y), want[y][x]) << x << "," << y;
    }
    const RECT bad{0, 0, 3, 2};
    // Source rectangles are not clipped: one 3 wide on a 2-wide source is refused.
    EXPECT_EQ(dst->Blt(nullptr, src, &bad, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
}

TEST_F(DDrawTest, ColorAndDepthFill) {
    DirectDrawSurface* s = Plain(4, 3, kPixelFormat565);
    ASSERT_EQ(Fill(s, nullptr, 0x1234), DD_OK);
    const RECT r{2, 1, 9, 9};  // clipped to the surface
    ASSERT_EQ(Fill(s, &r, 0xF800), DD_OK);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(At(s, x, y), (x >= 2 && y >= 1) ? 0xF800u : 0x1234u) << x << "," << y;
        }
    }
    // A 16-bit depth surface of the same 4x3 size, so it can attach to s below.
    DirectDrawSurface* z = Plain(4, 3, kPixelFormatZ16, DDSCAPS_ZBUFFER);
    ASSERT_NE(z, nullptr);
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillDepth = 0xFFFF;
    ASSERT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(At(z, 0, 0), 0xFFFFu);
    EXPECT_EQ(At(z, 3, 2), 0xFFFFu);
    // A depth fill works only on a depth surface, and a colour fill is refused on one; both wrong
    // pairings return DDERR_INVALIDPARAMS.
    EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DDERR_INVALIDPARAMS);
    EXPECT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_INVALIDPARAMS);
    // A depth surface attaches to a surface of its size, once.
    EXPECT_EQ(s->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(s->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
    DDSCAPS2 caps{DDSCAPS_ZBUFFER, 0, 0, 0};
    DirectDrawSurface* found = nullptr;
    ASSERT_EQ(s->GetAttachedSurface(&caps, &found), DD_OK);
    EXPECT_EQ(found, z);
    // found holds its own reference from GetAttachedSurface and releases it here; the fixture
    // still releases z through surfaces_.
    found->Release();
    EXPECT_EQ(s->DeleteAttachedSurface(0, z), DD_OK);
    // A second detach returns DDERR_SURFACENOTATTACHED.
    EXPECT_EQ(s->DeleteAttachedSurface(0, z), DDERR_SURFACENOTATTACHED);
}

// --- Locks ---------------------------------------------------------------------------------------

TEST_F(DDrawTest, LockGivesTheRectanglesFirstPixelAndRefusesASecondLock) {
    DirectDrawSurface* s = Plain(10, 8, kPixelFormat565);
    const RECT r{3, 2, 7, 5};
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(&r, &d, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
    // lpSurface points at the rectangle's top-left pixel, (3, 2), at 2 bytes a pixel: Bits + 2 *
    // Pitch + 6.
    EXPECT_EQ(d.lpSurface, s->Bits() + 2 * s->Pitch() + 3 * 2);
    EXPECT_EQ(d.lPitch, s->Pitch());
    // The pitch is at least 10 pixels * 2 bytes and may be padded, which is why callers step rows
    // by lPitch.
    EXPECT_GE(d.lPitch, 20);
    // dwWidth gives the surface's width of 10, not the locked rectangle's width of 4.
    EXPECT_EQ(d.dwWidth, 10u);
    EXPECT_EQ(d.ddpfPixelFormat.rgbBitCount, 16u);
    DDSURFACEDESC2 again{};
    again.dwSize = sizeof again;
    EXPECT_EQ(s->Lock(nullptr, &again, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    // The refused lock clears lpSurface rather than leaving it unset.
    EXPECT_EQ(again.lpSurface, nullptr);
    // Nor does a locked surface blit or give a device context.
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
    EXPECT_EQ(Fill(s, nullptr, 0), DDERR_SURFACEBUSY);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

    // A right edge of 11 runs past the width of 10, so the lock is refused instead of clipped.
    const RECT outside{8, 6, 11, 8};
    EXPECT_EQ(s->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
    // Only the next lock fails, with DDERR_GENERIC; the one after it succeeds.
    testing::FailSurfaceLocks(1);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_GENERIC);
    // The failed lock clears the pointer left by the earlier successful lock.
    EXPECT_EQ(d.lpSurface, nullptr);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(d.lpSurface, s->Bits());
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
}

// --- Lost surfaces -------------------------------------------------------------------------------

TEST_F(DDrawTest, LostSurfaceRefusesUseUntilRestoredWithZeroedPixels) {
    DirectDrawSurface* s = Plain(4, 4, kPixelFormatXrgb32);
    DirectDrawSurface* other = Plain(4, 4, kPixelFormatXrgb32);
    ASSERT_EQ(Fill(s, nullptr, 0xABCDEF), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    testing::LoseAllSurfaces();
    EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    // lpSurface is set to a valid address first, so the refused lock can be seen clearing it.
    d.lpSurface = s->Bits();
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(d.lpSurface, nullptr);
    EXPECT_EQ(Fill(s, nullptr, 1), DDERR_SURFACELOST);
    // LoseAllSurfaces lost this surface too. Restoring it makes sure the BltFast below fails only
    // because its source is still lost.
    EXPECT_EQ(other->Restore(), DD_OK);
    EXPECT_EQ(other->BltFast(0, 0, s, nullptr, 0), DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACELOST);
    ASSERT_EQ(s->Restore(), DD_OK);
    EXPECT_EQ(s->IsLost(), DD_OK);
    // Restore brings the surface back with its pixels zeroed; the 0xABCDEF fill is gone.
    EXPECT_EQ(At(s, 2, 2), 0u);
    EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
}

TEST_F(DDrawTest, FocusLossLosesOnlyFullScreenSurfaces) {
    FullScreen(640, 480, 16);
    DirectDraw* windowed = nullptr;
    ASSERT_EQ(CreateDirectDraw7(&windowed), DD_OK);
    ASSERT_EQ(windowed->Initialize(nullptr), DD_OK);
    // A second DirectDraw object at the normal level, with no window. Its offscreen surface, which
    // has no pixel format given, is the one focus loss must spare.
    ASSERT_EQ(windowed->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = 8;
    d.dwHeight = 8;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    DirectDrawSurface* kept = nullptr;
    ASSERT_EQ(windowed->CreateSurface(&d, &kept, nullptr), DD_OK);

    // Focus is gained first, then lost. Each loop drains the message queue, so the injected
    // messages are handled before the surfaces are checked.
    testing::InjectFocusGain(window_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    testing::InjectFocusLoss(window_);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    EXPECT_EQ(front_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(back_->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(kept->IsLost(), DD_OK);
    // Restoring the front brings back the whole chain.
    EXPECT_EQ(front_->Restore(), DD_OK);
    EXPECT_EQ(back_->IsLost(), DD_OK);
    // Neither object is in the fixture's lists, so both are released here.
    kept->Release();
    windowed->Release();
}

// --- Objects and modes ---------------------------------------------------------------------------

TEST_F(DDrawTest, CreationFailsOnceOrAlwaysWhenTold) {
    DirectDraw* dd = nullptr;
    testing::FailDirectDrawCreations(1);
    // The failed creation leaves the out pointer null.
    EXPECT_EQ(CreateDirectDraw7(&dd), DDERR_GENERIC);
    EXPECT_EQ(dd, nullptr);
    ASSERT_EQ(CreateDirectDraw7(&dd), DD_OK);
    EXPECT_EQ(dd->Initialize(nullptr), DD_OK);
    EXPECT_EQ(dd->Initialize(nullptr), DDERR_ALREADYINITIALIZED);
    dd->Release();
    // With -1, every creation fails; the three tries below all return DDERR_GENERIC. dd_ was
    // created in SetUp, before this.
    testing::FailDirectDrawCreations(-1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(CreateDirectDraw7(&dd), DDERR_GENERIC);
}

TEST_F(DDrawTest, DisplayModesComeFromTheTableAndTestsCanRefuseThem) {
    ASSERT_NE(MakeWindow(WS_POPUP), nullptr);
    // Setting a display mode needs the exclusive level; at first the window has none.
    EXPECT_EQ(dd_->SetDisplayMode(640, 480, 16, 0, 0), DDERR_NOEXCLUSIVEMODE);
    ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    // Taking the exclusive full-screen level also puts the presenter into full screen. Going back
    // to the normal level at the end takes it out again.
    EXPECT_TRUE(testing::PresenterFullScreen());
    // WithRefresh refuses 800x600x32 only when a refresh rate is given: 60 fails and 0 passes.
    // Always refuses 1280x1024x16 with or without a rate. Other modes of the same size are not
    // affected.
    testing::RefuseDisplayMode(800, 600, 32, testing::ModeRefusal::WithRefresh);
    testing::RefuseDisplayMode(1280, 1024, 16, testing::ModeRefusal::Always);
    struct Case {
        DWORD w, h, bits, refresh;
        HRESULT result;
    } cases[] = {
        {320, 240, 16, 0, DD_OK},
        {640, 480, 32, 60, DD_OK},
        {1920, 1200, 16, 0, DD_OK},
        {1024, 768, 32, 0, DD_OK},  // the desktop's
        {1024, 768, 32, 60, DD_OK},
        {641, 480, 16, 0, DDERR_INVALIDMODE},
        {640, 480, 24, 0, DDERR_INVALIDMODE},
        {640, 480, 8, 0, DDERR_INVALIDMODE},
        {640, 480, 16, 75, DDERR_INVALIDMODE},
        {800, 600, 32, 60, DDERR_INVALIDMODE},
        {800, 600, 32, 0, DD_OK},
        {800, 600, 16, 60, DD_OK},
        {1280, 1024, 16, 0, DDERR_INVALIDMODE},
        {1280, 1024, 16, 60, DDERR_INVALIDMODE},
        {1280, 1024, 32, 0, DD_OK},
    };
    for (const Case& c : cases) {
        // Widths outside the table, 24-bit and 8-bit depths are refused. A refresh of 75 is
        // refused where 60, the virtual desktop's rate, is accepted.
        EXPECT_EQ(dd_->SetDisplayMode(c.w, c.h, c.bits, c.refresh, 0), c.result)
            << c.w << "x" << c.h << "x" << c.bits << "@" << c.refresh;
    }
    // The last mode set is in force; a refused one changes nothing.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(dd_->GetDisplayMode(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 1280u);
    EXPECT_EQ(d.dwHeight, 1024u);
    EXPECT_EQ(d.ddpfPixelFormat.rgbBitCount, 32u);
    // RestoreDisplayMode returns to the virtual desktop's mode from SetUp.
    ASSERT_EQ(dd_->RestoreDisplayMode(), DD_OK);
    ASSERT_EQ(dd_->GetDisplayMode(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 1024u);
    EXPECT_EQ(d.dwHeight, 768u);
    EXPECT_EQ(d.dwRefreshRate, 60u);
    ASSERT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL), DD_OK);
    EXPECT_FALSE(testing::PresenterFullScreen());
}

TEST_F(DDrawTest, CooperativeLevelsAndCapabilities) {
    ASSERT_NE(MakeWindow(WS_POPUP), nullptr);
    // Full screen without exclusive, or the normal level mixed with full screen, returns
    // DDERR_INVALIDPARAMS.
    EXPECT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL | DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE),
              DDERR_INVALIDPARAMS);
    EXPECT_EQ(dd_->SetCooperativeLevel(window_, DDSCL_NORMAL | DDSCL_MULTITHREADED), DD_OK);
    // The level is reported back with the extra DDSCL_MULTITHREADED bit intact.
    EXPECT_EQ(dd_->CooperativeFlags(), DDSCL_NORMAL | DDSCL_MULTITHREADED);
    // A flip chain needs the exclusive level.
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    DirectDrawSurface* s = nullptr;
    // The same chain that FullScreen creates is refused at the normal level.
    EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DDERR_NOEXCLUSIVEMODE);
    // No overlays.
    DDCAPS caps{};
    caps.dwSize = sizeof caps;
    ASSERT_EQ(dd_->GetCaps(&caps, nullptr), DD_OK);
    EXPECT_EQ(caps.dwSize, 380u);
    EXPECT_EQ(caps.dwCaps & DDCAPS_OVERLAY, 0u);
    EXPECT_EQ(caps.dwMaxVisibleOverlays, 0u);
    d = DDSURFACEDESC2{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = d.dwHeight = 16;
    d.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    d.ddpfPixelFormat = kPixelFormat565;
    // Overlay surfaces are refused with DDERR_NOOVERLAYHW, matching the caps above that report no
    // overlays.
    EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DDERR_NOOVERLAYHW);
    // Surfaces are system memory unless a test says otherwise.
    DirectDrawSurface* plain = Plain(16, 16, kPixelFormat565);
    DDSCAPS2 got{};
    plain->GetCaps(&got);
    EXPECT_NE(got.dwCaps & DDSCAPS_SYSTEMMEMORY, 0u);
    // Surfaces created after this call report video memory.
    testing::SetSurfacesInVideoMemory(true);
    DirectDrawSurface* video = Plain(16, 16, kPixelFormat565);
    video->GetCaps(&got);
    EXPECT_NE(got.dwCaps & DDSCAPS_VIDEOMEMORY, 0u);
    DWORD total = 0, free = 0;
    ASSERT_EQ(dd_->GetAvailableVidMem(&got, &total, &free), DD_OK);
    // Only the video-memory surface is counted: used memory is its pitch times its 16 rows. The
    // system-memory surface created before it does not count.
    EXPECT_EQ(total - free, static_cast<DWORD>(video->Pitch() * 16));
    DDDEVICEIDENTIFIER2 id;
    ASSERT_EQ(dd_->GetDeviceIdentifier(&id, 0), DD_OK);
    EXPECT_GT(std::strlen(id.szDriver), 0u);
}

// --- What the presenter sees ---------------------------------------------------------------------

TEST_F(DDrawTest, WindowModePrimaryShowsTheClientArea) {
    WindowModePrimary();
    DirectDrawSurface* primary = front_;
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    // The window-mode primary covers the whole desktop, not the window.
    EXPECT_EQ(primary->Width(), 1024);  // the desktop
    EXPECT_EQ(primary->Height(), 768);
    RECT client{};
    GetClientRect(window_, &client);
    POINT origin{0, 0};
    ClientToScreen(window_, &origin);
    // One pixel at the client's top-left corner, one just outside it.
    const RECT corner{origin.x, origin.y, origin.x + 1, origin.y + 1};
    // The fill uses screen coordinates. The presented picture is the client area, so its first
    // pixel is the client's top-left corner.
    ASSERT_EQ(Fill(primary, &corner, 0x00FF00), DD_OK);
    const RECT outside{origin.x - 1, origin.y, origin.x, origin.y + 1};
    ASSERT_EQ(Fill(primary, &outside, 0xFFFFFF), DD_OK);
    testing::PresentedPicture shown = testing::LastPresentedPicture();
    ASSERT_EQ(shown.width, client.right);
    // GetClientRect gives left and top of 0, so right and bottom are the client's width and
    // height.
    ASSERT_EQ(shown.height, client.bottom);
    EXPECT_EQ(shown.rgb[0], 0x00FF00u);
    // The pixel next to the corner stays black, and the white pixel left of the client lies
    // outside the picture. Each fill into the primary presented.
    EXPECT_EQ(shown.rgb[1], 0u);

    // A written lock presents at its unlock, a read-only one does not.
    const uint64_t count = testing::PresentCount();
    ASSERT_EQ(primary->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
    ASSERT_EQ(primary->Unlock(nullptr), DD_OK);
    EXPECT_EQ(testing::PresentCount(), count);
    ASSERT_EQ(primary->Lock(nullptr, &d, DDLOCK_WRITEONLY, nullptr), DD_OK);
    ASSERT_EQ(primary->Unlock(nullptr), DD_OK);
    EXPECT_EQ(testing::PresentCount(), count + 1);
    // Blits into other surfaces do not present.
    DirectDrawSurface* plain = Plain(4, 4, kPixelFormatXrgb32);
    ASSERT_EQ(Fill(plain, nullptr, 1), DD_OK);
    EXPECT_EQ(testing::PresentCount(), count + 1);
}

// The picture is the window's client area: its memory follows that size, and goes with the
// window.
TEST_F(DDrawTest, PictureMemoryFollowsTheClientSizeAndGoesWithTheWindow) {
    const auto allocatedKb = [] {
        // uordblks plus hblkhd are the bytes glibc's allocator holds in use, from its heap and
        // from mmap'd blocks, given here in KiB.
        const struct mallinfo2 m = mallinfo2();
        return static_cast<int64_t>((m.uordblks + m.hblkhd) / 1024);
    };
    WindowModePrimary();
    DirectDrawSurface* primary = front_;
    // Resizes the window, then fills the primary, which presents at the new client size.
    const auto present = [&](int width, int height) {
        ASSERT_TRUE(SetWindowPos(window_, nullptr, 0, 0, width, height, SWP_NOZORDER));
        ASSERT_EQ(Fill(primary, nullptr, 0x336699), DD_OK);
    };
    present(1000, 740);  // about 2.8 MB of picture
    const testing::PresentedPicture large = testing::LastPresentedPicture();
    ASSERT_GT(large.width, 900);
    const int64_t withLarge = allocatedKb();
    present(160, 120);
    const testing::PresentedPicture small = testing::LastPresentedPicture();
    ASSERT_LT(small.width, 200);
    EXPECT_EQ(small.rgb[0], 0x336699u);
    // The memory check runs only when the flag from tests/resident_memory.h holds. The expected
    // drop of at least 2 MiB is most of the roughly 2.8 MB that the large picture took.
    if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
        EXPECT_LT(allocatedKb(), withLarge - 2 * 1024) << "the larger picture's memory was kept";
    }

    ASSERT_TRUE(DestroyWindow(window_));
    // Once the window is destroyed, the last presented picture is empty.
    const testing::PresentedPicture gone = testing::LastPresentedPicture();
    EXPECT_EQ(gone.width, 0);
    EXPECT_EQ(gone.height, 0);
    EXPECT_TRUE(gone.rgb.empty());
}

TEST_F(DDrawTest, PictureFitsTheOutputWithSharpScaling) {
    struct Case {
        int pw, ph, ow, oh;
        // The cases follow this rule: the largest integer scale that fits, centred. For 640x480 in
        // 1920x1080, 3 would need 1440 rows, so the scale is 2, giving 1280x960 at ((1920 - 1280)
        // / 2, (1080 - 960) / 2) = (320, 60). A picture larger than the output shrinks with its
        // aspect kept: 1920x1200 becomes 1728x1080 at x 96.
        detail::FitRect want;
    } cases[] = {
        {640, 480, 1920, 1080, {320, 60, 1280, 960}},   // integer scale 2
        {320, 240, 1920, 1080, {320, 60, 1280, 960}},   // 4
        {800, 600, 1280, 1024, {240, 212, 800, 600}},   // 1, bars all round
        {1920, 1200, 1920, 1080, {96, 0, 1728, 1080}},  // smaller: aspect kept
        {1600, 1200, 1280, 1024, {0, 32, 1280, 960}},
        {640, 480, 640, 480, {0, 0, 640, 480}},
        {640, 480, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const detail::FitRect got = detail::FitPictureToOutput(c.pw, c.ph, c.ow, c.oh);
        EXPECT_EQ(got.x, c.want.x) << c.pw << " in " << c.ow;
        EXPECT_EQ(got.y, c.want.y) << c.pw << " in " << c.ow;
        EXPECT_EQ(got.width, c.want.width) << c.pw << " in " << c.ow;
        EXPECT_EQ(got.height, c.want.height) << c.pw << " in " << c.ow;
    }
}

// A picture of pw x ph with every pixel different enough to tell rows and columns apart.
std::vector<uint8_t> TestPicture(int pw, int ph, int bpp, uint32_t seed) {
    // Each byte is the top 8 bits of the next step of a linear congruential generator, so the same
    // seed always gives the same picture.
    std::vector<uint8_t> picture(static_cast<size_t>(pw) * ph * bpp);
    for (size_t i = 0; i < picture.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        picture[i] = static_cast<uint8_t>(seed >> 24);
    }
    return picture;
}

// The output as the sharp scaling defines it: black bars, and in the fit each pixel the picture
// pixel under its centre, widened to 8 bits a channel.
std::vector<uint32_t> ExpectedOutput(const std::vector<uint8_t>& picture, int pw, int ph,
                                     const DDPixelFormat& format, int ow, int oh) {
    // The buffer starts at 0 everywhere, which is black: whatever the fit does not cover stays
    // black as the bars.
    std::vector<uint32_t> out(static_cast<size_t>(ow) * oh, 0);
    const detail::FitRect fit = detail::FitPictureToOutput(pw, ph, ow, oh);
    const int bpp = static_cast<int>(format.rgbBitCount / 8);
    const ChannelMask r = DescribeChannel(format.redMask);
    const ChannelMask g = DescribeChannel(format.greenMask);
    const ChannelMask b = DescribeChannel(format.blueMask);
    for (int y = 0; y < fit.height; ++y) {
        for (int x = 0; x < fit.width; ++x) {
            // The nearest source pixel is the one under the output pixel's centre. At scale 2,
            // output x 3 gives 3.5 * 640 / 1280 = 1.75, so source column 1.
            const int sx = static_cast<int>((x + 0.5) * pw / fit.width);
            const int sy = static_cast<int>((y + 0.5) * ph / fit.height);
            const uint32_t v =
                ReadPixelBytes(picture.data() + (static_cast<size_t>(sy) * pw + sx) * bpp, bpp);
            out[static_cast<size_t>(fit.y + y) * ow + fit.x + x] =
                (ChannelTo8(v, r) << 16) | (ChannelTo8(v, g) << 8) | ChannelTo8(v, b);
        }
    }
    return out;
}

// Pixels of an output (pitch of ow + 3 pixels, as a surface's rows may be padded) without the
// padding, top byte dropped.
std::vector<uint32_t> OutputPixels(const std::vector<uint32_t>& out, int ow, int oh) {
    // Rows are ow + 3 pixels apart. The top byte is dropped because only the colour channels are
    // compared.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x)
            pixels.push_back(out[static_cast<size_t>(y) * (ow + 3) + x] & 0xFFFFFF);
    return pixels;
}

TEST_F(DDrawTest, ScaledOutputIsTheNearestPixelAtEachCentreOverBlackBars) {
    struct Case {
        int pw, ph;
        DDPixelFormat format;
        int ow, oh;
    } cases[] = {
        {64, 48, kPixelFormatXrgb32, 64, 48},      // a window: row copies
        {64, 48, kPixelFormatXrgb32, 192, 108},    // scale 2, bars all round
        {64, 48, kPixelFormat565, 192, 108},       // 16-bit widened
        {32, 24, kPixelFormat555, 100, 79},        // 3, uneven bars
        {192, 120, kPixelFormatXrgb32, 192, 108},  // smaller, aspect kept (1920x1200 on 1080)
        {192, 120, kPixelFormat565, 128, 102},
    };
    for (const Case& c : cases) {
        const int bpp = static_cast<int>(c.format.rgbBitCount / 8);
        const std::vector<uint8_t> picture = TestPicture(c.pw, c.ph, bpp, 7);
        // The output is filled with 0xABABABAB, padding included. Any pixel the update leaves
        // unwritten, bars among them, then fails the comparison.
        std::vector<uint32_t> out(static_cast<size_t>(c.ow + 3) * c.oh, 0xABABABAB);
        detail::ScaledOutput state;
        const auto written = detail::UpdateScaledOutput(
            state, picture.data(), c.pw, c.ph, c.pw * bpp, c.format,
            reinterpret_cast<uint8_t*>(out.data()), c.ow, c.oh, (c.ow + 3) * 4, false);
        // On a fresh ScaledOutput, the first update writes the whole output, bars included, as one
        // rectangle.
        ASSERT_EQ(written.size(), 1u) << c.pw << " in " << c.ow;
        EXPECT_EQ(written[0].width, c.ow);
        EXPECT_EQ(written[0].height, c.oh);
        EXPECT_TRUE(OutputPixels(out, c.ow, c.oh) ==
                    ExpectedOutput(picture, c.pw, c.ph, c.format, c.ow, c.oh))
            << c.pw << "x" << c.ph << " " << bpp * 8 << " bits in " << c.ow << "x" << c.oh;
    }
}

TEST_F(DDrawTest, ScaledOutputSendsOnlyTheRowsThatChanged) {
    const int pw = 640, ph = 480, ow = 1920, oh = 1080;  // scale 2 at (320, 60)
    std::vector<uint8_t> picture = TestPicture(pw, ph, 4, 11);
    std::vector<uint32_t> out(static_cast<size_t>(ow + 3) * oh, 0);
    detail::ScaledOutput state;
    // whole asks for a full rewrite; otherwise the update sends only the output rows whose source
    // rows changed since the last call.
    auto update = [&](bool whole) {
        return detail::UpdateScaledOutput(state, picture.data(), pw, ph, pw * 4, kPixelFormatXrgb32,
                                          reinterpret_cast<uint8_t*>(out.data()), ow, oh,
                                          (ow + 3) * 4, whole);
    };
    // Turns the rectangles into plain vectors so the lists can be compared with EXPECT_EQ and
    // printed.
    auto rects = [](const std::vector<detail::FitRect>& written) {
        std::vector<std::vector<int>> list;
        for (const auto& r : written) list.push_back({r.x, r.y, r.width, r.height});
        return list;
    };
    // The first update writes everything and primes the state that later updates compare against.
    update(false);
    EXPECT_TRUE(update(false).empty());  // nothing changed: nothing sent
    // Rows 100, 101 and 300 change: two bands of the output, and the rest still right.
    for (int y : {100, 101, 300}) picture[static_cast<size_t>(y) * pw * 4 + 8] ^= 0xFF;
    // At scale 2 from y 60, row 100 maps to output rows 260 and 261 and row 101 to 262 and 263,
    // one band of 4. Row 300 maps to rows 660 and 661. Each band spans the fit's 1280 columns at x
    // 320.
    EXPECT_EQ(rects(update(false)),
              (std::vector<std::vector<int>>{{320, 260, 1280, 4}, {320, 660, 1280, 2}}));
    EXPECT_TRUE(OutputPixels(out, ow, oh) ==
                ExpectedOutput(picture, pw, ph, kPixelFormatXrgb32, ow, oh));
    // Many scattered rows go as their bounding box.
    for (int y = 10; y < 400; y += 20) picture[static_cast<size_t>(y) * pw * 4] ^= 0xFF;
    // The changed rows 10 to 390 would map to output rows 80 to 841. The test expects the fit's
    // full 1280x960 rectangle at (320, 60), as one rectangle.
    EXPECT_EQ(rects(update(false)), (std::vector<std::vector<int>>{{320, 60, 1280, 960}}));
    // A whole update (the window was uncovered) sends everything, bars too.
    out.assign(out.size(), 0x12345678);
    EXPECT_EQ(rects(update(true)), (std::vector<std::vector<int>>{{0, 0, ow, oh}}));
    EXPECT_TRUE(OutputPixels(out, ow, oh) ==
                ExpectedOutput(picture, pw, ph, kPixelFormatXrgb32, ow, oh));
}

}  // namespace
}  // namespace plat
