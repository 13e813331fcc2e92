// The Direct3D stand-in: the object and its enumeration from the device profile, the call log
// and injected results, scenes, and the rasteriser's coverage, stage, test and blend rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/d3d7/d3d7.h"
#include "platform/d3d7/internal.h"
#include "platform/ddraw/ddraw.h"
#include "platform/testing.h"
#include "platform/win/debug_output.h"

namespace plat {
namespace {

// Vertex layout for kFvf0: a position already in target pixels with its reciprocal w, then one
// packed ARGB diffuse colour. DrawPrimitive reads the bytes in the order the format flags give, so
// the field order here must match that format.
struct V0 {
    float x, y, z, rhw;
    uint32_t diffuse;
};
// The kFvf1 layout: the V0 fields followed by one pair of texture coordinates, in the order the
// TEX1 flag places them.
struct V1 {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
// Pretransformed vertices with a diffuse colour. The call log prints this format as 0x44: XYZRHW
// is 0x4 and DIFFUSE is 0x40.
constexpr DWORD kFvf0 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kFvf1 = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Each test gets a fresh fixture. It clears the global testing state, sets a 1024 x 768 x 32
// desktop, creates a DirectDraw object and takes the Direct3D interface from it. Tests then add
// surfaces and at most one fixture-owned device. TearDown releases all of these in dependency
// order.
class D3D7Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset comes before anything is created, so the objects below are built under the default
        // testing state.
        testing::Reset();
        testing::SetVirtualDesktop(1024, 768, 32, 60);
        ASSERT_EQ(CreateDirectDraw7(&dd_), DD_OK);
        ASSERT_EQ(dd_->Initialize(nullptr), DD_OK);
        void* out = nullptr;
        // Direct3D is reached only through DirectDraw's QueryInterface. The object it returns is
        // released in TearDown.
        ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D7, &out), D3D_OK);
        d3d_ = static_cast<Direct3D*>(out);
    }
    void TearDown() override {
        // Both span switches are turned back on before anything is released. A test that forced
        // the general path or four-lane spans therefore does not carry that into the next test.
        detail::SetFastSpans(true);
        detail::SetWideLanes(true);
        if (device_ != nullptr) {
            // Start leaves a scene open, and many tests return inside it. The scene is ended
            // before the device is released. While a scene is open, the target and bound textures
            // refuse other use.
            if (device_->InScene()) device_->EndScene();
            device_->Release();
        }
        // Surfaces go after the device that draws to them. Direct3D goes before the DirectDraw
        // object that owns it.
        for (DirectDrawSurface* s : surfaces_) s->Release();
        if (d3d_ != nullptr) d3d_->Release();
        if (dd_ != nullptr) dd_->Release();
        testing::Reset();
    }

    // Makes a surface of the given size and format. By default it is an offscreen 3D render
    // target. EXPECT is used rather than ASSERT because a helper that returns a value cannot use
    // ASSERT. On failure the helper returns null and records nothing. Every surface it does create
    // goes into surfaces_ and is released in TearDown.
    DirectDrawSurface* Surface(int w, int h, const DDPixelFormat& f,
                               DWORD caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        d.dwWidth = static_cast<DWORD>(w);
        d.dwHeight = static_cast<DWORD>(h);
        d.ddpfPixelFormat = f;
        d.ddsCaps.dwCaps = caps;
        DirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd_->CreateSurface(&d, &s, nullptr), DD_OK);
        if (s != nullptr) surfaces_.push_back(s);
        return s;
    }
    // Textures live in system memory and are never render targets. Like every Surface, they are
    // released in TearDown.
    DirectDrawSurface* Texture(int w, int h, const DDPixelFormat& f) {
        return Surface(w, h, f, DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY);
    }
    // A device on a new target of the format, cleared to 0, inside a scene.
    DirectDrawSurface* Start(int w, int h, const DDPixelFormat& f = kPixelFormatXrgb32) {
        // The device goes into device_, so TearDown ends its scene and releases it. The scene
        // stays open so the caller can draw at once.
        DirectDrawSurface* target = Surface(w, h, f);
        EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, target, &device_), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        return target;
    }
    // Stage 0 passes the vertex diffuse colour and alpha straight through, so each pixel takes its
    // vertex colour whether or not a texture is bound.
    void Untextured() {
        device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    }
    // ONE/ONE blending adds each draw to the target. With colour 1 on a target cleared to 0, a
    // pixel covered twice reads 2. CountLit's `most` argument detects exactly that.
    void Additive() {
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    }
    // Corners in strip order top-left, top-right, bottom-left, bottom-right give two triangles
    // that share the diagonal and cover the rectangle. z is 0 and rhw is 1. Because this helper
    // returns void, the ASSERT leaves only the helper, not the calling test.
    void Rect(float x1, float y1, float x2, float y2, uint32_t color) {
        V0 v[4] = {{x1, y1, 0, 1, color},
                   {x2, y1, 0, 1, color},
                   {x1, y2, 0, 1, color},
                   {x2, y2, 0, 1, color}};
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kFvf0, v, 4, 0), D3D_OK);
    }
    // Same corner order as Rect, with u and v running from (u1, v1) to (u2, v2). The default white
    // diffuse makes a MODULATE stage return the texel unchanged.
    void TexturedRect(float x1, float y1, float x2, float y2, float u1, float v1, float u2,
                      float v2, uint32_t color = 0xFFFFFFFF) {
        V1 v[4] = {{x1, y1, 0, 1, color, u1, v1},
                   {x2, y1, 0, 1, color, u2, v1},
                   {x1, y2, 0, 1, color, u1, v2},
                   {x2, y2, 0, 1, color, u2, v2}};
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kFvf1, v, 4, 0), D3D_OK);
    }

    // All of these stay null until a test creates them. TearDown checks each one before releasing
    // it.
    DirectDraw* dd_ = nullptr;
    Direct3D* d3d_ = nullptr;
    Direct3DDevice* device_ = nullptr;
    std::vector<DirectDrawSurface*> surfaces_;
};

// Reads the raw pixel value in the surface's own format, with no conversion: 16-bit targets give
// 16-bit values. The address comes from the pitch and bytes per pixel. x and y must lie inside the
// surface, because nothing here checks them.
uint32_t Get(const DirectDrawSurface* s, int x, int y) {
    return ReadPixelBytes(s->Bits() + y * s->Pitch() + x * s->BytesPerPixel(), s->BytesPerPixel());
}
// The writing counterpart of Get: it stores a raw value in the surface's own format at the same
// address.
void Put(DirectDrawSurface* s, int x, int y, uint32_t v) {
    WritePixelBytes(s->Bits() + y * s->Pitch() + x * s->BytesPerPixel(), s->BytesPerPixel(), v);
}
// Pixels that are not zero, and whether any holds more than `most`.
int CountLit(const DirectDrawSurface* s, uint32_t most, bool* over) {
    int n = 0;
    *over = false;
    for (int y = 0; y < s->Height(); ++y) {
        for (int x = 0; x < s->Width(); ++x) {
            // Only the low 24 bits are kept, so the alpha or unused top byte of a 32-bit target
            // never counts. On a 16-bit target the mask keeps the whole value.
            const uint32_t v = Get(s, x, y) & 0xFFFFFF;
            if (v != 0) ++n;
            // `most` is compared with the whole RGB value. Additive colour 1 lands in the blue
            // byte: a pixel hit once reads 1, and a pixel hit twice reads 2, which exceeds most =
            // 1.
            if (v > most) *over = true;
        }
    }
    return n;
}

// --- Object, profile, log ------------------------------------------------------------------------

