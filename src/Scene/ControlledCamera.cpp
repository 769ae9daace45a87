/*
 * A free camera flown with mouse and keyboard, usually through one shared instance that
 * GetInstance creates and a thread timer drives. Each tick runs UpdateInput, which turns mouse
 * movement and held keys into changes of m_orientation and m_position in MoveAndTurn; UpdateView
 * later builds the view matrix from these two. The camera works in a y-up frame and exchanges y
 * and z wherever it meets the scene. Digit keys store, clear and recall numbered states, which a
 * saving camera reads from a file at creation and writes back on destruction.
 */
#include "Scene/ControlledCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Animation/ObjectInfoOverlay.h"
#include "Scene/DirectInputMouse.h"
#include "Scene/Object.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {


CControlledCamera* g_pInstance = nullptr;

void DestroyInstance() { CControlledCamera::SetInstance(nullptr); }

// The timer has no window, so Windows calls this from the message loop of the thread that started
// it. It may fire while no instance exists.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_pInstance) g_pInstance->UpdateInput();
}

D3DXVECTOR3 UnitOf(const D3DXVECTOR3& v) {
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Gives the third row of the orientation; a translation in the matrix has no effect.
D3DXVECTOR3 Forward(const D3DXMATRIX& orientation) {
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXVECTOR3 v;
    D3DXVec3TransformNormal(&v, &z, &orientation);
    return v;
}

// The overlay's selection in the camera's frame (the scene's y and z exchanged), or the origin.
D3DXVECTOR3 OrbitCentre() {
    ObjectInfoOverlay* overlay = ProcessWide<ObjectInfoOverlay>::Peek();
    Object* selected = overlay ? overlay->GetSelectedObject() : nullptr;
    const D3DXVECTOR3* world = selected ? selected->GetWorldPosition() : nullptr;
    return world ? D3DXVECTOR3(world->x, world->z, world->y) : D3DXVECTOR3(0, 0, 0);
}

}  // namespace

// Row-vector layout: the axes stand in the columns and the last row moves the eye to the origin.
// With the standard axes and the eye at (0, 0, 5) that row is (0, 0, -5). The axes must be unit
// length and perpendicular, as nothing is normalised here.
void BuildViewMatrix(D3DXMATRIX* view, const D3DXVECTOR3& right, const D3DXVECTOR3& up, const D3DXVECTOR3& forward,
                     const D3DXVECTOR3& eye) {
    *view = D3DXMATRIX(right.x, up.x, forward.x, 0, right.y, up.y, forward.y, 0, right.z, up.z, forward.z, 0,
                       -D3DXVec3Dot(&eye, &right), -D3DXVec3Dot(&eye, &up), -D3DXVec3Dot(&eye, &forward), 1);
}

// --- Instance ---

CControlledCamera* CControlledCamera::GetInstance(Camera* source) {
    // The source matters only for the call that creates the instance; later calls ignore it.
    if (g_pInstance) return g_pInstance;
    auto* camera = new CControlledCamera(true);
    // The states must be read first, because StartFrom looks for its starting pose among them.
    camera->ReadStates(kStatesFile);
    camera->StartFrom(source);
    SetInstance(camera);
    StartInstanceTimer();
    return g_pInstance;
}

void CControlledCamera::StartInstanceTimer() {
    // One flag per thread, as a timer without a window belongs to the thread that set it.
    static thread_local bool started = false;
    StartTimer(started, &Tick);
}

void CControlledCamera::SetInstance(CControlledCamera* camera) { ReplaceInstance(g_pInstance, camera, &DestroyInstance); }

CControlledCamera* CControlledCamera::GetCurrentInstance() { return g_pInstance; }

void CControlledCamera::StartTimer(bool& startedOnThisThread, TIMERPROC tick) {
    // The procedure steps whichever instance exists, so one timer a thread is enough.
    if (startedOnThisThread) return;
    // SetTimer returns 0 on failure; the flag then stays false and the next call tries again.
    startedOnThisThread = SetTimer(nullptr, 0, kTickMs, tick) != 0;
}

