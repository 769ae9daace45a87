#pragma once
// The screen saver's automatic camera: the scene camera keeps its place and turns smoothly
// towards one creature of a candidate list, swings over to another now and then, zooms in and
// out at random, and keeps the timing of the fade from black and of the cross-fade to the
// mouse-look camera. Random values come from the process-wide rand(), so the order of the draws
// is part of the behaviour. Render thread only.
#include <cstddef>
#include <string>

#include "Utils/NoiseCoord.h"
#include "platform/D3DX9.h"

class Camera;
class Object;
class TuningControl;

// What the tracker needs of the creatures: how many, each one's identity and position. The
// creatures hand over a view of their own records, so the scene never links to them.
class ITrackCandidates {
public:
    virtual ~ITrackCandidates() = default;
    virtual size_t GetCount() const = 0;
    virtual const void* GetIdentity(size_t index) const = 0;
    virtual D3DXVECTOR3 GetPosition(size_t index) const = 0;
};

class CameraTracker {
public:
    static constexpr size_t kNoTarget = static_cast<size_t>(-1);

    CameraTracker();

    // Takes the camera's field of view as the normal one; makes sure the mouse-look camera exists.
    void SetCamera(Camera* camera);
    // The view must outlive the tracker or the next call. An empty view keeps no target.
    void SetCandidates(const ITrackCandidates* candidates);
    void SetFixedObject(Object* object) { m_pFixed = object; }
    // The pack's marker of where the action is; kept for the application, not steered by.
    void SetTargetObject(Object* object) { m_pTargetObject = object; }
    Object* GetTargetObject() const { return m_pTargetObject; }
    Object* GetFixedObject() const { return m_pFixed; }
    Camera* GetCamera() const { return m_pCamera; }
    void SetSpareValue(float value) { m_spare = value; }
    float GetSpareValue() const { return m_spare; }

    Object* GetActiveCamera();
    void StartSwap();
    // 0 (black) ... 1 (fully visible).
    float GetFadeFactor() const;

    void LoadParameters(TuningControl* tuning);
    // The index of an eligible candidate other than the current target, or kNoTarget.
    size_t ChooseTarget();
    void Update(float dt);

    CNoiseCoord& GetTargetNoise() { return m_noise; }
    size_t GetCurrentTarget() const { return m_current; }
    size_t GetPreviousTarget() const { return m_previous; }
    bool IsStaticCameraActive() const { return m_bStatic; }
    bool IsZoomed() const { return m_bZoomed; }
    float GetCurrentFov() const { return m_currentFov; }
    float GetNormalFov() const { return m_normalFov; }
    float GetZoomFov() const { return m_zoomFov; }
    float GetTrackTimeLeft() const { return m_trackLeft; }
    float GetChangeTimeLeft() const { return m_changeLeft; }
    float GetChangeDuration() const { return m_changeDuration; }
    float GetTransitionDuration() const { return m_transitionDuration; }
    float GetUnzoomedWaitLeft() const { return m_unzoomedLeft; }
    float GetZoomedHoldLeft() const { return m_zoomedLeft; }
    float GetMaxAngleSpeed() const { return m_maxAngleSpeed; }
    float GetSlowDownAngle() const { return m_slowDownAngle; }

private:
    D3DXVECTOR3 TargetPosition(size_t index) const { return m_pCandidates->GetPosition(index); }
    void FlipSwap();
    void StepFov(float dt);
    void StepZoom(float dt);

    Camera* m_pCamera = nullptr;
    Object* m_pFixed = nullptr;
    Object* m_pTargetObject = nullptr;
    float m_normalFov = 1.0f;
    float m_zoomFov = 0.3f;
    float m_transitionDuration = 1.0f;
    float m_currentFov = 1.0f;
    float m_startFov = 1.0f;
    float m_targetFov = 1.0f;
    float m_transitionElapsed = 1.0f;
    float m_zoomFovMax = 0.8f, m_zoomFovMin = 0.7f;
    float m_zoomTimeMax = 0.6f, m_zoomTimeMin = 0.3f;
    float m_zoomedLeft = 0;
    float m_zoomedTimeMax = 2.0f, m_zoomedTimeMin = 1.0f;
    float m_unzoomedLeft = 2.0f;
    float m_unzoomedTimeMax = 2.0f, m_unzoomedTimeMin = 1.0f;
    bool m_bZoomed = false;
    float m_spare = 0;
    CNoiseCoord m_noise;
    const ITrackCandidates* m_pCandidates = nullptr;
    float m_trackLeft = 0;
    float m_trackTimeMin = 0, m_trackTimeMax = 0;
    float m_changeDuration = 0;
    float m_changeLeft = 0;
    float m_changeTimeMin = 0, m_changeTimeMax = 0;
    size_t m_current = kNoTarget;
    size_t m_previous = kNoTarget;
    // Unset until the tuning is read: no target can be chosen before then.
    bool m_bNextAngleSet = false;
    float m_nextAngle = 0;
    float m_minDistance = 100.0f, m_maxDistance = 500.0f;
    float m_maxAngleSpeed = 1.5707964f;
    float m_slowDownAngle = 0.034906585f;
    float m_swapCountdown = 0;
    float m_timeToSwap = 2.0f;
    bool m_bStatic = false;
    float m_elapsed = 0;
    float m_blackTime = 2.0f;
};

// Eased blend: e = (cos((1 - t) * -pi) + 1) / 2, then a * (1 - e) + b * e.
float EaseLerp(float a, float b, float t);
D3DXVECTOR3 EaseLerpVector(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t);

// Binds prefix + "Strength.x/y/z" and prefix + "Frequency.x/y/z" to the target noise; applied at
// once and on every change.
void BindNoiseCoordTuning(CameraTracker& tracker, TuningControl& tuning, const std::string& prefix);
