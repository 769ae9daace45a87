// The crash report mail is not built yet: after a crash the renderer ends without sending. The
// reporting library replaces this when it has it.
#include <cstdio>

#include "D3DApplication/ReportingServices.h"
#include "Utils/Log.h"

void SendCrashReport(const std::vector<std::string>&) {
    LogMessage(GetMainLog(), "Crash report: not sent (no crash reporting in this build)\n");
    ExitProcess(1);
}
