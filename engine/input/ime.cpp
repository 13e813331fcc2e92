// The main window's input method: switching it on and off, following its composition, clause
// and candidate data for the key-input display, and closing and reopening an open one after the
// window is activated again.
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/memory.h"
#include "engine/base/sjis.h"
#include "engine/input/input.h"
#include "engine/input/key_input.h"
#include "engine/input/text_input_state.h"
#include "platform/imm/imm.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace tessra {

using namespace sjis_literals;

namespace {

// The context of the main window's input method, taken for one step and released after it.
struct ImeContext {
    // Both handles come from the immediate-mode API and are given back together by Release.
    plat::HWND window = nullptr;
    plat::HIMC context = nullptr;

    // This form follows the main window held by the core state; the HWND form serves the window
    // passed in with a message.
    ImeContext() {
        window = plat::ImmGetDefaultIMEWnd(GetCoreState().window);
        context = plat::ImmGetContext(window);
    }
    explicit ImeContext(plat::HWND of) {
        window = plat::ImmGetDefaultIMEWnd(of);
        context = plat::ImmGetContext(window);
    }
    ~ImeContext() { Release(); }
    // Clearing context makes a second Release, or the destructor after an explicit one, give the
    // context back only once.
    void Release() {
        if (context != nullptr) plat::ImmReleaseContext(window, context);
        context = nullptr;
    }
    // Copies are refused so that one object releases each context it got.
    ImeContext(const ImeContext&) = delete;
    ImeContext& operator=(const ImeContext&) = delete;
};

// Reads a composition or result string into a buffer of kImeTextBytes, always terminated and
// holding whole characters only: a string cut at the buffer's end can end in a lead byte whose
// trail did not fit, which would pair with whatever byte comes next.
void ReadImeString(plat::HIMC context, plat::DWORD index, char* out) {
    // The zeroing plus a limit of kImeTextBytes - 1 keep the last byte zero whatever the call
    // writes, and a result outside 1..kImeTextBytes-1 is never used as an index.
    std::memset(out, 0, kImeTextBytes);
    const plat::LONG n = plat::ImmGetCompositionStringA(context, index, out, kImeTextBytes - 1);
    if (n > 0 && n < kImeTextBytes) out[n] = '\0';
    // Steps over each lead byte's trail; a lead byte just before the terminator is cut, so "a",
    // lead, zero becomes "a".
    for (int at = 0; out[at] != '\0'; ++at) {
        if (!IsInputLeadByte(static_cast<uint8_t>(out[at]))) continue;
        if (out[at + 1] == '\0') {
            out[at] = '\0';
            break;
        }
        ++at;
    }
}

// Puts a result into the character buffer by whole characters, as many as fit in order.
void PutResult(const char* text) {
    for (int at = 0; text[at] != '\0';) {
        // A lead byte at the string's end has no trail and is passed on as one byte.
        const bool lead = IsInputLeadByte(static_cast<uint8_t>(text[at])) && text[at + 1] != '\0';
        const int width = lead ? 2 : 1;
        // Stops at the first character without room, so a two-byte character is never split and
        // nothing after it goes in.
        if (CharBufferRoom() < width) return;
        for (int i = 0; i < width; ++i) PutInputChar(static_cast<uint8_t>(text[at + i]));
        at += width;
    }
}

void FreeCandidateList(ImeState& ime) {
    // Nulling the pointer lets this run again on close, disable or a new list without freeing
    // twice.
    FreeTagged(ime.candidateList);
    ime.candidateList = nullptr;
}

plat::LRESULT OnComposition(plat::LPARAM flags) {
    ImeState& ime = GetTextInputState().ime;
    ImeContext ctx;
    if (flags & plat::GCS_COMPSTR) ReadImeString(ctx.context, plat::GCS_COMPSTR, ime.composition);
    // The composition buffer is borrowed for the result, handed to the character buffer, then
    // refilled with whatever composition is still open; with both flags set the first read is
    // replaced.
    if (flags & plat::GCS_RESULTSTR) {
        ReadImeString(ctx.context, plat::GCS_RESULTSTR, ime.composition);
        PutResult(ime.composition);
        ReadImeString(ctx.context, plat::GCS_COMPSTR, ime.composition);
    }
    if (flags & plat::GCS_CURSORPOS) {
        // Read after the composition string above, so the position is measured against the string
        // just stored.
        const plat::LONG at =
            plat::ImmGetCompositionStringA(ctx.context, plat::GCS_CURSORPOS, nullptr, 0);
        ime.compositionCursor = CountCharsInBytes(ime.composition, at);
    }
    if (flags & plat::GCS_COMPCLAUSE) {
        // Cleared first so entries from a longer earlier clause list do not linger past the new
        // count.
        std::memset(ime.clauses, 0, sizeof ime.clauses);
        const plat::LONG n = plat::ImmGetCompositionStringA(ctx.context, plat::GCS_COMPCLAUSE,
                                                            ime.clauses, sizeof ime.clauses);
        // The clause data is an array of 4-byte offsets, so 12 bytes give a count of 3; a zero or
        // negative result gives 0.
        ime.clauseCount = n > 0 ? n / 4 : 0;
    }
    return 0;
}

plat::LRESULT OnCandidateChange(plat::HWND window) {
    ImeState& ime = GetTextInputState().ime;
    ImeContext ctx(window);
    // A call with no buffer only asks for the size the list needs.
    const plat::DWORD size = plat::ImmGetCandidateListA(ctx.context, 0, nullptr, 0);
    // A zero size is logged and the list from an earlier change is kept.
    if (size == 0) {
        ctx.Release();
        AppendLogFormat("漢字変換候補のデータサイズが０でした  DefHWND:%x IMC:%x"_sjis,
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx.window)),
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx.context)));
        return 0;
    }
    // The old list goes only once a new one is about to be read.
    FreeCandidateList(ime);
    void* list = AllocTagged(size, "", 0);
    // An allocation failure ends the program through RaiseFatalError after the context is given
    // back.
    if (list == nullptr) {
        ctx.Release();
        char text[256];
        FormatText(
            text, sizeof text,
            "漢字変換候補を保存するメモリの確保に失敗しました( 確保しようとしたサイズ %d バイト )"_sjis,
            static_cast<int>(size));
        RaiseFatalError(text);
    }
    // If the read fails the new block is freed and candidateList stays null, since the old list is
    // already gone.
    if (plat::ImmGetCandidateListA(ctx.context, 0, list, size) == 0) {
        FreeTagged(list);
        ctx.Release();
        AppendLogFormat("漢字変換候補の取得に失敗しました  BufSize:%d"_sjis,
                        static_cast<int>(size));
        return 0;
    }
    // From here the state owns the block; FreeCandidateList or InitCharInput frees it.
    ime.candidateList = list;
    return 0;
}

