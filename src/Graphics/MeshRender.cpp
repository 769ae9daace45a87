// What a mesh does when its geometry object draws it: the frustum and occluder tests of its box,
// the pass loop with its streams, the per-pass information dump and the debug drawing.
#include <algorithm>
#include <cstring>
#include <limits>

#include "DeviceStateDump.h"
#include "Engine/ManagedBuffer.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/MeshSceneLink.h"
#include "Engine/MeshStatistics.h"
#include "Engine/SceneLink.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "MaterialEffect.h"
#include "MeshDebugDraw.h"
#include "Utils/ProcessWide.h"
#include "Utils/TuningControl.h"

namespace {

constexpr UINT kTangentStride = 32, kTangentStream = 1;

void TransformCorners(const D3DXVECTOR3* corners, const D3DXMATRIX& matrix, D3DXVECTOR3* out) {
    for (int i = 0; i < 8; ++i) D3DXVec3TransformCoord(&out[i], &corners[i], &matrix);
}

// A corner on the plane, or NaN, is not in front.
bool SomeCornerInFront(const D3DXPLANE& plane, const D3DXVECTOR3* corners) {
    for (int i = 0; i < 8; ++i)
        if (plane.a * corners[i].x + plane.b * corners[i].y + plane.c * corners[i].z + plane.d > 0.f) return true;
    return false;
}

// Each bit of the corner number picks one axis: 5 is binary 101 and gives (hi.x, lo.y, hi.z).
// ComputeBounds lists its corners in another order, which the plane test doesn't notice.
void BoxCorners(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, D3DXVECTOR3* out) {
    for (int i = 0; i < 8; ++i) out[i] = D3DXVECTOR3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
}

// The box is rejected when all eight corners are on or behind one and the same plane. A box that
// is outside but not fully behind a single plane still passes, so the test may draw too much but
// doesn't cull a box that reaches into view.
bool CornersInsidePlanes(const D3DXPLANE* planes, const D3DXVECTOR3* corners) {
    for (int p = 0; p < 6; ++p)
        if (!SomeCornerInFront(planes[p], corners)) return false;
    return true;
}

// NaN differs from everything, itself included. The box setters use this: a NaN in the cached
// planes makes the next comparison fail.
bool SameFloats(const float* a, const float* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    return *D3DXMatrixIdentity(&m);
}

}  // namespace

MeshStatistics& GetMeshStatistics() { return ProcessWide<MeshStatistics>::Get(); }

// The handler captures nothing and looks the statistics up on each change, so it depends on no
// object's lifetime. The value returned is the one BindChange gives.
uint64_t BindMeshTuning(TuningControl* tuning) {
    return tuning->BindChange("Debug.VectorsLength", [](float length) { GetMeshStatistics().debugVectorLength = length; });
}

// Without a scene or an owner object the mesh is taken to be in world space already.
D3DXMATRIX Mesh::OwnerWorldMatrix() const {
    const Object* owner = m_pScene && m_pOwner ? m_pScene->GetOwnerObject(m_pOwner) : nullptr;
    return owner ? m_pScene->GetWorldMatrix(owner) : Identity();
}

bool Mesh::IsBoxInsidePlanes(const D3DXPLANE planes[6]) {
    D3DXVECTOR3 corners[8];
    if (m_skinning) {
        // The device puts skinned vertices in world space itself.
        D3DXVECTOR3 lo, hi;
        // With no box to test, the mesh counts as inside: drawing it needlessly is better than
        // losing it from view.
        if (!GetSkinnedBox(&lo, &hi)) return true;
        BoxCorners(lo, hi, corners);
    } else {
        if (!m_cullBounded) return true;
        TransformCorners(m_cullCorners, OwnerWorldMatrix(), corners);
    }
    return CornersInsidePlanes(planes, corners);
}

// Replaces the box used for culling and occlusion. m_corners, which sizes the ray tree, is left
// alone.
void Mesh::SetVertexBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    BoxCorners(lo, hi, m_cullCorners);
    m_cullBounded = true;
    m_cachedPlanes[0].a = std::numeric_limits<float>::quiet_NaN();  // the cached answer was for another box
}

// Until SetVertexBox is called again, an unskinned mesh passes each plane test and is never
// reported as occluded.
void Mesh::SetVertexBoxUnbounded() {
    m_cullBounded = false;
    m_cachedPlanes[0].a = std::numeric_limits<float>::quiet_NaN();
}

