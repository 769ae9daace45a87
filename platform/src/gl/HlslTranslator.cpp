/*
 * Turns a compiled HLSL shader into GLSL 3.30 text that uses the renderer's shared varyings,
 * attribute locations and register names. Run reads the blob and hands its SPIR-V to SPIRV-Cross;
 * Constants, Samplers and Interface then rename resources and strip or set their decorations,
 * which must happen before the compile call to show in the text. Finish edits that text, swapping
 * the stage's varyings for the shared ones and adding code around main. The steps form one chain
 * that stops at the first failure, whose message is kept while source and slots are emptied.
 */
#include "gl/HlslTranslator.h"

#include <spirv_cross/spirv_cross_c.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>

#include "platform/Direct3D9.h"
#include "platform/d3dx9/Shader.h"
#include "platform/d3dx9/ShaderTokens.h"

namespace platform::gl {

namespace {

// Destroying the context also frees what SPIRV-Cross allocated from it: the compiler, the resource
// lists and the GLSL string.
struct ContextDeleter {
    void operator()(spvc_context_s* c) const { spvc_context_destroy(c); }
};
using Context = std::unique_ptr<spvc_context_s, ContextDeleter>;

// A semantic split into its name and index: "TEXCOORD3" -> {"TEXCOORD", 3}.
struct Semantic {
    std::string name;
    unsigned index = 0;
};

// Upper-cases the text because HLSL semantics ignore case: "texcoord12" gives {"TEXCOORD", 12}.
// Without digits the index is 0, and null text gives an empty name.
Semantic ParseSemantic(const char* text) {
    Semantic s;
    std::string t = text ? text : "";
    for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
    size_t digits = t.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(t[digits - 1]))) --digits;
    s.name = t.substr(0, digits);
    // At most three digits are converted, which keeps stoul within range; a longer number leaves
    // the index at 0.
    if (digits < t.size() && t.size() - digits < 4) s.index = unsigned(std::stoul(t.substr(digits)));
    return s;
}

// Attribute locations by usage, the same our assembled vertex shaders and the vertex input use.
int InputLocation(const Semantic& s) {
    // Each entry holds the first location and how many indices may follow it. TEXCOORD3 lands on 4
    // + 3 = 7, while COLOR2 is past its two places and gives -1, as an unknown usage does.
    static const std::map<std::string, std::pair<int, unsigned>> kLocations = {
        {"POSITION", {0, 1}}, {"POSITIONT", {0, 1}}, {"NORMAL", {1, 1}}, {"COLOR", {2, 2}}, {"TEXCOORD", {4, 8}},
        {"PSIZE", {12, 1}}, {"BLENDWEIGHT", {13, 1}}, {"BLENDINDICES", {14, 1}}, {"TANGENT", {15, 1}}};
    const auto it = kLocations.find(s.name);
    if (it == kLocations.end() || s.index >= it->second.second) return -1;
    return it->second.first + int(s.index);
}

// The shared varying a stage input or output stands for: "vD0", "vT3", "vFogS" or gl_Position.
std::string VaryingOf(const Semantic& s, bool vertexOutput) {
    // An empty result means there is no shared counterpart, which Interface treats as an error.
    // Position is accepted for vertex outputs alone, so a pixel input that arrives here as a
    // position is refused.
    char name[16] = {};
    if (s.name == "COLOR" && s.index < 2) std::snprintf(name, sizeof name, "vD%u", s.index);
    else if (s.name == "TEXCOORD" && s.index < 8) std::snprintf(name, sizeof name, "vT%u", s.index);
    else if (s.name == "FOG" && s.index == 0) return "vFogS";
    else if (vertexOutput && (s.name == "POSITION" || s.name == "SV_POSITION") && s.index == 0) return "gl_Position";
    return name;
}

