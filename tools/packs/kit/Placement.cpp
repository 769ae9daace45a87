/*
 * Puts cameras, directional lights and empty nodes into a pack, each placed by a frame's matrix.
 */
#include "Placement.h"

#include <cmath>
#include <cstring>

namespace pelagor::packs {

D3DXMATRIX PerspectiveLH(const Lens& lens) {
    // The default lens gives a yScale of about 2.15 and an xScale of about 1.61.
    const float yScale = 1 / std::tan(lens.fov / 2), xScale = yScale / lens.aspect;
    const float depth = lens.farPlane / (lens.farPlane - lens.nearPlane);
    D3DXMATRIX m;
    std::memset(&m, 0, sizeof m);
    m._11 = xScale;
    m._22 = yScale;
    m._33 = depth;
    m._34 = 1;
    // Together with _33 and the division by w (the view depth, through _34) this gives 0 at the
    // near plane and 1 at the far one. The two planes must differ, or depth divides by zero.
    m._43 = -lens.nearPlane * depth;
    return m;
}

ScenePack::Camera* AddKitCamera(ScenePackWriter& writer, const std::string& name, const Frame& frame,
                                const Lens& lens) {
    ScenePack::Camera* camera = writer.AddCamera(name, frame.Matrix());
    SetMatrix(camera->mutable_projectionmatrix(), PerspectiveLH(lens));
    return camera;
}

ScenePack::Light* AddDirectionalLight(ScenePackWriter& writer, const std::string& name, const Frame& frame,
                                      float diffuse, float specular) {
    ScenePack::Light* light = writer.AddLight(name, ScenePack::Light::DIRECTIONAL, frame.Matrix());
    SetColor(light->mutable_diffuse(), diffuse, diffuse, diffuse, 1);
    SetColor(light->mutable_specular(), specular, specular, specular, 1);
    return light;
}

ScenePack::GeomObject* AddDummy(ScenePackWriter& writer, const std::string& name, Vec3 position) {
    return writer.AddGeomObject(name, At(position).Matrix());
}

}  // namespace pelagor::packs
