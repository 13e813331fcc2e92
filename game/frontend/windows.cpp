// Menu windows: the descriptor table, the window stack, opening and closing, the class routine,
// the item list with its cursor, and the run glue.
#include "game/frontend/windows.h"

#include <algorithm>

#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/message_store.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/sound_cue.h"
#include "game/frontend/play_windows.h"
#include "game/frontend/settings_windows.h"
#include "game/frontend/title.h"
#include "game/play/draw.h"
#include "game/play/game_flow.h"
#include "game/play/object_utils.h"

namespace velmora {

// clang-format off
const MenuDescriptor MenuDescriptorTable[kMenuDescriptors] = {
    {0x10000000,   0,  0,   0, 0, 0},
    {0x10000001,   0,  8,   0, 0, 1},
    {0x10000002, 160,  4, 164, 0, 0},
    {0x10000003, 288, 11, 104, 0, 0},
    {0x10000004, 136,  7, 200, 0, 0},
    {0x10000005, 120, 10, 104, 0, 0},
    {0x10000006, 120,  1, 188, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000B,   0,  0,   0, 0, 0},
    {0x1000000C,   0,  0,   0, 0, 0},
    {0x1000000D,   0,  0,   0, 0, 0},
    {0x1000000E,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0x1000000F,   0,  0,   0, 0, 0},
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
};
// clang-format on

const int32_t MenuChildTable[kMenuChildEntries] = {
    0x10000000, 0x10000000, 0x10000000, 0x10000000, 0x10000000,
    0x10000000, 0x10000000, 0x10000000, 0x10000000,
};

namespace {

// depth -1 means no level. Each level records its window's cursor and kind word, and the saved
// arrays hold one copy of these for SaveWindowStack and RestoreWindowStack. current is the slot
// that takes input.
struct WindowStack {
    int32_t depth = -1;
    int32_t current = 0;
    int32_t cursor[kWindowLevels];
    int32_t kind[kWindowLevels];
    int32_t savedDepth = -1;
    int32_t savedCursor[kWindowLevels];
    int32_t savedKind[kWindowLevels];
};

// The per-level arrays have no initializer of their own, so every record is set to -1 here.
WindowStack MakeStack() {
    WindowStack s;
    std::fill(std::begin(s.cursor), std::end(s.cursor), -1);
    std::fill(std::begin(s.kind), std::end(s.kind), -1);
    std::fill(std::begin(s.savedCursor), std::end(s.savedCursor), -1);
    std::fill(std::begin(s.savedKind), std::end(s.savedKind), -1);
    return s;
}

WindowStack g_stack = MakeStack();

// Set on every window that is opened, menu or plain.
constexpr uint32_t kWindowOpenFlags = kFlagRunsWhilePaused | kFlagKeep;

// A slot is a window when bits 28..30 of its kind word are 1, as in 0x10000005. A free slot's 0
// and out-of-range slots are refused.
bool IsLiveWindow(int slot) {
    if (slot < 0 || slot >= kPoolSlots) return false;
    return (static_cast<uint32_t>(GetField(kPropKind, slot)) & 0x70000000u) == 0x10000000u;
}

// Descriptor offsets are written only by the opener, but a screen may reuse its properties: an
// offset that names no row reads as row 0.
const MenuDescriptor& DescriptorAtOffset(int32_t offset) {
    if (offset < 0 || offset % kMenuDescriptorWords != 0 ||
        offset / kMenuDescriptorWords >= kMenuDescriptors)
        return MenuDescriptorTable[0];
    return MenuDescriptorTable[offset / kMenuDescriptorWords];
}

}  // namespace

int GetCurrentWindow() {
    return g_stack.current;
}

int GetWindowDepth() {
    return g_stack.depth;
}

// Only the low byte names the row: for example, 0x40 is past the table and falls to the last,
// empty row. On a failed spawn no window is current and -1 is returned, and callers turn that into
// a restart request. The kind record goes to the next level only while one is free, because
// PushWindowLevel stops at the top. The parent's serial is stored so that CloseWindow can tell a
// reused slot from the real parent.
int OpenMenuWindow(int x, int y, int xOffset, int yOffset, int parent, int32_t descriptor) {
    // Indices 32..255 would read past the table: they name the empty last row.
    int index = descriptor & 0xff;
    if (index >= kMenuDescriptors) index = kMenuDescriptors - 1;
    const MenuDescriptor& d = MenuDescriptorTable[index];
    // A row without a kind word still makes a window (of kind 0, which dies on its first run):
    // a pool object must never carry the free slot's kind word.
    const int32_t kindWord = d.kind | kWindowClass;
    const int slot = SpawnObject(x + xOffset, y + yOffset, kWindowLayer, kDrawKindNone, kindWord);
    if (slot < 0) {
        g_stack.current = -1;
        return -1;
    }
    g_stack.current = slot;
    const int level = g_stack.depth + 1;
    if (level >= 0 && level < kWindowLevels) g_stack.kind[level] = kindWord;
    SetField(kPropParent, slot, parent);
    // A parent of -1 (opened while no window was current) reads as serial 0.
    SetField(kPropParentSerial, slot, parent < 0 ? 0 : GetField(kPropSerial, parent));
    SetField(kPropWinDescriptor, slot, index * kMenuDescriptorWords);
    PushWindowLevel();
    // Cursor, first text and count are reset here, so a caller that wants another start cursor (as
    // OpenPauseMenu does) sets it afterwards.
    SetField(kPropWinCursor, slot, 0);
    SetField(kPropWinFirstText, slot, d.firstText);
    SetField(kPropWinCount, slot, d.items);
    SetFieldBits(kPropFlags, slot, kWindowOpenFlags);
    return slot;
}

// Takes no stack level, parent or descriptor fields; it only makes the new slot current.
int OpenPlainWindow(int x, int y, int32_t kind) {
    const int slot = SpawnObject(x, y, kWindowLayer, kDrawKindNone, kind | kWindowClass);
    if (slot < 0) {
        g_stack.current = -1;
        return -1;
    }
    g_stack.current = slot;
    SetFieldBits(kPropFlags, slot, kWindowOpenFlags);
    return slot;
}

// Only the current window can close. Closing one that is not on top would hand control to the
// wrong parent.
void CloseWindow(int slot) {
    if (slot != g_stack.current || slot < 0) return;
    const int parent = GetField(kPropParent, slot);
    const int32_t serial = parent < 0 ? 0 : GetField(kPropSerial, parent);
    // Control goes back to the parent while it is the same object; when the parent is gone, to
    // no window at all, never to the freed slot.
    g_stack.current = serial == GetField(kPropParentSerial, slot) ? parent : -1;
    PopWindowLevel();
}

// Marks up to n windows dead, walking down the parent chain, and stops early when control reaches
// a slot that is not a window, such as -1. Returns whichever slot is current afterwards.
int CloseWindows(int n) {
    for (int i = 0; i < n; ++i) {
        const int w = g_stack.current;
        if (!IsLiveWindow(w)) break;
        SetFieldBits(kPropFlags, w, kFlagDead);
        CloseWindow(w);
    }
    return g_stack.current;
}

// The saved stack copy is left untouched, and slot 0 becomes current again.
void CloseAllWindows() {
    ResetWindowStack();
    ResetAllObjects();
    g_stack.current = 0;
}

// Reads as 0, and writes are dropped, while no window is current.
int32_t GetWindowField(int n) {
    if (!IsLiveWindow(g_stack.current)) return 0;
    return GetField(n, g_stack.current);
}

void SetWindowField(int n, int32_t v) {
    if (!IsLiveWindow(g_stack.current)) return;
    SetField(n, g_stack.current, v);
}

// Leaves current and the saved copy as they are.
void ResetWindowStack() {
    g_stack.depth = -1;
    std::fill(std::begin(g_stack.cursor), std::end(g_stack.cursor), -1);
    std::fill(std::begin(g_stack.kind), std::end(g_stack.kind), -1);
}

// Past kWindowLevels - 1 the depth stays put, so further windows share the top level's records.
int PushWindowLevel() {
    if (g_stack.depth < kWindowLevels - 1) g_stack.depth += 1;
    return g_stack.depth;
}

// The level being left has its records cleared, so a later window at that depth starts from -1.
int PopWindowLevel() {
    if (g_stack.depth >= 0) {
        g_stack.cursor[g_stack.depth] = -1;
        g_stack.kind[g_stack.depth] = -1;
        g_stack.depth -= 1;
    }
    return g_stack.depth;
}

void SetTopCursorRecord(int32_t cursor) {
    if (g_stack.depth >= 0 && g_stack.depth < kWindowLevels) g_stack.cursor[g_stack.depth] = cursor;
}

int32_t GetTopCursorRecord() {
    return GetCursorRecordAt(g_stack.depth);
}

int32_t GetCursorRecordAt(int level) {
    if (level < 0 || level >= kWindowLevels) return -1;
    return g_stack.cursor[level];
}

int32_t GetKindRecordAt(int level) {
    if (level < 0 || level >= kWindowLevels) return -1;
    return g_stack.kind[level];
}

// Only depth and the level records are copied; which slot is current is not saved or restored.
void SaveWindowStack() {
    g_stack.savedDepth = g_stack.depth;
    std::copy(std::begin(g_stack.cursor), std::end(g_stack.cursor), g_stack.savedCursor);
    std::copy(std::begin(g_stack.kind), std::end(g_stack.kind), g_stack.savedKind);
}

void RestoreWindowStack() {
    g_stack.depth = g_stack.savedDepth;
    std::copy(std::begin(g_stack.savedCursor), std::end(g_stack.savedCursor), g_stack.cursor);
    std::copy(std::begin(g_stack.savedKind), std::end(g_stack.savedKind), g_stack.kind);
}

void ClearSavedWindowStack() {
    g_stack.savedDepth = -1;
    std::fill(std::begin(g_stack.savedCursor), std::end(g_stack.savedCursor), -1);
    std::fill(std::begin(g_stack.savedKind), std::end(g_stack.savedKind), -1);
}

// Rows are 16 apart inside a frame with an 8-pixel margin. For example, 4 items at y 100 give a
// frame from 92 to 92 + 48 + 30 = 170, which is the last row's 14-pixel strip plus 8. The outline
// is recoloured only when the window is not current.
void DrawMenuItems(int x, int y, int width, int firstText, int count, int cursor, bool current) {
    for (int i = 0; i < count; ++i) {
        const int r = QueueSpriteText(x, y + 16 * i, 24, firstText + i);
        SetRecordColor(r, i == cursor ? 0xFFFF7FFFu : 0x3F3F3FFFu);
    }
    const int left = x - 8;
    const int top = y - 8;
    const int right = x + width + 8;
    const int bottom = top + (count - 1) * 16 + 30;
    SetRecordColor(QueueRectangle(left, top, right, bottom, 22, true), 0x3F1F0FCFu);
    const int outline = QueueRectangle(left, top, right, bottom, 23, false);
    if (!current) SetRecordColor(outline, 0xFFFFFF7Fu);
    SetRecordColor(QueueRectangle(left, y + 16 * cursor, right, y + 16 * cursor + 14, 23, true),
                   0xFFCF7F7Fu);
}

// The bar is fixed at screen rows 464..480 and 640 wide; the text id is the row's helpText plus
// textOffset, and a row whose helpText is not positive shows an empty bar.
void DrawHelpBar(int descriptorOffset, int textOffset) {
    SetRecordColor(QueueRectangle(0, 464, 640, 480, 23, true), 0x0F0F7FC0u);
    const MenuDescriptor& d = DescriptorAtOffset(descriptorOffset);
    if (d.helpText > 0) QueueFontText(16, 465, 24, d.helpText + textOffset);
}

// Ignored while SUB is held, the same button that scrolls the paused camera. The cursor is kept in
// range only when the window has items.
void MoveMenuCursor() {
    if (IsButtonHeld(kButtonSubAction)) return;
    int32_t c = GetWindowField(kPropWinCursor);
    const int32_t n = GetWindowField(kPropWinCount);
    if (IsButtonPressed(kButtonUp)) {
        c -= 1;
        PlaySe(0);
    }
    if (IsButtonPressed(kButtonDown)) {
        c += 1;
        PlaySe(0);
    }
    if (n > 0) c = Wrap(c, n);
    SetWindowField(kPropWinCursor, c);
}

bool IsConfirmPressed(bool withSound) {
    const bool pressed = IsButtonPressed(kButtonShot | kButtonExtra11);
    if (pressed && withSound) PlaySe(1);
    return pressed;
}

bool IsCancelPressed() {
    const bool pressed = IsButtonPressed(kButtonSubAction);
    if (pressed) PlaySe(2);
    return pressed;
}

// The class routine for every window. The cursor moves and its record is stored before the kind
// routine runs, so the routine sees this frame's cursor. Kind 0, or one past the table, marks the
// slot dead. The item list is drawn after the routine at y - z, so a routine's z change moves it
// the same frame.
void DispatchWindowObject(int slot) {
    const int32_t kindWord = GetField(kPropKind, slot);
    const MenuDescriptor& d = DescriptorAtOffset(GetField(kPropWinDescriptor, slot));
    const bool hasItems = d.width > 0 && GetWindowField(kPropWinFirstText) > 0;
    const bool isCurrent = slot == g_stack.current;
    if (isCurrent) {
        if (hasItems) MoveMenuCursor();
        SetTopCursorRecord(GetWindowField(kPropWinCursor));
    }
    const int32_t kind = kindWord & 0xffff;
    if (kind == 0 || kind >= kWindowKinds) {
        SetFieldBits(kPropFlags, slot, kFlagDead);
    } else if (ObjectRoutineTable[kWindowRoutines + kind]) {
        ObjectRoutineTable[kWindowRoutines + kind](slot);
    } else {
        UpdateListMenuWindow(slot);
    }
    if (hasItems) {
        DrawMenuItems(GetField(kPropX, slot), GetField(kPropY, slot) - GetField(kPropZ, slot),
                      d.width, GetField(kPropWinFirstText, slot), GetField(kPropWinCount, slot),
                      GetField(kPropWinCursor, slot), slot == g_stack.current);
    }
}

// Confirm opens the child named by MenuChildTable[childBase + cursor] beside the frame (width +
// 20) and level with the chosen row; an entry out of range uses entry 0. The cancel check runs
// after confirm, so a child opened this frame has already taken current and cancel cannot also
// close its parent. A window at depth 0 never closes by cancel.
void UpdateListMenuWindow(int w) {
    if (w == g_stack.current && IsConfirmPressed(true)) {
        const MenuDescriptor& d = DescriptorAtOffset(GetField(kPropWinDescriptor, w));
        const int32_t cursor = GetField(kPropWinCursor, w);
        const int32_t entry = d.childBase + cursor;
        const int32_t child =
            entry >= 0 && entry < kMenuChildEntries ? MenuChildTable[entry] : MenuChildTable[0];
        const int opened =
            OpenMenuWindow(GetField(kPropX, w), GetField(kPropY, w) - GetField(kPropZ, w),
                           d.width + 20, cursor * 16, w, child);
        if (opened < 0) SetGameVar(kGameVarSceneRequest, kRequestRestart);
    }
    if (w == g_stack.current && g_stack.depth > 0 && IsCancelPressed()) {
        SetFieldBits(kPropFlags, w, kFlagDead);
        KillChildren(w);
    }
}

void InstallWindowRoutines() {
    ClassRoutineTable[1] = &DispatchWindowObject;
    ObjectRoutineTable[kWindowRoutines + kWindowTitle] = &UpdateTitleWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowModeSelect] = &UpdateModeSelectWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowPause] = &UpdatePauseWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowOptions] = &UpdateOptionsWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowKeyConfig] = &UpdateKeyConfigWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowCollection] = &UpdateCollectionWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowResult] = &UpdateResultWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowRoulette] = &UpdateRouletteWindow;
    ObjectRoutineTable[kWindowRoutines + kWindowItemGet] = &UpdateItemGetWindow;
    // Any kind left without a routine gets the list menu, so the list-menu fallback in the
    // dispatcher is only reached for kinds cleared later.
    for (int k = 1; k < kWindowKinds; ++k) {
        if (!ObjectRoutineTable[kWindowRoutines + k])
            ObjectRoutineTable[kWindowRoutines + k] = &UpdateListMenuWindow;
    }
    GameFlowScreens screens;
    screens.openResult = &OpenResultWindow;
    // The roulette opens at 0,0 with slot 0 as its parent.
    screens.openBonusRoulette = [] { return OpenMenuWindow(0, 0, 0, 0, 0, kWindowRoulette); };
    SetGameFlowScreens(screens);
}

