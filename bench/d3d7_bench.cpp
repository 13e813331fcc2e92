// The Direct3D stand-in's rasteriser beside the software renderer's matching blits, in one run:
// a screen-filling textured quad, 1,000 alpha-blended, color-keyed and additive 32 x 32
// sprites, a linear stretch x2, and a frame of one full-screen quad plus 300 alpha sprites.
// "items" are quads (sprites or whole-screen copies); the Mpix/s counter counts drawn pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/graph/draw_state.h"
#include "engine/image/memimg.h"
#include "engine/softrender/soft_render.h"
#include "platform/d3d7/d3d7.h"
#include "platform/ddraw/ddraw.h"
#include "platform/testing.h"

namespace {

using namespace plat;

struct Size {
    int w, h;
};

struct V1 {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
// The flags name a pre-transformed position with rhw, one packed diffuse color and one texture
// coordinate pair, the order the fields of V1 follow, so DrawPrimitive can read a V1 array with
// this format.
constexpr DWORD kFvf1 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Positions come from a fixed seed of 7, so every run gets the same list, and the Direct3D and
// software sprite tests at one size share their first positions. Each x lies in 0 .. w-33 and each
// y in 0 .. h-33, so a 32 x 32 sprite stays on the target: at 640 the largest x is 607 and the
// sprite ends at column 638. Width and height must exceed 32.
std::vector<std::pair<int, int>> Places(Size s, int n) {
    std::mt19937 rng(7);
    std::vector<std::pair<int, int>> v;
    for (int i = 0; i < n; ++i) {
        v.push_back({static_cast<int>(rng() % static_cast<unsigned>(s.w - 32)),
                     static_cast<int>(rng() % static_cast<unsigned>(s.h - 32))});
    }
    return v;
}

// Appends two triangles, a-b-c and b-d-c, so every quad adds six vertices. All four corners are
// opaque white at z 0 with rhw 1, and u, v run from 0 to 1, so the whole texture is mapped onto
// the rectangle.
void Quad(std::vector<V1>& out, float x1, float y1, float x2, float y2) {
    const V1 a{x1, y1, 0, 1, 0xFFFFFFFF, 0, 0}, b{x2, y1, 0, 1, 0xFFFFFFFF, 1, 0};
    const V1 c{x1, y2, 0, 1, 0xFFFFFFFF, 0, 1}, d{x2, y2, 0, 1, 0xFFFFFFFF, 1, 1};
    out.insert(out.end(), {a, b, c, b, d, c});
}

// A device on an off-screen target, with the texture states of one textured stage.
struct Rig {
    // Rig owns every object below and releases each one in its destructor, textures included.
    DirectDraw* dd = nullptr;
    Direct3D* d3d = nullptr;
    Direct3DDevice* dev = nullptr;
    DirectDrawSurface* target = nullptr;
    std::vector<DirectDrawSurface*> textures;

    // Resets the platform's test state before making the objects. The target is 565 at 16 bits and
    // XRGB 32 otherwise. Setting both color and alpha to SELECTARG1 on stage 0 passes the stage's
    // first argument through, so the white diffuse does not change the texture.
    Rig(Size s, int bits) {
        testing::Reset();
        CreateDirectDraw7(&dd);
        dd->Initialize(nullptr);
        void* out = nullptr;
        dd->QueryInterface(IID_IDirect3D7, &out);
        d3d = static_cast<Direct3D*>(out);
        target = Make(s.w, s.h, bits == 16 ? kPixelFormat565 : kPixelFormatXrgb32,
                      DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE);
        d3d->CreateDevice(IID_IDirect3DTnLHalDevice, target, &dev);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    }
    // Releases in reverse order of creation: the device before the surfaces it draws with, and the
    // DirectDraw object last.
    ~Rig() {
        dev->Release();
        for (DirectDrawSurface* t : textures) t->Release();
        target->Release();
        d3d->Release();
        dd->Release();
    }
    // Width, height, pixel format and caps are all set explicitly, so the surface never takes its
    // format from a display mode.
    DirectDrawSurface* Make(int w, int h, const DDPixelFormat& f, DWORD caps) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddpfPixelFormat = f;
        d.ddsCaps.dwCaps = caps;
        DirectDrawSurface* s = nullptr;
        dd->CreateSurface(&d, &s, nullptr);
        return s;
    }
    // Only w * BytesPerPixel bytes of each row are filled, never the pitch padding. A given seed
    // always gives the same texels. The surface is kept in textures so the Rig releases it.
    DirectDrawSurface* Texture(int w, int h, const DDPixelFormat& f, uint32_t seed) {
        DirectDrawSurface* t = Make(w, h, f, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w * t->BytesPerPixel(); ++x) {
                t->Bits()[y * t->Pitch() + x] = static_cast<uint8_t>(rng());
            }
        }
        textures.push_back(t);
        return t;
    }
    // Each call is one whole scene holding one triangle list with v.size() vertices.
    void Draw(const std::vector<V1>& v) {
        dev->BeginScene();
        dev->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf1, v.data(), static_cast<DWORD>(v.size()), 0);
        dev->EndScene();
    }
};

