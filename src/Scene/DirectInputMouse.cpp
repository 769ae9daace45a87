/*
 * Wraps the DirectInput system mouse and sums its relative movement into running totals, so that
 * several readers can each take differences at their own pace. The interface and the mouse are
 * created on first request. Acquire must succeed before Poll can see any movement.
 */
#include "Scene/DirectInputMouse.h"

#include <memory>

#include "Utils/Log.h"

namespace {

// Plain owning pointers: constant-initialised, so nothing of this runs before first use.
std::unique_ptr<DirectInputHolder> g_pDirectInput;
// Declared after the interface and so destroyed before it: the device is released first.
std::unique_ptr<DirectInputMouse> g_pMouse;

}  // namespace

DirectInputHolder::DirectInputHolder() {
    void* created = nullptr;
    // On failure no interface is stored, and the mouse then works without a device.
    if (FAILED(DirectInput8Create(GetModuleHandleA(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A, &created,
                                  nullptr))) {
        LogMessage(GetMainLog(), "Failed to create DirectInput8\n");
        return;
    }
    m_pInterface = static_cast<IDirectInput8A*>(created);
}

DirectInputHolder::~DirectInputHolder() { SAFE_RELEASE(m_pInterface); }

DirectInputMouse::DirectInputMouse() {
    IDirectInput8A* input = GetDirectInput()->GetInterface();
    if (input && SUCCEEDED(input->CreateDevice(GUID_SysMouse, &m_pDevice, nullptr))) SetFormat();
}

DirectInputMouse::~DirectInputMouse() { SAFE_RELEASE(m_pDevice); }

const int32_t* DirectInputMouse::Poll() {
    DIMOUSESTATE state;
    // The axes are relative, so a successful read returns the movement since the previous one and
    // uses it up; GetState draws on the same supply. A failed read leaves the totals alone, which
    // readers see as no movement.
    if (m_pDevice && SUCCEEDED(m_pDevice->GetDeviceState(sizeof state, &state))) {
        m_totals[0] += state.lX;
        m_totals[1] += state.lY;
        m_totals[2] += state.lZ;
    }
    return m_totals;
}

HRESULT DirectInputMouse::GetState(void* buffer) {
    return m_pDevice ? m_pDevice->GetDeviceState(sizeof(DIMOUSESTATE), buffer) : E_FAIL;
}

HRESULT DirectInputMouse::SetFormat() { return m_pDevice ? m_pDevice->SetDataFormat(&c_dfDIMouse) : E_FAIL; }

HRESULT DirectInputMouse::Acquire(HWND window) {
    // Kept even without a device.
    m_hWindow = window;
    if (!m_pDevice) return E_FAIL;
    // A device acquired before keeps its format: SetDataFormat refuses while acquired.
    SetFormat();
    return m_pDevice->Acquire();
}

DirectInputHolder* GetDirectInput() {
    if (!g_pDirectInput) g_pDirectInput = std::make_unique<DirectInputHolder>();
    return g_pDirectInput.get();
}

// Takes ownership and deletes the previous holder; after null, the next GetDirectInput creates a
// new one.
void SetDirectInput(DirectInputHolder* holder) { g_pDirectInput.reset(holder); }

DirectInputMouse* GetDirectInputMouse() {
    if (!g_pMouse) g_pMouse = std::make_unique<DirectInputMouse>();
    return g_pMouse.get();
}

void SetDirectInputMouse(DirectInputMouse* mouse) { g_pMouse.reset(mouse); }
