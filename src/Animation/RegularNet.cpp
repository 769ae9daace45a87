/*
 * Keeps a rectangular grid of walkable nodes and finds routes across it. CreateGrid sets the
 * layout, AddNode fills slots, and LinkNodes must follow before a search can leave its start. A
 * search spreads out from the start in rounds, numbering nodes by step, then walks back from the
 * goal along falling numbers and may thin the result. The rows own the nodes; links, node list,
 * frontiers and collections only point at them, so each removal has to clear those first. Searches
 * share the step numbers and frontiers stored in the net, so they cannot overlap.
 */
#include "Animation/RegularNet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "DebugDraw.h"
#include "Utils/Log.h"

namespace {
float Distance(const NetNode* a, const NetNode* b) {
    const D3DXVECTOR3 d = a->GetPosition() - b->GetPosition();
    return D3DXVec3Length(&d);
}
}  // namespace

// Converting NaN or a value outside int's range is undefined in C++, hence the limits. The cut is
// toward zero: 2.9 gives 2 and -0.7 gives 0.
int TruncateToIndex(float value) {
    constexpr float kFar = 1e9f;  // beyond any grid, and far from int overflow
    if (std::isnan(value)) return -int(kFar);
    if (value <= -kFar) return -int(kFar);
    if (value >= kFar) return int(kFar);
    return int(value);
}

NetNode::NetNode(float x, float y, float height) : m_x(x), m_y(y), m_height(height), m_weight(FLT_MAX) {
    m_links.reserve(8);
}

void NetNode::SetPosition(const D3DXVECTOR3& position) {
    m_x = position.x;
    m_y = position.y;
    m_height = position.z;
}

// An index past the end gives a link with a null target, so callers can probe without knowing the
// count.
NetLink NetNode::GetLink(unsigned index) const { return index < m_links.size() ? m_links[index] : NetLink{0.f, nullptr}; }

void NetNode::SetLinkCost(unsigned index, float cost) {
    if (index < m_links.size()) m_links[index].cost = cost;
}

// Inverted limits, so the first node's height sets both.
RegularNet::RegularNet() : m_minHeight(FLT_MAX), m_maxHeight(-FLT_MAX) {}

RegularNet::~RegularNet() = default;

// With origin 100 and cell height 50, y = 260 gives 3.2 and so row 3. The result may lie outside
// the grid; GetNode answers null for such rows.
int RegularNet::RowOf(float y) const { return TruncateToIndex((y - m_originY) / m_cellHeight); }

int RegularNet::ColumnOf(float x) const { return TruncateToIndex((x - m_originX) / m_cellWidth); }

void RegularNet::CreateGrid(float originX, float originY, float extentX, float extentY, int columns, int rows) {
    // This destroys the old nodes, so each list that points at them is emptied along with it.
    m_rows.clear();
    m_nodeList.clear();
    m_nodeListBuilt = false;
    m_frontier.clear();
    m_nextFrontier.clear();
    for (auto& collection : m_collections) collection->m_nodes.clear();
    m_minHeight = FLT_MAX;
    m_maxHeight = -FLT_MAX;

    m_originX = originX;
    m_originY = originY;
    m_extentX = extentX;
    m_extentY = extentY;
    m_xIntervals = columns - 1;
    m_yIntervals = rows - 1;
    // Nodes sit on the cell borders, so 5 columns over an extent of 100 make 4 intervals of 25.
    m_cellWidth = extentX / float(m_xIntervals);
    m_cellHeight = extentY / float(m_yIntervals);
    // Without at least one interval each way the grid stays empty, and AddNode ignores every slot.
    if (columns < 2 || rows < 2) return;
    m_rows.resize(size_t(rows));
    for (auto& row : m_rows) row.resize(size_t(columns));
}

// The node starts without links. Slots outside the grid are ignored.
void RegularNet::AddNode(int row, int column, float height) {
    if (row < 0 || column < 0 || size_t(row) >= m_rows.size() || size_t(column) >= m_rows[size_t(row)].size()) return;
    auto& slot = m_rows[size_t(row)][size_t(column)];
    if (slot) ForgetNode(slot.get());  // a second record for one slot replaces the first
    slot = std::make_unique<NetNode>(float(column) * m_cellWidth + m_originX, float(row) * m_cellHeight + m_originY,
                                     height);
    // The height range only widens: a replaced or removed node's height still counts until
    // CreateGrid.
    m_minHeight = std::min(m_minHeight, height);
    m_maxHeight = std::max(m_maxHeight, height);
}

