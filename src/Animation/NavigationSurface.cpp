/*
 * Lays a grid of height nodes over a ground object and answers height, position and path queries
 * on it. Generate samples the ground with downward rays, removes nodes covered by obstacles and
 * links the rest; Load fills the grid from a file instead, passing along a hash of the ground's
 * geometry. Either one sets m_initialised, which the queries check first. The ground and obstacle
 * objects are held as plain pointers, so they must outlive their use here.
 */
#include "Animation/NavigationSurface.h"

#include <cmath>
#include <cstring>

#include "Animation/Spline.h"
#include "Utils/Log.h"

namespace {
uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
// n must lie between 1 and 31, since a shift by 32 is undefined.
uint32_t RotateLeft(uint32_t v, int n) { return v << n | v >> (32 - n); }
const D3DXVECTOR3 kDown(0.f, 0.f, -1.f);
}  // namespace

GeometryHash& GeometryHash::operator^=(const GeometryHash& o) {
    h0 ^= o.h0;
    h1 ^= o.h1;
    h2 ^= o.h2;
    return *this;
}

// Works on the exact bit patterns, so the smallest change of a coordinate changes the hash. XOR
// ignores the order of the points, and a position that occurs twice cancels out.
GeometryHash& GeometryHash::operator^=(const D3DXVECTOR3& p) {
    h0 ^= Bits(p.x);
    h1 ^= Bits(p.y);
    h2 ^= Bits(p.z);
    return *this;
}

GeometryHash GeometryHash::FromMesh(INavigationGround* object, size_t mesh) {
    GeometryHash hash;
    if (!object) return hash;
    std::vector<D3DXVECTOR3> positions;
    object->GetMeshPositions(mesh, &positions);
    for (const D3DXVECTOR3& p : positions) hash ^= p;
    return hash;
}

GeometryHash GeometryHash::FromObject(INavigationGround* object) {
    GeometryHash hash;
    if (!object) return hash;
    for (size_t i = 0; i < object->GetMeshCount(); ++i) {
        const GeometryHash mesh = FromMesh(object, i);
        // The first mesh is taken unrotated, so an object with one mesh hashes the same as that
        // mesh.
        if (i == 0) {
            hash = mesh;
            continue;
        }
        // Rotating first keeps two meshes with the same positions from cancelling out.
        hash = GeometryHash(RotateLeft(hash.h0, 7), RotateLeft(hash.h1, 11), RotateLeft(hash.h2, 13));
        hash ^= mesh;
    }
    return hash;
}

bool NavigationSurface::Generate(INavigationGround* object, int xIntervals, int yIntervals) {
    if (!object) {
        LogMessage(GetMainLog(), "Error while generating surface. Object to generate surface does not exist.\n");
        return false;
    }
    D3DXVECTOR3 lo, hi;
    object->GetWorldBoundMax(&hi, false);
    object->GetWorldBoundMin(&lo, false);
    m_pSource = object;
    // n intervals need n + 1 nodes along a side, hence the added ones and the inclusive loops
    // below.
    m_net.CreateGrid(lo.x, lo.y, hi.x - lo.x, hi.y - lo.y, xIntervals + 1, yIntervals + 1);
    for (int i = 0; i <= yIntervals; ++i)
        for (int j = 0; j <= xIntervals; ++j) {
            // Rays start one unit above the bounding box, so the highest point of the ground can
            // still be hit.
            const D3DXVECTOR3 origin(float(j) * m_net.GetCellWidth() + lo.x, float(i) * m_net.GetCellHeight() + lo.y,
                                     hi.z + 1.f);
            D3DXVECTOR3 hit;
            // Where the ray misses, no node is added and the grid keeps a hole.
            if (object->IntersectRay(&hit, origin, kDown)) m_net.AddNode(i, j, hit.z);
        }
    // Must come before LinkNodes, so that links are made among the remaining nodes.
    RemoveNodesUnderObstacles();
    m_net.LinkNodes();
    m_net.ResetNodes();
    m_initialised = true;
    return true;
}

// A node is removed when a ray dropped from above the obstacle's box at the node's x and y hits
// the obstacle. The node's own height is not compared, so an obstacle hanging high above the
// ground removes it too.
void NavigationSurface::RemoveNodesUnder(INavigationGround* obstacle) {
    D3DXVECTOR3 top;
    obstacle->GetWorldBoundMax(&top, false);
    // The last row and column are not visited.
    for (int i = 0; i < m_net.GetYIntervals(); ++i)
        for (int j = 0; j < m_net.GetXIntervals(); ++j) {
            NetNode* node = m_net.GetNode(i, j);
            if (!node) continue;
            D3DXVECTOR3 hit;
            if (obstacle->IntersectRay(&hit, D3DXVECTOR3(node->GetX(), node->GetY(), top.z + 1.f), kDown))
                m_net.RemoveNode(i, j);
        }
}

void NavigationSurface::RemoveNodesUnderObstacles() {
    for (INavigationGround* obstacle : m_obstacles) RemoveNodesUnder(obstacle);
}

