#pragma once
// What this library reads of a camera (the overlay's distance line, the frustum clipper). The
// scene model's Camera implements it; names differ from Object's so no override clashes.
#include "platform/D3DX9.h"

class IViewCamera {
public:
    virtual const D3DXMATRIX& GetViewMatrix() = 0;
    virtual const D3DXMATRIX& GetProjectionMatrix() = 0;
    virtual D3DXVECTOR3 GetCameraPosition() = 0;

protected:
    ~IViewCamera() = default;
};
