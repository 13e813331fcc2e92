// The draw target and its clip rectangle: choosing the target (the screens, or a graph) on the 2-D
// layer and on the 3-D device, the draw area inside it, clearing it, and the rectangle helpers
// the draws share.
#pragma once

#include "engine/image/color_format.h"

namespace tessra {

// Draw target and draw area.
int SetDrawTargetAndArea(int target);  // -2 back screen, -4 front screen, or a graph; 0 or -1
int ApplyDrawClipRect(int left, int top, int right, int bottom);
int ClearDrawTargetAndRepaint();
// The draw state's client rectangle for the current target and mask state.
void RecomputeDrawClientRect();

// Rectangle helpers. ClipRectToRect: right := left when right < left and bottom := top when
// bottom < top, then every edge clamped into `bound`; the result may be empty. Returns 0.
int ClipRectToRect(Rect* rect, const Rect* bound);
int NormalizeRect(Rect* rect);  // swaps edges given the wrong way round
int GetRectSize(const Rect* rect, int* width, int* height);

}  // namespace tessra