// Chooses the starting pose: stored state 1 if valid, otherwise the source camera, otherwise
// default clip planes. The first two also derive the movement speed from the far plane, so larger
// scenes are crossed faster; a far plane of 70000 in state 1 gives 175 per tick.
void CControlledCamera::StartFrom(Camera* source) {
    const ControlledCameraState& first = m_states[1];
    if (first.valid) {
        std::memcpy(&m_orientation, first.orientation, sizeof first.orientation);
        UpdateView();
        SetPosition(first.position[0], first.position[1], first.position[2]);
        if (first.fov > 0) SetFov(first.fov);
        std::fill(m_moveSpeeds, m_moveSpeeds + 3, first.farPlane * 0.0025f);
    } else if (source) {
        source->UpdateView();
        const D3DXMATRIX p = source->GetProjection();
        TakeProjection(p, GetNearPlane(), GetFarPlane());
        const D3DXMATRIX& w = source->GetWorldMatrix();
        // The scene's y and z change places to give a position in the camera's own frame.
        SetPosition(w._41, w._43, w._42);
        float a, b = 0;
        // At _13 = 1 or -1 the two outer rotations share an axis and cannot be told apart, so one
        // angle takes the whole turn and b stays 0.
        if (w._13 >= 1) {
            a = std::atan2(w._21, w._22);
        } else if (w._13 > -1) {
            a = std::atan2(-w._23, w._33);
            b = std::atan2(-w._12, w._11);
        } else {
            a = -std::atan2(w._21, w._22);
        }
        UpdateView();
        m_pitch = a + D3DX_PI / 2;
        m_yaw = b;
        // Solves the left-handed projection for its planes, where _33 = f / (f - n) and _43 = -n *
        // _33. For _33 = 1.25 and _43 = -1.25 this gives near 1 and far 1.25 * 1 / 0.25 = 5.
        const float nearPlane = -p._43 / p._33;
        const float farPlane = p._33 * nearPlane / (p._33 - 1);
        TakeProjection(p, nearPlane, farPlane);
        std::fill(m_moveSpeeds, m_moveSpeeds + 3, farPlane * 0.005f);
    } else {
        SetNearPlane(100.0f);
        SetFarPlane(260000.0f);
    }
}

// --- Camera ---

CControlledCamera::CControlledCamera(bool saveStates, const std::string& name)
    : Camera(name), m_bSaveStates(saveStates), m_states(kStateCount) {
    D3DXMatrixIdentity(&m_orientation);
    // Zeroed bytes make the states invalid until they are stored or read. This relies on
    // ControlledCameraState being plain data, as do the file functions.
    std::memset(m_states.data(), 0, m_states.size() * sizeof(ControlledCameraState));
    SetFov(1.0471976f);
    SetNearPlane(2.0f);
    SetFarPlane(70000.0f);
    SetCursorCaptured(false, 0, 0);
}

CControlledCamera::~CControlledCamera() {
    // Cameras built without saveStates leave the file alone.
    if (m_bSaveStates) WriteStates(kStatesFile);
}

// The pointer leads into the camera itself. In swizzled mode the value behind it is a copy
// refreshed by each call, so it does not follow later movement.
const D3DXVECTOR3* CControlledCamera::GetWorldPosition() {
    if (!GetSwizzleYZ()) return &m_position;
    m_swizzledPosition = D3DXVECTOR3(m_position.x, m_position.z, m_position.y);
    return &m_swizzledPosition;
}

void CControlledCamera::SetPosition(float x, float y, float z) { m_position = D3DXVECTOR3(x, y, z); }

