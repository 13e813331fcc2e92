// The movie_play command on files that are no movie: it says what the file is and ends with an
// error status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct MoviePlayResult {
    int status;        // the exit status: a crash shows as 128 and its signal, from the shell
    std::string said;  // standard error
};

MoviePlayResult RunMoviePlay(const std::string& file) {
    const std::string cmd =
        std::string(MOVIE_PLAY_EXE) + " --headless --frames 3 '" + file + "' 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    MoviePlayResult r{-1, {}};
    if (p == nullptr) return r;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) r.said += buf;
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// A picture loads into a graph that has no movie: said, not played (it crashed here).
TEST(MoviePlay, APictureIsSaidToBeNoMovie) {
    const std::string picture = std::string(GAME_RUN_DIR) + "/dat/velm2/velm201.png";
    const MoviePlayResult r = RunMoviePlay(picture);
    EXPECT_EQ(r.status, 1) << r.said;
    EXPECT_NE(r.said.find("movie_play: " + picture + " is a picture, not a movie\n"),
              std::string::npos)
        << r.said;
}

TEST(MoviePlay, AMissingFileDoesNotOpen) {
    const std::string missing = std::string(GAME_RUN_DIR) + "/dat/no-such-movie.avi";
    const MoviePlayResult r = RunMoviePlay(missing);
    EXPECT_EQ(r.status, 1) << r.said;
    EXPECT_NE(r.said.find("movie_play: " + missing + " does not open as a movie"),
              std::string::npos)
        << r.said;
}

}  // namespace