TEST_F(D3D7Test, QueryInterfaceGivesDirect3DOnlyForItsIdentifier) {
    // `out` starts non-null, so the checks below show that a refused query writes null into it.
    void* out = reinterpret_cast<void*>(1);
    // Only IID_IDirect3D7 yields an interface here. A device identifier is refused.
    EXPECT_EQ(dd_->QueryInterface(IID_IDirect3DHALDevice, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // The call count starts at the injection. SetUp's query and the refused query above are not
    // counted, so the very next QueryInterface call gets DDERR_GENERIC.
    testing::InjectDirect3DResult("QueryInterface", 1, DDERR_GENERIC);
    EXPECT_EQ(dd_->QueryInterface(IID_IDirect3D7, &out), DDERR_GENERIC);
    EXPECT_EQ(out, nullptr);
    // The injection hits only that one call: the following query succeeds. This second Direct3D
    // object is not tracked by the fixture, so it is released here.
    ASSERT_EQ(dd_->QueryInterface(IID_IDirect3D7, &out), D3D_OK);
    auto* second = static_cast<Direct3D*>(out);
    EXPECT_EQ(second->Owner(), dd_);
    second->Release();
}

// Accumulates whatever an enumeration callback receives. Each test uses a separate instance for
// devices, depth formats and texture formats.
struct Collected {
    std::vector<D3DDEVICEDESC7> devices;
    std::vector<std::string> names;
    std::vector<DDPixelFormat> formats;
};

// The first argument is the device description string, which is not used. The name is copied into
// a std::string, so it survives after the callback returns. Returning D3DENUMRET_OK lets
// enumeration continue.
HRESULT CollectDevice(char*, char* name, D3DDEVICEDESC7* desc, void* context) {
    auto* c = static_cast<Collected*>(context);
    c->devices.push_back(*desc);
    c->names.push_back(name);
    return D3DENUMRET_OK;
}
// Copies each format as it is offered. D3DENUMRET_OK asks for the next one.
HRESULT CollectFormat(DDPixelFormat* f, void* context) {
    static_cast<Collected*>(context)->formats.push_back(*f);
    return D3DENUMRET_OK;
}

TEST_F(D3D7Test, DefaultProfileEnumeratesOneTnlDeviceDepthAndSixTextureFormats) {
    Collected c;
    ASSERT_EQ(d3d_->EnumDevices(CollectDevice, &c), D3D_OK);
    ASSERT_EQ(c.devices.size(), 1u);
    const D3DDEVICEDESC7& d = c.devices[0];
    EXPECT_TRUE(d.deviceGUID == IID_IDirect3DTnLHalDevice);
    // The default device renders to 16- and 32-bit targets only.
    EXPECT_EQ(d.dwDeviceRenderBitDepth, DDBD_16 | DDBD_32);
    EXPECT_EQ(d.dwMinTextureWidth, 1u);
    EXPECT_EQ(d.dwMinTextureHeight, 1u);
    EXPECT_EQ(d.dwMaxTextureWidth, 2048u);
    EXPECT_EQ(d.dwMaxTextureHeight, 2048u);
    // POW2 is set and SQUAREONLY is clear: texture sides are declared as powers of two, but width
    // and height may differ.
    EXPECT_NE(d.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_POW2, 0u);
    EXPECT_EQ(d.dpcTriCaps.dwTextureCaps & D3DPTEXTURECAPS_SQUAREONLY, 0u);

    Collected z;
    ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DTnLHalDevice, CollectFormat, &z), D3D_OK);
    ASSERT_EQ(z.formats.size(), 1u);
    EXPECT_EQ(z.formats[0].flags, DDPF_ZBUFFER);
    EXPECT_EQ(z.formats[0].rgbBitCount, 16u);
    // No depth format is listed for the RGB device, so the call fails. Only the result is checked,
    // so z is reused.
    EXPECT_NE(d3d_->EnumZBufferFormats(IID_IDirect3DRGBDevice, CollectFormat, &z), D3D_OK);
    // The HAL device's list serves a TnL HAL device as well.
    Collected hal;
    ASSERT_EQ(d3d_->EnumZBufferFormats(IID_IDirect3DHALDevice, CollectFormat, &hal), D3D_OK);
    EXPECT_EQ(hal.formats.size(), 1u);

    // Texture formats are enumerated by a device, so one is created here on a 565 target.
    DirectDrawSurface* target = Start(8, 8, kPixelFormat565);
    Collected t;
    ASSERT_EQ(device_->EnumTextureFormats(CollectFormat, &t), D3D_OK);
    const DDPixelFormat expected[] = {kPixelFormat565,      kPixelFormat555,
                                      kPixelFormatArgb4444, kPixelFormatArgb1555,
                                      kPixelFormatXrgb32,   kPixelFormatArgb32};
    ASSERT_EQ(t.formats.size(), 6u);
    // The order matters as well as the set: formats are compared index by index with the profile's
    // list.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(SamePixelFormat(t.formats[i], expected[i])) << i;
    EXPECT_EQ(device_->RenderTarget(), target);
}

TEST_F(D3D7Test, ProfileReplacedPerTestDecidesDevicesAndTargets) {
    // Starts from the default profile with its single TnL entry. A HAL entry is copied from it,
    // limited to 16-bit targets, and inserted first. The texture list is cut down to one format.
    Direct3DProfile p = DefaultDirect3DProfile();
    Direct3DDeviceEntry hal = p.devices[0];
    hal.name = "HAL";
    hal.desc.deviceGUID = IID_IDirect3DHALDevice;
    hal.desc.dwDeviceRenderBitDepth = DDBD_16;
    p.devices[0].name = "TnL";
    // The entry goes at the front. The name checks below show that EnumDevices follows the
    // profile's order.
    p.devices.insert(p.devices.begin(), hal);
    p.textureFormats = {kPixelFormatArgb4444};
    // From here on, enumeration, device creation and texture formats all follow this profile.
    testing::SetDirect3DProfile(p);

    Collected c;
    ASSERT_EQ(d3d_->EnumDevices(CollectDevice, &c), D3D_OK);
    ASSERT_EQ(c.names.size(), 2u);
    EXPECT_EQ(c.names[0], "HAL");
    EXPECT_EQ(c.names[1], "TnL");

    DirectDrawSurface* t32 = Surface(4, 4, kPixelFormatXrgb32);
    DirectDrawSurface* t16 = Surface(4, 4, kPixelFormat565);
    Direct3DDevice* dev = nullptr;
    // The HAL entry allows only 16-bit rendering, so a 32-bit target is refused and no device is
    // returned.
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, t32, &dev), DDERR_INVALIDPIXELFORMAT);
    EXPECT_EQ(dev, nullptr);
    // The RGB device is not in the profile, so creation fails with a different error from the
    // format mismatch above.
    EXPECT_EQ(d3d_->CreateDevice(IID_IDirect3DRGBDevice, t16, &dev), DDERR_INVALIDPARAMS);
    // This device lives in a local rather than in device_, so the test releases it itself.
    ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DHALDevice, t16, &dev), D3D_OK);
    Collected t;
    ASSERT_EQ(dev->EnumTextureFormats(CollectFormat, &t), D3D_OK);
    ASSERT_EQ(t.formats.size(), 1u);
    EXPECT_TRUE(SamePixelFormat(t.formats[0], kPixelFormatArgb4444));
    dev->Release();
}

TEST_F(D3D7Test, ScriptedCallsAreLoggedLineByLine) {
    // Recording starts here, so SetUp's query is not in the log. Surfaces are logged as width x
    // height x bits, and enumerations are logged as their raw numbers.
    testing::RecordDirect3DCalls(true);
    DirectDrawSurface* target = Surface(16, 8, kPixelFormat565);
    ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, target, &device_), D3D_OK);
    // Making a texture is a DirectDraw call and does not appear in the Direct3D log.
    DirectDrawSurface* tex = Texture(4, 4, kPixelFormatArgb4444);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTexture(0, tex);
    D3DVIEWPORT7 vp{1, 2, 3, 4, 0.0f, 1.0f};
    device_->SetViewport(&vp);
    device_->BeginScene();
    // Three zero vertices make a triangle with no area. Only the logged line matters here.
    V0 v[3] = {};
    device_->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf0, v, 3, 0);
    device_->EndScene();
    device_->SetTexture(0, nullptr);
    // States and primitive types are logged as their numeric values. For example, 27 is
    // D3DRENDERSTATE_ALPHABLENDENABLE and the draw line shows type 4, FVF 0x44, a count of 3 and
    // flags 0. Vertex data is not logged.
    const std::vector<std::string> expected = {
        "CreateDevice(IID_IDirect3DTnLHalDevice, 16x8x16)",
        "SetRenderState(27, 1)",
        "SetTextureStageState(0, 1, 4)",
        "SetTexture(0, 4x4x16)",
        "SetViewport(1, 2, 3, 4, 0, 1)",
        "BeginScene()",
        "DrawPrimitive(4, 0x44, 3, 0)",
        "EndScene()",
        "SetTexture(0, null)",
    };
    EXPECT_EQ(testing::Direct3DCallLog(), expected);
}

TEST_F(D3D7Test, InjectedResultReplacesTheNthCallOfAMethod) {
    DirectDrawSurface* target = Start(4, 4);
    // The nth call counts from this injection. Start makes no SetRenderState calls, so the
    // ALPHAREF 6 call is the one that fails.
    testing::InjectDirect3DResult("SetRenderState", 2, DDERR_GENERIC);
    EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 5), D3D_OK);
    EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 6), DDERR_GENERIC);
    EXPECT_EQ(device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 7), D3D_OK);
    DWORD v = 0;
    // After the failed call, the successful third call has set the stored value to 7.
    device_->GetRenderState(D3DRENDERSTATE_ALPHAREF, &v);
    EXPECT_EQ(v, 7u);
    // An injected draw reaches no pixel.
    Untextured();
    // The first draw after this injection returns the injected error, and pixel (1, 1) shows that
    // nothing was written.
    testing::InjectDirect3DResult("DrawPrimitive", 1, D3DERR_INVALIDCALL);
    V0 q[4] = {{0, 0, 0, 1, 0xFFFFFFFF},
               {4, 0, 0, 1, 0xFFFFFFFF},
               {0, 4, 0, 1, 0xFFFFFFFF},
               {4, 4, 0, 1, 0xFFFFFFFF}};
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kFvf0, q, 4, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(Get(target, 1, 1), 0u);
    // A stand-alone device records and answers but draws nothing.
    testing::SetDirect3DStandAlone(true);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kFvf0, q, 4, 0), D3D_OK);
    EXPECT_EQ(Get(target, 1, 1), 0u);
    testing::SetDirect3DStandAlone(false);
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kFvf0, q, 4, 0), D3D_OK);
    // Once stand-alone mode is off, the same quad draws. The top byte of the XRGB target is masked
    // off before comparing.
    EXPECT_EQ(Get(target, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
}

// --- Scenes --------------------------------------------------------------------------------------

TEST_F(D3D7Test, DrawOutsideASceneFails) {
    // A device with no BeginScene call yet.
    DirectDrawSurface* target = Surface(4, 4, kPixelFormatXrgb32);
    ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, target, &device_), D3D_OK);
    Untextured();
    V0 v[3] = {{0, 0, 0, 1, 0xFFFFFFFF}, {4, 0, 0, 1, 0xFFFFFFFF}, {0, 4, 0, 1, 0xFFFFFFFF}};
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf0, v, 3, 0),
              D3DERR_SCENE_NOT_IN_SCENE);
    const WORD idx[3] = {0, 1, 2};
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kFvf0, v, 3, idx, 3, 0),
              D3DERR_SCENE_NOT_IN_SCENE);
    // Both refused draws left the target untouched.
    EXPECT_EQ(Get(target, 0, 0), 0u);
    // Ending a scene that was never begun fails, and so does beginning a second scene inside an
    // open one. The scene opened here is ended by TearDown.
    EXPECT_EQ(device_->EndScene(), D3DERR_SCENE_NOT_IN_SCENE);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_SCENE_IN_SCENE);
}

