// The fields of the menu windows (class 1): the framework's, then those of the screens that keep
// more, beyond game/core/object_fields.h. A screen may keep its own value in a word the framework
// leaves unused for it; such a word has a name for each meaning.
#pragma once

#include <cstdint>

#include "game/core/object_fields.h"

namespace velmora {

// The framework's.
inline constexpr int kPropWinConfirmed = 26;
inline constexpr int kPropWinTimer = 27;
inline constexpr int kPropWinFirstText = 28;
inline constexpr int kPropWinCursor = 29;
inline constexpr int kPropWinCount = 30;
inline constexpr int kPropWinDescriptor = 31;  // descriptor index x 6
inline constexpr int kPropWinLines = 33;
inline constexpr int kPropWinValue = 34;  // a screen's own: item mask, message, second cursor
inline constexpr int kPropWinBand = 47;
// The mode select opened from the title offers no stage choice.
inline constexpr uint32_t kFlagModeSelectNoStages = 0x4000;

// The screens over play. The roulette lists no items: it keeps the player it serves where the
// item count would be, and its slots run over the title's band word.
inline constexpr int kPropRoulettePlayer = kPropWinCount;  // the player served, 4 when done
inline constexpr int kPropItemClosing = 32;                // item-get: 0 while showing, then 1..16
inline constexpr int kPropRouletteState = 35;  // 0 spinning, 2..120 result shown, -1 next
inline constexpr int kPropResultShown = kPropRouletteState;  // result: message lines shown so far
inline constexpr int kPropRouletteSlots = 36;  // 36..47: the value of each of the 12 slots
// The options: the four screen words as they were when it opened (108..111).
inline constexpr int kPropOpenedScreenWords = 108;

}  // namespace velmora
