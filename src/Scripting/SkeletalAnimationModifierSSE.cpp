/*
 * Skins a geometry object's meshes on the CPU so that their vertices follow bone objects of the
 * scene. Bind stores the meshes' vertices as 16-byte aligned records in world space, with weights
 * and bone indexes, and fills the bone table with inverse bind matrices. Apply binds on first use
 * or when a vertex count has changed, builds one matrix per bone and lets SkinMeshes run the
 * kernel from the records into the vertex buffers. The bind pose is whatever pose the object and
 * the bones have when Bind runs. The bone table, the skin matrices and the records' bone numbers
 * share one index.
 */
#include "Scripting/SkeletalAnimationModifierSSE.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Engine/BufferManager.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/SkinningKernel.h"
#include "SkinningSwitch.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

// Below this the modifier's clock has not ticked since the last skin (2^-23 s).
constexpr double kClockTick = 1.1920929e-7;
// A mesh with exactly two texture coordinate sets is rewritten to this layout, which the kernel
// writes: position, normal and three sets of two floats.
constexpr DWORD kSkeletalFVF = 0x312;
// 12 bytes of position, 12 of normal and 3 sets of 8 make 48, which is also the most the kernel
// writes to a vertex.
constexpr UINT kSkeletalVertexSize = 48;
constexpr DWORD kSkeletalUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
// Two vectors of four floats for each vertex, 2 * 16 bytes.
constexpr UINT kTangentPairBytes = 32;

D3DXMATRIX IdentityBind() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The weights times 1 / their sum, through an SSE reciprocal refined by one Newton step. A sum of 0
// is left alone: the kernel then keeps the bind position.
void NormaliseWeights(float weight[4]) {
    const float sum = weight[0] + weight[1] + weight[2] + weight[3];
    if (sum == 0.f) return;
    const __m128 s = _mm_set1_ps(sum);
    __m128 r = _mm_rcp_ps(s);
    // One step of r * (2 - s * r) squares the relative error of the estimate: for s = 0.5 and r =
    // 1.9995 it gives 1.9995 * 1.00025 = 1.999999875, against an exact 2.
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.f), _mm_mul_ps(s, r)));
    _mm_storeu_ps(weight, _mm_mul_ps(_mm_loadu_ps(weight), r));
}

// What the kernel writes of each vertex: position, normal, set 0 and, for the 80-byte records,
// 16 more bytes.
UINT BytesWritten(UINT recordStride) { return recordStride == sizeof(SkinVertex) ? 32 : 48; }

}  // namespace

SkinningSwitch& GetSkinningSwitch() { return ProcessWide<SkinningSwitch>::Get(); }
void SetSkinningEnabled(bool enabled) { GetSkinningSwitch().enabled = enabled; }
bool IsSkinningEnabled() { return GetSkinningSwitch().enabled; }

// Memory from the aligned form of new[] has to go back through the aligned delete[] with the same
// alignment, so the default deleter would not do.
void SkeletalAnimationModifierSSE::AlignedFree::operator()(BYTE* p) const {
    ::operator delete[](p, std::align_val_t(16));
}

// Asks for at least 16 bytes, so a size of 0 still gives a real block. Other code relies on the
// zero fill: the matrix of a bone slot that was never filled has _44 = 0, which BoneMatricesAffine
// detects, and a third texture coordinate set the mesh lacks reads as 0.
SkeletalAnimationModifierSSE::AlignedBytes SkeletalAnimationModifierSSE::Allocate(size_t bytes) {
    AlignedBytes memory(static_cast<BYTE*>(::operator new[](std::max<size_t>(bytes, 16), std::align_val_t(16))));
    std::memset(memory.get(), 0, std::max<size_t>(bytes, 16));
    return memory;
}

