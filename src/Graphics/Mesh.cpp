/*
 * Turns a scene pack record into a drawable mesh: arrays in memory plus the device buffers filled
 * from them. Init drives the load. LoadGeometry copies the vertices and indices, takes the blend
 * data out, fills the buffers and links material and bones; ComputeBounds then reads the finished
 * positions. When optimising, faces are reordered before vertices, and the index buffer is written
 * again after the vertices are renumbered. The later calls swap buffers, material or bone names on
 * a loaded mesh.
 */
#include "Engine/Mesh.h"

#include <algorithm>
#include <cstring>

#include "Engine/BufferManager.h"
#include "Engine/EffectVariable.h"
#include "Engine/FrameworkUtils.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/MeshSceneLink.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {
// The layout the packs use for skinned meshes: XYZB4 with the last beta as four byte indices.
constexpr DWORD kBlendBits = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4;
// The position's three floats take bytes 0 to 11. The blend data after it is three float weights
// and four index bytes, 3 * 4 + 4 = 16.
constexpr UINT kBlendOffset = 12, kBlendSize = 16;
}  // namespace

MeshSwitches& GetMeshSwitches() { return ProcessWide<MeshSwitches>::Get(); }

// Both arrays exist from the start, so code may dereference them on a mesh that was never loaded.
Mesh::Mesh() : m_pVertices(std::make_shared<std::vector<BYTE>>()), m_pIndices(std::make_shared<std::vector<WORD>>()) {}

// Copying member by member shares the vertex and index arrays with the source. Clone relies on
// this and then replaces the parts that must be separate.
Mesh::Mesh(const Mesh& other) = default;

// The comparison with our own rows matters: if the variable has been pointed at other rows since,
// those stay set. A variable that is already gone makes lock return null, and nothing is left to
// clear.
Mesh::~Mesh() {
    // "BoneMatrices" keeps a pointer to our rows: never leave it pointing at freed memory.
    if (EffectVariablePtr variable = m_boneVariable.lock();
        variable && !m_packedBones.empty() && variable->GetFloat4Array() == m_packedBones.data())
        variable->SetFloat4Array(nullptr, 0);
}

// Scene, owner and index are stored first because LoadGeometry uses them to name buffers and log
// lines. New arrays are made instead of clearing the old ones, so a copy that shares the old ones
// keeps its data.
void Mesh::Init(const ScenePack::Mesh& packMesh, MeshSceneLink* scene, GeomObject* owner, unsigned meshIndex,
                bool optimise) {
    m_pScene = scene;
    m_pOwner = owner;
    m_meshIndex = meshIndex;
    m_smoothing = scene && scene->MatchesNamePattern(OwnerName());
    m_pVertices = std::make_shared<std::vector<BYTE>>();
    m_pIndices = std::make_shared<std::vector<WORD>>();
    LoadGeometry(packMesh, scene, optimise);
    // Has to follow LoadGeometry, which may change both the stride and the order of the vertices.
    ComputeBounds();
}

std::string Mesh::OwnerName() const { return m_pScene && m_pOwner ? m_pScene->GetObjectName(m_pOwner) : std::string(); }

// Only the suffix is formatted: a "%" in the owner's name stays as it is.
std::string Mesh::BufferName() const {
    // Index 3 gives "_mesh03" and 120 gives "_mesh120". Even a ten-digit index fits the array.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_mesh%02u", m_meshIndex);
    return OwnerName() + suffix;
}

void Mesh::LoadGeometry(const ScenePack::Mesh& packMesh, MeshSceneLink* scene, bool optimise) {
    m_fvf = DWORD(packMesh.vertexformat());
    if (m_fvf & D3DFVF_DIFFUSE)
        LogMessage(GetMainLog(), "Object %s[%u] have vertex color.\n", OwnerName().c_str(), m_meshIndex);
    m_stride = D3DXGetFVFVertexSize(m_fvf);
    const unsigned packCount = unsigned(std::max(packMesh.numvertices(), 0));
    // Never read past the pack's bytes, whatever its count says.
    m_numVertices = m_stride ? unsigned(std::min<size_t>(packCount, packMesh.vertices().size() / m_stride)) : 0;
    // Indices are 16-bit, so a larger mesh can't be addressed. It keeps its arrays and bounds, but
    // gets no buffers here and Render skips it.
    if (m_numVertices > kMaxVertices) {
        LogMessage(GetMainLog(), "ERROR: Object %s contain more than 65535 vertices\n", OwnerName().c_str());
        m_drawable = false;
    }
    m_pVertices->assign(packMesh.vertices().begin(), packMesh.vertices().begin() + size_t(m_numVertices) * m_stride);
    if (m_fvf & (D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4)) SplitBlendData();

    const size_t packIndices = std::min<size_t>(size_t(std::max(packMesh.numindices(), 0)), packMesh.indices().size() / 2);
    // An incomplete last triangle is dropped: 100 indices make 33 faces and keep 99 indices.
    m_numFaces = unsigned(packIndices / 3);
    m_pIndices->resize(size_t(m_numFaces) * 3);
    if (!m_pIndices->empty()) std::memcpy(m_pIndices->data(), packMesh.indices().data(), m_pIndices->size() * 2);
    if (m_drawable) {
        // m_blend runs parallel to the vertices, and OptimiseVertices doesn't move it. Reordering
        // a skinned mesh would give vertices the weights of others.
        const bool optimiseNow = optimise && m_blend.empty() && GetMeshSwitches().optimise;
        CreateBuffers(optimiseNow);
        UploadVertexData(m_smoothing);
    }
    // Runs after SplitBlendData because the texture set count is read from the final m_fvf.
    LinkMaterial(packMesh.materialname(), scene);
    // Bone indices are stored in a byte, the same width as the blend indices in a vertex.
    if (!m_blend.empty())
        for (const ScenePack::Bone& bone : packMesh.bone()) m_bones.push_back({bone.name(), uint8_t(bone.index())});
}

