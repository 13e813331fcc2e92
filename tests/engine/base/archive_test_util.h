// Helpers shared by the archive tests: a temp directory per test and small trees to pack.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/archive.h"
#include "engine/base/file_access.h"
#include "platform/win/file.h"
#include "tools/packer/packer.h"

namespace archive_test {

namespace fs = std::filesystem;

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The pid too: other checkouts may run the same test at the same time.
        dir_ =
            fs::path(::testing::TempDir()) / ("archive_" + name + "_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
        plat::ClearPathCache();
        tessra::InitArchiveFileState();
        tessra::SetFileAccessFuncs(tessra::GetArchiveFileAccessFuncs());
        tessra::SetArchiveExtensionBody("dat");
        tessra::SetArchiveKeyBody(packer::GameKeyText().c_str());
    }
    void TearDown() override {
        tessra::InitArchiveFileState();
        fs::current_path(old_);
        fs::remove_all(dir_);
    }

    static void WriteFile(const fs::path& p, const std::string& bytes) {
        if (p.has_parent_path()) fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Packs the tree at `source` into `archive` or fails the test.
    static void Pack(const fs::path& source, const fs::path& archive,
                     const packer::PackOptions& options = {}) {
        std::string error;
        ASSERT_TRUE(packer::PackDirectory(source.string(), archive.string(), options, &error))
            << error;
    }
    // The whole content of a file through the file-access table; empty when it cannot be opened.
    static bool ReadAll(const char* name, std::string* out) {
        tessra::StreamHandle h = tessra::OpenViaFileTable(name, 0, 1);
        if (h == 0) return false;
        out->clear();
        char buf[777];
        for (;;) {
            int64_t n = tessra::ReadViaFileTable(buf, 1, sizeof buf, h);
            if (n <= 0) break;
            out->append(buf, static_cast<size_t>(n));
        }
        tessra::CloseViaFileTable(h);
        return true;
    }

    fs::path dir_, old_;
};

// A compressible text of n bytes.
inline std::string Pattern(size_t n, unsigned seed) {
    std::string s;
    s.reserve(n);
    unsigned x = seed * 2654435761u + 1;
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        if ((x >> 16) % 3 == 0)
            s += "tile-row-" + std::to_string((x >> 8) % 17) + ";";
        else
            s.push_back(static_cast<char>(x >> 24));
    }
    s.resize(n);
    return s;
}

// An LZ archive of the tree at `source`, unscrambled, to be altered by hand and written back.
class ArchiveBytes {
public:
    explicit ArchiveBytes(const fs::path& source) {
        packer::PackOptions lz;
        lz.method = packer::Method::Lz;
        std::string error;
        built_ = packer::BuildArchive(source.string(), lz, &bytes, &error);
        EXPECT_TRUE(built_) << error;
        tessra::MakeArchiveKey(packer::GameKeyText().c_str(), key_);
        tessra::XorArchiveBytes(bytes.size(), bytes.data(), 0, key_);
    }
    bool Built() const { return built_; }
    uint32_t U32(size_t at) const {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    }
    void Put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // The file entry named `name` (upper-cased) in the root directory; 0 when there is none.
    size_t RootEntry(const char* name) const {
        const size_t block = U32(12);
        const size_t root = block + U32(20);
        for (uint32_t i = 0; i < U32(root + 8); ++i) {
            const size_t e = block + U32(16) + U32(root + 12) + i * tessra::kArchiveEntrySizeV2;
            if (std::strcmp(reinterpret_cast<const char*>(&bytes[block + U32(e) + 4]), name) == 0)
                return e;
        }
        return 0;
    }
    // Where an entry's stored bytes start in the file.
    size_t DataOf(size_t entry) const { return size_t{U32(8)} + U32(entry + 32); }
    // Gives the root entry `name` a packed stream of its own (head included), put at the end.
    void SetStream(const char* name, const std::vector<uint8_t>& stream) {
        const size_t entry = RootEntry(name);
        ASSERT_NE(entry, 0u) << name;
        Put32(entry + 32, static_cast<uint32_t>(bytes.size() - U32(8)));
        Put32(entry + 36, uint32_t{stream[0]} | uint32_t{stream[1]} << 8 |
                              uint32_t{stream[2]} << 16 | uint32_t{stream[3]} << 24);
        Put32(entry + 40, static_cast<uint32_t>(stream.size()));
        bytes.insert(bytes.end(), stream.begin(), stream.end());
    }
    void Write(const fs::path& to) const {
        std::vector<uint8_t> out = bytes;
        tessra::XorArchiveBytes(out.size(), out.data(), 0, key_);
        std::ofstream(to, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()),
                   static_cast<std::streamsize>(out.size()));
    }

    std::vector<uint8_t> bytes;

private:
    uint8_t key_[12];
    bool built_ = false;
};

// A packed stream (head included) that decodes to `prefix` and then `zeros` zero bytes, in a
// few bytes however many the zeros: the prefix as literals (0, the escape byte, doubled), one
// zero, then matches of distance 1, the longest (8195 bytes out of 4) first.
inline std::vector<uint8_t> LzPrefixAndZeros(const std::vector<uint8_t>& prefix, uint32_t zeros) {
    std::vector<uint8_t> s(9, 0);  // decoded size, stream size, escape byte 0
    auto literal = [&s](uint8_t b) {
        if (b == 0) s.push_back(0);
        s.push_back(b);
    };
    for (uint8_t b : prefix) literal(b);
    uint32_t left = zeros;
    if (left > 0) {
        literal(0);
        --left;
    }
    while (left >= 4) {
        const uint32_t length = left < 8195 ? left : 8195;
        const uint32_t n = length - 4;
        // Length bits 0-4 in the code byte with the long-length flag, bits 5-12 after it;
        // distance code 0: one byte, distance - 1.
        s.insert(s.end(), {0, static_cast<uint8_t>(((n & 31) << 3 | 4) + 1),
                           static_cast<uint8_t>(n >> 5), 0});
        left -= length;
    }
    for (; left > 0; --left) literal(0);
    const uint32_t decoded = static_cast<uint32_t>(prefix.size()) + zeros;
    const auto size = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i) {
        s[size_t(i)] = static_cast<uint8_t>(decoded >> (8 * i));
        s[size_t(4 + i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    return s;
}

}  // namespace archive_test
