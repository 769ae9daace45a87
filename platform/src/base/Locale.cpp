/*
 * Answers Win32 questions about language, country, clock and dates from the POSIX locale
 * environment and small fixed tables. Environment text is cut down to a language or territory
 * code, which the tables turn into Windows ids, and ids are turned back into codes the same way.
 * Functions that return text share one buffer contract: size 0 asks for the length with
 * terminator, and too small a buffer fails with ERROR_INSUFFICIENT_BUFFER. Date text uses built-in
 * English names whatever the locale.
 */
#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Errors.h"
#include "platform/win32/Locale.h"
#include "platform/win32/Time.h"

namespace {

// The territory of the user's locale ("US" of "en_US.UTF-8"), empty when none is set.
std::string Territory() {
    // The order is that of POSIX: LC_ALL overrides the category, which overrides LANG.
    const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
    for (const char* n : names) {
        const char* v = getenv(n);
        if (!v || !*v) continue;
        const char* us = strchr(v, '_');
        // The first variable that is set decides, even without a territory: LC_ALL=C hides
        // LANG=en_US.UTF-8.
        if (!us) return std::string();
        std::string t(us + 1);
        // Cuts the encoding or modifier: "DE@euro" gives "DE". With neither present, find_first_of
        // returns npos and the whole text stays.
        return t.substr(0, t.find_first_of(".@"));
    }
    return std::string();
}

bool Uses24HourClock() {
    // The user's time format: %I or %r (and %p) mean a 12-hour clock.
    locale_t loc = newlocale(LC_TIME_MASK, "", nullptr);
    // Without a usable locale the answer is a 24-hour clock.
    if (!loc) return true;
    const char* fmt = nl_langinfo_l(T_FMT, loc);
    // The format string belongs to loc, so it has to be examined before freelocale.
    const bool twelve = fmt && (strstr(fmt, "%I") || strstr(fmt, "%r") || strstr(fmt, "%l"));
    freelocale(loc);
    return !twelve;
}

// Read in both directions: GetUserGeoID goes from code to id, GetGeoInfoA from id to code.
struct Nation {
    const char* code;
    GEOID id;
};
// The nations' documented geographical ids, for the territories a user is likely to have.
const Nation kNations[] = {{"US", 244}, {"BZ", 24},  {"CA", 39},  {"GB", 242}, {"DE", 94}, {"FR", 84},
                           {"RU", 203}, {"UA", 241}, {"ES", 217}, {"IT", 118}, {"JP", 122}, {"CN", 45},
                           {"AU", 12},  {"BR", 32},  {"MX", 166}, {"NL", 176}, {"PL", 191}, {"IN", 113}};

struct Language {
    const char* code;
    WORD primary;  // the primary language id
};
// These ids fit in the low 10 bits of a language id, which leaves the bits above free for the
// sublanguage.
const Language kLanguages[] = {{"en", 0x09}, {"de", 0x07}, {"fr", 0x0C}, {"ru", 0x19}, {"es", 0x0A}, {"it", 0x10},
                               {"ja", 0x11}, {"zh", 0x04}, {"nl", 0x13}, {"pl", 0x15}, {"pt", 0x16}, {"uk", 0x22},
                               {"sv", 0x1D}, {"ko", 0x12}, {"cs", 0x05}, {"tr", 0x1F}};

// The language part of the user's locale ("de" of "de_DE.UTF-8"); empty for none, "C" or "POSIX".
std::string LocaleLanguage() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* n : names) {
        const char* v = getenv(n);
        if (!v || !*v) continue;
        std::string language(v);
        language = language.substr(0, language.find_first_of("_.@"));
        // The encoding is already cut off, so "C.UTF-8" is also taken as no language.
        return language == "C" || language == "POSIX" ? std::string() : language;
    }
    return std::string();
}

// Gives a pointer into the static table, or null for a language that is not in it.
const char* LanguageCode(LCID locale) {
    // The two default ids stand for the user's language, so they are replaced by the real id
    // before the lookup.
    if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) locale = GetUserDefaultUILanguage();
    // The mask drops the sublanguage: 0x0407 & 0x3FF is 0x07, which gives "de".
    // LOCALE_CUSTOM_UI_DEFAULT names no particular language and so never matches.
    for (const Language& l : kLanguages)
        if ((locale & 0x3FF) == l.primary && locale != LOCALE_CUSTOM_UI_DEFAULT) return l.code;
    return nullptr;
}

// The size and the result both count the terminator. For "US", size 0 returns 3, size 2 fails with
// 0, and size 3 copies and returns 3.
int CopyOut(const std::string& value, LPSTR data, int size) {
    const int needed = int(value.size()) + 1;
    if (size == 0) return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(data, value.c_str(), size_t(needed));
    return needed;
}

}  // namespace

