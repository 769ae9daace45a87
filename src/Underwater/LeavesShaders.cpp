// The seaweed programs: creating them from their files, and the constants, states and effect
// variables set before each draw.
#include <string>
#include <vector>

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Engine/Technique.h"
#include "Scene/GeomObject.h"
#include "Underwater/Leaves.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"

namespace {

// Position, normal and two texture sets in stream 0: the pack's 0x212 vertices.
const D3DVERTEXELEMENT9 kLeavesDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END(),
};

struct LeavesShaderMessages {
    const char* noFile;
    const char* noShader;
};

const LeavesShaderMessages kPlainMessages{
    "Error while initializing leafs. No file with shader.\n",
    "Error while initializing leafs. Failed to create vertex shader.\n",
};
const LeavesShaderMessages kShadowMessages{
    "Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n",
    "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n",
};

// Reads, assembles and creates one program with its declaration. The outputs are written only when
// both objects exist, so a false return leaves the caller's pointers as they were. On success the
// caller owns one reference to each and must release it.
bool CreateLeavesProgram(IDirect3DVertexShader9** shaderOut, IDirect3DVertexDeclaration9** declarationOut,
                         const std::string& fileName, const LeavesShaderMessages& messages) {
    CStateManager* stateManager = GetStateManager();
    IDirect3DDevice9* device = stateManager->GetDevice();
    D3DCAPS9 caps{};
    // Below vertex shader 1.1 it gives up before opening the file, without a log line.
    if (!device || FAILED(device->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1)) return false;
    Storage::IStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    if (!file) {
        LogMessage(GetMainLog(), messages.noFile);
        return false;
    }
    // The spare byte ends the text with a zero: a 100-byte file gets a 101-byte buffer, of which
    // at most 100 are read into.
    std::vector<char> text(size_t(file->GetSize()) + 1, '\0');
    const DWORD read = file->Read(text.data(), DWORD(text.size() - 1));
    LPD3DXBUFFER code = nullptr, errors = nullptr;
    if (FAILED(D3DXAssembleShader(text.data(), UINT(read), nullptr, nullptr, 0, &code, &errors))) {
        const std::string why = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                                     errors->GetBufferSize())
                                       : std::string();
        LogMessage(GetMainLog(), "Error while initializing leafs. Failed to assemble shader from file '%s': %s.\n",
                   fileName.c_str(), why.c_str());
        if (code) code->Release();
        if (errors) errors->Release();
        storage->Close(file);
        return false;
    }
    if (errors) errors->Release();
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* shader = nullptr;
    // The shader is tried only once the declaration exists. A null declaration below therefore
    // implies a null shader, and the declaration is all that may need releasing.
    if (FAILED(device->CreateVertexDeclaration(kLeavesDeclaration, &declaration))) declaration = nullptr;
    if (declaration && FAILED(device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader)))
        shader = nullptr;
    // The device keeps its own copy of the bytecode, so the buffer can go.
    code->Release();
    storage->Close(file);
    if (!declaration || !shader) {
        LogMessage(GetMainLog(), messages.noShader);
        if (declaration) declaration->Release();
        return false;
    }
    *shaderOut = shader;
    *declarationOut = declaration;
    return true;
}

// D3DX matrices multiply row vectors, while a shader takes one register per dot product.
// Transposing puts each column in a register, so a dot product with the position gives one output
// component.
D3DXMATRIX TransposedForShader(const D3DXMATRIX& m) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    return t;
}

}  // namespace

bool CreateLeavesVertexShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                              const std::string& fileName) {
    return CreateLeavesProgram(shader, declaration, fileName, kPlainMessages);
}

bool CreateLeavesShadowVertexShader(IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                                    const std::string& fileName) {
    return CreateLeavesProgram(shader, declaration, fileName, kShadowMessages);
}

