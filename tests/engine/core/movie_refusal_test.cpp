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

// Files under 1 kB stating a frame of millions of pixels, which the movie libraries would read
// (a TIFF, a GIF, YUV4MPEG streams cut short or with no frame data, PGM and PPM pictures), loaded
// through the public layer of an engine started full screen, where graphs are textures of at most
// 64 pieces: each is refused before its frame is decoded, with the movie's line saying why, no
// more than 64 MB resident on the way; a whole small movie beside them still plays.
class MovieRefusalTest : public tessra_test::EngineFixture {};

TEST_F(MovieRefusalTest, TinyFilesStatingVastFramesAreRefusedUndecoded) {
    ASSERT_EQ(::StartEngine(), 0);
    ASSERT_NE(tessra::GetDirect3DDevice(), nullptr);
    const std::string whole = "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\nFRAME\n";
    std::vector<uint8_t> small(whole.begin(), whole.end());
    small.resize(small.size() + 16 * 16 * 3 / 2, 0x80);
    const auto write = [this](const char* name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(movie_files::WriteAll(path, bytes));
        return path;
    };
    // The movie libraries are loaded by the first movie; that is not what is measured.
    const int first = ::LoadGraphFile(write("small.y4m", small).c_str());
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
            EXPECT_LT(peakKb, 64 * 1024);
        }
        const std::string log = ReadLog();
        const std::string line = std::string(file.refusal) == "large"
                                     ? "ムービーのフレームが大きすぎます："_sjis
                                     : "動画ファイルではない可能性があります！"_sjis;
        const size_t loaded =
            log.rfind("右記のグラフィックファイルのロードに失敗しました："_sjis + path);
        ASSERT_NE(loaded, std::string::npos) << plat::SjisToUtf8(log);
        // The line of this file: after the one before it failed.
        const size_t previous =
            log.rfind("右記のグラフィックファイルのロードに失敗しました："_sjis, loaded - 1);
        const size_t said = log.find(line, previous == std::string::npos ? 0 : previous);
        EXPECT_LT(said, loaded) << plat::SjisToUtf8(
            log.substr(previous == std::string::npos ? 0 : previous));
    }
    EXPECT_EQ(tessra::GetMovieTable().liveCount, 1);
    EXPECT_EQ(::ShutdownEngine(), 0);
}

// With the alpha in the right half of each frame the graph is half as wide: a frame of
// 12,288 x 5,200 needs 72 texture pieces as a graph, and 36 at half the width. Stated by a
// YUV4MPEG header with no frame data, it is refused as too large without the setting, and with
// it goes on to its first frame, of which there is none.
TEST_F(MovieRefusalTest, TheAlphaInTheFrameHalvesTheGraphAsked) {
    ASSERT_EQ(::StartEngine(), 0);
    const std::string header = "YUV4MPEG2 W12288 H5200 F25:1 Ip A1:1 C420jpeg\n";
    const std::string path = (dir_ / "wide.y4m").string();
    ASSERT_TRUE(movie_files::WriteAll(path, std::vector<uint8_t>(header.begin(), header.end())));
    for (int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        tessra::MovieAlphaInFrameSetting() = setting;
        const size_t from = ReadLog().size();
        EXPECT_EQ(::LoadGraphFile(path.c_str()), -1);
        const std::string log = ReadLog().substr(from);
        const bool large =
            log.find("ムービーのフレームが大きすぎます：12288 x 5200"_sjis) != std::string::npos;
        const bool none =
            log.find("動画ファイルではない可能性があります！"_sjis) != std::string::npos;
        EXPECT_EQ(large, setting == 0) << plat::SjisToUtf8(log);
        EXPECT_EQ(none, setting == 1) << plat::SjisToUtf8(log);
    }
    tessra::MovieAlphaInFrameSetting() = 0;
    EXPECT_EQ(::ShutdownEngine(), 0);
}

}  // namespace
