// What the drawing files of the play field share among themselves.
#pragma once

#include <cstdint>

namespace velmora {

inline constexpr uint32_t kShadowColor = 0x10003080u;
// The layers shadows and figures (players, stage objects, props) are queued on.
inline constexpr int kShadowLayer = 8;
inline constexpr int kFigureLayer = 9;

// A computed value as a color channel: below 0 is 0, above 255 is 255.
uint32_t ClampChannel(int64_t v);
// Fills the draw-kind rows of the stage-object types (32 + type).
void InstallStageObjectDraws();

}  // namespace velmora