TEST_F(D3D7Test, TargetAndBoundTexturesRefuseOtherUseWhileASceneIsOpen) {
    DirectDrawSurface* target = Surface(8, 8, kPixelFormatXrgb32);
    ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, target, &device_), D3D_OK);
    // `bound` is bound before the scene and `later` inside it. Both must become busy, like the
    // target. `other` is never bound, so it serves only as the other side of each blit.
    DirectDrawSurface* bound = Texture(8, 8, kPixelFormatXrgb32);
    DirectDrawSurface* later = Texture(8, 8, kPixelFormatXrgb32);
    DirectDrawSurface* other = Surface(8, 8, kPixelFormatXrgb32);
    ASSERT_EQ(device_->SetTexture(0, bound), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    ASSERT_EQ(device_->SetTexture(1, later), D3D_OK);

    // Refusals are also reported as debug output. The capture collects that output so the messages
    // can be checked below.
    BeginDebugOutputCapture();
    // Each busy surface refuses to be locked, to be colour-filled, to be a blit source or a blit
    // destination, and to give a DC.
    for (DirectDrawSurface* s : {target, bound, later}) {
        DDSURFACEDESC2 d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
        // A refused Lock leaves the description's surface pointer null.
        EXPECT_EQ(d.lpSurface, nullptr);
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        EXPECT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DDERR_SURFACEBUSY);
        EXPECT_EQ(other->Blt(nullptr, s, nullptr, 0, nullptr), DDERR_SURFACEBUSY);
        EXPECT_EQ(other->BltFast(0, 0, s, nullptr, 0), DDERR_SURFACEBUSY);
        EXPECT_EQ(s->BltFast(0, 0, other, nullptr, 0), DDERR_SURFACEBUSY);
        HDC dc = nullptr;
        EXPECT_EQ(s->GetDC(&dc), DDERR_SURFACEBUSY);
    }
    const std::string said = EndDebugOutputCapture();
    EXPECT_NE(said.find("DirectDrawSurface::Lock refused"), std::string::npos);
    EXPECT_NE(said.find("DirectDrawSurface::GetDC refused"), std::string::npos);

    // A texture unbound inside the scene is free again; everything is after EndScene.
    ASSERT_EQ(device_->SetTexture(1, nullptr), D3D_OK);
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(later->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    later->Unlock(nullptr);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    for (DirectDrawSurface* s : {target, bound}) {
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        s->Unlock(nullptr);
    }
}

// --- Textures ------------------------------------------------------------------------------------

TEST_F(D3D7Test, TexturesInTheSixFormatsCopyExactlyToATargetOfTheirFormat) {
    const DDPixelFormat formats[] = {kPixelFormat565,      kPixelFormat555,    kPixelFormatArgb4444,
                                     kPixelFormatArgb1555, kPixelFormatXrgb32, kPixelFormatArgb32};
    // A fixed seed makes every run draw the same texels.
    std::mt19937 rng(7);
    // Both the fast spans and the general path must copy texels exactly.
    for (bool fast : {true, false}) {
        detail::SetFastSpans(fast);
        for (const DDPixelFormat& f : formats) {
            SCOPED_TRACE(::testing::Message() << "bits " << f.rgbBitCount << " alpha "
                                              << f.alphaMask << " fast " << fast);
            DDSURFACEDESC2 d{};
            d.dwSize = sizeof d;
            d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
            d.dwWidth = 16;
            d.dwHeight = 8;
            d.ddpfPixelFormat = f;
            // Managed, system-memory textures that are also marked for 3D use.
            d.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY;
            d.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
            DirectDrawSurface* tex = nullptr;
            ASSERT_EQ(dd_->CreateSurface(&d, &tex, nullptr), DD_OK);
            surfaces_.push_back(tex);
            // Random texels are limited to the bits the format defines. Unused bits, such as the X
            // byte of XRGB or the top bit of 555, stay 0, so comparing them with the masked target
            // is exact.
            const uint32_t mask = f.redMask | f.greenMask | f.blueMask | f.alphaMask;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 16; ++x) Put(tex, x, y, rng() & mask);
            }
            DirectDrawSurface* target = Surface(16, 8, f);
            // The first format creates the device. Later formats only move it to a new target, so
            // the device is reused across the loop.
            if (device_ == nullptr) {
                ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, target, &device_), D3D_OK);
            } else {
                ASSERT_EQ(device_->SetRenderTarget(target, 0), D3D_OK);
            }
            ASSERT_EQ(device_->SetTexture(0, tex), D3D_OK);
            device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            // The 16 x 8 rectangle maps one texel to each pixel. For example, pixel 3 has its
            // centre at x = 3, where u = 3/16. That is 3 texels in, the left edge of texel 3, so
            // pixel 3 takes texel 3.
            TexturedRect(0, 0, 16, 8, 0, 0, 1, 1);  // white diffuse: modulate keeps the texel
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 16; ++x) {
                    // The target is masked because the drawing path may set bits the texture never
                    // held, such as the X byte.
                    ASSERT_EQ(Get(target, x, y) & mask, Get(tex, x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(D3D7Test, LoadCopiesARectangleBetweenTexturesOfOneFormat) {
    // Load needs a device but not a scene, so the scene Start opened is ended.
    Start(4, 4);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    DirectDrawSurface* from = Texture(8, 8, kPixelFormat565);
    DirectDrawSurface* to = Texture(8, 8, kPixelFormat565);
    DirectDrawSurface* wrong = Texture(8, 8, kPixelFormatXrgb32);
    Put(from, 2, 3, 0x1234);
    POINT at{5, 6};
    // RECT is left, top, right, bottom, so this copies the 2 x 2 block at (2, 3). Its top-left
    // texel lands at `at`, (5, 6).
    RECT r{2, 3, 4, 5};
    ASSERT_EQ(device_->Load(to, &at, from, &r, 0), D3D_OK);
    EXPECT_EQ(Get(to, 5, 6), 0x1234u);
    // The source and destination formats must be the same.
    EXPECT_EQ(device_->Load(wrong, &at, from, &r, 0), DDERR_INVALIDPIXELFORMAT);
    POINT outside{7, 7};
    // A 2 x 2 block placed at (7, 7) would reach column 9 of an 8-texel-wide texture, so it is
    // refused.
    EXPECT_EQ(device_->Load(to, &outside, from, &r, 0), DDERR_INVALIDRECT);
}

// --- Coverage ------------------------------------------------------------------------------------

TEST_F(D3D7Test, QuadEdgesFollowPixelCentresAndTheTopLeftRule) {
    // Each case gives the corner coordinate used on both axes and the expected first and last lit
    // pixel.
    struct Case {
        float from, to;
        int first, last;
    };
    // Pixel centres lie on whole coordinates. From 83.5 to 115.5, pixel 84 is the first inside and
    // 115 the last. From 84.5, the first is 85. From 84 to 116, centre 84 lies on the left edge
    // and is kept, and centre 116 lies on the right edge and is dropped. That gives 84 to 115.
    const Case cases[] = {{83.5f, 115.5f, 84, 115}, {84.5f, 115.5f, 85, 115}, {84, 116, 84, 115}};
    for (const Case& c : cases) {
        DirectDrawSurface* target = Start(128, 128);
        Untextured();
        Additive();
        // Colour 1 with additive blending: the rectangle's two triangles must light every covered
        // pixel exactly once.
        Rect(c.from, c.from, c.to, c.to, 0x00000001);
        bool over = false;
        const int side = c.last - c.first + 1;
        // A side of 32 pixels gives 1024 lit pixels, with none above 1. That means no pixel along
        // the shared diagonal was drawn twice.
        EXPECT_EQ(CountLit(target, 1, &over), side * side) << c.from;
        EXPECT_FALSE(over);
        EXPECT_EQ(Get(target, c.first, c.first) & 0xFF, 1u);
        EXPECT_EQ(Get(target, c.last, c.last) & 0xFF, 1u);
        // The pixels just outside each edge stay unlit.
        EXPECT_EQ(Get(target, c.first - 1, c.first) & 0xFF, 0u);
        EXPECT_EQ(Get(target, c.last + 1, c.last) & 0xFF, 0u);
        EXPECT_EQ(Get(target, c.last, c.last + 1) & 0xFF, 0u);
        device_->EndScene();
        // The device is released and nulled inside the loop, so the next Start can create a new
        // one and TearDown does not release it twice. Each case's target stays in surfaces_.
        device_->Release();
        device_ = nullptr;
    }
}

TEST_F(D3D7Test, TrianglesSharingEdgesCoverEachPixelOnce) {
    DirectDrawSurface* target = Start(64, 64);
    Untextured();
    Additive();
    // An irregular fan and a mesh of slanted triangles over one rectangle.
    std::mt19937 rng(3);
    // Interior vertices move by up to 4 x 0.45 = 1.8 pixels in each direction. Grid spacing is 10,
    // so no cell folds over. Border vertices stay fixed, so the union is still the rectangle from
    // 4 to 54.
    std::uniform_real_distribution<float> jitter(-0.45f, 0.45f);
    const int n = 5;
    float px[n + 1][n + 1], py[n + 1][n + 1];
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const bool border = i == 0 || j == 0 || i == n || j == n;
            // Six vertices a row at 4, 14, …, 54. With centres on whole coordinates, columns 4 to
            // 53 lie inside: 50 pixels each way.
            px[j][i] = 4.0f + 10.0f * static_cast<float>(i) + (border ? 0.0f : 4 * jitter(rng));
            py[j][i] = 4.0f + 10.0f * static_cast<float>(j) + (border ? 0.0f : 4 * jitter(rng));
        }
    }
    std::vector<V0> tris;
    auto add = [&](int i, int j) { tris.push_back({px[j][i], py[j][i], 0, 1, 0x00000001}); };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            // Each cell is split into two triangles along its diagonal from (i, j) to (i+1, j+1).
            // Neighbouring cells share jittered edges.
            add(i, j), add(i + 1, j), add(i + 1, j + 1);
            add(i, j), add(i + 1, j + 1), add(i, j + 1);
        }
    }
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf0, tris.data(),
                                     static_cast<DWORD>(tris.size()), 0),
              D3D_OK);
    bool over = false;
    // 2500 lit pixels, none above 1: shared edges, shared vertices and the slanted diagonals each
    // give their pixels to exactly one triangle.
    EXPECT_EQ(CountLit(target, 1, &over), 50 * 50);
    EXPECT_FALSE(over);
}

