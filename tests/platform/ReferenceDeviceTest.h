/*
 * Gives a test a windowed hardware device and the IDirect3D9 it came from, checking at the end
 * that both final releases return 0. The Direct3D state is reset before creation and after
 * release, so nothing carries over between tests.
 */
#pragma once
// A fresh reference device for each test; every object must be released by the end.
#include <gtest/gtest.h>

#include "common/TempFolders.h"
#include "platform/Direct3D9.h"
#include "platform/Testing.h"

namespace pelagor::test {

inline D3DPRESENT_PARAMETERS Windowed(UINT width = 640, UINT height = 480) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    return p;
}

class ReferenceDeviceTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::ResetDirect3D();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS p = Windowed();
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
    }
    void TearDown() override {
        // The device goes first: in Direct3D 9 a device holds a reference to its IDirect3D9, which
        // would keep the second count above 0.
        if (m_device) {
            EXPECT_EQ(m_device->Release(), 0u);
        }
        if (m_d3d) {
            EXPECT_EQ(m_d3d->Release(), 0u);
        }
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};

}  // namespace pelagor::test
