// The CPU skinning modifier on packs loaded into a scene: bind data, the mesh rewrite of two-set
// meshes, bone binding with its messages, the kernel's weights and bone rules, the clock tick, the
// re-bind, the tangent form, and the SSE kernel against the scalar reference.
#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Scene/SceneFixture.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Scripting/SkinningKernel.h"
#include "Scripting/SkinningSwitch.h"
#include "SkinnedTube.h"

namespace pelagor::test {
namespace {

D3DXMATRIX SkinIdentity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXVECTOR3 SkinnedPosition(Mesh* mesh, unsigned v) {
    D3DXVECTOR3 p;
    std::memcpy(&p, mesh->GetVertexBuffer()->GetData() + v * mesh->GetStride(), 12);
    return p;
}

// A frustum that only `plane` limits (the other five pass everything).
std::array<D3DXPLANE, 6> OnePlane(const D3DXPLANE& plane) {
    std::array<D3DXPLANE, 6> planes;
    planes.fill(D3DXPLANE(0, 0, 0, 1));
    planes[0] = plane;
    return planes;
}

SkinnedPackVertex ProbeVertex(float x, std::initializer_list<float> weights, std::initializer_list<int> bones) {
    SkinnedPackVertex v{};
    v.position[0] = x;
    v.normal[2] = 1;
    v.uv0[0] = x;
    int i = 0;
    for (float w : weights) v.weight[i++] = w;
    i = 0;
    for (int b : bones) v.bone[i++] = uint8_t(b);
    return v;
}

class SkeletalSkinningTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ResetProcessWide<SkinningSwitch>();
    }
    void TearDown() override {
        m_modifier.reset();
        ResetProcessWide<SkinningSwitch>();
        SceneFixture::TearDown();
    }
    GeomObject* LoadObject(const ScenePackWriter& writer, const std::string& name) {
        Load("Skin.SSS", writer);
        GeomObject* object = m_scene->GetGeomObject(name);
        EXPECT_NE(object, nullptr) << NewLog();
        m_modifier = std::make_unique<SkeletalAnimationModifierSSE>(m_scene.get());
        return object;
    }
    // The tube of the shared fixture on a chain of three bones.
    GeomObject* LoadTube() {
        ScenePackWriter writer;
        writer.AddMaterial("Skin");
        AddBoneChain(writer, 3);
        AddSkinnedTube(writer, "Skin", 3);
        return LoadObject(writer, "Tube");
    }
    void SetBone(int b, const D3DXMATRIX& world) {
        m_scene->FindObject("Bone" + std::to_string(b))->SetWorldMatrix(world);
    }
    // Binds at the present pose (the first Apply of a tick binds but does not skin).
    void BindAtRest(GeomObject* object, int bones, const D3DXMATRIX& world) {
        for (int b = 0; b < bones; ++b) SetBone(b, SkinIdentity());
        object->SetWorldMatrix(world);
        m_modifier->Apply(object);
        ASSERT_TRUE(m_modifier->IsBound());
    }

    std::unique_ptr<SkeletalAnimationModifierSSE> m_modifier;
};

