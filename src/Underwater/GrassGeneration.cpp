// Generating a grass area: the parameters and their height map, the sub-area grid, the scatter
// of tufts over the ground's net and the baked vertex and index buffers.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Animation/NavigationSurface.h"
#include "Engine/BufferManager.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Scene/GeomObject.h"
#include "Underwater/Grass.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "platform/CRT.h"

namespace {

// Bakes a grass area into one vertex and one index buffer. Generate copies the parameters and runs
// Prepare, PlaceInstances, CreateBuffers and ReleaseWorkData in that order, and m_generated tells
// Render whether the result can be drawn. PlaceInstances scatters points at random over the
// navigation surface, lets the height map's red channel decide where grass stands and how large it
// is, and assigns the tufts to a grid of sub-areas. Tufts are then baked sub-area by sub-area,
// which gives each one an unbroken index range for drawing.
void Fail(const char* line) { LogMessage(GetMainLog(), "%s", line); }

// A random number in [0, 1] from the C library generator.
float Random01() { return float(rand()) / 32767.0f; }

// Folds a texture coordinate back into [0, 1] as a mirror would.
float Fold(float t) {
    // One fold per side is enough from -2 to 2: -0.2 becomes 0.2 and 1.3 becomes 0.7. Values
    // further out do not land in [0, 1].
    if (t < 0) t = -t;
    if (t > 1) t = 2 - t;
    return t;
}

}  // namespace

// --- GrassGenerationParams ---

GrassGenerationParams::GrassGenerationParams(GeomObject* sampleObject, GeomObject* surfaceObject,
                                             const std::string& mapName, int width, int height, float perCell,
                                             int widthAreas, int heightAreas, int min, float total, float maxDelta)
    : sample(sampleObject), surface(surfaceObject), heightCells(height), widthCells(width), grassPerCell(perCell),
      heightSubAreas(std::max(heightAreas, 1)), widthSubAreas(std::max(widthAreas, 1)),
      minHeight(std::clamp(min, 0, 255)), totalScale(std::max(total, 0.0f)),
      maxScaleDelta(std::clamp(maxDelta, 0.0f, 1.0f)), heightMapName(mapName) {
    // Sub-area counts, minimum height and scales are clamped above, but cell counts and density
    // are taken as given for Validate to check. A failed load is not final, since Validate tries
    // again.
    LoadHeightMap();
}

// Logs the first failed check. It may load the height map as a side effect, and on success the
// sample, surface and map pointers are non-null, which LockHeightMap and Prepare rely on.
bool GrassGenerationParams::Validate() {
    if (!sample) return Fail("Error while generating grass. Grass instance is NULL.\n"), false;
    if (!surface) return Fail("Error while generating grass. Grass surface is NULL.\n"), false;
    if (heightCells <= 0) return Fail("Error while generating grass. Surface height cells must be > 0. \n"), false;
    if (widthCells <= 0) return Fail("Error while generating grass. Surface width cells must be > 0. \n"), false;
    // Written as a negation, so NaN is rejected too.
    if (!(grassPerCell > 0)) return Fail("Error while generating grass. Grasses per cell must be > 0. \n"), false;
    if (!heightMap && !LoadHeightMap())
        return Fail("Error while generating grass. Failed to load height map. \n"), false;
    if (widthSubAreas <= 0)
        return Fail("Error while generating grass. Width sub areas must be greater than 0. \n"), false;
    if (heightSubAreas <= 0)
        return Fail("Error while generating grass. Height sub areas must be greater than 0. \n"), false;
    if (minHeight < 0 || minHeight > 255)
        return Fail("Error while generating grass. Grass min height must be in range [0..255].\n"), false;
    return true;
}