// A round sprite texture: the alpha falls off at the rim; for keyed sprites the outside holds
// the key.
DirectDrawSurface* SpriteTexture(Rig& rig, const DDPixelFormat& f, bool keyed) {
    DirectDrawSurface* t = rig.Texture(32, 32, f, 5);
    const ChannelMask a = DescribeChannel(f.alphaMask);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Doubling and subtracting 31 measures from the cell's centre at 15.5 in half-pixels.
            // r2 above 1024 is more than 16 pixels out, and r2 below 576 is within 12 pixels.
            const int dx = 2 * x - 31, dy = 2 * y - 31, r2 = dx * dx + dy * dy;
            uint8_t* p = t->Bits() + y * t->Pitch() + x * t->BytesPerPixel();
            uint32_t v = ReadPixelBytes(p, t->BytesPerPixel());
            // Everything outside the circle becomes 0, the key value. An inside texel that happens
            // to be 0 is raised to 1 so it is not keyed away.
            if (keyed) {
                if (r2 > 32 * 32)
                    v = 0;
                else if (v == 0)
                    v = 1;
            } else if (a.width != 0) {
                // Alpha is 255 up to r2 576 and falls linearly to 0 across the next 448, reaching
                // 0 at the rim. For example, r2 800 gives 255 - 224 * 255 / 448 = 255 - 127 = 128.
                const uint32_t alpha =
                    r2 > 32 * 32 ? 0 : (r2 < 24 * 24 ? 255 : 255 - (r2 - 576) * 255 / 448);
                // Only the alpha bits are replaced. Formats with no alpha channel, where the width
                // is 0, keep their random texels.
                v = (v & ~f.alphaMask) | ChannelFrom8(alpha, a);
            }
            WritePixelBytes(p, t->BytesPerPixel(), v);
        }
    }
    if (keyed) {
        // Low and high keys are both 0, so only the value 0 is transparent.
        const DDCOLORKEY key{0, 0};
        t->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    return t;
}

// items is quads per iteration times iterations. kIsRate divides the pixel total by elapsed time;
// for example, 1,000 sprites give 1,024,000 pixels per iteration.
void Count(benchmark::State& state, int64_t quads, int64_t pixelsPerIteration) {
    state.SetItemsProcessed(state.iterations() * quads);
    state.counters["Mpix/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixelsPerIteration) / 1e6,
                           benchmark::Counter::kIsRate);
}

// The texture has the target's size and format, so each texel lands on exactly one pixel with no
// conversion.
void D3dQuad(benchmark::State& state, Size s, int bits) {
    Rig rig(s, bits);
    rig.dev->SetTexture(0, rig.Texture(s.w, s.h, rig.target->Format(), 2));
    std::vector<V1> v;
    Quad(v, 0, 0, static_cast<float>(s.w), static_cast<float>(s.h));
    for (auto _ : state) rig.Draw(v);
    Count(state, 1, int64_t{s.w} * s.h);
}

// The values index the names array in Register, so that array must keep this order.
enum SpriteKind { kAlphaSprites, kKeyedSprites, kAddSprites };

