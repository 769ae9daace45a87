#pragma once
// Where Object::DrawDebugInfo and the geometry object's debug display draw: the debug overlay
// unless a test installs its own display. The object gives the shapes in world space; placing its
// name on or at the edge of the screen needs the viewport, the current camera and the text font.
#include "platform/D3DX9.h"

#include <string>

class IObjectDebugDisplay {
public:
    enum NamePlacement : unsigned { kNameOnScreen = 1, kNameAtEdge = 2 };
    virtual ~IObjectDebugDisplay() = default;
    virtual void AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    // `placements`: where the name may go (NamePlacement bits).
    virtual void AddObjectName(const std::string& name, const D3DXVECTOR3& worldPosition, unsigned placements) = 0;
};

// Null (the default) draws into the process-wide debug overlay.
void SetObjectDebugDisplay(IObjectDebugDisplay* display);
IObjectDebugDisplay* GetObjectDebugDisplay();
