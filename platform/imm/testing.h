// Controls that tests use to steer the input method: the composition context and the record
// of its calls. Nothing of the program calls these; platform/testing.h gathers every folder's,
// and its Reset() puts them all back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace plat::testing {

// What the one composition context holds from now on, in place of what SDL's editing gave.
struct FakeImeContext {
    std::string composition;  // Shift-JIS
    std::string result;       // Shift-JIS
    uint32_t cursorBytes = 0;
    std::vector<uint32_t> clauses;  // empty: one clause over the composition
    bool open = false;
    std::vector<uint8_t> candidateList;  // empty: no candidates (size 0)
    int failingCandidateReads = 0;       // the next n reads of a list fail
};
void SetImeContext(const FakeImeContext& context);
// Whether WINNLSEnableIME last left the input method on; contexts taken and not released.
bool ImeEnabled();
int ImeContextsHeld();
// The ISC_SHOWUI* bits of the last WM_IME_SETCONTEXT that reached the default procedure: the
// system windows it was asked to show.
LPARAM ImeSystemWindowFlags();
// The input-method calls since the last take: "WINNLSEnableIME 0|1", "ImmNotifyIME cancel",
// "ImmSetOpenStatus 0|1", "ImmSetCompositionStringA <index> <text>".
std::vector<std::string> TakeImeCalls();

}  // namespace plat::testing

namespace plat::detail {

void ResetImeControls();

}  // namespace plat::detail
