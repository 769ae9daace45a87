// The orbit camera: the view looks along the orbit axis from the position, rolled about it by
// the orbit angle; the mouse turns the axis, the arrows carry position and axis round the origin.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Scene/ControlledCamera.h"
#include "platform/Win32.h"

namespace {

D3DXVECTOR3 OrbitUnit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &a, &b);
    return out;
}

// The angle is in radians and the axis passes through the world origin, so a position turned here
// circles the origin and not m_centre.
D3DXVECTOR3 Rotated(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle) {
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, angle);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &rotation);
    return out;
}

// Keeps one cursor coordinate within [10, 400]: back to 200, the reference moved alike.
bool Wrap(LONG& at, LONG& reference) {
    // At 405 the cursor goes to 200 and a reference of 405 also drops by 205, so the jump does not
    // count as mouse movement.
    if (at >= 10 && at <= 400) return false;
    reference += 200 - at;
    at = 200;
    return true;
}

}  // namespace

CRoundControlledCamera* CRoundControlledCamera::GetInstance(bool saveStates) {
    // An instance that already exists wins and saveStates is then ignored. If it is another kind
    // of camera, the cast gives null.
    if (CControlledCamera* existing = GetCurrentInstance()) return dynamic_cast<CRoundControlledCamera*>(existing);
    SetInstance(new CRoundControlledCamera(saveStates));
    StartInstanceTimer();
    return dynamic_cast<CRoundControlledCamera*>(GetCurrentInstance());
}

CRoundControlledCamera::CRoundControlledCamera(bool saveStates) : CControlledCamera(saveStates) {
    m_position = D3DXVECTOR3(0, 0, 20000);
    if (saveStates) ReadStates(kStatesFile);
    // Slot 1 doubles as the starting view; without a valid one the camera starts from the position
    // set above.
    const ControlledCameraState& first = m_states[1];
    if (saveStates && first.valid) {
        SetNearPlane(first.nearPlane);
        SetFarPlane(first.farPlane);
        std::memcpy(&m_position, first.position, sizeof first.position);
        std::memcpy(&m_centre, first.centre, sizeof first.centre);
        std::memcpy(&m_axis, first.axis, sizeof first.axis);
        m_orbitAngle = first.orbitAngle;
        SetFov(first.fov);
    }
    // Comes last because the matrices are built from the fields set before it.
    UpdateView();
}

void CRoundControlledCamera::UpdateView() {
    // Turning d about the axis leaves the viewing direction alone but swings the side and up
    // vectors derived from it, which is how the orbit angle becomes roll.
    const D3DXVECTOR3 d = Rotated(OrbitUnit(m_position - m_centre), m_axis, m_orbitAngle);
    const D3DXVECTOR3 s = OrbitUnit(Cross(m_axis, d));
    const D3DXVECTOR3 u = OrbitUnit(Cross(s, m_axis));
    BuildViewMatrix(&ViewMatrix(), s, u, m_axis, m_position);
    SetViewVectors(u, s);
    // The world matrix carries the position only, no rotation.
    D3DXMatrixTranslation(&m_matWorld, m_position.x, m_position.y, m_position.z);
}

void CRoundControlledCamera::SetFlags(bool dragMode, bool angleKeys, bool zoomKeys, bool angleLimit) {
    m_bDragMode = dragMode;
    m_bAngleKeys = angleKeys;
    m_bZoomKeys = zoomKeys;
    m_bAngleLimit = angleLimit;
}

void CRoundControlledCamera::SetAngleLimits(float lowest, float highest) {
    m_lowest = lowest;
    m_highest = highest;
    ReAim();
}

// The given axis does not survive as passed: ReAim uses it only to find the plane of the tilt and
// then replaces it.
void CRoundControlledCamera::SetPositionAndAxis(const D3DXVECTOR3& position, const D3DXVECTOR3& axis) {
    m_position = position;
    m_axis = axis;
    ReAim();
}

void CRoundControlledCamera::SetDistance(float distance) { m_position = OrbitUnit(m_position - m_centre) * distance; }

// Looks back at the centre, tilted by the middle of the allowed angles.
void CRoundControlledCamera::ReAim() {
    const D3DXVECTOR3 d = OrbitUnit(m_position - m_centre);
    // Limits of 0.2 and 0.6 give a tilt of 0.4 radians from the line to the centre, so the view
    // starts in the middle of the range that TurnWithMouse tests.
    m_axis = Rotated(-d, Cross(d, m_axis), (m_lowest + m_highest) * 0.5f);
}

void CRoundControlledCamera::UpdateInput() {
    if (m_bInputDisabled) return;
    TurnWithMouse();
    TurnWithKeys();
}