SkeletalAnimationModifierSSE::SkeletalAnimationModifierSSE(Scene* scene)
    : m_boneTable(Allocate(kMaxSkinBones * sizeof(BoneSlot))),
      m_skinMatrices(Allocate(kMaxSkinBones * sizeof(D3DXMATRIX))),
      m_pScene(scene),
      m_timer(1.f, 0.0, GetGlobalTimer()) {
    // The zeroed table is not yet a valid empty one, because an empty slot holds an identity
    // matrix.
    ClearBones();
}

SkeletalAnimationModifierSSE::~SkeletalAnimationModifierSSE() = default;

void SkeletalAnimationModifierSSE::ClearBones() {
    auto* slots = reinterpret_cast<BoneSlot*>(m_boneTable.get());
    for (unsigned i = 0; i < kMaxSkinBones; ++i) {
        slots[i].inverseBind = IdentityBind();
        slots[i].bone = nullptr;
    }
    m_boneCount = 0;
}

// Null stands for both an index out of range and an empty slot.
Object* SkeletalAnimationModifierSSE::GetBone(unsigned index) const {
    return index < kMaxSkinBones ? reinterpret_cast<const BoneSlot*>(m_boneTable.get())[index].bone : nullptr;
}

// In these accessors `skin` counts the meshes that were bound, not the object's meshes, and is not
// range checked. If mesh 0 was refused and mesh 1 bound, skin 0 has mesh index 1.
unsigned SkeletalAnimationModifierSSE::GetSkinMeshIndex(size_t skin) const { return m_skins[skin].meshIndex; }
size_t SkeletalAnimationModifierSSE::GetSkinVertexCount(size_t skin) const { return m_skins[skin].vertexCount; }
UINT SkeletalAnimationModifierSSE::GetSkinStride(size_t skin) const { return m_skins[skin].stride; }
const BYTE* SkeletalAnimationModifierSSE::GetSkinRecords(size_t skin) const { return m_skins[skin].vertices.get(); }
bool SkeletalAnimationModifierSSE::HasSkinTangents(size_t skin) const { return m_skins[skin].tangents != nullptr; }

// The first bone put in a slot keeps it; a second one is logged and dropped until the slot is
// freed. An index out of range or a null bone is ignored silently.
void SkeletalAnimationModifierSSE::AddBone(unsigned index, Object* bone) {
    if (index >= kMaxSkinBones || !bone) return;
    auto& slot = reinterpret_cast<BoneSlot*>(m_boneTable.get())[index];
    if (slot.bone) {
        LogMessage(GetMainLog(), "Error: bone %s with index %i is already present!\n", bone->GetName().c_str(),
                   int(index));
        return;
    }
    // The count is the highest index used plus one, not the number of bones: bones at 0 and 5 give
    // 6, with four empty slots between them.
    m_boneCount = std::max(m_boneCount, int(index) + 1);
    // The bone's world matrix at this moment becomes its bind pose, so the bone must not have been
    // animated away from the pose the vertices are bound in.
    D3DXMatrixInverse(&slot.inverseBind, nullptr, &bone->GetWorldMatrix());
    slot.bone = bone;
}

// Empties the slot without lowering m_boneCount, so the other bones keep their indexes. Apply
// skips the empty slot, whose skin matrix then stays as last computed.
void SkeletalAnimationModifierSSE::FreeBone(unsigned index) {
    if (index >= kMaxSkinBones) return;
    auto& slot = reinterpret_cast<BoneSlot*>(m_boneTable.get())[index];
    slot.bone = nullptr;
    slot.inverseBind = IdentityBind();
}