// Takes effect at the next Generate; a surface already built is not changed, and Load does not
// apply the obstacles.
void NavigationSurface::AddObstacle(INavigationGround* object) {
    if (object) m_obstacles.push_back(object);
}

bool NavigationSurface::Load(const char* name, INavigationGround* object, int xIntervals, int yIntervals) {
    if (!m_net.LoadFromFile(name, GeometryHash::FromObject(object), xIntervals, yIntervals)) return false;
    m_net.LinkNodes();
    m_net.ResetNodes();
    m_initialised = true;
    // Kept so that a later Save can hash the same object again.
    m_pSource = object;
    return true;
}

bool NavigationSurface::Save(const char* name) {
    if (!m_initialised) {
        LogMessage(GetMainLog(), "Error while saving surface. Trying to save uninitialized surface.\n");
        return false;
    }
    return m_net.SaveToFile(name, GeometryHash::FromObject(m_pSource));
}

// Returns false where a corner of the cell is absent. Before initialisation it returns true and
// leaves out untouched.
bool NavigationSurface::GetHeightAt(float x, float y, D3DXVECTOR3* out) {
    if (!m_initialised) return true;
    const int r = m_net.RowOf(y), c = m_net.ColumnOf(x);
    NetNode *A = m_net.GetNode(r, c), *B = m_net.GetNode(r, c + 1), *C = m_net.GetNode(r + 1, c + 1),
            *D = m_net.GetNode(r + 1, c);
    if (!A || !B || !C || !D) return false;
    const float dx = std::fabs(x - A->GetX()), dy = std::fabs(y - A->GetY());
    // The diagonal A-C splits the cell; a point on it belongs to A, B, C.
    const NetNode* Q = dy * (m_net.GetCellWidth() / m_net.GetCellHeight()) > dx ? D : B;
    const D3DXVECTOR3 a = A->GetPosition() - Q->GetPosition(), c3 = C->GetPosition() - Q->GetPosition();
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &a, &c3);
    D3DXVec3Normalize(&n, &n);
    // Solves the plane equation n . (p - Q) = 0 for the height at x, y.
    const float z = Q->GetHeight() - ((x - Q->GetX()) * n.x + (y - Q->GetY()) * n.y) / n.z;
    *out = D3DXVECTOR3(x, y, z);
    return true;
}

// position is both input and output: on a hit it is overwritten with the surface point, otherwise
// it is left as given and compared with a node. That node may be up to one cell width plus one
// cell height away.
bool NavigationSurface::IsValidPosition(float x, float y, D3DXVECTOR3* position) {
    if (!m_initialised) return true;
    if (GetHeightAt(x, y, position)) return true;
    const NetNode* node = m_net.NearestNode(*position);
    if (!node) return false;
    const D3DXVECTOR3 d = node->GetPosition() - *position;
    return D3DXVec3Length(&d) <= m_net.GetCellWidth() + m_net.GetCellHeight();
}

NetNode* NavigationSurface::FindNodeNear(float x, float y) {
    if (!m_initialised) return nullptr;
    const int r = m_net.RowOf(y), c = m_net.ColumnOf(x);
    // Row and column steps: the cell's own node, then its eight neighbours. The first node present
    // wins, which need not be the closest one.
    static constexpr int kOrder[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& step : kOrder)
        if (NetNode* node = m_net.GetNode(r + step[0], c + step[1])) return node;
    return nullptr;
}

bool NavigationSurface::FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>* list, bool thin) {
    // These early exits leave the caller's list as it was; a path from a node to itself counts as
    // failure.
    if (!m_initialised || !start || !goal || start == goal) return false;
    list->clear();
    return m_net.FindNodePath(start, goal, list, thin);
}

bool NavigationSurface::FindPathToSpline(NetNode* start, NetNode* goal, CSpline* spline, bool thin) {
    std::vector<NetNode*> route;
    if (!FindPath(start, goal, &route, thin)) return false;
    // Cleared only after a path is found, so a failed search keeps the old spline.
    spline->Clear();
    for (NetNode* node : route) spline->AddPoint(node->GetPosition());
    return true;
}

bool NavigationSurface::BuildPathFromPosition(const D3DXVECTOR3& position, NetNode* goal, std::vector<NetNode*>* list,
                                              bool thin) {
    if (!m_initialised) return false;
    list->clear();
    return m_net.BuildPath(position, goal, list, thin);
}

NetNode* NavigationSurface::GetRandomNode() { return m_initialised ? m_net.GetRandomNode() : nullptr; }

NetNode* NavigationSurface::GetRandomNodeNear(float r1, float r2, const D3DXVECTOR3& centre) {
    return m_initialised ? m_net.GetRandomNodeNear(r1, r2, centre) : nullptr;
}

NetNode* NavigationSurface::GetNode(int row, int column) { return m_initialised ? m_net.GetNode(row, column) : nullptr; }

void NavigationSurface::DrawDebug() {
    if (m_initialised) m_net.DrawDebug();
}
