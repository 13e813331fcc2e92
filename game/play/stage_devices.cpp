// The routines of the stage's devices (breeders, event objects, gates and switches, field items,
// breakable walls, stamping stones, projectiles), one per stage-object type.
#include "game/play/stage_devices.h"

#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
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

constexpr int32_t kSparkSprite = 0x2000380;
constexpr int32_t kFlameSprite = 0x2000389;
constexpr int32_t kLowFlameSprite = 0x2000381;
constexpr int32_t kFullFlameSprite = 0x2000382;
constexpr int32_t kRingSparkSprite = 0x2000388;

uint32_t Flags(int slot) {
    return static_cast<uint32_t>(GetField(kPropFlags, slot));
}

bool Has(int slot, uint32_t bit) {
    return (Flags(slot) & bit) != 0;
}

bool InPlay() {
    return GetGameVar(kGameVarPhase) == kPhasePlay;
}

bool IsOutside(int slot) {
    return IsOutsideActiveArea(GetField(kPropX, slot), GetField(kPropY, slot));
}

int32_t DayPhase() {
    return GetGameVar(kGameVarSkyIndex);
}

// Sky indices 2 to 4 put every candle out; UpdateCandle then zeroes its hp and makes it
// untargetable.
bool CandleOut() {
    const int32_t t = DayPhase();
    return t >= 2 && t <= 4;
}

void PlayUnlessOutside(int slot, int se) {
    if (!IsOutside(slot)) PlaySe(se);
}

// Every direction 1..4 blocked at `dist` px by a cell matching mask.
bool IsBoxedIn(int32_t x, int32_t y, int32_t dist, int32_t mask) {
    // Breeders spawn only when at least one of the four neighbouring cells is free of the mask
    // bits.
    int blocked = 0;
    for (int dir = 1; dir <= 4; ++dir)
        if (GetCellBeside(x, y, dir, dist) & mask) ++blocked;
    return blocked >= 4;
}

// A breeder's child: counted only when it was made, so a full pool never uses up the limit.
void SpawnBreederChild(int slot, int type) {
    int32_t x, y;
    GetPosition(&x, &y, slot);
    // A result below 1 means no object was made. Returning here is what keeps a full pool from
    // using up the population limit.
    const int child = SpawnStageObject(x, y, 9, type);
    if (child < 1) return;
    int link = 0;
    while (link < kChildLinks - 1 && GetChild(slot, link) > 0) ++link;
    AttachChild(child, slot, link);
    // The child inherits only the low six bits of the breeder's variant.
    SetField(kPropVariant, child, GetField(kPropVariant, slot) & 63);
    SetField(kPropFineZ, child, 0x2000);
    SetField(kPropZ, child, 32);
    SetField(kPropFallSpeed, child, -8);
    SetField(kPropAttack, child, 8);
    IncField(kPropLiveChildren, slot);
}

// A breeder put out of action by the players: sparks, its death effects by `pattern`.
void BreakBreeder(int slot, int32_t pattern) {
    int32_t x, y;
    GetPosition(&x, &y, slot);
    ClearFieldBits(kPropFlags, slot, kFlagTargetable);
    PlaySe(17);
    SetGameVar(kGameVarShake, 30);
    SpawnSparkCloud(x, y, 8, kRingSparkSprite, 16, 512);
    SpawnSparkRing(x, y, 8, kRingSparkSprite, 64, 1024);
    // The variant is swapped for the pattern only while SpawnDeathEffects runs, so the effects
    // follow the pattern (14 for a generator, 15 for a candle). It is then restored so the breeder
    // keeps its own variant.
    const int32_t variant = GetField(kPropVariant, slot);
    SetField(kPropVariant, slot, pattern);
    SpawnDeathEffects(slot);
    SetField(kPropVariant, slot, variant);
    // A zero timer starts the revival count, which the untargetable branch of each breeder then
    // advances.
    SetField(kPropTimer, slot, 0);
}

void Revive(int slot) {
    // For a generator, max hp has grown by 3000 at each break, so the revived hp grows too.
    SetField(kPropHp, slot, GetField(kPropMaxHp, slot));
    SetFieldBits(kPropFlags, slot, kFlagTargetable);
    SetField(kPropTimer, slot, 0);
    PlayUnlessOutside(slot, 7);
}

