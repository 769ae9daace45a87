/*
 * Fills a Direct3D 9 light structure from a scene message and refreshes its position and direction
 * from the object's world matrix. The colour and attenuation setters change only that structure.
 * ApplyEnable is separate: it switches the light's device slot through the state manager and
 * leaves the structure alone.
 */
#include "Scene/Light.h"

#include <algorithm>

#include "Engine/StateManager.h"
#include "ScenePack/Scene.pb.h"

namespace {

D3DCOLORVALUE PackColour(const ScenePack::Color& colour) { return {colour.r(), colour.g(), colour.b(), colour.a()}; }

D3DCOLORVALUE ColourValue(const D3DXCOLOR& colour) { return {colour.r, colour.g, colour.b, colour.a}; }

}  // namespace

Light::Light(const ScenePack::Light& message) : Object(message.object()), m_pStateManager(GetStateManager()) {
    m_light.Diffuse = PackColour(message.diffuse());
    m_light.Specular = PackColour(message.specular());
    m_light.Ambient = PackColour(message.ambient());
    switch (message.type()) {
    // A spot light takes its cone values here, then falls through for the attenuation and range it
    // shares with a point light. The type is therefore tested again below.
    case ScenePack::Light::SPOT:
        m_light.Falloff = message.falloff();
        m_light.Theta = message.theta();
        m_light.Phi = message.phi();
        [[fallthrough]];
    case ScenePack::Light::POINT:
        m_light.Type = message.type() == ScenePack::Light::SPOT ? D3DLIGHT_SPOT : D3DLIGHT_POINT;
        m_light.Attenuation0 = message.attenconst();
        m_light.Attenuation1 = message.attenlinear();
        m_light.Attenuation2 = message.attenquad();
        m_light.Range = message.range();
        m_tunedRange = message.range();
        break;
    case ScenePack::Light::DIRECTIONAL:
        m_light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    }
    m_excludedObjects.assign(message.excludedobject().begin(), message.excludedobject().end());
}

Light::~Light() = default;

void Light::UpdateTransform(const D3DXMATRIX& parentWorld) {
    // A disabled light freezes where it was.
    if (!m_bEnabled) return;
    // The base update comes first because position and direction are read from m_matWorld.
    Object::UpdateTransform(parentWorld);
    m_light.Position = {m_matWorld._41, m_matWorld._42, m_matWorld._43};
    // The light shines along its negative local z axis, the third matrix row: an identity matrix
    // gives (0, 0, -1). The row is not normalized, so scale carries over.
    m_light.Direction = {-m_matWorld._31, -m_matWorld._32, -m_matWorld._33};
}

void Light::SetDiffuse(const D3DXCOLOR& colour) { m_light.Diffuse = ColourValue(colour); }

void Light::SetSpecular(const D3DXCOLOR& colour) { m_light.Specular = ColourValue(colour); }

void Light::SetDiffuseRGB(float r, float g, float b) { m_light.Diffuse = {r, g, b, 1.0f}; }

void Light::SetSpecularRGB(float r, float g, float b) { m_light.Specular = {r, g, b, 1.0f}; }

void Light::SetAttenuation(float constant, float linear, float quadratic) {
    m_light.Attenuation0 = constant;
    m_light.Attenuation1 = linear;
    m_light.Attenuation2 = quadratic;
}

// Without a valid slot the call does nothing. Switching off also needs m_bEnabled, so it must
// happen before that flag is cleared.
void Light::ApplyEnable(bool on) {
    if (m_bEnabled && m_deviceIndex >= 0 && m_deviceIndex < int(CStateManager::kLights))
        m_pStateManager->LightEnable(DWORD(m_deviceIndex), on ? TRUE : FALSE);
}

bool Light::IsObjectExcluded(const std::string& name) const {
    return std::find(m_excludedObjects.begin(), m_excludedObjects.end(), name) != m_excludedObjects.end();
}

// The w component comes from the matrix and is 1 for an ordinary affine transform.
D3DXVECTOR4 Light::GetWorldPosition4() const {
    return D3DXVECTOR4(m_matWorld._41, m_matWorld._42, m_matWorld._43, m_matWorld._44);
}

D3DXVECTOR3 Light::GetDirection() const {
    return D3DXVECTOR3(m_light.Direction.x, m_light.Direction.y, m_light.Direction.z);
}
