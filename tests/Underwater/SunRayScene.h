#pragma once
// A scene with the ray template "bb_Ray01" (material "Ray 01": two caustic frames and the shaft's
// alpha, as the build painted them), a light, the projector camera and the eye "Eye" at the origin
// looking along +y, level.
#include <memory>
#include <string>

#include "OceanScene.h"
#include "Scene/Camera.h"
#include "Underwater/OceanSunRaySystem.h"

namespace pelagor::test {

struct SunRayPackShape {
    bool ray = true;        // false: no "bb_Ray..." object
    float rayHeight = 0;    // the template's z
};

ScenePackWriter SunRayPack(const SunRayPackShape& shape);

class SunRaySceneTest : public OceanSceneTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void LoadRays(const SunRayPackShape& shape = {});
    // One frame: time moves on, the scene is drawn (world matrices, frustum), the rays update.
    void Frame(float seconds);
    Camera* Eye() const { return m_scene->GetCurrentCamera(); }

    std::unique_ptr<OceanSunRaySystem> m_rays;
};

}  // namespace pelagor::test
