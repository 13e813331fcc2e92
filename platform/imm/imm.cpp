// The input method over SDL's text editing. There is one composition context: SDL composes for
// the focused window only. Each WM_IME_COMPOSITION carries in wParam the number of the moment it
// was made, and its dispatch reads the context as it stood then, so that several SDL events
// taken in one pump (a result, then a new composition) each reach the program intact.
#include "platform/imm/imm.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/imm/testing.h"
#include "platform/win/codepage.h"
#include "platform/win/internal.h"
#include "platform/win/window.h"

namespace plat {
namespace {

// The answers of ImmGetCompositionStringA. The live context and every snapshot each hold one.
struct ContextView {
    std::string composition;  // Shift-JIS
    std::string result;
    DWORD cursor = 0;               // byte offset into the composition
    std::vector<uint32_t> clauses;  // empty: one clause over the composition
};

// A slot of the snapshot ring. Its number is compared with the one a message carries, so a slot
// that a later snapshot has reused is not read as the earlier one.
struct Snapshot {
    uint32_t number = 0;
    ContextView view;
};

// Snapshot n lives in slot n % 64. For example, snapshot 69 reuses the slot of snapshot 5, after
// which a message still carrying 5 reads the live context instead.
constexpr int kSnapshots = 64;

// g_mutex guards every variable below except g_selected, which belongs to each thread.
std::mutex g_mutex;
bool g_enabled = true;  // a window's input method is on until switched off
bool g_open = false;
// Whether SDL is composing. It decides when WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION are
// posted.
bool g_composing = false;
ContextView g_live;
Snapshot g_snapshots[kSnapshots];
// Numbers start at 1 because 0 means the live view, both in g_selected and as OnSdlTextEditing's
// signal for an ended composition.
uint32_t g_nextSnapshot = 1;
std::vector<uint8_t> g_candidates;
// Counts down one for each real read that fails; size queries do not use it up.
int g_failingCandidateReads = 0;
int g_contextsHeld = 0;
LPARAM g_shownUi = 0;
std::vector<std::string> g_calls;
// Thread-local, so a dispatch on one thread does not change which view another thread's queries
// read.
thread_local uint32_t g_selected = 0;  // the snapshot the dispatched message reads, 0 live

// The token's address is the only HIMC handed out; every Imm call compares its context with it and
// rejects any other handle.
char g_contextToken;
HIMC TheContext() {
    return reinterpret_cast<HIMC>(&g_contextToken);
}

bool WindowExists(HWND window) {
    detail::WindowView view;
    return window != nullptr && detail::ViewWindow(window, &view);
}

// Under the mutex: the view the calling thread reads.
const ContextView& CurrentView() {
    if (g_selected != 0) {
        const Snapshot& s = g_snapshots[g_selected % kSnapshots];
        // A number mismatch means the slot was overwritten, and the live view answers instead.
        if (s.number == g_selected) return s.view;
    }
    return g_live;
}

// Under the mutex: keeps the live view for the message about to be posted.
uint32_t TakeSnapshot() {
    const uint32_t number = g_nextSnapshot;
    // The counter wraps from the largest value to 1, skipping 0, which would mean the live view.
    g_nextSnapshot = g_nextSnapshot + 1 == 0 ? 1 : g_nextSnapshot + 1;
    Snapshot& s = g_snapshots[number % kSnapshots];
    s.number = number;
    // A copy, so later edits of the live context do not change what the posted message reads.
    s.view = g_live;
    return number;
}

// With no buffer the full size is returned; otherwise at most bufferBytes are copied and the
// copied count is returned. For example, 10 bytes into a 4-byte buffer copy 4 and return 4.
LONG CopyOut(const void* data, size_t size, void* buffer, DWORD bufferBytes) {
    if (buffer == nullptr || bufferBytes == 0) return static_cast<LONG>(size);
    const size_t n = size < bufferBytes ? size : bufferBytes;
    if (n > 0) std::memcpy(buffer, data, n);
    return static_cast<LONG>(n);
}

// The byte offset, in Shift-JIS, of the `characters`-th character of a UTF-8 string.
DWORD SjisOffsetOfCharacter(const char* utf8, int characters) {
    size_t at = 0;
    const size_t size = std::strlen(utf8);
    for (int i = 0; i < characters && at < size; ++i) {
        // Steps past one lead byte and then its continuation bytes. A count beyond the string's
        // length stops at its end.
        ++at;
        while (at < size && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) ++at;
    }
    // The UTF-8 prefix is converted and measured. For example, with a start of 2 over kana of
    // three UTF-8 bytes each, the prefix is 6 bytes and its Shift-JIS form 4.
    return static_cast<DWORD>(Utf8ToSjis(std::string_view(utf8, at)).size());
}

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // GetActiveWindow may give null, and then nothing is posted.
    if (window != nullptr) PostMessageA(window, message, wParam, lParam);
}

}  // namespace

