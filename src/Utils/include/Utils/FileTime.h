#pragma once
// The modification time of a file, read the one way the engine reads it.
#include <cstdint>

// Seconds since 1970 of the file at `path` (a Windows path, mapped by the platform), in full
// 64 bits; false (and 0) when there is no such file.
bool GetFileModificationTime(const char* path, int64_t& seconds);
