// The crash reporter's name and hooks: the programs set them, the crash reporting reads them.
#include <atomic>
#include <mutex>

#include "Reporting/ReportingServices.h"

CrashReportingHook CrashHook = nullptr;
CrashReportingHook ReportHook = nullptr;

namespace {

struct CrashReporterName {
    std::mutex lock;
    std::string name;
};

// Never destroyed: a crash at exit may still read it.
CrashReporterName& Name() {
    static CrashReporterName* name = new CrashReporterName;
    return *name;
}

}  // namespace

void SetCrashReporterName(const std::string& name) {
    std::lock_guard<std::mutex> g(Name().lock);
    Name().name = name;
}

std::string GetCrashReporterName() {
    std::lock_guard<std::mutex> g(Name().lock);
    return Name().name;
}

void CallCrashHook() {
    if (CrashReportingHook hook = CrashHook) hook();
}

namespace {
std::atomic<bool> g_inCrashFilter{false};
}

void CallCrashHookFromFilter() {
    g_inCrashFilter = true;
    CallCrashHook();
    g_inCrashFilter = false;
}

bool IsInCrashFilter() { return g_inCrashFilter.load(); }
