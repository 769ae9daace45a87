#pragma once
// What the frame uses of usage and crash reporting. The reporting library provides these; the
// frame only calls them.
#include <memory>
#include <string>
#include <vector>

#include "platform/Direct3D9.h"

class CD3DApplication;
// The usage-reporting client (Reporting/GoogleAnalytics4.h): hits go in the background.
class GoogleAnalytics4;

// True when usage reporting is switched off.
bool IsAnalyticsDisabled();
// Creates the client the application holds and sends the start-up hits; null when the run sends
// nothing.
std::shared_ptr<GoogleAnalytics4> InitAnalytics(CD3DApplication* application);
// An idle turn of the message loop while the application holds a client: the keep-alive and,
// after a long pause, a new screen view.
void SendPeriodicAnalytics(CD3DApplication* application);
// Saves the front buffer of an adapter as a JPEG file: at fileName, or when that is empty in the
// user's picture folder under the next free "<prefix> Screenshot NN.jpg". Throws
// std::runtime_error or std::invalid_argument when it cannot.
void TakeScreenshot(UINT adapter, bool multiMonitor, int unused, IDirect3DDevice9* device, const char* prefix,
                    const std::string& fileName);

// --- Crash reporting ---
// The crash reporter's state, set once at start-up before any crash can happen: its name (the
// product's full name, which the hooks use to find the product's registry key) and two hooks,
// each null until set. The frame keeps them (ReportingHooks.cpp) so that every program linking
// it has them; the reporting library reads them.
void SetCrashReporterName(const std::string& name);
std::string GetCrashReporterName();
using CrashReportingHook = void (*)();
// Called by WriteCrashDump after the dump, and by the frame after a fatal start-up error.
extern CrashReportingHook CrashHook;
// Called by SendCrashReport when the user chose to send the report.
extern CrashReportingHook ReportHook;
// Calls CrashHook when one is set (it normally ends the process).
void CallCrashHook();

// The unhandled-exception filter: writes "minidump.dmp" into the temporary folder, then calls
// CrashHook.
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exceptionPointers);
// Shows the error-report dialog and, when the user agrees, calls ReportHook and mails the files
// (the log first, then the dump). Ends the process with exit code 1 in every case.
[[noreturn]] void SendCrashReport(const std::vector<std::string>& files);