void Die(int slot) {
    SetFieldBits(kPropFlags, slot, kFlagDead);
}

int32_t GeneratorRevivalTime() {
    // Sky index 6 revives a generator after 1200 timer units instead of 3600.
    return DayPhase() == 6 ? 1200 : 3600;
}

int32_t GeneratorPopulationLimit() {
    // For example, with a base of 4: sky index 3 gives 7, index 5 gives 4, and index 6 gives 32
    // whatever the base.
    const int32_t base = GetAreaWord(kAreaWordPopulation);
    const int32_t t = DayPhase();
    if (t < 5) return base + t;
    return t == 6 ? 32 : base;
}

}  // namespace

// Works as three states. A targetable breeder at zero hp breaks. An untargetable one counts its
// timer up toward revival. A targetable one counts its timer down to the next spawn.
void UpdateGenerator(int slot) {
    if (GetField(kPropAge, slot) == 120) AwardIcon(4);
    int32_t x, y;
    GetPosition(&x, &y, slot);
    if (InPlay()) {
        const bool targetable = Has(slot, kFlagTargetable);
        if (GetField(kPropHp, slot) < 1 && targetable) {
            BreakBreeder(slot, 14);
            AddField(kPropMaxHp, slot, 3000);  // each revival is tougher
        } else if (!targetable) {
            const int32_t revival = GeneratorRevivalTime();
            const int32_t t = GetField(kPropTimer, slot);
            if (t < revival) {
                // Sparks mark the last 300 units before revival.
                if (t >= revival - 300)
                    SpawnSpark(x - 32 + Random(64), y - 32 + Random(64), 8, kRingSparkSprite,
                               162000, 256, 1000);
                const int32_t day = DayPhase();
                // Weather 1 or sky index 6 adds 2 per frame. Otherwise indices 1 to 4 add 1 and
                // indices 2 to 3 add 1 more, while indices 0 and 5 stall the count. At index 2 the
                // count grows by 2, so 3600 units take 1800 frames.
                if (GetGameVar(kGameVarWeather) == 1 || day == 6) {
                    AddField(kPropTimer, slot, 2);
                } else {
                    if (day > 0 && day < 5) AddField(kPropTimer, slot, 1);
                    if (day > 1 && day < 4) AddField(kPropTimer, slot, 1);
                }
            } else {
                Revive(slot);
            }
        } else if (GetField(kPropTimer, slot) < 1) {
            // At the limit, the timer is left at 0, so the spawn is tried again on the next frame.
            if (GetField(kPropLiveChildren, slot) < GeneratorPopulationLimit()) {
                // A breeder of variant 3 ignores ground blocks when testing whether it is boxed
                // in.
                const int32_t mask = (GetField(kPropVariant, slot) & 63) == 3
                                         ? kCellBlockHigh | kCellOccupied
                                         : kCellBlockGround | kCellBlockHigh | kCellOccupied;
                if (!IsBoxedIn(x, y, 24, mask)) SpawnBreederChild(slot, kTypeWalker);
                const bool quick = DayPhase() >= 4 || GetGameVar(kGameVarWeather) == 1;
                const int32_t interval = GetField(kPropBreedInterval, slot);
                SetField(kPropTimer, slot, quick ? interval / 2 : interval);
            }
        } else {
            DecField(kPropTimer, slot);
        }
    }
    // The breeder marks its own cell occupied every frame, even outside play, so the boxed-in
    // tests and other spawns treat it as blocking.
    OrCellAtPixel(x, y, kCellOccupied);
}

