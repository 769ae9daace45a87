// "Ocean.SSS": what the main scene sees with and through, but not the ground.
#include <cmath>
#include <cstdio>

#include "Layout.h"
#include "Placement.h"
#include "Shapes.h"
#include "VertexPacking.h"

namespace pelagor::packs::layout {

namespace {

// The caustic frames, in order: the diffuse frames of "Ray 01" and the projector's pattern.
std::vector<std::string> CausticFrames() {
    std::vector<std::string> frames;
    for (int i = 1; i <= 32; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Caus%02d.dds", i);
        frames.push_back(name);
    }
    return frames;
}

void AddCameras(ScenePackWriter& writer) {
    // The first camera becomes the scene's current one.
    AddKitCamera(writer, "Camera01", LookingAt(kCamera01, {80, 60, -190}));
    AddKitCamera(writer, "Camera02", LookingAt(kCamera02, {-30, 100, -185}));
    // High above the surface, looking straight down, x to the east and y to the north.
    AddKitCamera(writer, "Camera_caustic_projection01", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {80, 50, 400}});
    AddDummy(writer, "Dummy_CameraTarget01", kSwimCentre);
    AddDummy(writer, "Dummy_meter01", {0, 0, -100});
    AddDummy(writer, "Dummy_meter02", {kMetre, 0, -100});
}

// Upright cylinders round each camera, from below the sand to the surface: the fish keep out of
// the lens.
void AddCameraCylinders(ScenePackWriter& writer) {
    writer.AddMaterial("Camera_Obstacle");
    const Vec3 cameras[2] = {kCamera01, kCamera02};
    const char* names[2] = {"Camera_Cylinder01", "Camera_Cylinder02"};
    for (int i = 0; i < 2; ++i) {
        ScenePack::GeomObject* object = writer.AddGeomObject(names[i], At({cameras[i].x, cameras[i].y, -320}).Matrix());
        AddKitMesh(writer, object, "Camera_Obstacle", kFvfPositionNormal, Cylinder(kCameraCylinderRadius, 320, 16));
    }
}

// The surface: a flat grid the water simulation takes over, 4096 units across.
void AddWater(ScenePackWriter& writer, MaterialMaker& materials) {
    materials.Add("Water", {{"Diffuse", {"Water_Diffuse.dds"}}})->set_twosided(true);
    GridShape grid;
    grid.cellsX = grid.cellsY = 128;
    grid.sizeX = grid.sizeY = 128 * 32;
    grid.x0 = kSwimCentre.x - grid.sizeX / 2, grid.y0 = kSwimCentre.y - grid.sizeY / 2;
    grid.tile = grid.sizeX;
    ScenePack::GeomObject* ocean = writer.AddGeomObject("Ocean01", At({}).Matrix());
    AddKitMesh(writer, ocean, "Water", kFvfPositionNormalTex1, Grid(grid));
}

// The sun-shaft template: a tall pane hanging from just below the surface, facing +y; the
// caustic frames light it and its alpha map shapes the shaft.
void AddSunRay(ScenePackWriter& writer, MaterialMaker& materials) {
    ScenePack::Material* ray = materials.Add("Ray 01", {{"Diffuse", CausticFrames()}, {"Alpha", {"RayAlpha.dds"}}});
    ray->set_twosided(true);
    ScenePack::GeomObject* object = writer.AddGeomObject("bb_Ray01", At({kSwimCentre.x, kSwimCentre.y, -4}).Matrix());
    AddKitMesh(writer, object, "Ray 01", kFvfPositionNormalTex1, HangingQuad(70, 330));
}

// A faint sun, tilted 20 degrees from straight down towards the north-east.
void AddLight(ScenePackWriter& writer) {
    const float tilt = 20 * 3.14159265f / 180, heading = 0.8f;
    const Vec3 from{kSwimCentre.x, kSwimCentre.y, 500};
    const Vec3 along{std::sin(tilt) * std::cos(heading), std::sin(tilt) * std::sin(heading), -std::cos(tilt)};
    AddDirectionalLight(writer, "Direct01", LookingAt(from, from + along), 0.1f, 0.1f);
}

}  // namespace

ScenePackWriter OceanPack(TextureFolder& textures) {
    ScenePackWriter writer;
    MaterialMaker materials(writer, textures);
    AddCameras(writer);
    AddCameraCylinders(writer);
    AddWater(writer, materials);
    AddSunRay(writer, materials);
    AddLight(writer);
    return writer;
}

}  // namespace pelagor::packs::layout
