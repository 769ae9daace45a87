#pragma once
// The user's locale facts, read from the process locale (LC_TIME, LANG).
#include "platform/win32/Types.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef LONG GEOID;
typedef DWORD GEOCLASS;

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_ITIME 0x00000023
#define LOCALE_IGEOID 0x0000005B
#define LOCALE_RETURN_NUMBER 0x20000000
#define GEOCLASS_NATION 16
#define GEOID_NOT_AVAILABLE ((GEOID)-1)

// Supports LOCALE_ITIME ("1" for a 24-hour clock, "0" for 12) and LOCALE_IGEOID (decimal text).
int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
GEOID WINAPI GetUserGeoID(GEOCLASS geoClass);

// Formats a date with a picture: d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy and text in single
// quotes ('' is a quote); other characters are copied. A null date is today (local time, which
// follows the fake clock in tests). Only a picture is taken (no flags). The result counts the
// terminating zero; size 0 asks for the size needed.
int WINAPI GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText, int size);
