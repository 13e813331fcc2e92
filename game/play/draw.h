// Drawing the play field: every object by its draw kind, the area's tile map with its props,
// shades and fog, the players, and the pictures of the stage objects. All of it queues records
// into the draw list; nothing is drawn at once.
#pragma once

#include <cstdint>

namespace velmora {

// Draw kinds of property 20 (1..127): each names the routine that draws the object, and a kind
// without a routine draws nothing. 0 or less is not drawn; 128 and up is a sprite word.
enum DrawKind : int32_t {
    kDrawKindNone = 0,
    kDrawKindRect = 2,  // the sprite record stretched to the corner in properties 21 and 22
    kDrawKindSpriteText = 3,
    kDrawKindFontText = 4,
    kDrawKindNumber = 5,
    kDrawKindPaddedNumber = 6,
    kDrawKindTileMap = 7,
    kDrawKindCharacter0 = 8,  // + character; characters 1 and 2 draw nothing
    kDrawKindCharacter3 = 11,
    kDrawKindPlayerShot = 12,
    kDrawKindStageObject = 32,  // + stage type
};
inline constexpr int32_t kFirstSpriteDrawWord = 128;

// The kind word of the stage editor's master object.
inline constexpr int32_t kEditorMasterKind = 0x20000003;

// Fills the draw-kind rows (1..127) of the object routine table.
void InstallDrawRoutines();

// The walk's drawing hook: draws the current object by its draw kind.
void DrawObject(int32_t drawWord);
// Queues the current object's sprite word; the record, or -1.
int DrawSpriteObject();
// A stage object's color under the sky, flashing and shaking while hit; x may move.
uint32_t GetObjectTint(int32_t* x, int32_t* y);

// The tile map (the map object's draw) and the editor's view of the map.
void DrawTileMap(int slot);
void DrawEditorMap();

// Props by their table entry i (a cell's editor index less 16).
int32_t GetProp(int32_t* dx, int32_t* dy, int32_t* shadow, int i);  // sprite; 0 outside 0..255
int DrawProp(int x, int y, int i);                                  // record; -1 outside
void DrawPropShadow(int x, int y, int i);

// A stage object of type t drawn outside the walk at (x, y) from the camera's origin (the
// editor and its previews). Borrows the no-object slot and leaves it as it found it.
void DrawStageObjectAt(int x, int y, int layer, int variant, int type);

// A leaf person: head by figure bits 0-3, body by bits 4-5, all white with bit 6.
void DrawLeafFigure(int x, int y, int depth, int layer, int frame, int pose, int figure,
                    uint32_t color);

}  // namespace velmora
