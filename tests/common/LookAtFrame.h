#pragma once
// The world frame of a camera or light placed in a test scene.
#include <platform/D3DX9.h>

namespace pelagor::test {

// A frame at `eye` whose own -z looks at `target`, its y as close to the scene's up (+z) as it
// goes (so `target` must not lie straight above or below `eye`).
inline D3DXMATRIX LookAtFrame(D3DXVECTOR3 eye, D3DXVECTOR3 target) {
    D3DXVECTOR3 back = eye - target, right, up;
    D3DXVec3Normalize(&back, &back);
    const D3DXVECTOR3 sky(0, 0, 1);
    D3DXVec3Cross(&right, &sky, &back);
    D3DXVec3Normalize(&right, &right);
    D3DXVec3Cross(&up, &back, &right);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = right.x, m._12 = right.y, m._13 = right.z;
    m._21 = up.x, m._22 = up.y, m._23 = up.z;
    m._31 = back.x, m._32 = back.y, m._33 = back.z;
    m._41 = eye.x, m._42 = eye.y, m._43 = eye.z;
    return m;
}

}  // namespace pelagor::test
