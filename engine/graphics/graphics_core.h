// What the engine core asks of the graphics core: the bodies of the public graph, drawing and
// draw-state calls, and the restore and movie steps that start-up, the inactive pause and the
// window procedure run; and what the graphics core asks of the fonts above it.
#pragma once

#include <cstdint>

#include "engine/graph/draw_state.h"
#include "engine/graph/graph_table.h"
#include "engine/graphics/draw_front.h"
#include "engine/graphics/graph_management.h"
#include "engine/screen/draw_target.h"
#include "engine/screen/mask_screen.h"
#include "platform/win/types.h"

namespace tessra {

struct GraphImage;
struct Rect;

// Starting DirectDraw: engine/screen/screen.h. Graphs made and released:
// engine/graphics/graph_management.h. The draw target and draw area, the drawing front end and
// the mask: engine/screen/draw_target.h, engine/graphics/draw_front.h and
// engine/screen/mask_screen.h.

// Restore after device loss.
using GraphRestoreRoutine = void (*)();
int InstallGraphRestoreRoutine(GraphRestoreRoutine routine);  // null: the default routine
int HasGraphRestoreRoutine();
// Asks every graph to be reloaded, runs the installed routine and makes the fonts again.
int MarkGraphsForRestore();
// The default routine: each asked graph reloaded from its file, one load per run of graphs
// from the same file.
void RestoreGraphsFromFiles();
// Lost surfaces restored in place (their pixels are then black until reloaded).
int RestoreAllGraphSurfaces();
int RestoreGraphMovieSurfaces(int graph);  // 0, or -1 for a bad graph

// Movies.
int PlayAllGraphMovies();
int StopAllGraphMovies();
int ReleaseAllMovieObjects();

// What the graphics core asks of the fonts above it, which fill this table at start-up: when
// graphics management starts (the default font's settings back to their start values, the font
// system started) and when it stops (every font and the default font released), every font made
// again after the graphs were restored, and the default font's size and thickness kept across a
// display mode change. Without it (the graphics tested without fonts) nothing is asked.
struct FontHooks {
    void (*graphicsStarted)();
    void (*graphicsStopping)();
    void (*remakeFonts)();
    void (*keepDefaultFont)();
    void (*restoreDefaultFont)();
};
void SetFontHooks(const FontHooks* hooks);  // null: none
// The table the fonts filled, or one that asks nothing.
const FontHooks& Fonts();

}  // namespace tessra
