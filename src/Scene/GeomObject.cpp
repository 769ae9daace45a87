/*
 * A scene node that holds reference-counted meshes together with the render settings for them. It
 * is built from a packed scene message or copied from another object, and both ways hand their
 * meshes to TakeMesh, which takes the reference that the destructor or RemoveMesh gives back.
 * Bounds and counts are gathered by walking m_meshes, and many setters pass their value on to the
 * same list. Objects with several mesh frames also keep software copies of them with their times.
 */
#include "Scene/GeomObject.h"

#include <algorithm>

#include "Animation/Octree.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/SoftwareMesh.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/ProcessWide.h"

namespace {
// The largest float, used as the starting value of the bound searches so that the first real
// corner replaces it.
constexpr float kBig = 3.4028235e38f;

// A type of its own gives ProcessWide something to hold, so one length is shared by all objects.
struct DebugAxisLength {
    float length = GeomObject::kDefaultDebugAxisLength;
};

// Owns the auxiliary records; the objects keep plain pointers to them, so a record must not be
// dropped from here while its object is in use.
struct AuxiliaryRecords {
    std::vector<std::shared_ptr<GeomObject::AuxiliaryRecord>> records;
};
}  // namespace

struct GeomObject::AuxiliaryRecord {
    int32_t first[4] = {};
    int32_t counter = 1;
    int32_t second[2] = {};
    std::vector<uint32_t> listA, listB;
    std::vector<uint64_t> listC;
    std::vector<uint32_t> listD;
    int32_t last = 0;
    AuxiliaryRecord() {
        listA.reserve(6);
        listB.reserve(6);
        listC.reserve(6);
        listD.reserve(1);
    }
};

GeomObject::GeomObject(const std::string& name) : Object(name) {}

// Only the first frame supplies the meshes in m_meshes. With two or more frames, every frame, the
// first included, is also stored as software meshes. A message without frames leaves an object
// with no meshes.
GeomObject::GeomObject(const ScenePack::GeomObject& message, MeshSceneLink* scene) : Object(message.object()) {
    const int frameCount = message.meshframe_size();
    if (frameCount == 0) return;
    const ScenePack::MeshFrame& first = message.meshframe(0);
    for (int i = 0; i < first.mesh_size(); ++i) {
        Mesh* mesh = new Mesh();
        // Taken before Init, so the mesh already has its owner and index when it is filled.
        TakeMesh(mesh, unsigned(i));
        mesh->Init(first.mesh(i), scene, this, unsigned(i), frameCount == 1);
    }
    if (frameCount >= 2) {
        for (const ScenePack::MeshFrame& frame : message.meshframe()) {
            MeshFrame entry;
            // Frame times come in thousandths: 1500 becomes 1.5.
            entry.time = float(frame.time()) * 0.001f;
            for (const ScenePack::Mesh& packMesh : frame.mesh()) {
                SoftwareMesh* software = new SoftwareMesh(packMesh);
                // This reference belongs to m_meshFrames and is given back in the destructor.
                software->AddRef();
                entry.meshes.push_back(software);
            }
            m_meshFrames.push_back(std::move(entry));
            // Kept in step with m_meshFrames, one time per frame. The time is read from the stored
            // entry because the local one has been moved from.
            m_meshAnimation.m_frameTimes.push_back(m_meshFrames.back().time);
        }
    }
    // Has to follow the loop above, as the box is measured from the meshes.
    ComputeLocalBox();
}

