// Start-up, scene set-up, the play loop and frame pacing, run whole through the harness.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/archive.h"
#include "engine/base/core_services.h"
#include "engine/base/memory.h"
#include "engine/base/strings.h"
#include "engine/core/engine_system.h"
#include "engine/core/window.h"
#include "engine/image/image_decode.h"
#include "engine/tessra.h"
#include "game/core/archive_key.h"
#include "game/core/config.h"
#include "game/core/game_vars.h"
#include "game/core/input.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/screen_state.h"
#include "game/frontend/windows.h"
#include "game/spine/main_loop.h"
#include "game/spine/startup.h"
#include "platform/testing.h"
#include "platform/win/internal.h"
#include "platform/win/message_box.h"
#include "tests/engine/image/image_files.h"
#include "tests/folder_entries.h"
#include "tests/game/harness/game_harness.h"
#include "tests/other_copy.h"
#include "tests/special_files.h"
#include "tests/user_controls.h"
#include "tests/wait_until.h"
#include "tools/packer/packer.h"

extern char** environ;

namespace velmora {
namespace {

namespace fs = std::filesystem;
using velmora_test::Frame;
using velmora_test::GameHarness;
using velmora_test::HarnessSettings;

// The first line of what went to standard error (a box shown without a display follows it).
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n') + 1);
}

std::string LastBoxText() {
    const auto boxes = plat::testing::ShownMessageBoxes();
    return boxes.empty() ? std::string() : boxes.back().text;
}

// Replaces the run folder's dat link with a folder of links, one file changed by `change`.
void ChangeDataFile(const GameHarness& h, const std::string& name,
                    const std::function<void(const fs::path&)>& change) {
    const fs::path dat = h.Dir() / "dat";
    const fs::path source = fs::read_symlink(dat);
    fs::remove(dat);
    fs::create_directory(dat);
    for (const auto& entry : fs::directory_iterator(source))
        fs::create_symlink(entry.path(), dat / entry.path().filename());
    fs::remove(dat / name);
    if (change) change(source / name);
}

// A file of the original's size that holds random bytes (the same on every run).
void WriteNoiseLike(const fs::path& original, const fs::path& to) {
    std::vector<char> noise(fs::file_size(original));
    uint32_t x = 0x9e3779b9u;
    for (char& c : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    std::ofstream(to, std::ios::binary)
        .write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

// Standard error names the file and what is wrong with it, beside the box.
TEST(Spine, DataFileMissingOrOfAnotherSizeEndsStartUpWithBox57) {
    for (int variant = 0; variant < 2; ++variant) {
        GameHarness h;
        ChangeDataFile(h, "velm1.dat", [&](const fs::path& original) {
            if (variant == 0) return;  // missing
            fs::copy_file(original, h.Dir() / "dat" / "velm1.dat");
            std::ofstream(h.Dir() / "dat" / "velm1.dat", std::ios::app) << 'x';  // one too long
        });
        const std::string said =
            variant == 0
                ? "Error:0057: dat/velm1.dat is missing (the game reads dat/ in the folder "
                  "it is started in, here " +
                      fs::canonical(h.Dir()).string() + ")\n"
                : "Error:0057: dat/velm1.dat has 9994 bytes where it should have 9993\n";
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), -1) << variant;
        EXPECT_EQ(FirstLine(::testing::internal::GetCapturedStderr()), said) << variant;
        EXPECT_EQ(LastBoxText(), "Error:0057") << variant;
        EXPECT_EQ(GetEngineWindow(), nullptr);
    }
}

// The stages' archive keeps its size but holds random bytes: the size test passes, and the stages
// are read at start-up so that the game stops with the data error instead of playing empty
// stages. Without loose stages at all, and with loose ones that lack the last stage.
TEST(Spine, DamagedBuiltInStagesEndStartUpWithBox57) {
    for (int variant = 0; variant < 2; ++variant) {
        GameHarness h;
        ChangeDataFile(h, "velm4.dat", [&](const fs::path& original) {
            WriteNoiseLike(original, h.Dir() / "dat" / "velm4.dat");
            const fs::path loose = h.Dir() / "dat" / "velm4";
            fs::remove(loose);
            if (variant == 1) {
                fs::create_directory(loose);
                for (int n = 0; n < 4; ++n) {
                    const std::string stage = "velm40" + std::to_string(n) + ".dat";
                    fs::create_symlink(original.parent_path() / "velm4" / stage, loose / stage);
                }
            }
        });
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), -1) << variant;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(std::string("Error:0057: built-in stage dat/velm4/velm40") +
                            (variant == 0 ? "0" : "4") +
                            ".dat cannot be read: dat/velm4.dat is damaged\n"),
                  std::string::npos)
            << said;
        EXPECT_EQ(LastBoxText(), "Error:0057") << variant;
        EXPECT_EQ(GetEngineWindow(), nullptr) << variant;
    }
}

// A data file that is no regular file (a named pipe no program writes to, a device, a folder)
// ends start-up as a damaged one does, with a line that says what it is, and is never waited on.
TEST(Spine, ADataFileThatIsNoRegularFileEndsStartUpWithBox57) {
    for (tessra_test::SpecialFile kind : tessra_test::kSpecialFiles) {
        const std::string what = tessra_test::SpecialFileName(kind);
        GameHarness h;
        ChangeDataFile(h, "velm1.dat", [&](const fs::path&) {
            ASSERT_TRUE(tessra_test::MakeSpecialFile(kind, h.Dir() / "dat" / "velm1.dat"));
        });
        const std::string said = kind == tessra_test::SpecialFile::kFolder
                                     ? "Is a directory"
                                     : "Not a regular file (a pipe, a device or a socket)";
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), -1) << what;
        EXPECT_EQ(FirstLine(::testing::internal::GetCapturedStderr()),
                  "Error:0057: dat/velm1.dat cannot be opened: " + said + "\n");
        EXPECT_EQ(LastBoxText(), "Error:0057") << what;
    }
}

// A named pipe in the settings file's place (no program writes to it) is damaged settings: the
// box says so at once, the pipe is put aside unopened, and the start goes on with the first-run
// questions to a game that runs.
TEST(Spine, ASettingsFileThatIsAPipeIsDamagedAndTheStartGoesOn) {
    using namespace tessra::sjis_literals;
    HarnessSettings s;
    s.writeSettings = false;
    GameHarness h(s);
    ASSERT_TRUE(
        tessra_test::MakeSpecialFile(tessra_test::SpecialFile::kPipe, h.Dir() / kConfigFileName));
    for (int answer : {plat::IDOK, plat::IDYES, plat::IDNO, plat::IDNO})
        plat::testing::PushMessageBoxAnswer(answer);
    ASSERT_EQ(h.Start(), 0);
    const auto boxes = plat::testing::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].text,
              "コンフィグファイルが壊れています\n壊れたファイルは velmora.sav.damaged "
              "として残します"_sjis);
    EXPECT_TRUE(fs::is_fifo(h.Dir() / (std::string(kConfigFileName) + ".damaged")));
    EXPECT_EQ(fs::file_size(h.Dir() / kConfigFileName), size_t{kConfigFileSize});
    int lastFrame = -1;
    h.RunScene(kSceneTitle, [&](Frame& f) {
        lastFrame = f.scene;
        if (f.scene == 30) f.Stop();
    });
    EXPECT_EQ(lastFrame, 30);
}

