#pragma once
// Occluders as the meshes test them: each hides the space behind five planes (its own plane and
// four from the camera through its edges). A point is hidden by one when a·x + b·y + c·z + d <= 0
// for all five planes. The scene's static-object manager keeps the list, refreshed every frame
// before drawing. Header-only, so the rendering core needs no link to the animation library.
#include <vector>

#include "platform/D3DX9.h"

struct COccluder {
    D3DXPLANE planes[5];
};
using COccluderList = std::vector<COccluder>;

// True when, for each of the occluder's planes, none of the points lies in front of it.
inline bool IsHiddenByOccluder(const COccluder& occluder, const D3DXVECTOR3* points, unsigned count) {
    for (const D3DXPLANE& plane : occluder.planes)
        for (unsigned i = 0; i < count; ++i)
            if (plane.a * points[i].x + plane.b * points[i].y + plane.c * points[i].z + plane.d > 0.f) return false;
    return true;
}

// True when one occluder of the list hides all the points (the first such ends the test).
inline bool IsHiddenByOccluders(const COccluderList& occluders, const D3DXVECTOR3* points, unsigned count) {
    for (const COccluder& occluder : occluders)
        if (IsHiddenByOccluder(occluder, points, count)) return true;
    return false;
}