TEST_F(D3D7Test, IndexedStripWithDegenerateJoinsCoversEachPixelOnce) {
    DirectDrawSurface* target = Start(32, 32);
    Untextured();
    Additive();
    // A 3 x 3 grid as two strip rows joined by repeated indices.
    std::vector<V0> v;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Vertex index is 3r + c, at 2, 10 and 18 on each axis. The grid covers pixels 2 to
            // 17: 16 each way.
            v.push_back({static_cast<float>(2 + 8 * c), static_cast<float>(2 + 8 * r), 0, 1, 1});
        }
    }
    // The 14 indices give 12 strip triangles. The four formed from 5, 2, 2, 6, 6, 3 repeat an
    // index, have no area and must light nothing. The rows before and after them each cover one
    // row of cells.
    const WORD idx[] = {3, 0, 4, 1, 5, 2, 2, 6, 6, 3, 7, 4, 8, 5};
    ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, kFvf0, v.data(), 9, idx, 14, 0),
              D3D_OK);
    bool over = false;
    // 256 pixels, each lit once.
    EXPECT_EQ(CountLit(target, 1, &over), 16 * 16);
    EXPECT_FALSE(over);
}

TEST_F(D3D7Test, LinesLeaveOutTheirLastPixel) {
    struct Case {
        float x1, y1, x2, y2;
        int firstRow, lastRow;
    };
    // A line from row 10 to 19.9 lights rows 10 to 19. Drawn upward from row 20 to row 10, it
    // lights rows 20 down to 11, leaving out the row where it ends.
    const Case cases[] = {{10, 10, 10, 19.9f, 10, 19}, {10, 20, 10, 10, 11, 20}};
    for (const Case& c : cases) {
        DirectDrawSurface* target = Start(32, 32);
        Untextured();
        V0 v[2] = {{c.x1, c.y1, 0, 1, 0xFFFFFFFF}, {c.x2, c.y2, 0, 1, 0xFFFFFFFF}};
        ASSERT_EQ(device_->DrawPrimitive(D3DPT_LINELIST, kFvf0, v, 2, 0), D3D_OK);
        for (int y = 0; y < 32; ++y) {
            // Only column 10 is checked row by row. The count below confirms that nothing else is
            // lit.
            const bool lit = (Get(target, 10, y) & 0xFFFFFF) != 0;
            EXPECT_EQ(lit, y >= c.firstRow && y <= c.lastRow) << "row " << y;
        }
        bool over = false;
        // With `most` at 0xFFFFFF, `over` cannot be set; only the count is used.
        EXPECT_EQ(CountLit(target, 0xFFFFFF, &over), c.lastRow - c.firstRow + 1);
        device_->EndScene();
        device_->Release();
        device_ = nullptr;
    }
}

TEST_F(D3D7Test, FrameOfFourLinesLightsTenPixelsOnce) {
    DirectDrawSurface* target = Start(8, 8);
    Untextured();
    Additive();
    // The outline (0, 0)-(4, 3): L 0, T 0, R 3, B 2.
    const uint32_t c = 1;
    // Four separate lines, none ending on another's pixel: the top row covers x 0 to 2 (3 pixels),
    // the right column x 3 covers rows 0 and 1 (2), the bottom row covers x 0 to 3 (4), and the
    // left column x 0 covers row 1 (1). That makes 10 in all.
    V0 v[8] = {{0, 0, 0, 1, c}, {2.9f, 0, 0, 1, c}, {3, 0, 0, 1, c}, {3, 1.9f, 0, 1, c},
               {0, 2, 0, 1, c}, {3.9f, 2, 0, 1, c}, {0, 1, 0, 1, c}, {0, 1.9f, 0, 1, c}};
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_LINELIST, kFvf0, v, 8, 0), D3D_OK);
    bool over = false;
    EXPECT_EQ(CountLit(target, 1, &over), 10);
    EXPECT_FALSE(over);
    // The inside of the frame stays empty.
    EXPECT_EQ(Get(target, 1, 1) & 0xFF, 0u);
}

TEST_F(D3D7Test, PointsLightTheirPixel) {
    DirectDrawSurface* target = Start(8, 8);
    Untextured();
    // The second point at (5.4, 1.6) rounds to pixel (5, 2).
    V0 v[2] = {{3, 4, 0, 1, 0xFF00FF00}, {5.4f, 1.6f, 0, 1, 0xFFFF0000}};
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_POINTLIST, kFvf0, v, 2, 0), D3D_OK);
    EXPECT_EQ(Get(target, 3, 4) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Get(target, 5, 2) & 0xFFFFFF, 0xFF0000u);
    bool over = false;
    // Nothing else on the target is lit.
    EXPECT_EQ(CountLit(target, 0xFFFFFF, &over), 2);
}

TEST_F(D3D7Test, FlatShadingTakesEachPrimitivesFirstVertex) {
    DirectDrawSurface* target = Start(16, 8);
    Untextured();
    device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
    // A strip of two triangles: the first takes vertex 0, the second vertex 1; the stale
    // colors of later vertices are ignored.
    V0 v[4] = {{0, 0, 0, 1, 0xFFFF0000},
               {16, 0, 0, 1, 0xFF00FF00},
               {0, 8, 0, 1, 0xFF0000FF},
               {16, 8, 0, 1, 0xFF123456}};
    // Because the whole target is covered, pixel (1, 1) lies in the first triangle and (14, 6) in
    // the second.
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, kFvf0, v, 4, 0), D3D_OK);
    EXPECT_EQ(Get(target, 1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Get(target, 14, 6) & 0xFFFFFF, 0x00FF00u);
    // Gouraud interpolates between them.
    device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
    // Red runs from 0 at x = 0 to 255 at x = 16. Pixel (8, 0) lies on the top edge, which the
    // top-left rule keeps.
    V0 g[3] = {{0, 0, 0, 1, 0xFF000000}, {16, 0, 0, 1, 0xFFFF0000}, {0, 8, 0, 1, 0xFF000000}};
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf0, g, 3, 0), D3D_OK);
    const uint32_t red = (Get(target, 8, 0) >> 16) & 0xFF;
    EXPECT_EQ(red, 128u);  // 255 x 8 / 16, rounded
}

TEST_F(D3D7Test, ViewportClipsWithoutMovingTheDrawing) {
    DirectDrawSurface* target = Start(16, 16);
    Untextured();
    // The viewport is x 2 to 5 and y 3 to 7.
    D3DVIEWPORT7 vp{2, 3, 4, 5, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&vp), D3D_OK);
    // The rectangle covers the whole target, but only viewport pixels are lit. Pretransformed
    // coordinates are not shifted by the viewport origin.
    Rect(0, 0, 16, 16, 0xFFFFFFFF);
    // The line at row 4 lies inside the viewport rows, so it adds nothing outside x 2 to 5.
    V0 line[2] = {{0, 4, 0, 1, 0xFFFFFFFF}, {16, 4, 0, 1, 0xFFFFFFFF}};
    ASSERT_EQ(device_->DrawPrimitive(D3DPT_LINELIST, kFvf0, line, 2, 0), D3D_OK);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 8;
            EXPECT_EQ((Get(target, x, y) & 0xFFFFFF) != 0, inside) << x << "," << y;
        }
    }
}

