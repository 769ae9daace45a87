#pragma once
// One set of loaded scene content: every object registered under its unique name and hung below
// the root "SceneRoot", the materials by name, the lights in registration order, the current
// camera and the flat render list of drawable parts. Packs are loaded into it (SceneLoad.cpp),
// its lights and materials are bound to tuning keys (SceneTuning.cpp), and once a frame it brings
// the tree up to date and draws the render list in sorted order. Render thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Animation/OctreeInterfaces.h"
#include "Engine/EffectUpdate.h"
#include "Engine/Map.h"
#include "Engine/MeshSceneLink.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectScene.h"
#include "Scene/Object.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

class Camera;
class Light;
class Material;
class Object;
class OccluderList;
class SceneLightList;
class COctreeManager;
class RenderQueueObjectPart;
class TuningControl;
struct IUnknown;
namespace ScenePack {
class Scene;
}

class Scene : public EffectUpdateObserver,
              public MeshSceneLink,
              public IMapScene,
              public IOctreeScene,
              public IGeomObjectScene {
public:
    // Told after each built item of a load, with its running number and the pack's item count.
    class CLoadingProgressHandler {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnProgress(int index, unsigned total) = 0;
    };
    using LoadCallback = std::function<void(int phase)>;
    using ObjectRegistry = std::multimap<std::string, Object*>;
    using MaterialRegistry = std::map<std::string, Material*>;

    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // --- Registry ---
    // Registers the object under its name and takes ownership of it. A name already registered
    // is logged and the object is not registered (nor drawn), but the scene still frees it.
    void AddObject(Object* obj) override;
    // Takes the object out of everything the scene keeps about it (registry, parent, render list,
    // lights, occluders, octree); the caller owns it afterwards.
    void RemoveObject(Object* obj);
    // Takes a registered object out of the registry and out of everything the scene draws with
    // it (render list, lights, occluders, octree) but leaves it in the tree, still updated and
    // still the scene's to free. For objects that something else draws in their place.
    void UnregisterObject(Object* obj);
    Object* FindObject(const std::string& name);
    GeomObject* GetGeomObject(const std::string& name) override;
    Camera* GetCamera(const std::string& name);
    GeomObject* GetRoot() const { return m_pRoot; }
    const ObjectRegistry& GetObjects() const { return m_objects; }

    // --- Materials ---
    Material* GetMaterial(const std::string& name) override;
    // Registers a material under its own name and keeps it for the scene's life.
    void AddMaterial(Material* material) override;
    // The index-th material in name order; null when the index is not below the count.
    Material* GetMaterialByIndex(unsigned index);
    size_t GetMaterialCount() const { return m_materials.size(); }
    const MaterialRegistry& GetMaterials() const { return m_materials; }
    MapTextureCache& TextureCache() { return m_textureCache; }
    IDirect3DDevice9* Device() const { return m_pDevice; }

    // --- Lights and cameras ---
    // Drives this scene's lights through another scene's list; a list this scene made is freed.
    void SetLightList(SceneLightList* list);
    SceneLightList* GetLightList() const { return m_pLightList; }
    const std::vector<Light*>& GetLights() const { return m_lights; }
    Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_pCurrentCamera = camera; }
    OccluderList* GetOccluderList() const { return m_pOccluders.get(); }
    COctreeManager* GetOctree() const { return m_pOctree.get(); }
    const std::vector<RenderQueueObjectPart*>& GetRenderList() const { return m_renderList; }
    // The environment ambient colour of the last pack that had one (0 before).
    D3DCOLOR GetAmbientColor() const { return m_ambientColor; }

    bool MatchesNamePattern(const std::string& text) const override;

    // --- Per frame ---
    void Render();
    // What drawing starts from, every frame and before loading's warm-up draws: the current camera
    // handed over and applied, the objects placed and the lights set.
    void BeginDrawing();

    // --- Packs (SceneLoad.cpp) ---
    unsigned ParseScenePack(const std::string& name);
    void LoadScene(const std::string& name, CLoadingProgressHandler* handler);
    void FireLoadCallbacks(const std::string& name, int phase);
    unsigned GetPackItemCount() const { return m_packItemCount; }
    const std::string& GetLastPackName() const { return m_lastPackName; }
    const std::string& GetFirstPackName() const { return m_firstPackName; }

    // --- Tuning (SceneTuning.cpp) ---
    void BindTuning(TuningControl* tuning, const std::string& prefix);
    void OnEffectUpdate(const std::shared_ptr<Effect>& effect) override;
    TuningControl* GetTuning() const { return m_pTuning; }

    // --- Operations without callers in the program (SceneDormant.cpp) ---
    Light* GetLight(const std::string& name);
    Object* GetObject(const std::string& name, int kind);
    void SetMaterial(const std::string& name, Material* material);
    void AddNamePattern(const std::string& pattern);
    void RegisterLoadCallback(const std::string& pattern, const LoadCallback& callback);
    void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*)>& function);
    void ForEachObjectMatching(const std::string& pattern, const std::function<void(Object*, int)>& function,
                               int argument);
    void ForEachMaterialMatching(const std::string& pattern, const std::function<void(Material*, void*)>& function,
                                 void* data);
    void ForEachMaterialMatching(const std::string& pattern, const std::function<void(Material*)>& function);
    void EnableAllLights();
    void DisableAllLights();
    void SetOccludersEnabled(bool enabled);
    void UseControlledCamera(Camera* controlledCamera);
    void Update();
    void BuildOctree(int type, int depth);
    void RemoveStaticObject(GeomObject* object);
    void RemoveStaticObject(Object* object);
    void AddExcludedStaticObject(const std::string& name);
    void AddExcludedStaticObject(GeomObject* object);
    void SetOctreeEnabled(bool enabled);
    void CullStaticObjects();
    int CountCulledStaticObjects() const;
    void DrawOctreeDebug() const;
    void DumpStaticObjects() const;
    // The cache takes its own reference; a replaced entry is released.
    void AddResource(const std::string& name, int32_t key, IUnknown* object);
    IUnknown* FindResource(const std::string& name, int32_t key) const;

    // --- MeshSceneLink ---
    std::string GetObjectName(const GeomObject* owner) const override;
    Material* AddDefaultMaterial(const std::string& name) override;
    bool IsSlotPresent(const Material* material, MaterialSlot slot) const override;
    void SetLightMapChannel(Material* material, unsigned channel) override;
    unsigned GetBumpMapChannel(const Material* material) const override;
    bool NeedsTangents(Material* material) override;
    const Object* GetOwnerObject(const GeomObject* owner) const override;
    const Object* FindObject(const std::string& name) const override;
    const D3DXMATRIX& GetWorldMatrix(const Object* object) const override;
    D3DXMATRIX GetInitialMatrix(const Object* object) const override;
    const Object* GetParent(const Object* object) const override;
    bool IsStatic(const Object* object) const override;

    // --- IMapScene ---
    IDirect3DDevice9* GetMapDevice() override { return m_pDevice; }
    MapTextureCache& GetTextureCache() override { return m_textureCache; }

    // --- IOctreeScene ---
    void GetGeomObjects(std::vector<IOctreeGeomObject*>* objects) override;
    size_t GetRootChildCount() override;
    bool IsRootChildStatic(size_t index) override;
    void ClearRootChildStaticFlag(size_t index) override;

