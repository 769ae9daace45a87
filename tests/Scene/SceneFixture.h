/*
 * Gives each test a device, a pack folder and an empty scene, then takes them apart again, the
 * scene first. Packs go into a temporary folder with Write, and Load also has the scene read the
 * pack back by its bare name. No mesh is really drawn by default: a recorder stands in for mesh
 * drawing and notes which objects reach it. A test may install another drawing or replace m_scene,
 * but the scene has to be gone before its device is released.
 */
#pragma once
// A scene on a reference device, with packs written into a private folder that is both the main
// storage's first place to look and the working folder (pack texture folders are found there).
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Scene/GeomObjectTesting.h"
#include "Scene/MeshDrawing.h"
#include "Scene/Scene.h"
#include "SceneTestSupport.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "Packs/ScenePackWriter.h"
#include "platform/Testing.h"

namespace pelagor::test {

using namespace pelagor::packs;

// Meshes as drawn: the owner of each drawn mesh in order, and whether light slot 0 was on then.
class DrawRecorder : public IMeshDrawing {
public:
    // Every mesh passes, wherever the camera looks, so what lands in drawn depends on the scene's
    // queue and not on culling.
    bool IsVisible(Mesh&, bool) override { return true; }
    bool IsOccluded(Mesh&, IDirect3DDevice9*) override { return false; }
    void Render(Mesh& mesh, IDirect3DDevice9*) override {
        const std::string owner = static_cast<Object*>(mesh.GetOwner())->GetName();
        drawn.push_back(owner);
        // Read during the draw itself, because the scene may switch the slot between two objects
        // and the state after the frame would not tell.
        if (GetStateManager()->IsLightEnabled(0)) lit.push_back(owner);
    }
    bool IntersectRay(Mesh&, D3DXVECTOR3*, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXMATRIX&) override {
        return false;
    }
    void DrawDebugGeometry(Mesh&) override {}
    std::vector<std::string> drawn, lit;
};

class SceneFixture : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        platform::testing::ResetDirect3D();
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS present{};
        present.Windowed = TRUE;
        present.SwapEffect = D3DSWAPEFFECT_DISCARD;
        present.BackBufferWidth = 320;
        present.BackBufferHeight = 240;
        present.EnableAutoDepthStencil = TRUE;
        present.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &present,
                                      &m_device),
                  D3D_OK);
        GetStateManager()->SetDevice(m_device);
        char cwd[4096];
        // If the folder can't be read, "." makes the later chdir in TearDown stay where it is.
        m_oldCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(chdir(m_packs.Path().c_str()), 0);
        m_disk.SetRoot(m_packs.Path().c_str());
        GetMainStorage()->AddStorage(&m_disk, true);
        SetMeshDrawingForTesting(&m_drawing);
        m_scene = std::make_unique<Scene>(m_device);
    }
    void TearDown() override {
        m_scene.reset();
        SetMeshDrawingForTesting(nullptr);
        // The storage was registered by address and is a member here, so it must be taken out
        // before the fixture is destroyed.
        GetMainStorage()->RemoveStorage(&m_disk);
        (void)chdir(m_oldCwd.c_str());
        GetStateManager()->SetDevice(nullptr);
        // TearDown also runs when an ASSERT stopped SetUp early, so the device is still null if
        // CreateDevice failed.
        if (m_device) m_device->Release();
        m_d3d->Release();
        platform::testing::ResetDirect3D();
        SceneTest::TearDown();
    }

    void Write(const std::string& name, const ScenePackWriter& writer) const {
        writer.WriteFile(m_packs.Path() + "/" + name);
    }
    void WriteBytes(const std::string& name, const std::string& bytes) const { m_packs.Write(name, bytes); }
    // Writes and loads a pack into the scene.
    void Load(const std::string& name, const ScenePackWriter& writer,
              Scene::CLoadingProgressHandler* handler = nullptr) {
        Write(name, writer);
        m_scene->LoadScene(name, handler);
    }
    std::vector<std::string> RenderNames() const {
        std::vector<std::string> names;
        for (RenderQueueObjectPart* part : m_scene->GetRenderList())
            names.push_back(static_cast<GeomObjectPart*>(part)->GetOwner()->Object::GetName());
        return names;
    }
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        // Moves on by one character, so overlapping matches count too: "aa" is found twice in
        // "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    TempDir m_packs;
    Storage::CDiskStorage m_disk;
    std::string m_oldCwd;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    DrawRecorder m_drawing;
    std::unique_ptr<Scene> m_scene;
};

}  // namespace pelagor::test
