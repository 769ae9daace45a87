#include "Utils/NoiseCoord.h"

#include <cmath>

#include "Utils/PerlinNoise.h"

namespace {
// Evaluate's result: one for the whole process, as its callers expect.
D3DXVECTOR3 g_noiseResult(0, 0, 0);
}  // namespace

CNoiseCoord::CNoiseCoord()
    : m_clock{CLocalTimer(1, 0, GetGlobalTimer()), CLocalTimer(1, 0, GetGlobalTimer()),
              CLocalTimer(1, 0, GetGlobalTimer())} {}

void CNoiseCoord::SetOffset(float x, float y, float z) {
    m_startOffset[0] = x;
    m_startOffset[1] = y;
    m_startOffset[2] = z;
}

void CNoiseCoord::SetStrength(float x, float y, float z) {
    const float strength[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        m_strength[axis] = strength[axis];
        if (std::fabs(strength[axis]) > kEnableThreshold) m_enabled[axis] = true;
    }
}

void CNoiseCoord::SetFrequency(float x, float y, float z) {
    m_clock[0].SetSpeed(x);
    m_clock[1].SetSpeed(y);
    m_clock[2].SetSpeed(z);
}

const D3DXVECTOR3& CNoiseCoord::Evaluate() {
    if (m_offset[0] == kOffsetNotTaken)
        for (int axis = 0; axis < 3; ++axis) m_offset[axis] = m_startOffset[axis];
    float t[3];
    for (int axis = 0; axis < 3; ++axis) t[axis] = float(m_clock[axis].GetTime()) + m_offset[axis];
    // The three axes read the noise field along three different lines, so equal clocks and
    // offsets still give unrelated values.
    g_noiseResult = D3DXVECTOR3(0, 0, 0);
    if (m_enabled[0]) g_noiseResult.x = PerlinNoise3(0, 0, t[0]) * m_strength[0];
    if (m_enabled[1]) g_noiseResult.y = PerlinNoise3(0, t[1], 0) * m_strength[1];
    if (m_enabled[2]) g_noiseResult.z = PerlinNoise3(t[2], 0, 0) * m_strength[2];
    return g_noiseResult;
}
