// The image_info command on picture files made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/command_run.h"

namespace fs = std::filesystem;

namespace {

using tools_test::CommandResult;

// Standard error goes to /dev/null, so checks see only standard output and the exit status. The
// last test builds its own command so it can read standard error.
CommandResult RunInfo(const std::string& args) {
    return tools_test::RunCommand(std::string(IMAGE_INFO_EXE) + " " + args + " 2>/dev/null");
}

// Each test works in its own folder under gtest's temporary directory, and that folder is removed
// again when the test ends.
class ImageInfo : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps runs from other checkouts, which share the temporary directory,
        // apart.
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("image_info_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                std::to_string(::getpid()));
        // A folder left over from an earlier run with the same test name and process id is cleared
        // before it is made, so every test starts from an empty folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = dir_ / name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path goes to the command.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    fs::path dir_;
};

// A raw "BGRA" picture of 3 x 2 with 8-bit channels.
std::vector<uint8_t> Bgra() {
    // After the four-letter tag come the four 8-bit channel widths, then 3,0,0,0 and 2,0,0,0, the
    // width and height in little-endian order. These match the expected width 3 and height 2.
    std::vector<uint8_t> f = {'B', 'G', 'R', 'A', 8, 8, 8, 8, 3, 0, 0, 0, 2, 0, 0, 0};
    // 24 pixel bytes follow: 3 x 2 pixels at 4 bytes each. That gives the pitch of 3 * 4 = 12 the
    // test looks for.
    f.resize(f.size() + 3 * 2 * 4, 0x40);
    return f;
}

// An uncompressed 16-bit true-color TGA of 5 x 1.
std::vector<uint8_t> Tga16() {
    std::vector<uint8_t> f(18, 0);
    // These are fields of the TGA header. Byte 2 is the image type (2, uncompressed true color),
    // bytes 12 and 14 are the low bytes of width and height, and byte 16 is the bits a pixel.
    f[2] = 2;
    f[12] = 5;
    f[14] = 1;
    f[16] = 16;
    // Only bit 5 of the descriptor is set (top-left origin) and no attribute bits are counted, so
    // the test expects the top bit of each 16-bit pixel to be reported as unused rather than
    // alpha.
    f[17] = 0x20;
    // 10 pixel bytes: 5 x 1 pixels at 2 bytes each, which is the pitch of 10 the test expects.
    f.resize(18 + 10, 0x11);
    return f;
}

TEST_F(ImageInfo, PrintsSizeFormatMasksAndPitch) {
    const std::string bgra = Write("a.bgra", Bgra());
    const std::string tga = Write("b.tga", Tga16());
    // Both files go in one run, each quoted for the shell, and their reports are looked for in one
    // output.
    const CommandResult r = RunInfo("'" + bgra + "' '" + tga + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("width    3\n  height   2\n  format   32 bits, 4 bytes a pixel\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("red 00FF0000 green 0000FF00 blue 000000FF alpha FF000000 unused "
                         "00000000\n  pitch    12"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("width    5\n  height   1\n  format   16 bits, 2 bytes a pixel\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("red 00007C00 green 000003E0 blue 0000001F alpha 00000000 unused "
                         "00008000\n  pitch    10"),
              std::string::npos)
        << r.out;
}

TEST_F(ImageInfo, FailuresSetTheExitStatus) {
    const std::string junk = Write("junk.png", {1, 2, 3, 4, 5});
    const std::string good = Write("good.bgra", Bgra());
    // One unreadable file makes the status 1 even though a later file on the same line reads well.
    EXPECT_EQ(RunInfo("'" + junk + "' '" + good + "'").status, 1);
    EXPECT_EQ(RunInfo("'" + (dir_ / "missing.png").string() + "'").status, 1);
    // Naming no file at all gives status 2, kept apart from the 1 that a failed file gives.
    EXPECT_EQ(RunInfo("").status, 2);
}

// A picture of a kind the engine does not read is said as its kind, on standard error.
TEST_F(ImageInfo, APictureOfAKindTheEngineDoesNotReadIsSaidAsItsKind) {
    std::vector<uint8_t> grey = Tga16();
    // TGA image type 3 is uncompressed greyscale, here at 8 bits a pixel: a picture the tool must
    // name rather than decode.
    grey[2] = 3;
    grey[16] = 8;
    const std::string tga = Write("grey.tga", grey);
    // 2>&1 keeps standard error, where the kind is said; RunInfo would throw it away.
    const CommandResult r =
        tools_test::RunCommand(std::string(IMAGE_INFO_EXE) + " '" + tga + "' 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(tga + ": not a picture the engine decodes: it is a grey TGA, a kind of "
                               "picture the engine does not read (it reads "),
              std::string::npos)
        << r.out;
}

}  // namespace
