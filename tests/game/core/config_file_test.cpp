#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/sjis.h"
#include "engine/tessra.h"
#include "game/core/config.h"
#include "game/core/engine_standin.h"
#include "game/core/input.h"
#include "platform/testing.h"
#include "platform/win/file.h"
#include "platform/win/message_box.h"
#include "platform/win/messages.h"
#include "tests/folder_entries.h"
#include "tests/special_files.h"
#include "tests/user_controls.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace tessra::sjis_literals;
using tessra_test::EntryNames;

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The settings' own lines of what went to standard error (a box shown without a display is
// written there too).
std::string SettingsLines(const std::string& said) {
    std::string lines;
    for (size_t at = 0; at < said.size();) {
        const size_t end = std::min(said.find('\n', at), said.size() - 1) + 1;
        if (said.compare(at, 10, "settings: ") == 0) lines += said.substr(at, end - at);
        at = end;
    }
    return lines;
}

std::string BackupPath(int year, int month, int day) {
    char name[64];
    FormatBackupName(name, sizeof name, year, month, day);
    return plat::MapPath(name);
}

// Runs `work` in a child process that may write only `limit` bytes of any file (ulimit -f). Past
// them a write fails and the process lives on, as the program runs (a full disk looks the same),
// or, with `killed`, the limit's signal keeps its default and the kernel ends the child (a crash
// or a power loss partway through a write). The child's wait status.
template <typename Work>
int RunWithFileSizeLimit(rlim_t limit, bool killed, Work work) {
    const pid_t child = fork();
    if (child == 0) {
        rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        if (killed) std::signal(SIGXFSZ, SIG_DFL);
        rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        work();
        _exit(0);
    }
    int status = -1;
    if (child > 0) waitpid(child, &status, 0);
    return status;
}

// Each case works in a directory of its own with a "userdata" folder, as the game's start
// directory would be.
class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps apart the same case run from another checkout at the same time.
        dir_ =
            fs::path(::testing::TempDir()) / (std::string("config_") + info->test_suite_name() +
                                              "_" + info->name() + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "userdata");
        fs::current_path(dir_);
        plat::ClearPathCache();
        plat::testing::Reset();
        standin::Reset();
        ResetConfig();
    }
    void TearDown() override {
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

    std::vector<plat::testing::ShownMessageBox> Boxes() {
        return plat::testing::ShownMessageBoxes();
    }

    fs::path home_, dir_;
};

TEST_F(ConfigFileTest, SaveAndLoadRoundTrip) {
    for (int n = 0; n < kConfigWordCount; ++n) SetConfigVar(n, n * 1000003 - 7);
    SetConfigVar(kCfgWindowSize, 3);
    SetConfigVar(kCfgCharacter, 2);
    SetConfigVar(kCfgArea, 5);
    SetConfigVar(kCfgLastCharacter, 1);
    SetConfigVar(kCfgTileOption, 3);
    SetConfigVar(kCfgMusicVolume, 37);
    SetConfigVar(kCfgSeVolume, 100);
    SetConfigVar(kConfigValidWord, 100);
    SetConfigVar(kCfgInstallId, 1234);
    EXPECT_EQ(SaveConfig(), kConfigFileSize);
    EXPECT_EQ(fs::file_size(kConfigFileName), 4096u);
    EXPECT_FALSE(fs::exists(std::string(kConfigFileName) + ".new"));

    ResetConfig();
    standin::AdvanceTimeMs(777);
    EXPECT_EQ(LoadConfig(), kConfigFileSize);
    EXPECT_TRUE(Boxes().empty());
    for (int n = 0; n < kConfigWordCount; ++n) {
        if (n == kConfigSeedWord || n == kConfigValidWord || n == kCfgWindowSize ||
            n == kCfgCharacter || n == kCfgArea || n == kCfgInstallId || n == kCfgMusicVolume ||
            n == kCfgSeVolume || n == kCfgLastCharacter || n == kCfgTileOption) {
            continue;
        }
        ASSERT_EQ(GetConfigVar(n), n * 1000003 - 7) << "word " << n;
    }
    EXPECT_EQ(GetConfigVar(kCfgWindowSize), 3);
    EXPECT_EQ(GetConfigVar(kCfgCharacter), 2);
    EXPECT_EQ(GetConfigVar(kCfgArea), 5);
    EXPECT_EQ(GetConfigVar(kCfgLastCharacter), 1);
    EXPECT_EQ(GetConfigVar(kCfgTileOption), 3);
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 37);
    EXPECT_EQ(GetConfigVar(kCfgSeVolume), 100);
    EXPECT_EQ(GetConfigVar(kCfgInstallId), 1234);
    // Loading writes the file back and makes the day's backup.
    EXPECT_TRUE(fs::exists(BackupPath(2024, 6, 15)));
}

TEST_F(ConfigFileTest, OutOfRangeIndexWordsInAFileAreReplacedOnLoad) {
    SetConfigVar(kCfgWindowSize, 9);
    SetConfigVar(kCfgCharacter, -1);
    SetConfigVar(kCfgArea, 40);
    SetConfigVar(kCfgMusicVolume, INT32_MAX);
    SetConfigVar(kCfgSeVolume, -3);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    ResetConfig();
    ASSERT_EQ(LoadConfig(), kConfigFileSize);
    EXPECT_EQ(GetConfigVar(kCfgWindowSize), 1);
    EXPECT_EQ(GetConfigVar(kCfgCharacter), 0);
    EXPECT_EQ(GetConfigVar(kCfgArea), 0);
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 95);
    EXPECT_EQ(GetConfigVar(kCfgSeVolume), 90);
}

TEST_F(ConfigFileTest, MarkerBelowHundredBringsTheCreationBox) {
    SetConfigVar(kConfigValidWord, 99);
    SetConfigVar(kCfgMusicVolume, 12);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    const std::vector<uint8_t> before = ReadBytes(kConfigFileName);
    // The file is damaged: the player is told, then asked.
    plat::testing::PushMessageBoxAnswer(plat::IDOK);
    plat::testing::PushMessageBoxAnswer(plat::IDNO);
    EXPECT_EQ(LoadConfig(), -1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "コンフィグが見つかりません\n初期化しますか？"_sjis);
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "ヴェルモラ"_sjis);
        EXPECT_TRUE(box.type & plat::MB_TOPMOST);
    }
    EXPECT_EQ(boxes[1].type & 0xf, plat::MB_YESNOCANCEL);
    // Declining leaves the old file as it was and asks the program to quit.
    EXPECT_EQ(ReadBytes(kConfigFileName), before);
    plat::MSG msg{};
    ASSERT_TRUE(plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_QUIT);
}

TEST_F(ConfigFileTest, CancelAlsoDeclines) {
    plat::testing::PushMessageBoxAnswer(plat::IDCANCEL);
    EXPECT_EQ(LoadConfig(), -1);
    EXPECT_FALSE(fs::exists(kConfigFileName));
}

