#pragma once
// Text files of the main storage as lines.
#include <string>
#include <vector>

// Appends the lines of a file of the main storage, split at every CR and every LF (so CR LF
// gives an empty entry); logs an error for a missing or empty file.
void ReadTextLines(const std::string& fileName, std::vector<std::string>& lines);
