#pragma once
// One drawable mesh of a geometry object: a CPU copy of its vertices and 16-bit indices, the
// shared device buffers that hold them, its material, bounds, bones and tangent frames.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/MeshRayQuery.h"
#include "Engine/Occluders.h"
#include "Engine/RefCounter.h"
#include "Engine/SkinBounds.h"
#include "platform/D3DX9.h"

namespace ScenePack {
class Mesh;
}
class CManagedBuffer;
class EffectVariable;
class GeomObject;
class Material;
class MeshSceneLink;
class Object;
class SoftwareMesh;
class Technique;

class Mesh : public RefCounter {
public:
    // 16 bytes per vertex of a skinned mesh: three weights and four bone indices.
    struct BlendRecord {
        float weight[3];
        uint8_t bone[4];
    };
    // The record as the bone stream holds it: index 255 marks an unused influence, which reads
    // bone 0 with weight 0.
    static BlendRecord DeviceBoneRecord(const BlendRecord& source) {
        BlendRecord record{};
        for (int j = 0; j < 3; ++j) record.weight[j] = source.bone[j] == 255 ? 0.0f : source.weight[j];
        for (int j = 0; j < 4; ++j) record.bone[j] = source.bone[j] == 255 ? 0 : source.bone[j];
        return record;
    }
    struct BoneRecord {
        std::string name;
        uint8_t index;
    };
    // The 32-byte record of the tangent stream.
    struct TangentRecord {
        float tangent[3];
        float one;
        float binormal[3];
        float extra;
    };
    static constexpr DWORD kTangentFVF = 0xa0200;  // two four-float texture coordinates
    static constexpr DWORD kBoneFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    static constexpr unsigned kMaxVertices = 65535;

    Mesh();
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;

    void Init(const ScenePack::Mesh& packMesh, MeshSceneLink* scene, GeomObject* owner, unsigned meshIndex,
              bool optimise);
    Mesh* Clone() const;

    void SetBufferUsage(DWORD usage);
    void UploadVertexData(uint8_t variant);
    void BuildSmoothedNormals();
    void GetVertices(void* destination, UINT length, DWORD fvf) const;
    D3DXVECTOR3 GetBoundMin(const D3DXMATRIX& matrix) const;
    D3DXVECTOR3 GetBoundMax(const D3DXMATRIX& matrix) const;
    void BlendFrames(float weight, const SoftwareMesh& a, const SoftwareMesh& b);
    void CreateBoneBuffers();
    void SetMaterial(Material* material);
    void AddBoneNameSuffix(const std::string& suffix);
    void RenameBone(const std::string& oldName, const std::string& newName);

    // Tangent frames.
    void PrepareTangents();
    void EnsureTangents();
    void ComputeTangents(bool variant, bool loaded);
    bool LoadTangentCache(bool variant);
    void SaveTangentCache(bool variant) const;

