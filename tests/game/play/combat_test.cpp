/*
 * Tests the combat rules on a fresh object pool and stage: editor indices mapped to stage types,
 * spawning stage objects and evicting effects from a full pool, damage under guard and blast
 * power, scattering items, clearing and destroying objects, friction, and blasts by mode. Each
 * test reads its results back from pool fields with GetField, and from game variable 25, whose
 * kMasterPlainHit bit records a plain hit. Tests that loop over cases reset the pool and variable
 * 25 again for each case, so one case cannot leave slots or bits behind for the next.
 */
#include "game/play/combat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/tween.h"
#include "game/play/object_utils.h"
#include "game/play/stage.h"
#include "game/play/stage_object_fields.h"

namespace velmora {
namespace {

class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Variable 25 is cleared because PlainHit reads it and one test sets kMasterNoStageSpawn
        // in it; a bit left over from an earlier test would change both spawning and the plain-hit
        // expectations.
        ResetAllObjects();
        SetGameVar(25, 0);
        SetGameVar(65, 3);
        NewStage(-1);
        NewStage(0);
    }
    // The variable is cast to unsigned before masking, so the bit test also works when the value's
    // top bit is set.
    static bool PlainHit() { return static_cast<uint32_t>(GetGameVar(25)) & kMasterPlainHit; }
};

TEST_F(CombatTest, EditorIndicesMapToTypes) {
    // Out-of-range indices (-1, 32, 1000) and some in-range ones (13, 29) are expected to give
    // type 0, the same as index 0. SpawnTakesItsRow checks that type 0 cannot be spawned.
    const std::pair<int, int> cases[] = {{0, 0},  {1, 1},   {2, 9},  {5, 8},  {12, 13}, {13, 0},
                                         {29, 0}, {30, 14}, {31, 7}, {-1, 0}, {32, 0},  {1000, 0}};
    for (auto [index, type] : cases) EXPECT_EQ(StageTypeOfEditorIndex(index), type) << index;
}

TEST_F(CombatTest, SpawnTakesItsRow) {
    // Spawned at (64, 96) on layer 9 with type 11. Every field below comes from that type's row;
    // the draw word is written as 11 + 32 to show that it follows the type.
    const int s = SpawnStageObject(64, 96, 9, 11);
    ASSERT_GT(s, 0);
    EXPECT_EQ(GetField(kPropKind, s), 0x3000000b);
    EXPECT_EQ(GetField(kPropDrawWord, s), 11 + 32);
    EXPECT_EQ(GetField(kPropRadius, s), 24);
    EXPECT_EQ(GetField(kPropAttack, s), 3 + 2);
    // A new object starts with hp equal to its max hp.
    EXPECT_EQ(GetField(kPropHp, s), 240);
    EXPECT_EQ(GetField(kPropMaxHp, s), 240);
    EXPECT_EQ(static_cast<uint32_t>(GetField(kPropFlags, s)), 0x00800200u);
    EXPECT_EQ(GetField(32, s), 32);
    EXPECT_EQ(GetField(39, s), 1);
    // Types 0, 16 and -1 all fail with -1 rather than taking a slot.
    for (int type : {0, 16, -1}) EXPECT_EQ(SpawnStageObject(0, 0, 9, type), -1) << type;
    // Type 8 spawns in the other tests, so the -1 below comes only from this bit.
    SetGameVar(25, static_cast<int32_t>(kMasterNoStageSpawn));
    EXPECT_EQ(SpawnStageObject(0, 0, 9, 8), -1);
}

TEST_F(CombatTest, FullPoolEvictsTheOldestEffectWithoutKeep) {
    // The first sprite spawned is the oldest of all, but kFlagKeep should make eviction pass over
    // it.
    const int kept = SpawnSprite(0, 0, 1, 1);
    SetFieldBits(kPropFlags, kept, kFlagKeep);
    const int oldest = SpawnSprite(0, 0, 1, 1);
    const int next = SpawnSprite(0, 0, 1, 1);
    // This fills every remaining slot; the loop stops when SpawnSprite returns a value that is not
    // above 0.
    while (SpawnSprite(0, 0, 1, 1) > 0) {
    }
    // The full pool gives the stage object the slot of the oldest sprite without kFlagKeep, which
    // is 'oldest', the second sprite. Both 'kept' and 'next' still hold the kind word every sprite
    // here has.
    const int s = SpawnStageObject(0, 0, 9, 8);
    EXPECT_EQ(s, oldest);
    EXPECT_EQ(GetField(kPropKind, kept), 0x60000000);
    EXPECT_EQ(GetField(kPropKind, next), 0x60000000);
    // Nothing left to give way: -1.
    ResetAllObjects();
    // A pool filled with kind 0x40000000 objects offers no effect that can be evicted.
    while (SpawnObject(0, 0, 1, 1, 0x40000000) > 0) {
    }
    EXPECT_EQ(SpawnStageObject(0, 0, 9, 8), -1);
}

