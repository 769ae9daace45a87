#pragma once
// The free-flying development camera: arrow keys, End and Insert move it, the left or middle
// mouse button turns it (the middle one orbiting the overlay's selection), the right button pans
// and the wheel flies forward. Ten poses live on the number keys (Ctrl stores, Shift clears, the
// key alone restores) and in "ControlledCameraStates.bin" from one run to the next. Its input is
// sampled by a 20 ms thread timer of the thread that created it. Render thread only.
//
// The camera keeps its position and orientation in a y-up frame whose y and z are the scene's
// z and y.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Scene/Camera.h"
#include "Utils/ProcessWide.h"

// One stored pose: the record of the state file, 128 bytes, little-endian.
struct ControlledCameraState {
    float position[3];
    float centre[3];       // orbit camera only
    float axis[3];         // orbit camera only
    float orientation[16];  // free camera only, row by row
    uint8_t unused[8];
    uint8_t valid;
    uint8_t padding[3];
    float farPlane;
    float nearPlane;
    float fov;
    float orbitAngle;  // orbit camera only
};
static_assert(sizeof(ControlledCameraState) == 128);
static_assert(offsetof(ControlledCameraState, orientation) == 36);
static_assert(offsetof(ControlledCameraState, valid) == 108);
static_assert(offsetof(ControlledCameraState, farPlane) == 112);

// The view whose first three columns are right, up and forward and whose fourth row places the eye.
void BuildViewMatrix(D3DXMATRIX* view, const D3DXVECTOR3& right, const D3DXVECTOR3& up, const D3DXVECTOR3& forward,
                     const D3DXVECTOR3& eye);

class CControlledCamera : public Camera {
public:
    static constexpr int kStateCount = 10;
    static constexpr const char* kStatesFile = "ControlledCameraStates.bin";
    static constexpr UINT kTickMs = 20;

    // The single instance, created on first use: from the state file's pose 1 when stored,
    // else from the source camera's pose and projection, else with default planes.
    static CControlledCamera* GetInstance(Camera* source = nullptr);
    // Replaces the instance, destroying the previous one (which writes the state file).
    static void SetInstance(CControlledCamera* camera);
    static CControlledCamera* GetCurrentInstance();

    explicit CControlledCamera(bool saveStates = true, const std::string& name = "ControlledCamera");
    // Writes the ten states to the state file when the save-states flag is set.
    ~CControlledCamera() override;

    // The position, or (x, z, y) of it with SwizzleYZ.
    const D3DXVECTOR3* GetWorldPosition() override;
    void SetPosition(float x, float y, float z) override;
    void UpdateView() override;
    // One 20 ms step of keyboard and mouse input.
    virtual void UpdateInput();
    virtual bool UsesKey(int virtualKey);
    virtual void GetAngles(float* pitch, float* yaw);

    // The window whose rectangle bounds the mouse input (default: the window the frame acquired
    // the mouse for).
    void SetWindow(HWND window) { m_hWindow = window; }
    // Also lets go of a captured cursor.
    void SetInputDisabled(bool disabled);
    void SetSpeeds(const float moveSpeeds[3], const float turnSpeeds[3]);
    float GetMoveSpeed() const { return m_moveSpeeds[0]; }
    void SetAngles(float pitch, float yaw);
    void SetOrientation(const D3DXMATRIX& orientation);
    const D3DXMATRIX& GetOrientation() const { return m_orientation; }
    const D3DXVECTOR3& GetPosition() const { return m_position; }
    bool IsCursorOutside() const { return m_bCursorOutside; }

