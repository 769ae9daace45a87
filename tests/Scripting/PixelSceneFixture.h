#pragma once
// A scene drawn by the OpenGL back end and read back, for the suite's golden pictures: the device
// rasterises, meshes draw for real, and each frame first moves the clock and the object tree on.
#include <cstdlib>

#include "Engine/BufferManager.h"
#include "Scene/SceneFixture.h"
#include "Scripting/SkinningSwitch.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"

namespace pelagor::test {

class PixelSceneFixture : public SceneFixture {
protected:
    // Derived set-ups go on only when this one neither failed nor skipped.
    void SetUp() override {
        setenv("LP_NUM_THREADS", "2", 0);
        SceneFixture::SetUp();
        ResetProcessWide<SkinningSwitch>();
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        SetMeshDrawingForTesting(nullptr);
    }
    bool Ready() const { return !IsSkipped() && !HasFatalFailure(); }
    // Derived tear-downs free what holds the scene's objects first.
    void TearDown() override {
        m_scene.reset();
        // Shared buffers live on in the process: the next test's device must not meet these.
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        SceneFixture::TearDown();
    }
    // Updates the bones first, so skins follow this frame's pose.
    Picture Frame() {
        AdvanceSeconds(0.04);
        m_scene->GetRoot()->Update();
        AdvanceSeconds(0.04);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff103050, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        m_device->EndScene();
        Picture p = ReadBackBufferOpaque(m_device);
        return p;
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
};

}  // namespace pelagor::test