// When withQuad is set, each iteration first covers the screen with an opaque quad and then draws
// the sprites in the same scene. This is the "frame" case.
void D3dSprites(benchmark::State& state, Size s, int bits, SpriteKind kind, int count,
                bool withQuad) {
    Rig rig(s, bits);
    // Alpha sprites need an alpha channel, so they use ARGB 4444 at 16 bits and ARGB 32 at 32
    // bits. Keyed and additive sprites use the target's format.
    const DDPixelFormat f = kind == kAlphaSprites
                                ? (bits == 16 ? kPixelFormatArgb4444 : kPixelFormatArgb32)
                                : rig.target->Format();
    DirectDrawSurface* sprite = SpriteTexture(rig, f, kind == kKeyedSprites);
    DirectDrawSurface* back = withQuad ? rig.Texture(s.w, s.h, rig.target->Format(), 2) : nullptr;
    std::vector<V1> quad, sprites;
    Quad(quad, 0, 0, static_cast<float>(s.w), static_cast<float>(s.h));
    for (auto [x, y] : Places(s, count)) {
        Quad(sprites, static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 32),
             static_cast<float>(y + 32));
    }
    for (auto _ : state) {
        rig.dev->BeginScene();
        if (back != nullptr) {
            // The background quad turns blending and keying off, which is why the sprite states
            // below are set again in every iteration.
            rig.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
            rig.dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 0);
            rig.dev->SetTexture(0, back);
            rig.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf1, quad.data(), 6, 0);
        }
        rig.dev->SetTexture(0, sprite);
        // Keyed sprites draw without blending. Alpha sprites blend source-alpha over inverse
        // source-alpha, and additive sprites use one plus one.
        rig.dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, kind == kKeyedSprites);
        rig.dev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, kind != kKeyedSprites);
        rig.dev->SetRenderState(D3DRENDERSTATE_SRCBLEND,
                                kind == kAlphaSprites ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
        rig.dev->SetRenderState(D3DRENDERSTATE_DESTBLEND,
                                kind == kAlphaSprites ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
        rig.dev->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf1, sprites.data(),
                               static_cast<DWORD>(sprites.size()), 0);
        rig.dev->EndScene();
    }
    // With the quad, 300 sprites at 640 x 480 count 301 items and 300 * 1024 + 307,200 = 614,400
    // pixels.
    Count(state, count + (withQuad ? 1 : 0),
          int64_t{count} * 32 * 32 + (withQuad ? int64_t{s.w} * s.h : 0));
}

// A half-size texture stretched over the whole target gives each texel about 2 x 2 pixels, sampled
// linearly both ways. Only destination pixels are counted.
void D3dStretch(benchmark::State& state, Size s, int bits) {
    Rig rig(s, bits);
    rig.dev->SetTexture(0, rig.Texture(s.w / 2, s.h / 2, rig.target->Format(), 2));
    rig.dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    rig.dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    std::vector<V1> v;
    Quad(v, 0, 0, static_cast<float>(s.w), static_cast<float>(s.h));
    for (auto _ : state) rig.Draw(v);
    Count(state, 1, int64_t{s.w} * s.h);
}

// --- the software renderer ---------------------------------------------------------------------

using tessra::MEMIMG;

// Kind 0 is filled as 2 bytes per pixel and any other kind as 4. The seed depends only on w and h,
// so two images of one size, such as SoftQuad's dst and src, get the same bytes.
struct OwnedImage {
    MEMIMG m{};
    OwnedImage(int kind, int w, int h, int buffers = 0, uint32_t key = 0, int alpha = 0) {
        tessra::InitMemImg(&m, w, h, -1, key, kind, 0, alpha, buffers);
        std::mt19937 rng(static_cast<uint32_t>(w * 31 + h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w * (kind == 0 ? 2 : 4); ++x) {
                m.pixels[y * m.pitch + x] = static_cast<uint8_t>(rng());
            }
        }
    }
    ~OwnedImage() { tessra::ReleaseMemImg(&m); }
};

// The draw state is global and shared by every software test, so each test sets all of these
// fields before its loop. Brightness is full in all three channels, and the draw area is far
// larger than either target.
void SoftState(int mode, int param) {
    tessra::DrawState.blendMode = mode;
    tessra::DrawState.blendParam = param;
    tessra::DrawState.brightness[0] = tessra::DrawState.brightness[1] =
        tessra::DrawState.brightness[2] = 255;
    tessra::DrawState.DrawArea = {0, 0, 1 << 16, 1 << 16};
    tessra::DrawState.maskActive = 0;
    tessra::MmxAvailable = 1;
}

