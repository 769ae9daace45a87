// Nearest, random and collection queries of the net.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Animation/RegularNet.h"
#include "Utils/Log.h"

namespace {
float LengthOf(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }
bool IsZero(const D3DXVECTOR3& v) { return v.x == 0.f && v.y == 0.f && v.z == 0.f; }
// Measures in all three dimensions, height included, and a node exactly at the radius counts as
// inside.
bool IsWithin(const NetNode* node, float radius, const D3DXVECTOR3& point) {
    return LengthOf(node->GetPosition() - point) <= radius;
}
const char* const kBoundingBoxText = "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n";
}  // namespace

// The cell is named by its lowest row and column. One missing corner node is enough to make it
// incomplete.
bool RegularNet::IsInsideCompleteCell(const D3DXVECTOR3& p) const {
    const int r = RowOf(p.y), c = ColumnOf(p.x);
    return GetNode(r, c) && GetNode(r, c + 1) && GetNode(r + 1, c + 1) && GetNode(r + 1, c);
}

bool RegularNet::IsSegmentInsideCompleteCells(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const {
    for (int k = 1; k <= count; ++k)
        if (!IsInsideCompleteCell(from + (to - from) * (float(k) / float(count)))) return false;
    return true;
}

// Chooses among the corners of the cell holding p the one whose direction from p is closest to the
// direction of the goal, by comparing cosines. Without a goal, or with p exactly on it, there is
// no direction to compare and the answer is null.
NetNode* RegularNet::NearestNodeToward(const D3DXVECTOR3& p, NetNode* goal) {
    if (!goal) return nullptr;
    const D3DXVECTOR3 toGoal = goal->GetPosition() - p;
    if (IsZero(toGoal)) return nullptr;
    const int r = RowOf(p.y), c = ColumnOf(p.x);
    NetNode* const corners[4] = {GetNode(r, c), GetNode(r, c + 1), GetNode(r + 1, c + 1), GetNode(r + 1, c)};
    NetNode* best = nullptr;
    float bestCos = 0.f;
    for (int i = 0; i < 4; ++i) {
        NetNode* corner = corners[i];
        if (!corner) continue;
        const D3DXVECTOR3 toCorner = corner->GetPosition() - p;
        // A corner exactly at p has no direction, and its zero length would be a divisor in the
        // cosine below.
        if (IsZero(toCorner)) return corner;
        const float cosine = D3DXVec3Dot(&toGoal, &toCorner) / (LengthOf(toGoal) * LengthOf(toCorner));
        // A corner behind p has a negative cosine and can't win, as bestCos starts at 0. Ties go
        // to the later corner: cosines 0.2, 0.9, 0.9 and -0.5 choose the third. The last corner
        // has no rival after it, so it is returned directly.
        if (i == 0) {
            if (cosine >= 0.f) best = corner, bestCos = cosine;
        } else if (cosine >= bestCos) {
            if (i == 3) return corner;
            best = corner, bestCos = cosine;
        }
    }
    // Reached without a choice when each corner is missing or lies more than 90 degrees off the
    // goal direction.
    return best ? best : NearestNode(p);
}

// Inside or close to the grid the result is the first node met in growing square rings around p's
// cell, so it is near by cell and not by measured distance. Only the full scan compares real
// distances.
NetNode* RegularNet::NearestNode(const D3DXVECTOR3& p) {
    const int r = RowOf(p.y), c = ColumnOf(p.x);
    if (r < 0 || r >= m_yIntervals || c < 0 || c >= m_xIntervals) {
        const int64_t dr = r < 0 ? -int64_t(r) : int64_t(r) - m_yIntervals;
        const int64_t dc = c < 0 ? -int64_t(c) : int64_t(c) - m_xIntervals;
        // The distance outside the grid in cells; an axis on which p is inside gives a negative
        // value and loses. Row -3 and column 4 in a 20 by 20 net give 3 and -16, so m is 3 and the
        // scan is used for up to 9 nodes. The 64-bit type keeps the square from overflowing.
        const int64_t m = std::max(dr, dc);
        // Far outside, a scan of every node is cheaper than the rings needed to reach the grid.
        if (m * m >= int64_t(m_nodeList.size())) {
            NetNode* best = nullptr;
            float bestDistance = 0.f;
            for (NetNode* node : m_nodeList) {
                const float d = LengthOf(node->GetPosition() - p);
                if (!best || d < bestDistance) best = node, bestDistance = d;
            }
            return best;
        }
    }
    if (NetNode* node = GetNode(r, c)) return node;
    const int limit = std::max(m_yIntervals, m_xIntervals);
    int r0 = r - 1, c0 = c - 1;
    // k is the side of the ring and (r0, c0) its lowest corner. Around cell (4, 7) the first ring
    // covers rows 3 to 5 and columns 6 to 8, and the next has side 5 and starts at (2, 5).
    for (int k = 3, rings = 0;; k += 2, --r0, --c0) {
        for (int i = 0; i < k; ++i) {
            if (NetNode* node = GetNode(r0, c0 + i)) return node;
            if (NetNode* node = GetNode(r0 + k - 1, c0 + i)) return node;
        }
        // The corners were already visited with the two rows, so the columns leave out both ends.
        for (int i = 1; i < k - 1; ++i) {
            if (NetNode* node = GetNode(r0 + i, c0)) return node;
            if (NetNode* node = GetNode(r0 + i, c0 + k - 1)) return node;
        }
        // Ends the search when no ring holds a node; the loop has no other exit in that case.
        if (++rings > limit) return nullptr;
    }
}

NetNode* RegularNet::GetRandomNode() {
    BuildNodeList();
    // Must come before the modulo, which would divide by zero on an empty list.
    if (m_nodeList.empty()) return nullptr;
    return m_nodeList[size_t(rand()) % m_nodeList.size()];
}

NetNode* RegularNet::GetRandomNodeNear(float r1, float r2, const D3DXVECTOR3& centre) {
    const float inverseWidth = 1.f / m_cellWidth, inverseHeight = 1.f / m_cellHeight;
    const int row0 = TruncateToIndex((centre.y - m_originY) * inverseHeight);
    const int col0 = TruncateToIndex((centre.x - m_originX) * inverseWidth);
    const float hx = r1 / m_cellWidth, hy = r1 / m_cellHeight;
    // The last row and column are never candidates.
    const int colFirst = std::max(TruncateToIndex(float(col0) - hx), 0);
    const int colLast = std::min(TruncateToIndex(float(col0) + hx), m_xIntervals - 1);
    const int rowFirst = std::max(TruncateToIndex(float(row0) - hy), 0);
    const int rowLast = std::min(TruncateToIndex(float(row0) + hy), m_yIntervals - 1);
    std::vector<NetNode*> candidates;
    for (int col = colFirst; col <= colLast; ++col)
        for (int row = rowFirst; row <= rowLast; ++row) {
            NetNode* node = GetNode(row, col);
            if (!node) continue;
            // Distance is taken between grid indices, as if the centre sat on node (row0, col0),
            // and height plays no part. Two rows apart with a cell height of 50 gives a dy of 100.
            const float dy = float(row0 - row) * m_cellHeight, dx = float(col0 - col) * m_cellWidth;
            const float d = std::sqrt(dy * dy + dx * dx);
            if (r1 <= d && d <= r2) candidates.push_back(node);
        }
    if (candidates.empty()) return nullptr;
    return candidates[size_t(rand()) % candidates.size()];
}

// Nodes are appended without a check for duplicates, so overlapping calls store a node twice and
// make GetRandomNode more likely to choose it.
void NodeCollection::AddNodes(float radius, const D3DXVECTOR3& point) {
    for (unsigned i = 0; i < m_pOwner->GetNodeCount(); ++i) {
        NetNode* node = m_pOwner->GetNodeByIndex(i);
        if (IsWithin(node, radius, point)) m_nodes.push_back(node);
    }
}

unsigned RegularNet::CountNodesWithin(float radius, const D3DXVECTOR3& point) const {
    unsigned count = 0;
    for (NetNode* node : m_nodeList)
        if (IsWithin(node, radius, point)) ++count;
    return count;
}

void NodeCollection::AddNodes(INavigationGround*) { LogMessage(GetMainLog(), "%s", kBoundingBoxText); }

NetNode* NodeCollection::GetRandomNode() {
    if (m_nodes.empty()) return nullptr;
    return m_nodes[size_t(rand()) % m_nodes.size()];
}

// The net owns the collection through a unique_ptr, so the returned pointer stays valid when the
// vector grows. Names are not checked here: a second collection of the same name would be hidden
// behind the first in FindCollection.
NodeCollection* RegularNet::CreateCollection(const std::string& name) {
    m_collections.push_back(std::make_unique<NodeCollection>(this, name));
    return m_collections.back().get();
}

NodeCollection* RegularNet::FindCollection(const std::string& name) {
    for (auto& collection : m_collections)
        if (collection->m_name == name) return collection.get();
    return nullptr;
}

// The first use of a name creates its collection, so callers need not set one up.
void RegularNet::AddNodeToCollection(const std::string& name, NetNode* node) {
    NodeCollection* collection = FindCollection(name);
    (collection ? collection : CreateCollection(name))->AddNode(node);
}

void RegularNet::AddNodesToCollectionByPosition(const std::string& name, float radius, const D3DXVECTOR3& point) {
    NodeCollection* collection = FindCollection(name);
    (collection ? collection : CreateCollection(name))->AddNodes(radius, point);
}

void RegularNet::AddNodesToCollectionByBoundingBox(const std::string& name, INavigationGround* object) {
    NodeCollection* collection = FindCollection(name);
    (collection ? collection : CreateCollection(name))->AddNodes(object);
}

// Null means either an unknown name or a collection without nodes. Unlike the adding methods, a
// lookup creates nothing.
NetNode* RegularNet::GetRandomCollectionNode(const std::string& name) {
    NodeCollection* collection = FindCollection(name);
    return collection ? collection->GetRandomNode() : nullptr;
}

// Destroys the collections, so pointers obtained earlier from CreateCollection or FindCollection
// must not be used afterwards.
void RegularNet::DeleteCollections() { m_collections.clear(); }
