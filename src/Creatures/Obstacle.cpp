#include "Creatures/Obstacle.h"

#include <algorithm>
#include <cmath>

#include "Engine/DebugInfo.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "CreatureMath.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
// sin 2 degrees: a heading this close to the centre is turned too slowly by straight away.
constexpr float kNearlyAimedSine = 0.0348995f;

float AngleBetweenVectors(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &a, &b);
    return std::atan2(D3DXVec3Length(&cross), D3DXVec3Dot(&a, &b));
}

D3DXVECTOR3 Horizontal(const D3DXVECTOR3& v) { return D3DXVECTOR3(v.x, v.y, 0); }

}  // namespace

void IObstacle::BindTuning(TuningControl* tuning) { m_factor = *tuning->GetValue(1.0f, "Boids.Obstacles." + GetName()); }

CylinderObstacle::CylinderObstacle(GeomObject* object) : IObstacle(KindCylinder), m_pObject(object) {
    m_position = *object->GetWorldPosition();
    D3DXVECTOR3 lo, hi;
    object->GetWorldBoundMin(&lo, false);
    object->GetWorldBoundMax(&hi, false);
    m_height = hi.z - lo.z;
    m_radius = (hi.y - lo.y) * 0.5f;
}

void CylinderObstacle::UpdateFromObject() { m_position = *m_pObject->GetWorldPosition(); }

float CylinderObstacle::Distance(const D3DXVECTOR3& point) {
    UpdateFromObject();
    const D3DXVECTOR3 away = Horizontal(point - m_position);
    return D3DXVec3Length(&away) - m_radius;
}

bool CylinderObstacle::IsInside(const D3DXVECTOR3& point) {
    UpdateFromObject();
    const D3DXVECTOR3 toAxis = Horizontal(m_position - point);
    return D3DXVec3Length(&toAxis) < m_radius;
}

bool CylinderObstacle::IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) {
    UpdateFromObject();
    const D3DXVECTOR3 toAxis = Horizontal(m_position - point);
    // atan(radius / d), also where d is 0 (a point on the axis: every direction hits).
    const float halfAngle = std::atan2(m_radius, D3DXVec3Length(&toAxis));
    return AngleBetweenVectors(Horizontal(direction), Normalized(toAxis)) <= halfAngle;
}

D3DXVECTOR3 CylinderObstacle::AvoidDirection(const D3DXVECTOR3& point, const D3DXVECTOR3& heading) {
    UpdateFromObject();
    const D3DXVECTOR3 h = Normalized(Horizontal(heading));
    const D3DXVECTOR3 t = Normalized(Horizontal(m_position - point));
    if (AngleBetweenVectors(h, t) > kHalfPi) return -t;  // behind: straight away from the axis
    // Sideways, away from the side the axis is on.
    const D3DXVECTOR3 s = Normalized(D3DXVECTOR3(h.y, -h.x, 0));
    return AngleBetweenVectors(s, t) > kHalfPi ? s : -s;
}

void CylinderObstacle::DebugDraw() {
    CDebugInfo* info = GetDebugInfo();
    const D3DXCOLOR white(255, 255, 255, 255);
    const D3DXVECTOR3& c = m_position;
    D3DXVECTOR3 previous(c.x + m_radius, c.y, c.z);
    for (int degrees = 20; degrees <= 360; degrees += 20) {
        const float a = float(degrees) * 3.1415927f / 180.0f;
        const D3DXVECTOR3 rim(c.x + std::cos(a) * m_radius, c.y + std::sin(a) * m_radius, c.z);
        const D3DXVECTOR3 up(0, 0, m_height);
        info->AddLine(rim, rim + up, white);
        info->AddLine(previous, rim, white);
        info->AddLine(previous + up, rim + up, white);
        previous = rim;
    }
}

std::string CylinderObstacle::GetName() { return m_pObject->GetName(); }

SphereObstacle::SphereObstacle(GeomObject* object) : IObstacle(KindSphere), m_pObject(object) {
    // Queries before the first Update read where the object stands.
    m_position = *object->GetWorldPosition();
    D3DXVECTOR3 size;
    object->GetLocalSize(&size);
    m_radius = 0.5f * std::max({size.x, size.y, size.z});
}

void SphereObstacle::UpdateFromObject() { m_position = *m_pObject->GetWorldPosition(); }

float SphereObstacle::Distance(const D3DXVECTOR3& point) {
    const D3DXVECTOR3 away = point - m_position;
    return D3DXVec3Length(&away) - m_radius;
}

bool SphereObstacle::IsInside(const D3DXVECTOR3& point) { return Distance(point) < 0; }

bool SphereObstacle::IsInCone(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) {
    const D3DXVECTOR3 toCentre = m_position - point;
    const float d = D3DXVec3Length(&toCentre);
    if (d == 0) return true;
    return std::atan(m_radius / d) > AngleBetweenVectors(direction, Normalized(toCentre));
}

D3DXVECTOR3 SphereObstacle::AvoidDirection(const D3DXVECTOR3& point, const D3DXVECTOR3& heading) {
    const D3DXVECTOR3 away = point - m_position, h = Normalized(heading);
    const float along = D3DXVec3Dot(&away, &h);
    const D3DXVECTOR3 aside = away - along * h;
    // Straight away, except for a mover aimed (nearly) at the centre: there straight away is
    // straight back along its heading, which adding turns little or not at all, so it turns square
    // to the heading, away from the side the centre is on.
    const float awaySq = D3DXVec3LengthSq(&away), asideSq = D3DXVec3LengthSq(&aside);
    if (!(along < 0) || asideSq >= kNearlyAimedSine * kNearlyAimedSine * awaySq) return Normalized(away);
    if (asideSq > 1e-6f * awaySq) return Normalized(aside);
    // Dead on the centre: to the heading's right, level (x for a vertical heading).
    const D3DXVECTOR3 right(h.y, -h.x, 0);
    return D3DXVec3LengthSq(&right) > 1e-12f ? Normalized(right) : D3DXVECTOR3(1, 0, 0);
}

void SphereObstacle::DebugDraw() { GetDebugInfo()->AddSphere(m_radius, m_position, D3DXCOLOR(1, 1, 1, 1)); }

std::string SphereObstacle::GetName() { return m_pObject->GetName(); }

CylinderObstacle* CreateCylinderObstacle(Scene* scene, const std::string& name) {
    GeomObject* object = scene ? scene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogMessage(GetMainLog(), "Error trying to add null as cylinder obstacle. No object with name \"%s\"\n",
                   name.c_str());
        return nullptr;
    }
    return new CylinderObstacle(object);
}

CylinderObstacle* CreateCylinderObstacle(Scene* const* sceneHolder, const std::string& name) {
    return CreateCylinderObstacle(sceneHolder ? *sceneHolder : nullptr, name);
}
