/*
 * Times and places new flakes around a scene object. The particle system first asks how many are
 * due, then has that many spawned one by one. Time is carried between updates only while nothing
 * is due.
 */
#include <cmath>

#include "PlanktonParticleSystem/ParticleSystem.h"
#include "Scene/GeomObject.h"
#include "Utils/RandomFloat.h"

int CObjectParticleEmitter::CountNewParticles(float dt) {
    if (m_disabled) return 0;
    const float total = m_timeSinceEmission + dt;
    if (total <= m_appearInterval) {
        m_timeSinceEmission = total;
        return 0;
    }
    int n = 0;
    // With nothing carried over and intervals of 0.1, a dt of 0.25 gives 3: t passes 0, 0.1 and
    // 0.2. An interval of zero would never move t, so the cap ends the loop.
    for (float t = m_timeSinceEmission; total > t && n < kMaxEmissionsPerUpdate; ++n) {
        t += m_appearInterval;
        m_appearInterval = RandomFloat(m_pOptions->appearTimeFrom, m_pOptions->appearTimeTo);
    }
    // The overshoot is dropped.
    m_timeSinceEmission = 0;
    return n;
}

TParticleSpawn CObjectParticleEmitter::SpawnParticle() {
    const TParticleOptions& o = *m_pOptions;
    TParticleSpawn spawn;
    const float theta = RandomFloat(0, 6.2831855f);
    const float rho = RandomFloat(0, m_areaRadius);
    const float h = RandomFloat(0, o.windowWidth) * rho;
    const D3DXVECTOR3 centre = *m_pObject->GetWorldPosition();
    spawn.position = centre + D3DXVECTOR3(rho * std::cos(theta), rho * std::sin(theta), h);
    spawn.size = RandomFloat(o.startSizeFrom, o.startSizeTo);
    RandomFloat(o.sizeSpeedFrom, o.sizeSpeedTo);  // drawn to keep the order of draws; not used
    const float dx = RandomFloat(0, m_dispersionRadius) * std::cos(theta);
    const float dy = RandomFloat(0, m_dispersionRadius) * std::sin(theta);
    D3DXVECTOR3 d(dx, dy, m_direction.z);
    // Normalized before scaling, so the drawn move speed is the velocity's length whatever the
    // sideways spread.
    D3DXVec3Normalize(&d, &d);
    spawn.velocity = d * RandomFloat(o.moveSpeedFrom, o.moveSpeedTo);
    spawn.angle = RandomFloat(o.startAngleFrom, o.startAngleTo);
    spawn.angleSpeed = RandomFloat(o.angleSpeedFrom, o.angleSpeedTo);
    return spawn;
}
