// The program's start and end: the data-file test, the screen chosen before the engine starts,
// the loading screen, the game's routines installed, and the outer loop of scenes.
#include "game/spine/startup.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/tessra.h"
#include "game/core/archive_key.h"
#include "game/core/config.h"
#include "game/core/draw_list.h"
#include "game/core/game_vars.h"
#include "game/core/message_store.h"
#include "game/core/object_pool.h"
#include "game/core/scenes.h"
#include "game/core/screen_state.h"
#include "game/core/sound_cue.h"
#include "game/core/sprite_layout.h"
#include "game/frontend/editor.h"
#include "game/frontend/windows.h"
#include "game/play/draw.h"
#include "game/play/large_enemies.h"
#include "game/play/players.h"
#include "game/play/stage.h"
#include "game/play/stage_devices.h"
#include "game/play/stage_objects.h"
#include "game/spine/main_loop.h"
#include "platform/win/file.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

namespace velmora {

const int64_t kDataFileSizes[kDataFileCount] = {10432, 9993, 2236876, 1891444, 172548};

const WindowSize kWindowSizes[kWindowSizeCount] = {
    {320, 240},   {640, 480},   {800, 600},   {1024, 768},
    {1280, 1024}, {1600, 1200}, {1920, 1080}, {1920, 1200},
};

namespace {

constexpr const char* kLoadingPictureFile = "dat\\velm0.dat";

struct LoadingScreen {
    uint32_t lastTick = 0;
    int frames = 0;
    int picture = -1;
    uint32_t black = 0;
    uint32_t white = 0;
};

LoadingScreen g_loading;
int g_width = 640;
int g_height = 480;

// What is wrong with a data file of the size test, in words for standard error.
std::string DataFileCause(const char* name, int64_t length, int64_t wanted, int openError) {
    const std::string path = plat::MapPath(name);
    if (length >= 0) {
        return path + " has " + std::to_string(length) + " bytes where it should have " +
               std::to_string(wanted);
    }
    if (openError != ENOENT && openError != ENOTDIR)
        return path + " cannot be opened: " + plat::FileErrorText(openError);
    // Most often the game was started in another folder than the one its data is in.
    char folder[plat::MAX_PATH * 4] = {};
    plat::GetCurrentDirectoryA(sizeof folder, folder);
    return path + " is missing (the game reads dat/ in the folder it is started in, here " +
           plat::MapPath(folder) + ")";
}

// Whether a file inside an archive reads out of it whole: every byte its entry states.
bool ReadsOutOfItsArchiveWhole(const std::string& name) {
    const int64_t size = GetEngineFileSize(name.c_str());
    const intptr_t handle = size < 0 ? 0 : OpenEngineFile(name.c_str());
    if (handle == 0) return false;
    std::vector<char> piece(64 * 1024);
    int64_t got = 0;
    while (got < size) {
        // Inside an archive the read answers in bytes.
        const int64_t read = ReadEngineFile(
            piece.data(), std::min<int64_t>(size - got, static_cast<int64_t>(piece.size())),
            handle);
        if (read <= 0) break;
        got += read;
    }
    CloseEngineFile(handle);
    return got == size;
}

// What is damaged when a sprite sheet does not load: the sheet, read as a loose file or whole out
// of its archive, or the archive, when the sheet cannot be read out of it. A sheet nowhere to be
// read is one the archive, whose size the size test passed, should hold. Where the engine knows
// more than damage (a picture that would cost more than its file may, or of a kind it does not
// read), that is said instead.
std::string SheetDamage(const std::string& sheet) {
    const std::string why = GetGraphLoadFailure();
    if (!why.empty()) return why;
    const int where = IsEngineFileInArchive(sheet.c_str());
    if (where == 0) return "the file is damaged";
    if (where == 1 && ReadsOutOfItsArchiveWhole(sheet))
        return std::string("the file is damaged, as ") + kSpriteSheetArchive + " holds it";
    return std::string(kSpriteSheetArchive) + " is damaged";
}

}  // namespace

int CheckDataFileSizes(std::string* cause) {
    for (int n = 0; n < kDataFileCount; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "dat\\velm%1d.dat", n);
        const int64_t length = GetFileLength(name);
        if (length == kDataFileSizes[n]) continue;
        if (cause != nullptr) *cause = DataFileCause(name, length, kDataFileSizes[n], errno);
        return -1;
    }
    return 0;
}

WindowSize SelectWindowSize(int n) {
    // Settings files are checked at load, but the word may change after: a row outside the
    // table is the plain 640 x 480.
    if (n < 0 || n >= kWindowSizeCount) return kWindowSizes[1];
    return kWindowSizes[n];
}

