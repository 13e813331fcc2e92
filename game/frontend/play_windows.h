// The screens that play opens between and inside stages: the item-get notice, the bonus
// roulette, the result talk after a stage, and the collection of icons the player owns.
#pragma once

#include <cstdint>

#include "game/frontend/window_fields.h"

namespace velmora {

inline constexpr int kRouletteSlots = 12;

// The checker of tiles 154..157 over the whole screen, scrolling a pixel a frame up and left.
void DrawCheckerBackground(int32_t age, uint32_t color);

void UpdateItemGetWindow(int w);

// The picture of icon i in the item-get notice: a sprite, or -1 for none (the leaf figures and
// the icons without a picture).
int32_t ItemGetPictureSprite(int32_t icon);

// The roulette serves each taking-part player in turn; the reward of slot value r for player p.
void UpdateRouletteWindow(int w);
void ApplyRouletteReward(int p, int32_t r);

// The talk after a stage, page by page; the portrait sprite of a speaker's value, or -1 for a
// value that names no portrait.
void UpdateResultWindow(int w);
int32_t ResultPortraitSprite(int32_t value);

void UpdateCollectionWindow(int w);

}  // namespace velmora
