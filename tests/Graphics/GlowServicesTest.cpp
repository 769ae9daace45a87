/*
 * Checks the engine-backed glow services against real materials, maps and meshes on the test
 * device. The first test calls the services directly and sees which alpha map of a source material
 * ends up in the occluder material. The second lets a Glow render a scene object, which notes the
 * material each mesh held at the moment it was drawn, and then checks that meshes and visibility
 * are back as they were. The fixture supplies two small textures, which tell the maps apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/Glow.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"

using pelagor::test::DeviceTest;

namespace {

// A scene object holding real meshes; it records the material each mesh held when drawn.
struct MeshObject : IGlowGeomObject {
    explicit MeshObject(std::vector<Mesh*> m) : meshes(std::move(m)) {}
    bool IsVisible() override { return visible; }
    void SetVisible(bool v, bool) override { visible = v; }
    size_t GetMeshCount() override { return meshes.size(); }
    Mesh* GetMesh(size_t index) override { return meshes[index]; }
    // The material is noted during the call because the swap lasts only for the draw; after the
    // frame the mesh holds its own again.
    void Render(IDirect3DDevice9*, unsigned meshIndex) override { drawn.push_back(meshes[meshIndex]->GetMaterial()); }
    void GetScreenRect(float*, float*, float*, float*) override {}

    std::vector<Mesh*> meshes;
    // Starts hidden, so the test can tell a restored flag from one left on by the glow.
    bool visible = false;
    std::vector<Material*> drawn;
};

class GlowServicesTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        m_cache->SetTransform(D3DTS_PROJECTION, &identity);
        for (IDirect3DTexture9*& texture : m_textures)
            ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    }
    void TearDown() override {
        // An ASSERT that fails in SetUp leaves the later entries null, and TearDown still runs,
        // hence the check.
        for (IDirect3DTexture9* texture : m_textures)
            if (texture) texture->Release();
        DeviceTest::TearDown();
    }
    // A material with `slot`'s map holding `texture`, read through coordinate set 0x30000 | set.
    static std::unique_ptr<Material> WithMap(int slot, IDirect3DTexture9* texture, UINT set, uint32_t alphaRef) {
        std::unique_ptr<Material> material(CreateDefaultMaterial());
        material->SetSlotPresent(slot, true);
        material->GetMap(slot)->AddTexture(texture);
        // The high bits go in with the set but must not come out: 0x30000 | 2 is stored here, and
        // the occluder's map is expected to report plain 2.
        material->GetMap(slot)->SetTexCoordIndex(0x30000 | set);
        material->SetAlphaRef(alphaRef);
        return material;
    }
    GlowServices m_services;
    IDirect3DTexture9* m_textures[2] = {};
};

TEST_F(GlowServicesTest, AlphaOccluderTakesTheDiffuseAlphaMapElseTheAlphaMap) {
    std::unique_ptr<Material> occluder(m_services.CreateDefaultMaterial());
    const D3DMATERIAL9 zero{};
    EXPECT_EQ(0, std::memcmp(&occluder->GetD3DMaterial(), &zero, sizeof zero));
    m_services.MarkDiffuseAlphaPresent(occluder.get());
    EXPECT_TRUE(occluder->IsSlotPresent(MapDiffuseAlpha));
    EXPECT_TRUE(occluder->IsDirty());

    // Carries both maps with different textures, so taking the wrong one would show in the
    // comparison.
    std::unique_ptr<Material> both = WithMap(MapDiffuseAlpha, m_textures[0], 2, 90);
    both->SetSlotPresent(MapAlpha, true);
    both->GetMap(MapAlpha)->AddTexture(m_textures[1]);
    std::unique_ptr<Material> alphaOnly = WithMap(MapAlpha, m_textures[1], 1, 40);
    const struct {
        const char* name;
        Material* source;
        IDirect3DTexture9* texture;
        DWORD set;
        uint32_t alphaRef;
    } cases[] = {
        {"diffuse alpha first", both.get(), m_textures[0], 2, 90},
        {"alpha alone", alphaOnly.get(), m_textures[1], 1, 40},
    };
    // One occluder serves both cases in turn, so the second must replace what the first left: the
    // list has to be exactly texture 1, not texture 0 followed by texture 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_services.PrepareAlphaOccluder(occluder.get(), c.source));
        Map* map = occluder->GetMap(MapDiffuseAlpha);
        EXPECT_EQ(map->GetTextures(), std::vector<IDirect3DBaseTexture9*>{c.texture});
        EXPECT_EQ(map->GetTexCoordIndex(), c.set);
        EXPECT_EQ(occluder->GetAlphaRef(), c.alphaRef);
        EXPECT_TRUE(map->ConsumeChange());
    }
    // Without either map nothing is touched.
    std::unique_ptr<Material> opaque(CreateDefaultMaterial());
    EXPECT_FALSE(m_services.PrepareAlphaOccluder(occluder.get(), opaque.get()));
    // Still the state left by the last case, alphaOnly with texture 1 and reference 40.
    EXPECT_EQ(occluder->GetMap(MapDiffuseAlpha)->GetTextures(), std::vector<IDirect3DBaseTexture9*>{m_textures[1]});
    EXPECT_EQ(occluder->GetAlphaRef(), 40u);
}

TEST_F(GlowServicesTest, OccludersDrawWithTheGlowsMaterialsAndGetTheirOwnBack) {
    Glow glow(m_services);
    ASSERT_EQ(glow.Init(m_device, 128, 64, 64), S_OK);
    std::unique_ptr<Material> leaf = WithMap(MapAlpha, m_textures[0], 1, 77);
    std::unique_ptr<Material> stone(CreateDefaultMaterial());
    Mesh fin, body;
    fin.SetMaterial(leaf.get());
    body.SetMaterial(stone.get());
    // The mesh order gives the expected draw order: fin with its alpha map first, then the opaque
    // body.
    MeshObject shark({&fin, &body});
    glow.AddOccluder(&shark);
    glow.SetNumAdds(2);
    glow.Render();

    Material* alphaCut = glow.GetAlphaOccluderMaterial();
    EXPECT_EQ(shark.drawn, (std::vector<Material*>{alphaCut, glow.GetOpaqueOccluderMaterial()}));
    EXPECT_EQ(alphaCut->GetMap(MapDiffuseAlpha)->GetTextures(), std::vector<IDirect3DBaseTexture9*>{m_textures[0]});
    EXPECT_EQ(alphaCut->GetAlphaRef(), 77u);
    EXPECT_EQ(fin.GetMaterial(), leaf.get());
    EXPECT_EQ(body.GetMaterial(), stone.get());
    EXPECT_FALSE(shark.visible);
    // The blurred picture went onto the screen twice through the engine's rectangle drawing.
    unsigned rects = 0;
    // rfind with position 0 matches only at the start of the text, so a DrawPrimitiveUP with other
    // arguments is not counted.
    for (const std::string& c : Calls()) rects += c.rfind("DrawPrimitiveUP(4,2,28)", 0) == 0;
    EXPECT_EQ(rects, 2u);
}

}  // namespace
