// Key inputs: the 20 single-line editors, fed once per pump pass from the character buffer.
#include "engine/input/key_input.h"

#include <cstring>

#include "engine/base/handle.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/input/input.h"
#include "engine/input/text_input_state.h"

namespace tessra {

using namespace sjis_literals;

int RunImeReset();  // engine/input/ime.cpp

namespace {

// A handle is accepted only for a used slot whose check, shifted into bits 16 and up, matches the
// handle's; a released slot reused later has a new check, so an old handle fails.
KeyInputRecord* FindKeyInput(int handle) {
    if (!HandleFitsKind(handle, kKeyInputHandleKind, kKeyInputSlots)) return nullptr;
    KeyInputRecord& r = GetTextInputState().records[HandleSlot(handle)];
    if (!r.used || (r.check << 16) != HandleCheckBits(handle)) return nullptr;
    return &r;
}

// Width of the character at `at`: 2 for a lead byte with its trail inside the text.
int32_t WidthAt(const KeyInputRecord& r, int32_t at) {
    // A lead byte in the last position counts as one byte.
    return at + 1 < r.length && IsInputLeadByte(static_cast<uint8_t>(r.text[at])) ? 2 : 1;
}

// Where the character before `at` starts, found by walking from the text's start: a trail byte
// may have a lead byte's value, so looking back cannot tell.
int32_t PreviousBoundary(const KeyInputRecord& r, int32_t at) {
    // For "a", lead, trail and at 3, the walk visits 0 then 1 and returns 1.
    int32_t start = 0;
    for (int32_t i = 0; i < at; i += WidthAt(r, i)) start = i;
    return start;
}

void DeleteBytes(KeyInputRecord& r, int32_t at, int32_t width) {
    // The +1 moves the terminator too: deleting 1 byte at 1 in "abc" moves "c" and the zero,
    // leaving "ac" and length 2.
    std::memmove(r.text + at, r.text + at + width, static_cast<size_t>(r.length - at - width + 1));
    r.length -= width;
}

bool DigitAccepted(const KeyInputRecord& r, uint8_t first) {
    // A minus is accepted only as the first character.
    return (first >= '0' && first <= '9') || (first == '-' && r.cursor == 0);
}

void InsertChar(KeyInputRecord& r, const uint8_t* ch, int32_t n) {
    if (r.digitsOnly && !DigitAccepted(r, ch[0])) return;
    if (r.singleByteOnly && n == 2) return;
    // No room can be made for a character longer than the whole text may be.
    if (n > r.maximum) return;
    // Whole characters go from the end until the new one fits, and the cursor follows only when it
    // sat at the end: with maximum 4 and "abcd", inserting "e" gives "abce" with the cursor at 4
    // and "aebc" with the cursor at 1.
    while (r.length + n > r.maximum) {
        const int32_t last = PreviousBoundary(r, r.length);
        const int32_t width = r.length - last;
        const bool cursorAtEnd = r.cursor == r.length;
        r.text[last] = '\0';
        r.length = last;
        if (cursorAtEnd) r.cursor -= width;
    }
    // The tail and its terminator shift right by n; the buffer holds maximum + 1 bytes, so a
    // length of at most maximum keeps this in bounds.
    std::memmove(r.text + r.cursor + n, r.text + r.cursor,
                 static_cast<size_t>(r.length - r.cursor + 1));
    std::memcpy(r.text + r.cursor, ch, static_cast<size_t>(n));
    r.cursor += n;
    r.length += n;
}

void EditWith(KeyInputRecord& r, const uint8_t* ch, int32_t n) {
    switch (ch[0]) {
        // Backspace removes the whole character before the cursor and moves the cursor to its
        // start.
        case 8:  // backspace
            if (r.cursor > 0) {
                const int32_t start = PreviousBoundary(r, r.cursor);
                const int32_t width = r.cursor - start;
                r.cursor = start;
                DeleteBytes(r, start, width);
            }
            break;
        case kCharDelete:
            if (r.cursor < r.length) DeleteBytes(r, r.cursor, WidthAt(r, r.cursor));
            break;
        case kCharLeft:
            if (r.cursor > 0) r.cursor = PreviousBoundary(r, r.cursor);
            break;
        case kCharRight:
            if (r.cursor < r.length) r.cursor += WidthAt(r, r.cursor);
            break;
        // Enter ends the input; Escape does so only when allowed, marking it cancelled.
        case 13:
            r.ended = 1;
            break;
        case 27:
            if (r.escapeAllowed) {
                r.cancelled = 1;
                r.ended = 1;
            }
            break;
        // Tab and vertical moves have no meaning in one line and are dropped.
        case 9:
        case kCharUp:
        case kCharDown:
            break;
        default:
            // Other control bytes are no text (a 0 would cut the string short of its length).
            if (n == 1 && ch[0] < 0x20) break;
            InsertChar(r, ch, n);
            break;
    }
}

}  // namespace

int UpdateActiveKeyInput() {
    TextInputState& s = GetTextInputState();
    // Runs the pending IME reset each pass, even with no active input.
    RunImeReset();
    if (s.activeHandle == -1) return 0;
    KeyInputRecord* r = FindKeyInput(s.activeHandle);
    // A stale active handle gives -1, and activeHandle is left as is.
    if (r == nullptr) return -1;
    // Characters are taken one at a time and taking stops once the input ends, so what follows
    // Enter stays in the character buffer.
    while (!r->ended) {
        uint8_t ch[2];
        const int n = TakeInputChar(ch, 1);
        if (n == 0) break;
        NoteKeystroke();
        EditWith(*r, ch, n);
    }
    return 0;
}

int MakeKeyInputHandle(int maximum, int escapeAllowed, int singleByteOnly, int digitsOnly) {
    TextInputState& s = GetTextInputState();
    if (maximum < 0) return -1;
    // The first free slot is used; -1 when all are taken, maximum is negative or allocation fails.
    int32_t slot = 0;
    while (slot < kKeyInputSlots && s.records[slot].used) ++slot;
    if (slot == kKeyInputSlots) return -1;
    // maximum + 1 zeroed bytes hold a full text with its terminator and start as an empty string.
    char* text = static_cast<char*>(AllocTaggedZeroed(static_cast<size_t>(maximum) + 1, "", 0));
    if (text == nullptr) return -1;
    KeyInputRecord& r = s.records[slot];
    std::memset(&r, 0, sizeof r);
    r.used = 1;
    r.check = s.checkCounter;
    // The counter moves on so the next handle made, in any slot, carries a different check.
    s.checkCounter = NextHandleCheck(s.checkCounter);
    r.maximum = maximum;
    r.text = text;
    r.escapeAllowed = escapeAllowed ? 1 : 0;
    r.singleByteOnly = singleByteOnly ? 1 : 0;
    r.digitsOnly = digitsOnly ? 1 : 0;
    return MakeEngineHandle(kKeyInputHandleKind, r.check, slot);
}

int SetActiveKeyInput(int handle) {
    TextInputState& s = GetTextInputState();
    if (handle == -1) {
        s.activeHandle = -1;
        return 0;
    }
    KeyInputRecord* r = FindKeyInput(handle);
    if (r == nullptr) return -1;
    // Reactivating clears the end and cancel marks but keeps the text and cursor.
    r->ended = 0;
    r->cancelled = 0;
    s.activeHandle = handle;
    return 0;
}

int GetActiveKeyInput() {
    return GetTextInputState().activeHandle;
}

int ReadKeyInputStatus(int handle, KeyInputStatus* status) {
    const KeyInputRecord* r = FindKeyInput(handle);
    if (r == nullptr || status == nullptr) return -1;
    *status = KeyInputStatus{r->ended, r->cancelled, r->length, r->cursor, r->maximum};
    return 0;
}

int ReadKeyInputText(int handle, char* buffer, int bufferBytes) {
    const KeyInputRecord* r = FindKeyInput(handle);
    if (r == nullptr || buffer == nullptr || bufferBytes < 1) return -1;
    int32_t n = 0;
    while (n < r->length) {
        const int32_t width = WidthAt(*r, n);
        // Only whole characters are copied, leaving room for the terminator: with 4 bytes and "a",
        // a two-byte character, "b", 3 bytes are copied and 3 returned.
        if (n + width > bufferBytes - 1) break;
        n += width;
    }
    std::memcpy(buffer, r->text, static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

int ReadKeyInputView(int handle, KeyInputView* view) {
    const TextInputState& s = GetTextInputState();
    const KeyInputRecord* r = FindKeyInput(handle);
    if (r == nullptr) return -1;
    // Composition data is offered only while the IME is enabled and composing with non-empty text;
    // otherwise those fields stay null and 0. The view points into the live record and IME state.
    const bool composing = s.ime.enabled && s.ime.composing && s.ime.composition[0] != '\0';
    *view = KeyInputView{r->text, r->cursor, r->ended, nullptr, 0, nullptr, 0, s.lastKeyTime};
    if (composing) {
        view->composition = s.ime.composition;
        view->compositionCursor = s.ime.compositionCursor;
        view->clauses = s.ime.clauses;
        view->clauseCount = s.ime.clauseCount;
    }
    return 0;
}

int ReleaseKeyInputHandle(int handle) {
    TextInputState& s = GetTextInputState();
    KeyInputRecord* r = FindKeyInput(handle);
    if (r == nullptr) return -1;
    FreeTagged(r->text);
    std::memset(r, 0, sizeof *r);
    if (handle == s.activeHandle) s.activeHandle = -1;
    // When no record is left in use the IME is switched off.
    for (const KeyInputRecord& other : s.records) {
        if (other.used) return 0;
    }
    SetImeEnabled(0);
    return 0;
}

int ReleaseAllKeyInputHandles() {
    TextInputState& s = GetTextInputState();
    for (int32_t slot = 0; slot < kKeyInputSlots; ++slot) {
        if (s.records[slot].used != 1) continue;
        // Each handle is rebuilt from its slot and check so the release runs the same checks, and
        // the last one disables the IME.
        ReleaseKeyInputHandle(MakeEngineHandle(kKeyInputHandleKind, s.records[slot].check, slot));
    }
    s.activeHandle = -1;
    return 0;
}

int InitCharInput() {
    TextInputState& s = GetTextInputState();
    AppendLog("文字コードバッファの初期化を行います... "_sjis);
    // What an earlier start left owned goes before the state is cleared.
    for (KeyInputRecord& r : s.records) FreeTagged(r.used ? r.text : nullptr);
    FreeTagged(s.ime.candidateList);
    std::memset(&s, 0, sizeof s);
    // -1 marks that no key input is active.
    s.activeHandle = -1;
    AppendLog("完了しました\n"_sjis);
    return 0;
}

}  // namespace tessra
