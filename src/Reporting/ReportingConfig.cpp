#include "Reporting/ReportingConfig.h"

#include "D3DApplication/SystemUtils.h"

std::string GetAnalyticsMeasurementId() {
    std::string id;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kAnalyticsKey, kMeasurementIdValue, id, true)) || id.empty())
        return kAnalyticsMeasurementId;
    return id;
}