void UpdateCandle(int slot) {
    if (GetField(kPropAge, slot) == 120) AwardIcon(4);
    int32_t x, y;
    GetPosition(&x, &y, slot);
    if (InPlay()) {
        const bool out = CandleOut();
        int32_t flame = 0;
        if (out) {
            SetField(kPropHp, slot, 0);
            ClearFieldBits(kPropFlags, slot, kFlagTargetable);
        } else if (GetField(kPropHp, slot) < 1 && Has(slot, kFlagTargetable)) {
            BreakBreeder(slot, 15);
        } else if (!Has(slot, kFlagTargetable)) {
            // A broken candle revives only on a frame where the game age is a multiple of 1600, so
            // it can wait up to 1600 frames.
            if (GetGameVar(kGameVarAge) % 1600 == 0) Revive(slot);
        } else {
            // A candle counts as full once it has twice the area's population in live children;
            // while full, its timer stays at 0 and it does not breed.
            const bool full =
                GetField(kPropLiveChildren, slot) >= 2 * GetAreaWord(kAreaWordPopulation);
            if (GetField(kPropTimer, slot) < 1) {
                if (!full) {
                    if (!IsBoxedIn(x, y, 16, kCellBlockGround | kCellBlockHigh | kCellOccupied))
                        SpawnBreederChild(slot, kTypeKabocha);
                    const int32_t interval = GetField(kPropBreedInterval, slot);
                    SetField(kPropTimer, slot, DayPhase() > 2 ? interval / 2 : interval);
                }
            } else {
                DecField(kPropTimer, slot);
            }
            // The flame sprite shows the candle's state: full, about to spawn (timer below 30), or
            // normal. An out or broken candle leaves flame at 0, which resets kPropFlame.
            flame = full                              ? kFullFlameSprite
                    : GetField(kPropTimer, slot) < 30 ? kLowFlameSprite
                                                      : kFlameSprite;
        }
        if (flame != 0) {
            SpawnSpark(x, y - 8, 8, flame, 159000 + Random(6000), 256, 1000);
            IncField(kPropFlame, slot);
        } else {
            SetField(kPropFlame, slot, 0);
        }
    }
    OrCellAtPixel(x, y, kCellOccupied);
}

