// The graphics management's start and stop: the graphics core's part, then the fonts', inside
// one log section.
#include "engine/display/display.h"

#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/font/font.h"
#include "engine/graph/graph_table.h"
#include "engine/graphics/graph_management.h"

namespace tessra {

using namespace sjis_literals;

int InitGraphicsManagement() {
    if (GetGraphicsCoreState().started) return 0;
    AppendLog("グラフィック管理系の初期化を行います\n"_sjis);
    IncreaseLogIndent();
    StartGraphicsCore();
    // The default font's settings back to their start values, and the default font made.
    ResetFontDefaults();
    InitFontSystem();
    DecreaseLogIndent();
    AppendLog("グラフィック管理系の初期化は正常に終了しました\n"_sjis);
    return 0;
}

int ShutdownGraphicsManagement() {
    GraphicsCoreState& core = GetGraphicsCoreState();
    if (!core.started) return 0;
    ReleaseGraphicsCore();
    // Every font released (the font system's start releases them and makes the default font,
    // which then goes too) while the core still counts as started.
    InitFontSystem();
    ReleaseFontHandle(QueryDefaultFontHandle());
    core.started = 0;
    AppendLog("グラフィック管理系の終了処理は正常に終了しました\n"_sjis);
    return 0;
}

}  // namespace tessra
