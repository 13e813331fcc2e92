// Key, mouse and pad states kept from the SDL events the main thread takes, the pad table in
// SDL's order, and the multimedia joystick calls.
#include <SDL.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dinput/internal.h"
#include "platform/dinput/testing.h"
#include "platform/win/internal.h"
#include "platform/win/messages.h"
#include "platform/win/sdl_events.h"
#include "platform/win/window.h"

namespace plat {
namespace dinput {
namespace {

// One open pad in the table. An instance of -1 marks a free slot or one whose pad ScanPads has
// moved. When controller is set, joystick is the controller's own joystick, which ClosePad does
// not close on its own. TakeSnapshot refreshes snapshot on each pad event and on each scan.
struct Pad {
    int instance = -1;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    PadSnapshot snapshot{};
};

// g_mutex guards every table below. These are the key and mouse states that OnEvent writes and the
// readers copy, the pad table, and the virtual-pad list. SignalDevices and RenewRumble are called
// only after it is released.
std::mutex g_mutex;
bool g_started = false;
// Indexed by the code from DikFromSdlScancode: 0x80 while the key is held, 0 otherwise.
uint8_t g_keys[256];
// Slots 0..4 follow the button mapping in OnEvent; slots 5..7 are never written there and stay 0.
uint8_t g_mouseButtons[8];
// Motion gathered since the last ReadMouseState, which zeroes all three. Z moves 120 for each
// wheel notch.
LONG g_mouseX = 0, g_mouseY = 0, g_mouseZ = 0;
// The first g_padCount entries are in SDL's listing order as of the last ScanPads; the rest are
// default Pads.
Pad g_pads[kMaxPads];
int g_padCount = 0;

// A test's virtual pad. Its index in g_virtualPads is the pad number that the testing calls take.
// Its handle is separate from the one ScanPads opens for the same device.
struct VirtualPad {
    int instance;
    SDL_Joystick* handle;  // our own handle, through which tests set the state
};
std::vector<VirtualPad> g_virtualPads;

// Linear search over the live entries only, with g_mutex held by the caller. A negative instance
// returns null at once, so the -1 of moved or free slots can never match.
Pad* FindPad(int instance) {
    if (instance < 0) return nullptr;
    for (int i = 0; i < g_padCount; ++i)
        if (g_pads[i].instance == instance) return &g_pads[i];
    return nullptr;
}

// Returns hundredths of a degree clockwise from up. A bit combination not listed falls to the
// default and reads as centred. For example, up and down held together (SDL_HAT_UP|SDL_HAT_DOWN)
// read as centred.
uint32_t PovFromHat(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return 0xFFFFFFFFu;
    }
}

// Reads a pad's state from SDL (main thread, or the thread that opens it).
void TakeSnapshot(Pad& pad) {
    // Zero-initialised so only pressed buttons need setting and axes past axisCount read 0. The
    // POV stays centred unless a hat is read.
    PadSnapshot s{};
    s.pov = 0xFFFFFFFFu;
    // A pad that SDL has detached stays in the table with attached false; joyGetPosEx then reports
    // it unplugged.
    s.attached = SDL_JoystickGetAttached(pad.joystick) == SDL_TRUE;
    if (pad.controller != nullptr) {
        // Left stick X/Y, right stick as Z/Rz, the triggers as Rx/Ry.
        static const SDL_GameControllerAxis kAxes[6] = {
            SDL_CONTROLLER_AXIS_LEFTX,        SDL_CONTROLLER_AXIS_LEFTY,
            SDL_CONTROLLER_AXIS_RIGHTX,       SDL_CONTROLLER_AXIS_TRIGGERLEFT,
            SDL_CONTROLLER_AXIS_TRIGGERRIGHT, SDL_CONTROLLER_AXIS_RIGHTY};
        // Slot 3 is the left trigger (Rx), slot 4 the right trigger (Ry) and slot 5 the right
        // stick Y (Rz).
        for (int i = 0; i < 6; ++i) s.axes[i] = SDL_GameControllerGetAxis(pad.controller, kAxes[i]);
        s.axisCount = 6;
        // Buttons are indexed by SDL's controller button enum and capped at 32 to fit buttons[].
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b) {
            if (SDL_GameControllerGetButton(pad.controller,
                                            static_cast<SDL_GameControllerButton>(b)))
                s.buttons[b] = 0x80;
        }
        s.buttonCount = SDL_CONTROLLER_BUTTON_MAX < 32 ? SDL_CONTROLLER_BUTTON_MAX : 32;
        auto held = [&](SDL_GameControllerButton b) {
            return SDL_GameControllerGetButton(pad.controller, b) != 0;
        };
        // The D-pad buttons are folded into a hat and converted like a real one; they also stay
        // set in buttons[]. With up and right held, hat is SDL_HAT_RIGHTUP and pov is 4500.
        Uint8 hat = SDL_HAT_CENTERED;
        if (held(SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
        if (held(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
        if (held(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
        if (held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
        s.pov = PovFromHat(hat);
        s.hasPov = true;
        s.controller = true;
    } else {
        // A negative count (an SDL error) becomes 0, and more than 6 axes are cut to 6. Buttons
        // are cut to 32 the same way, and only the first hat is read.
        int axes = SDL_JoystickNumAxes(pad.joystick);
        s.axisCount = axes < 0 ? 0 : (axes > 6 ? 6 : axes);
        for (int i = 0; i < s.axisCount; ++i) s.axes[i] = SDL_JoystickGetAxis(pad.joystick, i);
        int buttons = SDL_JoystickNumButtons(pad.joystick);
        s.buttonCount = buttons < 0 ? 0 : (buttons > 32 ? 32 : buttons);
        for (int b = 0; b < s.buttonCount; ++b)
            if (SDL_JoystickGetButton(pad.joystick, b)) s.buttons[b] = 0x80;
        s.hasPov = SDL_JoystickNumHats(pad.joystick) > 0;
        if (s.hasPov) s.pov = PovFromHat(SDL_JoystickGetHat(pad.joystick, 0));
    }
    pad.snapshot = s;
}

// Registered once by StartInputEvents. Key and mouse events update the shared state under the lock
// and then signal. A pad event re-reads the pad's whole state from SDL rather than applying the
// event's one value. Pads not in the table since the last ScanPads are ignored.
void OnEvent(const SDL_Event& event, void*) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int dik = DikFromSdlScancode(event.key.keysym.scancode);
            // Keys with no code (0) are dropped without a signal.
            if (dik == 0) return;
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                if (event.type == SDL_KEYDOWN)
                    g_keys[dik] = 0x80;
                else
                    g_keys[dik] = 0;
            }
            SignalDevices(DeviceKind::kKeyboard, -1);
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // DirectInput's order: left, right, middle, then the side buttons.
            int n;
            switch (event.button.button) {
                case SDL_BUTTON_LEFT:
                    n = 0;
                    break;
                case SDL_BUTTON_RIGHT:
                    n = 1;
                    break;
                case SDL_BUTTON_MIDDLE:
                    n = 2;
                    break;
                case SDL_BUTTON_X1:
                    n = 3;
                    break;
                case SDL_BUTTON_X2:
                    n = 4;
                    break;
                default:
                    return;
            }
            {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_mouseButtons[n] = event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0;
            }
            SignalDevices(DeviceKind::kMouse, -1);
            return;
        }
        // Motion and wheel events are only gathered for the next read; they signal nothing.
        case SDL_MOUSEMOTION: {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_mouseX += event.motion.xrel;
            g_mouseY += event.motion.yrel;
            return;
        }
        case SDL_MOUSEWHEEL: {
            std::lock_guard<std::mutex> lock(g_mutex);
            // Two notches towards the user (y = -2) add -240.
            g_mouseZ += event.wheel.y * 120;  // one notch, as the desktop counts it
            return;
        }
        default:
            break;
    }

    // From here on, only pad events; anything else has already returned or returns at the default.
    int instance;
    switch (event.type) {
        case SDL_JOYAXISMOTION:
            instance = event.jaxis.which;
            break;
        case SDL_JOYHATMOTION:
            instance = event.jhat.which;
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            instance = event.jbutton.which;
            break;
        // A removed pad stays in the table until the next ScanPads; this refresh only records its
        // current attached state.
        case SDL_JOYDEVICEREMOVED:
            instance = event.jdevice.which;
            break;
        case SDL_CONTROLLERAXISMOTION:
            instance = event.caxis.which;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            instance = event.cbutton.which;
            break;
        default:
            return;
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        Pad* pad = FindPad(instance);
        if (pad == nullptr) return;
        // Taken under the lock so a reader never copies a half-written snapshot.
        TakeSnapshot(*pad);
    }
    SignalDevices(DeviceKind::kPad, instance);
    // Each event of a pad gives RenewRumble the chance to renew a rumble running on it.
    RenewRumble(instance);
}

// Tries SDL's controller mapping first and falls back to a plain joystick when the device has no
// mapping or the open fails. If both fail, joystick stays null and instance stays -1, so ScanPads
// does not count the slot.
void OpenPad(Pad& pad, int deviceIndex) {
    pad = Pad{};
    if (SDL_IsGameController(deviceIndex)) {
        pad.controller = SDL_GameControllerOpen(deviceIndex);
        if (pad.controller != nullptr) pad.joystick = SDL_GameControllerGetJoystick(pad.controller);
    }
    if (pad.joystick == nullptr) pad.joystick = SDL_JoystickOpen(deviceIndex);
    if (pad.joystick == nullptr) return;
    pad.instance = SDL_JoystickInstanceID(pad.joystick);
    TakeSnapshot(pad);
}

// Closing a controller releases its joystick as well, so only a plain joystick is closed directly.
// The slot is then reset to a free Pad.
void ClosePad(Pad& pad) {
    if (pad.controller != nullptr)
        SDL_GameControllerClose(pad.controller);
    else if (pad.joystick != nullptr)
        SDL_JoystickClose(pad.joystick);
    pad = Pad{};
}

}  // namespace

// Runs once: g_started is checked and set under g_mutex, so concurrent callers register the
// listener only once. The subsystem start happens with the lock held.
void StartInputEvents() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_started) return;
    g_started = true;
    // Without a display no window ever has the focus that SDL otherwise waits for before it
    // takes pad events.
    if (!HasDisplay()) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    AddSdlEventListener(OnEvent, nullptr);
}

// Rebuilds the table in SDL's present order, up to kMaxPads. Pads already open are moved with
// their handles and not reopened; pads SDL no longer lists are closed. For example, table [A, B]
// with SDL listing [B, C] gives [B (moved), C (opened)], and A is closed.
void ScanPads() {
    StartInputEvents();
    std::lock_guard<std::mutex> lock(g_mutex);
    Pad next[kMaxPads];
    int count = 0;
    const int listed = SDL_NumJoysticks();
    for (int i = 0; i < listed && count < kMaxPads; ++i) {
        const int instance = SDL_JoystickGetDeviceInstanceID(i);
        Pad* open = FindPad(instance);
        if (open != nullptr) {
            next[count] = *open;
            // Marks the old slot so the closing loop below skips the handles now owned by next.
            open->instance = -1;  // moved
            TakeSnapshot(next[count]);
        } else {
            OpenPad(next[count], i);
        }
        // A device that fails to open leaves count unchanged, so the next listed device takes the
        // same slot.
        if (next[count].joystick != nullptr) ++count;
    }
    for (int i = 0; i < g_padCount; ++i)
        if (g_pads[i].instance != -1) ClosePad(g_pads[i]);
    // Slots past count are reset so no copied handle stays in them.
    for (int i = 0; i < kMaxPads; ++i) g_pads[i] = i < count ? next[i] : Pad{};
    g_padCount = count;
}

int PadCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_padCount;
}