// Moves the 16 bytes after each position into the blend array and drops them from the vertices.
void Mesh::SplitBlendData() {
    const UINT oldStride = m_stride;
    // A vertex too short to hold the blend bytes is left whole. m_blend then stays as it was, and
    // m_blend is what decides whether a mesh counts as skinned during loading.
    if (oldStride < kBlendOffset + kBlendSize) return;
    // With a stride of 48 the new one is 32: bytes 0 to 11 stay, 12 to 27 go to m_blend, and 28 to
    // 47 move down to 12.
    const UINT newStride = oldStride - kBlendSize;
    std::vector<BYTE> vertices(size_t(m_numVertices) * newStride);
    m_blend.resize(m_numVertices);
    for (unsigned v = 0; v < m_numVertices; ++v) {
        const BYTE* source = m_pVertices->data() + size_t(v) * oldStride;
        BYTE* target = vertices.data() + size_t(v) * newStride;
        std::memcpy(target, source, kBlendOffset);
        std::memcpy(&m_blend[v], source + kBlendOffset, kBlendSize);
        std::memcpy(target + kBlendOffset, source + kBlendOffset + kBlendSize, oldStride - kBlendOffset - kBlendSize);
    }
    *m_pVertices = std::move(vertices);
    // Format and stride must change together with the data, as buffer creation, bounds and drawing
    // all read them.
    m_fvf = (m_fvf & ~DWORD(kBlendBits)) | D3DFVF_XYZ;
    m_stride = D3DXGetFVFVertexSize(m_fvf);
}

// A material missing from the scene is replaced by a default one under the same name. With no
// scene the mesh keeps the material it had.
void Mesh::LinkMaterial(const std::string& name, MeshSceneLink* scene) {
    if (!scene) return;
    Material* material = scene->GetMaterial(name);
    if (material) {
        FVFLayout layout{};
        GetFVFLayout(&layout, m_fvf);
        // With a single set of texture coordinates, the light map has to read channel 0.
        if (scene->IsSlotPresent(material, MeshSceneLink::kLightSlot) && layout.texCoordSets == 1)
            scene->SetLightMapChannel(material, 0);
    } else {
        material = scene->AddDefaultMaterial(name);
    }
    m_pMaterial = material;
    m_transparent = material && (scene->IsSlotPresent(material, MeshSceneLink::kAlphaSlot) ||
                                 scene->IsSlotPresent(material, MeshSceneLink::kDiffuseAlphaSlot));
}

// Meshes with blend data get dynamic buffers by default. An override replaces that choice, zero
// included, but the write-only flag is added in both cases.
DWORD Mesh::BufferUsage() const {
    const DWORD usage = m_usageOverridden ? m_usageOverride : (m_blend.empty() ? 0 : D3DUSAGE_DYNAMIC);
    return usage | D3DUSAGE_WRITEONLY;
}

std::shared_ptr<CManagedBuffer> Mesh::NewVertexBuffer(UINT bytes, const std::string& name) const {
    return GetVertexBufferManager()->CreateVertexBuffer(bytes, m_fvf, BufferUsage(), D3DPOOL_DEFAULT, false, name);
}

