// The fields every object of the pool has (the pool's own, which the walk moves, draws and ages
// by) and those that objects of more than one family share, with the bits of property 25. Each
// family's own fields and bits are in its header: actors (the master object's are the game
// variables, game/core/game_vars.h) in game/play/actor_fields.h, stage objects in
// game/play/stage_object_fields.h, effects and texts in game/play/effect_fields.h, windows in
// game/frontend/window_fields.h. A family may give a shared word a name for what it holds there;
// such a name is defined as the shared one, so every number is written once.
#pragma once

#include <cstdint>

namespace velmora {

// The pool's own.
inline constexpr int kPropKind = 0;  // class in bits 28-30, kind in bits 0-27; 0 = free
inline constexpr int kPropPrev = 1;
inline constexpr int kPropNext = 2;
inline constexpr int kPropAge = 3;
inline constexpr int kPropLayer = 4;
inline constexpr int kPropX = 5;  // whole pixels; 6 y, 7 z
inline constexpr int kPropY = 6;
inline constexpr int kPropZ = 7;
inline constexpr int kPropVelX = 8;  // 8..13 are added each frame to 14..19
inline constexpr int kPropVelY = 9;
inline constexpr int kPropVelZ = 10;
inline constexpr int kPropSpin = 13;   // what the angle (19) turns by each frame
inline constexpr int kPropFineX = 14;  // 1/256 pixel; 15 y, 16 z
inline constexpr int kPropFineY = 15;
inline constexpr int kPropFineZ = 16;
inline constexpr int kPropSpeed = 17;
inline constexpr int kPropDirection = 18;
inline constexpr int kPropAngle = 19;
inline constexpr int kPropDrawWord = 20;  // a DrawKind 1..127 or a sprite word >= 128
inline constexpr int kPropScale = 21;     // 1000 = 100 %
inline constexpr int kPropColor = 23;     // 0xRRGGBBAA
inline constexpr int kPropFlags = 25;
inline constexpr int kPropLifetime = 29;
inline constexpr int kPropVariant = 31;
inline constexpr int kPropSerial = 61;
inline constexpr int kPropParent = 62;
inline constexpr int kPropParentSerial = 63;

// Shared by the families that fight: actors and stage objects.
inline constexpr int kPropAttacker = 30;  // the player a blast counts for; on a stage object the
                                          // last player (or -1) that hurt it
inline constexpr int kPropRadius = 52;    // how far it is hit
inline constexpr int kPropHp = 54;
inline constexpr int kPropMaxHp = 55;
inline constexpr int kPropAttack = 56;       // the damage it deals
inline constexpr int kPropHitFlash = 57;     // frames it shows the last hit
inline constexpr int kPropChildren = 64;     // 64..79: child slots
inline constexpr int kPropChildKinds = 80;   // 80..95: their kind words when attached
inline constexpr int kPropBlastPower = 112;  // a blast's power; on a stage object the last hit's

// Bits of property 25 the pool acts on.
inline constexpr uint32_t kFlagScreenFixed = 0x10000;  // drawn without the camera
inline constexpr uint32_t kFlagAngleFollows = 0x20000;
inline constexpr uint32_t kFlagRunsWhilePaused = 0x4000000;
inline constexpr uint32_t kFlagKeep = 0x8000000;  // not freed by class clearing
inline constexpr uint32_t kFlagNotDrawn = 0x10000000;
inline constexpr uint32_t kFlagAnimated = 0x20000000;
inline constexpr uint32_t kFlagDiesOutside = 0x40000000;
inline constexpr uint32_t kFlagDead = 0x80000000;

// Bits of property 25 that more than one family uses.
inline constexpr uint32_t kFlagGuard = 0x100;              // damage is refused
inline constexpr uint32_t kFlagSurvivesClearing = 0x2000;  // outlives the clearing of an area
inline constexpr uint32_t kFlagDepthFromZ = 0x8000;        // z is the depth key, not a height
inline constexpr uint32_t kFlagHasParent = 0x80000;
inline constexpr uint32_t kFlagTargetable = 0x800000;      // what searches for targets find
inline constexpr uint32_t kFlagNoDeathAtZero = 0x2000000;  // kept when its hit points run out

}  // namespace velmora
