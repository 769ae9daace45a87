#pragma once
// A scene object carrying one fixed-function light. Its position and direction follow its place
// in the object tree while it is enabled; a disabled light keeps its last ones.
// Render thread only.
#include <string>
#include <vector>

#include "Engine/SceneLink.h"
#include "Scene/Object.h"
#include "platform/D3DX9.h"

class CStateManager;
namespace ScenePack {
class Light;
}

class Light : public Object, public ILight {
public:
    explicit Light(const ScenePack::Light& message);
    ~Light() override;

    int GetType() override { return TypeLight; }
    void UpdateTransform(const D3DXMATRIX& parentWorld) override;

    D3DLIGHT9& GetLight() { return m_light; }
    void SetDiffuse(const D3DXCOLOR& colour);
    void SetSpecular(const D3DXCOLOR& colour);
    void SetDiffuseRGB(float r, float g, float b);
    void SetSpecularRGB(float r, float g, float b);
    void SetAttenuation(float constant, float linear, float quadratic);
    void SetRange(float range) { m_light.Range = range; }
    void SetShaderAttenuationSmooth(float value) { m_shaderAttenuationSmooth = value; }
    void SetTunedRange(float range) { m_tunedRange = range; }
    float GetTunedRange() const { return m_tunedRange; }

    // The flag only; the light list puts enabled lights on the device.
    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }
    // Switches this light's device slot through the state cache, when it has one.
    void ApplyEnable(bool on);

    // Slot 0-7 while among the first eight enabled lights; 8 or more beyond them, -1 disabled.
    int GetDeviceIndex() const { return m_deviceIndex; }
    void SetDeviceIndex(int index) { m_deviceIndex = index; }

    const std::vector<std::string>& GetExcludedObjects() const { return m_excludedObjects; }
    bool IsObjectExcluded(const std::string& name) const;

    // ILight
    const D3DLIGHT9& GetD3DLight() const override { return m_light; }
    float GetShaderRange() const override { return m_tunedRange; }
    float GetShaderAttenuationSmooth() const override { return m_shaderAttenuationSmooth; }
    D3DXVECTOR4 GetWorldPosition4() const override;
    D3DXVECTOR3 GetDirection() const override;

private:
    D3DLIGHT9 m_light = {};
    bool m_bEnabled = false;
    int m_deviceIndex = 0;
    std::vector<std::string> m_excludedObjects;
    CStateManager* m_pStateManager;
    float m_shaderAttenuationSmooth = 0;
    float m_tunedRange = 0;
};
