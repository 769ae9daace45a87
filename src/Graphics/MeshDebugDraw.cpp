/*
 * Sends debug lines to the process-wide sink while one is set, otherwise to the debug overlay.
 */
#include "MeshDebugDraw.h"

#include "Engine/DebugInfo.h"
#include "MeshDebugDrawTesting.h"
#include "Utils/ProcessWide.h"

namespace {
struct MeshDebugSinkSlot {
    CMeshDebugSink* sink = nullptr;
};
}  // namespace

// The sink is borrowed: set null here before destroying it, or later lines reach a dead object.
void SetMeshDebugSink(CMeshDebugSink* sink) { ProcessWide<MeshDebugSinkSlot>::Get().sink = sink; }

void MeshDebugAddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXCOLOR& colour) {
    if (CMeshDebugSink* sink = ProcessWide<MeshDebugSinkSlot>::Get().sink)
        sink->AddLine(from, to, colour);
    else
        GetDebugInfo()->AddLine(from, to, colour);
}
