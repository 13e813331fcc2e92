// Key inputs drawn: the text in a font, the blinking cursor and, while the input method
// composes, the composition at the cursor with its clauses, in the key inputs' colors.
#include "engine/font/key_input_draw.h"

#include <cstring>
#include <string>

#include "engine/font/font.h"
#include "engine/graphics/draw_front.h"
#include "engine/input/key_input.h"
#include "engine/screen/screen.h"
#include "platform/win/time.h"

namespace tessra {

namespace {

KeyInputDisplay g_display;

// The advance of the first `length` bytes of a text in a font.
int TextWidth(const char* text, int length, int font) {
    if (length <= 0 || text[0] == '\0') return 0;
    const int width = RenderTextWithCache(kTextMeasure, 0, 0, text, 0, nullptr, nullptr, font, 0,
                                          length, nullptr);
    return width > 0 ? width : 0;
}

// The composition over the text at the cursor: on its own dark box, each clause underlined (the
// one the composition cursor stands in brighter), with its own cursor. Its width.
int DrawComposition(const KeyInputView& view, int x, int y, int height, int font) {
    const uint32_t* colors = g_display.colors;
    const char* text = view.composition;
    const int length = static_cast<int>(std::strlen(text));
    const int width = TextWidth(text, length, font);
    FillOrFrameRectangle(x, y, x + width, y + height, colors[kKeyInputCompositionBackColor], 1);
    DrawStringWithFont(x, y, text, colors[kKeyInputCompositionColor], font,
                       colors[kKeyInputCompositionBackColor], 0);
    // The clause data holds each clause's start and, last, the end of the text.
    int cursorByte = 0;
    for (int c = 0; c < view.compositionCursor && text[cursorByte] != '\0'; ++c)
        cursorByte +=
            IsInputLeadByte(static_cast<uint8_t>(text[cursorByte])) && text[cursorByte + 1] != '\0'
                ? 2
                : 1;
    const int lineY = y + height - 1;
    for (int i = 0; i + 1 < view.clauseCount; ++i) {
        const int from = static_cast<int>(view.clauses[i]);
        const int to = static_cast<int>(view.clauses[i + 1]);
        if (from < 0 || to > length || from >= to) continue;
        const int left = x + TextWidth(text, from, font);
        const int right = x + TextWidth(text, to, font);
        const bool current = cursorByte >= from && (cursorByte < to || to == length);
        const uint32_t color =
            current ? colors[kKeyInputCurrentClauseColor] : colors[kKeyInputClauseLineColor];
        FillOrFrameRectangle(left + 1, lineY - 1, right - 1, lineY + 1, color, 1);
        if (i > 0)
            FillOrFrameRectangle(left, y, left + 1, lineY + 1, colors[kKeyInputClauseMarkColor], 1);
    }
    const int cursorX = x + TextWidth(text, cursorByte, font);
    FillOrFrameRectangle(cursorX, y, cursorX + 2, y + height,
                         colors[kKeyInputCompositionCursorColor], 1);
    return width;
}

}  // namespace

int DrawKeyInput(int x, int y, int handle, int fontHandle) {
    KeyInputView view;
    if (ReadKeyInputView(handle, &view) < 0) return -1;
    int font = fontHandle;
    if (font == -1) {
        RefreshDefaultFont();
        font = QueryDefaultFontHandle();
    }
    int size[2] = {0, 0};
    if (RenderTextWithCache(kTextMeasure, 0, 0, " ", 0, nullptr, nullptr, font, 0, -1, size) < 0)
        return -1;
    const int height = size[1];
    const uint32_t* colors = g_display.colors;
    // The text before the cursor, the composition while the input method composes, the rest.
    const std::string before(view.text, static_cast<size_t>(view.cursor));
    const char* after = view.text + view.cursor;
    const int beforeWidth = TextWidth(view.text, view.cursor, font);
    DrawStringWithFont(x, y, before.c_str(), colors[kKeyInputTextColor], font,
                       colors[kKeyInputTextEdgeColor], 0);
    int cursorX = x + beforeWidth;
    const bool composing = view.composition != nullptr;
    if (composing) cursorX += DrawComposition(view, cursorX, y, height, font);
    DrawStringWithFont(cursorX, y, after, colors[kKeyInputTextColor], font,
                       colors[kKeyInputTextEdgeColor], 0);
    // The cursor blinks from the last keystroke on, shown first.
    const uint32_t since = plat::timeGetTime() - view.lastKeyTime;
    const uint32_t interval = g_display.blinkInterval > 0 ? g_display.blinkInterval : 500;
    g_display.cursorShown = (since / interval) % 2 == 0 ? 1 : 0;
    if (!composing && g_display.cursorShown && !view.ended)
        FillOrFrameRectangle(cursorX, y, cursorX + 2, y + height, colors[kKeyInputCursorColor], 1);
    return 0;
}

int InitKeyInputDisplay() {
    // clang-format off
    static const int kColors[kKeyInputColors][3] = {
        {255, 255, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255},
        {255, 0, 0}, {255, 255, 20}, {0, 0, 0}, {0, 0, 0},
    };
    // clang-format on
    for (int i = 0; i < kKeyInputColors; ++i)
        g_display.colors[i] = MakeScreenColor(kColors[i][0], kColors[i][1], kColors[i][2]);
    g_display.blinkInterval = 500;
    g_display.cursorShown = 1;
    return 0;
}

KeyInputDisplay& GetKeyInputDisplay() {
    return g_display;
}

}  // namespace tessra
