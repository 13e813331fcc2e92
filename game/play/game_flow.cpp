// A run's master object and settings, stage and area start, the phases frame by frame with the
// clock, sky and weather, and the players' statistics kept in the settings.
#include "game/play/game_flow.h"

#include <algorithm>
#include <cstdio>

#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/fatal_error.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/screen_state.h"
#include "game/core/sound_cue.h"
#include "game/core/tween.h"
#include "game/play/actor_fields.h"
#include "game/play/combat.h"
#include "game/play/draw.h"
#include "game/play/object_utils.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_devices.h"
#include "game/play/stage_object_fields.h"

namespace velmora {

// clang-format off
const uint32_t kSkyColors[8] = {
    0x3f3fffff, 0x5f5f7fff, 0xefefcfff, 0xffffffff,
    0xffbfbfff, 0x6f6fdfff, 0xff7f7fff, 0x000000ff,
};
// clang-format on

namespace {

constexpr int kVarMapObject = 121;

// StartStage keeps in word 52 + d the highest stage started at difficulty d; ApplyRunSettings
// limits d to 0..2, so these are words 52 to 54, just below kCfgEndings.
constexpr int kCfgHighestStage = 52;  // 52 + difficulty
constexpr int kCfgEndings = 55;
constexpr int kCfgBestDifficulty = 42;
// UpdateSky divides the clock by 1600 and takes the result modulo 6, so one 9600-frame day holds
// six sky steps of 1600 frames each.
constexpr int32_t kDayFrames = 9600;
// Upper bound for the level variable where StartArea and the exit phases raise it.
constexpr int32_t kMaxLevel = 32;
// ClipPlayLayers clips layers 1 to 23 only, so the end-of-run sprites on layer 25 are not cut by
// the iris rectangle.
constexpr int kTopLayer = 23;
// A high bit of the stage flags, kept apart from the per-area visit bits that StartArea sets from
// 4096 upward.
constexpr uint32_t kEveningEvent = 0x40000000;
// The four statistics: settings group and the first game variable it holds.
constexpr int kStatGroups[4][2] = {
    {64, kGameVarShotLevel}, {80, kGameVarShotRange}, {112, kGameVarArmour}, {96, kGameVarHpLevel}};

bool IsPlayback() {
    return (GetConfigVar(kCfgRunFlags) & kRunPlayback) != 0;
}

// Sets kFlagScreenFixed on the slot; the banner, its words and its glyphs all get it.
void ScreenFixed(int slot) {
    SetFieldBits(kPropFlags, slot, kFlagScreenFixed);
}

// Sets layer 0's clip rectangle to the full screen extent; every phase that ends or skips the iris
// calls it.
void ClipAllToScreen() {
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    SetLayerClipRect(0, 0, 0, w, h);
}

// Gives the same rectangle to each play layer; StageStart passes 0,0,1,1 so that the play layers
// are hidden until the iris opens.
void ClipPlayLayers(int left, int top, int right, int bottom) {
    for (int layer = 1; layer <= kTopLayer; ++layer)
        SetLayerClipRect(layer, left, top, right, bottom);
}

bool AnyPlayerHasLives() {
    for (int p = 0; p < kPlayerCount; ++p)
        if (GetGameVar(kGameVarLives + p) > 0) return true;
    return false;
}

// A sprite that pops in from scale 0 at `in`, shrinks away at `out` and ends at `end`.
void PopInSprite(int32_t x, int32_t y, int32_t layer, int32_t sprite, int32_t in, int32_t out,
                 int32_t end) {
    // A failed spawn (negative slot) skips every tween; a negative `out` or `end` leaves the
    // sprite at full size or alive.
    const int s = SpawnSprite(x, y, layer, sprite);
    if (s < 0) return;
    ScreenFixed(s);
    SetField(kPropScale, s, 0);
    // The scale starts at 0 and this tween adds 100 starting at frame `in`; the later -100 tween
    // takes it back to 0.
    AddTweenValue(s, kTweenAddScale, in, 9, 100);
    if (out >= 0) AddTweenValue(s, kTweenAddScale, out, 9, -100);
    if (end >= 0) AddTweenAt(s, kTweenEndObject, end);
}

// A band on layer 21 across the middle, three word sprites on layer 22 staggered 8 frames apart,
// and then either the spelled stage title or the stage-name and difficulty sprites.
void ShowStageBanner(int stage) {
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    const int band = SpawnRectObject(0, h / 2 - 80, w, h / 2 - 80, 21, 16576);
    if (band >= 0) {
        ScreenFixed(band);
        // The two property changes started at frame 0 are undone by opposite ones at frame 140,
        // just before the band ends at frame 150.
        AddTween(band, kTweenAddProperty, 0, 7, 6, -1);
        AddTween(band, kTweenAddProperty, 0, 7, 22, 1);
        AddTween(band, kTweenAddProperty, 140, 7, 6, 1);
        AddTween(band, kTweenAddProperty, 140, 7, 22, -1);
        AddTweenAt(band, kTweenEndObject, 150);
    }
    // The middle word depends on the stage. With i = 0..2 the words sit at w/2-40, w/2 and w/2+40;
    // the first pops in at 16, shrinks at 108 and ends at 120, and the last at 32, 124 and 136.
    const int32_t words[3] = {606, 597 + stage, 607};
    for (int i = 0; i < 3; ++i)
        PopInSprite(w / 2 + 40 * i - 40, h / 2 - 80, 22, words[i], 8 * i + 16, 8 * i + 108,
                    8 * i + 120);
    // With bit 0x40 of the run flags set, the title is spelled from the stage words, and the
    // return skips the stage-name and difficulty sprites.
    if (GetConfigVar(kCfgRunFlags) & 0x40) {
        int32_t offset = 0;
        for (int k = 0; k < kStageTitleGlyphs; ++k) {
            const int32_t digit = GetStageWord(kStageWordTitle + k);
            if (digit < 1 || digit > 26) break;  // only letters; anything else ends it
            PopInSprite(w / 2 + offset, h / 2 - 48, 22, 544 + digit, 8 * k + 40, 8 * k + 132,
                        8 * k + 144);
            // A value of 9 moves the pen by 6 pixels and any other value by 12. Values 3, 9, 5 are
            // placed at offsets 0, 12 and 18.
            offset += digit == 9 ? 6 : 12;
        }
        return;
    }
    // The stage name fades in at frame 40 and the difficulty sprite at once; each starts growing
    // when its fade-out begins.
    const struct {
        int32_t x, y, sprite, fadeIn, fadeOut;
    } names[2] = {{w / 2 - 40, h / 2 + 16, 624 + stage, 40, 120},
                  {w / 2 + 40, h / 2 - 32, 256 + GetGameVar(kGameVarDifficulty), 0, 100}};
    for (const auto& n : names) {
        const int s = SpawnSprite(n.x, n.y, 22, n.sprite);
        if (s < 0) continue;
        ScreenFixed(s);
        FadeInObject(s, n.fadeIn);
        FadeOutObjectAfter(s, n.fadeOut);
        AddTweenValue(s, kTweenAddScale, n.fadeOut, 30, 10);
    }
}

// An area a stage can be played in.
bool IsUsableArea(int a) {
    // An area needs an index in range and a positive width word; StartStage and StartArea use this
    // to reject areas the stage does not have.
    return a >= 0 && a < kStageAreaCount && GetAreaWordOf(a, kAreaWordWidth) > 0;
}

// Runs on every frame of the all-out and ending phases with the phase time. At frame 60 it pops in
// three sprites that never shrink or end. From frame 400 on it asks for the title scene.
void EndOfRunWork(int32_t t) {
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    ClipAllToScreen();
    IncGameVar(kGameVarEndFrames);
    if (t == 60) {
        for (int i = 0; i < 3; ++i)
            PopInSprite(w / 2 + 64 * i - 64, h / 2 - 80, 25, 608 + i, 8 * i + 16, -1, -1);
    }
    if (t > 399) SetGameVar(kGameVarSceneRequest, kRequestTitle);
}

// Each of the phase times 30, 60, 90 and 120 yields one bonus, which is split evenly with integer
// division among the players who still have lives. For example, lives of 3 and 2 give 5 * 500 =
// 2500, or 1250 each.
void TallyBonus(int32_t t, int32_t time) {
    int32_t bonus = 0;
    if (t == 30) {
        bonus = TallyTimeBonus(time);
    } else if (t == 60) {
        int32_t lives = 0;
        for (int p = 0; p < kPlayerCount; ++p) lives += GetGameVar(kGameVarLives + p);
        bonus = lives * 500;
    } else if (t == 90) {
        bonus = GetGameVar(kGameVarDropsTaken) * 10;
    } else if (t == 120) {
        // The 1000 is paid only if the master's plain-hit bit was not set during the stage;
        // StartStage clears that bit.
        bonus =
            (static_cast<uint32_t>(GetGameVar(kGameVarMasterFlags)) & kMasterPlainHit) ? 0 : 1000;
    }
    int alive = 0;
    for (int p = 0; p < kPlayerCount; ++p)
        if (GetGameVar(kGameVarLives + p) > 0) ++alive;
    // A zero bonus plays no sound, and with no player alive the division by `alive` is never
    // reached.
    if (bonus < 1 || alive == 0) return;
    PlaySe(13);
    for (int p = 0; p < kPlayerCount; ++p)
        if (GetGameVar(kGameVarLives + p) > 0) AddScore(p, bonus / alive);
}

// Drops a stage object of type 8 at a random angle and distance around player 0. It starts at
// height 120 (fine height 120 * 256, matching it) and cannot be targeted.
void RainLeafBomb() {
    int32_t x, y;
    GetPlayerPosition(0, &x, &y);
    const int32_t r = GetEngineRandom(120);
    AddPolarOffset(&x, &y, GetEngineRandom(kAngleTurn), r);
    const int s = SpawnStageObject(x, y, 9, 8);
    if (s < 0) return;
    SetField(kPropVariant, s, 14);
    SetField(kPropAttack, s, 100);
    SetField(kPropZ, s, 120);
    SetField(kPropFineZ, s, 120 * 256);
    ClearFieldBits(kPropFlags, s, kFlagTargetable);
    PlaySe(15);
}

// Steps one unit per call, so a channel going from 0 to 255 takes 255 frames to arrive.
int32_t MoveChannel(int32_t v, int32_t target) {
    return v < target ? v + 1 : v > target ? v - 1 : v;
}

void UpdateSky(int32_t phase, int32_t t) {
    // A sky override of 0 or more is used for this one frame and then reset to -1; otherwise the
    // area's weather chooses the sky.
    int32_t source = GetGameVar(kGameVarSkyOverride);
    if (source >= 0)
        SetGameVar(kGameVarSkyOverride, -1);
    else
        source = GetGameVar(kGameVarWeather);
    int32_t index;
    switch (source) {
        case 1:
        case 2:
        case 4:
            index = 1;
            break;
        case 3:
            index = 0;
            break;
        case 5:
            index = 3;
            break;
        case 6:
            index = 7;
            break;
        case 7:
            index = 6;
            break;
        default:
            // From the clock: 4000 / 1600 = 2 gives index 2, and 9700 / 1600 = 6 wraps to index 0.
            index = (GetGameVar(kGameVarClock) / 1600) % 6;
            break;
    }
    // Only the clock branch can go negative. A clock of -1600 gives -1, which becomes 5.
    if (index < 0) index += 6;
    SetGameVar(kGameVarSkyIndex, index);
    const uint32_t want = kSkyColors[index];
    // On the first frame of a stage start or an iris opening the sky jumps straight to its target
    // instead of fading.
    if ((phase == kPhaseStageStart || phase == kPhaseIrisOpen) && t == 0) {
        SetGameVar(kGameVarSky, static_cast<int32_t>(want));
        return;
    }
    const uint32_t now = static_cast<uint32_t>(GetGameVar(kGameVarSky));
    // Only the top three bytes move toward the target; the low byte is always written as 0xff.
    uint32_t out = 0xff;
    for (int shift : {24, 16, 8}) {
        const int32_t c = MoveChannel((now >> shift) & 0xff, (want >> shift) & 0xff);
        out |= static_cast<uint32_t>(c) << shift;
    }
    SetGameVar(kGameVarSky, static_cast<int32_t>(out));
}

// A weather sprite at a point of the screen's rectangle in the world, starting transparent.
int WeatherSprite(int32_t x, int32_t y, int32_t layer, int32_t sprite) {
    const int s = SpawnSprite(x, y, layer, sprite);
    // The low byte of the colour is 0. The callers' alpha tweens start from this value.
    if (s >= 0) SetField(kPropColor, s, static_cast<int32_t>(0xffffff00u));
    return s;
}

// Callbacks given by SetGameFlowScreens. Each may be null, and each use checks for that.
GameFlowScreens g_screens;

// The run's settings into the game variables: the replay, the first stage, the difficulty and
// the icons the run starts with.
void ApplyRunSettings() {
    const int32_t run = GetConfigVar(kCfgRunFlags);
    StartReplay((run & kRunPlayback) ? kReplayPlayBack : kReplayRecord);
    const int32_t stage = GetConfigVar(kCfgStartStage);
    SetGameVar(kGameVarStage, stage >= 0 && stage <= 4 ? stage : 0);
    const int32_t difficulty = GetConfigVar(kCfgDifficulty);
    SetGameVar(kGameVarDifficulty, difficulty >= 0 && difficulty <= 2 ? difficulty : 1);
    // kRunInPlay is what IsRunInPlay tests; the result phase clears it again.
    if (!(run & kRunInPlay)) SetConfigVar(kCfgRunFlags, run | kRunInPlay);
    switch (GetConfigVar(kCfgRunIcons)) {
        case 1:
            SetGameVar(68, -1);
            SetGameVar(69, -1);
            break;
        case 2:
            SetGameVar(68, GetConfigVar(48));
            SetGameVar(69, GetConfigVar(49));
            break;
        default:
            break;
    }
}

}  // namespace

bool IsRunInPlay() {
    // Requires game variable 0 to hold kMasterKind as well as the in-play run flag.
    return GetGameVar(0) == kMasterKind && (GetConfigVar(kCfgRunFlags) & kRunInPlay) != 0;
}

int32_t TallyTimeBonus(int32_t timeLeft) {
    // One step per whole second left: 1800 frames give 1800 / 60 * 300 = 9000, or 3000 at
    // difficulty 0.
    const int32_t bonus = timeLeft / 60 * 300;
    return GetGameVar(kGameVarDifficulty) == 0 ? bonus / 3 : bonus;
}

void SetGameFlowScreens(const GameFlowScreens& screens) {
    g_screens = screens;
}

// Returns -1 only when the master cannot be spawned. ApplyRunSettings must run before
// LoadPlayerStats, because it sets the stage whose saved statistics are loaded.
int32_t StartNewGame() {
    const int master = SpawnObject(0, 0, 24, kDrawKindNone, kMasterKind);
    if (master < 0) return -1;
    SetFieldBits(kPropFlags, master, kFlagKeep);
    SetMasterObject(master);
    CreateMapObject();
    const int c = GetConfigVar(kCfgCharacter) & 3;
    const int player = SpawnPlayer(0, 0, 0, c);
    for (int n : {kPropMaxHp, kPropHp, kPropShownHp, kPropShownMaxHp}) SetField(n, player, 10);
    SetGameVar(kGameVarHpLevel, 1);
    // Lives start at as many extra-life steps as fit in 300000, capped at 9. A step of 50000 would
    // give 6.
    SetGameVar(kGameVarLives, std::min(300000 / kExtraLifeStep[c], 9));
    SetGameVar(kGameVarNextLife, kExtraLifeStep[c]);
    ApplyRunSettings();
    if (!IsPlayback()) LoadPlayerStats(GetGameVar(kGameVarStage));
    return master;
}

int CreateMapObject() {
    // kFlagKeep and kFlagMapObject are set, and the slot goes into kVarMapObject where
    // GetMapObject checks it.
    const int slot = SpawnObject(0, 0, 5, kDrawKindTileMap, kMapObjectKind);
    if (slot < 0) return -1;
    SetFieldBits(kPropFlags, slot, kFlagKeep | kFlagMapObject);
    SetGameVar(kVarMapObject, slot);
    return slot;
}

int GetMapObject() {
    // Slot 0 means no map object, so only a positive slot that still holds a live map-kind object
    // is returned.
    const int slot = GetGameVar(kVarMapObject);
    if (slot > 0 && GetField(kPropKind, slot) == kMapObjectKind &&
        !(static_cast<uint32_t>(GetField(kPropFlags, slot)) & kFlagDead))
        return slot;
    // The slot no longer holds the map object: forget it, so nothing writes into its successor.
    SetGameVar(kVarMapObject, 0);
    return 0;
}

void StopWeatherEffect() {
    const int map = GetMapObject();
    if (map > 0) SetField(kPropWeatherEffect, map, kWeatherNone);
}

// Statistics are kept per stage slot 1..4 at group base + (slot - 1) * 4 + player. For group 80,
// slot 3 and player 1 that is word 89. Other slots are ignored.
void LoadPlayerStats(int slot) {
    if (slot < 1 || slot > 4) return;
    for (const auto& g : kStatGroups) {
        for (int p = 0; p < kPlayerCount; ++p) {
            if (!IsPlayerPresent(p)) continue;
            // Stored words are checked as they come in: a hit-point level of 0 would make a
            // player who can neither be hit nor die.
            const int32_t v = GetConfigVar(g[0] + (slot - 1) * 4 + p);
            SetGameVar(g[1] + p,
                       g[1] == kGameVarHpLevel ? std::clamp(v, 1, 10) : std::clamp(v, 0, 8));
        }
    }
    // Every player's four hit-point fields are then set to ten times the hit-point level, so a
    // level of 3 gives 30.
    for (int p = 0; p < kPlayerCount; ++p) {
        const int32_t hp = GetGameVar(kGameVarHpLevel + p) * 10;
        for (int n : {kPropMaxHp, kPropHp, kPropShownHp, kPropShownMaxHp}) SetPlayerField(p, n, hp);
    }
}

// Only raises stored words, and only for present players. A stored word above 8 counts as 0, so
// any current value above 0 replaces it.
void SavePlayerStats(int slot) {
    if (slot < 1 || slot > 4) return;
    for (const auto& g : kStatGroups) {
        for (int p = 0; p < kPlayerCount; ++p) {
            if (!IsPlayerPresent(p)) continue;
            const int word = g[0] + (slot - 1) * 4 + p;
            int32_t stored = GetConfigVar(word);
            if (stored > 8) stored = 0;
            const int32_t now = GetGameVar(g[1] + p);
            if (stored < now) SetConfigVar(word, now);
        }
    }
}

// Returns false only when the stage cannot be loaded. The resets below must happen before
// StartArea, which reads the stage flags and the level.
bool StartStage(int n) {
    // The stages were read at start-up; one that no longer reads would play the last record
    // (or an empty one) straight to the results.
    if (LoadBuiltInStage(n) == -1) {
        std::fprintf(stderr,
                     "stage: built-in stage %d could not be read; the data files are damaged\n", n);
        StopOnDamagedData();
        return false;
    }
    const int32_t d = GetGameVar(kGameVarDifficulty);
    if (GetMapObject() == 0) CreateMapObject();
    SetGameVar(kGameVarStageFlags, 0);
    SetGameVar(kGameVarDropsTaken, 0);
    SetGameVar(kGameVarSkyOverride, -1);
    // The clock starts at the stage word times 800. A word of 2 gives 1600, which is sky index 1.
    SetGameVar(kGameVarClock, GetStageWord(kStageWordClockStart) * 800);
    // The plain-hit flag speaks of this stage only.
    ClearFieldBits(kPropFlags, GetMasterObject(), kMasterPlainHit);
    int a = 0;
    if (!IsPlayback()) {
        a = GetConfigVar(kCfgArea);
        SetConfigVar(kCfgLastStage, n);
        // Playback neither reads the area checkpoint nor records progress, so a replay starts in
        // area 0.
        SetConfigVar(kCfgHighestStage + d, std::max(GetConfigVar(kCfgHighestStage + d), n));
    }
    // A checkpoint left by another run or stage may name an area this stage lacks.
    if (!IsUsableArea(a)) a = 0;
    // The stage word counts in 600-frame units and is doubled when starting in area 0 at
    // difficulty 0. A word of 3 gives 1800 frames, or 3600.
    int32_t time = GetStageWord(kStageWordTimeLimit) * 600;
    if (a < 1 && d < 1) time *= 2;
    SetGameVar(kGameVarTimeLeft, time);
    // The stage's level only raises the current level, never lowers it.
    if (GetStageWord(kStageWordLevel) > GetGameVar(kGameVarLevel))
        SetGameVar(kGameVarLevel, GetStageWord(kStageWordLevel));
    StartArea(a, 0);
    SetPlayerField(0, kPropAngle, 6);
    return true;
}

// An unusable area sends the run to the tally phase at once; callers check the phase afterwards.
void StartArea(int a, int entry) {
    // An exit past the last area, or to one the stage does not use, clears the stage.
    if (!IsUsableArea(a)) {
        SetGameVar(kGameVarPhase, kPhaseTally);
        SetGameVar(kGameVarPhaseTime, 0);
        return;
    }
    SelectArea(a);
    SpawnAreaObjects();

    entry = std::clamp(entry, 0, kAreaEntryCount - 1);
    int w = 0, h = 0;
    GetAreaSize(&w, &h);
    // Each entry word holds tile column << 16 | row. 0x00050003 gives column 5 and row 3, which is
    // world point (160, 96). An entry outside the area falls back to entry 0.
    int32_t word = GetAreaWord(kAreaWordEntries + entry);
    int32_t cx = word >> 16, cy = word & 0xffff;
    if (cx >= w || cy >= h) {
        word = GetAreaWord(kAreaWordEntries);
        cx = word >> 16;
        cy = word & 0xffff;
    }
    const int32_t x = cx * 32, y = cy * 32;
    for (int p = 0; p < kPlayerCount; ++p) {
        // Players without lives are neither moved nor given companions.
        if (GetGameVar(kGameVarLives + p) < 1) continue;
        const int slot = GetPlayerSlot(p);
        SetPosition(x, y, slot);
        SetField(kPropCursorX, slot, x);
        SetField(kPropCursorY, slot, y);
        for (int32_t k = 0; k < GetGameVar(kGameVarCompanions + p); ++k) SpawnCompanion(x, y, p);
    }
    // Each area start resets the chain timer and chain count.
    SetGameVar(kGameVarChainTimer, 0);
    SetGameVar(kGameVarChain, 1);

    bool invincible = false;
    for (int p = 0; p < kPlayerCount; ++p)
        if (GetPlayerSlot(p) > 0 && GetPlayerField(p, kPropInvincible) > 0) invincible = true;
    // While any player is invincible, the area's music is not started.
    if (!invincible) {
        const int32_t track = GetAreaWord(kAreaWordMusic);
        if (track > 0) PlayBgmWithTitle(track);
    }

    const int map = GetMapObject();
    if (map > 0) {
        const int32_t weather = GetAreaWord(kAreaWordWeather);
        SetGameVar(kGameVarWeather, weather);
        // The area's rain (1) and snow (2) fall from the map object.
        SetField(kPropWeatherEffect, map,
                 weather == 1   ? kWeatherRain
                 : weather == 2 ? kWeatherSnow
                                : kWeatherNone);
    }

    // Area a owns bit 4096 << a; area 0 is bit 12. StartStage clears these bits, so the banner
    // shows once per stage. A revisit raises the level by 2 up to 32, and the first visit to a
    // later area lowers it by 1, not below 0.
    const int32_t bit = 4096 << a;
    const int32_t visited = GetGameVar(kGameVarStageFlags);
    if (visited & bit) {
        SetGameVar(kGameVarLevel, std::min(GetGameVar(kGameVarLevel) + 2, kMaxLevel));
    } else {
        SetGameVar(kGameVarStageFlags, visited | bit);
        if (a >= 1)
            SetGameVar(kGameVarLevel, std::max(GetGameVar(kGameVarLevel) - 1, 0));
        else
            ShowStageBanner(GetGameVar(kGameVarStage));
    }
}

void SpawnAreaObjects() {
    // The previous area's play objects are freed before the grid is read again.
    FreePlayObjects();
    int w = 0, h = 0;
    GetAreaSize(&w, &h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Each cell is written back masked, and the object index and flags below are read from
            // the masked value.
            const uint32_t cell = static_cast<uint32_t>(GetCell(x, y)) & 0x7f7fffceu;
            SetCell(x, y, static_cast<int32_t>(cell));
            const int index = (cell >> kCellObjectShift) & 0xff;
            if (cell & kCellSpawn) {
                const int o = SpawnStageObject(32 * x, 32 * y, 9, StageTypeOfEditorIndex(index));
                if (o > 0) {
                    SetField(kPropVariant, o, (cell >> kCellVariantShift) & 0x7f);
                    // With cell bit 0x40000000 set, an object that does not carry
                    // kFlagNoDeathAtZero is marked as an area member that fills holes.
                    if ((cell & 0x40000000u) &&
                        !(static_cast<uint32_t>(GetField(kPropFlags, o)) & kFlagNoDeathAtZero))
                        SetFieldBits(kPropFlags, o, kFlagAreaMember | kFlagFillsHoles);
                }
            } else if (index == 4 || index == 5) {
                // Cells without the spawn bit whose index is 4 or 5 get an event-control object
                // that remembers that index.
                const int o = SpawnStageObject(32 * x, 32 * y, 9, kTypeEventControl);
                if (o > 0) SetField(kPropEditorIndex, o, index);
            }
        }
    }
}

