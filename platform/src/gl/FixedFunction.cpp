/*
 * Generates the GLSL that stands in for Direct3D's fixed-function pipeline. MakeKey boils the
 * device state down to the choices that change the program's text, leaving ignored ones at zero,
 * and VertexSource and FragmentSource write one shader each from that key alone. The two texts
 * must agree on what passes between them: vD0 and vD1 for the colours, vFogS for fog and vT0 to
 * vT7 for coordinates. Values that change without changing the code, such as matrices, lights and
 * fog ranges, stay uniforms for the caller to fill.
 */
#include "gl/FixedFunction.h"

#include <cstdarg>
#include <cstdio>

namespace platform::gl {
namespace {

using d3d9::DeviceState;
using d3d9::kTextureStages;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The buffer holds 511 characters and cuts off the rest, so longer shader text has to be put
// together from several calls.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list list;
    va_start(list, format);
    std::vsnprintf(buffer, sizeof buffer, format, list);
    va_end(list);
    return buffer;
}

// The numbers index the sampler type table in FragmentSource, and 0 means the stage has no texture
// to sample.
uint8_t TextureType(const DeviceState& state, UINT stage) {
    IDirect3DBaseTexture9* t = state.textures[stage];
    if (!t) return 0;
    switch (t->GetType()) {
        case D3DRTYPE_CUBETEXTURE: return 2;
        case D3DRTYPE_VOLUMETEXTURE: return 3;
        default: return 1;
    }
}

// The material colour source, falling back to the material when the vertex lacks that colour.
uint8_t Source(DWORD source, const VertexInputs& in, bool colorVertex) {
    if (!colorVertex) return D3DMCS_MATERIAL;
    if (source == D3DMCS_COLOR1 && in.diffuse) return D3DMCS_COLOR1;
    if (source == D3DMCS_COLOR2 && in.specular) return D3DMCS_COLOR2;
    return D3DMCS_MATERIAL;
}

// Both vertex colour names exist in the shader even when the layout lacks them, since VertexSource
// then declares them as constants.
const char* SourceExpression(uint8_t source, const char* material) {
    switch (source) {
        case D3DMCS_COLOR1: return "aColor0";
        case D3DMCS_COLOR2: return "aColor1";
        default: return material;
    }
}

}  // namespace

