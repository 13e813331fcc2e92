// The device's rasteriser: primitive assembly, coverage (top-left rule for triangles, diamond
// exit for lines), the texture-stage cascade, color key, alpha test, blending and the pixel
// write, on DirectDrawSurface memory. Common state combinations take specialised spans that
// give the same bits as the general path.
//
// The build compiles this file twice on x86-64: as it is, and with AVX2 and TESSRA_RASTER_AVX2
// defined (platform/d3d7/CMakeLists.txt), where the vector paths take eight pixels a register
// instead of four. The plain compilation keeps the state both share and sends each draw to the
// AVX2 one where the processor has it.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__AVX2__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d7/internal.h"

namespace plat::detail {

// Shared by both compilations of this file (defined in the plain one).
bool FastSpansOn();
void CountRectangle();
// Each raw value of a 16-bit format widened to 0xAARRGGBB, kept for every format met.
const uint32_t* WideValues(const DDPixelFormat& f);

namespace {

constexpr int kMaxSets = 8;
constexpr int kAttrDiffuse = 0;   // r, g, b, a
constexpr int kAttrSpecular = 4;  // r, g, b, a
constexpr int kAttrTex = 8;       // u, v per set
constexpr int kAttrCount = kAttrTex + 2 * kMaxSets;

struct Vtx {
    float x;
    float y;
    float a[kAttrCount];
};

// A pixel format read and written through 8-bit channels; 16-bit formats keep a table of
// their widened values.
struct PixelCodec {
    ChannelMask r, g, b, a;
    int bytes = 0;
    bool hasAlpha = false;
    bool argb8 = false;               // 8-bit channels at 16, 8, 0 (and 24)
    bool narrow = false;              // every channel 8 bits or fewer: shifts encode it
    int drop[4] = {}, shift[4] = {};  // r, g, b, a
    const uint32_t* wide = nullptr;   // 16-bit: raw value -> 0xAARRGGBB

    uint32_t Decode(uint32_t raw) const {
        if (wide != nullptr) return wide[raw & 0xFFFF];
        if (argb8) return hasAlpha ? raw : (raw | 0xFF000000u);
        const uint32_t alpha = hasAlpha ? ChannelTo8(raw, a) : 255u;
        return (alpha << 24) | (ChannelTo8(raw, r) << 16) | (ChannelTo8(raw, g) << 8) |
               ChannelTo8(raw, b);
    }
    uint32_t Encode(int cr, int cg, int cb, int ca) const {
        if (narrow) {
            uint32_t v = (static_cast<uint32_t>(cr) >> drop[0] << shift[0]) |
                         (static_cast<uint32_t>(cg) >> drop[1] << shift[1]) |
                         (static_cast<uint32_t>(cb) >> drop[2] << shift[2]);
            if (hasAlpha) v |= static_cast<uint32_t>(ca) >> drop[3] << shift[3];
            return v;
        }
        uint32_t v = ChannelFrom8(static_cast<uint32_t>(cr), r) |
                     ChannelFrom8(static_cast<uint32_t>(cg), g) |
                     ChannelFrom8(static_cast<uint32_t>(cb), b);
        if (hasAlpha) v |= ChannelFrom8(static_cast<uint32_t>(ca), a);
        return v;
    }
};

// The codec without its table of widened 16-bit values.
PixelCodec MakeNarrowCodec(const DDPixelFormat& f) {
    PixelCodec c;
    c.r = DescribeChannel(f.redMask);
    c.g = DescribeChannel(f.greenMask);
    c.b = DescribeChannel(f.blueMask);
    c.hasAlpha = (f.flags & DDPF_ALPHAPIXELS) != 0 && f.alphaMask != 0;
    c.a = DescribeChannel(c.hasAlpha ? f.alphaMask : 0);
    c.bytes = static_cast<int>((f.rgbBitCount + 7) / 8);
    const ChannelMask* ch[4] = {&c.r, &c.g, &c.b, &c.a};
    c.narrow = true;
    for (int i = 0; i < 4; ++i) {
        if (ch[i]->width > 8 || (i < 3 && ch[i]->width == 0)) c.narrow = false;
        c.drop[i] = 8 - std::min(ch[i]->width, 8);
        c.shift[i] = ch[i]->shift;
    }
    c.argb8 = c.bytes == 4 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
              f.blueMask == 0xFF && (!c.hasAlpha || f.alphaMask == 0xFF000000u);
    return c;
}

PixelCodec MakeCodec(const DDPixelFormat& f) {
    PixelCodec c = MakeNarrowCodec(f);
    if (c.bytes == 2) c.wide = WideValues(f);
    return c;
}

inline int ToByte(float v) {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 255.0f) return 255;
    return static_cast<int>(v + 0.5f);
}

// (a x b + 127) / 255 for channels of 0 to 255, without a division.
inline int Mul(int a, int b) {
    const unsigned x = static_cast<unsigned>(a * b) + 127u;
    return static_cast<int>((x + 1u + (x >> 8)) >> 8);
}

inline int Sat(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

struct Stage {
    DWORD cop, ca1, ca2, aop, aa1, aa2;
    const DirectDrawSurface* tex;
    PixelCodec codec;
    int set;
    bool linear;
    bool keyed;  // color keying applies to this stage's texture
    uint32_t keyLow, keyHigh;
};

struct Pipe {
    int stages = 0;
    Stage st[kStageCount];
    bool flat = false;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE;
    DWORD destBlend = D3DBLEND_ZERO;
    int tfactor[4] = {};
    PixelCodec target;
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
    int attrs[kAttrCount];  // the attributes the pixels read
    int attrCount = 0;
    int sets = 0;               // the texture coordinate sets the stages read: those below it
    int spanAttrs[kAttrCount];  // the attributes a specialised span reads (p.fast set)
    int spanAttrCount = 0;
    int fast = 0;          // 0: general path; else the kind of specialised span
    bool rawCopy = false;  // an opaque copy between textures and targets of one format
    uint32_t rawMask = 0;
    bool alphaPass[256] = {};  // the alpha test's answer for each alpha, while it is on
    // Whether those answers are one run of passes (or of failures, alphaRunOutside) from
    // alphaRunLo to alphaRunHi, as every comparison function gives.
    bool alphaRun = false, alphaRunOutside = false;
    int alphaRunLo = 0, alphaRunHi = -1;
};

// --- Pixel pipeline ----------------------------------------------------------------------------

inline int Op(DWORD op, int a, int b) {
    switch (op) {
        case D3DTOP_SELECTARG1:
            return a;
        case D3DTOP_SELECTARG2:
            return b;
        case D3DTOP_MODULATE:
            return Mul(a, b);
        case D3DTOP_MODULATE2X:
            return std::min(255, 2 * Mul(a, b));
        case D3DTOP_MODULATE4X:
            return std::min(255, 4 * Mul(a, b));
        case D3DTOP_ADD:
            return std::min(255, a + b);
        case D3DTOP_ADDSIGNED:
            return Sat(a + b - 128);
        case D3DTOP_ADDSIGNED2X:
            return Sat((a + b - 128) * 2);
        case D3DTOP_SUBTRACT:
            return std::max(0, a - b);
        default:
            return a;
    }
}

inline void Unpack(uint32_t argb, int out[4]) {
    out[0] = static_cast<int>((argb >> 16) & 0xFF);
    out[1] = static_cast<int>((argb >> 8) & 0xFF);
    out[2] = static_cast<int>(argb & 0xFF);
    out[3] = static_cast<int>(argb >> 24);
}

inline uint32_t ReadTexel(const Stage& s, int x, int y) {
    const DirectDrawSurface* t = s.tex;
    const uint8_t* p = t->Bits() + static_cast<int64_t>(y) * t->Pitch() + x * s.codec.bytes;
    return s.codec.bytes == 2 ? static_cast<uint32_t>(p[0] | (p[1] << 8))
                              : ReadPixelBytes(p, s.codec.bytes);
}

inline bool KeyMatch(const Stage& s, uint32_t raw) {
    return s.keyed && raw >= s.keyLow && raw <= s.keyHigh;
}

inline int ClampIndex(int i, int n) {
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

inline int Floor(float f) {
    if (!(f > -1e9f && f < 1e9f)) return f > 0 ? 1000000000 : -1000000000;  // also NaN
    const int i = static_cast<int>(f);
    return static_cast<float>(i) > f ? i - 1 : i;
}

// Point sampling: the texel whose area holds (u, v), clamped to the texture.
inline int PointIndex(float u, int n) {
    return ClampIndex(Floor(u * static_cast<float>(n)), n);
}

// Samples a stage's texture; false when the pixel is keyed out.
bool Sample(const Stage& s, float u, float v, int out[4]) {
    const int w = s.tex->Width();
    const int h = s.tex->Height();
    const uint32_t nearest = ReadTexel(s, PointIndex(u, w), PointIndex(v, h));
    if (KeyMatch(s, nearest)) return false;
    if (!s.linear) {
        Unpack(s.codec.Decode(nearest), out);
        return true;
    }
    const float fu = u * static_cast<float>(w) - 0.5f;
    const float fv = v * static_cast<float>(h) - 0.5f;
    const float bu = static_cast<float>(Floor(fu));
    const float bv = static_cast<float>(Floor(fv));
    const float tx = fu - bu, ty = fv - bv;
    const int wx = tx > 0.0f && tx < 1.0f ? static_cast<int>(tx * 256.0f) : 0;
    const int wy = ty > 0.0f && ty < 1.0f ? static_cast<int>(ty * 256.0f) : 0;
    const int x0 = ClampIndex(static_cast<int>(bu), w),
              x1 = ClampIndex(static_cast<int>(bu) + 1, w);
    const int y0 = ClampIndex(static_cast<int>(bv), h),
              y1 = ClampIndex(static_cast<int>(bv) + 1, h);
    const int xs[4] = {x0, x1, x0, x1};
    const int ys[4] = {y0, y0, y1, y1};
    const int weights[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
    int sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const uint32_t raw = ReadTexel(s, xs[k], ys[k]);
        if (KeyMatch(s, raw)) continue;  // transparent black
        int c[4];
        Unpack(s.codec.Decode(raw), c);
        for (int i = 0; i < 4; ++i) sum[i] += c[i] * weights[k];
    }
    for (int i = 0; i < 4; ++i) out[i] = (sum[i] + 32768) >> 16;
    return true;
}

inline int Arg(DWORD arg, int channel, const int diffuse[4], const int current[4],
               const int texel[4], const int specular[4], const int tfactor[4]) {
    const int* src;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
            src = diffuse;
            break;
        case D3DTA_TEXTURE:
            src = texel;
            break;
        case D3DTA_TFACTOR:
            src = tfactor;
            break;
        case D3DTA_SPECULAR:
            src = specular;
            break;
        default:
            src = current;
            break;
    }
    int v = (arg & D3DTA_ALPHAREPLICATE) != 0 ? src[3] : src[channel];
    if ((arg & D3DTA_COMPLEMENT) != 0) v = 255 - v;
    return v;
}

inline bool AlphaPasses(DWORD func, int alpha, int ref) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return alpha < ref;
        case D3DCMP_EQUAL:
            return alpha == ref;
        case D3DCMP_LESSEQUAL:
            return alpha <= ref;
        case D3DCMP_GREATER:
            return alpha > ref;
        case D3DCMP_NOTEQUAL:
            return alpha != ref;
        case D3DCMP_GREATEREQUAL:
            return alpha >= ref;
        default:  // ALWAYS, and 0 as ALWAYS
            return true;
    }
}