void SkeletalAnimationModifierSSE::Bind(GeomObject* object) {
    ClearBones();
    // Set even if no mesh turns out to be skinnable, so that Apply does not repeat the bind and
    // its log messages on each call.
    m_bound = true;
    m_skins.clear();
    const std::vector<Mesh*>& meshes = object->GetMeshes();
    for (unsigned i = 0; i < meshes.size(); ++i) BindMesh(object, i);

    if (meshes.empty() || !m_pScene) return;
    // The bone names come from the first mesh alone, and the one table serves all the meshes:
    // their blend records must number the bones as the first mesh does.
    const Mesh* first = meshes[0];
    for (unsigned b = 0; b < first->GetNumBones(); ++b) {
        const Mesh::BoneRecord& record = first->GetBone(b);
        Object* bone = m_pScene->FindObject(record.name);
        if (!bone) {
            LogMessage(GetMainLog(), "Error: can't find bone object %s\n", record.name.c_str());
            continue;
        }
        // A bone that is itself a mesh is hidden, so that the skeleton does not show together with
        // the skin.
        if (bone->IsGeometry()) static_cast<GeomObject*>(bone)->SetVisible(false, false);
        AddBone(record.index, bone);
    }
}

// Turns one mesh into a Skin record. A mesh that can't be skinned is logged and gets no record, so
// SkinMeshes never touches it, and Bind goes on with the next mesh.
bool SkeletalAnimationModifierSSE::BindMesh(GeomObject* object, unsigned i) {
    Mesh* mesh = object->GetMeshes()[i];
    const char* name = object->Object::GetName().c_str();
    // Has to come before the active tangent stream is read below.
    mesh->EnsureTangents();
    const std::vector<Mesh::BlendRecord>& blend = mesh->GetBlendData();
    if (mesh->GetNumBones() == 0) {
        LogMessage(GetMainLog(), "Error: mesh %u of object %s doesn't contain bones!\n", i, name);
        return false;
    }
    const size_t count = mesh->GetNumVertices();
    if (blend.empty() || blend.size() < count) {
        LogMessage(GetMainLog(), "Error: mesh %u of object %s doesn't contain bone weights!\n", i, name);
        return false;
    }
    const VertexLayout layout(mesh->GetFVF());
    // Two sets need a rewrite because the larger record makes the kernel write 48 bytes, while
    // position, normal and two sets of two floats fill only 40.
    const bool convert = layout.GetTexCoordSets() == 2;
    const UINT stride = layout.GetTexCoordSets() <= 1 ? sizeof(SkinVertex) : sizeof(SkinVertexSets);
    // The kernel writes position, normal and set 0 (and 16 bytes more) into every vertex: a layout
    // without them, or a vertex too small for them, would put the last vertices past the buffer.
    bool writable = layout.HasPosition() && layout.HasNormal() && layout.GetTexCoordSets() >= 1;
    // Eight bytes are copied from each set, so set 0 must be exactly two floats and sets 1 and 2
    // at least two. Sets after the third are not looked at.
    for (unsigned k = 0; writable && k < std::min(layout.GetTexCoordSets(), 3u); ++k)
        writable = k == 0 ? layout.GetTexCoordSize(0) == 2 : layout.GetTexCoordSize(k) >= 2;
    // With one set of two floats the vertex is 12 + 12 + 8 = 32 bytes, just what the kernel writes
    // for the smaller record.
    if (writable) writable = (convert ? kSkeletalVertexSize : layout.GetVertexSize()) >= BytesWritten(stride);
    if (!writable || mesh->GetVertexData().size() < count * layout.GetVertexSize()) {
        LogMessage(GetMainLog(), "Error: mesh %u of object %s has a vertex format (0x%x) that can't be skinned!\n", i,
                   name, unsigned(mesh->GetFVF()));
        return false;
    }

    const D3DXMATRIX& world = object->GetWorldMatrix();
    D3DXMATRIX inverse, normalMatrix;
    D3DXMatrixInverse(&inverse, nullptr, &world);
    // Normals take the inverse transpose so that they stay perpendicular under uneven scaling:
    // where the world matrix doubles x, the normal's x is halved. The result is not brought back
    // to unit length here.
    D3DXMatrixTranspose(&normalMatrix, &inverse);

    Skin skin{i, Allocate(count * stride), nullptr, count, stride, SkinBounds()};
    const std::shared_ptr<CManagedBuffer>& tangentStream = mesh->GetActiveTangentStream();
    const bool tangents = tangentStream && tangentStream->GetData() &&
                          tangentStream->GetByteSize() >= count * kTangentPairBytes;
    if (tangents) skin.tangents = Allocate(count * kTangentPairBytes);

    std::shared_ptr<CManagedBuffer> replacement;
    std::vector<BYTE> replacementBytes;
    if (convert) {
        replacement = GetVertexBufferManager()->CreateVertexBuffer(
            UINT(count * kSkeletalVertexSize), kSkeletalFVF, kSkeletalUsage, D3DPOOL_DEFAULT, false,
            object->Object::GetName() + FormatString("mesh%02u_skeletal", i));
        // The zero fill stays visible in bytes 40 to 47 of each vertex, the third set, which the
        // loop below does not write.
        replacementBytes.assign(count * kSkeletalVertexSize, 0);
    }

    const BYTE* source = mesh->GetVertexData().data();
    for (size_t j = 0; j < count; ++j) {
        auto& v = *reinterpret_cast<SkinVertex*>(skin.vertices.get() + j * stride);
        const D3DXVECTOR3 position(layout.Position(source, j));
        const D3DXVECTOR3 normal(layout.Normal(source, j));
        D3DXVECTOR3 p, n;
        D3DXVec3TransformCoord(&p, &position, &world);
        D3DXVec3TransformNormal(&n, &normal, &normalMatrix);
        // The fourth element is 1 for a position, so a matrix's translation applies to it, and 0
        // for a normal, so it does not.
        const float bindPosition[4] = {p.x, p.y, p.z, 1.f}, bindNormal[4] = {n.x, n.y, n.z, 0.f};
        std::memcpy(v.position, bindPosition, 16);
        std::memcpy(v.normal, bindNormal, 16);

        const Mesh::BlendRecord& weights = blend[j];
        v.boneCount = 0;
        for (int b = 0; b < 3; ++b) v.weight[b] = weights.weight[b];
        // The file gives three weights and the fourth is the rest: 0.5, 0.3 and 0.1 leave 0.1. The
        // sum is thus already about 1, and NormaliseWeights only takes out rounding.
        v.weight[3] = 1.f - (weights.weight[0] + weights.weight[1] + weights.weight[2]);
        for (int b = 0; b < 4; ++b) {
            v.bone[b] = weights.bone[b];
            // Counts the slots that name a bone; the kernel and BuildBounds then read that many
            // slots, starting from slot 0.
            if (weights.bone[b] != kNoBone) ++v.boneCount;
        }
        NormaliseWeights(v.weight);

        if (tangents) {
            const auto* pair = reinterpret_cast<const float*>(tangentStream->GetData() + j * kTangentPairBytes);
            auto* out = reinterpret_cast<float*>(skin.tangents.get() + j * kTangentPairBytes);
            for (int half = 0; half < 2; ++half) {
                const D3DXVECTOR3 direction(pair + 4 * half);
                D3DXVECTOR3 turned;
                D3DXVec3TransformNormal(&turned, &direction, &normalMatrix);
                // Only the first three floats are a direction; the fourth is carried over
                // unchanged.
                const float value[4] = {turned.x, turned.y, turned.z, pair[4 * half + 3]};
                std::memcpy(out + 4 * half, value, 16);
            }
        }
        std::memcpy(v.texCoord0, layout.TexCoord(source, j, 0), 8);
        if (stride == sizeof(SkinVertexSets)) {
            auto& sets = static_cast<SkinVertexSets&>(v);
            std::memcpy(sets.texCoords12, layout.TexCoord(source, j, 1), 8);
            if (layout.GetTexCoordSets() > 2) std::memcpy(sets.texCoords12 + 2, layout.TexCoord(source, j, 2), 8);
        }
        if (convert) {
            BYTE* out = replacementBytes.data() + j * kSkeletalVertexSize;
            // The replacement gets the untransformed position and normal, not the world space ones
            // of the record, so it holds the same geometry as the loaded buffer until the first
            // skin.
            std::memcpy(out, &position, 12);
            std::memcpy(out + 12, &normal, 12);
            std::memcpy(out + 24, layout.TexCoord(source, j, 0), 8);
            std::memcpy(out + 32, layout.TexCoord(source, j, 1), 8);
        }
    }
    // The swap waits for the end of the loop, because `source` points into the mesh's own vertex
    // data.
    if (replacement) {
        if (BYTE* memory = replacement->Lock()) std::memcpy(memory, replacementBytes.data(), replacementBytes.size());
        mesh->ReplaceVertexBuffer(replacement, kSkeletalFVF, replacementBytes);
    }
    BuildBounds(skin);
    // Until the first skin sets the box, the buffer's contents are not known to any box (a bind
    // again may have put the loaded vertices back).
    mesh->SetVertexBoxUnbounded();
    // Without usable bounds no box can follow the skinned vertices, and culling by a wrong one
    // would hide a visible mesh.
    if (!skin.bounds.IsBounded()) mesh->SetBoxCulling(false);
    m_skins.push_back(std::move(skin));
    return true;
}