// The index is a position in the last scan's order; the joystick ids of joyGetDevCapsA and
// joyGetPosEx are used directly as this index.
int PadInstanceAt(int index) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return index >= 0 && index < g_padCount ? g_pads[index].instance : -1;
}

bool PadSnapshotOf(int instance, PadSnapshot* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Pad* pad = FindPad(instance);
    if (pad == nullptr) return false;
    *out = pad->snapshot;
    return true;
}

std::string PadName(int instance) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Pad* pad = FindPad(instance);
    if (pad == nullptr) return std::string();
    // Copied into a std::string under the lock; a null name from SDL becomes an empty string.
    const char* name = pad->controller != nullptr ? SDL_GameControllerName(pad->controller)
                                                  : SDL_JoystickName(pad->joystick);
    return name != nullptr ? name : "";
}

// The handle gets no reference of its own. It stays usable only until a ScanPads closes that pad.
SDL_Joystick* PadJoystick(int instance) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Pad* pad = FindPad(instance);
    return pad != nullptr ? pad->joystick : nullptr;
}

void ReadKeyState(uint8_t keys[256]) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::memcpy(keys, g_keys, sizeof g_keys);
}

// Buttons are copied as they stand, but motion is taken: a second read with no motion in between
// gives 0 for X, Y and Z.
void ReadMouseState(DIMOUSESTATE2* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    out->lX = g_mouseX;
    out->lY = g_mouseY;
    out->lZ = g_mouseZ;
    g_mouseX = g_mouseY = g_mouseZ = 0;
    std::memcpy(out->rgbButtons, g_mouseButtons, sizeof g_mouseButtons);
}

}  // namespace dinput