bool GrassGenerationParams::LoadHeightMap() {
    Storage::IStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(heightMapName.c_str());
    if (!file) {
        LogMessage(GetMainLog(), "Error while generating grass. Failed to open file for height map \"%s\"\n",
                   heightMapName.c_str());
        return false;
    }
    // One zero byte follows the file's data and is counted in the size passed on: 1000 bytes read
    // are handed over as 1001. An empty file thus still has a buffer to point to.
    std::vector<char> bytes(size_t(file->GetSize()) + 1, '\0');
    const DWORD read = file->Read(bytes.data(), DWORD(bytes.size() - 1));
    storage->Close(file);
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    IDirect3DTexture9* texture = nullptr;
    // SampleHeightMap depends on the fixed A8R8G8B8 format, at 4 bytes per texel, and on a texture
    // the processor can lock and read.
    if (!device || FAILED(D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), UINT(read) + 1, D3DX_DEFAULT,
                                                              D3DX_DEFAULT, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                                                              D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE,
                                                              D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, &texture)))
        return false;
    // The old picture goes only after the new one exists, so a failed load leaves it in place.
    if (heightMap) heightMap->Release();
    heightMap = texture;
    return true;
}

// A second call while locked changes nothing. Success holds a reference to level 0 and a lock on
// it until UnlockHeightMap; a failure after taking the surface gives the reference back.
bool GrassGenerationParams::LockHeightMap() {
    if (locked) return true;
    if (!Validate()) return false;
    if (FAILED(heightMap->GetSurfaceLevel(0, &level0))) {
        level0 = nullptr;
        return false;
    }
    if (FAILED(level0->GetDesc(&description)) || FAILED(level0->LockRect(&lockedRect, nullptr, 0))) {
        level0->Release();
        level0 = nullptr;
        return false;
    }
    locked = true;
    return true;
}

bool GrassGenerationParams::UnlockHeightMap() {
    if (!locked) return false;
    level0->UnlockRect();
    level0->Release();
    level0 = nullptr;
    locked = false;
    return true;
}

// The level must be unlocked and released before its texture. The pointer is cleared, so a later
// call, such as the one in the area's destructor, does not release it twice.
bool GrassGenerationParams::ReleaseHeightMap() {
    UnlockHeightMap();
    if (!heightMap) return false;
    heightMap->Release();
    heightMap = nullptr;
    return true;
}

float GrassGenerationParams::SampleHeightMap(float u, float v) const {
    if (!locked || description.Width == 0 || description.Height == 0) return 1.0f;
    unsigned column = unsigned(float(description.Width) * u), row = unsigned(float(description.Height) * v);
    // With u = 1 and width 256 the column comes out as 256 and is brought back to 255. Callers
    // fold u and v first, as a negative value has no defined conversion to unsigned.
    column = std::min(column, description.Width - 1);
    row = std::min(row, description.Height - 1);
    const uint8_t* texel = static_cast<const uint8_t*>(lockedRect.pBits) + size_t(row) * size_t(lockedRect.Pitch) +
                           size_t(column) * 4;
    return float(texel[2]) / 255.0f;  // A8R8G8B8 in memory: blue, green, red, alpha
}

// --- GrassSubArea ---

GrassSubArea::GrassSubArea(GrassArea* area, float minX, float minY, float maxX, float maxY)
    : m_pArea(area), m_minX(minX), m_minY(minY), m_minZ(FLT_MAX), m_maxX(maxX), m_maxY(maxY), m_maxZ(-FLT_MAX),
      m_corners(8, D3DXVECTOR3(0, 0, 0)) {}

void GrassSubArea::AddInstance(const D3DXVECTOR3& point, float scale) {
    m_instances.push_back({point.x, point.y, point.z, scale});
    ++m_count;
    m_minZ = std::min(m_minZ, point.z);
    m_maxZ = std::max(m_maxZ, point.z);
}

// Borders belong to both neighbours; FindSubArea settles it by taking the first match in list
// order.
bool GrassSubArea::Contains(float x, float y) const { return x >= m_minX && x <= m_maxX && y >= m_minY && y <= m_maxY; }

// Tests the list as well as m_count, so a count that outlives the instances cannot index past the
// end.
const GrassInstance* GrassSubArea::GetInstance(int index) const {
    return index < 0 || index >= m_count || size_t(index) >= m_instances.size() ? nullptr : &m_instances[size_t(index)];
}

