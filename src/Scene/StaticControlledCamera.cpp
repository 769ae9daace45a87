/*
 * Turns a camera with the mouse, within yaw and pitch limits, around a base matrix set by its
 * owner. One shared instance is made on demand, and a timer callback has it poll the mouse and add
 * the movement to its angles. UpdateView later builds the world matrix from those angles, so input
 * and drawing meet only in m_yaw and m_pitch.
 */
#include "Scene/StaticControlledCamera.h"

#include <algorithm>
#include <cmath>

#include "Scene/DirectInputMouse.h"
#include "Utils/TuningControl.h"

namespace {


StaticControlledCamera* g_pStatic = nullptr;

void DestroyStaticCamera() { StaticControlledCamera::SetInstance(nullptr); }

void CALLBACK StaticCameraTick(HWND, UINT, UINT_PTR, DWORD) {
    // A tick can still arrive after SetInstance(nullptr), when there is no camera to update.
    if (g_pStatic) g_pStatic->UpdateInput();
}

}  // namespace

StaticControlledCamera* StaticControlledCamera::GetInstance() {
    if (g_pStatic) return g_pStatic;
    SetInstance(new StaticControlledCamera);
    static thread_local bool started = false;
    StartTimer(started, &StaticCameraTick);
    return g_pStatic;
}

void StaticControlledCamera::SetInstance(StaticControlledCamera* camera) {
    ReplaceInstance(g_pStatic, camera, &DestroyStaticCamera);
}

// Unlike GetInstance, this creates nothing and returns null when there is no camera.
StaticControlledCamera* StaticControlledCamera::GetCurrentInstance() { return g_pStatic; }

// The base matrix is the owner's to set before the first frame.
StaticControlledCamera::StaticControlledCamera() : CControlledCamera(false) { D3DXMatrixIdentity(&m_base); }

const D3DXVECTOR3* StaticControlledCamera::GetWorldPosition() {
    return m_pFollow ? m_pFollow->GetWorldPosition() : Camera::GetWorldPosition();
}

// Takes degrees and stores radians: 90 becomes about 1.571. UpdateInput uses it as the limit to
// both sides.
void StaticControlledCamera::SetMaxYawAngle(float degrees) { m_maxYaw = degrees * D3DX_PI / 180.0f; }

void StaticControlledCamera::UpdateView() {
    // The clamped pitch is kept, so the mouse starts from the limit it was held at.
    m_pitch = std::min(m_pitch, D3DX_PI / 2 - m_bottomCone);
    // Applied last, so this limit wins if the two cones together exceed pi and the limits cross.
    m_pitch = std::max(m_pitch, -(D3DX_PI / 2 - m_topCone));
    D3DXMATRIX look;
    D3DXMatrixRotationYawPitchRoll(&look, -m_yaw, -m_pitch, 0);
    // `look` is a pure rotation and comes first in the product, so the camera turns in place and
    // keeps the translation of m_base.
    D3DXMatrixMultiply(&m_matWorld, &look, &m_base);
    Camera::UpdateView();
}

void StaticControlledCamera::UpdateInput() {
    if (!m_bMouseEnabled) return;
    const int32_t* totals = GetDirectInputMouse()->Poll();
    // The mouse reports running totals, so movement is the difference from the last poll: from 100
    // to 150 at a speed of 0.002 adds 0.1 radians.
    const int32_t dx = totals[0] - m_lastMouse[0], dy = totals[1] - m_lastMouse[1];
    std::copy(totals, totals + 4, m_lastMouse);
    m_yaw = std::clamp(m_yaw + float(dx) * m_xSpeed, -m_maxYaw, m_maxYaw);
    m_pitch = std::clamp(m_pitch + float(dy) * m_ySpeed, -kMaxPitch, kMaxPitch);
}

bool StaticControlledCamera::UsesKey(int key) {
    if (key == 1 || key == 17 || key == 20 || key == 35 || key == 45 || key == 255) return true;
    return (key >= 37 && key <= 40) || (key >= '0' && key <= '9');
}

void StaticControlledCamera::AlignToCurrentCamera() {
    Camera* current = Camera::GetCurrentCamera();
    if (!current) return;
    current->UpdateView();
    // The third column of a view matrix is the viewing direction in world space, so these are its
    // x and y parts.
    const float x = current->GetView()._13, y = current->GetView()._23;
    const float yaw = std::atan2(std::fabs(x), y);
    // The angle is measured from +y and takes the sign of x: direction (-1, 0) gives atan2(1, 0) =
    // pi/2, stored as -pi/2.
    m_yaw = x < 0 ? -yaw : yaw;
    m_pitch = 0;
    current->SetFov(m_defaultFov);
}

void StaticControlledCamera::LoadSpeeds(TuningControl* tuning) {
    // The values are copied once, so a later change of these keys has no effect until this is
    // called again.
    m_xSpeed = *tuning->GetValue(0.002f, "Camera.ControlledCamera.XSpeed");
    m_ySpeed = *tuning->GetValue(0.002f, "Camera.ControlledCamera.YSpeed");
}