void CControlledCamera::UpdateView() {
    UpdateFovTransition();
    // Exchanges y and z: the camera's y-up frame into the scene's.
    D3DXMATRIX swap;
    // The rotation by -90 degrees followed by the negated third column leaves a plain exchange:
    // (1, 2, 3) becomes (1, 3, 2). The result is a mirror, not a rotation.
    D3DXMatrixRotationX(&swap, -D3DX_PI / 2);
    swap._13 = -swap._13;
    swap._23 = -swap._23;
    swap._33 = -swap._33;
    swap._43 = -swap._43;
    D3DXMATRIX at, placed, pose;
    D3DXMatrixTranslation(&at, m_position.x, m_position.y, m_position.z);
    // Row vectors apply the left matrix first: turn, then move, then exchange the axes. The other
    // order would swing the position around the origin.
    D3DXMatrixMultiply(&placed, &m_orientation, &at);
    D3DXMatrixMultiply(&pose, &placed, &swap);
    D3DXMatrixInverse(&ViewMatrix(), nullptr, &pose);
    ReflectView();
    const D3DXMATRIX& v = GetView();
    // Read after ReflectView, so the stored vectors match the final view: up from the second
    // column, right from the first.
    SetViewVectors(D3DXVECTOR3(v._12, v._22, v._32), D3DXVECTOR3(v._11, v._21, v._31));
    // The world matrix carries the position only, with y and z exchanged, and no rotation.
    D3DXMatrixTranslation(&m_matWorld, m_position.x, m_position.z, m_position.y);
}

void CControlledCamera::GetAngles(float* pitch, float* yaw) {
    if (pitch) *pitch = m_pitch;
    if (yaw) *yaw = m_yaw;
}

// Lets go of the cursor whether input is being switched off or on, so no capture survives the
// change.
void CControlledCamera::SetInputDisabled(bool disabled) {
    m_bInputDisabled = disabled;
    SetCursorCaptured(false, GetCapturedCursorX(), GetCapturedCursorY());
}

void CControlledCamera::SetSpeeds(const float moveSpeeds[3], const float turnSpeeds[3]) {
    std::copy(moveSpeeds, moveSpeeds + 3, m_moveSpeeds);
    std::copy(turnSpeeds, turnSpeeds + 3, m_turnSpeeds);
}

void CControlledCamera::SetAngles(float pitch, float yaw) {
    UpdateView();
    m_pitch = pitch;
    m_yaw = yaw;
}

// Expects a pure rotation: a translation in the fourth row would be added to m_position when the
// view is built.
void CControlledCamera::SetOrientation(const D3DXMATRIX& orientation) {
    m_orientation = orientation;
    UpdateView();
}

// --- States ---

void CControlledCamera::StoreState(int index) {
    // The index is not checked; it must be from 0 to kStateCount - 1.
    ControlledCameraState& s = m_states[size_t(index)];
    std::memcpy(s.position, &m_position, sizeof s.position);
    std::memcpy(s.orientation, &m_orientation, sizeof s.orientation);
    s.farPlane = GetFarPlane();
    s.nearPlane = GetNearPlane();
    s.fov = GetFov();
    s.valid = 1;
}

// An empty state leaves the camera where it is. The view follows at the next UpdateView.
void CControlledCamera::RestoreState(int index) {
    const ControlledCameraState& s = m_states[size_t(index)];
    if (!s.valid) return;
    std::memcpy(&m_orientation, s.orientation, sizeof s.orientation);
    std::memcpy(&m_position, s.position, sizeof s.position);
    if (s.fov > 0) SetFov(s.fov);
}

// Writes the records as they lie in memory, so changing the layout of ControlledCameraState makes
// existing files unreadable. A file that cannot be opened is skipped silently.
void CControlledCamera::WriteStates(const std::string& fileName) const {
    FILE* file = fopen(fileName.c_str(), "wb");
    if (!file) return;
    std::fwrite(m_states.data(), sizeof(ControlledCameraState), m_states.size(), file);
    std::fclose(file);
}

