/*
 * Captures the scene off screen, shows it, and adds a blurred copy of its bright parts on top.
 * Init comes first, then each frame calls BeginScene, draws the scene and calls Render. The blur
 * is made of two smears, across into the first layer and down into the second.
 */
#include "Engine/BlurRender.h"

#include "Engine/DXUtil.h"
#include "SavedTargets.h"
#include "Utils/Log.h"
#include "platform/Win32.h"

CLayeredBlur::CLayeredBlur() = default;

CLayeredBlur::~CLayeredBlur() {
    // A scene begun but not rendered is still closed here.
    if (m_inScene) m_scene.EndRender();
}

HRESULT CLayeredBlur::Init(IDirect3DDevice9* device, UINT width, UINT height) {
    const HRESULT hr = m_scene.Init(device, true, width, height);
    if (FAILED(hr)) return hr;
    m_pDevice = device;
    const D3DFORMAT format = m_scene.GetFormat();
    for (boost::intrusive_ptr<CManagedTexture>& layer : m_layers)
        layer.reset(new CManagedTexture(kLayerSize, kLayerSize, 1, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT));
    // A selector made before Init has the layer size, so it is rebuilt at the scene's size with
    // its threshold kept.
    if (m_pSelector) UseBrillianceSelector(true, m_pSelector->GetThreshold());
    return D3D_OK;
}

void CLayeredBlur::UseBrillianceSelector(bool on, D3DCOLOR threshold) {
    m_pSelector.reset();
    if (!on) return;
    // Before Init the selector takes the layer size; Init makes it again at the scene's size.
    const bool sized = m_scene.IsInitialized();
    m_pSelector = std::make_unique<CBrillianceSelector>(sized ? m_scene.GetWidth() : kLayerSize,
                                                        sized ? m_scene.GetHeight() : kLayerSize,
                                                        sized ? m_scene.GetFormat() : D3DFMT_A8R8G8B8);
    m_pSelector->SetThreshold(threshold);
}

HRESULT CLayeredBlur::BeginScene() {
    if (!m_scene.IsInitialized()) return E_FAIL;
    // A repeated call within one scene succeeds without starting another.
    if (m_inScene) return D3D_OK;
    const HRESULT hr = m_scene.BeginRender(true);
    m_inScene = SUCCEEDED(hr);
    return hr;
}

DWORD CLayeredBlur::SmearAlpha(int step) {
    // Step 0 gives the first alpha and the final step the last, in even integer steps between.
    // With five steps the divisor is 4, so step 2 lies halfway. There must be at least two steps,
    // or the division is by zero.
    return kFirstSmearAlpha + (kLastSmearAlpha - kFirstSmearAlpha) * DWORD(step) / DWORD(kSmearSteps - 1);
}

HRESULT CLayeredBlur::Render() {
    if (!m_inScene) return E_FAIL;
    // Cleared before anything can fail, so that the next frame can begin again.
    m_inScene = false;
    HRESULT hr = m_scene.EndRender();
    IDirect3DTexture9* scene = m_scene.GetTexture();
    if (FAILED(hr) || !scene) return FAILED(hr) ? hr : E_FAIL;

    D3DVIEWPORT9 viewport{};
    m_pDevice->GetViewport(&viewport);
    const RECT screen = {LONG(viewport.X), LONG(viewport.Y), LONG(viewport.X + viewport.Width),
                         LONG(viewport.Y + viewport.Height)};
    // The plain scene replaces the screen's content first, so a failure further down still leaves
    // a picture.
    DXUtil::DrawTexturedRect(m_pDevice, screen, scene, 255, D3DBLEND_ONE, D3DBLEND_ZERO, FALSE, 0xFFFFFFFF);

    IDirect3DTexture9* bright = m_pSelector ? m_pSelector->Render(m_pDevice, scene) : scene;
    // Without its bright parts the picture is shown as it is.
    if (!bright) return E_FAIL;
    // Smearing the first result along the other axis yields 10 * 10 = 100 shifted copies for 20
    // draws.
    hr = Smear(bright, m_layers[0].get(), true);
    if (SUCCEEDED(hr)) hr = Smear(m_layers[0]->GetTexture(), m_layers[1].get(), false);
    if (FAILED(hr)) return hr;
    DXUtil::DrawTexturedRectAlpha(m_pDevice, screen, m_layers[1]->GetTexture(), kScreenAlpha, true, TRUE,
                                  0xFFFFFFFF);
    return D3D_OK;
}

// Adds copies of `source` shifted both ways along one axis, the nearest the strongest; the
// weights of all ten copies add up to about one.
HRESULT CLayeredBlur::Smear(IDirect3DTexture9* source, CManagedTexture* layer, bool across) {
    IDirect3DTexture9* target = layer->GetTexture();
    // A layer without a texture reports the error it kept; a missing source gives E_FAIL.
    if (!source || !target) return target ? E_FAIL : layer->GetLastResult();
    SavedTargets saved(m_pDevice);
    HRESULT hr = SetTextureTarget(m_pDevice, target);
    if (FAILED(hr)) {
        LogMessage(GetMainLog(), "Failed to set render target in %s: %s\n", "CLayeredBlur::Render",
                   DXGetErrorStringA(hr));
        return hr;
    }
    // The copies are added up, so the layer has to start black.
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.f, 0);
    for (int step = 0; step < kSmearSteps; ++step) {
        // The farthest pair is drawn first: with five steps the shift falls from five units to one
        // while the alpha moves towards its last value.
        const LONG shift = LONG((kSmearSteps - step) * kSmearStepPixels);
        for (const LONG side : {-shift, shift}) {
            const LONG dx = across ? side : 0, dy = across ? 0 : side;
            const RECT rect = {dx, dy, LONG(kLayerSize) + dx, LONG(kLayerSize) + dy};
            DXUtil::DrawTexturedRectAlpha(m_pDevice, rect, source, SmearAlpha(step), true, TRUE, 0xFFFFFFFF);
        }
    }
    // Render's next draw must land on the former target, so failing to restore it counts as a
    // failed smear.
    return saved.Restore();
}
