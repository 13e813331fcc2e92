// The fields of the actors (class 2): the players, their shots and companions, blasts, delayed
// bursts and the map object (the master object's are the game variables, game/core/game_vars.h).
// Each word is written once; where actors of other types keep something else in a player's
// word, their name is defined as the player's.
#pragma once

#include <cstdint>

#include "game/core/object_fields.h"

namespace velmora {

// Word 26: what a player is doing; a shot's kind; the map object's weather effect.
inline constexpr int kPropPlayerAction = 26;  // a PlayerAction
inline constexpr int kPropShotKind = kPropPlayerAction;
inline constexpr int kPropWeatherEffect = kPropPlayerAction;  // a WeatherEffect
// Word 27: a player's (or companion's) steps, for its walking frames; the frames a blast has hurt.
inline constexpr int kPropWalkCount = 27;
inline constexpr int kPropBlastFrames = kPropWalkCount;
// Word 28: a player's action timer; the age at which a shot ends or a delayed burst goes off.
inline constexpr int kPropActionTimer = 28;
inline constexpr int kPropShotLife = kPropActionTimer;
inline constexpr int kPropBurstAge = kPropActionTimer;
// Word 29, the pool's lifetime: the sparks of a delayed burst.
inline constexpr int kPropBurstSparks = kPropLifetime;
// Word 30, the attacker's: a player's own index, and the player a shot or companion belongs to.
inline constexpr int kPropPlayerIndex = kPropAttacker;
inline constexpr int kPropOwner = kPropAttacker;
// Word 31, the variant: a player's character.
inline constexpr int kPropCharacter = kPropVariant;
inline constexpr int kPropThrown = 47;  // a companion thrown at a large enemy
// Word 57, the hit flash: the frames a player that lost a life lies down.
inline constexpr int kPropDownTimer = kPropHitFlash;
inline constexpr int kPropGuardTimer = 58;  // frames a hit player cannot be hit again
inline constexpr int kPropLastButtons = 60;
inline constexpr int kPropItemTimer = 96;
inline constexpr int kPropCursorX = 97;  // 98 y; also the player's return point
inline constexpr int kPropCursorY = 98;
inline constexpr int kPropCursorHold = 99;
inline constexpr int kPropInvincible = 101;
inline constexpr int kPropShownHp = 102;  // 103 the shown maximum
inline constexpr int kPropShownMaxHp = 103;

// What a player is doing (kPropPlayerAction).
enum PlayerAction : int32_t {
    kPlayerIdle = 0,
    kPlayerDigging = 2,  // the hole opens when the action timer runs out
    kPlayerFilling = 3,
    kPlayerHeld = 4,  // abducted by a UFO leaf
    kPlayerJumping = 5,
};

// A shot's kind (kPropShotKind) that goes on through what it hits.
inline constexpr int32_t kShotPiercing = 2;

// The map object's weather effect (kPropWeatherEffect).
enum WeatherEffect : int32_t {
    kWeatherNone = 0,
    kWeatherWisps = 1,
    kWeatherRain = 2,
    kWeatherSnow = 3,
};
// Set on the map object when it is made; nothing reads it.
inline constexpr uint32_t kFlagMapObject = 0x800;

}  // namespace velmora
