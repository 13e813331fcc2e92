// New objects initialised, linked and spawned by kind, parent and child links checked by serial
// and kind, searches along the list, velocity and retiring.
#include "game/play/object_utils.h"

#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/tween.h"
#include "game/play/draw.h"
#include "game/play/effect_fields.h"
#include "game/play/large_enemies.h"

namespace velmora {
namespace {

// The step cap shared by every list walk in this file, so a search never runs unbounded.
constexpr int kSearchSteps = 2001;
constexpr int32_t kTweenAlpha = 18;
constexpr int32_t kTweenEnd = 29;

// Makes `slot` current for the duration of a spawn and puts the old one back.
class CurrentObjectScope {
public:
    // Saves the current object before switching, so nested spawns restore in reverse order.
    explicit CurrentObjectScope(int slot) : saved_(GetCurrentObject()) { SetCurrentObject(slot); }
    ~CurrentObjectScope() { SetCurrentObject(saved_); }
    // Copying is deleted so that exactly one destructor restores each saved slot.
    CurrentObjectScope(const CurrentObjectScope&) = delete;
    CurrentObjectScope& operator=(const CurrentObjectScope&) = delete;

private:
    int saved_;
};

void InitCurrent(int32_t kind, int32_t layer, int32_t draw) {
    // A sprite word with bit 28 is a class-5 object of its own kind; it is still linked by the
    // class the caller asked for.
    SetCurrentField(kPropKind, (draw & 0x10000000) ? 0x50000003 : kind);
    // Fine coordinates are pixels times 256, so x 100 gives 25600. X and Y must therefore already
    // be set.
    SetCurrentField(kPropFineX, GetCurrentField(kPropX) * 256);
    SetCurrentField(kPropFineY, GetCurrentField(kPropY) * 256);
    SetCurrentField(kPropLayer, layer);
    // The top four bits of the draw word are stripped. Color -1 and scale 1000 are the defaults
    // every new object starts with.
    SetCurrentField(kPropDrawWord, draw & 0x0fffffff);
    SetCurrentField(kPropColor, -1);
    SetCurrentField(kPropScale, 1000);
}

bool LiveSlot(int slot) {
    // Any slot outside kFirstObjectSlot..kLastObjectSlot, such as 0 or -1 from a failed lookup,
    // counts as no object.
    return slot >= kFirstObjectSlot && slot <= kLastObjectSlot;
}

// Squares are taken in 64 bits so large offsets cannot overflow. The test is strict: radius 10, r
// 6 and dx 16, dy 0 give 256 < 256, so there is no hit.
bool InReach(int slot, int32_t x, int32_t y, int32_t oy, int32_t r) {
    const int64_t dx = static_cast<int64_t>(GetField(kPropX, slot)) - x;
    const int64_t dy = static_cast<int64_t>(oy) - y;
    const int64_t reach = static_cast<int64_t>(GetField(kPropRadius, slot)) + r;
    return dx * dx + dy * dy < reach * reach;
}

// Walks the list from the slot after `from` up to `until`, at most 2001 steps.
template <typename Visit>
void Walk(int from, int until, Visit visit) {
    // Neither `from` nor `until` is visited. The walk stops at `until`, at the tail, or after 2001
    // visits.
    int slot = GetField(kPropNext, from);
    for (int step = 0; step < kSearchSteps && slot != until && slot != kListTail; ++step) {
        visit(slot);
        slot = GetField(kPropNext, slot);
    }
}

bool IsMarker(int slot) {
    return GetField(kPropKind, slot) == kListNodeKind;
}

}  // namespace

void InitCurrentObject(int32_t kind, int32_t layer, int32_t draw) {
    InitCurrent(kind, layer, draw);
    // The class is bits 28 to 30 of the kind. Kind 0x60000000 gives class 6 and is inserted before
    // marker kFirstClassMarker + 6, at the end of class 6's run between markers 5 and 6.
    InsertCurrentBeforeMarker(kFirstClassMarker + ((kind >> 28) & 7));
}

void InitCurrentObjectBefore(int32_t kind, int32_t layer, int32_t draw, int before) {
    InitCurrent(kind, layer, draw);
    // Links at an explicit place instead of at the end of the class.
    InsertObjectBefore(before, GetCurrentObject());
}

void SetObjectHp(int slot, int32_t hp) {
    // Both fields get the same value, so the object starts at full health.
    SetField(kPropHp, slot, hp);
    SetField(kPropMaxHp, slot, hp);
}

int SpawnObject(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t kind) {
    const int slot = AllocSlot();
    if (slot < 0) return -1;
    CurrentObjectScope scope(slot);
    // X and Y are set before InitCurrentObject because InitCurrent derives the fine coordinates
    // from them.
    SetCurrentField(kPropX, x);
    SetCurrentField(kPropY, y);
    InitCurrentObject(kind, layer, draw);
    return slot;
}

int SpawnSprite(int32_t x, int32_t y, int32_t layer, int32_t sprite) {
    const int slot = SpawnObject(x, y, layer, sprite, 0x60000000);
    // Rewrites the full sprite word, keeping the top bits InitCurrent stripped from the draw word.
    if (slot >= 0) SetField(kPropDrawWord, slot, sprite);
    return slot;
}

int SpawnMovingObject(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t angle,
                      int32_t speed, int32_t kind) {
    const int slot = SpawnObject(x, y, layer, draw, kind);
    if (slot >= 0) SetVelocityByAngle(slot, angle, speed, 1);
    return slot;
}

int SpawnMovingSprite(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t angle,
                      int32_t speed) {
    return SpawnMovingObject(x, y, layer, draw, angle, speed, 0x60000000);
}

int SpawnRectObject(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t layer, int32_t color) {
    const int slot = SpawnSprite(x1, y1, layer, kDrawKindRect);
    if (slot < 0) return -1;
    // Linking already happened under class 6, so overwriting the kind afterwards does not move the
    // rectangle. x2 and y2 are the opposite corner, not a size.
    SetField(kPropKind, slot, 0x50000001);
    SetField(kPropCornerX, slot, x2);
    SetField(kPropCornerY, slot, y2);
    SetField(kPropColor, slot, color);
    return slot;
}

int AttachChild(int child, int parent, int i) {
    // Returns -1 for bad slots, a bad index or a negative kind. Any earlier link in slot i is
    // simply overwritten.
    if (!LiveSlot(child) || !LiveSlot(parent) || i < 0 || i >= kChildLinks) return -1;
    if (GetField(kPropKind, child) < 0) return -1;
    SetField(kPropChildren + i, parent, child);
    SetField(kPropChildKinds + i, parent, GetField(kPropKind, child));
    SetField(kPropParent, child, parent);
    SetField(kPropParentSerial, child, GetField(kPropSerial, parent));
    SetFieldBits(kPropFlags, child, kFlagHasParent);
    return i;
}

int GetChild(int parent, int i) {
    if (!LiveSlot(parent) || i < 0 || i >= kChildLinks) return 0;
    // Answers 0 for a stale link: a child out of range, a child naming another parent, or a child
    // whose kind changed since attach, as RetireObject changes most kinds.
    const int child = GetField(kPropChildren + i, parent);
    if (!LiveSlot(child)) return 0;
    if (GetField(kPropParent, child) != parent) return 0;
    if (GetField(kPropChildKinds + i, parent) != GetField(kPropKind, child)) return 0;
    return child;
}

int GetParent(int child) {
    if (!LiveSlot(child)) return 0;
    const int parent = GetField(kPropParent, child);
    if (!LiveSlot(parent)) return 0;
    // A freed and reused parent slot gets a new serial, so the old link reads as 0.
    return GetField(kPropParentSerial, child) == GetField(kPropSerial, parent) ? parent : 0;
}

void DetachChild(int parent, int i) {
    // A stale link stays stored, since GetChild already reads it as empty.
    const int child = GetChild(parent, i);
    if (child < 1) return;
    SetField(kPropChildren + i, parent, 0);
    SetField(kPropChildKinds + i, parent, 0);
    SetField(kPropParent, child, 0);
    SetField(kPropParentSerial, child, 0);
}

void DetachFromParent(int child) {
    if (GetParent(child) < 1) return;
    SetField(kPropParent, child, 0);
    SetField(kPropParentSerial, child, 0);
}

void KillChildren(int parent) {
    for (int i = 0; i < kChildLinks; ++i) {
        const int child = GetChild(parent, i);
        // Only flags the children as dead; their removal is left to whatever acts on kFlagDead.
        if (child > 0) SetFieldBits(kPropFlags, child, kFlagDead);
    }
}

int32_t TargetPointY(int slot) {
    // The boss counts its height upward as negative and hangs down by its lift: what hits it
    // must find the body where it is drawn, not the air beside it.
    if (GetField(kPropKind, slot) == kBossKindWord) return BossBodyY(slot);
    // For y 200 and z -30, the target point is 230.
    return GetField(kPropY, slot) - GetField(kPropZ, slot);
}

int FindObjectInClass(int32_t x, int32_t y, int32_t r, uint32_t mask, int objectClass) {
    if (objectClass < 0 || objectClass >= kClassCount) return -1;
    // Class 0 runs from the head and class c from marker c - 1, both up to marker c. A class out
    // of range answers -1.
    const int from = objectClass == 0 ? kListHead : kFirstClassMarker + objectClass - 1;
    int found = -1;
    Walk(from, kFirstClassMarker + objectClass, [&](int slot) {
        if (!(static_cast<uint32_t>(GetField(kPropFlags, slot)) & mask)) return;
        // Every match overwrites `found`, so the last match in list order wins.
        if (InReach(slot, x, y, TargetPointY(slot), r)) found = slot;
    });
    return found;
}

int FindObjectNear(int32_t x, int32_t y, int32_t r, uint32_t mask) {
    int found = -1;
    Walk(kListHead, kListTail, [&](int slot) {
        if (IsMarker(slot) || !(static_cast<uint32_t>(GetField(kPropFlags, slot)) & mask)) return;
        // Unlike FindObjectInClass, this spans the whole list and tests against plain y, not
        // TargetPointY.
        if (InReach(slot, x, y, GetField(kPropY, slot), r)) found = slot;
    });
    return found;
}

int FindNearestTarget(int32_t x, int32_t y) {
    int found = -1;
    int64_t best = 0;
    // Only class 2 objects carrying flag 0x800000 count. On equal distances the earlier object is
    // kept, and -1 means none.
    Walk(kFirstClassMarker + 2, kFirstClassMarker + 3, [&](int slot) {
        if (!(static_cast<uint32_t>(GetField(kPropFlags, slot)) & 0x800000u)) return;
        const int64_t dx = static_cast<int64_t>(GetField(kPropX, slot)) - x;
        const int64_t dy = static_cast<int64_t>(GetField(kPropY, slot)) - y;
        const int64_t d = dx * dx + dy * dy;
        if (found < 0 || d < best) found = slot, best = d;
    });
    return found;
}

int CountObjectsWithFlags(uint32_t mask) {
    int count = 0;
    Walk(kListHead, kListTail, [&](int slot) {
        if (!IsMarker(slot) && (static_cast<uint32_t>(GetField(kPropFlags, slot)) & mask)) ++count;
    });
    return count;
}

int32_t AngleBetweenObjects(int a, int b) {
    return VectorAngle(GetField(kPropX, a), GetField(kPropY, a), GetField(kPropX, b),
                       GetField(kPropY, b));
}

int32_t DistanceSqBetweenObjects(int a, int b) {
    return DistanceSq(GetField(kPropX, a), GetField(kPropY, a), GetField(kPropX, b),
                      GetField(kPropY, b));
}

void SetVelocityByAngle(int slot, int32_t angle, int32_t speed, int setFacing) {
    if (slot < 0) return;
    int32_t vx = 0, vy = 0;
    // Direction and speed are stored beside the components, and facing is set too when setFacing
    // is nonzero.
    PolarOffset(&vx, &vy, angle, speed);
    SetField(kPropVelX, slot, vx);
    SetField(kPropVelY, slot, vy);
    SetField(kPropDirection, slot, angle);
    SetField(kPropSpeed, slot, speed);
    if (setFacing) SetField(kPropAngle, slot, angle);
}

void RetireObject(int slot) {
    const int32_t kind = GetField(kPropKind, slot);
    // Kinds 0x50000001 to 0x50000003 keep their word. Others become 0x60000000, so GetChild stops
    // answering for them at once.
    if (kind < 0x50000001 || kind > 0x50000003) SetField(kPropKind, slot, 0x60000000);
    // Old tweens are freed first so that no earlier end or fade competes with the 16-frame fade
    // and end set here.
    FreeObjectTweens(slot);
    AddTweenValue(slot, kTweenAlpha, 0, 16, -16);
    AddTweenAt(slot, kTweenEnd, 16);
}

}  // namespace velmora