TEST_F(CombatTest, GuardAndPower) {
    struct Case {
        bool guard;
        int attacker;
        int32_t damage, power, hpLost;
        bool plain;
    };
    // Type 12 guards against attackers 0 and -1 but not against 1 (a blast) or -2. Some worked
    // rows: 50 damage plus power 8 takes 58 hp. 50 damage with power 9 loses 9 / 4 = 2, taking 48.
    // Damage 5 with power 100 would go below zero, so the minimum of 2 applies.
    const Case cases[] = {
        {true, 0, 50, 0, 0, false},           // blocked
        {true, -1, 50, 0, 0, false},          // a crush is blocked too
        {true, -2, 999999, 0, 999999, true},  // the game's own destruction
        {true, 1, 50, 8, 58, false},          // a blast adds its power
        {false, 0, 1, 0, 2, true},            // at least 2
        {false, 0, 50, 9, 48, false},         // power / 4 off
        {false, 2, 5, 100, 2, false},
    };
    for (const Case& c : cases) {
        ResetAllObjects();
        SetGameVar(25, 0);
        // Type 12 is the guarding type in these cases and type 8 the unguarded one.
        const int s = SpawnStageObject(0, 0, 9, c.guard ? 12 : 8);
        const int32_t hp = GetField(kPropHp, s);
        DamageObject(s, c.attacker, c.damage, c.power);
        EXPECT_EQ(hp - GetField(kPropHp, s), c.hpLost) << c.damage << "/" << c.power;
        EXPECT_EQ(PlainHit(), c.plain) << c.damage << "/" << c.power;
        // Only a hit that takes hp records the flash timer of 30, the attacker and the blast
        // power; a negative power is stored as 0.
        if (c.hpLost > 0) {
            EXPECT_EQ(GetField(kPropHitFlash, s), 30);
            EXPECT_EQ(GetField(kPropAttacker, s), c.attacker);
            EXPECT_EQ(GetField(kPropBlastPower, s), std::max(c.power, 0));
        }
    }
}

TEST_F(CombatTest, BlastPowerKeepsTheHighestUntilAPlainHit) {
    const int s = SpawnStageObject(0, 0, 9, 10);
    // The blast power keeps the larger value, so 12 stays after a hit with power 5, and neither
    // hit sets the plain-hit bit.
    DamageObject(s, 0, 10, 12);
    DamageObject(s, 1, 10, 5);
    EXPECT_EQ(GetField(kPropBlastPower, s), 12);
    EXPECT_FALSE(PlainHit());
    // A hit with power 0 resets the blast power and sets the plain-hit bit.
    DamageObject(s, 0, 10, 0);
    EXPECT_EQ(GetField(kPropBlastPower, s), 0);
    EXPECT_TRUE(PlainHit());
}

TEST_F(CombatTest, TwelveItemsLieInRings) {
    // Twelve items are scattered round (320, 240); the last argument, 18, is expected back in
    // field 31 of each item.
    ScatterFieldItems(320, 240, 12, 18);
    std::vector<int> byRadius(4, 0);
    int found = 0;
    // Every pool slot is scanned, and the items are picked out by their kind word.
    for (int s = kFirstObjectSlot; s <= kLastObjectSlot; ++s) {
        if (GetField(kPropKind, s) != 0x30000007) continue;
        ++found;
        EXPECT_EQ(GetField(31, s), 18);
        EXPECT_EQ(GetField(47, s), -7);
        EXPECT_EQ(GetField(kPropZ, s), 8);
        EXPECT_EQ(GetField(kPropFineZ, s), 2048);
        // The distance from the centre is rounded to a multiple of 32 to find the ring. For
        // example, an item at (352, 240) is 32 pixels away, so it is in ring 1. Each item must lie
        // within 1.5 pixels of its ring's radius.
        const double d = std::hypot(GetField(kPropX, s) - 320, GetField(kPropY, s) - 240);
        const int ring = static_cast<int>(std::lround(d / 32));
        ASSERT_LT(ring, 4);
        EXPECT_NEAR(d, ring * 32, 1.5);
        ++byRadius[ring];
    }
    EXPECT_EQ(found, 12);
    // The expected layout is one item at the centre, six at 32 pixels, five at 64, and none
    // further out.
    EXPECT_EQ(byRadius, (std::vector<int>{1, 6, 5, 0}));
}

