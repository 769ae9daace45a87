// Effect (.fx) texts through the effect reader alone: any text must give an effect description or
// one positioned error, never a crash, and the text left for the compiler keeps every line.
#include <algorithm>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "d3dx/effect/EffectText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = pelagor::fuzz::Text(data, size);
    platform::effect::EffectText effect;
    platform::shader::SourceError error;
    if (platform::effect::ReadEffectText(text, "memory", effect, error)) {
        pelagor::fuzz::Require(effect.hlsl.size() == text.size(), "the compiler's text changed length");
        pelagor::fuzz::Require(std::count(effect.hlsl.begin(), effect.hlsl.end(), '\n') ==
                                   std::count(text.begin(), text.end(), '\n'),
                               "the compiler's text lost lines");
        for (const auto& technique : effect.techniques)
            for (const auto& pass : technique.passes)
                for (const auto& state : pass.states)
                    pelagor::fuzz::Require(state.shader < int(effect.shaders.size()) &&
                                               state.parameter < int(effect.parameters.size()),
                                           "a state refers past its lists");
    } else {
        pelagor::fuzz::Require(error.line >= 1 && error.column >= 1 && !error.message.empty(), "an error without a place");
    }
    return 0;
}
