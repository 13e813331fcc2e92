// What the engine core asks of the graphics core: the bodies of the public graph, drawing and
// draw-state calls, and the restore and movie steps that start-up, the inactive pause, the
// window procedure and the display's rebuild run.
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

// Starting DirectDraw: engine/display/display.h. Graphs made and released:
// engine/graphics/graph_management.h. The draw target and draw area, the drawing front end and
// the mask: engine/screen/draw_target.h, engine/graphics/draw_front.h and
// engine/screen/mask_screen.h.

// Restore after device loss.
using GraphRestoreRoutine = void (*)();
int InstallGraphRestoreRoutine(GraphRestoreRoutine routine);  // null: the default routine
int HasGraphRestoreRoutine();
// Asks every graph to be reloaded and runs the installed routine.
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

}  // namespace tessra
