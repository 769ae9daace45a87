/*
 * Writes a small scene pack with a flat grid of water, a rock and a camera into the test's folder,
 * and loads it through the main storage. SetUp has to run first: it renews the process-wide
 * managers and then adds the folder's disk storage, so that LoadOcean's files can be found by
 * name. TearDown drops the scene and the effects before the storage that served them.
 */
#include "OceanScene.h"

#include "Graphics/EffectManager.h"
#include "Scene/GeomObject.h"
#include "Scene/RenderQueue.h"
#include "Utils/MainStorage.h"
#include "Utils/ProcessWideTesting.h"
#include "UnderwaterTestSupport.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {

ScenePackWriter OceanPack(const OceanPackShape& shape) {
    ScenePackWriter writer;
    if (shape.material) {
        ScenePack::Material* water = writer.AddMaterial("Water");
        water->set_twosided(true);
        if (shape.textured) {
            writer.AddTextureImage("Water_Diffuse.dds", PaintedTexture("Water_Diffuse.dds"));
            ScenePack::TextureMap* map = water->add_texturemap();
            map->set_typename_("Diffuse");
            map->set_texcoordchannel(0);
            map->add_texture("Water_Diffuse.dds");
        }
    }
    if (shape.ocean) {
        ScenePack::GeomObject* ocean = writer.AddGeomObject("Ocean01", Translation(0, 0, 0));
        // One more vertex than cells along each side: 64 cells give 65 * 65 = 4225 vertices. The
        // indices are 16 bits wide, so 255 cells (65536 vertices) is the most that fits.
        const int side = shape.cells + 1;
        std::vector<float> floats;
        // Eight floats a vertex: position, normal straight up, texture coordinates from 0 to 1.
        // With 64 cells of 32 the grid runs from -1024 to 1024; an odd count sits off centre,
        // since cells / 2 rounds down.
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                floats.insert(floats.end(), {float(i - shape.cells / 2) * shape.cell, float(j - shape.cells / 2) * shape.cell, 0,
                                             0, 0, 1, float(i) / float(shape.cells), float(j) / float(shape.cells)});
        std::vector<uint16_t> indices;
        const auto at = [side](int i, int j) { return uint16_t(i * side + j); };
        for (int i = 0; i < shape.cells; ++i)
            for (int j = 0; j < shape.cells; ++j)
                indices.insert(indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)});
        // Without the water material the mesh still names one, which nothing here adds to the
        // pack.
        const std::string material = shape.material ? "Water" : "Missing";
        for (int m = 0; m < shape.meshes; ++m) {
            ScenePack::Mesh* mesh = writer.AddMesh(ocean, material, kFvfPositionNormalTex1, side * side);
            FillMesh(mesh, material, kFvfPositionNormalTex1, side * side, indices);
            mesh->set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float)));
        }
    }
    ScenePack::Material* stone = writer.AddMaterial("Stone");
    SetColor(stone->mutable_diffuse(), 0.5f, 0.45f, 0.4f, 1);
    ScenePack::GeomObject* rock = writer.AddGeomObject("Rock", Translation(0, 200, -150));
    ScenePack::Mesh* rockMesh = writer.AddMesh(rock, "Stone", kFvfPositionNormal, 4);
    FillMesh(rockMesh, "Stone", kFvfPositionNormal, 4, StripIndices(4));
    // 120 below the surface, looking along +y and up at 30 degrees.
    D3DXMATRIX eye, view;
    const D3DXVECTOR3 from(0, 0, -120), to(0, std::cos(0.5236f), -120 + std::sin(0.5236f)), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &from, &to, &up);
    D3DXMatrixInverse(&eye, nullptr, &view);
    // A camera looks along its own -z: its z row is the view's turned round.
    D3DXMATRIX flip;
    // Multiplied in first, the scaling turns only the camera's own z row; the eye's position in
    // the last row stays as it was.
    D3DXMatrixScaling(&flip, 1, 1, -1);
    ScenePack::Camera* camera = writer.AddCamera("Eye", flip * eye);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.0f / 3.0f, 1.0f, 8000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return writer;
}

std::string PaintedTexture(const std::string& name) { return PaintedTextureText(name); }

void OceanSceneTest::SetUp() {
    WaterTest::SetUp();
    if (HasFatalFailure()) return;
    // The main storage lists the resources once, when first asked: an earlier test's list would
    // hide the effect files this test adds (and the effect manager scans through it).
    ResetProcessWide<EffectManager>();
    ResetProcessWide<Storage::CMainStorage>();
    AddUnderwaterEffect();
    m_disk.SetRoot(m_folder.Path().c_str());
    // The storage is handed over by address, so m_disk has to be taken out again in TearDown
    // before the fixture goes.
    GetMainStorage()->AddStorage(&m_disk, true);
    m_tuning = std::make_unique<TuningControl>();
}

void OceanSceneTest::TearDown() {
    m_scene.reset();
    m_tuning.reset();
    // The effects read from this test's folder keep its files open: they go with it.
    ResetProcessWide<EffectManager>();
    GetMainStorage()->RemoveStorage(&m_disk);
    ResetProcessWide<Storage::CMainStorage>();  // and its list of this test's resources
    WaterTest::TearDown();
}

void OceanSceneTest::LoadOcean(const OceanPackShape& shape) {
    // Textures and pack have to be on disk before LoadScene looks for them.
    for (const char* name : {"Environment.dds", "Specular.dds", "Bump1.dds", "Bump2.dds", "Bump3.dds"})
        m_folder.Write(name, PaintedTexture(name));
    OceanPack(shape).WriteFile(m_folder.Path() + "/Ocean.SSS");
    m_scene = std::make_unique<Scene>(m_device);
    m_scene->LoadScene("Ocean.SSS", nullptr);
}

std::vector<std::string> OceanSceneTest::RenderNames() const {
    std::vector<std::string> names;
    // One name for each part, in list order, so an object with several parts appears several
    // times. The cast holds only while the list has nothing but GeomObjectPart in it.
    for (RenderQueueObjectPart* part : m_scene->GetRenderList())
        names.push_back(static_cast<GeomObjectPart*>(part)->GetOwner()->Object::GetName());
    return names;
}

}  // namespace pelagor::test