namespace {

// The sample's world size: its half footprint widens the boxes, its height raises their tops.
D3DXVECTOR3 SampleSize(GeomObject* sample) {
    D3DXVECTOR3 low, high;
    sample->GetWorldBoundMin(&low, false);
    sample->GetWorldBoundMax(&high, false);
    return high - low;
}

}  // namespace

// Needs at least one instance, or the heights are still at their FLT_MAX starting values. The box
// grows by half the larger footprint because tufts may stand on the border: a 40 by 60 by 100
// sample turns x 0 to 500 into -30 to 530, and z 0 to 20 into 0 to 120.
void GrassSubArea::UpdateBounds() {
    const D3DXVECTOR3 s = SampleSize(m_pArea->GetParams().sample);
    const float h = std::max(s.x, s.y) * 0.5f;
    GrassBoxCorners(&m_corners, D3DXVECTOR3(m_minX - h, m_minY - h, m_minZ),
                    D3DXVECTOR3(m_maxX + h, m_maxY + h, m_maxZ + s.z));
}

void GrassBoxCorners(std::vector<D3DXVECTOR3>* corners, const D3DXVECTOR3& low, const D3DXVECTOR3& high) {
    corners->assign({{low.x, low.y, low.z},
                     {high.x, low.y, low.z},
                     {high.x, high.y, low.z},
                     {low.x, high.y, low.z},
                     {low.x, low.y, high.z},
                     {high.x, low.y, high.z},
                     {high.x, high.y, high.z},
                     {low.x, high.y, high.z}});
}

// --- GrassArea: generation ---

GrassArea::GrassArea(GrassController* controller, Scene* scene, const D3DCAPS9* caps)
    : m_pController(controller), m_pStateManager(GetStateManager()), m_pDevice(m_pStateManager->GetDevice()),
      m_pCaps(caps), m_pScene(scene), m_corners(8, D3DXVECTOR3(0, 0, 0)), m_timer(1.0f, 0.0, GetGlobalTimer()),
      m_maxDrawDistance(FLT_MAX) {
    // Identity gives the shadow shader a defined matrix before one is supplied. In the same way
    // m_maxDrawDistance starts at FLT_MAX, so distance hides nothing until a limit is set.
    D3DXMatrixIdentity(&m_projectionMatrix);
}

GrassArea::~GrassArea() {
    for (GrassSubArea* sub : m_subAreas) delete sub;
    DropBuffers();
    // A generation that stopped early may still hold the picture.
    m_params.ReleaseHeightMap();
}

void GrassArea::DropBuffers() {
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
}

std::string GrassArea::GetSurfaceName() const { return m_params.surface ? m_params.surface->GetName() : std::string(); }

bool GrassArea::Generate(const GrassGenerationParams& params) {
    // The copy takes over the picture's reference: the area releases it once it has scattered.
    m_params = params;
    // The copied lock state belongs to the source object; once cleared, PlaceInstances takes a
    // lock of its own.
    m_params.locked = false;
    m_params.level0 = nullptr;
    if (!Prepare()) return false;
    const bool placed = PlaceInstances();
    const bool built = placed && CreateBuffers();
    // Runs whether or not placing succeeded, so the work arrays and the picture are dropped either
    // way.
    ReleaseWorkData();
    m_generated = placed && built;
    return m_generated;
}

// Takes the area back to an ungenerated state and generates anew. The sub-area list must be
// emptied because PlaceInstances appends to it, and the old picture released because Generate
// overwrites the pointer to it.
bool GrassArea::Regenerate(const GrassGenerationParams& params) {
    DropBuffers();
    m_totalTriangles = m_totalVertices = m_trianglesPerSample = m_verticesPerSample = m_indicesPerSample = 0;
    m_sampleVertexBytes = m_totalVertexBytes = m_sampleIndexBytes = m_totalIndexBytes = 0;
    m_indexFormat = D3DFMT_INDEX16;
    m_indexSize = 2;
    m_pSampleMaterial = m_pSurfaceMaterial = nullptr;
    m_generated = false;
    // Render turns this flag into m_ready on its next call, provided generation succeeded.
    m_settingsChanged = true;
    m_ready = false;
    for (GrassSubArea* sub : m_subAreas) delete sub;
    m_subAreas.clear();
    m_params.ReleaseHeightMap();
    LogMessage(GetMainLog(), "Recreating grass.\n");
    return Generate(params);
}

