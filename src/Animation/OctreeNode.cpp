/*
 * Sorts objects into nested boxes, eight or four per level, so that whole groups can be hidden
 * against the view frustum at once. Build fits the root box around its objects, then halves it
 * level by level and hands down only the objects that fit wholly inside a child, so a parent's
 * list includes everything its children hold. Cull tests the corners Build stored and descends
 * only where a box is partly in view. Nodes own their children but merely point at the objects, so
 * RemoveObject has to run before an object is destroyed.
 */
#include "Animation/FrustumHelpers.h"
#include "Animation/Octree.h"
#include "DebugDraw.h"

namespace {
constexpr float kMaxFloat = 3.4028235e38f;

// Both limits are inclusive: a flat box lying exactly in a splitting plane fits both neighbours,
// so one object can sit in two children.
bool Contains(const D3DXVECTOR3& nodeMin, const D3DXVECTOR3& nodeMax, const COctreeObject& record) {
    return record.m_boxMax.x <= nodeMax.x && record.m_boxMax.y <= nodeMax.y && record.m_boxMax.z <= nodeMax.z &&
           record.m_boxMin.x >= nodeMin.x && record.m_boxMin.y >= nodeMin.y && record.m_boxMin.z >= nodeMin.z;
}

// Which half of each axis a child takes (false: lower, true: upper), by child index.
struct Halves {
    bool x, y, z;
};
constexpr Halves kOctants[8] = {{false, true, true},  {true, true, true},  {false, false, true}, {true, false, true},
                                {false, true, false}, {true, true, false}, {false, false, false}, {true, false, false}};
constexpr Halves kQuadrants[4] = {{false, true, false}, {true, true, false}, {false, false, false}, {true, false, false}};
}  // namespace

int COctreeNode::GetChildCount(int treeType) {
    return treeType == kOctree ? 8 : treeType == kQuadtree ? 4 : 0;
}

// Child 2 of an octree over (0, 0, 0) to (8, 8, 8) takes the lower, lower and upper halves: (0, 0,
// 4) to (4, 4, 8). An index the tree type does not have leaves both outputs untouched.
void COctreeNode::SplitBox(int treeType, int child, D3DXVECTOR3* outMax, D3DXVECTOR3* outMin) const {
    if (child < 0 || child >= GetChildCount(treeType)) return;
    const Halves& h = treeType == kOctree ? kOctants[child] : kQuadrants[child];
    const D3DXVECTOR3 c = (m_boxMax + m_boxMin) / 2.f;
    *outMin = D3DXVECTOR3(h.x ? c.x : m_boxMin.x, h.y ? c.y : m_boxMin.y, h.z ? c.z : m_boxMin.z);
    *outMax = D3DXVECTOR3(h.x ? m_boxMax.x : c.x, h.y ? m_boxMax.y : c.y, h.z ? m_boxMax.z : c.z);
    if (treeType == kQuadtree) {  // the quadtree keeps the full z range
        outMin->z = m_boxMin.z;
        outMax->z = m_boxMax.z;
    }
}

void COctreeNode::Build(const std::vector<COctreeObject*>& objects, int treeType, COctreeNode* parent, int depth) {
    m_children.clear();
    m_objects.clear();
    if (!parent) {
        m_objects = objects;
        // Inverted limits let the first object set both; without objects the box stays inverted.
        m_boxMax = D3DXVECTOR3(-kMaxFloat, -kMaxFloat, -kMaxFloat);
        m_boxMin = D3DXVECTOR3(kMaxFloat, kMaxFloat, kMaxFloat);
        for (const COctreeObject* record : objects) {
            D3DXVec3Maximize(&m_boxMax, &m_boxMax, &record->m_boxMax);
            D3DXVec3Minimize(&m_boxMin, &m_boxMin, &record->m_boxMin);
        }
    } else {
        for (COctreeObject* record : objects)
            if (Contains(m_boxMin, m_boxMax, *record)) m_objects.push_back(record);
    }
    const D3DXVECTOR3& lo = m_boxMin;
    const D3DXVECTOR3& hi = m_boxMax;
    m_corners[0] = D3DXVECTOR3(lo.x, lo.y, lo.z);
    m_corners[1] = D3DXVECTOR3(hi.x, hi.y, hi.z);
    m_corners[2] = D3DXVECTOR3(lo.x, lo.y, hi.z);
    m_corners[3] = D3DXVECTOR3(lo.x, hi.y, hi.z);
    m_corners[4] = D3DXVECTOR3(hi.x, lo.y, hi.z);
    m_corners[5] = D3DXVECTOR3(hi.x, lo.y, lo.z);
    m_corners[6] = D3DXVECTOR3(hi.x, hi.y, lo.z);
    m_corners[7] = D3DXVECTOR3(lo.x, hi.y, lo.z);
    if (depth <= 0) return;
    const int count = GetChildCount(treeType);
    for (int k = 0; k < count; ++k) {
        auto child = std::make_unique<COctreeNode>();
        SplitBox(treeType, k, &child->m_boxMax, &child->m_boxMin);
        // SplitBox must have filled the child's box, since Build filters by it when there is a
        // parent. Children are made even for an empty list: an octree of depth 2 has 1 + 8 + 64 =
        // 73 nodes whatever it holds.
        child->Build(m_objects, treeType, this, depth - 1);
        m_children.push_back(std::move(child));
    }
}

void COctreeNode::TestFrustum(const D3DXPLANE planes[6]) {
    m_visible = true;
    m_fullyInside = false;
    int inside = 0;
    for (int p = 0; p < 6; ++p) {
        int count = 0;
        for (const D3DXVECTOR3& corner : m_corners)
            if (PlaneDotCoord(planes[p], corner) > 0.f) ++count;
        // No corner in front of this one plane proves the whole box is out of view.
        if (count == 0) {
            m_visible = false;
            return;
        }
        inside += count;
    }
    // 6 planes times 8 corners: each corner is in front of each plane.
    m_fullyInside = inside == 48;
}

void COctreeNode::Cull(const D3DXPLANE planes[6]) {
    // The children hold subsets of this node's objects: an empty node has nothing below it.
    if (m_objects.empty()) return;
    TestFrustum(planes);
    if (m_visible && !m_fullyInside) {
        for (auto& child : m_children) child->Cull(planes);
        return;
    }
    // The box is wholly out or wholly in, so one answer holds for the full list and no child needs
    // a visit.
    for (COctreeObject* record : m_objects) record->m_pObject->SetOctreeCulled(!m_visible);
}

void COctreeNode::RemoveObject(const COctreeObject* record) {
    for (auto it = m_objects.begin(); it != m_objects.end(); ++it) {
        if (*it != record) continue;
        m_objects.erase(it);
        break;
    }
    for (auto& child : m_children) child->RemoveObject(record);
}

void COctreeNode::DrawDebug() const {
    if (m_children.empty() && m_objects.empty()) DrawDebugBox(m_boxMin, m_boxMax, D3DXCOLOR(1.f, 0.f, 0.f, 1.f));
    for (const auto& child : m_children) child->DrawDebug();
}
