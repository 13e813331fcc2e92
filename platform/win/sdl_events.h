// SDL events for the other platform stand-ins. The main thread's message pumping (PeekMessageA)
// takes every SDL event; after turning window, key, text and mouse events into window messages
// it hands each event to the listeners here (game controllers, text editing, mouse wheel...).
#pragma once

#include <string>

union SDL_Event;

namespace plat {

using SdlEventListener = void (*)(const SDL_Event& event, void* context);
// Listeners run on the main thread, in the order added. At most 32.
bool AddSdlEventListener(SdlEventListener listener, void* context);

// Starts SDL video (and events) on the calling thread, which becomes the main thread that
// pumps SDL events; false when no video driver starts (windows then exist in the layer only).
// SDL's offscreen driver, which SDL falls back to when no display opens, counts only when it
// was asked for (SDL_VIDEODRIVER=offscreen). Window creation and the desktop queries start it on
// their own.
bool StartVideo();
// Why video did not start, in SDL's own words ("SDL: x11 not available; ..."), with the X
// display looked for; empty while it runs or before it was tried.
std::string VideoStartError();

}  // namespace plat
