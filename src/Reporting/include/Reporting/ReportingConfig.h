#pragma once
// Where the usage statistics go. The settings key may name another measurement id.
#include <string>

// The collection host of the usage hits (HTTPS, port 443).
inline constexpr const char* kAnalyticsHost = "www.google-analytics.com";
// The analytics property's measurement id, unless the setting below holds another.
inline constexpr const char* kAnalyticsMeasurementId = "G-QV7PL3D5S1";
// The web origin of the "Origin: " header line.
inline constexpr const char* kAnalyticsOrigin = "https://www.quorvane.com";

// The maker's home page, and its German, French and Russian versions ("Visit..." of the settings).
inline constexpr const char* kMakerSite = "https://www.quorvane.com/";
inline constexpr const char* kMakerSiteGerman = "https://www.quorvane.de/";
inline constexpr const char* kMakerSiteFrench = "https://www.quorvane.fr/";
inline constexpr const char* kMakerSiteRussian = "https://www.quorvane.ru/";

// Key and value names of the usage statistics' registry values, under HKEY_LOCAL_MACHINE.
inline constexpr const char* kAnalyticsKey = "Software\\Quorvane";
inline constexpr const char* kMeasurementIdValue = "AnalyticsMeasurementId";

// The measurement id: the text value kMeasurementIdValue when it holds one, else the built-in id.
std::string GetAnalyticsMeasurementId();

// Where crash reports go: the support mailbox (recipient and envelope sender), the domain of the
// sender's address, and the mail exchanger that takes them (SMTP, port 25).
inline constexpr const char* kSupportMailbox = "support@quorvane.com";
inline constexpr const char* kMailDomain = "quorvane.com";
inline constexpr const char* kMailExchanger = "mail.quorvane.com";
inline constexpr unsigned kMailPort = 25;

struct MailServer {
    std::string host;
    unsigned port = kMailPort;
};
// The mail exchanger, unless $PELAGOR_MAIL_SERVER names another as "host" or "host:port".
MailServer GetMailServer();
