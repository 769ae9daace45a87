// The grass controller: finds the ground and tuft objects, pairs them through the tuning tree,
// generates one area per pair and draws the areas farthest first.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Animation/NavigationSurface.h"
#include "Engine/DebugInfo.h"
#include "Engine/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/Grass.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "Utils/TuningControl.h"
#include "platform/Win32.h"

namespace {

std::string Format(const char* format, int a) {
    char text[64];
    std::snprintf(text, sizeof text, format, a);
    return text;
}

std::string Format(const char* format, int a, int b) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The objects named by the pattern for 1, 2, ... up to the first number without one.
std::vector<GeomObject*> NumberedObjects(Scene* scene, const char* pattern) {
    // The first gap ends the search: with 01, 02 and 04 in the scene only the first two are found.
    // An object's number is therefore its position in the list plus one, which ForEachEnabledPair
    // relies on.
    std::vector<GeomObject*> objects;
    for (int n = 1;; ++n) {
        GeomObject* object = scene->GetGeomObject(Format(pattern, n));
        if (!object) break;
        objects.push_back(object);
    }
    return objects;
}

// Tests for a file by opening it, and closes it again at once so that no handle is left behind.
bool StorageHas(const std::string& name) {
    Storage::IStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file) return false;
    storage->Close(file);
    return true;
}

struct QualityKey {
    const char* suffix;
    // The value DeclareQualityKeys passes for the key. AddGrass names its own defaults for the
    // same paths, some of them different: 20 for .MaxScaleDelta against 10 here.
    float declared;
};
const QualityKey kQualityKeys[] = {
    {".GrassPerCell", 1}, {".MinHeight", 10}, {".TotalScale", 100}, {".MaxScaleDelta", 10}, {".UseSoftGrass", 0},
};

