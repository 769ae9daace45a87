// Overlay colour controls. No display hardware here applies them to the picture: the values are
// kept and read back within their documented ranges.
#include "ddraw/ColorControl.h"

#include <cstring>

// Keeps one set of colour values for an overlay and checks every change against a table of ranges.
// The table ties each flag to its DDCOLORCONTROL field, and the constructor and SetColorControls
// both walk it, so a further control needs a row there and its flag in kAllColorControls. Identity
// and reference counting are passed on to the surface.
const IID IID_IDirectDrawColorControl = {0x4b9f0ee0, 0x0d7e, 0x11d0, {0x9b, 0x06, 0x00, 0xa0, 0xc9, 0x03, 0xa3, 0xb8}};

namespace platform::ddraw {
namespace {

struct ColorControlRange {
    DWORD flag;
    LONG DDCOLORCONTROL::*member;
    LONG minimum, maximum, initial;
};

const ColorControlRange kColorControlRanges[] = {
    {DDCOLOR_BRIGHTNESS, &DDCOLORCONTROL::lBrightness, 0, 10000, 750},
    {DDCOLOR_CONTRAST, &DDCOLORCONTROL::lContrast, 0, 20000, 10000},
    {DDCOLOR_HUE, &DDCOLORCONTROL::lHue, -180, 180, 0},
    {DDCOLOR_SATURATION, &DDCOLORCONTROL::lSaturation, 0, 20000, 10000},
    {DDCOLOR_SHARPNESS, &DDCOLORCONTROL::lSharpness, 0, 10, 5},
    {DDCOLOR_GAMMA, &DDCOLORCONTROL::lGamma, 1, 500, 1},
    {DDCOLOR_COLORENABLE, &DDCOLORCONTROL::lColorEnable, 0, 1, 1},
};

const DWORD kAllColorControls = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_HUE | DDCOLOR_SATURATION |
                                DDCOLOR_SHARPNESS | DDCOLOR_GAMMA | DDCOLOR_COLORENABLE;

}  // namespace

// The surface pointer is kept without AddRef: the surface owns this object, and a reference back
// would keep both alive forever.
OverlayColorControl::OverlayColorControl(IUnknown* surface) : m_surface(surface) {
    std::memset(&m_values, 0, sizeof m_values);
    m_values.dwSize = sizeof m_values;
    m_values.dwFlags = kAllColorControls;
    for (const ColorControlRange& r : kColorControlRanges) m_values.*r.member = r.initial;
}

// Asking the surface keeps both objects one COM identity: IUnknown gives the same pointer from
// either.
HRESULT OverlayColorControl::QueryInterface(REFIID riid, void** object) {
    return m_surface->QueryInterface(riid, object);
}

HRESULT OverlayColorControl::GetColorControls(LPDDCOLORCONTROL controls) {
    if (!controls || controls->dwSize != sizeof(DDCOLORCONTROL)) return DDERR_INVALIDPARAMS;
    *controls = m_values;
    return DD_OK;
}

HRESULT OverlayColorControl::SetColorControls(LPDDCOLORCONTROL controls) {
    if (!controls || controls->dwSize != sizeof(DDCOLORCONTROL) || (controls->dwFlags & ~kAllColorControls))
        return DDERR_INVALIDPARAMS;
    // All flagged values are checked before one is stored. Brightness 500 together with hue 200 is
    // refused for the hue, and the brightness stays as it was.
    for (const ColorControlRange& r : kColorControlRanges) {
        const LONG value = controls->*r.member;
        if ((controls->dwFlags & r.flag) && (value < r.minimum || value > r.maximum)) return DDERR_INVALIDPARAMS;
    }
    // Fields without their flag are neither checked nor stored.
    for (const ColorControlRange& r : kColorControlRanges)
        if (controls->dwFlags & r.flag) m_values.*r.member = controls->*r.member;
    return DD_OK;
}

}  // namespace platform::ddraw
