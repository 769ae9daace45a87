#pragma once
// Whether usage statistics are sent, the installation's client id and session counter (registry
// values under HKEY_LOCAL_MACHINE\Software\Quorvane), and the renderer's client with the facts of
// the machine and the run. Reporting/ReportingServices.h declares
// IsAnalyticsDisabled, InitAnalytics and SendPeriodicAnalytics.
#include <string>
#include <vector>

#include "platform/Win32.h"

class GoogleAnalytics4;

struct ClientGuid {
    std::string id;
    bool created = false;
};

// The stored "ClientGuid" (possibly empty, which keeps analytics off), or a new one stored now;
// an empty id when it cannot be stored.
ClientGuid GetClientGuid();
// "SessionCount" + 1 (1 when missing, not digits, or past the largest 32-bit count), stored back.
int UpdateSessionCount();

// Facts of the machine as user properties; a fact that cannot be had is left out.
void SetOsVersion(GoogleAnalytics4& client);
void SetCountry(GoogleAnalytics4& client);
void SetOsLanguage(GoogleAnalytics4& client);
// "screen_count", then "screen_size", "screen_size2", ... of the monitors' rectangles.
void SetScreenProperties(GoogleAnalytics4& client, const std::vector<RECT>& screens);
