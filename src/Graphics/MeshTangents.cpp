// Tangent frames of a mesh: split where the texture mapping can't share a frame, a 32-byte
// tangent stream per vertex, and the (switched-off) cache of both.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Engine/BufferManager.h"
#include "Engine/FrameworkUtils.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Engine/MeshSceneLink.h"
#include "TangentCache.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "Utils/ProcessWide.h"
#include "platform/MeshMender.h"

namespace {

// The "Tangents" folder, searched before every other storage once the cache was first read.
class TangentStorage {
public:
    TangentStorage() {
        m_disk.SetRoot("Tangents");
        GetMainStorage()->AddStorage(&m_disk, true);
    }
    ~TangentStorage() {
        // The main storage was handed the address of m_disk, so the folder is unregistered before
        // that member dies. When Peek gives null there is nothing to remove it from.
        if (auto* main = ProcessWide<Storage::CMainStorage>::Peek()) main->RemoveStorage(&m_disk);
    }

private:
    Storage::CDiskStorage m_disk;
};

// The found flag tells a missing file from an empty one, since both give back an empty vector.
std::vector<uint8_t> ReadWhole(const std::string& name, bool* found) {
    std::vector<uint8_t> bytes;
    Storage::IStorageFile* file = GetMainStorage()->Open(name.c_str());
    *found = file != nullptr;
    if (!file) return bytes;
    bytes.resize(file->GetSize());
    // Trimmed to the count Read reports, so a short read leaves no zero tail that could pass for
    // file data.
    bytes.resize(file->Read(bytes.data(), DWORD(bytes.size())));
    GetMainStorage()->Close(file);
    return bytes;
}

}  // namespace

void Mesh::PrepareTangents() {
    // With the switch off, && skips LoadTangentCache altogether, and the "Tangents" folder isn't
    // even registered.
    const bool loaded = GetMeshSwitches().tangentCache && LoadTangentCache(m_smoothing);
    ComputeTangents(m_smoothing, loaded);
}

void Mesh::EnsureTangents() {
    // One stream, of either variant, is enough to stop here. Without a material or a scene nobody
    // can be asked whether tangents are needed.
    if (m_pTangents || m_pTangentsSmoothed || !m_pMaterial || !m_pScene) return;
    if (m_pScene->NeedsTangents(m_pMaterial)) PrepareTangents();
}

