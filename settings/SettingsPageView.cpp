// Opening the settings dialog counts as a visit of the page "Settings", with the renderer's
// client id and visit counter.
#include "Reporting/ReportingServices.h"
#include "Reporting/AnalyticsStartup.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Settings/SettingsDlg.h"
#include "Utils/Log.h"
#include "Utils/ProcessWide.h"

namespace {

constexpr const char* kAppName = "Pelagor";  // the product's short name, blanks as underscores
constexpr const char* kAppVersion = "1.1.10";

// Kept for the program's life so the dialog's handlers can send events; its end sends "end".
struct SettingsAnalytics {
    std::shared_ptr<GoogleAnalytics4> client;
};

}  // namespace

std::shared_ptr<GoogleAnalytics4>& GetSettingsAnalyticsClient() { return ProcessWide<SettingsAnalytics>::Get().client; }

void SendSettingsPageView(const CSettingsDlg& dialog) {
    if (IsAnalyticsDisabled()) return;
    const ClientGuid guid = GetClientGuid();
    if (guid.id.empty()) return;
    std::shared_ptr<GoogleAnalytics4>& holder = GetSettingsAnalyticsClient();
    holder = std::make_shared<GoogleAnalytics4>(UpdateSessionCount(), guid.created, guid.id);
    GoogleAnalytics4& client = *holder;
    client.SetAppName(kAppName);
    client.SetAppVersion(kAppVersion);
    client.SetScreenResolution(
        FormatString("%ux%u", unsigned(GetSystemMetrics(SM_CXSCREEN)), unsigned(GetSystemMetrics(SM_CYSCREEN))));
    const std::string language = ReadLanguageSetting();
    client.SetUserLanguage(language);
    client.SetProperty("language", language);
    SetOsVersion(client);
    std::vector<RECT> screens;
    for (DWORD i = 0; i < dialog.m_dwNumMonitors; ++i) screens.push_back(dialog.m_Monitors[i].rcDesktop);
    SetScreenProperties(client, screens);
    SetCountry(client);
    SetOsLanguage(client);
    client.SendScreenView(FormatString("%s/%s", kAppName, "Settings"));
}