// Fields that the current state makes irrelevant keep the zero from the fill, so two states that
// differ in ignored values share one program. passTexCoords and pointSprite are left at zero too:
// a caller that needs them sets them after this call, because the fill would wipe earlier values.
void MakeKey(const DeviceState& s, const VertexInputs& inputs, FixedFunctionKey& k) {
    std::memset(static_cast<void*>(&k), 0, sizeof k);
    const DWORD* rs = s.renderStates;
    k.inputs = inputs;
    // Pretransformed vertices bring their finished colours along, so lighting is off for them
    // whatever the render state says.
    k.lighting = rs[D3DRS_LIGHTING] && !inputs.pretransformed;
    if (k.lighting) {
        k.normalize = rs[D3DRS_NORMALIZENORMALS] != 0;
        k.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
        k.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        k.diffuseSource = Source(rs[D3DRS_DIFFUSEMATERIALSOURCE], inputs, k.colorVertex);
        k.ambientSource = Source(rs[D3DRS_AMBIENTMATERIALSOURCE], inputs, k.colorVertex);
        k.specularSource = Source(rs[D3DRS_SPECULARMATERIALSOURCE], inputs, k.colorVertex);
        k.emissiveSource = Source(rs[D3DRS_EMISSIVEMATERIALSOURCE], inputs, k.colorVertex);
        // Enabled lights are packed into consecutive slots, at most eight, in the order of the
        // light map. SetUniforms in the backend walks the same map by the same rule; if the two
        // differed, a light's type and its values would no longer belong together.
        UINT n = 0;
        for (const auto& [index, slot] : s.lights)
            if (slot.enabled && n < 8) k.lightTypes[n++] = uint8_t(slot.light.Type);
    }
    k.fog = rs[D3DRS_FOGENABLE] != 0;
    if (k.fog) {
        k.tableFog = uint8_t(rs[D3DRS_FOGTABLEMODE]);
        k.vertexFog = inputs.pretransformed ? 0 : uint8_t(rs[D3DRS_FOGVERTEXMODE]);
        k.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    }
    k.pointScale = !inputs.pretransformed && rs[D3DRS_POINTSCALEENABLE] != 0;
    // VERTEXBLEND n blends n + 1 world matrices with n weights from the vertex, the last 1 - the rest.
    const DWORD blend = rs[D3DRS_VERTEXBLEND];
    // The count is held to the weights the vertex really has: VERTEXBLEND 3 with two weights in
    // the layout gives 2 + 1 = 3 matrices. Without weights the field stays 0 and the single world
    // matrix is used.
    if (!inputs.pretransformed && blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS && inputs.blendWeights)
        k.vertexBlend = uint8_t((blend < inputs.blendWeights ? blend : inputs.blendWeights) + 1);
    k.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    k.flatShade = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // The comparison values start at 1, which leaves 0 free to mean that the test is off.
    if (rs[D3DRS_ALPHATESTENABLE]) k.alphaFunc = uint8_t(rs[D3DRS_ALPHAFUNC]);
    k.colourUnwritten = s.WritesNoColour();
    k.clipPlanes = inputs.pretransformed ? 0 : uint8_t(rs[D3DRS_CLIPPLANEENABLE] & 0x3f);
    for (UINT i = 0; i < kTextureStages; ++i) {
        const DWORD* ts = s.stageStates[i];
        auto& st = k.stages[i];
        // The first disabled stage ends the cascade; its key stays zero.
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] > D3DTOP_LERP) break;
        st.colorOp = uint8_t(ts[D3DTSS_COLOROP]);
        st.colorArg[0] = uint8_t(ts[D3DTSS_COLORARG0]);
        st.colorArg[1] = uint8_t(ts[D3DTSS_COLORARG1]);
        st.colorArg[2] = uint8_t(ts[D3DTSS_COLORARG2]);
        st.alphaOp = uint8_t(ts[D3DTSS_ALPHAOP]);
        st.alphaArg[0] = uint8_t(ts[D3DTSS_ALPHAARG0]);
        st.alphaArg[1] = uint8_t(ts[D3DTSS_ALPHAARG1]);
        st.alphaArg[2] = uint8_t(ts[D3DTSS_ALPHAARG2]);
        st.resultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
        st.textureType = TextureType(s, i);
        // The low bits choose the coordinate set and the high word the way coordinates are
        // generated: 0x20001 gives set 1 and mode 2. Mode 0 takes the vertex's own coordinates.
        st.coordIndex = uint8_t(ts[D3DTSS_TEXCOORDINDEX] & 7);
        st.coordMode = uint8_t((ts[D3DTSS_TEXCOORDINDEX] >> 16) & 0xf);
        const DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        // The projected flag lies above the low byte, so it doesn't disturb the count: a count of
        // 3 with the flag is 259, which splits into 3 and true.
        st.transformCount = inputs.pretransformed ? 0 : uint8_t(flags & 0xff);
        st.projected = (flags & D3DTTFF_PROJECTED) != 0;
    }
}

// --- Vertex stage ---

