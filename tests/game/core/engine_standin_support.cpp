// The engine's public functions as the game-core tests see them: fakes that record, so the game
// code runs without a window, a sound device or the engine itself.
#include "game/core/engine_standin.h"

#include <map>
#include <set>

#include "engine/base/random.h"
#include "engine/tessra.h"

namespace standin {
namespace {

// A handle is this base plus the sound's index in State::sounds; Find subtracts it back.
constexpr int kSoundBase = 0x10000000;

struct State {
    uint32_t timeMs = 1000;
    // Year, month, day, hour, minute, second; SetDate changes only the first three.
    int date[6] = {2024, 6, 15, 12, 0, 0};
    std::map<int, int> pads;
    std::set<int> keys;
    int processMessageResult = 0;
    int processMessageCalls = 0;
    std::set<std::string> missingSounds;
    std::map<std::string, int> fileWhere;
    bool noSoundDevice = false;
    // Only names also in missingSounds fail to load, so a why without that mark is never reached
    // by a failing load.
    std::map<std::string, std::string> soundFailures;  // why a missing sound failed, by name
    std::string lastSoundFailure;
    std::map<std::string, std::string> soundWarnings;  // what a sound that loads warns of
    std::string lastSoundWarning;
    std::vector<SoundState> sounds;
    std::vector<std::string> log;
    int keepMode = 0;
};

State& S() {
    static State s;
    return s;
}

// Anything below the base or past the sounds loaded gives null: with three sounds loaded, base + 3
// gives k = 3 and no sound.
SoundState* Find(int handle) {
    const int k = handle - kSoundBase;
    if (k < 0 || k >= static_cast<int>(S().sounds.size())) return nullptr;
    return &S().sounds[k];
}

void Log(const std::string& what, int handle, int a = -1, int b = -1) {
    // A known handle is logged by its file name, an unknown one by its number.
    std::string line = what + " " + (Find(handle) ? Find(handle)->name : std::to_string(handle));
    // -1 marks an absent argument, so a real -1 is left out of the line: Play with playType 1 and
    // fromStart 1 on "bgm.ogg" logs "Play bgm.ogg 1 1".
    if (a != -1) line += " " + std::to_string(a);
    if (b != -1) line += " " + std::to_string(b);
    S().log.push_back(line);
}

}  // namespace

void Reset() {
    S() = State{};
    // Also clears the graph fakes, so one Reset starts every fake afresh.
    ResetGraphics();
}
void SetTimeMs(uint32_t ms) {
    S().timeMs = ms;
}
void AdvanceTimeMs(uint32_t ms) {
    // Wraps as a 32-bit unsigned value, as the engine clock would.
    S().timeMs += ms;
}
void SetDate(int year, int month, int day) {
    S().date[0] = year;
    S().date[1] = month;
    S().date[2] = day;
}
void SetPadInput(int device, int bits) {
    // Overwrites the bits for that device; devices never set read as 0.
    S().pads[device] = bits;
}
void SetKeyDown(int scanCode, bool down) {
    if (down) {
        S().keys.insert(scanCode);
    } else {
        S().keys.erase(scanCode);
    }
}
void SetProcessMessageResult(int result) {
    S().processMessageResult = result;
}
int ProcessMessageCalls() {
    return S().processMessageCalls;
}
void MarkSoundMissing(const std::string& name) {
    S().missingSounds.insert(name);
}
void MarkSoundFailing(const std::string& name, const std::string& why) {
    S().missingSounds.insert(name);
    S().soundFailures[name] = why;
}
void MarkSoundWarning(const std::string& name, const std::string& warning) {
    S().soundWarnings[name] = warning;
}
void SetFileWhere(const std::string& name, int where) {
    S().fileWhere[name] = where;
}
void SetNoSoundDevice(bool none) {
    S().noSoundDevice = none;
}
int SoundCount() {
    return static_cast<int>(S().sounds.size());
}
SoundState& Sound(int handle) {
    // Takes the handle as valid; SoundHandleByName gives such a handle.
    return *Find(handle);
}
int SoundHandleByName(const std::string& name) {
    // A name loaded twice has two handles; the first one found is given.
    for (int k = 0; k < SoundCount(); ++k) {
        if (S().sounds[k].name == name) return kSoundBase + k;
    }
    return -1;
}
const std::vector<std::string>& CallLog() {
    return S().log;
}
void ClearCallLog() {
    S().log.clear();
}

}  // namespace standin

