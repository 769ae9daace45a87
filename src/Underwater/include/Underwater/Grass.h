/*
 * Turns a ground object and a tuft mesh into drawable grass. The controller hands a
 * GrassGenerationParams record to an area, which keeps it by value and spreads GrassInstance
 * placements over rectangular sub-areas; these become the vertex and index bytes behind the area's
 * two managed buffers. Generation therefore has to come before drawing. Distance and frustum
 * results are stored in the area and its sub-areas, while the shaders, the vertex declaration and
 * the ground surfaces sit in the controller for its areas to share. Settings also travel
 * downwards, from the controller's setters into fields of the areas.
 */
#pragma once
// Fields of grass on the sea floor. A GrassController pairs the scene's ground objects
// ("Grass_Surface01", ...) with tuft meshes ("Grass_Sample01", ...) through tuning keys; each pair
// becomes a GrassArea: the tuft copied thousands of times over the ground, placed and scaled by a
// height-map picture, baked into one vertex and index buffer pair and drawn by sub-areas (one
// draw per visible sub-area), waving in the wind through vs.1.1 programs. Main thread only.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Underwater/FogSettings.h"
#include "Utils/Timer.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

// Forward declarations are enough for the pointers and references below. The unique_ptr in
// SurfaceEntry is the exception: code that destroys an entry, such as the controller's destructor,
// needs the full NavigationSurface type.
class CManagedBuffer;
class CStateManager;
class GeomObject;
class GrassArea;
class GrassController;
class Material;
class NavigationSurface;
class Scene;
class TuningControl;

// Copying goes member by member, so a copy points at the same height map and level surface without
// taking a COM reference, and it also copies the locked flag and the locked pointer. Release
// through one copy only, and do not unlock through one copy while sampling through another.
struct GrassGenerationParams {
    GrassGenerationParams() = default;
    // Clamps as AddGrass does and loads the height map.
    GrassGenerationParams(GeomObject* sample, GeomObject* surface, const std::string& heightMapName, int widthCells,
                          int heightCells, float grassPerCell, int widthSubAreas, int heightSubAreas, int minHeight,
                          float totalScale, float maxScaleDelta);

    // The first failing check logs its line.
    bool Validate();
    // The order is load, lock, sample, unlock, release. A forgotten lock raises no error:
    // SampleHeightMap then answers 1 for every point, as if the picture were at full value
    // everywhere.
    bool LoadHeightMap();
    bool LockHeightMap();
    bool UnlockHeightMap();
    bool ReleaseHeightMap();
    // The red channel / 255 of the texel under (u, v); 1 while unlocked.
    float SampleHeightMap(float u, float v) const;

    GeomObject* sample = nullptr;
    GeomObject* surface = nullptr;
    NavigationSurface* navigationSurface = nullptr;
    // The height members come before the width members here, but the constructor takes width first
    // in both pairs. All four are plain ints, so swapped arguments compile silently.
    int heightCells = 0;
    int widthCells = 0;
    float grassPerCell = 0;
    int heightSubAreas = 0;
    int widthSubAreas = 0;
    int minHeight = 0;
    float totalScale = 0;
    float maxScaleDelta = 0;
    std::string heightMapName;
    IDirect3DTexture9* heightMap = nullptr;  // released by the area that generated from it
    bool locked = false;
    // pBits is valid only between the lock and the unlock. Rows are Pitch bytes apart, which may
    // be more than width times texel size, so step from row to row by Pitch.
    D3DLOCKED_RECT lockedRect{};
    D3DSURFACE_DESC description{};
    // A surface obtained with GetSurfaceLevel carries its own reference, so it needs its own
    // Release besides the texture's.
    IDirect3DSurface9* level0 = nullptr;
};

struct GrassInstance {
    float x = 0, y = 0, z = 0, scale = 0;
};

// 24 bytes: position, texture (u, v) and the tuft's scale as the third texture value.
struct GrassVertex {
    float x, y, z, u, v, scale;
};
// The stride must match the vertex format: 3 floats of position and 3 of texture make 6 * 4 = 24
// bytes. A member added to the struct without a change to the format would make the device misread
// the vertices.
static_assert(sizeof(GrassVertex) == 24);

// TEXCOORDSIZE3(0) widens texture set 0 from the default two floats to three, which makes room for
// the scale. Without it the format would describe 20 bytes instead of 24.
constexpr DWORD kGrassVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0);

