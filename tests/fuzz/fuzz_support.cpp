/*
 * Shared helpers for the fuzz targets. InitOnce must run first in each target: it moves the
 * process into a fresh per-process folder under TMPDIR (or /tmp), where later relative file writes
 * land, and removes that folder at exit. TrackedBlocks records the engine's tracked-allocation
 * count so that Check can compare it after an input; on a difference it lists up to eight of the
 * newest blocks and then calls Fail, which aborts. Touch reads every byte of a range.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/base/log.h"
#include "engine/base/memory.h"

namespace fuzz {

namespace {
std::string g_workDirectory;
}

void InitOnce() {
    // The folder name doubles as the done flag. It is stored only after chdir succeeds, so every
    // later call returns here at once.
    if (!g_workDirectory.empty()) return;
    tessra::SetLogEnabledBody(0);
    tessra::SetLogStartDirectory(nullptr);
    const char* base = std::getenv("TMPDIR");
    std::string dir =
        std::string(base && *base ? base : "/tmp") + "/tessra-fuzz-" + std::to_string(getpid());
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error || chdir(dir.c_str()) != 0) Fail("no work directory");
    g_workDirectory = dir;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(g_workDirectory, ignored);
    });
}

const char* WorkDirectory() {
    return g_workDirectory.c_str();
}

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

TrackedBlocks::TrackedBlocks() : before_(tessra::GetAllocStats().count) {}

void TrackedBlocks::Check(const char* what) const {
    const tessra::AllocStats& stats = tessra::GetAllocStats();
    if (stats.count == before_) return;
    // What was left, so that a finding says where to look: the counts and the newest blocks
    // (a block left behind is among the newest when the input itself made it).
    std::fprintf(stderr, "fuzz finding detail: %d tracked blocks before the input, %d after\n",
                 int(before_), int(stats.count));
    int listed = 0;
    for (const tessra::AllocHeader* h = stats.head;
         h != nullptr && h != &stats.sentinel && listed < 8; h = h->next, ++listed) {
        // The tag field may fill its whole width with no terminator, so the extra zeroed byte ends
        // the copy as a string.
        char tag[sizeof h->fileTag + 1] = {};
        std::memcpy(tag, h->fileTag, sizeof h->fileTag);
        std::fprintf(stderr, "fuzz finding detail: newest block %d: %s line %u, %u bytes, id %u\n",
                     listed + 1, tag, unsigned(h->line), unsigned(h->size), unsigned(h->id));
    }
    Fail(what);
}

uint32_t Touch(const void* data, size_t size) {
    // The volatile reads cannot be dropped by the compiler, so each byte of the range is actually
    // loaded even if the sum goes unused.
    const auto* p = static_cast<const volatile uint8_t*>(data);
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = sum * 31 + p[i];
    return sum;
}

}  // namespace fuzz
