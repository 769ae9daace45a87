#pragma once
// Shared by the creature picture tests: the shipped water's ambient light and the linear
// filtering the creatures' skins are drawn with.
#include "Engine/StateManager.h"

namespace pelagor::test {

inline void SetCreatureDrawingStates() {
    CStateManager* states = GetStateManager();
    states->SetRenderState(D3DRS_AMBIENT, 0xff73c9d4);
    for (DWORD s = 0; s < 4; ++s) {
        states->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        states->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
}

}  // namespace pelagor::test
