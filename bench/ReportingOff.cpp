// The frame's reporting services for the frame benchmarks: usage reporting stays off, and a
// benchmark never crashes on purpose (the real services come with the reporting libraries).
#include "Reporting/ReportingServices.h"

#include <cstdlib>

bool IsAnalyticsDisabled() { return true; }
std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts&, CMultimediaTimer&, std::string&, float&) {
    return nullptr;
}
void PrepareCrashDump() {}
void SendPeriodicAnalytics(GoogleAnalytics4&, CMultimediaTimer&, const std::string&, float&) {}
void TakeScreenshot(UINT, bool, int, IDirect3DDevice9*, const char*, const std::string&) {}
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
// Like the real one, it ends the process.
void SendCrashReport(const std::vector<std::string>&) { std::exit(1); }
