/*
 * Builds the analytics client at startup and sends its first reports. InitAnalytics needs a client
 * id first, then fills in the application, screen and system facts, and only then sends the load
 * timing and the first screen view. The screen name and send time go back through the reference
 * parameters.
 */
#include "Reporting/AnalyticsStartup.h"

#include "AnalyticsValues.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingConfig.h"
#include "Reporting/ReportingServices.h"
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

// Only the value's presence counts, not its content: a stored "0" disables too.
bool IsAnalyticsDisabled() {
    std::string value;
    return SUCCEEDED(ReadAnalyticsValue(kDisableValue, value));
}

std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts& frame, CMultimediaTimer& timer,
                                                std::string& screenName, float& lastTime) {
    std::string appName = frame.appName;
    for (char& c : appName)
        if (c == ' ') c = '_';

    const ClientGuid guid = GetClientGuid();
    // Leaving before UpdateSessionCount runs keeps the stored count unchanged when there is no
    // client to report it.
    if (guid.id.empty()) return nullptr;
    auto client = std::make_shared<GoogleAnalytics4>(UpdateSessionCount(), guid.created, guid.id);
    client->SetAppName(appName);
    client->SetAppVersion(FullVersion(frame.version, frame.buildHash));
    client->SetScreenResolution(
        FormatString("%ux%u", unsigned(frame.backBufferWidth), unsigned(frame.backBufferHeight)));
    client->SetUserLanguage(frame.language);
    client->SetProperty("language", frame.language);
    SetOsVersion(*client);
    client->SetProperty("is_wallpaper", frame.wallpaperMode ? "True" : "False");
    SetScreenProperties(*client, frame.monitors);
    SetCountry(*client);
    SetOsLanguage(*client);
    // For example, "Deep Sea" in wallpaper mode gives "Deep_Sea/Wallpaper".
    screenName = FormatString("%s/%s", appName.c_str(), frame.wallpaperMode ? "Wallpaper" : "Screensaver");
    // The timer counts seconds and is sent as whole milliseconds: 2.5 becomes 2500.
    client->SendTiming(int(timer.GetTime() * 1000.0));
    client->SendScreenView(screenName);
    // SendPeriodicAnalytics measures its interval from this time.
    lastTime = float(timer.GetTime());
    return client;
}
