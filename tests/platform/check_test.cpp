// The file check: a movie or an Ogg sound read apart in the helper beside the test program, under
// limits set from its size; what it passes, what it refuses and why, and that a helper that
// cannot be run refuses every file rather than letting one through unread.
#include "platform/check/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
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

// Without a helper to read it apart, no file is let through unread: each is said as unchecked,
// and the helper that could not be started is named on standard error, once.
TEST_F(FileCheck, WithoutItsHelperEveryFileIsRefusedAndWhySaid) {
    const std::vector<uint8_t> movie = LosslessMovie(32, 32, 2);
    plat::testing::SetFileCheckHelper("/nonexistent/tessra_file_check");
    ::testing::internal::CaptureStderr();
    FileCheckVerdict verdict = CheckMovie(movie);
    FileCheckRequest ogg;
    ogg.kind = FileCheckKind::kOggVorbis;
    const FileCheckVerdict again = plat::CheckFileBytes(ogg, movie.data(), movie.size());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kHelperFailed);
    EXPECT_EQ(verdict.reason.rfind("it could not be checked: ", 0), 0u) << verdict.reason;
    EXPECT_NE(verdict.reason.find("/nonexistent/tessra_file_check could not be started"),
              std::string::npos)
        << verdict.reason;
    EXPECT_EQ(again.outcome, FileCheckOutcome::kHelperFailed);
    EXPECT_EQ(again.reason, verdict.reason);
    const size_t named = said.find("/nonexistent/tessra_file_check could not be started");
    EXPECT_NE(named, std::string::npos) << said;
    EXPECT_EQ(said.find("/nonexistent/tessra_file_check", named + 1), std::string::npos) << said;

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

    const std::string keyFile =
        std::string(std::getenv("XDG_RUNTIME_DIR")) + "/tessra-file-check.key";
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
        ASSERT_EQ(write(fds[i], movie.data(), movie.size()), static_cast<ssize_t>(movie.size()));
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

namespace {

// The processes whose parent is `parent`, by /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text;
        std::getline(stat, text);
        // pid (name) state ppid ...: the name may hold anything but ends at the last ')'.
        const size_t end = text.rfind(')');
        if (end == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(text.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
    std::string text;
    std::getline(file, text);
    return text;
}

char StateOf(pid_t pid) {
    const std::string text = ProcFile(pid, "stat");
    const size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? '?' : text[end + 2];
}

// This process's file check helper; -1 when none runs.
pid_t FileCheckHelper() {
    for (pid_t child : ChildrenOf(getpid())) {
        if (ProcFile(child, "comm").rfind("tessra_file_ch", 0) == 0) return child;
    }
    return -1;
}

// The descriptors a process holds, each as its number and where it leads.
std::set<std::string> DescriptorsOf(pid_t pid) {
    std::set<std::string> held;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (fds == nullptr) return held;
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        char target[256] = {};
        const std::string link = folder + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        const std::string where = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
        held.insert(std::string(entry->d_name) + " " +
                    (where.rfind("socket:", 0) == 0 ? "socket" : where));
    }
    closedir(fds);
    return held;
}

// A reading that never gives its verdict (stopped, as from outside) is held to its time on the
// clock by the helper itself: ended and said so, and the helper goes on with the spare it made
// meanwhile, which holds nothing of the program's. Nothing of the helper's outlives its end.
TEST_F(FileCheck, AStoppedReadingIsEndedAndNothingOutlivesTheHelper) {
    const std::vector<uint8_t> movie = LosslessMovie(24, 40, 2);
    const plat::FileCheckLimits limits{uint64_t{256} << 20, 60000, 200};
    plat::testing::SetFileCheckLimits(&limits);
    plat::testing::SetFileCheckTrials(plat::check::kTrialStopReading);
    const uint64_t sent = plat::testing::FileChecksSent();
    const FileCheckVerdict verdict = CheckMovie(movie);
    EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kOverWallTime) << verdict.reason;
    EXPECT_NE(verdict.reason.find("did not end within 0.2 s"), std::string::npos) << verdict.reason;

