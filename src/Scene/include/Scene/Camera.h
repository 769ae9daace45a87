#pragma once
// A scene camera: turns its world matrix, an optional look-at target and its projection settings
// into the frame's view and projection. `Apply` makes it the process-wide current camera, sends
// view and projection to the state cache and publishes the six world frustum planes.
// Render thread only.
#include <string>

#include "Animation/ViewCamera.h"
#include "Engine/Map.h"
#include "Engine/SceneLink.h"
#include "Scene/Object.h"
#include "Utils/Timer.h"
#include "platform/D3DX9.h"

namespace ScenePack {
class Camera;
}

class Camera : public Object, public ISceneCamera, public IViewCamera, public IMapCamera {
public:
    static constexpr float kDefaultFov = 1.5707964f;
    static constexpr float kDefaultNear = 10.0f;
    static constexpr float kDefaultFar = 10000.0f;
    static constexpr float kDefaultAspect = 1.3333334f;
    // Shorter field-of-view transitions than this are taken at once.
    static constexpr float kMinTransition = 1.1920929e-7f;

    explicit Camera(const std::string& name);
    // From a pack: projection settings read back from the pack's projection matrix. A matrix
    // that gives no finite projection is logged and the default projection kept.
    explicit Camera(const ScenePack::Camera& message);
    // Every camera field copied, the field-of-view timer's state included.
    Camera(const Camera& source, const std::string& name);
    ~Camera() override;

    int GetType() override { return TypeCamera; }
    // With SwizzleYZ, (x, z, y) of the world translation in a record overwritten by each call.
    const D3DXVECTOR3* GetWorldPosition() override;

    // Makes this the current camera, rebuilds the view, sends view and projection to the state
    // cache and publishes the frustum planes. The device is reached through the state cache.
    virtual void Apply(IDirect3DDevice9* device);
    virtual void SetPosition(float x, float y, float z);
    void UpdateView() override;

    // Projection settings; every setter rebuilds the projection at once.
    void SetFov(float radians);
    float GetFov() const { return m_fov; }
    void SetNearPlane(float value);
    float GetNearPlane() const { return m_near; }
    void SetFarPlane(float value);
    float GetFarPlane() const { return m_far; }
    void SetAspectRatio(float value);
    float GetAspectRatio() const { return m_aspect; }
    void SetOrthoSize(float width, float height);
    float GetOrthoWidth() const { return m_orthoWidth; }
    float GetOrthoHeight() const { return m_orthoHeight; }
    bool IsOrthographic() const { return m_bOrthographic; }
    // The angle is read as the vertical angle of a 4:3 view; other aspect ratios keep its
    // horizontal extent.
    void SetHorizontalFov(bool on);
    // Eases from the current angle to the new one over `seconds` (0.5 - 0.5 cos(pi t / d)).
    void SetFovAnimated(float radians, float seconds);
    float GetFovTransitionDuration() const { return m_fovDuration; }

    void SetSwizzleYZ(bool on) { m_bSwizzleYZ = on; }
    bool GetSwizzleYZ() const { return m_bSwizzleYZ; }

    // Look-at targets: an object's world position or a fixed point.
    void SetTarget(Object* target);
    void SetTargetPoint(float x, float y, float z);
    void ClearTarget();
    Object* GetTargetObject() const { return m_pTarget; }
    const D3DXVECTOR3* GetTargetPosition();

    // The next UpdateView takes the current world height and holds it.
    void EnableHeightLock();
    void DisableHeightLock() { m_bHeightLock = false; }

    // Mirrored views: the reflection flag is set and cleared by the code that renders them.
    void SetReflectionPlane(float a, float b, float c, float d);
    void SetReflection(bool on) { m_bReflection = on; }
    bool IsReflection() const { return m_bReflection; }

