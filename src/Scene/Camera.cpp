/*
 * Builds a camera's view and projection matrices and makes one camera the current one. The
 * projection setters rebuild m_projection at once, while the view waits for UpdateView, which also
 * advances a field-of-view transition, applies the height lock and folds in the reflection. Apply
 * ties this together: it records the camera in the three places that name the current one, updates
 * the view, hands both matrices to the state manager and publishes the frustum planes in the scene
 * link. Frustum planes and pick rays use the matrices as they stand, so UpdateView or Apply has to
 * run before them.
 */
#include "Scene/Camera.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "Animation/FrustumHelpers.h"
#include "Engine/StateManager.h"
#include "PackMatrix.h"
#include "ScenePack/Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The camera applied last; the planes it published live in the scene link.
struct CurrentCameraState {
    // Null before the first Apply and again once the current camera is destroyed.
    Camera* camera = nullptr;
};

CurrentCameraState& Current() { return ProcessWide<CurrentCameraState>::Get(); }

// Reflection about the plane, normalised first (the documented reflection matrix).
D3DXMATRIX ReflectionAbout(const D3DXPLANE& plane) {
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, &plane);
    const float n[4] = {p.a, p.b, p.c, p.d};
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Points are row vectors, so row 3 is the translation and the last column stays untouched. For
    // the plane (0, 0, 1, -5), _33 becomes -1 and _43 becomes 10, which takes z = 7 to 3, as far
    // below the plane as it was above.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col) m.m[row][col] -= 2.0f * n[row] * n[col];
    return m;
}

bool Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

Camera::Camera(const std::string& name) : Object(name), m_fovTimer(-1.0f, 0.0, GetGlobalTimer()) { InitDefaults(); }

Camera::Camera(const ScenePack::Camera& message)
    : Object(message.object()), m_fovTimer(-1.0f, 0.0, GetGlobalTimer()) {
    // The defaults come first because ReadPackProjection returns without touching them when the
    // stored matrix is unusable.
    InitDefaults();
    ReadPackProjection(MatrixFromPack(message.projectionmatrix()));
    UpdateProjection();
}

// The copy takes over the same target and a transition still under way, with its timer, start and
// end. It does not become the current camera; that takes an Apply of its own.
Camera::Camera(const Camera& source, const std::string& name)
    : Object(source, name),
      m_pTarget(source.m_pTarget),
      m_targetPoint(source.m_targetPoint),
      m_bTargetPoint(source.m_bTargetPoint),
      m_lockedHeight(source.m_lockedHeight),
      m_bHeightLock(source.m_bHeightLock),
      m_bHeightCaptured(source.m_bHeightCaptured),
      m_bReflection(source.m_bReflection),
      m_bOrthographic(source.m_bOrthographic),
      m_mirror(source.m_mirror),
      m_reflection(source.m_reflection),
      m_projection(source.m_projection),
      m_view(source.m_view),
      m_up(source.m_up),
      m_right(source.m_right),
      m_fov(source.m_fov),
      m_fovDuration(source.m_fovDuration),
      m_fovTimer(source.m_fovTimer),
      m_targetFov(source.m_targetFov),
      m_startFov(source.m_startFov),
      m_near(source.m_near),
      m_far(source.m_far),
      m_aspect(source.m_aspect),
      m_bSwizzleYZ(source.m_bSwizzleYZ),
      m_bCursorCaptured(source.m_bCursorCaptured),
      m_capturedX(source.m_capturedX),
      m_capturedY(source.m_capturedY),
      m_bHorizontalFov(source.m_bHorizontalFov),
      m_orthoWidth(source.m_orthoWidth),
      m_orthoHeight(source.m_orthoHeight) {
    for (int i = 0; i < 6; ++i) m_frustum[i] = source.m_frustum[i];
}

Camera::~Camera() {
    // The current camera must never point at a destroyed one.
    CurrentCameraState* state = ProcessWide<CurrentCameraState>::Peek();
    // A camera that was not applied last leaves the shared pointers alone, since they name another
    // one. The planes already published stay in the scene link either way.
    if (!state || state->camera != this) return;
    state->camera = nullptr;
    if (GetSceneLink().currentCamera == this) GetSceneLink().currentCamera = nullptr;
    if (Map::GetCurrentCamera() == this) Map::SetCurrentCamera(nullptr);
}