// --- Stages, tests and blending ----------------------------------------------------------------

// One pixel drawn with a 1 x 1 texture, diffuse, specular and texture factor known.
class D3D7PixelTest : public D3D7Test {
protected:
    // Each call makes a new 1 x 1 ARGB32 texture, which stays in surfaces_, so any u and v samples
    // this one texel. The vertices carry a fixed specular colour, and the texture factor is set as
    // well, so each stage argument has a known value. The quad covers the whole 2 x 2 target. The
    // return value is the full ARGB value at (1, 1), alpha included.
    uint32_t Draw(uint32_t texel, uint32_t diffuse, bool withTexture = true) {
        DirectDrawSurface* tex = Texture(1, 1, kPixelFormatArgb32);
        Put(tex, 0, 0, texel);
        // Without a texture, stage 0 is left with nothing bound. The TextureArgumentOfAnEmptyStage
        // test depends on this.
        device_->SetTexture(0, withTexture ? tex : nullptr);
        device_->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, 0x40C08020);
        struct V2 {
            float x, y, z, rhw;
            uint32_t diffuse, specular;
            float u, v;
        } v[4] = {{0, 0, 0, 1, diffuse, 0x80102030, 0, 0},
                  {2, 0, 0, 1, diffuse, 0x80102030, 1, 0},
                  {0, 2, 0, 1, diffuse, 0x80102030, 0, 1},
                  {2, 2, 0, 1, diffuse, 0x80102030, 1, 1}};
        EXPECT_EQ(device_->DrawPrimitive(
                      D3DPT_TRIANGLESTRIP,
                      D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, v, 4, 0),
                  D3D_OK);
        return Get(target_, 1, 1);
    }
    // Sets the operation and both arguments for colour and for alpha of stage s in one call.
    void Stage(DWORD s, DWORD cop, DWORD c1, DWORD c2, DWORD aop, DWORD a1, DWORD a2) {
        device_->SetTextureStageState(s, D3DTSS_COLOROP, cop);
        device_->SetTextureStageState(s, D3DTSS_COLORARG1, c1);
        device_->SetTextureStageState(s, D3DTSS_COLORARG2, c2);
        device_->SetTextureStageState(s, D3DTSS_ALPHAOP, aop);
        device_->SetTextureStageState(s, D3DTSS_ALPHAARG1, a1);
        device_->SetTextureStageState(s, D3DTSS_ALPHAARG2, a2);
    }
    void SetUp() override {
        D3D7Test::SetUp();
        // A 2 x 2 ARGB32 target, so alpha written by the stage can be read back. The scene is left
        // open for every Draw call.
        target_ = Start(2, 2, kPixelFormatArgb32);
    }
    DirectDrawSurface* target_ = nullptr;
};

TEST_F(D3D7PixelTest, StageOperationsAndArgumentsTruthTable) {
    // Colour and alpha use the same operation and arguments, so every channel of each expected
    // value follows from the matching bytes of texel and diffuse.
    const uint32_t texel = 0x80C04020, diffuse = 0xFF806040;
    struct Case {
        DWORD op, a1, a2;
        uint32_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80C04020},
        {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFF806040},
        {D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x40C08020},
        {D3DTOP_SELECTARG1, D3DTA_SPECULAR, D3DTA_DIFFUSE, 0x80102030},
        {D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, 0xFF806040},  // stage 0: the diffuse
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, 0, 0x7F3FBFDF},
        {D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0, 0x80808080},
        {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x80601808},     // (a b + 127) / 255
        {D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFC03010},
        {D3DTOP_MODULATE4X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFF6020},
        {D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFFA060},          // saturating
        {D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFC02000},
        {D3DTOP_ADDSIGNED2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0xFFFF4000},
        {D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x00400000},     // clamped at 0
    };
    // clang-format on
    for (const Case& c : cases) {
        // For example, MODULATE on red: 0xC0 x 0x80 = 24576, plus 127 is 24703, and divided by 255
        // that gives 96, which is 0x60. ADDSIGNED on green: 0x40 + 0x60 - 128 = 32, which is 0x20.
        // SUBTRACT on alpha: 0x80 - 0xFF clamps to 0.
        Stage(0, c.op, c.a1, c.a2, c.op, c.a1, c.a2);
        EXPECT_EQ(Draw(texel, diffuse), c.expected)
            << "op " << c.op << " args " << c.a1 << "," << c.a2;
    }
}

TEST_F(D3D7PixelTest, CascadeRunsUntilTheFirstDisabledColorOperation) {
    // Stage 0 takes the texel 0x80102030. Stage 1 adds the factor 0x40C08020 to the colour and
    // takes the factor's alpha: red 0x10 + 0xC0 = 0xD0, green 0xA0 and blue 0x50, with alpha 0x40.
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    Stage(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG2, 0, D3DTA_TFACTOR);
    // Stage 2 is disabled, so stage 3's switch to the white diffuse never runs.
    Stage(2, D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0);
    Stage(3, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    EXPECT_EQ(Draw(0x80102030, 0xFFFFFFFF), 0x40D0A050u);
    // Alpha DISABLE under an enabled color operation keeps the current alpha.
    Stage(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_DISABLE, 0, 0);
    // Stage 1's alpha is disabled while its colour is enabled, so the texel's alpha 0x80 passes
    // on.
    EXPECT_EQ(Draw(0x80102030, 0xFFFFFFFF), 0x80D0A050u);
    // Stage 0 disabled: the diffuse color.
    Stage(0, D3DTOP_DISABLE, 0, 0, D3DTOP_DISABLE, 0, 0);
    // With stage 0 disabled, no stage runs at all and the pixel is the diffuse colour, whatever
    // the texture holds.
    EXPECT_EQ(Draw(0x80102030, 0x11223344), 0x11223344u);
}

TEST_F(D3D7PixelTest, TextureArgumentOfAnEmptyStagePassesTheCurrentColor) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    // No texture is bound, so the TEXTURE argument passes the current colour, which at stage 0 is
    // the diffuse.
    EXPECT_EQ(Draw(0xFFFFFFFF, 0x80406080, false), 0x80406080u);
    Stage(0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    // The same holds under MODULATE: the white diffuse times the current white stays white.
    EXPECT_EQ(Draw(0xFFFFFFFF, 0xFFFFFFFF, false), 0xFFFFFFFFu);
}

TEST_F(D3D7PixelTest, AlphaTestFunctionsTruthTable) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 1);
    device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, 0x80);
    struct Case {
        DWORD func;
        // The reference is 0x80. The three alphas test just below, equal to, and just above it.
        bool below, equal, above;  // alpha 0x7F, 0x80, 0x81 pass
    };
    // clang-format off
    const Case cases[] = {
        {D3DCMP_NEVER, false, false, false},   {D3DCMP_LESS, true, false, false},
        {D3DCMP_EQUAL, false, true, false},    {D3DCMP_LESSEQUAL, true, true, false},
        {D3DCMP_GREATER, false, false, true},  {D3DCMP_NOTEQUAL, true, false, true},
        {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true},
        {0, true, true, true},  // no function sent: always
    };
    // clang-format on
    for (const Case& c : cases) {
        device_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, c.func);
        const uint32_t alphas[3] = {0x7F, 0x80, 0x81};
        const bool pass[3] = {c.below, c.equal, c.above};
        for (int i = 0; i < 3; ++i) {
            // The pixel is cleared to 0 before each draw. Blending is off, so the pixel equals the
            // drawn colour exactly when the alpha test passes.
            Put(target_, 1, 1, 0);
            const uint32_t color = (alphas[i] << 24) | 0x112233;
            EXPECT_EQ(Draw(0, color) == color, pass[i])
                << "func " << c.func << " alpha " << alphas[i];
        }
    }
}

TEST_F(D3D7PixelTest, BlendFactorPairsTruthTable) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, 0);
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    // For example, SRCALPHA with INVSRCALPHA on red: 0xFF x 64 / 255 = 64, plus 0x20 x 191 / 255 ≈
    // 24, gives 88, which is 0x58. Alpha gives 16 + 144 = 160, which is 0xA0. Each product is
    // rounded before the sum.
    const uint32_t src = 0x40FF8000, dst = 0xC0204080;
    struct Case {
        DWORD s, d;
        uint32_t expected;
    };
    // clang-format off
    const Case cases[] = {
        {D3DBLEND_ONE, D3DBLEND_ZERO, 0x40FF8000},
        {0, 0, 0x40FF8000},                              // 0 is ONE and ZERO
        {D3DBLEND_ZERO, D3DBLEND_ONE, 0xC0204080},
        {D3DBLEND_ONE, D3DBLEND_ONE, 0xFFFFC080},
        {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xA0585060},
        {D3DBLEND_SRCALPHA, D3DBLEND_ONE, 0xD0606080},
        {D3DBLEND_SRCCOLOR, D3DBLEND_ZERO, 0x10FF4000},
        {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, 0x2F1C3040},
        {D3DBLEND_ONE, 0, 0x40FF8000},                   // destination 0 is ZERO
    };
    // clang-format on
    // Flat shading with the fast spans takes the one-color span; every path agrees.
    for (const DWORD shade : {DWORD(D3DSHADE_GOURAUD), DWORD(D3DSHADE_FLAT)}) {
        // Two shade modes, both span switches, and drawing with and without a texture, all over
        // the 9 pairs: 72 draws that must agree.
        device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, shade);
        for (const bool fast : {true, false}) {
            detail::SetFastSpans(fast);
            for (const bool textured : {true, false}) {
                for (const Case& c : cases) {
                    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, c.s);
                    device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, c.d);
                    // The destination is reset before every draw, because each blend reads it.
                    Put(target_, 1, 1, dst);
                    // The stage selects the diffuse, so a bound texture with texel 0 must not
                    // change the result.
                    EXPECT_EQ(Draw(0, src, textured), c.expected)
                        << std::hex << "src " << c.s << " dest " << c.d << " shade " << shade
                        << " fast " << fast << " textured " << textured;
                }
            }
        }
    }
    // With blending off, the pixel is the source even though the last case left ONE and 0 as the
    // factors.
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    EXPECT_EQ(Draw(0, src, false), 0x40FF8000u);
}

