// The draw list, its flush and the immediate drawers.
#include "game/core/draw_list.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/message_store.h"
#include "platform/win/file.h"

namespace velmora {

namespace {

// Records 0..64 are the list heads, so queued records are handed out from index 65 upward.
constexpr int kFirstFreeRecord = kDrawListHeads;

// All draw-list state lives in this one object: the record pool with its bump counter, the frame
// stamp, the per-layer clip rectangles and the blend last sent to the engine.
struct ListState {
    DrawRecord records[kDrawRecords];
    // Next free record. It only grows during a frame and ResetDrawList rewinds it, so records are
    // never freed one by one.
    int count = kFirstFreeRecord;
    int32_t frame = 0;
    // One left, top, right, bottom rectangle per layer. A layer's plain list and its additive list
    // both draw under it.
    int clip[kDrawLayers][4] = {};
    bool clipSet = false;
    int blendMode = -1;  // what the engine was last told; -1 = unknown
    int blendParam = -1;
};

ListState g_list;
// GetDrawRecord returns this for an index outside the pool, so callers always get a readable
// record.
const DrawRecord kZeroRecord{};

// These defaults are neutral for the flush. Scale 1000 draws at 1.0, since the flush multiplies by
// 0.001. Color -1 is 0xFFFFFFFF, so alpha 255 and white send no blend or tint. kNoDepth places the
// record at the front of its list.
void InitDrawRecord(DrawRecord& r) {
    int32_t* w = r.w;
    w[kDrawKind] = kRecordUnset;
    w[kDrawSprite] = 0;
    w[kDrawScale] = 1000;
    w[kDrawAngle] = 0;
    w[kDrawColor] = -1;
    w[kDrawX] = w[kDrawY] = w[kDrawX2] = w[kDrawY2] = 0;
    w[kDrawDepth] = kNoDepth;
    w[kDrawValue] = 0;
    w[kDrawMark] = 0;
    w[kDrawNext] = 0;
    w[kDrawPrev] = 0;
    // Stamps the record with the current frame; InsertDrawRecord's depth walk stops at a record
    // stamped with another frame.
    w[kDrawFrame] = g_list.frame;
}

void EnsureClip() {
    if (!g_list.clipSet) ResetClipRects();
}

// Links record r into its list: depth-less records at the front (newest first), the others in
// ascending depth behind them (among equal depths the newest first).
void InsertDrawRecord(int r, int layer) {
    DrawRecord* rec = g_list.records;
    if (layer < 0) layer = 0;
    // Each layer has two lists, the plain one then the additive one. Layer 3 with the additive bit
    // goes to list 7, and layer 31 without it to list 62. Layers 32 and up end in list 64, which
    // the flush never draws.
    int list = 2 * layer + ((rec[r].w[kDrawSprite] & kSpriteAdditiveBit) ? 1 : 0);
    if (list > 64) list = 64;
    int pos = list;
    const int32_t depth = rec[r].w[kDrawDepth];
    // Without a depth the record goes straight after the head. With one, the walk steps past each
    // following record of lower depth, so it settles before the first record of equal or greater
    // depth.
    if (depth != kNoDepth) {
        for (;;) {
            const int next = rec[pos].w[kDrawNext];
            const DrawRecord& n = rec[next];
            // Heads are recognised both by kind and by index below 65, so the walk never leaves
            // this list.
            if (n.w[kDrawKind] == kDrawListHeadKind || next < kFirstFreeRecord) break;
            if (!(n.w[kDrawDepth] < depth) || n.w[kDrawFrame] != g_list.frame) break;
            pos = next;
        }
    }
    // Splices r between pos and its successor, updating both neighbours so the chain stays
    // walkable both ways.
    const int after = rec[pos].w[kDrawNext];
    rec[r].w[kDrawPrev] = pos;
    rec[r].w[kDrawNext] = after;
    rec[pos].w[kDrawNext] = r;
    rec[after].w[kDrawPrev] = r;
}

int TakeRecord() {
    // Once all 8000 records are taken, every queue call fails with -1 until the next
    // ResetDrawList.
    if (g_list.count >= kDrawRecords) return -1;
    const int r = g_list.count++;
    InitDrawRecord(g_list.records[r]);
    return r;
}

int32_t* Words(int r) {
    return g_list.records[r].w;
}

DrawRecordKind SpriteKind(int32_t sprite, DrawRecordKind plain, DrawRecordKind mirrored) {
    return (sprite & kSpriteMirrorBit) ? mirrored : plain;
}

uint32_t White() {
    return MakeColor(255, 255, 255);
}

// Draws a number's digits right to left; `negative` puts the minus sign before them.
void PutDigits(int x, int y, uint32_t magnitude, bool negative, uint32_t base, int digits,
               int firstDigit, int pitch, bool zeroPad) {
    // Starts at the rightmost digit and steps left by pitch. With x = 100, digits = 3 and pitch =
    // 11, the digits go at 122, 111 and 100.
    int pos = x + (digits - 1) * pitch;
    int leftmost = pos + pitch;
    uint32_t m = magnitude;
    for (int i = 0; i < digits; ++i) {
        // The first digit is always drawn, so zero shows as a single 0. Without zeroPad the loop
        // stops once the value left is 0: 45 in three places draws only 5 and 4.
        if (i > 0 && m == 0 && !zeroPad) break;
        const int d = static_cast<int>(m % base);
        m /= base;
        // Digits 10 to 15 are taken seven ids further on, so d = 10 uses firstDigit + 17.
        PutSprite(pos, y, firstDigit + d + (d > 9 ? 7 : 0));
        leftmost = pos;
        pos -= pitch;
    }
    // The sign goes one pitch left of the leftmost digit actually drawn, so for 45 above it lands
    // at 100.
    if (negative) PutSprite(leftmost - pitch, y, 525);
}

}  // namespace

const DrawRecord& GetDrawRecord(int index) {
    if (index < 0 || index >= kDrawRecords) return kZeroRecord;
    return g_list.records[index];
}

int GetDrawRecordCount() {
    return g_list.count;
}

void ResetDrawList() {
    // Advancing the stamp makes every record of the previous frame stale for the depth walk.
    g_list.frame += 1;
    for (int i = 0; i < kDrawListHeads; ++i) {
        DrawRecord& r = g_list.records[i];
        InitDrawRecord(r);
        r.w[kDrawKind] = kDrawListHeadKind;
        // The heads form one chain, each pointing at the next, with head 64 pointing at itself. A
        // record inserted into list L sits between head L and head L + 1, which is where the
        // flush's walk of list L stops.
        r.w[kDrawPrev] = i - 1;
        r.w[kDrawNext] = i == kDrawListHeads - 1 ? i : i + 1;
    }
    g_list.count = kFirstFreeRecord;
    // Clip rectangles persist across frames; this only fills them with the full screen the first
    // time.
    EnsureClip();
}

int QueueSprite(int x, int y, int layer, int32_t sprite) {
    const int r = TakeRecord();
    if (r < 0) return -1;
    int32_t* w = Words(r);
    // The mirror bit chooses the kind and stays in the sprite word, which the flush masks down to
    // the id.
    w[kDrawKind] = SpriteKind(sprite, kRecordSprite, kRecordSpriteMirrored);
    w[kDrawSprite] = sprite;
    w[kDrawX] = x;
    w[kDrawY] = y;
    InsertDrawRecord(r, layer);
    return r;
}

int QueueRotatedSpriteAtDepth(int x, int y, int layer, int32_t sprite, int32_t depth, int32_t scale,
                              int32_t angle) {
    const int r = TakeRecord();
    if (r < 0) return -1;
    int32_t* w = Words(r);
    w[kDrawKind] = SpriteKind(sprite, kRecordRotated, kRecordRotatedTurned);
    w[kDrawSprite] = sprite;
    w[kDrawX] = x;
    w[kDrawY] = y;
    w[kDrawScale] = scale;
    w[kDrawAngle] = angle;
    w[kDrawDepth] = depth;
    InsertDrawRecord(r, layer);
    return r;
}

int QueueRotatedSprite(int x, int y, int layer, int32_t sprite, int32_t scale, int32_t angle) {
    return QueueRotatedSpriteAtDepth(x, y, layer, sprite, kNoDepth, scale, angle);
}

int QueueSpriteAtDepth(int x, int y, int layer, int32_t sprite, int32_t depth) {
    return QueueRotatedSpriteAtDepth(x, y, layer, sprite, depth, 1000, 0);
}

int QueueRectangle(int x1, int y1, int x2, int y2, int layer, bool filled) {
    const int r = TakeRecord();
    if (r < 0) return -1;
    int32_t* w = Words(r);
    // A filled rectangle is sprite 2 stretched over the corners; an outline is a white rectangle.
    // Either way the sprite word is nonzero, because the flush skips records whose sprite id is 0.
    w[kDrawKind] = filled ? kRecordStretched : kRecordRectangle;
    w[kDrawSprite] = filled ? 2 : 1;
    w[kDrawX] = x1;
    w[kDrawY] = y1;
    w[kDrawX2] = x2;
    w[kDrawY2] = y2;
    InsertDrawRecord(r, layer);
    return r;
}

int QueueScreenFill(int layer, uint32_t color) {
    int width, height;
    GetScreenExtent(&width, &height);
    // The color is set only if a record was taken; an alpha below 255 in it makes the fill blend.
    const int r = QueueRectangle(0, 0, width, height, layer, true);
    if (r >= 0) Words(r)[kDrawColor] = static_cast<int32_t>(color);
    return r;
}

int QueueLine(int x1, int y1, int x2, int y2, int layer) {
    const int r = TakeRecord();
    if (r < 0) return -1;
    int32_t* w = Words(r);
    w[kDrawKind] = kRecordLine;
    // Sprite id 1 only keeps the flush from skipping the record. The line itself is drawn in
    // white, tinted by the color.
    w[kDrawSprite] = 1;
    w[kDrawX] = x1;
    w[kDrawY] = y1;
    w[kDrawX2] = x2;
    w[kDrawY2] = y2;
    InsertDrawRecord(r, layer);
    return r;
}

namespace {

int QueueText(int x, int y, int layer, int id, TextMode mode) {
    const int r = TakeRecord();
    if (r < 0) return -1;
    int32_t* w = Words(r);
    w[kDrawKind] = kRecordText;
    // The text id is stored plus one, so text 0 does not leave sprite id 0, which the flush would
    // skip; the flush subtracts the one again. The mode is kept in the angle word.
    w[kDrawSprite] = id + 1;
    w[kDrawAngle] = mode;
    w[kDrawX] = x;
    w[kDrawY] = y;
    InsertDrawRecord(r, layer);
    return r;
}

}  // namespace

// Ids are checked at both ends: a negative id would index before the table.
int QueueSpriteText(int x, int y, int layer, int textId) {
    if (textId < 0 || textId >= kTextCount) return -1;
    return QueueText(x, y, layer, textId, kTextModeSpriteFont);
}

int QueueFontText(int x, int y, int layer, int textId) {
    if (textId < 0 || textId >= kTextCount) return -1;
    return QueueText(x, y, layer, textId, kTextModeEngineFont);
}

int QueueMessageLine(int x, int y, int layer, int line) {
    if (line < 0 || line >= kMessageLines) return -1;
    return QueueText(x, y, layer, line, kTextModeMessageLine);
}

int QueueNumber(int x, int y, int layer, int32_t value, int digits, bool zeroPad) {
    const int r = TakeRecord();
    if (r < 0) return -1;
    Words(r)[kDrawX] = x;
    Words(r)[kDrawY] = y;
    // Only the magnitude is kept, so queued numbers are drawn without a minus sign.
    SetRecordNumber(r, value, digits, zeroPad);
    InsertDrawRecord(r, layer);
    return r;
}

void SetRecordSpriteText(int r, int textId) {
    if (r < 0 || r >= kDrawRecords) return;
    int32_t* w = Words(r);
    w[kDrawKind] = kRecordText;
    w[kDrawAngle] = kTextModeSpriteFont;
    w[kDrawSprite] = textId + 1;
}

void SetRecordFontText(int r) {
    if (r < 0 || r >= kDrawRecords) return;
    int32_t* w = Words(r);
    w[kDrawKind] = kRecordText;
    w[kDrawAngle] = kTextModeEngineFont;
    // Expects the sprite word to hold the bare text id and turns it into the id + 1 form the flush
    // reads back, so it is applied once per record.
    w[kDrawSprite] += 1;
}

namespace {

void SetNumberWords(int r, DrawRecordKind kind, int32_t value, int digits, bool zeroPad) {
    if (r < 0 || r >= kDrawRecords) return;
    int32_t* w = Words(r);
    w[kDrawKind] = kind;
    // The second-corner words are reused: X2 holds the digit count and Y2 the zero-padding flag.
    w[kDrawX2] = digits;
    w[kDrawY2] = zeroPad ? 1 : 0;
    // The magnitude, taken unsigned so that the most negative value keeps all its digits.
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // Stored in a signed word and cast back to unsigned by the flush, so -2147483648 comes back as
    // 2147483648.
    w[kDrawValue] = static_cast<int32_t>(magnitude);
    // Sprite 1 keeps the record from being skipped. The angle word carries the first digit sprite
    // and the scale word the pitch, both passed on to PutDigits.
    w[kDrawSprite] = 1;
    w[kDrawAngle] = 528;
    w[kDrawScale] = 11;
}

}  // namespace

void SetRecordNumber(int r, int32_t value, int digits, bool zeroPad) {
    SetNumberWords(r, kRecordNumber, value, digits, zeroPad);
}

// Hex records also store the magnitude, so -1 draws as 1.
void SetRecordHexNumber(int r, int32_t value, int digits, bool zeroPad) {
    SetNumberWords(r, kRecordHexNumber, value, digits, zeroPad);
}

void SetRecordAngleScale(int r, int32_t angle, int32_t scale) {
    if (r < 0 || r >= kDrawRecords) return;
    Words(r)[kDrawAngle] = angle;
    Words(r)[kDrawScale] = scale;
}

void SetRecordStretch(int r, int x2, int y2) {
    if (r < 0 || r >= kDrawRecords) return;
    // Turns any record into its current sprite's image stretched from (x, y) to (x2, y2).
    Words(r)[kDrawKind] = kRecordStretched;
    Words(r)[kDrawX2] = x2;
    Words(r)[kDrawY2] = y2;
}

void SetRecordSprite(int r, int32_t sprite) {
    if (r < 0 || r >= kDrawRecords) return;
    Words(r)[kDrawSprite] = sprite;
}

void SetRecordColor(int r, uint32_t color) {
    if (r < 0 || r >= kDrawRecords) return;
    Words(r)[kDrawColor] = static_cast<int32_t>(color);
}

void SetRecordRotated(int r, int32_t scale, int32_t angle) {
    if (r < 0 || r >= kDrawRecords) return;
    int32_t* w = Words(r);
    // Reads the mirror bit of the sprite already in the record, so SetRecordSprite must come first
    // when the sprite changes.
    w[kDrawKind] = SpriteKind(w[kDrawSprite], kRecordRotated, kRecordRotatedTurned);
    w[kDrawScale] = scale;
    w[kDrawAngle] = angle;
}

void SetLayerClipRect(int layer, int left, int top, int right, int bottom) {
    int width, height;
    GetScreenExtent(&width, &height);
    // Fills every layer with the full screen first, so a first call that sets one layer leaves the
    // others unclipped.
    if (!g_list.clipSet) ResetClipRects();
    if (right > width) right = width;
    if (bottom > height) bottom = height;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    // Clamping to the screen and then pulling left and top back keeps the rectangle from
    // inverting. On a 640-wide screen, left 700 and right 500 give left = right = 500.
    if (left > right) left = right;
    if (top > bottom) top = bottom;
    // Layer 0 and any out-of-range layer, such as -1 or 32, set all 32 layers.
    const int first = (layer >= 1 && layer < kDrawLayers) ? layer : 0;
    const int last = (layer >= 1 && layer < kDrawLayers) ? layer : kDrawLayers - 1;
    for (int n = first; n <= last; ++n) {
        g_list.clip[n][0] = left;
        g_list.clip[n][1] = top;
        g_list.clip[n][2] = right;
        g_list.clip[n][3] = bottom;
    }
}

void ResetClipRects() {
    int width, height;
    GetScreenExtent(&width, &height);
    for (auto& c : g_list.clip) {
        c[0] = 0;
        c[1] = 0;
        c[2] = width;
        c[3] = height;
    }
    // Marks the rectangles as filled so EnsureClip leaves them alone from now on.
    g_list.clipSet = true;
}

void GetLayerClipRect(int layer, int* left, int* top, int* right, int* bottom) {
    EnsureClip();
    // An out-of-range layer reads layer 0's rectangle.
    if (layer < 0 || layer >= kDrawLayers) layer = 0;
    *left = g_list.clip[layer][0];
    *top = g_list.clip[layer][1];
    *right = g_list.clip[layer][2];
    *bottom = g_list.clip[layer][3];
}

void SetCachedBlend(tessra::BlendMode mode, int parameter) {
    // Skips the engine call when mode and parameter match what was last sent. Setting blendMode to
    // -1 forces the next call through.
    if (mode == g_list.blendMode && parameter == g_list.blendParam) return;
    SetBlendMode(mode, parameter);
    g_list.blendMode = mode;
    g_list.blendParam = parameter;
}

void ResetBlendAndBrightness() {
    SetCachedBlend(tessra::kBlendNone, 255);
    SetDrawBrightness(255, 255, 255);
}

uint32_t AddToColor(uint32_t color, int dr, int dg, int db) {
    auto channel = [](uint32_t c, int shift, int d) {
        // Each channel is extracted, moved and clamped on its own; alpha is untouched. 0x80402000
        // with +200, -100, 0 gives R 328 clamped to 255 and G -36 clamped to 0, so 0xFF002000.
        int v = static_cast<int>((c >> shift) & 0xff) + d;
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        return static_cast<uint32_t>(v) << shift;
    };
    return channel(color, 24, dr) | channel(color, 16, dg) | channel(color, 8, db) |
           (color & 0xffu);
}

float SinFloat(float a) {
    return std::sin(a);
}

void FlushDrawList() {
    EnsureClip();
    // The engine's blend may have been changed by immediate drawing: send it afresh.
    g_list.blendMode = -1;
    ResetBlendAndBrightness();
    const uint32_t white = White();
    bool blendSet = false;
    bool tintSet = false;
    const DrawRecord* rec = g_list.records;
    // Only lists 0..63 are drawn. Even lists set their layer's clip first, so the odd additive
    // list that follows draws under the same rectangle.
    for (int list = 0; list < 64; ++list) {
        if ((list & 1) == 0) {
            const int* c = g_list.clip[list / 2];
            SetDrawClipRect(c[0], c[1], c[2], c[3]);
        }
        const bool additive = (list & 1) != 0;
        // The walk starts after the head and ends at the next head, found by kind or by an index
        // below 65.
        for (int r = rec[list].w[kDrawNext]; r >= kFirstFreeRecord && r < kDrawRecords;
             r = rec[r].w[kDrawNext]) {
            const int32_t* w = rec[r].w;
            if (w[kDrawKind] == kDrawListHeadKind) break;
            const int32_t id = w[kDrawSprite] & kSpriteIdMask;
            // Records whose low 24 bits are 0 draw nothing.
            if (id == 0) continue;
            const uint32_t color = static_cast<uint32_t>(w[kDrawColor]);
            const int alpha = static_cast<int>(color & 0xff);
            // Alpha below 255 blends by that alpha, added in an additive list. A fully opaque
            // additive record still adds. An opaque plain record after a blended one restores the
            // default blend and brightness, which is why the tint flag is cleared with it.
            if (alpha < 255) {
                SetCachedBlend(additive ? tessra::kBlendAdd : tessra::kBlendAlpha, alpha);
                blendSet = true;
            } else if (additive) {
                SetCachedBlend(tessra::kBlendAdd, 255);
                blendSet = true;
            } else if (blendSet) {
                ResetBlendAndBrightness();
                blendSet = false;
                tintSet = false;
            }
            // Any color whose top three bytes are not white sets the brightness to its RGB. A
            // white record after a tinted one restores full brightness.
            if ((color >> 8) != 0xFFFFFFu) {
                SetDrawBrightness(static_cast<int>(color >> 24),
                                  static_cast<int>((color >> 16) & 0xff),
                                  static_cast<int>((color >> 8) & 0xff));
                tintSet = true;
            } else if (tintSet) {
                SetDrawBrightness(255, 255, 255);
                tintSet = false;
            }
            const int x = w[kDrawX], y = w[kDrawY], x2 = w[kDrawX2], y2 = w[kDrawY2];
            // Sprites without an engine image (-1) are skipped, while the primitives still draw.
            const int graph = GetSpriteHandle(id);
            switch (w[kDrawKind]) {
                case kRecordSprite:
                    if (graph >= 0) PutGraph(x, y, graph, 1);
                    break;
                case kRecordSpriteMirrored:
                    if (graph >= 0) PutGraphMirrored(x, y, graph, 1);
                    break;
                case kRecordRotated:
                case kRecordRotatedTurned:
                    if (graph >= 0)
                        PutGraphRotated(x, y, w[kDrawScale] * 0.001, w[kDrawAngle] * kPi / 108000.0,
                                        graph, 1, w[kDrawKind] == kRecordRotatedTurned ? 1 : 0);
                    break;
                case kRecordStretched:
                    if (graph >= 0) PutGraphStretched(x, y, x2, y2, graph, 1);
                    break;
                case kRecordRectangle:
                    DrawRectangle(x, y, x2, y2, white, 0);
                    break;
                case kRecordFilledRectangle:
                    DrawRectangle(x, y, x2, y2, white, 1);
                    break;
                case kRecordEllipse:
                    DrawEllipseShape(x, y, x2, y2, white, 0);
                    break;
                case kRecordFilledEllipse:
                    DrawEllipseShape(x, y, x2, y2, white, 1);
                    break;
                case kRecordLine:
                    DrawLineSegment(x, y, x2, y2, white);
                    break;
                case kRecordText: {
                    const int text = w[kDrawSprite] - 1;
                    if (w[kDrawAngle] == kTextModeSpriteFont) {
                        PutSpriteText(x, y, text);
                    } else if (w[kDrawAngle] == kTextModeEngineFont) {
                        PutFontText(x, y, text);
                    } else if (text >= 0 && text < kMessageLines) {
                        DrawMessageLine(x, y, text);
                    }
                    break;
                }
                case kRecordNumber:
                case kRecordHexNumber:
                    // Base 10 or 16 by kind, digit count from X2, first digit sprite from the
                    // angle word, pitch from the scale word, and zero padding when Y2 is 1 or
                    // more.
                    PutDigits(x, y, static_cast<uint32_t>(w[kDrawValue]), false,
                              w[kDrawKind] == kRecordNumber ? 10u : 16u, x2, w[kDrawAngle],
                              w[kDrawScale], y2 >= 1);
                    break;
                default:
                    break;
            }
        }
    }
}

void PutSprite(int x, int y, int32_t sprite) {
    // Draws at once, with whatever blend and brightness the engine holds at that moment.
    const int graph = GetSpriteHandle(sprite & kSpriteIdMask);
    if (graph < 0) return;
    if (sprite & kSpriteMirrorBit) {
        PutGraphMirrored(x, y, graph, 1);
    } else {
        PutGraph(x, y, graph, 1);
    }
}

void PutSpriteStretched(int x1, int y1, int x2, int y2, int32_t sprite) {
    const int graph = GetSpriteHandle(sprite & kSpriteIdMask);
    if (graph >= 0) PutGraphStretched(x1, y1, x2, y2, graph, 1);
}

void PutSpriteString(int x, int y, const char* text) {
    // Walks byte by byte up to the terminating zero; each byte b is drawn as sprite 480 + b.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const int b = *p;
        // A space draws nothing and advances 6 pixels.
        if (b == ' ') {
            x += 6;
        } else if (b >= 0xDE) {  // voicing marks sit on the glyph before them
            PutSprite(x - 2, y - 2, 480 + b);
            x += 3;
        } else {
            PutSprite(x, y, 480 + b);
            x += (b >= 0xA0 && b <= 0xDD) ? 13 : (b == 'I' ? 5 : 11);
        }
    }
}

