#pragma once
// Test hooks for the locale. Tests only.
#include "platform/win32/Types.h"

namespace platform::testing {

// The ANSI code page GetACP reports from now on (0: the one of the process locale again).
void SetAnsiCodePage(UINT codePage);

}  // namespace platform::testing
