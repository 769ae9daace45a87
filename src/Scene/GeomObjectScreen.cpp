// Where a geometry object lies on screen and along rays: the screen rectangle of its world box,
// picking at a screen point and the nearest ray hit of its meshes.
#include <algorithm>
#include <cmath>

#include "Animation/FrustumHelpers.h"
#include "Animation/RayQueryNode.h"
#include "Animation/ViewCamera.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Engine/TriangleBoxOverlap.h"
#include "MeshDrawing.h"
#include "Scene/GeomObject.h"

namespace {
constexpr float kMaxFloat = 3.4028235e38f;
constexpr float kMinNormal = 1.1754944e-38f;
// Below this size the denominator in SegmentPlane is treated as zero and the segment as parallel
// to the plane.
constexpr float kParallel = 1.0f / 8388608.0f;  // 2^-23

// Points straight at the caller's four floats, so Widen writes the results in place. None may be
// null, and all need starting values before the first Widen.
struct ScreenRect {
    float* minX;
    float* minY;
    float* maxX;
    float* maxY;
    void Widen(float x, float y) const {
        *minX = std::min(*minX, x);
        *minY = std::min(*minY, y);
        *maxX = std::max(*maxX, x);
        *maxY = std::max(*maxY, y);
    }
};

// Without a device the size stays 0 by 0, which PickAtScreenPoint checks before it divides.
D3DVIEWPORT9 CurrentViewport() {
    D3DVIEWPORT9 viewport{0, 0, 0, 0, 0.f, 1.f};
    if (IDirect3DDevice9* device = GetStateManager()->GetDevice()) device->GetViewport(&viewport);
    return viewport;
}

// Maps clip space to pixels with y turned over: at width 800, x / w = 0.5 gives (0.25 + 0.5) * 800
// = 600, and y / w = 1 gives row 0. Only w = 0 is refused, so the caller has to rule out points
// behind the camera.
bool Project(const D3DXMATRIX& m, const D3DXVECTOR3& p, const D3DVIEWPORT9& viewport, float* x, float* y) {
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &p, &m);
    if (clip.w == 0.f) return false;
    *x = (clip.x / clip.w * 0.5f + 0.5f) * float(viewport.Width);
    *y = (0.5f - clip.y / clip.w * 0.5f) * float(viewport.Height);
    return true;
}

// The planes face inwards, and a point lying exactly on one counts as inside.
bool InsideAll(const D3DXPLANE planes[6], const D3DXVECTOR3& p) {
    for (int i = 0; i < 6; ++i)
        if (PlaneDotCoord(planes[i], p) < 0.f) return false;
    return true;
}

// The point of segment a-b on the plane, when it crosses it between a and b.
bool SegmentPlane(const D3DXPLANE& plane, const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* out) {
    const D3DXVECTOR3 n(plane.a, plane.b, plane.c);
    const D3DXVECTOR3 ab = a - b;
    const float denominator = D3DXVec3Dot(&n, &ab);
    if (std::fabs(denominator) <= kParallel) return false;
    // The signed distance at a, divided by its drop from a to b, is the fraction along the
    // segment: distances 3 and -1 give t = 3 / 4. Two ends on the same side give a t outside 0 to
    // 1.
    const float t = PlaneDotCoord(plane, a) / denominator;
    if (t < 0.f || t > 1.f) return false;
    *out = a + (b - a) * t;
    return true;
}

// Box corners and, per corner, its three neighbours along the box edges (bit flips of x, y, z).
void BoxCorners(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, D3DXVECTOR3 corners[8]) {
    // Bits 0, 1 and 2 of the index pick hi for x, y and z, so corner 5 is (hi.x, lo.y, hi.z).
    for (int i = 0; i < 8; ++i)
        corners[i] = D3DXVECTOR3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
}

