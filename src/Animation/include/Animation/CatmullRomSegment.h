#pragma once
// One Catmull-Rom piece from P1 to P2 with an arc-length table, so that a point can be asked for
// by the fraction of the piece's length rather than by the curve parameter.
#include "platform/D3DX9.h"

class CatmullRomSegment {
public:
    static constexpr int kSamples = 10;

    // Stores the four points and builds the length and the table.
    void Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3);
    // u: fraction of the length, 0 .. 1. Past 1 logs and answers P2.
    void Evaluate(float u, D3DXVECTOR3* out);
    float GetLength() const { return m_length; }
    // Unit tangent at the last evaluated point.
    const D3DXVECTOR3& GetDirection() const { return m_direction; }
    // i: 0 to 3; a larger index gives P0.
    const D3DXVECTOR3& GetControlPoint(unsigned i) const { return m_points[i < 4 ? i : 0]; }
    // Draws the piece as `steps` lines straight through the device.
    void DrawDirect(const D3DXCOLOR& colour, int steps);

private:
    D3DXVECTOR3 At(float t) const;

    int m_samples = kSamples;
    D3DXVECTOR3 m_points[4] = {};
    float m_length = 0.f;
    float m_table[kSamples + 1] = {};
    D3DXVECTOR3 m_direction = D3DXVECTOR3(0.f, 0.f, 0.f);
};
