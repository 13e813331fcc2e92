// The reader-bound run: a fuzz target built plain and optimised, replaying the inputs given
// (files, or folders searched through) and measuring each one under 1 kB. The readers promise
// that no such input costs more than 100 ms: an input's cost is the CPU time the process spends
// on it, the least of three passes, so a busy machine (which delays a pass, and may slow one
// through shared caches) is no finding, and neither is what a reader does once per process (the
// movie libraries load when the first movie opens). The process's peak resident size shows the
// memory side. Prints one line for the target; exits 1 when the slowest input is over the bound,
// 2 when an input cannot be read.
// Inputs from 1 kB up to 64 kB (the corpora whose cost lies past a prefix: a later Ogg link,
// one-byte packets, a frame that grows after 40; pictures stating vast ones) are held to the bars a whole file is held to
// (make file-cost): 1.5 s of CPU under 2 kB, 3 s up to 64 kB; one pass each, a second line.
//   fuzz_<reader> INPUT...
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/check/testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

constexpr uintmax_t kSmallInput = 1024;
constexpr double kBoundMs = 100.0;
constexpr int kPasses = 3;
constexpr uintmax_t kFewBytes = 2048;
constexpr uintmax_t kMostBytes = 65536;

// The CPU an input of the size may cost: the readers' bound, or a whole file's bar.
double BarMs(size_t size) {
    return size < kSmallInput ? kBoundMs : size < kFewBytes ? 1500.0 : 3000.0;
}

std::string g_name;

[[noreturn]] void Refuse(const fs::path& path, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", g_name.c_str(), path.c_str(), why.c_str());
    std::exit(2);
}

// The files up to 64 kB at `path`, by absolute path. Anything that cannot be listed is an error,
// not an input left out.
void Collect(const fs::path& path, std::vector<fs::path>& out) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) Refuse(path, error.message());
    if (fs::is_directory(status)) {
        for (auto it = fs::recursive_directory_iterator(path, error);
             it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) break;
            // Folders are walked into and other kinds are no inputs; an entry that cannot be
            // looked at (a dangling link) is an error, as at the top.
            const bool regular = it->is_regular_file(error);
            if (error) Refuse(it->path(), error.message());
            if (!regular) continue;
            const uintmax_t size = it->file_size(error);
            if (error) Refuse(it->path(), error.message());
            if (size <= kMostBytes) out.push_back(it->path());
        }
        if (error) Refuse(path, error.message());
    } else if (fs::is_regular_file(status)) {
        const uintmax_t size = fs::file_size(path, error);
        if (error) Refuse(path, error.message());
        if (size <= kMostBytes) out.push_back(path);
    } else {
        Refuse(path, "neither a file nor a folder");
    }
}

// The whole file.
std::vector<uint8_t> Read(const fs::path& path) {
    std::error_code error;
    std::vector<uint8_t> bytes(fs::file_size(path, error));
    std::ifstream file(path, std::ios::binary);
    if (error || !file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        Refuse(path, "cannot be read");
    return bytes;
}

// The process's CPU time, with that of the readings the file check made apart for it (a movie or
// an Ogg sound is read first in the check's helper: platform/check/check.h).
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6 +
           double(plat::testing::FileCheckCostsSoFar().cpuMicroseconds) / 1e3;
}

long PeakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The largest a reading's process was, in kB (0: none made).
long ReadingPeakKb() {
    return long(plat::testing::FileCheckCostsSoFar().mostKilobytes);
}

}  // namespace

int main(int argc, char** argv) {
    g_name = fs::path(argv[0]).filename().string();
    // Every input is found and read before the target first runs: the targets change folder on
    // first use, after which a relative path would name nothing.
    std::vector<fs::path> paths;
    for (int i = 1; i < argc; ++i) Collect(fs::absolute(argv[i]), paths);
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> inputs;
    inputs.reserve(paths.size());
    for (const fs::path& path : paths) inputs.push_back(Read(path));

    // The small inputs first, each the least of its passes; then the larger, one pass each.
    struct Run {
        size_t inputs = 0;
        double slowestMs = 0, totalMs = 0, worst = 0;  // worst: the most of its bar an input took
        std::string slowest = "-";
        long peakMb = 0;
    };
    Run runs[2];
    for (int larger = 0; larger < 2; ++larger) {
        Run& run = runs[larger];
        const long residentBefore = PeakResidentKb();
        for (size_t i = 0; i < inputs.size(); ++i) {
            if ((inputs[i].size() >= kSmallInput) != (larger == 1)) continue;
            ++run.inputs;
            double ms = 0;
            for (int pass = 0; pass < (larger ? 1 : kPasses); ++pass) {
                const double start = ProcessCpuMs();
                LLVMFuzzerTestOneInput(inputs[i].data(), inputs[i].size());
                const double spent = ProcessCpuMs() - start;
                ms = pass == 0 ? spent : std::min(ms, spent);
            }
            run.totalMs += ms;
            if (ms / BarMs(inputs[i].size()) > run.worst) {
                run.worst = ms / BarMs(inputs[i].size());
                run.slowestMs = ms;
                run.slowest = paths[i].filename().string();
            }
        }
        run.peakMb = (PeakResidentKb() - residentBefore) / 1024;
    }
    for (int larger = 0; larger < 2; ++larger) {
        const Run& run = runs[larger];
        if (larger == 1 && run.inputs == 0) break;
        std::printf("%-18s %8zu %10.2f %10.3f %10ld  %s",
                    (larger ? "  1 to 64 kB" : g_name.c_str()), run.inputs, run.slowestMs,
                    run.inputs == 0 ? 0.0 : run.totalMs / double(run.inputs), run.peakMb,
                    run.slowest.c_str());
        if (larger == 1)
            std::printf("  (%.0f%% of its bar)", run.worst * 100);
        else if (ReadingPeakKb() > 0)
            std::printf("  (file check readings: at most %ld MB)", ReadingPeakKb() / 1024);
        std::printf("\n");
    }
    return runs[0].worst > 1 || runs[1].worst > 1 ? 1 : 0;
}
