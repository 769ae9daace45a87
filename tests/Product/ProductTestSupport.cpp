/*
 * Builds small scene packs in code and runs the product application on them. The packs go into the
 * fixture's own folder, which SetUp registers with the main storage, so they must be written
 * before Started creates the application. Creating it leads to the probe's LoadScene, which fixes
 * the random seed and runs the test's hook before the real load. TearDown takes the folder out of
 * the storage again and resets state that would otherwise last for the whole process.
 */
#include "ProductTestSupport.h"

#include <algorithm>
#include <sstream>

#include "Engine/BufferManager.h"
#include "Engine/Material.h"
#include "Utils/MainStorage.h"
#include "Utils/ProcessWideTesting.h"
#include "Packs/ScenePackWriter.h"
#include "platform/CRT.h"

namespace pelagor::test {

void AddSquare(packs::ScenePackWriter& writer, ScenePack::GeomObject* object, const std::string& material, float size,
               float z, bool faceDown) {
    // Each vertex is eight floats: position, normal, texture coordinates. A size of 60 gives
    // corners at -30 and 30 around the object's origin.
    const float h = size / 2;
    const float nz = faceDown ? -1.0f : 1.0f;
    const float v[] = {-h, -h, z, 0, 0, nz, 0, 0, h, -h, z, 0, 0, nz, 1, 0,
                       -h, h, z, 0, 0, nz, 0, 1, h, h, z, 0, 0, nz, 1, 1};
    ScenePack::Mesh* mesh = writer.AddMesh(object, material, packs::kFvfPositionNormalTex1, 4);
    // Facing down takes both a normal of -1 and the reversed winding: 0, 1, 2 runs
    // counter-clockwise seen from above, 0, 2, 1 clockwise.
    packs::FillMesh(mesh, material, packs::kFvfPositionNormalTex1, 4, faceDown ? std::vector<uint16_t>{0, 2, 1, 1, 2, 3}
                                                                 : std::vector<uint16_t>{0, 1, 2, 1, 3, 2});
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(v), sizeof v));
}

namespace {

// The surface: a grid of side x side vertices, `cell` apart, facing down.
void AddSurface(packs::ScenePackWriter& writer, ScenePack::GeomObject* object, const std::string& material, int side,
                float cell) {
    // The side must be at least 2, since the texture coordinates divide by side - 1, and at most
    // 256, since the indices are 16 bits wide. With 17 vertices 100 apart, i - 8 runs from -8 to 8
    // and the surface spans -800 to 800.
    std::vector<float> v;
    std::vector<uint16_t> indices;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            v.insert(v.end(), {float(i - side / 2) * cell, float(j - side / 2) * cell, 0, 0, 0, -1,
                               float(i) / float(side - 1), float(j) / float(side - 1)});
    const auto at = [side](int i, int j) { return uint16_t(i * side + j); };
    // Two triangles a cell, wound clockwise seen from above to agree with the downward normals; 17
    // vertices a side make 16 x 16 cells and 1536 indices.
    for (int i = 0; i + 1 < side; ++i)
        for (int j = 0; j + 1 < side; ++j)
            indices.insert(indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i + 1, j + 1), at(i + 1, j), at(i, j)});
    ScenePack::Mesh* mesh = writer.AddMesh(object, material, packs::kFvfPositionNormalTex1, side * side);
    packs::FillMesh(mesh, material, packs::kFvfPositionNormalTex1, side * side, indices);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float)));
}

}  // namespace

void ProductTest::SetUp() {
    ApplicationTest<CProductProbe>::SetUp();
    m_disk.SetRoot(m_packs.Path().c_str());
    GetMainStorage()->AddStorage(&m_disk, true);
    SetMaterialVariableUpdates(true);
}

// The base class tears down first, while the storage and the buffer managers are still in place.
// The storage was given the address of a fixture member, so it has to be removed before the
// fixture goes. Some tests call TearDown and SetUp between cases, so the pair must also work
// repeatedly within one test.
void ProductTest::TearDown() {
    ApplicationTest<CProductProbe>::TearDown();
    GetMainStorage()->RemoveStorage(&m_disk);
    ResetProcessWide<CVertexBufferManager>();
    ResetProcessWide<CIndexBufferManager>();
    // A load below high detail disables the bump maps for the rest of the process.
    ResetProcessWide<DisabledMapIds>();
}

