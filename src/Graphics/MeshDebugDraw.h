#pragma once
// The lines mesh debugging draws: into the debug overlay, or the sink a test installs
// (MeshDebugDrawTesting.h).
#include "platform/D3DX9.h"

class CMeshDebugSink {
public:
    virtual ~CMeshDebugSink() = default;
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
};

void MeshDebugAddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