void Mesh::CreateBuffers(bool optimise) {
    const std::string name = BufferName();
    const UINT indexBytes = UINT(m_pIndices->size() * 2);
    m_pIB = GetIndexBufferManager()->CreateIndexBuffer(indexBytes, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                       false, name);
    BYTE* indices = m_pIB->Lock();
    // The result carries on to the vertex step: if the faces fail to optimise, the vertices aren't
    // tried and both buffers get the plain arrays. If just the vertices fail, the new face order
    // stays.
    if (optimise) optimise = OptimiseFaces(indices);
    if (!optimise && indices && indexBytes) std::memcpy(indices, m_pIndices->data(), indexBytes);

    const UINT vertexBytes = UINT(m_pVertices->size());
    m_pVB = NewVertexBuffer(vertexBytes, name);
    BYTE* vertices = m_pVB->Lock();
    if (optimise) optimise = OptimiseVertices(vertices);
    if (!optimise && vertices && vertexBytes) std::memcpy(vertices, m_pVertices->data(), vertexBytes);
}

// remap[f] names the old face that belongs in place f. With remap {2, 0, 1}, new face 0 is copied
// from indices 6 to 8. Each triangle keeps its corner order, so its facing doesn't change.
bool Mesh::OptimiseFaces(BYTE* indexBuffer) {
    std::vector<DWORD> remap(m_numFaces);
    const HRESULT hr = D3DXOptimizeFaces(m_pIndices->data(), m_numFaces, m_numVertices, FALSE, remap.data());
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "FAILED to optimize mesh (parent object %s) index buffer: %s\n", OwnerName().c_str(),
                   DXGetErrorStringA(hr));
        return false;
    }
    std::vector<WORD> ordered(m_pIndices->size());
    for (unsigned f = 0; f < m_numFaces; ++f)
        std::memcpy(&ordered[3 * f], &(*m_pIndices)[3 * remap[f]], 3 * sizeof(WORD));
    *m_pIndices = std::move(ordered);
    if (indexBuffer && !m_pIndices->empty()) std::memcpy(indexBuffer, m_pIndices->data(), m_pIndices->size() * 2);
    return true;
}

// Here remap is used the other way round: vertex v moves to slot remap[v]. With remap[5] = 2,
// vertex 5 lands in slot 2 and each index 5 becomes 2, so the triangles keep their shape.
bool Mesh::OptimiseVertices(BYTE* vertexBuffer) {
    std::vector<DWORD> remap(m_numVertices);
    const HRESULT hr = D3DXOptimizeVertices(m_pIndices->data(), m_numFaces, m_numVertices, FALSE, remap.data());
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "FAILED to optimize mesh (parent object %s) vertex buffer: %s", OwnerName().c_str(),
                   DXGetErrorStringA(hr));
        return false;
    }
    std::vector<BYTE> moved(m_pVertices->size());
    for (unsigned v = 0; v < m_numVertices; ++v)
        std::memcpy(&moved[size_t(remap[v]) * m_stride], &(*m_pVertices)[size_t(v) * m_stride], m_stride);
    *m_pVertices = std::move(moved);
    for (WORD& index : *m_pIndices) index = WORD(remap[index]);
    if (vertexBuffer && !m_pVertices->empty()) std::memcpy(vertexBuffer, m_pVertices->data(), m_pVertices->size());
    // OptimiseFaces filled this buffer with the old vertex numbers, so it is written again.
    // CreateBuffers must therefore make m_pIB before this runs.
    if (BYTE* indices = m_pIB->Lock(); indices && !m_pIndices->empty())
        std::memcpy(indices, m_pIndices->data(), m_pIndices->size() * 2);
    return true;
}

void Mesh::ComputeBounds() {
    // Starting inside out lets the first vertex set both ends. A mesh without vertices keeps this
    // inverted box.
    m_boundMin = D3DXVECTOR3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    m_boundMax = -m_boundMin;
    for (unsigned v = 0; v < m_numVertices; ++v) {
        float p[3];
        std::memcpy(p, &(*m_pVertices)[size_t(v) * m_stride], sizeof p);
        m_boundMin = D3DXVECTOR3(std::min(m_boundMin.x, p[0]), std::min(m_boundMin.y, p[1]), std::min(m_boundMin.z, p[2]));
        m_boundMax = D3DXVECTOR3(std::max(m_boundMax.x, p[0]), std::max(m_boundMax.y, p[1]), std::max(m_boundMax.z, p[2]));
    }
    const D3DXVECTOR3 &lo = m_boundMin, &hi = m_boundMax;
    const D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z},
                                    {hi.x, lo.y, hi.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}};
    std::copy(std::begin(corners), std::end(corners), m_corners);
    // Culling has its own copy of the corners: SetVertexBox may replace it later while m_corners
    // keeps the loaded box.
    std::copy(std::begin(corners), std::end(corners), m_cullCorners);
}