namespace {

// A vertex without a normal has the zero normal: no diffuse or specular light, but the lights'
// ambient parts still reach it (n stays declared for the texture coordinates).
void Lighting(const FixedFunctionKey& k, bool hasNormal, std::string& s) {
    // Without a normal VertexSource has already written a declaration of n, and a second one in
    // the same scope would not compile.
    if (hasNormal)
        s += k.normalize ? "    vec3 n = normalize(uNormalMatrix * aNormal);\n" : "    vec3 n = uNormalMatrix * aNormal;\n";
    s += hasNormal ? "    vec3 ln = n;\n" : "    vec3 ln = vec3(0.0);\n";
    s += Format("    vec4 matDiffuse = %s, matAmbient = %s, matSpecular = %s, matEmissive = %s;\n",
                SourceExpression(k.diffuseSource, "uMaterial[0]"), SourceExpression(k.ambientSource, "uMaterial[1]"),
                SourceExpression(k.specularSource, "uMaterial[2]"),
                SourceExpression(k.emissiveSource, "uMaterial[3]"));
    s += "    vec3 ambient = uGlobalAmbient.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
    // Lighting happens in view space, where the camera sits at the origin and looks along +z. A
    // viewer that isn't local is taken to be infinitely far away, so one fixed direction serves
    // all vertices.
    s += k.localViewer ? "    vec3 toViewer = -normalize(viewPos.xyz);\n" : "    vec3 toViewer = vec3(0.0, 0.0, -1.0);\n";
    // Light types are packed from the front, so the first zero ends the list.
    for (int i = 0; i < 8 && k.lightTypes[i]; ++i) {
        s += "    {\n";
        if (k.lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
            s += Format("        vec3 L = -uLightDirection[%d].xyz; float att = 1.0;\n", i);
        } else {
            // The w of the light position carries the range, beyond which the light adds nothing.
            // The small lower bounds keep a vertex at the light's own position, or attenuation
            // factors that are all zero, from dividing by zero.
            s += Format("        vec3 d = uLightPosition[%d].xyz - viewPos.xyz; float dist = length(d);\n"
                        "        vec3 L = d / max(dist, 1e-20);\n"
                        "        float att = dist > uLightPosition[%d].w ? 0.0 : 1.0 / max(dot(uLightAttenuation[%d].xyz, vec3(1.0, dist, dist * dist)), 1e-20);\n",
                        i, i, i);
            // rho is the cosine between the spot's axis and the ray to the vertex, so a larger
            // value means nearer the axis. uLightSpot holds the cosines of the half angles, inner
            // cone in x and outer in y, and the w of the direction holds the falloff exponent
            // between them.
            if (k.lightTypes[i] == D3DLIGHT_SPOT)
                s += Format("        float rho = dot(-L, uLightDirection[%d].xyz);\n"
                            "        float spot = rho > uLightSpot[%d].x ? 1.0 : rho <= uLightSpot[%d].y ? 0.0 :"
                            " pow(max((rho - uLightSpot[%d].y) / max(uLightSpot[%d].x - uLightSpot[%d].y, 1e-20), 0.0), uLightDirection[%d].w);\n"
                            "        att *= spot;\n",
                            i, i, i, i, i, i, i);
        }
        // Ambient light ignores which way the surface faces, diffuse light is scaled by nl, and
        // the highlight is added just where the surface faces the light, so none shows on its far
        // side.
        s += Format("        float nl = max(dot(ln, L), 0.0);\n"
                    "        ambient += uLightAmbient[%d].rgb * att;\n"
                    "        diffuse += uLightDiffuse[%d].rgb * nl * att;\n"
                    "        if (nl > 0.0) specular += uLightSpecular[%d].rgb * pow(max(dot(ln, normalize(L + toViewer)), 0.0), uPower) * att;\n"
                    "    }\n",
                    i, i, i);
    }
    // Light changes the rgb parts alone: the alpha of both outputs comes straight from the diffuse
    // and specular colour sources.
    s += "    vD0 = clamp(vec4(matEmissive.rgb + matAmbient.rgb * ambient + matDiffuse.rgb * diffuse, matDiffuse.a), 0.0, 1.0);\n"
         "    vD1 = clamp(vec4(matSpecular.rgb * specular, matSpecular.a), 0.0, 1.0);\n";
}

// The expressions read a variable d, which the shader text around them must declare first. The
// result is the share of the unfogged colour: with start 10 and end 20 in uFog, a depth of 15
// gives 0.5. Both shader stages use it, for vertex fog and for table fog.
const char* FogFactor(uint8_t mode) {
    switch (mode) {
        case D3DFOG_LINEAR: return "clamp((uFog.y - d) / (uFog.y - uFog.x), 0.0, 1.0)";
        case D3DFOG_EXP: return "clamp(exp(-d * uFog.z), 0.0, 1.0)";
        case D3DFOG_EXP2: return "clamp(exp(-(d * uFog.z) * (d * uFog.z)), 0.0, 1.0)";
        default: return "1.0";
    }
}

// The vertex's own world-view and normal matrices, blended from the world matrices it weighs.
void BlendMatrices(int matrices, std::string& s) {
    // The last matrix takes what the others leave, so that the weights add up to 1 and the vertex
    // isn't scaled. For three matrices the text is bw[2] = 1.0 - bw[0] - bw[1], which replaces
    // whatever the attribute held there.
    s += "    float bw[4] = float[4](aBlendWeight.x, aBlendWeight.y, aBlendWeight.z, 0.0);\n";
    s += Format("    bw[%d] = 1.0", matrices - 1);
    for (int i = 0; i < matrices - 1; ++i) s += Format(" - bw[%d]", i);
    s += ";\n    mat4 blendWorldView = bw[0] * uBlendWorldView[0];\n    mat3 blendNormal = bw[0] * uBlendNormal[0];\n";
    for (int i = 1; i < matrices; ++i)
        s += Format("    blendWorldView += bw[%d] * uBlendWorldView[%d];\n    blendNormal += bw[%d] * uBlendNormal[%d];\n", i, i, i, i);
}

// Writes the coordinates in one of two ways. In front of a pixel shader the sets go through by
// their own number; in front of the generated pixel stage vT is numbered by stage, with the
// stage's set, generation mode and matrix applied.
void TextureCoordinates(const FixedFunctionKey& k, std::string& s) {
    if (k.passTexCoords) {
        // A pixel shader reads the sets as they are.
        static const char* const pad[] = {"vec4(0.0)", "vec4(aTex%d.x, 0.0, 0.0, 1.0)", "vec4(aTex%d.xy, 0.0, 1.0)",
                                          "vec4(aTex%d.xyz, 1.0)", "aTex%d"};
        for (int i = 0; i < 8; ++i)
            if (k.inputs.texCoordSize[i]) s += Format("    vT%d = %s;\n", i, Format(pad[k.inputs.texCoordSize[i]], i).c_str());
        return;
    }
    for (UINT i = 0; i < kTextureStages && k.stages[i].colorOp; ++i) {
        const auto& st = k.stages[i];
        // The pixel stage takes no sample for such a stage, so nothing reads its vT.
        if (!st.textureType) continue;
        std::string in;
        // Modes 1 to 4 build the coordinates in view space from the normal, the position, the
        // reflected view ray and the sphere map of that ray. They read n and viewPos, which main
        // has declared by then.
        switch (st.coordMode) {
            case 1: in = "vec4(n, 1.0)"; break;
            case 2: in = "vec4(viewPos.xyz, 1.0)"; break;
            case 3: in = "vec4(reflect(normalize(viewPos.xyz), n), 1.0)"; break;
            case 4: in = "sphere(reflect(normalize(viewPos.xyz), n))"; break;
            default: {
                // A missing component right after the given ones is filled with 1, so that a
                // matrix can move the coordinates: (u, v) becomes (u, v, 1, 0) and the matrix's
                // third row acts as the translation.
                const int size = k.inputs.texCoordSize[st.coordIndex];
                static const char* const pad[] = {"vec4(0.0)", "vec4(aTex%d.x, 1.0, 0.0, 0.0)",
                                                  "vec4(aTex%d.xy, 1.0, 0.0)", "vec4(aTex%d.xyz, 1.0)", "aTex%d"};
                in = Format(pad[size], st.coordIndex);
            }
        }
        if (st.transformCount) in = Format("(uTexMatrix[%u] * %s)", i, in.c_str());
        s += Format("    vT%u = %s;\n", i, in.c_str());
    }
}

}  // namespace

