/*
 * Routes debug lines, cubes and text to the installed sink, or to the engine's debug info object
 * when there is none. The sink pointer is shared by the whole process and looked up on each call,
 * so a change takes effect with the next one. Boxes are built from single lines and so take the
 * same route.
 */
#include "DebugDraw.h"

#include "DebugDrawTesting.h"
#include "Engine/DebugInfo.h"
#include "Utils/ProcessWide.h"

namespace {
struct CDebugDrawRoute {
    CDebugDrawSink* m_pSink = nullptr;
};
CDebugDrawSink* Sink() { return ProcessWide<CDebugDrawRoute>::Get().m_pSink; }
}  // namespace

// The pointer is kept without ownership, so the sink must outlive its use here; null brings back
// the debug info route.
void SetDebugDrawSink(CDebugDrawSink* sink) { ProcessWide<CDebugDrawRoute>::Get().m_pSink = sink; }

void DebugAddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) {
    if (CDebugDrawSink* sink = Sink())
        sink->AddLine(from, to, colour);
    else
        GetDebugInfo()->AddLine(from, to, colour);
}

void DebugAddCube(float edge, const D3DXVECTOR3& centre, const D3DXCOLOR& colour) {
    if (CDebugDrawSink* sink = Sink())
        sink->AddCube(edge, centre, colour);
    else
        GetDebugInfo()->AddBox(edge, edge, centre, edge, colour);
}

void DebugAddText(int x, int y, const std::string& text, const D3DXCOLOR& colour) {
    if (CDebugDrawSink* sink = Sink())
        sink->AddText(x, y, text, colour);
    else
        GetDebugInfo()->AddText(float(x), float(y), text, colour);
}

void DebugPrintLine(const std::string& line) {
    // A line of 3000 characters keeps its first 2046 on either route.
    const std::string kept = line.size() > 2046 ? line.substr(0, 2046) : line;
    if (CDebugDrawSink* sink = Sink())
        sink->Printf(kept);
    else
        GetDebugInfo()->Printf("%s", kept.c_str());
}

void DrawDebugBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXCOLOR& colour) {
    // Corners of one y face in order round the face: (x, z) = (lo, lo), (hi, lo), (hi, hi), (lo, hi).
    const float xs[4] = {lo.x, hi.x, hi.x, lo.x}, zs[4] = {lo.z, lo.z, hi.z, hi.z};
    // Four edges on each of two faces and four uprights make 12 lines; i = 3 wraps to corner 0 and
    // closes the face.
    for (float y : {hi.y, lo.y})
        for (int i = 0; i < 4; ++i)
            DebugAddLine(D3DXVECTOR3(xs[i], y, zs[i]), D3DXVECTOR3(xs[(i + 1) % 4], y, zs[(i + 1) % 4]), colour);
    for (int i = 0; i < 4; ++i)
        DebugAddLine(D3DXVECTOR3(xs[i], hi.y, zs[i]), D3DXVECTOR3(xs[i], lo.y, zs[i]), colour);
}
