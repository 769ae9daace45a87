// Mesh drawing: frustum and occluder culling, the pass loop with its streams and counters, the
// clip-plane path, the information dump, and skinning with packed bone rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "EffectTestSupport.h"
#include "Engine/BufferManager.h"
#include "Engine/DebugInfo.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/MeshStatistics.h"
#include "Engine/SceneLink.h"
#include "Engine/Technique.h"
#include "Graphics/EffectManager.h"
#include "Graphics/MaterialEffect.h"
#include "Graphics/MeshDebugDrawTesting.h"
#include "MeshTestSupport.h"
#include "Utils/MainStorage.h"
#include "Utils/ProcessWideTesting.h"
#include "common/GlBackend.h"
#include "common/GoldenPicture.h"

namespace pelagor::test {
namespace {

constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr DWORD kSkinned = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;

// Real materials beside the fake ones: slots read as absent.
class RealMaterialLink : public FakeSceneLink {
public:
    bool IsSlotPresent(const Material*, MaterialSlot) const override { return false; }
    unsigned GetBumpMapChannel(const Material*) const override { return 0; }
    bool NeedsTangents(Material* m) override { return m->NeedsTangents(); }
};

size_t Count(const std::vector<std::string>& calls, const std::string& call) {
    return size_t(std::count(calls.begin(), calls.end(), call));
}

class MeshRenderTest : public EffectDeviceTest {
protected:
    void SetUp() override {
        EffectDeviceTest::SetUp();
        m_scene.objects[m_owner];
        GetMeshStatistics().ResetCounters();
    }
    void TearDown() override {
        m_meshes.clear();
        m_materials.clear();
        GetSceneLink() = SceneLink();
        ResetProcessWide<EffectManager>();
        ResetProcessWide<MeshStatistics>();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        EffectDeviceTest::TearDown();
    }
    // A unit quad in the xy plane from (0, 0, 0) to (1, 1, 0): two triangles, four vertices.
    Mesh* Quad() {
        std::vector<float> floats;
        for (int v = 0; v < 4; ++v) floats.insert(floats.end(), {float(v & 1), float(v >> 1), 0, 0, 0, 1, 0, 0});
        return Build(PackMesh(kFvf, floats, 4, {0, 1, 2, 2, 1, 3}));
    }
    // A skinned quad whose vertices all follow bone 0, with one pack bone per (name, index).
    // Every vertex follows the bones named in `indices` with `weights` (the last one the rest).
    Mesh* SkinnedQuad(const std::vector<std::pair<std::string, int>>& bones,
                      std::array<float, 3> weights = {1, 0, 0},
                      std::array<uint8_t, 4> indices = {0, 255, 255, 255}) {
        std::vector<float> floats;
        float packed;
        std::memcpy(&packed, indices.data(), 4);
        for (int v = 0; v < 4; ++v)
            floats.insert(floats.end(),
                          {float(v & 1), float(v >> 1), 0, weights[0], weights[1], weights[2], packed, 0, 0, 1, 0, 0});
        ScenePack::Mesh pack = PackMesh(kSkinned, floats, 4, {0, 1, 2, 2, 1, 3});
        for (const auto& [name, index] : bones) {
            ScenePack::Bone& bone = *pack.add_bone();
            bone.set_name(name);
            bone.set_index(index);
        }
        return Build(pack);
    }
    Mesh* Build(const ScenePack::Mesh& pack) {
        m_meshes.push_back(std::make_unique<Mesh>());
        m_meshes.back()->Init(pack, &m_scene, FakeSceneLink::Owner(&m_owner), 0, false);
        return m_meshes.back().get();
    }
    // A material drawing with one hand-made technique of `passes` empty passes.
    Material* WithTechnique(const std::string& name, unsigned passes, const Pass& pass = Pass()) {
        Technique technique;
        technique.SetName(name);
        for (unsigned i = 0; i < passes; ++i) technique.AddPass(pass);
        m_materials.push_back(std::make_unique<Material>());
        Material& material = *m_materials.back();
        UseTechnique(material, technique);
        return &material;
    }
    void Render(Mesh* mesh) {
        m_cache->PushStates();
        mesh->Render(m_device);
        m_cache->PopStates();
    }
    FakeObject& Owner() { return m_scene.objects[m_owner]; }

