// The archive's LZ encoder: the rarest byte is the escape, and matches are found along hash
// chains.
#include <array>
#include <cstring>
#include <vector>

#include "engine/base/archive.h"
#include "tools/packer/packer.h"

namespace packer {

namespace {

constexpr uint32_t kMinMatch = 4;
constexpr uint32_t kMaxMatch = 4 + 8191;     // 5 bits in the code byte, 8 in the extension
constexpr uint32_t kMaxDistance = 1u << 24;  // three distance bytes
constexpr int kChainDepth = 96;
constexpr int kHashBits = 16;

// Hashes the four bytes at p into a kHashBits-bit bucket by keeping the top bits of the product,
// so callers must leave four readable bytes at p.
uint32_t Hash4(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Counts the little-endian bytes needed for distance - 1: distances 1 to 256 take one, up to 65536
// take two, and up to kMaxDistance take three. For example, distance 300 gives field 299, which
// takes two bytes.
uint32_t DistanceBytes(uint32_t distance) {
    const uint32_t field = distance - 1;
    return field < 0x100 ? 1 : field < 0x10000 ? 2 : 3;
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> EncodeArchiveLz(const uint8_t* data, uint32_t size) {
    // The rarest byte is the escape: each literal occurrence costs two bytes.
    std::array<uint64_t, 256> counts{};
    for (uint32_t i = 0; i < size; ++i) ++counts[data[i]];
    // Ties go to the lowest byte value, since only a strictly smaller count replaces the choice.
    uint8_t escape = 0;
    for (int b = 1; b < 256; ++b)
        if (counts[b] < counts[escape]) escape = static_cast<uint8_t>(b);

    // The head bytes stay zero until the output length is known; they then hold the original size
    // at 0, the encoded length (head included) at 4 and the escape at 8.
    std::vector<uint8_t> out(tessra::kArchiveLzHeadSize, 0);
    out.reserve(size / 2 + 64);
    // head keeps the newest position for each hash bucket, and previous links each position to the
    // older one with the same hash, so chains run from newest to oldest and -1 ends one.
    std::vector<int64_t> head(size_t{1} << kHashBits, -1);
    std::vector<int64_t> previous(size, -1);
    auto insert = [&](uint32_t at) {
        // Positions in the last three bytes have no four-byte hash and never join a chain.
        if (at + kMinMatch > size) return;
        const uint32_t h = Hash4(data + at);
        previous[at] = head[h];
        head[h] = at;
    };
    // This is what the bytes would cost as literals, counting two for each escape byte because it
    // is doubled.
    auto literalCost = [&](uint32_t at, uint32_t length) {
        uint32_t cost = 0;
        for (uint32_t k = 0; k < length; ++k) cost += data[at + k] == escape ? 2 : 1;
        return cost;
    };

    uint32_t i = 0;
    while (i < size) {
        uint32_t bestLength = 0, bestDistance = 0;
        if (i + kMinMatch <= size) {
            // A match may run to the end of the input but never past kMaxMatch.
            const uint32_t limit = std::min(kMaxMatch, size - i);
            int64_t candidate = head[Hash4(data + i)];
            for (int depth = 0; candidate >= 0 && depth < kChainDepth; ++depth) {
                const uint32_t distance = i - static_cast<uint32_t>(candidate);
                // Positions join the chains in increasing order, so each step goes further back;
                // once one candidate is too far away, every later one is too.
                if (distance > kMaxDistance) break;
                uint32_t length = 0;
                // Forward comparison, so an overlapping source works as the decoder copies.
                while (length < limit && data[candidate + length] == data[i + length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                    // No longer match is possible, so the search stops.
                    if (length == limit) break;
                }
                candidate = previous[candidate];
            }
        }
        if (bestLength >= kMinMatch) {
            const uint32_t extra = bestLength - kMinMatch;
            const uint32_t tokenCost = 2 + (extra >= 32 ? 1 : 0) + DistanceBytes(bestDistance);
            // A token replaces bytes only when it is strictly shorter. A 4-byte match at distance
            // 256 costs 3 against 4 plain bytes, but at distance 70000 it costs 5, so the literals
            // win.
            if (tokenCost < literalCost(i, bestLength)) {
                const uint32_t dcode = DistanceBytes(bestDistance) - 1;
                // The code byte packs the low five bits of extra, a flag for the extension byte,
                // and the distance byte count minus one. For length 40 at distance 300: extra is
                // 36, the code is (4<<3)|4|1 = 37, then come extension byte 1 and distance bytes
                // 0x2B 0x01.
                uint32_t c = ((extra & 0x1F) << 3) | (extra >= 32 ? 4 : 0) | dcode;
                // The largest code is 254 before this step, so it still fits a byte, and the
                // result never equals the escape.
                if (c >= escape) c += 1;  // the decoder takes one off codes above the escape
                out.push_back(escape);
                out.push_back(static_cast<uint8_t>(c));
                if (extra >= 32) out.push_back(static_cast<uint8_t>(extra >> 5));
                const uint32_t field = bestDistance - 1;
                for (uint32_t k = 0; k <= dcode; ++k)
                    out.push_back(static_cast<uint8_t>(field >> (8 * k)));
                // Every covered position joins its chain, so later matches may start inside this
                // one.
                for (uint32_t k = 0; k < bestLength; ++k) insert(i + k);
                i += bestLength;
                continue;
            }
        }
        out.push_back(data[i]);
        // An escape in the data is written twice; because a code byte never equals the escape,
        // escape followed by escape can only mean a literal.
        if (data[i] == escape) out.push_back(escape);
        insert(i);
        ++i;
    }
    Put32(out, 0, size);
    Put32(out, 4, static_cast<uint32_t>(out.size()));
    out[8] = escape;
    return out;
}

}  // namespace packer
