// Crash reporting is not built yet: a crash ends the renderer the way the frame's crash path
// does. The reporting library replaces these when it has them.
#include <cstdio>

#include "D3DApplication/ReportingServices.h"
#include "Utils/Log.h"

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS*) {
    CallCrashHook();
    return EXCEPTION_CONTINUE_SEARCH;
}

void SendCrashReport(const std::vector<std::string>&) {
    LogMessage(GetMainLog(), "Crash report: not sent (no crash reporting in this build)\n");
    ExitProcess(1);
}
