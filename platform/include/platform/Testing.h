#pragma once
// Test hooks into the platform layer. Tests only: engine code never includes this header.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Win32.h"
#include "platform/testing/Direct3D.h"
#include "platform/testing/Registry.h"
#include "platform/testing/Power.h"
#include "platform/testing/Surfaces.h"

namespace platform::testing {

// Fake clock: while on, QueryPerformanceCounter, timeGetTime, GetTickCount and the local and
// system times advance only through AdvanceClock (and Sleep, which advances it instead of waiting).
void UseFakeClock(bool on);
bool FakeClockOn();
void AdvanceClock(double seconds);
// Sets the fake wall-clock time (local time equals system time while the fake clock is on).
void SetFakeLocalTime(const SYSTEMTIME& time);

// Resources added at run time, found like embedded ones (they shadow an embedded one of the
// same type and name). ClearResources removes only the added ones.
void AddResource(std::string_view type, std::string_view name, std::string bytes);
void ClearResources();

// Forgets cached folder locations so a test's new $PELAGOR_HOME / $PELAGOR_RUNTIME take effect.
void ResetFolders();
// Calls `inside` while holding the lock of the folder locations, as a thread that crashes while
// mapping a path does.
void WhileHoldingFolderLock(void (*inside)());

}  // namespace platform::testing
#include "platform/testing/Kernel.h"
#include "platform/testing/Resources.h"
#include "platform/testing/Locale.h"
#include "platform/testing/Sound.h"

namespace platform::testing {

// Off: isolated HLSL compiles skip the data-folder cache (every compile starts the helper).
void UseShaderCache(bool on);

}  // namespace platform::testing
#include "platform/testing/Keyboard.h"
#include "platform/testing/Mouse.h"
#include "platform/testing/System.h"
#include "platform/testing/Dialogs.h"
#include "platform/testing/CommonDialogs.h"
