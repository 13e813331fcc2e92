// Seeded differential sweep of the textured triangles and quads: every span loop (format, source
// kind, mode, blend image, brightness, per-pixel alpha, transparency) against the reference
// walker and texel rules, on random triangles with clipped and off-image vertices, byte for
// byte over the whole buffer. TESSRA_LONG_SWEEP=n draws n times as many triangles per case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_tables.h"
#include "soft_reference.h"

namespace {

using namespace softtest;

// Runs a seeded differential sweep of the renderer's textured triangles and quads against
// RefTriangle and RefQuad. Each combination of destination kind, source kind, mode 0..4,
// parameter, brightness, blend image and transparency draws random shapes onto a noise-filled
// 24×18 destination, and the whole buffer, row padding included, must match the reference copy.
// Triangle draws must also change nothing outside TriangleWriteRect's box. Parameters sit at and
// next to 0, the middle and 255.
const int kTriangleParams[] = {0, 1, 127, 128, 254, 255};
// Brightness: white, grey, and a different byte per channel (blue, green, red).
const uint8_t kBright[3][3] = {{255, 255, 255}, {128, 128, 128}, {200, 255, 64}};

// A missing value, a non-number (atoi gives 0) or anything below 2 means one pass.
int Repeat() {
    const char* v = std::getenv("TESSRA_LONG_SWEEP");
    const int n = v ? std::atoi(v) : 1;
    return n > 1 ? n : 1;
}

std::string Describe(int kind, int srcKind, int mode, int p, int bright, int blend, int tr) {
    std::ostringstream o;
    o << "kind " << kind << " source "
      << (srcKind == 0   ? "paletted"
          : srcKind == 1 ? "direct"
                         : "alpha")
      << " mode " << mode << " p " << p << " brightness " << bright << (blend ? " blend-image" : "")
      << " transparent " << tr;
    return o.str();
}

// The whole buffers, bytes past the row ends included.
::testing::AssertionResult SameBuffer(const Image& got, const Image& want) {
    // If memcmp finds a difference but FirstDifference reports none, the message blames the bytes
    // past the row ends.
    const size_t n = size_t(got.m.pitch) * got.m.height;
    if (std::memcmp(got.m.pixels, want.m.pixels, n) == 0) return ::testing::AssertionSuccess();
    const std::string diff = FirstDifference(got, want);
    return ::testing::AssertionFailure()
           << (diff.empty() ? "bytes past the row ends differ" : diff);
}

// Every changed pixel lies inside the rectangle.
::testing::AssertionResult ChangedOnlyInside(const Image& after, const Image& before,
                                             const tessra::Rect& r) {
    // Only pixels within the width are compared, and the rectangle is half-open: right and bottom
    // are outside it.
    for (int y = 0; y < after.m.height; ++y)
        for (int x = 0; x < after.m.width; ++x)
            if (after.Get(x, y) != before.Get(x, y) &&
                (x < r.left || x >= r.right || y < r.top || y >= r.bottom))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") outside the write rectangle";
    return ::testing::AssertionSuccess();
}

TEST(TriangleSweep, EveryLoopMatchesTheReference) {
    tessra::BuildSoftBlendTables();
    SetTestRamp();
    // The fixed seed makes each run draw the same shapes, so a failing case named by Describe and
    // its draw number recur.
    std::mt19937 rng(20261210);
    const int repeat = Repeat();
    auto coord = [&](int lo, int hi) { return int(rng() % uint32_t(hi - lo + 1)) + lo; };
    // 2 × 3 × 5 × 6 × 3 × 2 × 2 = 4320 cases, each with 4 × repeat draws.
    for (int kind = 0; kind < 2; ++kind)
        for (int srcKind = 0; srcKind < 3; ++srcKind)
            for (int mode = 0; mode < 5; ++mode)
                for (int p : kTriangleParams)
                    for (int bright = 0; bright < 3; ++bright)
                        for (int blend = 0; blend < 2; ++blend)
                            for (int tr = 0; tr < 2; ++tr) {
                                const std::string what =
                                    Describe(kind, srcKind, mode, p, bright, blend, tr);
                                // The key 0x5A5A5A5A is masked to 16 bits for kind 0; paletted
                                // sources then use transColor 7 instead.
                                Image src(kind, 11, 8, srcKind == 0, srcKind == 2, 0,
                                          0x5A5A5A5A & (kind ? ~0u : 0xFFFF));
                                if (srcKind == 0) src.m.transColor = 7;
                                FillNoise(src, rng);
                                // The blend image has the source's size, so it never narrows the
                                // texel range in this sweep.
                                Image blendImg(2, 11, 8);
                                FillBytes(blendImg, rng);
                                State st = State::Of(mode, p);
                                std::copy(kBright[bright], kBright[bright] + 3, st.bright);
                                // The area is smaller than the 24×18 destination, so spans are
                                // clipped by it as well as by the image edges.
                                st.area = {1, 0, 21, 17};
                                Apply(st);
                                const Image* bl = blend ? &blendImg : nullptr;
                                for (int k = 0; k < 4 * repeat; ++k) {
                                    Image got(kind, 24, 18), want(kind, 24, 18),
                                        before(kind, 24, 18);
                                    // got, want and before start as the same noise, so untouched
                                    // pixels must survive both draws unchanged.
                                    FillNoise(got, rng);
                                    const size_t n = size_t(got.m.pitch) * got.m.height;
                                    std::memcpy(want.m.pixels, got.m.pixels, n);
                                    std::memcpy(before.m.pixels, got.m.pixels, n);
                                    // Every fourth draw is a quad, given the same corners on both
                                    // sides.
                                    if (k % 4 == 3) {
                                        // A quad, corners possibly crossed, off the image.
                                        int c[8];
                                        for (int i = 0; i < 4; ++i) {
                                            c[2 * i] = coord(-8, 30);
                                            c[2 * i + 1] = coord(-8, 24);
                                        }
                                        tessra::MemImgDrawQuad(&got.m, &src.m, c, tr,
                                                               bl ? &bl->m : nullptr);
                                        RefQuad(want, src, c, tr, bl, st);
                                    } else {
                                        int v[12];
                                        for (int i = 0; i < 3; ++i) {
                                            // Vertices reach past the destination on every side
                                            // and texel coordinates past the 11×8 source, so
                                            // clipping and the texel bounds test both run.
                                            v[4 * i] = coord(-8, 30);
                                            v[4 * i + 1] = coord(-8, 24);
                                            v[4 * i + 2] = coord(-3, 14);
                                            v[4 * i + 3] = coord(-3, 11);
                                        }
                                        tessra::MemImgDrawTriangle(&got.m, &src.m, v, tr,
                                                                   bl ? &bl->m : nullptr, 0);
                                        RefTriangle(want, src, v, tr, bl, st);
                                        tessra::Rect box;
                                        // The write-rectangle check applies only to triangle
                                        // draws.
                                        tessra::TriangleWriteRect(v, &box);
                                        ASSERT_TRUE(ChangedOnlyInside(got, before, box)) << what;
                                    }
                                    // ASSERT stops at the first mismatch, so a failure names one
                                    // case and its draw number.
                                    ASSERT_TRUE(SameBuffer(got, want)) << what << " draw " << k;
                                }
                            }
}

}  // namespace