void CControlledCamera::ReadStates(const std::string& fileName) {
    FILE* file = fopen(fileName.c_str(), "rb");
    if (!file) return;
    // Whole records only: a short file leaves the states after it as they were.
    std::vector<ControlledCameraState> read(kStateCount);
    const size_t count = std::fread(read.data(), sizeof(ControlledCameraState), read.size(), file);
    std::fclose(file);
    std::copy(read.begin(), read.begin() + std::ptrdiff_t(count), m_states.begin());
}

// --- Input ---

bool CControlledCamera::CursorInWindow() const {
    // Both the window rectangle and the cursor are in screen coordinates. If either is unknown the
    // answer is true, so input keeps working without a window.
    HWND window = m_hWindow ? m_hWindow : GetDirectInputMouse()->GetWindow();
    RECT r;
    POINT p;
    if (!window || !GetWindowRect(window, &r) || !GetCursorPos(&p)) return true;
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The mouse reports running totals, and the difference from the last reading is the movement: 100
// then 112 gives 12. Each call uses that movement up.
void CControlledCamera::ReadMouse(int32_t* dx, int32_t* dy, int32_t* dwheel) {
    const int32_t* totals = GetDirectInputMouse()->Poll();
    *dx = totals[0] - m_lastTotals[0];
    *dy = totals[1] - m_lastTotals[1];
    *dwheel = totals[2] - m_lastTotals[2];
    std::copy(totals, totals + 4, m_lastTotals);
}

// Remembers the cursor position once, when a drag begins, and puts the cursor back there every
// tick. The drag itself is fed by DirectInput counts, so it is not stopped by the screen edge.
void CControlledCamera::HoldCursor(bool hold) {
    if (hold) {
        if (!IsCursorCaptured()) {
            POINT p = {0, 0};
            GetCursorPos(&p);
            SetCursorCaptured(true, p.x, p.y);
        }
        SetCursorPos(GetCapturedCursorX(), GetCapturedCursorY());
    } else if (IsCursorCaptured()) {
        SetCursorCaptured(false, GetCapturedCursorX(), GetCapturedCursorY());
        SetCursorPos(GetCapturedCursorX(), GetCapturedCursorY());
    }
}

void CControlledCamera::UpdateInput() {
    int32_t dx, dy, dwheel;
    if (!CursorInWindow()) {
        m_bCursorOutside = true;
        // The movement is read and dropped; otherwise it would pile up outside and arrive as one
        // jump on return.
        ReadMouse(&dx, &dy, &dwheel);
        return;
    }
    m_bCursorOutside = false;
    // The low bit of GetKeyState is the toggle: with Caps Lock on, a speed of 175 becomes 35.
    const bool slow = GetKeyState(VK_CAPITAL) & 1;
    const float step = m_moveSpeeds[0] * (slow ? 0.2f : 1.0f);
    // Read before the disabled check for the same reason: movement made while input is off must
    // not be applied later.
    ReadMouse(&dx, &dy, &dwheel);
    if (m_bInputDisabled) return;
    MoveAndTurn(dx, dy, dwheel, step);
}

// Left button turns on the spot, middle button orbits the selected object, right button pans, and
// arrows and wheel travel. The step is a distance per tick, not scaled by elapsed time, so
// changing kTickMs changes the speed.
void CControlledCamera::MoveAndTurn(int32_t dx, int32_t dy, int32_t dwheel, float step) {
    const bool left = KeyHeld(VK_LBUTTON), middle = KeyHeld(VK_MBUTTON);
    if (left || middle) {
        // 100 counts turn the camera by 0.2 rad, about 11.5 degrees.
        const float yaw = float(dx) * 0.002f;
        float pitch = float(dy) * 0.002f;
        const D3DXVECTOR3 f = UnitOf(Forward(m_orientation));
        // Never within 0.01 rad of straight up or down; rounding may put the cosine past 1, and
        // a direction that is not a number allows no pitch at all.
        const float fromUp = std::acos(std::clamp(f.y, -1.0f, 1.0f)) + pitch;
        if (!(fromUp >= 0.01f && fromUp <= 3.1315928f)) pitch = 0;
        D3DXMATRIX tilt, turn, k;
        D3DXMatrixIdentity(&tilt);
        if (pitch != 0) {
            // The horizontal axis at right angles to the view, so tilting adds no roll. Looking
            // along (0, 0, 1) it is (1, 0, 0), and a positive pitch looks down.
            const D3DXVECTOR3 axis = UnitOf(D3DXVECTOR3(f.z, 0, -f.x));
            D3DXMatrixRotationAxis(&tilt, &axis, pitch);
        }
        D3DXMatrixRotationY(&turn, yaw);
        D3DXMatrixMultiply(&k, &tilt, &turn);
        D3DXMATRIX turned;
        // Multiplied on the right, so the turn is about the frame's fixed axes rather than the
        // camera's own.
        D3DXMatrixMultiply(&turned, &m_orientation, &k);
        m_orientation = turned;
        if (middle) {
            const D3DXVECTOR3 c = OrbitCentre(), offset = m_position - c;
            D3DXVECTOR3 moved;
            // The offset from the centre gets the same rotation as the camera, so the centre keeps
            // its place in the picture.
            D3DXVec3TransformCoord(&moved, &offset, &k);
            m_position = moved + c;
        }
    }
    HoldCursor(left || middle);

    // Taken again after the turn, so that movement follows the new direction in the same tick.
    const D3DXVECTOR3 v = Forward(m_orientation);
    const D3DXVECTOR3 right = UnitOf(D3DXVECTOR3(v.z, 0, -v.x));
    if (KeyHeld(VK_RBUTTON)) {
        D3DXVECTOR3 cross;
        // Despite the name of the result, this points downwards: right (1, 0, 0) and forward (0,
        // 0, 1) give (0, -1, 0). Moving the mouse down therefore lowers the camera.
        D3DXVec3Cross(&cross, &right, &v);
        const D3DXVECTOR3 up = UnitOf(cross);
        m_position += right * (step * float(dx) * 0.3f) + up * (step * float(dy) * 0.3f);
    }
    // With both keys held, left wins over right, and below, up wins over down.
    const int strafe = KeyHeld(VK_LEFT) ? -1 : KeyHeld(VK_RIGHT) ? 1 : 0;
    if (strafe) m_position += right * (step * float(strafe));
    const int forward = KeyHeld(VK_UP) ? 1 : KeyHeld(VK_DOWN) ? -1 : 0;
    // A wheel movement of 120 gives 120 * 0.05 = 6 steps in one tick.
    if (forward || dwheel) {
        const D3DXVECTOR3 f = UnitOf(v);
        // The wheel wins over the arrows.
        m_position += dwheel ? f * (step * float(dwheel) * 0.05f) : f * (step * float(forward));
    }
    if (KeyHeld(VK_END)) m_position.y += step;
    if (KeyHeld(VK_INSERT)) m_position.y -= step;

    HandleNumberKeys();
}

// Ctrl with a digit stores, Shift clears, and the digit alone recalls; Ctrl wins over Shift. It
// acts on every tick while the key is down. The key codes match the characters only for '0' to
// '9', which limits kStateCount to ten.
void CControlledCamera::HandleNumberKeys() {
    for (int digit = 0; digit < kStateCount; ++digit) {
        if (!KeyHeld('0' + digit)) continue;
        if (KeyHeld(VK_CONTROL))
            StoreState(digit);
        else if (KeyHeld(VK_SHIFT))
            m_states[size_t(digit)].valid = 0;
        else
            RestoreState(digit);
    }
}

// The numbers are Windows virtual-key codes, such as 1 for the left button, 20 for Caps Lock and
// 37 to 40 for the arrows. A key newly read in the input code has to be added here too.
bool CControlledCamera::UsesKey(int key) {
    switch (key) {
        case 1: case 2: case 4: case 16: case 17: case 20: case 35: case 45: case 255: return true;
        default: return (key >= 37 && key <= 40) || (key >= '0' && key <= '9');
    }
}
