#pragma once
// The drawable scene object: an Object with meshes, each drawn with its own material, plus
// per-object render-state overrides, an ambient colour of its own, lights that must not light it,
// visibility and culling flags, a local box, mesh-frame animation and a debug display. It is a
// render-queue object (one part per mesh), an octree object, a glow object and an entry of the
// object-information overlay. Render thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Animation/NavigationGround.h"
#include "Animation/ObjectInformation.h"
#include "Animation/OctreeInterfaces.h"
#include "Engine/GlowScene.h"
#include "Engine/SceneLink.h"
#include "Scene/MeshAnimation.h"
#include "Scene/Object.h"
#include "Scene/RenderQueue.h"
#include "platform/D3DX9.h"

namespace ScenePack {
class GeomObject;
}
class COctreeManager;
class IGeomObjectScene;
class IViewCamera;
class Material;
class Mesh;
class MeshSceneLink;
class SoftwareMesh;

// The overlay reads the position as floats while Object gives a vector: this keeps the two
// GetWorldPosition operations apart.
class GeomObjectInformation : public CObjectInformation {
public:
    const float* GetWorldPosition() final { return GetInformationPosition(); }

protected:
    virtual const float* GetInformationPosition() = 0;
};

class GeomObject : public Object,
                   public GeomObjectInformation,
                   public RenderQueueObject,
                   public IGlowGeomObject,
                   public IOctreeGeomObject,
                   public INavigationGround,
                   public ISceneObjectName {
public:
    // Debug display bits.
    enum : DWORD {
        kDebugAxes = 0x01,
        kDebugBox = 0x02,
        kDebugNameOnScreen = 0x08,
        kDebugNameAtEdge = 0x10,
        kDebugMeshGeometry = 0x20,
        kDebugAll = 0x3f,
    };
    static constexpr float kDefaultDebugAxisLength = 30.f;

    // An empty object (the scene root is made this way).
    explicit GeomObject(const std::string& name);
    // From a pack: meshes from the first mesh frame; with two or more frames, every frame's CPU
    // meshes and time for the mesh-frame animation.
    GeomObject(const ScenePack::GeomObject& message, MeshSceneLink* scene);
    // A copy of every field named `name`, without children, parts or modifiers; the meshes either
    // get buffers of their own or share the source's.
    GeomObject(const GeomObject& source, const std::string& name, bool ownBuffers);
    GeomObject& operator=(const GeomObject&) = delete;
    ~GeomObject() override;

    using Object::GetName;
    using Object::GetWorldPosition;
    using Object::IsBillboard;
    using Object::IsStatic;

    // Object.
    int GetType() override { return TypeGeometry; }
    // CObjectInformation.
    Object* GetSceneObject() override { return this; }
    bool IsGeometry() override { return true; }
    bool HasAlphaMap() override;
    void UpdateAnimation() override;
    bool IsVisible() override { return m_visible; }
    // Leaves the octree, then clears the static flags of the subtree.
    void ClearStaticFlag() override;
    void ClearOwnStaticFlag() override;

    // CObjectInformation.
    std::string GetName() override { return Object::GetName(); }
    unsigned GetVertexCount() override;
    unsigned GetFaceCount() override;
    bool PickAtScreenPoint(int x, int y, float* distance) override;
    bool IsGeomObject() override { return true; }
    DWORD GetDebugFlags() override { return m_debugFlags; }
    void SetDebugFlags(DWORD flags) override { m_debugFlags = flags; }
    void Describe(CObjectInfoDescription* description) override;

    // RenderQueueObject.
    int GetPartCount() override { return int(m_meshes.size()); }
    RenderQueueObjectPart* GetPart(unsigned index) override;

    // IGlowGeomObject.
    void SetVisible(bool visible, bool recursive) override;
    size_t GetMeshCount() override { return m_meshes.size(); }
    Mesh* GetMesh(size_t index) override { return index < m_meshes.size() ? m_meshes[index] : nullptr; }
    void Render(IDirect3DDevice9* device, unsigned meshIndex) override;
    // Through the current camera: the view and projection the state cache holds.
    void GetScreenRect(float* minX, float* minY, float* maxX, float* maxY) override;

    // IOctreeGeomObject.
    bool HasMeshes() override { return !m_meshes.empty(); }
    bool IsBillboard() override;
    void GetBoneNames(std::vector<std::string>* names) override;
    void SetOctreeManager(COctreeManager* manager) override { m_pOctreeManager = manager; }
    bool IsStatic() override { return Object::IsStatic(); }
    void SetStatic(bool isStatic) override { Object::SetStatic(isStatic); }
    void GetWorldBoundMin(D3DXVECTOR3* out, bool recursive) override;
    void GetWorldBoundMax(D3DXVECTOR3* out, bool recursive) override;
    void SetOctreeCulled(bool culled) override { m_culled = culled; }
    bool IsOctreeCulled() override { return m_culled; }
    void SetMeshCulling(bool enabled) override;

    // INavigationGround (bounds, rays and the mesh count are the object's own).
    void GetMeshPositions(size_t mesh, std::vector<D3DXVECTOR3>* positions) override;
    D3DXVECTOR3 GetNavigationPosition() override { return *Object::GetWorldPosition(); }

    // ISceneObjectName.
    const char* GetObjectName() const override { return Object::GetName().c_str(); }

    // Cloning, drawing, bounds and rays.
    GeomObject* Clone(const std::string& suffix, IGeomObjectScene* scene, Object* parent, bool copyMaterials,
                      bool ownBuffers, bool link, bool recursive);
    // Sets WORLD (cache and device); true when any mesh passes the frustum test.
    bool DrawGeometry(bool test);
    void GetLocalBoundMin(D3DXVECTOR3* out);
    void GetLocalBoundMax(D3DXVECTOR3* out);
    void GetLocalSize(D3DXVECTOR3* out);
    // The hit nearest to the origin over all meshes.
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) override;
    // Gives every mesh its ray-query tree, so rays meet its triangles without trying each one.
    void BuildRayQuery();
    // Reorders every mesh's triangles by their distance from the point, nearest first.
    void SortTransparentTriangles(const float point[3]);
    void GetScreenRect(IViewCamera* camera, float* minX, float* minY, float* maxX, float* maxY);
    void PrepareSkinning();
    // The object being drawn now (null outside a draw).
    static GeomObject* GetObjectBeingDrawn();

    // Mesh-frame animation.
    void StartMeshAnimation(unsigned startMs, unsigned endMs, unsigned offsetMs, float speed, int loops,
                            bool holdAtStart);
    void SetMeshAnimationSpeed(float speed) { m_meshAnimation.m_timer.SetSpeed(speed); }
    void StopMeshAnimation() { m_meshAnimation.m_active = false; }
    bool IsMeshAnimationActive() const { return m_meshAnimation.m_active; }
    MeshAnimationState& GetMeshAnimation() { return m_meshAnimation; }
    void AddMeshFrame(unsigned timeMs, const std::vector<SoftwareMesh*>& meshes);
    void AddMeshFrameTime(float seconds) { m_meshAnimation.m_frameTimes.push_back(seconds); }
    int GetMeshFrameCount() const { return int(m_meshFrames.size()); }
    const MeshFrame* GetMeshFrame(int index) const;
    unsigned GetFirstMeshFrameTimeMs() const;
    unsigned GetLastMeshFrameTimeMs() const;
    unsigned GetCurrentMeshFrameTime();
    void AddMeshEvent(float time, MeshEventCallback callback, int value);

    // Overrides and flags.
    void SetAmbient(D3DCOLOR colour) {
        m_ambient = colour;
        m_ambientOverride = true;
    }
    D3DCOLOR GetAmbient() const { return m_ambient; }
    void ClearAmbient() { m_ambientOverride = false; }
    bool HasAmbient() const { return m_ambientOverride; }
    void SetZWrite(DWORD zWrite) { m_zWrite = zWrite; }
    void SetDepthBias(float bias) { m_depthBias.Set(bias); }
    void SetSourceBlendDestColor() { m_sourceBlend.Set(D3DBLEND_DESTCOLOR); }
    void SetDestBlendSourceColor() { m_destBlend.Set(D3DBLEND_SRCCOLOR); }
    void SetFogColor(D3DCOLOR colour) { m_fogColour.Set(colour); }
    D3DCOLOR GetFogColor() const { return m_fogColour.value; }
    void SetAlphaTest(DWORD value) { m_alphaTest.Set(value); }
    void EnableAlphaBlendOverride() { m_alphaBlend.set = true; }
    void SetFogEnable(bool enable) { m_fogEnable.Set(enable); }
    void SetFogDensity(float density) { m_fogDensity.Set(density); }
    void SetRenderState(D3DRENDERSTATETYPE state, DWORD value) { m_extraStates[state] = value; }
    void RemoveRenderState(D3DRENDERSTATETYPE state) { m_extraStates.erase(state); }
    void SetLightRangeCulling(bool on) { m_lightRangeCulling = on; }
    void SetOccludable() { m_occludable = true; }
    void ClearOccludable() { m_occludable = false; }
    bool IsOccludable() const { return m_occludable; }
    void SetCullable(bool cullable) { m_cullable = cullable; }
    bool IsCullable() const { return m_cullable; }
    void ShowAllDebug() { m_debugFlags |= kDebugAll; }
    void HideAllDebug() { m_debugFlags &= ~DWORD(kDebugAll); }
    static void SetDebugAxisLength(float length);
    static float GetDebugAxisLength();
    void RemoveMesh(Mesh* mesh);
    // Lights switched off while this object draws (the pack's excluded objects).
    void AddExcludedLight(const ILight* light);
    bool AreAllMeshesSkinned();
    void SetMeshRenderInfo(bool on);
    void SetCullMode(D3DCULL mode);
    void SetAlphaRef(DWORD value);
    // Every mesh holding `oldMaterial` takes `newMaterial` (its transparency follows it).
    void ReplaceMaterial(Material* newMaterial, Material* oldMaterial);
    void SetMapFrame(unsigned value, int mapSlot);

    // Dormant auxiliary record: made on request, kept in a process-wide list.
    struct AuxiliaryRecord;
    AuxiliaryRecord* MakeAuxiliaryRecord();
    AuxiliaryRecord* GetAuxiliaryRecord() const { return m_pAuxiliary; }
    void ClearAuxiliaryRecord() { m_pAuxiliary = nullptr; }

    const std::vector<Mesh*>& GetMeshes() const { return m_meshes; }