    RealMaterialLink m_scene;
    std::string m_owner = "Fish";
    std::vector<std::unique_ptr<Material>> m_materials;
    std::vector<std::unique_ptr<Mesh>> m_meshes;
};

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m;
    return *D3DXMatrixTranslation(&m, x, y, z);
}

void SetFrustum(const D3DXPLANE& first) {
    D3DXPLANE* planes = GetSceneLink().frustumPlanes;
    planes[0] = first;
    for (int i = 1; i < 6; ++i) planes[i] = D3DXPLANE(0, 0, 0, 1);  // everything inside
}

TEST_F(MeshRenderTest, FrustumTestNeedsACornerStrictlyInFrontOfEveryPlane) {
    Mesh* mesh = Quad();  // x from 0 to 1
    struct Case {
        D3DXPLANE plane;
        float ownerX;
        bool visible;
    } cases[] = {
        {{1, 0, 0, 10}, 0, true},     // x > -10
        {{-1, 0, 0, -1}, 0, false},   // x < -1: every corner behind
        {{-1, 0, 0, 0}, 0, false},    // x < 0: the corners at x = 0 lie on the plane
        {{-1, 0, 0, 0.5f}, 0, true},  // x < 0.5
        {{-1, 0, 0, 0.5f}, 5, false}, // the owner's world matrix moves the box away
    };
    for (const Case& c : cases) {
        SetFrustum(c.plane);
        Owner().world = Translation(c.ownerX, 0, 0);
        // A different world transform each time, so the cache never answers.
        const D3DXMATRIX stamp = Translation(c.ownerX, c.plane.d, 7);
        m_cache->SetTransform(D3DTS_WORLD, &stamp);
        EXPECT_EQ(c.visible, mesh->IsVisible(true)) << c.plane.a << " " << c.plane.d << " " << c.ownerX;
        EXPECT_EQ(c.visible, mesh->IsBoxInsidePlanes(GetSceneLink().frustumPlanes));
    }
}

TEST_F(MeshRenderTest, VisibilityIsCachedByFrustumAndWorldTransform) {
    Mesh* mesh = Quad();
    SetFrustum(D3DXPLANE(-1, 0, 0, 0.5f));
    const D3DXMATRIX world = Translation(0, 0, 0);
    m_cache->SetTransform(D3DTS_WORLD, &world);
    EXPECT_TRUE(mesh->IsVisible(true));
    Owner().world = Translation(5, 0, 0);  // not what the cache is keyed on
    EXPECT_TRUE(mesh->IsVisible(true));
    EXPECT_TRUE(mesh->IsVisible(false));
    const D3DXMATRIX moved = Translation(5, 0, 0);
    m_cache->SetTransform(D3DTS_WORLD, &moved);
    EXPECT_FALSE(mesh->IsVisible(true));
    EXPECT_FALSE(mesh->IsVisible(false));
    Owner().world = Translation(0, 0, 0);
    SetFrustum(D3DXPLANE(-1, 0, 0, 0.6f));  // a new frustum recomputes too
    EXPECT_TRUE(mesh->IsVisible(true));
}

TEST_F(MeshRenderTest, SkinnedMeshIsCulledWhereItsBonesTakeIt) {
    FakeObject& spine = m_scene.objects["spine"];
    spine.world = Translation(100, 0, 0);  // the skin at x 100 to 101, its static box at 0 to 1
    Mesh* mesh = SkinnedQuad({{"spine", 0}});
    Material* material = WithTechnique("Skin", 1);
    material->GetTechnique()->GetVariable("BoneMatrices")->SetDeclaredArraySize(3);
    mesh->SetMaterial(material);
    mesh->EnableSkinning();
    ASSERT_TRUE(mesh->GetBoxCulling());
    const struct {
        D3DXPLANE plane;
        float spineX;
        bool visible;
    } cases[] = {
        {{1, 0, 0, -50}, 100, true},     // x > 50
        {{-1, 0, 0, 50}, 100, false},    // x < 50: the static box alone would be in
        {{-1, 0, 0, 100.5f}, 100, true}, // x < 100.5
        {{1, 0, 0, -50}, 0, false},      // the bone moves back, the world transform stays
        {{-1, 0, 0, 50}, 0, true},
    };
    for (const auto& c : cases) {
        SetFrustum(c.plane);
        spine.world = Translation(c.spineX, 0, 0);
        EXPECT_EQ(c.visible, mesh->IsVisible(true)) << c.plane.d << " " << c.spineX;
        EXPECT_EQ(c.visible, mesh->IsVisible(false));  // the last answer is kept
    }

    // Drawn by an effect without bone rows, or by no material, the skin is not where the bones
    // say: never culled.
    spine.world = Translation(100, 0, 0);
    SetFrustum(D3DXPLANE(-1, 0, 0, 50));
    mesh->SetMaterial(WithTechnique("Plain", 1));
    EXPECT_TRUE(mesh->IsVisible(true));
    mesh->SetMaterial(material);
    mesh->SetUseMaterial(false);
    EXPECT_TRUE(mesh->IsVisible(true));
}

TEST_F(MeshRenderTest, SkinWithWeightsNotConvexIsNeverCulled) {
    m_scene.objects["a"];
    m_scene.objects["b"].world = Translation(100, 0, 0);
    // 1.5 of a and -0.5 of b: the vertices land at x -50, outside both bones' boxes.
    Mesh* mesh = SkinnedQuad({{"a", 0}, {"b", 1}}, {1.5f, -0.5f, 0.f}, {0, 1, 255, 255});
    Material* material = WithTechnique("Skin", 1);
    material->GetTechnique()->GetVariable("BoneMatrices")->SetDeclaredArraySize(6);
    mesh->SetMaterial(material);
    mesh->EnableSkinning();
    EXPECT_FALSE(mesh->GetBoxCulling());
    SetFrustum(D3DXPLANE(-1, 0, 0, -10));  // x < -10: the skin, but neither bone's box
    EXPECT_TRUE(mesh->IsBoxInsidePlanes(GetSceneLink().frustumPlanes));
}

TEST_F(MeshRenderTest, OnlyStaticOwnersAreOccluded) {
    Mesh* mesh = Quad();
    COccluder hidesAll, hidesNothing;
    for (D3DXPLANE& plane : hidesAll.planes) plane = D3DXPLANE(0, 0, 0, -1);
    hidesNothing = hidesAll;
    hidesNothing.planes[4] = D3DXPLANE(1, 0, 0, 0);  // the corners at x = 1 are in front
    COccluderList occluders;
    EXPECT_FALSE(mesh->IsOccluded(m_device));  // no occluder set
    mesh->SetOccluders(&occluders);
    Owner().isStatic = true;
    EXPECT_FALSE(mesh->IsOccluded(m_device));  // empty set
    occluders = {hidesNothing, hidesAll};
    EXPECT_TRUE(mesh->IsOccluded(m_device));
    EXPECT_TRUE(mesh->GetOcclusionResult());
    Owner().isStatic = false;
    EXPECT_FALSE(mesh->IsOccluded(m_device));
    EXPECT_FALSE(mesh->GetOcclusionResult());
    occluders = {hidesNothing};
    Owner().isStatic = true;
    EXPECT_FALSE(mesh->IsOccluded(m_device));
}

TEST_F(MeshRenderTest, EachPassDrawsInItsOwnScopeAndIsCounted) {
    Mesh* mesh = Quad();
    mesh->SetMaterial(WithTechnique("Plain", 3));
    mesh->SetCullMode(D3DCULL_CW);
    const DWORD cullBefore = m_cache->GetRenderState(D3DRS_CULLMODE);
    ClearCalls();
    Render(mesh);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(3u, Count(calls, "DrawIndexedPrimitive(4,0,0,4,0,2)"));
    // Every pass sets the override anew: the scope of the pass before put it back.
    EXPECT_EQ(3u, Count(calls, "SetRenderState(22,2)"));
    EXPECT_EQ(cullBefore, m_cache->GetRenderState(D3DRS_CULLMODE));
    EXPECT_EQ(3u, GetMeshStatistics().drawCalls);
    EXPECT_EQ(6u, GetMeshStatistics().trianglesDrawn);

    Mesh* plain = Quad();  // no material in use: one pass of its own format
    plain->SetUseMaterial(false);
    ClearCalls();
    Render(plain);
    // Its indices follow the first mesh's in the shared buffer: start index 6.
    EXPECT_EQ(1u, Count(Calls(), "DrawIndexedPrimitive(4,0,0,4,6,2)"));
    EXPECT_EQ(1u, Count(Calls(), "SetFVF(" + std::to_string(kFvf) + ")"));
    EXPECT_EQ(4u, GetMeshStatistics().drawCalls);
}

TEST_F(MeshRenderTest, TangentAndBoneStreamsAreBound) {
    Pass tangentPass;
    tangentPass.SetVertexSemantics({"Position", "Tangent"});
    Mesh* mesh = SkinnedQuad({{"spine", 0}});
    m_scene.objects["spine"];
    mesh->SetMaterial(WithTechnique("Skin", 1, tangentPass));
    mesh->EnableSkinning();
    EXPECT_TRUE(mesh->GetBoxCulling());  // its bones' boxes bound it
    ClearCalls();
    Render(mesh);
    ASSERT_TRUE(mesh->GetTangentStream(false));
    const std::vector<std::string> calls = Calls();
    auto bound = [&](const std::string& prefix) {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(bound("SetStreamSource(1,buffer,")) << ::testing::PrintToString(calls);
    EXPECT_TRUE(bound("SetStreamSource(2,buffer,"));

    // Without tangents the bone stream moves up to stream 1.
    Mesh* other = SkinnedQuad({{"spine", 0}});
    other->SetMaterial(WithTechnique("Skin", 1));
    other->EnableSkinning();
    ClearCalls();
    Render(other);
    EXPECT_EQ(1u, Count(Calls(), "SetStreamSource(1,null,0,0)"));
    std::vector<std::string> streams;
    for (const std::string& c : Calls())
        if (c.rfind("SetStreamSource(", 0) == 0) streams.push_back(c);
    EXPECT_TRUE(std::any_of(streams.begin(), streams.end(), [](const std::string& c) {
        return c.rfind("SetStreamSource(1,buffer,", 0) == 0 && c.find(",16)") != std::string::npos;
    })) << ::testing::PrintToString(streams);
}

TEST_F(MeshRenderTest, WorldSpaceClipPlaneDrawsTheFirstTriangleAlone) {
    Pass shaded;
    shaded.AddVertexShader(NewVertexShader(), NewDeclaration(), 0);
    Mesh* mesh = Quad();
    mesh->SetUseVertexDeclaration(true);
    mesh->SetMaterial(WithTechnique("Shaded", 1, shaded));
    const float plane[4] = {0, 0, 1, 0};
    m_cache->SetClipPlane(0, plane);
    m_cache->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    m_cache->MarkClipPlaneWorldSpace();
    ClearCalls();
    Render(mesh);
    std::vector<std::string> draws;
    for (const std::string& c : Calls())
        if (c.rfind("DrawIndexedPrimitive", 0) == 0) draws.push_back(c);
    EXPECT_EQ((std::vector<std::string>{"DrawIndexedPrimitive(4,0,0,4,0,1)", "DrawIndexedPrimitive(4,0,0,4,0,2)"}), draws);
    EXPECT_EQ(1u, GetMeshStatistics().drawCalls);
}

TEST_F(MeshRenderTest, OnlyATechniqueNamedExactlyOmniPassDrawsPerLight) {
    for (const auto& [name, perLight] : {std::pair<const char*, bool>{"OmniPass", true}, {"OmniPass2", false},
                                         {"omnipass", false}}) {
        Mesh* mesh = Quad();
        mesh->SetMaterial(WithTechnique(name, 1));
        Render(mesh);
        EXPECT_EQ(perLight, mesh->IsPerLight()) << name;
    }
}

TEST_F(MeshRenderTest, InformationSwitchWritesEachPassFolder) {
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(Home().c_str()));
    Mesh* mesh = Quad();
    mesh->SetMaterial(WithTechnique("Plain", 2));
    mesh->SetInfo(true);
    Render(mesh);
    ASSERT_EQ(0, chdir(previous));
    std::ifstream info(Home() + "/Fish_Mesh00_Pass01/MeshInfo.txt", std::ios::binary);
    std::stringstream text;
    text << info.rdbuf();
    const std::string line = "Effect: Handmade; Technique: Plain [2]\n";
    ASSERT_GE(text.str().size(), line.size());
    EXPECT_EQ(line, text.str().substr(text.str().size() - line.size()));
    EXPECT_NE(std::string::npos, PlainLog().find("Out render information 0 mesh of Fish object\n"));
}

TEST_F(MeshRenderTest, BoneRowsAreClampedToTheDeclaredSize) {
    std::vector<std::pair<std::string, int>> bones;
    for (int i = 0; i < 25; ++i) {
        bones.emplace_back("bone" + std::to_string(i), i);
        m_scene.objects["bone" + std::to_string(i)];
    }
    m_scene.objects["bone1"].world = Translation(1, 2, 3);
    Mesh* mesh = SkinnedQuad(bones);
    Material* material = WithTechnique("Skin", 1);
    EffectVariablePtr rows = material->GetTechnique()->GetVariable("BoneMatrices");
    rows->SetDeclaredArraySize(60);
    mesh->SetMaterial(material);
    mesh->EnableSkinning();
    Render(mesh);
    EXPECT_NE(std::string::npos, PlainLog().find("Error: constant float4 vector array too big (75 > 60)"));
    EXPECT_EQ(60u, rows->GetFloat4Count());
    const D3DXVECTOR4* r = rows->GetFloat4Array();
    // Bone 1: the columns of its world matrix, translation last.
    EXPECT_EQ(D3DXVECTOR4(1, 0, 0, 1), r[3]);
    EXPECT_EQ(D3DXVECTOR4(0, 1, 0, 2), r[4]);
    EXPECT_EQ(D3DXVECTOR4(0, 0, 1, 3), r[5]);
    m_meshes.clear();  // the variable must not keep pointing at the mesh's rows
    EXPECT_EQ(nullptr, rows->GetFloat4Array());
}

TEST_F(MeshRenderTest, BindPoseRunsToTheLargestBoneIndexAndSurvivesMissingBones) {
    m_scene.objects["root"].initial = Translation(0, 0, 1);
    m_scene.objects["arm"].initial = Translation(2, 0, 0);
    m_scene.objects["arm"].parent = &m_scene.objects["root"];
    Mesh* mesh = SkinnedQuad({{"arm", 3}, {"ghost", 9}});
    mesh->SetMaterial(WithTechnique("Skin", 1));  // no "BoneMatrices" declared: size 0
    mesh->EnableSkinning();
    Render(mesh);
    Render(mesh);
    ASSERT_EQ(10u, mesh->GetBoneOffsets().size());
    EXPECT_EQ(30u, mesh->GetPackedBoneRows().size());
    // The owner sits at the origin: the offset undoes the arm's initial place (2, 0, 1).
    const D3DXMATRIX& arm = mesh->GetBoneOffsets()[3];
    EXPECT_EQ(-2.f, arm._41);
    EXPECT_EQ(-1.f, arm._43);
    EXPECT_EQ(FakeObject::Identity(), mesh->GetBoneOffsets()[9]);
    const std::string log = PlainLog();
    const std::string missing = "ERROR: bone ghost of object Fish is not in the scene\n";
    EXPECT_NE(std::string::npos, log.find(missing));
    EXPECT_EQ(log.find(missing), log.rfind(missing));  // once, not per draw
    EXPECT_NE(std::string::npos, log.find("Error: constant float4 vector array too big (30 > 0)"));
    mesh->RenameBone("ghost", "arm");
    Render(mesh);
    EXPECT_EQ(mesh->GetBoneOffsets()[3], mesh->GetBoneOffsets()[9]);
}

struct LineRecorder : CMeshDebugSink {
    struct Line {
        D3DXVECTOR3 from, to;
        D3DXCOLOR colour;
    };
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override {
        lines.push_back({from, to, colour});
    }
    std::vector<Line> lines;
};

TEST_F(MeshRenderTest, DebugGeometryDrawsWireframeAndNormalsThroughTheInverseTranspose) {
    Mesh* mesh = Quad();
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 1, 1, 4);
    Owner().world = scale * Translation(3, 0, 0);
    GetMeshStatistics().debugVectorLength = 2;
    LineRecorder recorder;
    SetMeshDebugSink(&recorder);
    ClearCalls();
    mesh->DrawDebugGeometry();
    SetMeshDebugSink(nullptr);
    EXPECT_EQ(1u, Count(Calls(), "DrawIndexedPrimitive(4,0,0,4,0,2)"));
    EXPECT_EQ(DWORD(D3DFILL_SOLID), m_cache->GetRenderState(D3DRS_FILLMODE));  // put back
    EXPECT_EQ(2u, GetMeshStatistics().trianglesDrawn);
    ASSERT_EQ(4u, recorder.lines.size());  // one normal per vertex, no tangent stream yet
    const LineRecorder::Line& last = recorder.lines[3];  // vertex (1, 1, 0)
    EXPECT_EQ(D3DXVECTOR3(4, 1, 0), last.from);
    EXPECT_EQ(D3DXVECTOR3(4, 1, 0.5f), last.to);  // the z scale of 4 shrinks the normal
    EXPECT_EQ(D3DXCOLOR(1, 0, 0, 1), last.colour);
}

