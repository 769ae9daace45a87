#include "GoldenImage.h"

#include <cstdlib>

#include "ReferenceDeviceTest.h"

namespace pelagor::test {

void GoldenImageTest::SetUp() {
    PelagorTest::SetUp();
    platform::testing::ResetDirect3D();
    // Each test's data folder goes away with it: Mesa's cache must not live there.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // Two rasteriser threads unless a run asks for more: the leak checker's stop-the-world tracer
    // has been seen to crash at exit beside eight of them.
    setenv("LP_NUM_THREADS", "2", 0);
    platform::testing::UseDrawBackend(platform::testing::DrawBackendChoice::OpenGL);
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(m_d3d, nullptr);
    D3DPRESENT_PARAMETERS p = Windowed(m_width, m_height);
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device), D3D_OK);
    if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
}

void GoldenImageTest::TearDown() {
    if (m_device) {
        EXPECT_EQ(m_device->Release(), 0u);
    }
    if (m_d3d) {
        EXPECT_EQ(m_d3d->Release(), 0u);
    }
    platform::testing::ResetDirect3D();
    PelagorTest::TearDown();
}

Picture GoldenImageTest::BackBuffer() {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return {};
    Picture p = ReadTarget(m_device, back);
    back->Release();
    return p;
}

}  // namespace pelagor::test