TEST_F(SkeletalSkinningTest, WeightsAndBoneIndicesFollowTheKernelsRules) {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    AddBoneChain(writer, 4);
    auto bones = BoneList(4);
    bones.emplace_back("Ghost", 4);
    bones.emplace_back("Bone1", 1);
    AddSkinnedMesh(writer, writer.AddGeomObject("Probe", Translation(0, 0, 0)), "Skin", kFvfSkinnedOneSet,
                   {ProbeVertex(1, {0.5f, 0.3f, 0}, {0, 1, 255, 255}),    // sums 0.8 over its bones
                    ProbeVertex(2, {0.6f, 0.2f, 0.1f}, {3, 255, 255, 255}),  // bone 3 alone
                    ProbeVertex(3, {0.5f, -0.5f, 0}, {0, 1, 255, 255}),   // used weights sum 0
                    ProbeVertex(4, {1, 0, 0}, {4, 255, 255, 255})},       // its bone is missing
                   {0, 1, 2, 1, 3, 2}, bones);
    GeomObject* probe = LoadObject(writer, "Probe");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 10);
    BindAtRest(probe, 4, world);

    const std::string log = NewLog();
    EXPECT_NE(log.find("Error: can't find bone object Ghost\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Error: bone Bone1 with index 1 is already present!\n"), std::string::npos) << log;
    EXPECT_EQ(m_modifier->GetBoneCount(), 4);
    for (unsigned b = 0; b < 4; ++b) EXPECT_EQ(m_modifier->GetBone(b), m_scene->FindObject("Bone" + std::to_string(b)));
    EXPECT_FALSE(static_cast<GeomObject*>(m_scene->FindObject("Bone2"))->IsVisible());
    EXPECT_EQ(probe->GetWorldMatrix(), SkinIdentity());

    D3DXMATRIX right, up;
    D3DXMatrixTranslation(&right, 1, 0, 0);
    D3DXMatrixTranslation(&up, 0, 0, 2);
    SetBone(0, right);
    SetBone(1, right);
    SetBone(3, up);
    AdvanceSeconds(0.1);
    m_modifier->Apply(probe);
    Mesh* mesh = probe->GetMesh(0);
    const D3DXVECTOR3 expected[4] = {{2, 0, 10}, {2, 0, 12}, {3, 0, 10}, {4, 0, 10}};
    for (unsigned v = 0; v < 4; ++v) {
        const D3DXVECTOR3 p = SkinnedPosition(mesh, v);
        EXPECT_NEAR(p.x, expected[v].x, 1e-4) << v;
        EXPECT_NEAR(p.y, expected[v].y, 1e-4) << v;
        EXPECT_NEAR(p.z, expected[v].z, 1e-4) << v;
    }
    EXPECT_EQ(probe->GetWorldMatrix(), SkinIdentity());
}

TEST_F(SkeletalSkinningTest, MeshBoxHoldsTheSkinInEveryPoseAndCullsByIt) {
    GeomObject* tube = LoadTube();
    BindAtRest(tube, 3, SkinIdentity());
    Mesh* mesh = tube->GetMesh(0);
    EXPECT_TRUE(mesh->GetBoxCulling());
    EXPECT_FALSE(mesh->IsVertexBoxBounded());  // bound, not skinned yet

    const struct {
        float yaw, x, y, z;
    } poses[] = {{0, 0, 0, 0}, {0.7f, 500, 0, 0}, {2.5f, -30, 80, 1000}, {-1.2f, 0, -4000, 7}};
    for (const auto& pose : poses) {
        // Each bone turns more than the one before it: the tube bends as it moves.
        for (int b = 0; b < 3; ++b) {
            D3DXMATRIX turn, move;
            D3DXMatrixRotationYawPitchRoll(&turn, pose.yaw * float(b + 1), 0.5f * pose.yaw, 0.f);
            D3DXMatrixTranslation(&move, pose.x, pose.y, pose.z + 2.f * float(b));
            SetBone(b, turn * move);
        }
        AdvanceSeconds(0.02);
        m_modifier->Apply(tube);
        ASSERT_TRUE(mesh->IsVertexBoxBounded());
        const D3DXVECTOR3* corners = mesh->GetVertexBoxCorners();
        D3DXVECTOR3 lo = corners[0], hi = corners[0];
        for (int i = 1; i < 8; ++i) {
            D3DXVec3Minimize(&lo, &lo, &corners[i]);
            D3DXVec3Maximize(&hi, &hi, &corners[i]);
        }
        for (unsigned v = 0; v < mesh->GetNumVertices(); ++v) {
            const D3DXVECTOR3 p = SkinnedPosition(mesh, v);
            EXPECT_TRUE(p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z)
                << pose.x << ": vertex " << v;
        }
        // Drawn with a corner of the box on screen, culled with the box off it.
        const D3DXPLANE right(1, 0, 0, -(pose.x - 10.f)), left(-1, 0, 0, pose.x - 10.f);  // x > or < pose.x - 10
        EXPECT_TRUE(mesh->IsBoxInsidePlanes(OnePlane(right).data())) << pose.x;
        EXPECT_FALSE(mesh->IsBoxInsidePlanes(OnePlane(left).data())) << pose.x;
    }
}

