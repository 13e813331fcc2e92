// The fields of the effects and texts: short-lived sprites and sparks, rectangles, and the
// objects of the text and number draw kinds (which any class may have), beyond those of
// game/core/object_fields.h.
#pragma once

#include "game/core/object_fields.h"

namespace velmora {

// A rectangle (kDrawKindRect) is stretched from its position to this corner, held in the scale's
// word and the one after it.
inline constexpr int kPropCornerX = kPropScale;
inline constexpr int kPropCornerY = 22;
// The text id, or the number, that a text or number object shows (a text object has no
// children, whose slots begin at the same word), and its digits.
inline constexpr int kPropText = 64;
inline constexpr int kPropDigits = 65;

}  // namespace velmora
