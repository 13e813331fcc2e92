// The large enemies. The UFO cruises above the map, beams players up and drops leaves that are
// always alert; the big one leaf hops and crushes, and when worn down hands its life to a UFO;
// the boss fights in two phases, first through its hands, then with satellites and sparks.
#include "game/play/large_enemies.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/sound_cue.h"
#include "game/core/tween.h"
#include "game/play/combat.h"
#include "game/play/game_flow.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_object_fields.h"

namespace velmora {

namespace {

// Runs three stage-object routines per frame, entered through the routine table that
// InstallLargeEnemyRoutines fills: a UFO, a big leaf and a boss. Each routine makes its slot the
// current object, reads its state or variant, hands the frame to one helper per state and advances
// a state time; the UFO and boss reset it to 0 on a change, so a helper sees t = 0 on its first
// frame. The UFO and big leaf clear their occupied ground cell before moving and set it again only
// on the ground. The big leaf's UFO hangs on its child link 0; the boss's children are first two
// hands, whose lost hp goes to the body, then spiralling satellites.
constexpr int32_t kStageClass = 0x30000000;
constexpr int32_t kUfoKind = kStageClass | 10;
constexpr int32_t kGeneratorKind = kStageClass | 1;
constexpr int32_t kEventControlKind = kStageClass | 3;
constexpr int32_t kCompanionKind = 0x2000000d;

constexpr int32_t kSparkSprite = 0x2000380;
constexpr int32_t kRingSparkSprite = 0x2000388;
constexpr int32_t kHandSprite = 0x58a;
constexpr int32_t kTargetSprite = 0x2001e09;

int32_t State(int slot) {
    return GetField(kPropEnemyState, slot);
}
int32_t StateTime(int slot) {
    return GetField(kPropEnemyStateTime, slot);
}
// Whole and fine values are written together, the fine one 256 times the whole: z 120 gives
// 0x7800, the pair UfoDrop writes by hand for its leaves.
void SetZ(int slot, int32_t z) {
    SetField(kPropZ, slot, z);
    SetField(kPropFineZ, slot, static_cast<int32_t>(static_cast<uint32_t>(z) << 8));
}
void SetX(int slot, int32_t x) {
    SetField(kPropX, slot, x);
    SetField(kPropFineX, slot, static_cast<int32_t>(static_cast<uint32_t>(x) << 8));
}
void SetY(int slot, int32_t y) {
    SetField(kPropY, slot, y);
    SetField(kPropFineY, slot, static_cast<int32_t>(static_cast<uint32_t>(y) << 8));
}
uint32_t Flags(int slot) {
    return static_cast<uint32_t>(GetField(kPropFlags, slot));
}
// Moves v toward target by at most step, never past it: (300, 320, 16) gives 316, then 320.
int32_t StepToward(int32_t v, int32_t target, int32_t step) {
    if (v < target) return std::min(v + step, target);
    return std::max(v - step, target);
}

// Every class-3 object, oldest first.
template <typename F>
void ForEachStageObject(F f) {
    // The walk starts after the marker kFirstClassMarker + 2 and stops at the next marker, at an
    // empty link or after 2001 steps; next is read before f runs, so f may destroy the object it
    // is handed, and entries of kind 0 are passed over.
    int s = GetField(kPropNext, kFirstClassMarker + 2);
    for (int step = 0; step < 2001 && s > 0 && s != kFirstClassMarker + 3; ++step) {
        const int next = GetField(kPropNext, s);
        if (GetField(kPropKind, s) != 0) f(s);
        s = next;
    }
}

// The point a large enemy heads or aims for: the player it follows, else the middle of the
// screen. The follow index is also the last attacker, which need not be a player at all.
void FollowPoint(int slot, int32_t* x, int32_t* y) {
    const int p = GetField(kPropTarget, slot);
    *x = 320;
    *y = 240;
    if (IsPlayerPresent(p)) GetPlayerPosition(p, x, y);
}

// A ring of sparks around (x, y).
void Ring(int32_t x, int32_t y, int layer, int count) {
    SpawnSparkRing(x, y, layer, kRingSparkSprite, count, 1200);
}

// ---------------------------------------------------------------------------------------------
// The UFO leaf

constexpr int32_t kCruiseHeight = 120;

// The states in which UfoMove steers; in any other the UFO only slows under friction 64.
bool IsFlyingUfoState(int32_t s) {
    return s == kUfoCruise || s == kUfoDrop || s == kUfoRoam;
}

// The ground cell the beam stands on.
int32_t BeamCell(int32_t x, int32_t y) {
    return GetCellAtPixel(x, y + 32);
}

// Called for both cruise and roam; nothing happens until the UFO is at least 120 up.
void UfoCruise(int slot, int32_t x, int32_t y, int32_t z) {
    if (z <= 119) return;
    AwardIcon(15);
    // targets counts targetable stage objects; below counts present players within 32 pixels
    // (distance squared under 1024) and is zeroed while any player is held, so no beam starts
    // then.
    int targets = 0;
    ForEachStageObject([&](int s) {
        if (Flags(s) & kFlagTargetable) ++targets;
    });
    int below = 0;
    bool anyHeld = false;
    for (int p = 0; p < kPlayerCount; ++p) {
        if (!IsPlayerPresent(p)) continue;
        if (GetPlayerField(p, kPropPlayerAction) == kPlayerHeld) anyHeld = true;
        if (DistanceSqToPlayer(p, x, y) < 1024) ++below;
    }
    if (anyHeld) below = 0;
    // A UFO counted as an area member cannot die at hp 0 and, once no targetable stage object
    // remains, turns to its last stand.
    const bool counted = (Flags(slot) & kFlagMemberCounted) != 0;
    if (counted) SetFieldBits(kPropFlags, slot, kFlagNoDeathAtZero);
    if (targets == 0 && counted) {
        SetField(kPropEnemyState, slot, kUfoLastStanding);
        return;
    }
    // Only a cruising UFO starts a beam; a roaming one cannot until a drop has turned it back to
    // cruise.
    if (State(slot) == kUfoCruise && below > 0) {
        SetField(kPropEnemyState, slot, kUfoBeam);
        return;
    }
    // The state time runs on from entry into cruise or roam, so after 180 frames in either the UFO
    // drops leaves.
    if (StateTime(slot) >= 180) SetField(kPropEnemyState, slot, kUfoDrop);
}

void UfoBeam(int slot, int32_t x, int32_t y, int32_t z) {
    // t drives the beam: growth starts at 40, players are caught from 80 to 99 once the length
    // passes 119, shrinking starts at 250, or at 180 when the length is 119 or less, and at length
    // 0 from 180 on the UFO moves to its drop.
    const int32_t t = StateTime(slot);
    if (t == 0 || t == 250) PlaySe(23);
    if (t < 80) {
        // Slides onto the grid so the beam stands on one cell.
        const int32_t gx = (x + 16) / 32 * 32, gy = (y + 16) / 32 * 32;
        // Each axis is rounded to the nearest multiple of 32 and stepped one pixel a frame: x = 75
        // aims at 64 and gets there at t = 10.
        x = StepToward(x, gx, 1);
        y = StepToward(y, gy, 1);
        SetX(slot, x);
        SetY(slot, y);
    }
    // At 40 frames the beam is called off when its cell is a hole, blocked, occupied or a held
    // hole.
    if (t == 40 && (BeamCell(x, y) & (kCellHole | kCellBlockGround | kCellBlockHigh |
                                      kCellOccupied | kCellHoleHeld))) {
        SetField(kPropEnemyState, slot, kUfoCruise);
        SetField(kPropBeam, slot, 0);
        return;
    }
    int32_t beam = GetField(kPropBeam, slot);
    // With z 120 the beam grows 3 a frame from t = 40 and is 120 long at t = 79; a catch takes 24
    // off, leaving 96, so shrinking starts at 180 and reaches 0 at t = 211. Without a catch it
    // shrinks from 250 and is gone at t = 289.
    const bool shrinking = t >= 250 || (t >= 180 && beam <= 119);
    if (shrinking) {
        beam = std::max(beam - 3, 0);
    } else if (t >= 40) {
        // The beam ends on the ground: it never reaches further than the UFO is high.
        beam = std::min(beam + 3, std::max<int32_t>(z, 0));
    }
    SetField(kPropBeam, slot, beam);
    if (beam > 119 && t < 250) {
        const int32_t cell = BeamCell(x, y);
        // Over anything but a free hole, players within distance squared 800 of a point 24 below
        // the UFO are caught: held for 300 frames with a 60-frame down timer. Over a free hole the
        // UFO marks itself caught instead.
        if (!(cell & kCellHole) || (cell & kCellHoleHeld)) {
            if (t < 100) {
                for (int p = 0; p < kPlayerCount; ++p) {
                    if (!IsPlayerVulnerable(p) ||
                        GetPlayerField(p, kPropPlayerAction) == kPlayerHeld)
                        continue;
                    if (DistanceSqToPlayer(p, x, y + 24) >= 800) continue;
                    int32_t px, py;
                    GetPlayerPosition(p, &px, &py);
                    Ring(px, py, 20, 16);
                    SetPlayerField(p, kPropPlayerAction, kPlayerHeld);
                    SetPlayerField(p, kPropActionTimer, 300);
                    SetPlayerField(p, kPropDownTimer, 60);
                    SetField(kPropBeam, slot, GetField(kPropBeam, slot) - 24);
                    PlaySe(13);
                }
            }
        } else if (!(Flags(slot) & kFlagCaught)) {
            SetFieldBits(kPropFlags, slot, kFlagCaught);
            PlaySe(13);
        }
    }
    // At 249 a caught UFO still over a free hole sinks into it; otherwise the mark is dropped.
    if (t == 249 && (Flags(slot) & kFlagCaught)) {
        const int32_t cell = BeamCell(x, y);
        if ((cell & kCellHole) && !(cell & kCellHoleHeld)) {
            SetField(kPropEnemyState, slot, kUfoInHole);
            SetField(kPropBeam, slot, 0);
            return;
        }
        ClearFieldBits(kPropFlags, slot, kFlagCaught);
    }
    // When the beam is gone, any present player in the held action takes 200 damage.
    if (t >= 180 && GetField(kPropBeam, slot) <= 0) {
        SetField(kPropBeam, slot, 0);
        SetField(kPropEnemyState, slot, kUfoDrop);
        for (int p = 0; p < kPlayerCount; ++p)
            if (IsPlayerPresent(p) && GetPlayerField(p, kPropPlayerAction) == kPlayerHeld)
                DamagePlayer(p, 200);
    }
}

void UfoDrop(int slot, int32_t x, int32_t y) {
    const int32_t t = StateTime(slot);
    // A leaf every 60 - 2 * level frames, never faster than every 20: level 10 gives 40, so drops
    // at t = 0, 40, 80 and 120 before cruise resumes at 149.
    const int32_t period = std::max(60 - 2 * GetGameVar(kGameVarLevel), 20);
    // No leaves while the end frames count.
    if (t % period == 0 && GetGameVar(kGameVarEndFrames) < 1) {
        // Leaves appear 4 above the UFO at its cruise height, 120 with fine 0x7800, with sight
        // range 240, fall speed -4 and no targetable flag.
        const int leaf = SpawnStageObject(x, y - 4, 9, 8);
        if (leaf >= 0) {
            SetField(kPropVariant, leaf, 15);
            SetField(kPropFineZ, leaf, 0x7800);
            SetField(kPropZ, leaf, 120);
            SetField(kPropSightRange, leaf, 240);
            SetField(kPropFallSpeed, leaf, -4);
            ClearFieldBits(kPropFlags, leaf, kFlagTargetable);
        }
        PlaySe(15);
    }
    if (t >= 149) SetField(kPropEnemyState, slot, kUfoCruise);
}

void UfoInHole(int slot, int32_t z) {
    const int32_t t = StateTime(slot);
    // Sinks 3 a frame with the beam kept equal to its height, so the beam stays on the floor; from
    // 120 it is down in 40 frames, and at 179 it bursts out with a blast and a shake of 20 and
    // roams.
    z = std::max(z - 3, 0);
    SetZ(slot, z);
    SetField(kPropBeam, slot, z);
    if (t % 16 == 0) PlaySe(13);
    if (t >= 179) {
        SetField(kPropEnemyState, slot, kUfoRoam);
        ClearFieldBits(kPropFlags, slot, kFlagCaught);
        PlaySe(11);
        SpawnBlastPattern(slot, 0, 14, 0, 0, 0);
        SetGameVar(kGameVarShake, 20);
    }
}

void UfoRise(int slot, int32_t z) {
    // From a release 200 up, it climbs one every second frame to 260 by t = 119, then comes down 2
    // a frame and roams once below 121, at t = 189.
    const int32_t t = StateTime(slot);
    if (t < 120) {
        if (t & 1) SetZ(slot, z + 1);
    } else {
        if (t == 120) PlaySe(12);
        z -= 2;
        SetZ(slot, z);
        if (z < 121) SetField(kPropEnemyState, slot, kUfoRoam);
    }
}

void UfoLastStanding(int slot, int32_t z) {
    // Comes down 4 a frame to the ground; from t = 40 to 129 it pulses on each 16th frame, six
    // times from 48 to 128, each pulse adding 40 to the timer of every generator whose hp is below
    // 1.
    const int32_t t = StateTime(slot);
    SetZ(slot, std::max(z - 4, 0));
    if (t >= 40 && t <= 129 && t % 16 == 0) {
        PlaySe(23);
        SetGameVar(kGameVarShake, 8);
        // Wakes the dormant generators sooner.
        ForEachStageObject([](int s) {
            if (GetField(kPropKind, s) != kGeneratorKind || GetField(kPropHp, s) >= 1) return;
            AddField(kPropTimer, s, 40);
            Ring(GetField(kPropX, s), GetField(kPropY, s), 20, 16);
        });
    }
    // It then roams, climbing again in UfoMove; back at cruise height UfoCruise sends it to its
    // last stand again while no targetable stage object remains.
    if (t >= 149) {
        SetField(kPropEnemyState, slot, kUfoRoam);
        PlaySe(13);
    }
}

void UfoFade(int slot, int32_t x, int32_t y, int32_t z) {
    // Rises 4 a frame while fading: alpha 1024 - 8t stays 255 up to t = 96 and reaches 0 at t =
    // 128, when the UFO is destroyed.
    const int32_t t = StateTime(slot);
    SetZ(slot, z + 4);
    if (t == 0) {
        PlaySe(12);
        DetachFromParent(slot);
    }
    if (t == 60) Ring(x, y - z, 20, 32);
    if (t % 8 == 0) {
        SpawnSparkCloud(x - 32 + Random(64), y - z - 16 + Random(32), 20, kSparkSprite, 8, 600);
        PlaySe(11);
    }
    const int32_t alpha = std::min(255, 1024 - 8 * t);
    if (alpha <= 0) {
        DestroyObject(slot);
        return;
    }
    // Only the colour's low byte, the alpha, is replaced.
    SetField(kPropColor, slot,
             static_cast<int32_t>((static_cast<uint32_t>(GetField(kPropColor, slot)) & ~0xffu) |
                                  static_cast<uint32_t>(alpha)));
}

void UfoCrash(int slot, int32_t x, int32_t y, int32_t z) {
    // For 120 frames it shakes 4 pixels either way and creeps up one every second frame with
    // sparks every 8; then (t - 128) / 4 lifts it 2 and then 1 a frame through t = 124, holds it
    // to 131, and drops it one faster every 4 frames until it lands.
    const int32_t t = StateTime(slot);
    if (t < 120) {
        SetX(slot, x + ((t & 1) ? -4 : 4));
        if (t & 1) SetZ(slot, z + 1);
        if (t % 8 == 0) {
            SpawnSparkCloud(x - 24 + Random(48), y - z - 8 + Random(16), 20, kSparkSprite, 8, 600);
            PlaySe(11);
        }
        return;
    }
    z -= (t - 128) / 4;
    SetZ(slot, z);
    // On landing it becomes variant 14 on layer 9 before its death effects are spawned and it is
    // destroyed.
    if (z < 1) {
        SetZ(slot, 0);
        PlaySe(17);
        SetField(kPropVariant, slot, 14);
        SetField(kPropLayer, slot, 9);
        SpawnDeathEffects(slot);
        DestroyObject(slot);
    }
}

// UFOs keep apart, and at cruise height head for the player they follow.
void UfoMove(int slot, int32_t x, int32_t y, int32_t z) {
    // Outside the flying states it only slows.
    if (!IsFlyingUfoState(State(slot))) {
        ApplyFriction(64);
        return;
    }
    ApplyFriction(32);
    const int32_t vx = GetField(kPropVelX, slot), vy = GetField(kPropVelY, slot);
    // While climbing or still moving, it pushes away from every other UFO within 160 pixels
    // (distance squared 25600), adding 64 along the line between them each frame.
    if (z < kCruiseHeight || vx != 0 || vy != 0) {
        ForEachStageObject([&](int s) {
            if (s == slot || GetField(kPropKind, s) != kUfoKind) return;
            const int32_t ox = GetField(kPropX, s), oy = GetField(kPropY, s);
            if (DistanceSq(x, y, ox, oy) >= 25600) return;
            int32_t dx = 0, dy = 0;
            // Two at one point part along a fixed line rather than not at all.
            const int32_t a =
                (ox == x && oy == y) ? (s < slot ? 0 : kAngleHalfTurn) : VectorAngle(ox, oy, x, y);
            PolarOffset(&dx, &dy, a, 64);
            AddField(kPropVelX, slot, dx);
            AddField(kPropVelY, slot, dy);
        });
    } else if (GetField(kPropAge, slot) % 64 == 0) {
        int32_t tx, ty;
        FollowPoint(slot, &tx, &ty);
        const int32_t speed = (Random(2) + 4) * 256;
        const int32_t dx = tx - x, dy = ty - y;
        // This branch runs only at cruise height with both velocities 0, so setting the axis on
        // which the follow point lies further gives a straight move along it, every 64 frames of
        // age.
        if (std::abs(dx) >= std::abs(dy))
            SetField(kPropVelX, slot, dx < 0 ? -speed : speed);
        else
            SetField(kPropVelY, slot, dy < 0 ? -speed : speed);
        PlaySe(12);
    }
    // Below cruise height it climbs one a frame: from the ground it is back at 120 in 120 frames.
    if (z < kCruiseHeight) SetZ(slot, z + 1);
}

}  // namespace

// Its occupied mark is cleared first and set again only at the end, when it is within 8 of the
// ground, the only height at which it is also targetable.
void UpdateUfoLeaf(int slot) {
    SetCurrentObject(slot);
    const int32_t before = State(slot);
    int32_t x, y, z;
    GetPosition3(&x, &y, &z, slot);
    ClearCellBitsAtPixel(x, y, kCellOccupied);
    // While a player is down the states stand still; only friction and a hum every 90 frames go
    // on, and the state time still counts.
    if (GetGameVar(kGameVarPhase) == kPhaseLifeLost) {
        if (GetField(kPropAge, slot) % 90 == 0 && GetGameVar(kGameVarEndFrames) < 300) PlaySe(10);
        ApplyFriction(64);
    } else {
        switch (before) {
            case kUfoCruise:
            case kUfoRoam:
                UfoCruise(slot, x, y, z);
                break;
            case kUfoBeam:
                UfoBeam(slot, x, y, z);
                break;
            case kUfoDrop:
                UfoDrop(slot, x, y);
                break;
            case kUfoInHole:
                UfoInHole(slot, z);
                break;
            case kUfoRise:
                UfoRise(slot, z);
                break;
            case kUfoLastStanding:
                UfoLastStanding(slot, z);
                break;
            case kUfoFade:
                UfoFade(slot, x, y, z);
                break;
            case kUfoCrash:
                UfoCrash(slot, x, y, z);
                break;
            default:
                break;
        }
        // When the state routine has left the UFO marked dead, the frame ends with no cell or
        // state-time update.
        if (Flags(slot) & kFlagDead) return;
        GetPosition3(&x, &y, &z, slot);
        if (z < 8) {
            SetFieldBits(kPropFlags, slot, kFlagTargetable);
            OrCellAtPixel(x, y, kCellOccupied);
        } else {
            ClearFieldBits(kPropFlags, slot, kFlagTargetable);
            ClearCellBitsAtPixel(x, y, kCellOccupied);
        }
        UfoMove(slot, x, y, z);
    }
    // At hp below 1 a UFO of variant 12, the kind a big leaf releases, fades away and any other
    // crashes; this check runs even while a player is down.
    if (GetField(kPropHp, slot) < 1 && State(slot) != kUfoFade && State(slot) != kUfoCrash)
        SetField(kPropEnemyState, slot,
                 (GetField(kPropVariant, slot) & 63) == 12 ? kUfoFade : kUfoCrash);
    // A changed state starts its count at 0, so the new state's helper sees t = 0 on its first
    // frame.
    if (State(slot) != before)
        SetField(kPropEnemyStateTime, slot, 0);
    else
        IncField(kPropEnemyStateTime, slot);
}

// ---------------------------------------------------------------------------------------------
// The big one leaf

namespace {

// The hp the big leaf is held at until it releases its UFO, and the hp that UFO starts with.
constexpr int32_t kHeldLife = 8000;

// Whether the row of three cells across direction dir (1..4), dist px ahead, has a wall.
bool RowBlocked(int32_t x, int32_t y, int dir, int dist) {
    // Directions 1 and 3 move along x, so the three cells checked are stacked in y, 32 apart; 2
    // and 4 move along y and check three cells across x.
    for (int k = -1; k <= 1; ++k) {
        const int32_t ox = (dir == 2 || dir == 4) ? 32 * k : 0;
        const int32_t oy = (dir == 1 || dir == 3) ? 32 * k : 0;
        if (GetCellBeside(x + ox, y + oy, dir, dist) & kCellBlockHigh) return true;
    }
    return false;
}

// Landing hurts players within 48 pixels (distance squared 2304) by 30 and deals 400 to the
// targetable class-3 object found within 32.
void BigLeafLanding(int slot, int32_t x, int32_t y) {
    SpawnSparkRing(x, y, 6, kRingSparkSprite, 32, 1600);
    for (int p = 0; p < kPlayerCount; ++p)
        if (IsPlayerVulnerable(p) && DistanceSqToPlayer(p, x, y) < 2304) DamagePlayer(p, 30);
    // Whatever it lands on is crushed; it leaves itself out of the search.
    const bool targetable = (Flags(slot) & kFlagTargetable) != 0;
    ClearFieldBits(kPropFlags, slot, kFlagTargetable);
    const int under = FindObjectInClass(x, y, 32, kFlagTargetable, 3);
    if (targetable) SetFieldBits(kPropFlags, slot, kFlagTargetable);
    if (under > 0 && under != slot) DamageObject(under, -1, 400, 0);
    // A hatchling, variant 12 with attack 8, appears only when the cell is not a hole, blocked
    // ground, occupied or a held hole; the leaf's own mark was cleared at the start of the frame,
    // so it does not count.
    if (!(GetCellAtPixel(x, y) & (kCellHole | kCellBlockGround | kCellOccupied | kCellHoleHeld))) {
        const int hatchling = SpawnStageObject(x, y, 9, 8);
        if (hatchling >= 0) {
            SetField(kPropVariant, hatchling, 12);
            SetField(kPropAttack, hatchling, 8);
        }
    }
    SetCurrentObject(slot);
}

void BigLeafRelease(int slot, int32_t x, int32_t y) {
    // The UFO appears 200 up in its rising state, as child 0 with 8000 hp and variant 12, so when
    // worn out it fades rather than crashes.
    const int ufo = SpawnStageObject(x, y, GetField(kPropLayer, slot), 10);
    if (ufo >= 0) {
        SetField(kPropFlags, ufo, 0x2000400);
        AttachChild(ufo, slot, 0);
        SetField(kPropVariant, ufo, 12);
        SetObjectHp(ufo, kHeldLife);
        SetField(kPropZ, ufo, 200);
        SetField(kPropFineZ, ufo, 0xc800);
        SetField(kPropEnemyState, ufo, kUfoRise);
    }
    Ring(x, y - 200, 20, 64);
    PlaySe(13);
    PlaySe(12);
    // What is left is a guarded husk that lives while its UFO does.
    SetField(kPropHp, slot, 10);
    SetFieldBits(kPropFlags, slot, kFlagGuard | kFlagNoDeathAtZero);
    // The area-member flag is dropped, and the released count keeps the husk from releasing again.
    ClearFieldBits(kPropFlags, slot, kFlagAreaMember);
    AddField(kPropUfosReleased, slot, 1);
    // Direction 0 matches none of 1..4, so the husk stands still while its 64-frame timer runs out
    // before it may turn.
    SetField(kPropTimer, slot, 64);
    SetField(kPropDirection, slot, 0);
    SetCurrentObject(slot);
}

// Picks the next of four directions, stored plus one so 0 means none, snaps the leaf onto the
// 32-pixel grid and starts a hop.
void BigLeafTurn(int slot, int32_t* x, int32_t* y, int32_t* z) {
    const int32_t age = GetField(kPropAge, slot);
    const int old = std::max(GetField(kPropDirection, slot) - 1, 0);
    int dir;
    // While a player is down it always takes stored direction 2, increasing y.
    if (GetGameVar(kGameVarPhase) == kPhaseLifeLost) {
        dir = 1;
    } else {
        if (age == 0) {
            dir = Random(3);
        } else {
            // The first frame picks at random; later ones aim at player 0, the angle offset by
            // 243000, wrapped and divided into 54000-wide bands.
            const int32_t a = AngleToPlayer(0, *x, *y);
            dir = static_cast<int>(((a + 243000) % kAngleTurn) / 54000);
        }
        // While the chosen row is blocked it tries up to 14 picks of (old + 3 + Random(2)) % 4,
        // then the way back, then the old way, which is kept without a check.
        for (int tries = 1; tries <= 16 && RowBlocked(*x, *y, dir + 1, 20); ++tries) {
            if (tries == 15)
                dir = (old + 2) % 4;
            else if (tries == 16)
                dir = old;
            else
                dir = (old + 3 + Random(2)) % 4;
        }
    }
    // r sets both move and hop: a timer of 32 or 64 at 2 pixels a frame covers 64 or 128 pixels,
    // starting 4 or 8 up with fall speed -3 or -7.
    const int32_t r = Random(2);
    SetField(kPropDirection, slot, dir + 1);
    SetField(kPropSpeed, slot, 1);
    SetField(kPropTimer, slot, 32 * (r + 1));
    *x = (*x + 16) / 32 * 32;
    *y = (*y + 16) / 32 * 32;
    SetX(slot, *x);
    SetY(slot, *y);
    const int32_t n = r + 1;
    *z = 4 * n;
    SetZ(slot, *z);
    SetField(kPropFallSpeed, slot, 1 - 4 * n);
    PlaySe(6);
}

}  // namespace

void UpdateBigOneLeaf(int slot) {
    SetCurrentObject(slot);
    int32_t x, y, z;
    GetPosition3(&x, &y, &z, slot);
    const int32_t age = GetField(kPropAge, slot);
    ClearCellBitsAtPixel(x, y, kCellOccupied);
    bool landed = false;
    // In the air it moves by its fall speed, which grows by one every 4 frames of age; reaching 0
    // it lands with a shake of 20.
    if (z > 0) {
        z -= GetField(kPropFallSpeed, slot);
        if (age % 4 == 0) AddField(kPropFallSpeed, slot, 1);
        if (z <= 0) {
            z = 0;
            SetField(kPropFallSpeed, slot, 0);
            PlaySe(20);
            SetGameVar(kGameVarShake, 20);
            landed = true;
        }
        SetZ(slot, z);
    }
    // Variants 1 and 6 are the active leaf and 7 its dying shake; any other variant only falls and
    // marks its cell.
    const int32_t variant = GetField(kPropVariant, slot) & 63;
    if (variant == 1 || variant == 6) {
        // Its guard is lifted on its first frame.
        if (age == 0) ClearFieldBits(kPropFlags, slot, kFlagGuard);
        // It walks 2 pixels a frame while its timer runs, stopping at a blocked row; the timer
        // counts down even while blocked.
        if (GetField(kPropTimer, slot) > 0) {
            const int dir = GetField(kPropDirection, slot);
            if (dir >= 1 && dir <= 4 && !RowBlocked(x, y, dir, 16)) {
                static constexpr int32_t kDx[5] = {0, 2, 0, -2, 0};
                static constexpr int32_t kDy[5] = {0, 0, 2, 0, -2};
                x += kDx[dir];
                y += kDy[dir];
                SetX(slot, x);
                SetY(slot, y);
            }
            DecField(kPropTimer, slot);
        }
        // Landing effects come only in the active variants.
        if (landed) BigLeafLanding(slot, x, y);
        // Until it releases, hp brought to 8000 or below is refilled to 8000 each frame; the
        // release comes on the next frame on the ground whose age is a multiple of 96.
        if (GetField(kPropUfosReleased, slot) < 1 && GetField(kPropHp, slot) <= kHeldLife) {
            if (age > 0 && age % 96 == 0 && z == 0)
                BigLeafRelease(slot, x, y);
            else
                SetField(kPropHp, slot, kHeldLife);
        } else if (GetField(kPropUfosReleased, slot) >= 1 && GetChild(slot, 0) < 1) {
            // After a release, an empty child link 0 means the UFO is gone and the husk starts
            // dying.
            SetField(kPropVariant, slot, (GetField(kPropVariant, slot) & ~63) | 7);
            // Its dying count starts with the next frame.
            SetField(kPropEnemyStateTime, slot, -1);
        }
        // It turns only on a 96-frame mark with its move timer spent.
        if ((GetField(kPropVariant, slot) & 63) != 7 && GetField(kPropTimer, slot) < 1 &&
            age % 96 == 0)
            BigLeafTurn(slot, &x, &y, &z);
    } else if (variant == 7) {
        // The dying shake: 120 frames of 4-pixel jitter with a spark burst every 8 frames, the
        // layer flipping between 9 and 20 from one burst to the next; then a blast, death effects
        // and destruction.
        const int32_t t = GetField(kPropEnemyStateTime, slot);
        if (t < 120) {
            SetX(slot, x + ((t & 1) ? -4 : 4));
            if (t % 8 == 0) {
                SpawnSparkCloud(x - 24 + Random(48), y - 24 + Random(48), (t & 8) ? 9 : 20,
                                kSparkSprite, 8, 600);
                PlaySe(11);
            }
        } else {
            PlaySe(17);
            SpawnBlastPattern(slot, 0, 14, 0, 0, 0);
            SpawnDeathEffects(slot);
            DestroyObject(slot);
            return;
        }
    }
    SetCurrentObject(slot);
    // The occupied mark goes back only on the ground, at the position after this frame's move or
    // turn.
    if (z == 0) OrCellAtPixel(GetField(kPropX, slot), GetField(kPropY, slot), kCellOccupied);
    if (GetField(kPropBlink, slot) > 0) DecField(kPropBlink, slot);
    // The state time counts up every frame with no reset on a change; the -1 set on dying makes
    // the shake start at 0.
    IncField(kPropEnemyStateTime, slot);
}

// ---------------------------------------------------------------------------------------------
// The boss

int32_t BossBodyY(int slot) {
    return GetField(kPropY, slot) + GetField(kPropZ, slot) + GetField(kPropLift, slot);
}

// Shoulders sit 40 pixels either side of the body and 4 below it; the elbow lies kBossUpperArm
// along a1 and the hand kBossForearm along a2. Arm 0, on the left, mirrors arm 1 by starting a
// half turn round and subtracting its joints, so with sway and joints at 0 both arms stretch
// straight out sideways.
void GetBossArm(int slot, int i, int32_t* sx, int32_t* sy, int32_t* ex, int32_t* ey, int32_t* hx,
                int32_t* hy) {
    const int32_t x = GetField(kPropX, slot), by = BossBodyY(slot);
    const int32_t sway = GetField(kPropSway, slot);
    const int32_t j1 = GetField(kPropArm + 2 * i, slot), j2 = GetField(kPropArm + 2 * i + 1, slot);
    // The right arm's angles as they stand; the left arm is its mirror image.
    const int32_t base = i == 0 ? sway + kAngleHalfTurn : sway;
    const int32_t a1 = i == 0 ? base - j1 : base + j1;
    const int32_t a2 = i == 0 ? a1 - j2 : a1 + j2;
    *sx = x + (i == 0 ? -40 : 40);
    *sy = by + 4;
    *ex = *sx;
    *ey = *sy;
    AddPolarOffset(ex, ey, a1, kBossUpperArm);
    *hx = *ex;
    *hy = *ey;
    AddPolarOffset(hx, hy, a2, kBossForearm);
}

namespace {

// Arm poses as the right arm's two joint angles (the left one mirrors them).
struct ArmPose {
    int32_t j1, j2;
};
constexpr ArmPose kPoseHanging = {36000, 48000};
// At rest the elbows are up and the hands hang halfway down to the floor.
constexpr ArmPose kPoseRelaxed = {180000, 72000};
// Before a slam the hand is drawn up level with the body, far out to its side.
constexpr ArmPose kPoseCocked = {36000, 163200};
// The slam: straight down, the hand on the floor 80 px out from the body.
constexpr ArmPose kPoseSlam = {54000, 209700};
constexpr ArmPose kPoseSpread = {0, 0};  // stretched out sideways
constexpr ArmPose kPoseReach = {0, 0};
constexpr ArmPose kPoseDropped = {54000, 0};

// A hand about to strike glows red, pulsing, so the blow can be read in time.
void WarnWithHand(int slot, int i, bool on) {
    const int hand = GetChild(slot, i);
    if (hand < 1) return;
    const int32_t age = GetField(kPropAge, slot);
    // The hand keeps its own alpha; while on it swaps between a red tint and white every 4 frames
    // of the boss's age, and off it is white.
    const uint32_t alpha = static_cast<uint32_t>(GetField(kPropColor, hand)) & 0xffu;
    SetField(kPropColor, hand,
             static_cast<int32_t>((on && (age & 4) ? 0xff504000u : 0xffffff00u) | alpha));
}

// d is taken the short way round, negative for a turn the other way; within one step the joint
// snaps to its target, so a pose is reached exactly rather than passed.
int32_t TurnJoint(int32_t v, int32_t target, int32_t step) {
    // The shorter way round.
    int32_t d = NormaliseAngle(target - v);
    if (d > kAngleHalfTurn) d -= kAngleTurn;
    if (std::abs(d) <= step) return target;
    return NormaliseAngle(v + (d > 0 ? step : -step));
}

void ArmToward(int slot, int i, ArmPose pose, int32_t step) {
    SetField(kPropArm + 2 * i, slot, TurnJoint(GetField(kPropArm + 2 * i, slot), pose.j1, step));
    SetField(kPropArm + 2 * i + 1, slot,
             TurnJoint(GetField(kPropArm + 2 * i + 1, slot), pose.j2, step));
}
void ArmsToward(int slot, ArmPose pose, int32_t step) {
    ArmToward(slot, 0, pose, step);
    ArmToward(slot, 1, pose, step);
}

// The full fight, with its second form, needs no new game counted in the settings, difficulty at
// least 1 and bit value 32 of the run flags clear; otherwise the first form's end drains the
// boss's hp away.
bool IsFullFight() {
    return !(GetConfigVar(kCfgNewGameCount) > 0 || GetGameVar(kGameVarDifficulty) < 1 ||
             (GetConfigVar(kCfgRunFlags) & 32));
}

// The followed player's x, else the screen's middle, 320.
int32_t AimX(int slot) {
    int32_t x, y;
    FollowPoint(slot, &x, &y);
    return IsPlayerPresent(GetField(kPropTarget, slot)) ? x : 320;
}

void SetState(int slot, int32_t s) {
    SetField(kPropEnemyState, slot, s);
}

// A projectile of type 15 from the boss.
int SpawnBossShot(int32_t x, int32_t y, int layer, int32_t sprite, int32_t scale, int32_t angle,
                  int32_t speed) {
    const int s = SpawnStageObject(x, y, layer, 15);
    if (s < 0) return -1;
    SetField(kPropDrawWord, s, sprite);
    SetField(kPropScale, s, scale);
    SetVelocityByAngle(s, angle, speed, 0);
    return s;
}

// Phase 0: it drifts toward the player it follows and lets things fall on the field.
void BossDrift(int slot, bool projectiles) {
    const int32_t t = StateTime(slot);
    const int32_t x = GetField(kPropX, slot);
    // UpdateBoss keeps hp at 90000 or more in these states, so this fires once damage has worn it
    // to that floor: it slides to x = 320 at 16 a frame, then retracts under guard.
    if (GetField(kPropHp, slot) <= 90000) {
        SetField(kPropVelX, slot, 0);
        const int32_t nx = StepToward(x, 320, 16);
        SetX(slot, nx);
        if (nx == 320) {
            SetState(slot, kBossRetract);
            SetFieldBits(kPropFlags, slot, kFlagGuard);
            PlaySe(25);
        }
        return;
    }
    // The aim is refreshed every 60 frames and the body accelerates toward it by 64 a frame,
    // capped at 2048 either way.
    if (t % 60 == 0) SetField(kPropAimX, slot, AimX(slot));
    int32_t vx = GetField(kPropVelX, slot);
    vx += GetField(kPropAimX, slot) > x ? 64 : -64;
    SetField(kPropVelX, slot, std::clamp(vx, -2048, 2048));
    // Eight spawns over the first 30 frames, one every 4.
    if (t < 30 && t % 4 == 0) {
        if (!projectiles) {
            const int32_t k = Random(3);
            // Leaves drop on one of three rows, y 320 + 32k, starting 120 - 32k up, with fall
            // speed -8, attack 32 and 800 hp.
            const int leaf = SpawnStageObject(x + 32 * (Random(12) - 6), 320 + 32 * k, 9, 8);
            if (leaf >= 0) {
                SetField(kPropVariant, leaf, 15);
                SetZ(leaf, 120 - 32 * k);
                SetField(kPropFallSpeed, leaf, -8);
                SetField(kPropAttack, leaf, 32);
                SetObjectHp(leaf, 800);
            }
            PlaySe(15);
        } else {
            // Shots go out from below the body in a random direction from 108000 on, home in, and
            // follow the boss's target masked to 0..3, a negative one taken as 0.
            const int s = SpawnBossShot(x, BossBodyY(slot) + 48, 9, 0x2000388, 1500,
                                        108000 + Random(108000), 2400);
            if (s >= 0) {
                SetFieldBits(kPropFlags, s, kFlagHoming);
                SetObjectHp(s, 240);
                SetField(kPropAttack, s, GetGameVar(kGameVarLevel) + 20);
                SetField(kPropSpin, s, (Random(4) - 2) * 6000);
                SetField(kPropTarget, s, std::max(GetField(kPropTarget, slot), 0) & 3);
            }
        }
    }
    // After 90 frames, once within x 160..480, it stops and picks one of the three states from
    // kBossDrift on.
    if (t >= 90 && x > 160 && x < 480) {
        SetField(kPropVelX, slot, 0);
        SetState(slot, kBossDrift + Random(3));
    }
}

// Rises in place for kStampRiseFrames, then drops 32 a frame to z 0; Pose 1 records that the
// impact came, so it strikes once, then climbs 4 a frame back to -120 and picks a phase-0 state
// again.
void BossStamp(int slot, bool full) {
    (void)full;
    const int32_t t = StateTime(slot);
    const int32_t x = GetField(kPropX, slot);
    int32_t z = GetField(kPropZ, slot);
    if (t == 0) {
        SetField(kPropVelX, slot, 0);
        SetField(kPropPose, slot, 0);
    }
    if (t < kStampRiseFrames) {
        // It rises where it stands: the shadow on the floor shows where it comes down.
        SetZ(slot, z - 1);
        return;
    }
    if (GetField(kPropPose, slot) == 0) {
        z = std::min(z + 32, 0);
        SetZ(slot, z);
        if (z < 0) return;
        SetField(kPropPose, slot, 1);
        SetGameVar(kGameVarShake, 30);
        PlaySe(11);
        const int32_t ly = GetField(kPropY, slot) + GetField(kPropLift, slot);
        // Each ring r sets off kStampRingCounts[r] blasts at StampRingRadius(r), twice, the second
        // set turned half a step; the delay 4r + 8 * pass makes the rings go off outward, the
        // second set 8 frames after the first.
        for (int r = 0; r < kStampRings; ++r) {
            const int32_t radius = StampRingRadius(r);
            for (int pass = 0; pass < 2; ++pass) {
                const int32_t step = kAngleTurn / kStampRingCounts[r];
                for (int k = 0; k < kStampRingCounts[r]; ++k) {
                    int32_t bx = x, by = ly;
                    AddPolarOffset(&bx, &by, k * step + pass * step / 2, radius);
                    const int b = SpawnBlast(bx, by, 1, 4 * r + 8 * pass);
                    if (b >= 0) SetField(kPropAttack, b, 40);
                }
            }
        }
        // Anyone within 48 pixels of the impact takes 200.
        for (int p = 0; p < kPlayerCount; ++p)
            if (IsPlayerVulnerable(p) && DistanceSqToPlayer(p, x, ly) < 48 * 48)
                DamagePlayer(p, 200);
        SetCurrentObject(slot);
        return;
    }
    z = std::max(z - 4, -120);
    SetZ(slot, z);
    if (z <= -120) SetState(slot, kBossDrift + Random(3));
}

// Lowers lift 2 a frame and raises z by one every second frame while the arms relax; once lift is
// 0 it grows two hands at the arm ends, child links 0 and 1, each with 100000 hp, the base
// BossHands measures losses from. The hub's first attack is queued as a volley.
void BossRetract(int slot) {
    const int32_t t = StateTime(slot);
    int32_t lift = std::max(GetField(kPropLift, slot) - 2, 0);
    SetField(kPropLift, slot, lift);
    if (t & 1) SetZ(slot, GetField(kPropZ, slot) + 1);
    if (t < 60 && t % 8 == 0) PlaySe(25);
    ArmsToward(slot, kPoseRelaxed, 1500);
    if (lift > 0) return;
    for (int i = 0; i < 2; ++i) {
        int32_t sx, sy, ex, ey, hx, hy;
        GetBossArm(slot, i, &sx, &sy, &ex, &ey, &hx, &hy);
        const int hand = SpawnStageObject(hx, hy, GetField(kPropLayer, slot), 9);
        if (hand < 0) continue;
        SetField(kPropDrawWord, hand, kHandSprite);
        // The boss draws its hands at the ends of its arms.
        SetFieldBits(kPropFlags, hand, kFlagNotDrawn);
        SetObjectHp(hand, 100000);
        FadeInObject(hand, 0);
        AttachChild(hand, slot, i);
    }
    SetCurrentObject(slot);
    SetField(kPropQueuedState, slot, kBossVolley);
    PlaySe(13);
    SetGameVar(kGameVarShake, 30);
    SetState(slot, kBossHub);
}

void BossHub(int slot) {
    const int32_t t = StateTime(slot);
    ArmsToward(slot, kPoseRelaxed, 3000);
    SetField(kPropSway, slot, TurnJoint(GetField(kPropSway, slot), 0, 600));
    SetZ(slot, StepToward(GetField(kPropZ, slot), -30, 1));
    if (GetGameVar(kGameVarPhase) == kPhaseLifeLost) {
        SetState(slot, kBossFrozen);
        return;
    }
    // It rests 30 frames before choosing.
    if (t < 30) return;
    // In the full fight UpdateBoss holds hp at 40000, so this is reached once worn to that floor;
    // in the other fight hp may fall past it.
    if (GetField(kPropHp, slot) <= 40000 && GetGameVar(kGameVarEndFrames) < 1) {
        SetState(slot, kBossPhaseChange);
        PlaySe(17);
        SetGameVar(kGameVarShake, 30);
        return;
    }
    // Aimed before a queued attack is taken too, so a queued slam comes down on the player.
    SetField(kPropSpeedUp, slot, std::min(GetGameVar(kGameVarLevel), 30));
    // SpeedUp, the level capped at 30, shortens the slam's windup (30 frames at the cap) and the
    // sweep's raise.
    const int32_t px = AimX(slot);
    SetField(kPropAimX, slot, px);
    const int32_t queued = GetField(kPropQueuedState, slot);
    if (queued > 0) {
        SetField(kPropQueuedState, slot, 0);
        SetState(slot, queued);
        // Two rows are packed into the aim field as a * 16 + b for BossRows: a = 1, b = 2 gives
        // 18.
        if (queued == kBossRows) {
            const int32_t a = Random(2), b = (a + 1 + Random(1)) % 3;
            SetField(kPropAimX, slot, a * 16 + b);
        }
        return;
    }
    int32_t next;
    // When Random(2) is 0 a slam follows; otherwise a player 48 to 96 pixels off draws a double
    // slam and any other distance one of the far attacks.
    const int32_t dx = std::abs(px - GetField(kPropX, slot));
    if (Random(2) == 0) {
        next = kBossSlamLeft + Random(3);  // a slam of one hand or of both
    } else if (dx < 48 || dx > 96) {
        static constexpr int32_t kFar[5] = {kBossSlamLeft, kBossSlamRight, kBossSweep, kBossRows,
                                            kBossVolley};
        next = kFar[Random(4)];
    } else {
        next = kBossDoubleSlamLeft + Random(1);
    }
    if (next == kBossRows) {
        const int32_t a = Random(2), b = (a + 1 + Random(1)) % 3;
        SetField(kPropAimX, slot, a * 16 + b);
    }
    SetState(slot, next);
    PlaySe(23);
}

// The slam of hand i at the column under it.
void SlamColumn(int slot, int i, int32_t damage) {
    int32_t sx, sy, ex, ey, hx, hy;
    GetBossArm(slot, i, &sx, &sy, &ex, &ey, &hx, &hy);
    const int32_t y = GetField(kPropY, slot);
    for (int k = 0; k < 5; ++k) {
        // Five points straight down from 280 below the body's y, 32 apart: a boss at y 80 strikes
        // 360 to 488, hurting players within distance squared 800 of each.
        const int32_t cy = y + 280 + 32 * k;
        SpawnSparkCloud(hx, cy, 20, kSparkSprite, 6, 800);
        for (int p = 0; p < kPlayerCount; ++p)
            if (IsPlayerVulnerable(p) && DistanceSqToPlayer(p, hx, cy) < 800)
                DamagePlayer(p, damage);
    }
    SetCurrentObject(slot);
}

void BossSlam(int slot, int i) {
    const int32_t t = StateTime(slot);
    // The windup shortens with SpeedUp but never below 10 frames: level 12 gives 48.
    const int32_t windup = std::max(60 - GetField(kPropSpeedUp, slot), 10);
    if (t < windup) {
        // The hand is drawn up and the body moves over its mark: the slam can be read.
        ArmToward(slot, i, kPoseCocked, 6000);
        ArmToward(slot, 1 - i, kPoseRelaxed, 3000);
        WarnWithHand(slot, i, true);
        // The body goes 80 to the side of the aim so the far-out hand lands on it, clamped to
        // 80..560 and moved 4 a frame.
        const int32_t target = GetField(kPropAimX, slot) + (i == 0 ? 80 : -80);
        SetX(slot, StepToward(GetField(kPropX, slot), std::clamp(target, 80, 560), 4));
        return;
    }
    ArmToward(slot, i, kPoseSlam, 24000);
    WarnWithHand(slot, i, false);
    // The blow falls 4 frames after the windup with damage 80; the boss returns to the hub at once
    // when Random(2) is 0, else after 30 more frames.
    if (t == windup + 4) {
        SetGameVar(kGameVarShake, 30);
        PlaySe(11);
        SlamColumn(slot, i, 80);
        SetField(kPropExpression, slot, 16);
        if (Random(2) == 0) SetState(slot, kBossHub);
    }
    if (t >= windup + 4 + 30) SetState(slot, kBossHub);
}

void BossDoubleSlam(int slot) {
    const int32_t t = StateTime(slot);
    const int32_t s = State(slot);
    // Both arms cock for 15 frames while the body moves 6 a frame; both columns are struck at 19
    // with level + 40 damage each.
    if (t < 15) {
        ArmsToward(slot, kPoseCocked, 12000);
        WarnWithHand(slot, 0, true);
        WarnWithHand(slot, 1, true);
        // One hand comes down on the mark: the left one in state 11, the right in 12.
        const int32_t target = GetField(kPropAimX, slot) + (s == kBossDoubleSlamLeft ? 80 : -80);
        SetX(slot, StepToward(GetField(kPropX, slot), std::clamp(target, 80, 560), 6));
        return;
    }
    ArmsToward(slot, kPoseSlam, 24000);
    WarnWithHand(slot, 0, false);
    WarnWithHand(slot, 1, false);
    if (t == 19) {
        SetGameVar(kGameVarShake, 30);
        PlaySe(11);
        const int32_t damage = GetGameVar(kGameVarLevel) + 40;
        SlamColumn(slot, 0, damage);
        SlamColumn(slot, 1, damage);
        SetField(kPropExpression, slot, 16);
    }
    // From 34 it returns to the hub when Random(4) is 0; otherwise it re-aims and repeats.
    if (t >= 34) {
        if (Random(4) == 0) {
            SetState(slot, kBossHub);
        } else {
            SetField(kPropAimX, slot, AimX(slot));
            SetState(slot, kBossDoubleSlamLeft + Random(1));
            // The same state again starts its count afresh.
            if (State(slot) == s) SetField(kPropEnemyStateTime, slot, -1);
        }
    }
}

void BossFrozen(int slot) {
    const int32_t t = StateTime(slot);
    ArmsToward(slot, kPoseDropped, 3000);
    // Sways by up to 6000 on a 14-frame period.
    SetField(kPropSway, slot, static_cast<int32_t>(6000 * std::sin(t * kPi / 7)));
    SetField(kPropExpression, slot, 24);
    if (t % 30 == 0) PlaySe(23);
    if (t == 30) PlaySe(10);
    // It stays frozen until no player is down and the end frames are not counting.
    if (GetGameVar(kGameVarPhase) != kPhaseLifeLost && GetGameVar(kGameVarEndFrames) < 1)
        SetState(slot, kBossHub);
}

void BossSweep(int slot) {
    const int32_t t = StateTime(slot);
    // The raise lasts 40 - SpeedUp / 3 frames, 30 at the cap; the side chosen at t = 0 is 560 when
    // the aimed x is right of the body, else 80.
    const int32_t raise = 40 - GetField(kPropSpeedUp, slot) / 3;
    if (t == 0) SetField(kPropAimX, slot, AimX(slot) > GetField(kPropX, slot) ? 560 : 80);
    if (t < raise) {
        // Arms spread wide before the rush.
        ArmsToward(slot, kPoseSpread, 8000);
        return;
    }
    // Then it rushes 4 a frame, firing one short-lived shot every frame until t = 119; from 320 it
    // reaches a side in 60 frames.
    const int32_t x = StepToward(GetField(kPropX, slot), GetField(kPropAimX, slot), 4);
    SetX(slot, x);
    const int s = SpawnBossShot(x, BossBodyY(slot) + 80, 20, (t & 1) ? 0x2000381 : 0x2000380, 3000,
                                48000 + Random(12000), 2400);
    if (s >= 0) {
        SetField(kPropAttack, s, GetGameVar(kGameVarLevel) + 30);
        FadeOutObjectAfter(s, 20);
    }
    SetCurrentObject(slot);
    if (t >= 119) SetState(slot, kBossHub);
}

void BossRows(int slot) {
    const int32_t t = StateTime(slot);
    const int32_t rows = GetField(kPropAimX, slot);
    // The two rows come back out of the aim field, each 0 to 2.
    const int32_t a = (rows >> 4) % 3, b = (rows & 15) % 3;
    if (t < 60) {
        // For 60 frames each arm's first joint is set by its row, 196000 less 8000 per row, while
        // the body centres.
        ArmToward(slot, 0, {static_cast<int32_t>(196000 - 8000 * a), 60000}, 4000);
        ArmToward(slot, 1, {static_cast<int32_t>(196000 - 8000 * b), 60000}, 4000);
        SetX(slot, StepToward(GetField(kPropX, slot), 320, 4));
    } else if (t < 90) {
        if (t == 60) PlaySe(11);
        ArmsToward(slot, kPoseReach, 6000);
    } else if (t >= 180 && t < 210) {
        ArmsToward(slot, kPoseRelaxed, 6000);
        if (t == 209) {
            PlaySe(13);
            SetGameVar(kGameVarShake, 20);
        }
    } else if (t >= 210 && t < 216) {
        ArmsToward(slot, kPoseRelaxed, 40000);
    }
    if (t == 120) {
        // A row's y is 384 - 48 * (row - 1): 432, 384 or 336. A sprite crosses each row from
        // opposite sides at 16 * 256 and is ended after 56 frames; blast k on a row sits 16
        // further along with k as its delay, so the blasts keep pace with it.
        const int32_t ya = 384 - 48 * (a - 1), yb = 384 - 48 * (b - 1);
        const int ra = SpawnMovingSprite(-80, ya, 10, 0x100092d, 0, 16 * 256);
        if (ra >= 0) AddTweenAt(ra, kTweenEndObject, 56);
        const int rb = SpawnMovingSprite(720, yb, 10, 0x92d, kAngleHalfTurn, 16 * 256);
        if (rb >= 0) AddTweenAt(rb, kTweenEndObject, 56);
        for (int k = 0; k < 50; ++k) {
            const int b1 = SpawnBlast(-80 + 16 * k + Random(32) - 16, ya + Random(32) - 16, 1, k);
            if (b1 >= 0) SetField(kPropAttack, b1, 60);
            const int b2 = SpawnBlast(720 - 16 * k + Random(32) - 16, yb + Random(32) - 16, 1, k);
            if (b2 >= 0) SetField(kPropAttack, b2, 60);
        }
        SetCurrentObject(slot);
    }
    // Seven shakes, at 120, 128 and so on up to 168.
    if (t >= 120 && t <= 169 && (t - 120) % 8 == 0) {
        SetGameVar(kGameVarShake, 16);
        PlaySe(11);
    }
    // The arms come back between 180 and 216; at 220 it is back at the hub.
    if (t >= 220) SetState(slot, kBossHub);
}

void BossVolley(int slot) {
    const int32_t t = StateTime(slot);
    if (t < 30) {
        ArmsToward(slot, kPoseCocked, 8000);
        return;
    }
    // From 30 to 118, 89 frames, one homing shot a frame in a random direction, each flagged to
    // die outside and fading after 120 frames.
    if (t <= 118) {
        const int s = SpawnBossShot(GetField(kPropX, slot), BossBodyY(slot) + 16, 9, 0x2000388,
                                    2000, Random(kAngleTurn - 1), 2400);
        if (s >= 0) {
            SetFieldBits(kPropFlags, s, kFlagHoming | kFlagDiesOutside);
            SetObjectHp(s, 240);
            SetField(kPropHomingAge, s, 200);
            SetField(kPropAttack, s, 30);
            SetField(kPropSpin, s, (Random(4) - 2) * 6000);
            SetField(kPropTarget, s, std::max(GetField(kPropTarget, slot), 0) & 3);
            FadeOutObjectAfter(s, 120);
        }
        SetCurrentObject(slot);
        PlaySe(26);
        return;
    }
    SetState(slot, kBossHub);
}

void KillBossChildren(int slot) {
    for (int i = 0; i < kChildLinks; ++i) {
        const int c = GetChild(slot, i);
        if (c > 0) DestroyObject(c);
    }
}

void BossPhaseChange(int slot, bool full) {
    const int32_t t = StateTime(slot);
    const int32_t x = GetField(kPropX, slot);
    // Its hands go on its first frame.
    if (t == 0) KillBossChildren(slot);
    if (t < 30) {
        ArmsToward(slot, kPoseDropped, 4000);
        // Outside the full fight hp drains 1200 a frame for 30 frames but not below min(100, hp):
        // from 40000 it ends at 4000.
        if (!full)
            SetField(
                kPropHp, slot,
                std::max(GetField(kPropHp, slot) - 1200, std::min(100, GetField(kPropHp, slot))));
    }
    // 240 frames of jitter, sparks every 8, and a screen flash at 208.
    if (t < 240) {
        SetX(slot, x + ((t & 2) ? -2 : 2));
        if (t % 8 == 0) {
            SpawnSparkCloud(x - 48 + Random(96), BossBodyY(slot) - 32 + Random(64), 20,
                            kSparkSprite, 8, 800);
            PlaySe(11);
        }
        if (t == 208) FlashScreen();
        SetCurrentObject(slot);
        return;
    }
    PlaySe(17);
    SetGameVar(kGameVarWeather, 5);
    StopWeatherEffect();
    SetCurrentObject(slot);
    // Outside the full fight hp is driven below 1 here, so UpdateBoss puts it in the defeated
    // state next frame.
    if (!full) {
        AddField(kPropHp, slot, -120000);
        return;
    }
    // The full fight moves the body to its second place, gives each present player 100000 points,
    // destroys event-control objects whose variant's low three bits are 3, marks every companion
    // dead and zeroes the companion variables.
    SetPosition3(320, 80, -240, slot);
    SetField(kPropLift, slot, 0);
    ClearFieldBits(kPropFlags, slot, kFlagGuard);
    PlayBgmWithTitle(10);
    for (int p = 0; p < kPlayerCount; ++p)
        if (IsPlayerPresent(p)) AddScore(p, 100000);
    ForEachStageObject([](int s) {
        if (GetField(kPropKind, s) == kEventControlKind && (GetField(kPropVariant, s) & 7) == 3)
            DestroyObject(s);
    });
    // This walk covers the whole list from kListHead, not class 3 alone, with the same 2001-step
    // limit.
    int s = GetField(kPropNext, kListHead);
    for (int step = 0; step < 2001 && s > 0 && s != kListTail; ++step) {
        const int next = GetField(kPropNext, s);
        if (GetField(kPropKind, s) == kCompanionKind) SetFieldBits(kPropFlags, s, kFlagDead);
        s = next;
    }
    for (int p = 0; p < kPlayerCount; ++p) SetGameVar(kGameVarCompanions + p, 0);
    SetCurrentObject(slot);
    SetState(slot, kBossSecondHub);
}

void BossSecondHub(int slot) {
    const int32_t t = StateTime(slot);
    SetField(kPropSway, slot, TurnJoint(GetField(kPropSway, slot), 0, 1200));
    SetX(slot, StepToward(GetField(kPropX, slot), 320, 4));
    SetZ(slot, StepToward(GetField(kPropZ, slot), 0, 2));
    ArmsToward(slot, kPoseRelaxed, 3000);
    // It gathers itself at the middle for a moment before the next attack.
    if (t < 40 || GetField(kPropX, slot) != 320 || GetField(kPropZ, slot) != 0) return;
    const int32_t queued = GetField(kPropQueuedState, slot);
    SetField(kPropQueuedState, slot, 0);
    // A queued attack comes first, else one of the three states from kBossSwing on.
    SetState(slot, queued > 0 ? queued : kBossSwing + Random(3));
}

// A satellite starts 40 under the body with 240 hp it can die at, a 400-frame life, a random start
// angle and a spin of 600 or 1200 either way; its spawn point is kept as the centre of its spiral.
void SpawnSatellite(int slot, int i) {
    const int32_t x = GetField(kPropX, slot);
    const int32_t y = GetField(kPropY, slot) - GetField(kPropZ, slot) + 40;
    const int s = SpawnStageObject(x, y, GetField(kPropLayer, slot), 9);
    if (s < 0) return;
    SetField(kPropDrawWord, s, kHandSprite);
    FadeInObject(s, 0);
    SetObjectHp(s, 240);
    ClearFieldBits(kPropFlags, s, kFlagNoDeathAtZero);
    FadeOutObjectAfter(s, 400);
    SetField(kPropDirection, s, Random(kAngleTurn - 1));
    const int32_t spin = (Random(1) ? 600 : 1200) * (Random(1) ? 1 : -1);
    SetField(kPropSatelliteSpin, s, spin);
    SetField(kPropOriginX, s, x);
    SetField(kPropOriginY, s, y);
    AttachChild(s, slot, i);
}

void BossSwing(int slot) {
    const int32_t t = StateTime(slot);
    const int32_t s = State(slot);
    // x swings 200 either side of 320 on a 240-frame period, the mirrored state starting on the
    // other side.
    const double c = std::cos(t * kPi / 120), sn = std::sin(t * kPi / 120);
    SetX(slot, 320 + static_cast<int32_t>((s == kBossSwing ? 200 : -200) * c));
    SetField(kPropSway, slot, NormaliseAngle(static_cast<int32_t>(9000 * sn)));
    ArmsToward(slot, kPoseSpread, 3000);
    // Every 12 frames the first empty link among 0..8 gets one satellite, and each empty link from
    // 9 on gets one.
    if (t % 12 == 0) {
        PlaySe(27);
        for (int i = 0; i < 9; ++i) {
            if (GetChild(slot, i) > 0) continue;
            SpawnSatellite(slot, i);
            break;
        }
        for (int i = 9; i < kChildLinks; ++i)
            if (GetChild(slot, i) < 1) SpawnSatellite(slot, i);
        SetCurrentObject(slot);
    }
    // A hit queues the targets attack and sends it back to the middle; otherwise after 480 frames
    // it queues bombs, unless something is queued already.
    if (GetField(kPropHitFlash, slot) > 0) {
        SetField(kPropQueuedState, slot, kBossTargets);
        SetState(slot, kBossSecondHub);
    } else if (t >= 480) {
        if (GetField(kPropQueuedState, slot) < 1)
            SetField(kPropQueuedState, slot, kBossBombs + Random(1));
        SetState(slot, kBossSecondHub);
    }
}

void BossBombs(int slot) {
    const int32_t t = StateTime(slot);
    const int32_t s = State(slot);
    const double c = std::cos(t * kPi / 35);
    // x swings 160 either side of 320 on a 70-frame period.
    const int32_t x = 320 + static_cast<int32_t>((s == kBossBombs ? 160 : -160) * c);
    SetX(slot, x);
    SetField(kPropSway, slot, NormaliseAngle(GetField(kPropSway, slot) + 600));
    if (t % 30 == 0) {
        // Every 30 frames a bomb drops at the body's x toward one of three rows from 352, unless
        // that spot is a hole; LandingY holds the row.
        const int32_t row = 352 + 32 * Random(3);
        if (!(GetCellAtPixel(x, row) & kCellHole)) {
            const int b = SpawnBossShot(x, BossBodyY(slot) + 80, 20, 0x2000382, 1000, 0, 0);
            if (b >= 0) {
                SetField(kPropVelY, b, 1024);
                SetField(kPropRadius, b, 32);
                SetField(kPropAttack, b, 20);
                SetField(kPropSpin, b, Random(1) ? 12000 : -12000);
                SetField(kPropLandingY, b, row);
            }
            PlaySe(26);
            SetCurrentObject(slot);
        }
    }
    // As in the swing, a hit queues the targets; after 400 frames a swing is queued unless
    // something is.
    if (GetField(kPropHitFlash, slot) > 0) {
        SetField(kPropQueuedState, slot, kBossTargets);
        SetState(slot, kBossSecondHub);
    } else if (t >= 400) {
        if (GetField(kPropQueuedState, slot) < 1)
            SetField(kPropQueuedState, slot, kBossSwing + Random(1));
        SetState(slot, kBossSecondHub);
    }
}

void BossTargets(int slot) {
    const int32_t t = StateTime(slot);
    SetField(kPropSway, slot, NormaliseAngle(GetField(kPropSway, slot) - 600));
    if (t == 0) SetField(kPropTimer, slot, 0);
    if (t < 120) {
        if (GetField(kPropTimer, slot) <= 0) {
            // Marks come ever faster, every 30 - t / 4 frames but at least 4: t = 0 gives 30, t =
            // 60 gives 15.
            SetField(kPropTimer, slot, std::max(30 - t / 4, 4));
            PlaySe(14);
            // Every blast's delay is 150 - t, so all set at any time go off together at t = 150,
            // the outer second set 8 frames later; each mark fades 33 frames before.
            const int32_t delay = 150 - t;
            for (int p = 0; p < kPlayerCount; ++p) {
                if (!IsPlayerVulnerable(p)) continue;
                // Each vulnerable player gets a mark at a random grid point from x 64 and y 352 in
                // 32-pixel steps, or on the player when Random(3) is 0.
                int32_t tx = 64 + 32 * Random(17), ty = 352 + 32 * Random(3);
                if (Random(3) == 0) GetPlayerPosition(p, &tx, &ty);
                const int mark = SpawnSprite(tx, ty, 6, kTargetSprite);
                if (mark >= 0) {
                    SetFieldBits(kPropFlags, mark, kFlagAnimated);
                    SetField(kPropScale, mark, 3000);
                    FadeOutObjectAfter(mark, std::max(delay - 33, 0));
                }
                const int c = SpawnBlast(tx, ty, 1, delay);
                if (c >= 0) SetField(kPropAttack, c, 40);
                // Around each centre blast, six more at 32 pixels: three 72000 apart, then three
                // turned by 36000.
                for (int pass = 0; pass < 2; ++pass)
                    for (int k = 0; k < 3; ++k) {
                        int32_t bx = tx, by = ty;
                        AddPolarOffset(&bx, &by, k * 72000 + pass * 36000, 32);
                        const int b = SpawnBlast(bx, by, 1, delay + 8 * pass);
                        if (b >= 0) SetField(kPropAttack, b, 40);
                    }
            }
            SetCurrentObject(slot);
        }
        DecField(kPropTimer, slot);
    }
    // At 150 a red screen flash comes with the detonation.
    if (t == 150) {
        const int r = SpawnScreenRect(20, static_cast<int32_t>(0xff0000ffu));
        if (r >= 0) FadeOutObjectAfter(r, 0);
        PlaySe(17);
        SetCurrentObject(slot);
    }
    if (t >= 180) SetState(slot, kBossSecondHub);
}

// Before the second form the hands hang from the arms and pass their losses to the body.
void BossHands(int slot) {
    for (int i = 0; i < 2; ++i) {
        const int hand = GetChild(slot, i);
        if (hand < 1) continue;
        int32_t sx, sy, ex, ey, hx, hy;
        GetBossArm(slot, i, &sx, &sy, &ex, &ey, &hx, &hy);
        // Hands are kept at the arm ends each frame; from the phase change on they sit on layer 3.
        SetPosition3(hx, hy, 0, hand);
        if (State(slot) >= kBossPhaseChange) SetField(kPropLayer, hand, 3);
        const int32_t hp = GetField(kPropHp, hand);
        // A hand's loss is measured from its 100000 base, passed to the body as from the hand's
        // attacker, and the hand is refilled.
        if (hp < 100000) {
            // A loss from a crush or the game's own clearing is nobody's.
            int32_t attacker = GetField(kPropAttacker, hand);
            if (attacker < 0 || attacker >= kPlayerCount) attacker = -1;
            DamageObject(slot, attacker, 100000 - hp, 1);
            SetField(kPropHp, hand, 100000);
        }
    }
}

// From the second form on every child flies out on a widening spiral, and goes off when a
// player comes near.
void BossSatellites(int slot) {
    for (int i = 0; i < kChildLinks; ++i) {
        const int c = GetChild(slot, i);
        if (c < 1) continue;
        const int32_t age = GetField(kPropAge, c);
        int32_t x = GetField(kPropOriginX, c), y = GetField(kPropOriginY, c);
        // The angle turns by the spin each frame of age while the radius grows 2 a frame; the
        // product is taken in 64 bits and wrapped to one turn.
        const int32_t a = static_cast<int32_t>((int64_t{GetField(kPropDirection, c)} +
                                                int64_t{GetField(kPropSatelliteSpin, c)} * age) %
                                               kAngleTurn);
        AddPolarOffset(&x, &y, a, 2 * age);
        SetPosition3(x, y, 0, c);
        // Above the area's top it shrinks to nothing rather than turning inside out.
        SetField(kPropScale, c, std::max<int32_t>(0, y * 1000 / 480));
        // A vulnerable player within distance squared 4000 sets it off at once, and it is
        // destroyed.
        for (int p = 0; p < kPlayerCount; ++p) {
            if (!IsPlayerVulnerable(p) || DistanceSqToPlayer(p, x, y) >= 4000) continue;
            SpawnBlastPattern(c, p, 6, 1, 40, 0);
            PlaySe(11);
            DestroyObject(c);
            break;
        }
    }
    SetCurrentObject(slot);
}

}  // namespace

void UpdateBoss(int slot) {
    SetCurrentObject(slot);
    const bool full = IsFullFight();
    const int32_t before = State(slot);
    const int32_t age = GetField(kPropAge, slot);
    // From age 31 hp has floors: 90000 in the states before kBossRetract, and 40000 up to the
    // phase change in the full fight, which also holds the sky override at 5.
    if (age >= 31) {
        if (before < kBossRetract) {
            SetField(kPropHp, slot, std::max(GetField(kPropHp, slot), 90000));
        } else if (before < kBossPhaseChange && full) {
            SetField(kPropHp, slot, std::max(GetField(kPropHp, slot), 40000));
            SetGameVar(kGameVarSkyOverride, 5);
        }
    }
    // Past the first form, hp below 1 moves it to the defeated state and ends the frame there.
    if (before >= kBossPhaseChange && before != kBossDefeated && GetField(kPropHp, slot) < 1) {
        SetState(slot, kBossDefeated);
        SetField(kPropEnemyStateTime, slot, 0);
        return;
    }
    // The expression timer counts down every frame.
    if (GetField(kPropExpression, slot) > 0) DecField(kPropExpression, slot);
    // The first form's attacks stop while a player has lost a life.
    if (GetGameVar(kGameVarPhase) == kPhaseLifeLost && before >= kBossHub &&
        before < kBossPhaseChange && before != kBossFrozen) {
        SetState(slot, kBossFrozen);
    } else {
        const int32_t t = StateTime(slot);
        switch (before) {
            // The entry: it starts at z -480 with no lift and hanging arms, and plays music 4 in
            // the full fight, 10 otherwise.
            case kBossDescend:
                if (t == 0) {
                    SetZ(slot, -480);
                    SetField(kPropLift, slot, 0);
                    SetField(kPropArm, slot, kPoseHanging.j1);
                    SetField(kPropArm + 1, slot, kPoseHanging.j2);
                    SetField(kPropArm + 2, slot, kPoseHanging.j1);
                    SetField(kPropArm + 3, slot, kPoseHanging.j2);
                    PlayBgmWithTitle(full ? 4 : 10);
                    SetCurrentObject(slot);
                }
                if (t >= 60) SetState(slot, kBossRise);
                break;
            // Lift and z grow 2 a frame; lift reaches 360 after 180 frames.
            case kBossRise: {
                const int32_t lift = std::min(GetField(kPropLift, slot) + 2, 360);
                SetField(kPropLift, slot, lift);
                SetZ(slot, GetField(kPropZ, slot) + 2);
                if (lift >= 360) {
                    SetState(slot, kBossAwaken);
                    PlaySe(12);
                }
                break;
            }
            // After 60 more frames it becomes targetable.
            case kBossAwaken:
                if (t >= 60) {
                    PlaySe(13);
                    SetField(kPropExpression, slot, 32);
                    Ring(GetField(kPropX, slot), BossBodyY(slot) + 48, 20, 16);
                    SetCurrentObject(slot);
                    SetFieldBits(kPropFlags, slot, kFlagTargetable);
                    SetState(slot, kBossPause);
                }
                break;
            case kBossPause:
                if (t >= 30) SetState(slot, kBossDrift + Random(3));
                break;
            case kBossDrift:
                BossDrift(slot, false);
                break;
            case kBossDriftShooting:
                BossDrift(slot, true);
                break;
            case kBossStamp:
                BossStamp(slot, full);
                break;
            case kBossRetract:
                BossRetract(slot);
                break;
            case kBossHub:
                BossHub(slot);
                break;
            case kBossSlamLeft:
            case kBossSlamRight:
                BossSlam(slot, before - kBossSlamLeft);
                break;
            case kBossDoubleSlamLeft:
            case kBossDoubleSlamRight:
                BossDoubleSlam(slot);
                break;
            case kBossFrozen:
                BossFrozen(slot);
                break;
            case kBossSweep:
                BossSweep(slot);
                break;
            case kBossRows:
                BossRows(slot);
                break;
            case kBossVolley:
                BossVolley(slot);
                break;
            case kBossPhaseChange:
                BossPhaseChange(slot, full);
                break;
            case kBossSecondHub:
                BossSecondHub(slot);
                break;
            case kBossSwing:
            case kBossSwingMirrored:
                BossSwing(slot);
                break;
            case kBossBombs:
            case kBossBombsMirrored:
                BossBombs(slot);
                break;
            case kBossTargets:
                BossTargets(slot);
                break;
            default:
                break;
        }
    }
    SetCurrentObject(slot);
    const int32_t now = State(slot);
    // Hands follow the arms until the second form; from then until defeat the satellites fly and a
    // spark is spawned 24 above the body each frame.
    if (now < kBossSecondHub) {
        BossHands(slot);
    } else if (now < kBossDefeated) {
        BossSatellites(slot);
        SpawnSpark(GetField(kPropX, slot), BossBodyY(slot) - 24, 4, kRingSparkSprite,
                   kAngleTurn * 3 / 4, 512, 1000);
        SetCurrentObject(slot);
    }
    if (now != before)
        SetField(kPropEnemyStateTime, slot, 0);
    else
        IncField(kPropEnemyStateTime, slot);
}

// Routine slots 10, 12 and 14 past kStageObjectRoutines match the type numbers given to
// SpawnStageObject, as BigLeafRelease's 10 for a UFO.
void InstallLargeEnemyRoutines() {
    ObjectRoutineTable[kStageObjectRoutines + 10] = &UpdateUfoLeaf;
    ObjectRoutineTable[kStageObjectRoutines + 12] = &UpdateBigOneLeaf;
    ObjectRoutineTable[kStageObjectRoutines + 14] = &UpdateBoss;
}

}  // namespace velmora