    // Culling: the view volume of the current camera, and the occluders of the scene's
    // static-object manager (set by the scene when the owner is added).
    bool IsVisible(bool update);
    // IsVisible(true) under another name.
    bool IsVisibleNow() { return IsVisible(true); }
    // True when for every plane some box corner lies in front: the mesh's box through the owner's
    // world matrix, or for a mesh skinned on the device its bones' boxes in their present pose
    // (always true when its skin cannot be bounded).
    bool IsBoxInsidePlanes(const D3DXPLANE planes[6]);
    bool IsOccluded(IDirect3DDevice9* device);
    // For vertices rewritten in place (skinning on the CPU): the box of what the vertex buffer
    // holds now, in the mesh's own space; or that nothing bounds it (never culled).
    void SetVertexBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi);
    void SetVertexBoxUnbounded();
    // The corners of that box (the static box's unless set), and whether it bounds anything.
    const D3DXVECTOR3* GetVertexBoxCorners() const { return m_cullCorners; }
    bool IsVertexBoxBounded() const { return m_cullBounded; }
    bool GetOcclusionResult() const { return m_occluded; }
    void SetOccluders(const COccluderList* occluders) { m_pOccluders = occluders; }

    // Drawing: every pass of the material, inside the caller's state scope and world transform.
    void Render(IDirect3DDevice9* device);
    void WriteMeshInfo(const std::string& folder) const;
    void DrawDebugGeometry();
    // The bone objects as small boxes (debug overlay).
    void DrawBones() const;
    bool IsPerLight() const { return m_perLight; }

    // Skinning on the GPU: bone stream plus "BoneMatrices" as three float4 rows per bone.
    void EnableSkinning();
    void ComputeBindPose();
    // Returns the next free stream.
    UINT UploadSkinning(IDirect3DDevice9* device, UINT stream);
    const std::vector<D3DXMATRIX>& GetBoneOffsets() const { return m_boneOffsets; }
    const std::vector<D3DXVECTOR4>& GetPackedBoneRows() const { return m_packedBones; }
    // The box of the skinned vertices in world space as the device will draw them now; false when
    // they cannot be bounded (weights not convex, a bone past the table, no skinning effect).
    bool GetSkinnedBox(D3DXVECTOR3* lo, D3DXVECTOR3* hi);

    // Ray queries (world space) and the distance sort of the triangles.
    bool IntersectRay(const D3DXMATRIX& world, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      D3DXVECTOR3* hit, uint32_t* triangle);
    void BuildRayQueryData(const MeshRayTreeBuilder& builder);
    bool HasRayQueryData() const { return m_pRayTree != nullptr; }
    void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& world);

    // Accessors.
    WORD GetNumVertices() const { return WORD(m_numVertices); }
    unsigned GetNumFaces() const { return m_numFaces; }
    unsigned GetNumIndices() const { return m_numFaces * 3; }
    WORD GetIndex(unsigned i) const { return (*m_pIndices)[i]; }
    DWORD GetFVF() const { return m_fvf; }
    UINT GetStride() const { return m_stride; }
    Material* GetMaterial() const { return m_pMaterial; }
    GeomObject* GetOwner() const { return m_pOwner; }
    unsigned GetMeshIndex() const { return m_meshIndex; }
    bool IsTransparent() const { return m_transparent; }
    void SetTransparent(bool transparent) { m_transparent = transparent; }
    DWORD GetCullMode() const { return m_cullMode; }
    void SetCullMode(DWORD mode) { m_cullMode = mode; }
    bool GetBoxCulling() const { return m_boxCulling; }
    void SetBoxCulling(bool on) { m_boxCulling = on; }
    void SetUseMaterial(bool on) { m_useMaterial = on; }
    void SetInfo(bool on) { m_info = on; }
    void SetOwner(GeomObject* owner, unsigned meshIndex) { m_pOwner = owner; m_meshIndex = meshIndex; }
    void SetUseVertexDeclaration(bool on) { m_fixedFunctionFormat = !on; }
    bool IsSkinned() const { return m_skinning; }
    unsigned GetNumBones() const { return unsigned(m_bones.size()); }
    const BoneRecord& GetBone(unsigned i) const { return m_bones[i]; }
    uint8_t GetBoneIndex(unsigned i) const { return m_bones[i].index; }
    DWORD GetVertexBufferUsage() const;
    IDirect3DVertexBuffer9* GetD3DVertexBuffer() const;
    static bool OrderByVertexBuffer(const Mesh* a, const Mesh* b);
    // Not drawn: more vertices than 16-bit indices can reach.
    bool IsDrawable() const { return m_drawable; }
    bool IsBindPoseCurrent() const { return m_bindPose; }

    // Read-only views for the drawing, ray and test code.
    const std::vector<BYTE>& GetVertexData() const { return *m_pVertices; }
    const std::vector<WORD>& GetIndexData() const { return *m_pIndices; }
    const std::vector<BYTE>& GetSmoothedData() const { return m_smoothed; }
    const std::vector<BlendRecord>& GetBlendData() const { return m_blend; }
    const std::vector<unsigned>& GetVertexRemap() const { return m_vertexRemap; }
    const std::vector<unsigned>& GetIndexList() const { return m_indexList; }
    const D3DXVECTOR3* GetBoxCorners() const { return m_corners; }
    const std::shared_ptr<CManagedBuffer>& GetVertexBuffer() const { return m_pVB; }
    const std::shared_ptr<CManagedBuffer>& GetIndexBuffer() const { return m_pIB; }
    const std::shared_ptr<CManagedBuffer>& GetTangentStream(bool smoothed) const {
        return smoothed ? m_pTangentsSmoothed : m_pTangents;
    }
    const std::shared_ptr<CManagedBuffer>& GetBoneBuffer() const { return m_pBoneBuffer; }
    // The tangent stream of the variant the mesh draws with (smoothed or plain).
    const std::shared_ptr<CManagedBuffer>& GetActiveTangentStream() const { return GetTangentStream(m_smoothing); }
    // CPU skinning writes its own layout: the buffer, the format and the CPU copy change together.
    void ReplaceVertexBuffer(std::shared_ptr<CManagedBuffer> buffer, DWORD fvf, const std::vector<BYTE>& bytes) {
        m_pVB = std::move(buffer);
        m_fvf = fvf;
        m_stride = D3DXGetFVFVertexSize(fvf);
        m_pVertices->assign(bytes.begin(), bytes.end());
    }