void PutSpriteText(int x, int y, int textId) {
    PutSpriteString(x, y, GetText(textId));
}

void PutFontText(int x, int y, int textId) {
    DrawTextAt(x, y, GetText(textId), White(), MakeColor(0, 0, 0));
}

void PutNumber(int x, int y, int32_t value, int digits, int firstDigit, int pitch, bool zeroPad) {
    const bool negative = value < 0;
    // The same unsigned negation as SetNumberWords, so -2147483648 keeps all ten digits, here with
    // a minus sign.
    const uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    PutDigits(x, y, magnitude, negative, 10, digits, firstDigit, pitch, zeroPad);
}

void PutHexNumber(int x, int y, int32_t value, int digits, int firstDigit, int pitch,
                  bool zeroPad) {
    // The raw bits are drawn, so -1 in eight digits draws eight digits of value 15 and no sign.
    PutDigits(x, y, static_cast<uint32_t>(value), false, 16, digits, firstDigit, pitch, zeroPad);
}

void DrawFrameRateMeter(int rate) {
    int width, height;
    GetScreenExtent(&width, &height);
    // Configuration value 18 plus one, clamped to 1..4, divides 60 into a target rate of 60, 30,
    // 20 or 15.
    int divisor = GetConfigVar(18) + 1;
    if (divisor < 1) divisor = 1;
    if (divisor > 4) divisor = 4;
    const int target = 60 / divisor;
    // The rate is in hundredths, so 2950 reads as 29.
    int shown = rate / 100;
    if (shown <= target) {
        SetDrawBrightness(255, 255, 127);
        // At or below target the meter uses brightness 255, 255, 127, and a rate from 1 to target
        // - 1 is raised by one: with target 30, 29 shows as 30 and 0 stays 0. Above target it uses
        // 255, 63, 63.
        if (shown >= 1 && shown <= target - 1) shown += 1;
    } else {
        SetDrawBrightness(255, 63, 63);
    }
    PutNumber(width - 55, height - 14, shown, 3, 528, 11, false);
    PutSprite(width - 24, height - 15, 1);
    // Restores full brightness for whatever draws next.
    SetDrawBrightness(255, 255, 255);
}