    const pid_t helper = FileCheckHelper();
    ASSERT_GT(helper, 0);
    const std::vector<pid_t> spares = ChildrenOf(helper);
    ASSERT_EQ(spares.size(), 1u);
    const std::set<std::string> nothingOfOurs = {"0 /dev/null", "1 /dev/null", "2 /dev/null",
                                                 "3 socket"};
    EXPECT_NE(StateOf(spares[0]), 'T');
    EXPECT_EQ(DescriptorsOf(spares[0]), nothingOfOurs);
    const std::set<std::string> helperHolds = DescriptorsOf(helper);
    EXPECT_TRUE(helperHolds.count("1 /dev/null")) << ::testing::PrintToString(helperHolds);

    plat::EndFileChecks();
    for (pid_t pid : {helper, spares[0]}) {
        EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << pid;
    }
}

// Starts the check of `movie` from a file of memory, bypassing what passed before.
void StartCheckOf(const std::vector<uint8_t>& movie, plat::PendingFileCheck* pending, int* file) {
    *file = memfd_create("checked-movie", MFD_CLOEXEC);
    ASSERT_GE(*file, 0);
    ASSERT_EQ(write(*file, movie.data(), movie.size()), static_cast<ssize_t>(movie.size()));
    FileCheckRequest request;
    request.frameMaxSide = 4096;
    request.frameMaxPixels = 4096 * 4096;
    *pending = plat::StartFileCheck(request, *file);
    ASSERT_TRUE(pending->sent);
}

// Starts a check of `movie` whose reading stops itself (the trial set by the caller), and waits
// until it has: the helper and the stopped reading. The bound only keeps a failure from hanging.
struct StoppedCheck {
    plat::PendingFileCheck pending;
    int file = -1;
    pid_t helper = -1;
    pid_t reading = -1;
};

void StartStoppedCheck(const std::vector<uint8_t>& movie, StoppedCheck* check) {
    StartCheckOf(movie, &check->pending, &check->file);
    if (!check->pending.sent) return;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (check->reading < 0 && std::chrono::steady_clock::now() < bound) {
        if (check->helper < 0) check->helper = FileCheckHelper();
        for (pid_t child : check->helper > 0 ? ChildrenOf(check->helper) : std::vector<pid_t>{}) {
            if (StateOf(child) == 'T') check->reading = child;
        }
        std::this_thread::yield();
    }
    ASSERT_GT(check->reading, 0);
}

// Whatever the helper's readings are doing, they end with it: a reading stopped mid-check (which
// would never end by itself) goes when the helper is killed, as the program kills one that gives
// no verdict in time; the check is said as unchecked, and the next starts another helper.
TEST_F(FileCheck, AHelperKilledTakesItsReadingsWithIt) {
    const plat::FileCheckLimits limits{uint64_t{256} << 20, 60000, 600000};
    plat::testing::SetFileCheckLimits(&limits);
    plat::testing::SetFileCheckTrials(plat::check::kTrialStopReading);
    StoppedCheck check;
    StartStoppedCheck(LosslessMovie(24, 48, 2), &check);
    ASSERT_GT(check.reading, 0);
    const pid_t helper = check.helper;
    plat::PendingFileCheck& pending = check.pending;
    const int file = check.file;
    std::vector<int> ends;
    for (pid_t child : ChildrenOf(helper)) {
        const int end = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        ASSERT_GE(end, 0) << child;
        ends.push_back(end);
    }
    ASSERT_EQ(kill(helper, SIGKILL), 0);
    for (int end : ends) {
        // Readable once the process has ended.
        pollfd ended{end, POLLIN, 0};
        EXPECT_EQ(poll(&ended, 1, 60000), 1);
        close(end);
    }
    const FileCheckVerdict verdict = plat::FinishFileCheck(pending);
    close(file);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kHelperFailed);
    EXPECT_EQ(verdict.reason,
              "it could not be checked: the file check's helper ended before it answered "
              "(killed by signal 9)");

    plat::testing::SetFileCheckTrials(0);
    plat::testing::SetFileCheckLimits(nullptr);
    EXPECT_TRUE(CheckMovie(LosslessMovie(24, 56, 2)).Passed());
}

// A verdict belongs to its request: a reply that carries another request's id (the late reply of
// a check given up on, which here says "passed") is let go, and the reply the check waits for
// taken; none is left behind to be taken for the next check's.
TEST_F(FileCheck, AReplyToAnotherRequestIsLetGo) {
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    const std::vector<uint8_t> nothing;
    plat::testing::SetFileCheckTrials(plat::check::kTrialStaleReply);
    for (const std::vector<uint8_t>* bytes : {&png, &nothing}) {
        const FileCheckVerdict verdict = CheckMovie(*bytes);
        EXPECT_EQ(verdict.outcome, FileCheckOutcome::kNotOfKind) << verdict.reason;
    }
    plat::testing::SetFileCheckTrials(0);
    EXPECT_TRUE(CheckMovie(LosslessMovie(24, 64, 2)).Passed());
    EXPECT_EQ(CheckMovie(png).outcome, FileCheckOutcome::kNotOfKind);
}

}  // namespace