// SetUp does not call this. A test that wants its own form of one pack writes that file after this
// call, as the obstacle numbering test does with the ocean floor.
void ProductTest::WritePacks() {
    {
        packs::ScenePackWriter ocean;
        ocean.AddMaterial("Water")->set_twosided(true);
        AddSurface(ocean, ocean.AddGeomObject("Ocean01", packs::Translation(0, 0, 0)), "Water", 17, 100);
        D3DXMATRIX eye;
        D3DXMatrixTranslation(&eye, 0, 0, -100);
        ocean.AddCamera("Camera01", eye);
        // The shaft the sun rays clone and the plankton drifts around.
        ocean.AddMaterial("Ray");
        AddSquare(ocean, ocean.AddGeomObject("bb_Ray01", packs::Translation(0, 0, -150)), "Ray", 20, 0, false);
        ocean.WriteFile(m_packs.Path() + "/Ocean.SSS");
    }
    {
        packs::ScenePackWriter floor;
        floor.AddMaterial("Sand");
        AddSquare(floor, floor.AddGeomObject("Floor", packs::Translation(0, 0, -300)), "Sand", 2000, 0, false);
        AddSquare(floor, floor.AddGeomObject("Rock01", packs::Translation(50, 50, -280)), "Sand", 40, 0, false);
        // Obstacle shapes the flock steers round, never drawn.
        AddSquare(floor, floor.AddGeomObject("CylinderObstacle01", packs::Translation(50, 50, -280)), "Sand", 60, 0, false);
        AddSquare(floor, floor.AddGeomObject("SphereObstacle01", packs::Translation(-50, 50, -280)), "Sand", 60, 0, false);
        floor.AddLight("Sun", ScenePack::Light::DIRECTIONAL, packs::Translation(0, 0, 100));
        floor.WriteFile(m_packs.Path() + "/Ocean_floor.SSS");
    }
    {
        packs::ScenePackWriter units;
        units.AddMaterial("Skin");
        AddSquare(units, units.AddGeomObject("Fish01", packs::Translation(20, 10, -150)), "Skin", 10, 0, false);
        AddSquare(units, units.AddGeomObject("Fish01_colorbleed", packs::Translation(20, 10, -150)), "Skin", 10, 0, false);
        units.AddLight("FishLight", ScenePack::Light::POINT, packs::Translation(0, 0, -50));
        units.WriteFile(m_packs.Path() + "/Units.SSS");
    }
    {
        packs::ScenePackWriter shark;
        shark.AddMaterial("SharkSkin");
        AddSquare(shark, shark.AddGeomObject("Shark01", packs::Translation(-20, -10, -150)), "SharkSkin", 30, 0, false);
        shark.AddLight("SharkLight", ScenePack::Light::POINT, packs::Translation(0, 0, -60));
        shark.WriteFile(m_packs.Path() + "/Pelagor_Shark.SSS");
    }
}

HRESULT CProductProbe::LoadScene() {
    // Start-up seeds rand() with the second it runs in: the same sea (and draw counts) in every
    // second.
    pelagor_srand(1);
    // An empty std::function throws when called, and tests without a hook leave it empty. Running
    // it ahead of the base load lets a test change tuning values that the load then reads, such as
    // the number of shark levels.
    if (beforeLoad) beforeLoad(*this);
    return CPelagorApp::LoadScene();
}

CProductProbe& ProductTest::Started(const std::function<void(CPelagorApp&)>& beforeLoad) {
    platform::testing::SetDisplays("800x600");
    CProductProbe& app = MakeApp("renderer.exe");
    // The hook has to be stored before Create, which is what reaches LoadScene.
    app.beforeLoad = beforeLoad;
    // The ASSERT macros need a function returning void, so a failed start is only recorded here
    // and the test goes on with the application it gets.
    EXPECT_EQ(app.Create(nullptr), S_OK) << NewLog();
    return app;
}

std::vector<std::string> ProductTest::LinesAmong(const std::vector<std::string>& known) const {
    std::vector<std::string> found;
    std::istringstream in(NewLog());
    for (std::string line; std::getline(in, line);) {
        // Each log line starts with its time; the text follows it.
        for (const std::string& k : known)
            if (line.size() >= k.size() && line.compare(line.size() - k.size(), k.size(), k) == 0) {
                found.push_back(k);
                break;
            }
    }
    return found;
}

}  // namespace pelagor::test
