/*
 * Builds a scene pack in memory, with hilly grounds, crossed-quad tufts and a camera, and draws
 * grass over it. GrassPack assembles the pack from a shape, and LoadGrass writes the height map
 * and loads that pack. Only then can Params look up the scene's objects and DrawGrassFrame render
 * them. EnablePair writes the tuning keys that switch on a surface with a sample; the golden tests
 * set them before they build the controller.
 */
#include "GrassScene.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/BufferManager.h"
#include "Engine/StateManager.h"
#include "Scene/GeomObject.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {

// Two waves add up, so the height stays within 1.4 times hills either way, 19.6 for hills = 14,
// and is 0 at (0, 0).
float GrassGroundHeight(float x, float y, float hills) {
    return hills * (std::sin(x * 0.021f) * std::cos(y * 0.017f) + 0.4f * std::sin(x * 0.053f + y * 0.041f));
}

namespace {

// Normals point straight up even on the slopes. Indices are 16-bit and there are (cells + 1)
// squared vertices: 24 cells give 625, and more than 255 cells would no longer fit.
void AddGround(ScenePackWriter& writer, const std::string& name, float originX, const GrassPackShape& shape) {
    ScenePack::GeomObject* ground = writer.AddGeomObject(name, Translation(originX, 40, 0));
    const int cells = shape.groundCells, side = cells + 1;
    const float half = shape.groundSize / 2, step = shape.groundSize / float(cells);
    std::vector<float> floats;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            // The grid is centred on its object: 24 cells over 400 units give a step of about
            // 16.67, with x from -200 to 200. Each vertex is ten floats, and their order must
            // match the vertex format declared for the mesh.
            const float x = float(i) * step - half, y = float(j) * step - half;
            // Sand tiles four times; the light map spans the ground once, v down from its far edge.
            floats.insert(floats.end(), {x, y, GrassGroundHeight(x, y, shape.hills), 0, 0, 1, float(i) / float(cells) * 4,
                                         float(j) / float(cells) * 4, float(i) / float(cells),
                                         1 - float(j) / float(cells)});
        }
    std::vector<uint16_t> indices;
    // The outer loop runs along x, so i picks a run of side vertices and j a place within it. A
    // cell's two triangles share the diagonal from (i, j) to (i + 1, j + 1) and wind the same way.
    const auto at = [side](int i, int j) { return uint16_t(i * side + j); };
    if (!shape.bare)
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j)
                indices.insert(indices.end(),
                               {at(i, j), at(i + 1, j + 1), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j)});
    ScenePack::Mesh* mesh = writer.AddMesh(ground, "GrassSand", kFvfPositionNormalTex2, side * side);
    FillMesh(mesh, "GrassSand", kFvfPositionNormalTex2, side * side, indices);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float)));
}

// Quads turned evenly about z, 14 high and 12 wide, v = 1 at the root.
void AddTuft(ScenePackWriter& writer, const std::string& name, float x, int quads, bool triangles) {
    // At y = -500 the sample stands behind the camera, which sits at y = -175 and looks toward the
    // origin, so it stays out of the picture.
    ScenePack::GeomObject* tuft = writer.AddGeomObject(name, Translation(x, -500, 0));
    std::vector<float> floats;
    std::vector<uint16_t> indices;
    for (int q = 0; q < quads; ++q) {
        // Only half a turn is shared out, since a quad turned by 180 degrees covers itself again:
        // three quads stand at 0, 60 and 120 degrees.
        const float angle = 3.1415927f * float(q) / float(quads), dx = 6 * std::cos(angle), dy = 6 * std::sin(angle);
        const uint16_t base = uint16_t(q * 4);
        floats.insert(floats.end(), {-dx, -dy, 0, 0, 0, 1, 0, 1, dx, dy, 0, 0, 0, 1, 1, 1,
                                     -dx, -dy, 14, 0, 0, 1, 0, 0, dx, dy, 14, 0, 0, 1, 1, 0});
        indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 3), uint16_t(base + 3),
                                       uint16_t(base + 1), base});
    }
    // The vertices and their count stay, which leaves a mesh with points but no surface.
    if (!triangles) indices.clear();
    const int32_t count = quads * 4;
    ScenePack::Mesh* mesh = writer.AddMesh(tuft, "GrassTuft", kFvfPositionNormalTex1, count);
    FillMesh(mesh, "GrassTuft", kFvfPositionNormalTex1, count, indices);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * sizeof(float)));
}

}  // namespace

