/*
 * Builds usage hits for Google Analytics 4 as URL queries and posts them with an empty body. The
 * setters fill the base query and the user properties, which later hits carry along. Events,
 * screen views and timings all go through SendAnalyticsHit, which adds the session, the hit number
 * and the last known page, then hands the query to the HTTP client. That client outlives the
 * object, so the destructor can still send its closing hit.
 */
#include "Reporting/GoogleAnalytics4.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "HttpClient.h"
#include "Reporting/ReportingConfig.h"
#include "platform/WinINet.h"
#include "platform/win32/Time.h"

namespace {

constexpr const char* kInitialHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";

// The transports live as long as the process, as the connections they keep open do.
CHttpClient* KeepTransport(std::unique_ptr<CHttpClient> transport) {
    // The vector holds pointers, so its growth moves those and not the clients: the raw pointer
    // returned stays valid.
    static std::vector<std::unique_ptr<CHttpClient>> transports;
    transports.push_back(std::move(transport));
    return transports.back().get();
}

// Chooses between number and text keys: "42" passes, while "-1", "1.5" and an empty text do not.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string UrlEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, because a byte above 0x7F in a signed char would give a negative index into kHex.
    // Byte 0xE9 becomes "%E9" and a space "%20".
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId)
    : m_pTransport(nullptr), m_strClientId(clientId), m_dwLastHitTime(0), m_nSessionCount(sessionCount),
      m_nSessionId(0), m_nHitCounter(0), m_bFirstVisit(firstVisit) {
    // The user agent is taken before the app name and version are known ("/" when it falls back).
    const std::string agent = GetUserAgent();
    m_pTransport = KeepTransport(std::make_unique<CHttpClient>(true, kAnalyticsHost, kInitialHeaders, agent));
    m_strBaseQuery = "v=2&tid=" + GetAnalyticsMeasurementId() + "&cid=" + m_strClientId + "&seg=1";
    m_strAppName = "undefined";
    m_nSessionId = rand() % 1000000001;
    m_dwLastHitTime = timeGetTime();
}

GoogleAnalytics4::~GoogleAnalytics4() { SendEvent("end"); }

void GoogleAnalytics4::SetAppName(const std::string& name) {
    m_strAppName = name;
    m_UserProperties["app_name"] = name;
    // The fallback user agent contains the name, so the headers are built again.
    UpdateHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version) {
    m_strAppVersion = version;
    m_UserProperties["app_version"] = version;
    UpdateHeaders();
}

void GoogleAnalytics4::SetScreenResolution(const std::string& resolution) {
    m_strScreenResolution = resolution;
    // Goes out as given, since only the values gathered in SendAnalyticsHit are encoded.
    m_strBaseQuery += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language) {
    m_strUserLanguage = language;
    m_strBaseQuery += "&ul=" + language;
}

void GoogleAnalytics4::SetProperty(const std::string& key, const std::string& value) { m_UserProperties[key] = value; }

void GoogleAnalytics4::SendEvent(const std::string& name) {
    // Sent without a page_location, so a renamed supportSession reports the page remembered from
    // an earlier hit.
    SendAnalyticsHit(name == "supportSession" ? "page_view" : name, Parameters());
}

void GoogleAnalytics4::SendScreenView(const std::string& screenName) {
    const Parameters page = {{"page_location", screenName}, {"page_title", screenName}};
    // This hit goes first because it stores the location that the ScreenView hit then repeats as
    // its page.
    SendAnalyticsHit("page_view", page);
    SendAnalyticsHit("ScreenView", page);
}

void GoogleAnalytics4::SendTiming(int milliseconds) {
    // The unsigned cast leaves digits only, so 250 travels under the number key as
    // "epn.value=250".
    SendAnalyticsHit("timing", {{"value", std::to_string(unsigned(milliseconds))}});
}

void GoogleAnalytics4::SendAnalyticsHit(const std::string& eventName, Parameters parameters) {
    std::string query = m_strBaseQuery;
    parameters["session_id"] = std::to_string(m_nSessionId);
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFF0 to 0x10
    // gives 32.
    parameters["engagement_time_msec"] = std::to_string(uint32_t(timeGetTime() - m_dwLastHitTime));
    m_dwLastHitTime = timeGetTime();

    Parameters q;
    if (m_bFirstVisit) {
        q["_fv"] = "1";
        m_bFirstVisit = false;
    }
    // The object's first hit alone carries the session start mark and counts as 1; the next one is
    // 2.
    if (m_nHitCounter == 0) {
        q["_ss"] = "1";
        m_nHitCounter = 1;
    } else {
        ++m_nHitCounter;
    }
    q["sct"] = std::to_string(m_nSessionCount);
    q["_s"] = std::to_string(m_nHitCounter);
    q["_p"] = std::to_string(rand() % 2147483648LL);
    q["en"] = eventName;

    if (eventName == "page_view") {
        auto location = parameters.find("page_location");
        // Kept for later hits too; a page_view without a location leaves the previous one in
        // place.
        if (location != parameters.end()) m_strPageLocation = location->second;
    } else {
        for (const auto& [key, value] : parameters) {
            if (key == "engagement_time_msec")
                q["_et"] = value;
            else if (key == "session_id")
                q["sid"] = value;
            else if (key == "debug_mode")
                q["_dbg"] = "1";
            else
                q[(AllDigits(value) ? "epn." : "ep.") + key] = value;
        }
    }
    if (!m_strPageLocation.empty()) {
        q["dl"] = m_strPageLocation;
        q["dt"] = m_strPageLocation;
    }
    for (const auto& [key, value] : m_UserProperties) q[(AllDigits(value) ? "upn." : "up.") + key] = value;

    for (const auto& [key, value] : q) query += "&" + key + "=" + UrlEncode(value);
    m_pTransport->SendRequest("POST", ("/g/collect?" + query).c_str(), "", "Application");
}

std::string GoogleAnalytics4::GetUserAgent() const {
    char agent[1024] = {};
    DWORD size = sizeof agent;
    // A failed call falls back to name and version, such as "App/1.2".
    if (ObtainUserAgentString(0, agent, &size) < 0) return m_strAppName + "/" + m_strAppVersion;
    return agent;
}

void GoogleAnalytics4::UpdateHeaders() {
    std::string block;
    block += "User-Agent: " + GetUserAgent() + "\n";
    // Matches the empty body SendAnalyticsHit posts, as all data is in the query.
    block += "Content-Length: 0\n";
    block += "Content-Type: text/plain; charset=utf-8\n";
    block += std::string("Origin: ") + kAnalyticsOrigin + "\n";
    block += "sec-fetch-site: cross-site\n";
    block += "sec-fetch-mode: no-cors\n";
    block += "sec-fetch-dest: empty\n";
    block += "Connection: close\n";
    m_pTransport->SetHeaders(block);
}