// Corners inside the frustum are projected directly. If any corner is outside, the box edges are
// also cut with the side planes, so a box that reaches past the screen still gets a rectangle up
// to its border. If nothing widens the rectangle, minX stays above maxX.
void ScreenRectOfBox(const D3DXMATRIX& viewProjection, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi,
                     const ScreenRect& rect) {
    *rect.minX = *rect.minY = kMaxFloat;
    *rect.maxX = *rect.maxY = kMinNormal;
    D3DXPLANE planes[6];
    FrustumPlanesFromMatrix(planes, viewProjection);
    D3DXVECTOR3 corners[8];
    BoxCorners(lo, hi, corners);
    const D3DVIEWPORT9 viewport = CurrentViewport();
    bool inside[8];
    bool anyOutside = false;
    float x, y;
    for (int i = 0; i < 8; ++i) {
        inside[i] = InsideAll(planes, corners[i]);
        anyOutside = anyOutside || !inside[i];
        if (inside[i] && Project(viewProjection, corners[i], viewport, &x, &y)) rect.Widen(x, y);
    }
    if (!anyOutside) return;
    const float left = float(viewport.X), top = float(viewport.Y);
    const float right = left + float(viewport.Width), bottom = top + float(viewport.Height);
    for (int i = 0; i < 8; ++i)
        for (int bit = 1; bit < 8; bit <<= 1) {
            // Flipping one bit gives the neighbour along one axis: 5 ^ 1 = 4. Each edge comes up
            // from both ends, which is harmless for a minimum and maximum.
            const int j = i ^ bit;
            // Both ends were projected in the first loop, and no point between them can widen the
            // rectangle further.
            if (inside[i] && inside[j]) continue;
            for (int side = 0; side < 4; ++side) {
                D3DXVECTOR3 crossing;
                if (!SegmentPlane(planes[side], corners[i], corners[j], &crossing)) continue;
                // Dropped before projection, because dividing by w is only meaningful for points
                // in front of the camera.
                if (PlaneDotCoord(planes[4], crossing) <= 0.f) continue;
                if (!Project(viewProjection, crossing, viewport, &x, &y)) continue;
                // A plane extends beyond the frustum, so a crossing may lie outside the
                // neighbouring planes and project off screen; clamping moves it to the viewport's
                // border.
                rect.Widen(std::clamp(x, left, right), std::clamp(y, top, bottom));
            }
        }
}
}  // namespace

void GeomObject::GetScreenRect(IViewCamera* camera, float* minX, float* minY, float* maxX, float* maxY) {
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &camera->GetViewMatrix(), &camera->GetProjectionMatrix());
    D3DXVECTOR3 lo, hi;
    GetWorldBoundMin(&lo, false);
    GetWorldBoundMax(&hi, false);
    ScreenRectOfBox(viewProjection, lo, hi, {minX, minY, maxX, maxY});
}

// Uses the view and projection last set in the state manager, so those must already belong to the
// wanted camera; the other overload takes them from its argument.
void GeomObject::GetScreenRect(float* minX, float* minY, float* maxX, float* maxY) {
    CStateManager* stateManager = GetStateManager();
    const D3DXMATRIX view = *stateManager->GetTransformCache(D3DTS_VIEW);
    const D3DXMATRIX projection = *stateManager->GetTransformCache(D3DTS_PROJECTION);
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXVECTOR3 lo, hi;
    GetWorldBoundMin(&lo, false);
    GetWorldBoundMax(&hi, false);
    ScreenRectOfBox(viewProjection, lo, hi, {minX, minY, maxX, maxY});
}