// Removes every pointer to a node that is about to be destroyed. LinkNodes makes links in both
// directions, so the node's own targets are the ones that link back to it. Neighbours' link costs
// are not recomputed.
void RegularNet::ForgetNode(NetNode* node) {
    for (NetLink& link : node->m_links) {
        auto& back = link.target->m_links;
        back.erase(std::remove_if(back.begin(), back.end(), [node](const NetLink& l) { return l.target == node; }),
                   back.end());
    }
    auto drop = [node](std::vector<NetNode*>& v) { v.erase(std::remove(v.begin(), v.end(), node), v.end()); };
    drop(m_nodeList);
    drop(m_frontier);
    drop(m_nextFrontier);
    for (auto& collection : m_collections) drop(collection->m_nodes);
}

void RegularNet::RemoveNode(int row, int column) {
    NetNode* node = GetNode(row, column);
    if (!node) return;
    // Must come before the reset, which destroys the node whose links are read here.
    ForgetNode(node);
    m_rows[size_t(row)][size_t(column)].reset();
}

NetNode* RegularNet::GetNode(int row, int column) const {
    if (row < 0 || column < 0 || size_t(row) >= m_rows.size() || size_t(column) >= m_rows[size_t(row)].size())
        return nullptr;
    return m_rows[size_t(row)][size_t(column)].get();
}

// Rebuilds all links, so costs set through SetLinkCost are lost. The costs need a second pass,
// because a target's link count is final only once every node is linked: an inner node with 8
// links costs 1 to enter, an edge node with 5 costs 4, a corner with 3 costs 6.
void RegularNet::LinkNodes() {
    for (int r = 0; r < int(m_rows.size()); ++r)
        for (int c = 0; c < int(m_rows[size_t(r)].size()); ++c) {
            NetNode* node = GetNode(r, c);
            if (!node) continue;
            node->m_links.clear();
            NetNode* S = GetNode(r - 1, c);
            NetNode* E = GetNode(r, c + 1);
            NetNode* N = GetNode(r + 1, c);
            NetNode* W = GetNode(r, c - 1);
            // A diagonal only beside two orthogonal nodes, so routes never cut the corner of a hole.
            NetNode* candidates[8] = {S,
                                      E,
                                      N,
                                      W,
                                      S && W ? GetNode(r - 1, c - 1) : nullptr,
                                      S && E ? GetNode(r - 1, c + 1) : nullptr,
                                      N && W ? GetNode(r + 1, c - 1) : nullptr,
                                      N && E ? GetNode(r + 1, c + 1) : nullptr};
            for (NetNode* target : candidates)
                if (target) node->m_links.push_back({Distance(node, target), target});
        }
    // Links into nodes beside edges and holes cost more, which steers back-tracking away from them.
    for (auto& row : m_rows)
        for (auto& node : row)
            if (node)
                for (NetLink& link : node->m_links) link.cost = 9.f - float(link.target->m_links.size());
}

void RegularNet::BuildNodeList() {
    // Filled once per grid; CreateGrid clears the flag.
    if (m_nodeListBuilt) return;
    for (auto& row : m_rows)
        for (auto& node : row)
            if (node) m_nodeList.push_back(node.get());
    m_nodeListBuilt = true;
}

void RegularNet::ResetNodes() {
    GetRandomNode();  // builds the node list; the draw is part of the shared sequence
    for (NetNode* node : m_nodeList) node->ResetWeight();
}

void RegularNet::ResetSteps() {
    for (auto& row : m_rows)
        for (auto& node : row)
            if (node) node->m_step = NetNode::kNotReached;
}

// Numbers all unreached neighbours of the current frontier with this round. Marking a node when it
// is found, not when it is expanded, puts it in the frontier only once. Stopping at the goal in
// mid-round is enough, since the way back needs only earlier rounds, and those are complete.
bool RegularNet::ExpandFrontier(int round, NetNode* goal) {
    for (NetNode* node : m_frontier)
        for (const NetLink& link : node->m_links) {
            NetNode* target = link.target;
            if (target->m_step != NetNode::kNotReached) continue;
            target->m_step = round;
            m_nextFrontier.push_back(target);
            if (target == goal) {
                m_frontier.clear();
                m_nextFrontier.clear();
                m_found = true;
                return true;
            }
        }
    std::swap(m_frontier, m_nextFrontier);
    m_nextFrontier.clear();
    return false;
}