// Changes one byte of a file's stored data in the archive at `path`, `at` bytes into it (in its
// middle when negative); the archive itself still opens.
void DamageArchivedFile(const fs::path& path, const char* name, int64_t at = -1) {
    tessra::ArchiveHandle archive{};
    char key[16];
    std::snprintf(key, sizeof key, "%08d", static_cast<int>(kArchiveKeyNumber));
    ASSERT_EQ(tessra::OpenArchive(&archive, path.c_str(), key), 0);
    const int64_t entry = tessra::FindArchiveFile(&archive, name);
    ASSERT_GE(entry, 0);
    // The entry: its data offset at 32, its size at 36 and, from version 2, its stored size.
    const uint8_t* e = archive.block + entry;
    const uint32_t compressed =
        archive.header.version >= 2 ? tessra::ReadLe32(e + 40) : tessra::kArchiveStored;
    const uint32_t stored =
        compressed != tessra::kArchiveStored ? compressed : tessra::ReadLe32(e + 36);
    const uint64_t middle = uint64_t{archive.header.dataOffset} + tessra::ReadLe32(e + 32) +
                            (at < 0 ? stored / 2 : static_cast<uint64_t>(at));
    tessra::CloseArchive(&archive);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>(middle));
    const char byte = static_cast<char>(file.get() ^ 0x55);
    file.seekp(static_cast<std::streamoff>(middle));
    file.put(byte);
}

// The sheets' archive (`original`, the data builder's) placed keeping its size but holding random
// bytes, so that the sheets are read loose: each a link to the data builder's own, but sheet
// `odd`, which `write` makes.
void PlaceLooseSheetsBesideANoisyArchive(const GameHarness& h, const fs::path& original, int odd,
                                         const std::function<void(const fs::path&)>& write) {
    WriteNoiseLike(original, h.Dir() / "dat" / "velm2.dat");
    const fs::path loose = h.Dir() / "dat" / "velm2";
    fs::remove(loose);
    fs::create_directory(loose);
    for (int n = 0; n < 5; ++n) {
        const std::string sheet = "velm20" + std::to_string(n) + ".png";
        if (n == odd) {
            write(loose / sheet);
        } else {
            fs::create_symlink(original.parent_path() / "velm2" / sheet, loose / sheet);
        }
    }
}

