// The graph table: records by handle, extents, lost flags and file names, the graphics core's
// state, and the reserved records with their handles.
#include "engine/graph/graph_table.h"

#include <cstdio>
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/file_access.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/graph/draw_state.h"
#include "engine/graph/image_data.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// Copies text into a field, cut to fit and always terminated.
void CopyBounded(char* field, size_t size, const char* text) {
    std::snprintf(field, size, "%s", text != nullptr ? text : "");
}

bool Off() {
    return GetGraphicsCoreState().graphicsOff != 0;
}

int ScreenBits() {
    return WorkingBitsForGraphs(GetImageDataContext());
}

}  // namespace

GraphTable& GetGraphTable() {
    // Allocated once and never deleted, so the table is never destroyed and stays valid during
    // static destruction.
    static GraphTable* table = new GraphTable{};
    return *table;
}

GraphicsCoreState& GetGraphicsCoreState() {
    // Zero-initialized, so graphicsOff and started read 0 until some caller sets them.
    static GraphicsCoreState state{};
    return state;
}

GraphRecord* GetGraphRecord(int graph) {
    return GetGraphTable().Find(graph, kGraphHandleKind);
}

GraphFormatBytes NewGraphFormat(int textureAsked, uint8_t alpha, uint8_t paletted) {
    GraphFormatBytes f{};
    const DrawStateRecord& ds = DrawState;
    // A texture only when all four hold: the caller asks, 3-D use is on, Direct3D is ready and the
    // core is not in window mode.
    f.texture =
        (textureAsked && ds.use3D && ds.direct3DReady && !GetCoreState().windowMode) ? 1 : 0;
    f.paletted = 0;
    // A drawValidSetting of 1 makes a drawable graph, which drops the caller's alpha and the alpha
    // test.
    if (ds.drawValidSetting != 1) {
        f.alpha = alpha;
        f.drawValid = 0;
        f.alphaTest = static_cast<uint8_t>(ds.alphaTestDefault & 0xFF);
    } else {
        f.drawValid = 1;
        f.alpha = 0;
        f.alphaTest = 0;
    }
    f.singleChannel = 0;
    // A nonzero newGraphColorBits wins; otherwise a texture with alpha is 32 bits even on a 16-bit
    // screen, and everything else takes the screen's working depth.
    if (ds.newGraphColorBits != 0) {
        f.colorBits = static_cast<uint8_t>(ds.newGraphColorBits);
    } else if (f.texture) {
        f.colorBits = static_cast<uint8_t>(alpha == 1 ? 32 : ScreenBits());
    } else {
        f.colorBits = static_cast<uint8_t>(ScreenBits());
    }
    // The system-memory option and the palette apply only to graphs that are not textures.
    if (f.texture) {
        f.systemMemory = 0;
    } else {
        f.systemMemory = static_cast<uint8_t>(ds.systemMemoryOption & 0xFF);
        f.paletted = paletted;
    }
    return f;
}

int AddGraphRecord(int width, int height, int textureAsked, GraphRecord** out, uint8_t alpha,
                   uint8_t paletted) {
    if (Off()) return 0;
    GraphTable& t = GetGraphTable();
    // Checked before a slot is taken, so a full table never reaches SlotForNew.
    if (t.liveCount >= kGraphMax) {
        RaiseFatalError("グラフィックの数が許容量を越えました終了します"_sjis);
    }
    const int32_t slot = t.SlotForNew();
    // Zeroed memory leaves lostFlag null, pieceCount 0 and both names empty until the graph's
    // maker fills them.
    auto* r = static_cast<GraphRecord*>(AllocTaggedZeroed(sizeof(GraphRecord), __FILE__, __LINE__));
    if (r == nullptr) RaiseFatalError("メモリの確保に失敗しました"_sjis);
    t.Occupy(slot, r);
    // The record takes the current check value and the counter moves on, so a slot reused later
    // yields a handle different from the one it held before, and stale handles stop matching.
    r->check = t.checkCounter;
    t.checkCounter = NextHandleCheck(t.checkCounter);
    r->handle = MakeEngineHandle(kGraphHandleKind, r->check, slot);
    r->width = width;
    r->height = height;
    r->movie = -1;

    r->format = NewGraphFormat(textureAsked, alpha, paletted);
    if (out != nullptr) *out = r;
    return r->handle;
}

int QueryGraphExtent(int graph, int* width, int* height) {
    if (graph == kBackScreen || graph == kFrontScreen) {
        if (width != nullptr) *width = ScreenWidthForGraphs(GetImageDataContext());
        if (height != nullptr) *height = ScreenHeightForGraphs(GetImageDataContext());
        return 0;
    }
    GraphRecord* r = GetGraphRecord(graph);
    // -1 for a handle that does not name a live graph.
    if (r == nullptr) return -1;
    if (width != nullptr) *width = r->width;
    if (height != nullptr) *height = r->height;
    return 0;
}

int SetGraphLostFlagPointer(int graph, int32_t* flag) {
    GraphRecord* r = GetGraphRecord(graph);
    if (r == nullptr) return -1;
    r->lostFlag = flag;
    // The flag is cleared at once, so it reads 0 until the graph is deleted.
    if (flag != nullptr) *flag = 0;
    return 0;
}

int SetGraphFileName(int graph, const char* fileName) {
    GraphRecord* r = GetGraphRecord(graph);
    if (r == nullptr) return -1;
    char directory[kFilePathMax] = {};
    GetDirViaFileTable(directory);
    // Forced terminator so CopyBounded never reads past the buffer whatever GetDirViaFileTable
    // wrote.
    directory[kFilePathMax - 1] = '\0';
    CopyBounded(r->directory, sizeof r->directory, directory);
    CopyBounded(r->fileName, sizeof r->fileName, fileName);
    return 0;
}

ReservedRecord* GetReservedRecords() {
    static ReservedRecord records[kReservedRecordMax];
    return records;
}

int ReleaseSlot512Handle(int handle) {
    if (!HandleFitsKind(handle, kReservedHandleKind, kReservedRecordMax)) return -1;
    ReservedRecord& r = GetReservedRecords()[HandleSlot(handle)];
    // The stored check is compared in the handle's upper half, so a handle from before the slot
    // was reset fails here.
    if (r.inUse == 0 || (r.check << 16) != HandleCheckBits(handle)) return -1;
    if (r.ownedBlock != nullptr) FreeTagged(r.ownedBlock);
    // Reset to all zeros, which also clears inUse and check.
    r = ReservedRecord{};
    return 0;
}

int ReleaseAllSlot512Handles() {
    ReservedRecord* records = GetReservedRecords();
    for (int32_t slot = 0; slot < kReservedRecordMax; ++slot) {
        if (records[slot].inUse == 1) {
            // The handle is rebuilt from the slot's own check, so the check comparison in
            // ReleaseSlot512Handle passes for every in-use slot.
            ReleaseSlot512Handle(MakeEngineHandle(kReservedHandleKind, records[slot].check, slot));
        }
    }
    return 0;
}

int CheckBlendGraphSize(const GraphRecord* drawn) {
    const GraphRecord* blend = GetGraphRecord(DrawState.blendGraph);
    if (blend == nullptr || drawn == nullptr) return -1;
    // Example: a 256 by 256 blend graph with a 300 by 200 drawn graph returns -1; with no blend
    // graph selected (-1) the lookup fails and it returns -1 too.
    return (blend->width >= drawn->width && blend->height >= drawn->height) ? 0 : -1;
}

}  // namespace tessra
