// Tuning keys bound to one vector component of a technique variable.
#include <tuple>
#include <vector>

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
void BindParameters(Technique* technique, TuningControl* control, const std::string& prefix, MakeSetter makeSetter,
                    std::vector<uint64_t>* ids = nullptr) {
    if (!technique || !control) return;
    // Binding runs each setter at once, and a material setter may re-select the effect, which
    // replaces this technique: collect first, bind afterwards.
    std::vector<std::tuple<std::string, std::string, int>> bindings;
    for (const auto& [name, record] : technique->GetVariables())
        for (int component = 0; component < 4; ++component)
            if (!record.params[component].empty()) bindings.emplace_back(prefix + record.params[component], name, component);
    for (const auto& [key, name, component] : bindings) {
        const TuningControl::BindingId id = control->BindChange(key, makeSetter(name, component));
        if (ids) ids->push_back(id);
    }
}

}  // namespace

void MakeMaterialVariableSetter(Technique* technique, Material* material, TuningControl* control,
                                const std::string& prefix, std::vector<uint64_t>* bindings) {
    BindParameters(
        technique, control, prefix,
        [material](const std::string& name, int component) {
            return [material, name, component](float value) {
                material->EnsureTechnique();
                WriteComponent(material->GetTechnique(), name, component, value);
            };
        },
        bindings);
}

void MakeTechniqueVariableSetter(Technique* technique, TuningControl* control, const std::string& prefix) {
    BindParameters(technique, control, prefix, [technique](const std::string& name, int component) {
        return [technique, name, component](float value) { WriteComponent(technique, name, component, value); };
    });
}