TEST_F(SkeletalSkinningTest, WeightsNotConvexKeepCullingOff) {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    AddBoneChain(writer, 2);
    AddSkinnedMesh(writer, writer.AddGeomObject("Probe", Translation(0, 0, 0)), "Skin", kFvfSkinnedOneSet,
                   {ProbeVertex(1, {1, 0, 0}, {0, 255, 255, 255}), ProbeVertex(2, {1.5f, -0.5f, 0}, {0, 1, 255, 255}),
                    ProbeVertex(3, {0.5f, 0.5f, 0}, {0, 1, 255, 255})},
                   {0, 1, 2}, BoneList(2));
    GeomObject* probe = LoadObject(writer, "Probe");
    BindAtRest(probe, 2, SkinIdentity());
    Mesh* mesh = probe->GetMesh(0);
    EXPECT_FALSE(mesh->GetBoxCulling());
    D3DXMATRIX far;
    D3DXMatrixTranslation(&far, 100, 0, 0);
    SetBone(1, far);
    AdvanceSeconds(0.02);
    m_modifier->Apply(probe);
    EXPECT_FALSE(mesh->IsVertexBoxBounded());
    // The extrapolated vertex lands at x -48, outside both bones' boxes: never culled.
    EXPECT_NEAR(SkinnedPosition(mesh, 1).x, -48.f, 1e-3);
    EXPECT_TRUE(mesh->IsBoxInsidePlanes(OnePlane(D3DXPLANE(-1, 0, 0, -10)).data()));  // x < -10
}

TEST_F(SkeletalSkinningTest, TwoSetMeshIsRewrittenToTheSkeletalLayout) {
    GeomObject* tube = LoadTube();
    Mesh* mesh = tube->GetMesh(0);
    const std::vector<BYTE> before = mesh->GetVertexData();
    ASSERT_EQ(mesh->GetStride(), 40u);
    BindAtRest(tube, 3, SkinIdentity());

    EXPECT_EQ(mesh->GetFVF(), 0x312u);
    EXPECT_EQ(mesh->GetStride(), 48u);
    const CManagedBuffer& buffer = *mesh->GetVertexBuffer();
    EXPECT_EQ(buffer.GetName(), "Tubemesh00_skeletal");
    EXPECT_EQ(buffer.GetFormat(), 0x312u);
    EXPECT_EQ(buffer.GetUsage(), 0x208u);
    const unsigned count = mesh->GetNumVertices();
    ASSERT_EQ(mesh->GetVertexData().size(), count * 48u);
    ASSERT_EQ(buffer.GetByteSize(), count * 48u);
    const float zero[2] = {0, 0};
    for (unsigned v = 0; v < count; ++v) {
        const BYTE* now = mesh->GetVertexData().data() + v * 48;
        EXPECT_EQ(0, std::memcmp(now, before.data() + v * 40, 40)) << v;
        EXPECT_EQ(0, std::memcmp(now + 40, zero, 8)) << v;
        EXPECT_EQ(0, std::memcmp(now, buffer.GetData() + v * 48, 48)) << v;
    }
    EXPECT_EQ(m_modifier->GetSkinStride(0), 80u);
    // Binding again keeps the layout it made.
    m_modifier->Bind(tube);
    EXPECT_EQ(mesh->GetFVF(), 0x312u);
    EXPECT_EQ(m_modifier->GetSkinStride(0), 80u);
}

TEST_F(SkeletalSkinningTest, OneSkinPerClockTickAndTheSwitchStopsEverything) {
    GeomObject* tube = LoadTube();

    SetSkinningEnabled(false);
    m_modifier->Apply(tube);
    EXPECT_FALSE(m_modifier->IsBound());
    SetSkinningEnabled(true);

    BindAtRest(tube, 3, SkinIdentity());
    EXPECT_EQ(m_modifier->GetSkinPassCount(), 0u);
    AdvanceSeconds(0.02);
    m_modifier->Apply(tube);
    m_modifier->Apply(tube);
    EXPECT_EQ(m_modifier->GetSkinPassCount(), 1u);
    AdvanceSeconds(0.02);
    m_modifier->Apply(tube);
    EXPECT_EQ(m_modifier->GetSkinPassCount(), 2u);

    m_modifier->SetEnabled(false);
    AdvanceSeconds(0.02);
    m_modifier->Apply(tube);
    EXPECT_EQ(m_modifier->GetSkinPassCount(), 2u);
}

