// The graph and drawing functions of the public layer as the game-core tests see them.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "engine/tessra.h"
#include "game/core/engine_standin.h"

namespace standin {
namespace {

// All graph and drawing fakes live in this one struct so ResetGraphics can replace it whole; its
// defaults are root ".", a 640 x 480 screen, save result 0 and handles counting from 1.
struct GraphState {
    std::string root = ".";
    std::set<std::string> missing;
    std::set<std::string> movies;
    // Keyed by handle; nextHandle only grows, so until ResetGraphics a deleted handle is never
    // given out again.
    std::map<int, Graph> graphs;
    int nextHandle = 1;
    int width = 640, height = 480;
    int saveResult = 0;
    std::string saveFailure;
    std::vector<std::string> log;
};

// A function-local static, built on first use and shared by the standin setters and the
// engine-named functions below.
GraphState& G() {
    static GraphState g;
    return g;
}

// Appends one line to the log DrawLog returns.
void Note(const std::string& line) {
    G().log.push_back(line);
}

// Puts a space before each value: "PutGraph" + Join({10, 20, 3, 1}) gives "PutGraph 10 20 3 1"; an
// empty list gives an empty string.
std::string Join(std::initializer_list<long long> values) {
    std::string out;
    for (long long v : values) out += " " + std::to_string(v);
    return out;
}

int AddGraph(const Graph& graph) {
    // Post-increment, so the first graph gets handle 1 and 0 is never a graph.
    const int handle = G().nextHandle++;
    G().graphs[handle] = graph;
    return handle;
}

// A PNG's size from its IHDR chunk; false when the file is missing or not a PNG.
bool PngSize(const std::string& path, int* width, int* height) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char head[24];
    // 24 bytes cover the 8-byte PNG signature, the first chunk's 4-byte length and 4-byte type,
    // then IHDR's width and height; a shorter file fails here.
    const size_t n = std::fread(head, 1, sizeof(head), f);
    std::fclose(f);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (n != sizeof(head) || std::memcmp(head, kSignature, 8) != 0) return false;
    // Reads a big-endian 32-bit word: bytes 00 00 01 40 at offset 16 give a width of 320.
    auto be = [&](int at) {
        return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3];
    };
    *width = be(16);
    *height = be(20);
    return true;
}

}  // namespace

void ResetGraphics() {
    // Drops the missing and movie marks, the root, the screen size, the save result, every graph
    // and the draw log.
    G() = GraphState{};
}
void SetGraphRoot(const std::string& posixDir) {
    G().root = posixDir;
}
void MarkGraphMissing(const std::string& name) {
    G().missing.insert(name);
}
void MarkGraphMovie(const std::string& name) {
    G().movies.insert(name);
}
void SetScreenSize(int width, int height) {
    G().width = width;
    G().height = height;
}
void SetSaveScreenResult(int result, const std::string& failure) {
    G().saveResult = result;
    G().saveFailure = failure;
}
const Graph* FindGraph(int handle) {
    auto it = G().graphs.find(handle);
    // The pointer stays valid until that handle is deleted or the graphs are reset, since std::map
    // does not move its nodes.
    return it == G().graphs.end() ? nullptr : &it->second;
}
int GraphCount() {
    return static_cast<int>(G().graphs.size());
}
const std::vector<std::string>& DrawLog() {
    return G().log;
}
void ClearDrawLog() {
    G().log.clear();
}

}  // namespace standin

using standin::G;

