// Tuning keys bound to one vector component of a technique variable.
#include "Engine/Material.h"
#include "Engine/Technique.h"
#include "Utils/TuningControl.h"

namespace {

// Writes one component of the technique's variable when a pass of it uses that name.
void WriteComponent(Technique* technique, const std::string& name, int component, float value) {
    if (!technique || !technique->IsVariableUsed(name)) return;
    EffectVariable& variable = *technique->GetVariable(name);
    if (variable.GetKind() != TVUndefined && variable.GetKind() != TVVector) return;
    D3DXVECTOR4 vector = variable.GetVector();
    (&vector.x)[component] = value;
    variable.SetVector(vector);
}

template <class MakeSetter>
void BindParameters(Technique* technique, TuningControl* control, const std::string& prefix, MakeSetter makeSetter) {
    if (!technique || !control) return;
    for (const auto& [name, record] : technique->GetVariables())
        for (int component = 0; component < 4; ++component)
            if (!record.params[component].empty())
                control->BindChange(prefix + record.params[component], makeSetter(name, component));
}

}  // namespace

void MakeMaterialVariableSetter(Technique* technique, Material* material, TuningControl* control,
                                const std::string& prefix) {
    BindParameters(technique, control, prefix, [material](const std::string& name, int component) {
        return [material, name, component](float value) {
            material->EnsureTechnique();
            WriteComponent(material->GetTechnique(), name, component, value);
        };
    });
}

void MakeTechniqueVariableSetter(Technique* technique, TuningControl* control, const std::string& prefix) {
    BindParameters(technique, control, prefix, [technique](const std::string& name, int component) {
        return [technique, name, component](float value) { WriteComponent(technique, name, component, value); };
    });
}
