// tessra_gl_probe: tells the program that starts it what OpenGL here draws with, so that the
// presenter can choose its way (platform/ddraw/present_way.h) without loading the GL driver
// into the program itself. Prints one line on standard output: "renderer <GL_RENDERER>" when a
// context could be made, "none" when OpenGL cannot be had here; exits 2 without a line when
// video cannot start at all.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>

int main() {
    // The screen saver is not this helper's to hold off, even for a moment.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tessra_gl_probe: %s\n", SDL_GetError());
        return 2;
    }
    const char* name = nullptr;
    // The same window and context the presenter's renderer would ask for.
    if (SDL_Window* window =
            SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)) {
        if (SDL_GL_CreateContext(window) != nullptr) {
            using GetString = const unsigned char* (*)(unsigned);
            const auto getString =
                reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            constexpr unsigned kGlRenderer = 0x1F01;
            if (getString != nullptr) name = reinterpret_cast<const char*>(getString(kGlRenderer));
        }
    }
    if (name != nullptr)
        std::printf("renderer %s\n", name);
    else
        std::printf("none\n");
    std::fflush(stdout);
    // The display frees the window and context of a client that leaves; the answer is all
    // that was wanted, and the program that waits for it may end this process once it has it.
    _exit(0);
}
