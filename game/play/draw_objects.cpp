// Drawing by draw kind: the dispatch, the generic sprite, rectangle, text and number kinds, the
// tint of stage objects, and the players, companions and player shots.
#include <algorithm>
#include <cmath>

#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/sprite_ids.h"
#include "game/play/combat.h"
#include "game/play/draw.h"
#include "game/play/draw_private.h"
#include "game/play/effect_fields.h"
#include "game/play/game_flow.h"
#include "game/play/players.h"
#include "game/play/stage.h"

namespace velmora {

namespace {

namespace sp = sprite;

// Layer numbers: the dig cursor sits at 7, under the shadows (8) and figures (9), with shots at 10
// and the invincibility curtains at 20.
constexpr int kCursorLayer = 7;
constexpr int kCurtainLayer = 20;
constexpr int kShotLayer = 10;
constexpr uint32_t kWhite = 0xffffffffu;
constexpr uint32_t kBlinkBlue = 0x7f7fff00u;

// The screen position of the current object.
void CurrentScreenPosition(int32_t* x, int32_t* y, int32_t* z) {
    // Only x and y are mapped to the screen; z comes back as read, and screen-fixed objects keep
    // their raw x and y.
    GetCurrentPosition3(x, y, z);
    if (!(static_cast<uint32_t>(GetCurrentField(kPropFlags)) & kFlagScreenFixed))
        WorldToScreen(x, y);
}

// The record is first queued as a plain sprite, so it keeps its layer, angle and color, and is
// then stretched to the corner; the corner's x shares its word with the scale.
void DrawRectObject(int) {
    const int r = DrawSpriteObject();
    SetRecordStretch(r, GetCurrentField(kPropCornerX), GetCurrentField(kPropCornerY));
}

void DrawSpriteTextObject(int) {
    SetRecordSpriteText(DrawSpriteObject(), GetCurrentField(kPropText));
}

void DrawFontTextObject(int) {
    const int r = DrawSpriteObject();
    SetRecordSprite(r, GetCurrentField(kPropText));
    SetRecordFontText(r);
}

// Kinds 5 and 6 differ only in the last flag, which is true for the padded kind.
void DrawNumberObject(int) {
    SetRecordNumber(DrawSpriteObject(), GetCurrentField(kPropText), GetCurrentField(kPropDigits),
                    false);
}

void DrawPaddedNumberObject(int) {
    SetRecordNumber(DrawSpriteObject(), GetCurrentField(kPropText), GetCurrentField(kPropDigits),
                    true);
}

void DrawTileMapRoutine(int slot) {
    DrawTileMap(slot);
}

// The eight-direction frame base of a figure facing f19 (24ths of a turn).
int32_t DirectionBase(int32_t facing) {
    const int32_t f = static_cast<int32_t>((static_cast<int64_t>(facing) + 1) % 24 + 24) % 24;
    return f / 3 * 4;
}

// The walk or action frame (0..3) of a player figure.
int32_t FigureFrame() {
    // A running action timer picks the action frame unless the player is jumping, or idle while
    // still walking. Timer 1 gives frame 1 and timer 6 gives (3+1)&3 = 0; otherwise walk count 13
    // gives frame 2.
    const int32_t timer = GetCurrentField(kPropActionTimer);
    const int32_t action = GetCurrentField(kPropPlayerAction);
    const int32_t walk = GetCurrentField(kPropWalkCount);
    const bool acting =
        timer >= 1 && action != kPlayerJumping && (action != kPlayerIdle || walk < 1);
    return acting ? (timer / 2 + 1) & 3 : (walk / 6) & 3;
}

// A player figure fades in over its first 32 frames and blinks blue while guarded.
uint32_t FigureColor() {
    const int32_t age = GetCurrentField(kPropAge);
    // Alpha is age times 8, clamped: age 0 gives 0, age 31 gives 248, and age 32 on gives 255.
    const uint32_t alpha = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{age} * 8, 0, 255));
    const bool blink = GetCurrentField(kPropGuardTimer) > 0 && (age & 7) < 4;
    return (blink ? kBlinkBlue : 0xffffff00u) | alpha;
}

void DrawFigureShadow(int32_t x, int32_t y) {
    const int r = QueueRotatedSprite(x, y + 16, kShadowLayer, sp::kShadow, 1000, 0);
    SetRecordColor(r, kShadowColor);
}

