// The test renderer, "Test 3D Screensaver.exe": the small test product of the screen-saver
// application run as a program of its own, so that tests can start several renderers at once.
//   (no switch)        a renderer: Create, then Run; the quit event closes its window
//   /w                 a wallpaper renderer
//   --ignore-quit      a renderer that hangs: it never looks at its quit event
//   --explorer-check   exit 1 when the parent is "explorer.exe", else 0
// Other switches (/SHOWNORES, /SHOWEXCEPTION) act as in the product, and so do SIGINT, SIGTERM
// and SIGHUP. A refused start ends with the start's exit code, any other failed Create with 2.
// $PELAGOR_TEST_RENDERER_READY names an event set once Create has succeeded,
// $PELAGOR_TEST_RENDERER_QUITTING one set when the quit event is seen. With
// $PELAGOR_TEST_RELOAD_MARKER (a POSIX path) each settings reload notice writes what was read
// there and sets the event named by $PELAGOR_TEST_RELOAD_EVENT. A screenshot series writes its
// shots into $PELAGOR_TEST_SCREENSHOTS (a POSIX folder).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "D3DApplication/ReportingDoubles.h"
#include "Screensaver/TestScreensaver.h"
#include "platform/Win32.h"
#include "platform/WinMain.h"

namespace {

// Sets the event of that name, when there is one.
void SignalEvent(const char* name) {
    if (!name) return;
    if (HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, name)) {
        SetEvent(event);
        CloseHandle(event);
    }
}

class CRendererUnderTest : public pelagor::test::CTestScreensaver {
public:
    CRendererUnderTest(const std::string& commandLine, bool ignoreQuit)
        : CTestScreensaver(commandLine), m_bIgnoreQuit(ignoreQuit) {}

    // The running side of the single-instance protocol, as the product answers it.
    void PollInstanceEvents() override {
        if (m_bIgnoreQuit || !m_hQuitEvent || !m_hWnd) return;
        if (WaitForSingleObject(m_hQuitEvent, 0) != WAIT_OBJECT_0) return;
        SignalEvent(getenv("PELAGOR_TEST_RENDERER_QUITTING"));
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }

    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override {
        const LRESULT result = CTestScreensaver::WindowProc(hwnd, msg, wParam, lParam);
        if (m_uReloadMessage && msg == m_uReloadMessage) ReportReload();
        return result;
    }

private:
    void ReportReload() {
        const char* marker = getenv("PELAGOR_TEST_RELOAD_MARKER");
        if (!marker) return;
        if (FILE* file = fopen(marker, "w")) {
            const Node::Value& value = m_Settings.Get("DisableOnMouseActivate");
            fprintf(file, "DisableOnMouseActivate %d\nautorun %d\n%s\n", value.AsInt(), int(m_bAutorun),
                    BuildAutorunCommand().c_str());
            fclose(file);
        }
        SignalEvent(getenv("PELAGOR_TEST_RELOAD_EVENT"));
    }

    bool m_bIgnoreQuit;
};

}  // namespace

int main() {
    // As the product's entry point: a termination signal closes the renderer's windows.
    platform::EndOnTerminationSignals();
    if (const char* shots = getenv("PELAGOR_TEST_SCREENSHOTS")) pelagor::test::Reporting().screenshotFolder = shots;
    const std::string commandLine = GetCommandLineA();
    if (commandLine.find("--explorer-check") != std::string::npos)
        ExitProcess(CScreensaverApp::IsStartedByExplorer() ? 1 : 0);
    CRendererUnderTest app(commandLine, commandLine.find("--ignore-quit") != std::string::npos);
    if (FAILED(app.Create(GetModuleHandleA(nullptr)))) ExitProcess(app.StartExitCode() ? app.StartExitCode() : 2);
    SignalEvent(getenv("PELAGOR_TEST_RENDERER_READY"));
    const int result = app.Run();
    // As the product's entry point ends: at once, without exit-time destructors.
    ExitProcess(UINT(result));
}