// Without update the last answer is returned and nothing is tested. Otherwise an unskinned mesh is
// tested again when the planes or the world transform have changed. The cache watches the state
// manager's transform while the test uses the owner's matrix, so the two must change together.
bool Mesh::IsVisible(bool update) {
    if (!update) return m_visible;
    const D3DXPLANE* planes = GetSceneLink().frustumPlanes;
    const D3DMATRIX* world = GetStateManager()->GetTransformCache(D3DTS_WORLD);
    // Bones move while the world matrix stays: a skinned mesh is tested every time. Its answer is
    // kept for what reads the last one (a shark's time out of view).
    if (m_skinning) return m_visible = IsBoxInsidePlanes(planes);
    // Six planes of four floats make 24, and the matrix has 16.
    if (SameFloats(&planes[0].a, &m_cachedPlanes[0].a, 24) && SameFloats(&world->_11, &m_cachedWorld._11, 16))
        return m_visible;
    std::copy(planes, planes + 6, m_cachedPlanes);
    m_cachedWorld = *world;
    m_visible = IsBoxInsidePlanes(planes);
    return m_visible;
}

// The flag is reset first, so each early return leaves the mesh unoccluded. Owners that aren't
// static are never tested, and a world transform that can't be read also counts as not hidden.
bool Mesh::IsOccluded(IDirect3DDevice9* device) {
    m_occluded = false;
    // The occluders are tested against the static box, which a skin leaves.
    if (m_skinning || !m_cullBounded || !m_pOccluders || m_pOccluders->empty() || !m_pScene || !m_pOwner) return false;
    const Object* owner = m_pScene->GetOwnerObject(m_pOwner);
    if (!owner || !m_pScene->IsStatic(owner)) return false;
    D3DXMATRIX world;
    if (FAILED(device->GetTransform(D3DTS_WORLD, &world))) return false;
    D3DXVECTOR3 corners[8];
    TransformCorners(m_cullCorners, world, corners);
    m_occluded = IsHiddenByOccluders(*m_pOccluders, corners, 8);
    return m_occluded;
}

// Without a material the mesh is drawn in one pass. A material that isn't ready gives no passes
// unless its pass count is overridden; then the passes run without a technique.
void Mesh::Render(IDirect3DDevice9* device) {
    if (!m_drawable || !m_pVB || !m_pIB) return;
    Material* material = m_useMaterial ? m_pMaterial : nullptr;
    int passes = 1;
    Technique* technique = nullptr;
    if (material) {
        if (material->IsDirty()) material->EnsureTechnique();
        const bool ready = material->IsReady();
        passes = ready || material->HasPassCountOverride() ? int(material->GetPassCount()) : 0;
        technique = ready ? material->GetTechnique() : nullptr;
        // The name is compared when the technique changes, not on each draw. While there is no
        // technique, m_perLight keeps its last value.
        if (technique && technique != m_pLastTechnique) {
            m_pLastTechnique = technique;
            m_perLight = technique->GetName() == "OmniPass";
        }
    }
    if (passes < 0) return;
    // The vertices must be in place before the first pass. The call returns at once when this
    // variant is already uploaded.
    UploadVertexData(m_smoothing && m_perLight);
    for (int pass = 0; pass < passes; ++pass) DrawPass(device, pass);
}

// Returns the next free stream number: 2 when tangents are bound, otherwise 1.
UINT Mesh::BindTangents(IDirect3DDevice9* device, Technique* technique) {
    if (technique && technique->UsesTangents()) {
        std::shared_ptr<CManagedBuffer>& stream = m_smoothing ? m_pTangentsSmoothed : m_pTangents;
        // The variable is a reference to the member, so a stream made by this call is seen by the
        // check that follows.
        if (!stream) PrepareTangents();
        if (stream) {
            stream->Prepare();
            device->SetStreamSource(kTangentStream, stream->GetVertexBuffer(), stream->GetOffset(), kTangentStride);
            return kTangentStream + 1;
        }
    }
    // Clears the stream so that tangents from an earlier draw don't stay bound.
    device->SetStreamSource(kTangentStream, nullptr, 0, 0);
    return kTangentStream;
}

