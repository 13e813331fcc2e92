// Throughput of the software renderer's blits, stretches and fills at 640x480 and 1920x1080,
// and of its rotations, quads and ellipses, both pixel kinds. The 32-bit cases (and the 16-bit
// fill) also run the matching pixman operation in the same run (and the copy memcpy of the same
// buffers, its limit), and a table of the rates and their ratios is printed at the end.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/graph/draw_state.h"
#include "engine/image/memimg.h"
#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_tables.h"

namespace {

using tessra::MEMIMG;

// Width and height of a target in pixels, passed by value into every case.
struct Size {
    int w, h;
};
// Each blit, stretch, fill and screen-quad case is registered once per size here.
const Size kSizes[] = {{640, 480}, {1920, 1080}};

// Owns one MEMIMG for the life of a case and releases it on destruction. buffers is 1 only for
// sprites whose run data may be written into auxBuffer. alpha is nonzero only for images carrying
// per-pixel alpha.
struct OwnedImage {
    MEMIMG m{};
    // Arguments reach InitMemImg in its own order: width, height, -1, key, kind, 0, alpha,
    // buffers.
    OwnedImage(int kind, int w, int h, int buffers = 0, uint32_t key = 0, int alpha = 0) {
        tessra::InitMemImg(&m, w, h, -1, key, kind, 0, alpha, buffers);
    }
    ~OwnedImage() { tessra::ReleaseMemImg(&m); }
};

// Fills every row with bytes from a seeded mt19937, so each case and its pixman match start from
// the same data on every run. Bytes past the row's pixels, up to the pitch, are left alone.
void Noise(MEMIMG& m, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < m.height; ++y) {
        uint8_t* row = m.pixels + ptrdiff_t(y) * m.pitch;
        // Kind 0 has 2 bytes per pixel and kind 1 has 4, so a 640-wide 32-bit row is 2560 bytes.
        for (int x = 0; x < m.width * (m.kind == 0 ? 2 : 4); ++x) row[x] = uint8_t(rng());
    }
}

// A round sprite: the key color outside a circle, noise inside.
void Sprite(MEMIMG& m, uint32_t key) {
    // Noise goes in first, and the loop below then overwrites only the pixels outside the circle.
    Noise(m, 99);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            // Doubled offsets from the centre keep the half-pixel centre in integers: for a
            // 32-wide sprite, x = 0 gives -31 and x = 31 gives 31.
            int dx = 2 * x - m.width + 1, dy = 2 * y - m.height + 1;
            // Compares with the width squared, the radius in doubled units. Corner (0,0) of a
            // 32x32 sprite gives 961 + 961 = 1922 > 1024, so it is keyed.
            bool out = dx * dx + dy * dy > m.width * m.width;
            uint8_t* p = m.pixels + y * m.pitch + x * (m.kind == 0 ? 2 : 4);
            // Inside pixels of a 32-bit sprite get their top byte set to 0xFF, while 16-bit ones
            // keep the noise as it is.
            if (out)
                std::memcpy(p, &key, m.kind == 0 ? 2 : 4);
            else if (m.kind == 1)
                p[3] = 0xFF;
        }
}

// A round sprite with per-pixel alpha: opaque inside, a soft ring, clear outside.
uint8_t SpriteAlpha(int x, int y) {
    // The shape is fixed at 32x32. Beyond radius 16 the result is 0, inside radius 12 it is 255,
    // and the ring between ramps linearly: r2 = 800 gives 255 - 224*255/448 = 128.
    const int dx = 2 * x - 31, dy = 2 * y - 31, r2 = dx * dx + dy * dy;
    return r2 > 32 * 32   ? 0
           : r2 < 24 * 24 ? 255
                          : uint8_t(255 - (r2 - 24 * 24) * 255 / (32 * 32 - 24 * 24));
}

// The run data the image transfer writes for a whole image: by alpha when it has alpha, else by
// comparing with the transparent value.
void WriteRuns(MEMIMG& m) {
    // Runs are written back to back into auxBuffer. Each byte is code*64 + length-1, with runs of
    // 1 to 64 pixels, and 0xC0 ends each row. A 32-wide row of 8 keyed, 16 inner and 8 keyed
    // pixels becomes 7, 79, 7, 0xC0.
    uint8_t* out = m.auxBuffer;
    const int bpp = m.kind == 0 ? 2 : 4;
    for (int y = 0; y < m.height; ++y) {
        auto code = [&](int x) {
            uint32_t v = 0;
            std::memcpy(&v, m.pixels + y * m.pitch + x * bpp, bpp);
            // Alpha comes from the top byte: 0 clear, 255 opaque, anything else partial (code 2).
            if (m.alpha) return (v >> 24) == 0 ? 0 : (v >> 24) == 255 ? 1 : 2;
            // Without alpha, the whole pixel value is compared with transColor, so there are only
            // codes 0 and 1.
            return v == m.transColor ? 0 : 1;
        };
        for (int x = 0; x < m.width;) {
            // A run grows while the code stays the same, and stops at the row end or at 64 pixels.
            int c = code(x), n = 1;
            while (x + n < m.width && n < 64 && code(x + n) == c) ++n;
            *out++ = uint8_t(c * 64 + n - 1);
            x += n;
        }
        *out++ = 0xC0;
    }
    // Set only after every row's runs are in the buffer.
    m.runData = 1;
}