IDirect3DBaseTexture9* GrassArea::MapTexture(Material* material, int map) {
    Map* m = material ? material->GetMap(map) : nullptr;
    return m ? m->GetCurrentTexture() : nullptr;
}

// Checks the input and fills in the per-tuft sizes that PlaceInstances uses. Missing textures only
// bring a warning, since SetMapStage copes with null, while a missing navigation surface or an
// unsuitable sample mesh stops generation.
bool GrassArea::Prepare() {
    if (!m_params.Validate()) {
        LogMessage(GetMainLog(), "Error while generating grass. Bad parameters passed.\n");
        return false;
    }
    m_pNavigationSurface = m_params.navigationSurface;
    if (!m_pNavigationSurface) {
        m_pNavigationSurface = m_pController->GetSurface(m_params.surface, m_params.widthCells, m_params.heightCells);
        if (!m_pNavigationSurface) {
            LogMessage(GetMainLog(), "Error while generating grass. Unable to generate surface.\n");
            return false;
        }
        UpdateBounds();
    }
    const std::vector<Mesh*>& meshes = m_params.sample->GetMeshes();
    // BuildInstance copies one vertex block and one index block per tuft, so the sample must be a
    // single mesh.
    if (meshes.size() != 1) {
        LogMessage(GetMainLog(),
                   "Error while generating grass. Grass sample(\"%s\") has wrong number of meshes. One mesh required.\n",
                   m_params.sample->GetName().c_str());
        return false;
    }
    Mesh* mesh = meshes.front();
    // The device limits divide by these counts.
    if (mesh->GetNumVertices() == 0 || mesh->GetNumFaces() == 0) {
        LogMessage(GetMainLog(), "Error while generating grass. Grass sample(\"%s\") has no vertices or triangles.\n",
                   m_params.sample->GetName().c_str());
        return false;
    }
    m_pSampleMaterial = mesh->GetMaterial();
    if (!MapTexture(m_pSampleMaterial, MapDiffuseAlpha))
        LogMessage(GetMainLog(), "Warning. Diffuse and alpha textures must be in one map in grass instance material.\n");
    const std::vector<Mesh*>& ground = m_params.surface->GetMeshes();
    m_pSurfaceMaterial = ground.empty() ? nullptr : ground.front()->GetMaterial();
    const bool lightMap = MapTexture(m_pSurfaceMaterial, MapLight) != nullptr;
    if (!lightMap) LogMessage(GetMainLog(), "Warning. Grass surface must have a lightmap.\n");
    m_verticesPerSample = mesh->GetNumVertices();
    m_vertexFormat = kGrassVertexFormat;
    // GrassVertex has to match kGrassVertexFormat byte for byte, because BuildInstance patches the
    // baked bytes through this struct.
    m_vertexSize = int(sizeof(GrassVertex));
    m_sampleIndexSize = 2;
    m_trianglesPerSample = int(mesh->GetNumFaces());
    m_indicesPerSample = 3 * m_trianglesPerSample;
    m_indexFormat = D3DFMT_INDEX16;
    m_indexSize = 2;
    m_sampleVertexBytes = m_verticesPerSample * m_vertexSize;
    m_sampleIndexBytes = m_indicesPerSample * m_sampleIndexSize;
    if (!lightMap)
        LogMessage(GetMainLog(), "Warning. No lightmap on grass surface. \"%s\"\n", GetSurfaceName().c_str());
    if (ground.size() != 1)
        LogMessage(GetMainLog(), "Warning. Grass surface must contain one mesh. \"%s\"\n", GetSurfaceName().c_str());
    return true;
}

void GrassArea::UpdateBounds() {
    const D3DXVECTOR3 s = SampleSize(m_params.sample);
    const float h = std::max(s.x, s.y) * 0.5f;
    NavigationSurface& nav = *m_pNavigationSurface;
    const float low = nav.IsInitialised() ? nav.GetNet().GetMinHeight() : 0.0f;
    GrassBoxCorners(&m_corners, D3DXVECTOR3(nav.GetMinX() - h, nav.GetMinY() - h, low),
                    D3DXVECTOR3(nav.GetMaxX() + h, nav.GetMaxY() + h, nav.GetMaxHeight() + s.z));
}

