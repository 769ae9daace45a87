/*
 * Gives tests a scene, a recording mesh drawing and debug display, lights and box-shaped pack
 * objects, so that object code can run with its drawing answers chosen by the test. GeomObjectTest
 * installs the two recorders process-wide in SetUp and takes them out again in TearDown.
 * MakeObject builds an object against the fixture's scene and passes it to Keep, which places it
 * and owns it until TearDown. Tests fill the recorder's sets and maps before the call they check
 * and read the recorded calls after it. Lights take another path: TestLightSet writes them into
 * the state cache and makes itself the current set, so it must stay alive until that pointer is
 * replaced or cleared.
 */
#pragma once
// Geometry objects on the reference device: a scene with real materials, recorded mesh
// operations, a light set in the state cache and pack objects made from boxes.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Engine/BufferManager.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/MeshSceneLink.h"
#include "Graphics/DeviceFixture.h"
#include "Graphics/EffectManager.h"
#include "Graphics/MeshTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectScene.h"
#include "Scene/GeomObjectTesting.h"
#include "Scene/MeshDrawing.h"
#include "Scene/ObjectDebugDisplay.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/Timer.h"

namespace pelagor::test {

class TestGeomScene : public MeshSceneLink, public IGeomObjectScene {
public:
    std::string GetObjectName(const GeomObject* owner) const override {
        return const_cast<GeomObject*>(owner)->GetName();
    }
    bool MatchesNamePattern(const std::string&) const override { return false; }
    // An unknown name gives null and creates nothing; AddDefaultMaterial is the call that makes a
    // material.
    Material* GetMaterial(const std::string& name) override {
        auto it = materials.find(name);
        return it == materials.end() ? nullptr : it->second.get();
    }
    // The map owns the new material and the caller gets a plain pointer. A second call with the
    // same name destroys the first material, so pointers to it must no longer be used.
    Material* AddDefaultMaterial(const std::string& name) override {
        auto material = std::make_unique<Material>();
        material->SetName(name);
        Material* result = material.get();
        materials[name] = std::move(material);
        return result;
    }
    // Both alpha slots get their answer from the one alpha map; every other slot counts as absent.
    bool IsSlotPresent(const Material* material, MaterialSlot slot) const override {
        return (slot == kAlphaSlot || slot == kDiffuseAlphaSlot) && material->HasAlphaMap();
    }
    void SetLightMapChannel(Material*, unsigned) override {}
    unsigned GetBumpMapChannel(const Material*) const override { return 0; }
    bool NeedsTangents(Material*) override { return false; }
    const Object* GetOwnerObject(const GeomObject* owner) const override { return owner; }
    const Object* FindObject(const std::string&) const override { return nullptr; }
    const D3DXMATRIX& GetWorldMatrix(const Object* object) const override { return object->GetWorldMatrix(); }
    // The object must have an initial matrix record, because the pointer is dereferenced
    // unchecked.
    D3DXMATRIX GetInitialMatrix(const Object* object) const override { return object->GetInitialMatrix()->matrix; }
    const Object* GetParent(const Object* object) const override { return object->GetParent(); }
    bool IsStatic(const Object* object) const override { return object->IsStatic(); }
    // Takes ownership of the raw pointer under the name the material has now; a different material
    // already stored under that name is deleted.
    void AddMaterial(Material* material) override { materials[material->GetName()].reset(material); }
    // Added objects are only noted here; the list does not own them.
    void AddObject(Object* object) override { added.push_back(object); }