// Pause and NumLock get fixed codes before the general mapping. Otherwise the code is the scan
// code with 0x80 added for extended keys: scan 0x1C, extended, gives 0x9C. A result of 0 means no
// mapping, and OnEvent drops it.
int DikFromSdlScancode(int sdlScancode) {
    if (sdlScancode == SDL_SCANCODE_PAUSE) return 0xC5;
    if (sdlScancode == SDL_SCANCODE_NUMLOCKCLEAR) return 0x45;
    UINT scan = 0;
    bool extended = false;
    if (!SdlScancodeToKey(sdlScancode, nullptr, &scan, &extended)) return 0;
    const int code = static_cast<int>(scan) | (extended ? 0x80 : 0);
    // The mask keeps every code within the 256 entries of g_keys.
    return code & 0xFF;
}

// ---- Multimedia joystick calls --------------------------------------------------------------

namespace {

// SDL's -32768..32767 as the joystick calls' 0..65535.
DWORD JoyPosition(int32_t axis) {
    // Shifts the range: -32768 gives 0, 0 gives 32768 and 32767 gives 65535.
    return static_cast<DWORD>(axis + 32768);
}

}  // namespace

// Id 0 triggers a rescan, so asking for the first joystick's capabilities refreshes the whole
// table; other ids use the order of the last scan. Every axis maximum is 65535 to match
// JoyPosition.
UINT joyGetDevCapsA(UINT id, JOYCAPSA* caps, UINT size) {
    if (caps == nullptr || size < sizeof(JOYCAPSA)) return JOYERR_PARMS;
    if (id == 0) dinput::ScanPads();
    const int instance = dinput::PadInstanceAt(static_cast<int>(id));
    dinput::PadSnapshot s;
    if (instance < 0 || !dinput::PadSnapshotOf(instance, &s)) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof *caps);
    std::string name = dinput::PadName(instance);
    std::strncpy(caps->szPname, name.c_str(), sizeof caps->szPname - 1);
    caps->wXmax = caps->wYmax = caps->wZmax = caps->wRmax = caps->wUmax = caps->wVmax = 65535;
    caps->wNumButtons = static_cast<UINT>(s.buttonCount);
    caps->wMaxButtons = 32;
    caps->wPeriodMin = 10;
    caps->wPeriodMax = 1000;
    caps->wMaxAxes = 6;
    caps->wNumAxes = static_cast<UINT>(s.axisCount);
    if (s.axisCount >= 3) caps->wCaps |= JOYCAPS_HASZ;
    if (s.axisCount >= 4) caps->wCaps |= JOYCAPS_HASR;  // a controller's right stick Y
    if (s.axisCount >= 5) caps->wCaps |= JOYCAPS_HASU;
    if (s.axisCount >= 6) caps->wCaps |= JOYCAPS_HASV;
    if (s.hasPov) caps->wCaps |= JOYCAPS_HASPOV;
    return JOYERR_NOERROR;
}

