// The file check: a movie or an Ogg sound read apart in the helper beside the test program, under
// limits set from its size; what it passes, what it refuses and why, and that a helper that
// cannot be run refuses every file rather than letting one through unread.
#include "platform/check/check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/check/passed_files.h"
#include "platform/check/testing.h"
#include "platform/testing.h"
#include "tests/platform/movie_files.h"

namespace {

using plat::FileCheckKind;
using plat::FileCheckOutcome;
using plat::FileCheckRequest;
using plat::FileCheckVerdict;

class FileCheck : public ::testing::Test {
protected:
    void SetUp() override { plat::testing::Reset(); }
    void TearDown() override {
        plat::testing::Reset();
        plat::EndFileChecks();
    }

    static FileCheckVerdict CheckMovie(const std::vector<uint8_t>& bytes, bool withSound = true) {
        FileCheckRequest request;
        request.kind = FileCheckKind::kMovie;
        request.frameMaxSide = 4096;
        request.frameMaxPixels = 4096 * 4096;
        request.withSound = withSound;
        return plat::CheckFileBytes(request, bytes.data(), bytes.size());
    }
};

std::vector<uint8_t> LosslessMovie(int width, int height, int frames) {
    movie_files::MovieSpec spec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.toneHz = 440;
    return movie_files::MovieBytes(spec);
}

TEST_F(FileCheck, LimitsGrowWithTheFileAndStopAtTheirMost) {
    const plat::FileCheckLimits tiny = plat::FileCheckLimitsFor(600);
    const plat::FileCheckLimits small = plat::FileCheckLimitsFor(64 << 10);
    const plat::FileCheckLimits large = plat::FileCheckLimitsFor(uint64_t{1} << 40);
    EXPECT_LE(tiny.memoryBytes, uint64_t{40} << 20);
    EXPECT_LE(tiny.cpuMilliseconds, 300u);
    EXPECT_LT(tiny.memoryBytes, small.memoryBytes);
    EXPECT_LT(tiny.cpuMilliseconds, small.cpuMilliseconds);
    EXPECT_LE(small.memoryBytes, uint64_t{72} << 20);
    EXPECT_EQ(large.memoryBytes, uint64_t{1} << 30);
    EXPECT_EQ(large.cpuMilliseconds, 120000u);
    EXPECT_GT(large.wallMilliseconds, large.cpuMilliseconds);
}

TEST_F(FileCheck, AMoviePassesAndWhatItCostIsTold) {
    const std::vector<uint8_t> movie = LosslessMovie(64, 48, 6);
    ASSERT_FALSE(movie.empty());
    const uint64_t before = plat::testing::FileChecksSent();
    const FileCheckVerdict verdict = CheckMovie(movie);
    EXPECT_TRUE(verdict.Passed()) << verdict.reason;
    EXPECT_TRUE(verdict.reason.empty());
    EXPECT_GT(verdict.peakKilobytes, 0u);
    EXPECT_EQ(plat::testing::FileChecksSent(), before + 1);
    // The helper stays for the next check, and its verdict is the thread's last.
    EXPECT_TRUE(CheckMovie(movie, false).Passed());
    EXPECT_TRUE(plat::LastFileCheckVerdict().Passed());
}

TEST_F(FileCheck, WhatIsNoFileOfTheKindIsToldAsSuch) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        FileCheckKind kind;
    };
    const std::vector<uint8_t> movie = LosslessMovie(32, 32, 2);
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const Case cases[] = {
        {"a picture's signature as a movie", png, FileCheckKind::kMovie},
        {"nothing as a movie", {}, FileCheckKind::kMovie},
        {"a movie as an Ogg Vorbis sound", movie, FileCheckKind::kOggVorbis},
        {"a bare Ogg signature as a sound", {'O', 'g', 'g', 'S', 0, 2}, FileCheckKind::kOggVorbis},
    };
    for (const Case& c : cases) {
        FileCheckRequest request;
        request.kind = c.kind;
        const FileCheckVerdict verdict =
            plat::CheckFileBytes(request, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(verdict.outcome, FileCheckOutcome::kNotOfKind)
            << c.name << ": " << verdict.reason;
        EXPECT_FALSE(verdict.reason.empty()) << c.name;
    }
}