// Copies the settings but not m_meshes, which the body fills with new meshes owned by this object.
// m_parts is left out too: a part points at the object it was made for, so the copy makes its own
// in GetPart.
GeomObject::GeomObject(const GeomObject& source, const std::string& name, bool ownBuffers)
    : Object(source, name),
      m_informationFlag(source.m_informationFlag),
      m_excludedLights(source.m_excludedLights),
      m_hasExcludedLights(source.m_hasExcludedLights),
      m_meshAnimation(source.m_meshAnimation),
      m_meshFrames(source.m_meshFrames),
      m_visible(source.m_visible),
      m_ambient(source.m_ambient),
      m_ambientOverride(source.m_ambientOverride),
      m_zWrite(source.m_zWrite),
      m_depthBias(source.m_depthBias),
      m_sourceBlend(source.m_sourceBlend),
      m_destBlend(source.m_destBlend),
      m_fogColour(source.m_fogColour),
      m_alphaTest(source.m_alphaTest),
      m_alphaBlend(source.m_alphaBlend),
      m_fogEnable(source.m_fogEnable),
      m_previousAnimationTime(source.m_previousAnimationTime),
      m_meshEvents(source.m_meshEvents),
      m_debugFlags(source.m_debugFlags),
      m_occludable(source.m_occludable),
      m_pOctreeManager(source.m_pOctreeManager),
      m_cullable(source.m_cullable),
      m_culled(source.m_culled),
      m_localMin(source.m_localMin),
      m_localMax(source.m_localMax),
      m_lightRangeCulling(source.m_lightRangeCulling),
      m_fogDensity(source.m_fogDensity),
      m_extraStates(source.m_extraStates),
      m_cullMode(source.m_cullMode) {
    // The copied frames point at the source's software meshes, so each needs a further reference;
    // without it the two destructors would release the same one twice.
    for (MeshFrame& frame : m_meshFrames)
        for (SoftwareMesh* software : frame.meshes) software->AddRef();
    for (size_t i = 0; i < source.m_meshes.size(); ++i) {
        const Mesh& original = *source.m_meshes[i];
        // ownBuffers decides between Clone and the copy constructor of Mesh.
        TakeMesh(ownBuffers ? original.Clone() : new Mesh(original), unsigned(i));
    }
}

GeomObject::~GeomObject() {
    // Comes first, while the meshes are still held.
    ForgetIfBeingDrawn();
    for (Mesh* mesh : m_meshes) mesh->Release();
    for (MeshFrame& frame : m_meshFrames)
        for (SoftwareMesh* software : frame.meshes) software->Release();
}

// The index is the mesh's place in m_meshes, so callers must add meshes in order, counting from 0.
void GeomObject::TakeMesh(Mesh* mesh, unsigned index) {
    mesh->AddRef();
    mesh->SetOwner(this, index);
    m_meshes.push_back(mesh);
}

// The stored box describes the meshes present at this call; it does not follow later changes to
// the list.
void GeomObject::ComputeLocalBox() {
    GetLocalBoundMin(&m_localMin);
    GetLocalBoundMax(&m_localMax);
}

// Judged by the first mesh alone; false without meshes or without a material on it.
bool GeomObject::HasAlphaMap() {
    return !m_meshes.empty() && m_meshes[0]->GetMaterial() && m_meshes[0]->GetMaterial()->HasAlphaMap();
}

void GeomObject::ClearStaticFlag() { Object::ClearStaticFlag(); }

// The object leaves its octree, if it has one, before the base class clears the flag.
void GeomObject::ClearOwnStaticFlag() {
    if (m_pOctreeManager) m_pOctreeManager->RemoveObject(this);
    Object::ClearOwnStaticFlag();
}

unsigned GeomObject::GetVertexCount() {
    unsigned count = 0;
    for (Mesh* mesh : m_meshes) count += mesh->GetNumVertices();
    return count;
}

unsigned GeomObject::GetFaceCount() {
    unsigned count = 0;
    for (Mesh* mesh : m_meshes) count += mesh->GetNumFaces();
    return count;
}

void GeomObject::Describe(CObjectInfoDescription* description) {
    description->name = Object::GetName();
    description->position = *GetWorldPosition();
    description->hasParent = GetParent() != nullptr;
    // Written only when there is a parent, so a reused description may still hold an older name;
    // check hasParent first.
    if (GetParent()) description->parentName = GetParent()->GetName();
    description->visible = m_visible;
    description->meshes.clear();
    for (Mesh* mesh : m_meshes) {
        CObjectInfoMesh info;
        info.faces = mesh->GetNumFaces();
        info.vertices = mesh->GetNumVertices();
        info.fvf = mesh->GetFVF();
        info.hasBones = mesh->GetNumBones() > 0;
        if (const Material* material = mesh->GetMaterial()) {
            info.hasMaterial = true;
            info.materialName = material->GetName();
            info.diffuse = material->GetD3DMaterial().Diffuse;
            info.ambient = material->GetD3DMaterial().Ambient;
            info.specular = material->GetD3DMaterial().Specular;
        }
        description->meshes.push_back(info);
    }
}