// DrawState and MmxAvailable are globals, so each case calls this before timing. Otherwise the
// mode, tint or mask left by an earlier case would carry over.
void SetState(int mode, int p) {
    tessra::DrawState.blendMode = mode;
    tessra::DrawState.blendParam = p;
    tessra::DrawState.brightness[0] = tessra::DrawState.brightness[1] =
        tessra::DrawState.brightness[2] = 255;
    // The draw area is far larger than either target, so only the image bounds limit a draw.
    tessra::DrawState.DrawArea = {0, 0, 1 << 16, 1 << 16};
    tessra::DrawState.maskActive = 0;
    tessra::MmxAvailable = 1;
}

// Uses seed 7, so a case and its pixman match, and every case of one size, blit at the same 1000
// spots. Each x lies in 0..w-33, so a 32-pixel sprite stays inside the target.
std::vector<std::pair<int, int>> SpritePlaces(Size s) {
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < 1000; ++i) v.push_back({int(rng() % (s.w - 32)), int(rng() % (s.h - 32))});
    return v;
}

// --- ours -------------------------------------------------------------------------------

enum Op { kCopy, kAlpha, kAdd, kSub, kMul };
// Indexed by Op: the blend mode that each operation uses.
const int kModes[] = {0, 1, 2, 3, 4};
// Indexed by Op: alpha at 128, add and subtract at 255, copy and multiply with 0.
const int kParams[] = {0, 128, 255, 255, 0};

