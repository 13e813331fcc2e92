// Placing an SDL window by hand on an X server with no window manager. The X headers are
// included only here and in x11_message_box.cpp.
#include "platform/win/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace plat::detail {

// The atom is looked up only if it already exists, so on a server where no manager ever set up the
// check the answer is false at once. Otherwise one window id is read from the root's property, and
// a manager counts as running only when exactly one value of type window came back; the returned
// data is freed whether or not it matched.
bool WindowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                       XA_WINDOW, &type, &format, &count, &after, &data);
    const bool runs = got == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) XFree(data);
    return runs;
}

// Empty rectangles, missing windows and non-X11 SDL windows are left alone, and the manager check
// comes last, so a running manager keeps full control of placement. The move and the raise are
// flushed at once rather than waiting for the next event read.
void PlaceWithoutWindowManager(SDL_Window* sdl, const SDL_Rect& rect, bool raise) {
    if (sdl == nullptr || rect.w <= 0 || rect.h <= 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (display == nullptr || WindowManagerRuns(display)) return;
    const ::Window window = info.info.x11.window;
    XMoveResizeWindow(display, window, rect.x, rect.y, static_cast<unsigned>(rect.w),
                      static_cast<unsigned>(rect.h));
    if (raise) XRaiseWindow(display, window);
    XFlush(display);
}

}  // namespace plat::detail
