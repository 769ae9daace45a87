#pragma once
// A sea-grass field in a loaded scene: a hilly ground "Grass_Surface01" (sand with the
// "GrassSand01.dds" light map), a tuft of three crossed quads "Grass_Sample01" on
// "GrassTuft01.dds", and the camera "Eye" low over the ground. The height map
// "Grass_Surface01_01.jpg" lies in the main storage beside the pack.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SeaweedScene.h"
#include "Underwater/Grass.h"

namespace pelagor::test {

struct GrassPackShape {
    int surfaces = 1;           // "Grass_Surface01", "Grass_Surface02", ... side by side along x
    int samples = 1;            // "Grass_Sample01", ...
    bool skipSurface2 = false;  // numbers 1 and 3 without 2
    int groundCells = 24;       // quads along each side of a ground
    float groundSize = 400;     // its width and depth
    float hills = 14;           // height of its hills
    bool bare = false;          // true: a ground mesh without triangles, so its net has no heights
    int tuftQuads = 3;          // crossed quads of the tuft (4 vertices and 2 triangles each)
    bool tuftTriangles = true;  // false: the tuft's vertices without any triangle
};

// A 24-bit BMP whose red (and green and blue) level at (x, y) is level(x, y), top row first.
std::string GrassHeightMapBmp(int width, int height, const std::function<uint8_t(int, int)>& level);

// The ground's height above its object at (x, y) relative to it.
float GrassGroundHeight(float x, float y, float hills);
ScenePackWriter GrassPack(const GrassPackShape& shape);

class GrassSceneTest : public SeaweedSceneTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the height map and the pack, loads it, and reads the device's capabilities.
    void LoadGrass(const GrassPackShape& shape = {});
    // One frame: the scene (camera, transforms, frustum), then the grass in the given fog.
    void DrawGrassFrame(GrassController& controller, bool useShaders, int32_t fogMode = 3);
    // Tuning keys that enable surface i with sample j at the given quality's density.
    void EnablePair(int i, int j, float grassPerCell = 4, int quality = 0);
    // Parameters for a direct generation over "Grass_Surface01" with "Grass_Sample01".
    GrassGenerationParams Params(int cells, float perCell, int subAreas = 3) const;
    // Writes a height map into the main storage's folder.
    void WriteHeightMap(const std::string& name, int width, int height, const std::function<uint8_t(int, int)>& level);

    D3DCAPS9 m_caps{};
};

}  // namespace pelagor::test
