// The settings file: loaded (a damaged one moved aside, the daily backups offered), the first
// start's questions, saved whole or not at all, and the copy a day in userdata.
#include "game/core/config.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/tessra.h"
#include "platform/win/file.h"
#include "platform/win/message_box.h"
#include "platform/win/messages.h"

namespace velmora {

using namespace tessra::sjis_literals;

namespace {

const char* Caption() {
    return "ヴェルモラ"_sjis;
}

// The settings boxes come before the engine's window exists, so they may have no owner.
int AskBox(const char* text, plat::UINT buttons) {
    return plat::MessageBoxA(reinterpret_cast<plat::HWND>(GetEngineWindow()), text, Caption(),
                             buttons | plat::MB_TOPMOST);
}

bool FileOpensForReading(const char* name) {
    plat::FileHandle f = plat::CreateFileA(name, plat::GENERIC_READ, plat::FILE_SHARE_READ, nullptr,
                                           plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (f == plat::INVALID_HANDLE_VALUE) return false;
    plat::CloseHandle(f);
    return true;
}

struct Date {
    int year, month, day;
};

Date Today() {
    int t[6] = {};
    GetLocalDateTime(t);
    return Date{t[0], t[1], t[2]};
}

// The backups count every month as 31 days, so stepping back never needs a calendar.
void StepBackOneDay(Date& d) {
    if (--d.day < 1) {
        d.day = 31;
        if (--d.month < 1) {
            d.month = 12;
            --d.year;
        }
    }
}

// A damaged settings file or backup is moved to the first free of these names before anything
// is written over it, so what it still holds can be looked at or mended by hand.
bool FindAsideName(const char* name, char* out, int size) {
    for (int i = 1; i <= 99; ++i) {
        if (i == 1) {
            std::snprintf(out, static_cast<size_t>(size), "%s.damaged", name);
        } else {
            std::snprintf(out, static_cast<size_t>(size), "%s.damaged%d", name, i);
        }
        if (plat::GetFileAttributesA(out) == plat::INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
}

enum class ImageState { kAbsent, kDamaged, kWhole };

// A settings image under `name` (the settings file or a backup) is whole when it reads as a
// regular file of a whole image and its marker holds exactly the value the game writes there. A
// "100 or more" would take half of all files of random bytes, and with them random words as the
// player's settings and progress, copied on into the backups. Anything else under the name (cut
// short, another marker, a pipe, a device or a folder, which are never opened) is damaged.
ImageState ReadConfigImage(const char* name, ConfigStore& out) {
    if (plat::GetFileAttributesA(name) == plat::INVALID_FILE_ATTRIBUTES) return ImageState::kAbsent;
    uint8_t image[kConfigFileSize] = {};
    if (ReadWholeFile(name, image, kConfigFileSize) != kConfigFileSize) return ImageState::kDamaged;
    UnscrambleConfig(image, out);
    return GetStoreWord(out, kConfigValidWord) == kConfigValidMarker ? ImageState::kWhole
                                                                     : ImageState::kDamaged;
}

// How a damaged settings file is kept aside before the player is told where.
enum class Aside {
    kKept,     // it is at the aside name too, and still at its own
    kToMove,   // only a move keeps it: made once the settings are chosen
    kNotKept,  // it could not be kept (the reason is said)
};

// A damaged settings file is kept at its aside name while it stays at its own (see
// RecoverDamagedConfig). It is copied when it holds no more than a settings file, so a start writes
// no more than that from it whatever length it states. Otherwise (longer, no regular file, one
// this user may not read, a copy the disk has no room for) it is given the aside name as a second
// name, which writes nothing and keeps every byte. Where the system will not give one (a folder,
// another user's file, a file system without them) it is moved aside once the settings are
// chosen; and a link is moved, never followed. A folder that takes no new name keeps it nowhere.
Aside KeepDamagedConfigAside(const char* aside, int* error) {
    *error = plat::CopyFileInside(kConfigFileName, aside, kConfigFileSize);
    if (*error == 0) return Aside::kKept;
    if (*error == EISDIR || *error == ELOOP) return Aside::kToMove;
    *error = plat::LinkFileInside(kConfigFileName, aside);
    if (*error == 0) return Aside::kKept;
    if (*error == EACCES || *error == EROFS || *error == ENOSPC || *error == EDQUOT)
        return Aside::kNotKept;
    return Aside::kToMove;
}

void SayNotKeptAside(int error) {
    std::fprintf(stderr, "settings: the damaged %s could not be kept aside: %s\n", kConfigFileName,
                 plat::FileErrorText(error).c_str());
}

void TellNotKeptAside(const char* aside) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "コンフィグファイルが壊れています\n壊れたファイルを %s として残せませんでした"_sjis, aside);
    AskBox(text, plat::MB_OK | plat::MB_ICONWARNING);
}

// A settings file that is there but not whole (cut short, a marker that does not decode, a read
// that fails, no regular file) is damaged: none of its words are taken, and it is kept aside
// rather than saved over. The player hears of it first, then is offered the backups; the
// settings start anew only when the player declines them all. The box says where it is kept only
// once it is kept there, or when only the move after the choice is left, and says so when that
// fails.
bool RecoverDamagedConfig() {
    // The damaged file is kept aside by a copy or a second name, not moved, where it can be: it
    // stays at its name until the settings chosen are put over it in one rename (LoadConfig saves
    // them next), so a kill at any moment leaves a velmora.sav, and the next start offers the
    // backups again.
    char aside[64];
    const bool haveAside = FindAsideName(kConfigFileName, aside, sizeof aside);
    int error = 0;
    const Aside kept = haveAside ? KeepDamagedConfigAside(aside, &error) : Aside::kNotKept;
    if (!haveAside) {
        std::fprintf(stderr,
                     "settings: the damaged %s could not be kept aside: every name for it "
                     "is taken\n",
                     kConfigFileName);
        AskBox("コンフィグファイルが壊れています"_sjis, plat::MB_OK | plat::MB_ICONWARNING);
    } else if (kept == Aside::kNotKept) {
        SayNotKeptAside(error);
        TellNotKeptAside(aside);
    } else {
        char text[256];
        std::snprintf(text, sizeof text,
                      "コンフィグファイルが壊れています\n壊れたファイルは %s として残します"_sjis,
                      aside);
        AskBox(text, plat::MB_OK | plat::MB_ICONWARNING);
    }
    if (!RollBackConfig()) {
        const int answer =
            AskBox("コンフィグが見つかりません\n初期化しますか？"_sjis, plat::MB_YESNOCANCEL);
        if (answer != plat::IDYES) {
            // Nothing changes: the damaged file is still at its name, and what was made beside
            // it goes, so the next start tells and keeps it the same way.
            if (kept == Aside::kKept) plat::DeleteFileInside(aside);
            return false;
        }
        FirstRunQuestions();
    }
    if (kept == Aside::kToMove) {
        error = plat::MoveFileInside(kConfigFileName, aside);
        if (error != 0) {
            SayNotKeptAside(error);
            TellNotKeptAside(aside);
        }
    }
    return true;
}

// Moves a day's backup that is there but not whole to its first free aside name; true when the
// name is free for the day's copy.
bool KeepDamagedBackupAside(const char* name) {
    if (plat::GetFileAttributesA(name) == plat::INVALID_FILE_ATTRIBUTES) return true;
    char aside[80];
    if (FindAsideName(name, aside, sizeof aside) && plat::MoveFileInside(name, aside) == 0) {
        std::fprintf(stderr, "settings: the day's backup %s was not whole; it is kept as %s\n",
                     plat::MapPath(name).c_str(), plat::MapPath(aside).c_str());
        return true;
    }
    std::fprintf(stderr,
                 "settings: the day's backup %s is not whole and could not be kept aside; the "
                 "day's copy is not written over it\n",
                 plat::MapPath(name).c_str());
    return false;
}

}  // namespace

// A settings file, a day's backup, a user stage or a replay is replaced, never rewritten in
// place, and under a name of the writer's own, so no other writer's bytes can stand in for its
// own; and only inside the game's folder, never through a link at its name or at userdata, which
// another user may have put there (plat::ReplaceFileInside). A rename needs no write permission
// on the file it replaces, so the file's own attributes are left as they are.
int WriteFileReplacing(const char* name, const void* buffer, int n, int* error) {
    if (n < 0) {
        if (error != nullptr) *error = EINVAL;
        return -1;
    }
    const int failure = plat::ReplaceFileInside(name, buffer, static_cast<size_t>(n));
    if (failure == 0) return n;
    if (error != nullptr) *error = failure;
    return -1;
}

void EnsureUserDataFolder() {
    if (plat::GetFileAttributesA("userdata") == plat::INVALID_FILE_ATTRIBUTES)
        plat::CreateDirectoryA("userdata", nullptr);
}

namespace {

// Whether `name` is `prefix`, fewest to most decimal digits, and `suffix`.
bool IsNumberedName(const std::string& name, const std::string& prefix, size_t fewest, size_t most,
                    const std::string& suffix) {
    if (name.size() < prefix.size() + fewest + suffix.size() ||
        name.size() > prefix.size() + most + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// The names the game writes in its folder: the settings and the damaged ones copied aside
// (FindAsideName).
bool IsGameFolderFileName(const std::string& name) {
    const std::string settings = kConfigFileName;
    return name == settings || name == settings + ".damaged" ||
           IsNumberedName(name, settings + ".damaged", 1, 2, "");
}

// The names the game writes in userdata: the day's backups (FormatBackupName), user stages
// (usermd00.dat .. usermd127.dat), replays and snapshots.
bool IsUserDataFileName(const std::string& name) {
    return IsNumberedName(name, "config_backup", 6, 6, ".sav") ||
           IsNumberedName(name, "usermd", 2, 3, ".dat") ||
           IsNumberedName(name, "velmrep", 4, 10, ".rpy") ||
           IsNumberedName(name, "velmss", 7, 7, ".bmp");
}

}  // namespace

void ClearStaleTemporaries() {
    plat::RemoveStaleReplacements(".", &IsGameFolderFileName);
    plat::RemoveStaleReplacements("userdata", &IsUserDataFileName);
}

void FirstRunQuestions() {
    const bool fullScreen =
        AskBox("フルスクリーンで起動しますか？"_sjis, plat::MB_YESNO) != plat::IDNO;
    const bool vsync = AskBox("垂直同期をとりますか？"_sjis, plat::MB_YESNO) != plat::IDNO;
    ResetConfig();
    SetConfigVar(kCfgScreenMode, fullScreen ? 0 : 2);
    SetConfigVar(kCfgPacing, vsync ? 0 : 1);
}

int LoadConfig() {
    ConfigStore read{};
    const ImageState state = ReadConfigImage(kConfigFileName, read);
    if (state == ImageState::kWhole) {
        GetConfigStore() = read;
        ValidateConfig();
    } else if (state == ImageState::kDamaged) {
        if (!RecoverDamagedConfig()) {
            // The damaged file stays where it is, so the next start offers the same again.
            plat::PostQuitMessage(0);
            return -1;
        }
    } else {
        const int answer =
            AskBox("コンフィグが見つかりません\n初期化しますか？"_sjis, plat::MB_YESNOCANCEL);
        if (answer != plat::IDYES) {
            // The game's thread owns the window, so the quit message goes to this thread.
            plat::PostQuitMessage(0);
            return -1;
        }
        FirstRunQuestions();
    }
    SetConfigVar(kConfigValidWord, kConfigValidMarker);
    if (GetConfigVar(kCfgInstallId) == 0) {
        // Seeded from this moment first: an unseeded generator would give every fresh
        // installation the same id.
        int now[6] = {};
        GetLocalDateTime(now);
        const uint32_t secondsOfMonth =
            static_cast<uint32_t>(((now[2] * 24 + now[3]) * 60 + now[4]) * 60 + now[5]);
        SeedEngineRandom(GetTimeMs() ^ (secondsOfMonth << 10));
        SetConfigVar(kCfgInstallId, static_cast<int32_t>(GetEngineRandom(0x3fffffff)));
    }
    SaveConfig();
    BackupConfigDaily();
    return kConfigFileSize;
}

int SaveConfig() {
    uint8_t image[kConfigFileSize];
    ScrambleConfig(image);
    int error = 0;
    const int written = WriteFileReplacing(kConfigFileName, image, kConfigFileSize, &error);
    // Play goes on without the file, but the failure is said, with the system's reason: in a
    // folder that cannot be written (read-only, a full disk, a file size limit) the first-run
    // questions would otherwise come back at every start with no word why.
    if (written < 0) {
        std::fprintf(stderr,
                     "settings: %s could not be written: %s; play goes on, but the settings are "
                     "not kept\n",
                     plat::MapPath(kConfigFileName).c_str(), plat::FileErrorText(error).c_str());
    }
    return written;
}

void FormatBackupName(char* out, int size, int year, int month, int day) {
    const int stamp = (year % 100) * 10000 + month * 100 + day;
    std::snprintf(out, static_cast<size_t>(size), "userdata\\config_backup%06d.sav", stamp);
}

void BackupConfigDaily() {
    Date d = Today();
    char name[64];
    FormatBackupName(name, sizeof name, d.year, d.month, d.day);
    // A day's backup that is not whole (a write cut short, another marker, no regular file at
    // all) would block the day's backup for good if it stayed, and is never offered, so it is
    // kept aside, as a damaged settings file is, and the day's copy takes its name. The backup
    // is written the way the settings are, so a full disk leaves no short file.
    ConfigStore present;
    if (ReadConfigImage(name, present) != ImageState::kWhole && KeepDamagedBackupAside(name)) {
        uint8_t image[kConfigFileSize];
        ScrambleConfig(image);
        EnsureUserDataFolder();
        int error = 0;
        if (WriteFileReplacing(name, image, kConfigFileSize, &error) < 0)
            std::fprintf(stderr, "settings: the day's backup %s could not be written: %s\n",
                         plat::MapPath(name).c_str(), plat::FileErrorText(error).c_str());
    }
    // Keep about nine days back: the 10th and 11th backups found are the oldest to go.
    int found = 0;
    for (int i = 0; i < 11; ++i) {
        StepBackOneDay(d);
        FormatBackupName(name, sizeof name, d.year, d.month, d.day);
        if (!FileOpensForReading(name)) continue;
        ++found;
        if (found != 10 && found != 11) continue;
        // Removed only inside the game's folder: through a userdata link it would be another
        // folder's file of that name.
        const int error = plat::DeleteFileInside(name);
        if (error != 0)
            std::fprintf(stderr, "settings: the old backup %s could not be removed: %s\n",
                         plat::MapPath(name).c_str(), plat::FileErrorText(error).c_str());
    }
}

bool RollBackConfig() {
    Date d = Today();
    char name[64];
    while (d.year > 2006) {
        FormatBackupName(name, sizeof name, d.year, d.month, d.day);
        // Decode into a scratch store: the live settings change only when the player agrees.
        // Only a whole backup is offered; one cut short would bring back zeros for words.
        ConfigStore scratch;
        const ImageState state = ReadConfigImage(name, scratch);
        if (state == ImageState::kWhole) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "%4d年%2d月%2d日のデータが見つかりました\nロールバックしますか？"_sjis,
                          d.year, d.month, d.day);
            if (AskBox(text, plat::MB_YESNO) == plat::IDYES) {
                GetConfigStore() = scratch;
                ValidateConfig();
                return true;
            }
        } else if (state == ImageState::kDamaged) {
            std::fprintf(stderr, "settings: the backup %s is not whole and is not offered\n",
                         plat::MapPath(name).c_str());
        }
        StepBackOneDay(d);
    }
    return false;
}

}  // namespace velmora
