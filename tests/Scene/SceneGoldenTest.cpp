// Scene::Render in pixels: a small pack built here, drawn on the OpenGL back end from the pack's
// own camera, against golden pictures in tests/Scene/golden (PELAGOR_UPDATE_GOLDEN=1 writes a
// missing one; a differing picture is written beside the test's working folder).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "Engine/BufferManager.h"
#include "Engine/Glow.h"
#include "Scene/ControlledCamera.h"
#include "Scene/DirectInputMouse.h"
#include "SceneFixture.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"
#include "common/ImageFiles.h"
#include "common/LookAtFrame.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Quads: corners clockwise as seen from the side the normal points to (the front).
class MeshBuilder {
public:
    void Quad(D3DXVECTOR3 a, D3DXVECTOR3 b, D3DXVECTOR3 c, D3DXVECTOR3 d, float repeat = 1.f) {
        D3DXVECTOR3 n, ab = b - a, ad = d - a;
        D3DXVec3Cross(&n, &ad, &ab);  // clockwise from the front: the normal faces the viewer
        D3DXVec3Normalize(&n, &n);
        const uint16_t first = uint16_t(m_vertices.size());
        const D3DXVECTOR3 corners[4] = {a, b, c, d};
        const float uv[4][2] = {{0, 0}, {repeat, 0}, {repeat, repeat}, {0, repeat}};
        for (int i = 0; i < 4; ++i)
            m_vertices.push_back({corners[i].x, corners[i].y, corners[i].z, n.x, n.y, n.z, uv[i][0], uv[i][1]});
        for (int i : {0, 1, 2, 0, 2, 3}) m_indices.push_back(uint16_t(first + i));
    }
    // An axis-aligned box, every face turned outwards.
    void Box(D3DXVECTOR3 lo, D3DXVECTOR3 hi) {
        auto p = [&](int x, int y, int z) { return D3DXVECTOR3(x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z); };
        Quad(p(0, 0, 1), p(0, 1, 1), p(1, 1, 1), p(1, 0, 1));  // top
        Quad(p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0));  // bottom
        Quad(p(0, 0, 0), p(0, 0, 1), p(1, 0, 1), p(1, 0, 0));  // -y
        Quad(p(1, 1, 0), p(1, 1, 1), p(0, 1, 1), p(0, 1, 0));  // +y
        Quad(p(0, 1, 0), p(0, 1, 1), p(0, 0, 1), p(0, 0, 0));  // -x
        Quad(p(1, 0, 0), p(1, 0, 1), p(1, 1, 1), p(1, 1, 0));  // +x
    }
    void Into(ScenePackWriter& writer, const std::string& object, const std::string& material) const {
        ScenePack::Mesh* mesh = writer.AddMesh(writer.AddGeomObject(object, Translation(0, 0, 0)), material,
                                               kFvfPositionNormalTex1, int32_t(m_vertices.size()));
        mesh->set_vertices(std::string(reinterpret_cast<const char*>(m_vertices.data()), m_vertices.size() * sizeof(Vertex)));
        mesh->set_numindices(int32_t(m_indices.size()));
        mesh->set_indices(std::string(reinterpret_cast<const char*>(m_indices.data()), m_indices.size() * 2));
    }

private:
    std::vector<Vertex> m_vertices;
    std::vector<uint16_t> m_indices;
};

void AddMap(ScenePack::Material* material, const char* type, const char* texture) {
    ScenePack::TextureMap* map = material->add_texturemap();
    map->set_typename_(type);
    map->set_texcoordchannel(0);
    map->add_texture(texture);
}

std::string Tga(uint32_t size, const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
    std::vector<uint32_t> pixels;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) pixels.push_back(texel(x, y));
    const Bytes bytes = MakeTga(size, size, 32, pixels, false, true);
    return std::string(bytes.begin(), bytes.end());
}

