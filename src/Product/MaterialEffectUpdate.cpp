// Effect reloads lose what the product wrote into materials: the observer writes it all again,
// and the four setters write one vector variable of a material's technique.
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Product/PelagorApp.h"
#include "Utils/ProcessWide.h"
#include "Utils/TuningControl.h"

namespace {

struct MaterialVariableSwitch {
    bool on = true;
};

// Both the selected and the material's own technique are the material's current technique
// here: every material draws with its own copy of its effect.
void WriteVector(Material* material, const std::string& name, const D3DXVECTOR4& value) {
    if (!material || !ProcessWide<MaterialVariableSwitch>::Get().on) return;
    if (material->IsDirty()) material->EnsureTechnique();
    if (!material->IsReady()) return;
    Technique* technique = material->GetTechnique();
    if (!technique || !technique->FindVariable(name)) return;
    technique->SetVector(name, value);
}

}  // namespace

CPelagorApp::MaterialEffectUpdate::MaterialEffectUpdate(TuningControl* tuning, CPelagorApp* application)
    : EffectUpdateObserver(GetEffectUpdateManager()), m_pTuning(tuning), m_pApplication(application) {}

void CPelagorApp::MaterialEffectUpdate::OnEffectUpdate(const std::shared_ptr<Effect>&) {
    m_pTuning->NotifyAll();
    for (const std::function<void()>& callback : m_Callbacks) callback();
}

void SetMaterialVector(Material* material, const std::string& name, float x, float y, float z, float w) {
    WriteVector(material, name, D3DXVECTOR4(x, y, z, w));
}

void SetMaterialLocalVector(Material* material, const std::string& name, float x, float y, float z, float w) {
    WriteVector(material, name, D3DXVECTOR4(x, y, z, w));
}

void SetMaterialScalar(Material* material, const std::string& name, float value) {
    SetMaterialVector(material, name, value, value, value, value);
}

void SetMaterialLocalScalar(Material* material, const std::string& name, float value) {
    SetMaterialLocalVector(material, name, value, value, value, value);
}

void SetMaterialVariableUpdates(bool on) { ProcessWide<MaterialVariableSwitch>::Get().on = on; }
bool GetMaterialVariableUpdates() { return ProcessWide<MaterialVariableSwitch>::Get().on; }
