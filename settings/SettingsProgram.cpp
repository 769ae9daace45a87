#include "Settings/SettingsProgram.h"

#include <ctime>
#include <memory>

#include "Settings/CommandLine.h"
#include "PreviewWnd.h"
#include "Settings/RendererLauncher.h"
#include "Settings/SettingsDlg.h"
#include "Utils/ProcessWide.h"
#include "platform/CRT.h"
#include "platform/CommonControls.h"
#include "platform/WinMain.h"

namespace {

void RunConfigure(HINSTANCE instance, UINT parent) {
    PrepareWindowThread(instance);
    {
        // The dialog object is large: the heap holds it.
        auto dialog = std::make_unique<CSettingsDlg>();
        dialog->DoModal(reinterpret_cast<HWND>(uintptr_t(parent)));
    }
    // The usage session ends ("end") while the web clients it sends through still exist.
    GetSettingsAnalyticsClient().reset();
    ReleaseWindowThread();
}

int RunPreview(HINSTANCE instance, UINT parent) {
    PrepareWindowThread(instance);
    const int code = RunPreviewMode(GetAppModule(), reinterpret_cast<HWND>(uintptr_t(parent)));
    ReleaseWindowThread();
    return code;
}

// The system's password dialog, where a library provides it; "MPR.DLL" does not exist here, so
// nothing is called.
void ChangePassword() {
    HMODULE library = LoadLibraryA("MPR.DLL");
    if (!library) return;
    typedef DWORD(WINAPI * PwdChangePasswordFunction)(LPCSTR provider, HWND owner, DWORD reserved1, void* reserved2);
    if (auto change = reinterpret_cast<PwdChangePasswordFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, "PwdChangePasswordA"))))
        change("SCRSAVE", nullptr, 0, nullptr);
    FreeLibrary(library);
}

}  // namespace

CAppModule& GetAppModule() { return ProcessWide<CAppModule>::Get(); }

void PrepareWindowThread(HINSTANCE instance) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The management queries of the dialog run under it.
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    GetAppModule().Init(nullptr, instance);
}

void ReleaseWindowThread() {
    GetAppModule().Term();
    CoUninitialize();
}

int RunSettingsProgram(HINSTANCE instance) {
    // As the renderer does: the usage session's id and each hit's cache breaker differ per run.
    srand(unsigned(time(nullptr)));
    // The install step of a build, outside the screen saver's own switches.
    if (std::string(platform::CommandLineAfterProgram(GetCommandLineA())) == kRecordInstallSwitch)
        return RecordInstallFolder();
    const ScreensaverCommand command = ParseCommandLine(GetCommandLineA());
    switch (command.mode) {
        case ScreensaverMode::Configure: RunConfigure(instance, command.number); break;
        case ScreensaverMode::Preview: return RunPreview(instance, command.number);
        case ScreensaverMode::Run: RunRenderer(); break;
        case ScreensaverMode::Nothing: break;
        case ScreensaverMode::ChangePassword: ChangePassword(); break;
    }
    return 0;
}