void Camera::InitDefaults() {
    D3DXMatrixScaling(&m_mirror, 1.0f, -1.0f, 1.0f);
    m_reflection = ReflectionAbout(D3DXPLANE(0, 0, 1, 0));
    D3DXMatrixIdentity(&m_view);
    D3DXMatrixIdentity(&m_projection);
    m_fovTimer.SetSpeed(-1.0f);
    UpdateProjection();
}

// Recovers the parameters from a finished left-handed Direct3D matrix, so that later setters can
// rebuild it. They are worked out in locals and stored together only after the check, so a
// rejected matrix changes nothing.
void Camera::ReadPackProjection(const D3DXMATRIX& p) {
    // _44 is 1 in an orthographic matrix and 0 in a perspective one.
    const bool orthographic = p._44 > 0;
    // Zero elements are not tested before the divisions: they give infinity or NaN, which the
    // check below turns away.
    float aspect = p._22 / p._11, fov = 2.0f * std::atan(1.0f / p._22);
    float nearPlane, farPlane, width = 0, height = 0;
    if (orthographic) {
        width = 2.0f / p._11;
        height = 2.0f / p._22;
        nearPlane = -p._43 / p._33;
        farPlane = 1.0f / p._33 + nearPlane;
    } else {
        // Inverts _33 = f / (f - n) and _43 = -n * _33. With near 1 and far 101 the matrix holds
        // 1.01 and -1.01: far is -1.01 / -0.01 = 101, and near is (1 - 1 / 1.01) * 101 = 1. The
        // far plane must be known first.
        farPlane = p._43 / (1.0f - p._33);
        nearPlane = (1.0f - 1.0f / p._33) * farPlane;
    }
    // A projection that cannot be rebuilt finitely (_33 = 1 puts the far plane at infinity)
    // would poison every view and frustum plane of the frame.
    const bool usable = Finite({aspect, fov, nearPlane, farPlane, width, height}) && aspect != 0 &&
                        nearPlane != farPlane &&
                        (orthographic ? width != 0 && height != 0 : fov > 0 && fov < kPi);
    if (!usable) {
        LogMessage(GetMainLog(), "Camera %s: unusable projection in the scene pack, keeping the default\n",
                   GetName().c_str());
        return;
    }
    m_bOrthographic = orthographic;
    m_aspect = aspect;
    m_fov = fov;
    m_near = nearPlane;
    m_far = farPlane;
    m_orthoWidth = width;
    m_orthoHeight = height;
    // The angle read from _22 is already the real vertical one; with the flag on, UpdateProjection
    // would rescale it.
    m_bHorizontalFov = false;
}

// --- Projection ---

void Camera::UpdateProjection() {
    if (m_bOrthographic) {
        D3DXMatrixOrthoLH(&m_projection, m_orthoWidth, m_orthoHeight, m_near, m_far);
        return;
    }
    float fov = m_fov;
    // Here m_fov is the vertical angle of a 4:3 picture, and the width it shows is kept at other
    // aspects. For 90 degrees at 16:9, tan 45 * 1.3333 / 1.7778 = 0.75, which gives about 73.7
    // degrees; at 4:3 the angle is unchanged.
    if (m_bHorizontalFov) fov = 2.0f * std::atan2(std::tan(fov * 0.5f) * 1.3333333f, m_aspect);
    D3DXMatrixPerspectiveFovLH(&m_projection, fov, m_aspect, m_near, m_far);
}

void Camera::SetFov(float radians) {
    m_fov = radians;
    UpdateProjection();
}

void Camera::SetNearPlane(float value) {
    m_near = value;
    UpdateProjection();
}

void Camera::SetFarPlane(float value) {
    m_far = value;
    UpdateProjection();
}

void Camera::SetAspectRatio(float value) {
    m_aspect = value;
    UpdateProjection();
}

void Camera::SetOrthoSize(float width, float height) {
    m_orthoWidth = width;
    m_orthoHeight = height;
    UpdateProjection();
}

void Camera::SetHorizontalFov(bool on) {
    m_bHorizontalFov = on;
    UpdateProjection();
}

void Camera::SetFovAnimated(float radians, float seconds) {
    if (seconds < kMinTransition) {
        SetFov(radians);
        return;
    }
    // Starts from the angle reached so far, so a call in the middle of a transition does not jump.
    m_startFov = m_fov;
    m_targetFov = radians;
    // The timer runs backwards (speed -1), so it holds the seconds left and the transition is over
    // at zero.
    m_fovTimer.SetTime(seconds);
    m_fovDuration = seconds;
    UpdateProjection();
}

