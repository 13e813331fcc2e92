// The screens that play opens between and inside stages: the item-get notice, the bonus
// roulette, the result talk and the collection, with the checker most of them lie on.
#include "game/frontend/play_windows.h"

#include <algorithm>
#include <cstdint>

#include "engine/tessra.h"

#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/message_store.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/screen_state.h"
#include "game/core/sound_cue.h"
#include "game/core/sprite_ids.h"
#include "game/frontend/windows.h"
#include "game/play/draw.h"
#include "game/play/game_flow.h"
#include "game/play/hud.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"

namespace velmora {

namespace {

// Stages are numbered 0..4, and 4 is the last.
constexpr int kLastStage = 4;
constexpr int kCheckerLayer = 11;
constexpr uint32_t kBoxFill = 0x3F1F0FCFu;
constexpr int kIconTextFirst = 232;  // names of icons 0..31
constexpr int kGetIconText = 187;    // "GET ICON"
constexpr int kFirstCollectionIcon = 32;
constexpr int kIconCount = 64;
constexpr int kResultMessage = 64;  // 64 + k: the talk after stage k

// A box: the half-dark fill on one layer and its plain outline on another.
void QueueBox(int x, int y, int width, int height, int fillLayer, int outlineLayer) {
    // Only the fill takes the box colour; the outline keeps its default.
    SetRecordColor(QueueRectangle(x, y, x + width, y + height, fillLayer, true), kBoxFill);
    QueueRectangle(x, y, x + width, y + height, outlineLayer, false);
}

// While a stage is in play the object walk draws the HUD itself; a screen over paused play
// draws it only when the walk does not, so its half-transparent parts are never laid twice.
void DrawHudUnderScreen() {
    if (!(GetConfigVar(kCfgRunFlags) & kRunInPlay)) DrawHud();
}

}  // namespace

// Tiles of 32 pixels that shift by age & 31 pixels and swap pattern every 32 frames. The sprite is
// kChecker plus a column term alternating 0/1 and a row term alternating 0/2. For example, age 40
// gives o = 8 and phase 1, so the top-left tile is kChecker + 3. Starting at -o covers the top and
// left edges as the tiles shift. An age of 0 gives a still pattern.
void DrawCheckerBackground(int32_t age, uint32_t color) {
    int width = 0, height = 0;
    GetScreenExtent(&width, &height);
    const int o = age & 31;
    const int phase = (age >> 5) & 1;
    int rowTerm = 2 * phase;
    for (int y = -o; y < height; y += 32, rowTerm ^= 2) {
        int columnTerm = phase;
        for (int x = -o; x < width; x += 32, columnTerm ^= 1)
            SetRecordColor(
                QueueSprite(x, y, kCheckerLayer, sprite::kChecker + columnTerm + rowTerm), color);
    }
}

// Icons 2, 9 and 11..31 have no picture here and return -1; the caller draws leaf figures for some
// of them. Collection icons 32..63 map straight to kFieldItem + icon.
int32_t ItemGetPictureSprite(int32_t icon) {
    // One case a line, as the table it is.
    // clang-format off
    switch (icon) {
        case 0: return sprite::kFieldItem;
        case 1: return sprite::kFieldItem + 2;
        case 3: return sprite::kFieldItem + 8;
        case 4: return sprite::kGenerator;
        case 5: return sprite::kFieldItem + 6;
        case 6: return sprite::kFieldItem + 1;
        case 7: return sprite::kFieldItem + 5;
        case 8: return sprite::kFieldItem + 3;
        case 10: return sprite::kFieldItem + 4;
        default: break;
    }
    // clang-format on
    if (icon >= kFirstCollectionIcon && icon < kIconCount) return sprite::kFieldItem + icon;
    return -1;
}

void UpdateItemGetWindow(int w) {
    const int x = GetField(kPropX, w);
    const int y = GetField(kPropY, w);
    const int32_t a = GetField(kPropAge, w);
    const int32_t c = GetField(kPropItemClosing, w);
    const int32_t n = GetField(kPropWinLines, w);
    const int32_t icon = GetField(kPropWinValue, w);

    // The box grows out of the middle, and shrinks back the same way when it closes.
    const int32_t hw = std::min(8 * a, 116) - 8 * c;
    const int32_t hh = std::min(2 * a, 8 * n + 6) - 2 * c;
    const int x0 = x - hw;
    const int y0 = y - hh;
    // The box runs 40 pixels further right than left. It is drawn only while both sizes are
    // positive.
    if (2 * hw + 40 >= 1 && 2 * hh >= 1) QueueBox(x0, y0, 2 * hw + 40, 2 * hh, 23, 24);

    // While closing, the counter rises each frame and the contents are not drawn. At 16 play
    // resumes, by which point hw is negative and the box is gone.
    if (c >= 1) {
        if (c > 15) ResumePlay(w);
        SetField(kPropItemClosing, w, c + 1);
    } else if (a > 20) {
        const int32_t t = a - 20;
        const uint32_t color = 0xFFCF7F00u | static_cast<uint32_t>(std::min(8 * t, 255));
        const int rise = std::min(t, 16);
        int caption = -1;
        if (icon >= 0 && icon < kFirstCollectionIcon) caption = kIconTextFirst + icon;
        if (icon >= kFirstCollectionIcon && icon < kIconCount) caption = kGetIconText;
        if (caption >= 0) SetRecordColor(QueueSpriteText(x0 + 8, y0 - rise, 24, caption), color);
        // The shot button or 300 frames starts the close.
        if (IsButtonPressed(kButtonShot) || a >= 300) SetField(kPropItemClosing, w, 1);
        for (int line = 0; line < n && line < kMessageLines; ++line)
            QueueMessageLine(x0 + 8, y0 + 8 + 16 * line, 24, line);
        const int32_t picture = ItemGetPictureSprite(icon);
        if (picture >= 0) {
            QueueRotatedSprite(x0 - 24, y0, 25, picture, 1000, 0);
        } else if (icon >= 16 && icon <= 27) {
            // Icons 16..27 pick leaf figures 0..11, and 29..31 pick 16, 32 and 48.
            DrawLeafFigure(x0 - 24, y0, 0, 25, a, 1, icon - 16, 0xFFFFFFFFu);
        } else if (icon >= 29 && icon <= 31) {
            DrawLeafFigure(x0 - 24, y0, 0, 25, a, 1, (icon - 28) << 4, 0xFFFFFFFFu);
        }
    }

    // The veil reaches alpha 128 and loses 8 per closing frame. For example, at closing 10 it is
    // 128 - 80 = 48.
    const int32_t veil = std::min(8 * a, 128) - 8 * c;
    if (veil > 0) QueueScreenFill(23, 0x00103000u | static_cast<uint32_t>(veil));
    DrawHudUnderScreen();
}

// ---- Bonus roulette ----

namespace {

// Reward codes: kSuka is the plain miss, with message 88 and sound 9. kPoison damages the player.
constexpr int kSuka = 9;
constexpr int kPoison = 4;

// A level one step up while below its cap; at the cap the points instead.
void StepOrPoints(int p, int var, int32_t cap, int32_t points) {
    if (GetGameVar(var + p) < cap)
        AddGameVar(var + p, 1);
    else
        AddScore(p, points);
}

// At difficulty 0 every miss is kSuka. At 1 only slot 1 is poison, and from 2 every miss is
// poison. The offered icon follows stage & 3: stages 0..3 give icons 34, 35, 33 and 61.
void FillRouletteSlots(int w) {
    const int32_t d = GetGameVar(kGameVarDifficulty);
    // The collection icon on offer changes with the stages cleared in the run.
    constexpr int32_t kOffered[4] = {2, 3, 1, 29};
    const int32_t miss = d < 2 ? kSuka : kPoison;
    // The wheel's twelve slots in their order round it.
    // clang-format off
    const int32_t slots[kRouletteSlots] = {
        miss, d < 1 ? kSuka : kPoison, miss, 7, miss, 0, 1, 2, 3, miss,
        kFirstCollectionIcon + kOffered[GetGameVar(kGameVarStage) & 3], miss};
    // clang-format on
    for (int i = 0; i < kRouletteSlots; ++i) SetField(kPropRouletteSlots + i, w, slots[i]);
    // Shuffles the wheel with 32 swaps of two positions drawn from GetEngineRandom(11).
    for (int k = 0; k < 32; ++k) {
        const int a = static_cast<int>(GetEngineRandom(11));
        const int b = static_cast<int>(GetEngineRandom(11));
        const int32_t va = GetField(kPropRouletteSlots + a, w);
        SetField(kPropRouletteSlots + a, w, GetField(kPropRouletteSlots + b, w));
        SetField(kPropRouletteSlots + b, w, va);
    }
}

// The slot the pointer value names.
int PointedSlot(int32_t v) {
    // Stays within the slot range even for negative values. For example, -1 gives -1 % 12 = -1,
    // then +12, so 11.
    return static_cast<int>(((v % kRouletteSlots) + kRouletteSlots) % kRouletteSlots);
}

}  // namespace

// p is the player number, and player is that player's object slot. Rewards at their cap turn into
// points.
void ApplyRouletteReward(int p, int32_t r) {
    const int player = GetPlayerSlot(p);
    switch (r) {
        case 0:
            StepOrPoints(p, kGameVarShotLevel, 8, 1000);
            PlaySe(27);
            break;
        case 1:
            StepOrPoints(p, kGameVarShotRange, 8, 1000);
            PlaySe(27);
            break;
        case 2: {
            // Max HP grows by 10 up to 100. Past that, for example 95 + 10 = 105, the player gets
            // 10000 points instead, max stays 100 and the HP level is not raised. HP refills in
            // both cases.
            int32_t m = GetField(kPropMaxHp, player) + 10;
            if (m <= 100) {
                AddGameVar(kGameVarHpLevel + p, 1);
            } else {
                AddScore(p, 10000);
                m = 100;
            }
            SetField(kPropMaxHp, player, m);
            SetField(kPropHp, player, m);
            PlaySe(27);
            break;
        }
        case 3:
            StepOrPoints(p, kGameVarArmour, 8, 500);
            PlaySe(27);
            break;
        case kPoison:
            DamagePlayer(p, 50);
            AddScore(p, 3000);
            // Sets the shown HP to the new value, so the HUD jumps straight to it.
            SetField(kPropShownHp, player, GetField(kPropHp, player));
            PlaySe(10);
            break;
        case 7:
            StepOrPoints(p, kGameVarLives, 9, 3000);
            PlaySe(18);
            break;
        default:
            if (r >= kFirstCollectionIcon && r < kIconCount) {
                // A replay must not hand out what only a played run earns.
                const uint32_t bit = 1u << (r - kFirstCollectionIcon);
                const uint32_t owned = static_cast<uint32_t>(GetConfigVar(kCfgCollection));
                // Sets the bit only when it is not already owned.
                if (!(GetConfigVar(kCfgRunFlags) & kRunPlayback) && !(owned & bit))
                    SetConfigVar(kCfgCollection, static_cast<int32_t>(owned | bit));
                PlaySe(4);
            } else {
                PlaySe(9);
            }
            break;
    }
}

// Runs one turn per player, for players 0..3. At age 0 an absent player is skipped, and after
// player 3 the game goes to the result phase and the window dies. In state 0 the wheel spins until
// the shot button or age 600. Stopping applies the reward and moves to state 2. States 2..120 show
// the outcome, then the next player starts with state -1.
void UpdateRouletteWindow(int w) {
    int width = 0, height = 0;
    GetScreenExtent(&width, &height);
    const int32_t a = GetField(kPropAge, w);
    int32_t p = GetField(kPropRoulettePlayer, w);
    int32_t s = GetField(kPropRouletteState, w);
    bool nextTurn = false;  // the age starts again: the next player's turn on the next frame

    if (a < 1) {
        if (p >= 4) {
            SetGameVar(kGameVarPhase, kPhaseResult);
            SetGameVar(kGameVarPhaseTime, 0);
            SetFieldBits(kPropFlags, w, kFlagDead);
        } else if (IsPlayerPresent(p)) {
            PlayBgmWithTitle(2);
            SetField(kPropWinLines, w, ParseMessage(84, 0));
            // 0..12: a start of 12 points at slot 0 as 0 does.
            SetField(kPropWinValue, w, static_cast<int32_t>(GetEngineRandom(12)));
            FillRouletteSlots(w);
            s = 0;
        } else {
            p += 1;
            nextTurn = true;
        }
    }
    if (a == 20) PlaySe(13);
    int32_t v = GetField(kPropWinValue, w);
    if (a >= 30 && s >= 0) {
        if (s < 1) {
            if (!IsButtonPressed(kButtonShot) && a < 600) {
                if (a % 4 == 0) {
                    // A step of 7 is coprime with twelve slots, so the pointer visits every slot.
                    // For example, v = 5 becomes 12, which is slot 0.
                    v += 7;
                    PlaySe(5);
                }
            } else {
                s = 1;
                FadeOutBgm();
                const int32_t r = GetField(kPropRouletteSlots + PointedSlot(v), w);
                SetField(kPropWinLines, w, ParseMessage(r == kSuka ? 88 : 89, 0));
                ApplyRouletteReward(p, r);
                s += 1;
            }
        } else if (s > 119) {
            p += 1;
            s = -1;
            nextTurn = true;
        } else {
            s += 1;
        }
    }
    SetField(kPropWinValue, w, v);
    SetField(kPropRoulettePlayer, w, p);
    SetField(kPropRouletteState, w, s);
    if (nextTurn) SetField(kPropAge, w, -1);

    DrawCheckerBackground(0, 0x000040FFu);
    if (a > 29) {
        // On screens wider than 320 the wheel moves 48 pixels left.
        const int cx = width / 2 - 72 - (width > 320 ? 48 : 0);
        const int cy = height / 2 - 36;
        for (int i = 0; i < kRouletteSlots; ++i) {
            int32_t dx = 0, dy = 0;
            PolarOffset(&dx, &dy, i * 18000 + 9000, 80);
            uint32_t color = 0x404040FFu;
            // The pointed slot is white while spinning and blinks red, 4 frames of every 8, once
            // stopped.
            if (i == PointedSlot(v)) color = s > 0 && s % 8 < 4 ? 0xFF7F7FFFu : 0xFFFFFFFFu;
            SetRecordColor(QueueSprite(cx + dx, cy + dy, 22,
                                       sprite::kFieldItem + GetField(kPropRouletteSlots + i, w)),
                           color);
        }
        const int32_t lines = GetField(kPropWinLines, w);
        for (int line = 0; line < lines && line < kMessageLines; ++line)
            QueueMessageLine(width / 2 + 32, height / 2 - 96 + 16 * line, 24, line);
        QueueBox(width / 2 + 24, height / 2 - 104, 160, 16 * lines + 12, 23, 24);
    }
    // The pointer slides up 20 pixels a frame from 440 below the middle and rests at +40 from age
    // 20.
    int hy = std::max(height / 2 + 440 - 20 * a, height / 2 + 40);
    // It bobs 4 pixels during the first 20 of every 60 frames, and constantly once the wheel has
    // stopped.
    if ((a % 60 < 20 || s > 0) && a % 8 < 4) hy -= 4;
    SetRecordColor(QueueRotatedSprite(width / 2 + 128 + (width > 320 ? 32 : 0), hy, 12,
                                      sprite::kPointer, 1000, 0),
                   0xFFFFFF00u | static_cast<uint32_t>(std::clamp(8 * a, 0, 255)));
    DrawHudUnderScreen();
}

// ---- Result ----

int32_t ResultPortraitSprite(int32_t value) {
    // The value comes from the message file: only the ten portraits exist.
    if (value < 0 || value > 9) return -1;
    return sprite::kPortrait + value;
}

// The window slot may be negative when none opened; the value is then not stored, though the music
// still starts. The last stage plays track 11.
int OpenResultWindow(int k) {
    // After the fifth stage comes the ending: there is no result past it to lead anywhere.
    k = std::clamp(k, 0, kLastStage);
    const int slot = OpenMenuWindow(0, 0, 0, 0, 0, kWindowResult);
    if (slot >= 0) SetField(kPropWinValue, slot, k);
    PlayBgmWithTitle(k == kLastStage ? 11 : 0);
    return slot;
}

// The talk for stage k is parsed in pages. kPropResultShown counts the lines already used, and
// each later ParseMessage starts from that count.
void UpdateResultWindow(int w) {
    int width = 0, height = 0;
    GetScreenExtent(&width, &height);
    const int32_t k = std::clamp(GetField(kPropWinValue, w), 0, kLastStage);
    const int32_t a = GetField(kPropAge, w);
    const int message = kResultMessage + k;
    if (a < 1) {
        const int n = ParseMessage(message, 0);
        SetField(kPropWinLines, w, n);
        SetField(kPropResultShown, w, n);
    }
    if (a > 29) {
        bool advance = false;
        // The last stage advances by time: 60 frames per line plus 59, so 3 lines advance once the
        // timer passes 239. Pressing shot adds 3 more a frame. Other stages advance on shot, with
        // a sound.
        if (k >= kLastStage) {
            if (IsButtonPressed(kButtonShot)) AddField(kPropWinTimer, w, 3);
            advance = GetField(kPropWinTimer, w) > 60 * GetField(kPropWinLines, w) + 59;
        } else if (IsButtonPressed(kButtonShot)) {
            advance = true;
            PlaySe(0);
        }
        if (advance) {
            const int n = ParseMessage(message, GetField(kPropResultShown, w));
            // No lines left means the talk is over. The last stage leads to the ending and the
            // others to the next stage start.
            if (n < 1) {
                SetGameVar(kGameVarPhase, k == kLastStage ? kPhaseEnding : kPhaseStageStart);
                SetGameVar(kGameVarPhaseTime, 0);
                ResumePlay(w);
            } else {
                SetField(kPropWinLines, w, n);
                AddField(kPropResultShown, w, n);
            }
            SetField(kPropWinTimer, w, 0);
        }
    }

    DrawCheckerBackground(a, 0x8080C0FFu);
    // The picture brightens by 4 a frame to full at age 64. The 64-bit product keeps 4 * a from
    // overflowing.
    const int bright = static_cast<int>(std::min<int64_t>(int64_t{4} * a, 255));
    SetRecordColor(
        QueueRotatedSprite(width / 2, height / 2 - 80, 12, sprite::kPicture + k, 1000, 0),
        AddToColor(0x000000FFu, bright, bright, bright));
    // Portraits appear only once the picture is fully bright. The second one is mirrored, and the
    // current speaker is drawn untinted.
    if (int64_t{4} * a > 255) {
        for (int i = 0; i < 2; ++i) {
            const int32_t portrait = ResultPortraitSprite(GetSpeakerValue(i));
            if (portrait < 0) continue;
            SetRecordColor(QueueRotatedSprite(width / 2 + 120 - 240 * i, height / 2 - 64, 13,
                                              portrait | (i == 1 ? kSpriteMirrorBit : 0), 1000, 0),
                           GetMessageSpeaker() == i ? 0xFFFFFFFFu : 0x8080FF80u);
        }
    }
    const int32_t lines = GetField(kPropWinLines, w);
    if (lines > 0) {
        for (int line = 0; line < lines && line < kMessageLines; ++line)
            QueueMessageLine(width / 2 - 144, height / 2 + 16 * line, 24, line);
        QueueBox(width / 2 - 152, height / 2 - 8, 304, 76, 23, 24);
    }
    // Counts every frame; an advance resets it to 0.
    AddField(kPropWinTimer, w, 1);
}

// ---- Collection ----

void UpdateCollectionWindow(int w) {
    // The collection bits are copied into the window at age 0, and the grid is drawn from that
    // copy.
    const int32_t a = GetField(kPropAge, w);
    if (a < 1) SetField(kPropWinValue, w, GetConfigVar(kCfgCollection));
    if (IsCancelPressed()) {
        // Cancel requests the title scene through the run flags.
        SetConfigVar(kCfgRunFlags, kSceneTitle);
        SetGameVar(kGameVarSceneRequest, kRequestScene);
        PlaySe(2);
    }
    DrawCheckerBackground(a, 0x8080C0FFu);
    SetRecordColor(QueueSpriteText(20, 328, 24, kGetIconText), 0xFFCF7FFFu);
    QueueBox(20, 336, 600, 112, 22, 23);
    const uint32_t owned = static_cast<uint32_t>(GetField(kPropWinValue, w));
    // Owned icons are laid out in two rows of 16. For example, b = 17 sits at x = 84, y = 416.
    for (int b = 0; b < 32; ++b) {
        if (!(owned & (1u << b))) continue;
        SetRecordColor(QueueRotatedSprite(48 + 36 * (b % 16), 368 + 48 * (b / 16), 24,
                                          sprite::kIcon + b, 1000, 0),
                       0xFFFFFFFFu);
    }
}

}  // namespace velmora
