// The periodic usage rule of the frame's idle turns. A file of its own: a program that stands in
// for the rest of the frame's usage services still links this one.
#include "Reporting/GoogleAnalytics4.h"
#include "Reporting/ReportingServices.h"
#include "Utils/Timer.h"

namespace {
constexpr double kKeepAliveInterval = 300.0;
constexpr double kScreenViewInterval = 1800.0;
}  // namespace

void SendPeriodicAnalytics(GoogleAnalytics4& client, CMultimediaTimer& timer, const std::string& screenName,
                           float& lastTime) {
    if (timer.GetTime() - lastTime <= kKeepAliveInterval) return;
    // A long pause (sleep, a blocked loop) starts a new screen view.
    if (timer.GetTime() - lastTime > kScreenViewInterval)
        client.SendScreenView(screenName);
    else
        client.SendEvent("supportSession");
    lastTime = float(timer.GetTime());
}
