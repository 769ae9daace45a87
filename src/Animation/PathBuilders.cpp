// The builders of CPath: each clears the loop flag and sets the kind.
#include <cmath>

#include "Animation/NavigationSurface.h"
#include "Animation/Path.h"
#include "Engine/GeometryHelpers.h"
#include "Utils/Log.h"

namespace {
float Length(const D3DXVECTOR3& v) { return D3DXVec3Length(&v); }

D3DXVECTOR3 UnitVector(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The unsigned angle between two unit vectors.
float AngleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    // The length of the cross product is the sine and the dot product the cosine, so atan2 gives 0
    // to pi. Unlike acos, it stays accurate for nearly parallel vectors and needs no clamping when
    // rounding pushes the dot product past 1.
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(Length(cross), D3DXVec3Dot(&a, &b));
}
}  // namespace

void CPath::ClearSmooth() { m_smooth.Clear(); }

// Leaves the loop flag and the line and circle data alone, which is why the builders clear the
// flag themselves.
void CPath::Reset() {
    m_kind = kNone;
    m_route.clear();
    m_points.clear();
    ClearSmooth();
}

// Distances accumulate: (0, 0, 0), (3, 4, 0), (3, 4, 6) are stored at 0, 5 and 11. PointsPosition
// relies on them never decreasing.
void CPath::AppendPolylinePoint(const D3DXVECTOR3& point) {
    const float distance = m_points.empty() ? 0.f : m_points.back().distance + Length(point - m_points.back().position);
    m_points.push_back({distance, point});
}

bool CPath::SetLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    m_loop = false;
    m_lineStart = from;
    m_lineEnd = to;
    m_kind = kLine;
    // LinePosition does not compute a direction, so it has to be set here. Equal ends have none,
    // and the previous one stays.
    if (from != to) m_direction = UnitVector(to - from);
    return true;
}

// The start goes into m_lineStart, from which CirclePosition takes the arc's height. The kind is
// already set when a start equal to the centre makes the result false.
bool CPath::SetCircle(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int turn, float arcLengthAngle) {
    m_loop = false;
    m_kind = kCircle;
    m_centre = centre;
    m_lineStart = start;
    m_arcLengthAngle = arcLengthAngle;
    m_turn = turn;
    m_radius = Length(start - centre) * 1.01f;  // a little outside the start point
    DirectionToAngles(UnitVector(start - centre), &m_startAngle, nullptr);
    return m_radius > 0.f;
}

// Eleven points from S to E: S is swung round C in tenths of the angle while the radius blends
// from rS to rE, so radii 10 and 20 give 15 at the fifth step. The sweep is at most pi, which
// means the shorter way round is taken.
bool CPath::BuildRoundPath(const D3DXVECTOR3& S, const D3DXVECTOR3& C, const D3DXVECTOR3& E) {
    m_loop = false;
    m_kind = kSmoothed;
    ClearSmooth();
    D3DXVECTOR3 a = S - C, b = E - C;
    const float rS = Length(a), rE = Length(b);
    a = UnitVector(a);
    b = UnitVector(b);
    const float sweep = AngleBetween(a, b);
    const D3DXVECTOR3 p(b.y, -b.x, 0.f);  // b x (0, 0, 1)
    // p is b turned a quarter clockwise. With b = (0, 1) it is (1, 0), so a start at (1, 0) lies
    // clockwise of the end and needs a positive rotation.
    const float sign = AngleBetween(a, p) < 1.5707964f ? 1.f : -1.f;
    m_smooth.AddPoint(S);
    for (int i = 1; i <= 9; ++i) {
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, sign * float(i) * sweep / 10.f);
        D3DXVECTOR3 v;
        D3DXVec3TransformNormal(&v, &a, &rotation);
        const float w = float(i) / 10.f;
        m_smooth.AddPoint(C + v * ((1.f - w) * rS + w * rE));
    }
    m_smooth.AddPoint(E);
    return true;
}

bool CPath::BuildRoundPathAroundObject(const D3DXVECTOR3& start, INavigationGround* centre, INavigationGround* end) {
    m_loop = false;
    // An end equal to the centre would leave no direction from C to E. A refused call keeps the
    // old path and only clears the loop flag.
    if (!centre || !end || centre == end) return false;
    return BuildRoundPath(start, centre->GetNavigationPosition(), end->GetNavigationPosition());
}

// Up to three points make straight segments, four or more a smooth curve. Too few points leave the
// path empty, because the old one is reset before the check.
bool CPath::BuildCustomPath(const std::vector<D3DXVECTOR3>& points) {
    m_loop = false;
    Reset();
    if (points.size() < 2) {
        LogMessage(GetMainLog(), "Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n");
        return false;
    }
    m_kind = points.size() > 3 ? kSmoothed : kPoints;
    for (const D3DXVECTOR3& point : points)
        if (m_kind == kSmoothed)
            m_smooth.AddPoint(point);
        else
            AppendPolylinePoint(point);
    return true;
}

bool CPath::BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points) {
    m_loop = false;
    Reset();
    if (points.size() < 2) {
        LogMessage(GetMainLog(),
                   "Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n");
        return false;
    }
    m_kind = kPoints;
    for (const D3DXVECTOR3& point : points) AppendPolylinePoint(point);
    return true;
}

