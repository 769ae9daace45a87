#pragma once
// The few debug-overlay calls this library makes (lines, cubes, texts, message lines). They go to
// the process-wide overlay (GetDebugInfo), or to the sink a test installs (DebugDrawTesting.h).
// Colours are passed through as given.
#include <string>

#include "platform/D3DX9.h"

class CDebugDrawSink {
public:
    virtual ~CDebugDrawSink() = default;
    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) = 0;
    virtual void AddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) = 0;
    virtual void AddText(int x, int y, const std::string& text, const D3DXCOLOR& colour) = 0;
    virtual void Printf(const std::string& line) = 0;
};

void DebugAddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour);
void DebugAddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour);
void DebugAddText(int x, int y, const std::string& text, const D3DXCOLOR& colour);
// One message line of the overlay (up to 2046 characters, as the overlay keeps them).
void DebugPrintLine(const std::string& line);

// The 12 edges of an axis-aligned box: the y = max face, the y = min face, then the four joining.
void DrawDebugBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXCOLOR& colour);
