// Pads: set-up of each pad DirectInput finds, reading one pad, the pad word with the keyboard
// mapping, and vibration with its time limit.
#include <cstring>

#include "engine/base/core_services.h"
#include "engine/base/log.h"
#include "engine/base/sjis.h"
#include "engine/input/input.h"
#include "engine/input/input_state.h"
#include "platform/dinput/dinput.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace tessra {

namespace {

using namespace plat;
using namespace sjis_literals;

// Every axis is set to this range by SetAxisProperty, and ConvertJoyPosition scales joystick
// positions read through the multimedia API to the same range. Callers such as ComposePadStateBits
// can therefore read both kinds of pad by sign alone.
constexpr LONG kAxisRange = 1000;
// DIPROP_DEADZONE takes a value from 0 to 10000 across the axis's travel, so this asks for 25%.
// Inside that zone DirectInput reports 0, so a stick resting near centre sets no direction bit.
constexpr DWORD kDeadZone = 2500;  // a quarter of the axis range
// Buttons 0..23 land in bits 4..27 of the pad word. On the multimedia path they are the low 24
// bits of dwButtons.
constexpr int kPadButtonBits = 24;

// Raw joystick positions 24576..40960 are the dead band; each side scales by 1000/24576.
constexpr int64_t kBandLow = 24576;
// Example: raw 65535 gives (65535 - 40960) * 1000 / 24576 = 999 after truncation, and raw 0 gives
// -1000, so the two sides are nearly symmetric.
constexpr int64_t kBandHigh = 40960;

// One DirectInput key code and the pad-word bit its key sets while held.
struct KeyBit {
    int dik;
    int32_t bit;
};
// Bits 0x1, 0x2, 0x4 and 0x8 are down, left, right and up, the same bits ComposePadStateBits takes
// from the stick, and the numpad and arrow keys share them. From 0x10 upward, key k stands for
// button k - 4, so Z reads as button 0 and Space as button 9.
const KeyBit kKeyboardMapping[] = {
    {DIK_NUMPAD2, 0x1},   {DIK_DOWN, 0x1},     {DIK_NUMPAD4, 0x2}, {DIK_LEFT, 0x2},
    {DIK_NUMPAD6, 0x4},   {DIK_RIGHT, 0x4},    {DIK_NUMPAD8, 0x8}, {DIK_UP, 0x8},
    {DIK_Z, 0x10},        {DIK_X, 0x20},       {DIK_C, 0x40},      {DIK_A, 0x80},
    {DIK_S, 0x100},       {DIK_D, 0x200},      {DIK_Q, 0x400},     {DIK_W, 0x800},
    {DIK_ESCAPE, 0x1000}, {DIK_SPACE, 0x2000},
};

// Drops the keyboard flag and counts pads from 1. Example: pad 1 with the keyboard flag gives
// index 0. The keyboard flag alone gives -1, which every caller treats as no pad.
int PadIndexOf(int inputDevice) {
    return (inputDevice & ~kInputDeviceKeyboard) - 1;
}

// A zero timeout only tests the event and never waits; a pad without an event reads as
// unsignalled.
bool EventSignalled(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// With range true the axis is set to -1000..1000, and with false its dead zone is set. The axis is
// named by its offset in c_dfDIJoystick (DIPH_BYOFFSET), so this works only after SetDataFormat.
// Returns true on success.
bool SetAxisProperty(DirectInputDevice* device, DWORD axis, bool range) {
    if (range) {
        DIPROPRANGE p;
        p.diph.dwSize = sizeof p;
        p.diph.dwHeaderSize = sizeof p.diph;
        p.diph.dwObj = axis;
        p.diph.dwHow = DIPH_BYOFFSET;
        p.lMin = -kAxisRange;
        p.lMax = kAxisRange;
        return !DiFailed(device->SetProperty(DIPROP_RANGE, &p.diph));
    }
    DIPROPDWORD p;
    p.diph.dwSize = sizeof p;
    p.diph.dwHeaderSize = sizeof p.diph;
    p.diph.dwObj = axis;
    p.diph.dwHow = DIPH_BYOFFSET;
    p.dwData = kDeadZone;
    return !DiFailed(device->SetProperty(DIPROP_DEADZONE, &p.diph));
}

// Both effects act on X and Y and run for DI_INFINITE until stopped. Either creation may fail and
// leave its pointer null; ApplyJoypadVibration and ReleaseJoypad test each one for null.
void CreatePadEffects(DirectInputDevice* device, PadState& pad) {
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DIEFFECT effect;
    std::memset(&effect, 0, sizeof effect);
    effect.dwSize = sizeof effect;
    effect.dwDuration = DI_INFINITE;
    effect.dwSamplePeriod = 0;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.dwTriggerRepeatInterval = 0;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = direction;
    effect.dwStartDelay = 0;

    // DIPERIODIC in field order: full magnitude, no offset, no phase, a period of 1.5 s
    // (DI_SECONDS is a million microseconds).
    DIPERIODIC periodic{DI_FFNOMINALMAX, 0, 0, 3 * DI_SECONDS / 2};
    // The sine rises from level 0 over the first half second; the fade fields name zero level over
    // one second.
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, DI_SECONDS / 2, 0, DI_SECONDS};
    effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_POLAR;
    effect.lpEnvelope = &envelope;
    effect.cbTypeSpecificParams = sizeof periodic;
    effect.lpvTypeSpecificParams = &periodic;
    pad.periodicEffect = nullptr;
    if (DiFailed(device->CreateEffect(GUID_Sine, &effect, &pad.periodicEffect, nullptr)))
        pad.periodicEffect = nullptr;

    // Full magnitude, the same nominal maximum the sine uses.
    DICONSTANTFORCE constant{static_cast<LONG>(DI_FFNOMINALMAX)};
    effect.dwFlags = DIEFF_OBJECTOFFSETS | DIEFF_CARTESIAN;
    effect.lpEnvelope = nullptr;
    effect.cbTypeSpecificParams = sizeof constant;
    effect.lpvTypeSpecificParams = &constant;
    pad.constantEffect = nullptr;
    if (DiFailed(device->CreateEffect(GUID_ConstantForce, &effect, &pad.constantEffect, nullptr))) {
        pad.constantEffect = nullptr;
        AppendLog("周期的エフェクトの作成に失敗しました。\n"_sjis);
    }
}

// Raw 0..65535 to -1000..1000 with the dead band.
LONG ConvertJoyPosition(DWORD raw) {
    // Widened to 64 bits so the multiplication by 1000 cannot overflow. Example: raw 12288 gives
    // (12288 - 24576) * 1000 / 24576 = -500, and any raw value from 24576 to 40960 gives 0.
    const int64_t v = raw;
    if (v < kBandLow) return static_cast<LONG>((v - kBandLow) * kAxisRange / kBandLow);
    if (v > kBandHigh) return static_cast<LONG>((v - kBandHigh) * kAxisRange / kBandLow);
    return 0;
}

// True before input has made its DirectInput object, unless the window is closing; the vibration
// functions then do nothing.
bool InputUnstartedAndOpen(const InputState& s) {
    return s.object == nullptr && !GetCoreState().closeRequested;
}

}  // namespace

