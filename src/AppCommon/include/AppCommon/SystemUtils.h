#pragma once
// Small system routines of both programs: processor clock, locale and user facts, file and angle
// helpers. The registry and process helpers have files of their own.
#include <string>

#include "Utils/TextLines.h"
#include "platform/Win32.h"

// The processor clock in MHz, measured over 50 ms.
int GetCpuSpeedMHz();

// The user's locale uses a 24-hour clock.
bool Is24HourClock();
// The user is an administrator (here: the superuser).
bool IsUserAdmin();
// The user's nation is the United States or Belize (which share the 12-hour, imperial habits).
bool IsUsOrBelizeGeoId();

// The length of a file, through the C run-time; *opened tells whether it could be opened.
LONG GetFileSize(const std::string& fileName, bool* opened);
// The angle in [0, 2 pi).
float WrapAngle(float angle);
