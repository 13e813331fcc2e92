// Effects and music by number over the engine's sound handles: loading, the effects' cool-down,
// the current track with its loop point, and the fades stepped each frame.
#include "game/core/sound_cue.h"

#include <cstdio>
#include <string>

#include "engine/tessra.h"
#include "game/core/config.h"

namespace velmora {

const int32_t kBgmLoopStartMs[kBgmCount] = {1700, 0, 2600, 2900, 4400,  16400,
                                            1,    1, 4500, 2600, 18600, 0};

namespace {

// Engine play types.
constexpr int kPlayBackground = 1;
constexpr int kPlayLoop = 3;

SoundTable g_sound = [] {
    SoundTable t{};
    for (int i = 0; i < kSeCount; ++i) t.seHandle[i] = -1;
    for (int i = 0; i < kBgmCount; ++i) t.bgmHandle[i] = -1;
    t.currentBgm = kNoBgm;
    return t;
}();

int32_t g_seStarts[kSeCount] = {};

bool IsSeNumber(int n) {
    return n >= 0 && n < kSeCount;
}
bool IsBgmNumber(int n) {
    return n >= 0 && n < kBgmCount;
}

constexpr const char* kEffectArchive = "dat/velm3.dat";

std::string NumberedName(const char* format, int n) {
    char name[64];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// A sound that did not load is said on standard error by its file's name, with what is damaged,
// as a sprite sheet is; play goes on without it. An effect is read from its archive, whose size
// the start-up test passed, or loose from its folder when that does not open as an archive: one
// nowhere to be read is one the archive should hold. A tune lies loose beside the archives.
// A file that was read but is no sound the engine plays is the sound's own fault, never its
// archive's: the engine says which (`why`: a file it could not check, a sound too large to hold,
// a kind it does not play, data it cannot read), and that is said instead.
void SayNotLoaded(const char* what, const std::string& name, bool effect, const std::string& why) {
    const int where = IsEngineFileInArchive(name.c_str());
    std::string damage;
    if (!why.empty()) {
        damage = why;
    } else if (effect) {
        damage = where != 0 ? std::string(kEffectArchive) + " is damaged" : "the file is damaged";
    } else {
        damage = where > 0    ? "the archive that holds it is damaged"
                 : where == 0 ? "the file is damaged"
                              : "it is missing";
    }
    std::fprintf(stderr, "sound: cannot load the %s %s: %s; play goes on without it\n", what,
                 WithSlashes(name).c_str(), damage.c_str());
    std::fflush(stderr);
}

// A sound that loads but ends before its file does (its rate or channels change part way, which
// the engine does not play across) is said too, with the engine's words; play goes on with it.
void SayEndsEarly(const char* what, const std::string& name) {
    const std::string warning = GetSoundLoadWarning();
    if (warning.empty()) return;
    std::fprintf(stderr, "sound: the %s %s ends early: %s\n", what, WithSlashes(name).c_str(),
                 warning.c_str());
    std::fflush(stderr);
}

}  // namespace

const SoundTable& GetSoundTable() {
    return g_sound;
}

void LoadSounds(void (*tick)()) {
    if (tick) tick();
    // Without a sound device every sound fails alike, through no fault of its file: the engine's
    // start has logged why, and nothing is said of each.
    const bool device = SetSoundDataKeepMode(0) == 0;  // effects are short: decode them whole
    for (int n = 0; n < kSeCount; ++n) {
        const std::string wave = NumberedName("dat\\velm3\\se%02d.wav", n);
        const std::string ogg = NumberedName("dat\\velm3\\se%02d.ogg", n);
        int handle = LoadSoundFile(wave.c_str(), 3, -1);
        const std::string waveWhy = handle == -1 ? GetSoundLoadFailure() : "";
        const bool waveLoaded = handle != -1;
        if (handle == -1) handle = LoadSoundFile(ogg.c_str(), 3, -1);
        g_sound.seHandle[n] = handle;
        if (handle != -1) SayEndsEarly("effect", waveLoaded ? wave : ogg);
        if (handle != -1 || !device) continue;
        // The Ogg Vorbis file is named only when it is there and the wave file is not.
        const bool oggOnly =
            IsEngineFileInArchive(wave.c_str()) == -1 && IsEngineFileInArchive(ogg.c_str()) != -1;
        SayNotLoaded("effect", oggOnly ? ogg : wave, true,
                     oggOnly ? GetSoundLoadFailure() : waveWhy);
    }
    SetSoundDataKeepMode(3);  // music is streamed
    for (int n = 0; n < kBgmCount; ++n) {
        const std::string name = NumberedName("dat\\velmbgm%02d.ogg", n);
        g_sound.bgmHandle[n] = LoadSoundFile(name.c_str(), 3, -1);
        if (g_sound.bgmHandle[n] == -1 && device)
            SayNotLoaded("tune", name, false, GetSoundLoadFailure());
        if (g_sound.bgmHandle[n] != -1) SayEndsEarly("tune", name);
        if (kBgmLoopStartMs[n] >= 1) SetSoundLoopPosition(kBgmLoopStartMs[n], g_sound.bgmHandle[n]);
        if (tick) tick();
    }
    ApplySoundVolumes();
    g_sound.currentBgm = kNoBgm;
}

void ApplySoundVolumes() {
    const int seVolume = GetConfigVar(kCfgSeVolume);
    const int bgmVolume = GetConfigVar(kCfgMusicVolume);
    for (int n = 0; n < kSeCount; ++n) {
        SetSoundVolume(seVolume * 100, g_sound.seHandle[n]);
        g_sound.seCooldown[n] = 0;
    }
    for (int n = 0; n < kBgmCount; ++n) {
        g_sound.bgmVolume[n] = bgmVolume;
        SetSoundVolume(bgmVolume * 100, g_sound.bgmHandle[n]);
    }
}

int PlaySeAt(int x, int y, int n) {
    if (!IsSeNumber(n)) return 0;
    if (x < -320 || x > 320 || y < -240 || y > 240) return 0;
    if (g_sound.seCooldown[n] != 0) return 0;
    g_sound.seCooldown[n] = kSeCooldownFrames;
    ++g_seStarts[n];
    return PlaySoundHandle(g_sound.seHandle[n], kPlayBackground, 1);
}

int PlaySe(int n) {
    return PlaySeAt(0, 0, n);
}

int32_t SeStartCount(int n) {
    return IsSeNumber(n) ? g_seStarts[n] : -1;
}

bool IsSePlaying(int n) {
    return IsSeNumber(n) && IsSoundPlaying(g_sound.seHandle[n]) == 1;
}

void StopAllSe() {
    for (int n = 0; n < kSeCount; ++n) {
        if (IsSoundPlaying(g_sound.seHandle[n]) == 1) StopSoundHandle(g_sound.seHandle[n]);
    }
}

void PlayBgmTrack(int n) {
    // A track number can come from a stage file: anything outside the table changes nothing.
    if (n != kNoBgm && !IsBgmNumber(n)) return;
    if (n == g_sound.currentBgm) return;
    // The music switch (word 22) is not consulted here: only PlayBgmOnce honours it, and the
    // options silence the music through its volume (word 23).
    if (IsBgmNumber(g_sound.currentBgm)) g_sound.bgmFadeStep[g_sound.currentBgm] = -1;
    if (n >= 0) {
        const int type = kBgmLoopStartMs[n] >= 1 ? kPlayLoop : kPlayBackground;
        PlaySoundHandle(g_sound.bgmHandle[n], type, 1);
        g_sound.bgmVolume[n] = GetConfigVar(kCfgMusicVolume);
        g_sound.bgmFadeStep[n] = 1;
    }
    g_sound.currentBgm = n;
}

int GetCurrentBgm() {
    return g_sound.currentBgm;
}

void FadeOutBgm() {
    if (IsBgmNumber(g_sound.currentBgm)) g_sound.bgmFadeStep[g_sound.currentBgm] = -5;
    g_sound.currentBgm = kNoBgm;
}

void FadeBgmSlowly() {
    if (IsBgmNumber(g_sound.currentBgm)) g_sound.bgmFadeStep[g_sound.currentBgm] = -1;
}

void SetBgmVolume(int volume) {
    if (IsBgmNumber(g_sound.currentBgm)) g_sound.bgmVolume[g_sound.currentBgm] = volume;
}

void UpdateSound() {
    const int musicVolume = GetConfigVar(kCfgMusicVolume);
    for (int n = 0; n < kBgmCount; ++n) {
        if (g_sound.bgmFadeStep[n] == 0) continue;
        if (IsSoundPlaying(g_sound.bgmHandle[n]) != 1) continue;
        int volume = g_sound.bgmVolume[n] + g_sound.bgmFadeStep[n];
        if (volume < 1) {
            volume = 0;
            StopSoundHandle(g_sound.bgmHandle[n]);
        }
        if (volume > musicVolume) volume = musicVolume;
        g_sound.bgmVolume[n] = volume;
        SetSoundVolume(volume * 100, g_sound.bgmHandle[n]);
    }
    for (int n = 0; n < kSeCount; ++n) {
        if (g_sound.seCooldown[n] > 0) --g_sound.seCooldown[n];
    }
    // A track that should loop from a point the engine cannot keep is restarted by hand; no
    // entry of the table asks for it today.
    const int current = g_sound.currentBgm;
    if (current >= 1 && IsBgmNumber(current) && kBgmLoopStartMs[current] < 0 &&
        IsSoundPlaying(g_sound.bgmHandle[current]) != 1) {
        PlaySoundHandle(g_sound.bgmHandle[current], kPlayBackground, 1);
    }
}

void PlayBgmOnce(int n) {
    if (GetConfigVar(kCfgMusicSwitch) >= 1 && IsBgmNumber(n)) {
        PlaySoundHandle(g_sound.bgmHandle[n], kPlayBackground, 1);
    }
}

}  // namespace velmora