// Does no rescan; ids refer to the last scan's order. All six positions are written whatever
// axisCount is. Axes a pad lacks read 0 in its snapshot and so report 32768, the centre.
UINT joyGetPosEx(UINT id, JOYINFOEX* info) {
    if (info == nullptr || info->dwSize < sizeof(JOYINFOEX)) return JOYERR_PARMS;
    const int instance = dinput::PadInstanceAt(static_cast<int>(id));
    if (instance < 0) return MMSYSERR_BADDEVICEID;
    dinput::PadSnapshot s;
    if (!dinput::PadSnapshotOf(instance, &s) || !s.attached) return JOYERR_UNPLUGGED;
    // The multimedia calls name the axes X, Y, Z, R, U, V: a joystick's axes in its own order;
    // a controller's right stick is Z and R (DirectInput's Z and Rz), its triggers U and V.
    const int32_t* a = s.axes;
    // For a controller snapshot, R takes slot 5 (right stick Y), U slot 3 (left trigger) and V
    // slot 4 (right trigger). For a joystick the order is unchanged.
    const int order[6] = {
        0, 1, 2, s.controller ? 5 : 3, s.controller ? 3 : 4, s.controller ? 4 : 5};
    DWORD* out[6] = {&info->dwXpos, &info->dwYpos, &info->dwZpos,
                     &info->dwRpos, &info->dwUpos, &info->dwVpos};
    for (int i = 0; i < 6; ++i) *out[i] = JoyPosition(a[order[i]]);
    info->dwButtons = 0;
    info->dwButtonNumber = 0;
    // Each held button sets bit b and is counted: buttons 0 and 2 held give dwButtons 0x5 and
    // dwButtonNumber 2.
    for (int b = 0; b < 32; ++b) {
        if (s.buttons[b] & 0x80) {
            info->dwButtons |= 1u << b;
            ++info->dwButtonNumber;
        }
    }
    // The snapshot's centred value is reported as JOY_POVCENTERED.
    info->dwPOV = s.pov == 0xFFFFFFFFu ? JOY_POVCENTERED : s.pov;
    return JOYERR_NOERROR;
}