// The color of one pixel from the attributes; false when it is not drawn.
bool Shade(const Pipe& p, const float* a, int out[4]) {
    int diffuse[4], specular[4];
    for (int i = 0; i < 4; ++i) {
        diffuse[i] = ToByte(a[kAttrDiffuse + i]);
        specular[i] = ToByte(a[kAttrSpecular + i]);
    }
    int current[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
    for (int s = 0; s < p.stages; ++s) {
        const Stage& st = p.st[s];
        int texel[4];
        if (st.tex != nullptr) {
            if (!Sample(st, a[kAttrTex + 2 * st.set], a[kAttrTex + 2 * st.set + 1], texel)) {
                return false;
            }
        } else {
            // A stage without a texture passes the current color for TEXTURE.
            std::memcpy(texel, current, sizeof texel);
        }
        int next[4];
        for (int c = 0; c < 3; ++c) {
            next[c] = Op(st.cop, Arg(st.ca1, c, diffuse, current, texel, specular, p.tfactor),
                         Arg(st.ca2, c, diffuse, current, texel, specular, p.tfactor));
        }
        next[3] = st.aop == D3DTOP_DISABLE
                      ? current[3]
                      : Op(st.aop, Arg(st.aa1, 3, diffuse, current, texel, specular, p.tfactor),
                           Arg(st.aa2, 3, diffuse, current, texel, specular, p.tfactor));
        std::memcpy(current, next, sizeof current);
    }
    if (p.alphaTest && !AlphaPasses(p.alphaFunc, current[3], p.alphaRef)) return false;
    std::memcpy(out, current, sizeof current);
    return true;
}

inline int Factor(DWORD f, int c, const int src[4], const int dst[4]) {
    switch (f) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_SRCCOLOR:
            return src[c];
        case D3DBLEND_INVSRCCOLOR:
            return 255 - src[c];
        case D3DBLEND_SRCALPHA:
            return src[3];
        case D3DBLEND_INVSRCALPHA:
            return 255 - src[3];
        case D3DBLEND_DESTALPHA:
            return dst[3];
        case D3DBLEND_INVDESTALPHA:
            return 255 - dst[3];
        case D3DBLEND_DESTCOLOR:
            return dst[c];
        case D3DBLEND_INVDESTCOLOR:
            return 255 - dst[c];
        default:  // ONE (the source factor's 0 too); a destination 0 arrives as ZERO
            return 255;
    }
}

inline uint8_t* PixelAt(const Pipe& p, int x, int y) {
    return p.bits + static_cast<int64_t>(y) * p.pitch + x * p.target.bytes;
}

inline uint32_t ReadTarget(const Pipe& p, const uint8_t* d) {
    return p.target.bytes == 2 ? static_cast<uint32_t>(d[0] | (d[1] << 8))
                               : ReadPixelBytes(d, p.target.bytes);
}

inline void WriteTarget(const Pipe& p, uint8_t* d, uint32_t v) {
    if (p.target.bytes == 2) {
        d[0] = static_cast<uint8_t>(v);
        d[1] = static_cast<uint8_t>(v >> 8);
    } else {
        WritePixelBytes(d, p.target.bytes, v);
    }
}

void BlendWrite(const Pipe& p, uint8_t* d, const int src[4]) {
    if (!p.blend) {
        WriteTarget(p, d, p.target.Encode(src[0], src[1], src[2], src[3]));
        return;
    }
    int dst[4];
    Unpack(p.target.Decode(ReadTarget(p, d)), dst);
    int out[4];
    for (int c = 0; c < 4; ++c) {
        out[c] = std::min(255, Mul(src[c], Factor(p.srcBlend, c, src, dst)) +
                                   Mul(dst[c], Factor(p.destBlend, c, src, dst)));
    }
    WriteTarget(p, d, p.target.Encode(out[0], out[1], out[2], out[3]));
}

void Plot(const Pipe& p, int x, int y, const float* a) {
    if (x < p.clipX0 || x >= p.clipX1 || y < p.clipY0 || y >= p.clipY1) return;
    int c[4];
    if (Shade(p, a, c)) BlendWrite(p, PixelAt(p, x, y), c);
}

// --- Spans -------------------------------------------------------------------------------------

// General span: every attribute the pixels read, at x = x0 + i, is base + gradient x i.
void GeneralSpan(const Pipe& p, int y, int x0, int n, const float* base, const float* grad) {
    float a[kAttrCount] = {};
    for (int k = 0; k < kAttrCount; ++k) a[k] = base[k];
    uint8_t* d = PixelAt(p, x0, y);
    for (int i = 0; i < n; ++i, d += p.target.bytes) {
        const float fi = static_cast<float>(i);
        for (int j = 0; j < p.attrCount; ++j) {
            const int k = p.attrs[j];
            a[k] = base[k] + grad[k] * fi;
        }
        int c[4];
        if (Shade(p, a, c)) BlendWrite(p, d, c);
    }
}

template <int Bytes>
inline uint32_t Load(const uint8_t* d) {
    if constexpr (Bytes == 2) {
        return static_cast<uint32_t>(d[0] | (d[1] << 8));
    } else {
        uint32_t v;
        std::memcpy(&v, d, 4);
        return v;
    }
}

template <int Bytes>
inline void Store(uint8_t* d, uint32_t v) {
    if constexpr (Bytes == 2) {
        d[0] = static_cast<uint8_t>(v);
        d[1] = static_cast<uint8_t>(v >> 8);
    } else {
        std::memcpy(d, &v, 4);
    }
}

enum FastKind {
    kFastNone = 0,
    kFastCopy,      // color and alpha from the texture or the diffuse, no blend
    kFastAlpha,     // SRCALPHA, INVSRCALPHA
    kFastAdd,       // ONE, ONE
    kFastAlphaAdd,  // SRCALPHA, ONE
    kFastFlat,      // untextured, flat shaded: one color for the whole span
};

// Mul on each byte of two packed 0xAARRGGBB values. In 16-bit lanes a x b + 127 and the
// rounding sum stay below 65536, so SSE2 gives the scalar bits.
inline uint32_t MulChannels(uint32_t x, uint32_t factors) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(x)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(factors)), zero);
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(127));
    const __m128i r =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(r, r)));
#else
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= static_cast<uint32_t>(Mul(static_cast<int>((x >> shift) & 0xFF),
                                         static_cast<int>((factors >> shift) & 0xFF)))
               << shift;
    }
    return out;
#endif
}

// min(255, a + b) on each byte.
inline uint32_t AddChannels(uint32_t x, uint32_t y) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(
        _mm_cvtsi32_si128(static_cast<int>(x)), _mm_cvtsi32_si128(static_cast<int>(y)))));
#else
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= static_cast<uint32_t>(
                   std::min<uint32_t>(255, ((x >> shift) & 0xFF) + ((y >> shift) & 0xFF)))
               << shift;
    }
    return out;
#endif
}

// min(255, Mul(x, a) + Mul(y, 255 - a)) on each byte: both products in one register.
inline uint32_t BlendChannels(uint32_t x, uint32_t y, uint32_t a) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i both =
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(x)),
                                             _mm_cvtsi32_si128(static_cast<int>(y))),
                          zero);
    const __m128i weights = _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<int16_t>(a)),
                                               _mm_set1_epi16(static_cast<int16_t>(255 - a)));
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(both, weights), _mm_set1_epi16(127));
    const __m128i r =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
    const __m128i packed = _mm_packus_epi16(r, r);  // x's products, then y's
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_adds_epu8(packed, _mm_srli_si128(packed, 4))));
#else
    return AddChannels(MulChannels(x, a * 0x01010101u), MulChannels(y, (255 - a) * 0x01010101u));
#endif
}

inline uint32_t Spread(uint32_t byte) {
    return byte * 0x01010101u;
}

// The diffuse at base + grad x fi as 0xAARRGGBB.
inline uint32_t PackDiffuse(const float* base, const float* grad, float fi) {
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = base[k] + grad[k] * fi;
    return (static_cast<uint32_t>(ToByte(c[3])) << 24) |
           (static_cast<uint32_t>(ToByte(c[0])) << 16) |
           (static_cast<uint32_t>(ToByte(c[1])) << 8) | static_cast<uint32_t>(ToByte(c[2]));
}

#if defined(__SSE2__)
// Pixels in the 32-bit lanes of a register: eight where this file is compiled for AVX2, else
// four. Unpacks and packs work within each 128-bit half, as the pixel arithmetic needs. Most
// operations are the same intrinsics in both but for the prefix (and the si128/si256 suffix).
namespace lanes {
#if defined(__AVX2__)
constexpr int kLanes = 8;
using Vi = __m256i;
using Vf = __m256;
#define TESSRA_LANE(name) _mm256_##name
#define TESSRA_LANE_SI(name) _mm256_##name##_si256
#else
constexpr int kLanes = 4;
using Vi = __m128i;
using Vf = __m128;
#define TESSRA_LANE(name) _mm_##name
#define TESSRA_LANE_SI(name) _mm_##name##_si128
#endif
inline Vi Zero() {
    return TESSRA_LANE_SI(setzero)();
}
inline Vi LoadU(const void* p) {
    return TESSRA_LANE_SI(loadu)(static_cast<const Vi*>(p));
}
inline void StoreU(void* p, Vi v) {
    TESSRA_LANE_SI(storeu)(static_cast<Vi*>(p), v);
}
// Operations of one value: name, the intrinsic, the result's and the argument's type.
#define TESSRA_LANE_OP1(Name, op, R, A) \
    inline R Name(A a) {                \
        return op(a);                   \
    }
TESSRA_LANE_OP1(Set1, TESSRA_LANE(set1_epi32), Vi, int)
TESSRA_LANE_OP1(Set1x16, TESSRA_LANE(set1_epi16), Vi, int16_t)
TESSRA_LANE_OP1(Set1f, TESSRA_LANE(set1_ps), Vf, float)
TESSRA_LANE_OP1(Cvtt, TESSRA_LANE(cvttps_epi32), Vi, Vf)
TESSRA_LANE_OP1(Cvt, TESSRA_LANE(cvtepi32_ps), Vf, Vi)
#undef TESSRA_LANE_OP1
inline Vi Srl32(Vi a, __m128i n) {
    return TESSRA_LANE(srl_epi32)(a, n);
}
inline Vi Sll32(Vi a, __m128i n) {
    return TESSRA_LANE(sll_epi32)(a, n);
}
template <int N>
inline Vi Srli32(Vi a) {
    return TESSRA_LANE(srli_epi32)(a, N);
}
template <int N>
inline Vi Slli32(Vi a) {
    return TESSRA_LANE(slli_epi32)(a, N);
}
template <int N>
inline Vi Srli16(Vi a) {
    return TESSRA_LANE(srli_epi16)(a, N);
}
// Operations of two registers: name, the intrinsic's name without its prefix, the type.
#define TESSRA_LANE_OP2(Name, op, V) \
    inline V Name(V a, V b) {        \
        return op(a, b);             \
    }
TESSRA_LANE_OP2(And, TESSRA_LANE_SI(and), Vi)
TESSRA_LANE_OP2(Or, TESSRA_LANE_SI(or), Vi)
TESSRA_LANE_OP2(AndNot, TESSRA_LANE_SI(andnot), Vi)
TESSRA_LANE_OP2(Xor, TESSRA_LANE_SI(xor), Vi)
TESSRA_LANE_OP2(Add32, TESSRA_LANE(add_epi32), Vi)
TESSRA_LANE_OP2(Sub32, TESSRA_LANE(sub_epi32), Vi)
TESSRA_LANE_OP2(CmpGt32, TESSRA_LANE(cmpgt_epi32), Vi)
TESSRA_LANE_OP2(CmpEq32, TESSRA_LANE(cmpeq_epi32), Vi)
TESSRA_LANE_OP2(Add16, TESSRA_LANE(add_epi16), Vi)
TESSRA_LANE_OP2(Sub16, TESSRA_LANE(sub_epi16), Vi)
TESSRA_LANE_OP2(Mullo16, TESSRA_LANE(mullo_epi16), Vi)
TESSRA_LANE_OP2(UnpackLo8, TESSRA_LANE(unpacklo_epi8), Vi)
TESSRA_LANE_OP2(UnpackHi8, TESSRA_LANE(unpackhi_epi8), Vi)
TESSRA_LANE_OP2(UnpackLo16, TESSRA_LANE(unpacklo_epi16), Vi)
TESSRA_LANE_OP2(UnpackLo32, TESSRA_LANE(unpacklo_epi32), Vi)
TESSRA_LANE_OP2(UnpackHi32, TESSRA_LANE(unpackhi_epi32), Vi)
TESSRA_LANE_OP2(PacksI32, TESSRA_LANE(packs_epi32), Vi)
TESSRA_LANE_OP2(PackusI16, TESSRA_LANE(packus_epi16), Vi)
TESSRA_LANE_OP2(AddsU8, TESSRA_LANE(adds_epu8), Vi)
TESSRA_LANE_OP2(Madd16, TESSRA_LANE(madd_epi16), Vi)
TESSRA_LANE_OP2(Addf, TESSRA_LANE(add_ps), Vf)
TESSRA_LANE_OP2(Subf, TESSRA_LANE(sub_ps), Vf)
TESSRA_LANE_OP2(Mulf, TESSRA_LANE(mul_ps), Vf)
TESSRA_LANE_OP2(Minf, TESSRA_LANE(min_ps), Vf)
TESSRA_LANE_OP2(Maxf, TESSRA_LANE(max_ps), Vf)
#undef TESSRA_LANE_OP2
#undef TESSRA_LANE
#undef TESSRA_LANE_SI
#if defined(__AVX2__)
inline Vi Ascending() {
    return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
}
inline Vf Ascendingf() {
    return _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
}
inline int MoveMaskPs(Vi a) {
    return _mm256_movemask_ps(_mm256_castsi256_ps(a));
}
inline bool AllSet(Vi a) {
    return _mm256_movemask_epi8(a) == -1;
}
inline int First(Vi a) {
    return _mm_cvtsi128_si32(_mm256_castsi256_si128(a));
}
inline Vi Reverse(Vi a) {
    return _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}
// 16-bit pixels widened into the lanes, and narrowed back (lanes of 0 to 65535).
inline Vi Widen16(const void* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(static_cast<const __m128i*>(p)));
}
inline void Narrow16(void* p, Vi v) {
    // The pack works within halves: the low half's four, then the high half's.
    const Vi packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0xD8);
    _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
}
// The 4-byte texels at base + each lane's byte offset.
inline Vi Gather32(const uint8_t* base, Vi offsets) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offsets, 1);
}
#else
inline Vi Ascending() {
    return _mm_setr_epi32(0, 1, 2, 3);
}
inline Vf Ascendingf() {
    return _mm_setr_ps(0, 1, 2, 3);
}
inline int MoveMaskPs(Vi a) {
    return _mm_movemask_ps(_mm_castsi128_ps(a));
}
inline bool AllSet(Vi a) {
    return _mm_movemask_epi8(a) == 0xFFFF;
}
inline int First(Vi a) {
    return _mm_cvtsi128_si32(a);
}
inline Vi Reverse(Vi a) {
    return _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3));
}
inline Vi Widen16(const void* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(p)), _mm_setzero_si128());
}
inline void Narrow16(void* p, Vi v) {
    // Moved into the signed range for the saturating pack and back.
    const Vi s = _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
    _mm_storel_epi64(static_cast<__m128i*>(p),
                     _mm_add_epi16(_mm_packs_epi32(s, s), _mm_set1_epi16(-0x8000)));
}
inline Vi Gather32(const uint8_t* base, Vi offsets) {
    alignas(16) int at[4];
    _mm_store_si128(reinterpret_cast<Vi*>(at), offsets);
    return _mm_setr_epi32(
        static_cast<int>(Load<4>(base + at[0])), static_cast<int>(Load<4>(base + at[1])),
        static_cast<int>(Load<4>(base + at[2])), static_cast<int>(Load<4>(base + at[3])));
}
#endif
}  // namespace lanes
using lanes::kLanes;
using lanes::Vf;
using lanes::Vi;
#endif