namespace {

// Caps the list walk at 2001 nodes, so a list that never reaches its end marker still ends the
// loop.
constexpr int kSearchSteps = 2001;
constexpr int32_t kAreaCellMask = 0x7F7FFFCE;  // the run-time flags cleared

// Calls f(slot) for each object of the stage-object class, in run order.
template <typename F>
void ForEachStageObject(F f) {
    // The stage-object class runs from the node after marker + 2 up to marker + 3 or the list
    // tail. Nodes of kListNodeKind are markers and are passed over.
    const int end = kFirstClassMarker + 3;
    int s = GetField(kPropNext, kFirstClassMarker + 2);
    for (int step = 0; step < kSearchSteps && s != end && s != kListTail; ++step) {
        const int next = GetField(kPropNext, s);
        if (GetField(kPropKind, s) != kListNodeKind) f(s);
        s = next;
    }
}

// Clears the area: it marks the guard done, removes every stage object, fades the music and shakes
// the screen. It then flashes a white screen rect that is given a tween and an end at 32. Last, it
// strips every cell of the current area with kAreaCellMask.
void FinishAreaGuard(int slot) {
    SetFieldBits(kPropFlags, slot, kFlagDone);
    DestroyAllStageObjects();
    FadeBgmSlowly();
    SetGameVar(kGameVarShake, 60);
    const int flash = SpawnScreenRect(20, static_cast<int32_t>(0xFFFFFFFFu));
    if (flash > 0) {
        AddTweenValue(flash, kTweenAddAlpha, 0, 32, -8);
        AddTweenAt(flash, kTweenEndObject, 32);
    }
    int w = 0, h = 0;
    GetAreaSize(&w, &h);
    for (int cy = 0; cy < h; ++cy)
        for (int cx = 0; cx < w; ++cx) SetCell(cx, cy, GetCell(cx, cy) & kAreaCellMask);
}

void UpdateAreaGuard(int slot) {
    // On its first frame, outside playback, the guard records the current area in the config.
    if (GetField(kPropAge, slot) == 0 && !(GetConfigVar(kCfgRunFlags) & kRunPlayback))
        SetConfigVar(kCfgArea, GetCurrentArea());
    if (!Has(slot, kFlagDone)) {
        // The guard's hp is the sum of its members' hp. A member with kFlagNoDeathAtZero counts as
        // 1 even at zero hp, so the area cannot finish while such a member stays in the list.
        int32_t sum = 0, total = 0;
        ForEachStageObject([&](int s) {
            const uint32_t flags = Flags(s);
            // Objects with neither flag are not members. Once counted, an object stays counted
            // even if its member flag is later cleared.
            if (!(flags & (kFlagAreaMember | kFlagMemberCounted))) return;
            // Toughened once, the first time it is counted, wherever it stands in the run.
            if (!(flags & kFlagMemberCounted)) {
                if (!(flags & kFlagNoDeathAtZero)) {
                    // A member's hp and max hp are multiplied by six, so 50 becomes 300.
                    SetField(kPropHp, s, GetField(kPropHp, s) * 6);
                    SetField(kPropMaxHp, s, GetField(kPropMaxHp, s) * 6);
                }
                SetFieldBits(kPropFlags, s, kFlagMemberCounted);
            }
            const int32_t hp = GetField(kPropHp, s);
            sum += hp >= 1 ? hp : (flags & kFlagNoDeathAtZero) ? 1 : 0;
            total += GetField(kPropMaxHp, s);
        });
        SetField(kPropHp, slot, sum);
        // The guard's max hp only grows, keeping the largest total seen.
        if (total > GetField(kPropMaxHp, slot)) SetField(kPropMaxHp, slot, total);
        if (sum < 1) FinishAreaGuard(slot);
    } else {
        const int32_t phase = GetGameVar(kGameVarPhase);
        // Once the area is done, the first present player within 16 px (squared distance below
        // 256) starts the exit spin with exit 8, an exit number that leaves the stage.
        if (phase == kPhasePlay || phase == kPhaseTimeOver) {
            int32_t x, y;
            GetPosition(&x, &y, slot);
            for (int p = 0; p < kPlayerCount; ++p) {
                if (!IsPlayerPresent(p) || DistanceSqToPlayer(p, x, y) >= 256) continue;
                SetGameVar(kGameVarPhase, kPhaseExitSpin);
                SetGameVar(kGameVarExit, 8);
                SetGameVar(kGameVarPhaseTime, 0);
                PlaySe(12);
                PlayBgmTrack(1);
                break;
            }
        }
    }
    // Bit 30 of the stage flags is cleared on every frame the guard runs, done or not.
    SetGameVar(
        kGameVarStageFlags,
        static_cast<int32_t>(static_cast<uint32_t>(GetGameVar(kGameVarStageFlags)) & ~0x40000000u));
}

void SetSwitchBit(int var, int bit, bool on) {
    const uint32_t v = static_cast<uint32_t>(GetGameVar(var));
    const uint32_t b = 1u << bit;
    SetGameVar(var, static_cast<int32_t>(on ? v | b : v & ~b));
}

// Counts the objects whose variant has bit 0x40, that lack kFlagNotCounted and that still have hp.
// When none are left, it sets switch bit 16 plus bits 3 to 6 of its own variant once; variant 0x1A
// sets bit 19.
void UpdateSwitchOnDefeat(int slot) {
    if (Has(slot, kFlagDone)) return;
    int left = 0;
    ForEachStageObject([&](int s) {
        if ((GetField(kPropVariant, s) & 0x40) && !Has(s, kFlagNotCounted) &&
            GetField(kPropHp, s) > 0)
            ++left;
    });
    if (left > 0) return;
    SetSwitchBit(kGameVarSwitches, 16 + ((GetField(kPropVariant, slot) >> 3) & 15), true);
    SetFieldBits(kPropFlags, slot, kFlagDone);
}

void UpdateSwitchCycle(int slot) {
    const int32_t age = GetField(kPropAge, slot);
    // Steps every 30 frames through k = 0 to 7. It turns on bit 16 + k and turns off bit 16 + k -
    // 3 (mod 8), so three adjacent switches are on at a time. At age 90, k is 3, so bit 19 goes on
    // and bit 16 goes off.
    if (age % 30 != 0) return;
    const int k = (age / 30) & 7;
    SetSwitchBit(kGameVarSwitches, 16 + k, true);
    SetSwitchBit(kGameVarSwitches, 16 + ((k + 5) & 7), false);
}

void UpdateHoleMarker(int slot) {
    int32_t x, y;
    GetPosition(&x, &y, slot);
    const int32_t age = GetField(kPropAge, slot);
    // On its first frame the marker opens a hole in its own cell and marks it held.
    if (age == 0) OrCellAtPixel(x, y, kCellHole | kCellHoleHeld);
    const bool hole = (GetCellAtPixel(x, y) & kCellHole) != 0;
    // A marker waits while its hole is open and becomes done when a player fills it. A done marker
    // dies if the hole is opened again; while the hole stays filled, it flickers through random
    // colors.
    if (!Has(slot, kFlagDone)) {
        if (!hole) {
            // Filled in by a player.
            ClearCellBitsAtPixel(x, y, kCellHole | kCellHoleHeld);
            SetFieldBits(kPropFlags, slot, kFlagDone);
            SpawnBlast(x, y - 16, 0, 0);
            PlaySe(20);
            // A life of 0 stops the marker expiring on its own once it is done.
            SetField(kPropMarkerLife, slot, 0);
            if (GetGameVar(kGameVarStage) == 4) {
                // On stage 4 a companion enters from the side opposite the marker, at x 640 or 0
                // and y 480, and is attached as child 0 for the reward check below.
                const int companion = SpawnCompanion(x < 320 ? 640 : 0, 480, -1);
                if (companion > 0) AttachChild(companion, slot, 0);
            }
            return;
        }
    } else if (hole) {
        // Dug open again: it goes, and a companion close by takes the reward.
        PlaySe(11);
        SpawnBlast(x, y - 16, 0, 0);
        Die(slot);
        const int child = GetChild(slot, 0);
        if (child > 0) {
            // The companion takes the reward only within about 28 px, a squared distance below
            // 800.
            if (DistanceSqBetweenObjects(child, slot) < 800) {
                IncField(kPropThrown, child);
                SetGameVar(kGameVarShake, 20);
                SpawnSparkCloud(x, y, 7, kSparkSprite, 32, 480);
                PlaySe(12);
            }
            DetachChild(slot, 0);
        }
        return;
    } else {
        SetField(kPropColor, slot,
                 static_cast<int32_t>((static_cast<uint32_t>(Random(255)) << 24) |
                                      (Random(255) << 16) | (Random(255) << 8) | 255));
    }
    const int32_t life = GetField(kPropMarkerLife, slot);
    // When a positive life passes (300 frames for bomb holes), the marker closes its hole and
    // dies. A life of 0 never expires.
    if (life > 0 && age > life) {
        ClearCellBitsAtPixel(x, y, kCellHole | kCellHoleHeld);
        Die(slot);
        return;
    }
    if (!Has(slot, kFlagDone)) {
        // While the marker waits, four sparks a quarter turn apart mark the spot 96 px above it.
        for (int k = 0; k < 4; ++k)
            SpawnSpark(x, y - 96, 8, kFullFlameSprite, k * kAngleQuarterTurn, 256, 1000);
    }
}

}  // namespace

