#include "Animation/CatmullRomSegment.h"

#include "Utils/Log.h"

D3DXVECTOR3 CatmullRomSegment::At(float t) const {
    D3DXVECTOR3 out;
    D3DXVec3CatmullRom(&out, &m_points[0], &m_points[1], &m_points[2], &m_points[3], t);
    return out;
}

void CatmullRomSegment::Set(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                            const D3DXVECTOR3& p3) {
    m_points[0] = p0;
    m_points[1] = p1;
    m_points[2] = p2;
    m_points[3] = p3;

    // The length: 19 chords from t = 0.1 in float steps of 0.05 (the last at 1.0000001).
    m_length = 0.f;
    D3DXVECTOR3 previous = p1;
    for (float t = 0.1f; t < 1.000001f; t += 0.05f) {
        const D3DXVECTOR3 q = At(t);
        const D3DXVECTOR3 chord = q - previous;
        m_length += D3DXVec3Length(&chord);
        previous = q;
    }

    // The table comes from its own sampling, so its last sum need not equal the length.
    previous = p1;
    float sum = 0.f;
    for (int i = 0; i <= m_samples; ++i) {
        const D3DXVECTOR3 q = At(float(i) / float(m_samples));
        const D3DXVECTOR3 chord = q - previous;
        sum += D3DXVec3Length(&chord);
        previous = q;
        // A piece of no length keeps a flat table rather than dividing by zero.
        m_table[i] = m_length > 0.f ? sum / m_length : 0.f;
    }
    m_table[m_samples] = 1.f;
}

void CatmullRomSegment::Evaluate(float u, D3DXVECTOR3* out) {
    for (int i = 1; i <= m_samples; ++i) {
        if (!(u <= m_table[i])) continue;
        const float span = m_table[i] - m_table[i - 1];
        const float fraction = span > 0.f ? (u - m_table[i - 1]) / span : 0.f;
        const float t = (fraction + float(i - 1)) / float(m_samples);
        *out = At(t);
        const D3DXVECTOR3 back = *out - At(t - 0.01f);
        D3DXVec3Normalize(&m_direction, &back);
        return;
    }
    LogMessage(GetMainLog(), "Error! %f\n", u);
    *out = m_points[2];
}
