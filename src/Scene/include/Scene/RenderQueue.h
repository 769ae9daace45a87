#pragma once
// The scene draws a flat list of parts sorted by (group, key): opaque parts first, batched by the
// vertex buffer they draw from and near to far inside a batch, then transparent parts far to near.
// A geometry object gives one part per mesh; other drawables implement the same interface.
// Render thread only.
#include <cstdint>

class GeomObject;
class Mesh;
class RenderQueueObjectPart;

// Objects that contribute parts to the render list.
class RenderQueueObject {
public:
    virtual int GetPartCount() = 0;
    // Parts are asked in index order from 0.
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;

protected:
    ~RenderQueueObject() = default;
};

class RenderQueueObjectPart {
public:
    virtual ~RenderQueueObjectPart() = default;
    virtual void Render() = 0;
    // Recomputes group and key before the list is sorted.
    virtual void UpdateSortKey() = 0;

    int32_t m_group = 0;
    float m_key = 0.f;
};

// The comparator of the render list: group first (signed), then key (false when either is NaN).
bool RenderQueueLess(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
// Orderings kept for drawables that want them: group then key as unsigned 32-bit integers, and
// floats descending.
bool RenderQueueLessUnsigned(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);
bool FloatGreater(float a, float b);

// The batch number of a Direct3D vertex buffer: 0, 1, 2, ... in the order buffers are first met.
// Never cleared, so a number stays with its buffer identity for the life of the process.
int32_t GetVertexBufferGroup(const void* vertexBuffer);

// One mesh of a geometry object in the render list.
class GeomObjectPart : public RenderQueueObjectPart {
public:
    static constexpr int32_t kOpaqueGroup = 100000;
    static constexpr int32_t kTransparentGroup = 200000;
    // Keeps the parts of one object apart and in mesh order.
    static constexpr float kIndexStep = 0.0001f;

    GeomObjectPart(GeomObject* owner, uint32_t meshIndex);

    void Render() override;
    void UpdateSortKey() override;

    int32_t GetGroup() const { return m_group; }
    // Fixes the group from now on.
    void SetGroup(int32_t group) {
        m_group = group;
        m_groupAssigned = true;
    }
    Mesh* GetMesh() const;
    void SetTransparent(bool transparent) { m_transparent = transparent; }
    bool IsTransparent() const { return m_transparent; }
    bool IsGroupAssigned() const { return m_groupAssigned; }
    GeomObject* GetOwner() const { return m_pOwner; }
    uint32_t GetMeshIndex() const { return m_meshIndex; }

private:
    GeomObject* m_pOwner;
    uint32_t m_meshIndex;
    bool m_groupAssigned = false;
    bool m_transparent;
};
