// Named custom paths built from the pending points, and node collections of the surface's net.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "Engine/GeometryHelpers.h"
#include "LuaSandbox/LuaLimits.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Scripting/UnitManager.h"
#include "ScriptCharges.h"
#include "Utils/Log.h"

namespace {

bool BuildSmoothed(CPath* path, const std::vector<D3DXVECTOR3>& points) { return path->BuildCustomPath(points); }
bool BuildPolyline(CPath* path, const std::vector<D3DXVECTOR3>& points) {
    return path->BuildCustomPathPolyline(points);
}

// The heading of a direction's x-y part, in 0 to 2 pi.
float HeadingOf(const D3DXVECTOR3& direction) {
    float heading = 0.f;
    DirectionToAngles(direction, &heading, nullptr);
    return heading;
}

// A closed racetrack round the centres p0 and p1 of its two rounded ends, clockwise from above,
// starting at the middle of the left side.
std::vector<D3DXVECTOR3> FilletRect(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float r, int n) {
    const D3DXVECTOR3 d = p1 - p0;
    const float length = D3DXVec3Length(&d);
    D3DXVECTOR3 u;
    D3DXVec3Normalize(&u, &d);
    // v points to the right of the way from p0 to p1: for u = (0, 1) it is (1, 0). The left side
    // therefore lies at -r * v.
    const D3DXVECTOR3 v(u.y, -u.x, 0.f);
    const D3DXVECTOR3 middle = (p0 + p1) * 0.5f;
    // The remainder is dropped, so n = 5 gives h = 2. The caller passes at least 5, which keeps h
    // and n from being zero as divisors below.
    const int h = n / 2;
    const float step = float(D3DX_PI) / float(n + 2);
    std::vector<D3DXVECTOR3> points;
    // h + 1 points from the middle of the left side up to where the end round p1 begins.
    for (int i = 0; i <= h; ++i) points.push_back(middle - r * v + float(i) * (length / 2.f / float(h)) * u);
    const float a0 = HeadingOf(-v);
    // Falling angles run clockwise. The half circle has n + 2 steps, and its two end points, k = 0
    // and k = n + 2, are left out because the sides supply them.
    for (int k = 1; k <= n + 1; ++k)
        points.push_back(p1 + r * D3DXVECTOR3(std::cos(a0 - k * step), std::sin(a0 - k * step), 0.f));
    // n + 1 points back along the right side, from beside p1 to beside p0; middle + (length / 2) *
    // u is p1 itself.
    for (int i = 0; i <= n; ++i) points.push_back(middle + r * v + (length / 2.f) * u - float(i) * (length / n) * u);
    // This arc does include its last point, k = n + 2, so the half side after it starts at i = 1.
    // That side stops one step short of the middle, where the copy of the first point closes the
    // loop.
    const float a1 = HeadingOf(v);
    for (int k = 1; k <= n + 2; ++k)
        points.push_back(p0 + r * D3DXVECTOR3(std::cos(a1 - k * step), std::sin(a1 - k * step), 0.f));
    for (int i = 1; i <= h - 1; ++i) points.push_back(p0 - r * v + float(i) * (length / 2.f / float(h)) * u);
    points.push_back(points.front());
    return points;
}

}  // namespace

void UnitManager::ReversePathPoints() { std::reverse(m_pendingPathPoints.begin(), m_pendingPathPoints.end()); }

// When the name is refused the pending points are dropped, so they do not end up in the next path.
// Building passes refuseTaken as true, rebuilding as false, since it may meet an existing path.
bool UnitManager::CheckPathBuild(const std::string& name, const char* function, bool refuseTaken) {
    if (name.empty()) {
        LogMessage(GetMainLog(),
                   "Error at function UnitManager::%s failed to build new path, path name is empty string.\n",
                   function);
        m_pendingPathPoints.clear();
        return false;
    }
    if (refuseTaken && m_customPaths.count(name)) {
        LogMessage(GetMainLog(),
                   "Error at function UnitManager::%s failed to build new path, path with name %s already exist.\n",
                   function, name.c_str());
        m_pendingPathPoints.clear();
        return false;
    }
    if (m_pendingPathPoints.empty()) {
        LogMessage(GetMainLog(), "Error at function UnitManager::%s failed to build new path, no added path points.\n",
                   function);
        return false;
    }
    return true;
}

// Type names are exact and case-sensitive.
bool UnitManager::BuildByType(const std::string& name, const std::string& type, bool rebuild) {
    using Builder = void (UnitManager::*)(const std::string&, bool);
    static const std::pair<const char*, Builder> kBuilders[] = {
        {"Points", &UnitManager::BuildCustomPathPoints},
        {"Polyline", &UnitManager::BuildCustomPathPolyline},
        {"PointsSurface", &UnitManager::BuildCustomPathPointsSurface},
        {"FilletRect", &UnitManager::BuildCustomPathFilletRect},
    };
    // True means that the type is known and its builder has run, not that a path came out of it;
    // the builders log their own failures.
    for (const auto& [typeName, builder] : kBuilders) {
        if (type != typeName) continue;
        (this->*builder)(name, rebuild);
        return true;
    }
    return false;
}

