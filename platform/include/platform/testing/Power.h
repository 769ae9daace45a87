#pragma once
// Test hooks for power management. Tests only.
#include <string>
#include <vector>

#include "platform/Power.h"

namespace platform::testing {

// What the power calls answer. Defaults: AC power, policies readable with zero timeouts,
// notifications registrable, the monitor device absent, suspends succeeding.
struct PowerDescription {
    BOOL screenSaverActive = TRUE;
    UINT screenSaverTimeout = 600;
    bool screenSaverQueriesWork = true;
    UINT powerOffTimeout = 0;
    BOOL powerOffActive = FALSE;
    bool policiesReadable = true;
    USER_POWER_POLICY user = {};
    bool powerStatusReadable = true;
    BYTE acLineStatus = 1;
    bool notificationsRegistrable = true;
    bool monitorDeviceExists = false;
    bool monitorOn = true;
    bool suspendWorks = true;
    bool systemPowerStateWorks = true;
    // Empty: CallNtPowerInformation fails.
    std::vector<PROCESSOR_POWER_INFORMATION> processors;
};
void SetPower(const PowerDescription& power);
PowerDescription GetPower();
// Defaults, and clears the record.
void ResetPower();
// "SetSuspendState(0,0,0)", "SetSystemPowerState(1,0)", "SPI_SETSCREENSAVERRUNNING(1)",
// "RegisterPowerSettingNotification", in call order.
std::vector<std::string> PowerCalls();
// Whether the program told the system a screen saver runs.
bool ScreenSaverRunning();

}  // namespace platform::testing