private:
    struct PackBuild;
    // Registers a material under its name; one it replaces lives on with the scene (meshes of
    // earlier packs still draw with it).
    void PutMaterial(const std::string& name, Material* material);
    void HandOverCamera();
    void ForgetCamera();
    void RegisterGeometry(GeomObject* object);
    void RegisterLight(Light* light);
    void ForgetGeometry(GeomObject* object);
    void ForgetLight(Light* light);
    void RemoveOccluderSource(const Object* object);
    void UpdateOccluders();
    void Unbind();
    void BindLightKeys(const std::string& prefix);
    void BindMaterialKeys(const std::string& prefix);
    // LoadScene's steps.
    void BuildImages(PackBuild& build);
    void BuildMaterials(PackBuild& build);
    void BuildEnvironment(PackBuild& build);
    void BuildLights(PackBuild& build);
    void BuildGeometry(PackBuild& build);
    void BuildCameras(PackBuild& build);
    void LinkObjects(PackBuild& build);
    void Progress(PackBuild& build);

    std::string m_lastPackName;
    ObjectRegistry m_objects;
    GeomObject* m_pRoot = nullptr;
    MaterialRegistry m_materials;
    std::vector<Light*> m_lights;
    Camera* m_pCurrentCamera = nullptr;
    bool m_saidNoCamera = false;  // the log tells once that frames have no camera
    std::map<std::pair<std::string, int32_t>, IUnknown*> m_resources;
    IDirect3DDevice9* m_pDevice;
    bool m_ownsLightList = true;
    SceneLightList* m_pLightList = nullptr;
    D3DCOLOR m_ambientColor = 0;
    std::map<std::string, LoadCallback> m_loadCallbacks;
    std::unique_ptr<OccluderList> m_pOccluders;
    std::unique_ptr<COctreeManager> m_pOctree;
    std::vector<RenderQueueObjectPart*> m_renderList;
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_packCache;
    uint32_t m_packItemCount = 0;
    TuningControl* m_pTuning = nullptr;
    std::string m_firstPackName;
    std::vector<std::string> m_namePatterns;

    MapTextureCache m_textureCache;
    BillboardCamera m_billboardCamera;
    // The last applied camera's frustum; the octree culls on it also in frames without a camera.
    std::array<D3DXPLANE, 6> m_frustum{};
    // Owned besides the registry: objects refused as duplicates, materials that were replaced
    // by name, and the default materials made for meshes whose material is missing.
    std::vector<Object*> m_unregistered;
    std::vector<Material*> m_replacedMaterials;
    std::vector<std::unique_ptr<Material>> m_defaultMaterials;
    std::vector<Tuning::BindingId> m_bindings;
};

// The 8-bit colour of a pack colour, A8R8G8B8: each channel clamped to 0..1, then c * 255 + 0.5.
D3DCOLOR PackColor(float r, float g, float b, float a);

// The current camera of the scene drawn last, for modifiers that turn objects towards it.
Camera* GetModifierCamera();
void SetModifierCamera(Camera* camera);

// Sets the map's texture coordinates moving by (u, v) a second, from time 0.
void MoveMapTexCoords(Map* map, float u, float v);