void UnitManager::BuildCustomPath(const std::string& name, const std::string& type) {
    if (!CheckPathBuild(name, "BuildCustomPath", true)) return;
    if (!BuildByType(name, type, false))
        LogMessage(GetMainLog(), "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
}

// The name need not exist yet; BuildPathFrom then creates the path as a first build would.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& type) {
    if (!CheckPathBuild(name, "RebuildCustomPath", false)) return;
    if (!BuildByType(name, type, true))
        LogMessage(GetMainLog(),
                   "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
}

// The map owns its paths, and a new path overwrites the entry. With rebuild false the name must
// therefore be free, which BuildCustomPath ensures through CheckPathBuild.
bool UnitManager::BuildPathFrom(const std::string& name, bool rebuild, const std::vector<D3DXVECTOR3>& points,
                                PathBuild build, const char* failure) {
    const auto registered = m_customPaths.find(name);
    // A rebuild works in the registered object, so pointers obtained from GetCustomPath stay valid
    // if it succeeds.
    CPath* path = rebuild && registered != m_customPaths.end() && registered->second ? registered->second : new CPath();
    path->SetSurface(m_pSurface);
    const bool built = build(path, points);
    if (built) {
        m_customPaths[name] = path;
    } else {
        LogMessage(GetMainLog(), "%s", failure);
        // A failed rebuild leaves no entry behind that points at the destroyed path.
        if (registered != m_customPaths.end() && registered->second == path) m_customPaths.erase(registered);
        delete path;
    }
    // The points are used up on success and on failure, so the next path starts from an empty
    // list.
    m_pendingPathPoints.clear();
    return built;
}

void UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild) {
    // A copy, because BuildPathFrom clears the pending list and its points parameter would
    // otherwise refer to that same list.
    const std::vector<D3DXVECTOR3> points = m_pendingPathPoints;
    BuildPathFrom(name, rebuild, points, &BuildSmoothed,
                  "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
}

void UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild) {
    const std::vector<D3DXVECTOR3> points = m_pendingPathPoints;
    BuildPathFrom(name, rebuild, points, &BuildPolyline,
                  "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n");
}

void UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild) {
    if (!m_pSurface) {
        LogMessage(GetMainLog(), "UnitManager::BuildCustomPathPointsSurface: no navigation surface, path %s not built.\n",
                   name.c_str());
        return;
    }
    if (m_pendingPathPoints.size() < 2) {
        LogMessage(GetMainLog(), "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return;
    }
    std::vector<D3DXVECTOR3> result;
    // One net search for each pair of neighbours: points A, B and C give the legs A to B and B to
    // C.
    for (size_t i = 0; i + 1 < m_pendingPathPoints.size(); ++i) {
        const D3DXVECTOR3& to = m_pendingPathPoints[i + 1];
        // A leg without a goal node is left out; the next leg still starts from its own pending
        // point.
        NetNode* goal = m_pSurface->FindNodeNear(to.x, to.y);
        if (!goal) {
            LogMessage(GetMainLog(),
                       "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            continue;
        }
        std::vector<NetNode*> nodes;
        if (!m_pSurface->GetNet().BuildPath(m_pendingPathPoints[i], goal, &nodes, true)) {
            LogMessage(GetMainLog(),
                       "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            // One failed search gives up the whole route. A path already registered under this
            // name stays as it was, because BuildPathFrom is not reached.
            m_pendingPathPoints.clear();
            return;
        }
        for (const NetNode* node : nodes) result.push_back(node->GetPosition());
    }
    // A closed route stays closed.
    if (m_pendingPathPoints.front() == m_pendingPathPoints.back() && !result.empty() &&
        result.front() != result.back())
        result.push_back(result.front());
    BuildPathFrom(name, rebuild, result, &BuildSmoothed,
                  "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
}

// The first two points are the centres of the rounded ends. The third is not a place: its x is the
// radius and its y the point count. Further points are ignored.
void UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild) {
    if (m_pendingPathPoints.size() < 3) {
        LogMessage(GetMainLog(), "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, "
                                 "number of points for fillet rect path must be 3.\n");
        return;
    }
    const D3DXVECTOR3 p0 = m_pendingPathPoints[0], p1 = m_pendingPathPoints[1], parameters = m_pendingPathPoints[2];
    // At least five points an end; a count past an int (or none at all) is not converted.
    const double count = parameters.y;
    // A y of 8.7 gives 8 and a y of 3 gives 5; NaN fails the comparison and gives 5 as well.
    const int n = count > 5.0 ? int(std::min(count, double(std::numeric_limits<int>::max()))) : 5;
    // The outline replaces the input points because BuildCustomPathPoints reads the pending list.
    m_pendingPathPoints = FilletRect(p0, p1, parameters.x, n);
    BuildCustomPathPoints(name, rebuild);
}

void UnitManager::SetPathLoop(const std::string& name, bool loop) {
    if (CPath* path = GetCustomPath(name)) path->SetLoop(loop);
}

// The map keeps ownership: the pointer is invalid after ClearCustomPaths or a failed rebuild.
// Using find means that asking for an unknown name adds no entry.
CPath* UnitManager::GetCustomPath(const std::string& name) const {
    const auto it = m_customPaths.find(name);
    return it == m_customPaths.end() ? nullptr : it->second;
}

float UnitManager::GetCustomPathLength(const std::string& name) const {
    CPath* path = GetCustomPath(name);
    if (!path) {
        LogMessage(GetMainLog(), "Error at function UnitManager::GetCustomPathLength no path with name %s\n",
                   name.c_str());
        return 0.f;
    }
    return path->GetLength();
}

void UnitManager::ClearCustomPaths() {
    for (auto& [name, path] : m_customPaths) delete path;
    m_customPaths.clear();
}

void UnitManager::DrawCustomPaths() {
    for (auto& [name, path] : m_customPaths)
        if (path) path->DrawDebug();
}

void UnitManager::DrawCustomPathsIfDebug() {
    if (m_outputDebugInfo) DrawCustomPaths();
}

void UnitManager::AddNodesToCollectionByPosition(const std::string& collection, const D3DXVECTOR3& point,
                                                 float radius) {
    if (!m_pSurface) {
        LogMessage(GetMainLog(), "UnitManager::AddNodesToCollectionByPosition: no navigation surface, collection %s "
                                 "unchanged.\n", collection.c_str());
        return;
    }
    // The net takes the radius before the point, the reverse of this method's order.
    m_pSurface->GetNet().AddNodesToCollectionByPosition(collection, radius, point);
}

void UnitManager::AddNodesToCollectionByBoundingBox(const std::string& collection, const std::string& objectName) {
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(objectName) : nullptr;
    if (!object) {
        LogMessage(GetMainLog(), "Error at UnitManager::AddNodesToCollectionByBoundingBox, no geom object with name %s.\n",
                   objectName.c_str());
        return;
    }
    if (!m_pSurface) {
        LogMessage(GetMainLog(), "UnitManager::AddNodesToCollectionByBoundingBox: no navigation surface, collection "
                                 "%s unchanged.\n", collection.c_str());
        return;
    }
    m_pSurface->GetNet().AddNodesToCollectionByBoundingBox(collection, object);
}

// Estimates the cost from the pending points, so it must be asked before the build, which clears
// them.
uint64_t UnitManager::CustomPathWork(const std::string& type) const {
    // A net search between each two points, over up to this many nodes' worth.
    constexpr uint64_t kSurfaceSearchWork = 65536;
    constexpr uint64_t kPolylinePointWork = 512;
    const size_t n = m_pendingPathPoints.size();
    if (type == "Points") return PathWork(n);
    if (type == "Polyline") return n * kPolylinePointWork;
    // Three points count 3 * 65536 = 196608 for the searches, one search more than the two legs
    // need, plus the work of the path.
    if (type == "PointsSurface") return n * kSurfaceSearchWork + PathWork(n);
    if (type == "FilletRect" && n >= 3) {
        // The rounded ends take the third point's y points each; the sides as many.
        const double count = m_pendingPathPoints[2].y;
        // Keeps NaN, infinity and huge counts away from the conversion to size_t below, and
        // answers with the largest value instead.
        if (!std::isfinite(count) || count >= 1e6) return std::numeric_limits<uint64_t>::max();
        // The builder raises such counts to 5, and FilletRect with n = 5 yields 3 + 6 + 6 + 7 + 1
        // + 1 = 24 points.
        if (count < 5.0) return PathWork(24);
        return PathWork(size_t(3 * count) + 8);
    }
    // An unknown type, or a FilletRect with fewer than three points, builds no path and so costs
    // nothing.
    return 0;
}

// Uses capacity rather than size, since a cleared vector keeps its memory. The leading :: reaches
// the free functions that this method's own name would hide.
size_t UnitManager::KeptBytes() const {
    size_t bytes = m_pendingPathPoints.capacity() * sizeof(D3DXVECTOR3);
    for (const auto& [name, path] : m_customPaths)
        bytes += kKeptEntryBytes + ::KeptBytes(name) + (path ? sizeof(CPath) + ::KeptBytes(*path) : 0);
    // The collections scripts fill on the surface's net, until the net is rebuilt.
    if (m_pSurface)
        for (const auto& collection : m_pSurface->GetNet().GetCollections()) bytes += ::KeptBytes(*collection);
    return bytes;
}

// m_keptCharge is the amount the destructor gives back to the script state, so it belongs with
// what is charged here.
bool UnitManager::ChargeKept(lua_State* L, size_t bytes) { return ChargeChange(L, m_keptCharge, bytes); }
