#pragma once
// Test hook: routes mesh debug lines to a sink (null: nothing is drawn).
#include "MeshDebugDraw.h"

void SetMeshDebugSink(CMeshDebugSink* sink);
