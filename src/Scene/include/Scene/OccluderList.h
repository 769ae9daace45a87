#pragma once
// Occluders: flat, invisible geometry objects marking large opaque areas. Once a frame each
// occluder in view becomes five planes (its own and four from the camera through its edges)
// enclosing the space it hides from the camera; the meshes test their boxes against them.
// Render thread only.
#include <vector>

#include "Engine/Occluders.h"
#include "platform/D3DX9.h"

class Camera;
class GeomObject;
class Object;

struct Occluder {
    // Object space in the sources, world space in the active records.
    D3DXVECTOR3 corners[4] = {};
    // The occluder object (a geometry object).
    Object* object = nullptr;
    // Active records only: the occluder's own plane, then the four side planes.
    D3DXPLANE planes[5] = {};
};

class OccluderList {
public:
    // A source from the object's first mesh's box; enables the list.
    void Add(GeomObject* object);
    // The same from an object-space box: corners (min.x, min.y, min.z), (min.x, max.y, max.z),
    // (max.x, max.y, max.z), (max.x, min.y, max.z), the outline of a rectangle flat in local z.
    void AddBox(Object* object, const D3DXVECTOR3& boundMin, const D3DXVECTOR3& boundMax);
    // Forgets the object's source and active records (their planes too).
    void Remove(const Object* object);
    // Rebuilds the active records from the current frustum and the camera's position. Nothing
    // while disabled; without a camera no occluder is active.
    void Update(Camera* camera);

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled && m_pCamera; }
    Camera* GetCamera() const { return m_pCamera; }

    const std::vector<Occluder>& GetSources() const { return m_sources; }
    const std::vector<Occluder>& GetActive() const { return m_active; }
    // The active records' planes, as the meshes test them.
    const COccluderList& GetOccluderPlanes() const { return m_activePlanes; }

private:
    bool MakeActive(const Occluder& source, Occluder* active) const;

    std::vector<Occluder> m_sources;
    std::vector<Occluder> m_active;
    COccluderList m_activePlanes;
    bool m_bEnabled = false;
    D3DXPLANE m_frustum[6] = {};
    D3DXVECTOR3 m_cameraPosition = {0, 0, 0};
    Camera* m_pCamera = nullptr;
};

// False as soon as the point is behind one of the six planes (a·x + b·y + c·z + d < 0).
bool IsPointInFrustum(const float planes[6][4], const float point[3]);
bool IsPointInFrustum(const D3DXPLANE planes[6], const D3DXVECTOR3& point);
// The side of the point relative to the plane: -1, 0 or +1.
int PointPlaneSide(const float plane[4], const float point[3]);
