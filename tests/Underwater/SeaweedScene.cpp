/*
 * Builds a pack with a sand floor, a blade cluster for each plant asked for and a camera, loads
 * it, and draws frames with the plants blended over the scene. The fixture builds on the ocean one
 * for its device, folder and storage, and adds effect and shader files as resources before a test
 * loads its pack. Two helpers give shader code as tokens, from a source file or from a live
 * shader.
 */
#include "SeaweedScene.h"

#include <cctype>
#include <cstring>
#include <filesystem>

#include "AssembleShader.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {

ScenePackWriter SeaweedPack(const std::vector<SeaweedPlant>& plants) {
    ScenePackWriter writer;
    writer.AddTextureImage("Kelp01.dds", PaintedTexture("Kelp01.dds"));
    ScenePack::Material* kelp = writer.AddMaterial("Kelp");
    kelp->set_twosided(true);
    SetColor(kelp->mutable_ambient(), 1, 1, 1, 1);
    // Colour and opacity come from the same image through the same coordinates, so it is added to
    // the pack once and named in both maps.
    for (const char* type : {"Diffuse", "Alpha"}) {
        ScenePack::TextureMap* map = kelp->add_texturemap();
        map->set_typename_(type);
        map->set_texcoordchannel(0);
        map->add_texture("Kelp01.dds");
    }
    ScenePack::Material* sand = writer.AddMaterial("Sand");
    SetColor(sand->mutable_diffuse(), 0.55f, 0.5f, 0.38f, 1);
    SetColor(sand->mutable_ambient(), 0.55f, 0.5f, 0.38f, 1);
    ScenePack::GeomObject* floor = writer.AddGeomObject("Floor", Translation(0, 0, 0));
    ScenePack::Mesh* floorMesh = writer.AddMesh(floor, "Sand", kFvfPositionNormal, 4);
    const float floorVertices[] = {-300, -200, 0, 0, 0, 1, -300, 400, 0, 0, 0, 1,
                                   300,  -200, 0, 0, 0, 1, 300,  400, 0, 0, 0, 1};
    FillMesh(floorMesh, "Sand", kFvfPositionNormal, 4, {0, 1, 2, 2, 1, 3});
    floorMesh->set_vertices(std::string(reinterpret_cast<const char*>(floorVertices), sizeof floorVertices));
    for (const SeaweedPlant& plant : plants) {
        ScenePack::GeomObject* object =
            writer.AddGeomObject(plant.name, Translation(plant.position.x, plant.position.y, plant.position.z));
        BladeCluster cluster;
        cluster.kind = plant.kind;
        cluster.seed = plant.seed;
        cluster.blades = plant.kind == BladeKind::kKelp ? 6 : 14;
        cluster.height = plant.kind == BladeKind::kKelp ? 70.0f : 25.0f;
        cluster.spread = plant.kind == BladeKind::kKelp ? 12.0f : 8.0f;
        // The count of 3 is only what the mesh starts with: FillBladeCluster sets the vertices,
        // the indices and their counts from the cluster.
        FillBladeCluster(writer.AddMesh(object, "Kelp", kFvfPositionNormalTex2, 3), "Kelp", cluster);
    }
    writer.AddGeomObject("Empty01", Translation(0, 0, 0));
    writer.SetAmbient(0.6f, 0.7f, 0.75f, 1);
    D3DXMATRIX eye, view, flip;
    const D3DXVECTOR3 from(0, -150, 40), to(0, 0, 30), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &from, &to, &up);
    D3DXMatrixInverse(&eye, nullptr, &view);
    D3DXMatrixScaling(&flip, 1, 1, -1);
    ScenePack::Camera* camera = writer.AddCamera("Eye", flip * eye);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 4.0f / 3.0f, 1.0f, 1000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return writer;
}

// Each plant has its own seed, so no two kelps share a shape. Along y the kelps stand 150, 250 and
// 200 from the pack's camera: the list is not in depth order.
std::vector<SeaweedPlant> SeaweedPatch() {
    return {{"Kelp01", {-20, 0, 0}, BladeKind::kKelp, 1},
            {"Kelp02", {35, 100, 0}, BladeKind::kKelp, 2},
            {"Kelp03", {15, 50, 0}, BladeKind::kKelp, 3},
            {"Grass01", {-45, 20, 0}, BladeKind::kSeaGrass, 4}};
}

void AddSeaweedResources() {
    for (const char* folder : {"effects", "shaders"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(ContentFolder()) + "/" + folder)) {
            const std::string name = entry.path().filename().string(), extension = entry.path().extension().string();
            if (extension != ".xml" && extension != ".VSH") continue;
            // The resource gets an upper-case name, while the file is read under its own, which
            // matters where file names are case-sensitive.
            std::string upper = name;
            for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            platform::testing::AddResource("#10", upper, ContentFileText(std::string(folder) + "/" + name));
        }
}

void SeaweedSceneTest::SetUp() {
    OceanSceneTest::SetUp();
    if (HasFatalFailure()) return;
    // Comes after the base SetUp, which renews the main storage: its list of resources is made
    // once, when first asked.
    AddSeaweedResources();
}

void SeaweedSceneTest::LoadSeaweed(const ScenePackWriter& pack, const std::string& file) {
    pack.WriteFile(m_folder.Path() + "/" + file);
    // A second call loads its pack into the scene already there, where LoadOcean starts a new one.
    if (!m_scene) m_scene = std::make_unique<Scene>(m_device);
    m_scene->LoadScene(file, nullptr);
}

void SeaweedSceneTest::DrawFrame(LeavesManager& manager) {
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff1a4a5a, 1.0f, 0);
    m_device->BeginScene();
    m_scene->Render();
    CStateManager* cache = GetStateManager();
    // The scene is already drawn, since blending mixes the plants with what lies behind: an alpha
    // of 0.6 keeps 0.4 of that colour. Pushing the states first lets PopStates put them back for
    // the next frame.
    cache->PushStates();
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    manager.RenderAll();
    cache->PopStates();
    m_device->EndScene();
}

std::vector<DWORD> SeaweedSceneTest::ProgramTokens(const std::string& file) {
    return Assemble(ContentFileText("shaders/" + file).c_str());
}

std::vector<DWORD> SeaweedSceneTest::ShaderTokens(IDirect3DVertexShader9* shader) {
    if (!shader) return {};
    UINT size = 0;
    // Asked without a buffer, GetFunction gives only the size in bytes, so 200 bytes make 50
    // tokens; the second call fills them in.
    shader->GetFunction(nullptr, &size);
    std::vector<DWORD> tokens(size / sizeof(DWORD));
    shader->GetFunction(tokens.data(), &size);
    return tokens;
}

}  // namespace pelagor::test
