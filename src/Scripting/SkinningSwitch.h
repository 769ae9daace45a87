#pragma once
// The process-wide skinning switch behind SetSkinningEnabled; tests reset it with
// ResetProcessWide<SkinningSwitch>().
struct SkinningSwitch {
    bool enabled = true;
};
SkinningSwitch& GetSkinningSwitch();
