#pragma once
// What mesh drawing counts for the statistics display, and the length of the debug vectors.
#include <cstdint>

class TuningControl;

struct MeshStatistics {
    uint32_t trianglesDrawn = 0;
    uint32_t drawCalls = 0;
    // "Debug.VectorsLength" once bound.
    float debugVectorLength = 0.01f;

    void AddDraw(uint32_t triangles) {
        trianglesDrawn += triangles;
        ++drawCalls;
    }
    void ResetCounters() { trianglesDrawn = drawCalls = 0; }
};

MeshStatistics& GetMeshStatistics();
// Binds "Debug.VectorsLength" to the debug vector length; returns the binding.
uint64_t BindMeshTuning(TuningControl* tuning);
