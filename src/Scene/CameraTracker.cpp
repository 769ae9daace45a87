/*
 * Steers a scene camera from target to target and works out its field of view, the fade factor and
 * the switch to the static camera. Update is the per-frame entry: it advances the swap countdown,
 * picks or blends the aim point, turns the camera towards it at a limited speed, then runs StepFov
 * and, between transitions, StepZoom. Timers are in the unit of dt and count down from lengths
 * drawn by RandomFloat out of the ranges read by LoadParameters. SetCamera supplies the normal
 * field of view that the zoom scales, and SetCandidates the list that ChooseTarget draws from.
 */
#include "Scene/CameraTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Scene/Camera.h"
#include "Scene/StaticControlledCamera.h"
#include "Utils/RandomFloat.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace {

constexpr float kDegrees = D3DX_PI / 180.0f;

// Half a cosine wave: 0 gives 0, 0.5 gives 0.5, 1 gives 1, with no slope at either end. At 0.25 it
// gives about 0.146. The input is not clamped, and past 1 the curve falls again, so callers keep t
// within 0 to 1.
float Ease(float t) { return (std::cos((1.0f - t) * -D3DX_PI) + 1.0f) * 0.5f; }

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

}  // namespace

// Returns a at t = 0 and b at t = 1; from 10 to 20 at t = 0.25 it gives about 11.46, not 12.5.
float EaseLerp(float a, float b, float t) {
    const float e = Ease(t);
    return a * (1.0f - e) + b * e;
}

D3DXVECTOR3 EaseLerpVector(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) {
    const float e = Ease(t);
    return a * (1.0f - e) + b * e;
}

CameraTracker::CameraTracker() { m_noise.SetOffset(2.3732f, -17.67234f, 8.9381f); }

void CameraTracker::SetCamera(Camera* camera) {
    m_pCamera = camera;
    // The four values start equal, so no transition is pending and Update goes straight to
    // StepZoom.
    if (camera) m_normalFov = m_currentFov = m_startFov = m_targetFov = camera->GetFov();
    m_transitionElapsed = m_transitionDuration;
    StaticControlledCamera::GetInstance();
}

// Picks a random first target and points the camera at it at once, without the turn limit that
// Update applies. Current and previous are the same index, so both are valid from the first frame.
void CameraTracker::SetCandidates(const ITrackCandidates* candidates) {
    m_pCandidates = candidates;
    m_current = m_previous = kNoTarget;
    // rand() % 0 would divide by zero: an empty list leaves the tracker without a target.
    if (!candidates || candidates->GetCount() == 0) return;
    m_current = m_previous = static_cast<size_t>(rand()) % candidates->GetCount();
    if (!m_pCamera) return;
    const D3DXVECTOR3 p = TargetPosition(m_current);
    m_pCamera->SetTargetPoint(p.x, p.y, p.z);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Object* parent = m_pCamera->GetParent();
    // UpdateTransform takes the parent's world matrix; a camera without a parent gets the identity
    // instead.
    m_pCamera->UpdateTransform(parent ? parent->GetWorldMatrix() : identity);
}

// The static camera wins over the fixed one, and that over the tracked one. The result is null
// when none of them is set.
Object* CameraTracker::GetActiveCamera() {
    if (m_bStatic) return StaticControlledCamera::GetInstance();
    if (m_pFixed) return m_pFixed;
    return m_pCamera;
}

// Ignored during the opening fade and until the previous swap has run its full course. The
// countdown goes from +m_timeToSwap through 0, where Update flips the cameras, down to
// -m_timeToSwap, where the picture is fully back.
void CameraTracker::StartSwap() {
    if (m_elapsed >= m_blackTime && m_swapCountdown <= -m_timeToSwap) m_swapCountdown = m_timeToSwap;
}

// 1 is full picture, 0 is black. The opening fade rises with m_elapsed: 1.5 of 3 gives 0.5. With a
// swap time of 1, a countdown of 0.4 gives 0.4 on the way down and -0.4 gives 0.4 on the way up,
// so the cameras change at the darkest point.
float CameraTracker::GetFadeFactor() const {
    if (m_elapsed < m_blackTime) return m_elapsed / m_blackTime;
    // A swap time of 0 or less means no cross-fade, not 0/0.
    if (m_timeToSwap <= 0) return 1.0f;
    if (m_swapCountdown > 0) return m_swapCountdown / m_timeToSwap;
    return std::min(std::fabs(m_swapCountdown) / m_timeToSwap, 1.0f);
}

