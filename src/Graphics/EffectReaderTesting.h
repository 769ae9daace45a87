#pragma once
// Test hooks: what an effect reader keeps between elements. Never included by production code.
#include "EffectReader.h"

struct EffectReaderTesting {
    // What the shader elements read so far (declaration, links, Match settings).
    static const EffectShaderReader::State& ShaderState(const EffectReader& reader) {
        return reader.m_shaders.m_state;
    }
    // What HLSL code of the pass being read gets declared in front of it.
    static const HlslDeclarations& Declarations(const EffectReader& reader) { return reader.m_declarations; }
};
