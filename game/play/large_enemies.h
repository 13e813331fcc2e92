// The large enemies: the UFO leaf (type 10), the big one leaf (type 12) and the boss (type 14)
// with its hands and satellites. Each routine runs once a frame for its object from the class-3
// dispatch; f26 is the state and f27 the frames spent in it.
#pragma once

#include <cstdint>

#include "game/play/stage_object_fields.h"

namespace velmora {

// The UFO leaf's states.
enum UfoState : int32_t {
    kUfoCruise = 0,  // at cruising height, looking for a player below it to beam up
    kUfoBeam = 1,
    kUfoDrop = 2,          // lets always-alert leaves fall
    kUfoInHole = 3,        // caught by the hole its beam found
    kUfoRoam = 4,          // cruising again, without beaming
    kUfoRise = 5,          // released by a big one leaf, it climbs to cruising height
    kUfoLastStanding = 6,  // the last target of an area guard: it lands and wakes the generators
    kUfoFade = 98,         // a released UFO destroyed: it rises and fades away
    kUfoCrash = 99,
};

// The boss's states. The first form drifts, stamps and waits (3..6, chosen at random), draws
// itself in and brings out its hands, then attacks from its hub (8); from 18 the second form
// fights from its own hub (19). Paired states (9 and 10, 11 and 12, 20 and 21, 22 and 23) are one
// attack, left and right or mirrored.
enum BossState : int32_t {
    kBossDescend = 0,
    kBossRise = 1,
    kBossAwaken = 2,
    kBossDrift = 3,  // after the player it follows, with leaves falling round it
    kBossStamp = 4,
    kBossDriftShooting = 5,  // the same, launching homing projectiles
    kBossPause = 6,
    kBossRetract = 7,
    kBossHub = 8,
    kBossSlamLeft = 9,
    kBossSlamRight = 10,
    kBossDoubleSlamLeft = 11,
    kBossDoubleSlamRight = 12,
    kBossFrozen = 14,  // while a player has lost a life
    kBossSweep = 15,
    kBossRows = 16,
    kBossVolley = 17,
    kBossPhaseChange = 18,
    kBossSecondHub = 19,
    kBossSwing = 20,
    kBossSwingMirrored = 21,
    kBossBombs = 22,
    kBossBombsMirrored = 23,
    kBossTargets = 24,
    kBossDefeated = 99,  // the class routine ends it
};

// The boss's kind word (stage type 14).
inline constexpr int32_t kBossKindWord = 0x3000000e;

void UpdateUfoLeaf(int slot);
void UpdateBigOneLeaf(int slot);
void UpdateBoss(int slot);
// Fills the stage-type rows 10, 12 and 14 of the object routine table.
void InstallLargeEnemyRoutines();

// The boss's arm geometry, shared by its routine (where the hands hang) and its picture.
inline constexpr int32_t kBossUpperArm = 120;
inline constexpr int32_t kBossForearm = 220;
// Where the body is drawn: y + z + lift (z is negative above the ground line).
int32_t BossBodyY(int slot);
// Shoulder, elbow and hand of arm i (0 left, 1 right) in world pixels.
void GetBossArm(int slot, int i, int32_t* sx, int32_t* sy, int32_t* ex, int32_t* ey, int32_t* hx,
                int32_t* hy);
// The stamp's landing: four rings of blasts round the point, ring r at radius 96 + 32r with
// kStampRingCounts[r] blasts a pass. Its routine sets them off; its picture marks them.
inline constexpr int kStampRings = 4;
inline constexpr int kStampRingCounts[kStampRings] = {6, 7, 8, 9};
inline constexpr int32_t StampRingRadius(int r) {
    return 96 + 32 * r;
}
// The frames the stamp rises before it comes down.
inline constexpr int32_t kStampRiseFrames = 85;
// The four orbits of sparks around the boss's second form: radius, turn a frame, bob period.
struct BossOrbit {
    int32_t radius, speed, bobFrames;
};
inline constexpr int kBossOrbitBehind = 8;
inline constexpr int kBossOrbitFront = 10;
inline constexpr BossOrbit kBossOrbits[4] = {
    {160, 1800, 32}, {144, -2400, 24}, {160, 1200, 48}, {192, -1200, 48}};

}  // namespace velmora