void CaptureScreenCopy() {
    int width, height;
    GetScreenExtent(&width, &height);
    SetRenderTarget(-4);
    const int graph = GetSpriteHandle(kScreenCopySprite);
    // The copy happens only if sprite 8191 has an engine image; the render target is switched back
    // either way.
    if (graph >= 0) CopyScreenToGraph(0, 0, width, height, graph, 0);
    SetRenderTarget(-2);
}

bool SaveSnapshot() {
    int date[6] = {};
    GetLocalDateTime(date);
    // Each base leaves room for 1000 numbers. date[1] = 4 and date[2] = 17 give 417000, tried as
    // velmss0417000.bmp up to velmss0417999.bmp.
    const int base = date[1] * 100000 + date[2] * 1000;
    EnsureUserDataFolder();
    char name[64];
    for (int i = 0; i < 1000; ++i) {
        std::snprintf(name, sizeof(name), "userdata\\velmss%07d.bmp", base + i);
        // A name counts as taken if it opens for reading; the first one that does not open is
        // written.
        std::FILE* f = plat::OpenCrtFile(name, "rb");
        if (f) {
            std::fclose(f);
            continue;
        }
        int width, height;
        GetScreenExtent(&width, &height);
        // Only the first free name is tried; a failed write returns false instead of moving on to
        // the next number.
        if (SaveScreenToBmp(0, 0, width, height, name) != -1) return true;
        // Written only inside the game's folder (the name is relative), so a link at userdata
        // or at the name is refused; said with the reason, as a failed save of the player's
        // other files is.
        const std::string why = GetScreenSaveFailure();
        std::fprintf(stderr, "snapshot: %s could not be written%s%s\n", plat::MapPath(name).c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    // Reached when all 1000 names of the base already exist.
    return false;
}

}  // namespace velmora
