// The fields of the stage objects (class 3, and the projectiles of class 4): what each type keeps
// in its words beyond those of game/core/object_fields.h. Types read many words their own way;
// each word is written once, and a type's own name for it is defined as the word's first name,
// so the names at one number are the meanings that number has.
#pragma once

#include <cstdint>

#include "game/core/object_fields.h"

namespace velmora {

// Word 26: the large enemies' state (UfoState, BossState); the editor index an event control
// was made for.
inline constexpr int kPropEnemyState = 26;
inline constexpr int kPropEditorIndex = kPropEnemyState;
inline constexpr int kPropEnemyStateTime = 27;  // frames in the state
// Word 28: a countdown each type runs its own way: a walker's walk or its hold in a hole, a
// breeder's next child, the big one leaf's walk, the boss's target marks.
inline constexpr int kPropTimer = 28;
// Word 30, the attacker's: the player a large enemy follows, a homing projectile homes on and
// a drop flies to.
inline constexpr int kPropTarget = kPropAttacker;
// Word 31, the variant: a field item's kind.
inline constexpr int kPropItemKind = kPropVariant;

// Words 32..39: the eight words of the object's row in the stage-type table, which each type
// reads its own way (word 39 is the number of drops at death), or sets afresh.
inline constexpr int kPropTypeWords = 32;
inline constexpr int kPropDropCount = kPropTypeWords + 7;
// Word 32: a walker's sight range; a breeder's interval; the age from which a projectile homes;
// the boss's next state (0 for none); the turn a frame of a boss satellite's spiral.
inline constexpr int kPropSightRange = kPropTypeWords;
inline constexpr int kPropBreedInterval = kPropTypeWords;
inline constexpr int kPropHomingAge = kPropTypeWords;
inline constexpr int kPropQueuedState = kPropTypeWords;
inline constexpr int kPropSatelliteSpin = kPropTypeWords;
// Word 33: a walker's alert delay; the x of the point a boss satellite spirals out from.
inline constexpr int kPropAlertDelay = 33;
inline constexpr int kPropOriginX = kPropAlertDelay;
inline constexpr int kPropOriginY = 34;  // a boss satellite's
// The boss's own words.
inline constexpr int kPropSpeedUp = 36;     // its attacks quicken with the level
inline constexpr int kPropAimX = 37;        // the x it aims at; for its rows, two rows (a * 16 + b)
inline constexpr int kPropArm = 38;         // 38..41: the two joints of each arm
inline constexpr int kPropExpression = 42;  // frames its face shows
inline constexpr int kPropPose = 43;
inline constexpr int kPropSway = 44;
// Word 45: a walker's cool-down before its next seed; the boss's lift; the UFOs a big one leaf
// has let go.
inline constexpr int kPropSeedCooldown = 45;
inline constexpr int kPropLift = kPropSeedCooldown;
inline constexpr int kPropUfosReleased = kPropSeedCooldown;
// Word 46: a walker's alert count; a drop's frames towards vanishing.
inline constexpr int kPropAlert = 46;
inline constexpr int kPropFade = kPropAlert;
// Word 47: what a falling thing (walker, drop, big one leaf) drops by each frame; the frames a
// candle's flame has burned; the length of a UFO's beam; the y at which a thrown bomb lands; the
// age at which a hole marker goes.
inline constexpr int kPropFallSpeed = 47;
inline constexpr int kPropFlame = kPropFallSpeed;
inline constexpr int kPropBeam = kPropFallSpeed;
inline constexpr int kPropLandingY = kPropFallSpeed;
inline constexpr int kPropMarkerLife = kPropFallSpeed;
inline constexpr int kPropBlink =
    58;  // a walker's frames blinking back after a blast (it sees nothing)
inline constexpr int kPropLiveChildren = 120;  // a breeder's children alive, or a walker's eggs
inline constexpr int kPropViewCone = 121;      // a walker's: half the width of its view

// Bits of property 25 beside the shared ones.
// Counted by an area guard (its hit points raised); a leaf person shows a warning, and a UFO
// with it comes down when it is the guard's last target.
inline constexpr uint32_t kFlagMemberCounted = 0x80;
inline constexpr uint32_t kFlagFillsHoles = 0x200;  // a fat leaf fills a hole instead of falling in
// A member of the area's guard; the same bit marks what a thrown companion hurts.
inline constexpr uint32_t kFlagAreaMember = 0x400;
inline constexpr uint32_t kFlagHitByThrow = kFlagAreaMember;
// Bit 11: a walker held in a hole, a UFO over the hole its beam found; on an event control
// done, on a gate open.
inline constexpr uint32_t kFlagCaught = 0x800;
inline constexpr uint32_t kFlagDone = kFlagCaught;
// Bit 12: left out by a switch on defeat; the same bit lets blasts reach an object that is not
// targetable (the field items).
inline constexpr uint32_t kFlagNotCounted = 0x1000;
inline constexpr uint32_t kFlagHitByBlasts = kFlagNotCounted;
// Bit 14: a drop flying to a player; a projectile homing on one.
inline constexpr uint32_t kFlagAttracted = 0x4000;
inline constexpr uint32_t kFlagHoming = kFlagAttracted;

}  // namespace velmora
