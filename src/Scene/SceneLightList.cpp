#include "Scene/SceneLightList.h"

#include <algorithm>

#include "Engine/StateManager.h"
#include "Scene/Light.h"

SceneLightList::SceneLightList() : m_pStateManager(GetStateManager()) {}

SceneLightList::~SceneLightList() {
    // Materials must not read a light set that is gone.
    if (m_pStateManager->GetCurrentLightSet() == static_cast<ILightSet*>(this))
        m_pStateManager->SetCurrentLightSet(nullptr);
}

void SceneLightList::Renumber() {
    int counter = 0;
    for (Light* light : m_lights) light->SetDeviceIndex(light->IsEnabled() ? counter++ : -1);
}

void SceneLightList::Update() {
    m_pStateManager->SetCurrentLightSet(static_cast<ILightSet*>(this));
    // The cache only reaches the device for slots it holds on.
    for (DWORD slot = 0; slot < CStateManager::kLights; ++slot) m_pStateManager->LightEnable(slot, FALSE);
    m_activeLights.clear();
    DWORD slot = 0;
    for (Light* light : m_lights) {
        if (slot == kDeviceLights) break;
        if (!light->IsEnabled()) continue;
        light->SetDeviceIndex(int(slot));
        D3DLIGHT9& record = light->GetLight();
        const D3DXVECTOR3* position = light->GetWorldPosition();
        record.Position = {position->x, position->y, position->z};
        // A failed call leaves the cache's record as it was; the slot still belongs to this light.
        m_pStateManager->SetLight(slot, &record);
        m_pStateManager->LightEnable(slot, TRUE);
        m_activeLights.push_back(light);
        ++slot;
    }
}

void SceneLightList::RemoveLight(Light* light) {
    m_lights.erase(std::remove(m_lights.begin(), m_lights.end(), light), m_lights.end());
    m_activeLights.erase(std::remove(m_activeLights.begin(), m_activeLights.end(), light), m_activeLights.end());
}

void SceneLightList::Delete() {
    std::vector<Light*>().swap(m_lights);
    std::vector<Light*>().swap(m_activeLights);
}

const ILight* SceneLightList::GetEnabledLight(size_t index) const {
    return index < m_activeLights.size() ? m_activeLights[index] : nullptr;
}