// The base of every picture: a checkered sand floor and a red block, lit by the sun from the
// upper left and a little ambient light, seen from the pack's camera.
ScenePackWriter BaseScene() {
    ScenePackWriter writer;
    writer.AddTextureImage("sand.tga", Tga(16, [](uint32_t x, uint32_t y) {
                               return ((x / 4 + y / 4) % 2) ? 0xffd8c890u : 0xff806848u;
                           }));
    AddMap(writer.AddMaterial("Sand"), "Diffuse", "sand.tga");
    ScenePack::Material* clay = writer.AddMaterial("Clay");
    SetColor(clay->mutable_diffuse(), 0.9f, 0.25f, 0.2f, 1.f);
    SetColor(clay->mutable_ambient(), 0.9f, 0.25f, 0.2f, 1.f);
    MeshBuilder floor, block;
    floor.Quad({-6, -2, 0}, {-6, 14, 0}, {6, 14, 0}, {6, -2, 0}, 4.f);
    floor.Into(writer, "Floor", "Sand");
    block.Box({-2.5f, 3, 0}, {-0.5f, 5, 2});
    block.Into(writer, "Block", "Clay");
    writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, LookAtFrame({-4, -3, 6}, {0, 4, 0}));
    writer.SetAmbient(0.3f, 0.3f, 0.35f, 1.f);
    ScenePack::Camera* eye = writer.AddCamera("Eye", LookAtFrame({1.5f, -5, 3.5f}, {0, 5, 0.5f}));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 4.f / 3.f, 0.5f, 40.f);
    SetMatrix(eye->mutable_projectionmatrix(), projection);
    return writer;
}

// A blue pane in front of the block, its transparency from an alpha map in two bands: a quarter
// opaque on the left, three quarters on the right.
void AddGlass(ScenePackWriter& writer) {
    writer.AddTextureImage("glass.tga", Tga(8, [](uint32_t, uint32_t) { return 0xff00a0ffu; }));
    writer.AddTextureImage("bands.tga", Tga(8, [](uint32_t, uint32_t y) { return y < 4 ? 0x40ffffffu : 0xc0ffffffu; }));
    ScenePack::Material* glass = writer.AddMaterial("Glass");
    AddMap(glass, "Diffuse", "glass.tga");
    AddMap(glass, "Alpha", "bands.tga");
    MeshBuilder pane;
    pane.Quad({-3, 2, 0.2f}, {-3, 2, 2.6f}, {0.5f, 2, 2.6f}, {0.5f, 2, 0.2f});
    pane.Into(writer, "Pane", "Glass");
}

// Two leaves turned away from the camera: the two-sided one shows its back, the one-sided one
// is culled.
void AddLeaves(ScenePackWriter& writer) {
    ScenePack::Material* leaf = writer.AddMaterial("Leaf");
    SetColor(leaf->mutable_diffuse(), 0.2f, 0.8f, 0.3f, 1.f);
    SetColor(leaf->mutable_emissive(), 0.1f, 0.3f, 0.1f, 1.f);
    leaf->set_twosided(true);
    ScenePack::Material* culled = writer.AddMaterial("Culled");
    SetColor(culled->mutable_diffuse(), 1.f, 0.f, 1.f, 1.f);
    SetColor(culled->mutable_emissive(), 1.f, 0.f, 1.f, 1.f);
    MeshBuilder front, back;
    // Clockwise from +y, so the camera (at -y) sees their backs.
    front.Quad({1, 3, 0.3f}, {2.5f, 3, 0.3f}, {2.5f, 3, 2.3f}, {1, 3, 2.3f});
    front.Into(writer, "Leaf", "Leaf");
    back.Quad({3, 3, 0.3f}, {4.5f, 3, 0.3f}, {4.5f, 3, 2.3f}, {3, 3, 2.3f});
    back.Into(writer, "Culled", "Culled");
}

class SceneGoldenTest : public SceneFixture {
protected:
    void SetUp() override {
        setenv("LP_NUM_THREADS", "2", 0);
        SceneFixture::SetUp();
        if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_SKIP() << "no OpenGL context on this machine";
        SetMeshDrawingForTesting(nullptr);
    }
    void TearDown() override {
        m_glow.reset();
        m_scene.reset();
        // Shared buffers live on in the process: the next test's device must not meet these.
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        SceneFixture::TearDown();
    }
    // One frame: a clear to deep water, the scene, then whatever comes on top.
    Picture Frame(const std::function<void()>& onTop = {}) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff103050, 1.f, 0);
        m_device->BeginScene();
        m_scene->Render();
        if (onTop) onTop();
        m_device->EndScene();
        Picture p = ReadBackBufferOpaque(m_device);
        return p;
    }
    ::testing::AssertionResult Golden(const Picture& p, const std::string& name) {
        return MatchesGoldenIn(SuiteGoldenFolder(), p, name);
    }
    void Fog(GeomObject* object) {
        object->SetFogEnable(true);
        object->SetFogColor(0xff305a78);
        object->SetFogDensity(0.12f);
    }

    GlBackendForTest m_glBackend;  // made before the device, which reads the environment
    GlowServices m_glowServices;
    std::unique_ptr<Glow> m_glow;
};

