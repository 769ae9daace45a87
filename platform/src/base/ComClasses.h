#pragma once
// The COM classes CoCreateInstance makes: each returns the asked interface of a new object.
#include "platform/win32/Com.h"

namespace platform {
HRESULT CreateFilterGraph(REFIID iid, LPVOID* object);
HRESULT CreateWbemLocator(REFIID iid, LPVOID* object);
HRESULT CreateDiagnosticsProvider(REFIID iid, LPVOID* object);
}  // namespace platform
