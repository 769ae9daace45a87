#pragma once
// Way points turned into a smooth curve walked by distance: the points drive a chain of cubic
// Bézier pieces, which is sampled at nearly even steps into a CSpline that answers the queries.
#include <vector>

#include "Animation/Spline.h"
#include "platform/D3DX9.h"

struct BezierSegment {
    float start;  // distance along the chain where the piece begins
    float end;    // start + the piece's length
    D3DXVECTOR3 P0, P1, P2, P3;
};

class CSmoothPath {
public:
    // Appends a way point and grows the chain (a piece from the fourth point on).
    void AddPoint(const D3DXVECTOR3& point);
    // A new chain; the chain length keeps its old value until the chain is rebuilt.
    void Clear();
    // Samples the chain into the spline.
    void Rebuild();
    bool GetPoint(float distance, D3DXVECTOR3* out);
    // The spline's length, which is what a path reports.
    float GetLength();
    // Evaluates the chain itself; the newest piece holding the distance wins.
    bool GetBezierPoint(float distance, D3DXVECTOR3* out);
    void SetSplineSamples(int count);
    void DrawDebug(const D3DXCOLOR& colour);
    D3DXVECTOR3 GetDirection() const { return m_direction; }
    float GetBezierLength() const { return m_length; }
    unsigned GetPointCount() const { return unsigned(m_points.size()); }
    const std::vector<BezierSegment>& GetSegments() const { return m_segments; }
    CSpline& GetSpline() { return m_spline; }

private:
    float PieceLength(const BezierSegment& piece) const;

    std::vector<D3DXVECTOR3> m_points;
    std::vector<BezierSegment> m_segments;
    float m_length = 0.f;
    int m_lengthSamples = 20;
    CSpline m_spline;
    bool m_sampled = false;
    int m_splineSamples = 3;
    D3DXVECTOR3 m_direction = D3DXVECTOR3(0.f, 0.f, 0.f);
};