private:
    void LoadGeometry(const ScenePack::Mesh& packMesh, MeshSceneLink* scene, bool optimise);
    void SplitBlendData();
    void LinkMaterial(const std::string& name, MeshSceneLink* scene);
    void CreateBuffers(bool optimise);
    bool OptimiseFaces(BYTE* indexBuffer);
    bool OptimiseVertices(BYTE* vertexBuffer);
    void ComputeBounds();
    DWORD BufferUsage() const;
    std::string BufferName() const;
    std::string OwnerName() const;
    std::shared_ptr<CManagedBuffer> NewVertexBuffer(UINT bytes, const std::string& name) const;
    void CreateTangentBuffer(bool variant, const void* generatorVertices);
    void RemapVertexBuffer(bool variant);
    void CreateRemappedIndexBuffer(const std::vector<unsigned>& indexList);

    std::shared_ptr<std::vector<BYTE>> m_pVertices;
    std::vector<BYTE> m_smoothed;
    bool m_smoothedBuilt = false;
    unsigned m_numVertices = 0;
    std::shared_ptr<std::vector<WORD>> m_pIndices;
    unsigned m_numFaces = 0;
    Material* m_pMaterial = nullptr;
    DWORD m_fvf = 0;
    std::vector<BlendRecord> m_blend;
    bool m_transparent = false;
    std::shared_ptr<CManagedBuffer> m_pVB;
    UINT m_stride = 0;
    std::shared_ptr<CManagedBuffer> m_pIB;
    DWORD m_cullMode = 0;
    D3DXVECTOR3 m_boundMin{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    D3DXVECTOR3 m_boundMax{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    D3DXVECTOR3 m_corners[8]{};
    D3DXVECTOR3 m_cullCorners[8]{};  // the culling's box: the static one unless the vertices were rewritten
    bool m_cullBounded = true;
    bool m_boxCulling = true;
    bool m_fixedFunctionFormat = true;
    bool m_useMaterial = true;
    std::vector<BoneRecord> m_bones;
    bool m_info = false;
    GeomObject* m_pOwner = nullptr;
    unsigned m_meshIndex = 0;
    std::shared_ptr<CManagedBuffer> m_pTangents;
    std::shared_ptr<CManagedBuffer> m_pTangentsSmoothed;
    uint8_t m_uploadedVariant = 0;
    std::vector<unsigned> m_vertexRemap;
    std::vector<unsigned> m_indexList;
    bool m_usageOverridden = false;
    DWORD m_usageOverride = 0;
    MeshSceneLink* m_pScene = nullptr;
    std::shared_ptr<CManagedBuffer> m_pBoneBuffer;
    bool m_skinning = false;
    bool m_bindPose = false;
    bool m_smoothing = false;
    bool m_drawable = true;

    // Drawing and culling.
    D3DXMATRIX OwnerWorldMatrix() const;
    UINT BindTangents(IDirect3DDevice9* device, Technique* technique);
    void DrawPass(IDirect3DDevice9* device, int pass);
    void DrawDebugVectors() const;
    Technique* m_pLastTechnique = nullptr;  // not owned
    bool m_perLight = false;
    D3DXPLANE m_cachedPlanes[6]{};
    D3DXMATRIX m_cachedWorld{};
    bool m_visible = true;
    const COccluderList* m_pOccluders = nullptr;
    bool m_occluded = false;

    // Skinning.
    D3DXMATRIX InitialWorldMatrix(const Object* object) const;
    D3DXMATRIX BoneMatrix(size_t bone) const;
    void PackBoneRows();
    std::shared_ptr<EffectVariable> BoneVariable();
    void BuildSkinBounds();
    std::vector<D3DXMATRIX> m_boneOffsets;
    std::vector<const Object*> m_boneObjects;  // not owned; null for a bone the scene lacks
    std::vector<D3DXVECTOR4> m_packedBones;
    const Material* m_pBoneMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_boneVariable;
    SkinBounds m_skinBounds;
    std::vector<D3DXMATRIX> m_cullBones;  // the bone matrices of the last culling test

    // Ray queries.
    std::vector<D3DXVECTOR3> m_rayPositions;
    std::shared_ptr<const IMeshRayTree> m_pRayTree;
    std::vector<D3DXVECTOR3> m_rayScratch;  // world positions of one brute-force query
};

// The initial world matrix of a scene object: its initial matrix times each ancestor's, parent first.
D3DXMATRIX ComputeInitialWorldMatrix(const MeshSceneLink& scene, const Object* object);

// The process-wide switches of mesh loading: face and vertex optimisation (on from start-up) and
// the tangent cache (off: nothing reads or writes it).
struct MeshSwitches {
    bool optimise = true;
    bool tangentCache = false;
};
MeshSwitches& GetMeshSwitches();