// One whole-image blit of src onto dst at the origin per iteration, with flag 0. Items are
// destination pixels.
void OursBlend(benchmark::State& state, int kind, Size s, Op op) {
    OwnedImage dst(kind, s.w, s.h), src(kind, s.w, s.h);
    Noise(dst.m, 1);
    Noise(src.m, 2);
    SetState(kModes[op], kParams[op]);
    for (auto _ : state) {
        // The flag is 0 here, against 1 in the sprite cases.
        tessra::MemImgBlit(&dst.m, &src.m, 0, 0, 0, nullptr);
        // Keeps the stores of the blit from being treated as dead.
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

void OursSprites(benchmark::State& state, int kind, Size s, bool runs) {
    // A 32x32 sprite with one aux buffer for its run data. Its key value differs by pixel kind.
    OwnedImage dst(kind, s.w, s.h), spr(kind, 32, 32, 1, kind == 0 ? 0xF81F : 0x00FF00FF);
    Noise(dst.m, 1);
    // The sprite is drawn with its own transColor, so the keyed pixels match exactly what the blit
    // compares against.
    Sprite(spr.m, spr.m.transColor);
    // The _runs variant differs only here: the same sprite, with run data written.
    if (runs) WriteRuns(spr.m);
    SetState(0, 0);
    const auto places = SpritePlaces(s);
    for (auto _ : state) {
        // 1000 keyed blits per iteration, at the shared places.
        for (auto [x, y] : places) tessra::MemImgBlit(&dst.m, &spr.m, x, y, 1, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    // Items count every pixel of each 32x32 sprite, keyed ones included.
    state.SetItemsProcessed(state.iterations() * 1000 * 32 * 32);
}

void OursAlphaSprites(benchmark::State& state, Size s, bool runs) {
    // A 32-bit sprite with one aux buffer, key 0 and per-pixel alpha.
    OwnedImage dst(1, s.w, s.h), spr(1, 32, 32, 1, 0, 1);
    Noise(dst.m, 1);
    Noise(spr.m, 5);
    // Byte 3 of each pixel is replaced by the ring alpha, and the noise stays in the color bytes.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) spr.m.pixels[y * spr.m.pitch + 4 * x + 3] = SpriteAlpha(x, y);
    if (runs) WriteRuns(spr.m);
    SetState(0, 0);
    const auto places = SpritePlaces(s);
    for (auto _ : state) {
        for (auto [x, y] : places) tessra::MemImgBlit(&dst.m, &spr.m, x, y, 1, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 32 * 32);
}

void OursStretch(benchmark::State& state, int kind, Size s, bool up) {
    // Upscaling reads a half-size source (320x240 for 640x480), and downscaling reads a
    // double-size one.
    OwnedImage dst(kind, s.w, s.h), src(kind, up ? s.w / 2 : s.w * 2, up ? s.h / 2 : s.h * 2);
    Noise(dst.m, 1);
    Noise(src.m, 2);
    SetState(0, 0);
    // The destination rect covers the whole target, so the source is fitted onto it.
    const tessra::Rect r{0, 0, s.w, s.h};
    for (auto _ : state) {
        tessra::MemImgStretchBlit(&dst.m, &src.m, &r, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    // Items are destination pixels, so the up and down cases are measured on the same scale.
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// The sky of the title: the screen in 21 bands, each an 8x8 source stretched across its band,
// keyed and under a colored brightness (pixman's match below draws the same bands unkeyed and
// untinted, which can only flatter it).
const int kBands = 21;

void OursBands(benchmark::State& state, int kind, Size s) {
    // No aux buffer and no run data; the key is the same pair of values as in the sprite cases.
    OwnedImage dst(kind, s.w, s.h), src(kind, 8, 8, 0, kind == 0 ? 0xF81F : 0x00FF00FF);
    Noise(dst.m, 1);
    Noise(src.m, 2);
    SetState(0, 0);
    // The three brightness channels are set to different values, so the colored tint is applied on
    // every pixel.
    tessra::DrawState.brightness[0] = 200;
    tessra::DrawState.brightness[1] = 128;
    tessra::DrawState.brightness[2] = 64;
    for (auto _ : state) {
        for (int i = 0; i < kBands; ++i) {
            // Integer band edges tile the target with no gap or overlap, because each bottom
            // equals the next top. At height 480, band 0 is 0..22 and band 20 is 457..480.
            const tessra::Rect r{0, i * s.h / kBands, s.w, (i + 1) * s.h / kBands};
            // Flag 1 is the keyed draw, as in the sprite cases.
            tessra::MemImgStretchBlit(&dst.m, &src.m, &r, 1, nullptr);
        }
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// With a null rect the fill is counted as the whole image.
void OursFill(benchmark::State& state, int kind, Size s) {
    OwnedImage dst(kind, s.w, s.h);
    SetState(0, 0);
    for (auto _ : state) {
        // One color value serves both pixel kinds.
        tessra::MemImgFillRect(&dst.m, nullptr, 0x00336699);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// The physical limit of the copy: memcpy of the same buffers, whole when the rows are contiguous.
void MemcpyCopy(benchmark::State& state, int kind, Size s) {
    OwnedImage dst(kind, s.w, s.h), src(kind, s.w, s.h);
    Noise(dst.m, 1);
    Noise(src.m, 2);
    const size_t row = size_t(s.w) * (kind == 0 ? 2 : 4);
    // Rows are contiguous only when both pitches equal the row bytes, and only then is a single
    // memcpy enough.
    const bool whole = size_t(dst.m.pitch) == row && size_t(src.m.pitch) == row;
    for (auto _ : state) {
        if (whole) {
            std::memcpy(dst.m.pixels, src.m.pixels, row * s.h);
        } else {
            for (int y = 0; y < s.h; ++y)
                std::memcpy(dst.m.pixels + ptrdiff_t(y) * dst.m.pitch,
                            src.m.pixels + ptrdiff_t(y) * src.m.pitch, row);
        }
        benchmark::DoNotOptimize(dst.m.pixels);
        // Forces the copies to count as observable memory writes, not just the pointer.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// --- pixman -----------------------------------------------------------------------------

struct PixImage {
    // pixman reads and writes this vector in place, so it must outlive img. The destructor body
    // unrefs img before the vector is freed.
    std::vector<uint32_t> bits;
    pixman_image_t* img;
    // Every word is random, so pixel formats with alpha start with random alpha.
    PixImage(pixman_format_code_t f, int w, int h, uint32_t seed) : bits(size_t(w) * h) {
        std::mt19937 rng(seed);
        for (auto& b : bits) b = rng();
        // The stride is w*4 bytes, one uint32 per pixel.
        img = pixman_image_create_bits(f, w, h, bits.data(), w * 4);
    }
    ~PixImage() { pixman_image_unref(img); }
};

void PixBlend(benchmark::State& state, Size s, Op op) {
    PixImage dst(PIXMAN_a8r8g8b8, s.w, s.h, 1);
    // Copy reads an x8 source, so pixman can ignore the alpha byte.
    PixImage src(op == kCopy ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, s.w, s.h, 2);
    if (op == kAlpha) {
        // An opaque source OVER a half mask mixes 50/50, which mirrors the mode-1-at-128 blit.
        for (auto& b : src.bits) b |= 0xFF000000u;  // opaque source under a constant mask
    }
    // 0x8080 is about half of 0xFFFF in pixman's 16-bit channels.
    pixman_color_t half{0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* mask = op == kAlpha ? pixman_image_create_solid_fill(&half) : nullptr;
    // Subtract is never registered for pixman, so the last branch only ever sees multiply.
    const pixman_op_t pop = op == kCopy    ? PIXMAN_OP_SRC
                            : op == kAlpha ? PIXMAN_OP_OVER
                            : op == kAdd   ? PIXMAN_OP_ADD
                                           : PIXMAN_OP_MULTIPLY;
    for (auto _ : state) {
        pixman_image_composite32(pop, src.img, mask, dst.img, 0, 0, 0, 0, 0, 0, s.w, s.h);
        benchmark::DoNotOptimize(dst.bits.data());
    }
    // The mask is released after timing, and only the alpha case created one.
    if (mask) pixman_image_unref(mask);
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

void PixSprites(benchmark::State& state, Size s) {
    // Runs and plain sprite names both register this one function, since pixman has no run data.
    PixImage dst(PIXMAN_x8r8g8b8, s.w, s.h, 1), spr(PIXMAN_a8r8g8b8, 32, 32, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            int dx = 2 * x - 31, dy = 2 * y - 31;
            uint32_t& p = spr.bits[y * 32 + x];
            // Outside the circle the pixel becomes 0, fully clear in premultiplied form. Inside,
            // the alpha is forced to 255.
            p = dx * dx + dy * dy > 32 * 32 ? 0 : (p | 0xFF000000u);
        }
    const auto places = SpritePlaces(s);
    for (auto _ : state) {
        for (auto [x, y] : places)
            pixman_image_composite32(PIXMAN_OP_OVER, spr.img, nullptr, dst.img, 0, 0, 0, 0, x, y,
                                     32, 32);
        benchmark::DoNotOptimize(dst.bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 32 * 32);
}

void PixAlphaSprites(benchmark::State& state, Size s) {
    PixImage dst(PIXMAN_x8r8g8b8, s.w, s.h, 1), spr(PIXMAN_a8r8g8b8, 32, 32, 5);
    // pixman takes premultiplied color.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Each channel is scaled by a/255: a channel of 200 under a = 128 becomes 100.
            uint32_t a = SpriteAlpha(x, y), p = spr.bits[y * 32 + x], out = a << 24;
            for (int i = 0; i < 24; i += 8) out |= (((p >> i) & 0xFF) * a / 255) << i;
            spr.bits[y * 32 + x] = out;
        }
    const auto places = SpritePlaces(s);
    for (auto _ : state) {
        for (auto [x, y] : places)
            pixman_image_composite32(PIXMAN_OP_OVER, spr.img, nullptr, dst.img, 0, 0, 0, 0, x, y,
                                     32, 32);
        benchmark::DoNotOptimize(dst.bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 32 * 32);
}

void PixStretch(benchmark::State& state, Size s, bool up) {
    // The same source sizes as OursStretch for the same direction.
    const int sw = up ? s.w / 2 : s.w * 2, sh = up ? s.h / 2 : s.h * 2;
    PixImage dst(PIXMAN_x8r8g8b8, s.w, s.h, 1), src(PIXMAN_x8r8g8b8, sw, sh, 2);
    pixman_transform_t t;
    // pixman maps destination to source, so the factor is source over destination: 0.5 when
    // stretching up.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / s.w),
                                pixman_double_to_fixed(double(sh) / s.h));
    pixman_image_set_transform(src.img, &t);
    // Nearest sampling matches a point-sampled stretch instead of filtering.
    pixman_image_set_filter(src.img, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, 0, 0, 0, 0, 0, 0, s.w,
                                 s.h);
        benchmark::DoNotOptimize(dst.bits.data());
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

void PixBands(benchmark::State& state, Size s) {
    PixImage dst(PIXMAN_x8r8g8b8, s.w, s.h, 1), src(PIXMAN_x8r8g8b8, 8, 8, 2);
    // Filter and source are set once. Only the transform changes per band, because band heights
    // differ (22 or 23 rows at 480).
    pixman_image_set_filter(src.img, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        for (int i = 0; i < kBands; ++i) {
            const int top = i * s.h / kBands, h = (i + 1) * s.h / kBands - top;
            pixman_transform_t t;
            // The scale maps the band's full width and height onto all 8x8 source pixels.
            pixman_transform_init_scale(&t, pixman_double_to_fixed(8.0 / s.w),
                                        pixman_double_to_fixed(8.0 / h));
            pixman_image_set_transform(src.img, &t);
            // The source origin stays 0 while the destination moves to top, so each band starts
            // from source row 0.
            pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, 0, 0, 0, 0, 0, top,
                                     s.w, h);
        }
        benchmark::DoNotOptimize(dst.bits.data());
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// pixman_fill takes the stride in 32-bit words whatever the pixel size.
void PixFill(benchmark::State& state, int kind, Size s) {
    // Kind 0 is r5g6b5; the vector still holds 32 bits per pixel.
    PixImage dst(kind == 0 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8, s.w, s.h, 1);
    const int bpp = kind == 0 ? 16 : 32;
    const uint32_t color = kind == 0 ? 0x3333u : 0x00336699u;
    for (auto _ : state) {
        // A stride of s.w*bpp/32 words: 640 wide at 16 bits is 320 words.
        pixman_fill(dst.bits.data(), s.w * bpp / 32, bpp, 0, 0, s.w, s.h, color);
        benchmark::DoNotOptimize(dst.bits.data());
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// --- registration and the comparison table ----------------------------------------------

std::string Name(const char* what, int bits, Size s, const char* who) {
    // Builds "what/bits/WxH/who", e.g. "copy/32/640x480/ours". PrintTable pairs rows by cutting
    // "/ours" and appending "/pixman" or "/memcpy", so all names must keep this form.
    return std::string(what) + "/" + std::to_string(bits) + "/" + std::to_string(s.w) + "x" +
           std::to_string(s.h) + "/" + who;
}

// Registers every blit, sprite, stretch and fill case for both sizes and both pixel kinds. pixman
// matches are added only where a comparable operation exists.
void RegisterAll() {
    const char* opNames[] = {"copy", "alpha128", "add", "sub", "multiply"};
    for (Size s : kSizes) {
        for (int kind = 0; kind < 2; ++kind) {
            const int bits = kind == 0 ? 16 : 32;
            for (int op = 0; op < 5; ++op) {
                benchmark::RegisterBenchmark(Name(opNames[op], bits, s, "ours").c_str(), OursBlend,
                                             kind, s, Op(op));
                // pixman blends are registered for 32-bit only, without subtract.
                if (kind == 1 && op != kSub)
                    benchmark::RegisterBenchmark(Name(opNames[op], bits, s, "pixman").c_str(),
                                                 PixBlend, s, Op(op));
                // The memcpy limit is added only for the 32-bit copy.
                if (kind == 1 && op == kCopy)
                    benchmark::RegisterBenchmark(Name(opNames[op], bits, s, "memcpy").c_str(),
                                                 MemcpyCopy, kind, s);
            }
            benchmark::RegisterBenchmark(Name("sprites", bits, s, "ours").c_str(), OursSprites,
                                         kind, s, false);
            benchmark::RegisterBenchmark(Name("sprites_runs", bits, s, "ours").c_str(), OursSprites,
                                         kind, s, true);
            benchmark::RegisterBenchmark(Name("stretch_x2", bits, s, "ours").c_str(), OursStretch,
                                         kind, s, true);
            benchmark::RegisterBenchmark(Name("stretch_half", bits, s, "ours").c_str(), OursStretch,
                                         kind, s, false);
            benchmark::RegisterBenchmark(Name("stretch_bands", bits, s, "ours").c_str(), OursBands,
                                         kind, s);
            benchmark::RegisterBenchmark(Name("fill", bits, s, "ours").c_str(), OursFill, kind, s);
            // The pixman fill is registered for both kinds, so the 16-bit fill gets a row in the
            // table.
            benchmark::RegisterBenchmark(Name("fill", bits, s, "pixman").c_str(), PixFill, kind, s);
            if (kind == 1) {
                benchmark::RegisterBenchmark(Name("sprites_alpha", bits, s, "ours").c_str(),
                                             OursAlphaSprites, s, false);
                benchmark::RegisterBenchmark(Name("sprites_alpha_runs", bits, s, "ours").c_str(),
                                             OursAlphaSprites, s, true);
                benchmark::RegisterBenchmark(Name("sprites_alpha", bits, s, "pixman").c_str(),
                                             PixAlphaSprites, s);
                // The _runs names reuse the plain pixman function, so each ours runs row has a
                // match.
                benchmark::RegisterBenchmark(Name("sprites_alpha_runs", bits, s, "pixman").c_str(),
                                             PixAlphaSprites, s);
                benchmark::RegisterBenchmark(Name("sprites", bits, s, "pixman").c_str(), PixSprites,
                                             s);
                benchmark::RegisterBenchmark(Name("sprites_runs", bits, s, "pixman").c_str(),
                                             PixSprites, s);
                benchmark::RegisterBenchmark(Name("stretch_x2", bits, s, "pixman").c_str(),
                                             PixStretch, s, true);
                benchmark::RegisterBenchmark(Name("stretch_half", bits, s, "pixman").c_str(),
                                             PixStretch, s, false);
                benchmark::RegisterBenchmark(Name("stretch_bands", bits, s, "pixman").c_str(),
                                             PixBands, s);
            }
        }
    }
}

// --- mapped draws: rotations, quads, ellipses -------------------------------------------

// A 64x64 (or 32x32) sprite for the rotations: the key color (or alpha 0) outside a circle.
void RotSprite(MEMIMG& m, bool alpha) {
    // The keyed case is the same round sprite used for blits.
    if (!alpha) {
        Sprite(m, m.transColor);
        return;
    }
    // Alpha pixels: 16-bit ones are the 5-6-5 word, the alpha byte and one unused byte.
    std::mt19937 rng(99);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            const int dx = 2 * x - m.width + 1, dy = 2 * y - m.height + 1;
            // Inside the circle, alpha ramps with x from 128 up to 253 at x = 63 of 64.
            const uint32_t a =
                dx * dx + dy * dy > m.width * m.width ? 0 : 128 + (x * 127) / m.width;
            const uint32_t v =
                m.kind == 0 ? (rng() & 0xFFFF) | (a << 16) : (rng() & 0xFFFFFF) | (a << 24);
            // Each pixel is written as 4 bytes in either kind: for 16-bit, the color sits in the
            // low word and alpha in bits 16-23.
            std::memcpy(m.pixels + y * m.pitch + 4 * x, &v, 4);
        }
}

// Case of the 64x64 sprite turned 30 degrees at scale 1.5: 0 mode 0, 1 mode 1 at 128, 2 alpha.
void OursRotate(benchmark::State& state, int kind, int which) {
    const bool alpha = which == 2;
    // A 64x64 sprite with no aux buffer; the image carries per-pixel alpha only in the ppalpha
    // case.
    OwnedImage dst(kind, 640, 480), spr(kind, 64, 64, 0, kind == 0 ? 0xF81F : 0x00FF00FF, alpha);
    Noise(dst.m, 1);
    RotSprite(spr.m, alpha);
    // Case 1 uses mode 1 at 128. Cases 0 and 2 use mode 0, with the param ignored.
    SetState(which == 1 ? 1 : 0, 128);
    // Places come from the target minus 64, and the centre is offset by +64 below.
    const auto places = SpritePlaces({640 - 64, 480 - 64});
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the 1000 places, one rotated draw per iteration.
        const auto [x, y] = places[i++ % places.size()];
        // The angle 0.5235988 radians is 30 degrees, and the scale is 1.5.
        tessra::MemImgRotateBlit(&dst.m, &spr.m, x + 64, y + 64, 0.5235988f, 1.5f, 1, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    // Items are the scaled area, 96x96, matching PixRotate's count for size 64 at scale 1.5.
    state.SetItemsProcessed(state.iterations() * 96 * 96);
}

// One 640x480 frame of 300 rotated 32x32 sprites, each at its own angle.
void OursRotateFrame(benchmark::State& state, int kind) {
    OwnedImage dst(kind, 640, 480), spr(kind, 32, 32, 0, kind == 0 ? 0xF81F : 0x00FF00FF);
    Noise(dst.m, 1);
    RotSprite(spr.m, false);
    SetState(0, 0);
    // Places are taken from the full frame, and the +16 below moves each to the sprite centre.
    const auto places = SpritePlaces({640, 480});
    for (auto _ : state) {
        // k*0.021 reaches about 6.28 radians at k = 299, so the 300 angles span nearly a full
        // turn.
        for (int k = 0; k < 300; ++k)
            tessra::MemImgRotateBlit(&dst.m, &spr.m, places[k].first + 16, places[k].second + 16,
                                     0.021f * float(k), 1.0f, 1, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * 300 * 32 * 32);
}

// pixman's nearest-filtered affine transform of the same sprite (premultiplied, OVER).
void PixRotate(benchmark::State& state, int which, int count, int size, float scale) {
    // which picks the alpha case, count the draws per iteration, size the square sprite and scale
    // its zoom.
    PixImage dst(PIXMAN_x8r8g8b8, 640, 480, 1), spr(PIXMAN_a8r8g8b8, size, size, 5);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
            // Premultiplied alpha: 0 outside, the x ramp for per-pixel alpha, and 255 otherwise.
            const uint32_t a = dx * dx + dy * dy > size * size ? 0
                               : which == 2                    ? 128 + (x * 127) / size
                                                               : 255;
            uint32_t p = spr.bits[y * size + x], out = a << 24;
            for (int i = 0; i < 24; i += 8) out |= (((p >> i) & 0xFF) * a / 255) << i;
            spr.bits[y * size + x] = out;
        }
    pixman_color_t half{0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* mask = which == 1 ? pixman_image_create_solid_fill(&half) : nullptr;
    pixman_image_set_filter(spr.img, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // The destination box covers the rotated, scaled sprite's diagonal: 64*1.5*1.42 gives 136,
    // plus 2 makes 138.
    const int box = int(float(size) * scale * 1.42f) + 2;
    const auto places = SpritePlaces({640 - box, 480 - box});
    size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < count; ++k) {
            // A single draw uses the 30-degree case, and the 300-draw frame uses the same k*0.021
            // angles as OursRotateFrame.
            const float angle = count == 1 ? 0.5235988f : 0.021f * float(k);
            pixman_transform_t t;
            // Destination to source: about the box centre, turn back, scale down.
            pixman_transform_init_identity(&t);
            pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-box / 2.0),
                                       pixman_double_to_fixed(-box / 2.0));
            pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(-angle)),
                                    pixman_double_to_fixed(std::sin(-angle)));
            pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1.0 / scale),
                                   pixman_double_to_fixed(1.0 / scale));
            pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(size / 2.0),
                                       pixman_double_to_fixed(size / 2.0));
            pixman_image_set_transform(spr.img, &t);
            // The place index keeps running across iterations, so successive draws spread over the
            // 1000 places.
            const auto [x, y] = places[i++ % places.size()];
            pixman_image_composite32(PIXMAN_OP_OVER, spr.img, mask, dst.img, 0, 0, 0, 0, x, y, box,
                                     box);
        }
        benchmark::DoNotOptimize(dst.bits.data());
    }
    if (mask) pixman_image_unref(mask);
    // Counts the scaled sprite area per draw, the same figure ours reports, so the rates compare.
    const double drawn = double(size) * scale * double(size) * scale;
    state.SetItemsProcessed(int64_t(double(state.iterations()) * count * drawn));
}

// A quad over the whole target from a 256x256 source.
void OursScreenQuad(benchmark::State& state, int kind, Size s) {
    OwnedImage dst(kind, s.w, s.h), src(kind, 256, 256);
    Noise(dst.m, 1);
    Noise(src.m, 2);
    SetState(0, 0);
    // Four x,y corners: top-left, top-right, bottom-left, bottom-right, spanning the whole target.
    const int corners[8] = {0, 0, s.w, 0, 0, s.h, s.w, s.h};
    for (auto _ : state) {
        tessra::MemImgDrawQuad(&dst.m, &src.m, corners, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * s.w * s.h);
}

// 64x64 quads (slightly skewed) in one mode, white or tinted.
void OursQuads(benchmark::State& state, int kind, int mode, bool tinted) {
    OwnedImage dst(kind, 640, 480), src(kind, 64, 64);
    Noise(dst.m, 1);
    Noise(src.m, 2);
    SetState(mode, 160);
    // Lowering one brightness channel makes the draw take the tinted path.
    if (tinted) tessra::DrawState.brightness[1] = 100;
    // The margin of 70 keeps the skewed quad, which reaches x+67 and y+66, inside 640x480.
    const auto places = SpritePlaces({640 - 70, 480 - 70});
    size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = places[i++ % places.size()];
        // Corners are nudged 2 or 3 pixels, so the quad is not an axis-aligned rectangle.
        const int corners[8] = {x + 3, y, x + 67, y + 2, x, y + 64, x + 64, y + 66};
        tessra::MemImgDrawQuad(&dst.m, &src.m, corners, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}

// Ellipses of radius 50: filled in mode 0 or 1 at 128, or the outline.
void OursCircle(benchmark::State& state, int kind, int mode, int fill) {
    OwnedImage dst(kind, 640, 480);
    Noise(dst.m, 1);
    SetState(mode, 128);
    // The figure's pixel count, from one draw on a black image.
    OwnedImage count(kind, 101, 101);
    // The counting image is cleared, so only pixels the draw touched are nonzero.
    std::memset(count.m.pixels, 0, size_t(count.m.pitch) * 101);
    // Counts in mode 0, so the case's blend mode cannot alter which pixels end up nonzero.
    SetState(0, 0);
    tessra::MemImgDrawCircle(&count.m, 50, 50, 50, 50, 0xFFFF, fill);
    int64_t pixels = 0;
    // Tests the first byte of each pixel, stepping by the pixel size.
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101 * (kind == 0 ? 2 : 4); x += kind == 0 ? 2 : 4)
            pixels += count.m.pixels[y * count.m.pitch + x] != 0;
    // Restores the case's own mode before timing.
    SetState(mode, 128);
    const auto places = SpritePlaces({640 - 100, 480 - 100});
    size_t i = 0;
    for (auto _ : state) {
        const auto [x, y] = places[i++ % places.size()];
        tessra::MemImgDrawCircle(&dst.m, x + 50, y + 50, 50, 50, 0x00C08040, fill);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    // Items are the pixels one ellipse covers, times the number of draws.
    state.SetItemsProcessed(state.iterations() * pixels);
}

// Registers the rotation, quad and ellipse cases for both pixel kinds. The sizes in their names
// are labels for the sprite or figure, not targets.
void RegisterMapped() {
    for (int kind = 0; kind < 2; ++kind) {
        const int bits = kind == 0 ? 16 : 32;
        const Size small{64, 64}, frame{640, 480};
        const char* rotNames[] = {"rotate30x1.5", "rotate30x1.5_alpha128", "rotate30x1.5_ppalpha"};
        for (int which = 0; which < 3; ++which) {
            benchmark::RegisterBenchmark(Name(rotNames[which], bits, small, "ours").c_str(),
                                         OursRotate, kind, which);
            // The pixman rotation uses one draw of a 64-pixel sprite at scale 1.5, like
            // OursRotate.
            if (kind == 1)
                benchmark::RegisterBenchmark(Name(rotNames[which], bits, small, "pixman").c_str(),
                                             PixRotate, which, 1, 64, 1.5f);
        }
        benchmark::RegisterBenchmark(Name("rotate_300_sprites", bits, frame, "ours").c_str(),
                                     OursRotateFrame, kind)
            ->Unit(benchmark::kMillisecond);
        // which 0, with 300 draws of a 32-pixel sprite at scale 1, like OursRotateFrame.
        if (kind == 1)
            benchmark::RegisterBenchmark(Name("rotate_300_sprites", bits, frame, "pixman").c_str(),
                                         PixRotate, 0, 300, 32, 1.0f)
                ->Unit(benchmark::kMillisecond);
        for (Size s : kSizes)
            benchmark::RegisterBenchmark(Name("quad_screen", bits, s, "ours").c_str(),
                                         OursScreenQuad, kind, s);
        // Indexed by blend mode, all drawn with param 160 by OursQuads.
        const char* modeNames[] = {"none", "alpha160", "add160", "sub160", "multiply"};
        for (int mode = 0; mode < 5; ++mode)
            for (int tinted = 0; tinted < 2; ++tinted)
                benchmark::RegisterBenchmark(
                    Name((std::string("quad_") + modeNames[mode] + (tinted ? "_tinted" : ""))
                             .c_str(),
                         bits, small, "ours")
                        .c_str(),
                    OursQuads, kind, mode, tinted != 0);
        const Size ring{101, 101};
        benchmark::RegisterBenchmark(Name("circle50_fill", bits, ring, "ours").c_str(), OursCircle,
                                     kind, 0, 1);
        benchmark::RegisterBenchmark(Name("circle50_fill_alpha128", bits, ring, "ours").c_str(),
                                     OursCircle, kind, 1, 1);
        benchmark::RegisterBenchmark(Name("circle50_outline", bits, ring, "ours").c_str(),
                                     OursCircle, kind, 0, 0);
    }
}

// Prints the usual console output and also records each case's rate for the comparison table.
class CompareReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the full name, for example "fill/16/640x480/ours".
    std::map<std::string, double> rate;  // megapixels per second by name
    // With --benchmark_repetitions the median is kept, else the single run.
    void ReportRuns(const std::vector<Run>& runs) override {
        // The normal console lines stay as they are.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Only runs reporting items per second enter the table.
            auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            const std::string name = r.run_name.str();
            // A median, once seen, replaces any single-run rate for that name.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                rate[name] = it->second.value / 1e6;
                medians.insert(name);
            } else if (r.run_type == Run::RT_Iteration && !medians.count(name)) {
                rate[name] = it->second.value / 1e6;
            }
        }
    }
    // Names that already have a median rate.
    std::set<std::string> medians;
    void PrintTable() const {
        std::printf("\n%-32s %12s %12s %8s %12s %8s\n", "case", "ours MP/s", "pixman MP/s", "ratio",
                    "memcpy MP/s", "ratio");
        for (const auto& [name, ours] : rate) {
            // Only ours rows start a table line; pixman and memcpy rates are looked up from them.
            const auto cut = name.rfind("/ours");
            if (cut == std::string::npos) continue;
            const std::string base = name.substr(0, cut);
            // Every 32-bit case; a 16-bit one where pixman has its match.
            if (name.find("/32/") == std::string::npos && !rate.count(base + "/pixman")) continue;
            std::printf("%-32s %12.0f", base.c_str(), ours);
            auto p = rate.find(base + "/pixman");
            if (p == rate.end())
                std::printf(" %12s %8s", "-", "-");
            else
                std::printf(" %12.0f %8.2f", p->second, ours / p->second);
            // The copy is also measured against memcpy of the same buffers, its limit.
            auto m = rate.find(base + "/memcpy");
            // Only copy cases have a memcpy row.
            if (m != rate.end()) std::printf(" %12.0f %8.2f", m->second, ours / m->second);
            std::printf("\n");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Built once up front, so table building is outside every timed loop.
    tessra::BuildSoftBlendTables();
    // Registration comes before Initialize, so the command-line filter applies to these
    // dynamically named cases.
    RegisterAll();
    RegisterMapped();
    benchmark::Initialize(&argc, argv);
    // Exits with 1 when an argument is not a benchmark flag.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CompareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed only after every selected case has run.
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
