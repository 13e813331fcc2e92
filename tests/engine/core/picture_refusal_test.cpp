// Pictures refused through the public layer of an engine started headless: files of 64 kB or
// less that state pictures costing far more than their size are refused from their headers,
// said in the log and by GetGraphLoadFailure, and never opened as movies.
#include <string>
#include <vector>

#include "engine/base/sjis.h"
#include "engine/core/engine_core_support.h"
#include "engine/graphics/movie.h"
#include "engine/image/image_files.h"
#include "platform/win/codepage.h"
#include "tests/platform/movie_files.h"
#include "tests/resident_memory.h"

namespace {

using namespace tessra::sjis_literals;

// Each costly picture is refused with no more than 8 MB resident on the way (the pixels they
// state are 65 to 470 MB with their copy), the log line names the file and, where the refusal
// is for its cost or its scans, why; the next picture loads as before, with no reason left.
class PictureRefusalTest : public tessra_test::EngineFixture {};

TEST_F(PictureRefusalTest, SmallFilesStatingCostlyPicturesAreRefusedAndSaidSo) {
    ASSERT_EQ(::StartEngine(), 0);
    const auto write = [this](const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(movie_files::WriteAll(path, bytes));
        return path;
    };
    const std::string plain = write("plain.png", tessra::testimg::WriteFlatPng(1920, 1080, 6));
    for (const tessra::testimg::CostlyPicture& file : tessra::testimg::CostlyPictureFiles()) {
        SCOPED_TRACE(file.name);
        const std::string path = write(file.name, file.bytes);
        const size_t from = ReadLog().size();
        const int64_t before = tessra_test::StatusKb("VmRSS:");
        ASSERT_TRUE(tessra_test::ResetResidentPeak());
        EXPECT_EQ(::LoadGraphFile(path.c_str()), -1);
        const int64_t peakKb = tessra_test::StatusKb("VmHWM:") - before;
        if (tessra_test::kResidentMemoryIsTheProgramsOwn) {
            EXPECT_LT(peakKb, 8 * 1024);
        }
        const std::string why = ::GetGraphLoadFailure();
        EXPECT_EQ(why.empty(), !file.saidWhy) << why;
        const std::string line = "右記のグラフィックファイルのロードに失敗しました："_sjis + path +
                                 (why.empty() ? std::string() : "："_sjis + why);
        EXPECT_NE(ReadLog().find(line, from), std::string::npos)
            << plat::SjisToUtf8(ReadLog().substr(from));
        const int graph = ::LoadGraphFile(plain.c_str());
        EXPECT_GT(graph, 0);
        EXPECT_STREQ(::GetGraphLoadFailure(), "");
        ::DeleteGraphHandle(graph, 0);
    }
    EXPECT_EQ(tessra::GetMovieTable().liveCount, 0);
    EXPECT_EQ(::ShutdownEngine(), 0);
}

}  // namespace