plat::LRESULT OnOpenStatus(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                           plat::LPARAM lParam) {
    ImeState& ime = GetTextInputState().ime;
    // DefWindowProcA and the pump passes below can deliver messages again; a nested open-status
    // notice meanwhile is ignored.
    if (ime.openStatusGuard) return 0;
    ime.openStatusGuard = 1;
    plat::DefWindowProcA(window, message, wParam, lParam);
    const uint64_t start = EngineClockMicroseconds();
    // Pumps until a pass returns nonzero or 2000 microseconds have passed; the open status is then
    // read with a context taken afterwards.
    while (Core().runPumpPass() == 0 && EngineClockMicroseconds() - start < 2000) {
    }
    ime.openStatusGuard = 0;
    ImeContext ctx;
    // ime.open is what RequestImeReapply checks before asking for a reset.
    ime.open = plat::ImmGetOpenStatus(ctx.context) ? 1 : 0;
    return 0;
}

}  // namespace

int RunImeReset() {
    ImeState& ime = GetTextInputState().ime;
    // resetStep 0 or any value outside 1..4 means no reset is pending.
    if (ime.resetStep < 1 || ime.resetStep > 4) return 0;
    // Every step from resetStep through 4 runs in this one call, each with a context taken and
    // released per iteration; resetStep 1 thus cancels, closes, reopens and restores in a row.
    for (int step = ime.resetStep; step <= 4; ++step) {
        ImeContext ctx;
        switch (step) {
            case 1:
                // Step 1 empties the displayed composition, saves the IME's own composition
                // string, then cancels it in the IME.
                if (ctx.window == nullptr || ctx.context == nullptr) break;
                std::memset(ime.composition, 0, sizeof ime.composition);
                ReadImeString(ctx.context, plat::GCS_COMPSTR, ime.savedComposition);
                plat::ImmNotifyIME(ctx.context, plat::NI_COMPOSITIONSTR, plat::CPS_CANCEL, 0);
                break;
            case 2:
                plat::ImmSetOpenStatus(ctx.context, plat::FALSE);
                break;
            case 3:
                plat::ImmSetOpenStatus(ctx.context, plat::TRUE);
                break;
            // Step 4 reopens and hands the saved string back as the composition.
            default:
                if (ctx.window == nullptr || ctx.context == nullptr) break;
                plat::ImmSetOpenStatus(ctx.context, plat::TRUE);
                plat::ImmSetCompositionStringA(
                    ctx.context, plat::SCS_SETSTR, ime.savedComposition,
                    static_cast<plat::DWORD>(std::strlen(ime.savedComposition)), nullptr, 0);
                break;
        }
    }
    // Cleared whichever steps ran, so the next call does nothing until another request.
    ime.resetStep = 0;
    return 0;
}