using standin::S;

// ---- The public functions the game core calls ----

int ProcessMessage() {
    // Counted on every call so tests can see how often the game pumped messages.
    ++S().processMessageCalls;
    return S().processMessageResult;
}
uint32_t GetTimeMs() {
    return S().timeMs;
}
int GetLocalDateTime(int* sixInts) {
    for (int i = 0; i < 6; ++i) sixInts[i] = S().date[i];
    return 0;
}
int IsKeyDown(int scanCode) {
    return S().keys.count(scanCode) ? 1 : 0;
}
int GetPadCount() {
    // Fixed at 4 whatever pads were set.
    return 4;
}
int GetPadInput(int inputDevice) {
    auto it = S().pads.find(inputDevice);
    return it == S().pads.end() ? 0 : it->second;
}

int LoadSoundFile(const char* fileName, int, int) {
    const auto failure = S().soundFailures.find(fileName);
    // Both reasons are reset on every load, so they only ever describe the latest one; the failure
    // text is set before the device check, so it is reported even without a device.
    S().lastSoundFailure = failure != S().soundFailures.end() ? failure->second : "";
    S().lastSoundWarning.clear();
    // Loading mode arguments are ignored; a failed load adds no sound, so handles stay dense.
    if (S().noSoundDevice || S().missingSounds.count(fileName)) return -1;
    const auto warning = S().soundWarnings.find(fileName);
    // A warning is kept only for a load that succeeds.
    if (warning != S().soundWarnings.end()) S().lastSoundWarning = warning->second;
    standin::SoundState sound;
    sound.name = fileName;
    S().sounds.push_back(sound);
    return standin::kSoundBase + static_cast<int>(S().sounds.size()) - 1;
}
int PlaySoundHandle(int sound, int playType, int fromStart) {
    // Logs before checking the handle, so plays of unknown handles still show in the log.
    standin::Log("Play", sound, playType, fromStart);
    standin::SoundState* s = standin::Find(sound);
    if (!s) return -1;
    s->playing = true;
    s->lastPlayType = playType;
    // Counts every play, including repeats while already playing.
    ++s->playCount;
    return 0;
}
int StopSoundHandle(int sound) {
    // Logged before the handle check, as Play is.
    standin::Log("Stop", sound);
    standin::SoundState* s = standin::Find(sound);
    if (!s) return -1;
    s->playing = false;
    return 0;
}
int IsSoundPlaying(int sound) {
    standin::SoundState* s = standin::Find(sound);
    return s ? (s->playing ? 1 : 0) : -1;
}
// Volume and loop changes update the state but are not logged.
int SetSoundVolume(int volume, int sound) {
    standin::SoundState* s = standin::Find(sound);
    if (!s) return -1;
    s->volume = volume;
    return 0;
}
int SetSoundLoopPosition(int loopStartMs, int sound) {
    standin::SoundState* s = standin::Find(sound);
    if (!s) return -1;
    s->loopStartMs = loopStartMs;
    return 0;
}
int SetSoundDataKeepMode(int mode) {
    S().keepMode = mode;
    // Logged into the sound call log even when there is no device.
    S().log.push_back("KeepMode " + std::to_string(mode));
    return S().noSoundDevice ? -1 : 0;
}
const char* GetSoundLoadFailure() {
    return S().lastSoundFailure.c_str();
}
const char* GetSoundLoadWarning() {
    return S().lastSoundWarning.c_str();
}
int IsEngineFileInArchive(const char* fileName) {
    // -1 for names never given to SetFileWhere.
    auto it = S().fileWhere.find(fileName);
    return it == S().fileWhere.end() ? -1 : it->second;
}

// The engine's own generator: the settings file and replays depend on its exact stream.
uint32_t GetEngineRandom(uint32_t max) {
    return tessra::GetMtRandom(max);
}
int SeedEngineRandom(uint32_t seed) {
    return tessra::SeedMtRandom(seed);
}

plat::HWND__* GetEngineWindow() {
    return nullptr;
}  // the boxes of start-up come before it