// Without a sink of a test's own the lines go into the debug overlay.
TEST_F(MeshRenderTest, DebugLinesGoToTheOverlay) {
    Mesh* mesh = Quad();
    ResetProcessWide<CDebugInfo>();
    CDebugInfo* overlay = GetDebugInfo();
    GetMeshStatistics().debugVectorLength = 2;
    mesh->DrawDebugGeometry();
    const auto& lines = overlay->GetLineBatch().GetVertices();
    ASSERT_EQ(lines.size(), 4u * 2u);  // one normal per vertex
    EXPECT_EQ(D3DXVECTOR3(lines[7].x, lines[7].y, lines[7].z), D3DXVECTOR3(1, 1, 2));
    ResetProcessWide<CDebugInfo>();
}

// Through OpenGL: a shipped skinned effect puts each vertex where the bone its record names takes it.
class SkinnedEffectPixelsTest : public MeshRenderTest {
protected:
    GlBackendForTest m_gl;  // made before the fixture's device
};

TEST_F(SkinnedEffectPixelsTest, SkinnedDiffuseFollowsTheBoneInTheBoneStream) {
    if (!platform::testing::DeviceDrawsPixels(m_device)) GTEST_FAIL() << "no OpenGL device";
    // Bone 1 takes the quad from the upper right quarter of the screen to the lower left; bone 0
    // (what the normal's x would name) leaves it where it is.
    m_scene.objects["root"];
    m_scene.objects["spine"].world = Translation(-1, -1, 0);
    Mesh* mesh = SkinnedQuad({{"root", 0}, {"spine", 1}}, {1, 0, 0}, {1, 255, 255, 255});
    std::shared_ptr<Effect> effect = EffectManager::GetInstance(GetMainStorage())->LoadEffectFile("SkinnedDiffuse.xml");
    ASSERT_NE(effect, nullptr);
    m_materials.push_back(std::make_unique<Material>());
    UseTechnique(*m_materials.back(), effect->GetTechnique(0));
    mesh->SetMaterial(m_materials.back().get());
    mesh->SetCullMode(D3DCULL_NONE);
    mesh->EnableSkinning();
    const D3DXMATRIX identity = FakeObject::Identity();
    m_cache->SetTransform(D3DTS_VIEW, &identity);
    m_cache->SetTransform(D3DTS_PROJECTION, &identity);
    D3DMATERIAL9 white{};
    white.Diffuse = {1, 1, 1, 1};
    m_device->SetMaterial(&white);
    constexpr uint32_t kClear = 0xFF2040C0;
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.f, 0);
    m_device->BeginScene();
    Render(mesh);
    m_device->EndScene();
    const Picture picture = ReadBackBufferOpaque(m_device);
    ASSERT_EQ(picture.argb.size(), size_t(320 * 240));
    const auto at = [&](UINT x, UINT y) { return picture.argb[size_t(y) * 320 + x]; };
    EXPECT_NE(at(80, 180), kClear);  // lower left: drawn
    EXPECT_EQ(at(240, 60), kClear);  // upper right: empty
    EXPECT_EQ(NewLog().find("rror"), std::string::npos) << NewLog();
}

}  // namespace
}  // namespace pelagor::test
