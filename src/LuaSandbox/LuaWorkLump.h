#pragma once
// Work a native does for a script inside one call, charged to the state's bounds in lumps, so
// the clock is read once per lump.
#include "LuaSandbox/LuaLimits.h"

namespace LuaLimits {

constexpr unsigned kWorkLump = 4096;

// Adds the units to what is pending; charges the pending work once it makes a lump. May end the
// script with a Lua error (see ChargeWork).
inline void ChargeLump(lua_State* L, unsigned& pending, unsigned units) {
    pending += units;
    if (pending < kWorkLump) return;
    const unsigned lump = pending;
    pending = 0;
    ChargeWork(L, lump);
}

}  // namespace LuaLimits