// One rectangle of the ground in x and y with the tufts placed in it, and the unit of culling and
// drawing. The z range is not a constructor argument, since height is not part of the rectangle.
class GrassSubArea {
public:
    GrassSubArea(GrassArea* area, float minX, float minY, float maxX, float maxY);

    void AddInstance(const D3DXVECTOR3& point, float scale);
    // Edges included.
    bool Contains(float x, float y) const;
    void UpdateBounds();
    // Frees the placements but leaves m_count as it was, so GetCount can still report the tufts
    // after their records are gone. Loop over GetInstances by its own size, not by GetCount.
    void ClearInstances() { m_instances.clear(); m_instances.shrink_to_fit(); }
    // Corners exactly on a plane do not count; sets the visible flag.
    bool TestFrustum(const D3DXPLANE* planes);
    void UpdateDistance(const D3DXVECTOR3& point);

    int GetCount() const { return m_count; }
    const GrassInstance* GetInstance(int index) const;
    // A reference to the live vector: AddInstance may reallocate it and ClearInstances empties it,
    // so do not keep element pointers across either call.
    const std::vector<GrassInstance>& GetInstances() const { return m_instances; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    float GetDistance() const { return m_distance; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_corners; }
    float GetMinX() const { return m_minX; }
    float GetMinY() const { return m_minY; }
    float GetMaxX() const { return m_maxX; }
    float GetMaxY() const { return m_maxY; }
    float GetMinZ() const { return m_minZ; }
    float GetMaxZ() const { return m_maxZ; }

private:
    // A plain back pointer. The class declares no destructor, so destroying a sub-area leaves the
    // area alone.
    GrassArea* m_pArea;
    int m_count = 0;
    std::vector<GrassInstance> m_instances;
    float m_minX, m_minY, m_minZ;
    float m_maxX, m_maxY, m_maxZ;
    std::vector<D3DXVECTOR3> m_corners;
    // Starts true, so a sub-area that has not been tested against the frustum counts as visible.
    bool m_visible = true;
    float m_distance = 0;
};

// The eight corners of a box in the order (x0,y0,z0), (x1,y0,z0), (x1,y1,z0), (x0,y1,z0), then at z1.
void GrassBoxCorners(std::vector<D3DXVECTOR3>* corners, const D3DXVECTOR3& low, const D3DXVECTOR3& high);
// True when every plane has a corner strictly in front of it.
bool GrassBoxInFrustum(const std::vector<D3DXVECTOR3>& corners, const D3DXPLANE* planes);

// One ground and tuft pair with its generated buffers and drawing state. Copying is deleted
// because the sub-areas are held by raw pointer, and two areas would then share them.
class GrassArea {
public:
    // Shader vectors c11, c12, c13, c14, c15, c16, c18, c19.
    enum ShaderVector { kDistortX, kDistortY, kDistortZ, kDirX, kDirY, kSpeed, kLightingWaveScale, kLightingScaleBias };

    GrassArea(GrassController* controller, Scene* scene, const D3DCAPS9* caps);
    ~GrassArea();
    GrassArea(const GrassArea&) = delete;
    GrassArea& operator=(const GrassArea&) = delete;

    // --- Generation (GrassGeneration.cpp) ---
    bool Generate(const GrassGenerationParams& params);
    bool Regenerate(const GrassGenerationParams& params);
    bool Prepare();
    void UpdateBounds();
    bool PlaceInstances();
    void BuildInstance(const GrassInstance& instance, int n);
    bool CreateBuffers();
    void ReleaseWorkData();
    // Gives a single sub-area even where two qualify. Contains includes the edges, so with
    // neighbours spanning x from 0 to 10 and from 10 to 20, a point at x = 10 lies in both.
    GrassSubArea* FindSubArea(float x, float y) const;
    void ClearInstances();
    void RemoveEmptySubAreas();
    // The result comes in two parts: check the returned flag before using the number written
    // through value.
    bool GetDensityAt(const D3DXVECTOR3& point, float* value);

    // --- Drawing (GrassDrawing.cpp) ---
    void Render(bool useShaders);
    void UpdateDistances(const D3DXVECTOR3& camera);
    bool TestFrustum();
    void DrawDebug();
    void SortTriangles(const D3DXVECTOR3& point, bool ascending);
    void RenderWithShader();
    void RenderProjectionShadows();
    void RenderFixedFunction();
    void DrawSubAreas();
    void SetShaderConstants();
    void SetShadowShaderConstants(IDirect3DVertexShader9* shader, IDirect3DVertexDeclaration9* declaration);
    void SetLitPassStates();
    void SetBasePassStates();
    void SetShadowPassStates();
    void SetShadowSinglePassStates();