protected:
    const float* GetInformationPosition() override { return &m_matWorld._41; }

private:
    template <class T>
    struct Override {
        T value{};
        bool set = false;
        void Set(T v) {
            value = v;
            set = true;
        }
    };

    void TakeMesh(Mesh* mesh, unsigned index);
    void ForgetIfBeingDrawn();
    void ComputeLocalBox();
    bool IsDrawnNow();
    void ApplyRenderStates();
    void SwitchOffLights(std::vector<DWORD>* switchedOff);
    void SwitchOffLight(DWORD slot, std::vector<DWORD>* switchedOff);
    bool LightRangeCullingApplies();
    void RestoreLights(const std::vector<DWORD>& switchedOff);
    void DrawDebugDisplay(unsigned meshIndex);
    void CopyMaterials(const std::string& suffix, IGeomObjectScene* scene);
    void FireMeshEvents(float now);
    void BlendMeshFrames(int frame, float blend);

    bool m_informationFlag = true;
    std::vector<Mesh*> m_meshes;
    std::vector<const ILight*> m_excludedLights;
    bool m_hasExcludedLights = false;
    MeshAnimationState m_meshAnimation;
    std::vector<MeshFrame> m_meshFrames;
    bool m_visible = true;
    D3DCOLOR m_ambient = 0;
    bool m_ambientOverride = false;
    DWORD m_zWrite = TRUE;
    Override<float> m_depthBias;
    Override<DWORD> m_sourceBlend;
    Override<DWORD> m_destBlend;
    Override<D3DCOLOR> m_fogColour;
    Override<DWORD> m_alphaTest;
    Override<bool> m_alphaBlend;
    Override<bool> m_fogEnable{true, false};
    float m_previousAnimationTime = 0.f;
    std::vector<MeshEvent> m_meshEvents;
    DWORD m_debugFlags = 0;
    bool m_occludable = true;
    COctreeManager* m_pOctreeManager = nullptr;
    bool m_cullable = true;
    bool m_culled = false;
    D3DXVECTOR3 m_localMin{0.f, 0.f, 0.f};
    D3DXVECTOR3 m_localMax{0.f, 0.f, 0.f};
    std::vector<std::shared_ptr<GeomObjectPart>> m_parts;
    bool m_lightRangeCulling = true;
    Override<float> m_fogDensity;
    std::map<D3DRENDERSTATETYPE, DWORD> m_extraStates;
    AuxiliaryRecord* m_pAuxiliary = nullptr;
    DWORD m_cullMode = 0;
};
