// The game benchmarks' run folder: one of the program's own under the temporary folder, with
// the built data linked in and a userdata folder, entered at once and removed when the program
// ends, so that a benchmark run leaves nothing behind.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

// Makes the folder <temp>/<prefix><pid> afresh and makes it the current folder; false when it
// cannot be entered.
inline bool EnterRunFolder(const std::string& prefix) {
    struct Remover {
        std::filesystem::path dir;
        ~Remover() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    };
    static Remover made;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "userdata");
    std::filesystem::create_directory_symlink(std::filesystem::path(GAME_RUN_DIR) / "dat",
                                              dir / "dat");
    made.dir = dir;
    return ::chdir(dir.c_str()) == 0;
}

}  // namespace bench
