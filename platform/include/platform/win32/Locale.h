#pragma once
// The user's locale facts, read from the process locale (LC_TIME, LANG).
#include "platform/win32/Types.h"

typedef DWORD LCID;
typedef DWORD LCTYPE;
typedef LONG GEOID;
typedef DWORD GEOCLASS;
typedef DWORD GEOTYPE;
typedef WORD LANGID;

#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_ITIME 0x00000023
#define LOCALE_IGEOID 0x0000005B
#define LOCALE_RETURN_NUMBER 0x20000000
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_CUSTOM_UI_DEFAULT 0x1400
#define GEO_ISO2 4
#define GEOCLASS_NATION 16
#define GEOID_NOT_AVAILABLE ((GEOID)-1)

// Supports LOCALE_ITIME ("1" for a 24-hour clock, "0" for 12), LOCALE_IGEOID (decimal text) and
// LOCALE_SISO639LANGNAME (the two-letter code of the locale's language, for the languages
// GetUserDefaultUILanguage knows; LOCALE_USER_DEFAULT is the user's).
int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
// The nation of the user's locale territory (LANG's "_US"), GEOID_NOT_AVAILABLE when unknown.
GEOID WINAPI GetUserGeoID(GEOCLASS geoClass);
// GEO_ISO2 only: the nation's two-letter code. The result counts the terminating zero; size 0
// asks for the size needed.
int WINAPI GetGeoInfoA(GEOID location, GEOTYPE type, LPSTR data, int size, LANGID language);
// The language of the user's locale (LC_ALL, LC_MESSAGES, then LANG) with the default sub-language;
// English (United States) without one, LOCALE_CUSTOM_UI_DEFAULT for a language with no id here.
LANGID WINAPI GetUserDefaultUILanguage(void);

// Formats a date with a picture: d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy and text in single
// quotes ('' is a quote); other characters are copied. A null date is today (local time, which
// follows the fake clock in tests). Only a picture is taken (no flags). The result counts the
// terminating zero; size 0 asks for the size needed.
int WINAPI GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText, int size);