void CameraTracker::LoadParameters(TuningControl* tuning) {
    // A missing zoom key counts as 0, whereas the tracking keys further down bring their own
    // defaults.
    auto value = [tuning](const char* key) {
        const float* v = tuning->GetValuePtr(key);
        return v ? *v : 0.0f;
    };
    m_zoomedTimeMax = value("Camera.Parameters.Zoom.ZoomedTimeMax");
    m_zoomedTimeMin = value("Camera.Parameters.Zoom.ZoomedTimeMin");
    m_unzoomedTimeMax = value("Camera.Parameters.Zoom.UnzoomedTimeMax");
    m_unzoomedTimeMin = value("Camera.Parameters.Zoom.UnzoomedTimeMin");
    m_zoomFovMax = value("Camera.Parameters.Zoom.ZoomFOVMax");
    m_zoomFovMin = value("Camera.Parameters.Zoom.ZoomFOVMin");
    m_zoomTimeMax = value("Camera.Parameters.Zoom.ZoomTimeMax");
    m_zoomTimeMin = value("Camera.Parameters.Zoom.ZoomTimeMin");

    m_transitionElapsed = m_transitionDuration;
    m_currentFov = m_startFov = m_targetFov = m_normalFov;
    // The zoom limits are factors of the normal field of view, not angles: 0.5 on a normal of 1.0
    // gives 0.5.
    m_zoomFov = m_normalFov * RandomFloat(m_zoomFovMin, m_zoomFovMax);
    m_zoomedLeft = 0;
    // Elapsed equal to duration means that no transition is running.
    m_transitionDuration = m_transitionElapsed = RandomFloat(m_zoomTimeMin, m_zoomTimeMax);
    m_unzoomedLeft = RandomFloat(m_unzoomedTimeMin, m_unzoomedTimeMax);

    m_trackTimeMin = *tuning->GetValue(5.0f, "Camera.Tracking.TrackTimeMin");
    m_trackTimeMax = *tuning->GetValue(7.0f, "Camera.Tracking.TrackTimeMax");
    m_changeTimeMin = *tuning->GetValue(1.0f, "Camera.Tracking.ChangeTargetTimeMin");
    m_changeTimeMax = *tuning->GetValue(1.5f, "Camera.Tracking.ChangeTargetTimeMax");
    // The tuning file holds degrees and the tracker works in radians: 60 becomes about 1.047 per
    // unit of time.
    m_maxAngleSpeed = *tuning->GetValue(60.0f, "Camera.Tracking.MaxAngleSpeed") * kDegrees;
    m_slowDownAngle = *tuning->GetValue(6.0f, "Camera.Tracking.StartSlowDownAngle") * kDegrees;

    m_trackLeft = RandomFloat(m_trackTimeMin, m_trackTimeMax);
    // Zero puts Update into its tracking phase first; a change starts only after m_trackLeft has
    // run out.
    m_changeLeft = 0;
    m_changeDuration = RandomFloat(m_changeTimeMin, m_changeTimeMax);

    m_nextAngle = *tuning->GetValue(90.0f, "Camera.Tracking.NextTrackingDolphineAngle") * kDegrees;
    m_bNextAngleSet = true;
    m_minDistance = *tuning->GetValue(100.0f, "Camera.Tracking.NextTrackingDolphineMinDistance");
    m_maxDistance = *tuning->GetValue(500.0f, "Camera.Tracking.NextTrackingDolphineMaxDistance");
    m_timeToSwap = *tuning->GetValue(1.0f, "Camera.ControlledCamera.TimeToSwap");
    m_blackTime = *tuning->GetValue(3.0f, "Camera.BlackTime");
}

