// Private to platform/ddraw: how the presenter chooses the way pictures reach the window. What
// OpenGL draws on here is asked of a helper program (tessra_gl_probe) in a process of its own:
// loading the GL driver only to learn its name would keep its libraries and threads in this
// process, even where OpenGL runs on the CPU and the presenter never uses it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace plat::detail {

// Through SDL's renderer (a streaming texture that the graphics card scales) or through the
// window's own surface (scaled here, and only the rows that changed sent to the display).
enum class PresentWay { kUnchosen, kRenderer, kSurface };

// The way TESSRA_PRESENT's value chooses by hand ("renderer" or "surface"); kUnchosen for any
// other value or none, when the probe decides.
PresentWay ForcedPresentWay(const char* value);

// What the probe said. The helper prints one line: "renderer <GL_RENDERER>" when it could make
// an OpenGL context, "none" when OpenGL cannot be had here.
struct GlProbeAnswer {
    enum Kind { kRenderer, kNoOpenGl, kFailed } kind = kFailed;
    std::string renderer;  // kRenderer: the renderer's name
    std::string failure;   // kFailed: what went wrong, for the log
};

// A probe: the helper's process and the read end of its standard output while it runs, its
// answer once it has one (at once when it could not be started).
struct GlProbe {
    pid_t pid = -1;
    int output = -1;
    std::chrono::steady_clock::time_point started{};
    std::string text;  // what the helper has written so far
    std::optional<GlProbeAnswer> answer;
};

// The helper in `folder`, the running program's own (ProgramDirectory(), by /proc/self/exe) for
// the presenter, and nowhere else, when it may be run there: a regular file and no link, of this
// user's or root's, in a folder no one else may write in (HelperIn's judgement). Otherwise empty,
// with why in *whyNot, in words for the log ("the OpenGL probe /x/tessra_gl_probe is a link").
std::string GlProbeProgram(const std::string& folder, std::string* whyNot);

// Starts the program of argv[0] with the arguments after it, its standard output to a pipe; an
// empty argv[0] is no program, and fails at once.
GlProbe StartGlProbe(const std::vector<std::string>& argv);
// Starts the helper GlProbeProgram finds in `folder`. One that may not be run fails at once, as
// one that cannot start does, its answer saying why.
GlProbe StartGlProbeIn(const std::string& folder);

// The probe's answer if it has one, without waiting: empty while the helper may still answer,
// before `limit` after its start; a failure past it. Once answered, the helper is ended if it
// has not ended by itself, and reaped either way.
std::optional<GlProbeAnswer> PollGlProbe(GlProbe& probe, std::chrono::milliseconds limit);
// The same, waiting for the answer up to the limit.
GlProbeAnswer FinishGlProbe(GlProbe& probe, std::chrono::milliseconds limit);

// The renderer where OpenGL draws on a graphics card. Mesa's software rasterisers (llvmpipe,
// softpipe: an X server without a card, Xvfb) would scale and send the picture on the CPU at
// several times the cost of the window surface's own copy; without OpenGL, or without an
// answer, the window surface works everywhere.
PresentWay PresentWayOf(const GlProbeAnswer& answer);

}  // namespace plat::detail
