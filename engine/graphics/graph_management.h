// Graph management: graphs made blank, from pictures or from files (a file that is no picture as
// a movie), derived from others and released, their pieces made on the 3-D device's textures or
// on 2-D surfaces; and the graphics core's part of the graphics management's start and stop, which
// the display's sequences run. The graph table itself is engine/graph/graph_table.h.
#pragma once

#include <cstdint>

#include "engine/graph/graph_table.h"

namespace tessra {

struct GraphImage;

// A graph with pieces; -1 when the pieces cannot be made (the record is then deleted again).
int CreateBlankGraph(int width, int height, int textureAsked, uint8_t alpha, uint8_t paletted);
// Whether CreateBlankGraph could give a graph of that size its pieces now: on the 3-D path at
// most kGraphPieceMax texture pieces, on the 2-D path one surface of sides up to 65,535; never
// while graphics are off. Asked before a graph's pixels are read, to refuse what could not be
// held without reading them.
bool GraphCanBeMade(int width, int height, int textureAsked, uint8_t alpha);
// CreateBlankGraph with texture asked, the draw state's blank-graph alpha, not paletted.
int CreateBlankGraphDefault(int width, int height);
int CreateGraphForGraphImage(GraphImage* image, GraphImage* alpha, int textureAsked);
// A graph filled from the images; the caller's images come back unchanged.
int BuildGraphFromGraphImages(GraphImage* image, GraphImage* alpha, int textureAsked, int mirror1,
                              int mirror2);
int BuildGraphFromGraphImage(GraphImage* image);
// A graph showing the rectangle of another graph's pixels (cut to the source); -1 for a bad
// source, a negative x or y, a width or height of 0 or less, or a start past the source.
int DeriveGraph(int x, int y, int width, int height, int sourceGraph);
int ReleaseGraph(int graph, int logFlag);
int ReleaseAllGraphs(int logFlag);
// 1 when the graph was opened as a movie, 0 for a picture, -1 for a bad graph.
int IsGraphMovie(int graph);
// Records where the picture came from, then copies it into the graph's pieces at (x, y).
int TransferGraphImageToGraph(const char* fileName, GraphImage* image, GraphImage* alpha, int x,
                              int y, int graph, uint32_t loadOption);
// Records the file and load option, then copies the rectangle of the picture to (x, y) of the
// graph's pieces (the glyph caches use it). The pieces' result; -1 for a bad graph.
int TransferImageDataToGraph(const GraphImage* image, const GraphImage* alpha,
                             const Rect* sourceRect, const char* fileName, int x, int y, int graph,
                             uint32_t loadOption);
// Loads a picture file (and its "_a" alpha companion) into a new graph.
int LoadGraphFromFile(const char* fileName, int textureAsked, int mirror, int movieOption);
int LoadGraphFromFileDefault(const char* fileName);

// The graphics core's part of the graphics management's start and stop, which
// engine/display runs (InitGraphicsManagement, ShutdownGraphicsManagement there) with the fonts'
// part after each and the log section around them. Starting, while the core is stopped, clears
// what a previous run left (graphs, the draw state, surfaces and textures), marks the core
// started and chooses the front screen as the target; releasing lets the mask screen, the
// reserved records and every graph go, the core still started.
int StartGraphicsCore();
int ReleaseGraphicsCore();

}  // namespace tessra
