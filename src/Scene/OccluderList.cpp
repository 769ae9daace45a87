/*
 * Turns scene objects into occluders, the planes behind which other things count as hidden. Add
 * and AddBox store corners in object space once. Update then runs per frame: MakeActive moves each
 * source into world space, drops it if it lies outside the frustum, and builds five planes from
 * the camera position. The results go into two lists that share one index, the full records and
 * the bare planes. Records hold raw object pointers, so an object must go through Remove before it
 * is freed.
 */
#include "Scene/OccluderList.h"

#include <algorithm>

#include "Engine/GlowScene.h"
#include "Engine/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"

void OccluderList::Add(GeomObject* object) {
    Object* base = object;
    IGlowGeomObject* geometry = object;
    // An occluder without geometry has no outline to hide anything with.
    if (geometry->GetMeshCount() == 0) {
        LogMessage(GetMainLog(), "Occluder %s has no mesh, ignored\n", base->GetName().c_str());
        return;
    }
    // The identity leaves the bounds in object space, because MakeActive applies the world matrix
    // at each update. Only mesh 0 shapes the occluder.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const Mesh* mesh = geometry->GetMesh(0);
    AddBox(base, mesh->GetBoundMin(identity), mesh->GetBoundMax(identity));
}

namespace {

D3DXPLANE PlaneThrough(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &a, &b, &c);
    return plane;
}

}  // namespace

void OccluderList::AddBox(Object* object, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
    Occluder record;
    record.corners[0] = D3DXVECTOR3(lo.x, lo.y, lo.z);
    record.corners[1] = D3DXVECTOR3(lo.x, hi.y, hi.z);
    record.corners[2] = D3DXVECTOR3(hi.x, hi.y, hi.z);
    record.corners[3] = D3DXVECTOR3(hi.x, lo.y, hi.z);
    record.object = object;
    m_sources.push_back(record);
    m_bEnabled = true;
}

void OccluderList::Update(Camera* camera) {
    if (!m_bEnabled) return;
    // Cleared before the camera test, so that without a camera no planes of an earlier frame go on
    // hiding things.
    m_active.clear();
    m_activePlanes.clear();
    m_pCamera = camera;
    if (!camera) return;
    const D3DXPLANE* frustum = Camera::GetCurrentFrustumPlanes();
    for (int i = 0; i < 6; ++i) m_frustum[i] = frustum[i];
    m_cameraPosition = *camera->GetWorldPosition();
    // One record serves all sources: MakeActive writes to it only once no rejection is possible.
    Occluder active;
    for (const Occluder& source : m_sources) {
        if (!MakeActive(source, &active)) continue;
        m_active.push_back(active);
        COccluder planes;
        for (int i = 0; i < 5; ++i) planes.planes[i] = active.planes[i];
        m_activePlanes.push_back(planes);
    }
}

bool OccluderList::MakeActive(const Occluder& source, Occluder* active) const {
    if (!source.object) return false;
    const D3DXMATRIX& world = source.object->GetWorldMatrix();
    D3DXVECTOR3 w[4];
    for (int i = 0; i < 4; ++i) D3DXVec3TransformCoord(&w[i], &source.corners[i], &world);
    // Rejects only when all four corners lie on or behind the same plane. Corners outside
    // different planes prove nothing, as the middle may still be in view.
    for (const D3DXPLANE& plane : m_frustum) {
        int outside = 0;
        for (const D3DXVECTOR3& corner : w) outside += D3DXPlaneDotCoord(&plane, &corner) <= 0.f;
        if (outside == 4) return false;
    }
    const D3DXVECTOR3& c = m_cameraPosition;
    D3DXPLANE* p = active->planes;
    // The camera must end up on the positive side of p[0]; hidden points then lie on the negative
    // side of all five planes. For the square (0,0,0), (0,1,0), (1,1,0), (1,0,0) this order gives
    // the normal (0,0,1), which suits a camera at z = 1; one at z = -1 takes the other branch.
    if (D3DXPlaneDotCoord(&(p[0] = PlaneThrough(w[0], w[3], w[1])), &c) > 0.f) {
        // Seen from the front: the corner order turns around.
        p[1] = PlaneThrough(c, w[1], w[0]);
        p[2] = PlaneThrough(c, w[3], w[2]);
        p[3] = PlaneThrough(c, w[2], w[1]);
        p[4] = PlaneThrough(c, w[0], w[3]);
    } else {
        p[0] = PlaneThrough(w[0], w[1], w[3]);
        p[1] = PlaneThrough(c, w[2], w[3]);
        p[2] = PlaneThrough(c, w[0], w[1]);
        p[3] = PlaneThrough(c, w[1], w[2]);
        p[4] = PlaneThrough(c, w[3], w[0]);
    }
    for (int i = 0; i < 4; ++i) active->corners[i] = w[i];
    active->object = source.object;
    return true;
}

// A point exactly on a plane counts as inside.
bool IsPointInFrustum(const float planes[6][4], const float point[3]) {
    for (int i = 0; i < 6; ++i) {
        const float* p = planes[i];
        if (p[0] * point[0] + p[1] * point[1] + p[2] * point[2] + p[3] < 0.f) return false;
    }
    return true;
}

bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point) {
    for (int i = 0; i < 6; ++i)
        if (D3DXPlaneDotCoord(&planes[i], &point) < 0.f) return false;
    return true;
}

// Compares with zero exactly, without a tolerance, so rounding decides for points close to the
// plane.
int PointPlaneSide(const float plane[4], const float point[3]) {
    const float d = plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2] + plane[3];
    return d > 0.f ? 1 : d < 0.f ? -1 : 0;
}

void OccluderList::Remove(const Object* object) {
    const auto isObject = [object](const Occluder& record) { return record.object == object; };
    m_sources.erase(std::remove_if(m_sources.begin(), m_sources.end(), isObject), m_sources.end());
    // Active records and their planes run in step.
    for (size_t i = m_active.size(); i-- > 0;)
        if (isObject(m_active[i])) {
            m_active.erase(m_active.begin() + std::ptrdiff_t(i));
            m_activePlanes.erase(m_activePlanes.begin() + std::ptrdiff_t(i));
        }
}