// The text is built in the order GLSL needs: declarations, then the position, the colours, fog,
// clipping, point size and last the coordinates. Later parts of main rely on viewPos and n, which
// the position part and Lighting provide.
std::string VertexSource(const FixedFunctionKey& k) {
    const VertexInputs& in = k.inputs;
    // Lighting needs the normal, and so may a stage with generated coordinates; a stage that
    // merely passes its set along doesn't count.
    const bool needNormal = k.lighting || [&] {
        for (const auto& st : k.stages)
            if (st.colorOp && st.coordMode) return true;
        return false;
    }();
    std::string s = "#version 330 core\n";
    const char* flat = k.flatShade ? "flat " : "";
    s += "layout(location = 0) in vec4 aPosition;\n";
    if (in.normal) s += "layout(location = 1) in vec3 aNormal;\n";
    // A layout without colours gets white diffuse and black specular as constants, so the rest of
    // the text can use the names without asking.
    s += in.diffuse ? "layout(location = 2) in vec4 aColor0;\n" : "const vec4 aColor0 = vec4(1.0);\n";
    s += in.specular ? "layout(location = 3) in vec4 aColor1;\n" : "const vec4 aColor1 = vec4(0.0);\n";
    for (int i = 0; i < 8; ++i)
        if (in.texCoordSize[i]) s += Format("layout(location = %d) in vec4 aTex%d;\n", 4 + i, i);
    if (in.pointSize) s += "layout(location = 12) in float aPointSize;\n";
    s += "uniform mat4 uWorldView, uProjection, uWorld, uTexMatrix[8];\n"
         "uniform mat3 uNormalMatrix;\n"
         "uniform vec4 uViewport, uPixel, uFog, uGlobalAmbient, uMaterial[4], uClipPlane[6];\n"
         "uniform float uPower, uPointSize;\n"
         "uniform vec4 uPointScale, uPointLimits;\n"
         "uniform mat4 uBlendWorldView[4];\nuniform mat3 uBlendNormal[4];\n"
         "uniform vec4 uLightDiffuse[8], uLightSpecular[8], uLightAmbient[8], uLightPosition[8], uLightDirection[8],"
         " uLightAttenuation[8], uLightSpot[8];\n";
    s += Format("%sout vec4 vD0;\n%sout vec4 vD1;\nout float vFogS;\nout vec4 vT0, vT1, vT2, vT3, vT4, vT5, vT6, vT7;\n",
                flat, flat);
    if (k.clipPlanes) s += "out float gl_ClipDistance[6];\n";
    s += "vec4 sphere(vec3 r) { float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));"
         " return vec4(r.x / m + 0.5, r.y / m + 0.5, 0.0, 1.0); }\n";
    // The defines have to follow the uniform declarations, or they would rename those too. Placed
    // here they make main read the vertex's blended matrices wherever it says uWorldView or
    // uNormalMatrix.
    if (k.vertexBlend) s += "layout(location = 13) in vec4 aBlendWeight;\n#define uWorldView blendWorldView\n#define uNormalMatrix blendNormal\n";
    s += "void main() {\n";
    if (k.vertexBlend) BlendMatrices(k.vertexBlend, s);
    // The fourth component is 1 / w, so 0.5 gives w = 2. Multiplying the finished position by w
    // leaves the screen place unchanged but lets GL interpolate colours and coordinates in
    // perspective. w also serves as the view depth for fog.
    if (in.pretransformed) {
        // Screen position: Direct3D's pixel centres are on whole coordinates.
        s += "    float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n"
             "    vec2 ndc = (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw * 2.0 - 1.0;\n"
             "    gl_Position = vec4(ndc, aPosition.z * 2.0 - 1.0, 1.0) * w;\n"
             "    vec4 viewPos = vec4(0.0, 0.0, w, 1.0);\n"
             "    vec3 n = vec3(0.0, 0.0, 1.0);\n";
    } else {
        // The negated y makes rows run top-down, and the uPixel terms, scaled by p.w to survive
        // the perspective divide, shift the picture by half a pixel to match Direct3D's pixel
        // centres.
        s += "    vec4 viewPos = uWorldView * vec4(aPosition.xyz, 1.0);\n"
             "    vec4 p = uProjection * viewPos;\n"
             // Rows run top-down in memory and in GL alike; depth goes from [0,w] to [-w,w].
             "    gl_Position = vec4(p.x + p.w * uPixel.x, -p.y + p.w * uPixel.y, 2.0 * p.z - p.w, p.w);\n";
        // Together with Lighting these branches declare n exactly once: here as a constant when
        // there is no normal to use, below for generated coordinates without lighting, and in
        // Lighting otherwise.
        s += needNormal && in.normal ? "" : "    vec3 n = vec3(0.0, 0.0, 1.0);\n";
        if (needNormal && in.normal && !k.lighting)
            s += k.normalize ? "    vec3 n = normalize(uNormalMatrix * aNormal);\n" : "    vec3 n = uNormalMatrix * aNormal;\n";
    }
    if (k.lighting) {
        Lighting(k, in.normal, s);
    } else {
        s += "    vD0 = aColor0;\n    vD1 = aColor1;\n";
    }
    s += "    vFogS = 1.0;\n";
    if (k.fog) {
        // What vFogS carries depends on the mode: the view depth for table fog, where the pixel
        // stage works out the factor, and the finished factor for vertex fog. With neither, the
        // specular alpha is the factor, or 1 when the layout has no specular colour.
        if (k.tableFog) {
            s += "    vFogS = viewPos.z;\n";
        } else if (k.vertexFog) {
            s += k.rangeFog ? "    float d = length(viewPos.xyz);\n" : "    float d = viewPos.z;\n";
            s += Format("    vFogS = %s;\n", FogFactor(k.vertexFog));
        } else if (in.specular) {
            s += "    vFogS = aColor1.a;\n";
        }
    }
    // The planes are given in world space, so the position is taken through the world matrix. A
    // plane that is off gets no distance written, and the backend leaves its GL switch off.
    for (int i = 0; i < 6; ++i)
        if (k.clipPlanes & (1 << i))
            s += Format("    gl_ClipDistance[%d] = dot(uWorld * vec4(aPosition.xyz, 1.0), uClipPlane[%d]);\n", i, i);
    s += in.pointSize ? "    float size = aPointSize;\n" : "    float size = uPointSize;\n";
    // Scaled points: height * size * sqrt(1 / (A + B d + C d^2)) with d the camera distance.
    if (k.pointScale)
        s += "    float de = length(viewPos.xyz);\n"
             "    size = uViewport.w * size * inversesqrt(max(dot(uPointScale.xyz, vec3(1.0, de, de * de)), 1e-30));\n";
    // The limits apply to a scaled and an unscaled size alike.
    s += "    gl_PointSize = clamp(size, uPointLimits.x, uPointLimits.y);\n";
    TextureCoordinates(k, s);
    s += "}\n";
    return s;
}

