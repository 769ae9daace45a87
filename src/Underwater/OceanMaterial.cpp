/*
 * Compiles an effect from text found by file name and keeps its own copy of the parameter values,
 * so they can be set with or without an effect. A setter stores its value first and passes it on
 * through Send only if an effect exists; CreateEffect looks up the handles afresh and sends all
 * the stored values again. The first Begin compiles if nothing has done so yet. Drawing goes
 * Begin, then BeginPass and EndPass for each pass, then End. A null m_pEffect is the one sign that
 * there is no effect, and the calls that need one test it.
 */
#include "Underwater/OceanMaterial.h"

#include <cstring>
#include <optional>

#include "Engine/StateManager.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "platform/ShaderIsolation.h"
#include "platform/Win32.h"

namespace {

// Indexed by Parameter value, so the entries must stay in the enum's order. kOrder below may
// differ, since it lists the parameters by name.
const char* const kSemantics[OceanMaterial::kParameterCount] = {
    "TextureDiffuse", "TextureEnvironment", "TextureSpecular", "TextureBump1", "TextureBump2", "TextureBump3",
    "EyePosition", "MatrixWorldViewProjection", "MatrixWorld", "FogColor", "FogDensity2", "BumpTexCoordTile",
    "BumpTexCoordDispl1", "BumpTexCoordDispl2", "BumpTexCoordDispl3", "BumpLevel", "SpecularLevel",
    "RefractionFactor",
};

using P = OceanMaterial::Parameter;

// Handles are looked up, and values sent after every compile, in this order.
const P kOrder[] = {
    P::kDiffuse, P::kEnvironment, P::kSpecular, P::kEyePosition, P::kWorld, P::kWorldViewProjection, P::kFogColor,
    P::kFogDensity2, P::kBump1, P::kBump2, P::kBump3, P::kBumpTexCoordTile, P::kBumpTexCoordDispl1,
    P::kBumpTexCoordDispl2, P::kBumpTexCoordDispl3, P::kBumpLevel, P::kSpecularLevel, P::kRefractionFactor,
};

// Fails only if the file cannot be opened; an empty file gives true and no bytes.
bool ReadWhole(const std::string& name, std::vector<char>& bytes) {
    Storage::CMainStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->Open(name.c_str()) : nullptr;
    if (!file) return false;
    bytes.resize(file->GetSize());
    // Sized again to what Read returned, so a short read leaves no padding of zero bytes to be
    // compiled as text.
    bytes.resize(file->Read(bytes.data(), DWORD(bytes.size())));
    storage->Close(file);
    return true;
}

// The program's own copy of the text compiles in this process; a replacement put before the
// resources goes through the compiler helper like any outside text.
bool IsOwnResource(const std::string& name, const std::vector<char>& bytes) {
    HRSRC resource = FindResourceA(nullptr, name.c_str(), RT_RCDATA);
    if (!resource) return false;
    const void* data = LockResource(LoadResource(nullptr, resource));
    // The name alone does not decide: the bytes must match too. Sizes are compared first, so
    // memcmp never runs past the shorter block.
    return data && SizeofResource(nullptr, resource) == bytes.size() && std::memcmp(data, bytes.data(), bytes.size()) == 0;
}

}  // namespace

OceanMaterial::OceanMaterial() : m_fileName("Underwater.fx") {}

OceanMaterial::~OceanMaterial() { ReleaseEffect(); }

void OceanMaterial::OnLostDevice() {
    if (!m_pEffect) return;
    m_pEffect->OnLostDevice();
    m_pEffect->OnResetDevice();
}

// Leaves the technique and parameter handles as they were; they belong to the released effect, and
// CreateEffect clears them before compiling again.
void OceanMaterial::ReleaseEffect() {
    if (m_pEffect) m_pEffect->Release();
    m_pEffect = nullptr;
}

