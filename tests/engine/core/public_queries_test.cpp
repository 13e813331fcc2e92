// The public layer's queries about what it holds: where the file layer serves a name from, and
// whether a graph plays a movie.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine_core_support.h"
#include "tests/platform/movie_files.h"
#include "tools/packer/packer.h"

using namespace tessra_test;

namespace {

namespace fs = std::filesystem;

class PublicQueriesTest : public EngineFixture {
protected:
    void TearDown() override {
        if (GetEngineWindow() != nullptr) ShutdownEngine();
        // The file layer's settings outlive the engine: the next test finds them as loaded.
        SetUseArchive(1);
        SetArchiveExtension(nullptr);
        SetArchiveKey(nullptr);
        EngineFixture::TearDown();
    }
    void WriteFile(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

// A folder packed into its archive "pack.dat", a loose copy of one of its files beside it (which
// the archive hides while archives are in use), and a loose folder with no archive.
TEST_F(PublicQueriesTest, TheFileLayerSaysWhetherANameIsServedFromAnArchive) {
    WriteFile(dir_ / "src" / "inside.bin", "held in the archive");
    WriteFile(dir_ / "src" / "both.bin", "archived copy");
    std::string error;
    packer::PackOptions options;
    options.useKey = false;
    ASSERT_TRUE(packer::PackDirectory((dir_ / "src").string(), (dir_ / "pack.dat").string(),
                                      options, &error))
        << error;
    WriteFile(dir_ / "pack" / "both.bin", "loose copy");
    WriteFile(dir_ / "loose" / "plain.bin", "a loose file");
    SetArchiveExtension("dat");
    SetArchiveKey(nullptr);

    const struct {
        int useArchive;
        const char* name;
        int expected;
    } cases[] = {
        {1, "pack\\inside.bin", 1},   {1, "pack\\both.bin", 1},      {1, "loose\\plain.bin", 0},
        {1, "pack\\missing.bin", -1}, {1, "loose\\missing.bin", -1}, {1, "pack.dat", 0},
        {0, "pack\\inside.bin", -1},  {0, "pack\\both.bin", 0},      {0, "loose\\plain.bin", 0},
    };
    for (const auto& c : cases) {
        SetUseArchive(c.useArchive);
        EXPECT_EQ(IsEngineFileInArchive(c.name), c.expected) << c.name << " " << c.useArchive;
    }
    // It only looks: a name it opened reads as before.
    SetUseArchive(1);
    EXPECT_EQ(GetEngineFileSize("pack\\inside.bin"), 19);
}

// A 24-bit BMP of 2 x 2 pixels.
std::string TinyBmp() {
    std::vector<uint8_t> b(70, 0);
    const auto le = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    le(2, 70, 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, 2, 4);
    le(22, 2, 4);
    le(26, 1, 2);
    le(28, 24, 2);
    le(34, 16, 4);
    for (size_t i = 54; i < 70; ++i) b[i] = static_cast<uint8_t>(i * 13);
    return std::string(b.begin(), b.end());
}

// Pictures loaded, made and cut, and a movie and a view of it, against handles that name nothing.
TEST_F(PublicQueriesTest, AGraphSaysWhetherItPlaysAMovie) {
    ChangeWindowMode(1);
    ASSERT_EQ(StartEngine(), 0);
    WriteFile(dir_ / "still.bmp", TinyBmp());
    const std::string clip = (dir_ / "clip.mkv").string();
    ASSERT_TRUE(movie_files::WriteMovie(clip, movie_files::MovieSpec{}));

    const int picture = LoadGraphFile("still.bmp");
    const int blank = MakeBlankGraph(16, 16);
    const int movie = LoadGraphFile(clip.c_str());
    ASSERT_GT(picture, 0);
    ASSERT_GT(blank, 0);
    ASSERT_GT(movie, 0);
    const int pictureView = CreateSubGraph(0, 0, 1, 1, picture);
    const int movieView = CreateSubGraph(0, 0, 8, 8, movie);
    const int released = MakeBlankGraph(4, 4);
    ASSERT_EQ(DeleteGraphHandle(released, 0), 0);

    const struct {
        const char* what;
        int graph;
        int expected;
    } cases[] = {
        {"loaded picture", picture, 0},
        {"blank graph", blank, 0},
        {"picture's view", pictureView, 0},
        {"movie", movie, 1},
        {"movie's view", movieView, 1},
        {"released graph", released, -1},
        {"no handle", -1, -1},
        {"zero", 0, -1},
        {"back screen", -2, -1},
        {"made-up handle", 0x12345, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMovieGraph(c.graph), c.expected) << c.what;
}

}  // namespace