// Works out how many tufts the device allows, lays out the grid, scatters by trial and error, then
// bakes. Prepare must have run, as the sample's counts are divisors here.
bool GrassArea::PlaceInstances() {
    Mesh* mesh = m_params.sample->GetMeshes().front();
    m_sampleVertices.assign(size_t(m_verticesPerSample) * size_t(m_vertexSize), 0);
    mesh->GetVertices(m_sampleVertices.data(), UINT(m_sampleVertices.size()), m_vertexFormat);
    m_sampleIndices.assign(size_t(m_indicesPerSample) * 2, 0);
    const std::vector<WORD>& source = mesh->GetIndexData();
    std::memcpy(m_sampleIndices.data(), source.data(), std::min(m_sampleIndices.size(), source.size() * 2));
    m_vertices.clear();
    m_indices.clear();

    // The wanted count in 64 bits, cut by the device before it becomes an int.
    const float wanted = float(m_params.widthCells) * m_params.grassPerCell * float(m_params.heightCells);
    // Converting a float beyond the 64-bit range is undefined, hence the cap. As an example, 100
    // by 200 cells at 0.5 per cell want 10000 tufts.
    int64_t target = wanted >= 9.0e18f ? INT64_MAX : int64_t(wanted);
    const int64_t m = m_pCaps ? int64_t(m_pCaps->MaxVertexIndex) : 65535, m16 = std::min<int64_t>(m, 65535);
    const int64_t vertices = m_verticesPerSample, triangles = m_trianglesPerSample;
    // With 40 vertices per tuft, 16-bit indices reach 65535 / 40 = 1638 tufts. If 10000 are
    // wanted, a device limited to 65535 gets 1638; one that allows 1048575 has room for 26214, so
    // it switches to 32-bit indices and keeps all 10000.
    if (target > m16 / vertices) {
        if (m <= 65535) {
            target = m16 / vertices;
        } else {
            m_indexSize = 4;
            m_indexFormat = D3DFMT_INDEX32;
            target = std::min(target, m / vertices);
        }
    }
    const int64_t maxPrimitives = m_pCaps ? int64_t(m_pCaps->MaxPrimitiveCount) : INT64_MAX;
    // Keeps the whole area within the device's limit for one draw call: 65535 primitives at 20
    // triangles per tuft allow 3276 tufts.
    if (maxPrimitives < target * triangles) target = maxPrimitives / triangles;
    const int goal = int(std::min<int64_t>(target, INT_MAX / 16));

    NavigationSurface& nav = *m_pNavigationSurface;
    const float ox = nav.GetMinX(), oy = nav.GetMinY(), x1 = nav.GetMaxX(), y1 = nav.GetMaxY();
    const float w = (x1 - ox) / float(m_params.widthSubAreas), d = (y1 - oy) / float(m_params.heightSubAreas);
    for (int c = 0; c < m_params.widthSubAreas; ++c)
        for (int r = 0; r < m_params.heightSubAreas; ++r)
            m_subAreas.push_back(new GrassSubArea(this, ox + float(c) * w, oy + float(r) * d, ox + float(c + 1) * w,
                                                  oy + float(r + 1) * d));

    if (!m_params.locked) m_params.LockHeightMap();
    const float extentX = nav.GetNet().GetExtentX(), extentY = nav.GetNet().GetExtentY();
    const float threshold = float(m_params.minHeight) / 255.0f;
    int placed = 0;
    // At most ten tries are made per wanted tuft, so a mostly bare map ends the loop with fewer
    // than goal: 1000 tufts get 10000 tries. A goal of 0 places nothing and ends in the error
    // below.
    for (int64_t attempts = 0; placed != goal && attempts < 10 * int64_t(goal);) {
        ++attempts;
        const float x = Random01() * (x1 - ox) + ox;
        const float y = Random01() * (y1 - oy) + oy;
        D3DXVECTOR3 ground(x, y, 0);
        if (!nav.GetHeightAt(x, y, &ground)) continue;
        // Picture rows run downwards while y runs upwards, so v is flipped: the lowest y reads the
        // last row.
        const float u = Fold((x - ox) / extentX), v = Fold(1 - (y - oy) / extentY);
        const float h = m_params.SampleHeightMap(u, v);
        // Black stays bare even when minHeight is 0. A minHeight of 128 needs a red value of 128
        // or more.
        if (h == 0 || h < threshold) continue;
        GrassSubArea* sub = FindSubArea(x, y);
        if (!sub) continue;
        const float r = Random01();
        // Brighter ground grows larger tufts. With h = 0.8, r = 0.5, maxScaleDelta = 0.5 and
        // totalScale = 2 the scale is (0.8 - 0.2) * 2 = 1.2; r = 0 would give the full 1.6.
        const float scale = (h - r * m_params.maxScaleDelta * h) * m_params.totalScale;
        sub->AddInstance(D3DXVECTOR3(x, y, ground.z), scale);
        ++placed;
    }
    m_vertices.assign(size_t(m_vertexSize) * size_t(m_verticesPerSample) * size_t(placed), 0);
    m_indices.assign(size_t(m_indexSize) * size_t(m_indicesPerSample) * size_t(placed), 0);
    m_params.UnlockHeightMap();
    RemoveEmptySubAreas();

    int n = 0;
    // Numbering follows the sub-area list, which keeps a sub-area's tufts together in the buffers.
    // DrawSubAreas and SortTriangles find them by adding up counts in this same order.
    for (GrassSubArea* sub : m_subAreas)
        for (const GrassInstance& instance : sub->GetInstances()) BuildInstance(instance, n++);
    if (n <= 0) {
        LogMessage(GetMainLog(), "Error while generating grass. No grass were added to surface \"%s\". \n",
                   GetSurfaceName().c_str());
        return false;
    }
    // The per-sample bytes assume 2-byte indices, so 32-bit ones double them: 60 indices and 1000
    // tufts take 120000 or 240000 bytes.
    m_totalIndexBytes = m_sampleIndexBytes * n * (m_indexSize == 4 ? 2 : 1);
    m_totalVertexBytes = m_vertexSize * m_verticesPerSample * n;
    m_totalTriangles = m_trianglesPerSample * n;
    m_totalVertices = m_verticesPerSample * n;
    return true;
}