// The old effect goes first, so a failure leaves none rather than the previous one. The stored
// values survive, and the next Begin tries again.
bool OceanMaterial::CreateEffect() {
    IDirect3DDevice9* device = GetStateManager()->GetDevice();
    ReleaseEffect();
    m_techniques.clear();
    for (D3DXHANDLE& handle : m_handles) handle = nullptr;
    std::vector<char> text;
    // Stands for the missing file, the one failure below that sets no code of its own.
    HRESULT hr = D3DERR_NOTFOUND;
    if (!ReadWhole(m_fileName, text)) {
        m_lastError = "file not found";
    } else if (!device) {
        hr = D3DERR_INVALIDCALL;
        m_lastError = "no device";
    } else {
        ID3DXBuffer* messages = nullptr;
        {
            const bool own = IsOwnResource(m_fileName, text);
            // Lives to the end of this inner block, so the marking covers the compile call and
            // nothing after it. It stays empty when the text is not the program's own.
            std::optional<platform::OwnShaderText> marking;
            if (own) marking.emplace();
            hr = D3DXCreateEffect(device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &m_pEffect,
                                  &messages);
        }
        // The compiler can return messages for a success too, as warnings. Only those of a failure
        // are kept, but the buffer is released either way.
        if (messages) {
            if (FAILED(hr)) m_lastError = static_cast<const char*>(messages->GetBufferPointer());
            messages->Release();
        }
    }
    // Testing the pointer gathers the missing file, the missing device and the failed compile into
    // one log line.
    if (!m_pEffect) {
        LogMessage(GetMainLog(), "FAILED to compile effect (%s): %s\n", DXGetErrorStringA(hr), m_lastError.c_str());
        return false;
    }
    m_lastError.clear();
    FindHandlesAndSendValues();
    return true;
}

void OceanMaterial::FindHandlesAndSendValues() {
    // GetTechnique gives null past the last technique, which ends the loop.
    for (UINT i = 0;; ++i) {
        D3DXHANDLE technique = m_pEffect->GetTechnique(i);
        if (!technique) break;
        m_techniques.push_back(technique);
    }
    // A semantic the effect does not use gives a null handle, which Send skips.
    for (P p : kOrder) m_handles[p] = m_pEffect->GetParameterBySemantic(nullptr, kSemantics[p]);
    for (P p : kOrder) Send(p);
    // An index chosen before the compile takes effect here; one past the end leaves the technique
    // the effect starts with.
    if (m_techniqueIndex < m_techniques.size()) m_pEffect->SetTechnique(m_techniques[m_techniqueIndex]);
}

void OceanMaterial::Send(Parameter p) {
    const D3DXHANDLE handle = m_handles[p];
    if (!handle) return;
    switch (p) {
    case kDiffuse:
    case kEnvironment:
    case kSpecular:
    case kBump1:
    case kBump2:
    // The six texture parameters are consecutive and match the slots the setters fill: kBump2 lies
    // four after kDiffuse, so it sends m_pTextures[4], where SetBumpTextures put bump2.
    case kBump3: m_pEffect->SetTexture(handle, m_pTextures[p - kDiffuse]); break;
    case kEyePosition: {
        const D3DXVECTOR4 eye(m_eyePosition.x, m_eyePosition.y, m_eyePosition.z, 0);
        m_pEffect->SetVector(handle, &eye);
        break;
    }
    case kWorld: m_pEffect->SetMatrix(handle, &m_world); break;
    case kWorldViewProjection: m_pEffect->SetMatrix(handle, &m_worldViewProjection); break;
    case kFogColor: m_pEffect->SetVector(handle, &m_fogColor); break;
    case kFogDensity2: m_pEffect->SetFloat(handle, m_fogDensity2); break;
    case kBumpTexCoordTile: m_pEffect->SetFloat(handle, m_bumpTexCoordTile); break;
    case kBumpTexCoordDispl1:
    case kBumpTexCoordDispl2:
    case kBumpTexCoordDispl3: m_pEffect->SetVector(handle, &m_bumpTexCoordDispl[p - kBumpTexCoordDispl1]); break;
    case kBumpLevel: m_pEffect->SetFloat(handle, m_bumpLevel); break;
    case kSpecularLevel: m_pEffect->SetFloat(handle, m_specularLevel); break;
    case kRefractionFactor: m_pEffect->SetFloat(handle, m_refractionFactor); break;
    case kParameterCount: break;
    }
}

void OceanMaterial::EnsureEffect() {
    if (!m_pEffect) CreateEffect();
}

// Returns the number of passes to draw. Zero means that there is no effect or that it would not
// begin, so no pass should follow.
unsigned OceanMaterial::Begin() {
    EnsureEffect();
    if (!m_pEffect) return 0;
    UINT passes = 0;
    // With flags 0, D3DX saves the device state here and restores it in End, so each successful
    // Begin needs its End.
    if (FAILED(m_pEffect->Begin(&passes, 0))) return 0;
    return passes;
}