// Collects position, normal and one coordinate set per vertex, lets MeshMender split vertices and
// build frames, then brings every per-vertex array and buffer to the new numbering. With variant
// set, the welded copy from BuildSmoothedNormals supplies the data. With loaded set, remap, index
// list and tangent buffer come from LoadTangentCache and only the rest is rebuilt.
void Mesh::ComputeTangents(bool variant, bool loaded) {
    if (!m_drawable) return;
    const std::vector<BYTE>& source = variant ? m_smoothed : *m_pVertices;
    if (source.size() < size_t(m_stride) * m_numVertices) return;  // smoothed copy never built
    if (!loaded) {
        // The vertex data is already in the layout the indices address.
        m_vertexRemap.clear();
        // The 16-bit indices are widened here because splitting can push vertex numbers past what
        // a WORD holds; the count is checked after Mend.
        m_indexList.assign(m_pIndices->begin(), m_pIndices->end());
    }
    FVFLayout layout{};
    GetFVFLayout(&layout, m_fvf);
    const unsigned channel = m_pMaterial && m_pScene ? m_pScene->GetBumpMapChannel(m_pMaterial) : 0;
    // Any nonzero channel reads the second coordinate set, so channels 1 and 2 both give set 1.
    const unsigned set = channel != 0 ? 1 : 0;
    std::vector<MeshMender::Vertex> vertices(m_numVertices);
    for (unsigned j = 0; j < m_numVertices; ++j) {
        // An empty remap means the data is still in its own order, so vertex j is read straight
        // from slot j.
        const BYTE* in = source.data() + size_t(m_vertexRemap.empty() ? j : m_vertexRemap[j]) * m_stride;
        MeshMender::Vertex& v = vertices[j];
        std::memset(&v, 0, sizeof v);
        std::memcpy(v.pos, in, 12);
        // Read where the format puts them: a missing normal is (0, 0, 1), missing coordinates (0, 0).
        float normal[3] = {0, 0, 0};
        if (layout.hasNormal) std::memcpy(normal, in + layout.normalOffset, 12);
        // A normal that is absent, near zero length or NaN fails this comparison, and (0, 0, 1) is
        // used in its place.
        const bool usable = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) > 1.1920929e-7f;
        const float up[3] = {0, 0, 1};
        std::memcpy(v.normal, usable ? normal : up, 12);
        // Each set is two floats, so set 1 starts 8 bytes after set 0. A format with a single set
        // fails the test for set 1 and keeps the zeros from memset.
        if (layout.texCoordSets > set) std::memcpy(&v.s, in + layout.texCoordOffset + 8 * set, 8);
    }
    if (!loaded) {
        MeshMender mender;
        std::vector<unsigned> remap;
        // Mend works in place: it may append to vertices, rewrites m_indexList to match, and fills
        // remap with the old vertex number of each new vertex.
        if (!mender.Mend(vertices, m_indexList, remap, 0.0f, 0.0f, 0.0f, 1.0f, MeshMender::DONT_CALCULATE_NORMALS,
                         MeshMender::DONT_RESPECT_SPLITS, MeshMender::DONT_FIX_CYLINDRICAL)) {
            LogMessage(GetMainLog(), "ERROR: Object %s mesh %u: tangent frames could not be built\n",
                       OwnerName().c_str(), m_meshIndex);
            // Both lists are now empty, so SaveTangentCache writes nothing. The vertex and index
            // buffers and the counts haven't been touched yet, and the mesh keeps its unsplit
            // form.
            m_indexList.clear();
            return;
        }
        m_vertexRemap.swap(remap);
    }
    if (vertices.size() > kMaxVertices) {
        // The split layout can't be addressed by 16-bit indices.
        LogMessage(GetMainLog(), "ERROR: Object %s contain more than 65535 vertices\n", OwnerName().c_str());
        m_drawable = false;
        return;
    }
    // Must run before the split calls below: the remap holds old vertex numbers, and
    // RemapVertexBuffer uses them on arrays that split then rewrites in the new order.
    RemapVertexBuffer(variant);
    CreateRemappedIndexBuffer(m_indexList);
    // Set before split and CreateTangentBuffer, which both take their size from it.
    m_numVertices = unsigned(m_vertexRemap.size());
    m_numFaces = unsigned(m_indexList.size() / 3);
    // Copies into a fresh array, as one old vertex may be needed several times. A remap of {0, 1,
    // 2, 1} turns three vertices into four, the last a copy of old vertex 1.
    auto split = [&](std::vector<BYTE>& data) {
        std::vector<BYTE> out(size_t(m_numVertices) * m_stride);
        for (unsigned i = 0; i < m_numVertices; ++i)
            std::memcpy(&out[size_t(i) * m_stride], &data[size_t(m_vertexRemap[i]) * m_stride], m_stride);
        data.swap(out);
    };
    // A copy made before shares the old vertex array: give this mesh its own.
    auto own = std::make_shared<std::vector<BYTE>>(*m_pVertices);
    split(*own);
    m_pVertices = own;
    // The welded copy follows the same remap, so the one index buffer addresses either array.
    if (!m_smoothed.empty()) split(m_smoothed);
    if (!loaded) CreateTangentBuffer(variant, vertices.data());
}

void Mesh::RemapVertexBuffer(bool variant) {
    const std::vector<BYTE>& source = variant ? m_smoothed : *m_pVertices;
    const unsigned count = unsigned(m_vertexRemap.size());
    // Bone records run parallel to the vertices, so a split vertex takes a copy of its source's
    // weights and bone indices.
    if (!m_blend.empty()) {
        std::vector<BlendRecord> blend(count);
        for (unsigned i = 0; i < count; ++i) blend[i] = m_blend[m_vertexRemap[i]];
        m_blend.swap(blend);
    }
    m_pVB = NewVertexBuffer(m_stride * count, BufferName());
    if (BYTE* out = m_pVB->Lock())
        for (unsigned i = 0; i < count; ++i)
            std::memcpy(out + size_t(i) * m_stride, &source[size_t(m_vertexRemap[i]) * m_stride], m_stride);
    if (!m_blend.empty()) {
        // Only after the new vertex buffer is filled: CreateBoneBuffers calls BuildSkinBounds,
        // which reads positions from m_pVB and expects one for every bone record.
        CreateBoneBuffers();
        m_bindPose = false;
    }
}

