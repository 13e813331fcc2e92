// What the game draws over the play field: the HUD, the unlock banner, and the backdrop and
// framed panel behind the tally and the menu screens.
#pragma once

#include <cstdint>

namespace velmora {

// The walk's HUD hook: panels, time, key bits, world clock, chain, tally, result and noise.
void DrawHud();

// Unlock notices: item n (0..31) unlocked once, then shown by the banner for 180 frames.
inline constexpr int kUnlockBannerFrames = 180;
void Unlock(int n);
void DrawUnlockBanner();  // before each flush
int GetUnlockBannerTimer();
int GetUnlockBannerItem();

// The menus' backdrop: mode 1 fills the panel with noise tiles; below t = 30 the panel slides
// in, (30 - t) * 32 pixels larger on each side.
void DrawMenuBackdrop(int mode, int t);
// The panel's frame and its sign, which hangs above the frame's top and comes down `signDrop`
// lines (none drawn when it is negative).
void DrawPanelFrame(int x, int y, int w, int h, int signDrop);
// How far the sign comes down for a frame whose top rests at `top`: 0 where it is whole in its
// place above the frame (screens of 768 lines and more), else just far enough to be whole, over
// the frame's top edge; -1 when it would have to come so low that it covers the panel's first
// row (a screen of 240 lines), and then it is left out.
int PanelSignDrop(int top);
void DrawBackdropPattern(int t, int y0);

}  // namespace velmora
