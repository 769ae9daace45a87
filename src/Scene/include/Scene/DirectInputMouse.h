#pragma once
// The process's DirectInput interface and its system mouse, read by the controlled cameras as
// running totals of the relative x, y and wheel motion. Both are created on first use and live
// until the end of the process; creating them starts nothing in the background.
#include <cstdint>

#include "platform/DirectInput.h"

// Holds the one IDirectInput8A (null when DirectInput8Create failed, which is logged).
class DirectInputHolder {
public:
    DirectInputHolder();
    ~DirectInputHolder();
    DirectInputHolder(const DirectInputHolder&) = delete;
    DirectInputHolder& operator=(const DirectInputHolder&) = delete;
    IDirectInput8A* GetInterface() const { return m_pInterface; }

private:
    IDirectInput8A* m_pInterface = nullptr;
};

class DirectInputMouse {
public:
    // The system mouse in the predefined mouse format, not acquired; no device without DirectInput.
    DirectInputMouse();
    ~DirectInputMouse();
    DirectInputMouse(const DirectInputMouse&) = delete;
    DirectInputMouse& operator=(const DirectInputMouse&) = delete;

    // Adds the motion since the previous read to the totals (x, y, wheel and a fourth that stays
    // 0); a failed read (no device, not acquired, lost) adds nothing.
    const int32_t* Poll();
    const int32_t* GetTotals() const { return m_totals; }
    // GetDeviceState into a DIMOUSESTATE; E_FAIL without a device.
    HRESULT GetState(void* buffer);
    HRESULT SetFormat();
    // The frame's step after creating its device: the mouse format again, then Acquire. The
    // window is remembered as the one whose rectangle bounds the free camera's mouse.
    HRESULT Acquire(HWND window);
    HWND GetWindow() const { return m_hWindow; }
    IDirectInputDevice8A* GetDevice() const { return m_pDevice; }

private:
    IDirectInputDevice8A* m_pDevice = nullptr;
    int32_t m_totals[4] = {0, 0, 0, 0};
    HWND m_hWindow = nullptr;
};

DirectInputHolder* GetDirectInput();
// Replaces the process-wide holder (null: the next GetDirectInput creates one), releasing the old.
void SetDirectInput(DirectInputHolder* holder);
DirectInputMouse* GetDirectInputMouse();
// Replaces the process-wide mouse (null: the next GetDirectInputMouse creates one), releasing the old.
void SetDirectInputMouse(DirectInputMouse* mouse);
