/*
 * Reading reports through an HRESULT and hands the text back by reference, while storing returns a
 * plain bool, so callers test the two differently.
 */
#pragma once
// The usage statistics' own registry values under HKEY_LOCAL_MACHINE\\Software\\Quorvane.
#include <string>

#include "platform/Win32.h"

inline constexpr const char* kDisableValue = "DisableAnalytics";
inline constexpr const char* kClientGuidValue = "ClientGuid";
inline constexpr const char* kSessionCountValue = "SessionCount";

HRESULT ReadAnalyticsValue(const char* name, std::string& text);
bool StoreAnalyticsValue(const char* name, const std::string& text);
