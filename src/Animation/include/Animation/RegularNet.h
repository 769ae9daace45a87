#pragma once
// Walkable ground reduced to a regular grid: a node at every grid crossing where there is ground,
// linked to its grid neighbours, with the queries units and paths ask of it (nearest node, routes
// of fewest steps, random nodes) and named collections of nodes. A net serves one search at a
// time: the search keeps its state in the nodes.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/D3DX9.h"

class INavigationGround;
class NetNode;
class RegularNet;
struct GeometryHash;

namespace Storage {
class IStorageFile;
}

struct NetLink {
    float cost;
    NetNode* target;  // never null
};

class NetNode {
public:
    static constexpr int kNotReached = INT_MAX;
    static constexpr int kSearchStart = -1;

    NetNode(float x, float y, float height);

    int GetStep() const { return m_step; }
    void SetStep(int step) { m_step = step; }
    float GetWeight() const { return m_weight; }
    void ResetWeight() { m_weight = 0.f; }
    D3DXVECTOR3 GetPosition() const { return D3DXVECTOR3(m_x, m_y, m_height); }
    void SetPosition(const D3DXVECTOR3& position);
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetHeight() const { return m_height; }
    unsigned GetLinkCount() const { return unsigned(m_links.size()); }
    // Cost 0 and a null target past the end.
    NetLink GetLink(unsigned index) const;
    void SetLinkCost(unsigned index, float cost);

private:
    friend class RegularNet;
    float m_x, m_y, m_height;
    int m_step = 0;
    std::vector<NetLink> m_links;
    float m_weight;
};

class NodeCollection {
public:
    NodeCollection(RegularNet* owner, const std::string& name) : m_pOwner(owner), m_name(name) {}

    void AddNode(NetNode* node) { m_nodes.push_back(node); }
    // Every node of the owner's node list within the radius (3-D), in list order, duplicates kept.
    void AddNodes(float radius, const D3DXVECTOR3& point);
    // Not built: only logs.
    void AddNodes(INavigationGround* areaBoundingBox);
    NetNode* GetRandomNode();
    std::string GetName() const { return m_name; }
    const std::vector<NetNode*>& GetNodes() const { return m_nodes; }

private:
    friend class RegularNet;
    RegularNet* m_pOwner;
    std::string m_name;
    std::vector<NetNode*> m_nodes;
};

class RegularNet {
public:
    // A cache file naming more cells than this along either axis is refused.
    static constexpr int kMaxIntervals = 4096;
    static constexpr size_t kFileHeaderSize = 52;
    static constexpr size_t kFileRecordSize = 20;

    RegularNet();
    ~RegularNet();
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    // A new grid: every node of the old one goes, with the node list and the collections' entries.
    void CreateGrid(float originX, float originY, float extentX, float extentY, int columns, int rows);
    void AddNode(int row, int column, float height);
    // Also drops every link to the node and its node-list and collection entries.
    void RemoveNode(int row, int column);
    NetNode* GetNode(int row, int column) const;
    void LinkNodes();
    void ResetNodes();

    bool FindNodePath(NetNode* start, NetNode* goal, std::vector<NetNode*>* list, bool thin);
    bool BuildPath(const D3DXVECTOR3& position, NetNode* goal, std::vector<NetNode*>* list, bool thin);
    bool IsInsideCompleteCell(const D3DXVECTOR3& position) const;
    bool IsSegmentInsideCompleteCells(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const;
    NetNode* NearestNodeToward(const D3DXVECTOR3& position, NetNode* goal);
    NetNode* NearestNode(const D3DXVECTOR3& position);
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeNear(float r1, float r2, const D3DXVECTOR3& centre);
    bool AllNodeReachable();
    void DrawDebug();

    // The search's parts.
    void ResetSteps();
    // One breadth-first round: true when the goal was reached.
    bool ExpandFrontier(int round, NetNode* goal);
    bool Backtrack(NetNode* start, NetNode* goal, std::vector<NetNode*>* list);
    NetNode* BestBacktrackLink(NetNode* node, NetNode* start);
    void ThinPath(std::vector<NetNode*>* list);
    // One pass with the threshold (cell width + cell height) x k x 0.5; true when a node went.
    bool ThinPathStep(std::vector<NetNode*>* list, float k);

    NodeCollection* CreateCollection(const std::string& name);
    NodeCollection* FindCollection(const std::string& name);
    void AddNodeToCollection(const std::string& name, NetNode* node);
    void AddNodesToCollectionByPosition(const std::string& name, float radius, const D3DXVECTOR3& point);
    void AddNodesToCollectionByBoundingBox(const std::string& name, INavigationGround* object);
    NetNode* GetRandomCollectionNode(const std::string& name);
    void DeleteCollections();
    const std::vector<std::unique_ptr<NodeCollection>>& GetCollections() const { return m_collections; }
    // How many nodes of the node list lie within the radius (3-D): what AddNodes(radius, point) adds.
    unsigned CountNodesWithin(float radius, const D3DXVECTOR3& point) const;

    // The surface cache file (header, then node records column by column).
    bool LoadFromFile(const char* name, const GeometryHash& fingerprint, int xIntervals, int yIntervals);
    // The same from a file already open; the caller closes it.
    bool LoadFromStorageFile(Storage::IStorageFile* file, const GeometryHash& fingerprint, int xIntervals,
                             int yIntervals);
    bool SaveToFile(const char* name, const GeometryHash& fingerprint);

    float GetMinX() const { return m_originX; }
    float GetMinY() const { return m_originY; }
    float GetMaxX() const { return m_originX + m_extentX; }
    float GetMaxY() const { return m_originY + m_extentY; }
    float GetExtentX() const { return m_extentX; }
    float GetExtentY() const { return m_extentY; }
    float GetCellWidth() const { return m_cellWidth; }
    float GetCellHeight() const { return m_cellHeight; }
    int GetXIntervals() const { return m_xIntervals; }
    int GetYIntervals() const { return m_yIntervals; }
    float GetMinHeight() const { return m_minHeight; }
    float GetMaxHeight() const { return m_maxHeight; }
    unsigned GetNodeCount() const { return unsigned(m_nodeList.size()); }
    NetNode* GetNodeByIndex(unsigned index) const { return index < m_nodeList.size() ? m_nodeList[index] : nullptr; }

    // Row and column of the cell holding (x, y), truncated towards zero.
    int RowOf(float y) const;
    int ColumnOf(float x) const;

private:
    void BuildNodeList();
    void ForgetNode(NetNode* node);

    std::vector<std::vector<std::unique_ptr<NetNode>>> m_rows;
    bool m_nodeListBuilt = false;
    std::vector<NetNode*> m_nodeList;
    float m_extentX = 0.f, m_extentY = 0.f;
    float m_cellHeight = 0.f, m_cellWidth = 0.f;
    float m_originX = 0.f, m_originY = 0.f;
    int m_yIntervals = 0, m_xIntervals = 0;
    float m_minHeight, m_maxHeight;
    std::vector<NetNode*> m_frontier, m_nextFrontier;
    bool m_found = false;
    std::vector<std::unique_ptr<NodeCollection>> m_collections;
};

// A float to a grid index, truncated towards zero; NaN and values far outside any grid give an
// index that is outside every grid.
int TruncateToIndex(float value);