constexpr int kIndexChunk = 64;

#if defined(__SSE2__)
// PointIndex(base + grad x i, n) for the i of a register of floats.
struct LaneIndex {
    Vf base, grad, n, last;
    LaneIndex(float b, float g, int size)
        : base(lanes::Set1f(b)),
          grad(lanes::Set1f(g)),
          n(lanes::Set1f(static_cast<float>(size))),
          last(lanes::Set1f(static_cast<float>(size - 1))) {}
    Vi At(Vf i) const {
        using namespace lanes;
        const Vf f = Mulf(Addf(base, Mulf(grad, i)), n);
        // The scaled coordinate clamped to [-1, n] (NaN to -1, as Floor sends it below 0)
        // leaves the clamped index as it was; truncation is the floor from 0 up.
        const Vf c = Minf(Maxf(f, Set1f(-1.0f)), n);
        return Cvtt(Minf(Maxf(c, Set1f(0.0f)), last));
    }
};
#endif

// PointIndex(base + grad x (first + j), n) for j < count, a register of lanes at a time where
// there are lanes: the same multiply and add a lane. The last lanes go whole: out has room for
// count rounded up to kMaxLanes, and the extra entries are indices of the pixels after the
// last, in the texture too.
constexpr int kMaxLanes = 8;

void PointIndices(float base, float grad, int n, int first, int count, int* out) {
    int j = 0;
#if defined(__SSE2__)
    const LaneIndex index(base, grad, n);
    for (; j < count; j += kLanes) {
        const Vi at = lanes::Add32(lanes::Set1(first + j), lanes::Ascending());
        lanes::StoreU(out + j, index.At(lanes::Cvt(at)));
    }
#endif
    for (; j < count; ++j) out[j] = PointIndex(base + grad * static_cast<float>(first + j), n);
}

#if defined(__SSE2__)
// Mul on each 16-bit lane (channels widened from bytes), as MulChannels does it.
inline Vi MulLanes(Vi x, Vi w) {
    using namespace lanes;
    const Vi t = Add16(Mullo16(x, w), Set1x16(127));
    return Srli16<8>(Add16(Add16(t, Set1x16(1)), Srli16<8>(t)));
}

// Mul of each byte of packed colors by the 16-bit factors of lanes (within each 128-bit half
// lo for its first two colors, hi for the other two).
inline Vi MulColors(Vi c, Vi lo, Vi hi) {
    using namespace lanes;
    return PackusI16(MulLanes(UnpackLo8(c, Zero()), lo), MulLanes(UnpackHi8(c, Zero()), hi));
}

// A register of pixels of 2 or 4 bytes in 32-bit lanes, and back.
template <int Bytes>
inline Vi LoadGroup(const uint8_t* s) {
    if constexpr (Bytes == 4) {
        return lanes::LoadU(s);
    } else {
        return lanes::Widen16(s);
    }
}

// The first `count` pixels (fewer than a register's), reading nothing after them; the others 0.
template <int Bytes>
inline Vi LoadSome(const uint8_t* s, int count) {
    alignas(32) uint8_t buffer[32] = {};
    std::memcpy(buffer, s, static_cast<size_t>(count) * Bytes);
    return LoadGroup<Bytes>(buffer);
}

template <int Bytes>
inline void StoreGroup(uint8_t* d, Vi v) {
    if constexpr (Bytes == 4) {
        lanes::StoreU(d, v);
    } else {
        lanes::Narrow16(d, v);
    }
}

// The texels at base + each lane's byte offset.
template <int Bytes>
inline Vi Gather(const uint8_t* base, Vi offsets) {
    if constexpr (Bytes == 4) {
        return lanes::Gather32(base, offsets);
    } else {
        alignas(32) int at[kLanes];
        lanes::StoreU(at, offsets);
        alignas(32) uint32_t texels[kLanes];
        for (int j = 0; j < kLanes; ++j) texels[j] = Load<2>(base + at[j]);
        return lanes::LoadU(texels);
    }
}

// A 16-bit format in 32-bit lanes, widened to 0xAARRGGBB and narrowed back as PixelCodec does
// it: top bits repeated, truncation. Channels of 1 to 8 bits.
struct LaneCodec {
    struct Channel {
        __m128i at, up, place, narrow, shift;  // shift counts
        __m128i repeat[3];  // ORed in shifted down by these, as ChannelTo8 repeats its bits
        Vi mask;
        int repeats = 0;
        bool present = false;
    };
    Channel ch[4];  // r, g, b, a

    bool Set(const PixelCodec& c) {
        if (!c.narrow) return false;
        const ChannelMask* masks[4] = {&c.r, &c.g, &c.b, &c.a};
        const int places[4] = {16, 8, 0, 24};
        for (int i = 0; i < 4; ++i) {
            Channel& k = ch[i];
            const int width = masks[i]->width;
            k.present = width > 0 && (i < 3 || c.hasAlpha);
            if (!k.present) continue;
            k.at = _mm_cvtsi32_si128(masks[i]->shift);
            k.mask = lanes::Set1((1 << width) - 1);
            k.up = _mm_cvtsi32_si128(8 - width);
            k.place = _mm_cvtsi32_si128(places[i]);
            k.repeats = 0;
            for (int have = width; have < 8; have *= 2) {
                k.repeat[k.repeats++] = _mm_cvtsi32_si128(have);
            }
            k.narrow = _mm_cvtsi32_si128(places[i] + c.drop[i]);
            k.shift = _mm_cvtsi32_si128(c.shift[i]);
        }
        return true;
    }

    // A missing alpha comes out 0: the caller adds its opaque alpha.
    Vi Decode(Vi raw) const {
        using namespace lanes;
        Vi out = Zero();
        for (const Channel& k : ch) {
            if (!k.present) continue;
            Vi v = Sll32(And(Srl32(raw, k.at), k.mask), k.up);
            for (int r = 0; r < k.repeats; ++r) v = Or(v, Srl32(v, k.repeat[r]));
            out = Or(out, Sll32(v, k.place));
        }
        return out;
    }

    Vi Encode(Vi argb) const {
        using namespace lanes;
        Vi out = Zero();
        for (const Channel& k : ch) {
            if (!k.present) continue;
            out = Or(out, Sll32(And(Srl32(argb, k.narrow), k.mask), k.shift));
        }
        return out;
    }
};

// How LanePixels::Pixels tests the alpha: not at all, whether it is at least passFrom's alpha
// (the engine's tests, greater than or equal to a reference), or against a run of values.
enum AlphaMode { kAlphaNone, kAlphaFrom, kAlphaRun };

// The choices of LanePixels::Pixels that the callers keep in registers (no store can change
// them).
struct LaneFlags {
    bool modulate, alphaFromDiffuse;
};

// A register of pixels of a point-sampled span, from their texels (raw, in 32-bit lanes) to the
// values the target takes, with the per-pixel choices of FastSpanner::Pixel as masks: the same
// arithmetic and so the same bits. 32-bit formats are 0xAARRGGBB ones (argb8).
template <int TexBytes, int TargetBytes, int Kind>
struct LanePixels {
    LaneCodec tex, target;  // 16-bit formats
    Vi texOpaque, targetOpaque, bias, keyLo, keyHi, keep, rawMask, alphaKeep, alphaSet;
    Vi factors;  // 16-bit lanes, the same for both colors of a half
    // The alpha test passes the alphas from passLo to passHi (passInside all ones), or those
    // outside them (passInside 0); kAlphaFrom: those whose pixel, biased, is above passFrom.
    Vi passLo, passHi, passInside, passFrom;
    int alphaTest = kAlphaNone;
    bool keyed = false, modulate = false, rawCopy = false;
    bool alphaFromDiffuse = false;

    // False where the lanes cannot do it (an alpha test that is no run, 32-bit formats other
    // than argb8, 16-bit ones with channels of more than 8 bits).
    bool Set(const Pipe& p) {
        using namespace lanes;
        const Stage& st = p.st[0];
        if (TexBytes == 4 ? !st.codec.argb8 : !tex.Set(st.codec)) return false;
        if (TargetBytes == 4 ? !p.target.argb8 : !target.Set(p.target)) return false;
        texOpaque = Set1(st.codec.hasAlpha ? 0 : static_cast<int>(0xFF000000u));
        targetOpaque = Set1(p.target.hasAlpha ? 0 : static_cast<int>(0xFF000000u));
        bias = Set1(static_cast<int>(0x80000000u));
        keyLo = Xor(Set1(static_cast<int>(st.keyLow)), bias);
        keyHi = Xor(Set1(static_cast<int>(st.keyHigh)), bias);
        keep = Set1(p.target.hasAlpha || TargetBytes == 2 ? -1 : 0x00FFFFFF);
        rawMask = Set1(static_cast<int>(p.rawMask));
        keyed = st.keyed;
        // A run up to 255 tests the lowest alpha alone: a pixel from (lo << 24) up, or above
        // that less one once both are biased into the signed range.
        const bool from = !p.alphaRunOutside && p.alphaRunHi == 255 && p.alphaRunLo > 0;
        alphaTest = !p.alphaTest ? kAlphaNone : from ? kAlphaFrom : kAlphaRun;
        passFrom = Set1(
            static_cast<int>(((static_cast<uint32_t>(p.alphaRunLo) << 24) ^ 0x80000000u) - 1u));
        rawCopy = Kind == kFastCopy && p.rawCopy;
        passLo = Set1(p.alphaRunLo);
        passHi = Set1(p.alphaRunHi);
        passInside = Set1(p.alphaRunOutside ? 0 : -1);
        SetDiffuse(0xFFFFFFFFu, 0xFFFFFFFFu, false);
        return !p.alphaTest || p.alphaRun;
    }

