/*
 * Independent helpers for the processor speed, file sizes, angles, administrator rights and the
 * user's regional settings. They share no state and can be called in any order.
 */
#include "AppCommon/SystemUtils.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AppCommon/CpuSpeedProbe.h"
#include "platform/CRT.h"

int GetCpuSpeedMHz() {
    CpuSpeedProbe probe;
    probe.Run();
    return probe.m_iMHz;
}

// An empty file and one that cannot be opened both give 0; only opened tells them apart.
LONG GetFileSize(const std::string& fileName, bool* opened) {
    FILE* file = fopen(fileName.c_str(), "rb");
    if (opened) *opened = file != nullptr;
    if (!file) return 0;
    fseek(file, 0, SEEK_END);
    const LONG size = LONG(ftell(file));
    fseek(file, 0, SEEK_SET);
    fclose(file);
    return size;
}

float WrapAngle(float angle) {
    constexpr float kTwoPi = 6.28318530718f;
    angle = fmodf(angle, kTwoPi);
    // fmodf keeps the sign of its input, so a negative remainder is moved up by one turn: -7
    // leaves about -0.717 and becomes 5.566.
    return angle < 0.0f ? angle + kTwoPi : angle;
}

bool Is24HourClock() {
    char value[8] = {};
    // LOCALE_ITIME is the text "1" for a 24-hour clock; a failed query counts as 12-hour.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, value, sizeof value) > 0 && strcmp(value, "1") == 0;
}

bool IsUserAdmin() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
    return member != FALSE;
}

bool IsUsOrBelizeGeoId() {
    char value[16] = {};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IGEOID, value, sizeof value) <= 0) return false;
    // The locale function delivers the id as decimal text, so it is converted before the
    // comparison.
    const int id = atoi(value);
    return id == 24 || id == 244;
}