// Replaces the declaration line of a global named name (the line ending in " name;").
bool ReplaceDeclaration(std::string& source, const std::string& name, const std::string& with) {
    const std::string tail = " " + name + ";\n";
    // The same ending can occur inside a function, as in "return name;", so the search goes on
    // until the line starts with a declaration's qualifier.
    for (size_t at = source.find(tail); at != std::string::npos; at = source.find(tail, at + 1)) {
        // For a match on the first line rfind finds no newline, and adding 1 to npos wraps to 0,
        // the start of the text.
        const size_t begin = source.rfind('\n', at) + 1;
        // compare returns non-zero for a difference, so the condition holds when none of the
        // prefixes match.
        if (source.compare(begin, 3, "in ") && source.compare(begin, 4, "out ") && source.compare(begin, 7, "layout(") &&
            source.compare(begin, 5, "flat ") && source.compare(begin, 14, "noperspective "))
            continue;
        source.replace(begin, at + tail.size() - begin, with + "\n");
        return true;
    }
    return false;
}

class Translation {
public:
    Translation(const std::vector<DWORD>& tokens, bool vertex, const PixelTail& tail)
        : m_tokens(tokens), m_vertex(vertex), m_tail(tail) {}
    HlslTranslation Run();

private:
    // Keeps the first message, the one nearest the cause, and returns false so that a step can
    // fail and return in one statement.
    bool Fail(const std::string& error) {
        if (m_out.error.empty()) m_out.error = error;
        return false;
    }
    bool Check(spvc_result r, const char* what) {
        if (r == SPVC_SUCCESS) return true;
        const char* detail = m_context ? spvc_context_get_last_error_string(m_context.get()) : "";
        return Fail(std::string(what) + ": " + (detail ? detail : ""));
    }
    const spvc_reflected_resource* List(spvc_resource_type type, size_t& count);
    bool Constants();
    bool Samplers();
    bool Interface();
    bool Finish(const char* glsl);
    const shader::HlslConstant* ConstantNamed(const char* name, DWORD set) const;

    // A reference, like m_tail: both arguments must outlive the object, which TranslateHlsl
    // ensures by using it within one expression.
    const std::vector<DWORD>& m_tokens;
    bool m_vertex;
    const PixelTail& m_tail;
    shader::HlslBlob m_blob;
    Context m_context;
    // Owned by m_context, as is m_resources; neither is released on its own.
    spvc_compiler m_compiler = nullptr;
    spvc_resources m_resources = nullptr;
    std::vector<std::pair<std::string, std::string>> m_macros;  // renamed varying -> shared one
    // Set by Interface when the pixel program declares its colour output; Finish refuses a pixel
    // program without one.
    bool m_hasColor = false;
    HlslTranslation m_out;
};

// A failed lookup looks like an empty list, so callers loop over `count` without a separate check.
const spvc_reflected_resource* Translation::List(spvc_resource_type type, size_t& count) {
    const spvc_reflected_resource* list = nullptr;
    count = 0;
    if (spvc_resources_get_resource_list_for_type(m_resources, type, &list, &count) != SPVC_SUCCESS) count = 0;
    return list;
}

const shader::HlslConstant* Translation::ConstantNamed(const char* name, DWORD set) const {
    for (const shader::HlslConstant& c : m_blob.constants)
        if (c.registerSet == set && name && c.name == name) return &c;
    return nullptr;
}