// ---- Virtual pads for tests -----------------------------------------------------------------

namespace dinput {
namespace {

// userdata carries the virtual pad's number, not its SDL instance id. Returning 0 tells SDL the
// rumble succeeded.
int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    const int pad = static_cast<int>(reinterpret_cast<intptr_t>(userdata));
    NoteForceFeedback("rumble pad " + std::to_string(pad) + " low " + std::to_string(low) +
                      " high " + std::to_string(high));
    return 0;
}

}  // namespace

void ResetVirtualPads();
void MarkRecordedHaptic(int instance, int pad);

}  // namespace dinput

namespace testing {

// New pads are numbered after those already added. Background events are allowed so virtual pads
// deliver events without window focus. They reach the pad table only at the next ScanPads. If SDL
// refuses partway, -1 comes back while pads attached earlier in the call remain.
int AddVirtualPads(int count, unsigned traits) {
    dinput::StartInputEvents();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    int first;
    {
        std::lock_guard<std::mutex> lock(dinput::g_mutex);
        first = static_cast<int>(dinput::g_virtualPads.size());
    }
    for (int k = 0; k < count; ++k) {
        const int pad = first + k;
        SDL_VirtualJoystickDesc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        if (traits & kVirtualPadController) {
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            // Every controller axis and button is marked as present.
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
            desc.name = "Virtual controller";
        } else {
            desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            desc.naxes = 6;
            desc.nbuttons = 32;
            desc.nhats = 1;
            desc.name = "Virtual joystick";
        }
        if (traits & kVirtualPadRumble) desc.Rumble = dinput::RecordRumble;
        desc.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(pad));
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return -1;
        SDL_Joystick* handle = SDL_JoystickOpen(index);
        if (handle == nullptr) return -1;
        const int instance = SDL_JoystickInstanceID(handle);
        {
            std::lock_guard<std::mutex> lock(dinput::g_mutex);
            dinput::g_virtualPads.push_back(dinput::VirtualPad{instance, handle});
        }
        // Called after the lock is released.
        if (traits & kVirtualPadHaptic) dinput::MarkRecordedHaptic(instance, pad);
    }
    return first;
}

namespace {

// Out-of-range numbers give null, so the setters then do nothing.
SDL_Joystick* VirtualHandle(int pad) {
    std::lock_guard<std::mutex> lock(dinput::g_mutex);
    if (pad < 0 || pad >= static_cast<int>(dinput::g_virtualPads.size())) return nullptr;
    return dinput::g_virtualPads[static_cast<size_t>(pad)].handle;
}

}  // namespace

void SetVirtualPadAxis(int pad, int axis, int value) {
    if (SDL_Joystick* j = VirtualHandle(pad))
        SDL_JoystickSetVirtualAxis(j, axis, static_cast<Sint16>(value));
}

void SetVirtualPadButton(int pad, int button, bool down) {
    if (SDL_Joystick* j = VirtualHandle(pad))
        SDL_JoystickSetVirtualButton(j, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void SetVirtualPadHat(int pad, int hat, uint8_t sdlHatValue) {
    if (SDL_Joystick* j = VirtualHandle(pad)) SDL_JoystickSetVirtualHat(j, hat, sdlHatValue);
}

// Detaching needs SDL's present device index, so it is found by instance. The test's own handle
// stays open and the number stays in g_virtualPads.
void UnplugVirtualPad(int pad) {
    SDL_Joystick* j = VirtualHandle(pad);
    if (j == nullptr) return;
    const int instance = SDL_JoystickInstanceID(j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
}

}  // namespace testing

namespace dinput {

// Swaps the list out and clears the key and mouse state under the lock; the SDL detach and close
// calls run after it is released. Pad numbering starts again from 0 afterwards.
void ResetVirtualPads() {
    std::vector<VirtualPad> pads;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        pads.swap(g_virtualPads);
        std::memset(g_keys, 0, sizeof g_keys);
        std::memset(g_mouseButtons, 0, sizeof g_mouseButtons);
        g_mouseX = g_mouseY = g_mouseZ = 0;
    }
    for (VirtualPad& p : pads) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == p.instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        SDL_JoystickClose(p.handle);
    }
}

}  // namespace dinput
}  // namespace plat
