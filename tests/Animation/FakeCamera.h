/*
 * A camera for tests: both matrices start as the identity, and a test can change the public fields
 * between calls.
 */
#pragma once
#include "Animation/ViewCamera.h"

struct FakeCamera : IViewCamera {
    FakeCamera() {
        D3DXMatrixIdentity(&view);
        D3DXMatrixIdentity(&projection);
    }
    const D3DXMATRIX& GetViewMatrix() override { return view; }
    const D3DXMATRIX& GetProjectionMatrix() override { return projection; }
    D3DXVECTOR3 GetCameraPosition() override { return position; }
    D3DXMATRIX view, projection;
    D3DXVECTOR3 position = D3DXVECTOR3(0, 0, 0);
};