// Draws evenly among the candidates that lie within the distance limits and less than m_nextAngle
// off the viewing direction. Returns kNoTarget when nothing qualifies, which Update takes as "stay
// and ask again".
size_t CameraTracker::ChooseTarget() {
    if (!m_pCamera || !m_pCandidates || !m_bNextAngleSet) return kNoTarget;
    const size_t count = m_pCandidates->GetCount();
    if (count == 0) return kNoTarget;
    const D3DXVECTOR3 c = *m_pCamera->GetWorldPosition();
    // The view has to be rebuilt before its axes are read, or the angle test would use an older
    // direction.
    m_pCamera->UpdateView();
    const D3DXMATRIX& view = m_pCamera->GetView();
    // The third column of the view matrix is the camera's forward axis in world space.
    const D3DXVECTOR3 v(view._13, view._23, view._33);
    const void* current = m_current < count ? m_pCandidates->GetIdentity(m_current) : nullptr;
    // The eligible ones are counted, then the drawn one found again: no list on the frame path.
    auto eligible = [&](size_t i) {
        // Compared by identity rather than index, so a list holding the current object twice
        // cannot hand it back under its other index.
        if (current && m_pCandidates->GetIdentity(i) == current) return false;
        const D3DXVECTOR3 offset = m_pCandidates->GetPosition(i) - c;
        const float distance = D3DXVec3Length(&offset);
        if (distance < m_minDistance || distance > m_maxDistance) return false;
        return AngleBetween(Normalized(offset), v) < m_nextAngle;
    };
    size_t found = 0;
    for (size_t i = 0; i < count; ++i) found += eligible(i) ? 1 : 0;
    if (found == 0) return kNoTarget;
    size_t pick = static_cast<size_t>(rand()) % found;
    for (size_t i = 0; i < count; ++i) {
        if (!eligible(i)) continue;
        // With three eligible and pick = 1, the first is passed over as pick drops to 0 and the
        // second is returned.
        if (pick-- == 0) return i;
    }
    return kNoTarget;
}

// Changes sides at the dark point of a swap. Going to the static camera, it starts from the pose
// of the camera shown until now, the fixed one before the tracked one as in GetActiveCamera; going
// back needs no setup.
void CameraTracker::FlipSwap() {
    m_bStatic = !m_bStatic;
    if (!m_bStatic) return;
    StaticControlledCamera* look = StaticControlledCamera::GetInstance();
    look->ResetAngles();
    if (m_pFixed) {
        look->SetBaseMatrix(m_pFixed->GetWorldMatrix());
    } else if (m_pCamera) {
        look->SetBaseMatrix(m_pCamera->GetWorldMatrix());
        look->AlignToCurrentCamera();
    }
}

void CameraTracker::Update(float dt) {
    m_elapsed += dt;
    // The old value is kept so that the flip happens in the one frame where the countdown crosses
    // zero, not in each frame below it.
    const float before = m_swapCountdown;
    m_swapCountdown -= dt;
    if (before > 0 && m_swapCountdown <= 0) FlipSwap();
    // The fade and swap clocks above run on even when there is no tracked camera to steer.
    if (m_pFixed || !m_pCamera) return;

    const size_t count = m_pCandidates ? m_pCandidates->GetCount() : 0;
    // Checked anew each frame, because the candidate list may have become shorter than the stored
    // indices.
    const bool haveTarget = m_current < count && m_previous < count;
    bool aim = haveTarget;
    D3DXVECTOR3 a(0, 0, 0);
    if (m_changeLeft > 0) {
        m_changeLeft = std::max(m_changeLeft - dt, 0.0f);
        const float f = m_changeDuration > 0 ? m_changeLeft / m_changeDuration : 0.0f;
        // f runs from 1 down to 0, so e is the weight of the previous target. With a quarter of
        // the change left, e is about 0.146 and the aim is some 85% of the way to the new one.
        const float e = Ease(f);
        if (haveTarget) a = TargetPosition(m_current) * (1.0f - e) + TargetPosition(m_previous) * e;
        if (m_changeLeft <= 0) {
            m_trackLeft = RandomFloat(m_trackTimeMin, m_trackTimeMax);
            m_changeLeft = 0;
        }
    } else if (m_trackLeft >= 0) {
        m_trackLeft -= dt;
        if (haveTarget) a = TargetPosition(m_current);
        if (m_trackLeft <= 0) {
            // Held at 0 so that the next frame enters this branch again: when ChooseTarget finds
            // nothing, the search repeats every frame while the old target is followed.
            m_trackLeft = 0;
            const size_t next = ChooseTarget();
            if (next != kNoTarget) {
                m_previous = m_current;
                m_current = next;
                m_changeDuration = m_changeLeft = RandomFloat(m_changeTimeMin, m_changeTimeMax);
            }
        }
    } else {
        aim = true;  // the origin, as the tracker always did once the track time ran below zero
    }

    // Without a target there is nothing to turn to: the look point stays.
    if (aim) {
        const D3DXVECTOR3 p = *m_pCamera->GetWorldPosition();
        const D3DXVECTOR3 t = *m_pCamera->GetTargetPosition();
        const float angle = AngleBetween(Normalized(t - p), Normalized(a - p));
        float step = m_maxAngleSpeed * dt;
        // Within the slow-down angle the speed shrinks in proportion. With 60 degrees per second,
        // a limit of 6 and dt = 0.05, the step is 3 degrees far away but 1.5 when 3 remain.
        if (angle < m_slowDownAngle) step = angle / m_slowDownAngle * m_maxAngleSpeed * dt;
        // Moves the look point along the straight line by the share step / angle: 3 of 30 degrees
        // is a tenth of the way. Once the step covers the angle it lands on the aim, which also
        // keeps an angle of 0 out of the division.
        const D3DXVECTOR3 look = angle > step ? t + (a - t) * (step / angle) : a;
        m_pCamera->SetTargetPoint(look.x, look.y, look.z);
    }

    StepFov(dt);
    // Zoom timers stand still during a transition, so zoomed and unzoomed times count from its
    // end. The exact comparison works because StepFov assigns the target value itself at the end.
    if (m_currentFov == m_targetFov) StepZoom(dt);
}