TEST_F(ConfigFileTest, FirstRunAnswersSetScreenModeAndPacing) {
    struct Case {
        int fullScreen, vsync;
        int32_t word16, word19;
    };
    const Case cases[] = {
        {plat::IDYES, plat::IDYES, 0, 0},
        {plat::IDNO, plat::IDNO, 2, 1},
        {plat::IDYES, plat::IDNO, 0, 1},
        {plat::IDNO, plat::IDYES, 2, 0},
    };
    for (const Case& c : cases) {
        fs::remove(kConfigFileName);
        plat::testing::Reset();
        plat::testing::PushMessageBoxAnswer(plat::IDYES);
        plat::testing::PushMessageBoxAnswer(c.fullScreen);
        plat::testing::PushMessageBoxAnswer(c.vsync);
        ASSERT_EQ(LoadConfig(), kConfigFileSize);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].text, "フルスクリーンで起動しますか？"_sjis);
        EXPECT_EQ(boxes[2].text, "垂直同期をとりますか？"_sjis);
        EXPECT_EQ(boxes[1].type & 0xf, plat::MB_YESNO);
        EXPECT_EQ(GetConfigVar(kCfgScreenMode), c.word16);
        EXPECT_EQ(GetConfigVar(kCfgPacing), c.word19);
        EXPECT_EQ(GetConfigVar(kConfigValidWord), 100);
        EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 95);
        EXPECT_NE(GetConfigVar(kCfgInstallId), 0);
        EXPECT_EQ(fs::file_size(kConfigFileName), 4096u);
    }
}

// A fresh installation's id is drawn from a generator seeded at that moment: it does not depend
// on what the generator did before, and two installs at different times get different ids.
TEST_F(ConfigFileTest, FreshInstallIdComesFromASeededGenerator) {
    auto install = [](uint32_t clock, uint32_t earlierSeed) {
        fs::remove(kConfigFileName);
        plat::testing::Reset();
        standin::SetTimeMs(clock);
        SeedEngineRandom(earlierSeed);  // whatever state the generator was left in
        plat::testing::PushMessageBoxAnswer(plat::IDYES);
        plat::testing::PushMessageBoxAnswer(plat::IDNO);
        plat::testing::PushMessageBoxAnswer(plat::IDNO);
        EXPECT_EQ(LoadConfig(), kConfigFileSize);
        return GetConfigVar(kCfgInstallId);
    };
    const int32_t first = install(1000, 1);
    EXPECT_NE(first, 0);
    EXPECT_EQ(install(1000, 99), first);
    EXPECT_NE(install(2000, 1), first);
}

// The new settings reach the disk before the rename, and the rename reaches it before the save
// reports success, so a power loss keeps either the old file or the new one.
TEST_F(ConfigFileTest, SaveSyncsTheFileThenRenamesThenSyncsTheFolder) {
    ASSERT_EQ(SaveConfig(), kConfigFileSize);  // a file to replace
    plat::TakeDiskSyncLog();
    SetConfigVar(kCfgMusicVolume, 12);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    const std::string folder = fs::canonical(dir_).string();
    const std::string file = folder + "/" + kConfigFileName;
    // Written under a name of its own beside the file, never another writer's.
    const std::vector<std::string> log = plat::TakeDiskSyncLog();
    ASSERT_EQ(log.size(), 3u);
    const std::string temp = log[0].substr(std::string("flush ").size());
    EXPECT_EQ(temp.rfind(file + ".new-", 0), 0u) << log[0];
    EXPECT_EQ(log[1], "move " + temp + " " + file);
    EXPECT_EQ(log[2], "flush folder " + folder);
    EXPECT_FALSE(fs::exists(temp));
    ResetConfig();
    ASSERT_EQ(LoadConfig(), kConfigFileSize);
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 12);
}

// Every word distinct and every ranged word in its range, so a store read back shows whether
// each word came through as it was.
void FillStore(int32_t base) {
    for (int n = 0; n < kConfigWordCount; ++n) SetConfigVar(n, base + n * 7);
    const int ranged[] = {kCfgWindowSize, kCfgCharacter,   kCfgLastCharacter, kCfgArea,
                          kCfgTileOption, kCfgMusicVolume, kCfgSeVolume};
    for (int word : ranged) SetConfigVar(word, (base / 1000 + word) % 4);
    SetConfigVar(kConfigValidWord, kConfigValidMarker);
}

std::vector<int32_t> StoreWords(const ConfigStore& s) {
    std::vector<int32_t> words;
    for (int n = 0; n < kConfigWordCount; ++n)
        words.push_back(n == kConfigSeedWord ? 0 : GetStoreWord(s, n));
    return words;
}

std::vector<int32_t> FileWords(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.size() != size_t{kConfigFileSize}) return {};
    ConfigStore s{};
    UnscrambleConfig(bytes.data(), s);
    return StoreWords(s);
}

// The image of a store filled from `base` (FillStore), and its words.
std::vector<uint8_t> FilledImage(int32_t base, std::vector<int32_t>* words) {
    FillStore(base);
    std::vector<uint8_t> image(kConfigFileSize);
    ScrambleConfig(image.data());
    *words = StoreWords(GetConfigStore());
    return image;
}

// A settings file's worth of random bytes, the same for a seed.
std::vector<uint8_t> NoiseImage(uint32_t seed) {
    std::vector<uint8_t> image(kConfigFileSize);
    std::mt19937 random(seed);
    for (uint8_t& b : image) b = static_cast<uint8_t>(random());
    return image;
}

// The marker a settings image decodes to.
int32_t MarkerOf(const std::vector<uint8_t>& image) {
    ConfigStore store{};
    UnscrambleConfig(image.data(), store);
    return GetStoreWord(store, kConfigValidWord);
}