// The sheets' archive packed anew by the project's packer at the size the size test wants, from
// the data builder's sheets (beside `original`, the archive it made) with sheet `odd` replaced
// by `bytes` unless they are empty.
void PackSheets(const GameHarness& h, const fs::path& original, int odd,
                const std::vector<uint8_t>& bytes, packer::Method method) {
    const fs::path source = h.Dir() / "sheets-packed";
    fs::create_directories(source);
    for (const auto& entry : fs::directory_iterator(original.parent_path() / "velm2"))
        fs::copy_file(entry.path(), source / entry.path().filename());
    if (!bytes.empty()) {
        std::ofstream(source / ("velm20" + std::to_string(odd) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    packer::PackOptions options;
    options.method = method;
    options.exactSize = fs::file_size(original);
    std::string error;
    ASSERT_TRUE(packer::PackDirectory(source.string(), (h.Dir() / "dat" / "velm2.dat").string(),
                                      options, &error))
        << error;
    fs::remove_all(source);
}

// A sprite sheet that does not load as a picture ends the start with the data error, naming the
// sheet, and the archive only where the sheet cannot be read out of it. The sheets' archive keeps
// its size but holds random bytes, so the loose sheets are read: one whose pixel data no longer
// match their checksum (the sheet is damaged), or one missing (the archive should have held it).
// Or the archive opens, and the sheet it holds whole is damaged (a whole loose copy beside it is
// not read); or the sheet, packed compressed, cannot be unpacked (its head states another size).
TEST(Spine, ASpriteSheetThatDoesNotLoadEndsTheStartWithBox57NamingIt) {
    for (int variant = 0; variant < 4; ++variant) {
        GameHarness h;
        ChangeDataFile(h, "velm2.dat", [&](const fs::path& original) {
            if (variant == 2) {
                fs::copy_file(original, h.Dir() / "dat" / "velm2.dat");
                DamageArchivedFile(h.Dir() / "dat" / "velm2.dat", "velm201.png");
                return;
            }
            if (variant == 3) {
                PackSheets(h, original, 1, {}, packer::Method::Lz);
                DamageArchivedFile(h.Dir() / "dat" / "velm2.dat", "velm201.png", 0);
                return;
            }
            // The first sheet damaged, or the third missing.
            const int odd = variant == 0 ? 0 : 2;
            PlaceLooseSheetsBesideANoisyArchive(h, original, odd, [&](const fs::path& to) {
                if (variant == 1) return;
                std::ifstream in(original.parent_path() / "velm2" / to.filename(),
                                 std::ios::binary);
                std::string png((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
                png[png.find("IDAT") + 4 + 100] ^= 0x55;
                std::ofstream(to, std::ios::binary) << png;
            });
        });
        plat::testing::UseRealClock();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RunGame(), -1) << variant;
        const std::string said = ::testing::internal::GetCapturedStderr();
        const char* const lines[] = {
            "Error:0057: cannot load the sprite sheet dat/velm2/velm200.png: the file is damaged\n",
            "Error:0057: cannot load the sprite sheet dat/velm2/velm202.png: dat/velm2.dat is "
            "damaged\n",
            "Error:0057: cannot load the sprite sheet dat/velm2/velm201.png: the file is damaged, "
            "as dat/velm2.dat holds it\n",
            "Error:0057: cannot load the sprite sheet dat/velm2/velm201.png: dat/velm2.dat is "
            "damaged\n"};
        const std::string line = lines[variant];
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(LastBoxText(), "Error:0057") << variant;
        EXPECT_EQ(GetEngineWindow(), nullptr) << variant;
    }
}

// A sprite sheet that would cost more than its file may ends the start with the data error
// saying so, not as damage to the sheet or to its archive: an RLE picture of 8,192 x 8,000 in 64
// kB, whose data end the picture at once (the rest is left 0), read loose.
TEST(Spine, ASpriteSheetCostingMoreThanItsFileMayEndsTheStartSayingSo) {
    GameHarness h;
    ChangeDataFile(h, "velm2.dat", [&](const fs::path& original) {
        PlaceLooseSheetsBesideANoisyArchive(h, original, 3, [](const fs::path& to) {
            constexpr uint32_t kWidth = 8192, kHeight = 8000, kFileBytes = 65536;
            constexpr uint32_t kPixelsAt = 14 + 40 + 1024;
            std::string bmp(kFileBytes, '\0');
            const auto put32 = [&](size_t at, uint32_t v) {
                for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
            };
            bmp[0] = 'B';
            bmp[1] = 'M';
            put32(2, kFileBytes);
            put32(10, kPixelsAt);
            put32(14, 40);
            put32(18, kWidth);
            put32(22, kHeight);
            put32(26, 1 | 8 << 16);  // one plane, 8 bits
            put32(30, 1);            // RLE8
            bmp[kPixelsAt + 1] = 1;  // the end of the picture
            std::ofstream(to, std::ios::binary) << bmp;
        });
    });
    plat::testing::UseRealClock();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunGame(), -1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line =
        "Error:0057: cannot load the sprite sheet dat/velm2/velm203.png: it would need ";
    const size_t at = said.find(line);
    ASSERT_NE(at, std::string::npos) << said;
    EXPECT_NE(said.find("a file of 65536 bytes may cost\n", at), std::string::npos) << said;
    EXPECT_EQ(LastBoxText(), "Error:0057");
    EXPECT_EQ(GetEngineWindow(), nullptr);
}

// A sprite sheet of a kind of picture the engine does not read ends the start with the data
// error saying its kind, loose beside a noisy archive or packed whole in its archive (stored, or
// compressed), never as damage to the sheet or to the archive: a CMYK JPEG and a DDS of DXT1
// blocks.
TEST(Spine, ASpriteSheetOfAKindTheEngineDoesNotReadEndsTheStartSayingItsKind) {
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string said;
    };
    const std::string notRead = ", a kind of picture the engine does not read (it reads ";
    const Row rows[] = {
        {"CMYK JPEG", tessra::testimg::WriteCmykJpeg(64, 32),
         "it is a CMYK JPEG" + notRead + "grey and color JPEGs of 8-bit samples)"},
        {"DXT1", tessra::testimg::WriteDxtDds(64, 32, 1),
         "it is a DDS of DXT1 blocks" + notRead + "DDS of uncompressed RGB pixels)"},
    };
    for (const Row& row : rows) {
        for (const char* where : {"loose", "stored", "compressed"}) {
            SCOPED_TRACE(std::string(row.name) + ", " + where);
            GameHarness h;
            ChangeDataFile(h, "velm2.dat", [&](const fs::path& original) {
                if (std::string(where) == "loose") {
                    PlaceLooseSheetsBesideANoisyArchive(h, original, 0, [&](const fs::path& to) {
                        std::ofstream(to, std::ios::binary)
                            .write(reinterpret_cast<const char*>(row.bytes.data()),
                                   static_cast<std::streamsize>(row.bytes.size()));
                    });
                } else {
                    PackSheets(h, original, 0, row.bytes,
                               std::string(where) == "stored" ? packer::Method::Store
                                                              : packer::Method::Lz);
                }
            });
            plat::testing::UseRealClock();
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(RunGame(), -1);
            const std::string said = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(said.find("Error:0057: cannot load the sprite sheet dat/velm2/velm200.png: " +
                                row.said + "\n"),
                      std::string::npos)
                << said;
            EXPECT_EQ(said.find("damaged"), std::string::npos) << said;
            EXPECT_EQ(LastBoxText(), "Error:0057");
        }
    }
}

// The first sprite sheet, its pixels written as a BMP of the older 12-byte header (as GDI draws
// it), loads loose and packed in its archive (compressed, as the packer's automatic choice packs
// it; stored, its 3 MB would not fit the archive's size): the start runs and plays.
TEST(Spine, ASpriteSheetWrittenAsABmpOfTheOlderHeaderLoads) {
    std::vector<uint8_t> bmp;
    {
        GameHarness h;
        const fs::path sheet = fs::read_symlink(h.Dir() / "dat") / "velm2" / "velm200.png";
        const std::string path = sheet.string();
        tessra::GraphImage image{};
        ASSERT_EQ(tessra::LoadImageToGraphImage(path.c_str(), nullptr, 0, 0, 0, 0, &image, nullptr,
                                                nullptr),
                  0);
        // 24-bit rows, bottom-up, each padded to four bytes.
        const auto put = [&bmp](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        const uint32_t stride = (3 * static_cast<uint32_t>(image.width) + 3) & ~3u;
        const uint32_t size = 14 + 12 + stride * static_cast<uint32_t>(image.height);
        bmp.push_back('B');
        bmp.push_back('M');
        put(size, 4);
        put(0, 4);
        put(14 + 12, 4);
        put(12, 4);
        put(static_cast<uint32_t>(image.width), 2);
        put(static_cast<uint32_t>(image.height), 2);
        put(1, 2);
        put(24, 2);
        for (int y = image.height - 1; y >= 0; --y) {
            for (int x = 0; x < image.width; ++x)
                put(tessra::testimg::DecodedArgb(image, x, y) & 0xFFFFFF, 3);
            for (uint32_t pad = 3 * static_cast<uint32_t>(image.width); pad < stride; ++pad)
                bmp.push_back(0);
        }
        tessra::FreeGraphImage(&image);
        ASSERT_EQ(bmp.size(), size);
    }
    for (const bool loose : {true, false}) {
        SCOPED_TRACE(loose ? "loose" : "packed");
        GameHarness h;
        ChangeDataFile(h, "velm2.dat", [&](const fs::path& original) {
            if (loose) {
                PlaceLooseSheetsBesideANoisyArchive(h, original, 0, [&](const fs::path& to) {
                    std::ofstream(to, std::ios::binary)
                        .write(reinterpret_cast<const char*>(bmp.data()),
                               static_cast<std::streamsize>(bmp.size()));
                });
            } else {
                PackSheets(h, original, 0, bmp, packer::Method::Auto);
            }
        });
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), 0);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("Error:"), std::string::npos) << said;
        int frames = 0;
        h.Run([&](Frame& f) {
            frames = f.scene;
            if (f.scene == 5) f.Stop();
        });
        EXPECT_EQ(frames, 5);
    }
}

// A small movie the engine opens through its movie path: a YUV4MPEG header and 16 x 16 grey
// frames of 4:2:0 samples, the last one cut short where `size` ends (the size test's files must
// keep their size).
void WriteMovie(const fs::path& to, size_t size) {
    std::string bytes = "YUV4MPEG2 W16 H16 F25:1 C420jpeg\n";
    while (bytes.size() < size) bytes += "FRAME\n" + std::string(16 * 16 * 3 / 2, '\x80');
    bytes.resize(size);
    std::ofstream(to, std::ios::binary) << bytes;
}

// Start-up with no settings file, the first-run question answered No.
int StartDecliningTheSettingsFile() {
    HarnessSettings s;
    s.writeSettings = false;
    GameHarness h(s);
    plat::testing::PushMessageBoxAnswer(plat::IDNO);
    return h.Start();
}

// The start took the one-copy lock before it read the settings, and lets go of it as it ends:
// another copy (or a later start in this process) may then run on the folder.
TEST(Spine, DecliningTheSettingsFileEndsStartUpWithBox23) {
    HarnessSettings s;
    s.writeSettings = false;
    GameHarness h(s);
    plat::testing::PushMessageBoxAnswer(plat::IDNO);
    EXPECT_EQ(h.Start(), -1);
    EXPECT_EQ(LastBoxText(), "Error:0023");
    const tessra_test::OtherCopy copy(tessra::kWindowClassName);
    EXPECT_TRUE(copy.Holds());
}

// Declining posts the program's quit and ends start-up there, before the engine starts; runs that
// follow in the same process (a test after it, as a test program run whole has them) start and
// play all the same.
TEST(Spine, RunsAfterADeclinedSettingsFileStartAndPlay) {
    ASSERT_EQ(StartDecliningTheSettingsFile(), -1);
    for (int run = 0; run < 2; ++run) {
        GameHarness h;
        ASSERT_EQ(h.Start(), 0) << run;
        int64_t frames = 0;
        h.Run([&](Frame& f) {
            frames = f.total;
            if (f.total == 30) f.Stop();
        });
        EXPECT_GE(frames, 30) << run;
    }
}

// A start after a shut-down in the same process begins as the first did: its frames are paced
// from its own start (the frame timer's schedule does not run on from the last run's clock), and
// the effect generator starts where a new process has it. So the same inputs play the same game.
TEST(Spine, AStartAfterAShutDownInOneProcessPlaysAsTheFirst) {
    struct Seen {
        uint32_t clock = 0;
        int32_t draw = -1;
    };
    const auto run = [] {
        Seen seen;
        GameHarness h;
        EXPECT_EQ(h.Start(), 0);
        h.Run([&](Frame& f) {
            if (f.total == 120) {
                seen.clock = GetTimeMs();
                f.Stop();
            }
        });
        seen.draw = Random(1 << 30);
        return seen;
    };
    const Seen first = run();
    const Seen second = run();
    EXPECT_EQ(second.clock, first.clock);
    EXPECT_EQ(second.draw, first.draw);
}

TEST(Spine, AnEngineThatCannotStartEndsStartUpWithBox126) {
    GameHarness h;
    plat::testing::FailWindowCreations(8);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h.Start(), -1);
    EXPECT_EQ(FirstLine(::testing::internal::GetCapturedStderr()),
              "Error:0126: the window could not be made\n");
    EXPECT_EQ(LastBoxText(), "Error:0126");
    const auto boxes = plat::testing::ShownMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().type, plat::MB_OK | plat::MB_TOPMOST);
}

