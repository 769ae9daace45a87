#pragma once
// A travelling sine wave along a fish's chain of body bones: every frame the phase moves on, the
// wave is sampled at each bone, and the sampled curve's turn at each bone becomes a rotation
// about the bone's z applied before the bone's bind transform. Render thread only.
#include <vector>

#include "platform/D3DX9.h"

class Object;

class CFishBodyWave {
public:
    struct Bone {
        Object* bone = nullptr;  // not owned
        // Chain length from the first bone up to the next one (the last bone's is extrapolated).
        float distance = 0;
        float waveX = 0;  // the sine's argument at this bone, last frame
        float waveY = 0;  // lateral displacement on the wave, last frame
        float angle = 0;  // the curve's turn at this bone, last frame
        D3DXMATRIX bind;  // local transform when SetBones ran
    };

    // Starts at a random phase in [0, 10].
    CFishBodyWave();

    // Appends the objects to the chain; the bones must outlive the wave.
    void SetBones(const std::vector<Object*>& bones);
    void Advance(float dt, float scale);
    // Each bone := RotationZ(offset + gain x angle) x bind.
    void ApplyToBones(float offset, float gain);

    void SetWaveSpeed(float value) { m_waveSpeed = value; }
    void SetAmplitude(float value) { m_amplitude = value; }
    void SetPosFactor(float value) { m_posFactor = value; }
    void SetAmplitudePosFactor(float value) { m_amplitudePosFactor = value; }
    unsigned GetBoneCount() const { return unsigned(m_bones.size()); }
    const std::vector<Bone>& GetBones() const { return m_bones; }
    float GetPhase() const { return m_phase; }

private:
    std::vector<Bone> m_bones;
    float m_phase;
    float m_waveSpeed = 5;
    float m_amplitude = 0.1f;
    float m_posFactor = 0.1f;
    float m_amplitudePosFactor = 0.1f;
};