// A settings file that is there but not whole is damaged: cut short (at any length, the marker
// read or not), a marker that does not decode, a file that does not read, or no regular file at
// all (a folder, a named pipe no program writes to, a device), which is never waited on. None of
// its words are taken and it is never saved over nor copied into a backup: the player is told, it
// is kept aside as it was, a whole backup is offered, and only when there is none, or the player
// declines it, do the settings start anew. A whole backup is never changed.
TEST_F(ConfigFileTest, ADamagedSettingsFileIsKeptAsideAndAWholeBackupOffered) {
    const std::string told =
        "コンフィグファイルが壊れています\n壊れたファイルは velmora.sav.damaged として残します"_sjis;
    const std::string rollBack =
        "2024年 6月19日のデータが見つかりました\nロールバックしますか？"_sjis;
    const std::string create = "コンフィグが見つかりません\n初期化しますか？"_sjis;
    const std::string fullScreen = "フルスクリーンで起動しますか？"_sjis;
    const std::string vsync = "垂直同期をとりますか？"_sjis;
    constexpr int kWhole = -1, kRandom = -2, kFolder = -3, kPipe = -4, kDevice = -5;
    enum Backup { kNoBackup, kCutBackup, kWholeBackup };
    enum Outcome { kKept, kRolledBack, kStartedAnew };

    // The words before and what a start from the defaults gives, with the first-run answers
    // No, No below.
    standin::SetDate(2024, 6, 20);
    std::vector<int32_t> backupWords, settingsWords;
    const std::vector<uint8_t> backupImage = FilledImage(5000, &backupWords);
    const std::vector<uint8_t> settingsImage = FilledImage(9000, &settingsWords);
    const std::vector<uint8_t> randomImage = NoiseImage(7);
    ASSERT_LT(MarkerOf(randomImage), kConfigValidMarker);

    for (int cut : {0, 100, 200, 400, 1000, 4095, kRandom, kFolder, kPipe, kDevice, kWhole}) {
        for (Backup backup : {kNoBackup, kCutBackup, kWholeBackup}) {
            for (int rollBackAnswer : {plat::IDYES, plat::IDNO}) {
                if (backup != kWholeBackup && rollBackAnswer == plat::IDNO) continue;
                const std::string what = "cut " + std::to_string(cut) + ", backup " +
                                         std::to_string(backup) + ", answer " +
                                         std::to_string(rollBackAnswer);
                SCOPED_TRACE(what);
                std::vector<fs::path> earlier;
                for (const auto& e : fs::directory_iterator(".")) earlier.push_back(e.path());
                for (const fs::path& p : earlier) fs::remove_all(p);
                fs::create_directory("userdata");
                plat::ClearPathCache();
                plat::testing::Reset();
                ResetConfig();
                std::vector<uint8_t> damaged;
                if (cut == kFolder) {
                    fs::create_directories(std::string(kConfigFileName) + "/inside");
                } else if (cut == kPipe || cut == kDevice) {
                    ASSERT_TRUE(tessra_test::MakeSpecialFile(
                        cut == kPipe ? tessra_test::SpecialFile::kPipe
                                     : tessra_test::SpecialFile::kDevice,
                        kConfigFileName));
                } else {
                    damaged = cut == kRandom ? randomImage : settingsImage;
                    if (cut >= 0) damaged.resize(size_t(cut));
                    WriteBytes(kConfigFileName, damaged);
                }
                std::vector<uint8_t> backupBefore = backupImage;
                if (backup == kCutBackup) backupBefore.resize(2000);  // marker and all
                if (backup != kNoBackup) WriteBytes(BackupPath(2024, 6, 19), backupBefore);

                Outcome outcome = kKept;
                std::vector<std::string> asked;
                if (cut != kWhole) {
                    asked.push_back(told);
                    plat::testing::PushMessageBoxAnswer(plat::IDOK);
                    if (backup == kWholeBackup) {
                        asked.push_back(rollBack);
                        plat::testing::PushMessageBoxAnswer(rollBackAnswer);
                    }
                    outcome = backup == kWholeBackup && rollBackAnswer == plat::IDYES
                                  ? kRolledBack
                                  : kStartedAnew;
                    if (outcome == kStartedAnew) {
                        asked.insert(asked.end(), {create, fullScreen, vsync});
                        for (int answer : {plat::IDYES, plat::IDNO, plat::IDNO})
                            plat::testing::PushMessageBoxAnswer(answer);
                    }
                }

                ASSERT_EQ(LoadConfig(), kConfigFileSize);
                std::vector<std::string> shown;
                for (const auto& box : Boxes()) shown.push_back(box.text);
                EXPECT_EQ(shown, asked);
                if (!Boxes().empty()) {
                    EXPECT_EQ(Boxes()[0].type & 0xf, plat::MB_OK);
                }

                // The words the game now holds, in the store, the settings file and the day's
                // backup alike.
                const std::vector<int32_t> now = StoreWords(GetConfigStore());
                if (outcome == kKept) {
                    EXPECT_EQ(now, settingsWords);
                } else if (outcome == kRolledBack) {
                    EXPECT_EQ(now, backupWords);
                } else {
                    EXPECT_EQ(GetConfigVar(kCfgScreenMode), 2);
                    EXPECT_EQ(GetConfigVar(kCfgPacing), 1);
                    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 95);
                    for (int n = 64; n < kConfigWordCount; ++n)
                        ASSERT_EQ(GetConfigVar(n), 0) << "word " << n;
                }
                EXPECT_EQ(FileWords(kConfigFileName), now);
                EXPECT_EQ(FileWords(BackupPath(2024, 6, 20)), now);

                // The damaged file as it was, aside; a backup as it was.
                const std::string aside = std::string(kConfigFileName) + ".damaged";
                EXPECT_EQ(fs::exists(aside), cut != kWhole);
                EXPECT_EQ(fs::is_directory(aside), cut == kFolder);
                EXPECT_EQ(fs::is_fifo(aside), cut == kPipe);
                EXPECT_EQ(fs::is_character_file(aside), cut == kDevice);
                if (cut >= 0 || cut == kRandom) {
                    EXPECT_EQ(ReadBytes(aside), damaged);
                }
                if (backup != kNoBackup) {
                    EXPECT_EQ(ReadBytes(BackupPath(2024, 6, 19)), backupBefore);
                }
            }
        }
    }
}

// The game writes exactly 100 into word 47, and only a file that holds exactly that is whole, as
// the settings file and as a backup alike: with "100 or more" half of all files of random bytes
// were taken as the player's settings. Any other marker is damaged as a file cut short is: told,
// kept aside, not offered.
TEST_F(ConfigFileTest, OnlyTheMarkerTheGameWritesMakesAWholeFile) {
    // A file of random bytes whose marker decodes to 100 or more, as half of them do.
    std::vector<uint8_t> randomImage(kConfigFileSize);
    std::mt19937 random(1);
    for (ConfigStore probe{};; probe = ConfigStore{}) {
        for (uint8_t& b : randomImage) b = static_cast<uint8_t>(random());
        UnscrambleConfig(randomImage.data(), probe);
        if (GetStoreWord(probe, kConfigValidWord) >= kConfigValidMarker) break;
    }
    const std::string told =
        "コンフィグファイルが壊れています\n壊れたファイルは velmora.sav.damaged として残します"_sjis;
    const std::string rollBack =
        "2024年 6月19日のデータが見つかりました\nロールバックしますか？"_sjis;
    // Each marker in a file the game would otherwise take (its other words as it writes them),
    // and last the random file as it stands.
    struct Case {
        std::string what;
        std::vector<uint8_t> image;
        bool whole;
    };
    std::vector<Case> cases;
    for (int32_t marker : {100, 0, 99, 101, 200, 1000, 1472617156, INT32_MAX, -100, INT32_MIN}) {
        ResetConfig();
        SetConfigVar(kCfgMusicVolume, 12);
        SetConfigVar(kConfigValidWord, marker);
        std::vector<uint8_t> image(kConfigFileSize);
        ScrambleConfig(image.data());
        cases.push_back({"marker " + std::to_string(marker), image, marker == 100});
    }
    cases.push_back({"random bytes", randomImage, false});
    standin::SetDate(2024, 6, 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t>& image = c.image;

        // As the settings file: taken without a word, or told and started anew.
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        fs::create_directory("userdata");
        plat::ClearPathCache();
        plat::testing::Reset();
        ResetConfig();
        WriteBytes(kConfigFileName, image);
        for (int answer : {plat::IDOK, plat::IDYES, plat::IDNO, plat::IDNO})
            plat::testing::PushMessageBoxAnswer(answer);
        ASSERT_EQ(LoadConfig(), kConfigFileSize);
        std::vector<std::string> shown;
        for (const auto& box : Boxes()) shown.push_back(box.text);
        if (c.whole) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 12);
            EXPECT_FALSE(fs::exists(std::string(kConfigFileName) + ".damaged"));
        } else {
            EXPECT_EQ(shown.size(), 4u);
            EXPECT_EQ(shown.empty() ? std::string() : shown[0], told);
            EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 95);
            EXPECT_EQ(GetConfigVar(kCfgScreenMode), 2);
            EXPECT_EQ(ReadBytes(std::string(kConfigFileName) + ".damaged"), image);
        }
        EXPECT_EQ(GetConfigVar(kConfigValidWord), kConfigValidMarker);
        EXPECT_EQ(FileWords(BackupPath(2024, 6, 20)), StoreWords(GetConfigStore()));

        // As a backup: offered, or passed over with a line that says so.
        fs::remove(BackupPath(2024, 6, 20));
        WriteBytes(BackupPath(2024, 6, 19), image);
        plat::testing::Reset();
        ResetConfig();
        plat::testing::PushMessageBoxAnswer(plat::IDYES);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(RollBackConfig(), c.whole);
        const std::string said = SettingsLines(::testing::internal::GetCapturedStderr());
        shown.clear();
        for (const auto& box : Boxes()) shown.push_back(box.text);
        if (c.whole) {
            EXPECT_EQ(shown, std::vector<std::string>{rollBack});
            EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 12);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 95);
            EXPECT_EQ(said,
                      "settings: the backup userdata/config_backup240619.sav is not whole and is "
                      "not offered\n");
        }
        EXPECT_EQ(ReadBytes(BackupPath(2024, 6, 19)), image);
    }
}

