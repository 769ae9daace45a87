#pragma once
// Something a unit follows by distance: a smoothed curve through way points, a polyline, a line
// or a circular arc, asked for the position and direction s units along. Routes over a
// navigation surface, script points, arcs round a centre and short transitions onto another path
// are built into one of these kinds. Every builder clears the loop flag.
#include <vector>

#include "Animation/SmoothPath.h"
#include "platform/D3DX9.h"

class INavigationGround;
class NavigationSurface;
class NetNode;

class CPath {
public:
    enum Kind { kNone = 0, kSmoothed = 1, kPoints = 2, kLine = 3, kCircle = 4 };
    struct PathPoint {
        float distance;  // along the polyline from its first point
        D3DXVECTOR3 position;
    };

    void SetSurface(NavigationSurface* surface) { m_pSurface = surface; }
    // True while s is on the path; a looping path wraps s and writes it back.
    bool GetPosition(float* s, D3DXVECTOR3* out);
    bool GetSmoothedPosition(float s, D3DXVECTOR3* out);
    float GetLength();
    D3DXVECTOR3 GetDirection() const { return m_direction; }
    void Reset();

    bool SetLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
    // Turn 1: the angle decreases with distance; 2: it increases.
    bool SetCircle(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, int turn, float arcLengthAngle);
    bool BuildRoundPath(const D3DXVECTOR3& start, const D3DXVECTOR3& centre, const D3DXVECTOR3& end);
    bool BuildRoundPathAroundObject(const D3DXVECTOR3& start, INavigationGround* centre, INavigationGround* end);
    bool BuildCustomPath(const std::vector<D3DXVECTOR3>& points);
    bool BuildCustomPathPolyline(const std::vector<D3DXVECTOR3>& points);
    bool AddSurfacePoint(const D3DXVECTOR3& start, const D3DXVECTOR3& target);
    bool BuildFromPosition(const D3DXVECTOR3& start, NetNode* goal);
    bool BuildFromNodes(NetNode* start, NetNode* goal);
    bool BuildIntermediatePath(float s, CPath* newPath, float* sNew, float transitionLength);
    bool Resample(CPath& source, int count);
    bool FindNearest(D3DXVECTOR3* point, float* distance, const D3DXVECTOR3& target);
    bool HasEndWithin(float limit, int count);
    void DrawDebug();

    bool GetFollowSurface() const { return m_followSurface; }
    void SetFollowSurface(bool follow) { m_followSurface = follow; }
    bool GetLoop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }
    void SetThin(bool thin) { m_thin = thin; }

    int GetKind() const { return m_kind; }
    const std::vector<NetNode*>& GetRoute() const { return m_route; }
    const std::vector<PathPoint>& GetPoints() const { return m_points; }
    CSmoothPath& GetSmoothPath() { return m_smooth; }

private:
    void ClearSmooth();
    void AppendPolylinePoint(const D3DXVECTOR3& point);
    // True when no surface is attached: a missing surface restricts nothing.
    bool IsValidOnSurface(float x, float y, D3DXVECTOR3* position);
    bool PointsPosition(float s, D3DXVECTOR3* out);
    bool LinePosition(float s, D3DXVECTOR3* out);
    bool CirclePosition(float s, D3DXVECTOR3* out);

    NavigationSurface* m_pSurface = nullptr;
    std::vector<NetNode*> m_route;
    CSmoothPath m_smooth;
    std::vector<PathPoint> m_points;
    D3DXVECTOR3 m_lineEnd = D3DXVECTOR3(0.f, 0.f, 0.f);
    D3DXVECTOR3 m_lineStart = D3DXVECTOR3(0.f, 0.f, 0.f);
    D3DXVECTOR3 m_position = D3DXVECTOR3(0.f, 0.f, 0.f);
    D3DXVECTOR3 m_direction = D3DXVECTOR3(0.f, 0.f, 0.f);
    int m_kind = kNone;
    D3DXVECTOR3 m_centre = D3DXVECTOR3(0.f, 0.f, 0.f);
    float m_radius = 0.f;
    float m_startAngle = 0.f;
    float m_arcLengthAngle = 0.f;
    int m_turn = 1;
    bool m_followSurface = true;
    bool m_loop = false;
    bool m_thin = true;
};

// A pin: a line up by size, a small cross on top.
void DrawPathMarker(const D3DXVECTOR3& point, const D3DXCOLOR& colour, float size);