// The global uniform block becomes one vec4 array the device's registers are copied into.
bool Translation::Constants() {
    size_t count = 0;
    const spvc_reflected_resource* blocks = List(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, count);
    if (count > 1) return Fail("more than one constant buffer");
    // A shader without constants is valid and yields no slots.
    if (count == 0) return true;
    size_t bytes = 0;
    if (!Check(spvc_compiler_get_declared_struct_size(m_compiler, spvc_compiler_get_type_handle(m_compiler, blocks[0].base_type_id), &bytes),
               "constant buffer size"))
        return false;
    const char* name = m_vertex ? "hvc" : "hpc";
    // The variable and its block type get the same name, so the flattened array carries it
    // whichever of the two is printed.
    spvc_compiler_set_name(m_compiler, blocks[0].id, name);
    spvc_compiler_set_name(m_compiler, blocks[0].base_type_id, name);
    // GLSL 3.30 has no binding or set qualifiers in its layouts, so the decorations go.
    spvc_compiler_unset_decoration(m_compiler, blocks[0].id, SpvDecorationBinding);
    spvc_compiler_unset_decoration(m_compiler, blocks[0].id, SpvDecorationDescriptorSet);
    if (!Check(spvc_compiler_flatten_buffer_block(m_compiler, blocks[0].id), "constant buffer")) return false;
    // Rounds up to whole vectors: 20 bytes take 2.
    m_out.constantVectors = unsigned((bytes + 15) / 16);
    for (const shader::HlslConstant& c : m_blob.constants) {
        // Samplers live outside the buffer, and an offset of ~0u marks a constant with no place in
        // it.
        if (c.registerSet == D3DXRS_SAMPLER || c.bufferOffset == ~0u) continue;
        HlslConstantSlot slot;
        slot.registerSet = c.registerSet;
        slot.parameterType = c.parameterType;
        slot.registerIndex = c.registerIndex;
        slot.registerCount = c.registerCount;
        // A register holds a column of a column-major matrix, a row otherwise.
        slot.width = c.parameterClass == D3DXPC_MATRIX_COLUMNS ? c.rows : c.columns;
        // An unusable width falls back to a full register of four floats.
        if (slot.width == 0 || slot.width > 4) slot.width = 4;
        slot.firstFloat = c.bufferOffset / 4;
        // The last register counts just its width. With an offset of 32 bytes, 4 registers and
        // width 3, the end is 8 + 3 * 4 + 3 = 23 floats, which fits 6 vectors. The inner test
        // keeps a register count of 0 from wrapping around.
        const size_t end = size_t(slot.firstFloat) + size_t(slot.registerCount - (slot.registerCount ? 1 : 0)) * 4 + slot.width;
        if (end > size_t(m_out.constantVectors) * 4) return Fail("constant " + c.name + " lies outside its buffer");
        m_out.slots.push_back(slot);
    }
    return true;
}

