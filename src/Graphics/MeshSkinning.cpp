// Skinning on the GPU: the bind pose of the bones, and per draw the "BoneMatrices" rows and the
// bone stream.
#include <algorithm>
#include <cstring>

#include "Engine/EffectVariable.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/MeshSceneLink.h"
#include "Engine/Technique.h"
#include "Utils/Log.h"

namespace {
constexpr UINT kBoneStride = 16;

D3DXMATRIX IdentityBoneMatrix() {
    D3DXMATRIX m;
    return *D3DXMatrixIdentity(&m);
}
}  // namespace

D3DXMATRIX ComputeInitialWorldMatrix(const MeshSceneLink& scene, const Object* object) {
    if (!object) return IdentityBoneMatrix();
    D3DXMATRIX result = scene.GetInitialMatrix(object);
    for (const Object* parent = scene.GetParent(object); parent; parent = scene.GetParent(parent))
        result = result * scene.GetInitialMatrix(parent);
    return result;
}

void Mesh::EnableSkinning() {
    m_skinning = true;
    if (!m_blend.empty() && !m_pBoneBuffer) {
        CreateBoneBuffers();
        m_bindPose = false;
    }
    // Culled by its bones' boxes where those bound it; otherwise never.
    if (!m_pBoneBuffer || !m_skinBounds.IsBounded()) m_boxCulling = false;
}

// Each vertex as the device skins it: the three weights of the bone stream and one minus their sum.
void Mesh::BuildSkinBounds() {
    m_skinBounds.Clear();
    const BYTE* data = m_pVB ? m_pVB->GetData() : nullptr;
    const size_t count = m_blend.size();
    if (!data || m_stride < 12 || m_pVB->GetByteSize() < count * m_stride || count < m_numVertices) {
        m_skinBounds.MarkUnbounded();
        return;
    }
    for (size_t v = 0; v < count; ++v) {
        const BlendRecord record = DeviceBoneRecord(m_blend[v]);
        const float weights[4] = {record.weight[0], record.weight[1], record.weight[2],
                                  1.f - record.weight[0] - record.weight[1] - record.weight[2]};
        float position[3];
        std::memcpy(position, data + v * m_stride, sizeof position);
        m_skinBounds.AddVertex(position, record.bone, weights, 4);
    }
}

// The tables run to the largest bone index, whatever the record count; a bone the scene lacks
// keeps the identity and is told once per computation.
void Mesh::ComputeBindPose() {
    unsigned count = 0;
    for (const BoneRecord& bone : m_bones) count = std::max(count, unsigned(bone.index) + 1);
    m_boneOffsets.assign(count, IdentityBoneMatrix());
    m_boneObjects.assign(count, nullptr);
    const Object* owner = m_pScene && m_pOwner ? m_pScene->GetOwnerObject(m_pOwner) : nullptr;
    const D3DXMATRIX ownerInitial = m_pScene ? ComputeInitialWorldMatrix(*m_pScene, owner) : IdentityBoneMatrix();
    for (const BoneRecord& bone : m_bones) {
        const Object* object = m_pScene ? m_pScene->FindObject(bone.name) : nullptr;
        if (!object) {
            LogMessage(GetMainLog(), "ERROR: bone %s of object %s is not in the scene\n", bone.name.c_str(),
                       OwnerName().c_str());
            continue;
        }
        m_boneObjects[bone.index] = object;
        const D3DXMATRIX boneInitial = ComputeInitialWorldMatrix(*m_pScene, object);
        D3DXMATRIX inverse;
        if (D3DXMatrixInverse(&inverse, nullptr, &boneInitial)) m_boneOffsets[bone.index] = ownerInitial * inverse;
    }
    m_bindPose = true;
}

// Offset x current bone world matrix.
D3DXMATRIX Mesh::BoneMatrix(size_t bone) const {
    const D3DXMATRIX world = m_boneObjects[bone] ? m_pScene->GetWorldMatrix(m_boneObjects[bone]) : IdentityBoneMatrix();
    return m_boneOffsets[bone] * world;
}

// Three rows per bone: the first three columns of its matrix.
void Mesh::PackBoneRows() {
    m_packedBones.resize(m_boneOffsets.size() * 3);
    for (size_t i = 0; i < m_boneOffsets.size(); ++i) {
        const D3DXMATRIX m = BoneMatrix(i);
        for (int column = 0; column < 3; ++column)
            m_packedBones[3 * i + column] = D3DXVECTOR4(m.m[0][column], m.m[1][column], m.m[2][column], m.m[3][column]);
    }
}

EffectVariablePtr Mesh::BoneVariable() {
    if (m_pMaterial != m_pBoneMaterial || m_boneVariable.expired()) {
        m_pBoneMaterial = m_pMaterial;
        Technique* technique = m_pMaterial && m_pMaterial->IsReady() ? m_pMaterial->GetTechnique() : nullptr;
        m_boneVariable = technique ? technique->GetVariable("BoneMatrices") : EffectVariablePtr();
    }
    return m_boneVariable.lock();
}

// Only a draw through the material's own effect, declaring the bone rows, puts the vertices
// where the bones say; the device has the rows of the bones that fit the declared array alone.
bool Mesh::GetSkinnedBox(D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
    if (!m_skinning || !m_pBoneBuffer || !m_useMaterial || !m_skinBounds.IsBounded()) return false;
    const EffectVariablePtr variable = BoneVariable();
    if (!variable || variable->GetDeclaredArraySize() == 0) return false;
    if (!m_bindPose) ComputeBindPose();
    const size_t count = std::min<size_t>(m_boneOffsets.size(), variable->GetDeclaredArraySize() / 3);
    m_cullBones.resize(count);
    for (size_t i = 0; i < count; ++i) m_cullBones[i] = BoneMatrix(i);
    return m_skinBounds.Compute(m_cullBones.data(), unsigned(count), lo, hi);
}

UINT Mesh::UploadSkinning(IDirect3DDevice9* device, UINT stream) {
    if (!m_bindPose) ComputeBindPose();
    const EffectVariablePtr variable = BoneVariable();
    if (!variable) return stream;
    PackBoneRows();
    variable->SetFloat4Array(m_packedBones.data(), unsigned(m_packedBones.size()));
    m_pBoneBuffer->Prepare();
    device->SetStreamSource(stream, m_pBoneBuffer->GetVertexBuffer(), m_pBoneBuffer->GetOffset(), kBoneStride);
    return stream + 1;
}