// Another copy holds the one-copy lock: standard error says which process, and the folder it
// holds.
TEST(Spine, AnotherCopyRunningEndsStartUpWithBox126NamingIt) {
    GameHarness h;
    std::string said;
    pid_t other = -1;
    {
        // The other copy: takes the lock as the game does (same key), and holds it meanwhile.
        const tessra_test::OtherCopy copy(tessra::kWindowClassName);
        ASSERT_TRUE(copy.Holds());
        other = copy.Pid();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), -1);
        said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(FirstLine(said), "Error:0126: another copy of the program is running as process " +
                                   std::to_string(other) + " (it holds the lock on " +
                                   plat::testing::InstanceLockPath(tessra::kWindowClassName) +
                                   ")\n");
    EXPECT_EQ(LastBoxText(), "Error:0126");
}

// A holder the system cannot name (the process that took the lock has ended, and one it started
// holds on to the folder): the line says so, and names no process.
TEST(Spine, AHolderThatCannotBeToldIsSaidSoAndNoProcessNamed) {
    GameHarness h;
    const std::string lock = plat::testing::InstanceLockPath(tessra::kWindowClassName);
    fs::create_directory(lock);
    std::string said;
    {
        const tessra_test::UnnamedHolder holder(lock);
        ASSERT_TRUE(holder.Holds());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), -1);
        said = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(FirstLine(said),
              "Error:0126: another copy of the program is running; which process it is could not "
              "be told (it holds the lock on " +
                  lock + ")\n");
    EXPECT_EQ(LastBoxText(), "Error:0126");
}

// Every file under a folder, links not followed: its path, inode and bytes.
struct FileState {
    std::string path;
    ino_t inode;
    std::string bytes;
    bool operator==(const FileState& other) const {
        return path == other.path && inode == other.inode && bytes == other.bytes;
    }
};
std::vector<FileState> FilesUnder(const fs::path& dir) {
    std::vector<FileState> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (lstat(entry.path().c_str(), &st) != 0) continue;
        std::string bytes;
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        files.push_back(FileState{entry.path().string(), st.st_ino, bytes});
    }
    std::sort(files.begin(), files.end(),
              [](const FileState& a, const FileState& b) { return a.path < b.path; });
    return files;
}

// A copy started while another runs reads and writes none of the player's files: it once read
// the settings and wrote them back before it found the lock held, undoing what the running copy
// saved meanwhile. Every file stays as it was (same bytes, same inode, none added), no question
// is asked (the first start's questions are the running copy's), and it is told Error:0126.
TEST(Spine, ACopyRefusedWritesNothingAndAsksNothing) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // the settings the folder holds
    };
    const Case cases[] = {
        {"settings and a backup", [](const fs::path&) {}},
        {"no settings: a first start",
         [](const fs::path& dir) { fs::remove(dir / kConfigFileName); }},
        {"damaged settings",
         [](const fs::path& dir) { fs::resize_file(dir / kConfigFileName, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h;
        { std::ofstream(h.Dir() / "userdata" / "config_backup261210.sav") << "a backup"; }
        // What a killed save of the running copy left is the running copy's to clear.
        { std::ofstream(h.Dir() / "userdata" / "usermd03.dat.new-Ab3dEf9h") << "a part"; }
        c.make(h.Dir());
        // The running copy holds the one-copy lock (under the test's key, on a folder made here).
        const tessra_test::OtherCopy copy(tessra::kWindowClassName);
        ASSERT_TRUE(copy.Holds());
        const std::vector<FileState> before = FilesUnder(h.Dir());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h.Start(), -1);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("Error:0126: another copy of the program is running", 0), 0u) << said;
        const auto boxes = plat::testing::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Error:0126");
        EXPECT_EQ(FilesUnder(h.Dir()), before);
    }
}

