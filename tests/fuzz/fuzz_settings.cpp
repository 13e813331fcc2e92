// The settings file as the game loads it. A usable file is taken with every ranged word pulled
// back into its range, and saving and loading it again gives the same settings.
#include <fstream>

#include "fuzz_support.h"
#include "game/core/config.h"

using namespace velmora;

namespace {

void WriteSettings(const uint8_t* data, size_t size) {
    std::ofstream out(kConfigFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InitOnce();
    if (size > size_t(kConfigFileSize) * 2) return 0;
    // Whether the game would take the file, without its boxes for a damaged one: whole (a
    // longer file is read as far as a whole image), with the marker.
    if (size < size_t(kConfigFileSize)) return 0;
    ConfigStore probe{};
    UnscrambleConfig(data, probe);
    if (GetStoreWord(probe, kConfigValidWord) != kConfigValidMarker) return 0;

    WriteSettings(data, size);
    fuzz::Require(LoadConfig() == kConfigFileSize, "a usable settings file was refused");
    fuzz::Require(GetConfigVar(kCfgWindowSize) >= 0 && GetConfigVar(kCfgWindowSize) <= 7 &&
                      GetConfigVar(kCfgCharacter) >= 0 && GetConfigVar(kCfgCharacter) <= 3 &&
                      GetConfigVar(kCfgArea) >= 0 && GetConfigVar(kCfgArea) <= 11 &&
                      GetConfigVar(kCfgMusicVolume) >= 0 && GetConfigVar(kCfgMusicVolume) <= 100 &&
                      GetConfigVar(kCfgSeVolume) >= 0 && GetConfigVar(kCfgSeVolume) <= 100,
                  "a ranged setting left its range");
    const ConfigStore loaded = GetConfigStore();
    fuzz::Require(SaveConfig() > 0, "settings not saved");
    fuzz::Require(LoadConfig() == kConfigFileSize, "saved settings not loaded again");
    // Every word but the one that holds the file's own scrambling seed.
    for (int n = 0; n < kConfigWordCount; ++n)
        fuzz::Require(n == kConfigSeedWord || GetStoreWord(loaded, n) == GetConfigVar(n),
                      "settings changed through a save and a load");
    return 0;
}
