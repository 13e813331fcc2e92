// The object pool: every thing that lives in a scene is a row of 128 signed 32-bit properties
// in one fixed pool of 2000 slots, linked into one list ordered by class, and moved, run, drawn
// and aged by one walk a frame.
//
// Properties are reached only through the accessors below: the store keeps properties 4 and up
// masked, so a raw read of it means nothing. The accessors ignore a slot outside 0..1999 (a
// failed spawn's -1) and a property outside 0..127: getters give 0, setters store nothing.
#pragma once

#include <cstdint>

#include "game/core/object_fields.h"

namespace velmora {

inline constexpr int kPoolSlots = 2000;
inline constexpr int kPoolProperties = 128;

// Slots with a role.
inline constexpr int kNoObject = 0;  // never allocated
inline constexpr int kListHead = 1;
inline constexpr int kListTail = 2;
inline constexpr int kFirstClassMarker = 3;  // marker of class c is slot c + 3
inline constexpr int kFirstObjectSlot = 11;  // allocatable objects 11..1997
inline constexpr int kLastObjectSlot = 1997;
// Never allocated: holds the game variables while no master object exists.
inline constexpr int kScratchSlot = 1999;
inline constexpr int kClassCount = 8;
inline constexpr int32_t kListNodeKind = 0x70000000;  // property 0 of head, tail and markers

inline constexpr uint32_t kSerialMask = 0x3fffffff;

// Property accessors: property number first, then the slot. Set and add return the value
// stored.
int32_t GetField(int n, int slot);
int32_t SetField(int n, int slot, int32_t v);
int32_t ClearField(int n, int slot);
int32_t AddField(int n, int slot, int32_t d);
int32_t IncField(int n, int slot);
int32_t DecField(int n, int slot);  // -1 only when the value is 1 or more
int32_t SetFieldBits(int n, int slot, uint32_t bits);
int32_t ClearFieldBits(int n, int slot, uint32_t bits);

// The same on the current object (the one whose routine the walk or a tween is running).
int GetCurrentObject();
void SetCurrentObject(int slot);
int32_t GetCurrentField(int n);
int32_t SetCurrentField(int n, int32_t v);
int32_t ClearCurrentField(int n);
int32_t AddCurrentField(int n, int32_t d);
int32_t IncCurrentField(int n);
int32_t DecCurrentField(int n);
int32_t SetCurrentFieldBits(int n, uint32_t bits);
int32_t ClearCurrentFieldBits(int n, uint32_t bits);

// Positions: the setters also write the 1/256-pixel copies (14, 15, 16).
void GetPosition(int32_t* x, int32_t* y, int slot);
void GetCurrentPosition(int32_t* x, int32_t* y);
void GetPosition3(int32_t* x, int32_t* y, int32_t* z, int slot);
void GetCurrentPosition3(int32_t* x, int32_t* y, int32_t* z);
void GetPositionAndVelocity(int32_t* x, int32_t* y, int32_t* vx, int32_t* vy, int slot);
void GetCurrentPositionAndVelocity(int32_t* x, int32_t* y, int32_t* vx, int32_t* vy);
void SetPosition(int32_t x, int32_t y, int slot);
void SetCurrentPosition(int32_t x, int32_t y);
void SetPosition3(int32_t x, int32_t y, int32_t z, int slot);
void SetCurrentPosition3(int32_t x, int32_t y, int32_t z);
void SetPositionAndVelocity(int32_t x, int32_t y, int32_t vx, int32_t vy, int slot);
void SetCurrentPositionAndVelocity(int32_t x, int32_t y, int32_t vx, int32_t vy);

// Allocation and the list. AllocSlot gives a free slot with its serial set, or -1 when every
// allocatable slot is taken; the caller writes a non-zero kind word at once and links it.
int AllocSlot();
void InsertObjectBefore(int before, int slot);
void InsertCurrentBeforeMarker(int marker);
// Unlinks a live slot and clears all its properties.
void ReleaseSlot(int slot);
// Removes the slot's tweens, then releases it.
void FreeObject(int slot);
int GetLiveObjectCount();

void ResetObjectLists();
// Empties the whole pool, rebuilds the lists, restarts serials at 1 and points the game
// variables back at the scratch row.
void ResetAllObjects();
// Frees the objects of class c (0..7) that lack the keep flag.
void FreeClassObjects(int c);
void FreeAllClassObjects();
// Frees classes 2..6, resets all tweens and switches pause and slow motion off.
void FreePlayObjects();
// Releases every allocatable object whose kind word shares no bit with bits.
void ReleaseObjectsWithoutBits(uint32_t bits);
int CountObjectsOfKind(int32_t kind);

// Testing and replays need to pick where serial numbering goes on.
void SetNextSerial(uint32_t serial);

// Pause and slow motion.
void SetPaused(bool paused);
bool IsPaused();
void SetSlowMotion(bool slow);
bool IsSlowFrame();

// Routine tables. A class routine runs once a frame for each object of its class (1..7); an
// object routine row serves drawing by draw kind (0..127), stage-object types (128 + type),
// window kinds (224 + kind) and actor types (256 + type). Gameplay fills the rows it has; an
// empty row runs nothing.
using ObjectRoutine = void (*)(int slot);
inline constexpr int kObjectRoutineCount = 272;
inline constexpr int kStageObjectRoutines = 128;
inline constexpr int kWindowRoutines = 224;
inline constexpr int kActorRoutines = 256;
extern ObjectRoutine ClassRoutineTable[kClassCount];
extern ObjectRoutine ObjectRoutineTable[kObjectRoutineCount];
// Runs row `row` for slot; an empty row or one outside the table does nothing.
void RunObjectRoutine(int row, int slot);

// What the walk asks of the layers above the game core in the middle of its steps: drawing an
// object by its draw kind (play) and closing a dead window (the front end). A null hook does
// nothing: the object is not drawn, the window is freed unclosed.
struct ObjectWalkHooks {
    void (*drawObject)(int32_t drawWord) = nullptr;  // draws the current object
    void (*closeWindow)(int slot) = nullptr;
};
void SetObjectWalkHooks(const ObjectWalkHooks& hooks);

// The walk, once a frame: the camera and the active area from the screen's extent, the music
// ducked while its effect plays, then class by class, oldest first, each object moves (its
// sprite animated), runs its class routine, queues its draw and ages; dead objects (and those
// that die outside the view) are freed after their last draw. An object made during the walk
// runs this frame when it is linked beyond the node the walk goes to next (a later class always
// is), else from the next frame. The play loop runs the game flow after it
// (game/spine/main_loop.h).
void UpdateObjects();

// The camera: world to screen, with the screen shake of game variable 124.
void SetCameraOrigin(int32_t x, int32_t y);
void WorldToScreen(int32_t* x, int32_t* y);
void WorldToScreen3(int32_t* x, int32_t* y, int32_t* z);

}  // namespace velmora