void GetDesktopSize(int* width, int* height) {
    if (width) *width = plat::GetSystemMetrics(plat::SM_CXSCREEN);
    if (height) *height = plat::GetSystemMetrics(plat::SM_CYSCREEN);
}

void ApplyScreenMode() {
    SetScreenMode(g_width, g_height, GetScreenDepth(), 60);
}

int ApplyArchiveKey(int32_t number) {
    char key[16];
    std::snprintf(key, sizeof(key), "%08d", static_cast<int>(number));
    return SetArchiveKey(key);
}

void SetUpScreen() {
    using namespace tessra::sjis_literals;
    SetWindowIcon(101);
    SetWindowTitle("ヴェルモラ"_sjis);
    SetDrawFilterMode(0);
    const int depth = GetConfigVar(kCfgColorDepth) >= 1 ? 16 : 32;
    SetVsyncWait(GetConfigVar(kCfgPacing) >= 1 ? 0 : 1);
    const int mode = GetConfigVar(kCfgScreenMode);
    int desktopW = 0, desktopH = 0;
    GetDesktopSize(&desktopW, &desktopH);
    if (mode >= 2) {
        const WindowSize size = SelectWindowSize(GetConfigVar(kCfgWindowSize));
        g_width = size.width;
        g_height = size.height;
        if (g_width > desktopW || g_height > desktopH) {
            g_width = desktopW;
            g_height = desktopH;
            ChangeWindowMode(0);
        } else {
            ChangeWindowMode(1);
        }
    } else if (mode == 1) {
        g_width = desktopW;
        g_height = desktopH;
        ChangeWindowMode(0);
    } else {
        g_width = 640;
        g_height = 480;
        ChangeWindowMode(0);
    }
    SetScreenExtent(g_width, g_height, depth);
    ApplyScreenMode();
    SetActiveArea(-64, -64, g_width + 64, g_height + 200);
}

void TickLoadingScreen() {
    const uint32_t now = GetTimeMs();
    if (now - g_loading.lastTick < kLoadingFrameMs) return;
    g_loading.lastTick = now;
    using namespace tessra::sjis_literals;
    const int f = g_loading.frames;
    int width, height;
    GetScreenExtent(&width, &height);
    SetBlendMode(tessra::kBlendNone, 255);
    DrawRectangle(0, 0, width, height, g_loading.white, 1);
    SetBlendMode(tessra::kBlendAlpha, std::min(f * 8, 255));
    if (g_loading.picture >= 0)
        PutGraphRotated(width / 2, height / 2, 1.0, 0.0, g_loading.picture, 1, 0);
    for (int i = 1; i <= 16; ++i) {
        const int top = height - static_cast<int>(std::sin((i + f) * kPi / 13) * 20) - 20;
        DrawRectangle(4 * i, height, 4 * i + 2, top, g_loading.black, 1);
    }
    SetBlendMode(tessra::kBlendAlpha, static_cast<int>(std::sin(f * kPi / 12) * 120) + 120);
    DrawTextAt(0, height - 52, "NOW LOADING", g_loading.black, g_loading.black);
    SetBlendMode(tessra::kBlendNone, 255);
    PresentFrame();
    g_loading.frames += 1;
}

void FinishLoadingScreen() {
    // The screen stays for at least 60 animation frames.
    while (g_loading.frames < 60) {
        if (ProcessMessage() == -1) break;
        WaitMilliseconds(1);
        TickLoadingScreen();
    }
    if (g_loading.picture >= 0) DeleteGraphHandle(g_loading.picture, 0);
    g_loading.picture = -1;
}

int GetLoadingFrames() {
    return g_loading.frames;
}

void InstallGameRoutines() {
    InstallWindowRoutines();
    InstallDrawRoutines();
    InstallActorRoutines();
    InstallStageObjectRoutines();
    InstallStageDeviceRoutines();
    InstallLargeEnemyRoutines();
    InstallEditorRoutines();
    ObjectWalkHooks hooks;
    hooks.drawObject = &DrawObject;
    hooks.closeWindow = &CloseWindow;
    SetObjectWalkHooks(hooks);
}