void CameraTracker::StepFov(float dt) {
    if (m_currentFov != m_targetFov) {
        // Capping at the duration makes the equality below certain to be reached. A duration of 0
        // jumps straight to the target and never reaches the division.
        m_transitionElapsed = std::min(m_transitionElapsed + dt, m_transitionDuration);
        if (m_transitionElapsed == m_transitionDuration)
            m_currentFov = m_targetFov;
        else
            m_currentFov = m_startFov + (m_targetFov - m_startFov) * Ease(m_transitionElapsed / m_transitionDuration);
    }
    m_pCamera->SetFov(m_currentFov);
}

// Alternates between waiting unzoomed and waiting zoomed. It only sets up start, target and
// elapsed time; StepFov carries out the movement in later frames.
void CameraTracker::StepZoom(float dt) {
    if (!m_bZoomed) {
        m_unzoomedLeft -= dt;
        if (m_unzoomedLeft > 0) return;
        m_zoomFov = m_normalFov * RandomFloat(m_zoomFovMin, m_zoomFovMax);
        m_currentFov = m_startFov = m_targetFov = m_normalFov;
        m_transitionDuration = m_transitionElapsed = RandomFloat(m_zoomTimeMin, m_zoomTimeMax);
        // A factor that leaves the field of view unchanged needs no transition.
        if (m_zoomFov != m_normalFov) {
            m_targetFov = m_zoomFov;
            m_startFov = m_currentFov;
            m_transitionElapsed = 0;
        }
        m_zoomedLeft = RandomFloat(m_zoomedTimeMin, m_zoomedTimeMax);
        m_bZoomed = true;
    }
    m_zoomedLeft -= dt;
    if (m_zoomedLeft > 0) return;
    if (m_currentFov != m_normalFov && m_targetFov != m_normalFov) {
        m_targetFov = m_normalFov;
        m_startFov = m_currentFov;
        m_transitionElapsed = 0;
    }
    m_unzoomedLeft = RandomFloat(m_unzoomedTimeMin, m_unzoomedTimeMax);
    m_bZoomed = false;
}

// The prefix is joined as it stands, so it must bring its own separator: "A." gives
// "A.Strength.x". The callbacks keep a raw pointer into the tracker, which therefore has to
// outlive any later call of them.
void BindNoiseCoordTuning(CameraTracker& tracker, TuningControl& tuning, const std::string& prefix) {
    CNoiseCoord* noise = &tracker.GetTargetNoise();
    tuning.BindChange3(prefix + "Strength.x", prefix + "Strength.y", prefix + "Strength.z",
                       [noise](float x, float y, float z) { noise->SetStrength(x, y, z); });
    tuning.BindChange3(prefix + "Frequency.x", prefix + "Frequency.y", prefix + "Frequency.z",
                       [noise](float x, float y, float z) { noise->SetFrequency(x, y, z); });
}
