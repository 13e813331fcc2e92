// Pictures of the screen saved through the public layer: a relative name only inside the current
// folder and through no link, an absolute path where it leads, and the reason of a refusal.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine_core_support.h"
#include "platform/win/file.h"

using namespace tessra_test;

namespace {

namespace fs = std::filesystem;

// Every entry under `root` (links not followed) with its size, or -1 for what is no regular file.
std::map<std::string, intmax_t> Entries(const fs::path& root) {
    std::map<std::string, intmax_t> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::file_status st = it->symlink_status();
        found[fs::relative(it->path(), root).string()] =
            fs::is_regular_file(st) ? static_cast<intmax_t>(it->file_size()) : -1;
    }
    return found;
}

class ScreenSaveTest : public EngineFixture {
protected:
    void TearDown() override {
        if (GetEngineWindow() != nullptr) ShutdownEngine();
        EngineFixture::TearDown();
    }
};

// A player's snapshot goes to "userdata\velmss...bmp", a relative name: a link at userdata or at
// the name (another user's, or a folder moved elsewhere), or a folder on the way that is one, is
// refused (-1, and the reason given), and nothing is written where it leads nor beside it; a
// relative name that climbs out of the folder is refused too. The same names without links are
// written, and an absolute path is the caller's own choice, written where it leads.
TEST_F(ScreenSaveTest, ARelativeNameIsWrittenOnlyInsideTheFolderThroughNoLink) {
    ChangeWindowMode(1);
    ASSERT_EQ(StartEngine(), 0);
    const std::string linkRefused =
        "A link stands at the name or on the way to it (refused, or too many to follow)";
    const fs::path elsewhere = dir_.parent_path() / (dir_.filename().string() + "-elsewhere");
    struct Case {
        const char* what;
        std::function<void()> prepare;  // in the folder, userdata as a plain empty folder
        std::string name;
        const char* written;  // the file made, under the folder; null when refused
        std::string failure;
    };
    const Case cases[] = {
        {"userdata a link",
         [&] {
             fs::remove("userdata");
             fs::create_directory_symlink(elsewhere, "userdata");
         },
         "userdata\\velmss0615000.bmp", nullptr, linkRefused},
        {"a link at the name",
         [&] { fs::create_symlink(elsewhere / "kept.bmp", "userdata/velmss0615000.bmp"); },
         "userdata\\velmss0615000.bmp", nullptr, linkRefused},
        {"a folder on the way a link",
         [&] {
             fs::create_directory("userdata/shots");
             fs::create_directory_symlink(elsewhere, "userdata/shots/day");
         },
         "userdata\\shots\\day\\velmss0615000.bmp", nullptr, linkRefused},
        {"out of the folder", [] {}, "..\\" + elsewhere.filename().string() + "\\out.bmp", nullptr,
         "Invalid argument"},
        {"userdata", [] {}, "userdata\\velmss0615000.bmp", "userdata/velmss0615000.bmp", ""},
        {"an absolute path through a link",
         [&] { fs::create_directory_symlink(elsewhere, "chosen"); },
         (dir_ / "chosen" / "picked.bmp").string(), "chosen/picked.bmp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(elsewhere);
        fs::create_directory(elsewhere);
        std::ofstream(elsewhere / "kept.bmp") << "the player's own";
        for (const char* name : {"userdata", "chosen"}) fs::remove_all(name);
        fs::create_directory("userdata");
        plat::ClearPathCache();
        c.prepare();
        const std::map<std::string, intmax_t> before = Entries(elsewhere);
        const std::map<std::string, intmax_t> here = Entries("userdata");

        const int result = SaveScreenToBmp(0, 0, 16, 8, c.name.c_str());
        EXPECT_EQ(GetScreenSaveFailure(), c.failure);
        if (c.written == nullptr) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(Entries(elsewhere), before);
            EXPECT_EQ(Entries("userdata"), here);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fs::file_size(fs::path(c.written)), 54u + 16 * 3 * 8);
    }
    // A save that is not refused clears the reason of the last.
    EXPECT_EQ(SaveScreenToBmp(0, 0, 16, 8, "userdata\\again.bmp"), 0);
    EXPECT_STREQ(GetScreenSaveFailure(), "");
    fs::remove_all(elsewhere);
}

}  // namespace