int InitGame() {
    std::string cause;
    if (CheckDataFileSizes(&cause) == -1) {
        ShowFatalError(kFatalDataFiles, cause);
        return -1;
    }
    // One copy reads and writes the player's files: the lock comes before the settings are read,
    // so a copy refused writes nothing, and only the copy that runs asks the first start's
    // questions. The engine's start finds it held by this process.
    if (ClaimOneCopyLock() == -1) {
        ShowFatalError(kFatalEngine, GetEngineStartFailure());
        return -1;
    }
    // Only the copy that holds the folder may clear what a killed save left: no other save is
    // under way.
    ClearStaleTemporaries();
    if (LoadConfig() == -1) {
        ShowFatalError(kFatalNoSettings);
        LetGoOfOneCopyLock();  // the engine never started: nothing else lets go of it
        return -1;
    }
    // What a run left in this process does not reach this one: it begins as the first start did.
    g_loading = LoadingScreen{};
    ClearFrameTimer();
    ResetRandoms();
    SetUpScreen();
    SetLogEnabled(0);
    if (StartEngine() == -1) {
        ShowFatalError(kFatalEngine, GetEngineStartFailure());
        return -1;
    }
    SetVsyncWait(GetConfigVar(kCfgPacing) >= 1 ? 0 : 1);
    SetTextureSizeFitting(1);
    SetNewGraphAlphaChannel(1);
    SetMouseVisible(0);
    SetRenderTarget(-2);
    SetRunWhenInactive(1);
    SetUseArchive(1);
    SetArchiveExtension("dat");
    ApplyArchiveKey(kArchiveKeyNumber);
    SetDrawFilterMode(0);
    // The stages' archive has the size it should but may hold anything: a stage that does not
    // read would play as an empty one. They are read through the archives, so only now.
    int stage = 0;
    if (CheckBuiltInStages(&stage) == -1) {
        char name[32];
        std::snprintf(name, sizeof(name), "dat/velm4/velm4%02d.dat", stage);
        ShowFatalError(kFatalDataFiles, std::string("built-in stage ") + name +
                                            " cannot be read: dat/velm4.dat is damaged");
        ShutdownGame();
        return -1;
    }

    g_loading.black = MakeColor(0, 0, 0);
    g_loading.white = MakeColor(255, 255, 255);
    g_loading.picture = LoadPictureFile(kLoadingPictureFile);
    if (g_loading.picture == -1) {
        // The game would start with a blank loading screen and say nothing of the damaged file.
        // It lies loose beside the archives (the size test reads it there), so the file itself
        // is what is damaged, unless the engine knows more.
        const std::string why = GetGraphLoadFailure();
        ShowFatalError(kFatalDataFiles, std::string("cannot load the loading picture ") +
                                            WithSlashes(kLoadingPictureFile) + ": " +
                                            (why.empty() ? "the file is damaged" : why));
        ShutdownGame();
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        DrawRectangle(0, 0, g_width, g_height, g_loading.white, 1);
        PresentFrame();
    }
    TickLoadingScreen();
    SetDefaultFontSize(12);
    SetDefaultFontThickness(2);
    SetDefaultFontFace("MS UI Gothic", -1);
    SetDefaultFontType(1);
    TickLoadingScreen();
    InstallGameRoutines();
    return 0;
}

bool LoadAllResources(std::string* error) {
    std::string why, sheet;
    if (!LoadSprites(&TickLoadingScreen, &FinishLoadingScreen, &why, &sheet)) {
        if (!sheet.empty()) why += ": " + SheetDamage(sheet);
        if (error != nullptr) *error = WithSlashes(why);
        return false;
    }
    LoadSounds(&TickLoadingScreen);
    StartPlayClock();
    LoadMessages();
    return true;
}

void ShutdownGame() {
    ShutdownEngine();
}

int RunGame(int32_t firstScene) {
    if (InitGame() == -1) return -1;
    std::string error;
    if (!LoadAllResources(&error)) {
        // The size test passed but the pictures cannot be made: the data files are damaged.
        ShowFatalError(kFatalDataFiles, error);
        ShutdownGame();
        return -1;
    }
    EndGame(RunScenes(firstScene));
    return 0;
}

int32_t RunScenes(int32_t firstScene) {
    int32_t code = firstScene;
    while (code > kSceneQuit && (code & kSceneLoopEndBits) == 0) {
        code = SetUpScene(code);
        if (code > kSceneQuit) code = RunPlayLoop();
    }
    return code;
}

void EndGame(int32_t lastScene) {
    const bool restart = lastScene < kSceneQuit;
    // The one-copy lock is held through the shut-down and passes to the new copy: let go of in
    // between, it let a copy started meanwhile take the game folder.
    if (restart) plat::KeepInstanceLocksForRestart();
    ShutdownGame();
    if (!restart) return;
    // The new copy takes this process's place once the engine is gone: the program the player
    // started (and the terminal it holds) ends only when the game does, with the last copy's
    // exit status. It is this program itself, not one found by its name in the start folder,
    // where another could have put one.
    const plat::UINT result = plat::RestartProcess("velmora.exe");
    if (result > 31) return;  // recorded by a test, not run
    std::fprintf(stderr, "the game could not start itself again: %s\n",
                 plat::FileErrorText(errno).c_str());
}

}  // namespace velmora