BOOL WINNLSEnableIME(HWND window, BOOL enable) {
    if (!WindowExists(window)) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    const BOOL previous = g_enabled ? TRUE : FALSE;
    g_enabled = enable != FALSE;
    detail::AppendToRecord(g_calls, std::string("WINNLSEnableIME ") + (g_enabled ? "1" : "0"));
    // Turning the method off drops any composition without posting WM_IME_ENDCOMPOSITION. SDL is
    // told only once video has started.
    if (!g_enabled) {
        g_composing = false;
        g_live.composition.clear();
        g_live.cursor = 0;
        if (detail::VideoStarted()) SDL_ClearComposition();
    }
    return previous;
}

HWND ImmGetDefaultIMEWnd(HWND window) {
    // Each window serves as its own input-method window.
    return WindowExists(window) ? window : nullptr;
}

HIMC ImmGetContext(HWND window) {
    if (!WindowExists(window)) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Every window shares the one context; only the number held is counted, for tests.
    ++g_contextsHeld;
    return TheContext();
}

BOOL ImmReleaseContext(HWND, HIMC context) {
    if (context != TheContext()) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Extra releases do not take the count below 0.
    if (g_contextsHeld > 0) --g_contextsHeld;
    return TRUE;
}

LONG ImmGetCompositionStringA(HIMC context, DWORD index, void* buffer, DWORD bufferBytes) {
    if (context != TheContext()) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    // While a WM_IME_COMPOSITION is dispatched, this is the snapshot the message carried;
    // otherwise it is the live context.
    const ContextView& view = CurrentView();
    switch (index) {
        case GCS_COMPSTR:
            return CopyOut(view.composition.data(), view.composition.size(), buffer, bufferBytes);
        case GCS_RESULTSTR:
            return CopyOut(view.result.data(), view.result.size(), buffer, bufferBytes);
        case GCS_CURSORPOS:
            // The cursor is the return value itself, not copied into the buffer.
            return static_cast<LONG>(view.cursor);
        case GCS_COMPCLAUSE: {
            std::vector<uint32_t> clauses = view.clauses;
            // With no clauses recorded, one clause is made over the whole composition: a 6-byte
            // composition gives {0, 6}, which is 8 bytes.
            if (clauses.empty() && !view.composition.empty())
                clauses = {0, static_cast<uint32_t>(view.composition.size())};
            return CopyOut(clauses.data(), clauses.size() * sizeof(uint32_t), buffer, bufferBytes);
        }
        default:
            return 0;
    }
}

BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD) {
    if (context != TheContext()) return FALSE;
    // Only cancelling the composition string is handled; every other request fails.
    if (action != NI_COMPOSITIONSTR || index != CPS_CANCEL) return FALSE;
    bool ended;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        detail::AppendToRecord(g_calls, "ImmNotifyIME cancel");
        // Whether a composition was running decides whether WM_IME_ENDCOMPOSITION is posted below.
        ended = g_composing;
        g_composing = false;
        g_live.composition.clear();
        g_live.cursor = 0;
        g_live.clauses.clear();
    }
    // SDL is cleared and the message posted only after g_mutex has been released.
    if (detail::VideoStarted()) SDL_ClearComposition();
    if (ended) Post(GetActiveWindow(), WM_IME_ENDCOMPOSITION, 0, 0);
    return TRUE;
}

BOOL ImmSetOpenStatus(HIMC context, BOOL open) {
    if (context != TheContext()) return FALSE;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        detail::AppendToRecord(g_calls, std::string("ImmSetOpenStatus ") + (open ? "1" : "0"));
        changed = g_open != (open != FALSE);
        g_open = open != FALSE;
    }
    // IMN_SETOPENSTATUS is posted only when the status actually flips.
    if (changed) Post(GetActiveWindow(), WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    return TRUE;
}

BOOL ImmGetOpenStatus(HIMC context) {
    if (context != TheContext()) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_open ? TRUE : FALSE;
}

// The call is only recorded; the context's contents do not change.
BOOL ImmSetCompositionStringA(HIMC context, DWORD index, const void* composition,
                              DWORD compositionBytes, const void*, DWORD) {
    if (context != TheContext()) return FALSE;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::string call = "ImmSetCompositionStringA " + std::to_string(index) + " ";
    if (composition != nullptr)
        call.append(static_cast<const char*>(composition), compositionBytes);
    detail::AppendToRecord(g_calls, call);
    return TRUE;
}

DWORD ImmGetCandidateListA(HIMC context, DWORD, void* list, DWORD bufferBytes) {
    if (context != TheContext()) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    const DWORD size = static_cast<DWORD>(g_candidates.size());
    // A size query returns the list's size even while failing reads are pending.
    if (list == nullptr || bufferBytes == 0) return size;
    if (size == 0) return 0;
    if (g_failingCandidateReads > 0) {
        --g_failingCandidateReads;
        return 0;
    }
    // A buffer that is too small gets a truncated copy, yet the full size is returned.
    std::memcpy(list, g_candidates.data(), size < bufferBytes ? size : bufferBytes);
    return size;
}

