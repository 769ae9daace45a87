#pragma once
// Mesh-frame (vertex) animation of a geometry object: a time window on a local timer picks two
// neighbouring mesh frames and a blend weight; the object rewrites its meshes' vertices as the
// blend of the two frames' CPU copies. Independent of the key-frame animation of the matrix.
#include <cstdint>
#include <functional>
#include <vector>

#include "Utils/Timer.h"

class GeomObject;
class SoftwareMesh;

// One pack mesh frame: its time and one CPU mesh per mesh of the object (reference counted).
struct MeshFrame {
    float time = 0.f;  // seconds
    std::vector<SoftwareMesh*> meshes;
};

using MeshEventCallback = std::function<void(int value, GeomObject* object, float time)>;

struct MeshEvent {
    float time = 0.f;  // seconds on the frame time line
    MeshEventCallback callback;
    int32_t value = 0;
};

class MeshAnimationState {
public:
    MeshAnimationState();

    // Frame index and blend weight towards the next frame at the timer's time; `time` is the
    // position on the frame time line. Only `frame` is written while inactive. A finite number
    // of loops ends here: the animation becomes inactive at the window start or end.
    void GetFrames(int* frame, float* blend, float* time);

    float m_length = 0.f;  // seconds
    float m_start = 0.f;   // seconds
    int32_t m_loops = 0;   // -1: endless
    bool m_active = false;
    bool m_holdAtStart = false;
    CLocalTimer m_timer;
    std::vector<float> m_frameTimes;  // seconds, ascending

private:
    void FindFrame(float h, int* frame, float* blend) const;
};