namespace {

// A reply that never came because the helper or its reading was ended from outside (a Ctrl+C or
// a closed terminal reaches the program's whole group; a kill by hand) is said as that, by the
// signal that ended it: never as a time on the clock that did not pass (the limits here allow ten
// minutes), as processor time the reading never spent, nor as a crash the file caused. The next
// check starts a helper anew.
TEST_F(FileCheck, AReplyLostToASignalFromOutsideIsSaidAsThat) {
    const plat::FileCheckLimits limits{uint64_t{256} << 20, 60000, 600000};
    struct Case {
        const char* name;
        bool toTheHelper;  // else to the reading
        int signal;
        const char* reason;
    };
    const Case cases[] = {
        {"the helper interrupted", true, SIGINT,
         "it could not be checked: the file check's helper ended before it answered (killed by "
         "signal 2)"},
        {"the helper hung up on", true, SIGHUP,
         "it could not be checked: the file check's helper ended before it answered (killed by "
         "signal 1)"},
        {"the reading interrupted", false, SIGINT,
         "it could not be checked: its reading was ended from outside (killed by signal 2)"},
        {"the reading terminated", false, SIGTERM,
         "it could not be checked: its reading was ended from outside (killed by signal 15)"},
        {"the reading killed", false, SIGKILL,
         "it could not be checked: its reading was ended from outside (killed by signal 9)"},
    };
    int width = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::testing::SetFileCheckLimits(&limits);
        plat::testing::SetFileCheckTrials(plat::check::kTrialStopReading);
        StoppedCheck check;
        // Bytes of their own for each case, so that no pass is remembered for them.
        width += 8;
        StartStoppedCheck(LosslessMovie(width, 40, 2), &check);
        if (check.reading > 0) {
            const pid_t target = c.toTheHelper ? check.helper : check.reading;
            ASSERT_EQ(kill(target, c.signal), 0);
            // A stopped process acts on the signal once it goes on (a kill needs no going on,
            // and may have been reaped already).
            if (c.signal != SIGKILL) {
                ASSERT_EQ(kill(target, SIGCONT), 0);
            }
            const FileCheckVerdict verdict = plat::FinishFileCheck(check.pending);
            EXPECT_EQ(verdict.outcome, FileCheckOutcome::kHelperFailed);
            EXPECT_EQ(verdict.reason, c.reason);
        }
        if (check.file >= 0) close(check.file);
        plat::testing::SetFileCheckTrials(0);
        plat::testing::SetFileCheckLimits(nullptr);
        EXPECT_TRUE(CheckMovie(LosslessMovie(width, 56, 2)).Passed());
    }
}

// A helper that closes its socket rather than answer, and stays, is said so and ended: no time
// is said, and nothing of it is left.
TEST_F(FileCheck, AHelperThatClosesItsSocketIsSaidSoAndEnded) {
    const std::vector<uint8_t> movie = LosslessMovie(24, 72, 2);
    plat::testing::SetFileCheckTrials(plat::check::kTrialCloseSocket);
    plat::PendingFileCheck pending;
    int file = -1;
    StartCheckOf(movie, &pending, &file);
    ASSERT_TRUE(pending.sent);
    const FileCheckVerdict verdict = plat::FinishFileCheck(pending);
    close(file);
    EXPECT_EQ(verdict.outcome, FileCheckOutcome::kHelperFailed);
    EXPECT_EQ(verdict.reason,
              "it could not be checked: the file check's helper closed its socket before it "
              "answered");
    EXPECT_EQ(FileCheckHelper(), -1);
    plat::testing::SetFileCheckTrials(0);
    EXPECT_TRUE(CheckMovie(movie).Passed());
}

}  // namespace