    void SetDiffuse(uint32_t diffuse, uint32_t factorBytes, bool fromDiffuse) {
        using namespace lanes;
        alphaFromDiffuse = fromDiffuse;
        alphaKeep = Set1(alphaFromDiffuse ? 0x00FFFFFF : -1);
        alphaSet = Set1(alphaFromDiffuse ? static_cast<int>(diffuse & 0xFF000000u) : 0);
        factors = UnpackLo8(Set1(static_cast<int>(factorBytes)), Zero());
        modulate = factorBytes != 0xFFFFFFFFu;
    }

    LaneFlags Flags() const { return {modulate, alphaFromDiffuse}; }

    // old: the target's pixels, read only where they are blended. draw: the lanes to write.
    // Keyed, RawCopy and AlphaTest are keyed, rawCopy and alphaTest; Plain: neither modulate
    // nor alphaFromDiffuse, else f says which.
    template <bool Keyed, bool RawCopy, int AlphaTest, bool Plain>
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    inline Vi
    Pixels(Vi raw, Vi old, Vi* draw, LaneFlags f) const {
        using namespace lanes;
        *draw = Set1(-1);
        if constexpr (Keyed) {
            const Vi x = Xor(raw, bias);
            *draw = Or(CmpGt32(keyLo, x), CmpGt32(x, keyHi));
        }
        if constexpr (RawCopy) return And(raw, rawMask);
        Vi c = Or(TexBytes == 4 ? raw : tex.Decode(raw), texOpaque);
        if (!Plain && f.modulate) c = MulColors(c, factors, factors);
        if (!Plain && f.alphaFromDiffuse) c = Or(And(c, alphaKeep), alphaSet);
        if constexpr (AlphaTest == kAlphaFrom) {
            *draw = And(*draw, CmpGt32(Xor(c, bias), passFrom));
        } else if constexpr (AlphaTest == kAlphaRun) {
            const Vi a = Srli32<24>(c);
            const Vi outside = Or(CmpGt32(passLo, a), CmpGt32(a, passHi));
            *draw = And(*draw, Xor(outside, passInside));
        }
        Vi out;
        if constexpr (Kind == kFastCopy) {
            out = c;
        } else {
            const Vi dst = Or(TargetBytes == 4 ? old : target.Decode(old), targetOpaque);
            if constexpr (Kind == kFastAdd) {
                out = AddsU8(c, dst);
            } else {
                // Each color's alpha over its four channels: a0 a0 a0 a0 a1 ... in 16 bits.
                const Vi a32 = Srli32<24>(c);
                const Vi a16 = PacksI32(a32, a32);
                const Vi pairs = UnpackLo16(a16, a16);
                const Vi lo = UnpackLo32(pairs, pairs);
                const Vi hi = UnpackHi32(pairs, pairs);
                if constexpr (Kind == kFastAlpha) {
                    const Vi full = Set1x16(255);
                    const Vi sumLo = Add16(MulLanes(UnpackLo8(c, Zero()), lo),
                                           MulLanes(UnpackLo8(dst, Zero()), Sub16(full, lo)));
                    const Vi sumHi = Add16(MulLanes(UnpackHi8(c, Zero()), hi),
                                           MulLanes(UnpackHi8(dst, Zero()), Sub16(full, hi)));
                    out = PackusI16(sumLo, sumHi);  // min(255, sum)
                } else {                            // kFastAlphaAdd
                    out = AddsU8(MulColors(c, lo, hi), dst);
                }
            }
        }
        if constexpr (TargetBytes == 2) return target.Encode(out);
        return And(out, keep);
    }
};
#endif

// Positions beyond this are clamped to it (NaN to 0).
float Clamp(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, -65536.0f, 65536.0f);
}

// A line's steps along its major axis: from first to last by step (none when last is before
// first), the one whose diamond holds the end left out.
struct LineSteps {
    bool xMajor;
    int first, last, step;
};

// False for a line of no length.
bool StepsOf(const Vtx& a, const Vtx& b, LineSteps* s) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0.0f && dy == 0.0f) return false;
    s->xMajor = std::fabs(dx) >= std::fabs(dy);
    const float start = Clamp(s->xMajor ? a.x : a.y), end = Clamp(s->xMajor ? b.x : b.y);
    if (end > start) {
        s->first = static_cast<int>(std::ceil(start - 0.5f));
        s->last = static_cast<int>(std::ceil(end - 0.5f)) - 1;
        s->step = 1;
    } else {
        s->first = static_cast<int>(std::floor(start + 0.5f));
        s->last = static_cast<int>(std::floor(end + 0.5f)) + 1;
        s->step = -1;
    }
    return true;
}

// The pixels of a line: fn(x, y, t) for each in order, t its place from a (0) to b (1).
template <class Fn>
void WalkLine(const Vtx& a, const Vtx& b, Fn&& fn) {
    LineSteps s;
    if (!StepsOf(a, b, &s)) return;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float span = s.xMajor ? dx : dy;
    for (int c = s.first; s.step > 0 ? c <= s.last : c >= s.last; c += s.step) {
        const float t = (static_cast<float>(c) - (s.xMajor ? a.x : a.y)) / span;
        const float minor = s.xMajor ? a.y + t * dy : a.x + t * dx;
        const int m = static_cast<int>(std::floor(minor + 0.5f));
        if (s.xMajor) {
            fn(c, m, t);
        } else {
            fn(m, c, t);
        }
    }
}

// The texel rows and columns of a rectangle's pixels, found once for the whole rectangle.
struct RectRows {
    int x0, n;           // target columns x0 .. x0 + n - 1
    int y0, y1;          // target rows
    const int* cols;     // n texel columns
    int order;           // 1: cols[k] is cols[0] + k; -1: cols[0] - k; 0: neither
    const int* texRows;  // the texel row of each target row from y0
    uint32_t diffuse;
};

// One textured stage with point sampling: the arithmetic of Shade and BlendWrite with the
// choices made once per draw, the blend as a template argument, on colors packed as
// 0xAARRGGBB. A span whose v does not change along it (an upright sprite) reads one texel row;
// one whose diffuse does not change works its factors out once. Set up once per draw call.
template <int TexBytes, int TargetBytes, int Kind>
class FastSpanner {
public:
    static constexpr bool kRects = true;
    static constexpr bool kLines = false;

    explicit FastSpanner(const Pipe& p)
        : p_(p),
          st_(p.st[0]),
          texBits_(st_.tex->Bits()),
          texPitch_(st_.tex->Pitch()),
          tu_(kAttrTex + 2 * st_.set),
          w_(st_.tex->Width()),
          h_(st_.tex->Height()) {
        const bool modColor = st_.cop == D3DTOP_MODULATE;
        alphaFromDiffuse_ = st_.aop == D3DTOP_SELECTARG2;
        const bool modAlpha = st_.aop == D3DTOP_MODULATE;
        // A channel the diffuse does not modulate takes the factor 255: x 255 / 255 is x.
        factorMask_ = (modColor ? 0x00FFFFFFu : 0u) | (modAlpha ? 0xFF000000u : 0u);
        needDiffuse_ = factorMask_ != 0 || alphaFromDiffuse_;
        keep_ = p.target.hasAlpha ? 0xFFFFFFFFu : 0x00FFFFFFu;
        texOpaque_ = st_.codec.hasAlpha ? 0u : 0xFF000000u;
        targetOpaque_ = p.target.hasAlpha ? 0u : 0xFF000000u;
#if defined(__SSE2__)
        // The lanes find texels by 16-bit products (row x pitch, column x bytes).
        vector_ = texPitch_ < 32768 && w_ <= 32768 && h_ <= 32768 && pixels_.Set(p);
#endif
    }

    // Whether the pixels read the diffuse (modulation, or the alpha from it).
    bool ReadsDiffuse() const {
        return needDiffuse_;
    }
    int TexCoord() const {
        return tu_;
    }
    int TexWidth() const {
        return w_;
    }
    int TexHeight() const {
        return h_;
    }

    // A triangle's span: the attributes at x0 + i are base + grad x i.
    void operator()(int y, int x0, int n, const float* base, const float* grad) {
        // base + 0 x i is base: with no gradient the diffuse is the same for every pixel.
        if (needDiffuse_ && !p_.flat &&
            (grad[0] != 0.0f || grad[1] != 0.0f || grad[2] != 0.0f || grad[3] != 0.0f)) {
            Span<true>(y, x0, n, base, grad);
        } else {
            Span<false>(y, x0, n, base, grad);
        }
    }

    // The rows of a rectangle whose texel of each pixel is found already.
    void Rect(const RectRows& r) {
        SetDiffuse(r.diffuse);
#if defined(__SSE2__)
        if (vector_) return RectRowsLanes(r);
#endif
        for (int y = r.y0; y <= r.y1; ++y) {
            const uint8_t* row = texBits_ + r.texRows[y - r.y0] * texPitch_;
            uint8_t* d = PixelAt(p_, r.x0, y);
            for (int i = 0; i < r.n; ++i, d += TargetBytes) {
                Pixel(d, Load<TexBytes>(row + r.cols[i] * TexBytes));
            }
        }
    }

private:
    void SetDiffuse(uint32_t diffuse) {
        if (diffuseSet_ && diffuse == diffuse_) return;
        diffuseSet_ = true;
        diffuse_ = diffuse;
        factors_ = (diffuse & factorMask_) | ~factorMask_;
#if defined(__SSE2__)
        pixels_.SetDiffuse(diffuse_, factors_, alphaFromDiffuse_);
#endif
    }

    // One pixel from its texel's raw value.
    void Pixel(uint8_t* d, uint32_t raw) const {
        if (st_.keyed && raw >= st_.keyLow && raw <= st_.keyHigh) return;
        if (Kind == kFastCopy && p_.rawCopy) {  // widening then truncating gives the texel's bits
            Store<TargetBytes>(d, raw & p_.rawMask);
            return;
        }
        uint32_t c;
        if constexpr (TexBytes == 2) {
            c = st_.codec.wide[raw];
        } else {
            c = st_.codec.argb8 ? raw | texOpaque_ : st_.codec.Decode(raw);
        }
        if (factors_ != 0xFFFFFFFFu) c = MulChannels(c, factors_);
        if (alphaFromDiffuse_) c = (c & 0x00FFFFFFu) | (diffuse_ & 0xFF000000u);
        if (p_.alphaTest && !p_.alphaPass[c >> 24]) return;
        uint32_t out;
        if constexpr (Kind == kFastCopy) {
            out = c;
        } else {
            uint32_t dst;
            if constexpr (TargetBytes == 2) {
                dst = p_.target.wide[Load<2>(d)];
            } else {
                dst = p_.target.argb8 ? Load<4>(d) | targetOpaque_ : p_.target.Decode(Load<4>(d));
            }
            if constexpr (Kind == kFastAlpha) {
                const uint32_t a = c >> 24;
                if (a == 255) {
                    out = c;
                } else if (a == 0) {
                    out = dst;
                } else {
                    out = BlendChannels(c, dst, a);
                }
            } else if constexpr (Kind == kFastAdd) {
                out = AddChannels(c, dst);
            } else {  // kFastAlphaAdd
                out = AddChannels(MulChannels(c, Spread(c >> 24)), dst);
            }
        }
        if (TargetBytes == 4 && p_.target.argb8) {
            Store<TargetBytes>(d, out & keep_);
        } else {
            Store<TargetBytes>(
                d, p_.target.Encode(static_cast<int>((out >> 16) & 0xFF),
                                    static_cast<int>((out >> 8) & 0xFF),
                                    static_cast<int>(out & 0xFF), static_cast<int>(out >> 24)));
        }
    }