TEST_F(D3D7PixelTest, ColorKeyDropsKeyedTexelsOnlyWhenEnabled) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    DirectDrawSurface* tex = Texture(2, 1, kPixelFormat565);
    // In 565, 0xF81F is full red and full blue with no green. Widened with alpha 0xFF, it reads
    // back as 0xFFFF00FF on the ARGB32 target.
    Put(tex, 0, 0, 0xF81F);  // the key
    Put(tex, 1, 0, 0x07E0);
    // Low and high are the same, so only this one value is keyed.
    DDCOLORKEY key{0xF81F, 0xF81F};
    ASSERT_EQ(tex->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
    device_->SetTexture(0, tex);
    for (bool fast : {true, false}) {
        detail::SetFastSpans(fast);
        for (DWORD enable : {1u, 0u}) {
            device_->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, enable);
            for (int y = 0; y < 2; ++y) {
                // Both columns of both rows are reset before each draw, so a dropped texel leaves
                // the marker 0x01020304 in place.
                Put(target_, 0, y, 0x01020304);
                Put(target_, 1, y, 0x01020304);
            }
            // Two pixels across two texels: column 0 samples the keyed texel and column 1 the
            // green one.
            TexturedRect(0, 0, 2, 2, 0, 0, 1, 1);
            EXPECT_EQ(Get(target_, 0, 0), enable != 0 ? 0x01020304u : 0xFFFF00FFu);
            // The unkeyed texel 0x07E0 widens from 63 to 255 green: 0xFF00FF00 whether the key is
            // on or off.
            EXPECT_EQ(Get(target_, 1, 0), 0xFF00FF00u);
        }
    }
}

TEST_F(D3D7PixelTest, LinearSamplingBlendsNeighboursAndClamps) {
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, 0);
    DirectDrawSurface* tex = Texture(2, 1, kPixelFormatXrgb32);
    Put(tex, 0, 0, 0x000000);
    Put(tex, 1, 0, 0xFFFFFF);
    device_->SetTexture(0, tex);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    // Every pixel samples u = 0.5: half way between the texel centres.
    TexturedRect(0, 0, 2, 2, 0.5f, 0, 0.5f, 1);
    EXPECT_EQ(Get(target_, 1, 1) & 0xFF, 128u);
    // Beyond the texture the edge texels hold.
    TexturedRect(0, 0, 2, 2, 3.0f, 0, 3.0f, 1);
    EXPECT_EQ(Get(target_, 1, 1) & 0xFFFFFF, 0xFFFFFFu);
    TexturedRect(0, 0, 2, 2, -2.0f, 0, -2.0f, 1);
    EXPECT_EQ(Get(target_, 1, 1) & 0xFFFFFF, 0u);
}

TEST_F(D3D7Test, SixteenBitTargetsWidenByRepeatingBitsAndNarrowByTruncating) {
    DirectDrawSurface* target = Start(2, 2, kPixelFormat565);
    Untextured();
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    // ZERO and ONE leave the destination value. The 565 white is still read, widened, blended and
    // written back.
    device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
    device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
    Put(target, 1, 1, 0xFFFF);
    Rect(0, 0, 2, 2, 0xFF000000);
    // For example, red 31 widens to 255 by repeating its bits, and 255 narrows back to 31, so the
    // pixel stays 0xFFFF.
    EXPECT_EQ(Get(target, 1, 1), 0xFFFFu);  // 31 -> 255 -> 31, unchanged
    device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    Rect(0, 0, 2, 2, 0xFF0F0F0F);  // 15 -> 1 in five bits, 3 in six
    // 0x0F is 15 per channel. Its top five bits give 1 for red and blue, and its top six bits give
    // 3 for green: 0x0861.
    EXPECT_EQ(Get(target, 1, 1), (1u << 11) | (3u << 5) | 1u);
}

// --- Fast spans ----------------------------------------------------------------------------------

// Draws with the specialised spans and with the general path into two copies of one target and
// compares them: a random one-stage state of the kinds the spans take (and some they do not),
// random texture and target contents. The spans take four pixels a register, or eight (AVX2)
// where the processor has it.
class D3D7FastTest : public D3D7Test, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        D3D7Test::SetUp();
        // With the eight-lane parameter on a processor without AVX2, the test is skipped from
        // SetUp, and no device is made.
        if (GetParam() && !detail::WideLanesAvailable()) {
            GTEST_SKIP() << "the processor has no AVX2";
        }
        // The parameter selects four or eight lanes for the whole test. TearDown turns wide lanes
        // back on.
        detail::SetWideLanes(GetParam());
        DirectDrawSurface* first = Surface(64, 64, kPixelFormatXrgb32);
        // The device starts on this extra target. BothWays moves it to each new pair of targets
        // with SetRenderTarget, outside any scene.
        ASSERT_EQ(d3d_->CreateDevice(IID_IDirect3DTnLHalDevice, first, &device_), D3D_OK);
    }
    // A value from 0 to n - 1, so n must be positive. Every call advances rng_, so the picks of a
    // round depend on all earlier picks.
    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    // A viewport inside the 64 x 64 targets.
    D3DVIEWPORT7 RandomViewport() {
        // The origin is 0 to 19 and the size 10 to 49 on each axis.
        const auto x = static_cast<DWORD>(Pick(20)), y = static_cast<DWORD>(Pick(20));
        const auto w = static_cast<DWORD>(10 + Pick(40)), h = static_cast<DWORD>(10 + Pick(40));
        return D3DVIEWPORT7{x, y, w, h, 0.0f, 1.0f};
    }

    // A texture of the format with random texels, keyed on its texel (3, 3) or (0, 0).
    DirectDrawSurface* RandomTexture(int w, int h, const DDPixelFormat& f) {
        DirectDrawSurface* tex = Texture(w, h, f);
        const uint32_t mask = f.redMask | f.greenMask | f.blueMask | f.alphaMask;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) Put(tex, x, y, rng_() & mask);
        }
        // k is 3 unless the texture is smaller, so the key texel is always inside it. Keying on a
        // texel's own value guarantees that at least that texel is dropped when the colour key is
        // on.
        const int k = std::min({3, w - 1, h - 1});
        const DDCOLORKEY key{Get(tex, k, k), Get(tex, k, k)};
        tex->SetColorKey(DDCKEY_SRCBLT, &key);
        return tex;
    }
    // Random states: texture stage, blend, shading, color key, alpha test.
    void PickState() {
        // Each row holds an operation and its two arguments. The sets are kept small, as the fast
        // spans take them: select or modulate for colour, and select either argument or modulate
        // for alpha.
        const DWORD cops[][3] = {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                                 {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
        const DWORD aops[][3] = {{D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                                 {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                                 {D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE}};
        // Each row is the blend enable followed by the source and destination factors. The last
        // row enables blending with both factors 0.
        const DWORD blends[][3] = {{0, D3DBLEND_ONE, D3DBLEND_ZERO},
                                   {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                   {1, D3DBLEND_ONE, D3DBLEND_ONE},
                                   {1, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                                   {1, 0, 0}};
        const DWORD funcs[] = {D3DCMP_NEVER,        D3DCMP_LESS,    D3DCMP_EQUAL,
                               D3DCMP_LESSEQUAL,    D3DCMP_GREATER, D3DCMP_NOTEQUAL,
                               D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
        // The picks are kept in members so ApplyState can send the same state on both paths.
        std::memcpy(cop_, cops[Pick(2)], sizeof cop_);
        std::memcpy(aop_, aops[Pick(3)], sizeof aop_);
        std::memcpy(blend_, blends[Pick(5)], sizeof blend_);
        shade_ = Pick(2) != 0 ? D3DSHADE_FLAT : D3DSHADE_GOURAUD;
        keyOn_ = static_cast<DWORD>(Pick(2));
        test_ = static_cast<DWORD>(Pick(2));
        ref_ = static_cast<DWORD>(Pick(256));
        func_ = funcs[Pick(8)];
    }
    void ApplyState(DirectDrawSurface* tex) {
        // ApplyState runs inside each path's draw, after the target switch, so the fast and
        // general draws see identical state.
        device_->SetTexture(0, tex);
        device_->SetTextureStageState(0, D3DTSS_COLOROP, cop_[0]);
        device_->SetTextureStageState(0, D3DTSS_COLORARG1, cop_[1]);
        device_->SetTextureStageState(0, D3DTSS_COLORARG2, cop_[2]);
        device_->SetTextureStageState(0, D3DTSS_ALPHAOP, aop_[0]);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, aop_[1]);
        device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, aop_[2]);
        device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend_[0]);
        device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, blend_[1]);
        device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, blend_[2]);
        device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, shade_);
        device_->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, keyOn_);
        device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, test_);
        device_->SetRenderState(D3DRENDERSTATE_ALPHAREF, ref_);
        device_->SetRenderState(D3DRENDERSTATE_ALPHAFUNC, func_);
    }
    // draw() (states and a draw call) on two 64 x 64 targets of the format filled alike, fast
    // spans then the general path, the viewport given or whole; the targets must match.
    template <class Draw>
    void BothWays(const DDPixelFormat& gf, const D3DVIEWPORT7* viewport, Draw&& draw) {
        // Both targets get the same random bytes. Any difference afterwards comes only from
        // drawing.
        DirectDrawSurface* targets[2] = {Surface(64, 64, gf), Surface(64, 64, gf)};
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const uint32_t value = rng_();
                Put(targets[0], x, y, value);
                Put(targets[1], x, y, value);
            }
        }
        for (int path = 0; path < 2; ++path) {
            // Path 0 uses the fast spans and path 1 the general path.
            detail::SetFastSpans(path == 0);
            ASSERT_EQ(device_->SetRenderTarget(targets[path], 0), D3D_OK);
            // With a null viewport, no SetViewport call is made here.
            if (viewport != nullptr) {
                ASSERT_EQ(device_->SetViewport(viewport), D3D_OK);
            }
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            draw();
            ASSERT_EQ(device_->EndScene(), D3D_OK);
        }
        for (int y = 0; y < 64; ++y) {
            // Only the 64 pixels' bytes of each row are compared, so any padding past them in the
            // pitch does not matter. The ASSERT stops at the first differing row.
            ASSERT_EQ(std::memcmp(targets[0]->Bits() + y * targets[0]->Pitch(),
                                  targets[1]->Bits() + y * targets[1]->Pitch(),
                                  64 * static_cast<size_t>(targets[0]->BytesPerPixel())),
                      0)
                << "row " << y;
        }
    }
    // The triangle list with the picked state and the texture.
    void DrawBothWays(DirectDrawSurface* tex, const DDPixelFormat& gf, const std::vector<V1>& v,
                      const D3DVIEWPORT7* viewport = nullptr) {
        // The lambda captures by reference and runs once per path. Its ASSERT returns only from
        // the lambda.
        BothWays(gf, viewport, [&] {
            ApplyState(tex);
            ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, kFvf1, v.data(),
                                             static_cast<DWORD>(v.size()), 0),
                      D3D_OK);
        });
    }

    // The six texture formats the default device enumerates, and targets of both render depths.
    static constexpr DDPixelFormat kTexFormats[] = {kPixelFormat565,      kPixelFormat555,
                                                    kPixelFormatArgb4444, kPixelFormatArgb1555,
                                                    kPixelFormatXrgb32,   kPixelFormatArgb32};
    static constexpr DDPixelFormat kTargetFormats[] = {kPixelFormat565, kPixelFormatXrgb32,
                                                       kPixelFormatArgb32};
    // A fixed seed, so every run and both lane settings draw the same rounds.
    std::mt19937 rng_{2024};
    // Set by PickState and read by ApplyState. They hold no meaningful value before the first
    // PickState call.
    DWORD cop_[3], aop_[3], blend_[3], shade_, keyOn_, test_, ref_, func_;
};

