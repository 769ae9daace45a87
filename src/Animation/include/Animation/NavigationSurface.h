#pragma once
// A ground object turned into a RegularNet: a grid over its x-y bounds with a node wherever a
// downward ray meets it, kept in a cache file keyed by a fingerprint of its meshes. While no grid
// is held, height and validity questions answer true (no restriction) and node questions null.
#include <cstdint>
#include <vector>

#include "Animation/NavigationGround.h"
#include "Animation/RegularNet.h"
#include "platform/D3DX9.h"

class CSpline;

// A fingerprint of mesh positions: three words XOR-ed with the raw bits of the coordinates.
struct GeometryHash {
    static constexpr uint32_t kEmpty0 = 0x6e617631, kEmpty1 = 0x9e3779b9, kEmpty2 = 0x51ed270b;

    uint32_t h0 = kEmpty0, h1 = kEmpty1, h2 = kEmpty2;

    GeometryHash() = default;
    GeometryHash(uint32_t a, uint32_t b, uint32_t c) : h0(a), h1(b), h2(c) {}
    bool operator==(const GeometryHash& o) const { return h0 == o.h0 && h1 == o.h1 && h2 == o.h2; }
    GeometryHash& operator^=(const GeometryHash& o);
    GeometryHash& operator^=(const D3DXVECTOR3& position);

    // One mesh: its positions XOR-ed into the empty value.
    static GeometryHash FromMesh(INavigationGround* object, size_t mesh);
    // Every mesh folded in order (a single mesh gives FromMesh); a null object or none: the empty value.
    static GeometryHash FromObject(INavigationGround* object);
};

class NavigationSurface {
public:
    bool Generate(INavigationGround* object, int xIntervals, int yIntervals);
    // Wanted intervals of 0 accept any grid.
    bool Load(const char* name, INavigationGround* object, int xIntervals, int yIntervals);
    bool Save(const char* name);
    void AddObstacle(INavigationGround* object);
    void RemoveNodesUnderObstacles();

    bool GetHeightAt(float x, float y, D3DXVECTOR3* out);
    bool IsValidPosition(float x, float y, D3DXVECTOR3* position);
    NetNode* FindNodeNear(float x, float y);
    bool FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>* list, bool thin);
    bool FindPathToSpline(NetNode* start, NetNode* goal, CSpline* spline, bool thin);
    bool BuildPathFromPosition(const D3DXVECTOR3& position, NetNode* goal, std::vector<NetNode*>* list, bool thin);
    NetNode* GetRandomNode();
    NetNode* GetRandomNodeNear(float r1, float r2, const D3DXVECTOR3& centre);
    NetNode* GetNode(int row, int column);

    float GetMinX() const { return m_net.GetMinX(); }
    float GetMinY() const { return m_net.GetMinY(); }
    float GetMaxX() const { return m_net.GetMaxX(); }
    float GetMaxY() const { return m_net.GetMaxY(); }
    float GetMinHeight() const { return m_initialised ? m_net.GetMinHeight() : 0.f; }
    float GetMaxHeight() const { return m_initialised ? m_net.GetMaxHeight() : 0.f; }
    void DrawDebug();

    bool IsInitialised() const { return m_initialised; }
    RegularNet& GetNet() { return m_net; }
    INavigationGround* GetSource() const { return m_pSource; }

private:
    void RemoveNodesUnder(INavigationGround* obstacle);

    INavigationGround* m_pSource = nullptr;
    bool m_initialised = false;
    std::vector<INavigationGround*> m_obstacles;
    RegularNet m_net;
};
