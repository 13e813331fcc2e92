// Private to platform/check: the files that passed, kept by a keyed digest of their bytes and of
// what they were checked for, in the user's run folder (detail::UserRunFolder), so that the same
// bytes read again for the same use are not read apart again: a program's start loads the same
// sounds each time, and each reading apart costs a few milliseconds.
//
// The digest is SipHash-2-4 with a 128-bit output under a key of the user's own (16 random bytes
// in a file only the user may read, made at the first use): no one who cannot read that key can
// make other bytes with a digest that passed. Only passes are kept; a file is read apart again
// whenever the helper that read it changed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat::detail {

struct PassedDigest {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const PassedDigest& other) const {
        return low == other.low && high == other.high;
    }
};

// SipHash-2-4, 128-bit output, fed in pieces of any size.
struct SipHasher {
    uint64_t v0, v1, v2, v3;
    uint64_t tail = 0;    // the bytes of the last word not yet whole
    uint64_t length = 0;  // bytes fed in all
};
void SipStart(SipHasher* h, const uint8_t key[16]);
void SipFeed(SipHasher* h, const void* bytes, size_t size);
PassedDigest SipEnd(SipHasher* h);

// The user's key, made at the first use; false when no store may be kept (no run folder of the
// user's own, or a key file others could read or change).
bool PassedFilesKey(uint8_t key[16]);
bool WasPassed(const PassedDigest& digest);
void NotePassed(const PassedDigest& digest);
// The store is read again at its next use (test controls).
void ForgetPassedFiles();

}  // namespace plat::detail
