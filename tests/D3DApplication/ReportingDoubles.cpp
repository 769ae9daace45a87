/*
 * Stands in for the reporting services that the application frame calls, and notes each request in
 * one process-wide record. Tests set the record's switches before the frame runs and read its
 * counts and names afterwards. Screenshots are really read from a swap chain and written as JPEG
 * files, so their content can be checked. A crash report ends the process, so its traces go to
 * stderr, a marker file and a named event, which outlive the record.
 */
#include "ReportingDoubles.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/D3DX9.h"

// The frame only holds the client; these tests never pull the reporting library's class.
class GoogleAnalytics4 {
public:
    virtual ~GoogleAnalytics4() = default;
};

namespace pelagor::test {

ReportingRecord& Reporting() {
    static ReportingRecord record;
    return record;
}

// Assigns into the same object, so references from Reporting() stay valid while switches, counts
// and the onCrashReport callback return to their defaults.
void ResetReporting() { Reporting() = ReportingRecord(); }

}  // namespace pelagor::test

bool IsAnalyticsDisabled() { return pelagor::test::Reporting().analyticsDisabled; }

std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts&, CMultimediaTimer&, std::string&, float&) {
    ++pelagor::test::Reporting().analyticsStarted;
    // The client must not be null, since a frame without one hands no idle turns to
    // SendPeriodicAnalytics.
    return std::make_shared<GoogleAnalytics4>();
}

void SendPeriodicAnalytics(GoogleAnalytics4&, CMultimediaTimer&, const std::string&, float&) {
    ++pelagor::test::Reporting().periodicTurns;
}

// Saves the front buffer of the adapter's swap chain as a JPEG file, as the real service does.
void TakeScreenshot(UINT adapter, bool multiMonitor, int, IDirect3DDevice9* device, const char* prefix,
                    const std::string& fileName) {
    auto& record = pelagor::test::Reporting();
    // Noted before anything can throw, so failed shots are listed too.
    record.screenshots.push_back(fileName);
    record.screenshotPrefixes.push_back(prefix ? prefix : "");
    if (record.failScreenshots) throw std::runtime_error("no screenshot today");
    if (!device) throw std::invalid_argument("no device");
    IDirect3DSwapChain9* chain = nullptr;
    if (FAILED(device->GetSwapChain(multiMonitor ? adapter : 0, &chain))) throw std::runtime_error("no swap chain");
    D3DDISPLAYMODE mode = {};
    chain->GetDisplayMode(&mode);
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = device->CreateOffscreenPlainSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     &surface, nullptr);
    // From here each step runs only if the one before succeeded, and the throw waits until chain
    // and surface are released.
    if (SUCCEEDED(hr)) hr = chain->GetFrontBufferData(surface);
    chain->Release();
    const std::string name = fileName.empty() ? std::string(prefix ? prefix : "") + " Screenshot 01.jpg" : fileName;
    const std::string path = record.screenshotFolder + "/" + name;
    if (SUCCEEDED(hr)) hr = D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_JPG, surface, nullptr, nullptr);
    if (surface) surface->Release();
    if (FAILED(hr)) throw std::runtime_error("screenshot not saved");
}

void PrepareCrashDump() {}

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS*) {
    ++pelagor::test::Reporting().crashDumps;
    CallCrashHook();
    return EXCEPTION_EXECUTE_HANDLER;
}

void SendCrashReport(const std::vector<std::string>& files) {
    std::string line;
    for (const std::string& file : files) line += (line.empty() ? "" : " | ") + file;
    fprintf(stderr, "crash report: %s\n", line.c_str());
    if (const char* marker = getenv("PELAGOR_TEST_REPORT_MARKER")) {
        if (FILE* f = fopen(marker, "w")) {
            fprintf(f, "%s\n", GetCommandLineA());
            for (const std::string& file : files) fprintf(f, "%s\n", file.c_str());
            // Closed before the event is set, so a test woken by the event finds the marker file
            // complete.
            fclose(f);
        }
        if (const char* name = getenv("PELAGOR_TEST_REPORT_EVENT"))
            if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) SetEvent(event);
        // Still sending until the event of this name is set.
        if (const char* name = getenv("PELAGOR_TEST_REPORT_HOLD"))
            if (HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, name)) WaitForSingleObject(hold, 120000);
    }
    // Last chance for a test to act, as ExitProcess does not return.
    if (pelagor::test::Reporting().onCrashReport) pelagor::test::Reporting().onCrashReport(files);
    ExitProcess(1);
}