    // Index 0 to 9, not checked: the callers pass the digit keys' numbers.
    virtual void StoreState(int index);
    virtual void RestoreState(int index);
    ControlledCameraState& GetState(int index) { return m_states[size_t(index)]; }
    // The ten states as one block; a file that does not open does nothing, a short one fills
    // the whole states it holds.
    void WriteStates(const std::string& fileName) const;
    void ReadStates(const std::string& fileName);

protected:
    // Starts the 20 ms timer that steps the class's instance, once per thread.
    static void StartTimer(bool& startedOnThisThread, TIMERPROC tick);
    // The timer that steps the controlled-camera instance (free or orbit).
    static void StartInstanceTimer();
    // Puts `camera` in a class's instance slot, destroying the previous one. The instance goes at
    // exit before the objects made earlier (the free camera's poses reach their file).
    template <class T>
    static void ReplaceInstance(T*& slot, T* camera, void (*destroyAtExit)()) {
        if (camera == slot) return;
        if (!slot && camera) ProcessWideDetail::Register(destroyAtExit);
        if (slot && !camera) ProcessWideDetail::Unregister(destroyAtExit);
        T* old = slot;
        slot = camera;
        delete old;
    }
    // Polls the mouse: the motion since the previous call into the x, y and wheel deltas.
    void ReadMouse(int32_t* dx, int32_t* dy, int32_t* dwheel);
    // Holds the cursor in place while `hold` and puts it back once when let go.
    void HoldCursor(bool hold);
    // Whether the cursor lies in the input window's rectangle (edges inside); no window, anywhere.
    bool CursorInWindow() const;
    // Number keys held: with Ctrl the pose is stored, with Shift cleared, else restored.
    void HandleNumberKeys();
    // Any of the top four bits of the key's state.
    static bool KeyHeld(int virtualKey) { return (GetKeyState(virtualKey) & 0xF000) != 0; }

    bool m_bSaveStates = true;
    D3DXVECTOR3 m_position{0, 0, 0};
    alignas(16) D3DXMATRIX m_orientation;
    float m_pitch = 0;
    float m_yaw = 0;
    float m_moveSpeeds[3] = {40.0f, 40.0f, 40.0f};
    float m_turnSpeeds[3] = {0.0001f, 0.0001f, 0.0001f};
    std::vector<ControlledCameraState> m_states;
    int32_t m_lastTotals[4] = {0, 0, 0, 0};
    bool m_bInputDisabled = false;
    HWND m_hWindow = nullptr;
    bool m_bCursorOutside = false;
    D3DXVECTOR3 m_swizzledPosition{0, 0, 0};

private:
    void StartFrom(Camera* source);
    void MoveAndTurn(int32_t dx, int32_t dy, int32_t dwheel, float step);
};

// The orbiting variant: circles a centre, looking along its axis; same state file. Nothing in
// the program creates one.
class CRoundControlledCamera : public CControlledCamera {
public:
    static CRoundControlledCamera* GetInstance(bool saveStates);

    explicit CRoundControlledCamera(bool saveStates);

    void UpdateView() override;
    void UpdateInput() override;
    bool UsesKey(int virtualKey) override;
    // Position, centre, axis, planes, orbit angle and field of view.
    void StoreState(int index) override;
    void RestoreState(int index) override;

    void SetFlags(bool dragMode, bool angleKeys, bool zoomKeys, bool angleLimit);
    void SetAngleLimits(float lowest, float highest);
    void SetPositionAndAxis(const D3DXVECTOR3& position, const D3DXVECTOR3& axis);
    void SetDistance(float distance);
    const D3DXVECTOR3& GetAxis() const { return m_axis; }
    const D3DXVECTOR3& GetCentre() const { return m_centre; }
    float GetOrbitAngle() const { return m_orbitAngle; }

private:
    void ReAim();
    void TurnWithMouse();
    void TurnWithKeys();

    D3DXVECTOR3 m_centre{0, 0, 0};
    D3DXVECTOR3 m_axis{0, 1, 0};
    float m_orbitAngle = 0;
    float m_lowest = 0.5235988f;
    float m_highest = 2.0943952f;
    bool m_bDragMode = true;
    bool m_bAngleKeys = true;
    bool m_bAngleLimit = false;
    bool m_bZoomKeys = true;
    bool m_bCursorHidden = false;
    POINT m_remembered{0, 0};
    POINT m_reference{0, 0};
};
