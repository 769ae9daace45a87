#pragma once
// The frame's fog as the seaweed (and grass) programs take it, filled by the caller each frame.
#include <cstdint>

struct FogSettings {
    uint32_t color = 0;  // ARGB, the fixed-function fog colour
    int32_t mode = 0;    // the Direct3D fog mode: 1 exponential, 2 squared exponential, else linear
    float unused = 0;    // the record's third member; nothing reads it
    float density = 0;
    float start = 0, end = 0;
};
