/*
 * Reads a file's last modification time in Unix seconds; failure gives false and 0.
 */
#include "Utils/FileTime.h"

#include "platform/CRT.h"

bool GetFileModificationTime(const char* path, int64_t& seconds) {
    struct _stat status = {};
    const bool found = path && _stat(path, &status) == 0;
    seconds = found ? status.st_mtim.tv_sec : 0;
    return found;
}