// Adds at most one part per call, so parts are to be asked for in ascending order. With two parts,
// index 2 creates and returns the third, while index 5 also adds just one and returns null.
RenderQueueObjectPart* GeomObject::GetPart(unsigned index) {
    if (index >= m_parts.size()) m_parts.push_back(std::make_shared<GeomObjectPart>(this, uint32_t(m_parts.size())));
    return index < m_parts.size() ? m_parts[index].get() : nullptr;
}

// The recursion passes through geometry children only; geometry below a child of another type is
// not reached.
void GeomObject::SetVisible(bool visible, bool recursive) {
    m_visible = visible;
    if (!recursive) return;
    for (Object* child : GetChildren())
        if (child->GetType() == TypeGeometry) static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

bool GeomObject::IsBillboard() {
    const std::string& name = Object::GetName();
    // rfind with position 0 tests the start of the name only: "bb_tree" matches, "abb_tree" does
    // not.
    return name.rfind("bb_", 0) == 0 || name.rfind("bb2_", 0) == 0;
}

// Appends to the list without clearing it, and a name used by several meshes appears several
// times.
void GeomObject::GetBoneNames(std::vector<std::string>* names) {
    for (Mesh* mesh : m_meshes)
        for (unsigned i = 0; i < mesh->GetNumBones(); ++i) names->push_back(mesh->GetBone(i).name);
}

// Takes the smallest corner over the meshes, placed by m_matWorld as it stands, and over geometry
// children if asked. Without any mesh the result stays at kBig, and the maximum at -kBig; such an
// inverted box does no harm when a parent merges it.
void GeomObject::GetWorldBoundMin(D3DXVECTOR3* out, bool recursive) {
    *out = D3DXVECTOR3(kBig, kBig, kBig);
    for (Mesh* mesh : m_meshes) {
        const D3DXVECTOR3 v = mesh->GetBoundMin(m_matWorld);
        *out = D3DXVECTOR3(std::min(out->x, v.x), std::min(out->y, v.y), std::min(out->z, v.z));
    }
    if (!recursive) return;
    for (Object* child : GetChildren()) {
        if (child->GetType() != TypeGeometry) continue;
        D3DXVECTOR3 v;
        static_cast<GeomObject*>(child)->GetWorldBoundMin(&v, true);
        *out = D3DXVECTOR3(std::min(out->x, v.x), std::min(out->y, v.y), std::min(out->z, v.z));
    }
}

void GeomObject::GetWorldBoundMax(D3DXVECTOR3* out, bool recursive) {
    *out = D3DXVECTOR3(-kBig, -kBig, -kBig);
    for (Mesh* mesh : m_meshes) {
        const D3DXVECTOR3 v = mesh->GetBoundMax(m_matWorld);
        *out = D3DXVECTOR3(std::max(out->x, v.x), std::max(out->y, v.y), std::max(out->z, v.z));
    }
    if (!recursive) return;
    for (Object* child : GetChildren()) {
        if (child->GetType() != TypeGeometry) continue;
        D3DXVECTOR3 v;
        static_cast<GeomObject*>(child)->GetWorldBoundMax(&v, true);
        *out = D3DXVECTOR3(std::max(out->x, v.x), std::max(out->y, v.y), std::max(out->z, v.z));
    }
}

// The same search with the identity in place of the world matrix, so the result is in the object's
// own space and leaves children out.
void GeomObject::GetLocalBoundMin(D3DXVECTOR3* out) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    *out = D3DXVECTOR3(kBig, kBig, kBig);
    for (Mesh* mesh : m_meshes) {
        const D3DXVECTOR3 v = mesh->GetBoundMin(identity);
        *out = D3DXVECTOR3(std::min(out->x, v.x), std::min(out->y, v.y), std::min(out->z, v.z));
    }
}

void GeomObject::GetLocalBoundMax(D3DXVECTOR3* out) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    *out = D3DXVECTOR3(-kBig, -kBig, -kBig);
    for (Mesh* mesh : m_meshes) {
        const D3DXVECTOR3 v = mesh->GetBoundMax(identity);
        *out = D3DXVECTOR3(std::max(out->x, v.x), std::max(out->y, v.y), std::max(out->z, v.z));
    }
}

