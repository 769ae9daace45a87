// The engine-fed variables a technique may declare, written before every pass from the state
// cache, the device, the current camera, the scene's lights and the material's clock.
#include <cfloat>
#include <cstring>
#include <map>

#include "Engine/SceneLink.h"
#include "Engine/StateManager.h"
#include "MaterialEffect.h"
#include "NormalizationCubeMap.h"
#include "Utils/ProcessWide.h"

namespace {

// Built on the first call and shared afterwards. BindFrameVariables walks this table, so a
// technique variable whose name is not listed gets no engine value. A new entry also needs a case
// in WriteFrameVariable or WriteLightFrameVariable.
const std::map<std::string, FrameVariableId>& FrameNames() {
    static const std::map<std::string, FrameVariableId> kNames = {
        {"WorldViewProjectionMatrix", FvWorldViewProjectionMatrix},
        {"ViewProjectionMatrix", FvViewProjectionMatrix},
        {"WorldViewMatrix", FvWorldViewMatrix},
        {"WorldMatrix", FvWorldMatrix},
        {"InverseWorldMatrix", FvInverseWorldMatrix},
        {"EyePosition", FvEyePosition},
        {"TextureFactor", FvTextureFactor},
        {"InverseTransposeWorldMatrix", FvInverseTransposeWorldMatrix},
        {"NormalizationCubeMap", FvNormalizationCubeMap},
        {"LightPosition", FvLightPosition},
        {"LightRangeValues", FvLightRangeValues},
        {"LightMaterialAmbient", FvLightMaterialAmbient},
        {"LightMaterialDiffuse", FvLightMaterialDiffuse},
        {"LightMaterialSpecular", FvLightMaterialSpecular},
        {"MaterialDiffuse", FvMaterialDiffuse},
        {"EnvironmentType", FvEnvironmentType},
        {"InverseTransposeWorldViewMatrix", FvInverseTransposeWorldViewMatrix},
        {"SpecularType", FvSpecularType},
        {"InverseTransposeViewMatrix", FvInverseTransposeViewMatrix},
        {"FogColor", FvFogColor},
        {"FogDensity", FvFogDensity},
        {"FogLinearParameters", FvFogLinearParameters},
        {"Ambient", FvAmbient},
        {"AmbientColor", FvAmbientColor},
        {"LightRange", FvLightRange},
        {"LightDirection", FvLightDirection},
        {"ShaderLightParameters", FvShaderLightParameters},
        {"Time", FvTime},
        {"ProjectionMatrix", FvProjectionMatrix},
        {"ViewMatrix", FvViewMatrix},
        {"DepthBias", FvDepthBias},
        {"ClipPlane", FvClipPlane},
        {"DiffuseBlend", FvDiffuseBlend},
    };
    return kNames;
}

// Depth bias that ApplyOmniPass gives to the passes after the first.
struct MultipassDepthBias {
    float value = 0.001f;
};

// Unpacks a D3DCOLOR, stored as alpha, red, green, blue from the top byte down, into x = red
// through w = alpha. The scale is 1/255, so 0xFF804000 becomes about (0.502, 0.251, 0, 1).
D3DXVECTOR4 ColorVector(DWORD argb) {
    const float scale = 0.003921569f;
    return {float((argb >> 16) & 0xFF) * scale, float((argb >> 8) & 0xFF) * scale, float(argb & 0xFF) * scale,
            float(argb >> 24) * scale};
}

// The plain matrix variables are written in this transposed form. The inverse-transpose ones skip
// the call, because their own transpose cancels it.
D3DXMATRIX Transposed(const D3DXMATRIX& m) {
    D3DXMATRIX out;
    D3DXMatrixTranspose(&out, &m);
    return out;
}

D3DXMATRIX Inverse(const D3DXMATRIX& m) {
    D3DXMATRIX out;
    D3DXMatrixInverse(&out, nullptr, &m);
    return out;
}

// D3DX transforms row vectors, so the left factor applies first: Product(W, V) goes through world
// and then view. Swapping the arguments gives a different matrix.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

D3DXVECTOR4 Mul(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The three attenuation factors pass through unchanged and w is derived from the linear one: an
// Attenuation1 of 0.08 gives 0.04 / 0.08 = 0.5.
D3DXVECTOR4 RangeValues(const D3DLIGHT9& light) {
    return {light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.04f / light.Attenuation1};
}

// Infinities from a zero range or smoothness are meant: shaders clamp them.
D3DXVECTOR4 ShaderParameters(const ILight& light) {
    const float r = light.GetShaderRange();
    const float s = light.GetShaderAttenuationSmooth();
    // With a range of 100 and a smoothness of 25, k is 100 / 25 + 1 = 5 and the result is (-0.01,
    // -0.04, 5, 0.2). The reciprocals are taken here, which leaves the shader multiplications
    // instead of divisions.
    const float k = r / s + 1.0f;
    return {-1.0f / r, -1.0f / s, k, 1.0f / k};
}

}  // namespace

// Direct3D 9 keeps float render states as raw bits in a DWORD, so the bits are copied and not
// converted: 0x3F800000 gives 1.0, where a numeric cast would give 1065353216. The memcpy also
// avoids reading a DWORD through a float pointer.
float DwordAsFloat(DWORD value) {
    float f;
    std::memcpy(&f, &value, sizeof f);
    return f;
}

// ApplyOmniPass reads the value on each call, so a change shows from the next pass it applies.
void SetMultipassDepthBias(float value) { ProcessWide<MultipassDepthBias>::Get().value = value; }
float GetMultipassDepthBias() { return ProcessWide<MultipassDepthBias>::Get().value; }

// Appends to the list without clearing it, which lets BindAmbientVariables add a second
// technique's variables to m_frameBindings. The FindVariable test matters because
// WriteFrameVariable dereferences the stored variable without a null check.
void MaterialEffect::BindFrameVariables(Technique& technique, std::vector<FrameVariableBinding>& list) {
    for (const auto& [name, id] : FrameNames())
        if (technique.FindVariable(name)) list.push_back({technique.GetVariable(name), id});
}

// Writes the bound variables in list order. The slot matters only to the single forms of light
// range, direction and shader parameters; the other values ignore it.
void MaterialEffect::UpdateFrameVariables(int lightSlot) {
    for (const FrameVariableBinding& binding : m_frameBindings) WriteFrameVariable(binding, lightSlot);
}

// Takes the transforms from the state cache, so world, view and projection must be set there
// before the frame variables are updated. The id picks the value, and ids without a case of their
// own go on to WriteLightFrameVariable.
void MaterialEffect::WriteFrameVariable(const FrameVariableBinding& binding, int lightSlot) {
    EffectVariable& variable = *binding.variable;
    CStateManager& cache = *m_pStateManager;
    const D3DXMATRIX W(*cache.GetTransformCache(D3DTS_WORLD));
    const D3DXMATRIX V(*cache.GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX P(*cache.GetTransformCache(D3DTS_PROJECTION));
    switch (binding.id) {
        case FvWorldViewProjectionMatrix: variable.SetMatrix(Transposed(Product(Product(W, V), P))); break;
        case FvViewProjectionMatrix: variable.SetMatrix(Transposed(Product(V, P))); break;
        case FvWorldViewMatrix: variable.SetMatrix(Transposed(Product(W, V))); break;
        case FvWorldMatrix: variable.SetMatrix(Transposed(W)); break;
        case FvInverseWorldMatrix: variable.SetMatrix(Transposed(Inverse(W))); break;
        // The inverse transpose would be transposed once more for the shader, and two transposes
        // cancel, so the bare inverse is written. The two cases below work the same way.
        case FvInverseTransposeWorldMatrix: variable.SetMatrix(Inverse(W)); break;
        case FvInverseTransposeWorldViewMatrix: variable.SetMatrix(Inverse(Product(W, V))); break;
        case FvInverseTransposeViewMatrix: variable.SetMatrix(Inverse(V)); break;
        case FvProjectionMatrix: variable.SetMatrix(Transposed(P)); break;
        case FvViewMatrix: variable.SetMatrix(Transposed(V)); break;
        case FvEyePosition: {
            const ISceneCamera* camera = GetSceneLink().currentCamera;
            // Without a current camera the eye sits at the world origin, so the variable is still
            // written.
            variable.SetVector(camera ? D3DXVECTOR4(camera->GetWorldPosition(), 0.0f) : D3DXVECTOR4(0, 0, 0, 0));
            break;
        }
        case FvTextureFactor: {
            // The first map present supplies the factor, in the order diffuse, projection,
            // diffuse-alpha. The last is also the fallback when none of them is present.
            const int id = m_slots[MapDiffuse].present      ? MapDiffuse
                           : m_slots[MapProjection].present ? MapProjection
                                                            : MapDiffuseAlpha;
            // The factor lands in the alpha byte and the colour bytes stay zero: 255 gives
            // 0xFF000000 and 128 gives 0x80000000. GetAlphaFactor returns 0 for a map that is not
            // a DiffuseMap.
            variable.SetDWORD(m_maps.GetAlphaFactor(id) << 24);
            break;
        }
        case FvNormalizationCubeMap: {
            IDirect3DCubeTexture9* cube = nullptr;
            // If no cube map can be had, the variable is not written in this update.
            if (GetNormalizationCubeMap().Get(&cube)) variable.SetTexture(cube);
            break;
        }
        case FvMaterialDiffuse: {
            // Zeroed first, so without a device the variable receives (0, 0, 0, 0).
            D3DMATERIAL9 material{};
            if (m_pDevice) m_pDevice->GetMaterial(&material);
            const D3DCOLORVALUE& d = material.Diffuse;
            variable.SetVector({d.r, d.g, d.b, d.a});
            break;
        }
        // 3 needs an environment map that holds a cube texture; a flat texture and an empty slot
        // both give 2. The specular slot below follows the same rule.
        case FvEnvironmentType: variable.SetDWORD(m_maps.HasCubeTexture(MapEnvironment) ? 3 : 2); break;
        case FvSpecularType: variable.SetDWORD(m_maps.HasCubeTexture(MapSpecular) ? 3 : 2); break;
        case FvFogColor: variable.SetVector(ColorVector(cache.GetRenderState(D3DRS_FOGCOLOR))); break;
        case FvFogDensity: {
            const float density = DwordAsFloat(cache.GetRenderState(D3DRS_FOGDENSITY));
            variable.SetVector({density, density, density, density});
            break;
        }
        case FvFogLinearParameters: {
            // Equal start and end give an infinite slope on purpose.
            const float start = DwordAsFloat(cache.GetRenderState(D3DRS_FOGSTART));
            const float end = DwordAsFloat(cache.GetRenderState(D3DRS_FOGEND));
            // Holds the terms of linear fog, (end - distance) * x. With start 50 and end 150, x is
            // 0.01, and a distance of 100 gives (150 - 100) * 0.01 = 0.5.
            variable.SetVector({1.0f / (end - start), end, 0, 0});
            break;
        }
        // Passes the ambient render state on as a packed colour, while AmbientColor below unpacks
        // the same state into a float vector.
        case FvAmbient: variable.SetDWORD(cache.GetRenderState(D3DRS_AMBIENT)); break;
        case FvAmbientColor: variable.SetVector(ColorVector(cache.GetRenderState(D3DRS_AMBIENT))); break;
        case FvTime: {
            const float t = float(m_timer.GetTime());
            variable.SetVector({t, t, t, t});
            break;
        }
        case FvDepthBias:
            variable.SetVector({DwordAsFloat(cache.GetRenderState(D3DRS_DEPTHBIAS)), 0, 0, 0});
            break;
        case FvClipPlane: {
            // This default gives a dot product of 1 with any point whose w is 1, so a shader that
            // clips on a negative result keeps everything while the plane is off.
            D3DXVECTOR4 plane(0, 0, 0, 1);
            // Bit 0 of the enable mask stands for clip plane 0, the only one read here.
            // GetClipPlane fills four floats starting at x, which covers the whole vector.
            if ((cache.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) && m_pDevice) m_pDevice->GetClipPlane(0, &plane.x);
            variable.SetVector(plane);
            break;
        }
        // A combined diffuse-and-alpha map reaches the effects under the plain diffuse names: this
        // tells them its alpha is to be blended.
        case FvDiffuseBlend: variable.SetDWORD(m_slots[MapDiffuseAlpha].present ? TRUE : FALSE); break;
        // The eight light ids arrive here, in both their array and their single forms.
        default: WriteLightFrameVariable(variable, binding.id, lightSlot); break;
    }
}

// Array variables take their values from the scene's enabled lights and ignore lightSlot. Single
// ones take colours, position and attenuation from the first enabled light in the state cache, and
// the remaining values from the light lightSlot selects.
void MaterialEffect::WriteLightFrameVariable(EffectVariable& variable, FrameVariableId id, int lightSlot) {
    CStateManager& cache = *m_pStateManager;
    const ILightSet* lights = LightSet();
    const size_t lightCount = lights ? lights->GetEnabledLightCount() : 0;
    // Null when there is no light set or the index is negative or past the last enabled light. The
    // single forms that depend on it are then not written.
    const ILight* slotLight =
        lights && lightSlot >= 0 && size_t(lightSlot) < lightCount ? lights->GetEnabledLight(size_t(lightSlot)) : nullptr;
    D3DMATERIAL9 material{};
    if (m_pDevice) m_pDevice->GetMaterial(&material);
    const D3DXVECTOR4 ambient = ColorVector(cache.GetRenderState(D3DRS_AMBIENT));

    if (variable.GetKind() == TVVectorArray) {
        if (!lights) return;
        const unsigned declared = variable.GetDeclaredArraySize();
        // With 8 entries declared and 3 lights enabled this is 3; with 2 declared and 3 enabled it
        // is 2.
        const unsigned used = unsigned(std::min<size_t>(declared, lightCount));
        // Gives each light id its own buffer in m_scratch. The at() lookup below throws for an id
        // without an entry, so a new light variable that can be an array must be added here too.
        static const std::map<FrameVariableId, int> kScratch = {
            {FvLightRange, 0},         {FvLightDirection, 1},     {FvShaderLightParameters, 2},
            {FvLightPosition, 3},      {FvLightMaterialDiffuse, 4}, {FvLightMaterialSpecular, 5},
            {FvLightMaterialAmbient, 6}, {FvLightRangeValues, 7}};
        std::vector<D3DXVECTOR4>& out = m_scratch[kScratch.at(id)];
        // Some cases fill up to the declared size and others up to the light count, so the buffer
        // must hold the larger. It only grows and keeps old values, which is why each case fills
        // the entries it sends.
        if (out.size() < std::max<size_t>(declared, lightCount)) out.resize(std::max<size_t>(declared, lightCount));
        const float m = FLT_MAX;
        auto light = [&](size_t i) { return lights->GetEnabledLight(i); };
        switch (id) {
            case FvLightPosition:
                // Entries without a light are placed at FLT_MAX, far beyond any real scene
                // position, so that a shader looping over the whole array does not find a stale
                // light nearby.
                for (unsigned i = 0; i < declared; ++i)
                    out[i] = i < lightCount ? light(i)->GetWorldPosition4() : D3DXVECTOR4(m, m, m, 0);
                variable.SetFloat4Array(out.data(), declared);
                break;
            case FvLightRangeValues:
                // With no lights enabled there is nothing to send, and the variable is not
                // written.
                if (lightCount == 0) break;
                for (size_t i = 0; i < lightCount; ++i) out[i] = RangeValues(light(i)->GetD3DLight());
                variable.SetFloat4Array(out.data(), unsigned(lightCount));
                break;
            case FvLightMaterialAmbient:
                // The global ambient is added to each light's own: material 0.5, light 0.2 and
                // global 0.1 give 0.5 * 0.3 = 0.15. A shader that sums the entries therefore
                // counts the global part once per light.
                for (size_t i = 0; i < lightCount; ++i) {
                    const D3DCOLORVALUE& a = light(i)->GetD3DLight().Ambient;
                    const D3DCOLORVALUE& k = material.Ambient;
                    out[i] = {k.r * (a.r + ambient.x), k.g * (a.g + ambient.y), k.b * (a.b + ambient.z), 0};
                }
                variable.SetFloat4Array(out.data(), unsigned(lightCount));
                break;
            case FvLightMaterialDiffuse:
                // Entries with a light get w = 1 in place of the product's alpha, and the rest are
                // zeroed. The full declared size is sent, so a light that has gone out leaves no
                // colour behind.
                for (unsigned i = 0; i < declared; ++i) {
                    if (i < used) {
                        const D3DXVECTOR4 c = Mul(material.Diffuse, light(i)->GetD3DLight().Diffuse);
                        out[i] = {c.x, c.y, c.z, 1};
                    } else {
                        out[i] = {0, 0, 0, 0};
                    }
                }
                variable.SetFloat4Array(out.data(), declared);
                break;
            case FvLightMaterialSpecular:
                // Sends the first `used` entries alone, without the padding the diffuse colours
                // get. The w component keeps the product of the two alphas.
                for (unsigned i = 0; i < used; ++i) out[i] = Mul(material.Specular, light(i)->GetD3DLight().Specular);
                variable.SetFloat4Array(out.data(), used);
                break;
            case FvLightRange:
                // The whole declared array is sent, with a range of 0 where no light exists.
                // Directions below are padded with zero vectors in the same way.
                for (unsigned i = 0; i < declared; ++i) {
                    const float r = i < lightCount ? light(i)->GetShaderRange() : 0.0f;
                    out[i] = {r, r, r, 0};
                }
                variable.SetFloat4Array(out.data(), declared);
                break;
            case FvLightDirection:
                for (unsigned i = 0; i < declared; ++i)
                    out[i] = i < lightCount ? D3DXVECTOR4(light(i)->GetDirection(), 0) : D3DXVECTOR4(0, 0, 0, 0);
                variable.SetFloat4Array(out.data(), declared);
                break;
            case FvShaderLightParameters:
                for (unsigned i = 0; i < used; ++i) out[i] = ShaderParameters(*light(i));
                variable.SetFloat4Array(out.data(), used);
                break;
            default: break;
        }
        return;
    }

    // Single forms: the first enabled slot's light for the material colours, the pass's slot
    // light for range, direction and shader parameters.
    D3DLIGHT9 first{};
    bool hasFirst = false;
    // Stops at the first enabled slot whose light can be read; if reading fails, the search moves
    // on to the next enabled slot. These are state cache slots, while lightSlot indexes the light
    // set's enabled lights.
    for (DWORD slot = 0; slot < CStateManager::kLights && !hasFirst; ++slot)
        if (cache.IsLightEnabled(slot)) hasFirst = SUCCEEDED(cache.GetLight(slot, &first));
    switch (id) {
        case FvLightPosition:
            // During omni passes SetLightVariables writes this name for the light of the current
            // pass, so the first light must not replace it here. The same holds for the other
            // cases that test m_omniPass.
            if (!m_omniPass && hasFirst) variable.SetVector({first.Position.x, first.Position.y, first.Position.z, 0});
            break;
        case FvLightRangeValues:
            if (!m_omniPass && hasFirst) variable.SetVector(RangeValues(first));
            break;
        case FvLightMaterialAmbient:
            if (!m_omniPass) {
                const D3DCOLORVALUE& k = material.Ambient;
                const D3DCOLORVALUE& a = first.Ambient;  // black without a light
                variable.SetVector({k.r * (ambient.x + a.r), k.g * (ambient.y + a.g), k.b * (ambient.z + a.b), 0});
            }
            break;
        case FvLightMaterialDiffuse:
            // Needs no light: `first` is then zeroed and the result is (0, 0, 0, 1), which clears
            // a colour left from an earlier light.
            if (!m_omniPass) {
                const D3DXVECTOR4 c = Mul(material.Diffuse, first.Diffuse);
                variable.SetVector({c.x, c.y, c.z, 1});
            }
            break;
        case FvLightMaterialSpecular:
            if (!m_omniPass && hasFirst) {
                const D3DXVECTOR4 c = Mul(material.Specular, first.Specular);
                // Only this single form is scaled, alpha included: material 0.5 and light 0.4 give
                // 0.66 here, but 0.2 in the array form and in SetLightVariables. The result can
                // exceed 1.
                variable.SetVector({3.3f * c.x, 3.3f * c.y, 3.3f * c.z, 3.3f * c.w});
            }
            break;
        case FvLightRange:
            // The range fills all four components here, while the array form sets w to 0.
            if (slotLight) {
                const float r = slotLight->GetShaderRange();
                variable.SetVector({r, r, r, r});
            }
            break;
        case FvLightDirection:
            if (slotLight) variable.SetVector(D3DXVECTOR4(slotLight->GetDirection(), 0));
            break;
        case FvShaderLightParameters:
            if (slotLight) variable.SetVector(ShaderParameters(*slotLight));
            break;
        default: break;
    }
}