void Camera::UpdateFovTransition() {
    if (m_fovDuration <= kMinTransition) return;
    const float time = float(m_fovTimer.GetTime());
    if (time > 0) {
        // c is the share of the start angle and eases from 1 to 0. From 1.0 to 0.5 radians with a
        // quarter of the time left, c is about 0.146 and the angle about 0.573.
        const float c = 0.5f - 0.5f * std::cos(kPi * time / m_fovDuration);
        m_fov = (1.0f - c) * m_targetFov + c * m_startFov;
    } else {
        // Lands exactly on the target, whatever the last step was; the zero duration makes later
        // calls return at once.
        m_fov = m_targetFov;
        m_fovDuration = 0;
    }
    UpdateProjection();
}

// --- Targets ---

void Camera::SetTarget(Object* target) {
    // An object and a fixed point exclude each other, so each setter drops the other. A null
    // target gives the view back to the camera's own orientation.
    m_pTarget = target;
    m_bTargetPoint = false;
}

void Camera::SetTargetPoint(float x, float y, float z) {
    m_targetPoint = D3DXVECTOR3(x, y, z);
    m_bTargetPoint = true;
    m_pTarget = nullptr;
}

void Camera::ClearTarget() {
    m_pTarget = nullptr;
    m_bTargetPoint = false;
    m_targetPoint = D3DXVECTOR3(0, 0, 0);
}

const D3DXVECTOR3* Camera::GetTargetPosition() {
    static const D3DXVECTOR3 kZero(0, 0, 0);
    if (m_pTarget) return m_pTarget->GetWorldPosition();
    if (m_bTargetPoint) return &m_targetPoint;
    return &kZero;
}

void Camera::EnableHeightLock() {
    m_bHeightLock = true;
    // The height is taken at the next UpdateView, not here; locking again therefore picks up a new
    // height.
    m_bHeightCaptured = false;
}

void Camera::SetReflectionPlane(float a, float b, float c, float d) { m_reflection = ReflectionAbout(D3DXPLANE(a, b, c, d)); }

void Camera::SetCursorCaptured(bool captured, int32_t x, int32_t y) {
    m_bCursorCaptured = captured;
    m_capturedX = x;
    m_capturedY = y;
}

// --- View ---

void Camera::UpdateView() {
    // Also rebuilds the projection while a transition runs, so callers must read m_projection
    // after this call.
    UpdateFovTransition();
    if (m_bHeightLock) {
        if (m_bHeightCaptured) {
            // Written into the world matrix itself before the view is derived, so the position
            // getters report the locked height too.
            m_matWorld._43 = m_lockedHeight;
        } else {
            m_lockedHeight = m_matWorld._43;
            m_bHeightCaptured = true;
        }
    }
    // The camera looks along its own -z axis.
    D3DXMATRIX world = m_matWorld;
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    D3DXMatrixInverse(&m_view, nullptr, &world);
    // A target replaces the orientation of the world matrix; only the camera's position still
    // counts.
    if (m_pTarget || m_bTargetPoint) {
        const D3DXVECTOR3 t = *GetTargetPosition();
        // Look-at in a frame with x and y exchanged, then exchanged back: the right-handed z-up
        // scene frame becomes the left-handed view.
        const D3DXVECTOR3 eye(m_matWorld._42, m_matWorld._41, m_matWorld._43), at(t.y, t.x, t.z), up(0, 0, 1);
        D3DXMatrixLookAtLH(&m_view, &eye, &at, &up);
        std::swap(m_view._11, m_view._21);
        std::swap(m_view._12, m_view._22);
        std::swap(m_view._13, m_view._23);
    }
    // Must precede the reading of the axes below, so that m_up and m_right belong to the view
    // actually used.
    ReflectView();
    // The columns of a view matrix are the camera's axes in scene coordinates.
    D3DXVECTOR3 up(m_view._12, m_view._22, m_view._32), right(m_view._11, m_view._21, m_view._31);
    D3DXVec3Normalize(&m_up, &up);
    D3DXVec3Normalize(&m_right, &right);
}

void Camera::ReflectView() {
    if (!m_bReflection) return;
    D3DXMATRIX reflected;
    // Reflects the scene before the view, then flips the picture's y. Each step reverses
    // handedness, so the two together keep the triangles' winding and culling needs no change.
    D3DXMatrixMultiply(&reflected, &m_reflection, &m_view);
    D3DXMatrixMultiply(&m_view, &reflected, &m_mirror);
}

D3DXVECTOR3 Camera::GetViewDirection() {
    // Not a plain getter: it advances the transition and may capture the locked height.
    UpdateView();
    return D3DXVECTOR3(m_view._13, m_view._23, m_view._33);
}