TEST_F(CombatTest, ClearingAllDamagesRealObjectsOnly) {
    DestroyAllStageObjects();
    EXPECT_FALSE(PlainHit());  // nothing there, nothing hit
    const int a = SpawnStageObject(0, 0, 9, 8);
    const int gate = SpawnStageObject(0, 0, 9, 4);  // survives clearing
    const int wall = SpawnStageObject(0, 0, 9, 9);  // loses its no-death flag
    // After clearing, the plain-hit bit is set. Object 'a' is left with hp below 1 and attacker
    // -2, the attacker value the game's own destruction uses in GuardAndPower.
    DestroyAllStageObjects();
    EXPECT_TRUE(PlainHit());
    EXPECT_LT(GetField(kPropHp, a), 1);
    // The gate's hp stays at 999999, untouched by the clearing damage.
    EXPECT_EQ(GetField(kPropHp, gate), 999999);
    EXPECT_LT(GetField(kPropHp, wall), 1);
    EXPECT_FALSE(static_cast<uint32_t>(GetField(kPropFlags, wall)) & kFlagNoDeathAtZero);
    EXPECT_EQ(GetField(kPropAttacker, a), -2);
}

TEST_F(CombatTest, DestroyClearsTheCellAndCountsDownTheParent) {
    const int parent = SpawnStageObject(0, 0, 9, 1);
    const int child = SpawnStageObject(64, 32, 9, 8);
    AttachChild(child, parent, 0);
    SetField(kPropLiveChildren, parent, 1);
    // Destroying the child is expected to change this cell from 0x15 to 0x5, clearing only its
    // 0x10 bit. The parent's live-children count is set to 1 by hand just above, so the count-down
    // can be seen.
    SetCell(2, 1, 0x15);
    DestroyObject(child);
    EXPECT_EQ(GetCell(2, 1), 0x5);
    EXPECT_TRUE(static_cast<uint32_t>(GetField(kPropFlags, child)) & kFlagDead);
    EXPECT_EQ(GetField(kPropLiveChildren, parent), 0);
    DestroyObject(child);
    EXPECT_EQ(GetField(kPropLiveChildren, parent), 0);  // not below 0
}

TEST_F(CombatTest, FrictionAndSmallHelpers) {
    const int s = SpawnObject(0, 0, 0, 1, 0x30000001);
    SetCurrentObject(s);
    SetField(kPropVelX, s, 300);
    SetField(kPropVelY, s, -50);
    // ApplyFriction works on the current object and moves each velocity 100 toward 0 without
    // crossing it: 300 becomes 200, and -50 stops at 0 instead of reaching 50.
    ApplyFriction(100);
    EXPECT_EQ(GetField(kPropVelX, s), 200);
    EXPECT_EQ(GetField(kPropVelY, s), 0);
    // A velocity larger than the friction only shrinks: -150 becomes -50.
    SetField(kPropVelY, s, -150);
    ApplyFriction(100);
    EXPECT_EQ(GetField(kPropVelY, s), -50);
    const int area = SpawnHitArea(5, 5, 40);
    EXPECT_EQ(GetField(kPropKind, area), 0x40000000);
    EXPECT_EQ(GetField(kPropRadius, area), 40);
    const int child = SpawnObject(0, 0, 0, 1, 0x40000001);
    AttachChild(child, s, 2);
    // KillChildrenAndTweens is expected to mark the child attached to s as dead.
    KillChildrenAndTweens(s);
    EXPECT_TRUE(static_cast<uint32_t>(GetField(kPropFlags, child)) & kFlagDead);
}

TEST_F(CombatTest, BlastsByMode) {
    struct Case {
        int mode;
        int32_t kind, draw, attack;
    };
    // Modes 1 and 2 give kind 0x2000000f with attack 8 and draw words 936 and 944. Modes 0 and 7
    // both give the plain kind 0x60000000 with draw word 928 and no attack.
    const Case cases[] = {{0, 0x60000000, 928, 0},
                          {1, 0x2000000f, 936, 8},
                          {2, 0x2000000f, 944, 8},
                          {7, 0x60000000, 928, 0}};
    for (const Case& c : cases) {
        ResetAllObjects();
        const int s = SpawnBlast(100, 200, c.mode, 0);
        ASSERT_GT(s, 0);
        EXPECT_EQ(GetField(kPropKind, s), c.kind) << c.mode;
        EXPECT_EQ(GetField(kPropDrawWord, s), c.draw) << c.mode;
        EXPECT_EQ(GetField(kPropAttack, s), c.attack) << c.mode;
        EXPECT_EQ(GetField(kPropLayer, s), 9);
        EXPECT_EQ(GetField(kPropZ, s), 248);
        EXPECT_FALSE(static_cast<uint32_t>(GetField(kPropFlags, s)) & kFlagNotDrawn);
        EXPECT_EQ(GetTweenCount(), 2);  // flags on, end
    }
    ResetAllObjects();
    // A last argument of 16 spawns the blast with kFlagNotDrawn and adds a third tween to the two
    // that every blast gets.
    const int hidden = SpawnBlast(0, 0, 1, 16);
    EXPECT_TRUE(static_cast<uint32_t>(GetField(kPropFlags, hidden)) & kFlagNotDrawn);
    EXPECT_EQ(GetTweenCount(), 3);  // shown, flags on, end
}

}  // namespace
}  // namespace velmora
