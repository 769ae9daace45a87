#pragma once
// The ocean surface in the scene: takes the scene's "Ocean01" out of the scene's own drawing,
// builds the FFT water on its first mesh and world matrix, and draws it every frame with the
// ocean material, fading into the scene's fog. Its tuning keys under a prefix ("Water") reach
// the running water at once or rebuild it on the next Update. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/GlowScene.h"
#include "Underwater/FFTWater.h"
#include "Underwater/OceanMaterial.h"
#include "Utils/Timer.h"
#include "Utils/TuningBindings.h"
#include "platform/D3DX9.h"

class CStateManager;
class Mesh;
class Scene;
class TuningControl;

class UnderwaterOceanWater {
public:
    static constexpr uint32_t kMaxWaterSize = 512;

    UnderwaterOceanWater();
    ~UnderwaterOceanWater();
    UnderwaterOceanWater(const UnderwaterOceanWater&) = delete;
    UnderwaterOceanWater& operator=(const UnderwaterOceanWater&) = delete;

    // Binds the tuning, finds "Ocean01" and takes it out of the scene's drawing, builds the water
    // and loads its textures; false (and an inert water) when the scene has no "Ocean01".
    bool Init(TuningControl* tuning, Scene* scene);
    void BindTuning(TuningControl* tuning, const std::string& prefix);
    // A new simulation from the current values; a size the water refuses keeps the old one.
    void CreateWater();
    void Update();
    void UpdateEffect();
    void Render();
    // The surface with the sun's highlight only, over black fog, for the glow.
    void RenderGlowPass();
    // Where RenderGlowPass can draw anything but black, with the effect's values of the moment.
    // Until the next Update or UpdateEffect, the glow pass then draws only the triangles that
    // can light a pixel or hide one that does.
    GlowSourceBounds GlowBounds();
    // The one-shot switch: resets the key to 0 and, above 0.5, writes the initial spectrum.
    void SaveSpectrum(TuningControl* tuning, const std::string& keyPath, const std::string& fileName, float value);
    bool FindOceanObject(Scene* scene);
    void LoadTextures();
    void ApplyGeometryParameters();

    // Change callbacks of the tuning keys.
    void SetWaterHeight(float height);
    void SetStabRadii(float minRadius, float maxRadius);
    void SetChopping(float chopping);
    void SetWaterSpeed(float speed);
    void SetWaterSize(uint32_t size, bool rebuildNow);
    void SetWaterAmplitude(float amplitude, bool rebuildNow);
    void SetWindVector(float x, float y, bool rebuildNow);
    void SetWaterFrequency(float frequency, bool rebuildNow);
    void SetBumpSpeed1(float x, float y);
    void SetBumpSpeed2(float x, float y);
    void SetBumpSpeed3(float x, float y);

    const std::shared_ptr<CFFTWater>& GetWater() const { return m_water; }
    OceanMaterial& GetMaterial() { return m_material; }
    const Mesh* GetMesh() const { return m_pMesh; }
    bool IsRebuildPending() const { return m_rebuildPending; }
    uint32_t GetWaterSize() const { return m_waterSize; }
    CLocalTimer& GetTimer() { return m_timer; }

private:
    void Unbind();
    void ReleaseTextures();
    struct TriangleRange {
        size_t first = 0, count = 0;
        bool known = false;  // false: all of them
    };
    // Every pass of the water; where a range is given, only its triangles where that is exact.
    void DrawPasses(const TriangleRange* cut);
    void RebuildLater(bool rebuildNow);

    std::shared_ptr<CFFTWater> m_water;
    CStateManager* m_pStateManager = nullptr;
    OceanMaterial m_material;
    bool m_rebuildPending = true;
    std::string m_spectrumFileName = "WaterGeomSpectrum.bin";
    D3DXMATRIX m_world;
    Mesh* m_pMesh = nullptr;
    CLocalTimer m_timer;
    float m_bumpSpeed[3][2] = {};
    uint32_t m_waterSize = 64;
    float m_waterHeight = 0, m_minStabRadius = 0, m_maxStabRadius = 0, m_chopping = 0, m_waterSpeed = 0;
    float m_waterAmplitude = 0;
    float m_windVector[2] = {};
    float m_waterFrequency = 0;

    // Textures this water loaded (released with it); the diffuse one belongs to the scene.
    IDirect3DCubeTexture9* m_pEnvironment = nullptr;
    IDirect3DCubeTexture9* m_pSpecular = nullptr;
    IDirect3DTexture9* m_pBumps[3] = {};
    TuningControl* m_pTuning = nullptr;
    std::vector<Tuning::BindingId> m_bindings;
    // GlowBounds' per-vertex work, kept between frames.
    std::vector<D3DXVECTOR4> m_glowClip;
    std::vector<uint8_t> m_glowLit;
    // The triangles the glow pass must draw, from the last GlowBounds of this frame's values.
    TriangleRange m_glowTriangles;
};