    // --- Settings ---
    void SetUseFrustumCulling(bool on) { m_useFrustumCulling = on; }
    // The comma operator runs both assignments. The changed flag is raised even when the value is
    // the same as before; SetUseFrustumCulling, SetSoftGrass and SetMaxDrawDistance do not raise
    // it.
    void SetUseProjectionShadows(bool on) { m_useProjectionShadows = on, m_settingsChanged = true; }
    void SetUseDoublePass(bool on) { m_useDoublePass = on, m_settingsChanged = true; }
    void SetSoftGrass(bool on) { m_softGrass = on; }
    void SetMaxDrawDistance(float d) { m_maxDrawDistance = d; }
    // Stores the pointer without AddRef, so the caller must keep the texture alive until another
    // texture or null is set.
    void SetProjectionTexture(IDirect3DBaseTexture9* texture) { m_pProjectionTexture = texture; }
    // The parameter type accepts only an array of exactly 16 floats. They are copied into the
    // matrix, so the caller may reuse the array at once.
    void SetProjectionMatrix(const float (&m)[16]) { m_projectionMatrix = D3DXMATRIX(m); }
    // The enumerator is a slot in m_shaderVectors, not a register number. Slot 5 (kSpeed) goes
    // with c16, but slot 6 (kLightingWaveScale) goes with c18, because c17 is skipped; adding 11
    // to the slot works only up to kSpeed.
    void SetShaderVector(ShaderVector which, const D3DXVECTOR4& v) { m_shaderVectors[which] = v; }
    void SetAmbientColour(const D3DXVECTOR4& c) { m_ambientColour = c; }
    void SetReady(bool ready) { m_ready = ready; }

    bool IsInFrustum() const { return m_inFrustum; }
    float GetDistance() const { return m_distance; }
    int GetRenderedSubAreas() const { return m_renderedSubAreas; }
    std::string GetSurfaceName() const;
    const GrassGenerationParams& GetParams() const { return m_params; }
    // Writing through this reference neither raises m_settingsChanged nor rebuilds anything; the
    // existing buffers stay as they were generated.
    GrassGenerationParams& GetParams() { return m_params; }
    NavigationSurface* GetNavigationSurface() const { return m_pNavigationSurface; }
    bool IsGenerated() const { return m_generated; }
    bool IsReady() const { return m_ready; }
    bool GetUseFrustumCulling() const { return m_useFrustumCulling; }
    bool GetUseProjectionShadows() const { return m_useProjectionShadows; }
    bool GetUseDoublePass() const { return m_useDoublePass; }
    bool GetSoftGrass() const { return m_softGrass; }
    float GetMaxDrawDistance() const { return m_maxDrawDistance; }
    const D3DXVECTOR4& GetShaderVector(ShaderVector which) const { return m_shaderVectors[which]; }
    const D3DXVECTOR4& GetAmbientColour() const { return m_ambientColour; }
    const std::vector<GrassSubArea*>& GetSubAreas() const { return m_subAreas; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_corners; }
    int GetTotalVertices() const { return m_totalVertices; }
    int GetTotalTriangles() const { return m_totalTriangles; }
    int GetVerticesPerSample() const { return m_verticesPerSample; }
    int GetTrianglesPerSample() const { return m_trianglesPerSample; }
    int GetIndicesPerSample() const { return m_indicesPerSample; }
    int GetIndexSize() const { return m_indexSize; }
    D3DFORMAT GetIndexFormat() const { return m_indexFormat; }
    const std::shared_ptr<CManagedBuffer>& GetVertexBuffer() const { return m_vertexBuffer; }
    const std::shared_ptr<CManagedBuffer>& GetIndexBuffer() const { return m_indexBuffer; }
    CLocalTimer& GetTimer() { return m_timer; }
    Material* GetSampleMaterial() const { return m_pSampleMaterial; }
    Material* GetSurfaceMaterial() const { return m_pSurfaceMaterial; }

private:
    void DropBuffers();
    // The texture of a material map, or null.
    static IDirect3DBaseTexture9* MapTexture(Material* material, int map);
    void SetMapStage(DWORD stage, Material* material, int map, bool ownAddressing);
    void SetSampleDeviceMaterial();
    void SetShadowTextures();
    void DrawBox(const std::vector<D3DXVECTOR3>& corners);