D3DXVECTOR3 Camera::GetUpVector() {
    UpdateView();
    return m_bSwizzleYZ ? D3DXVECTOR3(m_up.x, m_up.z, m_up.y) : m_up;
}

const D3DXVECTOR3* Camera::GetWorldPosition() {
    const D3DXVECTOR3* position = Object::GetWorldPosition();
    if (!m_bSwizzleYZ) return position;
    // The result lives in a member, so the next call overwrites what an earlier pointer shows.
    m_swizzled = D3DXVECTOR3(position->x, position->z, position->y);
    return &m_swizzled;
}

D3DXVECTOR3 Camera::GetWorldPosition() const {
    const D3DXVECTOR3 position(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    return m_bSwizzleYZ ? D3DXVECTOR3(position.x, position.z, position.y) : position;
}

void Camera::SetPosition(float x, float y, float z) {
    // Undoes the exchange the getters make: (1, 2, 3) is stored as (1, 3, 2).
    if (m_bSwizzleYZ) std::swap(y, z);
    m_matLocal._41 = x;
    m_matLocal._42 = y;
    m_matLocal._43 = z;
    Update();
}

// --- Frame ---

void Camera::ComputeFrustumPlanes() {
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &m_view, &m_projection);
    FrustumPlanesFromMatrix(m_frustum, viewProjection);
}

const D3DXPLANE* Camera::UpdateFrustumPlanes() {
    // Uses the last view and projection and leaves the published planes alone; only Apply replaces
    // those.
    ComputeFrustumPlanes();
    return m_frustum;
}

void Camera::Apply(IDirect3DDevice9*) {
    CurrentCameraState& current = Current();
    current.camera = this;
    GetSceneLink().currentCamera = this;
    Map::SetCurrentCamera(this);
    UpdateView();
    CStateManager* cache = GetStateManager();
    *cache->GetTransformCache(D3DTS_VIEW) = m_view;
    // The view bypasses the cache's SetTransform, so the cache entry and the device are both
    // written here to stay in step.
    if (IDirect3DDevice9* device = cache->GetDevice()) device->SetTransform(D3DTS_VIEW, &m_view);
    // The projection's pass through the cache also marks the clip plane for re-transforming.
    cache->SetTransform(D3DTS_PROJECTION, &m_projection);
    // Needs the view and projection of this frame, hence after UpdateView.
    ComputeFrustumPlanes();
    for (int i = 0; i < 6; ++i) GetSceneLink().frustumPlanes[i] = m_frustum[i];
}

Camera* Camera::GetCurrentCamera() { return Current().camera; }

const D3DXPLANE* Camera::GetCurrentFrustumPlanes() { return GetSceneLink().frustumPlanes; }

// --- Helpers without callers in the renderer ---

D3DXVECTOR3 Camera::GetPickRay(float x, float y) {
    D3DXMATRIX viewProjection, inverse;
    D3DXMatrixMultiply(&viewProjection, &m_view, &m_projection);
    D3DXMatrixInverse(&inverse, nullptr, &viewProjection);
    // x and y run from 0 to 1 from the top left corner, so (0.5, 0.5) is the centre. In a
    // perspective projection a depth of -100 lies between the eye and the near plane, about 1/101
    // in front of the eye for near 1 and a distant far plane, so the difference from the eye
    // points into the scene.
    const D3DXVECTOR3 screen(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f);
    D3DXVECTOR3 point, ray;
    D3DXVec3TransformCoord(&point, &screen, &inverse);
    const D3DXVECTOR3 delta = point - *GetWorldPosition();
    D3DXVec3Normalize(&ray, &delta);
    return ray;
}

bool Camera::GetEulerAngles(float* a, float* b, float* c) const {
    const D3DXMATRIX& w = m_matWorld;
    // _13 is the sine of the middle angle: 0.5 gives 30 degrees. At 1 or -1 the other two turn
    // about the same axis, so c is set to 0 and a takes the whole turn.
    if (w._13 < 1.0f && w._13 > -1.0f) {
        *a = std::atan2(-w._23, w._33);
        *b = std::asin(w._13);
        *c = std::atan2(-w._12, w._11);
        return true;
    }
    *a = w._13 <= -1.0f ? -std::atan2(w._21, w._22) : std::atan2(w._21, w._22);
    *b = w._13 <= -1.0f ? -kPi / 2 : kPi / 2;
    *c = 0;
    // The angles are usable, but only one of many equivalent sets.
    return false;
}
