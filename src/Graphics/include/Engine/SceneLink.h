#pragma once
// What the materials read of the scene model, which links the rendering core and not the other
// way round: the scene's lights, cameras and drawn objects implement these interfaces, and the
// scene writes the current camera and the object being drawn into `SceneLink`.
//
// The light set: `SceneLightList` stores `static_cast<ILightSet*>(this)` as the state cache's
// current light set (`CStateManager::SetCurrentLightSet`); materials read it back as an
// `ILightSet*`. A light's index in the enabled list equals its light slot.
#include <cstddef>

#include "Utils/ProcessWide.h"
#include "platform/D3DX9.h"

class ILight {
public:
    virtual const D3DLIGHT9& GetD3DLight() const = 0;
    // Tuning "Range" (initially the pack's range) and "ShaderAttenuationSmooth" (initially 0).
    virtual float GetShaderRange() const = 0;
    virtual float GetShaderAttenuationSmooth() const = 0;
    // The translation row of the world matrix, four components.
    virtual D3DXVECTOR4 GetWorldPosition4() const = 0;
    // The negated third row of the world matrix.
    virtual D3DXVECTOR3 GetDirection() const = 0;

protected:
    ~ILight() = default;
};

class ILightSet {
public:
    // Lights enabled for this frame, in light-slot order.
    virtual size_t GetEnabledLightCount() const = 0;
    virtual const ILight* GetEnabledLight(size_t index) const = 0;

protected:
    ~ILightSet() = default;
};

class ISceneCamera {
public:
    virtual D3DXVECTOR3 GetWorldPosition() const = 0;

protected:
    ~ISceneCamera() = default;
};

class ISceneObjectName {
public:
    virtual const char* GetObjectName() const = 0;

protected:
    ~ISceneObjectName() = default;
};

// The scene's current pointers as the materials see them (not owned; null when none), and the
// view volume of the camera applied last (a point is inside when a·x + b·y + c·z + d > 0 for all
// six planes), which the camera writes when it is applied and the meshes cull against.
struct SceneLink {
    const ISceneCamera* currentCamera = nullptr;
    const ISceneObjectName* currentObject = nullptr;
    D3DXPLANE frustumPlanes[6] = {};
};

inline SceneLink& GetSceneLink() { return ProcessWide<SceneLink>::Get(); }

// The current light set of the state cache as a light set, or null.
class CStateManager;
const ILightSet* GetCurrentLightSet(const CStateManager& stateManager);