// The kernel blends the bones of the first boneCount slots that name one and divides by the sum of
// their weights (for affine matrices): those weights over their sum. With none, or all of weight 0,
// the vertex keeps its bind position.
void SkeletalAnimationModifierSSE::BuildBounds(Skin& skin) {
    skin.bounds.Clear();
    for (size_t j = 0; j < skin.vertexCount; ++j) {
        const auto& v = *reinterpret_cast<const SkinVertex*>(skin.vertices.get() + j * skin.stride);
        // A vertex with no bones still has slot 0 looked at; that slot names none, so the vertex
        // ends up as a fixed one.
        const int n = std::clamp(int(v.boneCount), 1, 4);
        uint8_t bones[4];
        float weights[4], sum = 0.f;
        int count = 0;
        bool weighted = false;
        for (int b = 0; b < n; ++b) {
            if (v.bone[b] == kNoBone) continue;
            bones[count] = v.bone[b];
            weights[count] = v.weight[b];
            sum += v.weight[b];
            weighted = weighted || v.weight[b] != 0.f;
            ++count;
        }
        if (!weighted) {
            // The test is on single weights, not on their sum: weights of 1 and -1 also add up to
            // 0 but are not a vertex at rest.
            skin.bounds.AddFixedVertex(v.position);
        } else if (!(sum > 0.f) || !std::isfinite(sum)) {
            // Written as !(sum > 0) so that a NaN sum lands here too. One such vertex makes the
            // whole mesh unbounded, so the rest need no visit.
            skin.bounds.MarkUnbounded();
            return;
        } else {
            // Weights of 0.6 and 0.2 become 0.75 and 0.25, the shares the kernel's division gives
            // them.
            for (int b = 0; b < count; ++b) weights[b] /= sum;
            skin.bounds.AddVertex(v.position, bones, weights, count);
        }
    }
}