struct VectorKey {
    const char* name;
    float defaults[4];
    GrassArea::ShaderVector which;
};
// One row for each four-lane shader constant. BindTuning creates and binds the paths from this
// table and Recreate notifies them from it, so a new row is picked up by both.
const VectorKey kVectorKeys[] = {
    {".WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, GrassArea::kDirX},
    {".WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, GrassArea::kDirY},
    {".WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, GrassArea::kSpeed},
    {".LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, GrassArea::kLightingWaveScale},
    {".LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, GrassArea::kLightingScaleBias},
};
const char* const kLanes[4] = {".X", ".Y", ".Z", ".W"};

// The vertex is six floats, 24 bytes: the position at offset 0 and a three-float texture
// coordinate at offset 12. The vertices the areas write must match this layout.
const D3DVERTEXELEMENT9 kGrassDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    D3DDECL_END(),
};

}  // namespace

// The areas are made before the bindings, because the setters behind the bindings reach only areas
// already in m_areas.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& root,
                                 int quality, const std::string& colourPath)
    : m_pTuning(tuning), m_quality(quality), m_root(root), m_colourPath(colourPath), m_pScene(scene), m_pCaps(caps) {
    Create(quality);
    BindTuning();
}

// Without a tuning tree no objects are looked up and nothing is bound; Key then answers with its
// defaults, and areas are added through AddArea.
GrassController::GrassController(Scene* scene, const D3DCAPS9* caps)
    : m_colourPath("Ambient.Grass"), m_pScene(scene), m_pCaps(caps) {}

GrassController::~GrassController() {
    // The callbacks capture this controller, so they are unbound before anything they reach is
    // destroyed.
    if (m_pTuning)
        for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
    DeleteAreas();
    m_surfaceCache.clear();
    if (m_pVertexShader) m_pVertexShader->Release();
    if (m_pProjShadowsVertexShader) m_pProjShadowsVertexShader->Release();
    if (m_pDeclaration) m_pDeclaration->Release();
}

void GrassController::DeleteAreas() {
    for (GrassArea* area : m_areas) delete area;
    m_areas.clear();
}

// Reads a tuning value, passing `created` as its default; without a tuning tree the default itself
// is the answer.
float GrassController::Key(const std::string& path, float created) {
    return m_pTuning ? *m_pTuning->GetValue(created, path) : created;
}

// The scene objects are looked up only while their lists are empty, so a later call reuses them
// even though they are no longer registered. Areas are added to those present, so old ones have to
// be deleted first, as Recreate does.
void GrassController::Create(int quality) {
    m_quality = quality;
    if (m_surfaceObjects.empty()) {
        m_surfaceObjects = NumberedObjects(m_pScene, "Grass_Surface%02i");
        for (GeomObject* surface : m_surfaceObjects) {
            // The default of 0 hides the surface; a value of 0.5 or more leaves it registered and
            // visible. The key is read only when the surfaces are first found.
            if (Key(m_root + ".Generation." + surface->GetName() + ".ShowSurface", 0) >= 0.5f) continue;
            // Out of the drawing but still the scene's: taking it out of the tree would leave it
            // to nobody, since the controller never frees scene objects.
            m_pScene->UnregisterObject(surface);
            surface->SetVisible(false, true);
        }
    }
    if (m_sampleObjects.empty()) {
        m_sampleObjects = NumberedObjects(m_pScene, "Grass_Sample%02i");
        for (GeomObject* sample : m_sampleObjects) m_pScene->UnregisterObject(sample);
    }
    ForEachEnabledPair(&GrassController::AddPair);
}

// Visits the pairs whose key is above 0.5. The default is 0, so a pair is off until it is enabled,
// and without a tuning tree no pair is visited. Visitors get numbers from 1: i = 0, j = 1 arrives
// as 1 and 2, matching Grass_Surface01 and Grass_Sample02.
void GrassController::ForEachEnabledPair(void (GrassController::*visit)(GeomObject*, GeomObject*, int, int)) {
    for (size_t i = 0; i < m_surfaceObjects.size(); ++i)
        for (size_t j = 0; j < m_sampleObjects.size(); ++j) {
            GeomObject* surface = m_surfaceObjects[i];
            GeomObject* sample = m_sampleObjects[j];
            if (Key(m_root + ".Generation." + surface->GetName() + "." + sample->GetName(), 0) > 0.5f)
                (this->*visit)(surface, sample, int(i) + 1, int(j) + 1);
        }
}

// Surface 3 with sample 2 uses Grass_Surface03_02.jpg, or Grass_Surface03_01.jpg when the storage
// has no such file. The quality keys are declared before AddGrass reads them.
void GrassController::AddPair(GeomObject* surface, GeomObject* sample, int i, int j) {
    DeclareQualityKeys(surface->GetName() + Format("_%02i", j));
    std::string heightMap = Format("Grass_Surface%02i_%02i.jpg", i, j);
    if (!StorageHas(heightMap)) heightMap = Format("Grass_Surface%02i_01.jpg", i);
    AddGrass(surface, sample, j, heightMap, m_quality);
}

// The sample is not used, but the parameter stays so that the method fits the visitor type of
// ForEachEnabledPair.
void GrassController::FillPair(GeomObject* surface, GeomObject*, int, int j) {
    FillQualityLevels(surface->GetName() + Format("_%02i", j));
}

// Rebuilds the areas at another quality. The surface cache is emptied too, since it is keyed by
// object alone and would keep surfaces made with earlier cell counts. New areas have not received
// any of the bound settings, so each bound path is notified again; a binding added to BindTuning
// needs its path here as well.
void GrassController::Recreate(int quality) {
    DeleteAreas();
    m_surfaceCache.clear();
    Create(quality);
    if (!m_pTuning) return;
    for (const char* axis : {".X", ".Y", ".Z"}) m_pTuning->NotifyPath(m_root + ".WaveDistort" + axis);
    for (const VectorKey& key : kVectorKeys)
        for (const char* lane : kLanes) m_pTuning->NotifyPath(m_root + key.name + lane);
    for (const char* key : {".MaxDrawDistance", ".UseFrustumCulling", ".UseProjectionShadows", ".UseDoublePassRendering"})
        m_pTuning->NotifyPath(m_root + key);
    for (const char* channel : {".R", ".G", ".B"}) m_pTuning->NotifyPath(m_colourPath + channel);
}

// Declares the keys for levels 0 to 4 whatever the current quality is: five levels of five keys
// make 25 for an area.
void GrassController::DeclareQualityKeys(const std::string& areaName) {
    if (!m_pTuning) return;
    for (int q = 0; q <= 4; ++q) {
        const std::string prefix = m_root + Format(".Generation.Quality%i.", q) + areaName;
        for (const QualityKey& key : kQualityKeys) m_pTuning->GetValue(key.declared, prefix + key.suffix);
    }
}

void GrassController::AddGrass(GeomObject* surface, GeomObject* sample, int j, const std::string& heightMap,
                               int quality) {
    // Levels end at 4; a higher quality makes no grass at all.
    if (quality > 4) return;
    const std::string areaName = surface ? surface->GetName() + Format("_%02i", j) : std::string("Grass");
    const std::string level = m_root + Format(".Generation.Quality%i.", quality) + areaName;
    const std::string subdivision = m_root + ".Generation." + (surface ? surface->GetName() + ".Subdivisions" : "");
    GrassGenerationParams params;
    params.sample = sample;
    params.surface = surface;
    // Scales are kept in the tree as percentages: 20 becomes 0.2. The delta is held to 0..1, while
    // the total scale has only a lower limit, so 250 gives 2.5.
    params.maxScaleDelta = std::clamp(Key(level + ".MaxScaleDelta", 20) * 0.01f, 0.0f, 1.0f);
    params.totalScale = std::max(Key(level + ".TotalScale", 100) * 0.01f, 0.0f);
    // Truncated to a whole number and held to the range of one byte.
    params.minHeight = std::clamp(int(Key(level + ".MinHeight", 30)), 0, 255);
    // At least one sub-area each way, even when the key is 0 or negative.
    params.heightSubAreas = std::max(int(Key(subdivision + ".HeightSubAreas", 3)), 1);
    params.widthSubAreas = std::max(int(Key(subdivision + ".WidthSubAreas", 3)), 1);
    params.grassPerCell = Key(level + ".GrassPerCell", 3);
    params.heightCells = int(Key(subdivision + ".HeightCells", 10));
    params.widthCells = int(Key(subdivision + ".WidthCells", 10));
    params.heightMapName = heightMap;
    params.LoadHeightMap();
    auto* area = new GrassArea(this, m_pScene, m_pCaps);
    // Only an area that was generated enters m_areas, so the loops over that list need no check
    // for failed ones.
    if (!area->Generate(params)) {
        delete area;
        return;
    }
    m_areas.push_back(area);
    // Read at the area's own quality level, so areas can differ; SetSoftGrass later overrides this
    // for all of them.
    if (Key(level + ".UseSoftGrass", 0) > 0.5f) area->SetSoftGrass(true);
}

// The controller owns the returned area, and the pointer ends with the next DeleteAreas or
// Recreate. The parameters are used as given: the height map is not loaded here, as AddGrass does
// before generating.
GrassArea* GrassController::AddArea(const GrassGenerationParams& params) {
    auto* area = new GrassArea(this, m_pScene, m_pCaps);
    if (!area->Generate(params)) {
        delete area;
        return nullptr;
    }
    m_areas.push_back(area);
    return area;
}

// Fills levels 1 to 3 from the ends. Grass per cell runs in a straight line from level 0 to level
// 4: with 2 and 10 the step is 2, giving 4, 6 and 8. The other four keys are copied from level 0,
// and levels 0 and 4 keep their values.
void GrassController::FillQualityLevels(const std::string& areaName) {
    if (!m_pTuning) return;
    const auto level = [&](int q) { return m_root + Format(".Generation.Quality%i.", q) + areaName; };
    const float a = Key(level(0) + ".GrassPerCell", 1.0f), b = Key(level(4) + ".GrassPerCell", 1.0f);
    const float step = (b - a) * 0.25f;
    for (int q = 1; q <= 3; ++q) {
        *m_pTuning->GetValue(0, level(q) + ".GrassPerCell") = a + float(q) * step;
        for (const char* suffix : {".MinHeight", ".TotalScale", ".MaxScaleDelta", ".UseSoftGrass"})
            *m_pTuning->GetValue(0, level(q) + suffix) = *m_pTuning->GetValue(0, level(0) + suffix);
    }
}

// Writes tuning values only; existing areas stay as they are until Recreate generates them again.
void GrassController::FillAllQualityLevels() { ForEachEnabledPair(&GrassController::FillPair); }

void GrassController::BindTuning() {
    if (!m_pTuning) return;
    TuningControl& tuning = *m_pTuning;
    // Settled in the member before the paths are built, because Recreate later notifies the colour
    // under the same path.
    if (m_colourPath.empty()) m_colourPath = "Ambient";
    // Asks for the value with its default before handing back the path, so each path has been
    // requested from the tree by the time it is bound.
    const auto key = [&](const std::string& path, float created) {
        tuning.GetValue(created, path);
        return path;
    };
    m_bindings.push_back(tuning.BindChange3(key(m_root + ".WaveDistort.X", 1), key(m_root + ".WaveDistort.Y", 1),
                                            key(m_root + ".WaveDistort.Z", 1),
                                            [this](float x, float y, float z) { SetWaveDistort(x, y, z); }));
    for (const VectorKey& k : kVectorKeys) {
        std::string paths[4];
        for (int lane = 0; lane < 4; ++lane) paths[lane] = key(m_root + k.name + kLanes[lane], k.defaults[lane]);
        const GrassArea::ShaderVector which = k.which;
        m_bindings.push_back(tuning.BindChange4(paths[0], paths[1], paths[2], paths[3],
                                                [this, which](float x, float y, float z, float w) {
                                                    SetShaderVector(which, D3DXVECTOR4(x, y, z, w));
                                                }));
    }
    // The colour has no alpha key: blue twice.
    m_bindings.push_back(tuning.BindChange3(key(m_colourPath + ".R", 0.25f), key(m_colourPath + ".G", 0.25f),
                                            key(m_colourPath + ".B", 0.25f), [this](float r, float g, float b) {
                                                SetAmbientColour(D3DXVECTOR4(r, g, b, b));
                                            }));
    m_bindings.push_back(tuning.BindChange(key(m_root + ".MaxDrawDistance", 1000),
                                           [this](float d) { SetMaxDrawDistance(d); }));
    m_bindings.push_back(tuning.BindChange(key(m_root + ".UseFrustumCulling", 0),
                                           [this](float v) { SetUseFrustumCulling(v > 0.5f); }));
    m_bindings.push_back(tuning.BindChange(key(m_root + ".UseProjectionShadows", 0),
                                           [this](float v) { SetUseProjectionShadows(v > 0.5f); }));
    m_bindings.push_back(tuning.BindChange(key(m_root + ".UseDoublePassRendering", 0),
                                           [this](float v) { SetUseDoublePassRendering(v > 0.5f); }));
}

// Gives the navigation surface of a ground object, from the cache, else from its .bin file, else
// generated. The cache owns it, so the pointer is good until Recreate or the destructor clears the
// cache. A null surface gives null.
NavigationSurface* GrassController::GetSurface(GeomObject* surface, int xIntervals, int yIntervals) {
    if (!surface) return nullptr;
    auto found = m_surfaceCache.find(surface);
    if (found != m_surfaceCache.end()) return found->second.surface.get();
    auto navigation = std::make_unique<NavigationSurface>();
    const std::string file = surface->GetName() + ".bin";
    // A failed load is logged but not final, since the surface can still be generated from the
    // object.
    if (!navigation->Load(file.c_str(), surface, xIntervals, yIntervals)) {
        LogMessage(GetMainLog(), "Error loading grass surface %s at GrassController::GetSurface.\n", file.c_str());
        if (!navigation->Generate(surface, xIntervals, yIntervals)) {
            LogMessage(GetMainLog(),
                       "Error while generating grass. Unable to generate surface at GrassController::GetSurface.\n");
            return nullptr;
        }
    }
    // Entered only after success, so a failure leaves no empty entry and the next request tries
    // again.
    SurfaceEntry& entry = m_surfaceCache[surface];
    entry.surface = std::move(navigation);
    entry.xIntervals = xIntervals;
    entry.yIntervals = yIntervals;
    return entry.surface.get();
}

// Assembles a shader from text in the storage. The caller gets a reference to release, or null
// when the device is absent or lacks vertex shader 1.1, or when the file, the assembly or the
// creation fails.
IDirect3DVertexShader9* LoadGrassVertexShader(const std::string& path) {
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    D3DCAPS9 caps{};
    if (!device || FAILED(device->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return nullptr;
    Storage::IStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(path.c_str());
    if (!file) {
        LogMessage(GetMainLog(), "Error while generating grass. Failed to open file with shader \"%s\". \n",
                   path.c_str());
        return nullptr;
    }
    // One byte more than the file keeps the text zero-terminated: a file of 100 bytes gets a
    // buffer of 101, of which at most 100 are read.
    std::vector<char> text(size_t(file->GetSize()) + 1, '\0');
    const DWORD read = file->Read(text.data(), DWORD(text.size() - 1));
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    // Both buffers start as null and are released below on success and failure alike. The error
    // text is taken with its size, and may be absent even when assembly fails.
    if (FAILED(D3DXAssembleShader(text.data(), UINT(read), nullptr, nullptr, 0, &code, &errors))) {
        const std::string why = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                                     errors->GetBufferSize())
                                       : std::string();
        LogMessage(GetMainLog(), "Error while generating grass. Failed to assemble shader from file \"%s\": %s\n",
                   path.c_str(), why.c_str());
    } else if (FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader))) {
        shader = nullptr;
        LogMessage(GetMainLog(), "Error while generating grass. Failed to create vertex shader \"%s\".\n",
                   path.c_str());
    }
    if (code) code->Release();
    if (errors) errors->Release();
    storage->Close(file);
    return shader;
}

// The fog mode picks the file: 1 is exponential, 2 is squared exponential and every other value, 0
// included, is linear. With shadows and mode 2 the name is GrassProjShadowsFogExp2.vsh.
IDirect3DVertexShader9* GrassController::LoadShaderForFog(bool shadows) {
    const int mode = m_fog.mode;
    const char* fog = mode == 1 ? "FogExp.vsh" : mode == 2 ? "FogExp2.vsh" : "FogLinear.vsh";
    return LoadGrassVertexShader(std::string(shadows ? "GrassProjShadows" : "Grass") + fog);
}

// Loaded at first use and kept; the controller holds the reference until the fog mode changes or
// it is destroyed. A failed load leaves null, so the next call tries again.
IDirect3DVertexShader9* GrassController::GetVertexShader() {
    if (!m_pVertexShader) m_pVertexShader = LoadShaderForFog(false);
    return m_pVertexShader;
}

IDirect3DVertexShader9* GrassController::GetProjShadowsVertexShader() {
    if (!m_pProjShadowsVertexShader) m_pProjShadowsVertexShader = LoadShaderForFog(true);
    return m_pProjShadowsVertexShader;
}

// Made once and kept until the destructor, as it does not depend on the fog mode. A failure is
// logged and gives null, and the next call tries again.
IDirect3DVertexDeclaration9* GrassController::GetVertexDeclaration() {
    if (m_pDeclaration) return m_pDeclaration;
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    const HRESULT hr = device ? device->CreateVertexDeclaration(kGrassDeclaration, &m_pDeclaration) : E_FAIL;
    if (FAILED(hr)) {
        m_pDeclaration = nullptr;
        LogMessage(GetMainLog(), "FAILED to create grass vertex declaration: %s\n", DXGetErrorStringA(hr));
    }
    return m_pDeclaration;
}

void GrassController::SetFog(const FogSettings& fog) {
    // The shader files differ by mode alone, so other fog changes keep the shaders. Nulling the
    // pointers makes the getters load the new files and keeps the destructor from releasing the
    // old ones twice.
    if (fog.mode != m_fog.mode) {
        if (m_pVertexShader) m_pVertexShader->Release();
        if (m_pProjShadowsVertexShader) m_pProjShadowsVertexShader->Release();
        m_pVertexShader = m_pProjShadowsVertexShader = nullptr;
    }
    m_fog = fog;
}

// Like the setters below, this reaches only the areas present now and stores nothing in the
// controller; an area added later needs the call again.
void GrassController::SetUseFrustumCulling(bool on) {
    for (GrassArea* area : m_areas) area->SetUseFrustumCulling(on);
}
void GrassController::SetUseProjectionShadows(bool on) {
    for (GrassArea* area : m_areas) area->SetUseProjectionShadows(on);
}
void GrassController::SetUseDoublePassRendering(bool on) {
    for (GrassArea* area : m_areas) area->SetUseDoublePass(on);
}
void GrassController::SetSoftGrass(bool on) {
    for (GrassArea* area : m_areas) area->SetSoftGrass(on);
}
void GrassController::SetMaxDrawDistance(float distance) {
    for (GrassArea* area : m_areas) area->SetMaxDrawDistance(distance);
}
// Each axis is a constant of its own with the value repeated in four lanes: x = 0.5 is sent as
// (0.5, 0.5, 0.5, 0.5).
void GrassController::SetWaveDistort(float x, float y, float z) {
    SetShaderVector(GrassArea::kDistortX, D3DXVECTOR4(x, x, x, x));
    SetShaderVector(GrassArea::kDistortY, D3DXVECTOR4(y, y, y, y));
    SetShaderVector(GrassArea::kDistortZ, D3DXVECTOR4(z, z, z, z));
}
void GrassController::SetShaderVector(GrassArea::ShaderVector which, const D3DXVECTOR4& v) {
    for (GrassArea* area : m_areas) area->SetShaderVector(which, v);
}
void GrassController::SetAmbientColour(const D3DXVECTOR4& colour) {
    for (GrassArea* area : m_areas) area->SetAmbientColour(colour);
}

// Draws back to front, as blended grass needs: distances 5, 20 and 12 are drawn as 20, 12, 5.
// Without a current camera the distances are taken from the world origin.
void GrassController::Render(bool useShaders) {
    Camera* camera = m_pScene->GetCurrentCamera();
    const D3DXVECTOR3 eye = camera ? *camera->GetWorldPosition() : D3DXVECTOR3(0, 0, 0);
    // The distances of all areas are brought up to date before the sort, which compares the stored
    // values.
    for (GrassArea* area : m_areas) area->UpdateDistances(eye);
    // Stable, so areas at equal distance keep their order from frame to frame instead of swapping.
    // It reorders m_areas itself, which changes what GetArea returns for an index.
    std::stable_sort(m_areas.begin(), m_areas.end(),
              [](const GrassArea* a, const GrassArea* b) { return a->GetDistance() > b->GetDistance(); });
    for (GrassArea* area : m_areas) area->Render(useShaders);
}

// Writes one line of text for each area, 20 units apart from y = 100, so the third is at 140. The
// lines follow the order of the last Render.
void GrassController::DrawDebug() {
    CDebugInfo* debug = GetDebugInfo();
    float y = 100;
    for (GrassArea* area : m_areas) {
        area->DrawDebug();
        char text[512];
        std::snprintf(text, sizeof text, "%s Rendered sub areas: %d", area->GetSurfaceName().c_str(),
                      area->GetRenderedSubAreas());
        debug->AddText(400, y, text, D3DXCOLOR(D3DCOLOR_ARGB(255, 255, 0, 0)));
        y += 20;
    }
}

// Sorts the triangles within each area; the order of the areas themselves is left to Render.
void GrassController::SortTriangles(const D3DXVECTOR3& point, bool ascending) {
    for (GrassArea* area : m_areas) area->SortTriangles(point, ascending);
}

// Several areas can share a surface, one for each sample; the first match in the current order of
// m_areas is returned, or null when none fits.
GrassArea* GrassController::FindArea(const std::string& name) const {
    for (GrassArea* area : m_areas)
        if (area->GetSurfaceName() == name) return area;
    return nullptr;
}

// An index outside the list gives null. Since Render sorts the list, an index is not a lasting
// handle to one area.
GrassArea* GrassController::GetArea(int index) const {
    return index < 0 || index >= int(m_areas.size()) ? nullptr : m_areas[size_t(index)];
}
