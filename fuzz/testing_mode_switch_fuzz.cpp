// The renderer's command line as the frame reads it: the testing switch with its three numbers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "D3DApplication/D3DApplication.h"
#include "Reporting/ReportingServices.h"

// Builds the application from the input as its command line and traps if testing mode is on with a
// negative count or delay. The functions ahead of the entry point send no analytics and take no
// screenshot.
bool IsAnalyticsDisabled() { return true; }
std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts&, CMultimediaTimer&, std::string&, float&) {
    return nullptr;
}
void SendPeriodicAnalytics(GoogleAnalytics4&, CMultimediaTimer&, const std::string&, float&) {}
void TakeScreenshot(UINT, bool, int, IDirect3DDevice9*, const char*, const std::string&) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string commandLine(reinterpret_cast<const char*>(data), size);
    CD3DApplication application(commandLine);
    // The numbers are checked only in testing mode; zero is accepted for each.
    if (application.m_bTestingMode &&
        (application.m_nScreenshotCount < 0 || application.m_nFirstScreenshotDelay < 0 ||
         application.m_nScreenshotDelay < 0))
        __builtin_trap();
    return 0;
}