// The dig cursor at the cell the player faces, by what the player is doing there.
void DrawDigCursor() {
    const int32_t phase = GetGameVar(kGameVarPhase);
    if (GetCurrentField(kPropCursorHold) < 1 || (phase != kPhasePlay && phase != kPhaseTimeOver))
        return;
    int32_t x, y;
    GetCurrentPosition(&x, &y);
    int32_t fx = 0, fy = 0;
    // The probe looks 32 pixels ahead along the facing, from 8 pixels below the position; any of
    // the 0x36 bits in that cell hides the cursor.
    PolarOffset(&fx, &fy, GetCurrentField(kPropAngle) * 9000, 32);
    if (static_cast<uint32_t>(GetCellAtPixel(x + fx, y + 8 + fy)) & 0x36u) return;
    const int32_t age = GetCurrentField(kPropAge);
    const int32_t timer = GetCurrentField(kPropActionTimer);
    const int32_t step = std::clamp(timer / 4, 0, 3);
    int32_t word;
    uint32_t color = kWhite;
    // With no action running, the cursor cycles four frames, one every 6 frames of age, and
    // flashes red two frames in four while the item timer runs.
    if (timer < 1) {
        word = sp::kDigCursor + ((age / 6) & 3);
        if (GetCurrentField(kPropItemTimer) >= 1 && (age & 3) < 2) color = 0xff3f3fffu;
    } else if (GetCurrentField(kPropPlayerAction) == kPlayerDigging) {
        word = sp::kHole + step;
    } else if (GetCurrentField(kPropPlayerAction) == kPlayerFilling) {
        // Filling plays the hole frames backwards from kHole + 2; any other action with a running
        // timer draws no cursor.
        word = sp::kHole + 2 - step;
    } else {
        return;
    }
    // The sprite goes to the stored cursor cell; the probed cell only decides whether it shows.
    int32_t cx = GetCurrentField(kPropCursorX), cy = GetCurrentField(kPropCursorY);
    WorldToScreen(&cx, &cy);
    SetRecordColor(QueueRotatedSprite(cx, cy, kCursorLayer, word, 1000, 0), color);
}

// Invincibility: an icon over the head and a sheet of curtains over the screen.
void DrawInvincibility(int32_t x, int32_t y, int32_t z, uint32_t bodyColor) {
    const int32_t left = GetCurrentField(kPropInvincible);
    if (left <= 0) return;
    const int32_t age = GetCurrentField(kPropAge);
    // The icon stays lit while more than 120 frames are left, then blinks two frames on and two
    // off.
    const bool iconShown = left > 120 || left % 4 >= 2;
    uint32_t color = bodyColor;
    if (iconShown) {
        color = (age & 7) < 4 ? 0xff00ffffu : kWhite;
        SetRecordColor(QueueRotatedSpriteAtDepth(x, y - 32 - z, kFigureLayer, sp::kIconOnHead,
                                                 y + 33, 1000, 0),
                       color);
    }
    int w, h;
    GetScreenExtent(&w, &h);
    // The curtains keep the color's channels but take an alpha of four times the frames left, so
    // they are opaque down to 64 left and fade below that.
    const uint32_t curtain = (color & 0xffffff00u) | ClampChannel(int64_t{left} * 4);
    const int32_t shift = static_cast<int32_t>((int64_t{age} * 3) % 480);
    // There is one row every 160 pixels from 40. Each 480-wide tile holds two curtains, the second
    // 160 right and 80 down, and the tiles begin one tile left of the scrolled edge.
    for (int cy = 40; cy < h; cy += 160) {
        for (int cx = -shift - 480; cx < w + 480; cx += 480) {
            SetRecordColor(QueueSprite(cx, cy, kCurtainLayer, sp::kCurtain), curtain);
            SetRecordColor(QueueSprite(cx + 160, cy + 80, kCurtainLayer, sp::kCurtain), curtain);
        }
    }
}

void DrawCharacter0(int) {
    if (GetGameVar(kGameVarPhase) >= kPhaseAllOut ||
        GetCurrentField(kPropPlayerAction) == kPlayerHeld)
        return;
    DrawDigCursor();
    int32_t x, y, z;
    CurrentScreenPosition(&x, &y, &z);
    const int32_t down = GetCurrentField(kPropDownTimer);
    if (down > 0) {
        // A spirit rises from where the player fell.
        const int32_t s = 120 - down;
        // s grows as the down timer falls from 120. The spirit sways up to 16 pixels over 64 steps
        // of s and rises s pixels, and its alpha drops 2 a step: 55 at s 100, and 0 from s 128.
        const int32_t dx = static_cast<int32_t>(16 * std::sin(s * kPi / 32));
        const uint32_t color = 0xffffff00u | ClampChannel(255 - int64_t{s} * 2);
        SetRecordColor(QueueRotatedSpriteAtDepth(x + dx, y - 16 - s, kFigureLayer, sp::kSpirit,
                                                 y + 48, 1000, 0),
                       color);
        // A fallen player shows only the spirit, with no shadow and no figure.
        return;
    }
    const uint32_t color = FigureColor();
    DrawFigureShadow(x, y);
    const int32_t word = sp::kPlayer + DirectionBase(GetCurrentField(kPropAngle)) + FigureFrame();
    SetRecordColor(QueueRotatedSpriteAtDepth(x, y - 4 - z, kFigureLayer, word, y + 32, 1000, 0),
                   color);
    DrawInvincibility(x, y, z, color);
}

