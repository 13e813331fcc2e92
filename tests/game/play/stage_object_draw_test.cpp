/*
 * Tests how stage objects of each type are drawn: each one is spawned into the object pool by
 * hand, its fields are set, and the draw dispatcher is called with the object's draw word while
 * that slot is the current object. The queued draw records are then checked through the
 * testing_draw filters for sprite, layer, depth, color and position. SetUp rebuilds the scene and
 * empties the draw list before each test, and Draw empties it again before every draw, so each
 * check sees only one object's records. Pool fields and game and config variables are global
 * state, which each test sets just before the draw it checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "draw_support.h"
#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/sprite_ids.h"
#include "game/play/draw.h"
#include "game/play/large_enemies.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_object_fields.h"

namespace velmora {
namespace {

using testing_draw::OnLayer;
using testing_draw::Queued;
using testing_draw::QueuedRecords;
using testing_draw::Where;
using testing_draw::WithSprite;

// Screen size in pixels. SetUp builds the active area from it, and every object the tests spawn
// sits inside that area, except those placed at (2000, 2000).
constexpr int kW = 640, kH = 480;

// Stage objects set up by hand, drawn as the walk draws them.
class StageObjectDrawTest : public ::testing::Test {
protected:
    // Runs before each TEST_F, so no records, area or scene settings carry over from an earlier
    // test.
    void SetUp() override {
        testing_draw::SetUpDrawScene(0x9f9f9fffu);
        SetActiveArea(-32, -32, kW + 64, kH + 64);
        ResetDrawList();
    }
    // A stage object of type t at (x, y) on layer 9.
    static int Make(int type, int variant, int32_t x = 200, int32_t y = 160) {
        // SpawnObject returns the slot. EXPECT_GT only reports a slot of 0 or below and lets the
        // test go on. Field 54 gets 100 and field 55 gets 100. The generator test reads 54 as the
        // case it calls hp, and the guard test draws a fill of 80 * field54 / field55.
        const int s = SpawnObject(x, y, 9, 32 + type, 0x30000000 | type);
        EXPECT_GT(s, 0);
        SetField(kPropDrawWord, s, 32 + type);
        SetField(kPropVariant, s, variant);
        SetField(kPropAge, s, 200);
        SetField(54, s, 100);
        SetField(55, s, 100);
        return s;
    }
    // DrawObject receives only the draw word, so the slot it draws comes from the current object.
    // The previous current object is put back afterwards so that later calls see the state they
    // had before.
    static void Draw(int slot) {
        ResetDrawList();
        const int before = GetCurrentObject();
        SetCurrentObject(slot);
        DrawObject(GetField(kPropDrawWord, slot));
        SetCurrentObject(before);
    }
    // True when at least one queued record uses the sprite.
    static bool Has(int32_t sprite) { return !WithSprite(sprite).empty(); }
    static uint32_t Tint() { return 0xffffffffu; }  // 0x9f9f9f + 96 on each channel
};

// Each case is spawned, drawn and freed before the next one, so slots are reused and no earlier
// object's records mix in. Make puts every object at y = 160, so a depth of at least 160 means the
// picture is not sorted above its own position.
TEST_F(StageObjectDrawTest, ASampleOfEachType) {
    struct Case {
        int type, variant;
        int32_t sprite;  // a sprite the picture must hold
        int layer;
    } cases[] = {
        {1, 0, sprite::kGenerator, 9},      {4, 2, sprite::kColorGate + 2, 9},
        {4, 9, sprite::kSwitchGateShut, 9}, {5, 0, sprite::kCandle, 9},
        {6, 0, sprite::kLeafBody + 1, 9},   {7, 3, sprite::kFieldItem + 3, 9},
        {7, 10, sprite::kDoll, 9},          {8, 0, sprite::kLeafBody + 9, 9},
        {9, 0, sprite::kBreakWall, 9},      {10, 0, sprite::kSaucer, 9},
        {10, 12, sprite::kSaucerBig, 9},    {11, 0, sprite::kKabochaFace, 9},
        {12, 1, sprite::kBigLeaf, 9},       {12, 3, sprite::kBigLeafSingle, 9},
        {13, 0, sprite::kKanameStone, 9},   {14, 0, sprite::kBossPart, 9},
    };
    for (const Case& c : cases) {
        const int s = Make(c.type, c.variant);
        Draw(s);
        const auto found = WithSprite(c.sprite);
        // Stops the whole test at the first case whose required sprite is missing and names its
        // type and variant.
        ASSERT_FALSE(found.empty()) << c.type << "/" << c.variant;
        EXPECT_EQ(found[0].layer, c.layer) << c.type;
        EXPECT_NE(found[0].depth(), kNoDepth) << c.type;
        EXPECT_GE(found[0].depth(), 160) << c.type;
        // Every picture casts its shadow one layer down; a buried leaf's lies on the ground.
        EXPECT_FALSE(OnLayer(c.type == 6 ? 6 : 8).empty()) << c.type;
        FreeObject(s);
    }
}

// Every type from 1 to 14 is placed far outside the active area, and no record at all may be
// queued for any of them, shadows included.
TEST_F(StageObjectDrawTest, NothingOutsideTheActiveArea) {
    for (int type = 1; type <= 14; ++type) {
        const int s = Make(type, 1, 2000, 2000);
        Draw(s);
        EXPECT_TRUE(QueuedRecords().empty()) << type;
        FreeObject(s);
    }
}

// Field 28 acts as the case's timer. Timer 60 shows the body alone, 39 adds kGenerator + 1, 30
// adds kGenerator + 2, and 10 adds a leaf body whose frame is (200 / 8) & 3 = 25 & 3 = 1, because
// Make set the age to 200. With hp 0 only the ruin shows, whatever the timer.
TEST_F(StageObjectDrawTest, GeneratorShowsItsBroodAndItsRuin) {
    const int s = Make(1, 0);
    struct Case {
        int timer, hp;
        int32_t top;  // 0: none
    } cases[] = {{60, 100, 0},
                 {39, 100, sprite::kGenerator + 1},
                 {30, 100, sprite::kGenerator + 2},
                 {10, 100, sprite::kLeafBody + ((200 / 8) & 3)},
                 {10, 0, 0}};
    for (const Case& c : cases) {
        SetField(28, s, c.timer);
        SetField(54, s, c.hp);
        Draw(s);
        EXPECT_EQ(Has(sprite::kGeneratorBroken), c.hp < 1);
        // A ruin is one record and a body with a top is two. A body without a top is one record.
        EXPECT_EQ(OnLayer(9).size(), c.hp < 1 ? 1u : c.top ? 2u : 1u) << c.timer;
        if (c.top) {
            EXPECT_TRUE(Has(c.top)) << c.timer;
        }
    }
}

// The bar is every layer-24 record of kind 6. The queue order of frame and fill is not relied on,
// so each one is picked out by its color.
TEST_F(StageObjectDrawTest, TheGuardsLifeBar) {
    auto bar = [] { return Where([](const Queued& q) { return q.layer == 24 && q.kind() == 6; }); };
    // Variant 1 (the area guard) shows its life at the bottom of the screen.
    const int g = Make(3, 1);
    SetField(54, g, 30);
    SetField(55, g, 120);
    SetField(kPropAge, g, 10);
    Draw(g);
    auto b = bar();
    ASSERT_EQ(b.size(), 2u);
    const Queued& frame = b[0].color() == 0x802020c0u ? b[0] : b[1];
    const Queued& fill = b[0].color() == 0x802020c0u ? b[1] : b[0];
    // The frame starts 40 px (half the 80 px bar) plus a 2 px border left of the screen centre.
    EXPECT_EQ(frame.x(), kW / 2 - 40 - 2);
    EXPECT_EQ(fill.color(), 0xffc080ffu);
    // The fill width is 80 * 30 / 120 = 20 px.
    EXPECT_EQ(fill.r.w[kDrawX2] - fill.x(), 80 * 30 / 120);
    // Grown to its full half-width.
    SetField(kPropAge, g, 500);
    Draw(g);
    EXPECT_EQ(bar().size(), 2u);
    // A guard with no members yet: the frame without a fill (and no division by zero).
    SetField(55, g, 0);
    Draw(g);
    b = bar();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].color(), 0x802020c0u);
    // The event controls made for plain cells (indices 4 and 5 keep variant 0) show no bar.
    for (int variant : {0, 2, 4}) {
        const int e = Make(3, variant);
        // Field 26 is set to 4 on each of these controls, and variants 0, 2 and 4 still show no
        // bar.
        SetField(26, e, 4);
        Draw(e);
        EXPECT_TRUE(bar().empty()) << variant;
        FreeObject(e);
    }
}

TEST_F(StageObjectDrawTest, EventMarkersAndBackgrounds) {
    // Variant 5 draws the hole plus exactly 16 additive records with sprites 897 to 899.
    const int hole = Make(3, 5);
    Draw(hole);
    EXPECT_TRUE(Has(sprite::kHole));
    EXPECT_EQ(Where([](const Queued& q) {
                  return q.additive && q.sprite() >= 897 && q.sprite() <= 899;
              }).size(),
              16u);
    // Once the done flag is set, the hole is a single record tinted with whatever kPropColor
    // holds.
    SetFieldBits(kPropFlags, hole, kFlagDone);
    SetField(kPropColor, hole, static_cast<int32_t>(0x123456ffu));
    Draw(hole);
    ASSERT_EQ(QueuedRecords().size(), 1u);
    EXPECT_EQ(QueuedRecords()[0].color(), 0x123456ffu);
    // The background sheets: the fog level plus one, the last one opaque.
    const int sky = Make(3, 3);
    // Config variable 21 is the fog level. Each level must give only cloud records with an alpha
    // of 255 or 80, at least one of them opaque, and fewer than 4 * 3 * 4 + 1 = 49 records. Level
    // 12 checks that a high level stays under that bound.
    for (int level : {1, 3, 12}) {
        SetConfigVar(21, level);
        Draw(sky);
        const auto sheets = OnLayer(1);
        ASSERT_FALSE(sheets.empty());
        int opaque = 0;
        for (const Queued& q : sheets) {
            EXPECT_EQ(q.sprite(), sprite::kCloud);
            if ((q.color() & 0xff) == 255) {
                ++opaque;
            } else {
                EXPECT_EQ(q.color() & 0xff, 80u);
            }
        }
        EXPECT_GT(opaque, 0);
        EXPECT_LT(static_cast<int>(sheets.size()), 4 * 3 * 4 + 1) << "at most four sheets";
    }
}

TEST_F(StageObjectDrawTest, GatesFollowTheirSwitches) {
    const int sw = Make(4, 10);
    Draw(sw);
    EXPECT_TRUE(Has(sprite::kSwitchGateShut));
    // Setting bit 18 of game variable 119 turns this switch gate's picture from shut to open. The
    // picture is still one record, on layer 6 or layer 9.
    SetGameVar(119, 1 << (16 + 2));
    Draw(sw);
    EXPECT_TRUE(Has(sprite::kSwitchGateOpen));
    EXPECT_EQ(OnLayer(6).size() + OnLayer(9).size(), 1u);
    // A variant past 15 is read as its low four bits, as the gate's routine reads it.
    SetField(kPropVariant, sw, 10 + 112);
    Draw(sw);
    EXPECT_TRUE(Has(sprite::kSwitchGateOpen));
    SetField(kPropVariant, sw, 127);
    SetGameVar(119, 0);
    Draw(sw);
    EXPECT_TRUE(Has(sprite::kSwitchGateShut));
    // No sprite in the 199 numbers after the shut sprite appears, so a large variant never pushes
    // the picture into other sprites.
    EXPECT_TRUE(Where([](const Queued& q) {
                    return q.sprite() > sprite::kSwitchGateShut &&
                           q.sprite() < sprite::kSwitchGateShut + 200;
                }).empty());
    // Color gates lie open, 8 further on and flat on layer 6, when their key bit is set.
    const int cg = Make(4, 1);
    // Variant 1 shuts as kColorGate + 1. With bit 25 of variable 118 set it draws kColorGate + 9,
    // as a single record on layer 6.
    SetGameVar(118, 1 << 25);
    Draw(cg);
    const auto open = WithSprite(sprite::kColorGate + 9);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].layer, 6);
}

TEST_F(StageObjectDrawTest, TheCandleFlameStaysAColor) {
    const int c = Make(5, 0);
    // Field 47 is the flame strength. Alpha is 8 * flame + 40 * sin(age * pi / 13), clamped to
    // 0..255 within 1. For example, flame 10 at age 0 gives 80, flame 1000 clamps to 255, and
    // flame 1 at age 19 gives about 8 - 39.7, which clamps to 0. RGB stays white in every case.
    for (int flame : {1, 10, 40, 1000}) {
        for (int age : {0, 3, 7, 10, 19}) {
            SetField(47, c, flame);
            SetField(kPropAge, c, age);
            Draw(c);
            const auto f = Where([](const Queued& q) { return q.layer == 20; });
            ASSERT_EQ(f.size(), 1u);
            EXPECT_TRUE(f[0].additive);
            EXPECT_EQ(f[0].sprite(), sprite::kFlame);
            EXPECT_EQ(f[0].color() >> 8, 0xffffffu) << flame << " " << age;
            const double a = 8.0 * flame + 40.0 * std::sin(age * 3.14159265358979 / 13);
            EXPECT_NEAR(static_cast<double>(f[0].color() & 0xff), std::clamp(a, 0.0, 255.0), 1.0);
        }
    }
    // With field 47 at 0, nothing is queued on the flame's layer 20.
    SetField(47, c, 0);
    Draw(c);
    EXPECT_TRUE(Where([](const Queued& q) { return q.layer == 20; }).empty());
}

TEST_F(StageObjectDrawTest, CaughtWalkersSinkAndBlinkBeforeClimbingOut) {
    const int w = Make(8, 0x25);  // kind 5, red
    // A caught walker is drawn once, as kHeldForm + 0x20 at scale 500 with a grey tint. While
    // field 28 is 200 it shows no blink sprite. At 30 the blink appears, and at age 8 it is hidden
    // again.
    SetFieldBits(kPropFlags, w, kFlagCaught);
    SetField(28, w, 200);
    SetField(kPropAge, w, 4);
    Draw(w);
    const auto held = WithSprite(sprite::kHeldForm + 0x20);
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].r.w[kDrawScale], 500);
    EXPECT_EQ(held[0].color(), 0xc0c0c0ffu);
    EXPECT_FALSE(Has(sprite::kBlink));
    SetField(28, w, 30);
    Draw(w);
    EXPECT_TRUE(Has(sprite::kBlink));
    SetField(kPropAge, w, 8);
    Draw(w);
    EXPECT_FALSE(Has(sprite::kBlink)) << "blinking";
}

TEST_F(StageObjectDrawTest, WalkerColorsTellApart) {
    // Plain, red, metal and fat leaves of one kind: red glows red, metal is grey and glints,
    // fat is bigger.
    struct Seen {
        int32_t sprite;
        int32_t scale;
        bool redGlow, glint;
    } seen[4];
    // The color goes in bits 4 and 5 of the variant. The head is the one non-additive record at
    // depth 160 + 32 = 192. A red glow means exactly one additive copy of the head sprite whose
    // top color byte is 0xff and whose next byte is below 0x40.
    for (int color = 0; color < 4; ++color) {
        const int w = Make(8, color << 4);
        Draw(w);
        const auto head =
            Where([](const Queued& q) { return !q.additive && q.depth() == 160 + 32; });
        ASSERT_EQ(head.size(), 1u) << color;
        const auto glow =
            Where([&](const Queued& q) { return q.additive && q.sprite() == head[0].sprite(); });
        seen[color] = {head[0].sprite(), head[0].r.w[kDrawScale],
                       glow.size() == 1 && (glow[0].color() >> 24) == 0xff &&
                           ((glow[0].color() >> 16) & 0xff) < 0x40,
                       Has(sprite::kSparkle)};
        FreeObject(w);
    }
    EXPECT_FALSE(seen[0].redGlow);
    EXPECT_TRUE(seen[1].redGlow);
    EXPECT_EQ(seen[2].sprite, sprite::kHeldForm + 2 * 16) << "steel";
    EXPECT_TRUE(seen[2].glint);
    EXPECT_FALSE(seen[0].glint);
    EXPECT_GT(seen[3].scale, seen[0].scale);
    // Kinds tell apart by their heads.
    std::vector<int32_t> heads;
    for (int kind : {0, 1, 2, 3, 4, 5, 6}) {
        const int w = Make(8, kind);
        Draw(w);
        const auto head =
            Where([](const Queued& q) { return q.layer == 9 && q.r.w[kDrawDepth] == 160 + 32; });
        ASSERT_EQ(head.size(), 1u) << kind;
        // The low two bits are masked off so that only the base head sprite of each kind is
        // compared.
        heads.push_back(head[0].sprite() & ~3);
        FreeObject(w);
    }
    std::sort(heads.begin(), heads.end());
    // After sorting, std::unique returns end() only when no two values are equal, so all seven
    // kinds have different heads.
    EXPECT_EQ(std::unique(heads.begin(), heads.end()), heads.end());
    // Bit 6 draws the figure white.
    const int w = Make(8, 0x40 | 0x10);
    Draw(w);
    for (const Queued& q : OnLayer(9)) EXPECT_EQ(q.color(), 0xffffffffu);
}

TEST_F(StageObjectDrawTest, BuriedLeavesShowOnlyTheirTopInTheGround) {
    // Variant 1 shows one kLeafBody + 4 record scaled below 1000, under a mound that has a greater
    // depth and a lower y. It has a single kShadow + 2 shadow on layer 6.
    const int b = Make(6, 1);
    Draw(b);
    const auto top = WithSprite(sprite::kLeafBody + 4);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].layer, 9);
    EXPECT_LT(top[0].r.w[kDrawScale], 1000);
    const auto mound = WithSprite(sprite::kMound);
    ASSERT_EQ(mound.size(), 1u);
    EXPECT_GT(mound[0].depth(), top[0].depth()) << "the mound covers the leaf";
    EXPECT_GT(mound[0].y(), top[0].y());
    const auto shadow = OnLayer(6);
    ASSERT_EQ(shadow.size(), 1u);
    EXPECT_EQ(shadow[0].sprite(), sprite::kShadow + 2);
}

TEST_F(StageObjectDrawTest, KabochaFacesStayInsideTheirSets) {
    const int k = Make(11, 0);
    // Variants up to 0x7f and facings that are negative or far past one turn must each give
    // exactly one face record, always below kKabochaFace + 72.
    for (int variant : {0, 0x10, 0x20, 0x30, 0x40, 0x70, 0x7f}) {
        for (int facing : {0, 9000 * 5, 9000 * 23, -9000, 9000 * 30}) {
            SetField(kPropVariant, k, variant);
            SetField(kPropAngle, k, facing);
            Draw(k);
            const auto face = Where([](const Queued& q) {
                return q.sprite() >= sprite::kKabochaFace &&
                       q.sprite() < sprite::kKabochaFace + 100;
            });
            ASSERT_EQ(face.size(), 1u);
            EXPECT_LT(face[0].sprite(), sprite::kKabochaFace + 72) << variant << " " << facing;
        }
    }
}

TEST_F(StageObjectDrawTest, TheUfoBeamsAndCarriesTheCaughtPlayer) {
    const int u = Make(10, 0);
    // The saucer is put at height 120 with field 26 at 1 and field 47 at 100. That gives 3 beam
    // records and a layer of 17.
    SetPosition3(200, 300, 120, u);
    SetField(26, u, 1);
    SetField(47, u, 100);
    Draw(u);
    EXPECT_EQ(WithSprite(sprite::kBeam).size(), 3u);  // every 32 px down its 100
    EXPECT_FALSE(Has(sprite::kPlayer + 8));
    EXPECT_EQ(WithSprite(sprite::kSaucer).at(0).layer, 17) << "high up it flies over everything";
    // Player slot 0 is given a spawned object. With game variable 100 at 1 and the player's field
    // 26 at 4, the saucer's draw adds kPlayer + 8.
    const int p = SpawnObject(200, 300, 9, 8, 0x20000008);
    g_playerSlots[0] = p;
    SetGameVar(100, 1);
    SetField(26, p, 4);
    Draw(u);
    EXPECT_TRUE(Has(sprite::kPlayer + 8));
    // Caught in a hole it rocks and blinks.
    SetField(26, u, 3);
    SetPosition3(200, 300, 0, u);
    SetField(kPropAge, u, 10);
    Draw(u);
    EXPECT_NE(WithSprite(sprite::kSaucer).at(0).r.w[kDrawAngle], 0);
    EXPECT_EQ(WithSprite(sprite::kSaucer).at(0).layer, 9);
    EXPECT_TRUE(Has(sprite::kBlink));
}

TEST_F(StageObjectDrawTest, TheBossPosesByItsAngles) {
    const int b = Make(14, 0);
    SetPosition3(320, 200, -40, b);
    // Collects the arm-piece positions in queue order. The moved count below compares two draws
    // element by element, so it relies on that order being the same each time.
    auto armEnds = [] {
        std::vector<std::pair<int, int>> out;
        for (const Queued& q : QueuedRecords())
            if (q.sprite() >= sprite::kBossPart + 2 && q.sprite() <= sprite::kBossPart + 6)
                out.push_back({q.x(), q.y()});
        return out;
    };
    SetField(38, b, 36000);
    SetField(39, b, 48000);
    SetField(40, b, 36000);
    SetField(41, b, 48000);
    Draw(b);
    const auto relaxed = armEnds();
    // Two segments of four pieces to each arm.
    ASSERT_EQ(relaxed.size(), 16u);
    // Bending the right arm's elbow (a slam winding up) moves the four pieces past it only.
    SetField(41, b, -60000);
    Draw(b);
    const auto raised = armEnds();
    ASSERT_EQ(raised.size(), 16u);
    int moved = 0;
    for (size_t i = 0; i < 16; ++i) moved += raised[i] != relaxed[i];
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(WithSprite(sprite::kBossPart + 7).size(), 2u) << "a hand at each arm's end";
    // Shouting lights the head; the second form darkens the sky.
    SetField(42, b, 16);
    Draw(b);
    EXPECT_EQ(Where([](const Queued& q) {
                  return q.additive && q.sprite() == sprite::kBossPart + 1;
              }).size(),
              1u);
    // Field 26 at 19 puts records on layer 7. The live count is taken before the draw, so the
    // check below proves the 24 sparks add no pool objects.
    SetField(26, b, 19);
    const int live = GetLiveObjectCount();
    Draw(b);
    EXPECT_FALSE(OnLayer(7).empty()) << "the field dims";
    // Its orbit sparks are draw records behind or before it, never objects of the pool.
    const auto sparks = Where([](const Queued& q) {
        return q.additive && q.sprite() >= sprite::kSpark && q.sprite() < sprite::kSpark + 8;
    });
    EXPECT_EQ(sparks.size(), 24u);
    for (const Queued& q : sparks)
        EXPECT_TRUE(q.layer == kBossOrbitBehind || q.layer == kBossOrbitFront) << q.layer;
    EXPECT_EQ(GetLiveObjectCount(), live);
}

TEST_F(StageObjectDrawTest, TheStampMarksTheRingsItSetsOffBeforeItLands) {
    const int b = Make(14, 0);
    SetPosition3(320, 200, -40, b);
    // The rise stage is state 4. At a stage time of 20 it draws no marks, at 60 it draws 6 + 7 + 8
    // + 9 = 30, and at kStampRiseFrames it draws none again.
    SetField(kPropEnemyState, b, 4);
    SetField(kPropAge, b, 200);  // off the centre mark's blink
    auto marks = [] { return WithSprite(sprite::kTargetMark); };
    SetField(kPropEnemyStateTime, b, 20);
    Draw(b);
    EXPECT_TRUE(marks().empty()) << "early in the rise only the shadow shows where it lands";
    SetField(kPropEnemyStateTime, b, 60);
    Draw(b);
    const auto ring = marks();
    ASSERT_EQ(ring.size(), 6u + 7u + 8u + 9u);
    // The mean of all the marks is taken as the ring centre.
    double cx = 0, cy = 0;
    for (const Queued& q : ring) {
        cx += q.x();
        cy += q.y();
    }
    cx /= ring.size();
    cy /= ring.size();
    int perRadius[4] = {};
    for (const Queued& q : ring) {
        const double d = std::hypot(q.x() - cx, q.y() - cy);
        // Each distance is mapped to a ring index by rounding (d - 96) / 32. For example, d = 130
        // gives 34 / 32, about 1.06, which rounds to ring 1. A distance outside rings 0 to 3
        // fails.
        const int r = static_cast<int>(std::lround((d - 96) / 32));
        ASSERT_TRUE(r >= 0 && r < 4) << d;
        EXPECT_NEAR(d, StampRingRadius(r), 2.0);
        ++perRadius[r];
    }
    for (int r = 0; r < 4; ++r) EXPECT_EQ(perRadius[r], kStampRingCounts[r]) << r;
    // Once it has come down the marks are gone.
    SetField(kPropEnemyStateTime, b, kStampRiseFrames);
    Draw(b);
    EXPECT_TRUE(marks().empty());
}

TEST_F(StageObjectDrawTest, DrawStageObjectAtLeavesTheEmptySlotAsItWas) {
    // Every field of kNoObject is saved first so that the draw can be shown to leave all of them
    // unchanged.
    int32_t before[kPoolProperties];
    for (int n = 0; n < kPoolProperties; ++n) before[n] = GetField(n, kNoObject);
    const int current = Make(9, 0);
    SetCurrentObject(current);
    SetCameraOrigin(64, 32);
    SetGameVar(kGameVarAge, 77);
    // The draw uses a camera origin of (64, 32) and game age 77, yet the gate record stays at the
    // x passed in and at y - 8. The current object is the same after the call as before it.
    DrawStageObjectAt(100, 120, 9, 2, 4);
    const auto gate = WithSprite(sprite::kColorGate + 2);
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0].x(), 100);
    EXPECT_EQ(gate[0].y(), 120 - 8);
    for (int n = 0; n < kPoolProperties; ++n) EXPECT_EQ(GetField(n, kNoObject), before[n]) << n;
    EXPECT_EQ(GetCurrentObject(), current);
    // The list is cleared so that the call below is judged on its own records. With a fourth
    // argument of 0, and a fifth of either 0 or 200, the two calls queue nothing.
    ResetDrawList();
    DrawStageObjectAt(100, 120, 9, 0, 0);
    DrawStageObjectAt(100, 120, 9, 0, 200);
    EXPECT_TRUE(QueuedRecords().empty());
}

}  // namespace
}  // namespace velmora