    template <bool Gouraud>
    void Span(int y, int x0, int n, const float* base, const float* grad) {
        const int tv = tu_ + 1;
        // The row is the same for every pixel too when v has no gradient.
        const bool oneRow = grad[tv] == 0.0f;
        const uint8_t* row = texBits_ + PointIndex(base[tv], h_) * texPitch_;
        // The diffuse only where it modulates or gives the alpha; otherwise the factors are 255.
        const float still[4] = {};
        if constexpr (!Gouraud) {
            SetDiffuse(needDiffuse_ ? PackDiffuse(base, still, 0.0f) : 0xFFFFFFFFu);
        }
        uint8_t* d = PixelAt(p_, x0, y);
#if defined(__SSE2__)
        if constexpr (!Gouraud) {
            if (vector_) return SpanLanes(d, n, base, grad, oneRow, row);
        }
#endif
        // Texel columns and rows of pixels chunkStart onwards, up to kIndexChunk of them.
        // PointIndices may fill up to a register's more.
        int cols[kIndexChunk + kMaxLanes], rows[kIndexChunk + kMaxLanes];
        int chunkStart = 0, chunkEnd = 0;
        auto indices = [&](int i) {
            chunkStart = i;
            chunkEnd = i + std::min(kIndexChunk, n - i);
            PointIndices(base[tu_], grad[tu_], w_, i, chunkEnd - i, cols);
            if (!oneRow) PointIndices(base[tv], grad[tv], h_, i, chunkEnd - i, rows);
        };
        for (int i = 0; i < n; ++i, d += TargetBytes) {
            if (i >= chunkEnd) indices(i);
            const int k = i - chunkStart;
            if (!oneRow) row = texBits_ + rows[k] * texPitch_;
            if constexpr (Gouraud) {
                diffuse_ = PackDiffuse(base, grad, static_cast<float>(i));
                factors_ = (diffuse_ & factorMask_) | ~factorMask_;
            }
            Pixel(d, Load<TexBytes>(row + cols[k] * TexBytes));
        }
        if constexpr (Gouraud) diffuseSet_ = false;  // the four-pixel path's factors are older
    }

#if defined(__SSE2__)
    // The span a register of pixels at a time, the texel indices of each worked out in the
    // lanes as PointIndices does it (the last register whole: the indices past the span are in
    // the texture, and only the span's pixels are read and written).
    void SpanLanes(uint8_t* d, int n, const float* base, const float* grad, bool oneRow,
                   const uint8_t* row) const {
        using namespace lanes;
        const LaneIndex u(base[tu_], grad[tu_], w_), v(base[tu_ + 1], grad[tu_ + 1], h_);
        // Row x pitch + column x bytes as two products of 16-bit lanes (the vector path takes
        // textures whose pitch and indices fit them).
        const Vi factors = Set1(static_cast<int>((texPitch_ << 16) | TexBytes));
        WithMode([&]<bool Keyed, bool RawCopy, int AlphaTest, bool Plain>() {
            const LaneFlags f = pixels_.Flags();
            Vf fi = Ascendingf();
            uint8_t* out = d;
            for (int i = 0; i < n; i += kLanes, out += kLanes * TargetBytes) {
                const int count = std::min(kLanes, n - i);
                const Vi cols = u.At(fi);
                Vi raw;
                if (oneRow) {
                    // An unscaled sprite reads neighbouring texels, a mirrored one the same
                    // backwards: one load instead of one a pixel.
                    const int c0 = First(cols);
                    const Vi c0s = Set1(c0);
                    if (count == kLanes && AllSet(CmpEq32(cols, Add32(c0s, Ascending())))) {
                        raw = LoadGroup<TexBytes>(row + c0 * TexBytes);
                    } else if (count == kLanes && AllSet(CmpEq32(cols, Sub32(c0s, Ascending())))) {
                        raw = Reverse(LoadGroup<TexBytes>(row + (c0 - kLanes + 1) * TexBytes));
                    } else {
                        raw = Gather<TexBytes>(row,
                                               TexBytes == 4 ? Slli32<2>(cols) : Slli32<1>(cols));
                    }
                } else {
                    raw =
                        Gather<TexBytes>(texBits_, Madd16(Or(Slli32<16>(v.At(fi)), cols), factors));
                }
                Group<Keyed, RawCopy, AlphaTest, Plain>(out, raw, count, f);
                fi = Addf(fi, Set1f(static_cast<float>(kLanes)));
            }
        });
    }

    // Runs body.template operator()<Keyed, RawCopy, AlphaTest, Plain>() with the pixels'
    // choices (a raw copy has no alpha test and reads no diffuse).
    template <class Body>
    void WithMode(Body&& body) const {
        const bool plain = !pixels_.modulate && !pixels_.alphaFromDiffuse;
        if (pixels_.rawCopy) {
            if (pixels_.keyed) return body.template operator()<true, true, kAlphaNone, true>();
            return body.template operator()<false, true, kAlphaNone, true>();
        }
        auto tested = [&]<bool Keyed, int AlphaTest>() {
            if (plain) return body.template operator()<Keyed, false, AlphaTest, true>();
            return body.template operator()<Keyed, false, AlphaTest, false>();
        };
        auto keyed = [&]<int AlphaTest>() {
            if (pixels_.keyed) return tested.template operator()<true, AlphaTest>();
            return tested.template operator()<false, AlphaTest>();
        };
        if (pixels_.alphaTest == kAlphaFrom) return keyed.template operator()<kAlphaFrom>();
        if (pixels_.alphaTest == kAlphaRun) return keyed.template operator()<kAlphaRun>();
        return keyed.template operator()<kAlphaNone>();
    }

    // A register of pixels at d (the first `count` of them) from their texels.
    template <bool Keyed, bool RawCopy, int AlphaTest, bool Plain>
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    inline void
    Group(uint8_t* d, Vi raw, int count, LaneFlags f) const {
        using namespace lanes;
        constexpr bool masked = Keyed || AlphaTest != kAlphaNone;
        if (count == kLanes) {
            // Keyed-out and failing pixels keep the target's value, written back with the
            // others in one store.
            Vi old = Zero();
            if (Kind != kFastCopy || masked) old = LoadGroup<TargetBytes>(d);
            Vi draw;
            Vi out = pixels_.template Pixels<Keyed, RawCopy, AlphaTest, Plain>(raw, old, &draw, f);
            if constexpr (masked) out = Or(And(draw, out), AndNot(draw, old));
            StoreGroup<TargetBytes>(d, out);
            return;
        }
        // The last pixels of a span: only they are read and written.
        Vi old = Zero();
        if constexpr (Kind != kFastCopy) old = LoadSome<TargetBytes>(d, count);
        Vi draw;
        const Vi out =
            pixels_.template Pixels<Keyed, RawCopy, AlphaTest, Plain>(raw, old, &draw, f);
        const int drawn = MoveMaskPs(draw);
        alignas(32) uint32_t values[kLanes];
        StoreU(values, out);
        for (int j = 0; j < count; ++j) {
            if ((drawn >> j) & 1) Store<TargetBytes>(d + j * TargetBytes, values[j]);
        }
    }

    void RectRowsLanes(const RectRows& r) const {
        using namespace lanes;
        WithMode([&]<bool Keyed, bool RawCopy, int AlphaTest, bool Plain>() {
            const LaneFlags f = pixels_.Flags();
            const int n = r.n, whole = n - n % kLanes;
            for (int y = r.y0; y <= r.y1; ++y) {
                const uint8_t* row = texBits_ + r.texRows[y - r.y0] * texPitch_;
                uint8_t* d = PixelAt(p_, r.x0, y);
                int i = 0;
                if (r.order > 0) {
                    const uint8_t* t = row + r.cols[0] * TexBytes;
                    for (; i < whole; i += kLanes) {
                        Group<Keyed, RawCopy, AlphaTest, Plain>(
                            d + i * TargetBytes, LoadGroup<TexBytes>(t + i * TexBytes), kLanes, f);
                    }
                    if (i < n) {
                        Group<Keyed, RawCopy, AlphaTest, Plain>(
                            d + i * TargetBytes, LoadSome<TexBytes>(t + i * TexBytes, n - i), n - i,
                            f);
                    }
                    continue;
                }
                if (r.order < 0) {
                    // Pixels i.. read texels cols[0] - i backwards.
                    const uint8_t* t = row + (r.cols[0] - kLanes + 1) * TexBytes;
                    for (; i < whole; i += kLanes) {
                        Group<Keyed, RawCopy, AlphaTest, Plain>(
                            d + i * TargetBytes, Reverse(LoadGroup<TexBytes>(t - i * TexBytes)),
                            kLanes, f);
                    }
                }
                for (; i < n; i += kLanes) {
                    const int count = std::min(kLanes, n - i);
                    alignas(32) uint32_t t[kLanes] = {};
                    for (int j = 0; j < count; ++j) {
                        t[j] = Load<TexBytes>(row + r.cols[i + j] * TexBytes);
                    }
                    Group<Keyed, RawCopy, AlphaTest, Plain>(d + i * TargetBytes, LoadU(t), count,
                                                            f);
                }
            }
        });
    }

    LanePixels<TexBytes, TargetBytes, Kind> pixels_;
    bool vector_ = false;
#endif

    const Pipe& p_;
    const Stage& st_;
    const uint8_t* texBits_;
    int64_t texPitch_;
    int tu_, w_, h_;
    bool alphaFromDiffuse_ = false, needDiffuse_ = false;
    uint32_t factorMask_ = 0, keep_ = 0, texOpaque_ = 0, targetOpaque_ = 0;
    // The diffuse of the pixels being drawn and the factors it gives; set before any pixel.
    uint32_t diffuse_ = 0, factors_ = 0xFFFFFFFFu;
    bool diffuseSet_ = false;
};

// Untextured flat shading: the vertex color is the pixel color, so it is worked out once a
// span, line or point.
template <int TargetBytes>
class FlatSpanner {
public:
    static constexpr bool kRects = false;
    static constexpr bool kLines = true;
    explicit FlatSpanner(const Pipe& p) : p_(p) {}

    void operator()(int y, int x0, int n, const float* base, const float*) {
        const Color c(p_, base);
        uint8_t* d = PixelAt(p_, x0, y);
        if (!p_.blend) {
            int i = 0;
#if defined(__SSE2__)
            const Vi v = TargetBytes == 4 ? lanes::Set1(static_cast<int>(c.value))
                                          : lanes::Set1x16(static_cast<int16_t>(c.value));
            constexpr int step = 4 * kLanes / TargetBytes;  // pixels a store
            for (; i + step <= n; i += step) lanes::StoreU(d + i * TargetBytes, v);
#endif
            for (; i < n; ++i) Store<TargetBytes>(d + i * TargetBytes, c.value);
            return;
        }
        for (int i = 0; i < n; ++i, d += TargetBytes) BlendWrite(p_, d, c.c);
    }

    // The flat color is the first vertex's. A horizontal line is a span, a vertical one a
    // column: every pixel's minor coordinate is the start's plus t x 0.
    void Line(const Vtx& a, const Vtx& b) {
        const bool inRange = std::fabs(a.x) <= 65536.0f && std::fabs(a.y) <= 65536.0f &&
                             std::fabs(b.x) <= 65536.0f && std::fabs(b.y) <= 65536.0f;
        const Color c(p_, a.a + kAttrDiffuse);
        LineSteps s;
        if (!inRange || (a.x != b.x && a.y != b.y) || !StepsOf(a, b, &s)) {
            WalkLine(a, b, [&](int x, int y, float) { Put(x, y, c); });
            return;
        }
        if (s.step > 0 ? s.first > s.last : s.first < s.last) return;
        const int m = static_cast<int>(std::floor((s.xMajor ? a.y : a.x) + 0.5f));
        const int lo = std::min(s.first, s.last), hi = std::max(s.first, s.last);
        if (s.xMajor) {
            if (m < p_.clipY0 || m >= p_.clipY1) return;
            const int x0 = std::max(lo, p_.clipX0), x1 = std::min(hi, p_.clipX1 - 1);
            if (x0 <= x1) (*this)(m, x0, x1 - x0 + 1, a.a + kAttrDiffuse, nullptr);
            return;
        }
        if (m < p_.clipX0 || m >= p_.clipX1) return;
        const int y0 = std::max(lo, p_.clipY0), y1 = std::min(hi, p_.clipY1 - 1);
        for (int y = y0; y <= y1; ++y) Put(m, y, c);
    }

    void Point(const Vtx& a) {
        Put(static_cast<int>(std::floor(Clamp(a.x) + 0.5f)),
            static_cast<int>(std::floor(Clamp(a.y) + 0.5f)), Color(p_, a.a + kAttrDiffuse));
    }

private:
    struct Color {
        Color(const Pipe& p, const float* diffuse)
            : c{ToByte(diffuse[0]), ToByte(diffuse[1]), ToByte(diffuse[2]), ToByte(diffuse[3])},
              value(p.target.Encode(c[0], c[1], c[2], c[3])) {}
        int c[4];
        uint32_t value;
    };

    void Put(int x, int y, const Color& c) {
        if (x < p_.clipX0 || x >= p_.clipX1 || y < p_.clipY0 || y >= p_.clipY1) return;
        uint8_t* d = PixelAt(p_, x, y);
        if (p_.blend) {
            BlendWrite(p_, d, c.c);
        } else {
            Store<TargetBytes>(d, c.value);
        }
    }

    const Pipe& p_;
};

