// The pause menu, the options screen and the key configuration: the windows that change how the
// game runs. Their item lists and cursor come from the window framework; here are the confirm
// actions, the value columns and the closing rules.
#include <algorithm>

#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/sound_cue.h"
#include "game/frontend/settings_windows.h"
#include "game/frontend/windows.h"
#include "game/play/hud.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"

namespace velmora {

// clang-format off
const OptionsRow OptionsRowTable[kOptionsRows] = {
    {-1,               0,   0},    // EXIT
    {kCfgScreenMode,   116, 3},    // FULLSCREEN, FULLEXTEND, WINDOWMODE
    {kCfgWindowSize,   224, 8},    // 320 240 .. 1920 1200
    {kCfgColorDepth,   119, 2},    // 32BIT, 16BIT
    {kCfgPacing,       124, 2},    // VSYNC, TIMER
    {kCfgFrameSkip,    121, 3},    // 60FPS, 30FPS, 20FPS
    {kCfgTileOption,   0,   4},    // fog level: number and ticks
    {kCfgRunIcons,     160, 3},    // tutorial ON, OFF, AUTO
    {kCfgMusicVolume,  0,   101},  // per cent, number and bar
    {kCfgSeVolume,     0,   101},
    {-1,               0,   0},    // KEYASSIGN
};
// clang-format on

namespace {

// The unassigned mark: AssignKey stores it as is, and the key rows draw the off text for it
// instead of a number.
constexpr int kKeyOff = kKeyUnassigned;
// Colours used by the value columns: the plain value, the row under the cursor, and an arrow that
// cannot step further.
constexpr uint32_t kValueColor = 0xFFCF7FFFu;
constexpr uint32_t kActiveColor = 0xFFFF7FFFu;
constexpr uint32_t kDisabledColor = 0x3F3F3FFFu;
constexpr int kArrowLeftSprite = 540;
constexpr int kArrowRightSprite = 542;
// The text id drawn for a key row whose word holds the unassigned mark.
constexpr int kOffText = 87;
// OptionsChoiceText refuses any text id at or above this bound and returns -1 instead.
constexpr int kTextIds = 440;
// Where the options keep the screen words as they were when the screen opened.
constexpr int kScreenWords[4] = {kCfgScreenMode, kCfgWindowSize, kCfgPacing, kCfgColorDepth};

// A save that fails is said (SaveConfig logs it, the refusal sound plays), so a change that was
// not kept is not lost unseen.
bool SaveSettingsOrSay() {
    // SaveConfig reports failure with a negative result; zero or more counts as kept.
    if (SaveConfig() >= 0) return true;
    PlaySe(2);
    return false;
}

// While SUB is held, the pad moves the camera 8 pixels a frame and the player is not followed that
// frame. Each axis stops near the area's far edge, at the area size times 32 less the screen size
// less 32. For example, with a 40-wide area on a 640-wide screen, x only grows while below 1280 -
// 640 - 32 = 608, so from multiples of 8 it stops at 608. When SUB is released, the camera follows
// player slot 0 again.
void ScrollPausedCamera() {
    int width = 0, height = 0;
    GetScreenExtent(&width, &height);
    if (IsButtonHeld(kButtonSubAction)) {
        int aw = 0, ah = 0;
        GetAreaSize(&aw, &ah);
        int32_t cx = GetGameVar(kGameVarCameraX);
        int32_t cy = GetGameVar(kGameVarCameraY);
        if (IsButtonHeld(kButtonRight) && cx < aw * 32 - width - 32) cx += 8;
        if (IsButtonHeld(kButtonLeft) && cx > 0) cx -= 8;
        if (IsButtonHeld(kButtonDown) && cy < ah * 32 - height - 32) cy += 8;
        if (IsButtonHeld(kButtonUp) && cy > 0) cy -= 8;
        SetGameVar(kGameVarCameraX, cx);
        SetGameVar(kGameVarCameraY, cy);
        return;
    }
    const int p = GetPlayerSlot(0);
    FollowCameraX(GetField(kPropX, p), -1);
    FollowCameraY(GetField(kPropY, p), -1);
}

// Accepts a single set bit from 16 to 0x8000, so the low four bits and any combined press are
// refused. v & (v - 1) clears the lowest bit, so for example 0x30 gives 0x20 and is refused, while
// 0x40 gives 0 and is accepted.
bool IsSingleButtonBit(int32_t v) {
    return v >= 16 && v <= 0x8000 && (v & (v - 1)) == 0;
}

}  // namespace

int OpenKeyConfigWindow(int x, int y, int xOffset, int yOffset, int parent) {
    return OpenMenuWindow(x, y, xOffset, yOffset, parent, kWindowKeyConfig);
}

// Input is read only while this window is current, but the HUD is drawn every frame, also under a
// key configuration child. Shot is ignored for the first 30 frames of the window's age.
void UpdatePauseWindow(int w) {
    if (w == GetCurrentWindow()) {
        ScrollPausedCamera();
        if (GetField(kPropAge, w) > 30 && IsButtonPressed(kButtonShot)) {
            const int32_t cursor = GetField(kPropWinCursor, w);
            switch (cursor) {
                case 0:
                    SetGameVar(kGameVarSceneRequest, kRequestTitle);
                    PlaySe(1);
                    break;
                case 1:
                    ResumePlay(w);
                    PlaySe(2);
                    break;
                case 2:
                    RestartRun();
                    FadeOutBgm();
                    PlaySe(19);
                    break;
                case 3: {
                    const int x = GetField(kPropX, w) + 136;
                    // Row 3 sits 16 * 3 + 8 = 56 pixels below the window top, so the child opens
                    // level with that item and 136 pixels to the right.
                    const int y = GetField(kPropY, w) + 16 * cursor + 8;
                    // A failed open leaves no window current, so a restart is requested instead.
                    if (OpenKeyConfigWindow(x, y, 0, 0, w) < 0) {
                        SetGameVar(kGameVarSceneRequest, kRequestRestart);
                        PlaySe(2);
                    }
                    break;
                }
                default:
                    break;
            }
        }
    }
    DrawHud();
}

// Only rows 1..9 edit a value. For example, row 3 has a count of 2, so from 1 a right step fails
// (1 < 1 is false) and from 0 a left step fails. A value out of range, such as 5 on that row, can
// still step left toward the range.
bool OptionsRowCanStep(int row, int32_t v, int direction) {
    if (row < 1 || row > 9) return false;
    const int32_t count = OptionsRowTable[row].count;
    return direction < 0 ? v > 0 : v < count - 1;
}

// For example, row 1 with v 2 gives 116 + 2 = 118. Rows with firstText 0, the number rows, always
// give -1.
int OptionsChoiceText(int row, int32_t v) {
    if (row < 1 || row > 9) return -1;
    const OptionsRow& o = OptionsRowTable[row];
    if (o.firstText <= 0 || v < 0 || v >= o.count || o.firstText + v >= kTextIds) return -1;
    return o.firstText + v;
}

// Row 6 has a count of 4, so v is held to 0..3. For example, 9 draws 3 ticks and -2 draws none.
int32_t OptionsFogTicks(int32_t v) {
    return std::clamp<int32_t>(v, 0, OptionsRowTable[6].count - 1);
}

// Children are killed first, then the four screen words are compared with the copy taken on the
// first frame (kPropOpenedScreenWords). Only a change that was also saved takes the restart path,
// after music and sounds are stopped and a one-second wait.
static void LeaveOptions(int w) {
    KillChildren(w);
    const bool saved = SaveSettingsOrSay();
    bool changed = false;
    for (int i = 0; i < 4; ++i)
        changed |= GetConfigVar(kScreenWords[i]) != GetField(kPropOpenedScreenWords + i, w);
    if (changed && saved) {
        FadeOutBgm();
        StopAllSe();
        WaitMilliseconds(1000);
        SetGameVar(kGameVarSceneRequest, kRequestRestart);
        return;
    }
    // An unsaved screen change would come back unchanged after a restart: go to the title.
    SetConfigVar(kCfgRunFlags, 0);
    SetGameVar(kGameVarSceneRequest, kRequestScene);
}

// Each row is drawn at x0 + 160 and top + 16 * row, so the z slide of UpdateOptionsWindow moves
// the column with the list.
static void DrawOptionsValues(int x0, int top, int cursor) {
    for (int row = 1; row <= 9; ++row) {
        const OptionsRow& o = OptionsRowTable[row];
        const int32_t v = GetConfigVar(o.word);
        const bool onCursor = row == cursor;
        int x = x0 + 160;
        const int y = top + 16 * row;
        if (row == 6) {
            QueueNumberColored(x, y, v, 1, kValueColor);
            // An edited file may hold any value: never more ticks than the row has steps.
            const int32_t ticks = OptionsFogTicks(v);
            for (int i = 0; i < ticks; ++i) {
                const int r = QueueSprite(x + 16 + 8 * i, y, kWindowLayer, kArrowRightSprite);
                SetRecordColor(r, onCursor ? kActiveColor : kValueColor);
            }
        } else if (row == 8 || row == 9) {
            x -= 4;
            // The bar is drawn 4 pixels to the left of the other columns' start, with the number
            // at its right end.
            QueueNumberColored(x + 100, y, v, 3, kValueColor);
            QueueRectangle(x, y + 1, x + 104, y + 13, kWindowLayer, false);
            // One pixel per per cent: for example, v 50 fills from x + 2 to x + 52 inside the
            // 104-wide frame. An edited value of 300 fills no more than 100.
            const int bar = std::clamp<int32_t>(v, 0, o.count - 1);
            SetRecordColor(QueueRectangle(x + 2, y + 3, x + 2 + bar, y + 11, kWindowLayer, true),
                           onCursor ? kActiveColor : kValueColor);
            SetRecordColor(QueueRectangle(x + 1, y + 1, x + 103, y + 13, kWindowLayer, true),
                           0x000000FFu);
        } else {
            // A value outside the choices names no choice: show none rather than a stranger's.
            const int text = OptionsChoiceText(row, v);
            if (text >= 0) SetRecordColor(QueueSpriteText(x, y, kWindowLayer, text), kValueColor);
            if (onCursor) {
                // Arrows appear only on the cursor row, 16 pixels left of the text and 116 right
                // of it, each coloured by whether a step that way is allowed.
                SetRecordColor(QueueSprite(x - 16, y, kWindowLayer, kArrowLeftSprite),
                               OptionsRowCanStep(row, v, -1) ? kActiveColor : kDisabledColor);
                SetRecordColor(QueueSprite(x + 116, y, kWindowLayer, kArrowRightSprite),
                               OptionsRowCanStep(row, v, 1) ? kActiveColor : kDisabledColor);
            }
        }
    }
}

// On the first frame (age below 1) the four screen words are recorded and age is set to 30, so
// that branch runs once. z slides the list by 4 a frame: down to 0 while this window is current,
// and up to s (80 on screens under 480 high, else 32) while a child is on top. Cancel is checked
// only off the value rows 1..9, so on a value row it does nothing.
void UpdateOptionsWindow(int w) {
    if (GetField(kPropAge, w) < 1) {
        for (int i = 0; i < 4; ++i)
            SetField(kPropOpenedScreenWords + i, w, GetConfigVar(kScreenWords[i]));
        SetField(kPropAge, w, 30);
    }
    int width = 0, height = 0;
    GetScreenExtent(&width, &height);
    const int s = height < 480 ? 80 : 32;
    const int x = GetField(kPropX, w);
    const int y = GetField(kPropY, w);
    int z = GetField(kPropZ, w);
    const int r = GetField(kPropWinCursor, w);

    if (w == GetCurrentWindow()) {
        if (r >= 1 && r <= 9) {
            const OptionsRow& o = OptionsRowTable[r];
            int32_t v = GetConfigVar(o.word);
            const int32_t before = v;
            if (IsButtonPressed(kButtonLeft) && OptionsRowCanStep(r, v, -1)) {
                v -= 1;
                PlaySe(0);
            }
            if (IsButtonPressed(kButtonRight) && OptionsRowCanStep(r, v, 1)) {
                v += 1;
                PlaySe(0);
            }
            // Left and right in the same frame cancel out, so nothing is written. The volume rows
            // apply at once; the other rows only change the word.
            if (v != before) {
                SetConfigVar(o.word, v);
                if (r == 8 || r == 9) ApplySoundVolumes();
            }
        } else {
            bool leave = false;
            if (r == 0 && IsButtonPressed(kButtonShot)) {
                PlaySe(1);
                leave = true;
            } else if (IsCancelPressed()) {
                leave = true;
            } else if (r == 10 && IsConfirmPressed(true)) {
                PlaySe(1);
                // The key configuration is placed relative to the slid window top, y - z - s + 16,
                // with offsets 144 and 160.
                if (OpenKeyConfigWindow(x, y - z - s + 16, 144, 160, w) < 0)
                    SetGameVar(kGameVarSceneRequest, kRequestRestart);
            }
            if (leave) LeaveOptions(w);
        }
        if (z > 0) z -= 4;
    } else if (z < s) {
        z += 4;
    }
    SetField(kPropZ, w, z);
    DrawMenuBackdrop(1, GetField(kPropAge, w));
    DrawOptionsValues(x, y - z, r);
}

void QueueNumberColored(int x, int y, int32_t v, int digits, uint32_t color) {
    SetRecordColor(QueueNumber(x, y, kWindowLayer, v, digits, false), color);
}

// The row's word is kCfgKeyShot + k, and whether SHOT and MENU shared a button is read before
// anything changes. Any other word among the seven from kCfgKeyShot that holds v takes this row's
// old value, a swap. For example, if row 1 has 0x40 and row 3 has 0x80, assigning 0x80 to row 1
// gives row 3 0x40.
void AssignKey(int k, int32_t v) {
    const int word = kCfgKeyShot + k;
    const bool shotIsMenu = GetConfigVar(kCfgKeyShot) == GetConfigVar(kCfgKeyMenu);
    if (v == kKeyOff) {
        SetConfigVar(word, kKeyOff);
        PlaySe(2);
        return;
    }
    if (!IsSingleButtonBit(v)) return;
    const int32_t old = GetConfigVar(word);
    bool held = false;
    for (int j = 0; j <= 6; ++j) {
        if (j == k || GetConfigVar(kCfgKeyShot + j) != v) continue;
        held = true;
        // SHOT and DIRECTION may share one button: digging while turning is a single press.
        const bool shotAndDirection = (k == 0 && j == 2) || (k == 2 && j == 0);
        if (!shotAndDirection) SetConfigVar(kCfgKeyShot + j, old);
    }
    // When SHOT and MENU shared a button before, they still share one after a SHOT or DIRECTION
    // change that met a held button. For example, with SHOT = MENU = 0x10 and DIRECTION = 0x20,
    // assigning 0x20 to row 0 sets both MENU and SHOT to 0x20.
    if (held && shotIsMenu) {
        if (k == 0) SetConfigVar(kCfgKeyMenu, v);
        if (k == 2) SetConfigVar(kCfgKeyShot, v);
    }
    SetConfigVar(word, v);
    PlaySe(1);
}

// On row 0, cancel closes the window and its children without saving, while shot or left closes
// with a save. On rows 1..5 the raw pad word is read every frame, so any press worth more than 15
// that differs from the current word is assigned. On rows 2..5, holding right sets the unassigned
// mark. Left closes from any row other than 0; the confirm sound plays only when the save
// succeeded.
void UpdateKeyConfigWindow(int w) {
    const int r = GetField(kPropWinCursor, w);
    if (w == GetCurrentWindow()) {
        bool close = false;
        if (r == 0) {
            if (IsCancelPressed()) {
                SetFieldBits(kPropFlags, w, kFlagDead);
                KillChildren(w);
            } else if (IsButtonPressed(kButtonShot | kButtonLeft)) {
                close = true;
            }
        } else {
            if (r >= 1 && r <= 5) {
                const int k = r - 1;
                int32_t v = static_cast<int32_t>(ReadPads());
                if (k >= 1 && (v & kButtonRight)) v = kKeyOff;
                if (v > 15 && v != GetConfigVar(kCfgKeyShot + k)) AssignKey(k, v);
            } else if (r == 6 && IsButtonPressed(kButtonShot)) {
                PlaySe(1);
                ResetKeyAssignment();
            }
            if (IsButtonPressed(kButtonLeft)) close = true;
        }
        if (close) {
            SetFieldBits(kPropFlags, w, kFlagDead);
            if (SaveSettingsOrSay()) PlaySe(1);
        }
    }
    const int x = GetField(kPropX, w);
    const int y = GetField(kPropY, w);
    for (int row = 1; row <= 5; ++row) {
        const int32_t v = GetConfigVar(kCfgKeyShot + row - 1);
        const int ry = y + 16 * row;
        if (v == kKeyOff) {
            SetRecordColor(QueueSpriteText(x + 104 - 6, ry, kWindowLayer, kOffText), 0x404040FFu);
        } else {
            // Only results of 3 or more are drawn, shown as b - 3 in two digits.
            const int32_t b = ExactLog2(v);
            if (b >= 3)
                SetRecordColor(QueueNumber(x + 104, ry, kWindowLayer, b - 3, 2, true), kValueColor);
        }
    }
}

}  // namespace velmora