    D3DXVECTOR3 GetViewDirection();
    D3DXVECTOR3 GetUpVector();
    const D3DXVECTOR3& GetRightVector() const { return m_right; }
    const D3DXMATRIX& GetView() const { return m_view; }
    const D3DXMATRIX& GetProjection() const { return m_projection; }
    const D3DXPLANE* GetFrustumPlanes() const { return m_frustum; }
    // The six planes of view x projection into the camera, not published.
    const D3DXPLANE* UpdateFrustumPlanes();

    // A unit world ray through (x, y) in 0..1 of the viewport.
    D3DXVECTOR3 GetPickRay(float x, float y);
    // Euler angles of the world matrix; false at the poles (W._13 at or beyond +-1).
    bool GetEulerAngles(float* a, float* b, float* c) const;

    // State of the controlled cameras.
    bool IsCursorCaptured() const { return m_bCursorCaptured; }
    void SetCursorCaptured(bool captured, int32_t x, int32_t y);
    int32_t GetCapturedCursorX() const { return m_capturedX; }
    int32_t GetCapturedCursorY() const { return m_capturedY; }

    // The process-wide current camera (null before any Apply) and its frustum planes.
    static Camera* GetCurrentCamera();
    static const D3DXPLANE* GetCurrentFrustumPlanes();

    // ISceneCamera: the same position as GetWorldPosition.
    D3DXVECTOR3 GetWorldPosition() const override;
    // IViewCamera
    const D3DXMATRIX& GetViewMatrix() override { return m_view; }
    const D3DXMATRIX& GetProjectionMatrix() override { return m_projection; }
    D3DXVECTOR3 GetCameraPosition() override { return *GetWorldPosition(); }
    // IMapCamera
    const D3DXMATRIX& GetViewMatrix() const override { return m_view; }

protected:
    void UpdateProjection();
    void UpdateFovTransition();
    // For the controlled cameras, which build their views themselves.
    D3DXMATRIX& ViewMatrix() { return m_view; }
    // Mirrors the view while the reflection flag is set.
    void ReflectView();
    void SetViewVectors(const D3DXVECTOR3& up, const D3DXVECTOR3& right) {
        m_up = up;
        m_right = right;
    }
    // Takes another projection as it is, with the planes it was built for (nothing rebuilt).
    void TakeProjection(const D3DXMATRIX& projection, float nearPlane, float farPlane) {
        m_projection = projection;
        m_near = nearPlane;
        m_far = farPlane;
    }

private:
    void InitDefaults();
    void ReadPackProjection(const D3DXMATRIX& p);
    void ComputeFrustumPlanes();

    Object* m_pTarget = nullptr;
    D3DXVECTOR3 m_targetPoint{0, 0, 0};
    bool m_bTargetPoint = false;
    float m_lockedHeight = 0;
    bool m_bHeightLock = false;
    bool m_bHeightCaptured = false;
    D3DXPLANE m_frustum[6] = {};
    bool m_bReflection = false;
    bool m_bOrthographic = false;
    alignas(16) D3DXMATRIX m_mirror;
    alignas(16) D3DXMATRIX m_reflection;
    alignas(16) D3DXMATRIX m_projection;
    alignas(16) D3DXMATRIX m_view;
    D3DXVECTOR3 m_up{0, 0, 1};
    D3DXVECTOR3 m_right{1, 0, 0};
    float m_fov = kDefaultFov;
    float m_fovDuration = 0;
    CLocalTimer m_fovTimer;
    float m_targetFov = 0;
    float m_startFov = 0;
    float m_near = kDefaultNear;
    float m_far = kDefaultFar;
    float m_aspect = kDefaultAspect;
    bool m_bSwizzleYZ = false;
    bool m_bCursorCaptured = false;
    int32_t m_capturedX = 0;
    int32_t m_capturedY = 0;
    bool m_bHorizontalFov = false;
    float m_orthoWidth = 1;
    float m_orthoHeight = 1;
    D3DXVECTOR3 m_swizzled{0, 0, 0};
};