// Bakes tuft n at a place fixed by its number, so the numbers must run from 0 without gaps to
// leave no blank tufts in the buffers.
void GrassArea::BuildInstance(const GrassInstance& instance, int n) {
    const D3DXVECTOR3 surface = *m_params.surface->GetWorldPosition();
    // Made relative to the surface, because drawing applies the surface's world matrix.
    const D3DXVECTOR3 offset(instance.x - surface.x, instance.y - surface.y, instance.z - surface.z);
    // A random turn between -pi and pi; passed as the roll, it goes about the z axis, which is up
    // here.
    const float angle = Random01() * 6.2831855f - 3.1415927f;
    D3DXMATRIX rotation, scaling;
    D3DXMatrixRotationYawPitchRoll(&rotation, 0, 0, angle);
    D3DXMatrixScaling(&scaling, instance.scale, instance.scale, instance.scale);
    const D3DXMATRIX m = scaling * rotation;

    const size_t vertexBytes = m_sampleVertices.size(), vertexStart = vertexBytes * size_t(n);
    if (m_vertices.size() < vertexStart + vertexBytes) m_vertices.resize(vertexStart + vertexBytes);
    std::memcpy(m_vertices.data() + vertexStart, m_sampleVertices.data(), vertexBytes);
    for (int k = 0; k < m_verticesPerSample; ++k) {
        GrassVertex vertex;
        uint8_t* at = m_vertices.data() + vertexStart + size_t(k) * sizeof(GrassVertex);
        std::memcpy(&vertex, at, sizeof vertex);
        vertex.scale = instance.scale;
        D3DXVECTOR3 position(vertex.x, vertex.y, vertex.z), moved;
        D3DXVec3TransformCoord(&moved, &position, &m);
        vertex.x = moved.x + offset.x, vertex.y = moved.y + offset.y, vertex.z = moved.z + offset.z;
        std::memcpy(at, &vertex, sizeof vertex);
    }

    const size_t count = size_t(m_indicesPerSample), indexStart = count * size_t(m_indexSize) * size_t(n);
    if (m_indices.size() < indexStart + count * size_t(m_indexSize)) m_indices.resize(indexStart + count * size_t(m_indexSize));
    // Shifts the sample's indices to this tuft's own vertices: with 40 vertices per tuft, tuft 3
    // starts at 120, so index 5 becomes 125.
    const uint32_t base = uint32_t(n) * uint32_t(m_verticesPerSample);
    for (size_t k = 0; k < count; ++k) {
        WORD index;
        std::memcpy(&index, m_sampleIndices.data() + k * 2, 2);
        if (m_indexSize == 4) {
            const uint32_t wide = uint32_t(index) + base;
            std::memcpy(m_indices.data() + indexStart + k * 4, &wide, 4);
        } else {
            // The sum fits in 16 bits because PlaceInstances holds an area with 16-bit indices to
            // at most 65535 vertices.
            const WORD narrow = WORD(index + base);
            std::memcpy(m_indices.data() + indexStart + k * 2, &narrow, 2);
        }
    }
}