void CRoundControlledCamera::TurnWithMouse() {
    // Without drag mode the mouse always turns the view; with it, only while the left button is
    // down.
    const bool active = !m_bDragMode || KeyHeld(VK_LBUTTON);
    if (!active) {
        // ShowCursor counts its calls, so m_bCursorHidden pairs each hide with one show. The
        // cursor returns to where the drag began.
        if (m_bDragMode && m_bCursorHidden) {
            SetCursorPos(m_remembered.x, m_remembered.y);
            ShowCursor(TRUE);
            m_bCursorHidden = false;
        }
        return;
    }
    POINT at = {0, 0};
    GetCursorPos(&at);
    if (!m_bCursorHidden) {
        ShowCursor(FALSE);
        m_bCursorHidden = true;
        // Starting the reference at the cursor makes the first movement zero, so the view does not
        // jump when a drag begins.
        m_remembered = m_reference = at;
    }
    const LONG dx = at.x - m_reference.x, dy = at.y - m_reference.y;
    m_reference = at;
    // Two separate calls, so that both coordinates are wrapped even when the first one already
    // was.
    const bool wrappedX = Wrap(at.x, m_reference.x), wrappedY = Wrap(at.y, m_reference.y);
    if (wrappedX || wrappedY) SetCursorPos(at.x, at.y);
    const D3DXVECTOR3 before = OrbitUnit(m_position - m_centre);
    const D3DXVECTOR3 d = Rotated(before, m_axis, m_orbitAngle);
    // Ten pixels across turn the axis by 0.02 radians, ten pixels down by only 0.003.
    D3DXVECTOR3 axis = Rotated(m_axis, d, float(dx) * -0.002f);
    axis = Rotated(axis, OrbitUnit(Cross(axis, d)), float(dy) * -0.0003f);
    if (m_bAngleLimit) {
        // Rounding can push the dot product slightly past 1, where acos would give NaN; hence the
        // clamp.
        const float angle = std::acos(std::clamp(-D3DXVec3Dot(&before, &axis), -1.0f, 1.0f));
        // Outside the limits the whole movement is dropped, its sideways part included. Written as
        // a negated test, it refuses a NaN angle too.
        if (!(angle >= m_lowest && angle <= m_highest)) return;
    }
    m_axis = axis;
}

void CRoundControlledCamera::TurnWithKeys() {
    // Both directions are taken once, before any key acts, so keys held together work from the
    // same starting view.
    const D3DXVECTOR3 d = OrbitUnit(m_position - m_centre);
    const D3DXVECTOR3 s = Cross(m_axis, d);
    const auto carry = [&](const D3DXVECTOR3& about, float angle) {
        // The axis is turned by way of a point 1000 units ahead: position and point circle the
        // origin together, and their difference is the new axis.
        const D3DXVECTOR3 point = m_position + m_axis * 1000.0f;
        const D3DXVECTOR3 movedPosition = Rotated(m_position, about, angle), movedPoint = Rotated(point, about, angle);
        m_position = movedPosition;
        m_axis = OrbitUnit(movedPoint - movedPosition);
    };
    const int across = KeyHeld(VK_LEFT) ? -1 : KeyHeld(VK_RIGHT) ? 1 : 0;
    // 0.01 radians per call, so a full circle takes about 628 calls. Left wins when both keys are
    // held.
    if (across) carry(OrbitUnit(Cross(d, s)), float(across) * 0.01f);
    const int upDown = KeyHeld(VK_UP) ? -1 : KeyHeld(VK_DOWN) ? 1 : 0;
    if (upDown) carry(OrbitUnit(s), float(upDown) * 0.01f);
    if (m_bZoomKeys) {
        // End moves away from the centre and Insert towards it, 100 units per call.
        if (KeyHeld(VK_END)) m_position += d * 100.0f;
        if (KeyHeld(VK_INSERT)) m_position -= d * 100.0f;
    }
    if (m_bAngleKeys) {
        if (KeyHeld(VK_DELETE)) m_orbitAngle -= 0.01f;
        if (KeyHeld(0x22)) m_orbitAngle += 0.01f;  // Page Down
    }
    HandleNumberKeys();
}

// The index is not checked and must lie within m_states.
void CRoundControlledCamera::StoreState(int index) {
    ControlledCameraState& s = m_states[size_t(index)];
    std::memcpy(s.position, &m_position, sizeof s.position);
    std::memcpy(s.centre, &m_centre, sizeof s.centre);
    std::memcpy(s.axis, &m_axis, sizeof s.axis);
    s.nearPlane = GetNearPlane();
    s.farPlane = GetFarPlane();
    s.orbitAngle = m_orbitAngle;
    s.fov = GetFov();
    s.valid = 1;
}

void CRoundControlledCamera::RestoreState(int index) {
    const ControlledCameraState& s = m_states[size_t(index)];
    // A slot that was never filled leaves the camera as it is.
    if (!s.valid) return;
    std::memcpy(&m_position, s.position, sizeof s.position);
    std::memcpy(&m_centre, s.centre, sizeof s.centre);
    std::memcpy(&m_axis, s.axis, sizeof s.axis);
    SetNearPlane(s.nearPlane);
    SetFarPlane(s.farPlane);
    m_orbitAngle = s.orbitAngle;
    SetFov(s.fov);
}

bool CRoundControlledCamera::UsesKey(int key) {
    if (key == 1 || key == 17 || key == 20 || key == 255 || (key >= '0' && key <= '9')) return true;
    // Of 34 to 46 this leaves Page Down, End, the four arrows, Insert and Delete, the keys read in
    // TurnWithKeys.
    return key >= 34 && key <= 46 && key != 36 && !(key >= 41 && key <= 44);
}