namespace {

void OnSdlTextEditing(HWND window, const char* utf8, int start) {
    if (window == nullptr || utf8 == nullptr) return;
    // The conversion happens before the lock is taken.
    const std::string sjis = Utf8ToSjis(utf8);
    bool starting = false;
    uint32_t snapshot = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_enabled) return;
        if (sjis.empty()) {
            // SDL reports an empty composition whenever the input method is idle; only one that
            // was composing ends.
            if (!g_composing) return;
            // No snapshot is taken here, so snapshot stays 0, which below selects the ending path.
            g_composing = false;
            g_live.composition.clear();
            g_live.cursor = 0;
            g_live.clauses.clear();
        } else {
            // Only the first non-empty edit of a composition starts it.
            starting = !g_composing;
            g_composing = true;
            g_live.composition = sjis;
            // SDL gives the cursor as a character index; a negative one is clamped to 0 and then
            // turned into a Shift-JIS byte offset.
            g_live.cursor = SjisOffsetOfCharacter(utf8, start < 0 ? 0 : start);
            g_live.clauses.clear();
            snapshot = TakeSnapshot();
        }
    }
    if (snapshot == 0) {
        Post(window, WM_IME_ENDCOMPOSITION, 0, 0);
        return;
    }
    // Posted ahead of the composition message, so the program sees the start first.
    if (starting) Post(window, WM_IME_STARTCOMPOSITION, 0, 0);
    Post(window, WM_IME_COMPOSITION, snapshot,
         static_cast<LPARAM>(GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPCLAUSE));
}

// Returns false, leaving the text unclaimed, when the method is off or nothing was being composed.
// Otherwise the text becomes the composition's result.
bool OnSdlTextInput(HWND window, const char* utf8) {
    if (window == nullptr || utf8 == nullptr) return false;
    uint32_t snapshot;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_enabled || !g_composing) return false;
        g_composing = false;
        g_live.composition.clear();
        g_live.cursor = 0;
        g_live.clauses.clear();
        // The result stays in the live view until the next one replaces it; the message reads it
        // through its snapshot.
        g_live.result = Utf8ToSjis(utf8);
        snapshot = TakeSnapshot();
    }
    // The result message goes first, then WM_IME_ENDCOMPOSITION.
    Post(window, WM_IME_COMPOSITION, snapshot, static_cast<LPARAM>(GCS_RESULTSTR));
    Post(window, WM_IME_ENDCOMPOSITION, 0, 0);
    return true;
}

uint32_t SelectImeView(UINT message, WPARAM wParam) {
    const uint32_t previous = g_selected;
    // Only WM_IME_COMPOSITION changes the selection. Other messages dispatched inside it keep the
    // outer one, and the returned previous value lets a nested dispatch restore it.
    if (message == WM_IME_COMPOSITION) g_selected = static_cast<uint32_t>(wParam);
    return previous;
}

void RestoreImeView(uint32_t previous) {
    g_selected = previous;
}

void NoteImeSetContext(LPARAM lParam) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the three show bits are kept.
    g_shownUi =
        lParam & (ISC_SHOWUICOMPOSITIONWINDOW | ISC_SHOWUIGUIDELINE | ISC_SHOWUIALLCANDIDATEWINDOW);
}

const detail::InputMethodHooks kInputMethodHooks = {OnSdlTextEditing, OnSdlTextInput, SelectImeView,
                                                    RestoreImeView, NoteImeSetContext};
// The window layer reaches the input method through its hooks, set before anything runs.
const bool g_hooksInstalled = (detail::SetInputMethodHooks(&kInputMethodHooks), true);

}  // namespace

namespace detail {

void ResetImeControls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_shownUi = 0;
    g_enabled = true;
    g_open = false;
    g_composing = false;
    g_live = ContextView{};
    // Every slot's number becomes 0, so any number a pending message still carries misses and
    // reads the live view. g_nextSnapshot is not reset.
    for (Snapshot& s : g_snapshots) s = Snapshot{};
    g_candidates.clear();
    g_failingCandidateReads = 0;
    g_contextsHeld = 0;
    g_calls.clear();
}

}  // namespace detail

namespace testing {

// Only the live view and the open and candidate state change. g_composing and the snapshots stay
// as they were, so a message already carrying a snapshot still reads that snapshot.
void SetImeContext(const FakeImeContext& context) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_live.composition = context.composition;
    g_live.result = context.result;
    g_live.cursor = context.cursorBytes;
    g_live.clauses = context.clauses;
    g_open = context.open;
    g_candidates = context.candidateList;
    g_failingCandidateReads = context.failingCandidateReads;
}

bool ImeEnabled() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_enabled;
}

LPARAM ImeSystemWindowFlags() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_shownUi;
}

int ImeContextsHeld() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_contextsHeld;
}

std::vector<std::string> TakeImeCalls() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> calls;
    // Swapping empties the record, so the next take starts from nothing.
    calls.swap(g_calls);
    return calls;
}

}  // namespace testing
}  // namespace plat
