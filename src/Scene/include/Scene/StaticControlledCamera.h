#pragma once
// The product's mouse-look camera: hangs at a base pose and turns about it with the mouse (yaw
// and pitch only, within the cone and yaw limits). The mouse is sampled by its own 20 ms thread
// timer. It never reads or writes the controlled cameras' state file. Render thread only.
#include "Scene/ControlledCamera.h"

class TuningControl;

class StaticControlledCamera : public CControlledCamera {
public:
    static constexpr float kMaxPitch = 1.5607964f;  // 0.01 rad short of a right angle

    static StaticControlledCamera* GetInstance();
    // Replaces the instance, destroying the previous one.
    static void SetInstance(StaticControlledCamera* camera);
    static StaticControlledCamera* GetCurrentInstance();

    StaticControlledCamera();

    // The follow object's position; without one, the camera's own world position.
    const D3DXVECTOR3* GetWorldPosition() override;
    // The look rotation on the base matrix, then the camera's view.
    void UpdateView() override;
    // Mouse look: the motion since the previous tick turns the yaw and pitch.
    void UpdateInput() override;
    bool UsesKey(int virtualKey) override;

    void SetFollowObject(Object* object) { m_pFollow = object; }
    Object* GetFollowObject() const { return m_pFollow; }
    void SetBaseMatrix(const D3DXMATRIX& base) { m_base = base; }
    void SetMouseEnabled(bool enabled) { m_bMouseEnabled = enabled; }
    // Degrees.
    void SetBottomConeAngle(float degrees) { m_bottomCone = degrees / 57.295776f; }
    void SetTopConeAngle(float degrees) { m_topCone = degrees / 57.295776f; }
    void SetMaxYawAngle(float degrees);
    float GetMaxYaw() const { return m_maxYaw; }
    void ResetAngles() { m_pitch = m_yaw = 0; }
    // Turns to where the current camera looks (no current camera: nothing) and gives it the
    // default field of view.
    void AlignToCurrentCamera();
    // "Camera.ControlledCamera.XSpeed" and "Camera.ControlledCamera.YSpeed".
    void LoadSpeeds(TuningControl* tuning);
    float GetXSpeed() const { return m_xSpeed; }
    float GetYSpeed() const { return m_ySpeed; }

private:
    Object* m_pFollow = nullptr;
    float m_bottomCone = 0;
    float m_topCone = 0;
    int32_t m_lastMouse[4] = {0, 0, 0, 0};
    bool m_bMouseEnabled = true;
    alignas(16) D3DXMATRIX m_base;
    float m_xSpeed = 0.002f;
    float m_ySpeed = 0.002f;
    float m_maxYaw = 3.4028235e38f;
    float m_defaultFov = 1.5707964f;
};
