/*
 * Builds a small scene pack in memory and drives it for the sun-ray tests. SunRayPack describes
 * the material, an optional shaft, a light and two cameras; LoadRays writes that pack to the
 * test's folder, loads it as a scene and creates an uninitialised ray system. A test then sets its
 * tuning values and calls Init on the system before stepping it with Frame. Teardown releases the
 * rays and the shared projector camera ahead of the base fixture.
 */
#include "SunRayScene.h"

#include <cmath>
#include <vector>

#include "Engine/Map.h"
#include "Engine/StateManager.h"
#include "UnderwaterTestSupport.h"
#include "Utils/ProcessWideTesting.h"
#include "common/SuiteFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {

namespace {

// A camera at `eye` looking at `at` (z up), as a pack holds it: looking along its own -z.
ScenePack::Camera* AddLookingCamera(ScenePackWriter& writer, const std::string& name, const D3DXVECTOR3& eye,
                                    const D3DXVECTOR3& at, const D3DXVECTOR3& up) {
    // The inverse of a left-handed view matrix is a world matrix that looks along local +z. With
    // row vectors, flip * world negates local z first, so for the "Eye" camera local (0, 0, -1)
    // becomes (0, 0, 1) and then world +y.
    D3DXMATRIX view, world, flip;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixInverse(&world, nullptr, &view);
    D3DXMatrixScaling(&flip, 1, 1, -1);
    ScenePack::Camera* camera = writer.AddCamera(name, flip * world);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 8000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return camera;
}

}  // namespace

// With shape.ray false only the mesh object is left out; the material, light and both cameras are
// still written.
ScenePackWriter SunRayPack(const SunRayPackShape& shape) {
    ScenePackWriter writer;
    for (const char* name : {"Caus01.dds", "Caus02.dds", "RayAlpha.dds"}) writer.AddTextureImage(name, PaintedTexture(name));
    ScenePack::Material* material = writer.AddMaterial("Ray 01");
    material->set_twosided(true);
    ScenePack::TextureMap* diffuse = material->add_texturemap();
    diffuse->set_typename_("Diffuse");
    diffuse->set_texcoordchannel(0);
    // Both pictures go into one map, as successive frames of the film, so their order matters.
    diffuse->add_texture("Caus01.dds");
    diffuse->add_texture("Caus02.dds");
    ScenePack::TextureMap* alpha = material->add_texturemap();
    alpha->set_typename_("Alpha");
    alpha->set_texcoordchannel(0);
    alpha->add_texture("RayAlpha.dds");
    if (shape.ray) {
        // A shaft 100 wide and 300 tall, standing in its own x-z plane.
        ScenePack::GeomObject* ray = writer.AddGeomObject("bb_Ray01", Translation(0, 300, shape.rayHeight));
        ScenePack::Mesh* mesh = writer.AddMesh(ray, "Ray 01", kFvfPositionNormalTex1, 4);
        FillMesh(mesh, "Ray 01", kFvfPositionNormalTex1, 4, {0, 1, 2, 2, 1, 3});
        // Each vertex is position, normal and one texture coordinate, 8 floats matching the vertex
        // format: 4 x 8 x 4 = 128 bytes. The v coordinate runs from 0 at the top (z = 150) to 1 at
        // the bottom, and the two triangles share the edge 1-2.
        const std::vector<float> vertices = {-50, 0, 150,  0, -1, 0, 0, 0, 50, 0, 150,  0, -1, 0, 1, 0,
                                             -50, 0, -150, 0, -1, 0, 0, 1, 50, 0, -150, 0, -1, 0, 1, 1};
        mesh->set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(float)));
    }
    writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, Translation(0, 0, 500));
    AddLookingCamera(writer, "Eye", {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // This camera looks straight down, so its up vector is +y; z would be parallel to the view
    // direction and leave the look-at matrix undefined.
    AddLookingCamera(writer, "Camera_caustic_projection01", {0, 0, 1000}, {0, 0, 0}, {0, 1, 0});
    return writer;
}

void SunRaySceneTest::SetUp() {
    OceanSceneTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // here.
    if (HasFatalFailure()) return;
    ResetProcessWide<SunRaySettings>();
    platform::testing::AddResource("#10", "CAUSTIC.XML", ContentFileText("effects/Caustic.xml"));
}

void SunRaySceneTest::TearDown() {
    m_rays.reset();
    // Map keeps this pointer statically and it can refer to a camera owned by the scene, so it is
    // cleared before the base teardown.
    Map::SetProjectorCamera(nullptr);
    OceanSceneTest::TearDown();
}

void SunRaySceneTest::LoadRays(const SunRayPackShape& shape) {
    SunRayPack(shape).WriteFile(m_folder.Path() + "/Rays.SSS");
    m_scene = std::make_unique<Scene>(m_device);
    m_scene->LoadScene("Rays.SSS", nullptr);
    // Eye() returns the scene's current camera, so this must be set before the first Frame.
    m_scene->SetCurrentCamera(m_scene->GetCamera("Eye"));
    m_rays = std::make_unique<OceanSunRaySystem>();
}

void SunRaySceneTest::Frame(float seconds) {
    // Time advances first, so the update sees the new time; Frame(0) places the first rays without
    // ageing them.
    Tick(seconds);
    m_scene->Render();
    m_rays->Update(Eye());
}

}  // namespace pelagor::test
