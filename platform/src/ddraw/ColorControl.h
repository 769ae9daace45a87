#pragma once
// The colour controls of one overlay surface. They live as long as the surface: the surface owns
// the object and it counts references on the surface's behalf.
#include "platform/DirectDraw.h"

namespace platform::ddraw {

class OverlayColorControl final : public IDirectDrawColorControl {
public:
    explicit OverlayColorControl(IUnknown* surface);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return m_surface->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_surface->Release(); }
    HRESULT STDMETHODCALLTYPE GetColorControls(LPDDCOLORCONTROL controls) override;
    HRESULT STDMETHODCALLTYPE SetColorControls(LPDDCOLORCONTROL controls) override;

private:
    IUnknown* m_surface;
    DDCOLORCONTROL m_values;
};

}  // namespace platform::ddraw
