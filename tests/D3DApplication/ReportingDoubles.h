#pragma once
// Stand-ins for usage and crash reporting: they record what the frame asks of them.
#include <functional>
#include <string>
#include <vector>

#include "Reporting/ReportingServices.h"

namespace pelagor::test {

struct ReportingRecord {
    bool analyticsDisabled = false;
    int analyticsStarted = 0;
    int periodicTurns = 0;  // idle turns handed to the periodic usage rule
    std::string screenshotFolder;          // POSIX folder the screenshots go to
    std::vector<std::string> screenshots;  // file names asked for
    std::vector<std::string> screenshotPrefixes;  // the names' bases asked for ("" for none)
    bool failScreenshots = false;
    int crashDumps = 0;
    // Runs as the report is "sent", just before the process ends (death tests print from it).
    std::function<void(const std::vector<std::string>& files)> onCrashReport;
};

// SendCrashReport prints "crash report: <file> | <file>" to stderr, runs onCrashReport and ends
// the process with code 1. With $PELAGOR_TEST_REPORT_MARKER set (a POSIX path) it first writes
// its command line and the files there, one a line, and sets the event named by
// $PELAGOR_TEST_REPORT_EVENT, so a test can wait for a report in another process.

// The one record; tests reset it.
ReportingRecord& Reporting();
void ResetReporting();

}  // namespace pelagor::test