void UpdateEventControl(int slot) {
    // The low three bits choose the event; values 0, 3, 6 and 7 do nothing.
    switch (GetField(kPropVariant, slot) & 7) {
        case kEventAreaGuard:
            UpdateAreaGuard(slot);
            break;
        case kEventSwitchOnDefeat:
            UpdateSwitchOnDefeat(slot);
            break;
        case kEventSwitchCycle:
            UpdateSwitchCycle(slot);
            break;
        case kEventHoleMarker:
            UpdateHoleMarker(slot);
            break;
        default:
            break;
    }
}

void UpdateGate(int slot) {
    // Stage data gives the variant seven bits; only the low four name a switch.
    const int v = GetField(kPropVariant, slot) & 15;
    const int32_t age = GetField(kPropAge, slot);
    int32_t x, y;
    GetPosition(&x, &y, slot);
    // Gates 0 to 3 follow stage-flag bits 24 to 27, which colour switches 4 to 7 set: switch 5
    // sets bit 25 and so opens gate 1. Gates 8 to 15 follow switch bits 16 to 23, which event
    // controls set and clear.
    const int var = v < 8 ? kGameVarStageFlags : kGameVarSwitches;
    const int bit = v < 8 ? 24 + (v & 3) : 16 + (v - 8);
    const bool on = TestBit(static_cast<uint32_t>(GetGameVar(var)), bit);
    if (v >= 4 && v < 8) {
        // A color switch.
        if (age == 0) OrCellAtPixel(x, y, kCellBlockHigh | kCellBlockShot);
        if (on) return;
        for (int p = 0; p < kPlayerCount; ++p) {
            if (!IsPlayerPresent(p)) continue;
            int32_t px, py;
            GetPlayerPosition(p, &px, &py);
            // A present player within 16 px on both axes presses the switch. Only the first such
            // player acts; the bit then stays on.
            if (px - x >= 16 || x - px >= 16 || py - y >= 16 || y - py >= 16) continue;
            SetSwitchBit(kGameVarStageFlags, bit, true);
            SetGameVar(kGameVarShake, 8);
            PlaySe(13);
            AwardIcon(11);
            break;
        }
        return;
    }
    // kFlagDone marks an open gate.
    const bool open = Has(slot, kFlagDone);
    const bool switchGate = v >= 8;
    if (!on) {
        // The gate closes its cell on the first frame, or when an open gate's bit turns off. The
        // sound plays only for switch gates and never on the first frame.
        if (open || age == 0) {
            OrCellAtPixel(x, y, kCellBlockGround | kCellBlockShot);
            ClearFieldBits(kPropFlags, slot, kFlagDone);
            if (switchGate && open && age > 0) PlaySe(13);
        }
    } else if (!open) {
        // A switch gate also clears the occupied bit when it opens.
        ClearCellBitsAtPixel(x, y,
                             kCellBlockGround | kCellBlockShot | (switchGate ? kCellOccupied : 0));
        SetFieldBits(kPropFlags, slot, kFlagDone);
        if (switchGate && age > 0) PlaySe(13);
    }
}

