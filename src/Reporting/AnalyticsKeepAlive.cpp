// The periodic usage rule of the frame's idle turns. A file of its own: a program that stands in
// for the rest of the frame's usage services still links this one.
#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/ReportingServices.h"
#include "Reporting/GoogleAnalytics4.h"
#include "Utils/Timer.h"

namespace {
constexpr double kKeepAliveInterval = 300.0;
constexpr double kScreenViewInterval = 1800.0;
}  // namespace

void SendPeriodicAnalytics(CD3DApplication* application) {
    CD3DApplication& app = *application;
    if (!app.m_pAnalytics) return;
    if (app.m_pAppTimer->GetTime() - app.m_fLastAnalyticsTime <= kKeepAliveInterval) return;
    // A long pause (sleep, a blocked loop) starts a new screen view.
    if (app.m_pAppTimer->GetTime() - app.m_fLastAnalyticsTime > kScreenViewInterval)
        app.m_pAnalytics->SendScreenView(app.m_AnalyticsScreenName);
    else
        app.m_pAnalytics->SendEvent("supportSession");
    app.m_fLastAnalyticsTime = float(app.m_pAppTimer->GetTime());
}
