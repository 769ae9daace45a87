#pragma once
// A curve through 3-D points, one Catmull-Rom piece per pair of neighbours, parameterised by arc
// length: callers ask for the point a given distance along it. Copies share the built pieces.
#include <memory>
#include <vector>

#include "Animation/CatmullRomSegment.h"
#include "platform/D3DX9.h"

class CSpline {
public:
    struct TSplinePoint {
        float distance;  // arc length from the first point, filled in by Build
        D3DXVECTOR3 position;
    };
    struct TSplineSegment {
        float start;
        float end;
        CatmullRomSegment core;
    };

    void AddPoint(const D3DXVECTOR3& point);
    void RemovePoint(unsigned index);
    // Removes the points and segments; the dirty flag stays as it is.
    void Clear();
    unsigned GetPointCount() const { return unsigned(m_points.size()); }
    TSplinePoint* GetPoint(unsigned index) { return &m_points[index]; }

    void Build();
    // Distance of the last point (0 without points).
    float GetLength();
    // False, out untouched, when s lies outside the curve.
    bool GetPointAtDistance(float s, D3DXVECTOR3* out);
    // The first point past s whose straight-line distance from the point at s is R; past the end,
    // the last control point.
    void GetPointAtChordDistance(float s, float R, D3DXVECTOR3* out);
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    bool IsDirty() const { return m_dirty; }
    size_t GetSegmentCount() const { return m_segments.size(); }

    // Into the debug overlay: the curve in 1000 steps and a cube at every control point.
    void DrawDebug(const D3DXCOLOR& colour);
    // Straight through the device: one line from the point at s along the curve's direction.
    void DrawDirection(float s, float length, const D3DXCOLOR& colour);

private:
    std::vector<TSplinePoint> m_points;
    D3DXVECTOR3 m_direction = D3DXVECTOR3(0.f, 0.f, 0.f);
    std::vector<std::shared_ptr<TSplineSegment>> m_segments;
    bool m_dirty = true;
};

// The point of the line through A and B at distance R from C, going from A towards B; dA = |A - C|
// <= R <= dB = |B - C| is the callers' use. NaN when the line passes farther than R from C.
void PointOnChordAtDistance(D3DXVECTOR3* out, const D3DXVECTOR3& A, float dA, const D3DXVECTOR3& B, float dB,
                            const D3DXVECTOR3& C, float R);

// One position-only line straight through the device.
void DrawDeviceLine(IDirect3DDevice9* device, const D3DXVECTOR3& from, const D3DXVECTOR3& to);
