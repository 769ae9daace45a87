// The surface's glow on the strongest hardware: the ocean drawn for the glow source, the sharks
// cutting it out in black, blurred and added over the frame.
#include <boost/regex.hpp>

#include "Engine/Material.h"
#include "Product/PelagorApp.h"
#include "ProductValues.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"

void CPelagorApp::InitGlow() {
    const int blurSize = TruncateToInt32(*m_Tuning.GetValue(1024, "Glow.BlurSize"));
    const int height = TruncateToInt32(*m_Tuning.GetValue(1024, "Glow.Height"));
    const int width = TruncateToInt32(*m_Tuning.GetValue(1024, "Glow.Width"));
    m_pGlow = std::make_unique<Glow>(m_GlowServices);
    // A failed target or blur leaves the glow not ready: the scene is drawn without it.
    if (FAILED(m_pGlow->Init(m_pd3dDevice, UINT(width), UINT(height), blurSize))) return;
    m_bGlowReady = true;
    m_pGlow->AddSourceCallback([this] { m_Ocean.RenderGlowPass(); }, [this] { return m_Ocean.GlowBounds(); });
    if (m_pUnitsScene) {
        const boost::regex sharks("Shark.*");
        // Objects without meshes (the sharks' dummies) are refused by the glow.
        for (const auto& [name, object] : m_pUnitsScene->GetObjects())
            if (object && object->GetType() == Object::TypeGeometry && boost::regex_match(name, sharks))
                m_pGlow->AddOccluder(static_cast<GeomObject*>(object));
    }
    m_pBlackSkin.reset(CreateDefaultMaterial());
    m_pBlackSkin->SetEffectPattern("BlackSkin");
    m_pBlackSkin->SetDirty();
    m_pGlow->SetOccluderMaterial(m_pBlackSkin.get());
    for (uint64_t id : GlowTuningBindings(m_pGlow.get(), &m_Tuning, "Glow")) m_Bindings.push_back(id);
}

void CPelagorApp::RenderGlow() {
    if (m_pGlow && m_bGlowReady) m_pGlow->Render();
}