// Runs once per frame. It reads the phase and phase time at the start, works out `next`, and
// commits it at the end, so the phase cases see the values from the start of the frame.
void UpdateGameFlow() {
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    int32_t px = 0, py = 0;
    GetPlayerPosition(0, &px, &py);
    WorldToScreen(&px, &py);
    // The iris centre is player 0's screen position plus 16 on each axis.
    const int32_t cx = px + 16, cy = py + 16;
    const int32_t stage = GetGameVar(kGameVarStage);
    const int32_t phase = GetGameVar(kGameVarPhase);
    const int32_t t = GetGameVar(kGameVarPhaseTime);
    int32_t time = GetGameVar(kGameVarTimeLeft);
    const int32_t tod = GetGameVar(kGameVarClock) % kDayFrames;

    // Evening sounds.
    const int32_t weather = GetGameVar(kGameVarWeather);
    // Only during play, with weather 0, 1, 2 or 4, and once the age is 60 or more. Sound 22 plays
    // at time of day 3200. At 6400 the evening bit is set, and on later frames sound 21 plays at
    // 6430 each day until StartStage clears the flags.
    if (phase == kPhasePlay && (weather < 3 || weather == 4) && GetGameVar(kGameVarAge) >= 60) {
        const uint32_t visited = static_cast<uint32_t>(GetGameVar(kGameVarStageFlags));
        if (tod == 3200) PlaySe(22);
        if (!(visited & kEveningEvent)) {
            if (tod == 6400)
                SetGameVar(kGameVarStageFlags, static_cast<int32_t>(visited | kEveningEvent));
        } else if (tod == 6430) {
            PlaySe(21);
        }
    }

    // The world clock; after play it runs on only to the next 800-frame mark.
    if (phase < kPhaseLifeLost || tod % 800 > 768) IncGameVar(kGameVarClock);

    UpdateSky(phase, t);

    int32_t next = phase;
    switch (phase) {
        case kPhaseStageStart:
            ClipAllToScreen();
            // The play layers are shut to a 1x1 rectangle until the iris opens.
            ClipPlayLayers(0, 0, 1, 1);
            if (!StartStage(stage)) break;
            SyncReplayArea(IsPlayback() ? kReplayPlayBack : kReplayRecord, stage);
            // The statistics are saved under the stage number, so stage 0 saves nothing.
            if (!IsPlayback()) SavePlayerStats(stage);
            next = kPhaseIrisOpen;
            // The stage may already be over (no usable area).
            if (GetGameVar(kGameVarPhase) == kPhaseTally) next = kPhaseTally;
            break;
        case kPhaseIrisOpen:
            if (t >= 41) {
                ClipAllToScreen();
                next = kPhasePlay;
            } else {
                // The rectangle grows by w/40 and h/40 per frame. With w = 640 each step is 16, so
                // at t = 20 the half-width is 320; at t = 41 the whole screen opens.
                ClipPlayLayers(cx - w / 40 * t, cy - h / 40 * t, cx + w / 40 * t, cy + h / 40 * t);
            }
            break;
        case kPhaseExit:
        case kPhaseExitSpin: {
            // The reverse of the iris: the half-sizes shrink from w and h, reaching 0 at t = 40
            // when w and h are multiples of 40.
            const int32_t rx = w - w / 40 * t, ry = h - h / 40 * t;
            ClipPlayLayers(cx - rx, cy - ry, cx + rx, cy + ry);
            if (t == 0) {
                for (int p = 0; p < kPlayerCount; ++p)
                    if (IsPlayerPresent(p) && GetPlayerField(p, kPropInvincible) > 0)
                        SetPlayerField(p, kPropInvincible, 1);
            }
            if (t > 40) {
                SetMousePosition(1, 1);
                const int32_t e = GetGameVar(kGameVarExit);
                if (e >= 0 && e < kAreaExitCount) {
                    const int32_t target = GetAreaWord(kAreaWordExits + 2 * e);
                    // The switches reset only when the exit leads to a different area.
                    if (target != GetCurrentArea()) SetGameVar(kGameVarSwitches, 0);
                    StartArea(target, GetAreaWord(kAreaWordExits + 1 + 2 * e));
                    // An exit that clears the stage wins over reopening the iris.
                    next = GetGameVar(kGameVarPhase) == kPhaseTally ? kPhaseTally : kPhaseIrisOpen;
                } else {
                    next = kPhaseTally;
                    FreeAllClassObjects();
                }
                if (time < 1)
                    SetGameVar(kGameVarLevel, std::min(GetGameVar(kGameVarLevel) + 4, kMaxLevel));
            }
            break;
        }
        case kPhasePlay:
            if (time >= 1) {
                --time;
                // Beeps at 540, 480, ..., 60 and 0: ten beeps over the last ten seconds.
                if (time < 599 && time % 60 == 0) PlaySe(14);
                SetGameVar(kGameVarTimeLeft, time);
                if (time == 0) next = kPhaseTimeOver;
            } else {
                next = kPhaseTimeOver;
            }
            break;
        case kPhaseTimeOver: {
            // The interval shrinks as the phase goes on: 30 frames at t = 0, 20 at t = 3000, and
            // 12 from t = 5400 on. Each interval awards icon 13 and drops one leaf bomb.
            const int32_t n = std::max(30 - t / 300, 12);
            if (t % n == 0) {
                AwardIcon(13);
                RainLeafBomb();
            }
            break;
        }
        case kPhaseAllOut:
            EndOfRunWork(t);
            break;
        case kPhaseResult:
            ClipAllToScreen();
            if (AnyPlayerHasLives()) {
                AddConfigVar(kCfgStartStage, 1);
                IncGameVar(kGameVarStage);
                // After stage 0, only the first present player gains a companion.
                if (stage == 0) {
                    for (int p = 0; p < kPlayerCount; ++p) {
                        if (!IsPlayerPresent(p)) continue;
                        IncGameVar(kGameVarCompanions + p);
                        break;
                    }
                }
                // The run leaves play, is paused for the result screen, and outside playback the
                // area checkpoint is reset to 0.
                if (g_screens.openResult != nullptr) g_screens.openResult(stage);
                SetPaused(true);
                SetConfigVar(kCfgRunFlags, GetConfigVar(kCfgRunFlags) & ~kRunInPlay);
                if (!IsPlayback()) SetConfigVar(kCfgArea, 0);
            } else {
                // No lives left: the ending follows, and the resume run flag is set.
                next = kPhaseEnding;
                SetConfigVar(kCfgRunFlags, GetConfigVar(kCfgRunFlags) | kRunResume);
            }
            break;
        case kPhaseContinue:
            FreeAllClassObjects();
            // Class objects are freed on every frame of this phase. The roulette opens and the
            // game pauses only on its first frame, and the phase then holds until another part
            // sets it.
            if (t == 0) {
                if (g_screens.openBonusRoulette != nullptr) g_screens.openBonusRoulette();
                SetPaused(true);
            }
            break;
        case kPhaseTally:
            if (t == 0) {
                ClipAllToScreen();
                FreeAllClassObjects();
            }
            // `time` is the time left frozen at the end of play, so the 30-frame time bonus pays
            // for that.
            TallyBonus(t, time);
            if (t > 479) {
                // After 480 frames a chosen-stage run goes to the ending, stage 4 or later goes to
                // the result, and earlier stages go to the continue phase.
                if (GetConfigVar(kCfgRunFlags) & kRunStageChosen)
                    next = kPhaseEnding;
                else
                    next = stage >= 4 ? kPhaseResult : kPhaseContinue;
                FreeAllClassObjects();
            }
            break;
        case kPhaseEnding:
            // Recorded once, at frame 360 of the ending, for stage 5 or later outside playback.
            // Ending bit 6 is the default, 14 at a higher difficulty with no new-game count, and
            // 21 with more than 39 power-ups, which overrides both. The icon is the bit plus 32.
            if (!IsPlayback() && t == 360 && stage >= 5) {
                int i = 6;
                if (GetGameVar(kGameVarDifficulty) > 0 && GetConfigVar(kCfgNewGameCount) < 1)
                    i = 14;
                if (GetGameVar(kGameVarPowerUps) > 39) i = 21;
                AwardIcon(i + 32);
                PlaySe(4);
                SetConfigVar(kCfgEndings, GetConfigVar(kCfgEndings) | (1 << i));
                SetConfigVar(kCfgBestDifficulty, std::max(GetConfigVar(kCfgBestDifficulty),
                                                          GetGameVar(kGameVarDifficulty)));
            }
            EndOfRunWork(t);
            break;
        default:  // 4 and 7 wait
            break;
    }

    // The chain count drops back to 1 on the frame its timer reaches 0.
    if (GetGameVar(kGameVarChainTimer) > 0 && DecGameVar(kGameVarChainTimer) == 0)
        SetGameVar(kGameVarChain, 1);

    for (int p = 0; p < kPlayerCount; ++p) {
        const int32_t at = GetGameVar(kGameVarNextLife + p);
        // A threshold of 0 or less turns extra lives off for that player.
        if (at <= 0 || GetGameVar(kGameVarScore0 + p) < at) continue;
        // At 9 lives the life is withheld, but the threshold still advances, so no lives build up
        // for later.
        if (GetGameVar(kGameVarLives + p) < 9) {
            IncGameVar(kGameVarLives + p);
            PlaySe(18);
        }
        const int c = GetPlayerField(p, kPropCharacter) & 3;
        // The step comes from the player's current character field. Only one threshold is passed
        // per frame, so a score that jumps two steps earns the second life on the next frame.
        SetGameVar(kGameVarNextLife + p, at + kExtraLifeStep[c]);
    }

    // A run ends only during the phases before kPhaseLifeLost, and only once the chain timer has
    // run out.
    if (phase < kPhaseLifeLost && !AnyPlayerHasLives() && GetGameVar(kGameVarChainTimer) < 1) {
        next = kPhaseAllOut;
        FadeBgmSlowly();
    }

    // A phase set during this frame (by a player or an area start) counts as a change too.
    const int32_t now = GetGameVar(kGameVarPhase);
    if (next == phase && now == phase) {
        IncGameVar(kGameVarPhaseTime);
    } else {
        // A `next` chosen by this function wins over a phase set elsewhere during the frame;
        // either one resets the phase time to 0.
        SetGameVar(kGameVarPhase, next != phase ? next : now);
        SetGameVar(kGameVarPhaseTime, 0);
    }
    if (GetGameVar(kGameVarShake) > 0) DecGameVar(kGameVarShake);
}