// The copy that holds the folder clears what kills during saves left beside its own files (a
// ".new-" temporary of the settings or of a file in userdata), as it starts and before it reads
// the settings, and leaves anything else of such a name alone.
TEST(Spine, AStartClearsStaleTemporariesOfItsOwnFilesOnly) {
    GameHarness h;
    const fs::path gone[] = {h.Dir() / (std::string(kConfigFileName) + ".new-Ab3dEf9h"),
                             h.Dir() / "userdata" / "usermd03.dat.new-0123abcd"};
    const fs::path kept[] = {h.Dir() / "notes.txt.new-Ab3dEf9h",
                             h.Dir() / "userdata" / "usermd03.dat.new-0123"};
    for (const fs::path& p : gone) std::ofstream(p) << "a part";
    for (const fs::path& p : kept) std::ofstream(p) << "kept";
    ASSERT_EQ(h.Start(), 0);
    for (const fs::path& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// A one-copy lock that cannot be taken ends the start as another copy does: no copy runs without
// the lock. Standard error names the folder and the cause.
TEST(Spine, ALockThatCannotBeTakenEndsStartUpWithBox126NamingIt) {
    struct Case {
        const char* name;
        // Makes the lock unusable; gives the path said.
        std::function<std::string(const fs::path& dir)> make;
        const char* cause;
        bool withoutWrite = false;  // the start looks as a user who may not write the folder
    };
    const std::string kClass = tessra::kWindowClassName;
    const Case cases[] = {
        {"a file in the place of the key's folder",
         [&](const fs::path&) {
             const std::string lock = plat::testing::InstanceLockPath(kClass.c_str());
             std::ofstream(lock) << "4242\n";
             return lock;
         },
         "Not a directory"},
        {"a link in the place of the key's folder",
         [&](const fs::path& dir) {
             const std::string lock = plat::testing::InstanceLockPath(kClass.c_str());
             fs::create_directory(dir / "elsewhere");
             fs::create_directory_symlink(dir / "elsewhere", lock);
             return lock;
         },
         "A link stands at the name or on the way to it (refused, or too many to follow)"},
        {"the game folder itself, which this user may pass through but not open",
         [&](const fs::path& dir) {
             plat::testing::SetInstanceLockKey("");
             chmod(dir.c_str(), 0311);
             return fs::canonical(dir).string();
         },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h;
        const std::string lock = c.make(h.Dir());
        ::testing::internal::CaptureStderr();
        int started = 0;
        {
            std::optional<tessra_test::AsUserWithoutWrite> user;
            if (c.withoutWrite) user.emplace();
            started = h.Start();
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        chmod(h.Dir().c_str(), 0755);
        if (!c.withoutWrite) fs::remove_all(lock);
        EXPECT_EQ(started, -1);
        EXPECT_EQ(FirstLine(said),
                  "Error:0126: the lock on " + lock +
                      " that keeps to one copy of the program cannot be taken: " + c.cause + "\n");
        EXPECT_EQ(LastBoxText(), "Error:0126");
    }
}

// How the game program ended when run in a harness's run folder.
struct ProgramEnd {
    bool ended = false;  // false: it ran on to the bound and was ended there
    int status = 0;      // as waitpid gives it
    std::string said;    // its standard error
};

// The game program itself, run in the harness's run folder with this process's environment less
// the words that begin as one of `dropped` does, and `added`, its standard error kept in a file
// there. A game that started after all would run on unseen: it is ended at the bound, or as the
// object ends.
class GameProgram {
public:
    struct Options {
        std::string program = VELMORA_EXE;
        // The word that names handed-over locks names the program's own standard error (its
        // process id, descriptor 2 and the identity of the file it writes to), as anyone may set
        // it where a shell keeps its process id through exec.
        bool lockWordNamesStandardError = false;
    };
    GameProgram(const GameHarness& h, const std::vector<std::string>& dropped,
                const std::vector<std::string>& added, const Options& options)
        : said_(h.Dir() / "stderr.txt") {
        std::vector<std::string> words;
        for (char** e = environ; *e != nullptr; ++e) {
            const bool drop = std::any_of(
                dropped.begin(), dropped.end(),
                [e](const std::string& d) { return std::strncmp(*e, d.c_str(), d.size()) == 0; });
            if (!drop) words.emplace_back(*e);
        }
        words.insert(words.end(), added.begin(), added.end());
        // All made before the fork: the child of a process with threads only calls what is safe
        // there until the program runs.
        const int out = open(said_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        struct stat st {};
        if (out < 0 || fstat(out, &st) != 0) return;
        char word[96] = {};  // its process id is filled in by the child
        const std::string identity =
            ":2:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
        std::vector<char*> env;
        for (std::string& w : words) env.push_back(w.data());
        if (options.lockWordNamesStandardError) env.push_back(word);
        env.push_back(nullptr);
        std::string program = options.program;
        char* argv[] = {program.data(), nullptr};
        pid_ = fork();
        if (pid_ != 0) {
            close(out);
            return;
        }
        if (dup2(out, 2) != 2) _exit(126);
        // Nothing else of this process's: a pipe's end kept open would hold up its reader.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        if (options.lockWordNamesStandardError) {
            char digits[16];
            int n = 0;
            for (pid_t pid = getpid(); pid > 0; pid /= 10) digits[n++] = '0' + pid % 10;
            char* at = word;
            for (const char* c = "TESSRA_INSTANCE_LOCKS="; *c != '\0'; ++c) *at++ = *c;
            while (n > 0) *at++ = digits[--n];
            for (const char& c : identity) *at++ = c;
        }
        execve(argv[0], argv, env.data());
        _exit(127);
    }
    ~GameProgram() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }
    GameProgram(const GameProgram&) = delete;
    GameProgram& operator=(const GameProgram&) = delete;

    pid_t Pid() const { return pid_; }
    std::string Said() const {
        std::ifstream in(said_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Waits until its standard error holds `text`; false when it ended without saying it.
    bool WaitToSay(const std::string& text) {
        bool said = false;
        tessra_test::WaitUntil([&] {
            said = Said().find(text) != std::string::npos;
            return said || Ended();
        });
        return said || Said().find(text) != std::string::npos;
    }
    // Waits for it to end, ending it at the bound.
    ProgramEnd Wait() {
        ProgramEnd end;
        if (pid_ < 0) {
            end.said = "the program could not be started";
            return end;
        }
        end.ended = tessra_test::WaitUntil([&] { return Ended(); });
        if (!end.ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            ended_ = true;
        }
        end.status = status_;
        end.said = Said();
        return end;
    }

private:
    bool Ended() {
        if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return ended_;
    }
    fs::path said_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Runs the game program itself in the harness's run folder (GameProgram) until it ends.
ProgramEnd RunTheProgram(const GameHarness& h, const std::vector<std::string>& dropped,
                         const std::vector<std::string>& added,
                         const GameProgram::Options& options = {}) {
    return GameProgram(h, dropped, added, options).Wait();
}

// The one-copy lock holds whatever the start opens and closes by name. At each name a start reads
// (the settings, the day's backup, yesterday's and the eleventh day's, the window's icon in the
// start folder) stands a link, hard or symbolic, to the lock file an older version kept in the
// folder (the very file it held its lock on, holding settings a start takes whole): the start
// runs, and another process finds the lock still held by the copy. A row without a link is the
// control.
TEST(Spine, TheOneCopyLockHoldsWhateverLinkStandsAtANameTheStartReads) {
    struct Case {
        const char* name;  // below the run folder; empty: no link
        bool hard;
    };
    // The harness's day is 2026-12-10; the game counts every month back from its 31st, so the
    // eleventh day before it is named 2026-11-30.
    const char* const names[] = {"velmora.sav", "userdata/config_backup261210.sav",
                                 "userdata/config_backup261209.sav",
                                 "userdata/config_backup261130.sav", "icon101.bmp"};
    std::vector<Case> cases{{"", false}};
    for (const char* name : names) {
        cases.push_back({name, true});
        cases.push_back({name, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.hard ? " (hard link)" : " (symbolic link)"));
        GameHarness h;
        // The file an older version kept its lock on, under the same key.
        const std::string lockFile =
            "tessra-instance-pid" + std::to_string(getpid()) + ".d123987x.lock";
        fs::copy_file(h.Dir() / kConfigFileName, h.Dir() / lockFile);
        if (*c.name != '\0') {
            const fs::path at = h.Dir() / c.name;
            fs::remove(at);
            if (c.hard) {
                fs::create_hard_link(h.Dir() / lockFile, at);
            } else {
                const bool below = std::strchr(c.name, '/') != nullptr;
                fs::create_symlink((below ? "../" : "") + lockFile, at);
            }
        }
        // The start up to the engine's, which reads them all; the resources are not needed.
        ASSERT_EQ(InitGame(), 0);
        EXPECT_TRUE(tessra_test::OneCopyLockHeldBy(getpid()));
        ShutdownGame();
    }
}

// The same of the icon the start reads beside the program, and of the game folder itself, as the
// game program takes its lock there: the program, copied to a folder of the run's own, starts in
// the run folder with a link beside it to the lock file an older version kept in that folder,
// and once it has read its icons (which it says on standard error: neither is a picture) another
// process finds the folder's lock held by it. A row without a link is the control.
TEST(Spine, TheGameProgramHoldsTheFoldersLockWhateverLinkStandsBesideIt) {
    struct Case {
        const char* name;
        const char* link;  // "hard", "symbolic", or none
    };
    const Case cases[] = {
        {"no link", nullptr}, {"a hard link", "hard"}, {"a symbolic link", "symbolic"}};
    // The program's folder, beside the run folders (a hard link cannot leave the file system).
    const fs::path bin = fs::path(::testing::TempDir()) / ("beside_" + std::to_string(getpid()));
    fs::remove_all(bin);
    fs::create_directories(bin);
    fs::copy_file(VELMORA_EXE, bin / "velmora");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameHarness h;
        const fs::path lockFile = h.Dir() / "tessra-instance-d123987x.lock";
        fs::copy_file(h.Dir() / kConfigFileName, lockFile);
        std::ofstream(h.Dir() / "icon101.bmp") << "no picture";
        fs::remove(bin / "icon101.bmp");
        if (c.link != nullptr && std::string(c.link) == "hard") {
            fs::create_hard_link(lockFile, bin / "icon101.bmp");
        } else if (c.link != nullptr) {
            fs::create_symlink(fs::relative(lockFile, bin), bin / "icon101.bmp");
        }
        GameProgram game(h, {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR="},
                         {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                          "XDG_RUNTIME_DIR=" + h.Dir().string()},
                         {(bin / "velmora").string()});
        ASSERT_TRUE(game.WaitToSay("icon not used: ")) << game.Said();
        plat::testing::SetInstanceLockKey("");  // the game folder itself, as the program asks
        EXPECT_TRUE(tessra_test::OneCopyLockHeldBy(game.Pid())) << game.Said();
    }
    fs::remove_all(bin);
}

// A refusal always reaches standard error: with the word that names handed-over locks naming
// the program's own standard error (which a shell that keeps its process id through exec lets
// anyone set), the copy refused says Error:0126 there, naming the running copy.
TEST(Spine, ARefusalReachesStandardErrorWhateverTheHandedOverLockWordNames) {
    GameHarness h;
    plat::testing::SetInstanceLockKey("");  // the game folder itself, as the program takes it
    const tessra_test::OtherCopy running(tessra::kWindowClassName);
    ASSERT_TRUE(running.Holds());
    GameProgram::Options options;
    options.lockWordNamesStandardError = true;
    const ProgramEnd end = RunTheProgram(
        h, {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR="},
        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + h.Dir().string()},
        options);
    ASSERT_TRUE(end.ended) << "the game ran beside the running copy";
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    EXPECT_EQ(WEXITSTATUS(end.status), 255);
    EXPECT_EQ(FirstLine(end.said),
              "Error:0126: another copy of the program is running as process " +
                  std::to_string(running.Pid()) + " (it holds the lock on " +
                  fs::canonical(h.Dir()).string() + ")\n");
}

// With no display the engine does not start (the game would run unseen, with nothing to close):
// the program itself, run where no video driver gives it a display, says so in SDL's words. SDL
// falls back to its offscreen driver when no display opens; that counts only when asked for.
TEST(Spine, WithoutADisplayTheProgramEndsWithBox126AndSDLsWords) {
    struct Case {
        const char* driver;  // SDL_VIDEODRIVER, or none
        const char* said;    // the start of the line
        const char* end;     // and its end
    };
    const Case cases[] = {
        {"no_such_driver",
         "Error:0126: no display could be opened (SDL: no_such_driver not available", ")\n"},
        {nullptr, "Error:0126: no display could be opened (SDL: x11 not available",
         "; DISPLAY is not set)\n"},
    };
    for (const Case& c : cases) {
        GameHarness h;  // a run folder with the data and a settings file
        std::vector<std::string> added;
        if (c.driver != nullptr) added.push_back(std::string("SDL_VIDEODRIVER=") + c.driver);
        added.push_back("XDG_RUNTIME_DIR=" + h.Dir().string());  // a lock of its own
        const ProgramEnd end = RunTheProgram(
            h, {"SDL_VIDEODRIVER=", "XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY="}, added);
        ASSERT_TRUE(end.ended) << "the game ran on without a display";
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_EQ(WEXITSTATUS(end.status), 255);
        const std::string& text = end.said;
        const size_t at = text.find(c.said);
        ASSERT_NE(at, std::string::npos) << text;
        const size_t lineEnd = text.find('\n', at);
        EXPECT_EQ(text.substr(lineEnd + 1 - std::strlen(c.end), std::strlen(c.end)), c.end) << text;
    }
}

// A file where the game wants a picture that does not load as one ends the start as a damaged
// picture does: a movie as a sprite sheet read loose beside its damaged archive, a movie as the
// loading picture, and the loading picture holding random bytes. The engine would open the
// movies as graphs that play, and the game would run with a movie for a picture.
TEST(Spine, AFileThatIsNoPictureInAPicturesPlaceEndsTheStartWithBox57NamingIt) {
    const struct {
        const char* file;
        bool movie;
        const char* line;
    } cases[] = {
        {"velm2.dat", true,
         "Error:0057: cannot load the sprite sheet dat/velm2/velm203.png: the file is damaged\n"},
        {"velm0.dat", true,
         "Error:0057: cannot load the loading picture dat/velm0.dat: the file is damaged\n"},
        {"velm0.dat", false,
         "Error:0057: cannot load the loading picture dat/velm0.dat: the file is damaged\n"},
    };
    for (const auto& c : cases) {
        GameHarness h;
        ChangeDataFile(h, c.file, [&](const fs::path& original) {
            const fs::path placed = h.Dir() / "dat" / c.file;
            if (std::string(c.file) == "velm0.dat") {
                if (c.movie) {
                    WriteMovie(placed, fs::file_size(original));
                } else {
                    WriteNoiseLike(original, placed);
                }
                return;
            }
            PlaceLooseSheetsBesideANoisyArchive(h, original, 3,
                                                [](const fs::path& to) { WriteMovie(to, 4096); });
        });
        // The program, not this process, opens the movies: the movie libraries stay out of
        // the tests that check they are not loaded.
        const ProgramEnd end =
            RunTheProgram(h, {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XDG_RUNTIME_DIR="},
                          {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                           "XDG_RUNTIME_DIR=" + h.Dir().string()});
        ASSERT_TRUE(end.ended) << "the game ran on: " << c.line;
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_EQ(WEXITSTATUS(end.status), 255) << c.line;
        EXPECT_NE(end.said.find(c.line), std::string::npos) << end.said;
        // Without a display the box is answered as OK and printed.
        EXPECT_NE(end.said.find(": Error:0057 -> "), std::string::npos) << end.said;
    }
}

TEST(Spine, ScreenSetUpFollowsModeSizeAndDesktop) {
    struct Case {
        int mode, size, depthWord, desktopW, desktopH;
        int width, height, depth;
    };
    const Case cases[] = {
        {2, 1, 0, 1920, 1080, 640, 480, 32},
        {2, 0, 1, 1920, 1080, 320, 240, 16},
        {2, 6, 0, 1920, 1080, 1920, 1080, 32},
        {2, 7, 0, 1600, 1200, 1600, 1200, 32},  // too big for the desktop: full screen at its size
        {2, 7, 0, 1920, 1080, 1920, 1080, 32},
        {1, 3, 0, 1280, 1024, 1280, 1024, 32},
        {0, 5, 1, 1920, 1080, 640, 480, 16},
        {-3, 5, 0, 1920, 1080, 640, 480, 32},
        // A window size outside the table is the plain 640 x 480.
        {2, 8, 0, 1920, 1080, 640, 480, 32},
        {2, -1, 0, 1920, 1080, 640, 480, 32},
    };
    for (const Case& c : cases) {
        plat::testing::SetVirtualDesktop(c.desktopW, c.desktopH, 32);
        SetConfigVar(kCfgScreenMode, c.mode);
        SetConfigVar(kCfgWindowSize, c.size);
        SetConfigVar(kCfgColorDepth, c.depthWord);
        SetUpScreen();
        int w = 0, h = 0;
        GetScreenExtent(&w, &h);
        EXPECT_EQ(w, c.width) << c.mode << " " << c.size;
        EXPECT_EQ(h, c.height) << c.mode << " " << c.size;
        EXPECT_EQ(GetScreenDepth(), c.depth) << c.mode << " " << c.size;
    }
}

TEST(Spine, ARequestIsTakenOnlyAfterTheLeadInAndEndsTheSceneAtTheNextFrame) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    struct Case {
        int32_t request;
        int32_t next;
    };
    const Case cases[] = {
        {kRequestNewGame, kSceneNewGame}, {kRequestTitle, kSceneTitle},
        {kRequestEditor, kSceneEditor},   {kRequestScene, kSceneCollection},
        {kRequestRestart, kSceneRestart}, {kRequestDemo, kSceneDemo},
    };
    for (const Case& c : cases) {
        int lastFrame = -1;
        const int32_t result = h.RunScene(kSceneTitle, [&](Frame& f) {
            lastFrame = f.scene;
            if (f.scene == 10) SetGameVar(kGameVarSceneRequest, c.request);
            // Settings word 33 as it stands when the request is taken names the next scene.
            if (f.scene == 20) SetConfigVar(kCfgRunFlags, kSceneCollection);
            if (f.scene > 40) f.Stop();
        });
        EXPECT_EQ(result, c.next) << c.request;
        EXPECT_EQ(lastFrame, 33) << c.request;  // taken in frame 32, left at the top of 33
    }
}

TEST(Spine, WithoutARequestTheSceneRunsOn) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    int lastFrame = -1;
    const int32_t result = h.RunScene(kSceneTitle, [&](Frame& f) {
        lastFrame = f.scene;
        if (f.scene == 50) f.Stop();
    });
    EXPECT_EQ(result, kSceneQuit);
    EXPECT_EQ(lastFrame, 50);
}

// The SNAPSHOT button in play writes the screen into userdata under the day's first free name.
// With userdata made a link meanwhile (another user's, or the folder moved elsewhere) the next one
// is refused and said with the reason, nothing is written where the link leads, and play goes on.
TEST(Spine, ASnapshotGoesIntoUserdataAndNeverThroughALink) {
    HarnessSettings s;
    s.words[kCfgKeyShot + 4] = 0x100;  // SNAPSHOT on the S key
    GameHarness h(s);
    ASSERT_EQ(h.Start(), 0);
    const fs::path userdata = h.Dir() / "userdata", moved = h.Dir() / "moved";
    std::vector<std::string> beforeLink, afterLink;
    std::string said;
    int64_t last = -1;
    velmora_test::RunInPlay(h, [&](Frame& f, int64_t t) {
        last = t;
        if (t == 10 || t == 30) f.KeyDown(SDL_SCANCODE_S);
        if (t == 11 || t == 31) f.KeyUp(SDL_SCANCODE_S);
        if (t == 20) {
            fs::rename(userdata, moved);
            fs::create_directory_symlink("moved", userdata);
            plat::ClearPathCache();
            beforeLink = tessra_test::EntryNames(moved);
            ::testing::internal::CaptureStderr();
        }
        if (t == 40) {
            said = ::testing::internal::GetCapturedStderr();
            afterLink = tessra_test::EntryNames(moved);
            f.Stop();
        }
    });
    ASSERT_EQ(last, 40);
    ASSERT_NE(std::find(beforeLink.begin(), beforeLink.end(), "velmss1210000.bmp"),
              beforeLink.end());
    EXPECT_EQ(fs::file_size(moved / "velmss1210000.bmp"), 54u + 640 * 3 * 480);
    EXPECT_EQ(afterLink, beforeLink);
    EXPECT_NE(said.find("snapshot: userdata/velmss1210001.bmp could not be written: A link stands "
                        "at the name or on the way to it"),
              std::string::npos)
        << said;
}

TEST(Spine, SixtyFramesTakeOneSecondIn16And17MillisecondSteps) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    std::vector<uint32_t> times;
    h.RunScene(kSceneTitle, [&](Frame& f) {
        if (f.scene >= 33) times.push_back(GetTimeMs());
        // Each frame's work takes a millisecond; the frame waits out the rest of its time.
        plat::testing::AdvanceFakeClock(1);
        if (f.scene == 33 + 120) f.Stop();
    });
    ASSERT_GE(times.size(), 121u);
    EXPECT_EQ(times[60] - times[0], 1000u);
    EXPECT_EQ(times[120] - times[60], 1000u);
    for (int i = 0; i < 6; ++i) {
        const uint32_t step = times[i + 1] - times[i];
        EXPECT_TRUE(step == 16 || step == 17) << step;
    }
    // One 16 in every three frames.
    int sixteens = 0;
    for (int i = 0; i < 60; ++i) sixteens += times[i + 1] - times[i] == 16;
    EXPECT_EQ(sixteens, 20);
}

// The times at the top of frames 33.. of the title scene, each frame's work taking
// work(scene frame) ms and each present `presentCost` ms of the fake clock.
std::vector<uint32_t> FrameTimes(GameHarness& h, int frames, uint32_t presentCost,
                                 const std::function<uint32_t(int)>& work) {
    plat::testing::SetPresentCost(presentCost * 1000);
    std::vector<uint32_t> times;
    h.RunScene(kSceneTitle, [&](Frame& f) {
        if (f.scene >= 33) times.push_back(GetTimeMs());
        plat::testing::AdvanceFakeClock(work(f.scene));
        if (f.scene == 33 + frames) f.Stop();
    });
    return times;
}

TEST(Spine, APresentThatCosts4MsStillGives60FramesASecond) {
    // The pacing's deadline runs on from the last deadline, so the present's time falls inside
    // the frame's instead of being added to it (that gave 21-22 ms frames, 46 a second).
    struct Case {
        const char* name;
        int screenMode;
        int pacing;
        int frameSkip;
    };
    const Case cases[] = {
        {"timer, window", 2, 1, 0},
        {"timer, full screen", 0, 1, 0},
        {"timer, frame skip", 2, 1, 1},
        {"vertical sync, window", 2, 0, 0},
    };
    for (const Case& c : cases) {
        HarnessSettings s;
        s.screenMode = c.screenMode;
        s.pacing = c.pacing;
        s.frameSkip = c.frameSkip;
        GameHarness h(s);
        ASSERT_EQ(h.Start(), 0) << c.name;
        const uint64_t presentsBefore = plat::testing::PresentCount();
        const auto times = FrameTimes(h, 120, 4, [](int) { return 1u; });
        ASSERT_GE(times.size(), 121u) << c.name;
        for (int w : {0, 60}) {
            const uint32_t span = times[w + 60] - times[w];
            // The retrace comes every 16.667 ms: whole milliseconds land a little either side.
            if (c.pacing == 1)
                EXPECT_EQ(span, 1000u) << c.name << " from " << w;
            else
                EXPECT_NEAR(span, 1000u, 1) << c.name << " from " << w;
        }
        // Even frames alone: with frame skipping only every second frame pays for a present.
        for (size_t i = 2; i < times.size(); i += 2)
            EXPECT_LE(times[i] - times[i - 2], 35u) << c.name << " frame " << i;
        EXPECT_GE(plat::testing::PresentCount() - presentsBefore, c.frameSkip ? 60u : 120u)
            << c.name;
    }
}

TEST(Spine, TimerPacingCatchesUpALateFrameAndStartsAgainAfterAStall) {
    {
        // Frame 10 of the span runs 25 ms with its present (8-9 ms late): it is shown at once
        // and the next frame is shorter by as much, so the 60-frame span stays a second.
        GameHarness h;
        ASSERT_EQ(h.Start(), 0);
        const auto times = FrameTimes(h, 120, 4, [](int scene) { return scene == 43 ? 21u : 1u; });
        ASSERT_GE(times.size(), 121u);
        EXPECT_EQ(times[11] - times[10], 25u);
        EXPECT_LE(times[12] - times[11], 9u);
        EXPECT_EQ(times[60] - times[0], 1000u);
        EXPECT_EQ(times[120] - times[60], 1000u);
    }
    {
        // A stall of 100 ms is more than a frame behind: the schedule starts again from its end
        // instead of rushing unslept frames to make the time up.
        GameHarness h;
        ASSERT_EQ(h.Start(), 0);
        const auto times = FrameTimes(h, 60, 4, [](int scene) { return scene == 43 ? 101u : 1u; });
        ASSERT_GE(times.size(), 61u);
        EXPECT_EQ(times[11] - times[10], 105u);
        for (size_t i = 12; i < times.size(); ++i) {
            const uint32_t step = times[i] - times[i - 1];
            EXPECT_TRUE(step == 16 || step == 17) << i << ": " << step;
        }
    }
}

TEST(Spine, AFrameThatOverranItsTimeIsShownWithoutSleeping) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    std::vector<uint32_t> times;
    h.RunScene(kSceneTitle, [&](Frame& f) {
        if (f.scene >= 40) times.push_back(GetTimeMs());
        plat::testing::AdvanceFakeClock(f.scene >= 40 ? 30 : 1);
        if (f.scene == 45) f.Stop();
    });
    ASSERT_GE(times.size(), 5u);
    for (size_t i = 1; i < 5; ++i) EXPECT_EQ(times[i] - times[i - 1], 30u) << i;
}

TEST(Spine, FrameSkippingAlternatesDrawnAndSkippedFromTheTimerReset) {
    HarnessSettings s;
    s.frameSkip = 1;
    GameHarness h(s);
    ASSERT_EQ(h.Start(), 0);
    std::vector<uint64_t> presents;
    h.RunScene(kSceneTitle, [&](Frame& f) {
        if (f.scene >= 32) presents.push_back(plat::testing::PresentCount());
        if (f.scene == 42) f.Stop();
    });
    ASSERT_GE(presents.size(), 10u);
    for (size_t i = 0; i + 1 < 10; ++i)
        EXPECT_EQ(presents[i + 1] - presents[i], i % 2 == 0 ? 1u : 0u) << i;
}

TEST(Spine, MeasuredRateSurvivesAClockThatDoesNotMove) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    ResetFrameTimer();
    int32_t rate = 0;
    for (int i = 0; i < 60; ++i) rate = MeasureFrameRate();
    EXPECT_EQ(rate, 6000000);  // 60 frames in the 1 ms that stands in for no time at all
    plat::testing::AdvanceFakeClock(1000);
    for (int i = 0; i < 60; ++i) rate = MeasureFrameRate();
    EXPECT_EQ(rate, 6000);
}

// A window that loses the focus plays on, inactive, and takes the focus back, as a player's desktop
// does it. While inactive, every pump pass sleeps a little, the message thread's passes too,
// which it makes holding the engine lock: none of that may hold up the game's thread.
TEST(Spine, AWindowThatLosesTheFocusPlaysOnAndTakesItBack) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    const tessra::CoreStateRecord& core = tessra::GetCoreState();
    int inactiveFrames = 0;
    int lastFrame = -1;
    const int32_t result = h.RunScene(kSceneTitle, [&](Frame& f) {
        lastFrame = f.scene;
        if (core.active == 0) ++inactiveFrames;
        if (f.scene == 40) plat::testing::InjectFocusLoss();
        if (f.scene == 140) plat::testing::InjectFocusGain();
        if (f.scene == 240) f.Stop();
    });
    EXPECT_EQ(result, kSceneQuit);
    EXPECT_EQ(lastFrame, 240);
    EXPECT_EQ(inactiveFrames, 100);  // frames 41 to 140: each pump takes what was injected
    EXPECT_EQ(core.active.load(), 1);
}

TEST(Spine, QuitBoxNoContinues) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    // Escape, then right to "NON" and Return: the same scene goes on.
    int boxFrames = 0;
    int after = -1;
    int32_t result = h.RunScene(kSceneTitle, [&](Frame& f) {
        if (f.inQuitBox) {
            boxFrames += 1;
            if (boxFrames == 1) {
                f.KeyUp(SDL_SCANCODE_ESCAPE);
                f.Tap(kButtonRight);
            }
            if (boxFrames == 3) f.KeyDown(SDL_SCANCODE_RETURN);
            return;
        }
        if (f.scene == 40) f.KeyDown(SDL_SCANCODE_ESCAPE);
        if (boxFrames > 0 && after < 0) {
            after = f.scene;
            f.KeyUp(SDL_SCANCODE_RETURN);
        }
        if (f.scene == 45) f.Stop();
    });
    EXPECT_EQ(boxFrames, 3);
    EXPECT_EQ(after, 41);
    EXPECT_EQ(result, kSceneQuit);  // ended by the stop, not by the box
}

TEST(Spine, QuitBoxYesQuits) {
    GameHarness h;
    ASSERT_EQ(h.Start(), 0);
    // Escape, then Return on "YES": the game quits.
    int boxFrames = 0;
    int lastScene = -1;
    const int32_t result = h.RunScene(kSceneTitle, [&](Frame& f) {
        if (f.inQuitBox) {
            boxFrames += 1;
            if (boxFrames == 2) f.KeyDown(SDL_SCANCODE_RETURN);
            return;
        }
        lastScene = f.scene;
        if (f.scene == 40) f.KeyDown(SDL_SCANCODE_ESCAPE);
        if (f.scene == 60) f.Stop();
    });
    EXPECT_EQ(result, kSceneQuit);
    EXPECT_EQ(boxFrames, 2);
    EXPECT_EQ(lastScene, 40);
    // Nothing the game or the engine allocated outlives the shut-down.
    h.Shutdown();
    EXPECT_EQ(tessra::GetAllocStats().count, 0);
}

}  // namespace
}  // namespace velmora