// What a file of its size may cost is what it may cost: the same movie read under limits far
// below what its frames take (a tenth of a 640 x 480 frame of memory; a few milliseconds of the
// tens its frames take to decode) is refused for that, and said so.
TEST_F(FileCheck, AFileOverItsLimitsIsRefusedForThem) {
    const std::vector<uint8_t> movie = LosslessMovie(640, 480, 24);
    ASSERT_FALSE(movie.empty());
    const plat::FileCheckLimits memory{128 << 10, 60000, 120000};
    plat::testing::SetFileCheckLimits(&memory);
    FileCheckVerdict verdict = CheckMovie(movie);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kOverMemory) << verdict.reason;
    EXPECT_NE(verdict.reason.find("memory"), std::string::npos) << verdict.reason;

    const plat::FileCheckLimits time{uint64_t{512} << 20, 2, 120000};
    plat::testing::SetFileCheckLimits(&time);
    verdict = CheckMovie(movie);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kOverTime) << verdict.reason;
    EXPECT_NE(verdict.reason.find("processor time"), std::string::npos) << verdict.reason;

    // A refused reading ends in its own process: the helper goes on serving.
    plat::testing::SetFileCheckLimits(nullptr);
    verdict = CheckMovie(movie);
    EXPECT_TRUE(verdict.Passed()) << verdict.reason;
}

// Without a helper to read it apart, no file is let through unread.
TEST_F(FileCheck, WithoutItsHelperEveryFileIsRefusedAndWhySaid) {
    const std::vector<uint8_t> movie = LosslessMovie(32, 32, 2);
    plat::testing::SetFileCheckHelper("/nonexistent/tessra_file_check");
    FileCheckVerdict verdict = CheckMovie(movie);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kHelperFailed);
    EXPECT_NE(verdict.reason.find("could not be started"), std::string::npos) << verdict.reason;

    // A program that is no helper (it answers nothing and ends) gives no verdict either.
    plat::testing::SetFileCheckHelper("/bin/true");
    verdict = CheckMovie(movie);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kHelperFailed);

    plat::testing::SetFileCheckHelper(std::string());
    EXPECT_TRUE(CheckMovie(movie).Passed());
}

TEST_F(FileCheck, OnlyRegularFilesAreChecked) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    FileCheckRequest request;
    const FileCheckVerdict verdict = plat::CheckFile(request, ends[0]);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kNotOfKind);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(plat::CheckFile(request, -1).outcome, FileCheckOutcome::kNotOfKind);
}

// The digest is SipHash-2-4 with its 128-bit output: the reference's first vector (the key
// 00 01 .. 0f, no message), and the same whether the bytes come whole or a byte at a time.
TEST(PassedFileDigest, IsSipHash128AndTheSameInPieces) {
    uint8_t key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i);
    plat::detail::SipHasher h{};
    plat::detail::SipStart(&h, key);
    const plat::detail::PassedDigest empty = plat::detail::SipEnd(&h);
    EXPECT_EQ(empty.low, 0xe6a825ba047f81a3ull);
    EXPECT_EQ(empty.high, 0x930255c71472f66dull);

    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    plat::detail::SipStart(&h, key);
    plat::detail::SipFeed(&h, bytes.data(), bytes.size());
    const plat::detail::PassedDigest whole = plat::detail::SipEnd(&h);
    plat::detail::SipStart(&h, key);
    for (uint8_t b : bytes) plat::detail::SipFeed(&h, &b, 1);
    EXPECT_EQ(plat::detail::SipEnd(&h), whole);
    bytes[999] ^= 1;
    plat::detail::SipStart(&h, key);
    plat::detail::SipFeed(&h, bytes.data(), bytes.size());
    EXPECT_FALSE(plat::detail::SipEnd(&h) == whole);
}

