// What a movie may be: every movie the tests make, of every listed kind, begins as one of the
// listed containers does; pictures and other files that are no movie do not.
#include "platform/dshow/movie_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/movie_files.h"

namespace {

bool HeadCanBeMovie(const std::vector<uint8_t>& file) {
    return plat::CanBeMovieContainer(file.data(), std::min(file.size(), plat::kMovieHeadBytes));
}

TEST(MovieKindsTest, EveryMovieTheTestsMakeBeginsAsAListedContainer) {
    for (const movie_files::MovieKind& kind : movie_files::ListedMovieKinds()) {
        SCOPED_TRACE(kind.name);
        const std::vector<uint8_t> movie =
            movie_files::MovieBytes(movie_files::KindSpec(kind, 160, 120, 2));
        ASSERT_FALSE(movie.empty());
        EXPECT_TRUE(HeadCanBeMovie(movie));
        EXPECT_TRUE(HeadCanBeMovie(movie_files::SmallestMovie(kind)));
    }
    movie_files::MovieSpec motionJpeg;
    motionJpeg.codec = movie_files::VideoCodec::kMjpeg;
    motionJpeg.container = "avi";
    EXPECT_TRUE(HeadCanBeMovie(movie_files::MovieBytes(motionJpeg)));
    EXPECT_TRUE(HeadCanBeMovie(movie_files::MovieBytes(movie_files::MovieSpec{})));
    // The tiny files that the libraries read as movies of a listed container.
    for (const movie_files::TinyVastFile& file : movie_files::TinyVastFiles()) {
        const std::string family = std::string(file.name).substr(0, 4);
        if (family == "mov-" || family == "dec-") {
            EXPECT_TRUE(HeadCanBeMovie(file.bytes)) << file.name;
        }
    }
}

TEST(MovieKindsTest, PicturesAndOtherFilesAreNoMovie) {
    // The tiny files that are still pictures or another format that is no movie, but for MPEG
    // video's elementary streams: they begin as a program stream's video may, and the movie
    // libraries tell them apart.
    size_t pictures = 0;
    for (const movie_files::TinyVastFile& file : movie_files::TinyVastFiles()) {
        const std::string name = file.name;
        if (name.rfind("pic-", 0) != 0 || name.rfind("pic-mpegvideo-", 0) == 0) continue;
        ++pictures;
        EXPECT_FALSE(HeadCanBeMovie(file.bytes)) << file.name;
    }
    EXPECT_GT(pictures, 10u);
    // 'G' where the first two packets would begin, not the third: no stream.
    std::vector<uint8_t> gifOfSyncBytes = {'G', 'I', 'F', '8', '9', 'a'};
    gifOfSyncBytes.resize(600, 0);
    gifOfSyncBytes[188] = 0x47;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } others[] = {
        {"nothing", {}},
        {"zeros", std::vector<uint8_t>(1000, 0)},
        {"a sound", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}},
        {"a GIF with sync bytes", gifOfSyncBytes},
        {"a box type cut short", {0, 0, 0, 8, 'f', 't', 'y'}},
        {"text", std::vector<uint8_t>(300, 'a')},
    };
    for (const auto& o : others) EXPECT_FALSE(HeadCanBeMovie(o.bytes)) << o.what;
    EXPECT_FALSE(plat::CanBeMovieContainer(nullptr, 0));
}

}  // namespace
