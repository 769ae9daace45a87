#include "Scene/MeshAnimation.h"

#include <cmath>

MeshAnimationState::MeshAnimationState() : m_timer(1.f, 0.0, GetGlobalTimer()) {}

void MeshAnimationState::GetFrames(int* frame, float* blend, float* time) {
    *frame = 0;
    if (!m_active) return;
    const float t = float(m_timer.GetTime());
    float m = std::fmod(t, m_length);
    if (m_loops != -1 && std::floor(double(t) / double(m_length)) >= double(m_loops)) {
        m_active = false;
        m = m_holdAtStart ? 0.f : m_length;
    }
    const float h = m + m_start;
    if (time) *time = h;
    float weight = 0.f;
    FindFrame(h, frame, &weight);
    if (blend) *blend = weight;
}

// Starts from the frame a proportional guess gives and walks from there, so evenly spaced frames
// are found in one step. Anything not found is frame 0, blend 0.
void MeshAnimationState::FindFrame(float h, int* frame, float* blend) const {
    *frame = 0;
    *blend = 0.f;
    const std::vector<float>& T = m_frameTimes;
    const int n = int(T.size());
    if (n < 2) return;
    // Frames that all share one time span nothing: there is no position between them.
    const float span = T[n - 1] - T[0];
    if (!(span > 0.f)) return;
    const float guess = (h - T[0]) * float(n - 1) / span;
    if (!(guess > -1.f && guess < float(n))) return;
    int i = int(guess);
    if (i == n - 1) {
        *frame = n - 2;
        *blend = 1.f;
        return;
    }
    const int step = h >= T[i] ? 1 : -1;
    if (step < 0) --i;
    for (; i >= 0 && i < n - 1; i += step) {
        if (!(T[i] <= h && h <= T[i + 1])) continue;
        *frame = i;
        const float gap = T[i + 1] - T[i];
        *blend = gap > 0.f ? (h - T[i]) / gap : 0.f;
        return;
    }
}
