#pragma once
// Seaweed in a loaded scene: clusters of kelp blades ("Kelp01.dds" on a two-sided material
// whose alpha map is the same picture) stood along +y in front of the camera "Eye", a sea-grass
// tuft, an object without meshes ("Empty01") and a sandy floor ("Floor").
#include <string>
#include <vector>

#include "OceanScene.h"
#include "Underwater/Leaves.h"
#include "SeaweedBlades.h"

namespace pelagor::test {

using packs::BladeCluster;
using packs::BladeKind;
using packs::FillBladeCluster;
using packs::kFvfPositionNormalTex2;

struct SeaweedPlant {
    std::string name;
    D3DXVECTOR3 position;
    BladeKind kind = BladeKind::kKelp;
    uint32_t seed = 1;
};

// The camera 40 units up at y = -150, looking along +y and slightly down.
ScenePackWriter SeaweedPack(const std::vector<SeaweedPlant>& plants);
// Kelp01 at y = 0, Kelp02 at y = 100, Kelp03 at y = 50, Grass01 at y = 20.
std::vector<SeaweedPlant> SeaweedPatch();

// The renderer's effects and wave programs as run-time resources (a test can take one away).
void AddSeaweedResources();

class SeaweedSceneTest : public OceanSceneTest {
protected:
    void SetUp() override;
    // Writes the pack into the private folder and loads it into a new scene (or `into`).
    void LoadSeaweed(const ScenePackWriter& pack, const std::string& file = "Seaweed.SSS");
    // One frame of the scene (which sets the camera's transforms and frustum), then the seaweed.
    void DrawFrame(LeavesManager& manager);
    // The program a file holds, as tokens; and a shader's own tokens.
    static std::vector<DWORD> ProgramTokens(const std::string& file);
    static std::vector<DWORD> ShaderTokens(IDirect3DVertexShader9* shader);
};

}  // namespace pelagor::test
