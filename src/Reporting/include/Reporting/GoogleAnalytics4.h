#pragma once
// The usage-statistics client of both programs: one installation's client id and one run's
// session, each usage event one measurement hit posted in the background (fire and forget: no
// queue, no retry, no answer).
#include <cstdint>
#include <map>
#include <string>

class CHttpClient;

class GoogleAnalytics4 {
public:
    using Parameters = std::map<std::string, std::string>;

    // firstVisit: the client id was created in this run (the first hit says so).
    GoogleAnalytics4(int sessionCount, bool firstVisit, const std::string& clientId);
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;
    // Sends "end".
    virtual ~GoogleAnalytics4();

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    // Each call appends another "&sr=" ("&ul=") part to every later hit.
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetProperty(const std::string& key, const std::string& value);

    // "supportSession" goes as a "page_view" without parameters.
    void SendEvent(const std::string& name);
    // A "page_view" and a "ScreenView", both with the screen as page location and title.
    void SendScreenView(const std::string& screenName);
    void SendTiming(int milliseconds);
    void SendAnalyticsHit(const std::string& eventName, Parameters parameters);

    // The system's user agent, else "<app name>/<app version>".
    std::string GetUserAgent() const;
    // Rebuilds the transport's header block.
    void UpdateHeaders();

    CHttpClient& Transport() { return *m_pTransport; }

private:
    CHttpClient* m_pTransport;  // kept until the process ends
    std::string m_strClientId;
    std::string m_strBaseQuery;
    std::string m_strScreenResolution;
    std::string m_strUserLanguage;
    std::string m_strAppVersion;
    std::string m_strAppName;
    uint32_t m_dwLastHitTime;
    std::string m_strPageLocation;
    int32_t m_nSessionCount;
    int32_t m_nSessionId;
    int32_t m_nHitCounter;
    bool m_bFirstVisit;
    Parameters m_UserProperties;
};

// Percent-encoding of a parameter value: letters, digits, "-", "_", "." and "~" stay, every other
// byte becomes "%XX" (upper-case hexadecimal).
std::string UrlEncode(const std::string& text);
