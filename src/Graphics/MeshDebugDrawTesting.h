#pragma once
// Test hook: routes mesh debug lines to a sink (null: the debug overlay).
#include "MeshDebugDraw.h"

void SetMeshDebugSink(CMeshDebugSink* sink);