// The bounds hold where the kernel's division by the blended [3][3] element is by the weights'
// sum: a bone without a matrix (zero) or a projective one would move the vertices elsewhere.
bool SkeletalAnimationModifierSSE::BoneMatricesAffine() const {
    const auto* matrices = reinterpret_cast<const D3DXMATRIX*>(m_skinMatrices.get());
    for (int i = 0; i < m_boneCount; ++i)
        if (!(std::fabs(matrices[i]._44 - 1.f) <= 1e-5f)) return false;
    // Reached when each _44 is within 0.00001 of 1; the negated comparison above also turns down a
    // NaN.
    return true;
}

// Compares vertex counts of the bound meshes only. With no bound meshes it answers false, so an
// object that can't be skinned is not bound again and again.
bool SkeletalAnimationModifierSSE::NeedsRebind(GeomObject* object) const {
    for (const Skin& skin : m_skins) {
        const Mesh* mesh = object->GetMesh(skin.meshIndex);
        if (!mesh || mesh->GetNumVertices() != skin.vertexCount) return true;
    }
    return false;
}

void SkeletalAnimationModifierSSE::Apply(Object* object) {
    if (!IsSkinningEnabled() || !object || !object->IsGeometry()) return;
    auto* geom = static_cast<GeomObject*>(object);
    // Must precede the identity matrix set below, since BindMesh moves the vertices by the
    // object's own world matrix. It also runs while m_enabled is off, so the bind pose is taken at
    // the first call.
    if (!m_bound || NeedsRebind(geom)) Bind(geom);
    if (m_boneCount == 0 || !m_enabled) return;

    // The skinned vertices are in world space already.
    geom->SetWorldMatrix(IdentityBind());
    if (geom->Object::IsStatic()) geom->ClearStaticFlag();

    // The timer goes back to 0 with each skin, so further calls before it advances return here and
    // the buffers keep the last result. The identity world matrix has been set by then in either
    // case.
    if (m_timer.GetTime() < kClockTick) return;
    m_timer.SetTime(0.f);

    const auto* slots = reinterpret_cast<const BoneSlot*>(m_boneTable.get());
    auto* matrices = reinterpret_cast<D3DXMATRIX*>(m_skinMatrices.get());
    // The inverse bind takes a vertex into the bone's space and the current matrix brings it back
    // out: for a bone bound at x = 2 and now at x = 5, a vertex at x = 3 goes to 1 and then to 6.
    // In the bind pose the product is the identity.
    for (int i = 0; i < m_boneCount; ++i)
        if (slots[i].bone) D3DXMatrixMultiply(&matrices[i], &slots[i].inverseBind, &slots[i].bone->GetWorldMatrix());
    SkinMeshes(geom);
}

