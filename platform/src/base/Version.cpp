// File version information over the program's own RT_VERSION resource.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Kernel.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Version.h"

namespace {

// The VS_VERSION_INFO resource (id 1) of the running program, when the file is that program.
const unsigned char* OwnVersionResource(LPCSTR fileName, DWORD* size) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // With an error code, the filesystem queries below report failure as false instead of
    // throwing.
    std::error_code ec;
    const std::filesystem::path file = platform::MapPath(fileName);
    if (!std::filesystem::exists(file, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    char own[MAX_PATH] = {};
    // The comparison is by file identity, so another spelling of the path or a link to the program
    // also matches. Any other existing file is answered as one without version data.
    if (!GetModuleFileNameA(nullptr, own, MAX_PATH) ||
        !std::filesystem::equivalent(file, platform::MapPath(own), ec)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION);
    // FindResourceA has already set the last error.
    if (!r) return nullptr;
    *size = SizeofResource(nullptr, r);
    return static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, r)));
}

// Reads little-endian byte by byte, so p needs no alignment.
WORD ReadWord(const unsigned char* p) { return WORD(p[0] | (p[1] << 8)); }

}  // namespace

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle) *handle = 0;
    DWORD size = 0;
    if (!OwnVersionResource(fileName, &size)) return 0;
    return size;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD len, LPVOID data) {
    DWORD size = 0;
    const unsigned char* bytes = OwnVersionResource(fileName, &size);
    if (!bytes) return FALSE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A short buffer gets the first len bytes and the call still succeeds.
    std::memcpy(data, bytes, len < size ? len : size);
    return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len) {
    // A single backslash, the root block, is the one query answered; string tables and
    // translations are not.
    if (!block || !subBlock || !buffer || !len || std::strcmp(subBlock, "\\") != 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // wLength, wValueLength, wType, then the UTF-16 key "VS_VERSION_INFO" and padding to 32 bits.
    const auto* p = static_cast<const unsigned char*>(block);
    const WORD total = ReadWord(p), valueLength = ReadWord(p + 2);
    // Skips the three header words. The 15-character key then ends at offset 36.
    size_t offset = 6;
    while (offset + 2 <= total && ReadWord(p + offset) != 0) offset += 2;
    // Steps over the terminator and rounds up to a multiple of 4: 36 becomes 38, then 40.
    offset = (offset + 2 + 3) & ~size_t(3);
    VS_FIXEDFILEINFO info;
    if (valueLength < sizeof info || offset + sizeof info > total) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    // The signature is read from a copy because the block may be unaligned. The caller's pointer
    // leads into its own block and is valid only as long as that is.
    std::memcpy(&info, p + offset, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    *buffer = const_cast<unsigned char*>(p + offset);
    *len = sizeof info;
    return TRUE;
}
