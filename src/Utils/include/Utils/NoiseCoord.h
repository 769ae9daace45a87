#pragma once
// A three-axis source of smooth random motion: each axis follows gradient noise along its own
// clock (whose speed is the axis's frequency), scaled by its own strength. Render thread only.
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

class CNoiseCoord {
public:
    // Offsets still holding this value have not yet taken over the start offsets.
    static constexpr float kOffsetNotTaken = 1.1754944e-38f;
    // Strengths of at most this magnitude leave an axis off.
    static constexpr float kEnableThreshold = 1e-6f;

    CNoiseCoord();

    // Phases added to the clocks; only the first Evaluate takes them over.
    void SetOffset(float x, float y, float z);
    // Turns an axis on once its strength's magnitude exceeds the threshold; never off again.
    void SetStrength(float x, float y, float z);
    void SetStrength(const D3DXVECTOR3& strength) { SetStrength(strength.x, strength.y, strength.z); }
    // The clocks' speeds: the time already run counts at the old speed, so the noise never jumps.
    void SetFrequency(float x, float y, float z);
    void SetFrequency(const D3DXVECTOR3& frequency) { SetFrequency(frequency.x, frequency.y, frequency.z); }

    // The result lives in one vector shared by every generator of the process: read or copy it
    // before any generator is evaluated again.
    const D3DXVECTOR3& Evaluate();

private:
    CLocalTimer m_clock[3];
    float m_offset[3] = {kOffsetNotTaken, kOffsetNotTaken, kOffsetNotTaken};
    float m_startOffset[3] = {0, 0, 0};
    float m_strength[3] = {0, 0, 0};
    bool m_enabled[3] = {false, false, false};
};