// Writes from the bind records on each pass, never from the last result, so errors do not build up
// over time.
void SkeletalAnimationModifierSSE::SkinMeshes(GeomObject* object) {
    ++m_skinPasses;
    const auto* matrices = reinterpret_cast<const D3DXMATRIX*>(m_skinMatrices.get());
    const bool affine = BoneMatricesAffine();
    for (const Skin& skin : m_skins) {
        Mesh* mesh = object->GetMesh(skin.meshIndex);
        if (!mesh) continue;
        const std::shared_ptr<CManagedBuffer>& buffer = mesh->GetVertexBuffer();
        const size_t count = std::min<size_t>(mesh->GetNumVertices(), skin.vertexCount);
        const UINT vertexSize = mesh->GetStride();
        // The kernel writes a fixed number of bytes to each vertex, so a vertex too small or a
        // buffer too short would be overrun. Such a mesh is skipped and keeps its contents and its
        // box.
        if (!buffer || !buffer->GetData() || vertexSize < BytesWritten(skin.stride) ||
            buffer->GetByteSize() < count * vertexSize)
            continue;
        BYTE* destination = buffer->Lock();
        float* tangentOut = nullptr;
        // Tangents are skinned only if they were recorded at bind and the stream still has room;
        // otherwise the kernel gets null for both source and target.
        if (skin.tangents) {
            const std::shared_ptr<CManagedBuffer>& stream = mesh->GetActiveTangentStream();
            if (stream && stream->GetData() && stream->GetByteSize() >= count * kTangentPairBytes)
                tangentOut = reinterpret_cast<float*>(stream->Lock());
        }
        SkinVerticesSSE(skin.vertices.get(), skin.stride, count, matrices, unsigned(m_boneCount), destination,
                        vertexSize, tangentOut ? reinterpret_cast<const float*>(skin.tangents.get()) : nullptr,
                        tangentOut);
        // The box of what the buffer holds now; bones past the count are left out by the kernel,
        // so a box needing one bounds nothing.
        D3DXVECTOR3 lo, hi;
        if (affine && skin.bounds.Compute(matrices, unsigned(m_boneCount), &lo, &hi))
            mesh->SetVertexBox(lo, hi);
        else
            mesh->SetVertexBoxUnbounded();
    }
}