namespace {

// A sound is checked alike whether it is loaded whole (its bytes read out) or streamed from its
// file: bytes that passed the one way are not read apart again the other way, whichever comes
// first; another sound's bytes are.
TEST_F(FileCheck, ASoundThatPassedOneWayOfLoadingPassesTheOther) {
    FileCheckRequest request;
    request.kind = FileCheckKind::kOggVorbis;
    plat::testing::SetStoredFileSettle(0);
    for (const bool wholeFirst : {true, false}) {
        SCOPED_TRACE(wholeFirst ? "loaded whole first" : "streamed first");
        // Bytes of their own for each way.
        const std::vector<uint8_t> sound =
            movie_files::OneBytePacketsOgg(wholeFirst ? 6 : 7, 2, true, 35);
        std::string path = (std::filesystem::temp_directory_path() / "tessra-ogg-XXXXXX").string();
        const int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, sound.data(), sound.size()), static_cast<ssize_t>(sound.size()));
        const uint64_t sent = plat::testing::FileChecksSent();
        for (int way = 0; way < 2; ++way) {
            const bool whole = (way == 0) == wholeFirst;
            const FileCheckVerdict verdict =
                whole ? plat::CheckFileBytes(request, sound.data(), sound.size())
                      : plat::CheckStoredFile(request, fd);
            EXPECT_TRUE(verdict.Passed()) << verdict.reason;
        }
        EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);
        // The same file again either way: nothing read apart.
        EXPECT_TRUE(plat::CheckStoredFile(request, fd).Passed());
        EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);
        close(fd);
        unlink(path.c_str());
    }
}

}  // namespace

namespace {

// How many threads a process runs; 0 when it is gone.
size_t ThreadsOf(pid_t pid) {
    size_t threads = 0;
    DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (tasks == nullptr) return 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++threads;
    }
    closedir(tasks);
    return threads;
}

// Whether a process has the movie libraries mapped.
bool HoldsMovieLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find("libavformat") != std::string::npos) return true;
    }
    return false;
}

// Checks `movie` from a file of memory, read apart whatever passed before.
FileCheckVerdict CheckMovieAfresh(const std::vector<uint8_t>& movie) {
    plat::PendingFileCheck pending;
    int file = -1;
    StartCheckOf(movie, &pending, &file);
    if (!pending.sent) return FileCheckVerdict{};
    const FileCheckVerdict verdict = plat::FinishFileCheck(pending);
    close(file);
    return verdict;
}

// Waits until `done` holds; the bound only keeps a failure from hanging.
template <typename Done>
bool Within60s(Done done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::yield();
    }
    return true;
}

// Expects `holder` to hold neither end of the pipe `ends` open in this process.
void ExpectHoldsNeitherEnd(pid_t holder, const int ends[2]) {
    const std::set<std::string> ours = DescriptorsOf(getpid());
    for (const std::string& held : DescriptorsOf(holder)) {
        const std::string where = held.substr(held.find(' ') + 1);
        if (where.rfind("pipe:", 0) != 0) continue;
        for (int end = 0; end < 2; ++end) {
            EXPECT_EQ(ours.count(std::to_string(ends[end]) + " " + where), 0u) << held;
        }
    }
}

// The helper of a program (a forked copy of this process) that starts it as the engine does, waits
// until `before` holds of it, and ends; expects the program to have seen it hold. The helper's
// process, to look for.
template <typename Before>
pid_t HelperOfAProgramThatEnds(Before before) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t program = fork();
    if (program == 0) {
        plat::StartFileCheckHelper();
        const pid_t started = FileCheckHelper();
        const bool held = before(started);
        const ssize_t told = write(ends[1], &started, sizeof started);
        std::exit(held && told == static_cast<ssize_t>(sizeof started) ? 0 : 1);
    }
    close(ends[1]);
    pid_t started = -1;
    if (program < 0 || read(ends[0], &started, sizeof started) != sizeof started) started = -1;
    close(ends[0]);
    int status = 0;
    EXPECT_EQ(waitpid(program, &status, 0), program);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return started;
}

