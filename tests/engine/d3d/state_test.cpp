// The render-state cache, the vertex batch and the scene on the recording device.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/d3d/d3d_test_support.h"
#include "engine/graph/draw_state.h"
#include "engine/screen/screen_state.h"
#include "platform/testing.h"

namespace tessra {
namespace {

// Starts Direct3D at 16 bits before every case, so each test begins on a recording device whose
// calls are read back, and cleared, with TakeCalls.
class StateTest : public D3DFixture {
protected:
    void SetUp() override {
        D3DFixture::SetUp();
        StartDirect3D(16);
    }
    // Counts the recorded calls that begin with prefix; rfind from position 0 matches only at the
    // front, so "DrawPrimitive" does not also count "DrawIndexedPrimitive".
    int Count(const std::vector<std::string>& calls, const std::string& prefix) {
        return static_cast<int>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
    // n untextured vertices of a primitive type, in a scene.
    void Append(uint32_t primitive, uint32_t n) {
        // Opens the scene first; as the scene test below shows, a second BeginScene3D on an open
        // scene sends nothing, so repeated Appends record a single BeginScene().
        BeginScene3D();
        // The batch may hand over its earlier vertices as a draw right here, when the primitive
        // type changes or the new vertices would not fit.
        auto* v = static_cast<Vertex3DColor*>(AppendBatchVertices(Record(), Dev(), primitive, n));
        for (uint32_t i = 0; i < n; ++i) v[i] = Vertex3DColor{float(i), 0, 0, 1, 0xFFFFFFFFu};
    }
};

TEST_F(StateTest, FlushSendsTheBatchOnceAndAnEmptyOneNotAtAll) {
    Direct3DDeviceRecord* r = Record();
    // An empty batch sends nothing, not even a scene, and its write pointer stays at the start of
    // the vertex area for its kind.
    EXPECT_EQ(FlushVertexBatch(Dev()), 0);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(r->batchWritePtr, r->vertexArea[r->batchKind]);
    Append(plat::D3DPT_TRIANGLELIST, 6);
    // Same primitive type as the six before, so these three join them: 6 + 3 = 9 vertices in one
    // batch.
    Append(plat::D3DPT_TRIANGLELIST, 3);
    EXPECT_EQ(r->batchCount, 9u);
    EXPECT_EQ(FlushCurrentVertexBatch(), 0);
    const auto calls = TakeCalls();
    // Both appends become one draw of 9 vertices, after the one BeginScene() that the first append
    // opened.
    EXPECT_EQ(JoinLines(calls), "BeginScene()\nDrawPrimitive(4, 0x44, 9, 0)\n");
    EXPECT_EQ(r->batchCount, 0u);
    EXPECT_EQ(r->batchWritePtr, r->vertexArea[r->batchKind]);
    // Discarded: dropped without a draw.
    Append(plat::D3DPT_TRIANGLELIST, 3);
    // With discardBatch set, the flush empties the batch without a draw; the flag is cleared again
    // at the end so it does not stay set.
    r->discardBatch = 1;
    EXPECT_EQ(FlushVertexBatch(Dev()), 0);
    EXPECT_EQ(Count(TakeCalls(), "DrawPrimitive"), 0);
    EXPECT_EQ(r->batchCount, 0u);
    r->discardBatch = 0;
}

TEST_F(StateTest, BatchIsHandedOverOnAPrimitiveChangeAndAtCapacity) {
    Direct3DDeviceRecord* r = Record();
    Append(plat::D3DPT_TRIANGLELIST, 6);
    // The change to a line list hands over the six triangle-list vertices as their own draw, and
    // the two line vertices start a new batch.
    Append(plat::D3DPT_LINELIST, 2);
    EXPECT_EQ(JoinLines(TakeCalls()), "BeginScene()\nDrawPrimitive(4, 0x44, 6, 0)\n");
    EXPECT_EQ(r->batchCount, 2u);
    // Sends the two line vertices and drops those calls, so the capacity check starts from an
    // empty batch.
    FlushVertexBatch(Dev());
    TakeCalls();
    const uint32_t capacity = VertexKindTable[r->batchKind].capacity;  // 3225 for kind 0
    EXPECT_EQ(capacity, 3225u);
    Append(plat::D3DPT_TRIANGLELIST, 3222);
    // 3222 + 3 = 3225 fills the batch to its capacity exactly, which still fits, so nothing is
    // drawn yet.
    Append(plat::D3DPT_TRIANGLELIST, 3);  // exactly full
    EXPECT_TRUE(TakeCalls().empty());
    // Three more would make 3228, so the full 3225 go out as one draw first and the batch restarts
    // with just these 3.
    Append(plat::D3DPT_TRIANGLELIST, 3);
    EXPECT_EQ(JoinLines(TakeCalls()), "DrawPrimitive(4, 0x44, 3225, 0)\n");
    EXPECT_EQ(r->batchCount, 3u);
}

TEST_F(StateTest, SceneOpensOnceAndClosesAfterAFlush) {
    BeginScene3D();
    BeginScene3D();
    Append(plat::D3DPT_TRIANGLELIST, 3);
    // Ending the scene flushes the three pending vertices before EndScene(); the second call finds
    // no scene open and sends nothing, yet still returns 0.
    EXPECT_EQ(EndSceneCurrent(), 0);
    EXPECT_EQ(EndSceneCurrent(), 0);
    EXPECT_EQ(JoinLines(TakeCalls()), "BeginScene()\nDrawPrimitive(4, 0x44, 3, 0)\nEndScene()\n");
    EXPECT_EQ(Record()->sceneBegun, 0u);
}

TEST_F(StateTest, CachedSettersCallTheDeviceOnceUnlessForced) {
    // Each case pairs a cached setter with the one device call it should produce for the given
    // value.
    struct Case {
        const char* name;
        int (*set)(int32_t, uint32_t);
        uint32_t value;
        const char* call;
    };
    const Case cases[] = {
        {"color key", SetRenderStateColorKey, 1, "SetRenderState(41, 1)"},
        {"z enable", SetRenderStateZEnable, 0, "SetRenderState(7, 0)"},
        {"z write", SetRenderStateZWrite, 1, "SetRenderState(14, 1)"},
        {"z func", SetRenderStateZFunc, 8, "SetRenderState(23, 8)"},
        {"shade", SetRenderStateShadeMode, 2, "SetRenderState(9, 2)"},
        {"perspective", SetRenderStatePerspective, 1, "SetRenderState(4, 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two equal sets make a single device call, because the second finds the value already in
        // the cache.
        EXPECT_EQ(c.set(Dev(), c.value), 0);
        EXPECT_EQ(c.set(Dev(), c.value), 0);
        EXPECT_EQ(JoinLines(TakeCalls()), std::string(c.call) + "\n");
        // forceStates makes every set reach the device even when the value matches the cache; it
        // is cleared before the next case.
        Record()->forceStates = 1;
        c.set(Dev(), c.value);
        c.set(Dev(), c.value);
        Record()->forceStates = 0;
        EXPECT_EQ(JoinLines(TakeCalls()), std::string(c.call) + "\n" + c.call + "\n");
    }
    // The filter goes to every stage in use.
    EXPECT_EQ(Record()->stageCount, 1u);
    // With one stage in use, the filter becomes two stage-state calls on stage 0; setting the same
    // mode again sends nothing.
    EXPECT_EQ(SetTextureFilter(Dev(), 1), 0);
    EXPECT_EQ(SetTextureFilter(Dev(), 1), 0);
    EXPECT_EQ(JoinLines(TakeCalls()),
              "SetTextureStageState(0, 16, 2)\nSetTextureStageState(0, 17, 2)\n");
    // Mode 2 is refused without any call, and the cached mode stays 1.
    EXPECT_EQ(SetTextureFilter(Dev(), 2), -1);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(Record()->filterMode, 1u);
    // Without Direct3D every setter fails quietly.
    EXPECT_EQ(SetRenderStateColorKey(3, 1), -1);
}

TEST_F(StateTest, TextureBindingRaisesItsDirtyFlags) {
    Direct3DDeviceRecord* r = Record();
    // Two separate 32 x 32 texture graphs, so each has its own texture surface to bind.
    GraphRecord* a = NewTextureGraph(32, 32, 16);
    GraphRecord* b = NewTextureGraph(32, 32, 16);
    ASSERT_TRUE(a && b);
    plat::DirectDrawSurface* ta =
        GetImageDataRecord(Surface3DEntries().Find(a->pieces[0], kTextureHandleKind)->image)
            ->surface;
    plat::DirectDrawSurface* tb =
        GetImageDataRecord(Surface3DEntries().Find(b->pieces[0], kTextureHandleKind)->image)
            ->surface;
    struct Step {
        plat::DirectDrawSurface* texture;
        uint32_t textureDirty, stagesDirty;
    };
    // Binding a texture when none is bound raises both flags; moving to another texture raises
    // only textureDirty; going back to none raises both again.
    const Step steps[] = {{ta, 1, 1}, {tb, 1, 0}, {nullptr, 1, 1}};
    for (const Step& s : steps) {
        // Both flags are cleared before each step, so each expectation sees only what that step
        // changed.
        r->textureDirty = r->stagesDirty = 0;
        EXPECT_EQ(SetTexture3D(Dev(), s.texture), 0);
        EXPECT_EQ(r->textureDirty, s.textureDirty);
        EXPECT_EQ(r->stagesDirty, s.stagesDirty);
    }
    r->textureDirty = 0;
    // Binding null while null is already bound changes nothing, so no flag goes up.
    SetTexture3D(Dev(), nullptr);
    EXPECT_EQ(r->textureDirty, 0u);
    EXPECT_TRUE(TakeCalls().empty());  // binding reaches the device only with the stages
}

TEST_F(StateTest, EightByEightGridIsOneStripAndWideGridsAreRefused) {
    Vertex3DTex grid[64] = {};
    BeginScene3D();
    TakeCalls();
    // Worked count: 7 strips of 16 indices make 112, and each of the 6 joins between strips adds 2
    // indices, 124 in all over 64 vertices.
    EXPECT_EQ(DrawVertexGrid3D(Dev(), 8, 8, grid), 0);
    // 7 strips of 16 indices, joined by a repeated index and a degenerate one each time.
    EXPECT_EQ(JoinLines(TakeCalls()), "DrawIndexedPrimitive(5, 0x144, 64, 124, 0)\n");
    // A grid needs at least two columns and two rows; one of either is refused.
    EXPECT_EQ(DrawVertexGrid3D(Dev(), 1, 8, grid), -1);
    EXPECT_EQ(DrawVertexGrid3D(Dev(), 8, 1, grid), -1);
    // A row of 500 columns does not fit the index buffer.
    static Vertex3DTex wide[500 * 2];
    // Two rows of 500 columns would need 1000 indices; the refusal records no call.
    EXPECT_EQ(DrawVertexGrid3D(Dev(), 500, 2, wide), -1);
    EXPECT_TRUE(TakeCalls().empty());
    // 499 columns make a single strip of 2 x 499 = 998 indices, with no joins, and that fits.
    EXPECT_EQ(DrawVertexGrid3D(Dev(), 499, 2, wide), 0);
    EXPECT_EQ(JoinLines(TakeCalls()), "DrawIndexedPrimitive(5, 0x144, 998, 998, 0)\n");
}

// On the front screen every draw ends its scene, so that it shows at once; on the back screen
// the scene stays open for the next draw.
TEST_F(StateTest, FrontScreenDrawsEndTheSceneAndBackScreenDrawsDoNot) {
    // The draw area is set both as the integer rectangle and as its float copy.
    DrawState.DrawArea = {0, 0, 640, 480};
    const float area[4] = {0, 0, 640, 480};
    std::copy(area, area + 4, DrawState.drawAreaF);
    GraphRecord* graph = NewTextureGraph(16, 16, 16);
    ASSERT_NE(graph, nullptr);
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        int (*draw)(const GraphRecord*);
    };
    const Case cases[] = {
        {"line", [](const GraphRecord*) { return G_D3D_DrawLineSegment(10, 10, 40, 30, 0xFFFF); }},
        {"fill", [](const GraphRecord*) { return G_D3D_FillRectangle(10, 10, 40, 30, 0xFFFF); }},
        {"graph", [](const GraphRecord* g) { return G_D3D_DrawImage(20, 20, 0, 0, g, 0, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Targets the front screen, then drops the calls from that setup so only the draw's own
        // calls are checked.
        ASSERT_EQ(SetRenderTarget3DForDrawScreen(kFrontScreen), 0);
        TakeCalls();
        ASSERT_EQ(c.draw(graph), 0);
        const std::vector<std::string> front = TakeCalls();
        EXPECT_EQ(Count(front, "DrawPrimitive"), 1);
        EXPECT_EQ(Count(front, "EndScene"), 1);
        // EndScene() is the last call, after the single draw.
        EXPECT_EQ(front.back(), "EndScene()");
        EXPECT_EQ(Record()->sceneBegun, 0u);
        ASSERT_EQ(SetRenderTarget3DForDrawScreen(kBackScreen), 0);
        TakeCalls();
        ASSERT_EQ(c.draw(graph), 0);
        EXPECT_EQ(Count(TakeCalls(), "EndScene"), 0);
        // On the back screen the scene stays open and the draw waits in the batch.
        EXPECT_EQ(Record()->sceneBegun, 1u);
        EXPECT_GT(Record()->batchCount, 0u);
        // Closes the open scene so the next case starts with none.
        EXPECT_EQ(EndSceneCurrent(), 0);
    }
}

TEST_F(StateTest, ViewportNeedsATargetAndIgnoresTheDepthRange) {
    Direct3DDeviceRecord* r = Record();
    const plat::D3DVIEWPORT7 v{10, 20, 100, 50, 0.0f, 1.0f};
    ASSERT_EQ(r->renderTarget, nullptr);
    // There is no render target yet, so the viewport is refused.
    EXPECT_EQ(SetViewport3D(Dev(), &v), -1);
    EXPECT_EQ(SetRenderTarget3DForDrawScreen(kBackScreen), 0);
    EXPECT_EQ(r->renderTarget, GetBackSurface());
    EXPECT_EQ(D3D().targetIsFront, 0u);
    TakeCalls();
    // The second viewport differs only in its depth range, so it sends nothing; the one recorded
    // call carries depth 0 to 1.
    EXPECT_EQ(SetViewport3D(Dev(), &v), 0);
    const plat::D3DVIEWPORT7 depth{10, 20, 100, 50, 0.5f, 0.7f};
    EXPECT_EQ(SetViewport3D(Dev(), &depth), 0);
    EXPECT_EQ(JoinLines(TakeCalls()), "SetViewport(10, 20, 100, 50, 0, 1)\n");
    // The draw area with the client origin; an empty one is refused, a refused target ignored.
    DrawState.clientRect = {5, 7, 0, 0};
    const Rect area{1, 2, 11, 22};
    EXPECT_EQ(ApplyDrawAreaToViewport3D(&area), 0);
    EXPECT_EQ(JoinLines(TakeCalls()), "SetViewport(6, 9, 10, 20, 0, 1)\n");
    DrawState.clientRect = {0, 0, 0, 0};
    const Rect empty{4, 4, 4, 10};
    // Left 4 equals right 4, so the width is zero and the area is refused; with targetRefused set,
    // the same area returns 0 without a call.
    EXPECT_EQ(ApplyDrawAreaToViewport3D(&empty), -1);
    D3D().targetRefused = 1;
    EXPECT_EQ(ApplyDrawAreaToViewport3D(&empty), 0);
    D3D().targetRefused = 0;
    EXPECT_TRUE(TakeCalls().empty());
    // The front screen makes the target the front one.
    EXPECT_EQ(SetRenderTarget3DForDrawScreen(kFrontScreen), 0);
    EXPECT_EQ(D3D().targetIsFront, 1u);
    EXPECT_EQ(r->renderTarget, GetPrimarySurface());
    // A handle that names no graph is refused.
    EXPECT_EQ(SetRenderTarget3DForDrawScreen(0x08001234), -1);  // no such graph
}

TEST_F(StateTest, GraphTargetsOfOnePieceAreTakenAndOthersRefused) {
    GraphTable& table = GetGraphTable();
    // A 64 x 64 graph fits in one piece, so it can serve as a target.
    GraphRecord* one = NewTextureGraph(64, 64, 16, 0, 0, 1);
    GraphRecord* two = NewTextureGraph(640, 32, 16);  // not drawable: cut in two
    ASSERT_TRUE(one && two);
    ASSERT_EQ(two->pieceCount, 2);
    // Each graph is registered in the graph table by hand: take a free slot, stamp the table's
    // current check number, build the handle from kind, check and slot, then occupy the slot, so
    // the target lookup can find the graph by its handle.
    const int32_t slotOne = table.SlotForNew();
    one->check = table.checkCounter;
    one->handle = MakeEngineHandle(kGraphHandleKind, one->check, slotOne);
    table.Occupy(slotOne, one);
    const int32_t slotTwo = table.SlotForNew();
    two->check = table.checkCounter;
    two->handle = MakeEngineHandle(kGraphHandleKind, two->check, slotTwo);
    table.Occupy(slotTwo, two);
    EXPECT_EQ(SetRenderTarget3DForDrawScreen(one->handle), 0);
    EXPECT_EQ(D3D().targetRefused, 0u);
    EXPECT_EQ(Record()->renderTarget,
              GetImageDataRecord(Surface3DEntries().Find(one->pieces[0], kTextureHandleKind)->image)
                  ->surface);
    // A graph of two pieces is refused; targetRefused goes up and the device falls back to its
    // default target.
    EXPECT_EQ(SetRenderTarget3DForDrawScreen(two->handle), -1);
    EXPECT_EQ(D3D().targetRefused, 1u);
    EXPECT_EQ(Record()->renderTarget, Record()->defaultTarget);
    // Choosing the back screen clears targetRefused again.
    EXPECT_EQ(SetRenderTarget3DForDrawScreen(kBackScreen), 0);
    EXPECT_EQ(D3D().targetRefused, 0u);
    // Frees both slots so the graph table is left as the test found it.
    table.Vacate(slotOne);
    table.Vacate(slotTwo);
}

}  // namespace
}  // namespace tessra
