// The actors that players leave behind them (shots, blasts, bursts, companions) and the
// dispatch of every class-2 object to the routine of its actor type.
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/sound_cue.h"
#include "game/core/tween.h"
#include "game/play/actor_fields.h"
#include "game/play/combat.h"
#include "game/play/draw.h"
#include "game/play/game_flow.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_object_fields.h"

namespace velmora {

namespace {

// Draw words handed to the spark spawners. The first serves both the spark of a shot's hit and the
// clouds of delayed bursts and thrown companions.
constexpr int32_t kSparkSprite = 0x2000380;
constexpr int32_t kBurstSprite = 0x2000501;
constexpr int32_t kRingSparkSprite = 0x2000388;

// Only sets the dead flag. Each caller in this file returns straight after it, so nothing more is
// written to the slot in that frame.
void Die(int slot) {
    SetFieldBits(kPropFlags, slot, kFlagDead);
}

// Slot 0 counts as no object, kind 0 as a free slot, and a flagged object as gone. SpawnCompanion
// uses this to find where a player's chain ends.
bool IsLive(int slot) {
    return slot > 0 && GetField(kPropKind, slot) != 0 &&
           !(static_cast<uint32_t>(GetField(kPropFlags, slot)) & kFlagDead);
}

// The sprite lands at a random angle, r plus Random(r) away. It animates and ends itself after 16
// frames. If the pool is full, nothing is shown.
void Sparkle(int32_t x, int32_t y, int32_t r) {
    int32_t sx = x, sy = y;
    AddPolarOffset(&sx, &sy, Random(kAngleTurn), r + Random(r));
    const int s = SpawnSprite(sx, sy, 20, 0x20004a4);
    if (s < 0) return;
    SetFieldBits(kPropFlags, s, kFlagAnimated);
    AddTweenAt(s, kTweenEndObject, 16);
}

}  // namespace

// The shot starts 16 px ahead along its angle, with radius 16 and attack 80. Its lifetime is
// compared with its age in frames, and the owner p is the attacker credited for its damage.
// Answers -1 when the pool is full.
int SpawnPlayerShot(int32_t x, int32_t y, int32_t angle, int32_t lifetime, int p, int32_t kind) {
    AddPolarOffset(&x, &y, angle, 16);
    const int slot = SpawnObject(x, y, 8, kDrawKindPlayerShot, 0x2000000c);
    if (slot < 0) return -1;
    SetField(kPropRadius, slot, 16);
    SetField(kPropAttack, slot, 80);
    SetField(kPropShotKind, slot, kind);
    SetField(kPropShotLife, slot, lifetime);
    SetField(kPropOwner, slot, p);
    SetVelocityByAngle(slot, angle, 3072, 0);
    SetField(kPropAngle, slot, angle);
    return slot;
}

void UpdatePlayerShot(int slot) {
    int32_t x, y;
    GetPosition(&x, &y, slot);
    // The age check comes first, so a lifetime of 0 ends the shot on its first update without a
    // hit test.
    if (GetField(kPropAge, slot) >= GetField(kPropShotLife, slot)) {
        Die(slot);
        return;
    }
    // A cell that blocks shots stops it before any target search.
    bool stop = (GetCellAtPixel(x, y) & kCellBlockShot) != 0;
    if (!stop) {
        // Only the first targetable class-3 object within the shot's radius is hurt in a frame.
        // Power 0 sends DamageObject down its plain-hit path.
        const int t = FindObjectInClass(x, y, GetField(kPropRadius, slot), kFlagTargetable, 3);
        if (t > 0) {
            SpawnSpark(x, y, 20, kSparkSprite, Random(kAngleTurn), 256, 1000);
            DamageObject(t, GetField(kPropOwner, slot), GetField(kPropAttack, slot), 0);
            // A piercing shot goes on and can hit again on later frames. Every other kind stops at
            // its first hit.
            stop = GetField(kPropShotKind, slot) != kShotPiercing;
        }
    }
    if (stop) {
        // The closing burst spins at a random rate of -3000 to 2999 and shrinks through its scale
        // tween.
        const int s = SpawnSpark(x, y, 20, kBurstSprite, Random(kAngleTurn), 256, 1000);
        if (s >= 0) {
            SetField(kPropSpin, s, Random(6000) - 3000);
            AddTweenValue(s, kTweenAddScale, 0, 15, -50);
        }
        Die(slot);
    }
}

void UpdateBlast(int slot) {
    // A delayed blast stays hidden until its tween clears the flag, and until then it does
    // nothing.
    if (static_cast<uint32_t>(GetField(kPropFlags, slot)) & kFlagNotDrawn) return;
    // The frame count only grows in the powerless branch, so the 16-frame limit (frames 0 to 15)
    // binds enemy blasts only. Powered blasts hurt every frame until they end.
    if (GetField(kPropBlastFrames, slot) > 15) return;
    int32_t x, y;
    GetPosition(&x, &y, slot);
    const int32_t power = GetField(kPropBlastPower, slot);
    const int32_t attack = GetField(kPropAttack, slot);
    if (power >= 1) {
        const int attacker = GetField(kPropAttacker, slot);
        // A powered blast hits at most one targetable object and one object hit by blasts within
        // 16 px each frame.
        const int t = FindObjectInClass(x, y, 16, kFlagTargetable, 3);
        if (t > 0) DamageObject(t, attacker, attack, power);
        const int u = FindObjectInClass(x, y, 16, kFlagHitByBlasts, 3);
        if (u > 0) DamageObject(u, attacker, attack, power);
    } else if (attack > 0) {
        IncField(kPropBlastFrames, slot);
        for (int p = 0; p < kPlayerCount; ++p) {
            // 256 is a squared distance, so players within 16 px take the level plus the blast's
            // attack.
            if (IsPlayerVulnerable(p) && DistanceSqToPlayer(p, x, y) < 256)
                DamagePlayer(p, GetGameVar(kGameVarLevel) + attack);
        }
    }
}

void UpdateDelayedBurst(int slot) {
    // The burst waits until its age reaches the burst age, then goes off once: a spark cloud, a
    // sound, a screen shake of 20, and the burst dies.
    if (GetField(kPropAge, slot) < GetField(kPropBurstAge, slot)) return;
    int32_t x, y;
    GetPosition(&x, &y, slot);
    SpawnSparkCloud(x, y, 20, kSparkSprite, GetField(kPropBurstSparks, slot), 800);
    PlaySe(11);
    SetGameVar(kGameVarShake, 20);
    Die(slot);
}

int SpawnCompanion(int32_t x, int32_t y, int p) {
    const int slot = SpawnObject(x, y, 9, kDrawKindCharacter3, 0x2000000d);
    // A negative p leaves the companion unattached and ownerless.
    if (slot < 0 || p < 0) return slot;
    // Its owner, which the companions behind it read through it.
    SetField(kPropOwner, slot, p & 3);
    // Follows child link 1 from the player's slot to the last live companion, taking at most
    // kPoolSlots steps. The new one is linked behind it, so the chain runs player, first, second
    // and onward.
    int last = GetPlayerSlot(p);
    for (int step = 0; step < kPoolSlots; ++step) {
        const int next = GetChild(last, 1);
        if (!IsLive(next)) break;
        last = next;
    }
    AttachChild(slot, last, 1);
    return slot;
}

// Three states. A thrown companion with no parent rises and strikes. A companion with a parent
// follows it. One that has lost its parent without being thrown blows up.
void UpdateCompanion(int slot) {
    int32_t x, y, z;
    GetPosition3(&x, &y, &z, slot);
    const int parent = GetParent(slot);

    if (GetField(kPropParent, slot) < 1 && GetField(kPropThrown, slot) >= 1) {
        AddField(kPropAngle, slot, 3);
        // It rises 16 per frame, so it dies after 30 frames once z passes 480.
        z += 16;
        SetPosition3(x, y, z, slot);
        if (z > 480) {
            Die(slot);
            return;
        }
        // The hit test uses y - z, the raised position on screen. Only targets flagged as hit by
        // throws take the 12000 damage.
        const int t = FindObjectInClass(x, y - z, 32, kFlagTargetable, 3);
        if (t > 0 && (static_cast<uint32_t>(GetField(kPropFlags, t)) & kFlagHitByThrow)) {
            PlaySe(17);
            SpawnSparkCloud(x, y - z, 20, kSparkSprite, 64, 1200);
            SpawnSparkRing(x, y - z, 20, kRingSparkSprite, 64, 2000);
            SetGameVar(kGameVarShake, 120);
            DamageObject(t, GetField(kPropOwner, slot), 12000, 1);
            SetField(kPropHitFlash, t, 120);
            Die(slot);
        }
        return;
    }

    if (parent > 0) {
        const bool parentIsStageObject =
            ((static_cast<uint32_t>(GetField(kPropKind, parent)) >> 28) & 7) == 3;
        const int owner = parentIsStageObject ? -1 : GetField(kPropOwner, parent);
        int32_t px, py;
        GetPosition(&px, &py, parent);
        const int32_t dir = NormaliseAngle(
            TurnToward(GetField(kPropDirection, slot), VectorAngle(x, y, px, py), 9000));
        SetField(kPropDirection, slot, dir);
        // The direction turns at most 9000 per frame toward the parent. The angle field keeps it
        // divided by 9000 for drawing.
        SetField(kPropAngle, slot, dir / 9000);
        const int32_t d2 = DistanceSq(x, y, px, py);
        int32_t speed = GetField(kPropSpeed, slot);
        if (owner >= 0) {
            // Squared distances of 2400 and 3600 are about 49 and 60 px. Closer, it slows by 256
            // down to 0; farther, it speeds up by 64 up to 256 times the parent's speed; between
            // the two it keeps its speed.
            if (d2 < 2400) {
                speed -= 256;
                if (speed < 0) speed = 0;
            } else if (d2 > 3600) {
                const int32_t top = GetField(kPropSpeed, parent) * 256;
                speed += 64;
                if (speed > top) speed = top;
            }
        } else if (d2 < 17) {
            speed = 0;
            x = px;
            y = py;
            SetField(kPropDirection, slot, kAngleQuarterTurn);
        } else {
            speed = 1024;
        }
        SetField(kPropSpeed, slot, speed);
        SetVelocityByAngle(slot, GetField(kPropDirection, slot), speed, 0);
        // The walk count is refilled to 24 whenever it runs out while moving, and it drops by one
        // each frame below.
        if (speed > 0 && GetField(kPropWalkCount, slot) < 1) SetField(kPropWalkCount, slot, 24);

        int32_t r = 16;
        bool sparkle = false;
        if (owner < 0 || !IsPlayerPresent(owner)) {
            r = 0;
        } else {
            const uint32_t ow = static_cast<uint32_t>(GetPlayerField(owner, kPropLastButtons));
            constexpr uint32_t kSpecial = kButtonShot | kButtonSubAction | kButtonDirection;
            // The chain timer must be under 60, and all three buttons must be in the owner's last
            // buttons. Only a companion with no child of its own qualifies. Setting the timer to
            // 120 keeps the next last companion from going in the same frame.
            if (GetGameVar(kGameVarChainTimer) < 60 && (ow & kSpecial) == kSpecial &&
                GetChild(slot, 1) < 1) {
                // The last of the chain gives itself up for a blast.
                SpawnBlastPattern(slot, owner, 0, 2, 16, 1);
                SetGameVar(kGameVarChainTimer, 120);
                PlaySe(11);
                AddGameVar(kGameVarCompanions + owner, -1);
                Die(slot);
                return;
            }
            // While shot is held, it deals 8 to one target within 48 px every frame and sparkles
            // every frame at radius 24.
            if (ow & kButtonShot) {
                const int t = FindObjectInClass(x, y, 48, kFlagTargetable, 3);
                if (t > 0) DamageObject(t, owner, 8, 0);
                sparkle = true;
                r = 24;
            }
        }
        // It is pushed out of cells only within 200 px of its parent. Farther away it can pass
        // through them to catch up.
        if (d2 < 40000) PushOutOfCells(&x, &y, 0x33, true);
        SetPosition3(x, y, z, slot);
        AddField(kPropWalkCount, slot, -1);
        // Sparkles are skipped while it flashes from a hit. Otherwise they come every 8th frame of
        // age, or every frame while shooting.
        if (GetField(kPropHitFlash, slot) < 1 && r >= 1 &&
            ((GetField(kPropAge, slot) & 7) == 0 || sparkle))
            Sparkle(x, y, r);
        return;
    }

    // SpawnBlast mode 0 makes a plain sprite, so this blast is only an effect.
    if (GetField(kPropThrown, slot) < 1) {
        SpawnBlast(x, y, 0, 0);
        PlaySe(11);
        Die(slot);
    }
}

void DispatchActorObject(int slot) {
    // The low 16 bits are the actor type. Only types 0 to 15 have table entries; the rest are
    // ignored.
    const int type = GetField(kPropKind, slot) & 0xffff;
    if (type < 16) RunObjectRoutine(kActorRoutines + type, slot);
}

// Types 12, 13 and 15 match the kind words that SpawnPlayerShot, SpawnCompanion and SpawnBlast
// (modes 1 and 2) give, and types 8 to 11 are the characters.
void InstallActorRoutines() {
    ClassRoutineTable[2] = &DispatchActorObject;
    ObjectRoutineTable[kActorRoutines + 2] = &UpdateMapObject;
    ObjectRoutineTable[kActorRoutines + 8] = &UpdateCharacter0;
    ObjectRoutineTable[kActorRoutines + 9] = &UpdateCharacter1;
    ObjectRoutineTable[kActorRoutines + 10] = &UpdateCharacter2;
    ObjectRoutineTable[kActorRoutines + 11] = &UpdateCharacter3;
    ObjectRoutineTable[kActorRoutines + 12] = &UpdatePlayerShot;
    ObjectRoutineTable[kActorRoutines + 13] = &UpdateCompanion;
    ObjectRoutineTable[kActorRoutines + 14] = &UpdateDelayedBurst;
    ObjectRoutineTable[kActorRoutines + 15] = &UpdateBlast;
}

}  // namespace velmora