// The helper started ahead of the first check (as the engine starts it) is the one that check
// finds running, and it holds nothing of the program's beyond its socket (a pipe the program
// left open to children, whose end another process waits for, is not kept open by it). Left
// idle, it readies the movie readers on a thread of its own before any movie is asked for and
// lets the thread go: the first movie then finds them ready, in the same helper. A program that
// starts it and ends, having checked no file, leaves nothing behind, whatever the readying is
// doing: not begun, under way (held half begun, its thread never ends by itself) or done.
TEST_F(FileCheck, AHelperStartedAheadServesTheFirstCheckAndEndsWithTheProgram) {
    for (const bool readiedFirst : {false, true}) {
        SCOPED_TRACE(readiedFirst ? "readied first" : "as the program has it");
        plat::EndFileChecks();
        plat::testing::SetFileCheckReadying(readiedFirst ? 0 : -1, false);
        ASSERT_EQ(FileCheckHelper(), -1);
        int open[2];
        ASSERT_EQ(pipe(open), 0);
        plat::StartFileCheckHelper();
        const pid_t helper = FileCheckHelper();
        ASSERT_GT(helper, 0);
        plat::StartFileCheckHelper();  // one helper, however often asked
        EXPECT_EQ(FileCheckHelper(), helper);
        if (readiedFirst) {
            EXPECT_TRUE(
                Within60s([&] { return HoldsMovieLibraries(helper) && ThreadsOf(helper) == 1; }));
        }
        const uint64_t sent = plat::testing::FileChecksSent();
        EXPECT_TRUE(CheckMovieAfresh(LosslessMovie(24, 88, 2)).Passed());
        EXPECT_EQ(plat::testing::FileChecksSent(), sent + 1);
        EXPECT_EQ(FileCheckHelper(), helper);
        // Looked at once it has answered, and so has readied itself.
        ExpectHoldsNeitherEnd(helper, open);
        close(open[0]);
        close(open[1]);
    }
    plat::EndFileChecks();

    const struct {
        const char* when;
        int readyAfter;
        bool held;
        bool (*reached)(pid_t helper);
    } ends[] = {
        {"as the program has it", -1, false, [](pid_t) { return true; }},
        {"while readying", 0, true, [](pid_t helper) { return ThreadsOf(helper) == 2; }},
        {"once readied", 0, false,
         [](pid_t helper) { return HoldsMovieLibraries(helper) && ThreadsOf(helper) == 1; }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.when);
        plat::testing::SetFileCheckReadying(end.readyAfter, end.held);
        const pid_t started = HelperOfAProgramThatEnds(
            [&end](pid_t helper) { return Within60s([&] { return end.reached(helper); }); });
        ASSERT_GT(started, 0);
        EXPECT_NE(access(("/proc/" + std::to_string(started)).c_str(), F_OK), 0);
    }
}

}  // namespace

namespace {

// Checks `bytes` as an Ogg Vorbis sound from a file of memory, read apart whatever passed before.
FileCheckVerdict CheckOggFile(const std::vector<uint8_t>& bytes) {
    const int fd = memfd_create("checked-sound", MFD_CLOEXEC);
    if (fd < 0) return FileCheckVerdict{};
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        close(fd);
        return FileCheckVerdict{};
    }
    FileCheckRequest request;
    request.kind = FileCheckKind::kOggVorbis;
    const FileCheckVerdict verdict = plat::CheckFile(request, fd);
    close(fd);
    return verdict;
}

bool Alive(pid_t pid) {
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0;
}

// The readying of the movie readers holds back no check of another kind: an Ogg sound asked for
// while it is under way (held, half begun) is read and answered, the readying still not done; a
// movie then asked for has it finished first, and passes.
TEST_F(FileCheck, AChecksVerdictDoesNotWaitForTheMovieReadersBeingReadied) {
    plat::testing::SetFileCheckReadying(0, true);
    plat::StartFileCheckHelper();
    const pid_t helper = FileCheckHelper();
    ASSERT_GT(helper, 0);
    ASSERT_TRUE(Within60s([&] { return ThreadsOf(helper) == 2; }));
    for (int sound = 0; sound < 2; ++sound) {
        const FileCheckVerdict verdict =
            CheckOggFile(movie_files::OneBytePacketsOgg(6 + sound, 2, true, 35));
        EXPECT_TRUE(verdict.Passed()) << verdict.reason;
        EXPECT_EQ(ThreadsOf(helper), 2u);
        EXPECT_FALSE(HoldsMovieLibraries(helper));
    }
    EXPECT_TRUE(CheckMovieAfresh(LosslessMovie(24, 104, 2)).Passed());
    EXPECT_EQ(FileCheckHelper(), helper);
    EXPECT_EQ(ThreadsOf(helper), 1u);
    EXPECT_TRUE(HoldsMovieLibraries(helper));
    const FileCheckVerdict after = CheckOggFile(movie_files::OneBytePacketsOgg(8, 2, true, 35));
    EXPECT_TRUE(after.Passed()) << after.reason;
}