TEST_F(SkeletalSkinningTest, SkippedMeshKeepsTheOthersOnTheirOwnBuffers) {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    AddBoneChain(writer, 2);
    ScenePack::GeomObject* pair = writer.AddGeomObject("Pair", Translation(0, 0, 0));
    // No normal: the kernel's 32 bytes would not fit these 20-byte vertices.
    AddSkinnedMesh(writer, pair, "Skin", kFvfSkinnedNoNormal,
                   {ProbeVertex(0, {1, 0, 0}, {0, 255, 255, 255}), ProbeVertex(1, {1, 0, 0}, {0, 255, 255, 255}),
                    ProbeVertex(2, {1, 0, 0}, {0, 255, 255, 255})},
                   {0, 1, 2}, BoneList(2));
    std::vector<SkinnedPackVertex> six;
    for (int i = 0; i < 6; ++i) six.push_back(ProbeVertex(float(i), {1, 0, 0}, {1, 255, 255, 255}));
    AddSkinnedMesh(writer, pair, "Skin", kFvfSkinnedOneSet, six, {0, 1, 2, 3, 4, 5}, BoneList(2));
    GeomObject* object = LoadObject(writer, "Pair");
    const std::vector<BYTE> first = std::vector<BYTE>(object->GetMesh(0)->GetVertexBuffer()->GetData(),
                                                      object->GetMesh(0)->GetVertexBuffer()->GetData() + 60);
    BindAtRest(object, 2, SkinIdentity());
    EXPECT_NE(NewLog().find("Error: mesh 0 of object Pair has a vertex format (0x102) that can't be skinned!\n"),
              std::string::npos)
        << NewLog();
    ASSERT_EQ(m_modifier->GetSkinCount(), 1u);
    EXPECT_EQ(m_modifier->GetSkinMeshIndex(0), 1u);
    EXPECT_EQ(m_modifier->GetSkinVertexCount(0), 6u);

    D3DXMATRIX lift;
    D3DXMatrixTranslation(&lift, 0, 3, 0);
    SetBone(1, lift);
    AdvanceSeconds(0.1);
    m_modifier->Apply(object);
    EXPECT_EQ(0, std::memcmp(object->GetMesh(0)->GetVertexBuffer()->GetData(), first.data(), first.size()));
    for (unsigned v = 0; v < 6; ++v) EXPECT_NEAR(SkinnedPosition(object->GetMesh(1), v).y, 3.f, 1e-5) << v;
}

TEST_F(SkeletalSkinningTest, MoreVerticesRebindAndTangentsTurnWithTheBones) {
    ScenePackWriter writer;
    writer.AddMaterial("Skin");
    AddBoneChain(writer, 1);
    // A quad whose second triangle mirrors s: tangent preparation splits two vertices off.
    std::vector<SkinnedPackVertex> quad;
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        SkinnedPackVertex v = ProbeVertex(i == 1 || i == 3 ? 1.f : 0.f, {1, 0, 0}, {0, 255, 255, 255});
        v.position[1] = i >= 2 ? 1.f : 0.f;
        v.uv0[0] = uv[i][0];
        v.uv0[1] = uv[i][1];
        quad.push_back(v);
    }
    AddSkinnedMesh(writer, writer.AddGeomObject("Quad", Translation(0, 0, 0)), "Skin", kFvfSkinnedOneSet, quad,
                   {0, 1, 2, 2, 1, 3}, BoneList(1));
    GeomObject* object = LoadObject(writer, "Quad");
    BindAtRest(object, 1, SkinIdentity());
    ASSERT_EQ(m_modifier->GetSkinVertexCount(0), 4u);
    EXPECT_FALSE(m_modifier->HasSkinTangents(0));

    Mesh* mesh = object->GetMesh(0);
    mesh->PrepareTangents();
    ASSERT_EQ(mesh->GetNumVertices(), 6);
    AdvanceSeconds(0.1);
    m_modifier->Apply(object);
    ASSERT_EQ(m_modifier->GetSkinVertexCount(0), 6u);
    ASSERT_TRUE(m_modifier->HasSkinTangents(0));

    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 2);
    SetBone(0, turn);
    AdvanceSeconds(0.1);
    m_modifier->Apply(object);
    const D3DXVECTOR3 p = SkinnedPosition(mesh, 1);
    EXPECT_NEAR(p.x, 0.f, 1e-5);
    EXPECT_NEAR(p.y, 1.f, 1e-5);
    // Vertex 0's tangent runs along +s, which is +x: a quarter turn takes it to +y.
    Mesh::TangentRecord r;
    std::memcpy(&r, mesh->GetActiveTangentStream()->GetData(), 32);
    EXPECT_NEAR(r.tangent[0], 0.f, 1e-5);
    EXPECT_NEAR(r.tangent[1], 1.f, 1e-5);
    EXPECT_EQ(r.one, 1.f);
    EXPECT_EQ(r.extra, 0.f);
}