// Bytes that passed for a use are not read apart again for that use: not the same bytes with a
// byte changed, nor for other limits, nor what was refused. The passes are kept in the user's run
// folder under a key only the user may read; a key others could read is no key, and then every
// file is read apart.
TEST_F(FileCheck, WhatPassedIsNotReadAgainForTheSameUse) {
    // Bytes no other case checks: a program run whole keeps the passes of its earlier cases.
    std::vector<uint8_t> movie = LosslessMovie(40, 24, 3);
    const uint64_t sent = plat::testing::FileChecksSent();
    EXPECT_TRUE(CheckMovie(movie).Passed());
    EXPECT_TRUE(CheckMovie(movie).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);

    std::vector<uint8_t> changed = movie;
    changed[changed.size() / 2] ^= 0x40;
    CheckMovie(changed);
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 2);

    const plat::FileCheckLimits tight{64 << 10, 60000, 120000};
    plat::testing::SetFileCheckLimits(&tight);
    EXPECT_EQ(CheckMovie(movie).outcome, FileCheckOutcome::kOverMemory);
    EXPECT_EQ(CheckMovie(movie).outcome, FileCheckOutcome::kOverMemory);
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 4);
    plat::testing::SetFileCheckLimits(nullptr);

    // Read again from the store by a program that starts anew.
    plat::detail::ForgetPassedFiles();
    EXPECT_TRUE(CheckMovie(movie).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 4);

    const std::string keyFile = std::string(std::getenv("XDG_RUNTIME_DIR")) +
                                "/tessra-file-check.key";
    ASSERT_EQ(chmod(keyFile.c_str(), 0644), 0);
    plat::detail::ForgetPassedFiles();
    EXPECT_TRUE(CheckMovie(movie).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 5);
    ASSERT_EQ(chmod(keyFile.c_str(), 0600), 0);
}

}  // namespace

namespace {

// A file on disk is remembered by what it is (its device, inode, size and times), once it has
// been left unchanged long enough that no change can share its times: read apart once, not again;
// read again once it is changed, or when it is another file of the same bytes; and a file changed
// within the settling time is read apart each time.
TEST_F(FileCheck, AFileOnDiskThatPassedIsNotReadAgainUntilItChanges) {
    const std::vector<uint8_t> movie = LosslessMovie(40, 32, 3);
    FileCheckRequest request;
    request.kind = FileCheckKind::kMovie;
    request.frameMaxSide = 4096;
    request.frameMaxPixels = 4096 * 4096;
    std::string paths[2];
    int fds[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = (std::filesystem::temp_directory_path() / "tessra-stored-XXXXXX").string();
        fds[i] = mkstemp(paths[i].data());
        ASSERT_GE(fds[i], 0);
        ASSERT_EQ(write(fds[i], movie.data(), movie.size()),
                  static_cast<ssize_t>(movie.size()));
    }

    plat::testing::SetStoredFileSettle(0);
    const uint64_t sent = plat::testing::FileChecksSent();
    EXPECT_TRUE(plat::CheckStoredFile(request, fds[0]).Passed());
    EXPECT_TRUE(plat::CheckStoredFile(request, fds[0]).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);
    plat::detail::ForgetPassedFiles();
    EXPECT_TRUE(plat::CheckStoredFile(request, fds[0]).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);

    EXPECT_TRUE(plat::CheckStoredFile(request, fds[1]).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 2);

    // Changed: a byte more at its end (its size and times of change are no longer those kept).
    const uint8_t zero = 0;
    ASSERT_EQ(write(fds[0], &zero, 1), 1);
    plat::CheckStoredFile(request, fds[0]);
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 3);

    // Written moments ago, as the settling time counts: read apart each time, kept pass or not.
    plat::testing::SetStoredFileSettle(3600);
    EXPECT_TRUE(plat::CheckStoredFile(request, fds[1]).Passed());
    EXPECT_TRUE(plat::CheckStoredFile(request, fds[1]).Passed());
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 5);

    for (int i = 0; i < 2; ++i) {
        close(fds[i]);
        unlink(paths[i].c_str());
    }
}

}  // namespace