std::string GrassHeightMapBmp(int width, int height, const std::function<uint8_t(int, int)>& level) {
    // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16. The padding
    // keeps the zeros the string is filled with.
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t pixels = uint32_t(rowBytes * height), fileSize = 54 + pixels;
    std::string bmp(fileSize, '\0');
    // memcpy allows fields at unaligned offsets such as 2. It keeps the host's byte order, so the
    // header is right on a little-endian machine.
    const auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    const auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bmp[at], &v, 2); };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixels);
    // Rows bottom up.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With height 4, the first stored row asks for level(x, 3), so callers can count from
            // the top.
            const char value = char(level(x, height - 1 - y));
            for (int c = 0; c < 3; ++c) bmp[54 + size_t(y * rowBytes + x * 3 + c)] = value;
        }
    return bmp;
}

ScenePackWriter GrassPack(const GrassPackShape& shape) {
    ScenePackWriter writer;
    writer.AddTextureImage("Sand01.dds", PaintedTexture("Sand01.dds"));
    writer.AddTextureImage("GrassSand01.dds", PaintedTexture("GrassSand01.dds"));
    writer.AddTextureImage("GrassTuft01.dds", PaintedTexture("GrassTuft01.dds"));
    ScenePack::Material* sand = writer.AddMaterial("GrassSand");
    SetColor(sand->mutable_diffuse(), 0.8f, 0.75f, 0.6f, 1);
    SetColor(sand->mutable_ambient(), 0.8f, 0.75f, 0.6f, 1);
    const auto addMap = [](ScenePack::Material* material, const char* type, int channel, const char* texture) {
        ScenePack::TextureMap* map = material->add_texturemap();
        map->set_typename_(type);
        map->set_texcoordchannel(channel);
        map->add_texture(texture);
    };
    addMap(sand, "Diffuse", 0, "Sand01.dds");
    addMap(sand, "Light", 1, "GrassSand01.dds");
    ScenePack::Material* tuft = writer.AddMaterial("GrassTuft");
    tuft->set_twosided(true);
    tuft->set_alpharef(96);
    SetColor(tuft->mutable_diffuse(), 1, 1, 1, 1);
    SetColor(tuft->mutable_ambient(), 1, 1, 1, 1);
    addMap(tuft, "DiffuseAlpha", 0, "GrassTuft01.dds");
    char name[32];
    for (int n = 1; n <= shape.surfaces; ++n) {
        if (shape.skipSurface2 && n == 2) continue;
        std::snprintf(name, sizeof name, "Grass_Surface%02i", n);
        // The place follows the number, so with surface 2 skipped and the default size, surface 3
        // still stands at x = 900 and leaves a gap.
        AddGround(writer, name, float(n - 1) * (shape.groundSize + 50), shape);
    }
    for (int n = 1; n <= shape.samples; ++n) {
        std::snprintf(name, sizeof name, "Grass_Sample%02i", n);
        AddTuft(writer, name, float(n) * 40, shape.tuftQuads, shape.tuftTriangles);
    }
    writer.SetAmbient(0.6f, 0.7f, 0.75f, 1);
    D3DXMATRIX eye, view, flip;
    const D3DXVECTOR3 from(0, -175, 26), to(0, 0, 0), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view, &from, &to, &up);
    D3DXMatrixInverse(&eye, nullptr, &view);
    D3DXMatrixScaling(&flip, 1, 1, -1);
    // The inverse view looks along its +z axis; the flip, applied first, makes the stored camera
    // look down its own -z instead.
    ScenePack::Camera* camera = writer.AddCamera("Eye", flip * eye);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 4.0f / 3.0f, 1.0f, 1000.0f);
    SetMatrix(camera->mutable_projectionmatrix(), projection);
    return writer;
}