// The same-size copy of a full-screen image, matched against d3d_quad.
void SoftQuad(benchmark::State& state, Size s, int bits) {
    const int kind = bits == 16 ? 0 : 1;
    OwnedImage dst(kind, s.w, s.h), src(kind, s.w, s.h);
    SoftState(0, 0);
    for (auto _ : state) {
        tessra::MemImgBlit(&dst.m, &src.m, 0, 0, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    Count(state, 1, int64_t{s.w} * s.h);
}

// The sprite's key depends on depth. Only at 32 bits do alpha sprites get the same radial alpha
// ramp as SpriteTexture, written to byte 3 of each pixel.
void SoftSprites(benchmark::State& state, Size s, int bits, SpriteKind kind) {
    const int k = bits == 16 ? 0 : 1;
    const bool alpha = kind == kAlphaSprites;
    OwnedImage dst(k, s.w, s.h), spr(k, 32, 32, 0, k == 0 ? 0xF81F : 0x00FF00FF, alpha ? 1 : 0);
    if (alpha && k == 1) {
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const int dx = 2 * x - 31, dy = 2 * y - 31, r2 = dx * dx + dy * dy;
                spr.m.pixels[y * spr.m.pitch + 4 * x + 3] = static_cast<uint8_t>(
                    r2 > 32 * 32 ? 0 : (r2 < 24 * 24 ? 255 : 255 - (r2 - 576) * 255 / 448));
            }
        }
    }
    // The same 1,000 positions as d3d_*_sprites, so both renderers cover the same pixels.
    SoftState(kind == kAddSprites ? 2 : 0, kind == kAddSprites ? 255 : 0);
    const auto places = Places(s, 1000);
    for (auto _ : state) {
        for (auto [x, y] : places) tessra::MemImgBlit(&dst.m, &spr.m, x, y, 1, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    Count(state, 1000, int64_t{1000} * 32 * 32);
}

// Half-size source stretched into the full-screen rectangle, matched against d3d_stretch2_linear.
void SoftStretch(benchmark::State& state, Size s, int bits) {
    const int kind = bits == 16 ? 0 : 1;
    OwnedImage dst(kind, s.w, s.h), src(kind, s.w / 2, s.h / 2);
    SoftState(0, 0);
    const tessra::Rect r{0, 0, s.w, s.h};
    for (auto _ : state) {
        tessra::MemImgStretchBlit(&dst.m, &src.m, &r, 0, nullptr);
        benchmark::DoNotOptimize(dst.m.pixels);
    }
    Count(state, 1, int64_t{s.w} * s.h);
}

// Registers two sizes times two depths. Names end in "/bits/WxH", for example
// "soft_quad/32/1920x1080", which lets a filter pick one size and depth.
void Register() {
    const Size sizes[] = {{640, 480}, {1920, 1080}};
    for (Size s : sizes) {
        for (int bits : {16, 32}) {
            const std::string tail =
                "/" + std::to_string(bits) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
            benchmark::RegisterBenchmark(("d3d_quad" + tail).c_str(), D3dQuad, s, bits);
            benchmark::RegisterBenchmark(("soft_quad" + tail).c_str(), SoftQuad, s, bits);
            const char* names[] = {"alpha_sprites", "keyed_sprites", "add_sprites"};
            for (SpriteKind k : {kAlphaSprites, kKeyedSprites, kAddSprites}) {
                benchmark::RegisterBenchmark(("d3d_" + std::string(names[k]) + tail).c_str(),
                                             D3dSprites, s, bits, k, 1000, false);
                benchmark::RegisterBenchmark(("soft_" + std::string(names[k]) + tail).c_str(),
                                             SoftSprites, s, bits, k);
            }
            benchmark::RegisterBenchmark(("d3d_stretch2_linear" + tail).c_str(), D3dStretch, s,
                                         bits);
            benchmark::RegisterBenchmark(("soft_stretch2" + tail).c_str(), SoftStretch, s, bits);
            benchmark::RegisterBenchmark(("d3d_frame_quad_300_alpha" + tail).c_str(), D3dSprites, s,
                                         bits, kAlphaSprites, 300, true);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
