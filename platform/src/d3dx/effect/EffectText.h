#pragma once
// The reader of effect (.fx) texts: finds the parameters, samplers and techniques with their pass
// states, and leaves plain HLSL behind for the compiler (the effect-only ranges blanked, newlines
// kept, so the compiler's (line,column) still points into the effect text).
#include <string>
#include <string_view>
#include <vector>

#include "d3dx/shader/ShaderInternal.h"

namespace platform::effect {

enum class ParameterKind { Float, Int, Bool, Texture };

struct Parameter {
    std::string name, semantic;
    ParameterKind kind = ParameterKind::Float;
    DWORD type = D3DXPT_FLOAT;  // D3DXPARAMETER_TYPE (the texture kind for textures)
    UINT rows = 1, columns = 1, elements = 0;
    std::vector<float> defaults;  // rows * columns * max(elements, 1) values, zero when not given
    UINT Floats() const { return rows * columns * (elements ? elements : 1); }
};

struct SamplerState {
    DWORD state, value;
};

struct Sampler {
    std::string name;
    int texture = -1;  // parameter index; -1: none
    std::vector<SamplerState> states;
};

struct ShaderRef {
    std::string profile, entry;
    bool vertex = true;
};

enum class StateKind { Render, TextureStage, Sampler, Texture, VertexShader, PixelShader };

struct StateAssignment {
    StateKind kind = StateKind::Render;
    DWORD index = 0;   // stage or sampler
    DWORD state = 0;   // state number (Render, TextureStage, Sampler)
    DWORD value = 0;
    int parameter = -1;  // Texture: parameter index, -1 for NULL
    int shader = -1;     // shaders: index into EffectText::shaders, -1 for NULL
};

struct Pass {
    std::string name;
    std::vector<StateAssignment> states;
};

struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

struct EffectText {
    std::vector<Parameter> parameters;
    std::vector<Sampler> samplers;
    std::vector<ShaderRef> shaders;  // each distinct (profile, entry) once
    std::vector<Technique> techniques;
    std::string hlsl;                // the text with every effect-only range blanked
};

// false with the first error when the text is not an effect this reader takes.
bool ReadEffectText(std::string_view text, const std::string& name, EffectText& out, shader::SourceError& error);

}  // namespace platform::effect
