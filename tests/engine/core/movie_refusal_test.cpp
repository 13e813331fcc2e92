// Movies refused through the public layer of an engine started headless: files under 1 kB that
// state frames larger than a graph can be made of are refused before any frame is decoded.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/sjis.h"
#include "engine/core/engine_core_support.h"
#include "engine/d3d/d3d.h"
#include "engine/graphics/movie.h"
#include "platform/win/codepage.h"
#include "tests/platform/movie_files.h"
#include "tests/resident_memory.h"

namespace {

using namespace tessra::sjis_literals;

// Files under 1 kB stating a frame of millions of pixels, loaded through the public layer of an
// engine started full screen, where graphs are textures of at most 64 pieces: still pictures of
// every kind the movie libraries read, other codecs in movie containers, movies stating more
// frame than their bytes could fill. Each is refused before its frame is decoded, and before
// any decoder allocates by the size it states: no more than 8 MB resident on the way (a frame
// of 16,384 x 4,096 is 100 MB even in its decoder's own form, and a decoder's tables for it tens
// of MB); a whole small movie beside them still plays.
class MovieRefusalTest : public tessra_test::EngineFixture {};

TEST_F(MovieRefusalTest, TinyFilesStatingVastFramesAreRefusedUndecoded) {
    ASSERT_EQ(::StartEngine(), 0);
    ASSERT_NE(tessra::GetDirect3DDevice(), nullptr);
    const auto write = [this](const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(movie_files::WriteAll(path, bytes));
        return path;
    };
    // The movie libraries are loaded by the first movie; that is not what is measured.
    movie_files::MovieSpec small;
    small.width = small.height = 16;
    const std::string smallPath = (dir_ / "small.mkv").string();
    ASSERT_TRUE(movie_files::WriteMovie(smallPath, small));
    const int first = ::LoadGraphFile(smallPath.c_str());
    ASSERT_GT(first, 0);
    int w = 0, h = 0;
    ::GetGraphExtent(first, &w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    for (const movie_files::TinyVastFile& file : movie_files::TinyVastFiles()) {
        SCOPED_TRACE(file.name);
        ASSERT_LT(file.bytes.size(), 1024u);
        const std::string path = write(file.name, file.bytes);
        const int64_t before = tessra_test::StatusKb("VmRSS:");
        ASSERT_TRUE(tessra_test::ResetResidentPeak());
        EXPECT_EQ(::LoadGraphFile(path.c_str()), -1);
        const int64_t peakKb = tessra_test::StatusKb("VmHWM:") - before;
        if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
            EXPECT_LT(peakKb, 8 * 1024);
        }
        EXPECT_NE(ReadLog().rfind("右記のグラフィックファイルのロードに失敗しました："_sjis + path),
                  std::string::npos);
    }
    EXPECT_EQ(tessra::GetMovieTable().liveCount, 1);
    EXPECT_EQ(::ShutdownEngine(), 0);
}

// With the alpha in the right half of each frame the graph is half as wide: a frame of
// 12,288 x 5,200 needs 72 texture pieces as a graph, and 36 at half the width. Stated by a
// Motion-JPEG AVI large enough to fill it, it is refused as too large without the setting; with
// it the file goes on to its first frame, which is smaller than stated, and plays.
TEST_F(MovieRefusalTest, TheAlphaInTheFrameHalvesTheGraphAsked) {
    ASSERT_EQ(::StartEngine(), 0);
    movie_files::MovieSpec spec;
    spec.codec = movie_files::VideoCodec::kMjpeg;
    spec.container = "avi";
    spec.frames = 40;
    const std::string made = (dir_ / "made.avi").string();
    ASSERT_TRUE(movie_files::WriteMovie(made, spec));
    const std::vector<uint8_t> bytes = movie_files::ReadAll(made);
    ASSERT_GE(bytes.size(), (12288 / 64) * (5200 / 64 + 1));  // a byte a 64 x 64 block
    const std::string path = (dir_ / "wide.avi").string();
    const std::vector<uint8_t> wide = movie_files::WithStatedAviFrameSize(bytes, 12288, 5200);
    ASSERT_FALSE(wide.empty()) << "no stream format";
    ASSERT_TRUE(movie_files::WriteAll(path, wide));
    for (int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        tessra::MovieAlphaInFrameSetting() = setting;
        const size_t from = ReadLog().size();
        const int graph = ::LoadGraphFile(path.c_str());
        const std::string log = ReadLog().substr(from);
        const bool large =
            log.find("ムービーのフレームが大きすぎます：12288 x 5200"_sjis) != std::string::npos;
        EXPECT_EQ(large, setting == 0) << plat::SjisToUtf8(log);
        EXPECT_EQ(graph > 0, setting == 1) << plat::SjisToUtf8(log);
        if (graph > 0) {
            int w = 0, h = 0;
            ::GetGraphExtent(graph, &w, &h);
            EXPECT_EQ(w, 32);  // half the frame's 64
            ::DeleteGraphHandle(graph, 0);
        }
    }
    tessra::MovieAlphaInFrameSetting() = 0;
    EXPECT_EQ(::ShutdownEngine(), 0);
}

}  // namespace