class GeneralSpanner {
public:
    static constexpr bool kRects = false;
    static constexpr bool kLines = false;
    explicit GeneralSpanner(const Pipe& p) : p_(p) {}
    void operator()(int y, int x0, int n, const float* base, const float* grad) {
        GeneralSpan(p_, y, x0, n, base, grad);
    }

private:
    const Pipe& p_;
};

// --- Primitives --------------------------------------------------------------------------------

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t CeilDiv(int64_t a, int64_t b) {  // b > 0
    return -FloorDiv(-a, b);
}

constexpr int64_t kSub = 256;  // sub-pixel steps

// A triangle on the sub-pixel grid, turned to a positive area, and the frame its attribute
// planes are set up in (its first vertex and two edges).
struct TriangleSetup {
    const Vtx* v[3];
    int64_t X[3], Y[3];
    float ax, ay, e1x, e1y, e2x, e2y, det;
};

// llround(v x kSub) for |v| <= 65536: v x 256 is exact in a double and so is the sum with a
// half (24 bits of it, or it rounds to the same integer), then truncation.
inline int64_t Snap(float v) {
    const double d = static_cast<double>(v) * kSub;
    return static_cast<int64_t>(d + (d < 0.0 ? -0.5 : 0.5));
}

// False when the triangle covers nothing.
bool SetUpTriangle(const Vtx* v0, const Vtx* v1, const Vtx* v2, TriangleSetup& t) {
    t.v[0] = v0, t.v[1] = v1, t.v[2] = v2;
    for (int i = 0; i < 3; ++i) {
        t.X[i] = Snap(Clamp(t.v[i]->x));
        t.Y[i] = Snap(Clamp(t.v[i]->y));
    }
    const int64_t area =
        (t.X[1] - t.X[0]) * (t.Y[2] - t.Y[0]) - (t.Y[1] - t.Y[0]) * (t.X[2] - t.X[0]);
    if (area == 0) return false;
    if (area < 0) {
        std::swap(t.X[1], t.X[2]);
        std::swap(t.Y[1], t.Y[2]);
        std::swap(t.v[1], t.v[2]);
    }
    // Attribute planes over the vertices' own positions.
    t.ax = t.v[0]->x, t.ay = t.v[0]->y;
    t.e1x = t.v[1]->x - t.ax, t.e1y = t.v[1]->y - t.ay;
    t.e2x = t.v[2]->x - t.ax, t.e2y = t.v[2]->y - t.ay;
    t.det = t.e1x * t.e2y - t.e2x * t.e1y;
    return t.det != 0.0f && std::isfinite(t.det);
}

// An attribute over a triangle: its value at the first vertex and its gradients.
struct Plane {
    float a0, dx, dy;
};

inline Plane PlaneOf(const TriangleSetup& t, int k) {
    const float d1 = t.v[1]->a[k] - t.v[0]->a[k];
    const float d2 = t.v[2]->a[k] - t.v[0]->a[k];
    return Plane{t.v[0]->a[k], (d1 * t.e2y - d2 * t.e1y) / t.det,
                 (d2 * t.e1x - d1 * t.e2x) / t.det};
}

// The plane's value at the start of a span at (x, y), as the spans' base.
inline float PlaneAt(const Plane& pl, const TriangleSetup& t, int x, int y) {
    const float fx = static_cast<float>(x) - t.ax;
    const float fy = static_cast<float>(y) - t.ay;
    return pl.a0 + pl.dx * fx + pl.dy * fy;
}

// PointIndex(PlaneAt(pl, t, x, y0 + j), n) for j < count, a register of lanes at a time where
// there are lanes (out has room for count rounded up to kMaxLanes), the same operations a lane
// as PointIndices.
void PlaneIndices(const Plane& pl, const TriangleSetup& t, int x, int y0, int count, int n,
                  int* out) {
    int j = 0;
#if defined(__SSE2__)
    const float fx = static_cast<float>(x) - t.ax;
    // (a0 + dx x fx) + dy x fy with fy = y - ay: a lane index of that base and gradient at fy.
    const LaneIndex index(pl.a0 + pl.dx * fx, pl.dy, n);
    const Vf ay = lanes::Set1f(t.ay);
    for (; j < count; j += kLanes) {
        const Vi y = lanes::Add32(lanes::Set1(y0 + j), lanes::Ascending());
        lanes::StoreU(out + j, index.At(lanes::Subf(lanes::Cvt(y), ay)));
    }
#endif
    for (; j < count; ++j) out[j] = PointIndex(PlaneAt(pl, t, x, y0 + j), n);
}

template <class Spanner>
void Triangle(const Pipe& p, const TriangleSetup& t, const Vtx& flatV, Spanner& span) {
    const int64_t* X = t.X;
    const int64_t* Y = t.Y;
    // A specialised span reads fewer attributes than the general one; the others are not set up.
    const int* attrs = p.fast != kFastNone ? p.spanAttrs : p.attrs;
    const int attrCount = p.fast != kFastNone ? p.spanAttrCount : p.attrCount;
    float a0[kAttrCount] = {}, dadx[kAttrCount] = {}, dady[kAttrCount] = {};
    for (int j = 0; j < attrCount; ++j) {
        const int k = attrs[j];
        if (p.flat && k < kAttrTex) {
            a0[k] = flatV.a[k];
            continue;
        }
        const Plane pl = PlaneOf(t, k);
        a0[k] = pl.a0;
        dadx[k] = pl.dx;
        dady[k] = pl.dy;
    }
    const int64_t minY = std::min({Y[0], Y[1], Y[2]});
    const int64_t maxY = std::max({Y[0], Y[1], Y[2]});
    const int yStart = static_cast<int>(std::max<int64_t>(p.clipY0, CeilDiv(minY, kSub)));
    const int yEnd = static_cast<int>(std::min<int64_t>(p.clipY1 - 1, FloorDiv(maxY, kSub)));
    struct Edge {
        int64_t A, dx, dy, ax, ay, t;
    } edges[3];
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        Edge& e = edges[i];
        e.dx = X[j] - X[i];
        e.dy = Y[j] - Y[i];
        e.ax = X[i];
        e.ay = Y[i];
        e.A = -e.dy * kSub;
        const bool topLeft = (e.dy == 0 && e.dx > 0) || e.dy < 0;
        e.t = topLeft ? 0 : 1;
    }
    // E(x) = A x + B must reach t. A vertical edge's B is the same on every row, so its bound
    // is worked out once; the others' each row.
    auto bound = [](const Edge& e, int64_t py, int64_t& lo, int64_t& hi) {
        const int64_t B = e.dx * (py - e.ay) + e.dy * e.ax;
        if (e.A > 0) {
            lo = std::max(lo, CeilDiv(e.t - B, e.A));
        } else if (e.A < 0) {
            hi = std::min(hi, FloorDiv(B - e.t, -e.A));
        } else if (B < e.t) {
            lo = hi + 1;
        }
    };
    int64_t rowLo = p.clipX0, rowHi = p.clipX1 - 1;
    const Edge* sloped[3];
    int slopedCount = 0;
    // A sloped edge's bound is FloorDiv(M, |A|) with M = B - t (the lower bound its negation);
    // M grows by dx x kSub a row, so the quotient and remainder are stepped instead of divided
    // a row. The general path keeps the division, which the step must match.
    struct Walk {
        int64_t q, r, d, qs, rs;
        bool lower;
    } walks[3];
    int walkCount = 0;
    for (const Edge& e : edges) {
        if (e.dx == 0 && e.dy != 0) {
            bound(e, 0, rowLo, rowHi);
        } else if (p.fast != kFastNone && e.A != 0 && yStart <= yEnd) {
            Walk& w = walks[walkCount++];
            w.d = e.A > 0 ? e.A : -e.A;
            w.lower = e.A > 0;
            const int64_t m =
                e.dx * (static_cast<int64_t>(yStart) * kSub - e.ay) + e.dy * e.ax - e.t;
            w.q = FloorDiv(m, w.d);
            w.r = m - w.q * w.d;
            w.qs = FloorDiv(e.dx * kSub, w.d);
            w.rs = e.dx * kSub - w.qs * w.d;
        } else {
            sloped[slopedCount++] = &e;
        }
    }
    float base[kAttrCount] = {};
    for (int y = yStart; y <= yEnd && rowLo <= rowHi; ++y) {
        const int64_t py = static_cast<int64_t>(y) * kSub;
        int64_t lo = rowLo, hi = rowHi;
        for (int i = 0; i < slopedCount; ++i) bound(*sloped[i], py, lo, hi);
        for (int i = 0; i < walkCount; ++i) {
            Walk& w = walks[i];
            if (w.lower) {
                lo = std::max(lo, -w.q);
            } else {
                hi = std::min(hi, w.q);
            }
            w.q += w.qs;
            w.r += w.rs;
            if (w.r >= w.d) {
                w.r -= w.d;
                ++w.q;
            }
        }
        if (lo > hi) continue;
        const float fx = static_cast<float>(lo) - t.ax;
        const float fy = static_cast<float>(y) - t.ay;
        for (int j = 0; j < attrCount; ++j) {
            const int k = attrs[j];
            base[k] = a0[k] + dadx[k] * fx + dady[k] * fy;
        }
        span(y, static_cast<int>(lo), static_cast<int>(hi - lo + 1), base, dadx);
    }
}

// --- Rectangles ----------------------------------------------------------------------------------

constexpr int kNoBits = 1 << 20;

// The exponent of the lowest set bit of a finite f (f = odd x 2^result); kNoBits for 0.
int LowBit(float f) {
    const uint32_t b = std::bit_cast<uint32_t>(f) & 0x7FFFFFFFu;
    if (b == 0) return kNoBits;
    const int e = static_cast<int>(b >> 23);
    const uint32_t m = b & 0x7FFFFFu;
    if (e == 0) return -149 + std::countr_zero(m);  // subnormal: m x 2^-149
    return e - 150 + std::countr_zero(m | 0x800000u);
}

// 2^k as a double, for k from -1022 to 1023.
inline double Pow2(int k) {
    return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

// Whether the spans' sums for the plane, (a0 + dx x fx + dy x fy + dx x i) x n with
// fx = lo - ax and fy = y - ay, for lo and lo + i in [x0, x1] and y in [y0, y1], round nowhere.
// Then every value is a multiple of one power of two small enough for a float's 24 bits, and
// each pixel gets the plane's exact value at its centre, whichever triangle's plane of the same
// values and whichever span start it is worked out from.
bool PlaneExact(const Plane& pl, float ax, float ay, int x0, int x1, int y0, int y1, int n) {
    if (!std::isfinite(pl.a0) || !std::isfinite(pl.dx) || !std::isfinite(pl.dy) ||
        !std::isfinite(ax) || !std::isfinite(ay)) {
        return false;
    }
    // lo - ax and y - ay: multiples of 2^qx and 2^qy.
    const int qx = std::min(0, LowBit(ax)), qy = std::min(0, LowBit(ay));
    const double fxMost =
        std::max(std::fabs(x0 - static_cast<double>(ax)), std::fabs(x1 - static_cast<double>(ax)));
    const double fyMost =
        std::max(std::fabs(y0 - static_cast<double>(ay)), std::fabs(y1 - static_cast<double>(ay)));
    if (fxMost >= Pow2(qx + 24) || fyMost >= Pow2(qy + 24)) return false;
    int q = LowBit(pl.a0);
    const int gx = LowBit(pl.dx), gy = LowBit(pl.dy);
    if (gx != kNoBits) q = std::min({q, gx + qx, gx});
    if (gy != kNoBits) q = std::min(q, gy + qy);
    if (q == kNoBits) return true;  // 0 everywhere
    // Every partial sum is at most this (with a margin for its own rounding); times n it is
    // exact for a power of two and must fit the same bits otherwise.
    double most = std::fabs(static_cast<double>(pl.a0)) +
                  std::fabs(static_cast<double>(pl.dx)) * (fxMost + (x1 - x0)) +
                  std::fabs(static_cast<double>(pl.dy)) * fyMost;
    if ((n & (n - 1)) != 0) most *= n;
    return q + 24 > -1022 && most * (1.0 + 1e-9) < Pow2(q + 24);
}

// 1 when cols[k] is cols[0] + k for every k < n, -1 when it is cols[0] - k, else 0.
int Order(const int* cols, int n) {
    if (n == 1) return 1;
    const int step = cols[1] - cols[0];
    if (step != 1 && step != -1) return 0;
    int k = 2;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(4 * step);
    __m128i expect =
        _mm_add_epi32(_mm_set1_epi32(cols[0]), _mm_setr_epi32(0, step, 2 * step, 3 * step));
    for (k = 0; k + 4 <= n; k += 4) {
        const __m128i got = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cols + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(got, expect)) != 0xFFFF) return 0;
        expect = _mm_add_epi32(expect, four);
    }
