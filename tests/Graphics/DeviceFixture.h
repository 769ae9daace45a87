/*
 * Gives each graphics test a new 320 x 240 device and takes it down afterwards. The call record
 * and the log mark are set last in SetUp, so a test sees just what happens after that. A derived
 * fixture calls this SetUp before its own work and this TearDown after it, because its objects
 * need the device.
 */
#pragma once
// A reference device handed to the state cache, with the call record on.
#include <string>
#include <vector>

#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {

class DeviceTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        platform::testing::ResetDirect3D();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        m_present = {};
        m_present.Windowed = TRUE;
        m_present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_present.BackBufferWidth = 320;
        m_present.BackBufferHeight = 240;
        m_present.EnableAutoDepthStencil = TRUE;
        m_present.AutoDepthStencilFormat = D3DFMT_D24S8;
        // CreateDevice may write to the structure it is given, so it gets a copy and m_present
        // keeps the requested values for later resets.
        D3DPRESENT_PARAMETERS p = m_present;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &m_device),
                  D3D_OK);
        m_cache = GetStateManager();
        m_cache->SetDevice(m_device);
        platform::testing::RecordDeviceCalls(true);
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        // The cache lets go of the device before the last reference is released.
        m_cache->SetDevice(nullptr);
        if (m_device) m_device->Release();
        m_d3d->Release();
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }
    std::vector<std::string> Calls() const { return platform::testing::DeviceCalls(); }
    void ClearCalls() const { platform::testing::ClearDeviceCalls(); }
    // What was logged since the test began.
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    CStateManager* m_cache = nullptr;
    D3DPRESENT_PARAMETERS m_present{};
    size_t m_logStart = 0;
};

}  // namespace pelagor::test
