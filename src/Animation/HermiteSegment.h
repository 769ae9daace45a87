#pragma once
// A cubic Hermite piece walked by arc length through a table of about one entry per step length.
#include <vector>

#include "platform/D3DX9.h"

class HermiteSegment {
public:
    HermiteSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& startTangent, const D3DXVECTOR3& end,
                   const D3DXVECTOR3& endTangent, float stepLength);

    // u: fraction of the length; clamped to the table's last entry.
    void Evaluate(float u, D3DXVECTOR3* out);
    float GetLength() const { return m_length; }
    // Normalises the stored tangent in place and returns it.
    const D3DXVECTOR3& GetDirection();
    const D3DXVECTOR3& GetStart() const { return m_start; }
    const D3DXVECTOR3& GetStartTangent() const { return m_startTangent; }
    const D3DXVECTOR3& GetEnd() const { return m_end; }
    const D3DXVECTOR3& GetEndTangent() const { return m_endTangent; }

private:
    D3DXVECTOR3 At(float t) const;

    D3DXVECTOR3 m_start, m_startTangent, m_end, m_endTangent;
    float m_stepLength;
    float m_length = 0.f;
    unsigned m_count = 0;
    std::vector<float> m_table;
    size_t m_lastInterval = 0;
    D3DXVECTOR3 m_tangent = D3DXVECTOR3(0.f, 0.f, 0.f);
};
