// The game variables, scores and icon awards, the game's random generators, the message
// keystream, angle and distance arithmetic, and the active area.
#include "game/core/game_vars.h"

#include <algorithm>
#include <cmath>

#include "game/core/object_pool.h"

namespace velmora {
namespace {

// The object slot whose fields serve as the game variables. SetMasterObject falls back to the
// scratch slot for any slot outside the pool.
int g_masterSlot = kScratchSlot;

// Xorshift128 with its usual four start words. ResetRandoms restores them, so both sequences
// repeat from the start.
struct Xorshift128 {
    uint32_t x = 123456789;
    uint32_t y = 362436069;
    uint32_t z = 521288629;
    uint32_t w = 88675123;

    uint32_t Next() {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

Xorshift128 g_random;
Xorshift128 g_secondRandom;
// State of the linear congruential generator, shared by NextLcg and ScrambleBuffer.
uint32_t g_lcg = 0;

struct ActiveArea {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
ActiveArea g_area;

// ScrambleBuffer reseeds with this on every call, so its keystream depends only on the byte
// position.
constexpr uint32_t kScrambleSeed = 52917;

// Half a period of the wave; WaveTable32 draws the other half negated.
constexpr int32_t kWave32[16] = {0, 3, 5, 7, 8, 9, 10, 11, 11, 11, 10, 9, 8, 7, 5, 3};
constexpr int32_t kWave16[16] = {0, 1, 2, 3, 3, 2, 1, 0, 0, -1, -2, -3, -3, -2, -1, 0};

int32_t Modulo(int64_t a, int64_t m) {
    // The result lies in 0..m-1 for m > 0 even when a is negative: -5 with m = 8 gives 3.
    const int64_t r = a % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

}  // namespace

int GetMasterObject() {
    return g_masterSlot;
}

void SetMasterObject(int slot) {
    g_masterSlot = slot >= 0 && slot < kPoolSlots ? slot : kScratchSlot;
}

int32_t GetGameVar(int n) {
    return GetField(n, g_masterSlot);
}
int32_t SetGameVar(int n, int32_t v) {
    return SetField(n, g_masterSlot, v);
}
int32_t AddGameVar(int n, int32_t d) {
    return AddField(n, g_masterSlot, d);
}
int32_t IncGameVar(int n) {
    return IncField(n, g_masterSlot);
}
int32_t DecGameVar(int n) {
    return DecField(n, g_masterSlot);
}

int32_t IncGameVarUpTo(int n, int32_t max) {
    const int32_t v = GetGameVar(n);
    return v < max ? IncGameVar(n) : v;
}

void AddScore(int p, int32_t d) {
    // Only players 0..3. The sum is taken in 64 bits and clamped to 0..kMaxScore, so it cannot
    // wrap.
    if (p < 0 || p > 3) return;
    const int64_t sum = static_cast<int64_t>(GetGameVar(kGameVarScore0 + p)) + d;
    SetGameVar(kGameVarScore0 + p, static_cast<int32_t>(std::clamp<int64_t>(sum, 0, kMaxScore)));
}

void AwardIcon(int n) {
    // Icons 0..31 set their owned bit and post notice n + 1 once; an icon already owned posts
    // nothing. Numbers 32..63 only post the notice, and any other number is ignored.
    if (n >= 0 && n < 32) {
        const uint32_t owned = static_cast<uint32_t>(GetGameVar(kGameVarIconsOwned));
        const uint32_t bit = 1u << n;
        if (owned & bit) return;
        SetGameVar(kGameVarIconsOwned, static_cast<int32_t>(owned | bit));
        SetGameVar(kGameVarItemNotice, n + 1);
    } else if (n >= 32 && n < 64) {
        SetGameVar(kGameVarItemNotice, n + 1);
    }
}

int32_t Random(int32_t n) {
    // n + 1 would be 0 (a division by zero) for n = -1; no range below 0 makes sense.
    if (n <= 0) return 0;
    // The range is inclusive: Random(5) returns 0..5.
    return static_cast<int32_t>(g_random.Next() % (static_cast<uint32_t>(n) + 1u));
}

void SeedRandom(uint32_t v) {
    // Replaces only the first of the four words; the others keep their current state.
    g_random.x = v;
}
void ResetRandoms() {
    g_random = Xorshift128{};
    g_secondRandom = Xorshift128{};
}
void SeedSecondRandom(uint32_t seed) {
    g_secondRandom.x = seed;
}
uint32_t NextXorshift() {
    return g_secondRandom.Next();
}

void SeedLcg(uint32_t seed) {
    g_lcg = seed;
}

int32_t NextLcg() {
    g_lcg = g_lcg * 1103515245u + 13245u;
    // The state advances modulo 2^32, and only its low 16 bits are returned.
    return static_cast<int32_t>(g_lcg & 0xffffu);
}

void ScrambleBuffer(const uint8_t* src, uint8_t* dst, size_t offset, size_t n) {
    if (!src || !dst) return;
    SeedLcg(kScrambleSeed);
    // Skipping offset outputs means byte offset + i always meets the same keystream byte,
    // whichever slice is processed. Scrambling the same bytes twice restores them.
    for (size_t i = 0; i < offset; ++i) NextLcg();
    for (size_t i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>(src[offset + i] ^ (NextLcg() & 0xff));
}

int32_t NormaliseAngle(int32_t a) {
    return Modulo(a, kAngleTurn);
}

int32_t MirrorAngle(int32_t a) {
    const int32_t n = NormaliseAngle(a);
    // Reflects the angle across the vertical axis: an angle a quarter turn past 0 maps to itself.
    return n < kAngleHalfTurn ? kAngleHalfTurn - n : 3 * kAngleHalfTurn - n;
}

void PolarOffset(int32_t* x, int32_t* y, int32_t a, int32_t r) {
    // Computed in float and then widened; the results truncate toward zero.
    const float rad = static_cast<float>(a * kPi / kAngleHalfTurn);
    if (x) *x = static_cast<int32_t>(std::cos(static_cast<double>(rad)) * r);
    if (y) *y = static_cast<int32_t>(std::sin(static_cast<double>(rad)) * r);
}

void AddPolarOffset(int32_t* x, int32_t* y, int32_t a, int32_t r) {
    int32_t dx = 0, dy = 0;
    PolarOffset(&dx, &dy, a, r);
    if (x) *x = Add32(*x, dx);
    if (y) *y = Add32(*y, dy);
}

int32_t VectorAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t u = static_cast<int64_t>(x2) - x1;
    const int64_t v = static_cast<int64_t>(y2) - y1;
    // Axis directions are returned exactly, without atan2.
    if (u == 0) return v < 0 ? 3 * kAngleQuarterTurn : kAngleQuarterTurn;
    if (v == 0) return u < 0 ? kAngleHalfTurn : 0;
    const double a =
        std::atan2(static_cast<double>(v), static_cast<double>(u)) * kAngleHalfTurn / kPi;
    return Modulo(static_cast<int64_t>(a), kAngleTurn);
}

int32_t TurnToward(int32_t a, int32_t target, int32_t n) {
    // Stepping one unit at a time: within a half turn each step closes on the target and stops
    // there; farther off, each step moves away numerically (the short way round the wrap) and
    // the gap only grows. Either way the n steps add up to one move, done here at once.
    int64_t cur = NormaliseAngle(a);
    if (n > 0) {
        const int64_t d = static_cast<int64_t>(target) - cur;
        // From 10 toward 15, n = 8 gives 15 and n = 2 gives 12.
        if (d >= kAngleHalfTurn || d <= -kAngleHalfTurn)
            cur += d < 0 ? n : -static_cast<int64_t>(n);
        else if (d != 0)
            cur += d < 0 ? -std::min<int64_t>(n, -d) : std::min<int64_t>(n, d);
    }
    return Modulo(cur, kAngleTurn);
}

int32_t DistanceSq(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const uint32_t dx = static_cast<uint32_t>(x1) - static_cast<uint32_t>(x2);
    const uint32_t dy = static_cast<uint32_t>(y1) - static_cast<uint32_t>(y2);
    // The differences and squares wrap modulo 2^32 instead of overflowing a signed type.
    return static_cast<int32_t>(dx * dx + dy * dy);
}

int32_t ExactLog2(int32_t v) {
    // 64-bit so the search ends above 2^30 instead of overflowing.
    int64_t p = 1;
    int32_t k = 0;
    while (p < v) {
        p <<= 1;
        ++k;
    }
    // 8 gives 3 and 12 gives -1, as do 0 and any negative value.
    return p == v ? k : -1;
}

int32_t ExactLog(int32_t base, int32_t v) {
    int64_t p = 1;
    for (int32_t k = 0; k < 16; ++k) {
        // Only powers 0..15 are tried. Base 3 with 27 gives 3, and 1 gives 0 for any base.
        if (p == v) return k;
        p *= base;
        if (p > INT32_MAX || p < INT32_MIN) break;  // can never come back within range
    }
    return -1;
}

bool RectsOverlap(int32_t x1, int32_t y1, int32_t w1, int32_t h1, int32_t x2, int32_t y2,
                  int32_t w2, int32_t h2) {
    if (w1 <= 0 || h1 <= 0 || w2 <= 0 || h2 <= 0) return false;
    // Edges are half-open, so rectangles that only touch do not overlap: x1 = 0, w1 = 10 and x2 =
    // 10 give false. The sums are 64-bit, so x + w cannot overflow.
    return int64_t{x1} < int64_t{x2} + w2 && int64_t{x2} < int64_t{x1} + w1 &&
           int64_t{y1} < int64_t{y2} + h2 && int64_t{y2} < int64_t{y1} + h1;
}

bool TestBit(uint32_t v, int n) {
    // Bit numbers outside 0..31 give false instead of an out-of-range shift.
    return n >= 0 && n < 32 && ((v >> n) & 1u) != 0;
}

int32_t WaveTable32(int32_t i) {
    // The mask keeps a 32-step period for any i, negative ones included. i = 20 gives -kWave32[4]
    // = -8, and i = -1 gives k = 31 and so -3.
    const int32_t k = i & 31;
    return k < 16 ? kWave32[k] : -kWave32[k - 16];
}

int32_t WaveTable16(int32_t i) {
    return kWave16[i & 15];
}

void SetActiveArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_area = {left, top, right, bottom};
}

bool IsOutsideActiveArea(int32_t x, int32_t y) {
    // Bounds are inclusive, so a point on the edge counts as inside. With the default all-zero
    // area, only (0, 0) is inside.
    return x < g_area.left || x > g_area.right || y < g_area.top || y > g_area.bottom;
}

}  // namespace velmora
