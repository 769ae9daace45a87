#include "Reporting/ReportingConfig.h"

#include <cstdio>
#include <cstdlib>

#include "AppCommon/RegistryUtils.h"

std::string GetAnalyticsMeasurementId() {
    std::string id;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, kMeasurementIdValue, id, true)) || id.empty())
        return kAnalyticsMeasurementId;
    return id;
}

MailServer GetMailServer() {
    MailServer server{kMailExchanger, kMailPort};
    const char* named = getenv("PELAGOR_MAIL_SERVER");
    if (!named || !*named) return server;
    const std::string text = named;
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        server.host = text;
        return server;
    }
    char* end = nullptr;
    const unsigned long port = strtoul(text.c_str() + colon + 1, &end, 10);
    if (colon == 0 || *end || end == text.c_str() + colon + 1 || port == 0 || port > 65535) {
        fprintf(stderr, "PELAGOR_MAIL_SERVER \"%s\" is not host[:port]; the mail exchanger is used\n", named);
        return server;
    }
    server.host = text.substr(0, colon);
    server.port = unsigned(port);
    return server;
}
