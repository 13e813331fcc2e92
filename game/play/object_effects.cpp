// Rectangles, texts, effect spawners, the music title and the velocity and expiry helpers.
#include <cmath>

#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/object_pool.h"
#include "game/core/screen_state.h"
#include "game/core/sound_cue.h"
#include "game/core/tween.h"
#include "game/play/draw.h"
#include "game/play/effect_fields.h"
#include "game/play/object_utils.h"

namespace velmora {
namespace {

constexpr int32_t kEffectKind = 0x60000000;

// Schedules the object's removal with a kTweenEndObject tween that fires `frames` frames from now,
// so the spawners below end their effects this way instead of tracking lifetimes themselves.
void EndAt(int slot, int32_t frames) {
    AddTweenAt(slot, kTweenEndObject, frames);
}

// Moves v one step of 256 toward zero, and any magnitude under 256 goes straight to 0: 600 becomes
// 344, -300 becomes -44, and 200 becomes 0.
int32_t TowardZero(int32_t v) {
    if (v >= 256) return v - 256;
    if (v <= -256) return v + 256;
    return 0;
}

}  // namespace

// Each axis is damped on its own, so a diagonal motion can lose one axis before the other. A
// velocity of 1024 reaches zero after four calls.
void DampVelocity(int slot) {
    SetField(kPropVelX, slot, TowardZero(GetField(kPropVelX, slot)));
    SetField(kPropVelY, slot, TowardZero(GetField(kPropVelY, slot)));
}

void DampCurrentVelocity() {
    DampVelocity(GetCurrentObject());
}

// Moves the object by n times its velocity in one SetPosition call. With velX 3 and n 4, x grows
// by 12, and a negative n steps it back.
void AdvanceObject(int slot, int32_t n) {
    SetPosition(GetField(kPropX, slot) + n * GetField(kPropVelX, slot),
                GetField(kPropY, slot) + n * GetField(kPropVelY, slot), slot);
}

// Walks the whole list from the head, skipping class marker nodes, and retires every object on the
// layer. The next slot is read before RetireObject touches the current one, and the walk is
// bounded at 2001 steps.
int RetireLayer(int32_t layer) {
    int count = 0;
    int slot = GetField(kPropNext, kListHead);
    for (int step = 0; step < 2001 && slot != kListTail; ++step) {
        const int next = GetField(kPropNext, slot);
        if (GetField(kPropKind, slot) != kListNodeKind && GetField(kPropLayer, slot) == layer) {
            RetireObject(slot);
            ++count;
        }
        slot = next;
    }
    return count;
}

// A negative slot from a failed spawn is ignored. With fade set and n at least 16, an alpha tween
// of -16 runs over the last 16 frames: for n 40 it covers frames 24 to 39 and the end falls at 40.
// Shorter lives end without a fade.
void ExpireObject(int slot, int32_t n, int fade) {
    if (slot < 0) return;
    SetFieldBits(kPropFlags, slot, kFlagAnimated);
    if (n >= 16 && fade) AddTweenValue(slot, kTweenAddAlpha, n - 16, 16, -16);
    EndAt(slot, n);
}

// Covers (0,0) to the screen extent. The screen-fixed and runs-while-paused flags are set on it,
// and a slot of 0 is answered as -1 like a failed spawn.
int SpawnScreenRect(int32_t layer, int32_t color) {
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    const int slot = SpawnRectObject(0, 0, w, h, layer, color);
    if (slot < 1) return -1;
    SetFieldBits(kPropFlags, slot, kFlagScreenFixed | kFlagRunsWhilePaused);
    return slot;
}

int SpawnTextObject(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t value, int32_t color,
                    int32_t digits) {
    // The value goes in kPropText and the digit count in kPropDigits for the draw routine given as
    // `draw`. On failure nothing else is set and -1 is returned.
    const int slot = SpawnSprite(x, y, layer, draw);
    if (slot < 0) return -1;
    SetField(kPropColor, slot, color);
    SetField(kPropDigits, slot, digits);
    SetField(kPropText, slot, value);
    return slot;
}

int SpawnTextObject5(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t value,
                     int32_t color) {
    return SpawnTextObject(x, y, layer, draw, value, color, 5);
}

int SpawnRisingText(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t value,
                    int32_t color) {
    // Moves at angle 162000 with speed 256. An alpha tween of -8 starts at frame 8 and lasts 32
    // frames, and the text ends at frame 36.
    const int slot = SpawnMovingSprite(x, y, layer, draw, 162000, 256);
    if (slot < 0) return -1;
    SetField(kPropColor, slot, color);
    SetField(kPropDigits, slot, 5);
    SetField(kPropText, slot, value);
    AddTweenValue(slot, kTweenAddAlpha, 8, 32, -8);
    EndAt(slot, 36);
    return slot;
}

int SpawnSpark(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t angle, int32_t speed,
               int32_t scale) {
    // Sparks are animated, die outside, and get a random facing. An alpha tween of -32 runs from
    // frame 8 for 8 frames, and the spark ends at frame 16. A scale of 1000 is the size
    // InitCurrent gives every object.
    const int slot = SpawnMovingObject(x, y, layer, draw, angle, speed, kEffectKind);
    if (slot < 0) return -1;
    SetFieldBits(kPropFlags, slot, kFlagAnimated | kFlagDiesOutside);
    SetField(kPropScale, slot, scale);
    SetField(kPropAngle, slot, Random(kAngleTurn));
    AddTweenValue(slot, kTweenAddAlpha, 8, 8, -32);
    EndAt(slot, 16);
    return slot;
}

int SpawnDebris(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t angle, int32_t speed) {
    // Debris gets no fade or end of its own. It lasts until it dies outside or a caller schedules
    // its end, as SpawnDebrisBurst does.
    const int slot = SpawnMovingObject(x, y, layer, draw, angle, speed, kEffectKind);
    if (slot < 0) return -1;
    SetFieldBits(kPropFlags, slot, kFlagDiesOutside);
    SetField(kPropAngle, slot, Random(kAngleTurn));
    return slot;
}

int SpawnStillSpark(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t scale) {
    // No velocity is set here, and callers such as SpawnStillSparkCloud may add one. The spark
    // ends at frame 32 without a fade tween.
    const int slot = SpawnObject(x, y, layer, draw, kEffectKind);
    if (slot < 0) return -1;
    SetFieldBits(kPropFlags, slot, kFlagAnimated | kFlagDiesOutside);
    SetField(kPropScale, slot, scale);
    SetField(kPropAngle, slot, Random(kAngleTurn));
    EndAt(slot, 32);
    return slot;
}

void SpawnSparkCloud(int32_t x, int32_t y, int32_t layer, int32_t draw, int count, int32_t speed) {
    for (int k = 0; k < count; ++k) {
        // Each spark gets a random direction, speed plus Random(speed), and a scale of 1000 plus
        // Random(1000).
        const int32_t angle = Random(kAngleTurn);
        const int32_t s = speed + Random(speed);
        SpawnSpark(x, y, layer, draw, angle, s, 1000 + Random(1000));
    }
}

void SpawnStillSparkCloud(int32_t x, int32_t y, int32_t layer, int32_t draw, int count,
                          int32_t speed) {
    for (int k = 0; k < count; ++k) {
        // A failed spawn passes -1 on, which SetVelocityByAngle ignores, so a full pool just
        // yields fewer sparks.
        const int slot = SpawnStillSpark(x, y, layer, draw, 1000);
        const int32_t angle = Random(kAngleTurn);
        SetVelocityByAngle(slot, angle, speed + Random(speed), 1);
    }
}

void SpawnSparkRing(int32_t x, int32_t y, int32_t layer, int32_t draw, int count, int32_t speed) {
    if (count < 1) return;
    // Sparks are spaced kAngleTurn / count apart from a random start; any remainder of the integer
    // division leaves a small gap before the first. Halving the vertical velocity flattens the
    // ring to twice as wide as it is tall.
    const int32_t a0 = Random(kAngleTurn);
    for (int k = 0; k < count; ++k) {
        const int slot = SpawnSpark(x, y, layer, draw, a0 + k * (kAngleTurn / count), speed, 1000);
        if (slot >= 0) SetField(kPropVelY, slot, GetField(kPropVelY, slot) / 2);
    }
}

void SpawnStillSparkRing(int32_t x, int32_t y, int32_t layer, int32_t draw, int count,
                         int32_t speed) {
    if (count < 1) return;
    const int32_t a0 = Random(kAngleTurn);
    for (int k = 0; k < count; ++k) {
        // Unlike the moving ring, the velocity is set after the spawn, so a failed slot must be
        // skipped before halving.
        const int slot = SpawnStillSpark(x, y, layer, draw, 1000);
        if (slot < 0) continue;
        SetVelocityByAngle(slot, a0 + k * (kAngleTurn / count), speed, 1);
        SetField(kPropVelY, slot, GetField(kPropVelY, slot) / 2);
    }
}

int SpawnGrowingSprite(int32_t x, int32_t y, int32_t draw, int32_t angle, int32_t speed,
                       int32_t growth) {
    // Always on layer 20. Scale and alpha tweens both start at once and last 16 frames, and the
    // sprite ends at frame 16.
    const int slot = SpawnMovingSprite(x, y, 20, draw, angle, speed);
    if (slot < 0) return -1;
    AddTweenValue(slot, kTweenAddScale, 0, 16, growth);
    AddTweenValue(slot, kTweenAddAlpha, 0, 16, -16);
    EndAt(slot, 16);
    return slot;
}

int SpawnFlash(int32_t x, int32_t y, int32_t layer, int32_t draw, int32_t growth) {
    const int slot = SpawnSprite(x, y, layer, draw);
    if (slot < 0) return -1;
    // Starts at twice the growth, so a growth of 500 starts at scale 1000, and then fades and
    // grows over 8 frames.
    SetField(kPropScale, slot, 2 * growth);
    AddTweenValue(slot, kTweenAddAlpha, 0, 8, -32);
    AddTweenValue(slot, kTweenAddScale, 0, 8, growth);
    EndAt(slot, 8);
    return slot;
}

void SpawnDebrisBurst(int32_t x, int32_t y, int32_t layer, int32_t firstDraw, int drawCount,
                      int count, int32_t speed, int32_t a, int32_t b) {
    // A drawCount below 1 would make k % drawCount divide by zero. Draw words cycle, so drawCount
    // 3 and count 7 give offsets 0,1,2,0,1,2,0.
    if (drawCount < 1) return;
    for (int k = 0; k < count; ++k) {
        const int32_t angle = Random(kAngleTurn);
        const int slot =
            SpawnDebris(x, y, layer, firstDraw + k % drawCount, angle, speed + Random(speed));
        if (slot < 0) continue;
        SetField(kPropSpin, slot, Random(1) * 6000 - 3000);
        // a and b feed a velocity tween over the first 20 frames, before the fade from frame 16
        // and the end at 24.
        AddTween(slot, kTweenAddVelocity, 0, 20, a, b);
        AddTweenValue(slot, kTweenAddAlpha, 16, 8, -32);
        EndAt(slot, 24);
    }
}

int SpawnPopIcon(int32_t x, int32_t y, int32_t layer, int32_t draw) {
    const int slot = SpawnSprite(x, y, layer, draw);
    if (slot < 0) return -1;
    // Pops from scale 0: +100 over frames 0 to 19, then -100 with a fade over frames 20 to 35,
    // ending at 36.
    SetField(kPropScale, slot, 0);
    AddTweenValue(slot, kTweenAddScale, 0, 20, 100);
    AddTweenValue(slot, kTweenAddScale, 20, 16, -100);
    AddTweenValue(slot, kTweenAddAlpha, 20, 16, -16);
    EndAt(slot, 36);
    return slot;
}

void FlashScreen() {
    // The play frame ends with the picture copied into sprite 8191, which then fades away.
    const int slot = SpawnSprite(320, 240, 24, 8191);
    // A failed spawn still requests the screen flash.
    if (slot >= 0) FadeOutObjectAfter(slot, 0);
    RequestScreenFlash();
}

void SlideOutObject(int slot, int32_t v) {
    if (slot < 1) return;
    // Enters at -256*v while fading in over 16 frames. Its velocity is set again at frame 15, and
    // at frame 75 to v*256, the opposite sign. It fades from frame 75 and ends at 92. Slot 0 and
    // negative slots are ignored.
    SetField(kPropVelX, slot, -256 * v);
    AddTweenAt(slot, kTweenSetAlpha, 0);
    AddTweenValue(slot, kTweenAddAlpha, 0, 16, 16);
    AddTweenAt(slot, kTweenSetVelocity, 15);
    AddTweenValue(slot, kTweenSetVelocity, 75, 1, v * 256);
    AddTweenValue(slot, kTweenAddAlpha, 75, 16, -8);
    EndAt(slot, 92);
}

void PlayBgmWithTitle(int n) {
    // The track comes from a stage file: one the game does not have gets neither music nor title.
    if (n < 0 || n >= kBgmCount || GetCurrentBgm() == n) return;
    PlayBgmTrack(n);
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    // Track 0's title sits at h - 15 and every other track's at h - 47. The text id is 208 + n.
    // The title fades in, then fades out after 300 frames.
    const int slot = SpawnTextObject5(0, n == 0 ? h - 15 : h - 47, 30, kDrawKindFontText, 208 + n,
                                      static_cast<int32_t>(0xffcf7fffu));
    if (slot < 0) return;
    SetFieldBits(kPropFlags, slot, kFlagScreenFixed | kFlagRunsWhilePaused);
    FadeInObject(slot, 0);
    FadeOutObjectAfter(slot, 300);
}

float CosFloat(float radians) {
    return std::cos(radians);
}

}  // namespace velmora
