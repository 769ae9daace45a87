#pragma once
// Test hook: forgets the process-wide Lua module state (storage, patterns, loaded modules,
// print buffer, variable source, unknown names, current name and block). Tests only.
void ResetLuaModuleStateForTesting();
