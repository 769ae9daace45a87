// The frame's screenshot service. Kept apart from the screenshot code so that a program with
// its own stand-in for the frame's services links that one instead.
#include "Reporting/ReportingServices.h"

#include "Reporting/Screenshot.h"

void TakeScreenshot(UINT adapter, bool multiMonitor, int, IDirect3DDevice9* device, const char* prefix,
                    const std::string& fileName) {
    TakeScreenshot(adapter, multiMonitor, device, prefix, fileName.empty() ? nullptr : fileName.c_str());
}
