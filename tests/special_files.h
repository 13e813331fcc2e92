// Names that are no regular file, for the tests of what refuses to read them: a named pipe that
// no program writes to (an open or a read that waited on it would wait for ever), a device (a
// link to /dev/zero, which never ends) and a folder.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace tessra_test {

enum class SpecialFile { kPipe, kDevice, kFolder };

inline constexpr SpecialFile kSpecialFiles[] = {SpecialFile::kPipe, SpecialFile::kDevice,
                                                SpecialFile::kFolder};

inline std::string SpecialFileName(SpecialFile kind) {
    switch (kind) {
        case SpecialFile::kPipe:
            return "pipe";
        case SpecialFile::kDevice:
            return "device";
        case SpecialFile::kFolder:
            return "folder";
    }
    return "?";
}

// Makes one under `path`, where nothing is; true when it was made.
inline bool MakeSpecialFile(SpecialFile kind, const std::filesystem::path& path) {
    std::error_code error;
    switch (kind) {
        case SpecialFile::kPipe:
            return ::mkfifo(path.c_str(), 0600) == 0;
        case SpecialFile::kDevice:
            std::filesystem::create_symlink("/dev/zero", path, error);
            return !error;
        case SpecialFile::kFolder:
            return std::filesystem::create_directory(path, error);
    }
    return false;
}

}  // namespace tessra_test
