// Usage and crash reporting are not built yet: the renderer reports nothing and a crash ends it
// the way the frame's crash path does. The reporting library replaces these when it has them.
#include <cstdio>

#include "D3DApplication/ReportingServices.h"
#include "Utils/Log.h"

bool IsAnalyticsDisabled() { return true; }
std::shared_ptr<GoogleAnalytics4> InitAnalytics(CD3DApplication*) { return nullptr; }

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS*) {
    CallCrashHook();
    return EXCEPTION_CONTINUE_SEARCH;
}

void SendCrashReport(const std::vector<std::string>&) {
    LogMessage(GetMainLog(), "Crash report: not sent (no crash reporting in this build)\n");
    ExitProcess(1);
}
