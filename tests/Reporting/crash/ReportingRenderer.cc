// A test renderer with the real crash reporting: "--crash" makes it crash once it has come
// through Create, so that the frame's filter writes the dump and relaunches it with
// "/SHOWEXCEPTION", whose report dialog the test's dialog script answers. Usage statistics and
// screenshots stay off. "--crash-holding-folders" crashes with the platform's folder lock held;
// "--crash-without-program" and "--crash-unexecutable-program" first remove its own program file
// or make it not executable, so that the report copy cannot start.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Reporting/ReportingServices.h"
#include "Screensaver/TestScreensaver.h"
#include "Utils/Log.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

bool IsAnalyticsDisabled() { return true; }
std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts&, CMultimediaTimer&, std::string&, float&) {
    return nullptr;
}
void SendPeriodicAnalytics(GoogleAnalytics4&, CMultimediaTimer&, const std::string&, float&) {}
void TakeScreenshot(UINT, bool, int, IDirect3DDevice9*, const char*, const std::string&) {}

// Out of line and unchecked, so that the fault is the filter's to handle.
extern "C" __attribute__((noinline, no_sanitize_undefined)) void CrashThroughNullPointer(volatile int* target) {
    *target = 42;
}

int main() {
    const std::string commandLine = GetCommandLineA();
    pelagor::test::CTestScreensaver app(commandLine);
    if (FAILED(app.Create(nullptr))) ExitProcess(2);
    if (commandLine.find("--crash") != std::string::npos) {
        LogMessage(GetMainLog(), "About to crash\n");
        char own[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, own, MAX_PATH);
        if (commandLine.find("--crash-without-program") != std::string::npos) unlink(platform::MapPath(own).c_str());
        if (commandLine.find("--crash-unexecutable-program") != std::string::npos)
            chmod(platform::MapPath(own).c_str(), 0644);
        if (commandLine.find("--crash-holding-folders") != std::string::npos)
            platform::testing::WhileHoldingFolderLock([] { CrashThroughNullPointer(nullptr); });
        CrashThroughNullPointer(nullptr);
    }
    ExitProcess(UINT(app.Run()));
}