// Uploads the registers that the plain and shadow programs share; the callers then add those from
// 25 up. UpdateWindScale must have run, since m_scaledDistort is sent as it stands. View and
// projection come from the state manager's cache, so they must be set there before the draw.
void Leaves::WriteWaveConstants(IDirect3DDevice9* device, bool lightingRegisters) {
    static const float kConstants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    // Factors for the powers 3, 5, 7 and 9 of the sine series, with alternating signs; 0.0083333
    // is 1/5!.
    static const float kSineSeries[4] = {-0.16161616f, 0.0083333f, -0.00019841f, 2.7557310e-6f};
    static const float kPhaseFix[4] = {1.07f, 0.0f, 0.0f, 0.0f};
    static const float kAngles[4] = {4.0f, 1.5707964f, 3.1415927f, 6.2831855f};
    const float time[4] = {float(m_timer.GetTime()), 0.0f, 0.0f, 0.0f};
    const D3DXMATRIX& world = m_pGeometry->GetWorldMatrix();
    const D3DXMATRIX view(*m_pStateManager->GetTransformCache(D3DTS_VIEW));
    const D3DXMATRIX projection(*m_pStateManager->GetTransformCache(D3DTS_PROJECTION));
    const D3DXMATRIX worldView = world * view;
    const D3DXMATRIX worldViewT = TransposedForShader(worldView), allT = TransposedForShader(worldView * projection);
    const FogSettings& fog = m_pOwner->GetFogSettings();
    // The reciprocal lets a program scale fog by multiplying: start 10 and end 60 give 0.02.
    const float fogRegister[4] = {fog.start, fog.end, 1.0f / (fog.end - fog.start), fog.density};
    device->SetVertexShaderConstantF(0, kConstants, 1);
    device->SetVertexShaderConstantF(1, time, 1);
    device->SetVertexShaderConstantF(4, allT, 4);
    device->SetVertexShaderConstantF(8, kSineSeries, 1);
    device->SetVertexShaderConstantF(10, kPhaseFix, 1);
    device->SetVertexShaderConstantF(11, m_scaledDistort[0], 1);
    device->SetVertexShaderConstantF(12, m_scaledDistort[1], 1);
    device->SetVertexShaderConstantF(13, m_scaledDistort[2], 1);
    device->SetVertexShaderConstantF(14, m_waveDirX, 1);
    device->SetVertexShaderConstantF(15, m_waveDirY, 1);
    device->SetVertexShaderConstantF(16, m_waveSpeed, 1);
    device->SetVertexShaderConstantF(17, kAngles, 1);
    if (lightingRegisters) {
        device->SetVertexShaderConstantF(18, m_lightingWaveScale, 1);
        device->SetVertexShaderConstantF(19, m_lightingScaleBias, 1);
    }
    device->SetVertexShaderConstantF(20, fogRegister, 1);
    // A matrix fills four registers, here 21 to 24, which is why the callers continue at 25.
    device->SetVertexShaderConstantF(21, worldViewT, 4);
}

// Without a program the constants are skipped but the states below are still set, as the meshes
// then draw with their own vertex format. The null pixel shader leaves texturing to the
// fixed-function stages, which the coordinate indices below serve.
void Leaves::ApplyShaderConstants() {
    if (m_pVertexShader && m_pDevice) {
        WriteWaveConstants(m_pDevice, m_lighting);
        m_pDevice->SetVertexDeclaration(m_pDeclaration);
        m_pDevice->SetVertexShader(m_pVertexShader);
        m_pDevice->SetPixelShader(nullptr);
        const float frequency[4] = {m_waveFrequency, 0.01f, 0.001f, 0.0001f};
        m_pDevice->SetVertexShaderConstantF(25, frequency, 1);
        m_pDevice->SetVertexShaderConstantF(26, m_ambientColor, 1);
    }
    // A program writes one texture set per output; each stage reads its own.
    for (DWORD stage = 0; stage < 8; ++stage) m_pStateManager->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    // Source-alpha blending mixes with what is already drawn, hence the manager's far-to-near
    // order. At alpha 0.25 a leaf contributes a quarter and the background three quarters.
    m_pStateManager->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pStateManager->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pStateManager->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pStateManager->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void Leaves::ApplyShadowShaderConstants() {
    if (!m_pShadowVertexShader || !m_pDevice) return;
    WriteWaveConstants(m_pDevice, true);
    m_pDevice->SetVertexDeclaration(m_pShadowDeclaration);
    m_pDevice->SetVertexShader(m_pShadowVertexShader);
    m_pDevice->SetPixelShader(nullptr);
    const float frequency[4] = {m_waveFrequency, 0.01f, 0.001f, 0.0001f};
    m_pDevice->SetVertexShaderConstantF(25, frequency, 1);
    // Registers 26 to 29 carry the shadow projection, so 26 does not hold the ambient colour as it
    // does for the plain program.
    m_pDevice->SetVertexShaderConstantF(26, TransposedForShader(m_shadowProjection), 4);
}

// The effect-mode counterpart to the register uploads: values go by name into each mesh's
// technique. The presence of waveDistortx is the test for a seaweed effect, so techniques without
// it are left untouched.
void Leaves::ApplyEffectVariables() {
    for (Mesh* mesh : m_pGeometry->GetMeshes()) {
        Material* material = mesh->GetMaterial();
        if (!material) continue;
        // EnsureTechnique comes before the IsReady test, so a dirty material has the chance to
        // take its values in this same draw.
        if (material->IsDirty()) material->EnsureTechnique();
        Technique* technique = material->IsReady() ? material->GetTechnique() : nullptr;
        if (!technique || !technique->FindVariable("waveDistortx")) continue;
        technique->SetVector("waveDistortx", m_scaledDistort[0]);
        technique->SetVector("waveDistorty", m_scaledDistort[1]);
        technique->SetVector("waveDistortz", m_scaledDistort[2]);
        // Frequency is folded into the directions here, while the programs get it in register 25:
        // -0.004 at frequency 0.02 becomes -0.00008.
        technique->SetVector("waveDirx", m_waveDirX * m_waveFrequency);
        technique->SetVector("waveDiry", m_waveDirY * m_waveFrequency);
        technique->SetVector("waveSpeed", m_waveSpeed);
    }
}
