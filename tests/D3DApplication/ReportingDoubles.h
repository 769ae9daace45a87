#pragma once
// Stand-ins for usage and crash reporting: they record what the frame asks of them.
#include <string>
#include <vector>

#include "D3DApplication/ReportingServices.h"

namespace pelagor::test {

struct ReportingRecord {
    bool analyticsDisabled = false;
    int analyticsStarted = 0;
    std::vector<std::string> events;       // "event:<name>" or "screen:<name>"
    std::string screenshotFolder;          // POSIX folder the screenshots go to
    std::vector<std::string> screenshots;  // file names asked for
    bool failScreenshots = false;
};

// The one record; tests reset it.
ReportingRecord& Reporting();
void ResetReporting();

}  // namespace pelagor::test