bool GrassArea::CreateBuffers() {
    m_vertexBuffer = GetVertexBufferManager()->CreateVertexBuffer(UINT(m_totalVertexBytes), m_vertexFormat,
                                                                  D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
                                                                  "GrassArea");
    std::memcpy(m_vertexBuffer->Lock(), m_vertices.data(), std::min<size_t>(m_vertices.size(), size_t(m_totalVertexBytes)));
    m_vertexBuffer->Unlock();
    m_indexBuffer = GetIndexBufferManager()->CreateIndexBuffer(UINT(m_totalIndexBytes), m_indexFormat,
                                                               D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "GrassArea");
    std::memcpy(m_indexBuffer->Lock(), m_indices.data(), std::min<size_t>(m_indices.size(), size_t(m_totalIndexBytes)));
    m_indexBuffer->Unlock();
    return true;
}

// The data now lives in the buffers. Drawing still reads the sub-areas' GetCount, so clearing the
// instances must not reset the counts.
void GrassArea::ReleaseWorkData() {
    m_sampleIndices = {};
    m_sampleVertices = {};
    m_indices = {};
    m_vertices = {};
    for (GrassSubArea* sub : m_subAreas) sub->ClearInstances();
    m_params.ReleaseHeightMap();
}

GrassSubArea* GrassArea::FindSubArea(float x, float y) const {
    for (GrassSubArea* sub : m_subAreas)
        if (sub->Contains(x, y)) return sub;
    return nullptr;
}

void GrassArea::ClearInstances() {
    for (GrassSubArea* sub : m_subAreas) sub->ClearInstances();
}

// Keeps the order of the survivors. An empty sub-area has no valid heights for UpdateBounds, so it
// is deleted before that call.
void GrassArea::RemoveEmptySubAreas() {
    std::vector<GrassSubArea*> kept;
    for (GrassSubArea* sub : m_subAreas) {
        if (sub->GetCount() == 0) {
            delete sub;
            continue;
        }
        sub->UpdateBounds();
        kept.push_back(sub);
    }
    m_subAreas = std::move(kept);
}

// Uses the same mapping and threshold as PlaceInstances. Without a navigation surface the value is
// left unset; otherwise it is written even when the answer is false.
bool GrassArea::GetDensityAt(const D3DXVECTOR3& point, float* value) {
    if (!m_pNavigationSurface) return false;
    NavigationSurface& nav = *m_pNavigationSurface;
    const float u = Fold((point.x - nav.GetMinX()) / nav.GetNet().GetExtentX());
    const float v = Fold(1 - (point.y - nav.GetMinY()) / nav.GetNet().GetExtentY());
    *value = m_params.SampleHeightMap(u, v);
    return *value != 0 && *value >= float(m_params.minHeight) / 255.0f;
}