// A backup that is no regular file (a folder, a named pipe no program writes to, a device) is
// neither offered nor waited on, and is said; an older whole one is still offered.
TEST_F(ConfigFileTest, ABackupThatIsNoRegularFileIsPassedOverAndSaid) {
    standin::SetDate(2024, 6, 20);
    SetConfigVar(kCfgMusicVolume, 18);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    fs::rename(kConfigFileName, BackupPath(2024, 6, 18));
    const std::string rollBack =
        "2024年 6月18日のデータが見つかりました\nロールバックしますか？"_sjis;
    for (tessra_test::SpecialFile kind : tessra_test::kSpecialFiles) {
        SCOPED_TRACE(tessra_test::SpecialFileName(kind));
        const std::string name = BackupPath(2024, 6, 19);
        fs::remove_all(name);
        ASSERT_TRUE(tessra_test::MakeSpecialFile(kind, name));
        plat::testing::Reset();
        ResetConfig();
        plat::testing::PushMessageBoxAnswer(plat::IDYES);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(RollBackConfig());
        EXPECT_EQ(SettingsLines(::testing::internal::GetCapturedStderr()),
                  "settings: the backup userdata/config_backup240619.sav is not whole and is not "
                  "offered\n");
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, rollBack);
        EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 18);
    }
}

// The day's backup found cut short (a write cut off partway), or no regular file, is kept aside,
// as a damaged settings file is, before the day's copy takes its name, and a line says where.
// When no aside name is free it stays as it was and the day's copy is not made.
TEST_F(ConfigFileTest, ADamagedBackupOfTheDayIsKeptAsideBeforeTheDaysCopy) {
    standin::SetDate(2024, 6, 20);
    const std::string name = BackupPath(2024, 6, 20);
    const std::string aside = name + ".damaged";
    constexpr int kFolder = -1, kPipe = -2, kDevice = -3, kNoAsideFree = -4;
    int32_t volume = 40;  // a new one for each day's copy
    for (int kind :
         {0, 1000, kConfigFileSize - 1, kConfigFileSize, kFolder, kPipe, kDevice, kNoAsideFree}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        fs::remove_all("userdata");
        fs::create_directory("userdata");
        plat::ClearPathCache();
        std::vector<uint8_t> cut(kind >= 0 ? size_t(kind) : 2000);
        for (size_t i = 0; i < cut.size(); ++i) cut[i] = static_cast<uint8_t>(i * 7);
        if (kind == kFolder || kind == kPipe || kind == kDevice) {
            const tessra_test::SpecialFile special =
                kind == kFolder ? tessra_test::SpecialFile::kFolder
                : kind == kPipe ? tessra_test::SpecialFile::kPipe
                                : tessra_test::SpecialFile::kDevice;
            ASSERT_TRUE(tessra_test::MakeSpecialFile(special, name));
        } else {
            WriteBytes(name, cut);
        }
        if (kind == kNoAsideFree) {
            WriteBytes(aside, {1});
            for (int i = 2; i <= 99; ++i) WriteBytes(aside + std::to_string(i), {1});
        }
        SetConfigVar(kCfgMusicVolume, ++volume);
        ::testing::internal::CaptureStderr();
        BackupConfigDaily();
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (kind == kNoAsideFree) {
            EXPECT_EQ(ReadBytes(name), cut);
            EXPECT_EQ(said,
                      "settings: the day's backup userdata/config_backup240620.sav is not whole "
                      "and could not be kept aside; the day's copy is not written over it\n");
            continue;
        }
        EXPECT_EQ(said,
                  "settings: the day's backup userdata/config_backup240620.sav was not whole; it "
                  "is kept as userdata/config_backup240620.sav.damaged\n");
        const std::vector<uint8_t> bytes = ReadBytes(name);
        ASSERT_EQ(bytes.size(), size_t{kConfigFileSize});
        ConfigStore decoded;
        UnscrambleConfig(bytes.data(), decoded);
        EXPECT_EQ(GetStoreWord(decoded, kCfgMusicVolume), volume);
        EXPECT_EQ(fs::is_directory(aside), kind == kFolder);
        EXPECT_EQ(fs::is_fifo(aside), kind == kPipe);
        EXPECT_EQ(fs::is_character_file(aside), kind == kDevice);
        if (kind >= 0) {
            EXPECT_EQ(ReadBytes(aside), cut);
        }
    }
}

