#pragma once
// Cameras and lights of the kit. Cameras carry our own left-handed perspective projection.
#include <string>

#include "Geometry.h"
#include "Packs/ScenePackWriter.h"

namespace pelagor::packs {

struct Lens {
    float fov = 0.87f;  // vertical, radians
    float aspect = 4.0f / 3.0f;
    float nearPlane = 1, farPlane = 2100;
};

// The left-handed perspective projection (depth 0 at the near plane, 1 at the far one).
D3DXMATRIX PerspectiveLH(const Lens& lens);

ScenePack::Camera* AddKitCamera(ScenePackWriter& writer, const std::string& name, const Frame& frame,
                                const Lens& lens = {});
// A directional light shining along the frame's -z.
ScenePack::Light* AddDirectionalLight(ScenePackWriter& writer, const std::string& name, const Frame& frame,
                                      float diffuse, float specular);
// A transform-only node (no mesh frames).
ScenePack::GeomObject* AddDummy(ScenePackWriter& writer, const std::string& name, Vec3 position);

}  // namespace pelagor::packs
