#include "Creatures/FishBodyWave.h"

#include <cmath>
#include "Utils/RandomFloat.h"

#include "Scene/Object.h"

CFishBodyWave::CFishBodyWave() : m_phase(RandomFloat(0, 10)) {}

void CFishBodyWave::SetBones(const std::vector<Object*>& bones) {
    float length = 0;
    for (Object* object : bones) {
        Bone record;
        record.bone = object;
        record.bind = object->GetMatrix();
        if (!m_bones.empty()) {
            const D3DXVECTOR3 gap = *object->GetWorldPosition() - *m_bones.back().bone->GetWorldPosition();
            length += D3DXVec3Length(&gap);
            m_bones.back().distance = length;
        }
        m_bones.push_back(record);
    }
    const size_t n = m_bones.size();
    if (n >= 2) {
        // One mean bone spacing past the chain (a pair's tail too, or it would sit behind its head).
        const float d = m_bones[n - 2].distance;
        m_bones[n - 1].distance = d + d / float(n - 1);
    }
}

void CFishBodyWave::Advance(float dt, float scale) {
    m_phase += dt * m_waveSpeed * scale;
    for (Bone& bone : m_bones) {
        bone.waveX = bone.distance * m_posFactor + m_phase;
        bone.waveY = std::sin(bone.waveX) * ((bone.distance * m_amplitudePosFactor + m_amplitude) * scale);
    }
    const size_t n = m_bones.size();
    if (n < 2) return;
    D3DXVECTOR2 prev(1, 0);
    for (size_t i = 1; i < n; ++i) {
        D3DXVECTOR2 dir(m_bones[i].waveX - m_bones[i - 1].waveX, m_bones[i].waveY - m_bones[i - 1].waveY);
        // A segment of no length does not turn the curve.
        if (D3DXVec2LengthSq(&dir) > 0)
            D3DXVec2Normalize(&dir, &dir);
        else
            dir = prev;
        // From the sine and cosine both: a straight segment gives exactly 0, where acos of a
        // normalised dot read 0.99999994 as 3.45e-4.
        const float a = std::atan2(prev.y * dir.x - prev.x * dir.y, D3DXVec2Dot(&prev, &dir));
        m_bones[i - 1].angle = a;
        if (i == n - 1) m_bones[i].angle = a;
        prev = dir;
    }
}

void CFishBodyWave::ApplyToBones(float offset, float gain) {
    for (Bone& bone : m_bones) {
        D3DXMATRIX rotation, local;
        D3DXMatrixRotationZ(&rotation, offset + gain * bone.angle);
        D3DXMatrixMultiply(&local, &rotation, &bone.bind);
        bone.bone->SetMatrix(local);
    }
}