// Each effect is stopped before it is released, and the effects go before the device they were
// created on. Every pointer is cleared, so a second call, or a call on a record that never got
// some of these, does nothing harmful.
void ReleaseJoypad(PadState& pad) {
    if (pad.constantEffect != nullptr) {
        pad.constantEffect->Stop();
        pad.constantEffect->Release();
        pad.constantEffect = nullptr;
    }
    if (pad.periodicEffect != nullptr) {
        pad.periodicEffect->Stop();
        pad.periodicEffect->Release();
        pad.periodicEffect = nullptr;
    }
    if (pad.device != nullptr) {
        pad.device->Release();
        pad.device = nullptr;
    }
    if (pad.changeEvent != nullptr) {
        CloseHandle(pad.changeEvent);
        pad.changeEvent = nullptr;
    }
}

// Called for each device the DirectInput enumeration finds. It fills s.pads[padCount] in place but
// raises padCount only once the pad is fully set up, so a failed device leaves no counted record.
// It returns DIENUM_STOP once kMaxJoypads pads are held.
int SetupJoypadDevice(const DIDEVICEINSTANCEA* instance, void*) {
    InputState& s = GetInputState();
    if (s.padCount >= kMaxJoypads) return DIENUM_STOP;
    PadState& pad = s.pads[s.padCount];
    AppendLog("入力装置を見つけました\n"_sjis);
    DirectInputDevice* device = nullptr;
    // A DirectInput 8 object makes the device directly; the older object asks for the version 7
    // interface.
    const HRESULT created =
        s.directInput8 ? s.object->CreateDevice(instance->guidInstance, &device, nullptr)
                       : s.object->CreateDeviceEx(instance->guidInstance, IID_IDirectInputDevice7A,
                                                  &device, nullptr);
    if (DiFailed(created) || device == nullptr) {
        AppendLog("入力装置の取得に失敗しました\n"_sjis);
        return DIENUM_CONTINUE;
    }
    // Zeroed with dwSize set, so the names logged below are empty strings when GetDeviceInfo
    // fails.
    DIDEVICEINSTANCEA info;
    std::memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    device->GetDeviceInfo(&info);
    IncreaseLogIndent();
    AppendLogFormat("デバイスの登録名:%s"_sjis, info.tszInstanceName);
    AppendLogFormat("デバイスの製品登録名:%s"_sjis, info.tszProductName);
    DecreaseLogIndent();

    // Used only for failures before any effect is made, so the pad record is still untouched and
    // only the device needs releasing.
    auto drop = [&](const char* text) {
        device->Release();
        AppendLog(text);
        return DIENUM_CONTINUE;
    };
    // Must come first: the axis properties below address axes by their offsets in this data
    // format.
    if (DiFailed(device->SetDataFormat(&c_dfDIJoystick)))
        return drop("ジョイパッドデバイスではありませんでした、又は設定に失敗しました\n"_sjis);
    // Force-feedback effects need the exclusive level. With DISCL_FOREGROUND the device is lost
    // when the window leaves the foreground; PollJoypad re-acquires it.
    if (DiFailed(
            device->SetCooperativeLevel(GetCoreState().window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        return drop("ジョイパッドデバイスの協調レベルの設定に失敗しました\n"_sjis);
    if (!SetAxisProperty(device, DIJOFS_X, true))
        return drop("ジョイパッドデバイスのＸ軸関係の設定に失敗しました\n"_sjis);
    if (!SetAxisProperty(device, DIJOFS_Y, true))
        return drop("ジョイパッドデバイスのＹ軸関係の設定に失敗しました\n"_sjis);
    // Z and RZ are set up where the pad has them; a failure here does not drop the pad.
    SetAxisProperty(device, DIJOFS_Z, true);
    SetAxisProperty(device, DIJOFS_RZ, true);
    if (!SetAxisProperty(device, DIJOFS_X, false))
        return drop("ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました\n"_sjis);
    if (!SetAxisProperty(device, DIJOFS_Y, false))
        return drop("ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました\n"_sjis);
    SetAxisProperty(device, DIJOFS_Z, false);
    SetAxisProperty(device, DIJOFS_RZ, false);

    // A pad whose effects fail is still added, but StartPadVibration refuses it without a
    // constant-force effect.
    CreatePadEffects(device, pad);
    pad.vibrationOn = 0;
    pad.vibrationPower = 10000;
    pad.constantRunning = 0;
    pad.periodicRunning = 0;

    // Manual reset and initially unsignalled: DirectInput sets it on a change, and PollJoypad
    // resets it after reading.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HRESULT hr = device->SetEventNotification(event);
    // DI_POLLEDDEVICE is a success code for a device that never signals; its event then stays
    // unset, and PollJoypad's timing check still lets it be read.
    if (hr != DI_OK && hr != DI_POLLEDDEVICE) {
        AppendLog("ジョイパッドイベントのセットアップが失敗しました\n"_sjis);
        // The pad is not added: nothing of it may stay behind past the count.
        pad.device = device;
        pad.changeEvent = event;
        ReleaseJoypad(pad);
        // The slot will be reused by the next device found, so nothing of this one, such as
        // pollTime or joystick, may linger.
        std::memset(&pad, 0, sizeof pad);
        return DIENUM_CONTINUE;
    }
    // The result is not checked: a device that is not acquired fails GetDeviceState, and
    // PollJoypad then re-acquires it.
    device->Acquire();
    pad.changeEvent = event;
    pad.device = device;
    // A pad not yet read reports centred axes and no buttons.
    std::memset(&pad.joystick, 0, sizeof pad.joystick);
    ++s.padCount;
    AppendLog("ジョイパッドの追加は正常に終了しました\n"_sjis);
    return s.padCount >= kMaxJoypads ? DIENUM_STOP : DIENUM_CONTINUE;
}

// Refreshes pad.joystick at most once per millisecond tick, unless the change event says the
// device moved. It returns -1 for an index outside 0..7, or when a pump pass asks to stop, and 0
// otherwise, including when nothing could be read.
int PollJoypad(int index) {
    // Only the eight records exist.
    if (index < 0 || index >= kMaxJoypads) return -1;
    InputState& s = GetInputState();
    PadState& pad = s.pads[index];
    // Without DirectInput the pad is read with joyGetPosEx by its index, and its values are
    // converted to DirectInput's form.
    if (s.noDirectInput) {
        const DWORD t = timeGetTime();
        // Already read during this tick.
        if (t == pad.pollTime) return 0;
        pad.pollTime = t;
        JOYINFOEX info;
        std::memset(&info, 0, sizeof info);
        info.dwSize = sizeof info;
        info.dwFlags = JOY_RETURNALL;
        if (joyGetPosEx(static_cast<UINT>(index), &info) != JOYERR_NOERROR) {
            // A failed read zeroes the state, so the pad reads as centred with nothing pressed.
            std::memset(&pad.joystick, 0, sizeof pad.joystick);
            return 0;
        }
        pad.joystick.lX = ConvertJoyPosition(info.dwXpos);
        pad.joystick.lY = ConvertJoyPosition(info.dwYpos);
        // Z and R are read only for pads marked fourAxis; other pads report 0.
        pad.joystick.lZ = pad.fourAxis ? ConvertJoyPosition(info.dwZpos) : 0;
        pad.joystick.lRz = pad.fourAxis ? ConvertJoyPosition(info.dwRpos) : 0;
        // Bit n of dwButtons becomes 0x80 in rgbButtons[n], the pressed flag DirectInput uses.
        for (int n = 0; n < kPadButtonBits; ++n)
            pad.joystick.rgbButtons[n] = (info.dwButtons >> n) & 1 ? 0x80 : 0;
        return 0;
    }
    // The pad count outlives shut-down; its records then have no device.
    if (pad.device == nullptr) return 0;
    const DWORD t = timeGetTime();
    // Within the same tick a read happens only when the change event is set.
    if (t == pad.pollTime && !EventSignalled(pad.changeEvent)) return 0;
    pad.pollTime = t;
    // Polled devices refresh their data only through Poll; for others it does no harm.
    pad.device->Poll();
    DIJOYSTATE state;
    if (!DiFailed(pad.device->GetDeviceState(sizeof state, &state))) {
        pad.joystick = state;
    } else {
        // A failed read (the device was lost, for example) runs a message-pump pass, re-acquires
        // the device and reads again. A nonzero pump result ends with -1, and a failed re-acquire
        // leaves the last state in place.
        if (Core().runPumpPass() != 0) return -1;
        if (!DiFailed(pad.device->Acquire())) {
            if (Core().runPumpPass() != 0) return -1;
            if (!DiFailed(pad.device->GetDeviceState(sizeof state, &state))) pad.joystick = state;
        }
    }
    // Reset after the read, so the next change sets the event again.
    if (EventSignalled(pad.changeEvent)) ResetEvent(pad.changeEvent);
    return 0;
}

// Reads s.keys, where bit 0x80 marks a held key; PollKeyboard must run first for current values.
int32_t KeyboardPadBits() {
    const InputState& s = GetInputState();
    int32_t bits = 0;
    for (const KeyBit& k : kKeyboardMapping)
        if (s.keys[k.dik] & 0x80) bits |= k.bit;
    return bits;
}

// inputDevice is a pad number, optionally with the keyboard flag. The word holds directions in
// bits 0..3 and buttons from bit 4. Example: stick left with button 2 held gives 0x2 | (1 << 6) =
// 0x42, and with the keyboard flag, holding X adds 0x20.
int ComposePadStateBits(int inputDevice) {
    const int index = PadIndexOf(inputDevice);
    // When LazyStartInput returns nonzero, the caller gets an empty word.
    if (LazyStartInput()) return 0;
    InputState& s = GetInputState();
    const bool withKeyboard = (inputDevice & kInputDeviceKeyboard) != 0;
    const bool counted = index >= 0 && index < s.padCount;
    if (!counted && !withKeyboard) return 0;
    int32_t word = 0;
    // The multimedia path has no device pointer, so only the DirectInput path needs one.
    if (counted && (s.noDirectInput || s.pads[index].device != nullptr)) {
        PollJoypad(index);
        const DIJOYSTATE& j = s.pads[index].joystick;
        // The dead zone reports 0 near centre, so any nonzero axis value counts as a direction.
        if (j.lX < 0) word |= 0x2;
        if (j.lX > 0) word |= 0x4;
        if (j.lY < 0) word |= 0x8;
        if (j.lY > 0) word |= 0x1;
        for (int n = 0; n < kPadButtonBits; ++n)
            if (j.rgbButtons[n] & 0x80) word |= 1 << (4 + n);
    }
    if (withKeyboard) {
        PollKeyboard();
        word |= KeyboardPadBits();
    }
    return word;
}

// Start and Stop are called only when the wanted state differs from the running flags, so calling
// this every frame does little. While the window is inactive every running effect is stopped and
// its flag cleared, so the effects start again once the window is active.
int ApplyJoypadVibration() {
    InputState& s = GetInputState();
    if (s.noDirectInput || InputUnstartedAndOpen(s)) return 0;
    const bool active = GetCoreState().active != 0;
    for (int i = 0; i < s.padCount; ++i) {
        PadState& pad = s.pads[i];
        if (pad.device == nullptr) continue;
        if (!active) {
            if (pad.constantEffect != nullptr && pad.constantRunning) pad.constantEffect->Stop();
            if (pad.periodicEffect != nullptr && pad.periodicRunning) pad.periodicEffect->Stop();
            pad.constantRunning = 0;
            pad.periodicRunning = 0;
            continue;
        }
        // The constant force runs exactly while vibrationOn is 1.
        if (pad.constantEffect != nullptr && pad.constantRunning != pad.vibrationOn) {
            if (pad.vibrationOn == 1)
                pad.constantEffect->Start(1, 0);
            else
                pad.constantEffect->Stop();
            pad.constantRunning = pad.vibrationOn;
        }
        // The sine is added only above half power. Example: power 7000 runs both effects, and
        // power 3000 runs the constant force alone. Power chooses which effects run; it does not
        // change their magnitude.
        const int32_t want = pad.vibrationOn == 1 && pad.vibrationPower > 5000 ? 1 : 0;
        if (pad.periodicEffect != nullptr && pad.periodicRunning != want) {
            if (want == 1)
                pad.periodicEffect->Start(1, 0);
            else
                pad.periodicEffect->Stop();
            pad.periodicRunning = want;
        }
    }
    return 0;
}

// Takes a pad number, like StartPadVibration. It does nothing for a pad that is not vibrating, and
// it puts the power back to 10000.
int StopPadVibration(int inputDevice) {
    const int index = PadIndexOf(inputDevice);
    if (LazyStartInput()) return 0;
    InputState& s = GetInputState();
    if (index < 0 || index >= s.padCount) return 0;
    PadState& pad = s.pads[index];
    if (pad.device == nullptr || pad.constantEffect == nullptr || !pad.vibrationOn) return 0;
    pad.vibrationOn = 0;
    pad.vibrationPower = 10000;
    ApplyJoypadVibration();
    return 0;
}

// Power is clamped to 0..10000 (15000 becomes 10000). A negative limitMs means no time limit,
// because UpdateVibrationTimers skips it. Unlike StopPadVibration this does not call
// LazyStartInput, and it returns -1 for a pad that is not counted or has no constant-force effect.
int StartPadVibration(int inputDevice, int power, int limitMs) {
    const int index = PadIndexOf(inputDevice);
    InputState& s = GetInputState();
    if (index < 0 || index >= s.padCount) return -1;
    PadState& pad = s.pads[index];
    if (pad.device == nullptr || pad.constantEffect == nullptr) return -1;
    pad.vibrationOn = 1;
    pad.vibrationPower = power < 0 ? 0 : (power > 10000 ? 10000 : power);
    pad.vibrationLimit = limitMs;
    // The time limit counts from this call.
    pad.vibrationElapsed = 0;
    pad.vibrationClock = timeGetTime();
    ApplyJoypadVibration();
    return 0;
}

// Adds the milliseconds since the last call to each vibrating pad, stops any pad that reaches its
// limit, and then applies the result to the effects.
int UpdateVibrationTimers() {
    InputState& s = GetInputState();
    if (s.noDirectInput || InputUnstartedAndOpen(s)) return 0;
    const DWORD t = timeGetTime();
    for (int i = 0; i < s.padCount; ++i) {
        PadState& pad = s.pads[i];
        if (!pad.vibrationOn || pad.device == nullptr) continue;
        // The same tick has nothing to add.
        if (pad.vibrationLimit < 0 || t == pad.vibrationClock) continue;
        // The millisecond clock wrapped: count on from here.
        if (t < pad.vibrationClock) pad.vibrationClock = t;
        // Example: clock 1000 and t 1250 add 250; with a limit of 200 the pad stops on this call.
        // After the wrap reset above the difference is 0.
        pad.vibrationElapsed += static_cast<int32_t>(t - pad.vibrationClock);
        pad.vibrationClock = t;
        // StopPadVibration takes a pad number, which PadIndexOf reduces by one, so index i becomes
        // i + 1.
        if (pad.vibrationElapsed >= pad.vibrationLimit) StopPadVibration(i + 1);
    }
    ApplyJoypadVibration();
    return 0;
}

}  // namespace tessra