// Called per frame with the map object's slot, and spawns sprites for the weather effect StartArea
// gave it.
void UpdateMapObject(int slot) {
    int w = 0, h = 0;
    GetScreenExtent(&w, &h);
    const int32_t camX = GetGameVar(kGameVarCameraX), camY = GetGameVar(kGameVarCameraY);
    const int32_t age = GetField(kPropAge, slot);
    // The first two frames of an effect fill the screen at once: 640x480 gives 307200 / 30720 = 10
    // sprites.
    const int32_t opening = w * h / 30720;
    switch (GetField(kPropWeatherEffect, slot)) {
        case kWeatherWisps: {
            // After the opening, one wisp every 60 frames starts at the camera's left edge, drifts
            // right and dies outside. Only the opening batch scatters its x.
            const int32_t n = age < 2 ? opening : age % 60 == 0 ? 1 : 0;
            for (int32_t k = 0; k < n; ++k) {
                const int32_t x = n > 1 ? camX + Random(w) : camX;
                const int s = WeatherSprite(x, camY + Random(h), 21, 0x20003c0);
                // A failed spawn ends the rest of this frame's batch.
                if (s < 0) break;
                SetField(kPropVelX, s, 256);
                SetFieldBits(kPropFlags, s, kFlagDiesOutside);
                AddTweenValue(s, kTweenAddAlpha, 0, 16, 8);
            }
            break;
        }
        case kWeatherRain:  // and its splashes
            // Four drops per frame start 128 above a random point and live 16 frames; four
            // splashes on layer 7 do the same.
            for (int k = 0; k < 4; ++k) {
                const int s =
                    WeatherSprite(camX + Random(w), camY + Random(h) - 128, 21, 0x20003c1);
                if (s < 0) break;
                SetVelocityByAngle(s, kAngleQuarterTurn, 4096, 1);
                AddTweenValue(s, kTweenAddAlpha, 0, 8, 32);
                AddTweenValue(s, kTweenAddAlpha, 8, 8, -32);
                AddTweenAt(s, kTweenEndObject, 16);
            }
            for (int k = 0; k < 4; ++k) {
                const int s = WeatherSprite(camX + Random(w), camY + Random(h), 7, 962);
                if (s < 0) break;
                SetFieldBits(kPropFlags, s, kFlagAnimated);
                AddTweenValue(s, kTweenAddAlpha, 0, 8, 32);
                AddTweenValue(s, kTweenAddAlpha, 8, 8, -32);
                AddTweenAt(s, kTweenEndObject, 16);
            }
            break;
        case kWeatherSnow: {
            // Four flakes per frame after the opening. Each gets a drift angle from 48000 plus
            // Random(12000), a random spin, a scale of 100 plus Random(200), and a life of 128
            // frames.
            const int32_t n = age < 2 ? opening : 4;
            for (int32_t k = 0; k < n; ++k) {
                const int s = WeatherSprite(camX + Random(w), camY + Random(h), 21, 0x2000388);
                if (s < 0) break;
                SetVelocityByAngle(s, 48000 + Random(12000), 128, 0);
                SetField(kPropAngle, s, Random(kAngleTurn));
                SetField(kPropScale, s, 100 + Random(200));
                AddTweenValue(s, kTweenAddAlpha, 0, 32, 8);
                AddTweenValue(s, kTweenAddAlpha, 96, 32, -8);
                AddTweenAt(s, kTweenEndObject, 128);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace velmora
