// A DirectDraw object with no Direct3D above it (the query platform/d3d7 installs as the program
// loads taken out): asked for any interface but its own it answers E_NOINTERFACE, as a display
// without 3-D would, and the engine then draws in 2-D.
#include <gtest/gtest.h>

#include "platform/d3d7/d3d7.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/display.h"
#include "platform/testing.h"

namespace plat {
namespace {

class WithoutDirect3DTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::Reset();
        testing::SetVirtualDesktop(1024, 768, 32, 60);
        kept_ = detail::SetDirect3DQuery(nullptr);
        ASSERT_EQ(CreateDirectDraw7(&dd_), DD_OK);
    }
    void TearDown() override {
        if (dd_ != nullptr) dd_->Release();
        detail::SetDirect3DQuery(kept_);
    }
    detail::Direct3DQuery kept_ = nullptr;
    DirectDraw* dd_ = nullptr;
};

TEST_F(WithoutDirect3DTest, OnlyItsOwnInterfaceIsThere) {
    void* out = &dd_;
    EXPECT_EQ(dd_->QueryInterface(IID_IDirect3D7, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(dd_->QueryInterface(IID_IDirect3DHALDevice, &out), E_NOINTERFACE);
    EXPECT_EQ(dd_->QueryInterface(IID_IDirect3D7, nullptr), DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd_->QueryInterface(IID_IDirectDraw4, &out), DD_OK);
    EXPECT_EQ(out, dd_);
    static_cast<DirectDraw*>(out)->Release();
}

}  // namespace
}  // namespace plat
