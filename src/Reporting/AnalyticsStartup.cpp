#include "Reporting/AnalyticsStartup.h"

#include "AnalyticsValues.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/ReportingServices.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "platform/Shell.h"
#include "platform/Win32.h"

namespace {

// The version with the build number: "1.1" and "pelagor_10" give "1.1.10".
std::string FullVersion(const std::string& version, const std::string& buildHash) {
    const size_t underscore = buildHash.rfind('_');
    return version + "." + (underscore == std::string::npos ? buildHash : buildHash.substr(underscore + 1));
}

}  // namespace

bool IsAnalyticsDisabled() {
    std::string value;
    return SUCCEEDED(ReadAnalyticsValue(kDisableValue, value));
}

std::shared_ptr<GoogleAnalytics4> InitAnalytics(CD3DApplication* application) {
    CD3DApplication& app = *application;
    const std::string buildHash = app.GetBuildHash();
    std::string appName = app.GetAppName();
    for (char& c : appName)
        if (c == ' ') c = '_';
    const std::string version = app.GetVersionString();

    const ClientGuid guid = GetClientGuid();
    if (guid.id.empty()) return nullptr;
    auto client = std::make_shared<GoogleAnalytics4>(UpdateSessionCount(), guid.created, guid.id);
    client->SetAppName(appName);
    client->SetAppVersion(FullVersion(version, buildHash));
    client->SetScreenResolution(
        FormatString("%ux%u", unsigned(app.m_PresentParams.BackBufferWidth), unsigned(app.m_PresentParams.BackBufferHeight)));
    const std::string language = app.GetLanguage();
    client->SetUserLanguage(language);
    client->SetProperty("language", language);
    SetOsVersion(*client);
    client->SetProperty("is_wallpaper", app.m_bWallpaperMode ? "True" : "False");
    std::vector<RECT> screens;
    for (DWORD i = 0; i < app.m_dwNumMonitors; ++i) screens.push_back(app.m_Monitors[i].rcDesktop);
    SetScreenProperties(*client, screens);
    SetCountry(*client);
    SetOsLanguage(*client);
    app.m_AnalyticsScreenName =
        FormatString("%s/%s", appName.c_str(), app.m_bWallpaperMode ? "Wallpaper" : "Screensaver");
    client->SendTiming(int(app.m_pAppTimer->GetTime() * 1000.0));
    client->SendScreenView(app.m_AnalyticsScreenName);
    app.m_fLastAnalyticsTime = float(app.m_pAppTimer->GetTime());
    return client;
}
