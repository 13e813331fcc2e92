// How key inputs look: their colors, made as screen pixel values when the engine starts, and
// their cursor's blink. Private to engine/font (and its tests).
#pragma once

#include <cstdint>

namespace tessra {

inline constexpr int32_t kKeyInputColors = 9;

// The colors, by index, in their storage order.
enum KeyInputColor : int {
    kKeyInputTextColor = 0,               // white
    kKeyInputCursorColor = 1,             // white
    kKeyInputCompositionColor = 2,        // yellow
    kKeyInputCompositionCursorColor = 3,  // cyan
    kKeyInputClauseLineColor = 4,         // white: the line under each clause
    kKeyInputClauseMarkColor = 5,         // red: where a clause begins
    kKeyInputCurrentClauseColor = 6,      // bright yellow: the line under the cursor's clause
    kKeyInputTextEdgeColor = 7,           // black
    kKeyInputCompositionBackColor = 8,    // black: behind the composition, over the text
};

struct KeyInputDisplay {
    uint32_t colors[kKeyInputColors];  // screen pixel values
    int32_t blinkInterval;             // ms
    int32_t cursorShown;
};

KeyInputDisplay& GetKeyInputDisplay();

}  // namespace tessra
