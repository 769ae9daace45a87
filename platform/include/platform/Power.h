#pragma once
// Power management and the screen-saver switches of the system. Nothing here acts on the real
// machine: the answers come from one power description that tests script
// (platform/testing/Power.h), and suspends are only recorded.
#include "platform/Shell.h"
#include "platform/Win32.h"

// SystemParametersInfoA actions used by the renderer.
#define SPI_GETSCREENSAVETIMEOUT 0x000E
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_GETPOWEROFFTIMEOUT 0x0050
#define SPI_GETPOWEROFFACTIVE 0x0054
#define SPI_SETSCREENSAVERRUNNING 0x0061
#define SPI_GETSCREENSAVERRUNNING 0x0072
// The desktop wallpaper: HKCU "Control Panel\Desktop" "WallPaper" of the platform's own registry.
#define SPI_SETDESKWALLPAPER 0x0014
#define SPI_GETDESKWALLPAPER 0x0073
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
// Unknown actions fail with ERROR_INVALID_PARAMETER.
BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

typedef enum { PowerActionNone = 0, PowerActionSleep = 2, PowerActionHibernate = 3 } POWER_ACTION;
typedef struct {
    POWER_ACTION Action;
    DWORD Flags;
    DWORD EventCode;
} POWER_ACTION_POLICY;
typedef struct {
    ULONG Revision;
    POWER_ACTION_POLICY IdleAc;
    POWER_ACTION_POLICY IdleDc;
    ULONG IdleTimeoutAc;
    ULONG IdleTimeoutDc;
    UCHAR IdleSensitivityAc;
    UCHAR IdleSensitivityDc;
    UCHAR ThrottlePolicyAc;
    UCHAR ThrottlePolicyDc;
    DWORD MaxSleepAc;
    DWORD MaxSleepDc;
    ULONG Reserved[2];
    ULONG VideoTimeoutAc;
    ULONG VideoTimeoutDc;
    ULONG SpindownTimeoutAc;
    ULONG SpindownTimeoutDc;
    BOOLEAN OptimizeForPowerAc;
    BOOLEAN OptimizeForPowerDc;
    UCHAR FanThrottleToleranceAc;
    UCHAR FanThrottleToleranceDc;
    UCHAR ForcedThrottleAc;
    UCHAR ForcedThrottleDc;
} USER_POWER_POLICY;
typedef struct {
    ULONG Revision;
    DWORD MinSleepAc;
    DWORD MinSleepDc;
    DWORD ReducedLatencySleepAc;
    DWORD ReducedLatencySleepDc;
    ULONG DozeTimeoutAc;
    ULONG DozeTimeoutDc;
    ULONG DozeS4TimeoutAc;
    ULONG DozeS4TimeoutDc;
    UCHAR MinThrottleAc;
    UCHAR MinThrottleDc;
    UCHAR pad1[2];
    POWER_ACTION_POLICY OverThrottledAc;
    POWER_ACTION_POLICY OverThrottledDc;
} MACHINE_POWER_POLICY;
typedef struct {
    USER_POWER_POLICY user;
    MACHINE_POWER_POLICY mach;
} POWER_POLICY, *PPOWER_POLICY;
typedef struct {
    ULONG Revision;
    DWORD LidOpenWakeAc;
    DWORD LidOpenWakeDc;
} GLOBAL_POWER_POLICY, *PGLOBAL_POWER_POLICY;
BOOLEAN WINAPI GetCurrentPowerPolicies(PGLOBAL_POWER_POLICY global, PPOWER_POLICY policy);

typedef struct _SYSTEM_POWER_STATUS {
    BYTE ACLineStatus;  // 0 battery, 1 AC, 255 unknown
    BYTE BatteryFlag;
    BYTE BatteryLifePercent;
    BYTE SystemStatusFlag;
    DWORD BatteryLifeTime;
    DWORD BatteryFullLifeTime;
} SYSTEM_POWER_STATUS, *LPSYSTEM_POWER_STATUS;
BOOL WINAPI GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);

// Recorded only (platform/testing/Power.h).
BOOLEAN WINAPI SetSuspendState(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled);
BOOL WINAPI SetSystemPowerState(BOOL suspend, BOOL force);

// Power-setting notifications: WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE, lParam pointing at a
// POWERBROADCAST_SETTING (only within the process that registered).
typedef void* HPOWERNOTIFY;
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMPOWERSTATUSCHANGE 0x000A
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define PBT_POWERSETTINGCHANGE 0x8013
typedef struct {
    GUID PowerSetting;
    DWORD DataLength;
    UCHAR Data[1];
} POWERBROADCAST_SETTING, *PPOWERBROADCAST_SETTING;
// {02731015-4510-4526-99E6-E5A17EBD1AEA}; data 0 off, 1 on.
inline constexpr GUID GUID_MONITOR_POWER_ON = {0x02731015, 0x4510, 0x4526, {0x99, 0xE6, 0xE5, 0xA1, 0x7E, 0xBD, 0x1A, 0xEA}};
HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE recipient, const GUID* setting, DWORD flags);
BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY handle);

// The monitor device ("\\.\LCD", opened by OpenMonitorDevice in place of CreateFileA) and its power.
HANDLE WINAPI OpenMonitorDevice(LPCSTR name);
BOOL WINAPI GetDevicePowerState(HANDLE device, BOOL* on);

// Processor facts.
typedef enum { ProcessorInformation = 11 } POWER_INFORMATION_LEVEL;
typedef struct _PROCESSOR_POWER_INFORMATION {
    ULONG Number;
    ULONG MaxMhz;
    ULONG CurrentMhz;
    ULONG MhzLimit;
    ULONG MaxIdleState;
    ULONG CurrentIdleState;
} PROCESSOR_POWER_INFORMATION, *PPROCESSOR_POWER_INFORMATION;
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#ifndef STATUS_ACCESS_DENIED
#define STATUS_ACCESS_DENIED ((NTSTATUS)0xC0000022L)
#endif
NTSTATUS WINAPI CallNtPowerInformation(POWER_INFORMATION_LEVEL level, PVOID input, ULONG inputLength, PVOID output,
                                       ULONG outputLength);