int RequestImeReapply() {
    ImeState& ime = GetTextInputState().ime;
    // Only an enabled and open IME is reset; the reset itself runs in the next RunImeReset, which
    // UpdateActiveKeyInput calls each pass.
    if (ime.enabled && ime.open) ime.resetStep = 1;
    return 0;
}

int SetImeEnabled(int flag) {
    ImeState& ime = GetTextInputState().ime;
    // Normalised so that, say, 5 and 1 compare as the same state and nothing is redone.
    flag = flag ? 1 : 0;
    if (flag == ime.enabled) return 0;
    plat::WINNLSEnableIME(GetCoreState().window, flag ? plat::TRUE : plat::FALSE);
    ime.enabled = flag;
    // Disabling drops the candidate list and composition so no stale data reaches the key-input
    // view.
    if (!flag) {
        FreeCandidateList(ime);
        std::memset(ime.composition, 0, sizeof ime.composition);
        ime.composing = 0;
    }
    return 0;
}

plat::LRESULT OnImeMessage(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                           plat::LPARAM lParam) {
    ImeState& ime = GetTextInputState().ime;
    // While disabled, every IME message this handler gets is answered with 0 and no default
    // handling.
    if (!ime.enabled) return 0;
    NoteKeystroke();
    switch (message) {
        case plat::WM_IME_STARTCOMPOSITION:
            ime.compositionCursor = 0;
            ime.composing = 1;
            return 0;
        // Ending a composition clears the text the view would draw.
        case plat::WM_IME_ENDCOMPOSITION:
            std::memset(ime.composition, 0, sizeof ime.composition);
            ime.composing = 0;
            return 0;
        case plat::WM_IME_COMPOSITION:
            return OnComposition(lParam);
        case plat::WM_IME_SETCONTEXT:
            // Without the flags that would show the system's own composition, guide line and
            // candidate windows: the key input draws the composition itself.
            return plat::DefWindowProcA(window, message, wParam,
                                        lParam & static_cast<plat::LPARAM>(0x3FFFFFF0));
        case plat::WM_IME_NOTIFY:
            // Opening, changing or moving the candidates re-reads the whole list.
            switch (wParam) {
                case plat::IMN_CHANGECANDIDATE:
                case plat::IMN_OPENCANDIDATE:
                case plat::IMN_SETCANDIDATEPOS:
                    return OnCandidateChange(window);
                case plat::IMN_CLOSECANDIDATE:
                    FreeCandidateList(ime);
                    return 0;
                case plat::IMN_SETOPENSTATUS:
                    return OnOpenStatus(window, message, wParam, lParam);
                default:
                    return plat::DefWindowProcA(window, message, wParam, lParam);
            }
        // Other IME messages get 0 without DefWindowProcA.
        default:
            return 0;
    }
}

}  // namespace tessra
