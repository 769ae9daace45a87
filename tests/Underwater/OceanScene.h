#pragma once
// A scene holding "Ocean01" for the water's hookup: the pack is written into a private folder that
// is the main storage's first place to look, together with the water's textures as the build
// painted them.
#include <memory>
#include <string>
#include <vector>

#include "Scene/Scene.h"
#include "Utils/DiskStorage.h"
#include "Utils/TuningControl.h"
#include "WaterFixture.h"

namespace pelagor::test {

struct OceanPackShape {
    int cells = 64;        // quads along each side of "Ocean01"
    float cell = 32.0f;    // their size
    int meshes = 1;        // a second mesh is a copy of the first
    bool material = true;  // "Water", with a diffuse map of "Water_Diffuse.dds" unless textured is false
    bool textured = true;
    bool ocean = true;     // false: no "Ocean01" at all
};

// "Ocean01" at height 0 (z up), a "Rock" beside it, and the camera "Eye" 120 units below,
// looking up at 30 degrees.
ScenePackWriter OceanPack(const OceanPackShape& shape);

// A file the build painted ("Environment.dds", ...), as bytes.
std::string PaintedTexture(const std::string& name);

class OceanSceneTest : public WaterTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the painted textures beside the pack, then loads the pack into a new scene.
    void LoadOcean(const OceanPackShape& shape = {});
    std::vector<std::string> RenderNames() const;

    Storage::CDiskStorage m_disk;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<TuningControl> m_tuning;
};

}  // namespace pelagor::test
