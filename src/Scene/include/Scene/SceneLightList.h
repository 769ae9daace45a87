#pragma once
// The lights of one or more scenes. Once a frame it puts the first eight enabled lights onto the
// device's light slots through the state cache and registers itself there as the current light
// set, so a light's index among the active lights equals its slot. It owns no light.
// Render thread only.
#include <cstddef>
#include <vector>

#include "Engine/SceneLink.h"

class CStateManager;
class Light;

class SceneLightList : public ILightSet {
public:
    static constexpr size_t kDeviceLights = 8;

    SceneLightList();
    SceneLightList(const SceneLightList&) = delete;
    SceneLightList& operator=(const SceneLightList&) = delete;
    virtual ~SceneLightList();

    // Appends a light (the scene renumbers afterwards).
    void AddLight(Light* light) { m_lights.push_back(light); }
    // Takes the light out of both lists (the scene renumbers afterwards).
    void RemoveLight(Light* light);
    // Enabled lights get 0, 1, 2, ... in list order; disabled ones -1.
    void Renumber();
    // Switches the device slots off, then sets and enables the first eight enabled lights.
    void Update();
    // Empties both lists (the lights stay).
    void Delete();

    size_t GetLightCount() const { return m_lights.size(); }
    Light* GetLight(size_t index) const { return m_lights[index]; }
    // Null when the index is not below the count.
    Light* FindLight(size_t index) const { return index < m_lights.size() ? m_lights[index] : nullptr; }
    const std::vector<Light*>& GetLights() const { return m_lights; }
    const std::vector<Light*>& GetActiveLights() const { return m_activeLights; }

    // ILightSet
    size_t GetEnabledLightCount() const override { return m_activeLights.size(); }
    const ILight* GetEnabledLight(size_t index) const override;

private:
    std::vector<Light*> m_lights;
    std::vector<Light*> m_activeLights;
    CStateManager* m_pStateManager;
};