// Two bytes per index. The narrowing to WORD relies on ComputeTangents having turned away vertex
// counts above kMaxVertices.
void Mesh::CreateRemappedIndexBuffer(const std::vector<unsigned>& indexList) {
    m_pIB = GetIndexBufferManager()->CreateIndexBuffer(UINT(indexList.size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY,
                                                       D3DPOOL_DEFAULT, false, BufferName());
    if (auto* out = reinterpret_cast<WORD*>(m_pIB->Lock()))
        for (size_t i = 0; i < indexList.size(); ++i) out[i] = WORD(indexList[i]);
}

// generatorVertices must point to MeshMender::Vertex records, at least m_numVertices of them, in
// the order of the remap.
void Mesh::CreateTangentBuffer(bool variant, const void* generatorVertices) {
    const auto* vertices = static_cast<const MeshMender::Vertex*>(generatorVertices);
    auto buffer = GetVertexBufferManager()->CreateVertexBuffer(m_numVertices * sizeof(TangentRecord), kTangentFVF,
                                                               BufferUsage(), D3DPOOL_DEFAULT, false, BufferName());
    (variant ? m_pTangentsSmoothed : m_pTangents) = buffer;
    auto* out = reinterpret_cast<TangentRecord*>(buffer->Lock());
    if (!out) return;
    for (unsigned i = 0; i < m_numVertices; ++i) {
        const MeshMender::Vertex& v = vertices[i];
        out[i] = {{v.tangent[0], v.tangent[1], v.tangent[2]}, 1.0f, {v.binormal[0], v.binormal[1], v.binormal[2]}, v.extra};
    }
}

bool Mesh::LoadTangentCache(bool variant) {
    // The first call constructs the storage and so registers the folder, which has to happen
    // before ReadWhole looks up a name.
    ProcessWide<TangentStorage>::Get();
    const std::string owner = OwnerName();
    bool found = false;
    const std::vector<uint8_t> mending = ReadWhole(TangentCache::MendingName(owner, m_meshIndex, variant), &found);
    if (!found) return false;
    const std::vector<uint8_t> frames = ReadWhole(TangentCache::FrameName(owner, m_meshIndex, variant), &found);
    if (!found) return false;
    std::vector<unsigned> remap, indexList;
    std::string reason;
    // The assignment inside the condition only supplies the text for the log: the string is never
    // empty, so the size test alone decides. At 32 bytes a record, 100 remapped vertices need 3200
    // bytes of frames.
    if (!TangentCache::DecodeMending(mending.data(), mending.size(), m_numVertices, &remap, &indexList, &reason) ||
        (frames.size() < remap.size() * sizeof(TangentRecord) && !(reason = "frame file too short").empty())) {
        LogMessage(GetMainLog(), "Tangent cache of %s mesh %u ignored: %s\n", owner.c_str(), m_meshIndex, reason.c_str());
        return false;
    }
    // Members change only from here on, so a missing or rejected cache leaves the mesh as it was
    // and ComputeTangents builds the frames itself.
    m_vertexRemap.swap(remap);
    m_indexList.swap(indexList);
    const UINT bytes = UINT(m_vertexRemap.size() * sizeof(TangentRecord));
    auto buffer = GetVertexBufferManager()->CreateVertexBuffer(bytes, kTangentFVF, BufferUsage(), D3DPOOL_DEFAULT, false,
                                                               BufferName());
    if (BYTE* out = buffer->Lock(); out && bytes) std::memcpy(out, frames.data(), bytes);
    (variant ? m_pTangentsSmoothed : m_pTangents) = buffer;
    m_numVertices = unsigned(m_vertexRemap.size());
    return true;
}

void Mesh::SaveTangentCache(bool variant) const {
    if (m_vertexRemap.empty() || m_indexList.empty()) return;
    // The result is ignored because the folder may already exist; if it can't be made, fopen fails
    // and nothing is written.
    _mkdir("Tangents");
    const std::string owner = OwnerName();
    const std::vector<uint8_t> mending = TangentCache::EncodeMending(m_vertexRemap, m_indexList);
    if (FILE* file = fopen(("Tangents\\" + TangentCache::MendingName(owner, m_meshIndex, variant)).c_str(), "wb")) {
        fwrite(mending.data(), 1, mending.size(), file);
        fclose(file);
    }
    const std::shared_ptr<CManagedBuffer>& tangents = variant ? m_pTangentsSmoothed : m_pTangents;
    // LoadTangentCache needs both files, so a mending file without its frame file counts as no
    // cache.
    if (!tangents || !tangents->GetData()) return;
    if (FILE* file = fopen(("Tangents\\" + TangentCache::FrameName(owner, m_meshIndex, variant)).c_str(), "wb")) {
        // Bounded by the buffer as well as by the vertex count, so the write can't read past the
        // tangent data.
        fwrite(tangents->GetData(), 1, std::min<size_t>(tangents->GetByteSize(), m_numVertices * sizeof(TangentRecord)), file);
        fclose(file);
    }
}