TEST(SkinningKernelTest, SSEMatchesTheScalarReference) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2.f, 2.f);
    constexpr unsigned kBones = 6;
    alignas(16) D3DXMATRIX matrices[kBones];
    for (D3DXMATRIX& m : matrices) {
        D3DXMATRIX rotation, translation;
        D3DXMatrixRotationYawPitchRoll(&rotation, value(random), value(random), value(random));
        D3DXMatrixTranslation(&translation, value(random), value(random), value(random));
        m = rotation * translation;
    }
    constexpr size_t kCount = 500;
    std::vector<SkinVertexSets> records(kCount);
    std::vector<float> tangents(kCount * 8);
    for (size_t i = 0; i < kCount; ++i) {
        SkinVertexSets& v = records[i];
        const float p[4] = {value(random), value(random), value(random), 1}, n[4] = {value(random), 0, 1, 0};
        std::memcpy(v.position, p, 16);
        std::memcpy(v.normal, n, 16);
        v.boneCount = int32_t(i % 5);
        float sum = 0;
        for (int b = 0; b < 4; ++b) {
            v.bone[b] = b < v.boneCount ? uint8_t((i + b) % 8) : 255;  // 6 and 7 are past the bones
            v.weight[b] = std::fabs(value(random));
            sum += v.weight[b];
        }
        for (float& w : v.weight) w /= sum;
        v.texCoord0[0] = float(i);
        for (int k = 0; k < 8; ++k) tangents[i * 8 + k] = value(random);
    }
    std::vector<BYTE> sse(kCount * 48), scalar(kCount * 48);
    std::vector<float> sseTangents(kCount * 8), scalarTangents(kCount * 8);
    SkinVerticesSSE(reinterpret_cast<const BYTE*>(records.data()), 80, kCount, matrices, kBones, sse.data(), 48,
                    tangents.data(), sseTangents.data());
    SkinVerticesScalar(reinterpret_cast<const BYTE*>(records.data()), 80, kCount, matrices, kBones, scalar.data(), 48,
                       tangents.data(), scalarTangents.data());
    for (size_t i = 0; i < kCount * 12; ++i) {
        float a, b;
        std::memcpy(&a, sse.data() + 4 * i, 4);
        std::memcpy(&b, scalar.data() + 4 * i, 4);
        // The reciprocal of the kernel differs by CPU within its refined accuracy.
        EXPECT_NEAR(a, b, 1e-4f * (1 + std::fabs(b))) << "float " << i;
    }
    for (size_t i = 0; i < kCount * 8; ++i) EXPECT_NEAR(sseTangents[i], scalarTangents[i], 1e-4f) << i;
    const D3DXVECTOR3 point = TransformPointSSE({1, 2, 3}, matrices[0]);
    D3DXVECTOR3 expected;
    const D3DXVECTOR3 source(1, 2, 3);
    D3DXVec3TransformCoord(&expected, &source, &matrices[0]);
    EXPECT_NEAR(point.x, expected.x, 1e-4f);
    EXPECT_NEAR(point.z, expected.z, 1e-4f);
}

}  // namespace
}  // namespace pelagor::test
