// file_cost FILE: starts the engine headless with its defaults, as the game does, and loads the
// file with LoadGraphFile. A movie then plays to its end (at most kMostFrames), each frame update
// forced, drawn and presented: a cost may lie in any frame, not only the first few.
// An Ogg file is loaded too with LoadSoundFile, whole and then streamed, and played a little.
// Prints one line, "file_cost: loaded ..." or "file_cost: refused ...", with a movie's time to
// its first frame presented (from the call to LoadGraphFile, the file check included), and exits
// 0 either way;
// 1 only when the engine does not start. Its cost (peak memory, CPU) is measured from outside
// (scripts/file-cost).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/graph/graph_table.h"
#include "engine/graphics/movie.h"
#include "engine/tessra.h"

namespace {

// Far more frames than any corpus movie holds: a movie still playing here is said so.
constexpr int kMostFrames = 100000;

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The sound whole (keep mode 0) or streamed from the file as it plays (3), played for a few
// pumps; "loaded" or "refused".
const char* PlaySound(const char* file, int keepMode) {
    SetSoundDataKeepMode(keepMode);
    const int sound = LoadSoundFile(file, 1, -1);
    if (sound < 0) return "refused";
    PlaySoundHandle(sound, 1, 1);
    for (int i = 0; i < 10; ++i) ProcessMessage();
    StopSoundHandle(sound);
    return "loaded";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: file_cost FILE\n");
        return 2;
    }
    const char* file = argv[1];
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ChangeWindowMode(1);
    if (StartEngine() != 0) {
        std::fprintf(stderr, "file_cost: the engine did not start: %s\n", GetEngineStartFailure());
        return 1;
    }
    std::string result;
    const auto start = std::chrono::steady_clock::now();
    const int graph = LoadGraphFile(file);
    if (graph < 0) {
        result = "graph refused";
    } else if (IsMovieGraph(graph) == 1) {
        tessra::PlayGraphMovie(graph);
        int frames = 0;
        bool ended = false;
        for (; frames < kMostFrames; ++frames) {
            tessra::UpdateMovieFrame(graph, 1);
            // A forced update that meets the end of the stream stops the movie.
            const tessra::MovieRecord* movie =
                tessra::GetMovieRecord(tessra::GetGraphRecord(graph)->movie);
            if (movie == nullptr || movie->playing == 0) {
                ended = true;
                break;
            }
            const int i = frames;
            SetRenderTarget(-2);
            EraseDrawTarget();
            PutGraph(0, 0, graph, 0);
            PresentFrame();
            if (i == 0) {
                const std::chrono::duration<double, std::milli> first =
                    std::chrono::steady_clock::now() - start;
                char text[64];
                std::snprintf(text, sizeof text, ", first frame in %.1f ms", first.count());
                result += text;
            }
            if (ProcessMessage() != 0) break;
        }
        result = "movie loaded, " + std::to_string(frames) + " frames " +
                 (ended ? "to its end" : "and not ended") + result;
    } else {
        result = "picture loaded";
    }
    if (graph >= 0) DeleteGraphHandle(graph, 0);
    const std::string name = file;
    if (EndsWith(name, ".ogg") || EndsWith(name, ".oga") || EndsWith(name, ".opus")) {
        result += std::string(", sound ") + PlaySound(file, 0);
        result += std::string(", streamed ") + PlaySound(file, 3);
    }
    ShutdownEngine();
    // "refused" alone when nothing of it loaded.
    const bool any = result.find("loaded") != std::string::npos;
    std::printf("file_cost: %s %s: %s\n", any ? "loaded" : "refused", file, result.c_str());
    return 0;
}
