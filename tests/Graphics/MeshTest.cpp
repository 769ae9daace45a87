/*
 * Checks how a Mesh turns packed scene data into its own arrays and its vertex, index, tangent and
 * bone buffers. Tests describe vertices as plain floats, wrap them with PackMesh and pass them
 * through Build, which runs Mesh::Init against a fake scene link. Results are then read back as
 * raw bytes, so a buffer can be compared with the copy the mesh keeps in memory. Materials are set
 * up in the shared fake scene before Build, because the mesh looks them up there. The buffer
 * managers are process-wide and are reset after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "DeviceFixture.h"
#include "Engine/BufferManager.h"
#include "Engine/Mesh.h"
#include "Engine/SoftwareMesh.h"
#include "MeshTestSupport.h"
#include "Utils/ProcessWideTesting.h"

using pelagor::test::FakeMaterial;
using pelagor::test::FakeSceneLink;
using pelagor::test::PackMesh;

namespace {

// Position takes bytes 0 to 11, the normal 12 to 23 and s t 24 to 31. Read as floats, s is
// therefore number 6 and t number 7, which the tests below rely on.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes
// Position 12 bytes, three float weights 12, four byte indices 4, normal 12 and s t 8. The blend
// part is the 16 bytes after the position.
constexpr DWORD kSkinned = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;  // 48 bytes

// Fixture with a device, a fake scene and an owner name. Tests change m_scene and m_owner before
// calling Build to steer what Init finds.
class MeshTest : public pelagor::test::DeviceTest {
protected:
    // Process-wide objects outlive a single test, so they are reset here or the next test would
    // start with this one's switches and buffers. The base teardown comes last. Meshes are locals
    // of the test bodies and are already destroyed by then.
    void TearDown() override {
        ResetProcessWide<MeshSwitches>();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    // Init receives the addresses of m_scene and m_owner, so a mesh must not be used beyond its
    // fixture. `index` is the mesh's number within its owner and shows up in the buffer names.
    std::unique_ptr<Mesh> Build(const ScenePack::Mesh& pack, unsigned index = 0, bool optimise = false) {
        auto mesh = std::make_unique<Mesh>();
        mesh->Init(pack, &m_scene, FakeSceneLink::Owner(&m_owner), index, optimise);
        return mesh;
    }
    // A grid of n x n quads in the xy plane, s = x and t = y, normals +z.
    static ScenePack::Mesh Grid(unsigned n) {
        std::vector<float> floats;
        // Both loops include n, since n quads need n + 1 vertices per side. Rows follow each
        // other, so vertex (x, y) has number y * (n + 1) + x.
        for (unsigned y = 0; y <= n; ++y)
            for (unsigned x = 0; x <= n; ++x)
                floats.insert(floats.end(), {float(x), float(y), 0, 0, 0, 1, float(x), float(y)});
        std::vector<uint16_t> indices;
        for (unsigned y = 0; y < n; ++y)
            for (unsigned x = 0; x < n; ++x) {
                // For n = 2 and the quad at (1, 1): a = 4, b = 5, c = 7, d = 8, giving triangles 4
                // 5 7 and 7 5 8. The numbers are 16-bit, so n must stay at 255 or below.
                const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, b, c, c, b, d});
            }
        return PackMesh(kFvf, floats, (n + 1) * (n + 1), indices);
    }
    // Returns a copy, so a snapshot taken before a change can still be compared afterwards.
    static std::vector<BYTE> Bytes(const CManagedBuffer& b) { return {b.GetData(), b.GetData() + b.GetByteSize()}; }
    // `offset` counts bytes, not floats. The pointer is good only while the vector passed in lives
    // and keeps its size.
    static const float* Floats(const std::vector<BYTE>& bytes, size_t offset) {
        return reinterpret_cast<const float*>(bytes.data() + offset);
    }

    FakeSceneLink m_scene;
    std::string m_owner = "whale";
};

// 70000 vertices cannot be addressed by 16-bit indices, even though the three indices used here
// are small. The mesh gets no vertex buffer, and asking for tangents must then leave no stream.
// Bounds still work: each position is (1, 1, 1), so the maximum x is 1.
TEST_F(MeshTest, MoreVerticesThanIndicesReachIsLoggedAndNotDrawn) {
    std::vector<float> floats(70000 * 3, 1.0f);
    auto mesh = Build(PackMesh(D3DFVF_XYZ, floats, 70000, {0, 1, 2}));
    EXPECT_NE(NewLog().find("ERROR: Object whale contain more than 65535 vertices\n"), std::string::npos);
    EXPECT_FALSE(mesh->IsDrawable());
    EXPECT_FALSE(mesh->GetVertexBuffer());
    mesh->PrepareTangents();
    EXPECT_FALSE(mesh->GetTangentStream(false));
    D3DXMATRIX identity;
    EXPECT_EQ(mesh->GetBoundMax(*D3DXMatrixIdentity(&identity)).x, 1.0f);
}

TEST_F(MeshTest, SkinnedLayoutLosesItsBlendBytesIntoBlendRecords) {
    // position, 3 weights, 4 byte indices (as a float's bytes), normal, s t
    const uint8_t bones[2][4] = {{1, 0, 255, 255}, {0, 255, 255, 255}};
    std::vector<float> floats;
    for (int v = 0; v < 2; ++v) {
        float indices;
        // Copies the four index bytes bit for bit into a float slot. Converting or comparing them
        // as a number would be wrong, since bytes of 255 at the top form a NaN.
        std::memcpy(&indices, bones[v], 4);
        floats.insert(floats.end(), {float(v), 2, 3, 0.5f, 0.25f, 0.25f, indices, 0, 1, 0, 0.5f, 0.75f});
    }
    ScenePack::Mesh pack = PackMesh(kSkinned, floats, 2, {0, 1, 1});
    for (const char* name : {"jaw", "tail"}) {
        ScenePack::Bone* bone = pack.add_bone();
        bone->set_name(name);
        // bone_size() already counts the bone just added, so the two get 256 and 257, whose low
        // bytes are 0 and 1.
        bone->set_index(256 + pack.bone_size() - 1);  // only the low 8 bits count
    }
    auto mesh = Build(pack);
    EXPECT_EQ(mesh->GetFVF(), kFvf);
    EXPECT_EQ(mesh->GetStride(), 48u - 16u);
    ASSERT_EQ(mesh->GetBlendData().size(), 2u);
    EXPECT_EQ(mesh->GetBlendData()[1].weight[0], 0.5f);
    EXPECT_EQ(mesh->GetBlendData()[0].bone[0], 1);
    EXPECT_EQ(mesh->GetVertexBufferUsage(), DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    const std::vector<float> expected = {1, 2, 3, 0, 1, 0, 0.5f, 0.75f};
    // With the 16 blend bytes gone, vertex 1 starts at byte 32 and its normal follows straight
    // after the position.
    EXPECT_EQ(0, std::memcmp(mesh->GetVertexData().data() + 32, expected.data(), 32));
    EXPECT_EQ(Bytes(*mesh->GetVertexBuffer()), mesh->GetVertexData());
    ASSERT_EQ(mesh->GetNumBones(), 2u);
    EXPECT_EQ(mesh->GetBone(1).name, "tail");
    EXPECT_EQ(mesh->GetBoneIndex(1), 1);

    // Index 255 marks an unused influence: weight 0 and index 0 in the bone buffer.
    mesh->CreateBoneBuffers();
    const auto& bonesBuffer = *mesh->GetBoneBuffer();
    EXPECT_EQ(bonesBuffer.GetName(), "BoneInfo");
    EXPECT_EQ(bonesBuffer.GetFormat(), Mesh::kBoneFVF);
    Mesh::BlendRecord records[2];
    ASSERT_EQ(bonesBuffer.GetByteSize(), sizeof records);
    // Vertex 0 names bones 1, 0, 255, 255 with weights 0.5, 0.25, 0.25. Its third weight becomes 0
    // while the first stays 0.5, so the weights left over are not scaled back up to a sum of 1.
    // Vertex 1 keeps bone 0, a real index, and its 255s turn into 0 as well.
    std::memcpy(records, bonesBuffer.GetData(), sizeof records);
    EXPECT_EQ(records[0].weight[0], 0.5f);
    EXPECT_EQ(records[0].weight[2], 0.0f);
    EXPECT_EQ(records[1].weight[1], 0.0f);
    const uint8_t expectedBones[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(records[1].bone, expectedBones, 4));
    EXPECT_EQ(records[0].bone[0], 1);
}

TEST_F(MeshTest, BufferNamesKeepTheOwnerVerbatimAndCloneStartsFromTheSourceBuffer) {
    // The owner name holds printf conversions on purpose: it has to reach the buffer name as text
    // and never serve as a format string.
    m_owner = "shark%s%n";
    auto mesh = Build(Grid(1), 3);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "shark%s%n_mesh03");
    EXPECT_EQ(mesh->GetIndexBuffer()->GetName(), "shark%s%n_mesh03");
    const std::vector<BYTE> before = Bytes(*mesh->GetVertexBuffer());
    std::unique_ptr<Mesh> clone(mesh->Clone());
    EXPECT_EQ(clone->GetVertexBuffer()->GetName(), "shark%s%n_mesh03_clone");
    // The clone starts with no references, so the unique_ptr above is its sole owner. Its vertex
    // buffer is its own, while the index buffer is shared with the source.
    EXPECT_EQ(clone->GetRefCount(), 0);
    EXPECT_EQ(clone->GetIndexBuffer(), mesh->GetIndexBuffer());
    std::memset(mesh->GetVertexBuffer()->Lock(), 0, 12);
    EXPECT_EQ(Bytes(*clone->GetVertexBuffer()), before);
    EXPECT_NE(&clone->GetVertexData(), &mesh->GetVertexData());
}

TEST_F(MeshTest, OptimisedCopiesEqualTheUploadedBuffersAndKeepTheTriangles) {
    const ScenePack::Mesh pack = Grid(12);
    auto plain = Build(pack, 0, false);
    auto optimised = Build(pack, 1, true);
    EXPECT_EQ(Bytes(*optimised->GetVertexBuffer()), optimised->GetVertexData());
    const std::vector<BYTE> indexBytes = Bytes(*optimised->GetIndexBuffer());
    ASSERT_EQ(indexBytes.size(), optimised->GetIndexData().size() * 2);
    EXPECT_EQ(0, std::memcmp(indexBytes.data(), optimised->GetIndexData().data(), indexBytes.size()));
    // The index order must differ, otherwise the comparison of triangles below would prove nothing
    // about optimising.
    EXPECT_NE(optimised->GetIndexData(), plain->GetIndexData());
    // Same triangles, read as position triples.
    auto triangles = [](const Mesh& m) {
        // A multiset ignores the order of the faces but still counts duplicates. Positions are
        // compared instead of indices, because optimising may renumber vertices. Corners stay in
        // their order within a face, so a flipped winding would show up as a different triangle.
        std::multiset<std::vector<float>> out;
        for (unsigned f = 0; f < m.GetNumFaces(); ++f) {
            std::vector<float> corners;
            for (int c = 0; c < 3; ++c) {
                const float* p = Floats(m.GetVertexData(), size_t(m.GetIndex(3 * f + c)) * m.GetStride());
                corners.insert(corners.end(), p, p + 3);
            }
            out.insert(corners);
        }
        return out;
    };
    EXPECT_EQ(triangles(*optimised), triangles(*plain));
}

TEST_F(MeshTest, MaterialLinkLightMapChannelAndDefaults) {
    struct Case {
        DWORD fvf;
        int expectedChannel;
    };
    for (const Case& c : {Case{kFvf, 0}, Case{D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, -1}}) {
        FakeMaterial& stone = m_scene.materials["stone"];
        // Clears what the previous case's Build wrote into the shared material, so the channel
        // read below belongs to this case.
        stone = {};
        stone.present[MeshSceneLink::kLightSlot] = true;
        stone.present[MeshSceneLink::kDiffuseAlphaSlot] = true;
        // Three vertices of zeros: 32 / 4 * 3 = 24 floats for the first format, 40 / 4 * 3 = 30
        // for the one with two coordinate sets.
        std::vector<float> floats(D3DXGetFVFVertexSize(c.fvf) / 4 * 3, 0.0f);
        auto mesh = Build(PackMesh(c.fvf, floats, 3, {0, 1, 2}));
        EXPECT_EQ(stone.lightChannel, c.expectedChannel);
        EXPECT_EQ(mesh->GetMaterial(), FakeSceneLink::AsMaterial(&stone));
        EXPECT_TRUE(mesh->IsTransparent());
    }
    // The scene has no material called "kelp", so the link has to make a default one of that name.
    // The count of one also shows that the "stone" meshes above asked for none.
    ScenePack::Mesh kelp = Grid(1);
    kelp.set_materialname("kelp");
    auto missing = Build(kelp);
    ASSERT_EQ(m_scene.defaults.size(), 1u);
    EXPECT_EQ(m_scene.defaults[0]->name, "kelp");
    EXPECT_EQ(missing->GetMaterial(), FakeSceneLink::AsMaterial(m_scene.defaults[0].get()));
    EXPECT_FALSE(missing->IsTransparent());
}

TEST_F(MeshTest, GetVerticesCopiesOrConvertsWithZeroFill) {
    auto mesh = Build(Grid(1));  // four 32-byte vertices
    std::vector<BYTE> out(200, 0xee);
    // Format 0 and the mesh's own format both mean a plain copy. The size is in bytes and may end
    // inside a vertex: 40 is one vertex and 8 bytes of the next, and byte 40 keeps its filler.
    for (DWORD same : {DWORD(0), kFvf}) {
        std::fill(out.begin(), out.end(), 0xee);
        mesh->GetVertices(out.data(), 40, same);
        EXPECT_EQ(0, std::memcmp(out.data(), mesh->GetVertexData().data(), 40));
        EXPECT_EQ(out[40], 0xee);
    }
    // To position, diffuse and two coordinate sets (32 bytes): no diffuse or second set in the source.
    const DWORD target = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
    std::fill(out.begin(), out.end(), 0xee);
    mesh->GetVertices(out.data(), 4 * 32 + 10, target);
    for (unsigned v = 0; v < 4; ++v) {
        const float* in = Floats(mesh->GetVertexData(), v * 32);
        // Target layout in floats: 0 to 2 position, 3 the diffuse colour's bits, 4 and 5 the first
        // coordinate set, 6 and 7 the second. The source has s t at 6 and 7, so they must move and
        // not just be copied in place.
        float record[8];
        std::memcpy(record, out.data() + v * 32, sizeof record);
        EXPECT_EQ(record[0], in[0]);
        EXPECT_EQ(record[1], in[1]);
        uint32_t diffuse;
        std::memcpy(&diffuse, &record[3], 4);
        EXPECT_EQ(diffuse, 0u);
        EXPECT_EQ(record[4], in[6]);
        EXPECT_EQ(record[5], in[7]);
        EXPECT_EQ(record[6], 0.0f);
        EXPECT_EQ(record[7], 0.0f);
    }
    // The size asked for exceeds the four vertices by 10 bytes. That tail, bytes 128 to 137, is
    // zeroed, and byte 138 is left alone.
    EXPECT_EQ(out[4 * 32 + 9], 0);
    EXPECT_EQ(out[4 * 32 + 10], 0xee);
}

TEST_F(MeshTest, BoundsOfAnEmptyMeshAndATranslatedOne) {
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 10, 0, 0);
    auto empty = Build(PackMesh(kFvf, {}, 0, {}));
    // Without vertices the box stays inside out, minimum at the largest float and maximum at its
    // negative, so any real point merged into it would replace both.
    EXPECT_EQ(empty->GetBoundMin(shift).x, 3.4028235e38f);
    EXPECT_EQ(empty->GetBoundMin(shift).z, 3.4028235e38f);
    EXPECT_EQ(empty->GetBoundMax(shift).y, -3.4028235e38f);
    auto grid = Build(Grid(2));
    EXPECT_EQ(grid->GetBoundMin(shift).x, 10.0f);
    // The grid runs from 0 to 2 in x, and the shift of 10 makes that 10 to 12.
    EXPECT_EQ(grid->GetBoundMax(shift).x, 12.0f);
    EXPECT_EQ(grid->GetBoxCorners()[1].y, 2.0f);
}

TEST_F(MeshTest, BlendFramesMixesPositionsAndNormalsOnly) {
    auto mesh = Build(Grid(1));
    std::vector<float> a(4 * 8, 0.0f), b(4 * 8, 0.0f);
    for (int v = 0; v < 4; ++v) {
        a[v * 8 + 0] = 1;
        b[v * 8 + 0] = 5;
        b[v * 8 + 4] = 2;
    }
    SoftwareMesh frameA(PackMesh(kFvf, a, 4, {})), frameB(PackMesh(kFvf, b, 4, {}));
    // A factor of 0.25 takes three quarters of frameA and one quarter of frameB. Position x is 1 *
    // 0.75 + 5 * 0.25 = 2 and normal y is 0 * 0.75 + 2 * 0.25 = 0.5, so the normal is not brought
    // back to unit length. The frames' s is 0, yet the mesh keeps its own.
    mesh->BlendFrames(0.25f, frameA, frameB);
    const std::vector<BYTE> out = Bytes(*mesh->GetVertexBuffer());
    for (unsigned v = 0; v < 4; ++v) {
        const float* f = Floats(out, v * 32);
        EXPECT_EQ(f[0], 2.0f);
        EXPECT_EQ(f[4], 0.5f);
        EXPECT_EQ(f[6], Floats(mesh->GetVertexData(), v * 32)[6]);
    }
}

// The quad of the mender test as a mesh: the second triangle's s mirrored in coordinate set 0,
// straight in set 1.
ScenePack::Mesh MirroredQuad(DWORD fvf, float normalZ = 1) {
    // Along the top edge s falls from 0 at vertex 2 to -1 at vertex 3, while along the bottom edge
    // it rises from 0 to 1. The tangents of the two triangles therefore point in opposite x
    // directions.
    const float s3 = -1;
    const bool two = ((fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF) == 2, normal = fvf & D3DFVF_NORMAL;
    // Columns are x, y, s, t. The second coordinate set, when the format has one, reuses x and y
    // and so has no mirroring.
    const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, s3, 1}};
    std::vector<float> floats;
    for (const auto& c : corners) {
        floats.insert(floats.end(), {c[0], c[1], 0});
        if (normal) floats.insert(floats.end(), {0, 0, normalZ});
        floats.insert(floats.end(), {c[2], c[3]});
        if (two) floats.insert(floats.end(), {c[0], c[1]});
    }
    return PackMesh(fvf, floats, 4, {0, 1, 2, 2, 1, 3});
}

TEST_F(MeshTest, TangentsSplitMirroredMappingAndRemapEveryCopy) {
    m_scene.materials["stone"].present[MeshSceneLink::kBumpSlot] = true;
    auto mesh = Build(MirroredQuad(kFvf));
    // Taken before the split, because EnsureTangents rewrites the vertex data.
    const std::vector<BYTE> source = mesh->GetVertexData();
    mesh->EnsureTangents();
    ASSERT_EQ(mesh->GetNumVertices(), 6);
    // Vertices 1 and 2 are shared by triangles of opposite mapping and need one tangent for each,
    // so both are doubled. The remap gives the source of each vertex: 4 is a copy of 2 and 5 a
    // copy of 1. The second triangle, 2 1 3, becomes 4 5 3.
    EXPECT_EQ(mesh->GetVertexRemap(), (std::vector<unsigned>{0, 1, 2, 3, 2, 1}));
    EXPECT_EQ(mesh->GetIndexList(), (std::vector<unsigned>{0, 1, 2, 4, 5, 3}));
    EXPECT_EQ(mesh->GetVertexData().size(), 6u * 32);
    EXPECT_EQ(0, std::memcmp(mesh->GetVertexData().data() + 4 * 32, source.data() + 2 * 32, 32));
    EXPECT_EQ(Bytes(*mesh->GetVertexBuffer()), mesh->GetVertexData());
    const std::vector<BYTE> indices = Bytes(*mesh->GetIndexBuffer());
    const uint16_t expected[6] = {0, 1, 2, 4, 5, 3};
    ASSERT_EQ(indices.size(), sizeof expected);
    EXPECT_EQ(0, std::memcmp(indices.data(), expected, sizeof expected));
    const auto& tangents = *mesh->GetTangentStream(false);
    EXPECT_EQ(tangents.GetFormat(), Mesh::kTangentFVF);
    ASSERT_EQ(tangents.GetByteSize(), 6u * 32);
    for (unsigned v = 0; v < 6; ++v) {
        Mesh::TangentRecord r;
        std::memcpy(&r, tangents.GetData() + 32 * v, 32);
        EXPECT_EQ(r.one, 1.0f);
        EXPECT_EQ(r.extra, 0.0f);
        EXPECT_NEAR(r.tangent[0], v < 3 ? 1.0f : -1.0f, 1e-5) << v;  // vertex 3 lies in the mirrored triangle only
    }
    // Present already: nothing is done again.
    mesh->EnsureTangents();
    EXPECT_EQ(mesh->GetNumVertices(), 6);
}

// Normal and coordinates come from where the format puts them; missing ones take defaults.
TEST_F(MeshTest, TangentInputsFollowTheVertexFormat) {
    struct Case {
        const char* name;
        DWORD fvf;
        unsigned bumpChannel;
        float normalZ;
        unsigned expectedVertices;
    };
    // Six vertices mean the mirrored seam was split, four that it was not. A bump channel the
    // format lacks must not fall back to the mirrored set 0, hence four. A missing or zero normal
    // is replaced by (0, 0, 1), and the split happens as usual.
    const Case cases[] = {
        {"set 0 mirrored", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 0, 1, 6},
        {"set 1 straight", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, 1, 1, 4},
        {"no second set", kFvf, 1, 1, 4},
        {"no normal", D3DFVF_XYZ | D3DFVF_TEX1, 0, 1, 6},
        {"zero normal", kFvf, 0, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scene.materials["stone"].bumpChannel = c.bumpChannel;
        auto mesh = Build(MirroredQuad(c.fvf, c.normalZ));
        mesh->PrepareTangents();
        EXPECT_EQ(mesh->GetNumVertices(), c.expectedVertices);
        const auto& tangents = *mesh->GetTangentStream(false);
        for (unsigned v = 0; v < c.expectedVertices; ++v) {
            Mesh::TangentRecord r;
            std::memcpy(&r, tangents.GetData() + 32 * v, 32);
            // Orthogonal to the normal taken, (0, 0, 1) in every case here.
            EXPECT_NEAR(r.tangent[2], 0.0f, 1e-5);
            EXPECT_NEAR(r.binormal[2], 0.0f, 1e-5);
        }
    }
}

TEST_F(MeshTest, TangentSplitOfASkinnedMeshCarriesBlendRecords) {
    std::vector<float> floats;
    const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, -1, 1}};
    for (int v = 0; v < 4; ++v) {
        float bones;
        // Each vertex's first bone index is its own number, so a copied record shows which vertex
        // it came from.
        const uint8_t b[4] = {uint8_t(v), 0, 0, 0};
        std::memcpy(&bones, b, 4);
        floats.insert(floats.end(), {corners[v][0], corners[v][1], 0, 1, 0, 0, bones, 0, 0, 1, corners[v][2], corners[v][3]});
    }
    auto mesh = Build(PackMesh(kSkinned, floats, 4, {0, 1, 2, 2, 1, 3}));
    mesh->PrepareTangents();
    ASSERT_EQ(mesh->GetBlendData().size(), 6u);
    // The split is the same as for the unskinned quad: vertex 4 comes from 2 and vertex 5 from 1.
    // Blend records must grow along with the vertices, or the copies would follow the wrong bones.
    EXPECT_EQ(mesh->GetBlendData()[4].bone[0], 2);
    EXPECT_EQ(mesh->GetBlendData()[5].bone[0], 1);
    ASSERT_TRUE(mesh->GetBoneBuffer());
    // PrepareTangents also leaves a bone buffer sized for the split mesh, six records of 16 bytes,
    // without a call to CreateBoneBuffers here.
    EXPECT_EQ(mesh->GetBoneBuffer()->GetByteSize(), 6u * 16);
    EXPECT_FALSE(mesh->IsBindPoseCurrent());
}

}  // namespace
