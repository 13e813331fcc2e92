// The display's sequences in full screen with the 3-D device: each runs the fonts', graphs', 3-D
// device's and screens' steps in the order they depend on, read back from the log.
#include "engine/display/display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/sjis.h"
#include "engine/d3d/d3d.h"
#include "engine/d3d/d3d_test_support.h"
#include "engine/font/font.h"
#include "engine/graph/graph_table.h"
#include "engine/graphics/graph_management.h"
#include "engine/graphics/graphics_core.h"
#include "engine/screen/screen.h"
#include "engine/screen/screen_internal.h"
#include "engine/screen/screen_state.h"
#include "platform/testing.h"

namespace tessra {
namespace {

// Each test starts in full screen; the loop test also resets the display and the fake platform
// before every case so no case sees another's state.
class DisplaySequenceTest : public D3DFixture {
protected:
    // Full screen at 1024 x 768 x 32 with the 3-D device, the graphics and the fonts standing.
    void StartFullScreen() {
        InstallGraphRestoreRoutine(nullptr);
        // Full-screen mode is chosen first, so the resolution change and InitDirectDraw below take
        // the full-screen path with the 3-D device.
        SwitchWindowModeScreen(1);
        ASSERT_EQ(ChangeResolution(1024, 768, 32, -1), 0);
        ASSERT_EQ(InitDirectDraw(), 0);
        // Every case expects Direct3D steps in its log, so the device must exist before it runs.
        ASSERT_NE(GetDirect3DDevice(), nullptr);
        // The next change is not held back by the settle wait after this one.
        plat::testing::AdvanceFakeClock(5000);
        // Drops the start-up lines, so the log read after a case holds only that case's own steps.
        TakeLog();
    }
};

// Counts the Shift-JIS form of a UTF-8 string in the log. Each search restarts one byte after the
// last match, so overlapping matches count too: "aa" in "aaa" counts 2.
size_t Count(const std::string& log, const char* utf8) {
    const std::string what = SjisText(utf8);
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

// The steps are matched as an ordered subsequence of the log, not as adjacent lines; result is the
// value run must return.
struct SequenceCase {
    const char* name;
    std::function<int()> run;
    int result;
    // Log lines (their start is enough) that must come in this order, each once per sequence.
    std::vector<const char*> steps;
};

TEST_F(DisplaySequenceTest, EachSequenceRunsItsStepsInOrder) {
    const SequenceCase cases[] = {
        {"mode change",
         [] { return ChangeScreenMode(800, 600, 32, 0, -1); },
         0,
         {"画面モード変更処理を開始します", "フォントの初期化を行います",
          "グラフィック管理系の終了処理は正常に終了しました", "Direct3D 関連の終了処理を行います",
          "メインサーフェスを破棄をします", "画面解像度を変更します",
          "出力画面用の DirectDrawSurface の作成は正常に終了しました",
          "Direct3D 関連の初期化を行います", "グラフィック管理系の初期化を行います",
          "３Ｄグラフィック描画機能を使用します", "フォントの初期化を行います",
          "グラフィック管理系の初期化は正常に終了しました", "スキャンラインの数",
          "画面モード変更処理は正常に終了しました"}},
        {"refused mode: the fallback to 640 x 480 x 16",
         [] {
             // Both the requested mode and the current one are refused, so the change cannot keep
             // either and the call returns -2.
             plat::testing::RefuseDisplayMode(800, 600, 32, plat::testing::ModeRefusal::Always);
             plat::testing::RefuseDisplayMode(1024, 768, 32, plat::testing::ModeRefusal::Always);
             return ChangeResolution(800, 600, 32, -1);
         },
         -2,
         {"画面モード変更処理を開始します", "グラフィック管理系の終了処理は正常に終了しました",
          "Direct3D 関連の終了処理を行います", "画面解像度を変更します",
          "出力画面用の DirectDrawSurface の作成は正常に終了しました",
          "Direct3D 関連の初期化を行います", "グラフィック管理系の初期化を行います",
          "画面モード変更処理は正常に終了しました"}},
        {"switch to a window: no device on it",
         [] { return SwitchWindowModeScreen(0); },
         0,
         {"画面モード変更処理を開始します", "グラフィック管理系の終了処理は正常に終了しました",
          "Direct3D 関連の終了処理を行います", "出力画面用の DirectDrawSurface を作成します",
          "グラフィック管理系の初期化を行います", "３Ｄグラフィック描画機能は使用しません",
          "画面モード変更処理は正常に終了しました"}},
        {"output screens that cannot be made: the smallest window",
         [] {
             // Making the output screens fail forces a second mode change, so the steps show the
             // change starting twice.
             g_screenFailZBufferCreation = 1;
             return ChangeResolution(800, 600, 32, -1);
         },
         -2,
         {"画面モード変更処理を開始します", "グラフィック管理系の終了処理は正常に終了しました",
          "Direct3D 関連の終了処理を行います", "DirectDrawSurface の初期化に失敗しました",
          "メインサーフェスを破棄をします", "画面モード変更処理を開始します",
          "出力画面用の DirectDrawSurface の作成は正常に終了しました",
          "グラフィック管理系の初期化を行います", "３Ｄグラフィック描画機能は使用しません",
          "画面モード変更処理は正常に終了しました"}},
        {"rebuild after the display was lost",
         [] {
             // All surfaces are lost first, so the rebuild must release and get back the
             // DirectDraw and Direct3D objects.
             plat::testing::LoseAllSurfaces();
             return RebuildDisplay();
         },
         0,
         {"Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します", "メインサーフェスを破棄をします",
          "DirectDraw オブジェクトの取得を行います", "画面モードの変更処理を開始します",
          "出力画面用の DirectDrawSurface の作成は正常に終了しました",
          "Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します", "グラフィックを復帰します"}},
        {"shut-down",
         [] { return ShutdownDirectDraw(); },
         0,
         {"DirectDraw 関連の終了処理をおこないます", "フォントの初期化を行います",
          "グラフィック管理系の終了処理は正常に終了しました", "Direct3D 関連の終了処理を行います",
          "メインサーフェスを破棄をします", "画面モードを元に戻す処理は正常に終了しました",
          "ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました",
          "DirectDraw 関連の終了処理は正常に終了しました"}},
    };
    // Every case starts the same way: shut down, reset the screen state and the fake platform, set
    // the desktop and the clock, then full screen again.
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        ShutdownDirectDraw();
        ResetScreenStateForTests();
        plat::testing::Reset();
        plat::testing::SetVirtualDesktop(1280, 1024, 32, 60);
        // The clock starts at 5000 and StartFullScreen moves it 5000 further, so the case's own
        // change is not held back by the settle wait.
        plat::testing::SetFakeClock(5000);
        plat::testing::SetRetracePollAdvance(500);
        StartFullScreen();
        EXPECT_EQ(c.run(), c.result);
        const std::string log = TakeLog();
        // The search starts one byte past each match, so a step listed twice, such as the font
        // line in the mode change, must occur twice in that order.
        size_t at = 0;
        for (const char* step : c.steps) {
            const size_t found = log.find(SjisText(step), at);
            ASSERT_NE(found, std::string::npos) << "missing in order: " << step << "\n" << log;
            at = found + 1;
        }
        // The graphics and the fonts start once however many fallbacks the screens took.
        EXPECT_LE(Count(log, "グラフィック管理系の初期化を行います"), 1u) << log;
    }
}

// A font made before the display is lost must keep its handle and its size after the rebuild, and
// its lost flag is set to 1.
TEST_F(DisplaySequenceTest, RebuildMakesEveryFontAgainUnderItsHandle) {
    StartFullScreen();
    const int font = CreateFontToHandle("", 20, 4, 0, -1, -1, 0, -1, -1);
    ASSERT_GT(font, 0);
    int32_t released = 0;
    ASSERT_EQ(SetFontLostFlagPointer(font, &released), 0);
    plat::testing::LoseAllSurfaces();
    EXPECT_EQ(RebuildDisplay(), 0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(IsFontHandleValid(font), 1);
    EXPECT_EQ(GetFontHandleField(font), 20);
}

}  // namespace
}  // namespace tessra