    GrassController* m_pController;
    NavigationSurface* m_pNavigationSurface = nullptr;
    CStateManager* m_pStateManager;
    IDirect3DDevice9* m_pDevice;
    const D3DCAPS9* m_pCaps;
    GrassGenerationParams m_params;
    // The size must equal the number of ShaderVector enumerators, since the accessors index it
    // without a check.
    std::array<D3DXVECTOR4, 8> m_shaderVectors{};
    Scene* m_pScene;
    std::vector<uint8_t> m_sampleVertices;
    std::vector<uint8_t> m_vertices;
    std::shared_ptr<CManagedBuffer> m_vertexBuffer;
    DWORD m_vertexFormat = kGrassVertexFormat;
    int m_trianglesPerSample = 0;
    int m_totalTriangles = 0;
    // The vertex stores are byte arrays, so offsets are scaled by this stride: vertex 10 begins at
    // byte 240.
    int m_vertexSize = int(sizeof(GrassVertex));
    int m_verticesPerSample = 0;
    int m_totalVertices = 0;
    int m_sampleVertexBytes = 0, m_totalVertexBytes = 0;
    std::vector<uint8_t> m_sampleIndices;
    std::vector<uint8_t> m_indices;
    std::shared_ptr<CManagedBuffer> m_indexBuffer;
    // Format and m_indexSize must change together: 2 bytes with INDEX16, 4 with INDEX32. 16-bit
    // indices reach vertex 65535, so with a tuft of 20 vertices 3276 copies (65520 vertices) fit,
    // but 3277 (65540) do not.
    D3DFORMAT m_indexFormat = D3DFMT_INDEX16;
    // Kept apart from m_indexSize because the tuft mesh and the baked field can need different
    // index widths: a small mesh fits 16 bits even when its thousands of copies do not.
    int m_sampleIndexSize = 2;
    int m_indexSize = 2;
    int m_indicesPerSample = 0;
    int m_sampleIndexBytes = 0, m_totalIndexBytes = 0;
    Material* m_pSampleMaterial = nullptr;
    Material* m_pSurfaceMaterial = nullptr;
    bool m_generated = false;
    std::vector<D3DXVECTOR3> m_corners;
    // Raw pointers: erasing an element does not delete the sub-area, so whoever removes one must
    // also delete it.
    std::vector<GrassSubArea*> m_subAreas;

    // Drawing state.
    D3DXVECTOR3 m_surfacePosition{0, 0, 0};
    float m_distance = 0;
    D3DXVECTOR3 m_cameraPosition{0, 0, 0};
    bool m_useProjectionShadows = false;
    bool m_useDoublePass = false;
    // Copies by value, separate from the controller's records of the same names; a change there
    // has no effect here until it is assigned.
    FogSettings m_fog, m_secondaryFog;
    CLocalTimer m_timer;
    float m_time = 0;
    bool m_ready = false;
    // Starts true, so the initial settings already count as a pending change.
    bool m_settingsChanged = true;
    bool m_useFrustumCulling = false;
    bool m_inFrustum = true;
    int m_renderedSubAreas = 0;
    bool m_softGrass = false;
    float m_maxDrawDistance;
    IDirect3DBaseTexture9* m_pProjectionTexture = nullptr;
    D3DXMATRIX m_projectionMatrix;
    D3DXVECTOR4 m_ambientColour{0.25f, 0.25f, 0.25f, 1};
};

class GrassController {
public:
    GrassController(Scene* scene, const D3DCAPS9* caps, TuningControl* tuning, const std::string& root, int quality,
                    const std::string& colourPath);
    // No tuning: creates and binds nothing.
    GrassController(Scene* scene, const D3DCAPS9* caps);
    ~GrassController();
    GrassController(const GrassController&) = delete;
    GrassController& operator=(const GrassController&) = delete;

    void Create(int quality);
    void Recreate(int quality);
    void AddGrass(GeomObject* surface, GeomObject* sample, int j, const std::string& heightMap, int quality);
    GrassArea* AddArea(const GrassGenerationParams& params);
    void DeclareQualityKeys(const std::string& areaName);
    void FillQualityLevels(const std::string& areaName);
    void FillAllQualityLevels();
    void BindTuning();
    // The cache owns the result through a unique_ptr. The returned pointer is good only while that
    // entry keeps its surface, so callers must not delete it.
    NavigationSurface* GetSurface(GeomObject* surface, int xIntervals, int yIntervals);

