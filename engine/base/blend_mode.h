// How a draw combines with what is already there: the engine's draw state keeps one of these, and
// the public layer's SetBlendMode takes one, so the game names its modes as the engine does.
#pragma once

#include <cstdint>

namespace tessra {

// The blend parameter weights it (0..255).
enum BlendMode : int32_t {
    kBlendNone = 0,
    kBlendAlpha = 1,
    kBlendAdd = 2,
    kBlendSubtract = 3,
    kBlendMultiply = 4,
};

}  // namespace tessra
