// Where a pad's force-feedback effects play: on an SDL haptic device when the pad has one that
// knows the effect, else on the pad's rumble motors (a constant force on the low-frequency
// motor, a periodic one on the high-frequency motor), else nowhere, only noted.
#include <SDL.h>

#include <deque>
#include <map>
#include <mutex>

#include "platform/dinput/internal.h"
#include "platform/dinput/testing.h"
#include "platform/win/internal.h"

namespace plat::dinput {
namespace {

// SDL gives a rumble at most this long; a running one is renewed when half of it has gone.
constexpr Uint32 kRumbleSliceMs = 0xFFFF;

// Per-pad force state in g_pads. An entry is made on first use by operator[]. A haptic device is
// opened at most once and stays open until ResetForceFeedback. A recorded haptic hands out ids 0,
// 1, 2 and so on from nextRecordedId. low and high are the motor levels last sent, and IssueRumble
// always sends both.
struct PadForce {
    SDL_Haptic* haptic = nullptr;
    bool hapticTried = false;
    bool recordedHaptic = false;  // a test's stand-in for a haptic device
    int recordedPad = 0;
    int nextRecordedId = 0;
    Uint16 low = 0, high = 0;  // rumble motors as last issued
    Uint32 issuedAt = 0;
};

std::mutex g_mutex;
std::map<int, PadForce> g_pads;  // by SDL instance id

// The noted calls have a lock of their own, never held while SDL is called: SDL calls a
// virtual pad's rumble callback, which notes the call, with its own joystick lock held.
std::mutex g_callsMutex;
std::deque<std::string> g_calls;
constexpr size_t kMaxCalls = 4096;

// The record holds at most kMaxCalls lines, kept by AppendToRecord.
void AppendCall(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    detail::AppendToRecord(g_calls, line, kMaxCalls);
}

const char* KindName(EffectKind kind) {
    return kind == EffectKind::kConstant ? "constant" : "sine";
}

// The pad's position in the current pad list, or -1 once it is gone. Notes name pads by this
// position, as in "pad 0".
int PadNumber(int instance) {
    const int count = PadCount();
    for (int i = 0; i < count; ++i)
        if (PadInstanceAt(i) == instance) return i;
    return -1;
}

std::string PadText(int instance) {
    return "pad " + std::to_string(PadNumber(instance));
}

// g_mutex held.
SDL_Haptic* HapticOf(int instance, PadForce& pad) {
    if (pad.hapticTried) return pad.haptic;
    pad.hapticTried = true;
    SDL_Joystick* joystick = PadJoystick(instance);
    if (joystick == nullptr) return nullptr;
    if (SDL_WasInit(SDL_INIT_HAPTIC) == 0 && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0)
        return nullptr;
    if (SDL_JoystickIsHaptic(joystick) != 1) return nullptr;
    pad.haptic = SDL_HapticOpenFromJoystick(joystick);
    return pad.haptic;
}

// Any nonzero level runs both motors for one slice; both at zero sends a duration of 0, which
// stops them. issuedAt is what RenewRumble measures from.
void IssueRumble(int instance, PadForce& pad) {
    SDL_Joystick* joystick = PadJoystick(instance);
    if (joystick == nullptr) return;
    const bool on = pad.low != 0 || pad.high != 0;
    SDL_JoystickRumble(joystick, pad.low, pad.high, on ? kRumbleSliceMs : 0);
    pad.issuedAt = SDL_GetTicks();
}

// The sign is dropped and the magnitude capped at 10000 before scaling. Example: 5000 gives 5000 ×
// 65535 / 10000 = 32767, truncated. The product fits in 32 bits.
Uint16 MotorLevel(int32_t magnitude) {
    if (magnitude < 0) magnitude = -magnitude;
    if (magnitude > 10000) magnitude = 10000;
    return static_cast<Uint16>(magnitude * 65535 / 10000);
}

SDL_HapticEffect HapticEffectOf(const EffectSpec& spec) {
    SDL_HapticEffect e;
    SDL_memset(&e, 0, sizeof e);
    // Halving keeps the level inside Sint16: 10000 gives 65535 / 2 = 32767.
    const Sint16 level = static_cast<Sint16>(MotorLevel(spec.magnitude) / 2);
    if (spec.kind == EffectKind::kConstant) {
        e.type = SDL_HAPTIC_CONSTANT;
        e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        e.constant.direction.dir[0] = 1;
        e.constant.length = SDL_HAPTIC_INFINITY;
        e.constant.level = level;
    } else {
        e.type = SDL_HAPTIC_SINE;
        e.periodic.direction.type = SDL_HAPTIC_POLAR;
        e.periodic.length = SDL_HAPTIC_INFINITY;
        e.periodic.period = static_cast<Uint16>(spec.periodMs > 0xFFFF ? 0xFFFF : spec.periodMs);
        e.periodic.magnitude = level;
        e.periodic.attack_length =
            static_cast<Uint16>(spec.attackMs > 0xFFFF ? 0xFFFF : spec.attackMs);
        e.periodic.fade_length = static_cast<Uint16>(spec.fadeMs > 0xFFFF ? 0xFFFF : spec.fadeMs);
    }
    return e;
}

}  // namespace

void MarkRecordedHaptic(int instance, int pad) {
    std::lock_guard<std::mutex> lock(g_mutex);
    PadForce& p = g_pads[instance];
    p.recordedHaptic = true;
    p.recordedPad = pad;
}

// Paths are tried in this order: a test's recorded haptic, a real haptic device that supports the
// kind and accepts the effect, the pad's rumble motors, and finally only noting the calls. Every
// path but the haptic one leaves the id at -1.
EffectPath OpenEffect(int instance, const EffectSpec& spec, int* hapticId) {
    *hapticId = -1;
    std::lock_guard<std::mutex> lock(g_mutex);
    PadForce& pad = g_pads[instance];
    if (pad.recordedHaptic) {
        *hapticId = pad.nextRecordedId++;
        AppendCall("haptic " + PadText(instance) + " new " + KindName(spec.kind) + " " +
                   std::to_string(spec.magnitude));
        return EffectPath::kHaptic;
    }
    if (SDL_Haptic* haptic = HapticOf(instance, pad)) {
        const unsigned wanted =
            spec.kind == EffectKind::kConstant ? SDL_HAPTIC_CONSTANT : SDL_HAPTIC_SINE;
        if (SDL_HapticQuery(haptic) & wanted) {
            SDL_HapticEffect effect = HapticEffectOf(spec);
            const int id = SDL_HapticNewEffect(haptic, &effect);
            if (id >= 0) {
                *hapticId = id;
                return EffectPath::kHaptic;
            }
        }
    }
    SDL_Joystick* joystick = PadJoystick(instance);
    if (joystick != nullptr && SDL_JoystickHasRumble(joystick)) return EffectPath::kRumble;
    return EffectPath::kRecorded;
}

// On the rumble path, constant effects drive the low motor and sine effects the high motor. Two
// effects of the same kind share one motor, so the last start or stop decides its level.
void RunEffect(int instance, EffectPath path, const EffectSpec& spec, int hapticId, bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    PadForce& pad = g_pads[instance];
    switch (path) {
        case EffectPath::kHaptic:
            if (pad.recordedHaptic) {
                AppendCall("haptic " + PadText(instance) + (on ? " run " : " stop ") +
                           KindName(spec.kind));
            } else if (pad.haptic != nullptr) {
                if (on)
                    SDL_HapticRunEffect(pad.haptic, hapticId, 1);
                else
                    SDL_HapticStopEffect(pad.haptic, hapticId);
            }
            break;
        case EffectPath::kRumble: {
            const Uint16 level = on ? MotorLevel(spec.magnitude) : 0;
            if (spec.kind == EffectKind::kConstant)
                pad.low = level;
            else
                pad.high = level;
            IssueRumble(instance, pad);
            break;
        }
        case EffectPath::kRecorded:
            AppendCall("effect " + PadText(instance) + (on ? " start " : " stop ") +
                       KindName(spec.kind));
            break;
    }
}

// The rumble motor is reissued only when it is still running. A recorded path notes nothing on
// close.
void CloseEffect(int instance, EffectPath path, const EffectSpec& spec, int hapticId) {
    std::lock_guard<std::mutex> lock(g_mutex);
    PadForce& pad = g_pads[instance];
    if (path == EffectPath::kHaptic) {
        if (pad.recordedHaptic) {
            AppendCall("haptic " + PadText(instance) + " destroy " + KindName(spec.kind));
        } else if (pad.haptic != nullptr) {
            SDL_HapticDestroyEffect(pad.haptic, hapticId);
        }
    } else if (path == EffectPath::kRumble) {
        Uint16& motor = spec.kind == EffectKind::kConstant ? pad.low : pad.high;
        if (motor != 0) {
            motor = 0;
            IssueRumble(instance, pad);
        }
    }
}

// Uses find rather than operator[], so reading a pad never makes an entry. The unsigned tick
// difference re-issues the rumble once 32767 ms of the slice have passed.
void RenewRumble(int instance) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_pads.find(instance);
    if (it == g_pads.end()) return;
    PadForce& pad = it->second;
    if ((pad.low != 0 || pad.high != 0) && SDL_GetTicks() - pad.issuedAt >= kRumbleSliceMs / 2)
        IssueRumble(instance, pad);
}

void NoteForceFeedback(const std::string& line) {
    AppendCall(line);
}

// The two locks are taken one after the other, never together.
void ResetForceFeedback() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (auto& [instance, pad] : g_pads)
            if (pad.haptic != nullptr) SDL_HapticClose(pad.haptic);
        g_pads.clear();
    }
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.clear();
}

}  // namespace plat::dinput

namespace plat::testing {

// Hands over the noted calls, oldest first, and empties the record.
std::vector<std::string> TakeForceFeedbackCalls() {
    std::lock_guard<std::mutex> lock(dinput::g_callsMutex);
    std::vector<std::string> out(dinput::g_calls.begin(), dinput::g_calls.end());
    dinput::g_calls.clear();
    return out;
}

}  // namespace plat::testing