bool GeomObject::PickAtScreenPoint(int x, int y, float* distance) {
    CStateManager* stateManager = GetStateManager();
    const D3DXMATRIX view = *stateManager->GetTransformCache(D3DTS_VIEW);
    const D3DXMATRIX projection = *stateManager->GetTransformCache(D3DTS_PROJECTION);
    const D3DVIEWPORT9 viewport = CurrentViewport();
    if (viewport.Width == 0 || viewport.Height == 0) return false;
    D3DXMATRIX viewProjection, inverse, inverseView;
    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    // The inverse is null for a singular matrix, and without it no ray can be formed.
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection) || !D3DXMatrixInverse(&inverseView, nullptr, &view))
        return false;
    // Turns pixels into the -1 to 1 range: x = 400 at width 800 gives 0, and y = 0 gives 1. Depth
    // 2 is beyond the far plane's 1; with near 1 and far 100 it unprojects to a view z of about
    // -1.02.
    const D3DXVECTOR3 screen(2.f * float(x) / float(viewport.Width) - 1.f, 1.f - 2.f * float(y) / float(viewport.Height),
                             2.f);
    const D3DXVECTOR3 zero(0.f, 0.f, 0.f);
    D3DXVECTOR3 far, eye;
    D3DXVec3TransformCoord(&far, &screen, &inverse);
    D3DXVec3TransformCoord(&eye, &zero, &inverseView);
    // The unprojected point lies behind the camera, so the ray runs from it through the eye.
    const D3DXVECTOR3 direction = eye - far;
    IMeshDrawing* drawing = GetMeshDrawing();
    // The first mesh hit in list order ends the search, even if a later one is nearer;
    // IntersectRay compares them all.
    for (Mesh* mesh : m_meshes) {
        if (mesh->GetBoxCulling() && !drawing->IsVisible(*mesh, false)) continue;
        D3DXVECTOR3 hit;
        if (!drawing->IntersectRay(*mesh, &hit, eye, direction, m_matWorld)) continue;
        if (distance) {
            const D3DXVECTOR3 toHit = hit - eye, toFar = far - eye;
            *distance = D3DXVec3Length(&toHit);
            // The far point is behind the eye, so a hit in front gives a negative dot product and
            // keeps its positive distance. A hit on the far point's side is reported as negative.
            if (D3DXVec3Dot(&toHit, &toFar) >= 0.f) *distance = -*distance;
        }
        return true;
    }
    return false;
}

// Squared lengths order hits as lengths do and save the root: hits 2 and 5 away compare as 4 and
// 25. On a tie the earlier mesh stays, and without a hit the output is left alone.
bool GeomObject::IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction) {
    IMeshDrawing* drawing = GetMeshDrawing();
    bool found = false;
    float nearest = 0.f;
    for (Mesh* mesh : m_meshes) {
        D3DXVECTOR3 point;
        if (!drawing->IntersectRay(*mesh, &point, origin, direction, m_matWorld)) continue;
        const D3DXVECTOR3 offset = point - origin;
        const float d = D3DXVec3LengthSq(&offset);
        if (found && d >= nearest) continue;
        found = true;
        nearest = d;
        *hit = point;
    }
    return found;
}

void GeomObject::BuildRayQuery() {
    for (Mesh* mesh : m_meshes) mesh->BuildRayQueryData(RayQueryNode::MakeBuilder(&TriangleIntersectsUnitCube));
}

void GeomObject::SortTransparentTriangles(const float point[3]) {
    for (Mesh* mesh : m_meshes) mesh->SortTrianglesByDistance(D3DXVECTOR3(point[0], point[1], point[2]), m_matWorld);
}

void GeomObject::GetMeshPositions(size_t mesh, std::vector<D3DXVECTOR3>* positions) {
    positions->clear();
    if (mesh >= m_meshes.size()) return;
    const Mesh* source = m_meshes[mesh];
    // GetVertices writes into this storage, so it must have its full size first: 10 vertices take
    // 120 bytes, as D3DFVF_XYZ is three floats each. A bad index leaves the list empty.
    positions->assign(source->GetNumVertices(), D3DXVECTOR3(0.f, 0.f, 0.f));
    source->GetVertices(positions->data(), UINT(positions->size() * sizeof(D3DXVECTOR3)), D3DFVF_XYZ);
}