// ---- Run glue ----

void StoreRunResults() {
    // Unless word kCfgRunIcons is 1, game vars 68 and 69 are copied into words 48 and 49 and ORed
    // into 50 and 51, so those two keep bits from every stored run.
    if (GetConfigVar(kCfgRunIcons) != 1) {
        SetConfigVar(48, GetGameVar(68));
        SetConfigVar(49, GetGameVar(69));
        SetConfigVar(50, GetConfigVar(50) | GetGameVar(68));
        SetConfigVar(51, GetConfigVar(51) | GetGameVar(69));
    }
    StopAllSe();
}

// Closes the window and lets play go on (the play loop unpauses at the end of the frame).
void ResumePlay(int w) {
    SetConfigVar(kCfgRunFlags, GetConfigVar(kCfgRunFlags) | kRunResume);
    SetFieldBits(kPropFlags, w, kFlagDead);
}

// The last chosen difficulty, character and stage become the start words. SaveConfig's result is
// not checked here.
void RestartRun() {
    SetConfigVar(kCfgNewGameCount, 0);
    SetConfigVar(kCfgRunFlags, kSceneNewGame);
    SetConfigVar(kCfgDifficulty, GetConfigVar(kCfgOption38));
    SetConfigVar(kCfgCharacter, GetConfigVar(kCfgLastCharacter));
    SetConfigVar(kCfgStartStage, GetConfigVar(kCfgLastStage));
    SetGameVar(kGameVarSceneRequest, kRequestScene);
    SaveConfig();
}

int OpenItemGetWindow(int n) {
    int width, height;
    GetScreenExtent(&width, &height);
    const int slot = OpenMenuWindow(width / 2, height / 2, 0, 0, g_stack.current, kWindowItemGet);
    // The number comes from a game variable: keep it to the messages that exist.
    const int message = std::clamp(n - 1, 0, kMessageCount - 1);
    SetField(kPropWinValue, slot, message);
    SetField(kPropWinLines, slot, ParseMessage(message, 0));
    PlaySe(2);
    return slot;
}

int OpenPauseMenu() {
    int width, height;
    GetScreenExtent(&width, &height);
    const int slot =
        OpenMenuWindow(width / 2 - 136, height / 4, 0, 0, g_stack.current, kWindowPause);
    // The cursor starts on item 1, which UpdatePauseWindow treats as resume.
    SetField(kPropWinCursor, slot, 1);
    PlaySe(2);
    return slot;
}

}  // namespace velmora