// Set parameters before this call: D3DX applies changes made inside a pass only on CommitChanges,
// which is not called here.
void OceanMaterial::BeginPass(unsigned pass) {
    if (m_pEffect) m_pEffect->BeginPass(pass);
}

void OceanMaterial::EndPass() {
    if (m_pEffect) m_pEffect->EndPass();
}

void OceanMaterial::End() {
    if (m_pEffect) m_pEffect->End();
}

// The index is kept even if it cannot be used yet. With two techniques, index 2 leaves the current
// one active but is tried again after the next compile.
void OceanMaterial::SetTechnique(uint32_t index) {
    m_techniqueIndex = index;
    if (m_pEffect && index < m_techniques.size()) m_pEffect->SetTechnique(m_techniques[index]);
}

void OceanMaterial::SetDiffuseTexture(IDirect3DBaseTexture9* texture) {
    m_pTextures[0] = texture;
    if (m_pEffect) Send(kDiffuse);
}

void OceanMaterial::SetEnvironmentTexture(IDirect3DBaseTexture9* texture) {
    m_pTextures[1] = texture;
    if (m_pEffect) Send(kEnvironment);
}

void OceanMaterial::SetSpecularTexture(IDirect3DBaseTexture9* texture) {
    m_pTextures[2] = texture;
    if (m_pEffect) Send(kSpecular);
}

void OceanMaterial::SetBumpTextures(IDirect3DBaseTexture9* bump1, IDirect3DBaseTexture9* bump2,
                                   IDirect3DBaseTexture9* bump3) {
    m_pTextures[3] = bump1;
    m_pTextures[4] = bump2;
    m_pTextures[5] = bump3;
    if (!m_pEffect) return;
    Send(kBump1);
    Send(kBump2);
    Send(kBump3);
}

void OceanMaterial::SetEyePosition(const D3DXVECTOR3& eye) {
    m_eyePosition = eye;
    if (m_pEffect) Send(kEyePosition);
}

// Does not update the combined matrix; when the world matrix changes, SetWorldViewProjection must
// be called as well.
void OceanMaterial::SetWorldMatrix(const D3DXMATRIX& world) {
    m_world = world;
    if (m_pEffect) Send(kWorld);
}

void OceanMaterial::SetWorldViewProjection(const D3DXMATRIX& worldViewProjection) {
    m_worldViewProjection = worldViewProjection;
    if (m_pEffect) Send(kWorldViewProjection);
}

void OceanMaterial::SetFogColor(const D3DXVECTOR4& color) {
    m_fogColor = color;
    if (m_pEffect) Send(kFogColor);
}

void OceanMaterial::SetFogDensity2(float density2) {
    m_fogDensity2 = density2;
    if (m_pEffect) Send(kFogDensity2);
}

void OceanMaterial::SetBumpTexCoordTile(float tile) {
    m_bumpTexCoordTile = tile;
    if (m_pEffect) Send(kBumpTexCoordTile);
}

void OceanMaterial::SetBumpTexCoordDispl1(const D3DXVECTOR4& displacement) {
    m_bumpTexCoordDispl[0] = displacement;
    if (m_pEffect) Send(kBumpTexCoordDispl1);
}

void OceanMaterial::SetBumpTexCoordDispl2(const D3DXVECTOR4& displacement) {
    m_bumpTexCoordDispl[1] = displacement;
    if (m_pEffect) Send(kBumpTexCoordDispl2);
}

void OceanMaterial::SetBumpTexCoordDispl3(const D3DXVECTOR4& displacement) {
    m_bumpTexCoordDispl[2] = displacement;
    if (m_pEffect) Send(kBumpTexCoordDispl3);
}

void OceanMaterial::SetBumpLevel(float level) {
    m_bumpLevel = level;
    if (m_pEffect) Send(kBumpLevel);
}

void OceanMaterial::SetSpecularLevel(float level) {
    m_specularLevel = level;
    if (m_pEffect) Send(kSpecularLevel);
}

void OceanMaterial::SetRefractionFactor(float factor) {
    m_refractionFactor = factor;
    if (m_pEffect) Send(kRefractionFactor);
}
