#pragma once
// A scene drawn by the OpenGL back end and read back, for the suite's golden pictures: the device
// rasterises, meshes draw for real, and each frame first moves the clock and the object tree on.
#include <cstdlib>

#include "Engine/BufferManager.h"
#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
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

    // The debug overlay alone, 32 x 24 units of the plane z = 0 around `centre`, seen from below so
    // that x runs right and y up.
    Picture PlanFromBelow(const D3DXVECTOR3& centre) {
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(centre.x, centre.y, -50), at(centre.x, centre.y, 0), yUp(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &yUp);
        D3DXMatrixIdentity(&projection);
        projection._11 = 2.0f / 32.0f;
        projection._22 = 2.0f / 24.0f;
        projection._33 = 1.0f / 100.0f;
        projection._43 = 0.0f;
        GetStateManager()->SetTransform(D3DTS_VIEW, &view);
        GetStateManager()->SetTransform(D3DTS_PROJECTION, &projection);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(8, 24, 48), 1.f, 0);
        m_device->BeginScene();
        GetDebugInfo()->Render();
        m_device->EndScene();
        return ReadBackBufferOpaque(m_device);
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
};

}  // namespace pelagor::test
