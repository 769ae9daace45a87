#pragma once
// Registry reads and writes of both programs, the WOW64 test that picks the registry view, and the
// Run value that starts a program at log-on.
#include <string>

#include "platform/Win32.h"

// True only for a 32-bit process on 64-bit Windows; never for this native program.
bool IsWow64();

// Registry helpers: S_OK, or E_FAIL for any failure. Strings are written as REG_SZ with their
// terminating zero. ReadRegistryDword reads below HKEY_LOCAL_MACHINE, in the 64-bit view
// whenever IsWow64.
HRESULT ReadRegistryDword(const std::string& subKey, const std::string& valueName, DWORD& value);
// Reads a REG_SZ value up to its first zero; an empty value leaves text as it was.
HRESULT ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName, std::string& text,
                           bool use64BitView);
HRESULT WriteRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                            const std::string& text, bool use64BitView);
// Deletes a value below HKEY_LOCAL_MACHINE, in the default view.
HRESULT DeleteRegistryValue(const std::string& subKey, const std::string& valueName);

// The user's Run key, whose values start programs at log-on.
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Sets a value of the user's Run key (64-bit view), whose values start programs at log-on: the
// command when on, an empty text when off (the value is never deleted). Switched on, false when
// the desktop's autostart entry does not hold the command after all (it cannot hold every
// command): the main log says why, and nothing starts at log-on. True otherwise.
bool WriteRunAtLogOn(const std::string& valueName, const std::string& command, bool on);