void GrassSceneTest::SetUp() {
    SeaweedSceneTest::SetUp();
    if (HasFatalFailure()) return;
    m_device->GetDeviceCaps(&m_caps);
}

// The scene goes while both buffer managers still exist, and the base fixture comes last. A
// derived fixture must drop its controller before calling this, as GrassGoldenTest does.
void GrassSceneTest::TearDown() {
    m_scene.reset();
    ResetProcessWide<CVertexBufferManager>();
    ResetProcessWide<CIndexBufferManager>();
    SeaweedSceneTest::TearDown();
}

void GrassSceneTest::LoadGrass(const GrassPackShape& shape) {
    m_folder.Write("Grass_Surface01_01.jpg", PaintedTexture("Grass_Surface01_01.jpg"));
    LoadSeaweed(GrassPack(shape), "Grass.SSS");
}

void GrassSceneTest::WriteHeightMap(const std::string& name, int width, int height,
                                    const std::function<uint8_t(int, int)>& level) {
    m_folder.Write(name, GrassHeightMapBmp(width, height, level));
}

// Two keys are needed, the pair's switch and its density. For i = 1, j = 1, quality 0 they end in
// "Grass_Surface01.Grass_Sample01" and "Quality0.Grass_Surface01_01.GrassPerCell".
void GrassSceneTest::EnablePair(int i, int j, float grassPerCell, int quality) {
    char path[160];
    std::snprintf(path, sizeof path, "Grass.Generation.Grass_Surface%02i.Grass_Sample%02i", i, j);
    *m_tuning->GetValue(1, path) = 1;
    std::snprintf(path, sizeof path, "Grass.Generation.Quality%i.Grass_Surface%02i_%02i.GrassPerCell", quality, i, j);
    *m_tuning->GetValue(grassPerCell, path) = grassPerCell;
}

GrassGenerationParams GrassSceneTest::Params(int cells, float perCell, int subAreas) const {
    return GrassGenerationParams(m_scene->GetGeomObject("Grass_Sample01"), m_scene->GetGeomObject("Grass_Surface01"),
                                 "Grass_Surface01_01.jpg", cells, cells, perCell, subAreas, subAreas, 0, 1, 0);
}

// The same fog goes to the controller and to the device's states, so grass and ground fade alike.
// Changing a value in only one place would make them part with distance.
void GrassSceneTest::DrawGrassFrame(GrassController& controller, bool useShaders, int32_t fogMode) {
    FogSettings fog;
    fog.mode = fogMode;
    fog.color = 0xff1a4a5a;
    fog.density = 0.0042f;
    fog.start = 60;
    fog.end = 700;
    controller.SetFog(fog);
    CStateManager* cache = GetStateManager();
    // Render states take a DWORD, so a float is passed as its bit pattern, 1.0f as 0x3f800000; a
    // plain cast would pass 1.
    const auto bits = [](float f) {
        DWORD d;
        std::memcpy(&d, &f, sizeof d);
        return d;
    };
    // As the program's display sets it up: alpha-tested texels pass above the reference.
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    // With table fog off, fog is worked out per vertex. The mode below goes in as a D3DFOGMODE
    // number: 1 and 2 use the density, 3 is linear and uses start and end.
    cache->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    cache->SetRenderState(D3DRS_FOGVERTEXMODE, DWORD(fogMode));
    cache->SetRenderState(D3DRS_FOGDENSITY, bits(fog.density));
    cache->SetRenderState(D3DRS_FOGSTART, bits(fog.start));
    cache->SetRenderState(D3DRS_FOGEND, bits(fog.end));
    // Cleared to the fog colour, so ground fading in the distance merges with the background.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, fog.color, 1.0f, 0);
    m_device->BeginScene();
    // The scene comes first because it sets the camera and transforms that the grass is drawn
    // with.
    m_scene->Render();
    controller.Render(useShaders);
    m_device->EndScene();
}

}  // namespace pelagor::test
