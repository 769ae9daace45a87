#pragma once
// The main scene's layout, shared by its two packs: z up, the water's surface at 0, the sand
// around -260, the swimming area round (80, 50, -110).
#include "Geometry.h"
#include "Materials.h"
#include "Packs/ScenePackWriter.h"

namespace pelagor::packs::layout {

constexpr Vec3 kSwimCentre{80, 50, -110};
constexpr Vec3 kCamera01{80, -420, -120};
constexpr Vec3 kCamera02{-150, -250, -150};
constexpr float kCameraCylinderRadius = 60;
// One metre in scene units (a shark is about 4 m, 160 units, long).
constexpr float kMetre = 40;

// "Ocean.SSS": cameras, caustic projector, camera obstacles, water, the sun-shaft template, light.
ScenePackWriter OceanPack(TextureFolder& textures);
// "Ocean_floor.SSS": sand, rocks, obstacles and seaweed.
ScenePackWriter FloorPack(TextureFolder& textures);

}  // namespace pelagor::packs::layout
