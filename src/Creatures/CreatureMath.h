#pragma once
// Small vector helpers shared by the creatures' steering, and the random start every flocking
// fish draws.
#include "Utils/RandomFloat.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

// A zero vector stays zero.
inline D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 gap = a - b;
    return D3DXVec3Length(&gap);
}

// Each component in [-1, 1], drawn x, y, z.
inline D3DXVECTOR3 RandomUnitCube() {
    const float x = RandomFloat(-1, 1), y = RandomFloat(-1, 1), z = RandomFloat(-1, 1);
    return {x, y, z};
}

// A clock on the global timer started at a random time in [0, 1000] s.
inline CLocalTimer RandomNoiseTimer() {
    CLocalTimer timer(1, 0, GetGlobalTimer());
    timer.SetTime(RandomFloat(0, 1000));
    return timer;
}