void UpdateBreakWall(int slot) {
    // A wall with a parent is left entirely to that parent.
    if (GetParent(slot) > 0) return;
    int32_t x, y;
    GetPosition(&x, &y, slot);
    if (GetField(kPropHp, slot) < 1) {
        // At zero hp the wall loses kFlagNoDeathAtZero and opens its cell; the area guard no
        // longer counts it as 1 once that flag is gone.
        ClearFieldBits(kPropFlags, slot, kFlagNoDeathAtZero);
        ClearCellBitsAtPixel(x, y, kCellBlockGround);
    }
    // The first-frame block comes after the hp check, so a wall already at zero hp still blocks
    // its cell on that frame.
    if (GetField(kPropAge, slot) == 0) OrCellAtPixel(x, y, kCellBlockGround);
}

void UpdateKanameStone(int slot) {
    const int32_t variant = GetField(kPropVariant, slot);
    const bool fast = (variant & 3) == 1;
    // Slow stones climb 1 px a frame for 64 frames, wait 56, drop 8 px a frame for 8 frames and
    // stamp at t 128 of 192. Fast stones climb 8 px a frame for 8 frames, wait 8, drop and stamp
    // at t 24 of 32.
    const int32_t step = fast ? 8 : 1, rise = fast ? 8 : 64, period = fast ? 32 : 192,
                  wait = fast ? 8 : 56;
    int32_t x, y, z;
    GetPosition3(&x, &y, &z, slot);
    int32_t age = GetField(kPropAge, slot);
    if (age == 0 && variant >= 4) {
        age += 96;
        SetField(kPropAge, slot, age);
        // A slow stone starts up in the air, half way through its beat; a fast one starts on
        // the ground, or it would climb past its height and stamp in mid-air.
        if (variant != 5 && !fast) z = 64;
    }
    const int32_t t = age % period;
    if (t < rise) {
        z += step;
    } else if (t >= rise + wait && t < rise + wait + 8) {
        z -= 8;
    } else if (t == rise + wait + 8) {
        SpawnSparkCloud(x, y, 8, kSparkSprite, 16, 800);
        if (!IsOutside(slot)) {
            PlaySe(20);
            SetGameVar(kGameVarShake, 20);
        }
        // The stamp reaches level / 2 + 24 px, so level 16 reaches 32 px.
        const int32_t reach = GetGameVar(kGameVarLevel) / 2 + 24;
        for (int p = 0; p < kPlayerCount; ++p)
            if (IsPlayerVulnerable(p) && DistanceSqToPlayer(p, x, y) < reach * reach)
                DamagePlayer(p, 20);
        OrCellAtPixel(x, y, kCellBlockGround | kCellBlockShot);
        SetFieldBits(kPropFlags, slot, kFlagTargetable);
    }
    SetPosition3(x, y, z, slot);
    // Above 16 px the stone neither blocks its cell nor can be targeted.
    if (z > 16) {
        ClearCellBitsAtPixel(x, y, kCellOccupied | kCellBlockGround | kCellBlockShot);
        ClearFieldBits(kPropFlags, slot, kFlagTargetable);
    }
    // Going (the area guard clears the stage): no invisible wall is left behind.
    if (GetField(kPropHp, slot) < 1)
        ClearCellBitsAtPixel(x, y, kCellOccupied | kCellBlockGround | kCellBlockShot);
}

