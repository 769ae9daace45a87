#pragma once
// Deforms the meshes of one geometry object on the CPU from the present world matrices of its
// bone objects (linear blend skinning, up to 4 bones a vertex and 255 bones), writing the skinned
// vertices into the meshes' own vertex buffers. The bind data is taken to world space once, so
// the skinned object's world matrix is the identity while it is skinned. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/SkinBounds.h"
#include "Scene/ObjectModifier.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class GeomObject;
class Object;
class Scene;

// The process-wide skinning switch (on at start): off, no modifier skins or binds.
void SetSkinningEnabled(bool enabled);
bool IsSkinningEnabled();

class SkeletalAnimationModifierSSE : public ObjectModifier {
public:
    explicit SkeletalAnimationModifierSSE(Scene* scene);
    ~SkeletalAnimationModifierSSE() override;
    SkeletalAnimationModifierSSE(const SkeletalAnimationModifierSSE&) = delete;
    SkeletalAnimationModifierSSE& operator=(const SkeletalAnimationModifierSSE&) = delete;

    void Apply(Object* object) override;
    std::string GetName() const override { return "SkeletalAnimationModifierSSE"; }

    void Bind(GeomObject* object);
    // One bone slot: the binding step of Bind for one bone, and its release.
    void AddBone(unsigned index, Object* bone);
    void FreeBone(unsigned index);

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    bool IsBound() const { return m_bound; }
    int GetBoneCount() const { return m_boneCount; }
    Object* GetBone(unsigned index) const;
    // Skin data entries and the mesh each belongs to.
    size_t GetSkinCount() const { return m_skins.size(); }
    unsigned GetSkinMeshIndex(size_t skin) const;
    size_t GetSkinVertexCount(size_t skin) const;
    UINT GetSkinStride(size_t skin) const;
    const BYTE* GetSkinRecords(size_t skin) const;
    bool HasSkinTangents(size_t skin) const;
    // How many times the vertices were skinned.
    unsigned GetSkinPassCount() const { return m_skinPasses; }

private:
    struct AlignedFree {
        void operator()(BYTE* p) const;
    };
    using AlignedBytes = std::unique_ptr<BYTE[], AlignedFree>;
    struct Skin {
        unsigned meshIndex;  // the mesh these records belong to: a skipped mesh shifts nothing
        AlignedBytes vertices;
        AlignedBytes tangents;  // 32 bytes a vertex, or null
        size_t vertexCount;
        UINT stride;  // 64 or 80
        SkinBounds bounds;  // of the records, as the kernel weighs them
    };
    struct BoneSlot {
        D3DXMATRIX inverseBind;
        Object* bone;
    };
    static AlignedBytes Allocate(size_t bytes);
    void ClearBones();
    bool BindMesh(GeomObject* object, unsigned meshIndex);
    bool NeedsRebind(GeomObject* object) const;
    void SkinMeshes(GeomObject* object);
    static void BuildBounds(Skin& skin);
    bool BoneMatricesAffine() const;

    std::vector<Skin> m_skins;
    AlignedBytes m_boneTable;     // kMaxSkinBones BoneSlots
    AlignedBytes m_skinMatrices;  // kMaxSkinBones matrices
    int m_boneCount = 0;
    bool m_bound = false;
    Scene* m_pScene;
    bool m_enabled = true;
    CLocalTimer m_timer;
    unsigned m_skinPasses = 0;
};
