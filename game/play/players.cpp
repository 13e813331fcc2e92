// The players: their slots and fields, spawning, walking with push-out, exits and switches,
// the four characters, damage and the camera that follows them.
#include "game/play/players.h"

#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/sound_cue.h"
#include "game/core/tween.h"
#include "game/play/combat.h"
#include "game/play/draw.h"
#include "game/play/game_flow.h"
#include "game/play/object_utils.h"
#include "game/play/stage.h"

namespace velmora {

// Object slot of each player. SpawnPlayer writes it even when the spawn fails, so a failed spawn
// leaves -1 here. AngleToPlayer and DistanceSqToPlayer treat any slot below 1 as no object.
int32_t g_playerSlots[kPlayerCount];

const int32_t kCharacterSpeed[kCharacterCount] = {4, 5, 4, 3};
// Character 3 differs in both tables: an extra-life step of 1000 instead of 100000, and nine
// starting lives instead of three.
const int32_t kExtraLifeStep[kCharacterCount] = {100000, 100000, 100000, 1000};
const int32_t kStartingLives[kCharacterCount] = {3, 3, 3, 9};

namespace {

// The index is masked with 3, so any int reads one of the four entries; player 5 reads player 1's
// slot.
int Slot(int p) {
    return g_playerSlots[p & 3];
}

}  // namespace

int GetPlayerSlot(int p) {
    return Slot(p);
}

int32_t GetPlayerField(int p, int n) {
    return GetField(n, Slot(p));
}

int32_t SetPlayerField(int p, int n, int32_t value) {
    return SetField(n, Slot(p), value);
}

int32_t AddPlayerField(int p, int n, int32_t d) {
    return AddField(n, Slot(p), d);
}

void GetPlayerPosition(int p, int32_t* x, int32_t* y) {
    GetPosition(x, y, Slot(p));
}

int32_t AngleToPlayer(int p, int32_t x, int32_t y) {
    const int slot = Slot(p);
    // Both slot 0 and the -1 left by a failed spawn count as no object here.
    if (slot < 1) return 108000;
    return VectorAngle(x, y, GetField(kPropX, slot), GetField(kPropY, slot));
}

int32_t DistanceSqToPlayer(int p, int32_t x, int32_t y) {
    const int slot = Slot(p);
    if (slot < 1) return 0x3fffffff;
    return DistanceSq(x, y, GetField(kPropX, slot), GetField(kPropY, slot));
}

bool IsPlayerPresent(int p) {
    // Lives are the game variables kGameVarLives + p, one per player. The range test keeps p from
    // reaching other variables, so unlike Slot it does not wrap.
    return p >= 0 && p < kPlayerCount && GetGameVar(kGameVarLives + p) > 0;
}

bool CanPlayerBeHit(int p) {
    if (!IsPlayerPresent(p)) return false;
    const int slot = Slot(p);
    // A player can be hit only while not knocked down, with HP left, on the ground (z below 1) and
    // not in the held action.
    return GetField(kPropDownTimer, slot) < 1 && GetField(kPropHp, slot) >= 1 &&
           GetField(kPropZ, slot) < 1 && GetField(kPropPlayerAction, slot) != kPlayerHeld;
}

bool IsPlayerVulnerable(int p) {
    const int32_t phase = GetGameVar(kGameVarPhase);
    // This adds the guard timer set after a hit, and allows damage only in the play and time-over
    // phases. Exits and the life-lost pause therefore never hurt.
    return CanPlayerBeHit(p) && GetField(kPropGuardTimer, Slot(p)) < 1 &&
           (phase == kPhasePlay || phase == kPhaseTimeOver);
}

int SpawnDelayedBurst(int32_t x, int32_t y, int32_t delay, int32_t count) {
    // The delay goes into kPropBurstAge and the count into kPropBurstSparks. A full pool answers
    // -1, the same as a delay below 1.
    if (delay < 1) return -1;
    const int slot = SpawnObject(x, y, 9, kDrawKindNone, 0x2000000e);
    if (slot < 0) return -1;
    SetField(kPropBurstAge, slot, delay);
    SetField(kPropBurstSparks, slot, count);
    return slot;
}

namespace {

constexpr int32_t kSparkleSprite = 0x20004a4;
constexpr int32_t kExitTile = 55;
// The input word that ends the replay; UpdatePlayerCommon stores it and then ends the frame with
// 0.
constexpr uint32_t kEndOfReplay = 0x50455245u;

// Direction 0..7 (angle d * 27000) of the four direction bits; -1 stands still.
constexpr int kDirectionOfButtons[16] = {-1, 2, 4, 3, 0, 1, -1, 2, 6, -1, 5, 4, 7, 0, 6, -1};

// Moves v by step toward target without passing it: Toward(10, 3, 4) gives 6, then Toward(6, 3, 4)
// gives 3 and stays there.
int32_t Toward(int32_t v, int32_t target, int32_t step) {
    if (v < target) return v + step < target ? v + step : target;
    if (v > target) return v - step > target ? v - step : target;
    return v;
}

// PushOutOfCells uses this so that each pass moves at most one pixel on each axis.
int32_t Sign(int32_t v) {
    return (v > 0) - (v < 0);
}

// On each axis the move is coefficient × s + offset. Straight moves take the full speed and
// diagonals lose one on each axis, so at speed 4 direction 0 moves (4, 0) and direction 1 moves
// (3, 3).
void Step(int d, int32_t s, int32_t* mx, int32_t* my) {
    static constexpr int kX[8][2] = {{1, 0},  {1, -1}, {0, 0}, {-1, 1},
                                     {-1, 0}, {-1, 1}, {0, 0}, {1, -1}};
    static constexpr int kY[8][2] = {{0, 0}, {1, -1}, {1, 0},  {1, -1},
                                     {0, 0}, {-1, 1}, {-1, 0}, {-1, 1}};
    *mx = kX[d][0] * s + kX[d][1];
    *my = kY[d][0] * s + kY[d][1];
}

// The point 32 pixels ahead of the player's feet (8 below its position), with facing counted in
// steps of 9000. Digging, filling and the cursor all aim at this point.
void FrontPoint(int32_t x, int32_t y, int32_t facing, int32_t* fx, int32_t* fy) {
    *fx = x;
    *fy = y + 8;
    AddPolarOffset(fx, fy, facing * 9000, 32);
}

// True only when all four corners of the player's box (12 to each side, 4 above, 16 below) stand
// in cells with either of the two low bits set. UpdatePlayerCommon then cancels the step and
// leaves the position to the push-out.
bool CornersAllBlock(int32_t x, int32_t y) {
    return (GetCellAtPixel(x - 12, y - 4) & 3) && (GetCellAtPixel(x - 12, y + 16) & 3) &&
           (GetCellAtPixel(x + 12, y - 4) & 3) && (GetCellAtPixel(x + 12, y + 16) & 3);
}

// The sparkle around an aura: a short animated sprite at a random angle and distance.
void SpawnSparkle(int32_t x, int32_t y, int32_t r) {
    int32_t sx = x, sy = y;
    // The distance is r plus Random(r), so the sparkle lands beyond r. UpdateCharacter3 widens r
    // from 16 to 24 while shooting.
    AddPolarOffset(&sx, &sy, Random(kAngleTurn), r + Random(r));
    const int s = SpawnSprite(sx, sy, 20, kSparkleSprite);
    if (s < 0) return;
    SetFieldBits(kPropFlags, s, kFlagAnimated);
    AddTweenAt(s, kTweenEndObject, 16);
}

void HitNearestTarget(int32_t x, int32_t y, int32_t r, int attacker, int32_t damage) {
    // Searches class-3 objects flagged kFlagTargetable within r. An answer of 0 or below means no
    // target; otherwise the player index goes in as the source of the damage.
    const int t = FindObjectInClass(x, y, r, kFlagTargetable, 3);
    if (t > 0) DamageObject(t, attacker, damage, 0);
}

// Exits and switches under the player. An exit or switch number of 0, or a switch over 16,
// names nothing and is ignored.
void TakeCellEvent(int32_t x, int32_t y) {
    const uint32_t cell = static_cast<uint32_t>(GetCellAtPixel(x, y));
    // This runs on the cell under the player's position; a cell with kCellSpawn set triggers
    // nothing.
    if (cell & kCellSpawn) return;
    const int index = (cell >> kCellObjectShift) & 0xff;
    const int variant = (cell >> kCellVariantShift) & 0x7f;
    // Object index 2 is an exit whose variant is the exit number plus one. Index 3 turns a switch
    // on and index 4 turns it off.
    if (index == 2) {
        if (variant < 1) return;
        // The tile under the exit chooses how the player leaves. kExitTile gives the spinning exit
        // phase; any other tile gives the walking exit, in which UpdatePlayerCommon keeps
        // replaying the last direction.
        if (((cell >> kCellTileShift) & 0xff) == kExitTile) {
            SetGameVar(kGameVarPhase, kPhaseExitSpin);
            PlaySe(12);
        } else {
            SetGameVar(kGameVarPhase, kPhaseExit);
            PlaySe(16);
        }
        // Stored zero-based, so variant 3 leaves by exit 2; the phase clock restarts at 0.
        SetGameVar(kGameVarExit, variant - 1);
        SetGameVar(kGameVarPhaseTime, 0);
    } else if (index == 3 || index == 4) {
        if (variant < 1 || variant > 16) return;
        // Switches occupy the upper 16 bits of kGameVarSwitches: variant 1 is bit 16 and variant
        // 16 is bit 31. That is why variants above 16 are refused.
        const uint32_t bit = 0x10000u << (variant - 1);
        const uint32_t sw = static_cast<uint32_t>(GetGameVar(kGameVarSwitches));
        SetGameVar(kGameVarSwitches, static_cast<int32_t>(index == 3 ? sw | bit : sw & ~bit));
    }
}

}  // namespace

int SpawnPlayer(int32_t x, int32_t y, int p, int c) {
    p &= 3;
    c &= 3;
    const int slot = SpawnObject(x, y, 9, kDrawKindCharacter0 + c, 0x20000008 + c);
    // Recorded before the failure test, so a failed spawn leaves -1 rather than the old slot.
    g_playerSlots[p] = slot;
    if (slot < 0) return -1;
    SetFieldBits(kPropFlags, slot, kFlagKeep);
    SetField(kPropPlayerIndex, slot, p);
    SetField(kPropCharacter, slot, c);
    SetField(kPropAngle, slot, 6);  // facing down
    SetField(kPropSpeed, slot, kCharacterSpeed[c]);
    return slot;
}

void PushOutOfCells(int32_t* x, int32_t* y, int32_t mask, bool twice) {
    // Each row is a corner of the 24 by 20 box, followed by the direction that points back into
    // the box. A blocked corner pushes the position that way.
    static constexpr int kCorner[4][4] = {
        {-12, -4, 1, 1}, {-12, 16, 1, -1}, {12, -4, -1, 1}, {12, 16, -1, -1}};
    // The second test doubles a corner's weight: with twice it repeats the mask, otherwise it
    // tests only bit 2.
    const int32_t second = twice ? mask : 2;
    // Eight passes of one pixel each, so a call moves the position at most 8 pixels per axis. With
    // both left corners blocked, sx is positive and sy sums to 0, so the player moves right only.
    for (int pass = 0; pass < 8; ++pass) {
        int32_t sx = 0, sy = 0;
        for (const auto& k : kCorner) {
            const int32_t cell = GetCellAtPixel(*x + k[0], *y + k[1]);
            if (cell & mask) sx += k[2], sy += k[3];
            if (cell & second) sx += k[2], sy += k[3];
        }
        *x += Sign(sx);
        *y += Sign(sy);
    }
}

uint32_t UpdatePlayerCommon(uint32_t* last) {
    int32_t x, y, z;
    GetCurrentPosition3(&x, &y, &z);
    const int p = GetCurrentField(kPropPlayerIndex) & 3;
    const int32_t state = GetCurrentField(kPropPlayerAction);
    const uint32_t lastWord = static_cast<uint32_t>(GetCurrentField(kPropLastButtons));
    // This is handed back before anything changes, so the caller can spot a fresh press by
    // comparing it with the returned word.
    if (last) *last = lastWord;
    uint32_t word = GetReplayInput();
    bool movable = false;

    // Shown HP and max HP follow the real values by one a frame, so a 30-point hit drains the bar
    // over 30 frames.
    SetCurrentField(kPropShownHp,
                    Toward(GetCurrentField(kPropShownHp), GetCurrentField(kPropHp), 1));
    SetCurrentField(kPropShownMaxHp,
                    Toward(GetCurrentField(kPropShownMaxHp), GetCurrentField(kPropMaxHp), 1));

    const int32_t phase = GetGameVar(kGameVarPhase);
    const int32_t down = GetCurrentField(kPropDownTimer);
    // The knock-down timer counts down, but it stops at 1 for a player with no lives left outside
    // the life-lost phase, so that player stays down. Reaching 0 restarts kPropAge.
    if (down > 0 && !(down == 1 && GetGameVar(kGameVarLives + p) < 1 && phase != kPhaseLifeLost)) {
        if (DecCurrentField(kPropDownTimer) == 0) SetCurrentField(kPropAge, 0);
    }

    switch (phase) {
        case kPhaseExit:
        case kPhasePlay:
        case kPhaseTimeOver: {
            if (phase == kPhaseExit) word = lastWord & 15;  // keeps walking the way it went
            movable = GetCurrentField(kPropDownTimer) < 1;
            // While invincible, the player hits the nearest target within 40 pixels for 400 every
            // frame. The frame invincibility ends, the area's music is restarted.
            const int32_t invincible = GetCurrentField(kPropInvincible);
            if (invincible > 0) {
                if (DecCurrentField(kPropInvincible) == 0)
                    PlayBgmWithTitle(GetAreaWord(kAreaWordMusic));
                HitNearestTarget(x, y, 40, p, 400);
            }
            break;
        }
        case kPhaseExitSpin:
            // Draws the player one pixel a frame onto its cell centre (8 above on y) and turns it
            // 2 of 24 steps each frame, ignoring input.
            x = Toward(x, CellCentre(x), 1);
            y = Toward(y, CellCentre(y) - 8, 1);
            SetCurrentField(kPropAngle, (GetCurrentField(kPropAngle) + 2) % 24);  // spinning
            word = 0;
            break;
        case kPhaseLifeLost:
            // When the knock-down runs out, play resumes (or time over, if no time is left) with
            // full HP, the idle action and z back at 0.
            if (GetCurrentField(kPropDownTimer) < 1) {
                SetGameVar(kGameVarPhase,
                           GetGameVar(kGameVarTimeLeft) >= 1 ? kPhasePlay : kPhaseTimeOver);
                SetCurrentField(kPropHp, GetCurrentField(kPropMaxHp));
                SetCurrentField(kPropPlayerAction, kPlayerIdle);
                SetCurrentField(kPropActionTimer, 0);
                z = 0;
            }
            break;
        case kPhaseAllOut:
            // Nothing below runs: no movement, timers or camera.
            return 0;
        default:
            break;
    }

    if (state != kPlayerIdle) {
        const int32_t t = GetCurrentField(kPropActionTimer);
        int32_t fx, fy;
        FrontPoint(x, y, GetCurrentField(kPropAngle), &fx, &fy);
        // Digging marks the hole only on its last frame, just before the action is reset to idle
        // below.
        if (state == kPlayerDigging && t < 1) OrCellAtPixel(fx, fy, kCellHole);
        if (state == kPlayerHeld) movable = false;
        if (state == kPlayerJumping) {
            // A jump rises while the timer is above 16 and falls after that. Timer 20 adds 2 to z
            // and timer 10 takes off 3; z is clamped at 0.
            z += (t - 16) / 2;
            if (z < 0) z = 0;
        }
        if (t < 1) {
            SetCurrentField(kPropPlayerAction, kPlayerIdle);
            z = 0;
        } else {
            movable = false;
        }
    }

    if (GetCurrentField(kPropGuardTimer) > 0) DecCurrentField(kPropGuardTimer);
    // Stored before the end-of-replay test. In the exit phase the stored word is the previous
    // direction, so the walk repeats every frame.
    SetCurrentField(kPropLastButtons, static_cast<int32_t>(word));
    if (word == kEndOfReplay) return 0;

    // In the air the push-out mask lacks the two low bits that CornersAllBlock tests, so those
    // cells do not push the player out.
    const int32_t mask = z > 0 ? 0x34 : 0x33;

    if (movable) {
        int32_t s = GetCurrentField(kPropSpeed);
        // Holding shot slows speed 4 or more by one (5 becomes 4); speed 3 is unchanged.
        if ((word & kButtonShot) && s >= 4) --s;
        if ((word & 15) == 0) {
            // With no direction pressed, holding kButtonDirection alone pulls the player onto its
            // cell centre at walking speed.
            if ((word & kButtonDirection) && !(word & kButtonShot)) {
                x = Toward(x, CellCentre(x), s);
                y = Toward(y, CellCentre(y), s);
            }
            SetCurrentField(kPropWalkCount, 0);
        } else {
            int32_t mx = 0, my = 0;
            const int d = kDirectionOfButtons[word & 15];
            if (d >= 0) {
                Step(d, s, &mx, &my);
                // Without kButtonDirection, the facing turns toward the walk direction: one 9000
                // step a frame while shooting, up to 54000 otherwise. The result is stored back in
                // 9000 units.
                if (!(word & kButtonDirection)) {
                    const int32_t a = TurnToward(GetCurrentField(kPropAngle) * 9000, d * 27000,
                                                 (word & kButtonShot) ? 9000 : 54000);
                    SetCurrentField(kPropAngle, NormaliseAngle(a) / 9000);
                }
            }
            // The walk count still rises when the step is cancelled here or when opposite buttons
            // cancel out.
            if (CornersAllBlock(x, y)) mx = my = 0;
            x += mx;
            y += my;
            IncCurrentField(kPropWalkCount);
        }
    } else {
        // A player who cannot move answers 0, so the character routines see no buttons.
        word = 0;
    }

    PushOutOfCells(&x, &y, mask, false);
    SetCurrentPosition3(x, y, z);

    // The phase is read again because the switch above may have ended the life-lost phase. Exits
    // and switches fire only in play and time over, so a player already leaving does not trigger
    // them again.
    const int32_t nowPhase = GetGameVar(kGameVarPhase);
    if (nowPhase == kPhasePlay || nowPhase == kPhaseTimeOver) TakeCellEvent(x, y);

    if (GetCurrentField(kPropActionTimer) > 0) DecCurrentField(kPropActionTimer);
    if (GetCurrentField(kPropItemTimer) > 0) DecCurrentField(kPropItemTimer);
    // An n of -1 snaps both camera axes straight to the player, clamped to the area.
    FollowCameraX(x, -1);
    FollowCameraY(y, -1);
    return word;
}

// Characters 1 and 2 run only the shared frame.
void UpdateCharacter1(int) {
    UpdatePlayerCommon(nullptr);
}

void UpdateCharacter2(int) {
    UpdatePlayerCommon(nullptr);
}

void UpdateCharacter0(int slot) {
    uint32_t last = 0;
    const uint32_t word = UpdatePlayerCommon(&last);
    // No shot, dig or cursor update while an action runs or while invincible.
    if (GetField(kPropActionTimer, slot) >= 1 || GetField(kPropInvincible, slot) >= 1) return;
    int32_t x, y;
    GetPosition(&x, &y, slot);
    const int p = GetField(kPropPlayerIndex, slot) & 3;
    const int32_t facing = GetField(kPropAngle, slot);
    int32_t fx, fy;
    FrontPoint(x, y, facing, &fx, &fy);
    // On the frame the sub-action button goes down, it takes the place of the shot.
    const bool newSub = (word & kButtonSubAction) && !(last & kButtonSubAction);
    if (!newSub) {
        if (word & kButtonShot) {
            // Shot level 0 fires 3 shots. The first is at facing × 9000 − 9000 and the rest follow
            // 9000 apart, so the fan is centred on the facing; each level adds one shot.
            const int32_t n = GetGameVar(kGameVarShotLevel + p) + 3;
            // Each player's shots reach as far as its own range.
            const int32_t lifetime = GetGameVar(kGameVarShotRange + p) + 12;
            int32_t angle = facing * 9000 - (n - 1) * 9000 / 2;
            for (int k = 0; k < n; ++k, angle += 9000) SpawnPlayerShot(x, y, angle, lifetime, p, 1);
            // Six frames of action timer serve as the cooldown, since the early return above skips
            // everything while it runs.
            SetField(kPropActionTimer, slot, 6);
            PlaySe(5);
        }
    } else if ((word & (kButtonShot | kButtonDirection)) != (kButtonShot | kButtonDirection)) {
        const uint32_t cell = static_cast<uint32_t>(GetCellAtPixel(fx, fy));
        // A hole in front is filled at once. Otherwise a dig starts only where the cell has none
        // of the bits 0x36 and no sign bit; the common frame marks the hole when the 12-frame
        // timer runs out.
        if (cell & kCellHole) {
            SetField(kPropPlayerAction, slot, kPlayerFilling);
            ClearCellBitsAtPixel(fx, fy, kCellHole);
            SetField(kPropActionTimer, slot, 12);
            PlaySe(5);
        } else if (!(cell & 0x36) && !(cell & 0x80000000u)) {
            SetField(kPropPlayerAction, slot, kPlayerDigging);
            SetField(kPropActionTimer, slot, 12);
            PlaySe(5);
        }
    }
    if ((word & kButtonDirection) || (word & 15) == 0)
        IncField(kPropCursorHold, slot);
    else
        SetField(kPropCursorHold, slot, 0);
    const int32_t cx = CellCentre(fx), cy = CellCentre(fy);
    // After two frames of standing or holding direction-lock, the cursor slides 4 pixels a frame
    // toward the front cell; while walking freely it jumps straight there.
    if (GetField(kPropCursorHold, slot) >= 2) {
        SetField(kPropCursorX, slot, Toward(GetField(kPropCursorX, slot), cx, 4));
        SetField(kPropCursorY, slot, Toward(GetField(kPropCursorY, slot), cy, 4));
    } else {
        SetField(kPropCursorX, slot, cx);
        SetField(kPropCursorY, slot, cy);
    }
}

void UpdateCharacter3(int slot) {
    uint32_t last = 0;
    const uint32_t word = UpdatePlayerCommon(&last);
    int32_t x, y;
    GetPosition(&x, &y, slot);
    const int p = GetField(kPropPlayerIndex, slot) & 3;
    int32_t r = 16;
    bool sparkle = false;
    if (GetField(kPropActionTimer, slot) < 1) {
        if (word & kButtonShot) {
            // Holding shot hits the nearest target within 48 pixels for 8 each frame and widens
            // the sparkle ring.
            HitNearestTarget(x, y, 48, p, 8);
            sparkle = true;
            r = 24;
        }
        // A fresh press of kButtonDirection spends one life: 60 frames down, 240 frames of guard,
        // a blast pattern given 8 plus twice the shot level, and a 120-frame chain timer.
        if ((word & kButtonDirection) && !(last & kButtonDirection)) {
            SetField(kPropDownTimer, slot, 60);
            SetField(kPropGuardTimer, slot, 240);
            SpawnBlastPattern(slot, p, 0, 2, 2 * GetGameVar(kGameVarShotLevel + p) + 8, 1);
            AddGameVar(kGameVarLives + p, -1);
            SetGameVar(kGameVarChainTimer, 120);
            PlaySe(11);
        }
    }
    // A sparkle appears every eighth frame of kPropAge, or every frame while shooting, but never
    // while knocked down.
    if (GetField(kPropDownTimer, slot) < 1 && ((GetField(kPropAge, slot) & 7) == 0 || sparkle))
        SpawnSparkle(x, y, r);
}

void DamagePlayer(int p, int32_t damage) {
    p &= 3;
    const int slot = Slot(p);
    // Invincibility drops the hit before any phase or difficulty test.
    if (GetField(kPropInvincible, slot) > 0) return;
    const int32_t difficulty = GetGameVar(kGameVarDifficulty);
    // Difficulty below 1 halves the damage and each armour level takes off 2. The result never
    // falls below a tenth of max HP or 2, and difficulty 2 or more makes it 1000. Example: 30 at
    // difficulty 0, armour 3, max HP 100 gives 15 − 6 = 9, raised to 10.
    if (difficulty < 1) damage /= 2;
    damage -= 2 * GetGameVar(kGameVarArmour + p);
    int32_t floor = GetField(kPropMaxHp, slot) / 10;
    if (floor < 2) floor = 2;
    if (damage < floor) damage = floor;
    if (difficulty >= 2) damage = 1000;
    int32_t hp = GetField(kPropHp, slot) - damage;
    if (hp >= 1) {
        SetField(kPropGuardTimer, slot, 120);
        int32_t x, y;
        GetPosition(&x, &y, slot);
        SpawnPopIcon(x, y - 32, 20, 190);
    } else {
        // Before the result phase, a lost life knocks the player down for 120 frames and enters
        // the life-lost phase, which refills HP later. From the result phase on, HP refills here
        // at once.
        if (GetGameVar(kGameVarPhase) < kPhaseResult) {
            SetField(kPropDownTimer, slot, 120);
            SetGameVar(kGameVarPhase, kPhaseLifeLost);
            SetField(kPropGuardTimer, slot, 240);
            if (p == 3) SpawnBlast(GetField(kPropX, slot), GetField(kPropY, slot), 0, 0);
            hp = 0;
        } else {
            hp = GetField(kPropMaxHp, slot);
        }
        // Both branches cost a life and 4 of kGameVarLevel, never going below 0.
        AddGameVar(kGameVarLives + p, -1);
        const int32_t level = GetGameVar(kGameVarLevel) - 4;
        SetGameVar(kGameVarLevel, level > 0 ? level : 0);
    }
    SetField(kPropHp, slot, hp);
}

namespace {

void FollowCamera(int var, int32_t target, int32_t screen, int32_t cells, int32_t n) {
    // The largest camera value: 40 cells on a 640-pixel screen give 1280 − 672 = 608.
    const int32_t max = cells * 32 - (screen + 32);
    // When this holds, the camera stays at max / 2: 21 cells on 640 give max 0 and camera 0, and
    // 20 cells give −16.
    if (static_cast<int64_t>(screen) > static_cast<int64_t>(max) * 32) {
        SetGameVar(var, max / 2);  // negative on a narrow area: centred
        return;
    }
    // The target becomes the screen's left or top edge, clamped to 0..max; with max 608, a target
    // of 400 gives 80.
    target -= screen / 2;
    if (target > max) target = max;
    if (target < 0) target = 0;
    if (n < 1) {
        SetGameVar(var, target);
        return;
    }
    int32_t v = GetGameVar(var);
    // With n steps the camera moves one pixel per step and stops on the target, so a large jump
    // spreads over several calls.
    for (int32_t i = 0; i < n && v != target; ++i) v += v < target ? 1 : -1;
    SetGameVar(var, v);
}

}  // namespace

void FollowCameraX(int32_t tx, int32_t n) {
    int w = 0, h = 0, aw = 0, ah = 0;
    GetScreenExtent(&w, &h);
    GetAreaSize(&aw, &ah);
    FollowCamera(kGameVarCameraX, tx, w, aw, n);
}

void FollowCameraY(int32_t ty, int32_t n) {
    int w = 0, h = 0, aw = 0, ah = 0;
    GetScreenExtent(&w, &h);
    GetAreaSize(&aw, &ah);
    FollowCamera(kGameVarCameraY, ty, h, ah, n);
}

}  // namespace velmora