#endif
    for (; k < n; ++k) {
        if (cols[k] != cols[0] + step * k) return 0;
    }
    return step;
}

// Scratch of the rectangle walk: texel columns and rows (with room for the extra lanes that
// PointIndices and PlaneIndices fill).
struct RectScratch {
    std::vector<int> cols, rows;
};

RectScratch& Scratch() {
    thread_local RectScratch s;
    return s;
}

// Two triangles that are the halves of one axis-aligned rectangle (cut along one diagonal),
// drawn as the rectangle's rows with each texel column and row found once, where that gives
// every pixel the texel the triangles give it: the color the same all over and the texture
// coordinates' planes of both triangles the same, u along x only, v along y only, and the
// spans' sums for them exact (PlaneExact). False, having drawn nothing, otherwise.
template <class Spanner>
bool Rectangle(const Pipe& p, const TriangleSetup& a, const Vtx& flatA, const TriangleSetup& b,
               const Vtx& flatB, Spanner& span) {
    // The six corners are the four of a rectangle, each triangle missing the one opposite the
    // other's missing corner.
    const int64_t minX = std::min({a.X[0], a.X[1], a.X[2], b.X[0], b.X[1], b.X[2]});
    const int64_t maxX = std::max({a.X[0], a.X[1], a.X[2], b.X[0], b.X[1], b.X[2]});
    const int64_t minY = std::min({a.Y[0], a.Y[1], a.Y[2], b.Y[0], b.Y[1], b.Y[2]});
    const int64_t maxY = std::max({a.Y[0], a.Y[1], a.Y[2], b.Y[0], b.Y[1], b.Y[2]});
    int missing[2];
    const TriangleSetup* halves[2] = {&a, &b};
    for (int h = 0; h < 2; ++h) {
        int corners = 0;
        for (int i = 0; i < 3; ++i) {
            const int64_t x = halves[h]->X[i], y = halves[h]->Y[i];
            if ((x != minX && x != maxX) || (y != minY && y != maxY)) return false;
            corners |= 1 << ((x == maxX ? 1 : 0) | (y == maxY ? 2 : 0));
        }
        missing[h] = 15 & ~corners;
    }
    // Each misses one corner (three distinct ones), the two opposite.
    const int opposite[16] = {0, 8, 4, 0, 2, 0, 0, 0, 1};
    if (missing[0] > 8 || opposite[missing[0]] == 0 || opposite[missing[0]] != missing[1]) {
        return false;
    }
    // Pixel centres from the left and top edges up to the right and bottom ones (the top-left
    // rule), inside the viewport.
    const int x0 = static_cast<int>(std::max<int64_t>(p.clipX0, CeilDiv(minX, kSub)));
    const int x1 = static_cast<int>(std::min<int64_t>(p.clipX1 - 1, CeilDiv(maxX, kSub) - 1));
    const int y0 = static_cast<int>(std::max<int64_t>(p.clipY0, CeilDiv(minY, kSub)));
    const int y1 = static_cast<int>(std::min<int64_t>(p.clipY1 - 1, CeilDiv(maxY, kSub) - 1));
    if (x0 > x1 || y0 > y1) {
        CountRectangle();
        return true;
    }
    // The color: under flat shading each half's first vertex, else every vertex.
    uint32_t diffuse = 0xFFFFFFFFu;
    if (span.ReadsDiffuse()) {
        const Vtx* colors[6] = {&flatA, &flatB};
        int count = 2;
        if (!p.flat) {
            for (int i = 0; i < 3; ++i) colors[i] = a.v[i], colors[3 + i] = b.v[i];
            count = 6;
        }
        for (int i = 1; i < count; ++i) {
            for (int k = kAttrDiffuse; k < kAttrDiffuse + 4; ++k) {
                if (colors[i]->a[k] != colors[0]->a[k]) return false;
            }
        }
        const float still[4] = {};
        diffuse = PackDiffuse(colors[0]->a + kAttrDiffuse, still, 0.0f);
    }
    const int tu = span.TexCoord(), w = span.TexWidth(), h = span.TexHeight();
    const Plane ua = PlaneOf(a, tu), ub = PlaneOf(b, tu);
    const Plane va = PlaneOf(a, tu + 1), vb = PlaneOf(b, tu + 1);
    if (ua.dy != 0.0f || ub.dy != 0.0f || va.dx != 0.0f || vb.dx != 0.0f) return false;
    if (ua.dx != ub.dx || va.dy != vb.dy) return false;
    if (!PlaneExact(ua, a.ax, a.ay, x0, x1, y0, y1, w) ||
        !PlaneExact(ub, b.ax, b.ay, x0, x1, y0, y1, w) ||
        !PlaneExact(va, a.ax, a.ay, x0, x1, y0, y1, h) ||
        !PlaneExact(vb, b.ax, b.ay, x0, x1, y0, y1, h)) {
        return false;
    }
    // Exact sums: planes with the same gradients and the same value at one pixel are the same.
    const float u0 = PlaneAt(ua, a, x0, y0);
    if (u0 != PlaneAt(ub, b, x0, y0) || PlaneAt(va, a, x0, y0) != PlaneAt(vb, b, x0, y0)) {
        return false;
    }
    RectScratch& s = Scratch();
    const int n = x1 - x0 + 1;
    if (s.cols.size() < static_cast<size_t>(n + kMaxLanes)) {
        s.cols.resize(static_cast<size_t>(n + kMaxLanes));
    }
    if (s.rows.size() < static_cast<size_t>(y1 - y0 + kMaxLanes)) {
        s.rows.resize(static_cast<size_t>(y1 - y0 + kMaxLanes));
    }
    PointIndices(u0, ua.dx, w, 0, n, s.cols.data());
    PlaneIndices(va, a, x0, y0, y1 - y0 + 1, h, s.rows.data());
    RectRows r{x0, n, y0, y1, s.cols.data(), Order(s.cols.data(), n), s.rows.data(), diffuse};
    span.Rect(r);
    CountRectangle();
    return true;
}

void Line(const Pipe& p, const Vtx& a, const Vtx& b) {
    float attr[kAttrCount] = {};
    WalkLine(a, b, [&](int x, int y, float t) {
        for (int j = 0; j < p.attrCount; ++j) {
            const int k = p.attrs[j];
            attr[k] = (p.flat && k < kAttrTex) ? a.a[k] : a.a[k] + (b.a[k] - a.a[k]) * t;
        }
        Plot(p, x, y, attr);
    });
}

void Point(const Pipe& p, const Vtx& a) {
    Plot(p, static_cast<int>(std::floor(Clamp(a.x) + 0.5f)),
         static_cast<int>(std::floor(Clamp(a.y) + 0.5f)), a.a);
}
// --- Set-up ------------------------------------------------------------------------------------

struct Layout {
    DWORD size = 0;
    bool diffuse = false;
    bool specular = false;
    int sets = 0;
};

Layout LayoutOf(DWORD fvf) {
    Layout l;
    const DWORD known = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | 0xF00u;
    if ((fvf & 0xE) != D3DFVF_XYZRHW || (fvf & ~known) != 0) return l;
    l.sets = static_cast<int>((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF);
    if (l.sets > kMaxSets) return l;
    l.diffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    l.specular = (fvf & D3DFVF_SPECULAR) != 0;
    l.size = 16 + (l.diffuse ? 4 : 0) + (l.specular ? 4 : 0) + 8 * static_cast<DWORD>(l.sets);
    return l;
}

// The texture coordinate sets up to `sets` are filled in (those the stages read); the
// vertex's own sets, 0 beyond them.
void Decode(const Layout& l, int sets, const uint8_t* src, Vtx* out) {
    float xyz[2];
    std::memcpy(xyz, src, sizeof xyz);
    out->x = xyz[0];
    out->y = xyz[1];
    size_t at = 16;
    uint32_t diffuse = 0xFFFFFFFFu, specular = 0;
    if (l.diffuse) {
        std::memcpy(&diffuse, src + at, 4);
        at += 4;
    }
    if (l.specular) {
        std::memcpy(&specular, src + at, 4);
        at += 4;
    }
    const uint32_t colors[2] = {diffuse, specular};
    for (int c = 0; c < 2; ++c) {
        float* a = out->a + 4 * c;
        a[0] = static_cast<float>((colors[c] >> 16) & 0xFF);
        a[1] = static_cast<float>((colors[c] >> 8) & 0xFF);
        a[2] = static_cast<float>(colors[c] & 0xFF);
        a[3] = static_cast<float>(colors[c] >> 24);
    }
    for (int s = 0; s < sets; ++s) {
        float uv[2] = {0.0f, 0.0f};
        if (s < l.sets) std::memcpy(uv, src + at + 8 * s, sizeof uv);
        out->a[kAttrTex + 2 * s] = uv[0];
        out->a[kAttrTex + 2 * s + 1] = uv[1];
    }
}

void BuildPipe(const Direct3DDeviceState& s, Pipe& p) {
    const DWORD* rs = s.renderStates;
    DirectDrawSurface* target = s.target;
    p.target = MakeCodec(target->Format());
    p.bits = target->Bits();
    p.pitch = target->Pitch();
    const int64_t vx = s.viewport.dwX, vy = s.viewport.dwY;
    p.clipX0 = static_cast<int>(std::min<int64_t>(vx, target->Width()));
    p.clipY0 = static_cast<int>(std::min<int64_t>(vy, target->Height()));
    p.clipX1 = static_cast<int>(std::min<int64_t>(vx + s.viewport.dwWidth, target->Width()));
    p.clipY1 = static_cast<int>(std::min<int64_t>(vy + s.viewport.dwHeight, target->Height()));
    p.flat = rs[D3DRENDERSTATE_SHADEMODE] == D3DSHADE_FLAT;
    p.alphaTest = rs[D3DRENDERSTATE_ALPHATESTENABLE] != 0;
    p.alphaFunc = rs[D3DRENDERSTATE_ALPHAFUNC];
    p.alphaRef = static_cast<int>(rs[D3DRENDERSTATE_ALPHAREF] & 0xFF);
    if (p.alphaTest) {
        for (int a = 0; a < 256; ++a) p.alphaPass[a] = AlphaPasses(p.alphaFunc, a, p.alphaRef);
        for (const bool outside : {false, true}) {
            int lo = 256, hi = -1;
            for (int a = 0; a < 256; ++a) {
                if (p.alphaPass[a] != outside) lo = std::min(lo, a), hi = std::max(hi, a);
            }
            bool run = true;
            for (int a = 0; a < 256; ++a) {
                run = run && (p.alphaPass[a] != outside) == (a >= lo && a <= hi);
            }
            if (run && !p.alphaRun) {
                p.alphaRun = true;
                p.alphaRunOutside = outside;
                p.alphaRunLo = lo;
                p.alphaRunHi = hi;
            }
        }
    }
    p.blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] != 0;
    // 0 is no blend factor: the source takes ONE and the destination ZERO, the defaults.
    p.srcBlend = rs[D3DRENDERSTATE_SRCBLEND] == 0 ? D3DBLEND_ONE : rs[D3DRENDERSTATE_SRCBLEND];
    p.destBlend = rs[D3DRENDERSTATE_DESTBLEND] == 0 ? D3DBLEND_ZERO : rs[D3DRENDERSTATE_DESTBLEND];
    Unpack(rs[D3DRENDERSTATE_TEXTUREFACTOR], p.tfactor);
    const bool colorKey = rs[D3DRENDERSTATE_COLORKEYENABLE] != 0;

    bool used[kAttrCount] = {};
    for (int i = 0; i < 8; ++i) used[i] = true;
    p.stages = 0;
    for (DWORD i = 0; i < kStageCount; ++i) {
        const DWORD* ss = s.stageStates[i];
        if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE || ss[D3DTSS_COLOROP] > D3DTOP_SUBTRACT ||
            ss[D3DTSS_COLOROP] == 0) {
            break;
        }
        Stage& st = p.st[p.stages++];
        st.cop = ss[D3DTSS_COLOROP];
        st.ca1 = ss[D3DTSS_COLORARG1];
        st.ca2 = ss[D3DTSS_COLORARG2];
        st.aop = ss[D3DTSS_ALPHAOP] > D3DTOP_SUBTRACT ? D3DTOP_DISABLE : ss[D3DTSS_ALPHAOP];
        st.aa1 = ss[D3DTSS_ALPHAARG1];
        st.aa2 = ss[D3DTSS_ALPHAARG2];
        st.tex = s.textures[i];
        st.set = static_cast<int>(ss[D3DTSS_TEXCOORDINDEX] & 7);
        st.linear = ss[D3DTSS_MAGFILTER] == D3DTFG_LINEAR || ss[D3DTSS_MINFILTER] == D3DTFN_LINEAR;
        st.keyed = false;
        if (st.tex != nullptr) {
            st.codec = MakeCodec(st.tex->Format());
            st.keyed = colorKey && st.tex->HasSourceKey();
            st.keyLow = st.tex->SourceKey().dwColorSpaceLowValue;
            st.keyHigh = st.tex->SourceKey().dwColorSpaceHighValue;
            used[kAttrTex + 2 * st.set] = used[kAttrTex + 2 * st.set + 1] = true;
            p.sets = std::max(p.sets, st.set + 1);
        }
    }
    p.attrCount = 0;
    for (int k = 0; k < kAttrCount; ++k) {
        if (used[k]) p.attrs[p.attrCount++] = k;
    }

    p.fast = kFastNone;
    if (!FastSpansOn() || p.stages != 1) return;
    const Stage& st = p.st[0];
    // The diffuse, where the span reads it (untextured, modulating or giving the alpha), and
    // the stage's coordinates.
    p.spanAttrCount = 0;
    if (st.tex == nullptr || st.cop == D3DTOP_MODULATE || st.aop == D3DTOP_SELECTARG2 ||
        st.aop == D3DTOP_MODULATE) {
        for (int k = kAttrDiffuse; k < kAttrDiffuse + 4; ++k) p.spanAttrs[p.spanAttrCount++] = k;
    }
    p.spanAttrs[p.spanAttrCount++] = kAttrTex + 2 * st.set;
    p.spanAttrs[p.spanAttrCount++] = kAttrTex + 2 * st.set + 1;
    // The diffuse as it is, through either argument (or, for the alpha, a disabled operation).
    const auto diffuse = [](DWORD op, DWORD arg1, DWORD arg2) {
        return (op == D3DTOP_SELECTARG1 && arg1 == D3DTA_DIFFUSE) ||
               (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_DIFFUSE);
    };
    if (st.tex == nullptr && p.flat && !p.alphaTest && diffuse(st.cop, st.ca1, st.ca2) &&
        (diffuse(st.aop, st.aa1, st.aa2) || st.aop == D3DTOP_DISABLE) &&
        (p.target.bytes == 2 || p.target.bytes == 4)) {
        p.fast = kFastFlat;
        return;
    }
    if (st.tex == nullptr || st.linear) return;
    if ((st.codec.bytes != 2 && st.codec.bytes != 4) ||
        (p.target.bytes != 2 && p.target.bytes != 4)) {
        return;
    }
    const bool colorOk =
        (st.cop == D3DTOP_SELECTARG1 && st.ca1 == D3DTA_TEXTURE) ||
        (st.cop == D3DTOP_MODULATE && st.ca1 == D3DTA_TEXTURE && st.ca2 == D3DTA_DIFFUSE);
    const bool alphaOk =
        (st.aop == D3DTOP_SELECTARG1 && st.aa1 == D3DTA_TEXTURE) ||
        (st.aop == D3DTOP_SELECTARG2 && st.aa2 == D3DTA_DIFFUSE) ||
        (st.aop == D3DTOP_MODULATE && st.aa1 == D3DTA_TEXTURE && st.aa2 == D3DTA_DIFFUSE);
    if (!colorOk || !alphaOk) return;
    if (!p.blend || (p.srcBlend == D3DBLEND_ONE && p.destBlend == D3DBLEND_ZERO)) {
        p.fast = kFastCopy;
        const DDPixelFormat& tf = st.tex->Format();
        p.rawCopy = st.cop == D3DTOP_SELECTARG1 && !p.alphaTest &&
                    SamePixelFormat(tf, s.target->Format()) && p.target.narrow &&
                    (st.aop == D3DTOP_SELECTARG1 || !p.target.hasAlpha);
        p.rawMask =
            tf.redMask | tf.greenMask | tf.blueMask | (p.target.hasAlpha ? tf.alphaMask : 0);
    } else if (p.srcBlend == D3DBLEND_SRCALPHA && p.destBlend == D3DBLEND_INVSRCALPHA) {
        p.fast = kFastAlpha;
    } else if (p.srcBlend == D3DBLEND_ONE && p.destBlend == D3DBLEND_ONE) {
        p.fast = kFastAdd;
    } else if (p.srcBlend == D3DBLEND_SRCALPHA && p.destBlend == D3DBLEND_ONE) {
        p.fast = kFastAlphaAdd;
    }
}

