// DirectInput 8's system mouse on the process's one mouse: each device keeps the running totals
// it last reported, so every read gives the motion since then.
#include "platform/DirectInput.h"

#include <cstring>

#include "input/Mouse.h"

const IID IID_IDirectInput8A = {0xBF798030, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_XAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_YAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_ZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_Button = {0xA36D02F0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

namespace {

// Object type bits of the predefined format: any axis or button instance, optional button 4.
constexpr DWORD kAnyAxis = 0x00FFFF03, kAnyButton = 0x00FFFF0C, kOptional = 0x80000000;

// The offsets lay out DIMOUSESTATE: three four-byte axes at 0, 4 and 8, then one byte per button
// at 12 to 15. A null GUID lets any object of the given type match, and kOptional marks what a
// mouse may lack: the wheel and the last two buttons.
DIOBJECTDATAFORMAT g_mouseObjects[] = {
    {&GUID_XAxis, 0, kAnyAxis, 0},
    {&GUID_YAxis, 4, kAnyAxis, 0},
    {&GUID_ZAxis, 8, kAnyAxis | kOptional, 0},
    {nullptr, 12, kAnyButton, 0},
    {nullptr, 13, kAnyButton, 0},
    {nullptr, 14, kAnyButton | kOptional, 0},
    {nullptr, 15, kAnyButton | kOptional, 0},
};

}  // namespace

// The 7 is the length of g_mouseObjects and must change with it. DIDF_RELAXIS declares the axes
// relative, which is what GetDeviceState reports.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS,
                                  sizeof(DIMOUSESTATE), 7, g_mouseObjects};

namespace platform::input {
namespace {

// The calls have an order: SetDataFormat, then Acquire, then GetDeviceState, and the format can't
// be set again until Unacquire. The motion totals belong to the process, so each device subtracts
// its own m_last and reading one takes nothing from another.
class SysMouse : public ComObject<IDirectInputDevice8A> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Acquire() override {
        if (!m_formatted) return DIERR_INVALIDPARAM;
        // A repeated Acquire leaves m_last alone, so motion not yet read is still reported.
        if (m_acquired) return DI_NOEFFECT;
        m_acquired = true;
        // Starting from the current totals drops motion made while the device was not acquired.
        // With x at 100 here and 130 at the next read, lX is 30.
        m_last = ReadMouseTotals();
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE Unacquire() override {
        if (!m_acquired) return DI_NOEFFECT;
        m_acquired = false;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) override {
        // The size must match exactly because the copy below writes a whole DIMOUSESTATE into the
        // caller's buffer.
        if (!data || size != sizeof(DIMOUSESTATE)) return DIERR_INVALIDPARAM;
        if (!m_acquired) return DIERR_NOTACQUIRED;
        const MouseTotals now = ReadMouseTotals();
        DIMOUSESTATE state = {};
        state.lX = now.x - m_last.x;
        state.lY = now.y - m_last.y;
        state.lZ = now.wheel - m_last.wheel;
        // Only the first three entries are read; rgbButtons[3] keeps the zero from the
        // initialiser. A held button is reported as 0x80, the high bit of its byte.
        const int buttons[4] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, 0};
        for (int i = 0; i < 3; ++i) state.rgbButtons[i] = ButtonDown(buttons[i]) ? 0x80 : 0;
        // Keep the snapshot used above rather than reading the totals again: motion arriving in
        // between would otherwise appear in no read.
        m_last = now;
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) override {
        // Only the two sizes are checked. The object table is not consulted, and GetDeviceState
        // fills the DIMOUSESTATE layout whatever the table says.
        if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwDataSize != sizeof(DIMOUSESTATE))
            return DIERR_INVALIDPARAM;
        if (m_acquired) return DIERR_ACQUIRED;
        m_formatted = true;
        return DI_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND hwnd, DWORD flags) override {
        const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
        const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        // Exactly one flag of each pair is required. DISCL_EXCLUSIVE alone fails, since foreground
        // and background are then both false and so equal.
        if (exclusive == shared || foreground == background) return DIERR_INVALIDPARAM;
        if (hwnd && !IsWindow(hwnd)) return E_HANDLE;
        // Exclusive or foreground access belongs to a window.
        if (!hwnd && (exclusive || foreground)) return E_HANDLE;
        return DI_OK;
    }

private:
    bool m_formatted = false;
    bool m_acquired = false;
    // Totals at the last Acquire or successful GetDeviceState, the zero point of the next read.
    MouseTotals m_last = {0, 0, 0};
};

class DirectInput : public ComObject<IDirectInput8A> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectInput8A) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IDirectInput8A*>(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID device, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN outer) override {
        if (!out) return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer) return DIERR_NOAGGREGATION;
        // The system mouse is the one device on offer; any other GUID is answered as not
        // registered.
        if (device != GUID_SysMouse) return DIERR_DEVICENOTREG;
        *out = new SysMouse;
        return DI_OK;
    }
};

}  // namespace
}  // namespace platform::input

// The result is cleared before the other checks, so a caller that passed a valid pointer finds
// null after any failure.
HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD version, REFIID iid, LPVOID* out, LPUNKNOWN outer) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    // Only the version of the headers built against passes: a lower one is reported as old, a
    // higher one as beta.
    if (version < DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    if (iid != IID_IDirectInput8A) return DIERR_NOINTERFACE;
    // The test hook comes after the argument checks, so bad arguments keep their own error codes
    // even while it is on.
    if (platform::input::DirectInputCreateFails()) return E_FAIL;
    *out = static_cast<IDirectInput8A*>(new platform::input::DirectInput);
    return DI_OK;
}