    std::map<std::string, std::unique_ptr<Material>> materials;
    std::vector<Object*> added;
};

// Mesh operations with chosen answers; every call is recorded as "<operation> <owner>/<index>".
class RecordingMeshDrawing : public IMeshDrawing {
public:
    // Meshes are visible unless a test puts them in `outside`, and unoccluded unless it puts them
    // in `occluded`.
    bool IsVisible(Mesh& mesh, bool) override {
        Record("IsVisible", mesh);
        return !outside.count(&mesh);
    }
    bool IsOccluded(Mesh& mesh, IDirect3DDevice9*) override {
        Record("IsOccluded", mesh);
        return occluded.count(&mesh) > 0;
    }
    // The call is recorded before the hook runs, so a hook that looks at `calls` finds its own
    // Render as the last entry.
    void Render(Mesh& mesh, IDirect3DDevice9*) override {
        Record("Render", mesh);
        if (onRender) onRender(mesh);
    }
    // No intersection is computed: the mesh alone decides the answer. The ray is stored on a miss
    // too, and `hit` is then left as the caller set it.
    bool IntersectRay(Mesh& mesh, D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX&) override {
        Record("IntersectRay", mesh);
        rayOrigin = origin;
        rayDirection = direction;
        auto it = hits.find(&mesh);
        if (it == hits.end()) return false;
        *hit = it->second;
        return true;
    }
    void DrawDebugGeometry(Mesh& mesh) override { Record("DrawDebugGeometry", mesh); }

    // The mesh needs an owner. Rendering the mesh with index 1 of an object named "rock" gives
    // "Render rock/1".
    void Record(const char* operation, Mesh& mesh) {
        calls.push_back(std::string(operation) + " " + mesh.GetOwner()->GetName() + "/" +
                        std::to_string(mesh.GetMeshIndex()));
    }

    std::vector<std::string> calls;
    // Meshes are matched by address, so entries hold only while the object that owns the mesh
    // lives.
    std::set<const Mesh*> outside, occluded;
    std::map<const Mesh*, D3DXVECTOR3> hits;
    std::function<void(Mesh&)> onRender;
    D3DXVECTOR3 rayOrigin{0, 0, 0}, rayDirection{0, 0, 0};
};

// Lines keep their ends and colour for checking, while arrows are only counted and names lose
// their position.
class RecordingDebugDisplay : public IObjectDebugDisplay {
public:
    void AddArrow(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXCOLOR&) override { ++arrows; }
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) override {
        lines.push_back({from, to, colour});
    }
    void AddObjectName(const std::string& name, const D3DXVECTOR3&, unsigned) override { names.push_back(name); }
    struct Line {
        D3DXVECTOR3 from, to;
        D3DXCOLOR colour;
    };
    std::vector<Line> lines;
    std::vector<std::string> names;
    int arrows = 0;
};

class TestLight : public ILight {
public:
    explicit TestLight(const D3DXVECTOR3& position, float range) : m_position(position), m_range(range) {
        // Clearing first leaves the colours and attenuation factors at zero, since only type,
        // range and position are set below.
        m_light = {};
        m_light.Type = D3DLIGHT_POINT;
        m_light.Range = range;
        m_light.Position = position;
    }
    const D3DLIGHT9& GetD3DLight() const override { return m_light; }
    float GetShaderRange() const override { return m_range; }
    float GetShaderAttenuationSmooth() const override { return 0.f; }
    // The w of 1 makes this a point, so a matrix's translation applies to it.
    D3DXVECTOR4 GetWorldPosition4() const override { return {m_position.x, m_position.y, m_position.z, 1.f}; }
    D3DXVECTOR3 GetDirection() const override { return {0, 0, 1}; }

private:
    D3DLIGHT9 m_light;
    D3DXVECTOR3 m_position;
    float m_range;
};

// Holds plain pointers to lights owned by the test. GetEnabledLight does not check its index, so
// callers must stay below the count.
class TestLightSet : public ILightSet {
public:
    size_t GetEnabledLightCount() const override { return lights.size(); }
    const ILight* GetEnabledLight(size_t index) const override { return lights[index]; }
    // Gives each light the next slot and publishes the set, as the scene's light list does.
    void Apply(CStateManager* cache) {
        // Slot i receives entry i, which lets code that finds a light by slot ask the set for the
        // same index. Slots beyond the set's size are not touched, so one left on by a larger set
        // stays on.
        for (size_t i = 0; i < lights.size(); ++i) {
            cache->SetLight(DWORD(i), &lights[i]->GetD3DLight());
            cache->LightEnable(DWORD(i), TRUE);
        }
        cache->SetCurrentLightSet(static_cast<ILightSet*>(this));
    }
    std::vector<const ILight*> lights;
};