template <class Spanner>
void DrawPrimitives(const Pipe& p, Spanner& span, D3DPRIMITIVETYPE type, const Vtx* v, DWORD n,
                    const WORD* indices) {
    auto at = [&](DWORD i) -> const Vtx& { return v[indices != nullptr ? indices[i] : i]; };
    auto triangle = [&](const Vtx& v0, const Vtx& v1, const Vtx& v2, const Vtx& flatV) {
        TriangleSetup t;
        if (SetUpTriangle(&v0, &v1, &v2, t)) Triangle(p, t, flatV, span);
    };
    switch (type) {
        case D3DPT_POINTLIST:
            for (DWORD i = 0; i < n; ++i) {
                if constexpr (Spanner::kLines) {
                    span.Point(at(i));
                } else {
                    Point(p, at(i));
                }
            }
            break;
        case D3DPT_LINELIST:
        case D3DPT_LINESTRIP:
            for (DWORD i = 0; i + 1 < n; i += type == D3DPT_LINELIST ? 2 : 1) {
                if constexpr (Spanner::kLines) {
                    span.Line(at(i), at(i + 1));
                } else {
                    Line(p, at(i), at(i + 1));
                }
            }
            break;
        case D3DPT_TRIANGLELIST:
            for (DWORD i = 0; i + 2 < n;) {
                // Two triangles of one rectangle (a sprite) as one.
                if constexpr (Spanner::kRects) {
                    TriangleSetup a, b;
                    if (i + 5 < n && SetUpTriangle(&at(i), &at(i + 1), &at(i + 2), a) &&
                        SetUpTriangle(&at(i + 3), &at(i + 4), &at(i + 5), b) &&
                        Rectangle(p, a, at(i), b, at(i + 3), span)) {
                        i += 6;
                        continue;
                    }
                }
                triangle(at(i), at(i + 1), at(i + 2), at(i));
                i += 3;
            }
            break;
        case D3DPT_TRIANGLESTRIP:
            for (DWORD i = 0; i + 2 < n; ++i) triangle(at(i), at(i + 1), at(i + 2), at(i));
            break;
        case D3DPT_TRIANGLEFAN:
            for (DWORD i = 1; i + 1 < n; ++i) triangle(at(0), at(i), at(i + 1), at(i));
            break;
    }
}

template <int TexBytes, int TargetBytes>
void DrawFast(const Pipe& p, D3DPRIMITIVETYPE type, const Vtx* v, DWORD n, const WORD* indices) {
    switch (p.fast) {
        case kFastCopy: {
            FastSpanner<TexBytes, TargetBytes, kFastCopy> span(p);
            return DrawPrimitives(p, span, type, v, n, indices);
        }
        case kFastAlpha: {
            FastSpanner<TexBytes, TargetBytes, kFastAlpha> span(p);
            return DrawPrimitives(p, span, type, v, n, indices);
        }
        case kFastAdd: {
            FastSpanner<TexBytes, TargetBytes, kFastAdd> span(p);
            return DrawPrimitives(p, span, type, v, n, indices);
        }
        default: {
            FastSpanner<TexBytes, TargetBytes, kFastAlphaAdd> span(p);
            return DrawPrimitives(p, span, type, v, n, indices);
        }
    }
}

void RasteriseHere(const Direct3DDeviceState& state, D3DPRIMITIVETYPE type, DWORD fvf,
                   const void* vertices, DWORD vertexCount, const WORD* indices, DWORD indexCount) {
    const Layout layout = LayoutOf(fvf);
    if (layout.size == 0 || state.target == nullptr) return;
    Pipe p;
    BuildPipe(state, p);
    if (p.clipX0 >= p.clipX1 || p.clipY0 >= p.clipY1) return;
    // The decoded vertices, in a buffer kept from call to call.
    thread_local std::vector<Vtx> v;
    if (v.size() < vertexCount) v.resize(vertexCount);
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    for (DWORD i = 0; i < vertexCount; ++i) Decode(layout, p.sets, bytes + i * layout.size, &v[i]);
    const DWORD n = indices != nullptr ? indexCount : vertexCount;
    if (p.fast == kFastFlat) {
        if (p.target.bytes == 2) {
            FlatSpanner<2> span(p);
            DrawPrimitives(p, span, type, v.data(), n, indices);
        } else {
            FlatSpanner<4> span(p);
            DrawPrimitives(p, span, type, v.data(), n, indices);
        }
    } else if (p.fast != kFastNone) {
        const bool tex2 = p.st[0].codec.bytes == 2;
        if (p.target.bytes == 2) {
            tex2 ? DrawFast<2, 2>(p, type, v.data(), n, indices)
                 : DrawFast<4, 2>(p, type, v.data(), n, indices);
        } else {
            tex2 ? DrawFast<2, 4>(p, type, v.data(), n, indices)
                 : DrawFast<4, 4>(p, type, v.data(), n, indices);
        }
    } else {
        GeneralSpanner span(p);
        DrawPrimitives(p, span, type, v.data(), n, indices);
    }
}

}  // namespace

namespace avx2 {
void Rasterise(const Direct3DDeviceState& state, D3DPRIMITIVETYPE type, DWORD fvf,
               const void* vertices, DWORD vertexCount, const WORD* indices, DWORD indexCount)
#if defined(TESSRA_RASTER_AVX2)
{
    RasteriseHere(state, type, fvf, vertices, vertexCount, indices, indexCount);
}
#else
    ;
#endif
}  // namespace avx2

#if !defined(TESSRA_RASTER_AVX2)
namespace {

std::atomic<bool> g_fastSpans{true};
std::atomic<bool> g_wideLanes{true};
std::atomic<uint64_t> g_rectangles{0};

struct WideTable {
    DDPixelFormat format;
    std::unique_ptr<uint32_t[]> values;
};

std::mutex g_tableMutex;
std::vector<WideTable> g_tables;

// Whether draws go to the AVX2 compilation: built, the processor has AVX2, and not switched off.
bool WideLanesOn() {
#if defined(TESSRA_RASTER_AVX2_BUILT)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_wideLanes.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

}  // namespace

bool FastSpansOn() {
    return g_fastSpans.load(std::memory_order_relaxed);
}

void CountRectangle() {
    g_rectangles.fetch_add(1, std::memory_order_relaxed);
}

const uint32_t* WideValues(const DDPixelFormat& f) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    for (const WideTable& t : g_tables) {
        if (SamePixelFormat(t.format, f)) return t.values.get();
    }
    const PixelCodec c = MakeNarrowCodec(f);
    WideTable t{f, std::make_unique<uint32_t[]>(65536)};
    for (uint32_t v = 0; v < 65536; ++v) t.values[v] = c.Decode(v);
    g_tables.push_back(std::move(t));
    return g_tables.back().values.get();
}

void SetFastSpans(bool on) {
    g_fastSpans = on;
}

void SetWideLanes(bool on) {
    g_wideLanes = on;
}

bool WideLanesAvailable() {
    const bool kept = g_wideLanes.exchange(true);
    const bool available = WideLanesOn();
    g_wideLanes = kept;
    return available;
}

uint64_t RectanglesWalked() {
    return g_rectangles.load(std::memory_order_relaxed);
}

DWORD VertexSize(DWORD fvf) {
    return LayoutOf(fvf).size;
}

void Rasterise(const Direct3DDeviceState& state, D3DPRIMITIVETYPE type, DWORD fvf,
               const void* vertices, DWORD vertexCount, const WORD* indices, DWORD indexCount) {
    if (WideLanesOn()) {
        avx2::Rasterise(state, type, fvf, vertices, vertexCount, indices, indexCount);
    } else {
        RasteriseHere(state, type, fvf, vertices, vertexCount, indices, indexCount);
    }
}
#endif

}  // namespace plat::detail