// --- Pixel stage ---

namespace {

// The low bits choose the source and the two flags modify it. Replication has to come before the
// complement: the diffuse colour with both flags becomes (1.0 - vec4(vD0.a)).
std::string Argument(DWORD arg, UINT stage) {
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE: base = "vD0"; break;
        case D3DTA_CURRENT: base = "current"; break;
        case D3DTA_TEXTURE: base = Format("tex%u", stage); break;
        case D3DTA_TFACTOR: base = "uTextureFactor"; break;
        case D3DTA_SPECULAR: base = "vD1"; break;
        case D3DTA_TEMP: base = "temp"; break;
        case D3DTA_CONSTANT: base = Format("uStageConstant[%u]", stage); break;
        default: base = "vec4(0.0)"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE) base = "vec4(" + base + ".a)";
    if (arg & D3DTA_COMPLEMENT) base = "(1.0 - " + base + ")";
    return base;
}

// One operation over the arguments; `tex` names the stage's texture sample.
std::string Operation(uint8_t op, const std::string a[3], const std::string& tex) {
    // Numbered printf arguments let a formula repeat or skip its inputs: 1 to 3 are the stage's
    // arguments 0 to 2, and 4 is the texture sample. mix names the third before the second, so a
    // blend factor of 1 yields argument 1.
    const char* f = nullptr;
    switch (op) {
        case D3DTOP_SELECTARG1: f = "%2$s"; break;
        case D3DTOP_SELECTARG2: f = "%3$s"; break;
        case D3DTOP_MODULATE: f = "%2$s * %3$s"; break;
        case D3DTOP_MODULATE2X: f = "%2$s * %3$s * 2.0"; break;
        case D3DTOP_MODULATE4X: f = "%2$s * %3$s * 4.0"; break;
        case D3DTOP_ADD: f = "%2$s + %3$s"; break;
        case D3DTOP_ADDSIGNED: f = "%2$s + %3$s - 0.5"; break;
        case D3DTOP_ADDSIGNED2X: f = "(%2$s + %3$s - 0.5) * 2.0"; break;
        case D3DTOP_SUBTRACT: f = "%2$s - %3$s"; break;
        case D3DTOP_ADDSMOOTH: f = "%2$s + %3$s - %2$s * %3$s"; break;
        case D3DTOP_BLENDDIFFUSEALPHA: f = "mix(%3$s, %2$s, vD0.a)"; break;
        case D3DTOP_BLENDTEXTUREALPHA: f = "mix(%3$s, %2$s, %4$s.a)"; break;
        case D3DTOP_BLENDFACTORALPHA: f = "mix(%3$s, %2$s, uTextureFactor.a)"; break;
        case D3DTOP_BLENDTEXTUREALPHAPM: f = "%2$s + %3$s * (1.0 - %4$s.a)"; break;
        case D3DTOP_BLENDCURRENTALPHA: f = "mix(%3$s, %2$s, current.a)"; break;
        case D3DTOP_PREMODULATE: f = "%2$s"; break;
        case D3DTOP_MODULATEALPHA_ADDCOLOR: f = "%2$s + %2$s.a * %3$s"; break;
        case D3DTOP_MODULATECOLOR_ADDALPHA: f = "%2$s * %3$s + %2$s.a"; break;
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: f = "(1.0 - %2$s.a) * %3$s + %2$s"; break;
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: f = "(1.0 - %2$s) * %3$s + %2$s.a"; break;
        case D3DTOP_DOTPRODUCT3: f = "vec4(dot((%2$s.rgb - 0.5) * 2.0, (%3$s.rgb - 0.5) * 2.0))"; break;
        case D3DTOP_MULTIPLYADD: f = "%1$s + %2$s * %3$s"; break;
        case D3DTOP_LERP: f = "mix(%3$s, %2$s, %1$s)"; break;
        default: f = "current"; break;  // bump mapping stages leave the colour alone
    }
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, f, a[0].c_str(), a[1].c_str(), a[2].c_str(), tex.c_str());
    return buffer;
}

