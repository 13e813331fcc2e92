// Graphs: every image the engine can draw or draw into is a GraphRecord in the graph table,
// named by a graph handle (an EngineHandle of kGraphHandleKind). A graph's pixels live in its
// pieces: 2-D surfaces (engine/screen/surface2d.h) or Direct3D texture entries. The graphics
// core makes, loads and releases graphs (engine/graphics/graph_management.h).
#pragma once

#include <cstdint>

#include "engine/base/handle.h"
#include "engine/image/color_format.h"

namespace tessra {

inline constexpr int32_t kGraphMax = 32768;
inline constexpr int32_t kGraphPieceMax = 64;
inline constexpr int32_t kGraphFileNameSize = 64;
inline constexpr int32_t kGraphDirectorySize = 256;

// The eight format bytes, handed in this order to AddImageData.
struct GraphFormatBytes {
    uint8_t texture;
    uint8_t alpha;
    uint8_t drawValid;
    uint8_t systemMemory;
    uint8_t alphaTest;
    uint8_t colorBits;
    uint8_t singleChannel;
    uint8_t paletted;
};

struct GraphRecord {
    int32_t check;
    int32_t* lostFlag;  // 1 is stored through it when the graph is deleted
    int32_t handle;
    GraphFormatBytes format;
    uint32_t loadOption;
    uint32_t pieces[kGraphPieceMax];  // 2-D surface or texture-entry handles
    int32_t pieceCount;
    char fileName[kGraphFileNameSize];
    char directory[kGraphDirectorySize];
    int32_t sourceX;
    int32_t sourceY;
    int32_t width;
    int32_t height;
    int32_t movie;          // -1 when none
    int32_t reloadRequest;  // 1 while waiting to be reloaded after a device loss
    void* ownedBlock;       // freed with the graph
};

using GraphTable = HandleTable<GraphRecord, kGraphMax>;
GraphTable& GetGraphTable();

// The graphics core's own switches: started between InitGraphicsManagement and
// ShutdownGraphicsManagement; graphics off (never set here) makes every graph call return 0.
struct GraphicsCoreState {
    int32_t started;
    int32_t graphicsOff;
    void* window;  // the window DirectDraw was started for (an HWND)
};
GraphicsCoreState& GetGraphicsCoreState();

// The format a graph made now would have: a texture when asked for and Direct3D draws, the
// draw state's alpha, color bits and memory settings.
GraphFormatBytes NewGraphFormat(int textureAsked, uint8_t alpha, uint8_t paletted);
// A new record in the table (no pixels, which its maker gives it); its handle, or 0 while
// graphics are off. A full table or no memory is fatal.
int AddGraphRecord(int width, int height, int textureAsked, GraphRecord** out, uint8_t alpha,
                   uint8_t paletted);
GraphRecord* GetGraphRecord(int graph);
// The graph's size, or the screen's for kBackScreen and kFrontScreen.
int QueryGraphExtent(int graph, int* width, int* height);
int SetGraphLostFlagPointer(int graph, int32_t* flag);
// Stores the current directory and the file name (both cut to their fields).
int SetGraphFileName(int graph, const char* fileName);
// 0 when the selected blend graph is live and at least as large as the graph about to be drawn.
int CheckBlendGraphSize(const GraphRecord* drawn);

// The reserved kind: 512 records of seven words kept in place (check, owned block, ..., in use
// in the sixth); nothing makes them, they are only deleted.
inline constexpr int32_t kReservedRecordMax = 512;
struct ReservedRecord {
    int32_t check;
    void* ownedBlock;
    int32_t words[3];
    int32_t inUse;
    int32_t last;
};
ReservedRecord* GetReservedRecords();
int ReleaseSlot512Handle(int handle);
int ReleaseAllSlot512Handles();

}  // namespace tessra
