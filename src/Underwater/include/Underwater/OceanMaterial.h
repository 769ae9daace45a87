#pragma once
// The material the ocean surface is drawn with from below: the effect "Underwater.fx" with its
// parameters found by semantic. It keeps its own copy of every value and sends them all again
// whenever the effect is made anew, so values set before the effect exists are never lost.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/DeviceObject.h"
#include "platform/D3DX9.h"

class OceanMaterial : public CDeviceObject {
public:
    OceanMaterial();
    ~OceanMaterial() override;

    // The effect's lost-device and reset-device notices, together, before the device resets.
    void OnLostDevice() override;

    // (Re)creates the effect from the main storage; false when the file is missing or does not
    // compile (the log says why and no effect is left).
    bool CreateEffect();
    void EnsureEffect();
    // The pass count of the current technique (creating the effect first when there is none); 0
    // without an effect.
    unsigned Begin();
    void BeginPass(unsigned pass);
    void EndPass();
    void End();

    // Stored; applied only when the effect has a technique at that position.
    void SetTechnique(uint32_t index);
    uint32_t GetTechnique() const { return m_techniqueIndex; }
    // The techniques of the effect made so far (none before it is made).
    size_t GetTechniqueCount() const { return m_techniques.size(); }

    void SetDiffuseTexture(IDirect3DBaseTexture9* texture);
    void SetEnvironmentTexture(IDirect3DBaseTexture9* texture);
    void SetSpecularTexture(IDirect3DBaseTexture9* texture);
    void SetBumpTextures(IDirect3DBaseTexture9* bump1, IDirect3DBaseTexture9* bump2, IDirect3DBaseTexture9* bump3);
    void SetEyePosition(const D3DXVECTOR3& eye);
    void SetWorldMatrix(const D3DXMATRIX& world);
    void SetWorldViewProjection(const D3DXMATRIX& worldViewProjection);
    void SetFogColor(const D3DXVECTOR4& color);
    void SetFogDensity2(float density2);
    void SetBumpTexCoordTile(float tile);
    void SetBumpTexCoordDispl1(const D3DXVECTOR4& displacement);
    void SetBumpTexCoordDispl2(const D3DXVECTOR4& displacement);
    void SetBumpTexCoordDispl3(const D3DXVECTOR4& displacement);
    void SetBumpLevel(float level);
    void SetSpecularLevel(float level);
    void SetRefractionFactor(float factor);

    const D3DXVECTOR3& GetEyePosition() const { return m_eyePosition; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_world; }
    const D3DXMATRIX& GetWorldViewProjection() const { return m_worldViewProjection; }
    float GetFogDensity2() const { return m_fogDensity2; }
    float GetSpecularLevel() const { return m_specularLevel; }

    ID3DXEffect* GetEffect() const { return m_pEffect; }
    const std::string& GetLastError() const { return m_lastError; }

    // The parameters, in the order of their handles.
    enum Parameter {
        kDiffuse, kEnvironment, kSpecular, kBump1, kBump2, kBump3, kEyePosition, kWorldViewProjection, kWorld,
        kFogColor, kFogDensity2, kBumpTexCoordTile, kBumpTexCoordDispl1, kBumpTexCoordDispl2, kBumpTexCoordDispl3,
        kBumpLevel, kSpecularLevel, kRefractionFactor, kParameterCount
    };

private:
    void ReleaseEffect();
    void FindHandlesAndSendValues();
    void Send(Parameter parameter);

    ID3DXEffect* m_pEffect = nullptr;
    std::string m_lastError;
    std::string m_fileName;
    D3DXHANDLE m_handles[kParameterCount] = {};
    IDirect3DBaseTexture9* m_pTextures[6] = {};  // not owned: diffuse, environment, specular, bumps
    D3DXVECTOR3 m_eyePosition{0, 0, 0};
    D3DXMATRIX m_worldViewProjection{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    D3DXMATRIX m_world{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    D3DXVECTOR4 m_fogColor{0, 0, 0, 0};
    float m_fogDensity2 = 0;
    float m_bumpTexCoordTile = 0;
    D3DXVECTOR4 m_bumpTexCoordDispl[3] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    float m_bumpLevel = 0, m_specularLevel = 0, m_refractionFactor = 0;
    uint32_t m_techniqueIndex = 0;
    std::vector<D3DXHANDLE> m_techniques;
};