// Without meshes the minimum lies above the maximum, so the result is negative and no usable size.
void GeomObject::GetLocalSize(D3DXVECTOR3* out) {
    D3DXVECTOR3 lo, hi;
    GetLocalBoundMin(&lo);
    GetLocalBoundMax(&hi);
    *out = hi - lo;
}

void GeomObject::SetMeshCulling(bool enabled) {
    for (Mesh* mesh : m_meshes) mesh->SetBoxCulling(enabled);
}

void GeomObject::PrepareSkinning() {
    for (Mesh* mesh : m_meshes) {
        // Skinned effects draw only meshes marked skinned: an unmarked one gets no bone rows.
        // Skinned vertices leave the static box: the mesh is culled by its bones' boxes, or not
        // at all where those cannot bound it.
        mesh->EnableSkinning();
        // Buffers are created only where bones exist and none were made yet, so calling this again
        // does not replace them.
        if (mesh->GetNumBones() > 0 && !mesh->GetBoneBuffer()) mesh->CreateBoneBuffers();
    }
}

void GeomObject::SetDebugAxisLength(float length) { ProcessWide<DebugAxisLength>::Get().length = length; }
float GeomObject::GetDebugAxisLength() { return ProcessWide<DebugAxisLength>::Get().length; }

// Removes the first match and gives back this object's reference, which may destroy the mesh; a
// caller who goes on using it needs a reference of its own. An unknown mesh is ignored.
void GeomObject::RemoveMesh(Mesh* mesh) {
    const auto it = std::find(m_meshes.begin(), m_meshes.end(), mesh);
    if (it == m_meshes.end()) return;
    m_meshes.erase(it);
    mesh->Release();
}

// The same light added twice is stored twice.
void GeomObject::AddExcludedLight(const ILight* light) {
    m_excludedLights.push_back(light);
    m_hasExcludedLights = true;
}

// True as well for an object without meshes.
bool GeomObject::AreAllMeshesSkinned() {
    return std::all_of(m_meshes.begin(), m_meshes.end(), [](Mesh* mesh) { return mesh->IsSkinned(); });
}

void GeomObject::SetMeshRenderInfo(bool on) {
    for (Mesh* mesh : m_meshes) mesh->SetInfo(on);
}

// Stored for copies of this object and passed to the present meshes; TakeMesh does not apply it to
// meshes added later.
void GeomObject::SetCullMode(D3DCULL mode) {
    m_cullMode = DWORD(mode);
    for (Mesh* mesh : m_meshes) mesh->SetCullMode(m_cullMode);
}

// The value is set on the Material itself, so any other mesh sharing that Material changes too.
void GeomObject::SetAlphaRef(DWORD value) {
    for (Mesh* mesh : m_meshes)
        if (Material* material = mesh->GetMaterial()) material->SetAlphaRef(value);
}

// A null oldMaterial matches the meshes that have no material and gives them the new one.
void GeomObject::ReplaceMaterial(Material* newMaterial, Material* oldMaterial) {
    for (Mesh* mesh : m_meshes)
        if (mesh->GetMaterial() == oldMaterial) mesh->SetMaterial(newMaterial);
}

// Creates the record on the first call and returns the same one afterwards. The process-wide list
// owns it, so callers must not delete it.
GeomObject::AuxiliaryRecord* GeomObject::MakeAuxiliaryRecord() {
    if (m_pAuxiliary) return m_pAuxiliary;
    auto record = std::make_shared<AuxiliaryRecord>();
    ProcessWide<AuxiliaryRecords>::Get().records.push_back(record);
    m_pAuxiliary = record.get();
    return m_pAuxiliary;
}

// Sets the value on the map in the given slot; meshes without a material or without a map there
// are passed over.
void GeomObject::SetMapFrame(unsigned value, int mapSlot) {
    for (Mesh* mesh : m_meshes)
        if (Material* material = mesh->GetMaterial())
            if (Map* map = material->GetMap(mapSlot)) map->SetFrameTime(float(value));
}
