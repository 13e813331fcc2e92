// The game flow: a run's master object and its game variables, stage and area start, the
// phase machine with the world clock and sky, the map object's weather, and the players'
// stage statistics in the settings.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr int32_t kMasterKind = 0x20000001;
inline constexpr int32_t kMapObjectKind = 0x20000002;

// Game phases (game variable 26). Code compares them by order too: phases before
// kPhaseLifeLost keep the world clock running, from kPhaseAllOut on the run is over.
enum GamePhase : int32_t {
    kPhaseStageStart = 0,
    kPhaseIrisOpen = 1,
    kPhaseExit = 2,
    kPhaseExitSpin = 3,
    kPhasePlay = 5,
    kPhaseTimeOver = 6,
    // A player has lost a life: while it lies down the flow does nothing, the enemies stand
    // frozen and the clock runs on only to its next mark; the player's routine then goes back to
    // play, or to time over when the time has run out.
    kPhaseLifeLost = 7,
    kPhaseAllOut = 8,
    kPhaseResult = 9,
    kPhaseContinue = 10,
    kPhaseTally = 11,
    kPhaseEnding = 12,
};

// Sky colors by sky index, 0xRRGGBBFF.
extern const uint32_t kSkyColors[8];

// The screens the flow opens over play: the result talk after a stage and the bonus roulette in
// the continue phase. The front end installs them with its window routines; without them those
// phases run with no screen.
struct GameFlowScreens {
    int (*openResult)(int stage) = nullptr;
    int (*openBonusRoulette)() = nullptr;
};
void SetGameFlowScreens(const GameFlowScreens& screens);

// A new run (scene codes 1 and 5): the master object, the map object and player 0 for the
// chosen character, with the run settings applied. The master's slot, or -1 when the pool is
// full.
int32_t StartNewGame();
int CreateMapObject();
// The map object while game variable 121 names a live one, else 0 (and 121 is cleared).
int GetMapObject();
// Stops the map object's weather effect and nothing else.
void StopWeatherEffect();
// Loads built-in stage n and starts it; false, with nothing started, when the stage does not
// read (the data error is then shown and the program ends at the next message pump).
bool StartStage(int n);
void StartArea(int a, int entry);
void SpawnAreaObjects();
void UpdateGameFlow();
// A run is in play: its master object stands and the run flags say a stage is being played.
// The play loop runs the flow and the HUD after a walk that began so.
bool IsRunInPlay();
// The tally's time bonus for `timeLeft` frames: whole seconds x 300, a third of it on difficulty
// 0. What the tally pays and what its line shows.
int32_t TallyTimeBonus(int32_t timeLeft);
void UpdateMapObject(int slot);
// Stage slots 1..4 of the settings' statistics words; other slots do nothing.
void LoadPlayerStats(int slot);
void SavePlayerStats(int slot);

}  // namespace velmora
