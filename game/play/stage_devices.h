// The stage's devices: breeders (generator and candle), the event objects that rule an area,
// gates and switches, field items, breakable walls, stamping stones and projectiles. Each routine
// takes the object's slot and runs once a frame from the stage-object dispatch.
#pragma once

#include <cstdint>

namespace velmora {

// Stage-object types the devices are.
inline constexpr int kTypeGenerator = 1;
inline constexpr int kTypeEventControl = 3;
inline constexpr int kTypeGate = 4;
inline constexpr int kTypeCandle = 5;
inline constexpr int kTypeFieldItem = 7;
inline constexpr int kTypeWalker = 8;
inline constexpr int kTypeBreakWall = 9;
inline constexpr int kTypeKabocha = 11;
inline constexpr int kTypeKanameStone = 13;
inline constexpr int kTypeProjectile = 15;

// Events of an event control (variant & 7).
inline constexpr int kEventAreaGuard = 1;
inline constexpr int kEventSwitchOnDefeat = 2;
inline constexpr int kEventSwitchCycle = 4;
inline constexpr int kEventHoleMarker = 5;

void UpdateGenerator(int slot);
void UpdateCandle(int slot);
void UpdateEventControl(int slot);
void UpdateGate(int slot);
void UpdateFieldItem(int slot);
void UpdateBreakWall(int slot);
void UpdateKanameStone(int slot);
void UpdateProjectile(int slot);

// Fills the stage-object rows of the devices above in the pool's routine table.
void InstallStageDeviceRoutines();

}  // namespace velmora
