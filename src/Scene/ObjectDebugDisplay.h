#pragma once
// Where Object::DrawDebugInfo draws: the debug overlay implements this and registers itself.
// The object gives the shapes in world space; placing its name on or at the edge of the
// screen needs the viewport, the current camera and the text font, so the overlay does it.
#include "platform/D3DX9.h"

#include <string>

class IObjectDebugDisplay {
public:
    virtual ~IObjectDebugDisplay() = default;
    virtual void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    virtual void AddObjectName(const std::string& name, const D3DXVECTOR3& worldPosition) = 0;
};

// Null (the default): debug display draws nothing.
void SetObjectDebugDisplay(IObjectDebugDisplay* display);
IObjectDebugDisplay* GetObjectDebugDisplay();