// The push and pop around the pass keep its cached state changes, such as the culling mode, from
// reaching the next one. Stream 0 holds the vertices, tangents come next if used, and skinning
// data takes the stream after that.
void Mesh::DrawPass(IDirect3DDevice9* device, int pass) {
    Material* material = m_useMaterial ? m_pMaterial : nullptr;
    Technique* technique = material && material->IsReady() ? material->GetTechnique() : nullptr;
    CStateManager* cache = GetStateManager();
    cache->PushStates();
    UINT next = BindTangents(device, technique);
    if (m_skinning && m_pBoneBuffer) next = UploadSkinning(device, next);
    else device->SetStreamSource(next, nullptr, 0, 0);
    // Set before the material is applied, so a vertex shader set by the material's pass replaces
    // this null one.
    if (m_fixedFunctionFormat) {
        device->SetFVF(m_fvf);
        device->SetVertexShader(nullptr);
    }
    if (material) material->ApplyPass(device, pass);
    // After the material, so the mesh's own culling wins.
    if (m_cullMode != 0) cache->SetRenderState(D3DRS_CULLMODE, m_cullMode);
    if (m_info) {
        const std::string owner = OwnerName();
        DumpMeshPassState(owner, m_meshIndex, unsigned(pass));
        WriteMeshInfo(DeviceStateDumpFolder(owner, m_meshIndex, unsigned(pass)));
    }
    m_pIB->Prepare();
    device->SetIndices(m_pIB->GetIndexBuffer());
    m_pVB->Prepare();
    device->SetStreamSource(0, m_pVB->GetVertexBuffer(), m_pVB->GetOffset(), m_stride);
    // The buffer's place is given in bytes but the draw wants an index number: 600 bytes at 2
    // bytes each give 300. The vertex offset went into the stream call above, so the base vertex
    // stays 0.
    const UINT start = m_pIB->GetOffset() / std::max(m_pIB->GetElementSize(), 1u);
    // The clip plane moved to clip space: the first triangle is drawn alone so the device takes it.
    if (cache->ApplyClipPlane()) {
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_numVertices, start, 1);
        cache->ApplyClipPlane();
    }
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_numVertices, start, m_numFaces);
    GetMeshStatistics().AddDraw(m_numFaces);
    cache->PopStates();
}

// The result of creating the folder is ignored because it may exist already; if the file can't be
// opened, nothing is written. A material that isn't ready is listed with an empty technique name
// and 0 passes.
void Mesh::WriteMeshInfo(const std::string& folder) const {
    _mkdir(folder.c_str());
    FILE* file = fopen((folder + "\\MeshInfo.txt").c_str(), "wb");
    if (!file) return;
    if (m_pMaterial) {
        MaterialEffect* effect = m_pMaterial->GetEffectState();
        if (effect->m_pAmbientEffect)
            fprintf(file, "Ambient effect: %s [%u]\n", effect->m_ambientTechnique.GetName().c_str(),
                    unsigned(effect->m_ambientTechnique.GetPassCount()));
        const Technique* technique = m_pMaterial->IsReady() ? m_pMaterial->GetTechnique() : nullptr;
        fprintf(file, "Effect: %s; Technique: %s [%u]\n", effect->GetName().c_str(),
                technique ? technique->GetName().c_str() : "", technique ? unsigned(technique->GetPassCount()) : 0u);
    }
    fclose(file);
}

// Draws the mesh as a white wireframe through the fixed pipeline, then its vectors. The shaders
// are removed because the texture stage settings have no effect under a pixel shader.
void Mesh::DrawDebugGeometry() {
    CStateManager* cache = GetStateManager();
    IDirect3DDevice9* device = cache->GetDevice();
    cache->PushStates();
    if (device && m_pIB && m_pVB) {
        m_pIB->Prepare();
        m_pVB->Prepare();
        device->SetIndices(m_pIB->GetIndexBuffer());
        device->SetStreamSource(0, m_pVB->GetVertexBuffer(), 0, m_stride);
        device->SetFVF(m_fvf);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        cache->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        cache->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        // Stage 0 takes colour and alpha from the texture factor alone, and stage 1 is switched
        // off, so neither textures nor lighting show.
        cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        // Unlike DrawPass, the stream is bound at 0 and the offset becomes a base vertex: 3200
        // bytes at a stride of 32 give 100. This needs the offset to be a whole number of
        // vertices.
        const UINT base = m_pVB->GetOffset() / std::max(m_stride, 1u);
        const UINT start = m_pIB->GetOffset() / std::max(m_pIB->GetElementSize(), 1u);
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(base), 0, m_numVertices, start, m_numFaces);
        GetMeshStatistics().trianglesDrawn += m_numFaces;
    }
    DrawDebugVectors();
    cache->PopStates();
}

