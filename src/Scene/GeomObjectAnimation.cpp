// Mesh-frame animation of a geometry object: starting it, the per-frame step with its mesh
// events and the CPU blend of two frames into the meshes.
#include <algorithm>

#include "Engine/Mesh.h"
#include "Engine/SoftwareMesh.h"
#include "Scene/GeomObject.h"

// Does nothing with fewer than two frame times or an empty range, so a running animation then
// carries on unchanged.
void GeomObject::StartMeshAnimation(unsigned startMs, unsigned endMs, unsigned offsetMs, float speed, int loops,
                                    bool holdAtStart) {
    if (m_meshAnimation.m_frameTimes.size() < 2 || startMs >= endMs) return;
    const float start = float(startMs) * 0.001f, end = float(endMs) * 0.001f;
    // Distinct millisecond values can round to one float: 20000000 and 20000001 both become
    // 20000.0, and GetFrames would then divide by a zero length.
    if (end != start) {
        m_meshAnimation.m_loops = loops;
        m_meshAnimation.m_start = start;
        m_meshAnimation.m_length = end - start;
        m_meshAnimation.m_timer.SetSpeed(speed);
        m_meshAnimation.m_holdAtStart = holdAtStart;
        m_meshAnimation.m_active = true;
        // Timer time counts from the start of the range, as GetFrames adds m_start afterwards:
        // offset 500 in a range of 1000 to 3000 begins at 1.5 s.
        m_meshAnimation.m_timer.SetTime(float(offsetMs) * 0.001f);
    }
    // UpdateAnimation skips static objects, so the flag has to go or the meshes would not move.
    if (Object::IsStatic()) ClearStaticFlag();
    // Vertices are rewritten every frame from now on.
    for (Mesh* mesh : m_meshes) mesh->SetBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::UpdateAnimation() {
    if (Object::IsStatic() || !m_meshAnimation.m_active) return;
    int frame = 0;
    float blend = 0.f, now = 0.f;
    // When the loops are used up, GetFrames clears m_active but still returns the final position,
    // so that pose is blended once before later calls stop above.
    m_meshAnimation.GetFrames(&frame, &blend, &now);
    FireMeshEvents(now);
    BlendMeshFrames(frame, blend);
}

void GeomObject::FireMeshEvents(float now) {
    const float prev = m_previousAnimationTime;
    const float start = m_meshAnimation.m_start, end = start + m_meshAnimation.m_length;
    for (MeshEvent& event : m_meshEvents) {
        const float t = event.time;
        if (t < start || t > end) continue;
        const bool forward = prev < now && prev < t && t <= now;
        const bool wrapped = prev > now && (t > prev || t <= now);
        if ((forward || wrapped || t == now) && event.callback) event.callback(event.value, this, now);
    }
    m_previousAnimationTime = now;
}

// Only the meshes that both frames and the object have are blended.
void GeomObject::BlendMeshFrames(int frame, float blend) {
    // Blending needs a following frame. FindFrame gives the last position as frame n - 2 with
    // blend 1, so the final frame is still reached.
    if (frame < 0 || size_t(frame) + 1 >= m_meshFrames.size()) return;
    const MeshFrame &from = m_meshFrames[size_t(frame)], &to = m_meshFrames[size_t(frame) + 1];
    const size_t count = std::min({to.meshes.size(), from.meshes.size(), m_meshes.size()});
    for (size_t j = 0; j < count; ++j) m_meshes[j]->BlendFrames(blend, *from.meshes[j], *to.meshes[j]);
}

// Takes a reference on each mesh, so none may be null. One index serves m_frameTimes and
// m_meshFrames, so their orders must match.
void GeomObject::AddMeshFrame(unsigned timeMs, const std::vector<SoftwareMesh*>& meshes) {
    MeshFrame frame;
    frame.time = float(timeMs) * 0.001f;
    frame.meshes = meshes;
    for (SoftwareMesh* software : frame.meshes) software->AddRef();
    m_meshFrames.push_back(std::move(frame));
}

const MeshFrame* GeomObject::GetMeshFrame(int index) const {
    return index >= 0 && size_t(index) < m_meshFrames.size() ? &m_meshFrames[size_t(index)] : nullptr;
}

unsigned GeomObject::GetFirstMeshFrameTimeMs() const {
    const std::vector<float>& times = m_meshAnimation.m_frameTimes;
    return times.empty() ? 0 : unsigned(times.front() * 1000.f);
}

unsigned GeomObject::GetLastMeshFrameTimeMs() const {
    const std::vector<float>& times = m_meshAnimation.m_frameTimes;
    return times.empty() ? 0 : unsigned(times.back() * 1000.f);
}

unsigned GeomObject::GetCurrentMeshFrameTime() {
    int frame = 0;
    m_meshAnimation.GetFrames(&frame, nullptr, nullptr);
    const std::vector<float>& times = m_meshAnimation.m_frameTimes;
    return size_t(frame) < times.size() ? unsigned(times[size_t(frame)]) : 0;
}

// The time is in seconds, unlike the milliseconds of AddMeshFrame.
void GeomObject::AddMeshEvent(float time, MeshEventCallback callback, int value) {
    m_meshEvents.push_back({time, std::move(callback), value});
}
