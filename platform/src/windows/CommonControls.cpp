/*
 * Gathers the control classes named by every successful registration call into one mask that only
 * gains bits, so a test can read back their union.
 */
#include "platform/CommonControls.h"

#include <atomic>

#include "platform/testing/Kernel.h"

namespace {
std::atomic<DWORD> g_registeredClasses{0};
}  // namespace

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_registeredClasses |= init->dwICC;
    return TRUE;
}

DWORD platform::testing::CommonControlClasses() { return g_registeredClasses.load(); }