TEST_F(SceneGoldenTest, LitAndTexturedFromThePacksCamera) {
    Load("Base.SSS", BaseScene());
    EXPECT_TRUE(Golden(Frame(), "lit_textured")) << NewLog();
}

TEST_F(SceneGoldenTest, AlphaBlendedPaneOverTheBlock) {
    ScenePackWriter writer = BaseScene();
    AddGlass(writer);
    Load("Glass.SSS", writer);
    EXPECT_TRUE(Golden(Frame(), "alpha_blended")) << NewLog();
}

TEST_F(SceneGoldenTest, TwoSidedShowsItsBackAndOneSidedIsCulled) {
    ScenePackWriter writer = BaseScene();
    AddLeaves(writer);
    Load("Leaves.SSS", writer);
    EXPECT_TRUE(Golden(Frame(), "two_sided")) << NewLog();
}

TEST_F(SceneGoldenTest, FogThickensWithDistance) {
    Load("Fog.SSS", BaseScene());
    GetStateManager()->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    for (const char* name : {"Floor", "Block"}) Fog(m_scene->GetGeomObject(name));
    EXPECT_TRUE(Golden(Frame(), "fog")) << NewLog();
}

TEST_F(SceneGoldenTest, GlowPassOnTop) {
    Load("Glow.SSS", BaseScene());
    m_glow = std::make_unique<Glow>(m_glowServices);
    ASSERT_EQ(m_glow->Init(m_device, 0, 0, 64), S_OK);
    m_glow->SetTotalBlur(8.f);
    m_glow->SetNumAdds(2.f);
    m_glow->AddObject(m_scene->GetGeomObject("Block"));
    EXPECT_TRUE(Golden(Frame([&] { m_glow->Render(); }), "glow")) << NewLog();
}

// Where the red block is in a picture: its pixel count, top row and rightmost column.
struct BlockSeen {
    int pixels = 0;
    uint32_t top = ~0u, right = 0;
};

BlockSeen FindBlock(const Picture& p) {
    BlockSeen seen;
    for (size_t i = 0; i < p.argb.size(); ++i) {
        const int r = int(p.argb[i] >> 16 & 0xff), g = int(p.argb[i] >> 8 & 0xff), b = int(p.argb[i] & 0xff);
        if (r < 80 || r < 2 * g || r < 2 * b) continue;
        ++seen.pixels;
        seen.top = std::min(seen.top, uint32_t(i / p.width));
        seen.right = std::max(seen.right, uint32_t(i % p.width));
    }
    return seen;
}

TEST_F(SceneGoldenTest, FreeCameraFlownByKeysMovesTheView) {
    Load("Fly.SSS", BaseScene());
    platform::testing::UseFakeClock(true);
    platform::testing::ReleaseAllKeys();
    platform::testing::ResetMouse();
    // From the pack's camera: its place and projection, looking level along the scene's +y.
    CControlledCamera* camera = CControlledCamera::GetInstance(m_scene->GetCurrentCamera());
    m_scene->UseControlledCamera(camera);
    // Caps lock: a fifth of the pack's speed (far plane 40 x 0.005), 0.04 a tick.
    platform::testing::SetKeyDown(VK_CAPITAL, true);
    platform::testing::SetKeyDown(VK_CAPITAL, false);
    std::vector<BlockSeen> series;
    series.push_back(FindBlock(Frame()));
    platform::testing::SetKeyDown(VK_UP, true);
    for (int half = 0; half < 2; ++half) {
        for (int tick = 0; tick < 25; ++tick) {
            platform::testing::AdvanceClock(0.02);
            MSG message;
            while (PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageA(&message);
        }
        series.push_back(FindBlock(Frame()));
    }
    platform::testing::ReleaseAllKeys();
    EXPECT_NEAR(-3.0f, camera->GetPosition().z, 1e-3f);  // the camera's z is the scene's y
    // Nearer the block, which is left of and below the eye: its top sinks, its right side moves left.
    ASSERT_GT(series[0].pixels, 100) << NewLog();
    for (size_t i = 1; i < series.size(); ++i) {
        EXPECT_GT(series[i].top, series[i - 1].top + 2) << i;
        EXPECT_LT(series[i].right + 2, series[i - 1].right) << i;
    }
    m_scene->UseControlledCamera(nullptr);
    CControlledCamera::SetInstance(nullptr);
    SetDirectInputMouse(nullptr);
    SetDirectInput(nullptr);
    platform::testing::UseFakeClock(false);
}

}  // namespace
}  // namespace pelagor::test