// Normals red, tangents green, binormals blue, each of the debug vector length (not normalised).
void Mesh::DrawDebugVectors() const {
    const BYTE* vertices = m_pVB ? m_pVB->GetData() : nullptr;
    // Reads a position at byte 0 and a normal at byte 12, so a vertex must have at least 24 bytes.
    if (!vertices || m_stride < 24) return;
    const D3DXMATRIX world = OwnerWorldMatrix();
    D3DXMATRIX inverse, normalMatrix;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world)) return;
    // The inverse transpose keeps normals at right angles to a surface that is scaled unevenly:
    // where x is stretched by 2, a normal's x is halved.
    D3DXMatrixTranspose(&normalMatrix, &inverse);
    const float length = GetMeshStatistics().debugVectorLength;
    const std::shared_ptr<CManagedBuffer>& stream = m_smoothing ? m_pTangentsSmoothed : m_pTangents;
    const BYTE* tangents = stream ? stream->GetData() : nullptr;
    const unsigned tangentCount = tangents ? stream->GetByteSize() / sizeof(TangentRecord) : 0;
    const unsigned count = std::min(m_numVertices, m_pVB->GetByteSize() / m_stride);
    auto line = [&](const D3DXVECTOR3& from, const float* vector, const D3DXCOLOR& colour) {
        D3DXVECTOR3 v(vector), out;
        D3DXVec3TransformNormal(&out, &v, &normalMatrix);
        MeshDebugAddLine(from, from + out * length, colour);
    };
    for (unsigned i = 0; i < count; ++i) {
        const BYTE* vertex = vertices + size_t(i) * m_stride;
        float position[3], normal[3];
        std::memcpy(position, vertex, 12);
        std::memcpy(normal, vertex + 12, 12);
        D3DXVECTOR3 p(position), from;
        D3DXVec3TransformCoord(&from, &p, &world);
        line(from, normal, D3DXCOLOR(1.f, 0.f, 0.f, 1.f));
        // The tangent stream may be missing or shorter than the vertices; those without a record
        // show just their normal.
        if (i >= tangentCount) continue;
        TangentRecord record;
        std::memcpy(&record, tangents + size_t(i) * sizeof record, sizeof record);
        line(from, record.tangent, D3DXCOLOR(0.f, 1.f, 0.f, 1.f));
        line(from, record.binormal, D3DXCOLOR(0.f, 0.f, 1.f, 1.f));
    }
}

void Mesh::DrawBones() const {
    if (!m_pScene) return;
    const D3DXVECTOR3 extent = m_boundMax - m_boundMin;
    // Half the edge of the cube drawn for a bone, which is a tenth of the box's shortest side.
    // Extents of 20, 10 and 40 give 0.5, so a cube with edge 1.
    const float half = 0.5f * 0.1f * std::min({extent.x, extent.y, extent.z});
    const D3DXCOLOR colour(1.f, 1.f, 0.f, 1.f);
    for (const Object* bone : m_boneObjects) {
        if (!bone) continue;
        const D3DXMATRIX& world = m_pScene->GetWorldMatrix(bone);
        // The fourth row of the matrix is the bone's position. Its rotation isn't used, so the
        // cubes stay aligned with the world axes.
        const D3DXVECTOR3 c(world._41, world._42, world._43);
        D3DXVECTOR3 corner[8];
        for (int k = 0; k < 8; ++k)
            corner[k] = c + D3DXVECTOR3(k & 1 ? half : -half, k & 2 ? half : -half, k & 4 ? half : -half);
        // The twelve edges join corners that differ in one bit.
        for (int a = 0; a < 8; ++a)
            for (int bit = 1; bit < 8; bit <<= 1)
                if (!(a & bit)) MeshDebugAddLine(corner[a], corner[a | bit], colour);
    }
}
