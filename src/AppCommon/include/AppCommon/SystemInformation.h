#pragma once
// The system block of the start-up log: local time, processor, clock rates, Windows version,
// administrator rights and the screen-saver switches; and the Windows version text alone.
#include <string>

void LogSystemInformation();
// The text of DescribeWindowsVersion, or "Unsupported Windows version".
std::string GetWindowsVersionText();
// Builds the version text into text (at most 256 characters with the zero): 1, or 0 for a system
// older than NT 5 (or one that does not say).
int DescribeWindowsVersion(char* text);