// The player who declines both the backup and a fresh start ends the program with nothing
// changed, so the next start tells and offers the same again; a second damaged file is kept
// beside the first.
TEST_F(ConfigFileTest, ADamagedFileStaysUntilThePlayerChoosesAndEachIsKept) {
    standin::SetDate(2024, 6, 20);
    SetConfigVar(kCfgMusicVolume, 21);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    fs::rename(kConfigFileName, BackupPath(2024, 6, 18));
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    std::vector<uint8_t> cut = ReadBytes(kConfigFileName);
    cut.resize(300);
    WriteBytes(kConfigFileName, cut);

    for (int answer : {plat::IDOK, plat::IDNO, plat::IDCANCEL})
        plat::testing::PushMessageBoxAnswer(answer);
    EXPECT_EQ(LoadConfig(), -1);
    EXPECT_EQ(Boxes().size(), 3u);
    EXPECT_EQ(ReadBytes(kConfigFileName), cut);
    EXPECT_FALSE(fs::exists(std::string(kConfigFileName) + ".damaged"));
    EXPECT_FALSE(fs::exists(BackupPath(2024, 6, 20)));
    plat::MSG msg{};
    ASSERT_TRUE(plat::PeekMessageA(&msg, nullptr, 0, 0, plat::PM_REMOVE));
    EXPECT_EQ(msg.message, plat::WM_QUIT);

    plat::testing::Reset();
    for (int answer : {plat::IDOK, plat::IDYES}) plat::testing::PushMessageBoxAnswer(answer);
    ASSERT_EQ(LoadConfig(), kConfigFileSize);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 21);
    EXPECT_EQ(ReadBytes(std::string(kConfigFileName) + ".damaged"), cut);

    WriteBytes(kConfigFileName, {1, 2, 3});
    plat::testing::Reset();
    for (int answer : {plat::IDOK, plat::IDYES}) plat::testing::PushMessageBoxAnswer(answer);
    ASSERT_EQ(LoadConfig(), kConfigFileSize);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0].text,
              "コンフィグファイルが壊れています\n壊れたファイルは velmora.sav.damaged2 "
              "として残します"_sjis);
    EXPECT_EQ(ReadBytes(std::string(kConfigFileName) + ".damaged"), cut);
    EXPECT_EQ(ReadBytes(std::string(kConfigFileName) + ".damaged2"),
              (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ConfigFileTest, BackupRotationOverTwelveDays) {
    standin::SetDate(2024, 6, 20);
    for (int day = 9; day <= 19; ++day) WriteBytes(BackupPath(2024, 6, day), {1, 2, 3});
    FillStore(7000);
    std::vector<uint8_t> today(kConfigFileSize);
    ScrambleConfig(today.data());
    WriteBytes(BackupPath(2024, 6, 20), today);
    FillStore(9000);
    BackupConfigDaily();
    for (int day = 9; day <= 20; ++day) {
        EXPECT_EQ(fs::exists(BackupPath(2024, 6, day)), day >= 11) << "day " << day;
    }
    // Today's backup already existed whole and is left alone.
    EXPECT_EQ(ReadBytes(BackupPath(2024, 6, 20)), today);
}

// A backup shorter than a whole image is what a write cut short (a full disk) left: it is taken
// as absent and written again whole, or the day would keep no backup at all.
TEST_F(ConfigFileTest, AShortBackupOfTheDayIsWrittenAgainWhole) {
    standin::SetDate(2024, 6, 20);
    SetConfigVar(kCfgMusicVolume, 41);
    for (size_t size : {size_t{0}, size_t{1000}, size_t{kConfigFileSize - 1}}) {
        WriteBytes(BackupPath(2024, 6, 20), std::vector<uint8_t>(size, 0));
        BackupConfigDaily();
        const std::vector<uint8_t> bytes = ReadBytes(BackupPath(2024, 6, 20));
        ASSERT_EQ(bytes.size(), size_t{kConfigFileSize}) << size << " bytes before";
        ConfigStore decoded;
        UnscrambleConfig(bytes.data(), decoded);
        EXPECT_EQ(GetStoreWord(decoded, kCfgMusicVolume), 41) << size << " bytes before";
    }
}

// The disk fills partway through the day's backup: the write fails (the process lives on, as
// with a full disk), no short backup is left behind, and the next start writes it whole.
TEST_F(ConfigFileTest, ABackupCutShortByAFullDiskLeavesNoShortFile) {
    standin::SetDate(2024, 6, 20);
    const int status = RunWithFileSizeLimit(1000, false, [] { BackupConfigDaily(); });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_FALSE(fs::exists(BackupPath(2024, 6, 20)));
    EXPECT_FALSE(fs::exists(BackupPath(2024, 6, 20) + ".new"));

    BackupConfigDaily();
    EXPECT_EQ(fs::file_size(BackupPath(2024, 6, 20)), size_t{kConfigFileSize});
}

// Past a file size limit (ulimit -f) the lines say so, with the limit, and name the files as
// they are found on this system, with '/' between folders.
TEST_F(ConfigFileTest, AFileSizeLimitIsNamedWithItsSizeInTheLines) {
    standin::SetDate(2024, 6, 20);
    const std::string said = (dir_ / "stderr.txt").string();
    const int status = RunWithFileSizeLimit(1000, false, [&] {
        std::FILE* out = std::freopen(said.c_str(), "w", stderr);
        if (out == nullptr) _exit(3);
        SaveConfig();
        BackupConfigDaily();
        std::fflush(stderr);
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::ifstream in(said);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string limit = "file size limit of 1000 bytes";
    for (const std::string& file : {std::string(kConfigFileName) + " could not be written: ",
                                    std::string("backup userdata/config_backup240620.sav could "
                                                "not be written: ")}) {
        const size_t at = text.find(file);
        ASSERT_NE(at, std::string::npos) << file << " in: " << text;
        const size_t end = text.find('\n', at);
        EXPECT_NE(text.substr(at, end - at).find(limit), std::string::npos) << text;
    }
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
}

// A save that cannot be made (a read-only folder, a full disk) is logged, and the game goes on
// with the settings it has: at start-up, whether the file was read or the first-run questions
// were asked, and at a plain save such as a scene change makes.
TEST_F(ConfigFileTest, AFailingSaveIsLoggedAndPlayGoesOn) {
    const std::string line = std::string("settings: ") + kConfigFileName + " could not be written";
    struct Case {
        const char* what;
        bool fileBefore;  // a usable settings file to start from
        int (*save)();
    };
    const Case cases[] = {
        {"start-up with a settings file", true, &LoadConfig},
        {"start-up with the first-run questions", false, &LoadConfig},
        {"a plain save", true, &SaveConfig},
    };
    for (const Case& c : cases) {
        fs::remove_all(std::string(kConfigFileName) + ".new");
        fs::remove(kConfigFileName);
        plat::testing::Reset();
        ResetConfig();
        SetConfigVar(kCfgMusicVolume, 52);
        if (c.fileBefore) {
            ASSERT_EQ(SaveConfig(), kConfigFileSize) << c.what;
        }
        ResetConfig();
        for (int i = 0; i < 3; ++i) plat::testing::PushMessageBoxAnswer(plat::IDYES);
        plat::FailFileReplacements(1 << 20, ENOSPC);  // nothing can be written

        ::testing::internal::CaptureStderr();
        const int result = c.save();
        const std::string logged = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(line), std::string::npos) << c.what << ": " << logged;
        if (c.save == &SaveConfig) {
            EXPECT_EQ(result, -1) << c.what;
        } else {
            // Start-up goes on with what it read or was told.
            EXPECT_EQ(result, kConfigFileSize) << c.what;
            EXPECT_EQ(GetConfigVar(kConfigValidWord), kConfigValidMarker) << c.what;
            EXPECT_EQ(GetConfigVar(kCfgMusicVolume), c.fileBefore ? 52 : 95) << c.what;
        }
    }
    // A save that works says nothing.
    plat::FailFileReplacements(0, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SaveConfig(), kConfigFileSize);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ConfigFileTest, BackupWrittenOnceADayAndStepsBackOverMonthsOf31Days) {
    standin::SetDate(2025, 1, 3);
    // Among the 11 days before: Jan 2, 1, then "Dec 31" .. "Dec 23" of 2024.
    for (int day = 23; day <= 31; ++day) WriteBytes(BackupPath(2024, 12, day), {1});
    WriteBytes(BackupPath(2025, 1, 1), {1});
    WriteBytes(BackupPath(2025, 1, 2), {1});
    WriteBytes(BackupPath(2024, 12, 22), {1});  // 12 days back: never looked at
    SetConfigVar(kCfgMusicVolume, 44);
    BackupConfigDaily();
    EXPECT_EQ(fs::file_size(BackupPath(2025, 1, 3)), 4096u);
    EXPECT_EQ(BackupPath(2025, 1, 3), "userdata/config_backup250103.sav");
    EXPECT_FALSE(fs::exists(BackupPath(2024, 12, 24)));  // 10th found
    EXPECT_FALSE(fs::exists(BackupPath(2024, 12, 23)));  // 11th found
    EXPECT_TRUE(fs::exists(BackupPath(2024, 12, 25)));
    EXPECT_TRUE(fs::exists(BackupPath(2024, 12, 22)));

    // The day's backup decodes to the store it was made from.
    const std::vector<uint8_t> bytes = ReadBytes(BackupPath(2025, 1, 3));
    ConfigStore decoded;
    UnscrambleConfig(bytes.data(), decoded);
    EXPECT_EQ(GetStoreWord(decoded, kCfgMusicVolume), 44);
}

// Without the "userdata" folder (a first run, or a folder moved away) start-up makes it, as a
// stage save or a snapshot does, and the day's backup is there, with nothing said.
TEST_F(ConfigFileTest, AMissingUserdataFolderIsMadeForTheDaysBackup) {
    standin::SetDate(2024, 6, 20);
    for (bool firstRun : {true, false}) {
        fs::remove_all("userdata");
        plat::ClearPathCache();
        if (firstRun) {
            for (int i = 0; i < 3; ++i) plat::testing::PushMessageBoxAnswer(plat::IDYES);
        }
        SetConfigVar(kCfgMusicVolume, 45);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(LoadConfig(), kConfigFileSize) << firstRun;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.find("could not be written"), std::string::npos) << said;
        EXPECT_TRUE(fs::exists(kConfigFileName)) << firstRun;
        ASSERT_TRUE(fs::is_directory("userdata")) << firstRun;
        EXPECT_EQ(ReadBytes(BackupPath(2024, 6, 20)).size(), size_t{kConfigFileSize}) << firstRun;
    }
}

// Under a file-size limit of three blocks (ulimit -f 3) the settings file, 4096 bytes, cannot be
// written whole. The start-up's writes fail as on a full disk: the program is not ended by the
// limit's signal, says the settings could not be written, leaves no part-written image beside
// them, keeps the file it had and goes on.
TEST_F(ConfigFileTest, AFileSizeLimitFailsTheSettingsWriteAndStartUpGoesOn) {
    standin::SetDate(2024, 6, 20);
    SetConfigVar(kCfgMusicVolume, 33);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    const std::vector<uint8_t> before = ReadBytes(kConfigFileName);
    const int status = RunWithFileSizeLimit(3 * 1024, false, [] {
        if (!std::freopen("said.txt", "w", stderr)) _exit(2);
        const bool wentOn = LoadConfig() == kConfigFileSize && GetConfigVar(kCfgMusicVolume) == 33;
        std::fflush(stderr);
        _exit(wentOn ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<uint8_t> said = ReadBytes("said.txt");
    const std::string text(said.begin(), said.end());
    EXPECT_NE(text.find(std::string("settings: ") + kConfigFileName + " could not be written"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the day's backup"), std::string::npos) << text;
    EXPECT_EQ(ReadBytes(kConfigFileName), before);
    EXPECT_FALSE(fs::exists(std::string(kConfigFileName) + ".new"));
    EXPECT_FALSE(fs::exists(BackupPath(2024, 6, 20)));
    EXPECT_FALSE(fs::exists(BackupPath(2024, 6, 20) + ".new"));
}

TEST_F(ConfigFileTest, AFailedSaveKeepsThePreviousFile) {
    SetConfigVar(kCfgMusicVolume, 61);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    const std::vector<uint8_t> before = ReadBytes(kConfigFileName);
    plat::FailFileReplacements(1, ENOSPC);  // the new image cannot be made whole
    SetConfigVar(kCfgMusicVolume, 62);
    EXPECT_EQ(SaveConfig(), -1);
    EXPECT_EQ(ReadBytes(kConfigFileName), before);
}

TEST_F(ConfigFileTest, KilledMidSaveLeavesThePreviousSettingsReadable) {
    SetConfigVar(kCfgMusicVolume, 71);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);

    SetConfigVar(kCfgMusicVolume, 72);
    // The kernel kills the child partway through the save.
    const int status = RunWithFileSizeLimit(1000, true, [] { SaveConfig(); });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;

    ResetConfig();
    ASSERT_EQ(LoadConfig(), kConfigFileSize);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 71);
}

// A damaged settings file rolled back to a whole backup is never lost to a kill or a failure at
// any step: it was moved aside before the rolled-back settings were written, and a kill between
// left no velmora.sav, so the next start asked the first-run questions and never offered the
// backup. Now velmora.sav stands at every moment (damaged, or rolled back), the next start (with
// the stale temporaries cleared, as the copy that holds the folder clears them) ends rolled back
// with nothing left beside the files, and the damaged bytes are kept aside: where their copy
// fails (the disk full) under a second name, which writes nothing. Each case is a start in a child
// process ended at or failed in one replacement: the copy aside, the settings, the day's backup.
TEST_F(ConfigFileTest, ARollBackIsNeverLostToAKillOrAFailureAtAnyStep) {
    standin::SetDate(2024, 6, 20);
    std::vector<int32_t> backupWords, settingsWords;
    const std::vector<uint8_t> backupImage = FilledImage(5000, &backupWords);
    std::vector<uint8_t> damaged = FilledImage(9000, &settingsWords);
    damaged.resize(300);
    const std::string aside = std::string(kConfigFileName) + ".damaged";
    constexpr int kExited = 77;
    struct Case {
        int step;     // the replacement ended or failed: 1 the copy aside, 2 the settings, 3 the
                      // day's backup
        bool killed;  // ended, else failed (as a full disk fails it)
        bool afterRename;
    };
    std::vector<Case> cases;
    for (int step = 1; step <= 3; ++step) {
        cases.push_back({step, true, false});
        cases.push_back({step, true, true});
        cases.push_back({step, false, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + (c.killed ? " killed" : " failed") +
                     (c.afterRename ? " after its rename" : ""));
        for (const fs::path& p : std::vector<fs::path>(fs::directory_iterator("."), {}))
            fs::remove_all(p);
        fs::create_directory("userdata");
        plat::ClearPathCache();
        WriteBytes(kConfigFileName, damaged);
        WriteBytes(BackupPath(2024, 6, 19), backupImage);
        const std::string said =
            (dir_.parent_path() / (dir_.filename().string() + ".said")).string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (std::freopen(said.c_str(), "w", stderr) == nullptr) _exit(3);
            plat::testing::Reset();
            ResetConfig();
            plat::testing::PushMessageBoxAnswer(plat::IDOK);
            plat::testing::PushMessageBoxAnswer(plat::IDYES);
            if (c.killed)
                plat::EndProcessAtFileReplacement(c.step, c.afterRename, kExited);
            else
                plat::FailFileReplacements(1, ENOSPC, c.step - 1);
            const int loaded = LoadConfig();
            std::fflush(stderr);
            _exit(loaded == kConfigFileSize ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.killed ? kExited : 0);
        const std::vector<uint8_t> saidBytes = ReadBytes(said);
        fs::remove(said);
        const std::string text(saidBytes.begin(), saidBytes.end());
        ASSERT_TRUE(fs::is_regular_file(kConfigFileName));
        const std::vector<uint8_t> left = ReadBytes(kConfigFileName);
        EXPECT_TRUE(left == damaged || FileWords(kConfigFileName) == backupWords);
        EXPECT_EQ(SettingsLines(text).find("settings: the damaged velmora.sav could not be kept"),
                  std::string::npos)
            << text;
        const bool copiedAside = !c.killed || c.step > 1 || c.afterRename;
        EXPECT_EQ(fs::exists(aside), copiedAside);
        if (copiedAside) {
            EXPECT_EQ(ReadBytes(aside), damaged);
        }

        // The next start: what is still damaged is rolled back again, and nothing is left
        // beside the files.
        plat::testing::Reset();
        ResetConfig();
        ClearStaleTemporaries();
        const bool stillDamaged = left == damaged;
        if (stillDamaged) {
            plat::testing::PushMessageBoxAnswer(plat::IDOK);
            plat::testing::PushMessageBoxAnswer(plat::IDYES);
        }
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(LoadConfig(), kConfigFileSize);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Boxes().size(), stillDamaged ? 2u : 0u);
        EXPECT_EQ(StoreWords(GetConfigStore()), backupWords);
        EXPECT_EQ(FileWords(kConfigFileName), backupWords);
        EXPECT_EQ(FileWords(BackupPath(2024, 6, 20)), backupWords);
        for (const char* folder : {".", "userdata"}) {
            for (const std::string& name : EntryNames(folder))
                EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
        }
        // The damaged bytes are kept aside.
        bool kept = false;
        for (const std::string& name : EntryNames("."))
            kept = kept || (name.rfind(aside, 0) == 0 && ReadBytes(name) == damaged);
        EXPECT_TRUE(kept);
    }
}

// The bytes this thread has handed to write(2) so far; -1 where the system does not count them.
int64_t BytesWrittenByThisThread() {
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    int64_t value = 0;
    while (in >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// A damaged settings file is kept aside before the box says where, and a start writes no more for
// it than a settings file holds, whatever length it states: a longer one (stretched sparse to 64
// MiB, as `truncate` does), or one the disk has no room to copy, is given its aside name as a
// second name, which writes nothing and keeps every byte; where the system will not let this user
// name another user's file so, it is moved aside once the settings are chosen, and a move that
// fails is said in a box after. A folder that takes no new name keeps nothing aside, and the box
// says so at once; a line gives the reason. What is not kept aside stays at its name unless the
// settings chosen could be put there.
TEST_F(ConfigFileTest, ADamagedFileIsKeptAsideBeforeTheBoxSaysSoWithinASettingsFilesWorth) {
    standin::SetDate(2024, 6, 20);
    const std::string aside = std::string(kConfigFileName) + ".damaged";
    const std::string kept =
        "コンフィグファイルが壊れています\n壊れたファイルは velmora.sav.damaged として残します"_sjis;
    const std::string notKept =
        "コンフィグファイルが壊れています\n壊れたファイルを velmora.sav.damaged "
        "として残せませんでした"_sjis;
    const std::string rollBack =
        "2024年 6月19日のデータが見つかりました\nロールバックしますか？"_sjis;
    std::vector<int32_t> backupWords;
    const std::vector<uint8_t> backupImage = FilledImage(5000, &backupWords);
    const std::vector<uint8_t> noise = NoiseImage(7);
    ASSERT_NE(MarkerOf(noise), kConfigValidMarker);

    constexpr off_t kStretched = off_t{64} << 20;
    constexpr off_t kPipe = -1;
    struct Case {
        const char* what;
        off_t length;  // the noise cut to it, or stretched to it with a last byte; or a pipe
        mode_t folderMode;
        bool asAnother;  // the start runs as a user without write on the test's files
        bool needsRoot;  // to be that user on a file of another's
        bool diskFull;
        bool keptAside;
        std::vector<std::string> boxes;
        const char* said;  // the settings' line about it, if any
    };
    const Case cases[] = {
        {"cut short", 300, 0755, false, false, false, true, {kept, rollBack}, ""},
        {"cut short, the disk full", 300, 0755, false, false, true, true, {kept, rollBack}, ""},
        {"cut short, the folder read-only",
         300,
         0555,
         true,
         false,
         false,
         false,
         {notKept, rollBack},
         "could not be kept aside: Permission denied"},
        {"a byte over a settings file",
         kConfigFileSize + 1,
         0755,
         false,
         false,
         false,
         true,
         {kept, rollBack},
         ""},
        {"stretched", kStretched, 0755, false, false, false, true, {kept, rollBack}, ""},
        {"stretched, the disk full",
         kStretched,
         0755,
         false,
         false,
         true,
         true,
         {kept, rollBack},
         ""},
        {"stretched, another user's",
         kStretched,
         0777,
         true,
         true,
         false,
         true,
         {kept, rollBack},
         ""},
        {"another user's pipe, the folder sticky",
         kPipe,
         01777,
         true,
         true,
         false,
         false,
         {kept, rollBack, notKept},
         "could not be kept aside: Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) continue;
        for (const fs::path& p : std::vector<fs::path>(fs::directory_iterator("."), {}))
            fs::remove_all(p);
        fs::create_directory("userdata");
        plat::ClearPathCache();
        plat::testing::Reset();
        ResetConfig();
        WriteBytes(BackupPath(2024, 6, 19), backupImage);
        std::vector<uint8_t> head;
        if (c.length == kPipe) {
            ASSERT_TRUE(
                tessra_test::MakeSpecialFile(tessra_test::SpecialFile::kPipe, kConfigFileName));
        } else {
            head.assign(noise.begin(), noise.begin() + std::min<off_t>(c.length, kConfigFileSize));
            WriteBytes(kConfigFileName, head);
            if (c.length > kConfigFileSize) {
                ASSERT_EQ(truncate(kConfigFileName, c.length - 1), 0);
                std::ofstream(kConfigFileName, std::ios::binary | std::ios::app) << 'Z';
            }
        }
        // The file of the user the start runs as, but for another user's.
        if (c.asAnother && !c.needsRoot && geteuid() == 0) {
            ASSERT_EQ(lchown(kConfigFileName, tessra_test::AsUserWithoutWrite::kNobody, -1), 0);
        }
        struct stat before {};
        ASSERT_EQ(lstat(kConfigFileName, &before), 0);
        for (const char* folder : {".", "userdata"}) ASSERT_EQ(chmod(folder, c.folderMode), 0);
        if (c.diskFull) plat::FailFileReplacements(1 << 20, ENOSPC);
        for (int answer : {plat::IDOK, plat::IDYES, plat::IDOK})
            plat::testing::PushMessageBoxAnswer(answer);

        std::optional<tessra_test::AsUserWithoutWrite> user;
        if (c.asAnother) user.emplace();
        ::testing::internal::CaptureStderr();
        const int64_t writtenBefore = BytesWrittenByThisThread();
        const int loaded = LoadConfig();
        const int64_t written = BytesWrittenByThisThread() - writtenBefore;
        const std::string said = SettingsLines(::testing::internal::GetCapturedStderr());
        user.reset();
        for (const char* folder : {".", "userdata"}) chmod(folder, 0755);

        EXPECT_EQ(loaded, kConfigFileSize);
        std::vector<std::string> shown;
        for (const auto& box : Boxes()) shown.push_back(box.text);
        EXPECT_EQ(shown, c.boxes);
        const std::string line = std::string("settings: the damaged velmora.sav ") + c.said;
        EXPECT_EQ(said.find(line) != std::string::npos, *c.said != '\0') << said;
        // The backup's words are the settings now; besides them and their day's copy, no more
        // than a settings file's worth (and the lines) is written.
        EXPECT_EQ(StoreWords(GetConfigStore()), backupWords);
        if (writtenBefore >= 0) {
            EXPECT_LE(written, 4 * kConfigFileSize) << said;
        }

        // Kept aside whole, or at its name.
        struct stat now {};
        if (c.keptAside) {
            ASSERT_EQ(lstat(aside.c_str(), &now), 0);
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(now.st_size, c.length);
            std::ifstream in(aside, std::ios::binary);
            std::vector<uint8_t> bytes(head.size());
            in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
            EXPECT_EQ(bytes, head);
            if (c.length > kConfigFileSize) {
                in.seekg(c.length - 1);
                EXPECT_EQ(in.get(), 'Z');
                EXPECT_EQ(now.st_ino, before.st_ino);
            }
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(aside)));
        }
        if (!c.diskFull && c.folderMode != 0555 && c.folderMode != 01777) {
            EXPECT_EQ(FileWords(kConfigFileName), backupWords);
        } else {
            ASSERT_EQ(lstat(kConfigFileName, &now), 0);
            EXPECT_EQ(now.st_ino, before.st_ino);
            EXPECT_EQ(now.st_size, before.st_size);
        }
    }
}

// A link at velmora.sav or at userdata (another user may have put one there, or a folder the
// player moved) is never followed to save, change or prune: the file it leads to keeps its bytes
// and its mode (a file of mode 0400 was made 0600 before each save), no backup goes into the
// folder it leads to and none of its files of a backup's name is removed, and each refusal is
// said in the lines that say a save failed. Play goes on.
TEST_F(ConfigFileTest, ALinkAtTheSettingsOrAtUserdataIsRefusedAndSaid) {
    standin::SetDate(2024, 6, 20);
    fs::create_directory("player");
    std::ofstream("player/notes.txt") << "the player's own notes";
    chmod("player/notes.txt", 0400);
    // Files of the names the pruning removes (the 10th and 11th backups found), a stage and a
    // replay, in the player's other folder.
    for (int day = 9; day <= 19; ++day)
        WriteBytes("player/" + fs::path(BackupPath(2024, 6, day)).filename().string(), {7});
    WriteBytes("player/velmrep0002.rpy", {1, 2, 3});
    fs::remove_all("userdata");
    fs::create_symlink("player/notes.txt", kConfigFileName);
    fs::create_symlink("player", "userdata");
    plat::ClearPathCache();
    const auto look = [] {
        std::vector<std::string> seen;
        for (const auto& e : fs::directory_iterator("player")) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            const std::vector<uint8_t> bytes = ReadBytes(e.path().string());
            seen.push_back(e.path().filename().string() + " " + std::to_string(st.st_mode) + " " +
                           std::string(bytes.begin(), bytes.end()));
        }
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    const std::vector<std::string> before = look();
    const std::string refused = "A link stands at the name or on the way to it";

    SetConfigVar(kCfgMusicVolume, 30);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SaveConfig(), -1);
    BackupConfigDaily();
    EXPECT_FALSE(SaveReplay(2));
    EXPECT_FALSE(DeleteReplay(2));
    const std::string said = ::testing::internal::GetCapturedStderr();
    for (const std::string& line :
         {"settings: velmora.sav could not be written: " + refused,
          "settings: the day's backup userdata/config_backup240620.sav could not be written: " +
              refused,
          "settings: the old backup userdata/config_backup240610.sav could not be removed: " +
              refused,
          "settings: the old backup userdata/config_backup240609.sav could not be removed: " +
              refused,
          "replay: userdata/velmrep0002.rpy could not be written: " + refused}) {
        EXPECT_NE(said.find(line), std::string::npos) << line << "\nin: " << said;
    }
    EXPECT_EQ(look(), before);
    EXPECT_TRUE(fs::is_symlink(kConfigFileName));
    EXPECT_TRUE(fs::is_symlink("userdata"));
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 30);
    EXPECT_EQ(EntryNames("."), (std::vector<std::string>{"player", "userdata", kConfigFileName}));
}

// What kills during saves left beside the game's own files (a "<name>.new-" temporary of the
// settings, a damaged file's copy aside, a day's backup, a stage, a replay or a snapshot) is
// removed; anything else of a like name stays: another name's, a tag of another length, the
// settings' name in userdata, a folder, a link (and the file it leads to), and everything in a
// userdata that is a link.
TEST_F(ConfigFileTest, StaleTemporariesOfTheGamesOwnFilesAreClearedAndNothingElse) {
    const std::string tag = ".new-Ab3dEf9h";
    const std::vector<std::string> gone = {
        std::string(kConfigFileName) + tag,
        std::string(kConfigFileName) + ".damaged" + tag,
        std::string(kConfigFileName) + ".damaged2" + tag,
        "userdata/config_backup240619.sav" + tag,
        "userdata/usermd05.dat" + tag,
        "userdata/usermd127.dat" + tag,
        "userdata/velmrep0003.rpy" + tag,
        "userdata/velmss0620000.bmp" + tag,
    };
    const std::vector<std::string> kept = {
        kConfigFileName,
        "other.sav" + tag,
        std::string(kConfigFileName) + ".new-short",
        std::string(kConfigFileName) + tag + "X",
        std::string(kConfigFileName) + ".damaged100" + tag,
        "userdata/" + std::string(kConfigFileName) + tag,
        "userdata/usermd5.dat" + tag,
        "userdata/config_backup24061.sav" + tag,
        "userdata/notes.txt" + tag,
    };
    for (const std::string& name : gone) WriteBytes(name, {1});
    for (const std::string& name : kept) WriteBytes(name, {2});
    fs::create_directory(std::string(kConfigFileName) + ".new-Folder12");
    fs::create_directory("player");
    WriteBytes("player/usermd01.dat" + tag, {3});
    fs::create_symlink("player/usermd01.dat" + tag, "userdata/usermd02.dat" + tag);
    ClearStaleTemporaries();
    for (const std::string& name : gone) EXPECT_FALSE(fs::exists(name)) << name;
    for (const std::string& name : kept)
        EXPECT_EQ(ReadBytes(name), std::vector<uint8_t>{2}) << name;
    EXPECT_TRUE(fs::is_directory(std::string(kConfigFileName) + ".new-Folder12"));
    EXPECT_TRUE(fs::is_symlink("userdata/usermd02.dat" + tag));
    EXPECT_EQ(ReadBytes("player/usermd01.dat" + tag), std::vector<uint8_t>{3});

    // Through a userdata link nothing is removed.
    fs::remove_all("userdata");
    fs::create_symlink("player", "userdata");
    plat::ClearPathCache();
    ClearStaleTemporaries();
    EXPECT_EQ(ReadBytes("player/usermd01.dat" + tag), std::vector<uint8_t>{3});
}

TEST_F(ConfigFileTest, RollBackAsksBeforeTouchingTheStore) {
    standin::SetDate(2024, 6, 20);
    SetConfigVar(kCfgMusicVolume, 11);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    fs::rename(kConfigFileName, BackupPath(2024, 6, 19));
    SetConfigVar(kCfgMusicVolume, 33);
    ASSERT_EQ(SaveConfig(), kConfigFileSize);
    fs::rename(kConfigFileName, BackupPath(2024, 6, 17));

    SetConfigVar(kCfgMusicVolume, 77);
    plat::testing::PushMessageBoxAnswer(plat::IDNO);
    plat::testing::PushMessageBoxAnswer(plat::IDNO);
    EXPECT_FALSE(RollBackConfig());
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 77);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "2024年 6月19日のデータが見つかりました\nロールバックしますか？"_sjis);
    EXPECT_EQ(boxes[0].caption, "ヴェルモラ"_sjis);

    plat::testing::Reset();
    plat::testing::PushMessageBoxAnswer(plat::IDNO);
    plat::testing::PushMessageBoxAnswer(plat::IDYES);
    EXPECT_TRUE(RollBackConfig());
    EXPECT_EQ(GetConfigVar(kCfgMusicVolume), 33);
}

TEST_F(ConfigFileTest, WholeFileHelpers) {
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(WriteWholeFile("userdata\\Blob.bin", data, 5), 5);
    fs::permissions("userdata/Blob.bin", fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_EQ(WriteWholeFile("USERDATA\\blob.bin", data, 3), 3);  // read-only is cleared
    EXPECT_EQ(GetFileLength("userdata\\blob.bin"), 3);
    uint8_t back[8] = {};
    EXPECT_EQ(ReadWholeFile("userdata\\blob.bin", back, 8), 3);
    EXPECT_EQ(back[2], 3);
    EXPECT_EQ(ReadWholeFile("userdata\\none.bin", back, 8), -1);
    EXPECT_EQ(GetFileLength("userdata\\none.bin"), -1);
    EXPECT_EQ(WriteWholeFile("nofolder\\x.bin", data, 5), -1);
}

}  // namespace
}  // namespace velmora