    IDirect3DVertexShader9* GetVertexShader();
    IDirect3DVertexShader9* GetProjShadowsVertexShader();
    IDirect3DVertexDeclaration9* GetVertexDeclaration();
    void SetFog(const FogSettings& fog);
    // Stores a copy; later edits to the caller's record are not seen until this is called again.
    void SetSecondaryFog(const FogSettings& fog) { m_secondaryFog = fog; }
    const FogSettings& GetFog() const { return m_fog; }
    const FogSettings& GetSecondaryFog() const { return m_secondaryFog; }

    // Each writes into every area.
    void SetUseFrustumCulling(bool on);
    // The controller has no member for this or the other area settings, so it cannot replay them:
    // an area added after the call has to get its values separately.
    void SetUseProjectionShadows(bool on);
    void SetUseDoublePassRendering(bool on);
    void SetSoftGrass(bool on);
    void SetMaxDrawDistance(float distance);
    void SetWaveDistort(float x, float y, float z);
    void SetShaderVector(GrassArea::ShaderVector which, const D3DXVECTOR4& v);
    void SetAmbientColour(const D3DXVECTOR4& colour);

    void Render(bool useShaders);
    void DrawDebug();
    void SortTriangles(const D3DXVECTOR3& point, bool ascending);

    GrassArea* FindArea(const std::string& name) const;
    int GetAreaCount() const { return int(m_areas.size()); }
    GrassArea* GetArea(int index) const;

    TuningControl* GetTuning() const { return m_pTuning; }
    int GetQuality() const { return m_quality; }
    const std::string& GetRoot() const { return m_root; }
    const std::string& GetColourPath() const { return m_colourPath; }
    Scene* GetScene() const { return m_pScene; }
    const D3DCAPS9* GetDeviceCaps() const { return m_pCaps; }
    const std::vector<GeomObject*>& GetSurfaceObjects() const { return m_surfaceObjects; }
    const std::vector<GeomObject*>& GetSampleObjects() const { return m_sampleObjects; }
    size_t GetCachedSurfaceCount() const { return m_surfaceCache.size(); }

private:
    // The map is keyed by the ground object alone, which leaves room for one surface per object.
    // The interval counts stored beside it allow a request for a different grid to be told from a
    // match.
    struct SurfaceEntry {
        std::unique_ptr<NavigationSurface> surface;
        int xIntervals = 0, yIntervals = 0;
    };

    // AddPair and FillPair both have this signature, so either can be passed as the visitor, and a
    // single walk decides which pairs are enabled for both jobs.
    void ForEachEnabledPair(void (GrassController::*visit)(GeomObject*, GeomObject*, int, int));
    void AddPair(GeomObject* surface, GeomObject* sample, int i, int j);
    void FillPair(GeomObject* surface, GeomObject* sample, int i, int j);
    float Key(const std::string& path, float created);
    void DeleteAreas();
    IDirect3DVertexShader9* LoadShaderForFog(bool shadows);

    TuningControl* m_pTuning = nullptr;
    int m_quality = 0;
    std::string m_root;
    std::string m_colourPath;
    Scene* m_pScene;
    FogSettings m_fog, m_secondaryFog;
    const D3DCAPS9* m_pCaps;
    // Raw pointers, so clearing the vector alone would leak the areas; they have to be deleted
    // first.
    std::vector<GrassArea*> m_areas;
    // Plain COM pointers, null at the start. Nothing releases them automatically, so replacing or
    // dropping one needs an explicit Release.
    IDirect3DVertexShader9* m_pVertexShader = nullptr;
    IDirect3DVertexShader9* m_pProjShadowsVertexShader = nullptr;
    IDirect3DVertexDeclaration9* m_pDeclaration = nullptr;
    std::map<GeomObject*, SurfaceEntry> m_surfaceCache;
    std::vector<GeomObject*> m_surfaceObjects;
    std::vector<GeomObject*> m_sampleObjects;
    std::vector<Tuning::BindingId> m_bindings;
};

// Assembles the named program from the main storage; null below vs 1.1 (silently) or with a line.
IDirect3DVertexShader9* LoadGrassVertexShader(const std::string& path);
