// The movie_play command on files that are no movie: it says what the file is and ends with an
// error status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/tools/command_run.h"

namespace {

// The command's standard error, with its exit status, run in a folder of its own.
tools_test::CommandResult RunMoviePlay(const std::string& file) {
    return tools_test::RunInOwnFolder(
        "movie_play",
        std::string(MOVIE_PLAY_EXE) + " --headless --frames 3 '" + file + "' 2>&1 >/dev/null");
}

// A picture loads into a graph that has no movie: said, not played (it crashed here).
TEST(MoviePlay, APictureIsSaidToBeNoMovie) {
    const std::string picture = std::string(GAME_RUN_DIR) + "/dat/velm2/velm201.png";
    const tools_test::CommandResult r = RunMoviePlay(picture);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("movie_play: " + picture + " is a picture, not a movie\n"),
              std::string::npos)
        << r.out;
}

TEST(MoviePlay, AMissingFileDoesNotOpen) {
    const std::string missing = std::string(GAME_RUN_DIR) + "/dat/no-such-movie.avi";
    const tools_test::CommandResult r = RunMoviePlay(missing);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("movie_play: " + missing + " does not open as a movie"), std::string::npos)
        << r.out;
}

}  // namespace