void DrawCharacter3(int) {
    if (GetGameVar(kGameVarPhase) >= kPhaseAllOut ||
        GetCurrentField(kPropPlayerAction) == kPlayerHeld)
        return;
    if (GetCurrentField(kPropDownTimer) > 0) return;
    int32_t x, y, z;
    CurrentScreenPosition(&x, &y, &z);
    const uint32_t color = FigureColor();
    DrawFigureShadow(x, y);
    const int32_t frame = FigureFrame();
    const int32_t base = DirectionBase(GetCurrentField(kPropAngle));
    SetRecordColor(QueueRotatedSpriteAtDepth(x, y - 4 - z, kFigureLayer,
                                             sp::kCompanion + base + frame, y + 32, 1000, 0),
                   color);
    // The head bobs with the steps.
    const int32_t head = sp::kCompanionHead + ((GetCurrentField(kPropWalkCount) / 8) & 3);
    SetRecordColor(
        QueueRotatedSpriteAtDepth(x, y - 28 - z - (frame & 1), kFigureLayer, head, y + 33, 1000, 0),
        color);
}

void DrawPlayerShot(int) {
    int32_t x, y, z;
    CurrentScreenPosition(&x, &y, &z);
    const int32_t kind = std::clamp(GetCurrentField(kPropShotKind), 0, 3);
    SetRecordColor(QueueRotatedSprite(x, y, kShotLayer, sp::kShot + kind,
                                      GetCurrentField(kPropScale), GetCurrentField(kPropAngle)),
                   0xffffffc0u);
    // The shadow always uses the first shot sprite at scale 1000, 16 pixels below, whatever the
    // kind.
    SetRecordColor(QueueRotatedSprite(x, y + 16, kShadowLayer, sp::kShot, 1000, 0), 0x10003040u);
}

}  // namespace

uint32_t ClampChannel(int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255));
}

void InstallDrawRoutines() {
    ObjectRoutineTable[kDrawKindRect] = &DrawRectObject;
    ObjectRoutineTable[kDrawKindSpriteText] = &DrawSpriteTextObject;
    ObjectRoutineTable[kDrawKindFontText] = &DrawFontTextObject;
    ObjectRoutineTable[kDrawKindNumber] = &DrawNumberObject;
    ObjectRoutineTable[kDrawKindPaddedNumber] = &DrawPaddedNumberObject;
    ObjectRoutineTable[kDrawKindTileMap] = &DrawTileMapRoutine;
    ObjectRoutineTable[kDrawKindCharacter0] = &DrawCharacter0;
    ObjectRoutineTable[kDrawKindCharacter3] = &DrawCharacter3;
    ObjectRoutineTable[kDrawKindPlayerShot] = &DrawPlayerShot;
    InstallStageObjectDraws();
}

void DrawObject(int32_t drawWord) {
    // Words 1..127 run their row's routine with the current object's slot; every other word is
    // queued as a plain sprite.
    if (drawWord >= 1 && drawWord < kFirstSpriteDrawWord) {
        RunObjectRoutine(drawWord, GetCurrentObject());
        return;
    }
    DrawSpriteObject();
}

int DrawSpriteObject() {
    int32_t x, y, z;
    GetCurrentPosition3(&x, &y, &z);
    const uint32_t flags = static_cast<uint32_t>(GetCurrentField(kPropFlags));
    if (!(flags & kFlagScreenFixed)) WorldToScreen3(&x, &y, &z);
    // Only the low 28 bits of the word reach the queue as the sprite.
    const int32_t word = GetCurrentField(kPropDrawWord) & 0x0fffffff;
    const int layer = GetCurrentField(kPropLayer);
    const int32_t scale = GetCurrentField(kPropScale);
    const int32_t angle = GetCurrentField(kPropAngle);
    const int r = (flags & kFlagDepthFromZ)
                      ? QueueRotatedSpriteAtDepth(x, y, layer, word, z, scale, angle)
                      : QueueRotatedSprite(x, y, layer, word, scale, angle);
    SetRecordColor(r, static_cast<uint32_t>(GetCurrentField(kPropColor)));
    return r;
}

uint32_t GetObjectTint(int32_t* x, int32_t*) {
    const uint32_t base = AddToColor(static_cast<uint32_t>(GetGameVar(kGameVarSky)), 96, 96, 96);
    if (GetCurrentField(kPropHitFlash) <= 0) return base;
    const int32_t age = GetCurrentField(kPropAge);
    // While hit, x shakes by (age*5)%3 - 1: age 0 gives -1, age 1 gives +1 and age 2 gives 0. y is
    // never moved, and a null x skips the shake.
    if (x) *x += static_cast<int32_t>((int64_t{age} * 5) % 3) - 1;
    // The red flash takes four frames of every eight.
    return (age & 7) < 4 ? 0x800000ffu : base;
}

}  // namespace velmora
