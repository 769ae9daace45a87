#pragma once
// What the frame and the programs use of usage and crash reporting. The frame links this library
// and hands it what it needs of itself as a plain value.
#include <memory>
#include <string>
#include <vector>

#include "platform/Direct3D9.h"

class CMultimediaTimer;
// The usage-reporting client (Reporting/GoogleAnalytics4.h): hits go in the background.
class GoogleAnalytics4;

// The facts of the frame the start-up hits describe, taken once the window and the device exist.
struct FrameFacts {
    std::string appName;
    std::string version;
    std::string buildHash;
    std::string language;  // two-letter code
    UINT backBufferWidth = 0;
    UINT backBufferHeight = 0;
    bool wallpaperMode = false;
    std::vector<RECT> monitors;  // each monitor's desktop rectangle
};

// True when usage reporting is switched off.
bool IsAnalyticsDisabled();
// Creates the client the application holds and sends the start-up hits, read against the
// application timer; sets the screen name of the run and the time of the last periodic decision.
// Null when the run sends nothing.
std::shared_ptr<GoogleAnalytics4> InitAnalytics(const FrameFacts& frame, CMultimediaTimer& timer,
                                                std::string& screenName, float& lastTime);
// An idle turn of the message loop while the application holds a client: the keep-alive and,
// after a long pause, a new screen view.
void SendPeriodicAnalytics(GoogleAnalytics4& client, CMultimediaTimer& timer, const std::string& screenName,
                           float& lastTime);
// Saves the front buffer of an adapter as a JPEG file: at fileName, or when that is empty in the
// user's picture folder under the next free "<prefix> Screenshot NN.jpg". Throws
// std::runtime_error or std::invalid_argument when it cannot.
void TakeScreenshot(UINT adapter, bool multiMonitor, int unused, IDirect3DDevice9* device, const char* prefix,
                    const std::string& fileName);

// --- Crash reporting ---
// The crash reporter's state, set once at start-up before any crash can happen: its name (the
// product's full name, which the hooks use to find the product's registry key) and two hooks,
// each null until set (ReportingHooks.cpp).
void SetCrashReporterName(const std::string& name);
std::string GetCrashReporterName();
using CrashReportingHook = void (*)();
// Called by WriteCrashDump after the dump, and by the frame after a fatal start-up error.
extern CrashReportingHook CrashHook;
// Called by SendCrashReport when the user chose to send the report.
extern CrashReportingHook ReportHook;
// Calls CrashHook when one is set (it normally ends the process).
void CallCrashHook();
// The same from the crash filter, and whether the hook now runs there: on the crashed thread,
// where nothing may allocate or lock.
void CallCrashHookFromFilter();
bool IsInCrashFilter();

// Finds the minidump writer and names the dump's file: call it before installing WriteCrashDump,
// which runs where nothing may allocate or lock. Without it the filter writes no dump.
void PrepareCrashDump();
// The unhandled-exception filter: writes "minidump.dmp" into the temporary folder, then calls
// CrashHook.
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exceptionPointers);
// Shows the error-report dialog and, when the user agrees, calls ReportHook and mails the files
// (the log first, then the dump). Ends the process with exit code 1 in every case.
[[noreturn]] void SendCrashReport(const std::vector<std::string>& files);
