// Controls that tests use to steer the platform layer, every folder's in one header: each folder
// declares its own in its testing.h. Nothing of the program calls these. A test case runs in a
// process of its own or after others in one (a test binary run whole); Reset() puts every
// control back to its default, so that what one case left cannot reach the next.
#pragma once

#include "platform/check/testing.h"
#include "platform/d3d7/testing.h"
#include "platform/ddraw/testing.h"
#include "platform/dinput/testing.h"
#include "platform/dshow/testing.h"
#include "platform/dsound/testing.h"
#include "platform/imm/testing.h"
#include "platform/win/file.h"
#include "platform/win/testing.h"
#include "platform/winsock/testing.h"

namespace plat::testing {

// Puts every control of the layer back to its default (real clocks, no injected failures, no
// scripted answers, the real desktop, the default instance-lock key), empties the calling
// thread's message queue and lets every key go.
inline void Reset() {
    detail::ResetQueueState();
    detail::ResetClockControls();
    detail::ResetWindowControls();
    detail::ResetMessageBoxControls();
    detail::ResetProcessControls();
    detail::ResetInstanceControls();
    detail::ResetSoundControls();
    detail::ResetInputControls();
    detail::ResetFontControls();
    detail::ResetSystemControls();
    detail::ResetMediaControls();
    detail::ResetFileCheckControls();
    detail::ResetImeControls();
    ClearVirtualDesktop();
    detail::ResetDisplayControls();
    detail::ResetPresenterControls();
    detail::ResetDirect3DControls();
    SetSocketPollHook(nullptr);
    FailFileReplacements(0, 0);
    EndProcessAtFileReplacement(0, false, 0);
}

}  // namespace plat::testing