// Answers with the size last given to SetScreenSize, or 640 x 480, and always succeeds.
int GetScreenDimensions(int* width, int* height) {
    *width = G().width;
    *height = G().height;
    return 0;
}
// Packs the channels as 0xRRGGBB: (1, 2, 3) gives 0x010203, 66051.
uint32_t MakeColor(int r, int g, int b) {
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
           static_cast<uint32_t>(b);
}
int SetTransparentColor(int r, int g, int b) {
    standin::Note("SetTransparentColor" + standin::Join({r, g, b}));
    return 0;
}
// Graph loads never report a reason here.
const char* GetGraphLoadFailure() {
    return "";
}
int LoadGraphFile(const char* fileName) {
    const std::string name = fileName;
    // The missing and movie marks match the name exactly as passed, before backslashes are turned
    // into slashes.
    if (G().missing.count(name)) return -1;
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    standin::Graph graph;
    graph.name = name;
    graph.movie = G().movies.count(name) != 0;
    // With root "/tmp/g", "img\\a.png" is read from "/tmp/g/img/a.png"; the graph keeps the
    // unconverted name.
    if (!standin::PngSize(G().root + "/" + path, &graph.width, &graph.height)) {
        graph.width = 256;  // a stand-in picture for names the test did not build
        graph.height = 256;
    }
    return standin::AddGraph(graph);
}
int CreateSubGraph(int x, int y, int width, int height, int sourceGraph) {
    const standin::Graph* source = standin::FindGraph(sourceGraph);
    // The rectangle must lie wholly inside the source: in a 256-wide source x 200 with width 56 is
    // taken, width 57 gives -1.
    if (!source || x < 0 || y < 0 || width < 1 || height < 1 || x + width > source->width ||
        y + height > source->height)
        return -1;
    standin::Graph graph;
    graph.name = "sub";
    graph.width = width;
    graph.height = height;
    graph.parent = sourceGraph;
    // A view of a movie graph reports itself as a movie too.
    graph.movie = source->movie;
    graph.x = x;
    graph.y = y;
    return standin::AddGraph(graph);
}
// Sizes are not checked, and the graph has no parent and is no movie.
int MakeBlankGraph(int width, int height) {
    standin::Graph graph;
    graph.name = "blank";
    graph.width = width;
    graph.height = height;
    return standin::AddGraph(graph);
}
int GetGraphExtent(int graph, int* width, int* height) {
    const standin::Graph* g = standin::FindGraph(graph);
    if (!g) return -1;
    *width = g->width;
    *height = g->height;
    return 0;
}
int IsMovieGraph(int graph) {
    const standin::Graph* g = standin::FindGraph(graph);
    // -1 for an unknown handle, else 1 or 0.
    return g == nullptr ? -1 : g->movie ? 1 : 0;
}
int DeleteGraphHandle(int graph, int) {
    // The second argument is ignored; erasing an unknown or already deleted handle gives -1, and
    // sub-graphs cut from it stay.
    return G().graphs.erase(graph) ? 0 : -1;
}
int EraseDrawTarget() {
    standin::Note("EraseDrawTarget");
    return 0;
}
int PutGraph(int x, int y, int graph, int transparent) {
    // Only logs; the handle is not looked up, so a deleted graph still appears in the log.
    standin::Note("PutGraph" + standin::Join({x, y, graph, transparent}));
    return 0;
}
int PutGraphMirrored(int x, int y, int graph, int transparent) {
    standin::Note("PutGraphMirrored" + standin::Join({x, y, graph, transparent}));
    return 0;
}
int PutGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent) {
    standin::Note("PutGraphStretched" + standin::Join({x1, y1, x2, y2, graph, transparent}));
    return 0;
}
int PutGraphRotated(int x, int y, double scale, double angle, int graph, int transparent,
                    int turn) {
    char buf[160];
    // Fixed decimals keep log lines stable: scale 1.5 and angle 0.785398 are written "1.500
    // 0.7854".
    std::snprintf(buf, sizeof(buf), "PutGraphRotated %d %d %.3f %.4f %d %d %d", x, y, scale, angle,
                  graph, transparent, turn);
    standin::Note(buf);
    return 0;
}
int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t color) {
    standin::Note("DrawLineSegment" + standin::Join({x1, y1, x2, y2, color}));
    return 0;
}
int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t color, int fill) {
    standin::Note("DrawRectangle" + standin::Join({x1, y1, x2, y2, color, fill}));
    return 0;
}
int DrawEllipseShape(int x, int y, int rx, int ry, uint32_t color, int fill) {
    standin::Note("DrawEllipseShape" + standin::Join({x, y, rx, ry, color, fill}));
    return 0;
}
int DrawTextAt(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
    // The text goes into the line unquoted between spaces, so callers match it by prefix.
    standin::Note("DrawTextAt" + standin::Join({x, y}) + " " + text +
                  standin::Join({color, edgeColor}));
    return 0;
}
int SetBlendMode(int mode, int param) {
    standin::Note("SetBlendMode" + standin::Join({mode, param}));
    return 0;
}
int SetDrawBrightness(int r, int g, int b) {
    standin::Note("SetDrawBrightness" + standin::Join({r, g, b}));
    return 0;
}
int SetDrawClipRect(int x1, int y1, int x2, int y2) {
    standin::Note("SetDrawClipRect" + standin::Join({x1, y1, x2, y2}));
    return 0;
}
int SetRenderTarget(int target) {
    standin::Note("SetRenderTarget" + standin::Join({target}));
    return 0;
}
int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int flag) {
    standin::Note("CopyScreenToGraph" + standin::Join({x1, y1, x2, y2, graph, flag}));
    return 0;
}
int SaveScreenToBmp(int x1, int y1, int x2, int y2, const char* fileName) {
    standin::Note("SaveScreenToBmp" + standin::Join({x1, y1, x2, y2}) + " " + fileName);
    // Logs the call whatever the answer set by SetSaveScreenResult.
    return G().saveResult;
}
const char* GetScreenSaveFailure() {
    // The pointer lives in the state and changes with the next SetSaveScreenResult or
    // ResetGraphics.
    return G().saveFailure.c_str();
}
