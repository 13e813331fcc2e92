// The stage editor's full-screen panels: the area-header list, the user stage slots, the area
// map with its properties and quitting, and the confirmation box they share.
#include <cstdio>

#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/scenes.h"
#include "game/core/screen_state.h"
#include "game/core/sound_cue.h"
#include "game/frontend/editor.h"
#include "game/frontend/editor_private.h"
#include "game/play/stage.h"

namespace velmora {

using namespace editor;

// Slot details for the page of user stages now shown, indexed as [field][row on the page].
// ScanStageSlots fills field 0 with the slot number plus one (0 marks an empty slot), field 1 with
// the version word, fields 2 and 3 with header words 30 and 31, and field 6 with a bit for each
// area whose offset word is nonzero. The other fields stay zero.
int32_t UserStageSlotTable[20][kSlotsPerPage];

namespace {

// Draw layer for every panel item; the confirm box and the title keyboard's fill use 26, and its
// keys use 27.
constexpr int kLayer = 24;

// An area counts as present only when the stage holds a nonzero offset for it and its width word
// is positive.
bool AreaExists(int a) {
    return GetStageWord(kStageWordAreaOffsets + a) != 0 && GetAreaWordOf(a, kAreaWordWidth) > 0;
}

// Counts the leading title words up to kStageTitleGlyphs; the first word outside 1..26 ends the
// title, so a zero written after the last character marks its end.
int TitleLength() {
    int n = 0;
    while (n < kStageTitleGlyphs && IsTitleCharacter(GetStageWord(kStageWordTitle + n))) ++n;
    return n;
}

void HeaderList(const Mouse& m) {
    const int selected = GetGameVar(kVarHeaderRow);
    for (int k = 0; k < 32; ++k) {
        const int column = k / 16, line = k % 16;
        const int x = 16 + 200 * column, y = 48 + 24 * line;
        Text(x, y, kLayer, 8 + k, 0xCFFFFFFF);
        Number(x + 100, y, kLayer, GetAreaWord(k), 6, false, 0xFFFF7FFF);
        const int x1 = 8 + 200 * column, x2 = 192 + 200 * column;
        const int y1 = 46 + 24 * line, y2 = 64 + 24 * line;
        if (m.In(x1, x2, y1, y2)) {
            Outline(x1, y1, x2, y2, kLayer, kBright);
            if (m.NewClick()) {
                SetGameVar(kVarHeaderRow, k);
                PlaySe(0);
            }
        } else if (k == selected) {
            Outline(x1, y1, x2, y2, kLayer, 0x8080FFFF);
        }
    }
}

// The file action of the slot tool on slot s; SE 3 when it worked, SE 2 when it failed.
void RunSlotAction(int tool, int s) {
    // Stays 0 when the tool's call reports nothing; only a negative result counts as a failure.
    int result = 0;
    switch (tool) {
        case kToolNewFile:
            BeforeEdit();
            // Both calls run before the save, so slot s receives the fresh stage at once.
            NewStage(-1);
            NewStage(0);
            SetGameVar(kVarArea, 0);
            result = SaveUserStage(s);
            CentreCameraOnArea();
            MarkStageClean();
            break;
        case kToolLoad: {
            BeforeEdit();
            result = LoadUserStage(s);
            // A failed load skips the area selection, the camera and the clean mark.
            if (result >= 0) {
                SelectArea(GetGameVar(kVarArea));
                CentreCameraOnArea();
                MarkStageClean();
            }
            break;
        }
        case kToolSave:
            result = SaveUserStage(s);
            if (result >= 0) MarkStageClean();
            break;
        // Any other tool returns here, with no rescan and no sound.
        default:
            return;
    }
    // Rescans the page holding s, so the list shows the header just written or read.
    ScanStageSlots(s / kSlotsPerPage);
    PlaySe(result < 0 ? 2 : 3);
}

// Whether the action would throw away something: a file to overwrite or edits not saved.
bool SlotActionNeedsAsking(int tool, int row) {
    // Row 0 of the table is nonzero when the shown page holds a file in that row. Save returns
    // false here and so never asks, even over a file.
    if (tool == kToolNewFile) return UserStageSlotTable[0][row] != 0 || HasUnsavedEdits();
    if (tool == kToolLoad) return HasUnsavedEdits();
    return false;
}

void SlotList(int tool, const Mouse& m) {
    // The mask, page and row are recomputed from kVarSlot every frame. Page switches and row moves
    // are written back at the end.
    const int32_t slot = GetGameVar(kVarSlot) & (kUserStageSlots - 1);
    int page = slot / kSlotsPerPage, row = slot % kSlotsPerPage;
    // Command 1 means the confirm box is open. While it is, page tabs and rows ignore clicks.
    const bool asking = GetGameVar(kVarCommand) == 1;
    const bool live = !asking;
    // Eight page tabs, sprites 134..141. Clicking a tab other than the current one rescans that
    // page and keeps the row.
    for (int i = 0; i < 8; ++i) {
        Sprite(32 + 32 * i, 48, kLayer, 134 + i, i == page ? kBright : kDim);
        if (live && i != page && m.NewClick() && m.In(32 + 32 * i, 64 + 32 * i, 48, 64)) {
            page = i;
            ScanStageSlots(i);
            PlaySe(5);
        }
    }
    for (int j = 0; j < kSlotsPerPage; ++j) {
        const int y = 72 + 24 * j;
        Outline(32, y, 320, y + 16, kLayer, j == row ? kBright : kDim);
        // Slot numbers show from 1: page 2, row 3 shows 2 * kSlotsPerPage + 4.
        Number(33, y + 1, kLayer, page * kSlotsPerPage + 1 + j, 3, true, kBright);
        if (UserStageSlotTable[0][j] != 0) {
            Number(184, y + 1, kLayer, UserStageSlotTable[2][j], 6, true, 0xFFCF7FFF);
            Number(248, y + 1, kLayer, UserStageSlotTable[3][j], 6, false, 0xFFFF7FFF);
            // Twelve marks, each lit when the matching area bit in field 6 is set.
            for (int k = 0; k < 12; ++k)
                Sprite(72 + 9 * k, y + 4, kLayer, 2,
                       (UserStageSlotTable[6][j] >> k & 1) ? 0xCFFFFFFF : kDim);
        }
        if (!live || !m.NewClick() || !m.In(32, 320, y, y + 16)) continue;
        // A click on the row that is already selected runs the action, or asks first. A click on
        // any other row only moves the selection.
        if (j == row) {
            if (SlotActionNeedsAsking(tool, row))
                SetGameVar(kVarCommand, 1);
            else
                RunSlotAction(tool, page * kSlotsPerPage + row);
        } else {
            row = j;
            PlaySe(5);
        }
    }
    SetGameVar(kVarSlot, page * kSlotsPerPage + row);
    // Uses the state read at the start of the frame, so a click that sets command 1 shows the box
    // from the next frame.
    if (asking) {
        DrawConfirmBox(360, 200);
        // DrawConfirmBox adds one to the command on yes (1 becomes 2) and sets it to 0 on no.
        if (GetGameVar(kVarCommand) >= 2) {
            SetGameVar(kVarCommand, kCmdIdle);
            RunSlotAction(tool, page * kSlotsPerPage + row);
        }
    }
}

// Lays node i on a circle of radius 160 centred at (224, 224). The angle argument i * 18000 -
// 45000 is in PolarOffset's units.
void NodePoint(int i, int* x, int* y) {
    int32_t dx = 0, dy = 0;
    PolarOffset(&dx, &dy, i * 18000 - 45000, 160);
    *x = 224 + dx;
    *y = 224 + dy;
}

// A pair of step buttons (sprites 540, 542) at x1 and x2 on row y; -1, +1 or 0.
int StepButtons(const Mouse& m, int x1, int x2, int y) {
    int step = 0;
    for (int k = 0; k < 2; ++k) {
        const int x = k == 0 ? x1 : x2;
        const bool over = m.In(x, x + 16, y, y + 16);
        Sprite(x, y, kLayer, k == 0 ? 540 : 542, over ? kBright : kDim);
        if (over && m.NewClick()) step = k == 0 ? -1 : 1;
    }
    return step;
}

// Draws and handles seven sections in order. The area nodes, the area properties, the exits, the
// title, the clock start, the time limit and enemy level, and the area commands all share
// kVarCommand as the panel's mode.
void AreaMap(const Mouse& m, int age) {
    const int a = GetGameVar(kVarArea);
    // Kept as a local copy and updated whenever a section changes the mode, so the later sections
    // act on the new value within the same frame.
    int cmd = GetGameVar(kVarCommand);
    // Sampled once, so every control this frame sees the same press edge.
    const bool click = m.NewClick();

    // 1. The area nodes and their exits.
    for (int i = 0; i < kStageAreaCount; ++i) {
        int x = 0, y = 0;
        NodePoint(i, &x, &y);
        const bool over = m.In(x, x + 32, y, y + 32);
        const uint32_t color = over ? 0xFF8080FF : i == a ? kBright : 0x80FFFFFF;
        if (over && click) {
            // In title mode a node click changes nothing, though the sound still plays.
            if (cmd == kCmdTitle) {
            } else if (cmd == kCmdCopyTarget) {
                // While a copy target is being picked, the clicked node becomes the target in
                // kVarVariant. The command moves to CopyAsked, which opens the confirm box in
                // section 7.
                SetGameVar(kVarVariant, i);
                SetGameVar(kVarCommand, cmd = kCmdCopyAsked);
            } else {
                SetGameVar(kVarArea, i);
                SelectArea(i);
                CentreCameraOnArea();
            }
            PlaySe(5);
        }
        Number(x - 8, y + 24, kLayer, i + 1, 2, true, color);
        // Only areas with a positive width get the filled node sprite and draw their exits.
        const bool exists = GetAreaWordOf(i, kAreaWordWidth) > 0;
        Sprite(x + 4, y, kLayer, exists ? 185 : 184, color);
        if (!exists) continue;
        for (int k = 0; k < kAreaExitCount; ++k) {
            // Exits are stored as pairs: the target area word, then its entry word at +1.
            const int32_t t = GetAreaWordOf(i, kAreaWordExits + 2 * k);
            // Targets outside the area count and exits back to the same area draw no line.
            if (t < 0 || t >= kStageAreaCount || t == i) continue;
            int tx = 0, ty = 0;
            NodePoint(t, &tx, &ty);
            SetRecordColor(QueueLine(x + 16, y + 16, tx + 16, ty + 16, over ? 23 : 22), color);
        }
    }

    // 2. Area properties.
    const int area = GetGameVar(kVarArea);
    for (int k = 0; k < 4; ++k) {
        const int y = 48 + 32 * k;
        // Weather 0..7; time speed, enemy rate and music 0..31 (a track the game lacks plays
        // nothing).
        const int range = k == 0 ? 8 : 32;
        // Wrap keeps the value in range, so weather text id 96 + v stays within 96..103.
        const int32_t v = Wrap(GetAreaWordOf(area, 4 + k), range);
        Text(440, y, kLayer, 12 + k, kBright);
        if (k == 0)
            Text(496, y + 12, kLayer, 96 + v, 0xFFFF7FFF);
        else
            Number(496, y + 12, kLayer, v, 8, false, 0xFFFF7FFF);
        if (click && m.In(496, 600, y + 12, y + 24)) {
            BeforeEdit();
            // Each click steps the value up and wraps it, so music 31 becomes 0.
            SetAreaWordOf(area, 4 + k, Wrap(v + 1, range));
            PlaySe(5);
        }
    }

    // 3. Exits.
    if (AreaExists(area)) {
        for (int k = 0; k < kAreaExitCount; ++k) {
            const int y = 208 + 32 * k;
            const int32_t t = GetAreaWordOf(area, kAreaWordExits + 2 * k);
            // A target outside 0..15 hides the whole row, so such an exit cannot be edited here.
            if (t < 0 || t >= 16) continue;
            Text(440, y, kLayer, 24 + 2 * k, kBright);
            Number(536, y, kLayer, t + 1, 2, true, 0xFFFF7FFF);
            if (click && m.In(440, 600, y, y + 12)) {
                BeforeEdit();
                // Cycles the target through 0..15, so 15 goes back to 0. The continue skips the
                // entry row on that frame.
                SetAreaWordOf(area, kAreaWordExits + 2 * k, (t + 1) & 15);
                PlaySe(5);
                continue;
            }
            // Targets past the area count name no area, so they get no entry choice.
            if (t >= kStageAreaCount) continue;
            // The entry kind is masked to 0..7; text id 40 + e names it.
            const int32_t e = GetAreaWordOf(area, kAreaWordExits + 2 * k + 1) & 7;
            Text(496, y + 12, kLayer, 40 + e, 0xCFFFFFFF);
            if (click && m.In(496, 600, y + 12, y + 24)) {
                BeforeEdit();
                SetAreaWordOf(area, kAreaWordExits + 2 * k + 1, (e + 1) & 7);
                PlaySe(5);
            }
        }
    }

    // 4. The stage title.
    const int length = TitleLength();
    for (int n = 0, x = 8; n < length; ++n) {
        const int32_t c = GetStageWord(kStageWordTitle + n);
        Sprite(x, 40, kLayer, 544 + c, kBright);
        // Glyph 9 advances 6 pixels and every other glyph 12.
        x += c == 9 ? 6 : 12;
    }
    // Closed bounds, unlike the strict In used elsewhere.
    const bool overTitle = m.InClosed(5, 159, 37, 55);
    Outline(4, 36, 160, 60, kLayer, overTitle ? kBright : kDim);
    if (click && overTitle) {
        // A click on the title box toggles title mode. On that frame the keyboard is not drawn.
        SetGameVar(kVarCommand, cmd = cmd == kCmdTitle ? kCmdIdle : kCmdTitle);
        PlaySe(1);
    } else if (cmd == kCmdTitle) {
        // The blinking cursor shows for 8 of every 16 frames, and only while there is room for
        // another character.
        if (age % 16 < 8 && length < kStageTitleGlyphs)
            QueueSprite(8 + 12 * length, 40, kLayer, 514);
        Fill(4, 64, 192, 128, 26, 0x000040C0);
        // 27 keys in three rows of 9. Keys 0..25 write characters 1..26, and key 26 is the
        // backspace. For example, j = 10 sits at x = 28, y = 90.
        for (int j = 0; j < 27; ++j) {
            const int x = 8 + 20 * (j % 9), y = 70 + 20 * (j / 9);
            const bool over = m.In(x, x + 12, y, y + 12);
            Sprite(x, y, 27, j < 26 ? 545 + j : 540, over ? kBright : kDim);
            if (!over || !click) continue;
            PlaySe(5);
            // Appends at the current end of the title; a full title takes no more characters.
            if (j < 26 && length < kStageTitleGlyphs) {
                BeforeEdit();
                SetStageWord(kStageWordTitle + length, j + 1);
                // What followed a shorter title must not come back as part of this one.
                if (length + 1 < kStageTitleGlyphs) SetStageWord(kStageWordTitle + length + 1, 0);
            } else if (j == 26 && length > 0) {
                BeforeEdit();
                // Zeroing the last character ends the title one glyph earlier.
                SetStageWord(kStageWordTitle + length - 1, 0);
            }
        }
    }

    // 5. The clock start.
    {
        // The clock start is read through Wrap with 12, so sprite 611 + v stays among twelve
        // sprites.
        const int32_t v = Wrap(GetStageWord(kStageWordClockStart), 12);
        Text(224, 40, kLayer, 192, kBright);
        Sprite(320, 40, kLayer, 611 + v, kBright);
        const int step = StepButtons(m, 304, 352, 56);
        if (step != 0) {
            BeforeEdit();
            SetStageWord(kStageWordClockStart, Wrap(v + step, 12));
            PlaySe(5);
        }
    }

    // 6. Time limit and enemy level.
    for (int k = 0; k < 2; ++k) {
        // The time limit and the enemy level are stage words two apart.
        const int word = kStageWordTimeLimit + 2 * k;
        int32_t v = GetStageWord(word);
        // Only the shown value is clamped to 0..99. The stored word is left alone until a step is
        // made.
        v = v < 0 ? 0 : v > 99 ? 99 : v;
        Text(320, 400 + 32 * k, kLayer, 193 + k, kBright);
        Number(320, 416 + 32 * k, kLayer, v, 2, false, 0xFFFF7FFF);
        // The extra sprite follows the time limit's digits only.
        if (k == 0) QueueSprite(342, 416, kLayer, 528);
        const int step = StepButtons(m, 304, 356, 416 + 32 * k);
        if (step != 0) {
            // Clamps the step, so 99 + 1 stays 99.
            const int32_t next = v + step < 0 ? 0 : v + step > 99 ? 99 : v + step;
            // Writes, and takes the undo copy, only when the stored word really changes. For
            // example, a stored 150 shows 99, and +1 gives 99, which differs from 150 and so is
            // written.
            if (next != GetStageWord(word)) {
                BeforeEdit();
                SetStageWord(word, next);
            }
            PlaySe(5);
        }
    }

    // 7. Area commands.
    cmd = GetGameVar(kVarCommand);
    const bool exists = AreaExists(area);
    int lit = -1;
    if (cmd == kCmdIdle) {
        for (int k = 0; k < 3; ++k) {
            // New is always offered. Delete is offered only for an existing area other than area
            // 0, and copy only for an existing area.
            const bool offered = k == 0 || (k == 1 ? area != 0 && exists : exists);
            if (!offered) continue;
            if (m.In(8, 120, 400 + 20 * k, 416 + 20 * k)) {
                lit = k;
                if (click) {
                    // 2k + 1 maps the buttons to kCmdNewAsked (1), kCmdDeleteAsked (3) and
                    // kCmdCopyTarget (5). Copy first waits for a node click.
                    SetGameVar(kVarCommand, 2 * k + 1);
                    PlaySe(1);
                }
            }
        }
    } else if (cmd == kCmdCopyTarget) {
        // Keeps the copy button lit while a target node is being picked.
        lit = 2;
    } else if (cmd >= kCmdNewAsked && cmd <= kCmdCopyConfirmed) {
        DrawConfirmBox(128, 400);
        // Read again, since the box may have just confirmed or cancelled.
        cmd = GetGameVar(kVarCommand);
        switch (cmd) {
            case kCmdNewAsked:
            case kCmdDeleteAsked:
            case kCmdCopyAsked:
                // (cmd - 1) / 2 lights the button that asked: 1 gives 0, 3 gives 1 and 6 gives 2.
                lit = (cmd - 1) / 2;
                break;
            case kCmdNewConfirmed:
                BeforeEdit();
                // Unlike delete and copy, this case leaves the command as it is. It changes the
                // tool to 0 instead.
                NewStage(area);
                SetGameVar(kVarTool, 0);
                break;
            case kCmdDeleteConfirmed:
                BeforeEdit();
                ClearArea(area);
                SetGameVar(kVarCommand, kCmdIdle);
                break;
            case kCmdCopyConfirmed:
                BeforeEdit();
                CopyArea(area, GetGameVar(kVarVariant));
                SetGameVar(kVarCommand, kCmdIdle);
                break;
            default:
                break;
        }
    }
    // The buttons are drawn after the state handling, so the highlight reflects this frame's
    // click.
    for (int k = 0; k < 3; ++k) {
        const bool offered = k == 0 || (k == 1 ? area != 0 && exists : exists);
        if (!offered) continue;
        const uint32_t color = k == lit ? 0xCFFFFFFF : kDim;
        Text(8, 401 + 20 * k, kLayer, 50 + k, color);
        Outline(4, 400 + 20 * k, 124, 416 + 20 * k, kLayer, color);
    }
}

// At command 0 or below, the tool goes back to 0. At command 1 the box is shown. Once the box
// raises the command to 2 or more, the editor asks for a scene change.
void Quit() {
    const int cmd = GetGameVar(kVarCommand);
    if (cmd <= 0) {
        SetGameVar(kVarTool, 0);
    } else if (cmd == 1) {
        DrawConfirmBox(160, 80);
    }
    if (GetGameVar(kVarCommand) >= 2) {
        // Clears the run flags before the scene request.
        SetConfigVar(kCfgRunFlags, 0);
        SetGameVar(kGameVarSceneRequest, kRequestScene);
        // The title and play have no use for the pointer the editor showed.
        SetMouseVisible(0);
    }
}

}  // namespace

namespace editor {

// Tools other than the ones listed do nothing here.
void RunFullScreenTool(int tool, const Mouse& m) {
    switch (tool) {
        case kToolHeader:
            HeaderList(m);
            break;
        case kToolNewFile:
        case kToolLoad:
        case kToolSave:
            SlotList(tool, m);
            break;
        case kToolAreaMap:
            // The game age drives the title cursor's blink.
            AreaMap(m, GetGameVar(kGameVarAge));
            break;
        case kToolQuit:
            Quit();
            break;
        default:
            break;
    }
}

}  // namespace editor

// Clears the whole table on every call, so an out-of-range page lists as empty. Always returns 0.
int ScanStageSlots(int page) {
    for (auto& row : UserStageSlotTable)
        for (int32_t& w : row) w = 0;
    if (page < 0 || page >= kUserStageSlots / kSlotsPerPage) return 0;
    for (int j = 0; j < kSlotsPerPage; ++j) {
        const int s = page * kSlotsPerPage + j;
        // A file shorter than a header is no stage: the slot shows empty.
        if (ReadUserStageHeader(s) < kStageHeaderWords * 4) continue;
        // Stores the slot plus one, so slot 0 is not mistaken for an empty row.
        UserStageSlotTable[0][j] = s + 1;
        UserStageSlotTable[1][j] = GetUserStageHeaderWord(kStageWordVersion);
        UserStageSlotTable[2][j] = GetUserStageHeaderWord(30);
        UserStageSlotTable[3][j] = GetUserStageHeaderWord(31);
        int32_t bits = 0;
        for (int k = 0; k < kStageAreaCount; ++k)
            if (GetUserStageHeaderWord(kStageWordAreaOffsets + k) != 0) bits |= 1 << k;
        UserStageSlotTable[6][j] = bits;
    }
    return 0;
}

// Reads the mouse itself through GetEditorMouse and kVarPrevButtons, so any panel can show it
// without passing its Mouse. Yes adds one to the command (1→2, 3→4, 6→7), and no sets it to 0. The
// callers act on those values.
void DrawConfirmBox(int x, int y) {
    int mx = 0, my = 0;
    const int cur = GetEditorMouse(&mx, &my);
    const int prev = GetGameVar(kVarPrevButtons);
    const bool click = (cur & 1) && !(prev & 1);
    Text(x + 32, y + 9, 26, 53, kBright);
    for (int i = 0; i < 2; ++i) {
        const int bx = x + 34 + 96 * i;
        // Strict bounds, as with Mouse::In.
        const bool over = bx < mx && mx < bx + 32 && y + 32 < my && my < y + 44;
        Text(bx, y + 32, 26, 2 + i, over ? kBright : kDim);
        if (!over || !click) continue;
        if (i == 0) {
            AddGameVar(kVarCommand, 1);
            PlaySe(1);
        } else {
            SetGameVar(kVarCommand, 0);
            PlaySe(2);
        }
    }
    Outline(x + 24, y + 6, x + 176, y + 25, 26, kBright);
    Outline(x, y, x + 200, y + 52, 26, kBright);
    Fill(x, y, x + 200, y + 52, 26, 0x00004080);
}

// Takes the area size in 32-pixel tiles and centres the camera, snapped down to whole tiles. For
// example, w = 40 on a 640-wide screen gives (1280 - 32 - 640) / 2 = 304, then 9 tiles, so 288. A
// small area goes negative: w = 10 gives -176, and truncation toward zero makes that -160.
void CentreCameraOnArea() {
    int w = 0, h = 0, sw = 0, sh = 0;
    GetAreaSize(&w, &h);
    GetScreenExtent(&sw, &sh);
    SetGameVar(kGameVarCameraX, ((w * 32 - 32 - sw) / 2) / 32 * 32);
    SetGameVar(kGameVarCameraY, ((h * 32 - 32 - sh) / 2) / 32 * 32);
}

}  // namespace velmora