TEST_P(D3D7FastTest, FastSpansGiveTheBitsOfTheGeneralPath) {
    // Positions from -8 to 72 reach past each side of the 64-pixel target. Texture coordinates
    // from -0.3 to 1.3 reach past the clamp at each texture edge.
    std::uniform_real_distribution<float> coord(-8.0f, 72.0f);
    std::uniform_real_distribution<float> tc(-0.3f, 1.3f);
    for (int round = 0; round < 420; ++round) {
        SCOPED_TRACE(round);
        const DDPixelFormat& tf = kTexFormats[Pick(6)];
        const DDPixelFormat& gf = kTargetFormats[Pick(3)];
        DirectDrawSurface* tex = RandomTexture(16, 8, tf);
        PickState();
        std::vector<V1> v(6);
        for (V1& p : v)
            p = {coord(rng_), coord(rng_), 0, 1, static_cast<uint32_t>(rng_()), tc(rng_), tc(rng_)};
        if (round % 7 == 6) {
            // Coordinates far outside the texture, and across the clamp to the last texel.
            const float far[] = {1e10f, -1e10f, 1e30f, -3.5f, 4.0f, 1.0f, 0.999999f, std::nanf("")};
            for (V1& p : v) p.u = far[Pick(8)], p.v = far[Pick(8)];
        }
        if (round % 10 == 8) {
            // Edges that run far beyond the target, to the clamp of the coordinates and past it.
            std::uniform_real_distribution<float> wide(-90000.0f, 90000.0f);
            for (V1& p : v) p.x = wide(rng_), p.y = wide(rng_);
            // The first vertex is brought back near the target, so each triangle still reaches it.
            v[0].x = coord(rng_), v[0].y = coord(rng_);
        }
        if (round % 3 == 2) {
            // White, as the engine draws at full brightness: modulation leaves the texel.
            for (V1& p : v) p.diffuse = 0xFFFFFFFFu;
        }
        // Odd rounds replace the six vertices with an upright sprite: two triangles over one
        // rectangle whose corners lie at half pixels (floor minus 0.5).
        if (round % 2 == 1) {
            // An upright sprite, as the engine draws graphs: corners at half pixels, the
            // texture's v the same along each row.
            float x1 = std::floor(coord(rng_)) - 0.5f;
            const float y1 = std::floor(coord(rng_)) - 0.5f;
            float x2 = x1 + 1.0f + static_cast<float>(Pick(40));
            const float y2 = y1 + 1.0f + static_cast<float>(Pick(40));
            float u1 = tc(rng_), v1 = tc(rng_), u2 = tc(rng_), v2 = tc(rng_);
            if (round % 4 == 1) {
                // A texel a pixel (the engine's unscaled graphs), forwards or mirrored, at a
                // texel's centre or off it, and at a pixel's corner or off it.
                const float offsets[] = {0.0f, 0.25f, 0.5f, 0.75f};
                // u1 lies in texel Pick(16) of the 16-wide texture, at an offset of 0, a quarter,
                // a half or three quarters of a texel.
                u1 = (static_cast<float>(Pick(16)) + offsets[Pick(4)]) / 16.0f;
                // One texel per pixel: a sprite 5 pixels wide spans 5/16 in u, running forwards or
                // mirrored.
                u2 = u1 + (Pick(2) != 0 ? 1.0f : -1.0f) * (x2 - x1) / 16.0f;
                if (Pick(2) != 0) {
                    // The shift is one of -0.375, -0.125, 0.125 and 0.375, which moves the sprite
                    // off the half-pixel corners.
                    const float shift = offsets[Pick(4)] - 0.375f;
                    x1 += shift;
                    x2 += shift;
                }
            }
            // The corners keep the random or white diffuse of the first four vertices.
            const V1 tl{x1, y1, 0, 1, v[0].diffuse, u1, v1}, tr{x2, y1, 0, 1, v[1].diffuse, u2, v1};
            const V1 bl{x1, y2, 0, 1, v[2].diffuse, u1, v2}, br{x2, y2, 0, 1, v[3].diffuse, u2, v2};
            // The two triangles share the diagonal from top-right to bottom-left.
            v = {tl, tr, bl, br, bl, tr};
        }
        DrawBothWays(tex, gf, v);
    }
}