// The caller owns the returned mesh. It has its own vertex array and vertex buffer, while the
// index array stays shared with this mesh.
Mesh* Mesh::Clone() const {
    Mesh* clone = new Mesh(*this);
    clone->m_pVertices = std::make_shared<std::vector<BYTE>>(*m_pVertices);
    if (m_pVB) {
        char suffix[40];
        std::snprintf(suffix, sizeof suffix, "_mesh%02u_clone", m_meshIndex);
        clone->m_pVB = NewVertexBuffer(m_stride * m_numVertices, OwnerName() + suffix);
        BYTE* target = clone->m_pVB->Lock();
        const UINT bytes = std::min(clone->m_pVB->GetByteSize(), m_pVB->GetByteSize());
        // The contents come from the source's buffer, not from m_pVertices, so they match the
        // m_uploadedVariant that was copied along.
        if (target && m_pVB->GetData() && bytes) std::memcpy(target, m_pVB->GetData(), bytes);
    }
    return clone;
}

// Makes a buffer like the old one with another usage, holding the old contents.
static std::shared_ptr<CManagedBuffer> WithUsage(const CManagedBuffer& old, DWORD usage, const std::string& name) {
    auto buffer = GetVertexBufferManager()->CreateVertexBuffer(old.GetByteSize(), old.GetFormat(), usage,
                                                               old.GetPool(), old.IsDedicated(), name);
    if (BYTE* target = buffer->Lock(); target && old.GetData() && old.GetByteSize())
        std::memcpy(target, old.GetData(), old.GetByteSize());
    return buffer;
}

// Usage is given when a buffer is created, so a change means a new buffer with the old contents.
// Of the two tangent streams, the one m_smoothing selects is converted. The usage is also stored
// for vertex buffers made later.
void Mesh::SetBufferUsage(DWORD usage) {
    const std::string name = BufferName();
    if (m_pVB && m_pVB->GetUsage() != usage) m_pVB = WithUsage(*m_pVB, usage, name);
    std::shared_ptr<CManagedBuffer>& tangents = m_smoothing ? m_pTangentsSmoothed : m_pTangents;
    if (tangents && tangents->GetUsage() != usage) tangents = WithUsage(*tangents, usage, name);
    m_usageOverridden = true;
    m_usageOverride = usage;
}

void Mesh::UploadVertexData(uint8_t variant) {
    if (variant == m_uploadedVariant || !m_pVB) return;
    BYTE* target = m_pVB->Lock();
    // Leaving m_uploadedVariant alone after a failed lock makes the next call try again.
    if (!target) return;
    if (m_smoothing && !m_smoothedBuilt) BuildSmoothedNormals();
    const std::vector<BYTE>& source = m_smoothing ? m_smoothed : *m_pVertices;
    // The smallest of the three sizes is copied, so neither the source nor the buffer is overrun.
    const size_t bytes = std::min<size_t>({source.size(), size_t(m_stride) * m_numVertices, m_pVB->GetByteSize()});
    if (bytes) std::memcpy(target, source.data(), bytes);
    m_uploadedVariant = variant;
}

// Without a material or a scene there are no slots to ask about, so m_transparent keeps its last
// value.
void Mesh::SetMaterial(Material* material) {
    m_pMaterial = material;
    if (material && m_pScene)
        m_transparent = m_pScene->IsSlotPresent(material, MeshSceneLink::kAlphaSlot) ||
                        m_pScene->IsSlotPresent(material, MeshSceneLink::kDiffuseAlphaSlot);
}

void Mesh::AddBoneNameSuffix(const std::string& suffix) {
    for (BoneRecord& bone : m_bones) bone.name += suffix;
    m_bindPose = false;
}

// Renames the first bone with that name; an unknown name changes no bone, but m_bindPose is
// cleared either way. The bone's index stays, so the blend indices in the vertices still fit.
void Mesh::RenameBone(const std::string& oldName, const std::string& newName) {
    auto it = std::find_if(m_bones.begin(), m_bones.end(), [&](const BoneRecord& b) { return b.name == oldName; });
    if (it != m_bones.end()) it->name = newName;
    m_bindPose = false;
}

DWORD Mesh::GetVertexBufferUsage() const { return m_pVB ? m_pVB->GetUsage() : 0; }

IDirect3DVertexBuffer9* Mesh::GetD3DVertexBuffer() const {
    if (!m_pVB) return nullptr;
    m_pVB->Prepare();
    return m_pVB->GetVertexBuffer();
}

// std::less gives a total order even for unrelated pointers, which a sort needs. Meshes without a
// buffer yield null and compare as equal.
bool Mesh::OrderByVertexBuffer(const Mesh* a, const Mesh* b) {
    return std::less<IDirect3DVertexBuffer9*>()(a->GetD3DVertexBuffer(), b->GetD3DVertexBuffer());
}
