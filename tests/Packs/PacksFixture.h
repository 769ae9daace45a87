#pragma once
// The main scene as the product loads it: "Ocean.SSS" and "Ocean_floor.SSS" from the program's
// resources into one scene, on a device of the chosen back end.
#include <memory>
#include <string>

#include "Engine/BufferManager.h"
#include "Engine/StateManager.h"
#include "Graphics/EffectManager.h"
#include "Scene/Scene.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {

// The bytes of an embedded RCDATA resource; empty when there is none.
inline std::string PackResource(const char* name) {
    HRSRC info = FindResourceA(nullptr, name, RT_RCDATA);
    if (!info) return {};
    const void* bytes = LockResource(LoadResource(nullptr, info));
    return std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, info));
}

inline ScenePack::Scene ParsedPack(const char* name) {
    ScenePack::Scene pack;
    pack.ParseFromString(PackResource(name));
    return pack;
}

class PacksFixture : public PelagorTest {
protected:
    explicit PacksFixture(platform::testing::DrawBackendChoice backend, UINT width = 320, UINT height = 240)
        : m_backend(backend), m_width(width), m_height(height) {}

    void SetUp() override {
        PelagorTest::SetUp();
        SetDebugTimerMode(1);
        platform::testing::ResetDirect3D();
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
        setenv("LP_NUM_THREADS", "2", 0);
        platform::testing::UseDrawBackend(m_backend);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        D3DPRESENT_PARAMETERS present{};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.BackBufferWidth = m_width;
        present.BackBufferHeight = m_height;
        present.BackBufferFormat = D3DFMT_X8R8G8B8;
        present.EnableAutoDepthStencil = TRUE;
        present.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                      &m_device),
                  D3D_OK);
        GetStateManager()->SetDevice(m_device);
        m_logStart = GetMainLog()->GetText().size();
    }
    void TearDown() override {
        m_scene.reset();
        ResetProcessWide<EffectManager>();
        // Shared buffers live on in the process: the next test's device must not meet these.
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->SetDevice(nullptr);
        if (m_device) m_device->Release();
        if (m_d3d) m_d3d->Release();
        platform::testing::ResetDirect3D();
        PelagorTest::TearDown();
    }

    // Both packs, in the product's order.
    void LoadMainScene() {
        m_scene = std::make_unique<Scene>(m_device);
        m_scene->LoadScene("Ocean.SSS", nullptr);
        m_scene->LoadScene("Ocean_floor.SSS", nullptr);
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }

    platform::testing::DrawBackendChoice m_backend;
    UINT m_width, m_height;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    std::unique_ptr<Scene> m_scene;
    size_t m_logStart = 0;
};

}  // namespace pelagor::test