// The kind stays kNone until a route exists, so after a failure GetLength gives 0 and GetPosition
// false. A route of 6 nodes gives a curve of 5 points, the start and nodes 1 to 4; a shorter one
// becomes a polyline through the start and all its nodes.
bool CPath::BuildFromPosition(const D3DXVECTOR3& start, NetNode* goal) {
    m_loop = false;
    m_kind = kNone;
    if (!goal || !m_pSurface || !m_pSurface->IsInitialised()) return false;
    // The search appends to the list it is given, so the old route has to go first.
    m_route.clear();
    if (!m_pSurface->GetNet().BuildPath(start, goal, &m_route, m_thin)) return false;
    const size_t n = m_route.size();
    if (n >= 6) {
        // The first node (nearest the start) and the goal itself are left out of the curve.
        m_kind = kSmoothed;
        ClearSmooth();
        m_smooth.AddPoint(start);
        for (size_t i = 1; i + 1 < n; ++i) m_smooth.AddPoint(m_route[i]->GetPosition());
        return true;
    }
    if (n == 0) return false;
    m_kind = kPoints;
    m_points.clear();
    AppendPolylinePoint(start);
    for (NetNode* node : m_route) AppendPolylinePoint(node->GetPosition());
    return true;
}

// Routes to a node near the target, then adds the target itself at that node's height.
bool CPath::AddSurfacePoint(const D3DXVECTOR3& start, const D3DXVECTOR3& target) {
    m_loop = false;
    if (!m_pSurface) return false;
    NetNode* node = m_pSurface->FindNodeNear(target.x, target.y);
    if (!node || !BuildFromPosition(start, node)) return false;
    const D3DXVECTOR3 end(target.x, target.y, node->GetHeight());
    if (m_kind == kPoints) {
        const float dx = end.x - node->GetX(), dy = end.y - node->GetY();
        const float horizontal = std::sqrt(dx * dx + dy * dy);
        // The end shares the node's height, so the horizontal distance is the full one. A target
        // right on the node would only duplicate the last point.
        if (horizontal > 0.f) m_points.push_back({m_points.back().distance + horizontal, end});
    } else if (m_kind == kSmoothed) {
        // The curve stopped before the goal node, so the target takes that node's place as its
        // end.
        m_smooth.AddPoint(end);
    }
    return true;
}

// Unlike BuildFromPosition, the curve here runs through all route nodes, both ends included, and
// starts from 5 nodes on.
bool CPath::BuildFromNodes(NetNode* start, NetNode* goal) {
    m_loop = false;
    m_kind = kNone;
    if (!goal || !m_pSurface || !m_pSurface->IsInitialised() || !start || start == goal) return false;
    m_route.clear();
    if (!m_pSurface->GetNet().FindNodePath(start, goal, &m_route, m_thin)) return false;
    if (m_route.size() > 4) {
        m_kind = kSmoothed;
        ClearSmooth();
        for (NetNode* node : m_route) m_smooth.AddPoint(node->GetPosition());
    } else {
        m_kind = kPoints;
        m_points.clear();
        for (NetNode* node : m_route) AppendPolylinePoint(node->GetPosition());
    }
    return true;
}

// Replaces this path by a connection from its point at s to newPath, and reports in sNew the
// distance at which newPath is joined. Failures before the curve is begun leave this path as it
// was.
bool CPath::BuildIntermediatePath(float s, CPath* newPath, float* sNew, float x) {
    if (!newPath) {
        LogMessage(GetMainLog(), "Error at function CPath::BuildIntermediatePath, new path is null.\n");
        return false;
    }
    D3DXVECTOR3 p0;
    if (!GetPosition(&s, &p0)) {
        LogMessage(GetMainLog(),
                   "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n");
        return false;
    }
    const D3DXVECTOR3 d0 = m_direction;
    D3DXVECTOR3 nearest;
    float sNear = 0.f;
    if (!newPath->FindNearest(&nearest, &sNear, p0)) {
        LogMessage(GetMainLog(),
                   "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n");
        return false;
    }
    // With x = 0 the connection is a straight line to the nearest sample, and sNew is not written.
    if (x == 0.f) return SetLine(p0, nearest);
    // One Bézier piece: leaves this path along its direction, joins the new one x further on.
    m_loop = false;
    Reset();
    m_kind = kSmoothed;
    m_smooth.AddPoint(p0);
    // The inner control points lie a third of x from the ends: x = 9 puts one 3 units ahead of p0
    // and the other 3 units before p3.
    m_smooth.AddPoint(p0 + d0 * (x / 3.f));
    sNear += x;
    D3DXVECTOR3 p3;
    // This lookup also moves newPath's direction to the joining point, so it must come before
    // GetDirection below; FindNearest left it at another sample.
    if (!newPath->GetPosition(&sNear, &p3)) {
        LogMessage(GetMainLog(),
                   "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n");
        // Drops the half-built curve; the former path is already gone by now.
        Reset();
        return false;
    }
    m_smooth.AddPoint(p3 - newPath->GetDirection() * (x / 3.f));
    m_smooth.AddPoint(p3);
    *sNew = sNear;
    return true;
}

// Takes count samples at equal distances, both ends included: length 90 and count 10 give steps of
// 10. BuildCustomPath then decides between polyline and curve by the number of points.
bool CPath::Resample(CPath& source, int count) {
    if (count <= 2) return false;
    const float step = source.GetLength() / float(count - 1);
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i < count; ++i) {
        float s = float(i) * step;
        // A failed lookup (a polyline's exact end) repeats the previous sample.
        D3DXVECTOR3 p = points.empty() ? D3DXVECTOR3(0.f, 0.f, 0.f) : points.back();
        source.GetPosition(&s, &p);
        points.push_back(p);
    }
    // Repeating the first sample closes the ring before the curve is built.
    if (source.GetLoop()) points.push_back(points.front());
    const bool built = BuildCustomPath(points);
    // Set last, because BuildCustomPath clears the flag.
    m_loop = source.GetLoop();
    return built;
}