// Samplers are named s<register> so the device binds the stage's texture to them.
bool Translation::Samplers() {
    // GLSL 3.30 has no separate textures and samplers, so each pair the code uses is joined into
    // one variable before compiling.
    if (!Check(spvc_compiler_build_combined_image_samplers(m_compiler), "samplers")) return false;
    const spvc_combined_image_sampler* combined = nullptr;
    size_t count = 0;
    spvc_compiler_get_combined_image_samplers(m_compiler, &combined, &count);
    std::vector<std::pair<spvc_variable_id, const char*>> named;
    for (size_t i = 0; i < count; ++i) {
        const char* image = spvc_compiler_get_name(m_compiler, combined[i].image_id);
        const char* sampler = spvc_compiler_get_name(m_compiler, combined[i].sampler_id);
        // The register may be listed under either half of the pair: the image's name wins when the
        // constant table has it, otherwise the sampler's is tried.
        named.push_back({combined[i].combined_id, ConstantNamed(image, D3DXRS_SAMPLER) ? image : sampler});
    }
    // Samplers that were combined in the SPIR-V already are added too. m_resources was made before
    // the pairs were built, so it does not list those again.
    const spvc_reflected_resource* sampled = List(SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, count);
    for (size_t i = 0; i < count; ++i) named.push_back({sampled[i].id, sampled[i].name});
    // A sampler the code never reads has no register (the table lists live ones only), e.g. an
    // effect's pixel samplers in its vertex program: it keeps a name of its own.
    spvc_set active = nullptr;
    spvc_resources live = nullptr;
    const spvc_reflected_resource* liveSampled = nullptr;
    size_t liveCount = 0;
    if (spvc_compiler_get_active_interface_variables(m_compiler, &active) == SPVC_SUCCESS &&
        spvc_compiler_create_shader_resources_for_active_variables(m_compiler, &live, active) == SPVC_SUCCESS)
        spvc_resources_get_resource_list_for_type(live, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &liveSampled, &liveCount);
    auto isLive = [&](spvc_variable_id id) {
        for (size_t i = 0; i < liveCount; ++i)
            if (liveSampled[i].id == id) return true;
        return !live;  // without the list every sampler counts as read
    };
    for (const auto& [id, name] : named) {
        const shader::HlslConstant* c = ConstantNamed(name, D3DXRS_SAMPLER);
        // A live sampler without a register is an error, because the device would not know which
        // stage's texture to bind.
        if (!c && isLive(id)) return Fail(std::string("sampler ") + (name ? name : "?") + " has no register");
        char glslName[24];
        if (c) std::snprintf(glslName, sizeof glslName, "s%u", c->registerIndex);
        else std::snprintf(glslName, sizeof glslName, "sUnread%u", unsigned(id));
        spvc_compiler_set_name(m_compiler, id, glslName);
        spvc_compiler_unset_decoration(m_compiler, id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(m_compiler, id, SpvDecorationDescriptorSet);
    }
    return true;
}

// Vertex inputs go to the attribute locations of their usage; varyings become the shared names.
bool Translation::Interface() {
    size_t count = 0;
    const spvc_reflected_resource* inputs = List(SPVC_RESOURCE_TYPE_STAGE_INPUT, count);
    for (size_t i = 0; i < count; ++i) {
        // Built-ins are skipped since SPIRV-Cross writes them under their gl_ names.
        if (spvc_compiler_has_decoration(m_compiler, inputs[i].id, SpvDecorationBuiltIn)) continue;
        const Semantic s = ParseSemantic(spvc_compiler_get_decoration_string(m_compiler, inputs[i].id, SpvDecorationHlslSemanticGOOGLE));
        char name[24];
        if (m_vertex) {
            const int location = InputLocation(s);
            if (location < 0) return Fail("input " + s.name + " has no attribute");
            // The location is fixed in the text, so vertex data meets the input by usage: NORMAL
            // is declared at location 1 as "hin1".
            spvc_compiler_set_decoration(m_compiler, inputs[i].id, SpvDecorationLocation, unsigned(location));
            std::snprintf(name, sizeof name, "hin%d", location);
            spvc_compiler_set_name(m_compiler, inputs[i].id, name);
            continue;
        }
        const std::string varying = VaryingOf(s, false);
        if (varying.empty()) return Fail("pixel input " + s.name + " is not translated");
        // A temporary name, which Finish looks for in the text and maps to the shared varying.
        // Inputs and outputs both count from 0 without a clash, because a stage uses this form for
        // one of them.
        std::snprintf(name, sizeof name, "hv%zu_", i);
        m_macros.push_back({name, varying});
        spvc_compiler_set_name(m_compiler, inputs[i].id, name);
        spvc_compiler_unset_decoration(m_compiler, inputs[i].id, SpvDecorationLocation);
    }
    const spvc_reflected_resource* outputs = List(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, count);
    for (size_t i = 0; i < count; ++i) {
        if (spvc_compiler_has_decoration(m_compiler, outputs[i].id, SpvDecorationBuiltIn)) continue;
        const Semantic s = ParseSemantic(spvc_compiler_get_decoration_string(m_compiler, outputs[i].id, SpvDecorationHlslSemanticGOOGLE));
        char name[24];
        if (!m_vertex) {
            // One render target is supported: COLOR1 or a depth output that reaches this test
            // fails the translation.
            if ((s.name != "COLOR" && s.name != "SV_TARGET") || s.index != 0) return Fail("output " + s.name + " is not translated");
            spvc_compiler_set_name(m_compiler, outputs[i].id, "hColor_");
            spvc_compiler_unset_decoration(m_compiler, outputs[i].id, SpvDecorationLocation);
            m_hasColor = true;
            continue;
        }
        const std::string varying = VaryingOf(s, true);
        if (varying.empty()) return Fail("output " + s.name + " is not translated");
        std::snprintf(name, sizeof name, "hv%zu_", i);
        m_macros.push_back({name, varying});
        spvc_compiler_set_name(m_compiler, outputs[i].id, name);
        spvc_compiler_unset_decoration(m_compiler, outputs[i].id, SpvDecorationLocation);
    }
    return true;
}

// The shared varyings, Direct3D's clip space and pixel centre, and the pixel program's fog and
// alpha test, as text around what SPIRV-Cross wrote.
bool Translation::Finish(const char* glsl) {
    std::string s = glsl;
    for (const auto& [name, varying] : m_macros) {
        // The declared type's width picks the swizzle: "out vec2 hv0_;" -> "#define hv0_ vT0.xy".
        const size_t at = s.find(" " + name + ";\n");
        if (at == std::string::npos) continue;  // unused and dropped
        const size_t typeStart = s.rfind(' ', at - 1) + 1;
        const std::string type = s.substr(typeStart, at - typeStart);
        static const std::map<std::string, const char*> kSwizzles = {{"float", ".x"}, {"vec2", ".xy"}, {"vec3", ".xyz"}, {"vec4", ""}};
        const auto swizzle = kSwizzles.find(type);
        if (swizzle == kSwizzles.end()) return Fail("varying " + varying + " has type " + type);
        // vFogS is a float, which GLSL 3.30 does not let one swizzle, so it takes no suffix and
        // accepts only a float.
        const bool scalarShared = varying == "vFogS";
        if (scalarShared && type != "float") return Fail("fog is not a scalar");
        // The define takes the declaration's place ahead of the functions, so their later uses of
        // the old name resolve to the shared varying.
        if (!ReplaceDeclaration(s, name, "#define " + name + " " + varying + (scalarShared ? "" : swizzle->second)))
            return Fail("declaration of " + varying + " not found");
    }
    const size_t mainOpen = s.find("void main()\n{\n");
    const size_t mainClose = s.rfind('}');
    // The insertions below rely on this exact shape: a version line first, and main written with
    // its brace on a line of its own.
    if (s.compare(0, 9, "#version ") || mainOpen == std::string::npos || mainClose == std::string::npos || mainClose < mainOpen)
        return Fail("unexpected GLSL layout");
    const char* io = m_vertex ? "out" : "in";
    std::string head, begin, end;
    char line[160];
    // Both stages declare the full set, used or not, so that any vertex program can link with any
    // pixel program.
    std::snprintf(line, sizeof line, "%s vec4 vD0, vD1, vT0, vT1, vT2, vT3, vT4, vT5, vT6, vT7;\n%s float vFogS;\n", io, io);
    head = line;
    if (m_vertex) {
        head += "uniform vec4 uPixel;\n";
        // Runs before the shader's own code, which overwrites what it sets; varyings it leaves
        // alone keep these defaults.
        begin = "    vD0 = vec4(1.0); vD1 = vec4(0.0); vT0 = vT1 = vT2 = vT3 = vT4 = vT5 = vT6 = vT7 = vec4(0.0); vFogS = 1.0;\n";
        // Depth goes from Direct3D's 0..w to GL's -w..w: z = 0 becomes -w and z = w stays w.
        // Negating y puts Direct3D's top row at row 0 of the target. The uPixel offset is
        // multiplied by w so that it is constant after the perspective divide.
        end = "    gl_Position = vec4(gl_Position.x + gl_Position.w * uPixel.x, -gl_Position.y + gl_Position.w * uPixel.y,"
              " 2.0 * gl_Position.z - gl_Position.w, gl_Position.w);\n";
    } else {
        // The output becomes a plain global, so that fog and the alpha test can work on the colour
        // before oColorOut is written.
        if (!m_hasColor || !ReplaceDeclaration(s, "hColor_", "vec4 hColor_;")) return Fail("no colour output");
        const bool below30 = m_blob.version < D3DPS_VERSION(3, 0);
        // Goes together with PixelTailFog below: both depend on the same version test.
        if (below30) head += PixelTailDeclarations(m_tail);
        head += "uniform vec4 uFogColor;\nuniform float uAlphaRef;\nlayout(location = 0) out vec4 oColorOut;\n";
        end = "    vec4 result = hColor_;\n";
        // Below ps_3_0 the fixed-function fog still follows the pixel program.
        if (below30) end += PixelTailFog(m_tail);
        if (m_tail.alphaFunc) {
            // Indexed by D3DCMPFUNC, from 1 (never pass) to 8 (always pass). Function 0 means no
            // test and skips this block; values above 8 fall back to "true".
            static const char* const kTests[] = {"true", "false", "a < uAlphaRef", "a == uAlphaRef", "a <= uAlphaRef",
                                                 "a > uAlphaRef", "a != uAlphaRef", "a >= uAlphaRef", "true"};
            // Alpha is rounded to 8-bit steps, so uAlphaRef must be on the 0 to 255 scale: an
            // alpha of 0.5 is compared as 128.
            std::snprintf(line, sizeof line, "    float a = floor(clamp(result.a, 0.0, 1.0) * 255.0 + 0.5);\n    if (!(%s)) discard;\n",
                          kTests[m_tail.alphaFunc < 9 ? m_tail.alphaFunc : 0]);
            end += line;
        }
        // The zero is written after the alpha test, so a discarded pixel is still discarded.
        end += m_tail.colourUnwritten ? "    oColorOut = vec4(0.0);\n" : "    oColorOut = result;\n";
    }
    // Searched again because replacing hColor_'s declaration may have moved the positions found
    // earlier.
    const size_t close = s.rfind('}');
    s.insert(close, end);
    // 14 is the length of the searched text, which puts the insertion just past main's opening
    // brace.
    s.insert(s.find("void main()\n{\n") + 14, begin);
    // The declarations go after the first line, since #version must come before them.
    s.insert(s.find('\n') + 1, head);
    m_out.source = std::move(s);
    return true;
}

HlslTranslation Translation::Run() {
    if (!shader::ReadHlslBlob(m_tokens.data(), m_tokens.size() * sizeof(DWORD), m_blob)) {
        Fail("not a compiled HLSL shader");
        return m_out;
    }
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) {
        Fail("SPIRV-Cross has no context");
        return m_out;
    }
    // Ownership is taken at once, so every later return frees the context.
    m_context.reset(context);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler_options options = nullptr;
    const char* glsl = nullptr;
    // The order matters: the compiler takes over the parsed IR, the resource list needs the
    // compiler, and Finish needs the compiled text. After a failure the remaining calls are
    // skipped, so none of them sees a null handle.
    const bool ok = Check(spvc_context_parse_spirv(context, m_blob.spirv.data(), m_blob.spirv.size(), &ir), "SPIR-V") &&
                    Check(spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &m_compiler),
                          "compiler") &&
                    Check(spvc_compiler_create_shader_resources(m_compiler, &m_resources), "resources") && Constants() &&
                    Samplers() && Interface() && Check(spvc_compiler_create_compiler_options(m_compiler, &options), "options") &&
                    Check(spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330), "options") &&
                    Check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE), "options") &&
                    Check(spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_FALSE), "options") &&
                    Check(spvc_compiler_install_compiler_options(m_compiler, options), "options") &&
                    Check(spvc_compiler_compile(m_compiler, &glsl), "GLSL") && Finish(glsl);
    if (!ok) {
        m_out.source.clear();
        m_out.slots.clear();
    }
    return m_out;
}

}  // namespace

// Short token streams are ruled out before the header is looked at.
bool IsHlslBlob(const std::vector<DWORD>& tokens) {
    return tokens.size() >= 6 && shader::HlslBlobDwords(tokens.data()) != 0;
}

// The tail matters for pixel programs alone; the vertex path does not read it.
HlslTranslation TranslateHlsl(const std::vector<DWORD>& tokens, bool vertex, const PixelTail& tail) {
    return Translation(tokens, vertex, tail).Run();
}

}  // namespace platform::gl
