#pragma once
// The debug-overlay lines mesh debugging draws. Until the overlay is linked in, the lines go to
// the sink a test installs (MeshDebugDrawTesting.h) and otherwise nowhere.
#include "platform/D3DX9.h"

class CMeshDebugSink {
public:
    virtual ~CMeshDebugSink() = default;
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
};

void MeshDebugAddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