struct TestCamera : ISceneCamera {
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 GetWorldPosition() const override { return position; }
};

// A box mesh of position and normal from `lo` to `hi` (eight vertices, twelve triangles).
// With `withNormal` false, positions only (another vertex format, so another shared buffer).
inline ScenePack::Mesh BoxMesh(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const std::string& material = "stone",
                               bool withNormal = true) {
    std::vector<float> floats;
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Vertex 5 is binary
    // 101 and so becomes (hi.x, lo.y, hi.z).
    for (int i = 0; i < 8; ++i) {
        floats.insert(floats.end(), {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
        // All eight vertices share one normal along +z, whichever sides they belong to.
        if (withNormal) floats.insert(floats.end(), {0, 0, 1});
    }
    // Six indices make one side, in the order low z, high z, low y, high y, low x, high x. They
    // rely on the corner numbering of the loop above.
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                           2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
    return PackMesh(withNormal ? D3DFVF_XYZ | D3DFVF_NORMAL : D3DFVF_XYZ, floats, 8, indices, material);
}

class GeomObjectTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        SetDebugTimerMode(1);
        // Both pointers refer to members of this fixture, so TearDown has to clear them before the
        // fixture goes away.
        SetMeshDrawingForTesting(&m_drawing);
        SetObjectDebugDisplay(&m_display);
    }
    void TearDown() override {
        // Objects go first, while the scene they were built with, the recorders and the buffer
        // managers still exist.
        m_objects.clear();
        m_scene.materials.clear();
        SetObjectDebugDisplay(nullptr);
        SetMeshDrawingForTesting(nullptr);
        GetSceneLink() = SceneLink{};
        m_cache->SetCurrentLightSet(nullptr);
        ResetProcessWide<EffectManager>();  // its effects hold the storage, which the base resets
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    // A pack object at `position` with one unit box mesh per entry of `materials`.
    GeomObject* MakeObject(const std::string& name, const D3DXVECTOR3& position,
                           const std::vector<std::string>& materials = {"stone"}, bool withNormal = true) {
        ScenePack::GeomObject message;
        message.mutable_object()->set_name(name);
        ScenePack::MeshFrame* frame = message.add_meshframe();
        // One frame at time 0 leaves nothing to animate between.
        frame->set_time(0);
        for (const std::string& material : materials)
            *frame->add_mesh() = BoxMesh({-1, -1, -1}, {1, 1, 1}, material, withNormal);
        return Keep(new GeomObject(message, &m_scene), position);
    }
    // Takes ownership; the returned pointer is valid until TearDown clears the list.
    GeomObject* Keep(GeomObject* object, const D3DXVECTOR3& position) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, position.x, position.y, position.z);
        object->SetWorldMatrix(world);
        m_objects.emplace_back(object);
        return object;
    }
    // The render states the device received, as "state=value", from call `from` on.
    std::vector<std::string> RenderStatesSince(size_t from) const {
        std::vector<std::string> states;
        const std::vector<std::string> calls = Calls();
        // Searching backwards from position 0 can match only at the start of the text, which makes
        // this a prefix test. A `from` at or past the end gives an empty result.
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].rfind("SetRenderState(", 0) == 0) states.push_back(calls[i]);
        return states;
    }

    TestGeomScene m_scene;
    RecordingMeshDrawing m_drawing;
    RecordingDebugDisplay m_display;
    std::vector<std::unique_ptr<Object>> m_objects;  // parents before children: nothing unlinks
};

}  // namespace pelagor::test