// Ogg sounds checked one after another are read in one process, each under its own limits, while
// every reading there passes; a movie between them is read in a process of its own, as each
// movie is. A reading that fails there in any way (refused, over its memory, crashed) ends that
// process, and the next sound is read by a fresh one, which goes on reading those after it.
TEST_F(FileCheck, SoundsThatPassAreReadInOneProcessAndAFailureEndsIt) {
    const std::vector<uint8_t> sound = movie_files::OneBytePacketsOgg(6, 2, true, 35);
    FileCheckVerdict verdict = CheckOggFile(sound);
    ASSERT_TRUE(verdict.Passed()) << verdict.reason;
    const pid_t first = plat::testing::LastFileCheckReader();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(Alive(first));
    for (int again = 0; again < 3; ++again) {
        verdict = CheckOggFile(movie_files::OneBytePacketsOgg(7 + again, 2, true, 35));
        EXPECT_TRUE(verdict.Passed()) << verdict.reason;
        EXPECT_EQ(plat::testing::LastFileCheckReader(), first) << again;
    }
    std::set<pid_t> movieReaders;
    for (int movie = 0; movie < 2; ++movie) {
        ASSERT_TRUE(CheckMovie(LosslessMovie(24, 32 + 8 * movie, 2)).Passed());
        movieReaders.insert(plat::testing::LastFileCheckReader());
    }
    EXPECT_EQ(movieReaders.size(), 2u);
    EXPECT_EQ(movieReaders.count(first), 0u);
    EXPECT_TRUE(CheckOggFile(sound).Passed());
    EXPECT_EQ(plat::testing::LastFileCheckReader(), first);

    enum class Failure { kRefused, kOverMemory, kCrashed };
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        Failure failure;
        FileCheckOutcome outcome;
    } cases[] = {
        {"no Ogg Vorbis",
         {'O', 'g', 'g', 'S', 0, 2},
         Failure::kRefused,
         FileCheckOutcome::kNotOfKind},
        {"more sound than its bytes", movie_files::OneBytePacketsOgg(3, 255, true),
         Failure::kRefused, FileCheckOutcome::kOverSound},
        {"over its memory", sound, Failure::kOverMemory, FileCheckOutcome::kOverMemory},
        {"crashed", sound, Failure::kCrashed, FileCheckOutcome::kCrashed},
    };
    pid_t warm = first;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Alive(warm));
        const plat::FileCheckLimits little{16 << 10, 60000, 600000};
        if (c.failure == Failure::kOverMemory) plat::testing::SetFileCheckLimits(&little);
        if (c.failure != Failure::kCrashed) {
            verdict = CheckOggFile(c.bytes);
        } else {
            // The reading stops itself once limited, is found so, and is crashed.
            plat::testing::SetFileCheckTrials(plat::check::kTrialStopReading);
            const int fd = memfd_create("crashed-sound", MFD_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()),
                      static_cast<ssize_t>(c.bytes.size()));
            FileCheckRequest request;
            request.kind = FileCheckKind::kOggVorbis;
            plat::PendingFileCheck pending = plat::StartFileCheck(request, fd);
            ASSERT_TRUE(pending.sent);
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (StateOf(warm) != 'T' && std::chrono::steady_clock::now() < bound) {
                std::this_thread::yield();
            }
            EXPECT_EQ(StateOf(warm), 'T');
            // A stopped process takes the signal once it goes on.
            EXPECT_EQ(kill(warm, SIGSEGV), 0);
            EXPECT_EQ(kill(warm, SIGCONT), 0);
            verdict = plat::FinishFileCheck(pending);
            close(fd);
            plat::testing::SetFileCheckTrials(0);
        }
        plat::testing::SetFileCheckLimits(nullptr);
        EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
        EXPECT_EQ(plat::testing::LastFileCheckReader(), warm);

        verdict = CheckOggFile(sound);
        EXPECT_TRUE(verdict.Passed()) << verdict.reason;
        const pid_t fresh = plat::testing::LastFileCheckReader();
        EXPECT_GT(fresh, 0);
        EXPECT_NE(fresh, warm);
        EXPECT_FALSE(Alive(warm));
        EXPECT_TRUE(CheckOggFile(sound).Passed());
        EXPECT_EQ(plat::testing::LastFileCheckReader(), fresh);
        warm = fresh;
    }
}

}  // namespace
