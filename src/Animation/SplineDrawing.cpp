/*
 * Draws curves as debug lines in two ways. Single pieces and tangents go straight to the Direct3D
 * device as line lists, through a helper that sets up a plain one-colour state. The whole-spline
 * view instead passes its lines and point markers to the debug drawing functions. DrawDeviceLine
 * sets no colour or transform, so those in force on the device apply.
 */
#include <vector>

#include "Animation/CatmullRomSegment.h"
#include "Animation/Spline.h"
#include "DebugDraw.h"
#include "Engine/StateManager.h"

namespace {
// Position-only lines in one colour, drawn straight through the device inside a state scope.
void DrawLinesDirect(const std::vector<D3DXVECTOR3>& points, const D3DXCOLOR& colour) {
    CStateManager* states = GetStateManager();
    IDirect3DDevice9* device = states->GetDevice();
    if (!device || points.size() < 2) return;
    states->PushStates();
    // The vertices carry no colour, so it travels in the texture factor, which stage 0 selects as
    // its only colour input.
    states->SetRenderState(D3DRS_TEXTUREFACTOR, DWORD(colour));
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    states->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    states->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(0, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The points are already in world space, so no object transform may apply.
    states->SetTransform(D3DTS_WORLD, &identity);
    device->SetFVF(D3DFVF_XYZ);
    device->SetVertexShader(nullptr);
    // A line list uses two points per line, so an odd last point is not drawn.
    device->DrawPrimitiveUP(D3DPT_LINELIST, UINT(points.size() / 2), points.data(), sizeof(D3DXVECTOR3));
    states->PopStates();
}
}  // namespace

void CatmullRomSegment::DrawDirect(const D3DXCOLOR& colour, int steps) {
    if (steps <= 0) return;
    // Neighbouring lines share no vertices, so each needs its own two ends: 4 steps fill 8 points
    // at 0, 0.25, 0.25, 0.5 and so on up to exactly 1.
    std::vector<D3DXVECTOR3> points(size_t(steps) * 2);
    for (int i = 0; i < steps; ++i) {
        Evaluate(float(i) / float(steps), &points[size_t(i) * 2]);
        Evaluate(float(i + 1) / float(steps), &points[size_t(i) * 2 + 1]);
    }
    DrawLinesDirect(points, colour);
}

void CSpline::DrawDirection(float s, float length, const D3DXCOLOR& colour) {
    D3DXVECTOR3 from;
    // Must run before m_direction is read, because the lookup is what sets the tangent for s.
    if (!GetPointAtDistance(s, &from)) return;
    D3DXVECTOR3 direction;
    D3DXVec3Normalize(&direction, &m_direction);
    DrawLinesDirect({from, from + direction * length}, colour);
}

void CSpline::DrawDebug(const D3DXCOLOR& colour) {
    const float length = GetLength();
    if (m_points.empty()) return;
    D3DXVECTOR3 previous = m_points.front().position;
    for (int i = 0; i < 1000; ++i) {
        D3DXVECTOR3 point;
        // Samples run from 0 to 0.999 of the length, 0.2 apart on a spline of length 200. A failed
        // lookup is skipped without moving previous, so the next line bridges the gap.
        if (!GetPointAtDistance(float(i) * 0.001f * length, &point)) continue;
        DebugAddLine(previous, point, colour);
        previous = point;
    }
    for (const TSplinePoint& point : m_points) DebugAddCube(5.f, point.position, colour);
}

void DrawDeviceLine(IDirect3DDevice9* device, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    if (!device) return;
    const D3DXVECTOR3 points[2] = {from, to};
    device->SetFVF(D3DFVF_XYZ);
    device->SetVertexShader(nullptr);
    device->DrawPrimitiveUP(D3DPT_LINELIST, 1, points, sizeof(D3DXVECTOR3));
}
