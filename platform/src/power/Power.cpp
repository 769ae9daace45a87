// The scripted power description behind the power calls.
#include "platform/Power.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/testing/Power.h"

namespace {

// One lock guards the description, the recorded calls and the screen saver flag. The Windows calls
// below answer from what SetPower last stored and record the requests that would change something.
struct PowerState {
    std::mutex lock;
    platform::testing::PowerDescription power;
    std::vector<std::string> calls;
    bool screenSaverRunning = false;
};

PowerState g_power;

PowerState& Power() { return g_power; }

// The caller must already hold the lock; it is not taken here because one thread cannot lock a
// std::mutex twice.
void Record(const std::string& call) { Power().calls.push_back(call); }

// A handle value that no other platform object has.
HANDLE MonitorDeviceHandle() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x4C434400)); }
// Each successful registration gets this same value, so unregistering just compares it and there
// is no list to keep.
HPOWERNOTIFY NotificationHandle() { return reinterpret_cast<HPOWERNOTIFY>(static_cast<uintptr_t>(0x504E0000)); }

// The target must have room for a full UINT; switches are written as a 0 or 1 of that width, not
// as one byte.
BOOL ReadUint(PVOID out, UINT value) {
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *static_cast<UINT*>(out) = value;
    return TRUE;
}

}  // namespace

namespace platform::windows {
// True when the action was one of its own; the answer is then in *result.
bool DesktopParameter(UINT action, UINT uiParam, PVOID pvParam, UINT winIni, BOOL* result);
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni) {
    // The wallpaper lives in the registry and broadcasts: outside the power lock.
    if (BOOL result = FALSE; platform::windows::DesktopParameter(action, uiParam, pvParam, winIni, &result))
        return result;
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto& p = s.power;
    switch (action) {
        case SPI_GETSCREENSAVETIMEOUT:
            // Leaving the switch gives the same failure as an unknown action. The power-off
            // queries below do not depend on this setting.
            if (!p.screenSaverQueriesWork) break;
            return ReadUint(pvParam, p.screenSaverTimeout);
        case SPI_GETSCREENSAVEACTIVE:
            if (!p.screenSaverQueriesWork) break;
            return ReadUint(pvParam, UINT(p.screenSaverActive));
        case SPI_GETPOWEROFFTIMEOUT:
            return ReadUint(pvParam, p.powerOffTimeout);
        case SPI_GETPOWEROFFACTIVE:
            return ReadUint(pvParam, UINT(p.powerOffActive));
        case SPI_GETSCREENSAVERRUNNING:
            if (!p.screenSaverQueriesWork) break;
            return ReadUint(pvParam, UINT(s.screenSaverRunning));
        case SPI_SETSCREENSAVERRUNNING:
            s.screenSaverRunning = uiParam != 0;
            // Any non-zero uiParam is recorded as 1, so 5 gives "SPI_SETSCREENSAVERRUNNING(1)".
            Record("SPI_SETSCREENSAVERRUNNING(" + std::to_string(uiParam ? 1 : 0) + ")");
            return TRUE;
        default:
            break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOLEAN WINAPI GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.power.policiesReadable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Either pointer may be null. What the description does not script reads as zero; only the
    // user part of the policy comes from it.
    if (global) std::memset(global, 0, sizeof *global);
    if (policy) {
        std::memset(policy, 0, sizeof *policy);
        policy->user = s.power.user;
    }
    return TRUE;
}

BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!status || !s.power.powerStatusReadable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::memset(status, 0, sizeof *status);
    status->ACLineStatus = s.power.acLineStatus;
    status->BatteryFlag = 128;  // no battery
    // Charge and times carry the values Windows uses for unknown: 255 and all bits set.
    status->BatteryLifePercent = 255;
    status->BatteryLifeTime = status->BatteryFullLifeTime = DWORD(-1);
    return TRUE;
}

BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    char call[64];
    std::snprintf(call, sizeof call, "SetSuspendState(%d,%d,%d)", hibernate ? 1 : 0, force ? 1 : 0,
                  wakeupEventsDisabled ? 1 : 0);
    // Recorded before the outcome is decided, so a refused attempt shows up too. Each argument is
    // reduced to 0 or 1, so the text has 22 characters and fits the buffer.
    Record(call);
    if (s.power.suspendWorks) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Recorded in the same way as SetSuspendState: a suspend that is not forced gives
// "SetSystemPowerState(1,0)".
BOOL WINAPI SetSystemPowerState(BOOL suspend, BOOL force) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    char call[64];
    std::snprintf(call, sizeof call, "SetSystemPowerState(%d,%d)", suspend ? 1 : 0, force ? 1 : 0);
    Record(call);
    if (s.power.systemPowerStateWorks) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    // Recorded even when the registration then fails.
    Record("RegisterPowerSettingNotification");
    if (!recipient || !setting || !s.power.notificationsRegistrable) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NotificationHandle();
}

BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY handle) { return handle == NotificationHandle(); }

HANDLE WINAPI OpenMonitorDevice(LPCSTR name) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    // The name must match \\.\LCD exactly, letter case included. Failure is INVALID_HANDLE_VALUE
    // rather than null, as with CreateFile.
    if (!name || std::strcmp(name, "\\\\.\\LCD") != 0 || !s.power.monitorDeviceExists) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return MonitorDeviceHandle();
}

BOOL WINAPI GetDevicePowerState(HANDLE device, BOOL* on) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    // The handle is a constant, so the answer follows the current description, even one set after
    // the device was opened.
    if (device != MonitorDeviceHandle() || !on) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *on = s.power.monitorOn ? TRUE : FALSE;
    return TRUE;
}

// Reports through the NTSTATUS alone and does not set the last error. An empty processor list
// counts as information that may not be read.
NTSTATUS WINAPI CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID, ULONG, PVOID output,
                                       ULONG outputLength) {
    PowerState& s = Power();
    std::lock_guard<std::mutex> guard(s.lock);
    if (level != ProcessorInformation || s.power.processors.empty()) return STATUS_ACCESS_DENIED;
    const size_t bytes = s.power.processors.size() * sizeof(PROCESSOR_POWER_INFORMATION);
    // The records go out all or none: with four processors, room for three gives
    // STATUS_BUFFER_TOO_SMALL and writes nothing.
    if (!output || outputLength < bytes) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(output, s.power.processors.data(), bytes);
    return STATUS_SUCCESS;
}

namespace platform::testing {

// Replaces the description only; recorded calls and the screen saver flag stay until ResetPower.
void SetPower(const PowerDescription& power) {
    std::lock_guard<std::mutex> guard(Power().lock);
    Power().power = power;
}

// Returns a copy, so changes to it take effect only through SetPower.
PowerDescription GetPower() {
    std::lock_guard<std::mutex> guard(Power().lock);
    return Power().power;
}

void ResetPower() {
    std::lock_guard<std::mutex> guard(Power().lock);
    Power().power = PowerDescription();
    Power().calls.clear();
    Power().screenSaverRunning = false;
}

// A copy in call order; reading does not clear the record.
std::vector<std::string> PowerCalls() {
    std::lock_guard<std::mutex> guard(Power().lock);
    return Power().calls;
}

// Follows the last SPI_SETSCREENSAVERRUNNING, whether or not the description lets the matching
// query work.
bool ScreenSaverRunning() {
    std::lock_guard<std::mutex> guard(Power().lock);
    return Power().screenSaverRunning;
}

}  // namespace platform::testing