void UpdateProjectile(int slot) {
    int32_t x, y;
    GetPosition(&x, &y, slot);
    const int32_t attack = GetField(kPropAttack, slot);
    // Every vulnerable player within the radius is hit on the same frame, and then the projectile
    // dies.
    if (attack > 0) {
        const int32_t r = GetField(kPropRadius, slot);
        bool hit = false;
        for (int p = 0; p < kPlayerCount; ++p) {
            if (!IsPlayerVulnerable(p) || DistanceSqToPlayer(p, x, y) >= r * r) continue;
            DamagePlayer(p, attack);
            hit = true;
        }
        if (hit) {
            SpawnSparkCloud(x, y, 8, kSparkSprite, 16, 256);
            Die(slot);
            return;
        }
    }
    const int32_t landing = GetField(kPropLandingY, slot);
    // A positive landing y marks a thrown bomb, which flies until y reaches that mark.
    if (landing > 0) {
        // A thrown bomb, landing on its mark.
        if ((GetField(kPropAge, slot) & 1) == 0)
            SpawnSpark(x, y, 8, kSparkSprite, 162000, 128, 600);
        if (y < landing) return;
        PlaySe(11);
        PlaySe(29);
        SetGameVar(kGameVarShake, 16);
        SpawnSparkCloud(x, y, 8, kSparkSprite, 16, 512);
        Die(slot);
        // A bomb that lands on solid ground leaves a hole marker with a 300-frame life.
        if (!(GetCellAtPixel(x, y) & kCellHole)) {
            const int marker = SpawnStageObject(x, y, 9, kTypeEventControl);
            if (marker > 0) {
                SetField(kPropVariant, marker, kEventHoleMarker);
                SetField(kPropMarkerLife, marker, 300);
            }
        }
        return;
    }
    if (!Has(slot, kFlagHoming)) {
        // A non-homing projectile dies at zero hp, inside a cell that blocks high movement, or at
        // age 300.
        if (GetField(kPropHp, slot) < 1 || (GetCellAtPixel(x, y) & kCellBlockHigh) ||
            GetField(kPropAge, slot) >= 300)
            Die(slot);
        return;
    }
    const int p = GetField(kPropAttacker, slot);
    if (!IsPlayerPresent(p)) {
        Die(slot);
        return;
    }
    // From its homing age onward, the projectile turns toward its attacker player by a step
    // limited to 3000 and trails a spark behind it.
    if (GetField(kPropAge, slot) >= GetField(kPropHomingAge, slot)) {
        const int32_t a = TurnToward(GetField(kPropDirection, slot), AngleToPlayer(p, x, y), 3000);
        SetVelocityByAngle(slot, a, GetField(kPropSpeed, slot), 1);
        SpawnSpark(x, y, 8, kSparkSprite, a + kAngleHalfTurn, 128, 600);
    }
}

void InstallStageDeviceRoutines() {
    // Each device's routine goes into the row at kStageObjectRoutines plus its type.
    ObjectRoutineTable[kStageObjectRoutines + kTypeGenerator] = &UpdateGenerator;
    ObjectRoutineTable[kStageObjectRoutines + kTypeEventControl] = &UpdateEventControl;
    ObjectRoutineTable[kStageObjectRoutines + kTypeGate] = &UpdateGate;
    ObjectRoutineTable[kStageObjectRoutines + kTypeCandle] = &UpdateCandle;
    ObjectRoutineTable[kStageObjectRoutines + kTypeFieldItem] = &UpdateFieldItem;
    ObjectRoutineTable[kStageObjectRoutines + kTypeBreakWall] = &UpdateBreakWall;
    ObjectRoutineTable[kStageObjectRoutines + kTypeKanameStone] = &UpdateKanameStone;
    ObjectRoutineTable[kStageObjectRoutines + kTypeProjectile] = &UpdateProjectile;
}

}  // namespace velmora