// Two triangles of one upright rectangle are drawn row by row where the texel of every pixel
// is the one the triangles give it; elsewhere they stay triangles. Sprites unscaled, zoomed by
// whole factors, shrunk and scaled anyhow, forwards and mirrored, at whole, half and finer
// sub-pixel places, cut by the viewport and the target's edges, with the diagonal either way,
// in batches that pair triangles from any place, through every state of the fast spans.
TEST_P(D3D7FastTest, RectanglesGiveTheBitsOfTheirTriangles) {
    // RectanglesWalked keeps counting across tests, so only the increase during this test is
    // compared.
    const uint64_t walkedBefore = detail::RectanglesWalked();
    uint64_t sure = 0;  // sprites that must be walked as rectangles
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        const DDPixelFormat& tf = kTexFormats[Pick(6)];
        const DDPixelFormat& gf = kTargetFormats[Pick(3)];
        // Powers of two as the engine makes them, and others.
        const int sizes[][2] = {{16, 8}, {32, 32}, {8, 16}, {12, 6}};
        const int* size = sizes[Pick(4)];
        const int tw = size[0], th = size[1];
        DirectDrawSurface* tex = RandomTexture(tw, th, tf);
        PickState();
        // Pixels a texel along x and y: 1, whole zooms, a shrink, and any.
        const float scales[] = {1.0f, 1.0f, 2.0f, 3.0f, 0.5f, 0.0f};
        auto pickScale = [&] {
            const float scale = scales[Pick(6)];
            // Scale 0 stands for a random scale from 0.3 to 2.7975, in steps of 1/400.
            return scale != 0.0f ? scale : 0.3f + static_cast<float>(Pick(1000)) / 400.0f;
        };
        // Three times in four the scale is the same on both axes.
        const float sx = pickScale(), sy = Pick(4) == 0 ? pickScale() : sx;
        // Places: whole and half pixels, quarters, 256ths of the sub-pixel grid, and any.
        const float fractions[] = {-0.5f, 0.0f, 0.25f, 0.125f, 1.0f / 256, 3.0f / 256, 0.3f};
        // Half the time, y takes the same fraction as x.
        const float fx = fractions[Pick(7)], fy = Pick(2) != 0 ? fx : fractions[Pick(7)];
        // Up to a sixth beyond the target on each side.
        const float x1 = static_cast<float>(Pick(80) - 10) + fx;
        const float y1 = static_cast<float>(Pick(80) - 10) + fy;
        // Up to four texels more than the texture holds, so some sprites reach the clamp.
        const int cols = 1 + Pick(tw + 4), rows = 1 + Pick(th + 4);
        const float x2 = x1 + static_cast<float>(cols) * sx,
                    y2 = y1 + static_cast<float>(rows) * sy;
        // Texture coordinates from a texel's edge, centre or between, forwards or mirrored;
        // past the texture's ends too (clamped).
        const float starts[] = {0.0f, 0.5f, 0.25f};
        // Texture coordinates advance one texel per column or row whatever the scale, so sx and sy
        // are the pixels per texel.
        float u1 = (static_cast<float>(Pick(tw)) + starts[Pick(3)]) / static_cast<float>(tw);
        float v1 = (static_cast<float>(Pick(th)) + starts[Pick(3)]) / static_cast<float>(th);
        float u2 = u1 + static_cast<float>(cols) / static_cast<float>(tw);
        float v2 = v1 + static_cast<float>(rows) / static_cast<float>(th);
        // Swapping u1 and u2 (or v1 and v2) mirrors the sprite horizontally or vertically.
        if (Pick(3) == 0) std::swap(u1, u2);
        if (Pick(3) == 0) std::swap(v1, v2);
        uint32_t color = Pick(2) != 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rng_());
        V1 c[4] = {{x1, y1, 0, 1, color, u1, v1},
                   {x2, y1, 0, 1, color, u2, v1},
                   {x1, y2, 0, 1, color, u1, v2},
                   {x2, y2, 0, 1, color, u2, v2}};
        // Sometimes a color of its own on one corner: under flat shading a half's first vertex
        // then differs, or Gouraud shading varies.
        const bool ownColor = Pick(6) == 0;
        if (ownColor) c[Pick(4)].diffuse = static_cast<uint32_t>(rng_());
        // Sometimes u along y as well: no upright rectangle.
        const bool sheared = Pick(10) == 0;
        if (sheared) c[2].u += 0.5f;
        // The engine's order, the other diagonal, each turned the other way.
        const int orders[][6] = {
            {0, 1, 2, 3, 2, 1}, {0, 1, 3, 0, 3, 2}, {0, 2, 1, 3, 1, 2}, {1, 3, 2, 2, 0, 1}};
        const int* order = orders[Pick(4)];
        std::vector<V1> v;
        // A lone triangle first now and then, so that the pairs start at an odd place.
        if (Pick(4) == 0) {
            v.push_back({5, 5, 0, 1, color, 0, 0});
            v.push_back({25, 9, 0, 1, color, 1, 0});
            v.push_back({9, 30, 0, 1, color, 0, 1});
        }
        for (int i = 0; i < 6; ++i) v.push_back(c[order[i]]);
        // Texel steps and places of a few binary digits and one color: every sum exact.
        auto dyadic = [](float f) { return f == 1.0f || f == 2.0f || f == 0.5f; };
        // Exact means every step and position uses a few binary digits: scales of 1, 2 or 0.5, no
        // 0.3 fraction, power-of-two sides, one colour and no shear. Only these sprites are
        // required to take the rectangle walk.
        const bool exact = dyadic(sx) && dyadic(sy) && fx != 0.3f && fy != 0.3f &&
                           (tw & (tw - 1)) == 0 && (th & (th - 1)) == 0 && !ownColor && !sheared;
        sure += exact ? 1 : 0;
        // A second sprite beside the first in the same batch.
        if (Pick(2) != 0) {
            // The copy keeps the same size, texture coordinates and colour. The 13 and -7 pixel
            // offsets are whole numbers, so it is exact when the first sprite is.
            sure += exact ? 1 : 0;
            for (int i = 0; i < 6; ++i) {
                V1 p = c[order[i]];
                p.x += 13.0f;
                p.y -= 7.0f;
                v.push_back(p);
            }
        }
        // A viewport inside the target now and then.
        const D3DVIEWPORT7 viewport = RandomViewport();
        DrawBothWays(tex, gf, v, Pick(4) == 0 ? &viewport : nullptr);
    }
    // Every sprite of exact sums went as a rectangle (others may too, where the pixels do not
    // read the color that varies); and the rounds drew many of them.
    EXPECT_GE(detail::RectanglesWalked() - walkedBefore, sure);
    // Requiring well over 150 exact sprites keeps the check above from passing with few or none.
    EXPECT_GT(sure, 150u);
}

// Untextured flat shapes work their color out once a span, line or point (the stage passing
// the diffuse on through either argument): fills, lines of
// every slope and length (horizontal ones as one span), points, at whole and sub-pixel places,
// beyond the target and cut by the viewport, opaque and blended, on 16- and 32-bit targets.
TEST_P(D3D7FastTest, FlatShapesGiveTheBitsOfTheGeneralPath) {
    std::uniform_real_distribution<float> coord(-20.0f, 84.0f);
    // Each row is the blend enable and its two factors. The last row inverts the destination and
    // uses the source alpha for nothing.
    const DWORD blends[][3] = {{0, D3DBLEND_ONE, D3DBLEND_ZERO},
                               {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                               {1, D3DBLEND_ONE, D3DBLEND_ONE},
                               {1, D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR}};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const DDPixelFormat& gf = kTargetFormats[Pick(3)];
        const DWORD* blend = blends[Pick(4)];
        const D3DPRIMITIVETYPE types[] = {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP,
                                          D3DPT_TRIANGLELIST};
        const D3DPRIMITIVETYPE type = types[Pick(4)];
        // Each round uses 6 to 15 vertices, interpreted by whichever primitive type was picked.
        std::vector<V0> v(6 + Pick(10));
        for (V0& p : v) {
            p = {coord(rng_), coord(rng_), 0, 1, static_cast<uint32_t>(rng_())};
            // Whole pixels and the engine's nudges now and then.
            if (Pick(2) != 0) p.x = std::floor(p.x), p.y = std::floor(p.y);
            if (Pick(4) == 0) p.x += 0.9f;
            if (Pick(4) == 0) p.y -= 0.1f;
        }
        for (size_t i = 1; i < v.size(); ++i) {
            // Horizontal and vertical lines, and lines of a single pixel.
            const int shape = Pick(5);
            if (shape == 0) v[i].y = v[i - 1].y;
            if (shape == 1) v[i].x = v[i - 1].x;
            if (shape == 2) v[i].x = v[i - 1].x + 0.5f, v[i].y = v[i - 1].y;
        }
        if (round % 9 == 4) {
            // Ends far beyond the target, to the clamp and past it.
            std::uniform_real_distribution<float> wide(-90000.0f, 90000.0f);
            // Only vertex 0's x and vertex 1's y are moved, so the first line or triangle runs far
            // past the target.
            v[0].x = wide(rng_);
            v[1].y = wide(rng_);
        }
        const D3DVIEWPORT7 viewport = RandomViewport();
        SCOPED_TRACE(type);
        // The diffuse through the first or the second argument (the engine's inverting fill
        // takes its alpha through the second), or an alpha that passes the diffuse's on.
        const DWORD ops[][3] = {{D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE},
                                {D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE},
                                {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_TEXTURE}};
        // Colour takes the diffuse through argument 1 or argument 2. Alpha may also use the third
        // row, which disables it and keeps the diffuse's alpha.
        const DWORD* cop = ops[Pick(2)];
        const DWORD* aop = ops[Pick(3)];
        BothWays(gf, Pick(3) == 0 ? &viewport : nullptr, [&] {
            device_->SetTextureStageState(0, D3DTSS_COLOROP, cop[0]);
            device_->SetTextureStageState(0, D3DTSS_COLORARG1, cop[1]);
            device_->SetTextureStageState(0, D3DTSS_COLORARG2, cop[2]);
            device_->SetTextureStageState(0, D3DTSS_ALPHAOP, aop[0]);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, aop[1]);
            device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, aop[2]);
            // No texture is bound. Whichever argument is TEXTURE is left out by the chosen select,
            // or both are left out under DISABLE.
            device_->SetTexture(0, nullptr);
            device_->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_FLAT);
            // The alpha test is off, so every covered pixel is written on both paths.
            device_->SetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, 0);
            device_->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, blend[0]);
            device_->SetRenderState(D3DRENDERSTATE_SRCBLEND, blend[1]);
            device_->SetRenderState(D3DRENDERSTATE_DESTBLEND, blend[2]);
            ASSERT_EQ(
                device_->DrawPrimitive(type, kFvf0, v.data(), static_cast<DWORD>(v.size()), 0),
                D3D_OK);
        });
    }
}

// False runs with four lanes and true with eight. The names label the two runs Four and Eight.
INSTANTIATE_TEST_SUITE_P(Lanes, D3D7FastTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Eight" : "Four";
                         });

}  // namespace
}  // namespace plat