// Among the neighbours one step nearer the start, takes the cheapest link. On equal costs the
// first wins, and LinkNodes lists straight neighbours before diagonal ones.
NetNode* RegularNet::BestBacktrackLink(NetNode* node, NetNode* start) {
    NetNode* best = nullptr;
    float bestCost = 0.f;
    for (const NetLink& link : node->m_links) {
        // The start is recognised by its pointer, before any comparison of steps.
        if (link.target == start) return start;
        if (link.target->m_step != node->m_step - 1) continue;
        if (!best || link.cost < bestCost) {
            best = link.target;
            bestCost = link.cost;
        }
    }
    return best;
}

bool RegularNet::Backtrack(NetNode* start, NetNode* goal, std::vector<NetNode*>* list) {
    const size_t before = list->size();
    NetNode* current = goal;
    while (true) {
        list->push_back(current);
        if (current == start) break;
        current = BestBacktrackLink(current, start);
        if (!current) {  // only a net changed under a finished search gets here
            list->resize(before);
            return false;
        }
    }
    // Turns goal-to-start into start-to-goal. It covers the whole list, so the list should be
    // empty when the search begins.
    std::reverse(list->begin(), list->end());
    return true;
}

// Drops a node when its two neighbours are closer than k average cells. With 10 by 10 cells and k
// = 3 the threshold is 30, so nodes at 0, 10, 20, 30, 40 thin to 0, 20, 40. The first and last
// nodes stay.
bool RegularNet::ThinPathStep(std::vector<NetNode*>* list, float k) {
    const float threshold = (m_cellWidth + m_cellHeight) * k * 0.5f;
    bool removed = false;
    size_t i = 1;
    while (i + 1 < list->size()) {
        if (Distance((*list)[i - 1], (*list)[i + 1]) < threshold) {
            // The index stays put, since the next node has moved into this slot and must be tested
            // against the same predecessor.
            list->erase(list->begin() + std::ptrdiff_t(i));
            removed = true;
        } else {
            ++i;
        }
    }
    return removed;
}

void RegularNet::ThinPath(std::vector<NetNode*>* list) {
    if (list->size() >= 3) ThinPathStep(list, 3.f);
}

// Equal ends are refused here; BuildPath answers that case itself with a list of one node.
bool RegularNet::FindNodePath(NetNode* start, NetNode* goal, std::vector<NetNode*>* list, bool thin) {
    if (!start || !goal || start == goal) return false;
    m_found = false;
    // Steps left by the previous search would make nodes look already reached.
    ResetSteps();
    m_frontier.clear();
    m_nextFrontier.clear();
    m_frontier.push_back(start);
    start->m_step = NetNode::kSearchStart;
    // Every step weighs the same, so plain breadth-first rounds find the fewest steps.
    for (int round = 1; !m_frontier.empty(); ++round)
        if (ExpandFrontier(round, goal)) break;
    // The frontier ran dry without meeting the goal, so no chain of links leads there.
    if (!m_found) return false;
    if (!Backtrack(start, goal, list)) return false;
    if (thin) ThinPath(list);
    return true;
}

bool RegularNet::BuildPath(const D3DXVECTOR3& position, NetNode* goal, std::vector<NetNode*>* list, bool thin) {
    NetNode* start = NearestNodeToward(position, goal);
    if (!start) return false;
    if (start == goal) {
        list->push_back(start);
        return true;
    }
    return FindNodePath(start, goal, list, thin);
}

// Searches from the first listed node to each of the others. Links run both ways, so success means
// any node can reach any other. The node list must have been built, and a full search per node
// makes this slow on large grids.
bool RegularNet::AllNodeReachable() {
    if (m_nodeList.empty()) {
        LogMessage(GetMainLog(), "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    std::vector<NetNode*> scratch;
    for (size_t i = 1; i < m_nodeList.size(); ++i) {
        scratch.clear();
        if (!FindNodePath(m_nodeList[0], m_nodeList[i], &scratch, false)) {
            LogMessage(GetMainLog(), "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

// Each connection is drawn twice, once from either end.
void RegularNet::DrawDebug() {
    const D3DXCOLOR white(255.f, 255.f, 255.f, 255.f);
    for (auto& row : m_rows)
        for (auto& node : row)
            if (node)
                for (const NetLink& link : node->m_links)
                    DebugAddLine(node->GetPosition(), link.target->GetPosition(), white);
}
