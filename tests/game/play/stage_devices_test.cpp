/*
 * Tests the per-frame update routines for stage devices: breeders, candles, gates and switches,
 * event controllers, hole markers, breakable walls, kaname stones, projectiles and field items.
 * Each case resets play state, spawns objects into the pool, and steps them one frame at a time
 * with Frame. It then reads back fields, flags, game and config variables, area cells and played
 * sound cues. Routines talk to each other only through that shared state: switch bits in game vars
 * 118 and 119, cell bits, and parent–child links. Order matters inside a case, because several
 * checks rely on an exact frame count between a change and its effect.
 */
#include "game/play/stage_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/sound_cue.h"
#include "game/play/combat.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_object_fields.h"
#include "tests/game/play/stage_play_fixture.h"

namespace velmora {
namespace {

// Shared fixture; every case starts from the base stage fixture's setup followed by Fresh.
class StageDevicesTest : public testing_stage::StagePlayTest {
protected:
    void SetUp() override {
        StagePlayTest::SetUp();
        // Fresh runs after the base setup so the difficulty and time values set there are not
        // overwritten by it.
        Fresh();
    }
    // A clean pool, area and play state at normal difficulty with time on the clock; also
    // between the cases of a table.
    static void Fresh() {
        // A fixed seed keeps any random choices in the routines the same on every run, so exact
        // frame counts and positions can be asserted.
        ResetPlayState(1234);
        SetGameVar(kGameVarDifficulty, 1);
        SetGameVar(kGameVarTimeLeft, 6000);
    }
};

TEST_F(StageDevicesTest, InstallFillsTheDeviceRowsOnly) {
    // The routine table is global; it is saved here and restored at the end so later cases still
    // see the routines the program installs.
    ObjectRoutine saved[kObjectRoutineCount];
    std::copy(std::begin(ObjectRoutineTable), std::end(ObjectRoutineTable), saved);
    // Clearing every row first means any non-null row afterwards must have come from
    // InstallStageDeviceRoutines.
    std::fill(std::begin(ObjectRoutineTable), std::end(ObjectRoutineTable), nullptr);
    InstallStageDeviceRoutines();
    const std::pair<int, ObjectRoutine> rows[] = {{kTypeGenerator, &UpdateGenerator},
                                                  {kTypeEventControl, &UpdateEventControl},
                                                  {kTypeGate, &UpdateGate},
                                                  {kTypeCandle, &UpdateCandle},
                                                  {kTypeFieldItem, &UpdateFieldItem},
                                                  {kTypeBreakWall, &UpdateBreakWall},
                                                  {kTypeKanameStone, &UpdateKanameStone},
                                                  {kTypeProjectile, &UpdateProjectile}};
    // Counting non-null rows over the whole table shows the installer wrote exactly the eight
    // device rows and nothing else.
    int filled = 0;
    for (int row = 0; row < kObjectRoutineCount; ++row)
        if (ObjectRoutineTable[row]) ++filled;
    EXPECT_EQ(filled, 8);
    // Each device routine sits at its type number offset by kStageObjectRoutines.
    for (auto [type, routine] : rows)
        EXPECT_EQ(ObjectRoutineTable[kStageObjectRoutines + type], routine) << type;
    // Put the saved table back even though the checks above may have failed, since EXPECT does not
    // stop the case.
    std::copy(std::begin(saved), std::end(saved), ObjectRoutineTable);
}

// --- Breeders ---------------------------------------------------------------------------------

TEST_F(StageDevicesTest, GeneratorDestroyedTwiceRevivesTougherEachTime) {
    // Game var 114 holds what the revival cases call the day; day 1 gives a 3600-frame wait below.
    SetGameVar(114, 1);
    const int g = SpawnStageObject(320, 256, 9, kTypeGenerator);
    ASSERT_GT(g, 0);
    EXPECT_EQ(GetField(kPropMaxHp, g), 1200);
    // Each death adds 3000 to max hit points: 1200 becomes 4200 on the first death and 7200 on the
    // second. The revived generator comes back with hp equal to that new max.
    for (int32_t expected : {4200, 7200}) {
        SetField(kPropHp, g, 0);
        Frame(UpdateGenerator, g);
        EXPECT_FALSE(Flag(g, kFlagTargetable));
        EXPECT_TRUE(SePlayed(17));
        EXPECT_EQ(GetGameVar(kGameVarShake), 30);
        EXPECT_EQ(GetField(kPropMaxHp, g), expected);
        int frames = 0;
        // The loop is capped at 10000 frames so a generator that never revives fails the count
        // check instead of hanging.
        while (!Flag(g, kFlagTargetable) && frames < 10000) {
            Frame(UpdateGenerator, g);
            ++frames;
        }
        // 3601 frames pass between the frame after death and the frame on which it is targetable
        // again.
        EXPECT_EQ(frames, 3601);
        EXPECT_EQ(GetField(kPropHp, g), expected);
        EXPECT_TRUE(SePlayed(7));
        // A revived generator marks its cell occupied again.
        EXPECT_TRUE(Cell(320, 256) & kCellOccupied);
    }
}

// Day in var 114 and weather in var 112 choose the revival wait. A frames value of -1 means no
// revival within the 5000-frame cap.
TEST_F(StageDevicesTest, GeneratorRevivalTimeFollowsDayAndWeather) {
    struct Case {
        int32_t day, weather;
        int frames;  // from the frame after its death to the one it revives on
    };
    // For example, day 6 revives after 601 frames, day 2 or 3 after 1801, and weather 1 gives 1801
    // even on days 0 and 4 that would otherwise wait 3601 or never revive. Days 0 and 5 in fair
    // weather run out the cap.
    const Case cases[] = {
        {1, 0, 3601}, {2, 0, 1801}, {3, 0, 1801}, {4, 0, 3601}, {6, 0, 601},
        {0, 1, 1801}, {4, 1, 1801}, {0, 0, -1},   {5, 0, -1},
    };
    for (const Case& c : cases) {
        // Fresh resets the pool and vars between table rows, so each row starts with a new
        // generator in the same slot state.
        Fresh();
        SetGameVar(114, c.day);
        SetGameVar(112, c.weather);
        const int g = SpawnStageObject(320, 256, 9, kTypeGenerator);
        SetField(kPropHp, g, 0);
        Frame(UpdateGenerator, g);
        int frames = 0;
        while (!Flag(g, kFlagTargetable) && frames < 5000) {
            Frame(UpdateGenerator, g);
            ++frames;
        }
        // A row expecting no revival passes only if the loop ran the full 5000 frames.
        EXPECT_EQ(frames, c.frames < 0 ? 5000 : c.frames) << c.day << " " << c.weather;
    }
}

// Counts the frames on which the live-child count rises over 40 seconds of frames to find both the
// limit and the spacing of births.
TEST_F(StageDevicesTest, GeneratorBreedsToItsLimitAtItsInterval) {
    struct Case {
        int32_t day, weather, limit, interval;
    };
    // Limits range from 2 up to 32 on day 6. Intervals are 60 or 30, halved on day 4, day 5, day 6
    // or in weather 1.
    const Case cases[] = {{0, 0, 2, 60}, {3, 0, 5, 60}, {4, 0, 6, 30},
                          {0, 1, 2, 30}, {5, 0, 2, 30}, {6, 0, 32, 30}};
    for (const Case& c : cases) {
        Fresh();
        SetGameVar(114, c.day);
        SetGameVar(112, c.weather);
        const int g = SpawnStageObject(320, 256, 9, kTypeGenerator);
        SetField(kPropVariant, g, 0x45);  // the child takes the low six bits
        std::vector<int> born;
        // 2400 frames is long enough for even the 32-child limit at a 30-frame interval: 32 × 31 =
        // 992 frames.
        for (int f = 0; f < 40 * 60; ++f) {
            const int before = GetField(kPropLiveChildren, g);
            Frame(UpdateGenerator, g);
            if (GetField(kPropLiveChildren, g) > before) born.push_back(f);
        }
        ASSERT_EQ(static_cast<int>(born.size()), c.limit) << c.day;
        EXPECT_EQ(CountType(kTypeWalker), c.limit);
        EXPECT_EQ(born[0], 0);
        // Births are interval + 1 frames apart: at interval 60 the second child is born on frame
        // 61.
        EXPECT_EQ(born[1] - born[0], c.interval + 1) << c.day;
        const int child = GetChild(g, 0);
        ASSERT_GT(child, 0);
        // 0x45 with its low six bits kept gives variant 5 for the child.
        EXPECT_EQ(GetField(kPropVariant, child), 5);
        EXPECT_EQ(GetField(kPropZ, child), 32);
        EXPECT_EQ(GetField(47, child), -8);
        EXPECT_EQ(GetField(kPropAttack, child), 8);
        // A child gone makes room for one more.
        DestroyObject(child);
        EXPECT_EQ(GetField(kPropLiveChildren, g), c.limit - 1);
        // After a child is destroyed, 61 frames (one full interval of 60 plus one) are enough to
        // refill the gap even at the slower interval.
        for (int f = 0; f < 61; ++f) Frame(UpdateGenerator, g);
        EXPECT_EQ(GetField(kPropLiveChildren, g), c.limit);
    }
}

// Each row sets a wall kind on all four neighbouring cells, then runs one breeding frame and
// checks whether a walker could be placed.
TEST_F(StageDevicesTest, BoxedBreederSpawnsNothing) {
    struct Case {
        int32_t wall;
        int variant;
        bool breeds;
    };
    // Variant 3 still breeds past kCellBlockGround but not past kCellBlockHigh, and an occupied
    // neighbour blocks as a wall does.
    const Case cases[] = {
        {kCellBlockGround, 0, false}, {kCellBlockHigh, 0, false},
        {kCellOccupied, 0, false},    {kCellBlockGround, 3, true},  // a flyer hops low walls
        {kCellBlockHigh, 3, false},   {0, 0, true},
    };
    for (const Case& c : cases) {
        Fresh();
        SetGameVar(kGameVarPhase, 5);
        const int g = SpawnStageObject(320, 256, 9, kTypeGenerator);
        SetField(kPropVariant, g, c.variant);
        // Directions 1 to 4 with offset 24 put the bits on the cells beside the generator, not
        // under it.
        for (int dir = 1; dir <= 4; ++dir) OrCellBeside(320, 256, c.wall, dir, 24);
        Frame(UpdateGenerator, g);
        EXPECT_EQ(CountType(kTypeWalker), c.breeds ? 1 : 0) << c.wall << " " << c.variant;
        EXPECT_EQ(GetField(kPropLiveChildren, g), c.breeds ? 1 : 0);
        EXPECT_EQ(GetField(28, g), 60);  // tries again after its interval either way
    }
    // Three sides shut still leaves a way out.
    Fresh();
    // With only directions 1 to 3 shut, the fourth side is open and one walker appears.
    const int g = SpawnStageObject(320, 256, 9, kTypeGenerator);
    for (int dir = 1; dir <= 3; ++dir) OrCellBeside(320, 256, kCellBlockGround, dir, 24);
    Frame(UpdateGenerator, g);
    EXPECT_EQ(CountType(kTypeWalker), 1);
}

// With the pool full, neither the generator nor the candle may count a child it failed to create.
TEST_F(StageDevicesTest, BreederCountsOnlyChildrenItMade) {
    const int g = SpawnStageObject(320, 256, 9, kTypeGenerator);
    const int c = SpawnStageObject(320, 256, 9, kTypeCandle);
    // FillPool leaves no free slot, so every spawn attempt in the loop fails.
    FillPool();
    for (int f = 0; f < 200; ++f) {
        Frame(UpdateGenerator, g);
        Frame(UpdateCandle, c);
    }
    // Both counts stay 0 after 200 frames, which at a 60-frame interval covers several attempts.
    EXPECT_EQ(GetField(kPropLiveChildren, g), 0);
    EXPECT_EQ(GetField(kPropLiveChildren, c), 0);
    // Room again: breeding goes on.
    Fresh();
    // A fresh pool shows the same generator type breeds on its first frame once slots are free.
    const int g2 = SpawnStageObject(320, 256, 9, kTypeGenerator);
    Frame(UpdateGenerator, g2);
    EXPECT_EQ(GetField(kPropLiveChildren, g2), 1);
}

// The candle reacts to the day value in var 114 and, while out, waits for kGameVarAge to reach a
// beat before relighting.
TEST_F(StageDevicesTest, CandleGoesOutAtNightAndIsRelitOnTheBeat) {
    SetGameVar(114, 1);
    const int c = SpawnStageObject(320, 256, 9, kTypeCandle);
    Frame(UpdateCandle, c);
    // On day 1 the first frame already spawns one kabocha, and field 47 counts the flames so far.
    EXPECT_EQ(CountType(kTypeKabocha), 1);
    EXPECT_EQ(GetField(47, c), 1);  // a flame
    SetGameVar(114, 3);
    // Within three frames of day 3 the candle goes out. It keeps its existing kabocha, loses its
    // hp, and field 47 is reset to 0.
    for (int f = 0; f < 3; ++f) Frame(UpdateCandle, c);
    EXPECT_EQ(GetField(kPropHp, c), 0);
    EXPECT_FALSE(Flag(c, kFlagTargetable));
    EXPECT_EQ(GetField(47, c), 0);
    EXPECT_FALSE(SePlayed(17));  // going out is no destruction
    EXPECT_EQ(CountType(kTypeKabocha), 1);
    // Night on the beat: still out.
    SetGameVar(kGameVarAge, 1600);
    // Age 1600 counts as on the beat, but the day value 3 still keeps the candle out.
    Frame(UpdateCandle, c);
    EXPECT_FALSE(Flag(c, kFlagTargetable));
    // Morning, off the beat: waits; on the beat: relit, full.
    SetGameVar(114, 5);
    SetGameVar(kGameVarAge, 3199);
    // At day 5, age 3199 is off the beat and nothing happens; age 3200 is on it.
    Frame(UpdateCandle, c);
    EXPECT_FALSE(Flag(c, kFlagTargetable));
    SetGameVar(kGameVarAge, 3200);
    Frame(UpdateCandle, c);
    EXPECT_TRUE(Flag(c, kFlagTargetable));
    // Relit hp and max hp are both 1200, so going out never toughened it.
    EXPECT_EQ(GetField(kPropHp, c), 1200);
    EXPECT_TRUE(SePlayed(7));
    EXPECT_EQ(GetField(kPropMaxHp, c), 1200);
}

// On day 0 a generator's limit is 2; the candle reaches twice that, 4 kabocha.
TEST_F(StageDevicesTest, CandleBreedsKabochaToTwiceTheLimitAndDiesWithoutToughening) {
    SetGameVar(114, 0);
    const int c = SpawnStageObject(320, 256, 9, kTypeCandle);
    int flames = 0;
    for (int f = 0; f < 400; ++f) {
        Frame(UpdateCandle, c);
        flames = GetField(47, c);
    }
    EXPECT_EQ(CountType(kTypeKabocha), 4);
    // Field 47 reads 400 after 400 frames, so it counts up once per frame while the candle burns.
    EXPECT_EQ(flames, 400);
    SetField(kPropHp, c, 0);
    Frame(UpdateCandle, c);
    EXPECT_FALSE(Flag(c, kFlagTargetable));
    EXPECT_TRUE(SePlayed(17));
    // Unlike a generator, a destroyed candle keeps max hp 1200 and its variant returns to 0 after
    // the death.
    EXPECT_EQ(GetField(kPropMaxHp, c), 1200);
    EXPECT_EQ(GetField(kPropVariant, c), 0);  // the death pattern was only borrowed
    EXPECT_EQ(GetField(47, c), 0);
}

// --- Gates and switches -----------------------------------------------------------------------

TEST_F(StageDevicesTest, SwitchGateFollowsItsBitTheSameFrame) {
    // Stage data may give any of seven bits; only the low four name the switch.
    for (int variant : {11, 11 + 16, 11 + 112}) {
        // Each variant value is tried from a fresh state; 11, 27 and 123 share the low four bits
        // 11.
        Fresh();
        SetGameVar(119, 0);
        const int g = SpawnStageObject(320, 256, 9, kTypeGate);
        SetField(kPropVariant, g, variant);
        Frame(UpdateGate, g);
        // A closed switch gate blocks both ground movement and shots on its cell.
        EXPECT_EQ(Cell(320, 256) & (kCellBlockGround | kCellBlockShot),
                  kCellBlockGround | kCellBlockShot);
        EXPECT_FALSE(Flag(g, kFlagDone));
        // No sound plays on the first frame or while nothing changes, so cue 13 marks only an
        // actual open or close.
        EXPECT_FALSE(SePlayed(13));
        Frame(UpdateGate, g);
        EXPECT_FALSE(SePlayed(13));
        // Bit 19 of var 119 is the one these variants follow; the gate opens on the same frame the
        // bit appears.
        SetGameVar(119, 1 << 19);
        Frame(UpdateGate, g);
        EXPECT_TRUE(Flag(g, kFlagDone)) << variant;
        EXPECT_EQ(Cell(320, 256) & (kCellBlockGround | kCellBlockShot), 0u);
        EXPECT_TRUE(SePlayed(13));
        Frame(UpdateGate, g);
        EXPECT_FALSE(SePlayed(13));
        // Clearing the bit closes the gate again on the next update, with cue 13 once more.
        SetGameVar(119, 0);
        Frame(UpdateGate, g);
        EXPECT_FALSE(Flag(g, kFlagDone));
        EXPECT_TRUE(Cell(320, 256) & kCellBlockGround);
        EXPECT_TRUE(SePlayed(13));
    }
}

// A gate with variant 6 acts as a switch pressed by a player standing near it. Gates with variant
// 2 and 1 only react to the bit it sets in var 118.
TEST_F(StageDevicesTest, ColorSwitchOpensItsColorGate) {
    const int sw = SpawnStageObject(320, 256, 9, kTypeGate);
    SetField(kPropVariant, sw, 6);  // color 2
    const int gate = SpawnStageObject(448, 256, 9, kTypeGate);
    SetField(kPropVariant, gate, 2);
    const int other = SpawnStageObject(512, 256, 9, kTypeGate);
    SetField(kPropVariant, other, 1);
    const int player = Player(100, 256);
    Frame(UpdateGate, sw);
    Frame(UpdateGate, gate);
    Frame(UpdateGate, other);
    // The switch itself blocks high movement and shots, while the colour gate blocks ground
    // movement.
    EXPECT_EQ(Cell(320, 256) & (kCellBlockHigh | kCellBlockShot), kCellBlockHigh | kCellBlockShot);
    EXPECT_TRUE(Cell(448, 256) & kCellBlockGround);
    EXPECT_EQ(GetGameVar(118), 0);
    // Offsets of 15 on both axes count as within reach; an offset of 16 on one axis does not, as
    // checked at the end.
    SetPosition(335, 241, player);  // within 16 px on both axes
    Frame(UpdateGate, sw);
    // Pressing sets bit 26 of var 118, shakes the screen for 8, plays cue 13 and gives item 11 to
    // the player.
    EXPECT_EQ(static_cast<uint32_t>(GetGameVar(118)), 1u << 26);
    EXPECT_EQ(GetGameVar(kGameVarShake), 8);
    EXPECT_TRUE(SePlayed(13));
    EXPECT_TRUE(Owns(11));
    // The colour gates see the bit only when they run their own update, which is why they are
    // framed after the switch.
    Frame(UpdateGate, gate);
    Frame(UpdateGate, other);
    EXPECT_TRUE(Flag(gate, kFlagDone));
    EXPECT_FALSE(Cell(448, 256) & kCellBlockGround);
    EXPECT_FALSE(SePlayed(13));  // color gates open silently
    EXPECT_FALSE(Flag(other, kFlagDone));
    // Just out of reach on one axis does nothing.
    SetGameVar(118, 0);
    // x 336 is 16 px from 320, one past reach, so the switch stays unpressed with var 118 cleared.
    SetPosition(336, 256, player);
    Frame(UpdateGate, sw);
    EXPECT_EQ(GetGameVar(118), 0);
}

// --- Events -----------------------------------------------------------------------------------

TEST_F(StageDevicesTest, AreaGuardToughensEachMemberOnceWhereverItStands) {
    // Members are flagged with kFlagAreaMember both before and after the guard spawns, to show the
    // pool position does not matter.
    const int before = SpawnStageObject(64, 64, 9, kTypeWalker);
    SetFieldBits(kPropFlags, before, kFlagAreaMember);
    const int guard = SpawnStageObject(320, 256, 9, kTypeEventControl);
    SetField(kPropVariant, guard, kEventAreaGuard);
    const int after = SpawnStageObject(128, 64, 9, kTypeWalker);
    SetFieldBits(kPropFlags, after, kFlagAreaMember);
    // Raising the age of the earlier member makes it look already running when the guard first
    // updates.
    IncField(kPropAge, before);  // linked earlier, already a frame old
    const int kept = SpawnStageObject(200, 64, 9, kTypeGenerator);
    SetFieldBits(kPropFlags, kept, kFlagAreaMember);
    // Five frames show each member is toughened only once: walkers end at 240 × 6 = 1440, not
    // higher.
    for (int f = 0; f < 5; ++f) Frame(UpdateEventControl, guard);
    EXPECT_EQ(GetField(kPropHp, before), 240 * 6);
    EXPECT_EQ(GetField(kPropHp, after), 240 * 6);
    EXPECT_EQ(GetField(kPropHp, kept), 1200);  // one that never dies is not toughened
    // The guard's hp is the sum of its members' hp: 1440 + 1440 + 1200 = 4080, and its max
    // follows.
    EXPECT_EQ(GetField(kPropHp, guard), 2 * 240 * 6 + 1200);
    EXPECT_EQ(GetField(kPropMaxHp, guard), 2 * 240 * 6 + 1200);
    EXPECT_FALSE(Flag(guard, kFlagDone));
    // A lasting member counts 1 while its hit points are gone.
    SetField(kPropHp, before, 0);
    SetField(kPropHp, after, -5);
    SetField(kPropHp, kept, 0);
    Frame(UpdateEventControl, guard);
    // Walkers at 0 or −5 count nothing, while the generator, which lasts through death, counts 1.
    // That keeps the guard at hp 1 and unfinished.
    EXPECT_EQ(GetField(kPropHp, guard), 1);
    EXPECT_FALSE(Flag(guard, kFlagDone));
}

TEST_F(StageDevicesTest, AreaGuardCompletesAndItsPadEndsTheArea) {
    // Bit 30 of var 118 and area 7 in config are set up so the guard's first frame can be seen
    // clearing both.
    SetGameVar(118, 0x40000000);
    const int member = SpawnStageObject(64, 64, 9, kTypeWalker);
    SetFieldBits(kPropFlags, member, kFlagAreaMember);
    const int bystander = SpawnStageObject(96, 64, 9, kTypeWalker);
    const int guard = SpawnStageObject(320, 256, 9, kTypeEventControl);
    SetField(kPropVariant, guard, kEventAreaGuard);
    SetConfigVar(kCfgRunFlags, 0);
    SetConfigVar(kCfgArea, 7);
    Frame(UpdateEventControl, guard);
    EXPECT_EQ(GetConfigVar(kCfgArea), 0);
    EXPECT_EQ(GetGameVar(118), 0);
    // Bits are ORed onto the cell at (32, 32) so the clear on completion can be checked against
    // the bits that must remain.
    OrCellAtPixel(32, 32, 0x7F7FFFCE | kCellHole | kCellOccupied | 0x20 | kCellHoleHeld);
    SetField(kPropHp, member, 0);
    Frame(UpdateEventControl, guard);
    // Once the only member is down, the guard completes, shakes for 60 and destroys every stage
    // object, members or not.
    EXPECT_TRUE(Flag(guard, kFlagDone));
    EXPECT_EQ(GetGameVar(kGameVarShake), 60);
    EXPECT_LT(GetField(kPropHp, bystander), 1);  // everything on the stage is destroyed
    // Completion strips the added bits and leaves the cell at exactly the value given in the OR.
    EXPECT_EQ(Cell(32, 32), 0x7F7FFFCEu);
    // The pad: only a player within 16 px ends the area.
    const int player = Player(320 + 16, 256);
    Frame(UpdateEventControl, guard);
    EXPECT_EQ(GetGameVar(kGameVarPhase), 5);
    SetPosition(320 + 15, 256, player);
    Frame(UpdateEventControl, guard);
    // At 15 px the pad ends the area: the phase becomes 3, var 30 becomes 8 and cue 12 plays.
    EXPECT_EQ(GetGameVar(kGameVarPhase), 3);
    EXPECT_EQ(GetGameVar(30), 8);
    EXPECT_TRUE(SePlayed(12));
}

TEST_F(StageDevicesTest, SwitchOnDefeatSetsItsBitWhenTheMarkedAreGone) {
    const int ev = SpawnStageObject(320, 256, 9, kTypeEventControl);
    // The variant carries the event kind plus a value in bits 3 and up; the test expects it to
    // drive bit 19 of var 119.
    SetField(kPropVariant, ev, kEventSwitchOnDefeat | (3 << 3));
    const int a = SpawnStageObject(64, 64, 9, kTypeWalker);
    SetField(kPropVariant, a, 0x40);
    const int ignored = SpawnStageObject(96, 64, 9, kTypeWalker);
    SetField(kPropVariant, ignored, 0x40);
    // Walkers marked with 0x40 are watched, unless kFlagNotCounted excludes them; the unmarked
    // walker is never watched.
    SetFieldBits(kPropFlags, ignored, kFlagNotCounted);
    SpawnStageObject(128, 64, 9, kTypeWalker);  // unmarked
    Frame(UpdateEventControl, ev);
    EXPECT_EQ(GetGameVar(119), 0);
    SetField(kPropHp, a, 0);
    // Only the counted marked walker has to fall for the bit to be set.
    Frame(UpdateEventControl, ev);
    EXPECT_EQ(static_cast<uint32_t>(GetGameVar(119)), 1u << 19);
    EXPECT_TRUE(Flag(ev, kFlagDone));
    SetGameVar(119, 0);
    // Once done, the controller does not set the bit again after it is cleared.
    Frame(UpdateEventControl, ev);
    EXPECT_EQ(GetGameVar(119), 0);  // once only
}

// Every 30 frames the cycle moves one step of eight in bits 16–23 of var 119, keeping the current
// bit and the two before it on.
TEST_F(StageDevicesTest, SwitchCycleKeepsThreeNeighbouringBitsOn) {
    const int ev = SpawnStageObject(320, 256, 9, kTypeEventControl);
    SetField(kPropVariant, ev, kEventSwitchCycle);
    for (int f = 0; f < 30 * 12; ++f) {
        Frame(UpdateEventControl, ev);
        // k is the current step, wrapped to 0–7.
        const int k = (f / 30) & 7;
        uint32_t expected = 0;
        // For f = 65, k = 2 and bits 2, 1, 0 are on (0x07). For f = 240, k = 0 and bits 0, 7, 6
        // are on (0xC1). In the first two steps fewer than three bits are on.
        for (int back = 0; back < 3 && back <= f / 30; ++back) expected |= 1u << ((k - back) & 7);
        ASSERT_EQ((static_cast<uint32_t>(GetGameVar(119)) >> 16) & 0xff, expected) << f;
    }
}

TEST_F(StageDevicesTest, BombLeavesAHoleMarkerThatRewardsFillingAndDigging) {
    // Var 116 is set to 4 before the bomb lands.
    SetGameVar(116, 4);
    const int bomb = SpawnStageObject(320, 200, 9, kTypeProjectile);
    SetField(47, bomb, 256);
    // Field 47 = 256 is set before the first frame; at y 200 the bomb has not yet exploded.
    Frame(UpdateProjectile, bomb);
    EXPECT_FALSE(Flag(bomb, kFlagDead));
    // Moving the bomb to y 256 makes the next frame explode it: it dies, plays cues 11 and 29, and
    // shakes for 16.
    SetPosition(320, 256, bomb);
    Frame(UpdateProjectile, bomb);
    EXPECT_TRUE(Flag(bomb, kFlagDead));
    EXPECT_TRUE(SePlayed(11));
    EXPECT_TRUE(SePlayed(29));
    EXPECT_EQ(GetGameVar(kGameVarShake), 16);
    int marker = 0;
    // The marker is found by scanning every object slot for the kind word of an event controller.
    for (int s = kFirstObjectSlot; s <= kLastObjectSlot; ++s)
        if (GetField(kPropKind, s) == (0x30000000 | kTypeEventControl)) marker = s;
    ASSERT_GT(marker, 0);
    EXPECT_EQ(GetField(kPropVariant, marker), kEventHoleMarker);
    EXPECT_EQ(GetField(47, marker), 300);
    Frame(UpdateEventControl, marker);
    // The marker's first update opens a hole and marks it held.
    EXPECT_EQ(Cell(320, 256) & (kCellHole | kCellHoleHeld), kCellHole | kCellHoleHeld);
    // Filled: done, a companion comes in from the far corner.
    ClearCellBitsAtPixel(320, 256, kCellHole);
    // Clearing the hole bit counts as filling it: the marker completes, clears both hole bits,
    // plays cue 20 and zeroes its timer in field 47.
    Frame(UpdateEventControl, marker);
    EXPECT_TRUE(Flag(marker, kFlagDone));
    EXPECT_EQ(Cell(320, 256) & (kCellHole | kCellHoleHeld), 0u);
    EXPECT_TRUE(SePlayed(20));
    EXPECT_EQ(GetField(47, marker), 0);
    const int companion = GetChild(marker, 0);
    ASSERT_GT(companion, 0);
    // The companion starts at (0, 480), the corner opposite a marker standing right of x 320.
    EXPECT_EQ(GetField(kPropX, companion), 0);  // the marker stands right of x 320
    EXPECT_EQ(GetField(kPropY, companion), 480);
    // Once done, the marker no longer counts down, so 400 frames do not kill it.
    for (int f = 0; f < 400; ++f) Frame(UpdateEventControl, marker);
    EXPECT_FALSE(Flag(marker, kFlagDead));  // done, it no longer expires
    // Dug again with the companion close: the companion is rewarded and let go.
    SetPosition(330, 260, companion);
    OrCellAtPixel(320, 256, kCellHole);
    // The companion at (330, 260) is close enough. Digging the hole again rewards it, sets its
    // field 47 to 1, shakes for 20 and ends the marker, which drops the child link.
    Frame(UpdateEventControl, marker);
    EXPECT_TRUE(Flag(marker, kFlagDead));
    EXPECT_EQ(GetField(47, companion), 1);
    EXPECT_EQ(GetGameVar(kGameVarShake), 20);
    EXPECT_TRUE(SePlayed(12));
    EXPECT_EQ(GetChild(marker, 0), 0);
}

TEST_F(StageDevicesTest, HoleMarkerExpiresAndNeverAttachesAFailedCompanion) {
    const int marker = SpawnStageObject(320, 256, 9, kTypeEventControl);
    SetField(kPropVariant, marker, kEventHoleMarker);
    SetField(47, marker, 300);
    // With a timer of 300 the marker survives 301 frames (f = 0 to 300) and dies on the 302nd,
    // taking its hole bits with it.
    for (int f = 0; f <= 300; ++f) Frame(UpdateEventControl, marker);
    EXPECT_FALSE(Flag(marker, kFlagDead));
    Frame(UpdateEventControl, marker);
    EXPECT_TRUE(Flag(marker, kFlagDead));
    EXPECT_EQ(Cell(320, 256) & (kCellHole | kCellHoleHeld), 0u);
    // A full pool: filled, it attaches nothing.
    Fresh();
    // The second half repeats a fill with var 116 at 4, but with no free slot for a companion.
    SetGameVar(116, 4);
    const int m2 = SpawnStageObject(320, 256, 9, kTypeEventControl);
    SetField(kPropVariant, m2, kEventHoleMarker);
    Frame(UpdateEventControl, m2);
    // The pool is filled after the marker's first frame, so the marker exists but its companion
    // cannot be created.
    FillPool();
    ClearCellBitsAtPixel(320, 256, kCellHole);
    Frame(UpdateEventControl, m2);
    EXPECT_TRUE(Flag(m2, kFlagDone));
    // A failed spawn leaves the child count at 0 rather than linking an empty slot.
    EXPECT_EQ(GetField(kPropChildren, m2), 0);
}

// A bomb exploding on a cell that is already a hole adds no event controller.
TEST_F(StageDevicesTest, BombOnAnOpenHoleLeavesNoMarker) {
    OrCellAtPixel(320, 256, kCellHole);
    const int bomb = SpawnStageObject(320, 256, 9, kTypeProjectile);
    SetField(47, bomb, 256);
    Frame(UpdateProjectile, bomb);
    EXPECT_TRUE(Flag(bomb, kFlagDead));
    EXPECT_EQ(CountType(kTypeEventControl), 0);
}

// --- Walls, stones, projectiles ---------------------------------------------------------------

TEST_F(StageDevicesTest, BreakWallBlocksUntilBrokenUnlessItHasAParent) {
    // An intact wall blocks ground movement on its cell and carries kFlagNoDeathAtZero.
    const int w = SpawnStageObject(320, 256, 9, kTypeBreakWall);
    Frame(UpdateBreakWall, w);
    EXPECT_TRUE(Cell(320, 256) & kCellBlockGround);
    EXPECT_TRUE(Flag(w, kFlagNoDeathAtZero));
    // At hp 0 it stops blocking and drops that flag.
    SetField(kPropHp, w, 0);
    Frame(UpdateBreakWall, w);
    EXPECT_FALSE(Cell(320, 256) & kCellBlockGround);
    EXPECT_FALSE(Flag(w, kFlagNoDeathAtZero));
    // A wall attached as a child of another object never blocks its cell.
    const int parent = SpawnStageObject(64, 64, 9, kTypeGenerator);
    const int held = SpawnStageObject(128, 256, 9, kTypeBreakWall);
    AttachChild(held, parent, 0);
    Frame(UpdateBreakWall, held);
    EXPECT_FALSE(Cell(128, 256) & kCellBlockGround);
}

// Each row records the frame of the first stamp (cue 20), the gap to the second, and the highest Z
// reached in 400 frames.
TEST_F(StageDevicesTest, KanameStoneTimetables) {
    struct Case {
        int variant;
        int firstLanding;  // frame of the first stamp
        int32_t topZ;
        int period;
    };
    // Variants 1, 5, 9 and 13 stamp every 32 frames from frame 24. Variants 0 and 2 stamp every
    // 192 frames from frame 128. Variants 4 and 8 start 96 frames, half of 192, earlier, at frame
    // 32.
    const Case cases[] = {
        {0, 128, 64, 192}, {2, 128, 64, 192},
        {1, 24, 64, 32},   {4, 32, 64, 192},  // half a period late, starting up in the air
        {5, 24, 64, 32},   {9, 24, 64, 32},
        {13, 24, 64, 32},  {8, 32, 64, 192},
    };
    for (const Case& c : cases) {
        Fresh();
        const int k = SpawnStageObject(320, 256, 9, kTypeKanameStone);
        SetField(kPropVariant, k, c.variant);
        std::vector<int> landings;
        int32_t top = 0;
        // 400 frames give at least two stamps even for the 192-frame period.
        for (int f = 0; f < 400; ++f) {
            Frame(UpdateKanameStone, k);
            top = std::max(top, GetField(kPropZ, k));
            if (SePlayed(20)) {
                landings.push_back(f);
                EXPECT_EQ(GetField(kPropZ, k), 0) << c.variant;  // stamps on the ground
                EXPECT_EQ(Cell(320, 256) & (kCellBlockGround | kCellBlockShot),
                          kCellBlockGround | kCellBlockShot);
                EXPECT_TRUE(Flag(k, kFlagTargetable));
            }
            // Above Z 16 the stone clears its cell and cannot be targeted, so nothing is blocked
            // while it is up.
            if (GetField(kPropZ, k) > 16) {
                EXPECT_EQ(Cell(320, 256) & (kCellBlockGround | kCellBlockShot | kCellOccupied), 0u);
                EXPECT_FALSE(Flag(k, kFlagTargetable));
            }
        }
        ASSERT_GE(landings.size(), 2u) << c.variant;
        EXPECT_EQ(landings[0], c.firstLanding) << c.variant;
        EXPECT_EQ(landings[1] - landings[0], c.period) << c.variant;
        EXPECT_EQ(top, c.topZ) << c.variant;
    }
}

TEST_F(StageDevicesTest, KanameStoneStampsPlayersWithinItsRadius) {
    // Var 65 sets the stomp radius to 16 / 2 + 24 = 32: the player at distance 31 is hit, the one
    // at 32 is not.
    SetGameVar(65, 16);  // radius 16 / 2 + 24 = 32
    const int near = Player(320 + 31, 256, 0);
    const int far = Player(320, 256 + 32, 1);
    const int k = SpawnStageObject(320, 256, 9, kTypeKanameStone);
    SetField(kPropVariant, k, 1);
    // Frames 0 to 24 reach the first stamp of variant 1 at frame 24.
    for (int f = 0; f <= 24; ++f) Frame(UpdateKanameStone, k);
    // The hit player loses hp, the far one keeps the 10 it was created with, and the shake is 20.
    EXPECT_LT(GetField(kPropHp, near), 10);
    EXPECT_EQ(GetField(kPropHp, far), 10);
    EXPECT_EQ(GetGameVar(kGameVarShake), 20);
}

// After DestroyAllStageObjects the stone's next frame removes its blocking and occupied bits, even
// though it had stamped.
TEST_F(StageDevicesTest, KanameStoneLeavesNoWallWhenTheStageIsCleared) {
    const int k = SpawnStageObject(320, 256, 9, kTypeKanameStone);
    SetField(kPropVariant, k, 1);
    for (int f = 0; f <= 24; ++f) Frame(UpdateKanameStone, k);
    ASSERT_TRUE(Cell(320, 256) & kCellBlockGround);
    DestroyAllStageObjects();
    Frame(UpdateKanameStone, k);
    EXPECT_EQ(Cell(320, 256) & (kCellBlockGround | kCellBlockShot | kCellOccupied), 0u);
}

TEST_F(StageDevicesTest, PlainProjectileEnds) {
    struct Case {
        const char* what;
        int32_t hp, cell;
        int age;
        bool dies;
    };
    // A kCellBlockHigh cell ends the shot but kCellBlockGround does not. Age 300 ends it and 299
    // does not, and hp 0 ends it.
    const Case cases[] = {
        {"flying", 24, 0, 0, false},
        {"shot down", 0, 0, 0, true},
        {"wall", 24, kCellBlockHigh, 0, true},
        {"low wall", 24, kCellBlockGround, 0, false},
        {"old", 24, 0, 300, true},
        {"nearly old", 24, 0, 299, false},
    };
    for (const Case& c : cases) {
        Fresh();
        OrCellAtPixel(320, 256, c.cell);
        const int s = SpawnStageObject(320, 256, 9, kTypeProjectile);
        SetField(kPropAttack, s, 0);
        SetField(kPropHp, s, c.hp);
        SetField(kPropAge, s, c.age);
        Frame(UpdateProjectile, s);
        EXPECT_EQ(Flag(s, kFlagDead), c.dies) << c.what;
    }
}

TEST_F(StageDevicesTest, ProjectileHitsAPlayerWithinItsRadius) {
    // At distance 23 the player is inside the default radius of 24 asserted below.
    const int player = Player(320 + 23, 256);
    const int s = SpawnStageObject(320, 256, 9, kTypeProjectile);
    SetField(kPropAttack, s, 6);
    ASSERT_EQ(GetField(kPropRadius, s), 24);
    Frame(UpdateProjectile, s);
    EXPECT_TRUE(Flag(s, kFlagDead));
    // A hit of attack 6 on a player with 10 hp leaves 4, and the shot dies.
    EXPECT_EQ(GetField(kPropHp, player), 4);
}

// The player is straight below, so the target direction is a quarter turn from the starting
// direction 0.
TEST_F(StageDevicesTest, HomingProjectileTurnsTowardItsPlayerFromItsStartAge) {
    Player(320, 456);  // straight below
    const int s = SpawnStageObject(320, 256, 9, kTypeProjectile);
    SetField(kPropAttack, s, 0);
    SetFieldBits(kPropFlags, s, kFlagHoming);
    SetField(kPropAttacker, s, 0);
    // Field 32 = 10 is the age the test expects homing to start from; for the first 10 frames the
    // direction stays 0.
    SetField(32, s, 10);
    // The launch speed is 512 at angle 0.
    SetVelocityByAngle(s, 0, 512, 1);
    for (int f = 0; f < 10; ++f) Frame(UpdateProjectile, s);
    EXPECT_EQ(GetField(kPropDirection, s), 0);
    // Five frames of turning bring it to 15000, already moving downward.
    for (int f = 0; f < 5; ++f) Frame(UpdateProjectile, s);
    EXPECT_EQ(GetField(kPropDirection, s), 15000);
    EXPECT_GT(GetField(kPropVelY, s), 0);
    // After 30 more frames it reaches kAngleQuarterTurn and stays there without overshooting.
    for (int f = 0; f < 30; ++f) Frame(UpdateProjectile, s);
    EXPECT_EQ(GetField(kPropDirection, s), kAngleQuarterTurn);  // and holds there
    EXPECT_FALSE(Flag(s, kFlagDead));
    // With var 100 at 0 the player counts as out, and the homing shot dies on its next frame.
    SetGameVar(100, 0);  // its player is out
    Frame(UpdateProjectile, s);
    EXPECT_TRUE(Flag(s, kFlagDead));
}

// --- Field items ------------------------------------------------------------------------------

TEST_F(StageDevicesTest, EachItemKindAndItsCap) {
    // A case writes either a game var or a player field, chosen by target and numbered n.
    enum Target { kVar, kProp };
    struct Case {
        const char* what;
        int kind;
        Target target;
        int n;
        int32_t before, after, points;
        int icon, se, powerUps;
    };
    // clang-format off
    const Case cases[] = {
        {"attack up",        0,  kVar,  80,  3,     4,     0,     0,  27, 1},
        {"attack capped",    0,  kVar,  80,  8,     8,     1000,  0,  27, 1},
        {"range up",         1,  kVar,  84,  0,     1,     0,     6,  27, 1},
        {"range capped",     1,  kVar,  84,  8,     8,     1000,  6,  27, 1},
        {"life max up",      2,  kProp, 55,  50,    60,    0,     1,  27, 1},
        {"life max to 100",  2,  kProp, 55,  95,    100,   0,     1,  27, 1},
        {"life max capped",  2,  kProp, 55,  100,   100,   10000, 1,  27, 1},
        {"guard up",         3,  kVar,  88,  7,     8,     0,     8,  27, 1},
        {"guard capped",     3,  kVar,  88,  8,     8,     500,   8,  27, 1},
        {"poison",           4,  kProp, 54,  100,   50,    3000,  10, 1,  0},
        {"muteking",         5,  kProp, 101, 0,     1000,  0,     7,  1,  0},
        {"recovery",         6,  kProp, 54,  3,     100,   0,     5,  28, 0},
        {"life extend",      7,  kVar,  100, 3,     4,     0,     -1, 18, 1},
        {"lives capped",     7,  kVar,  100, 9,     9,     3000,  -1, 18, 1},
        {"time extend",      8,  kVar,  120, 6000,  7800,  0,     3,  28, 0},
        {"time capped",      8,  kVar,  120, 59000, 59999, 0,     3,  28, 0},
        {"suka",             9,  kVar,  70,  0,     0,     0,     -1, 1,  0},
        {"fellow leaf",      10, kVar,  76,  0,     1,     0,     -1, 1,  1},
        {"chain drop",       16, kProp, 54,  99,    100,   12,    -1, 1,  0},
        {"drop at full",     17, kProp, 54,  100,   100,   12,    -1, 1,  0},
        {"top drop",         23, kVar,  109, 4,     5,     64,    -1, 1,  0},
        {"collection icon",  40, kVar,  67,  0,     41,    0,     -1, 4,  0},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each row runs with a player at full 100 hp, var 110 at 2 and var 92 at 5, so caps and
        // point awards show up the same way.
        Fresh();
        const int player = Player(320, 256);
        SetField(kPropHp, player, 100);
        SetField(kPropMaxHp, player, 100);
        SetGameVar(110, 2);
        SetGameVar(92, 5);
        SetConfigVar(kCfgRunFlags, 0);
        SetConfigVar(kCfgCollection, 0);
        // before is written to the chosen var or field so the item's change from it can be read
        // back.
        if (c.target == kVar)
            SetGameVar(c.n, c.before);
        else
            SetField(c.n, player, c.before);
        // The item is 23 px from the player, inside reach, and its cell carries object 7 so the
        // clear can be checked.
        const int item = SpawnStageObject(320 + 23, 256, 9, kTypeFieldItem);
        SetField(kPropVariant, item, c.kind);
        // Kinds below 16 must remove this cell object and any high blocking when taken.
        SetCellObject(320 + 23, 256, 7);
        Frame(UpdateFieldItem, item);
        EXPECT_TRUE(Flag(item, kFlagDead)) << c.what;
        const int32_t got = c.target == kVar ? GetGameVar(c.n) : GetField(c.n, player);
        EXPECT_EQ(got, c.after) << c.what;
        EXPECT_EQ(GetGameVar(96), c.points) << c.what;
        // An icon of −1 means the row checks no owned item.
        if (c.icon >= 0) {
            EXPECT_TRUE(Owns(c.icon)) << c.what;
        }
        EXPECT_TRUE(SePlayed(c.se)) << c.what;
        EXPECT_TRUE(SePlayed(1)) << c.what;
        EXPECT_EQ(GetGameVar(70), c.powerUps) << c.what;
        // Capped rows award points instead of raising the value. For example, life max at 100
        // gives 10000 points, and lives at 9 give 3000.
        if (c.kind < 16) {
            EXPECT_EQ(Cell(320 + 23, 256) & kCellBlockHigh, 0u) << c.what;
            EXPECT_EQ(GetCellObject(320 + 23, 256), 0) << c.what;
        }
        // Raising life max also fills hp to the new max and raises var 92 from 5 to 6; at the cap
        // var 92 stays 5.
        if (c.kind == 2) {
            EXPECT_EQ(GetField(kPropHp, player), c.after);
            EXPECT_EQ(GetGameVar(92), c.before < 100 ? 6 : 5) << c.what;
        }
        // The collection item sets bit 8 of the config collection value and var 67 to 41.
        if (c.kind == 40) {
            EXPECT_EQ(GetConfigVar(kCfgCollection), 1 << 8);
        }
    }
}

// With var 64 at 0, drop kinds 16, 21 and 22 score 8, 20 and 25 points.
TEST_F(StageDevicesTest, DropsScoreHalfOnTheEasiestLevel) {
    const int player = Player(320, 256);
    SetGameVar(64, 0);
    SetGameVar(110, 3);
    for (auto [kind, points] : {std::pair{16, 8}, std::pair{21, 20}, std::pair{22, 25}}) {
        SetGameVar(96, 0);
        const int item = SpawnStageObject(320, 256, 9, kTypeFieldItem);
        SetField(kPropVariant, item, kind);
        Frame(UpdateFieldItem, item);
        EXPECT_EQ(GetGameVar(96), points) << kind;
    }
    // The player keeps the 10 hp it started with through all three drops.
    EXPECT_EQ(GetField(kPropHp, player), 10);
}

TEST_F(StageDevicesTest, ItemsWaitForATouchablePlayerWithinReach) {
    struct Case {
        const char* what;
        int32_t dx, z, flash;
        bool taken;
    };
    // Reach is below 24 px, and a player off the ground (Z 4) or with field 57 at 30 cannot take
    // the item.
    const Case cases[] = {{"near", 23, 0, 0, true},
                          {"too far", 24, 0, 0, false},
                          {"in the air", 0, 4, 0, false},
                          {"knocked down", 0, 0, 30, false}};
    for (const Case& c : cases) {
        Fresh();
        const int player = Player(320 + c.dx, 256);
        SetField(kPropZ, player, c.z);
        SetField(57, player, c.flash);
        const int item = SpawnStageObject(320, 256, 9, kTypeFieldItem);
        SetField(kPropVariant, item, 0);
        Frame(UpdateFieldItem, item);
        EXPECT_EQ(Flag(item, kFlagDead), c.taken) << c.what;
        // An item not taken keeps its cell blocked high.
        if (!c.taken) {
            EXPECT_TRUE(Cell(320, 256) & kCellBlockHigh) << c.what;
        }
    }
}

TEST_F(StageDevicesTest, HiddenItemsAreRevealedByADigOrABlast) {
    for (bool byBlast : {false, true}) {
        Fresh();
        const int player = Player(320, 256);
        const int item = SpawnStageObject(320, 256, 9, kTypeFieldItem);
        // Bit 0x40 hides the item; hidden, it neither blocks nor is taken, even with the player
        // standing on it.
        SetField(kPropVariant, item, 0x40 | 6);
        Frame(UpdateFieldItem, item);
        EXPECT_FALSE(Flag(item, kFlagDead));  // hidden: not taken, even underfoot
        EXPECT_EQ(Cell(320, 256) & kCellBlockHigh, 0u);
        // The cursor at (330, 270) held down is close enough to the item for the reveal to notify
        // the player.
        SetPlayerField(0, kPropCursorX, 330);
        SetPlayerField(0, kPropCursorY, 270);
        SetPlayerField(0, kPropCursorHold, 1);
        // A blast power of 1 or a hole bit on the cell reveals it the same way.
        if (byBlast)
            SetField(kPropBlastPower, item, 1);
        else
            OrCellAtPixel(320, 256, kCellHole);
        // The reveal clears the hidden bit, lifts the item to Z 8 with field 47 at −7, clears the
        // hole, plays cue 6, sets the item timer to 30 and gives item 2.
        Frame(UpdateFieldItem, item);
        EXPECT_EQ(GetField(kPropVariant, item), 6) << byBlast;
        EXPECT_EQ(GetField(kPropZ, item), 8);
        EXPECT_EQ(GetField(47, item), -7);
        EXPECT_EQ(Cell(320, 256) & kCellHole, 0u);
        EXPECT_TRUE(SePlayed(6));
        EXPECT_EQ(GetField(kPropItemTimer, player), 30);
        EXPECT_TRUE(Owns(2));
        // The item is not taken on the frame it appears, only from the next one.
        EXPECT_FALSE(Flag(item, kFlagDead));  // shown this frame, taken from the next
        Frame(UpdateFieldItem, item);
        EXPECT_TRUE(Flag(item, kFlagDead)) << byBlast;
    }
    // A digger too far away gets no notice.
    Fresh();
    Player(100, 100);
    const int item = SpawnStageObject(320, 256, 9, kTypeFieldItem);
    SetField(kPropVariant, item, 0x40);
    // A cursor 29 px away is out of notice range: the item stays hidden and item 2 is not given.
    SetPlayerField(0, kPropCursorX, 320 + 29);
    SetPlayerField(0, kPropCursorY, 256);
    SetPlayerField(0, kPropCursorHold, 1);
    OrCellAtPixel(320, 256, kCellHole);
    Frame(UpdateFieldItem, item);
    EXPECT_EQ(GetField(kPropVariant, item), 0);
    EXPECT_FALSE(Owns(2));
}

TEST_F(StageDevicesTest, DropsFadeAndVanishUnlessAttracted) {
    const int item = SpawnStageObject(320, 256, 9, kTypeFieldItem);
    SetField(kPropVariant, item, 18);
    // Drop kind 18 lives 300 frames, showing field 46 at 60 before dying on the 301st. It never
    // blocks its cell.
    for (int f = 0; f < 300; ++f) Frame(UpdateFieldItem, item);
    EXPECT_FALSE(Flag(item, kFlagDead));
    EXPECT_EQ(GetField(46, item), 60);
    Frame(UpdateFieldItem, item);
    EXPECT_TRUE(Flag(item, kFlagDead));
    EXPECT_FALSE(Cell(320, 256) & kCellBlockHigh);  // drops never block

    Fresh();
    // A player at (+119, −5) is close enough for an aged drop to be attracted toward it.
    const int player = Player(320 + 119, 256 - 5);
    const int drop = SpawnStageObject(320, 256, 9, kTypeFieldItem);
    SetField(kPropVariant, drop, 18);
    SetField(kPropAge, drop, 290);
    // At age 290 the drop is attracted on this frame and records player 0 in kPropAttacker.
    Frame(UpdateFieldItem, drop);
    EXPECT_TRUE(Flag(drop, kFlagAttracted));
    EXPECT_EQ(GetField(kPropAttacker, drop), 0);
    // Speed grows by 256 per frame on both axes, toward the player, up to a cap of 2048 reached on
    // frame 8.
    for (int f = 1; f <= 12; ++f) {
        Frame(UpdateFieldItem, drop);
        EXPECT_EQ(GetField(kPropVelX, drop), std::min(256 * f, 2048));
        EXPECT_EQ(GetField(kPropVelY, drop), -std::min(256 * f, 2048));
    }
    EXPECT_FALSE(Flag(drop, kFlagDead));  // past 300, still flying in
    // With var 100 at 0 the attraction is dropped on the next frame.
    SetGameVar(100, 0);
    Frame(UpdateFieldItem, drop);
    EXPECT_FALSE(Flag(drop, kFlagAttracted));
    (void)player;
}

}  // namespace
}  // namespace velmora
