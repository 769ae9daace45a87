#pragma once
// The compiler intrinsics the engine uses. __cpuid answers with the processor's own registers
// (zeros where the processor has no CPUID); tests may script them (platform/testing/System.h).
#include "platform/win32/Types.h"

void __cpuid(int cpuInfo[4], int function);

namespace platform {
// This build's processor architecture as GetNativeSystemInfo names it.
WORD NativeArchitecture();
}  // namespace platform
