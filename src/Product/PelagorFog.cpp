// The water's murk and ambient light from the tuning tree: the fog every frame, its colour as
// the background, and the ambient colour for the device and the units scene's objects.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Engine/StateManager.h"
#include "ProductValues.h"
#include "Product/PelagorApp.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

namespace {

// Matches D3DFOG_LINEAR, the one mode that works from a start and an end distance instead of a
// density.
constexpr DWORD kFogLinear = 3;

// Render states take a DWORD, so a float goes in as its raw bits, not converted: 1.0f becomes
// 0x3F800000.
DWORD FloatBits(float value) {
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Values outside 0..1 wrap instead of saturating: 2.0 gives 510, and the mask leaves 254. The mask
// also keeps a channel from spilling into its neighbours in the packed colour.
DWORD WrappingChannel(float c) { return DWORD(TruncateToInt(c * 255.0f)) & 0xFF; }

}  // namespace

D3DCOLOR WrappingColor(float r, float g, float b) {
    return 0xFF000000u | WrappingChannel(r) << 16 | WrappingChannel(g) << 8 | WrappingChannel(b);
}

// Reads the tuning afresh on every call, so an edit shows in the next frame without a binding. The
// mode is cut to an integer, and 0 switches fog off.
void CPelagorApp::ApplyFog(const std::string& prefix) {
    const auto value = [&](const char* name) { return *m_Tuning.GetValuePtr(prefix + name); };
    const float r = value("ColorR"), g = value("ColorG"), b = value("ColorB");
    const DWORD mode = DWORD(TruncateToInt(value("Mode")));
    const float density = value("Density"), start = value("LinearStart"), end = value("LinearEnd");
    CStateManager* states = GetStateManager();
    states->SetRenderState(D3DRS_FOGENABLE, mode != 0 ? TRUE : FALSE);
    states->SetRenderState(D3DRS_FOGCOLOR, WrappingColor(r, g, b));
    states->SetRenderState(D3DRS_FOGVERTEXMODE, mode);
    if (mode == kFogLinear) {
        states->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
        states->SetRenderState(D3DRS_FOGEND, FloatBits(end));
    } else {
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(density));
    }
}

void CPelagorApp::OnFogColor(float r, float g, float b) { m_dwClearColor = WrappingColor(r, g, b); }

// Only stores the colour; ApplySceneStates hands it to the device each frame.
void CPelagorApp::OnAmbientColor(float r, float g, float b) { m_dwAmbientColor = WrappingColor(r, g, b); }

// Each binding captures a bare object pointer, so it must be unbound before the units scene is
// freed; ReleaseScene keeps that order through m_Bindings.
void CPelagorApp::InitAmbientControl() {
    if (!m_pUnitsScene) return;
    for (const auto& [name, object] : m_pUnitsScene->GetObjects()) {
        if (!object || object->GetType() != Object::TypeGeometry) continue;
        GeomObject* geometry = static_cast<GeomObject*>(object);
        // The objects clamp (D3DX's conversion), unlike the device's wrapping ambient state.
        m_Bindings.push_back(m_Tuning.BindChange3("Ambient.r", "Ambient.g", "Ambient.b",
                                                  [geometry](float r, float g, float b) {
                                                      geometry->SetAmbient(D3DXCOLOR(r, g, b, 1.0f));
                                                  }));
    }
}