LANGID WINAPI GetUserDefaultUILanguage(void) {
    const std::string language = LocaleLanguage();
    // With no language set the answer is US English.
    if (language.empty()) return 0x0409;
    // The sublanguage is fixed, so the territory has no effect: "de_DE" and "de_AT" both give
    // 0x0400 | 0x07 = 0x0407. A language outside the table gets LOCALE_CUSTOM_UI_DEFAULT.
    for (const Language& l : kLanguages)
        if (language == l.code) return LANGID(0x0400 | l.primary);
    return LOCALE_CUSTOM_UI_DEFAULT;
}

int WINAPI GetGeoInfoA(GEOID location, GEOTYPE type, LPSTR data, int size, LANGID) {
    if (type != GEO_ISO2) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    for (const Nation& n : kNations)
        if (n.id == location) return CopyOut(n.code, data, size);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

GEOID WINAPI GetUserGeoID(GEOCLASS geoClass) {
    if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
    const std::string t = Territory();
    // An empty or unlisted territory matches no entry and ends as GEOID_NOT_AVAILABLE.
    for (const Nation& n : kNations)
        if (t == n.code) return n.id;
    return GEOID_NOT_AVAILABLE;
}

// Only the language name depends on the locale argument; the clock and the country come from the
// user's environment.
int WINAPI GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
    std::string value;
    switch (type & ~LCTYPE(LOCALE_RETURN_NUMBER)) {
        case LOCALE_ITIME: value = Uses24HourClock() ? "1" : "0"; break;
        case LOCALE_IGEOID: value = std::to_string(GetUserGeoID(GEOCLASS_NATION)); break;
        case LOCALE_SISO639LANGNAME:
            if (const char* code = LanguageCode(locale)) {
                value = code;
                break;
            }
            // Returns here because CopyOut would report an empty value as a success.
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        default: SetLastError(ERROR_INVALID_FLAGS); return 0;
    }
    return CopyOut(value, data, size);
}

namespace {

// Indexed by wDayOfWeek, where Sunday is 0.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// One run of a picture letter ("dd", "MMMM", ...) as text; false for a date it cannot show.
bool DatePart(char letter, size_t run, const SYSTEMTIME& date, std::string& out) {
    // Large enough for the longest number: a 16-bit field has at most five digits.
    char buf[16];
    switch (letter) {
        case 'd':
            if (run >= 3) {
                // GetDateFormatA doesn't check the weekday, so it is checked here before it
                // becomes an index. Pictures without a day name accept any value.
                if (date.wDayOfWeek > 6) return false;
                const std::string name = kDayNames[date.wDayOfWeek];
                out += run == 3 ? name.substr(0, 3) : name;
                return true;
            }
            snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", unsigned(date.wDay));
            break;
        case 'M':
            if (run >= 3) {
                // wMonth counts from 1, and GetDateFormatA has already limited it to 1 to 12.
                const std::string name = kMonthNames[date.wMonth - 1];
                out += run == 3 ? name.substr(0, 3) : name;
                return true;
            }
            snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", unsigned(date.wMonth));
            break;
        default:  // 'y': y and yy are the last two digits (y without a leading zero)
            // For 2005, three or more letters give "2005", two give "05" and one gives "5".
            if (run >= 3)
                snprintf(buf, sizeof buf, "%04u", unsigned(date.wYear));
            else
                snprintf(buf, sizeof buf, run == 1 ? "%u" : "%02u", unsigned(date.wYear % 100));
            break;
    }
    out += buf;
    return true;
}

}  // namespace

int WINAPI GetDateFormatA(LCID, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText, int size) {
    if (flags || !format || size < 0 || (size > 0 && !dateText)) {
        SetLastError(flags ? ERROR_INVALID_FLAGS : ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Declared outside the if, because date may point to it for the rest of the function.
    SYSTEMTIME today;
    if (!date) {
        GetLocalTime(&today);
        date = &today;
    }
    if (date->wMonth < 1 || date->wMonth > 12 || date->wDay < 1 || date->wDay > 31) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out;
    for (const char* p = format; *p;) {
        if (*p == '\'') {
            // Quoted text; '' inside or outside quotes is one quote.
            for (++p; *p; ++p) {
                if (*p == '\'') {
                    if (p[1] != '\'') break;
                    ++p;
                }
                out += *p;
            }
            // An unclosed quote runs to the end of the picture. There p must stay on the
            // terminator, or the outer loop would read past it.
            if (*p) ++p;
            continue;
        }
        if (*p == 'd' || *p == 'M' || *p == 'y') {
            size_t run = 1;
            while (p[run] == *p) ++run;
            // The run is capped at 4 for the text, but p later skips all of it, so "ddddd" gives
            // one full day name.
            if (!DatePart(*p, run > 4 ? 4 : run, *date, out)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return 0;
            }
            p += run;
            continue;
        }
        // Other characters are copied as they are: "dd.MM.yyyy" keeps its dots and needs 11 bytes
        // with the terminator.
        out += *p++;
    }
    const int needed = int(out.size()) + 1;
    if (size == 0) return needed;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(dateText, out.c_str(), size_t(needed));
    return needed;
}