// Both sides are whole numbers from 0 to 255: FragmentSource rounds the alpha into that range and
// uAlphaRef arrives unscaled. That is what makes the equal and not-equal tests dependable.
const char* Comparison(uint8_t func) {
    switch (func) {
        case D3DCMP_NEVER: return "false";
        case D3DCMP_LESS: return "a < uAlphaRef";
        case D3DCMP_EQUAL: return "a == uAlphaRef";
        case D3DCMP_LESSEQUAL: return "a <= uAlphaRef";
        case D3DCMP_GREATER: return "a > uAlphaRef";
        case D3DCMP_NOTEQUAL: return "a != uAlphaRef";
        case D3DCMP_GREATEREQUAL: return "a >= uAlphaRef";
        default: return "true";
    }
}

}  // namespace

std::string PointSpriteCoordinates() {
    std::string s;
    for (int i = 0; i < 8; ++i) s += Format("#define vT%d vec4(gl_PointCoord, 0.0, 1.0)\n", i);
    return s;
}

// Mirrors the interface VertexSource writes, including the flat qualifier, since a mismatch
// between the stages can stop the program from linking. The stages then run in order over current
// and temp, followed by specular, fog and the alpha test.
std::string FragmentSource(const FixedFunctionKey& k) {
    std::string s = "#version 330 core\n";
    const char* flat = k.flatShade ? "flat " : "";
    s += Format("%sin vec4 vD0;\n%sin vec4 vD1;\nin float vFogS;\nin vec4 vT0, vT1, vT2, vT3, vT4, vT5, vT6, vT7;\n",
                flat, flat);
    // The macros replace the names vT0 to vT7, so they must come after the declarations of those
    // names.
    if (k.pointSprite) s += PointSpriteCoordinates();
    s += "uniform vec4 uTextureFactor, uStageConstant[8], uFog, uFogColor, uBumpEnv[8];\n"
         "uniform float uAlphaRef;\n"
         "layout(location = 0) out vec4 oColor;\n";
    static const char* const samplers[] = {"", "sampler2D", "samplerCube", "sampler3D"};
    for (UINT i = 0; i < kTextureStages && k.stages[i].colorOp; ++i)
        if (k.stages[i].textureType) s += Format("uniform %s uTex%u;\n", samplers[k.stages[i].textureType], i);
    s += "void main() {\n    vec4 current = vD0, temp = vec4(0.0);\n    vec2 bump = vec2(0.0);\n";
    for (UINT i = 0; i < kTextureStages && k.stages[i].colorOp; ++i) {
        const auto& st = k.stages[i];
        const std::string tex = Format("tex%u", i);
        if (st.textureType) {
            std::string coord = Format("vT%u", i);
            // Divides by the last component the transform produced: a count of 3 gives vT / vT[2],
            // so u and v are divided by the third component. A count of 1 has no separate divisor.
            if (st.projected && st.transformCount > 1)
                coord = Format("(vT%u / vT%u[%u])", i, i, st.transformCount - 1);
            // A bump offset shifts 2-D lookups alone; cube and volume textures take their three
            // components unshifted.
            const char* swizzle = st.textureType == 1 ? ".xy + bump" : ".xyz";
            s += Format("    vec4 tex%u = texture(uTex%u, %s%s);\n", i, i, coord.c_str(), swizzle);
        } else {
            // A stage without a texture reads white, with the current alpha (untextured vertex
            // alpha blends under the default stage states).
            s += Format("    vec4 tex%u = vec4(1.0, 1.0, 1.0, current.a);\n", i);
        }
        // The offset is spent by the sample just taken, so it is cleared unless this stage sets a
        // new one for the next.
        s += "    bump = vec2(0.0);\n";
        // uBumpEnv holds the matrix as 00, 01, 10, 11, so u gathers x and z and v gathers y and w.
        // The stage then skips the colour operations and hands current on untouched.
        if (st.colorOp == D3DTOP_BUMPENVMAP || st.colorOp == D3DTOP_BUMPENVMAPLUMINANCE) {
            s += Format("    bump = vec2(dot(tex%u.xy, uBumpEnv[%u].xz), dot(tex%u.xy, uBumpEnv[%u].yw));\n", i, i, i, i);
            continue;
        }
        std::string ca[3], aa[3];
        for (int a = 0; a < 3; ++a) {
            ca[a] = Argument(st.colorArg[a], i);
            aa[a] = Argument(st.alphaArg[a], i);
        }
        const std::string color = Operation(st.colorOp, ca, tex);
        // A dot product fills all four channels, so its own alpha stands and the alpha operation
        // is ignored. A disabled alpha operation keeps the current alpha.
        const std::string alpha = st.colorOp == D3DTOP_DOTPRODUCT3 || st.alphaOp == D3DTOP_DISABLE
                                      ? std::string(st.colorOp == D3DTOP_DOTPRODUCT3 ? "r.a" : "current.a")
                                      : "(" + Operation(st.alphaOp, aa, tex) + ").a";
        // The result is collected in r first, so the alpha formula still sees the old current
        // while the colour is already done. The braces let the next stage declare its own r.
        s += Format("    { vec4 r = clamp(%s, 0.0, 1.0); r.a = clamp(%s, 0.0, 1.0); %s = r; }\n", color.c_str(),
                    alpha.c_str(), st.resultTemp ? "temp" : "current");
    }
    // Specular light is added after the texture stages and before fog, so fog covers the highlight
    // as well.
    if (k.specularEnable) s += "    current.rgb = clamp(current.rgb + vD1.rgb, 0.0, 1.0);\n";
    if (k.fog) {
        if (k.tableFog) s += Format("    float d = vFogS;\n    float f = %s;\n", FogFactor(k.tableFog));
        else s += "    float f = clamp(vFogS, 0.0, 1.0);\n";
        // A factor of 1 keeps the colour and 0 gives pure fog; the alpha is left alone for the
        // test and the blending.
        s += "    current.rgb = mix(uFogColor.rgb, current.rgb, f);\n";
    }
    // Rounding to a whole step lets the alpha meet the integer reference exactly: 0.5 becomes
    // floor(127.5 + 0.5) = 128.
    if (k.alphaFunc) s += Format("    float a = floor(current.a * 255.0 + 0.5);\n    if (!(%s)) discard;\n", Comparison(k.alphaFunc));
    // A constant colour lets the compiler drop what only the colour needed (a depth pass).
    s += k.colourUnwritten ? "    oColor = vec4(0.0);\n}\n" : "    oColor = current;\n}\n";
    return s;
}

}  // namespace platform::gl
