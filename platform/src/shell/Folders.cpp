// Well-known folders. All of them live in the drive folders of the per-user data folder, so
// the temporary folder, too, is the user's own.
#include <sys/statvfs.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Testing.h"

namespace platform::shell {

// Answers Win32 folder and volume queries with Windows-style paths, building the per-user ones
// from the current user name. FolderFor turns a CSIDL number into such a path, and the calls that
// need the real folder map it to a host path with MapPath before they look at it or create it. The
// directory getters share CopyOut for the length convention. The file system name behind
// VolumeFileSystem is shared and changeable, and GetVolumeInformationA reads it on each call.
std::string& VolumeFileSystem() {
    static std::string* name = new std::string("NTFS");
    return *name;
}

namespace {

// Windows convention: the length without the zero, or the size needed with it when too small.
UINT CopyOut(const std::string& text, LPSTR buffer, UINT size) {
    // A size equal to the text length is still too small, as the zero needs a place: "C:\Windows"
    // has 10 characters, so size 10 writes nothing and returns 11, while size 11 copies and
    // returns 10.
    if (!buffer || size <= text.size()) return UINT(text.size() + 1);
    memcpy(buffer, text.c_str(), text.size() + 1);
    return UINT(text.size());
}

std::string UserFolder() { return "C:\\Users\\" + platform::UserName(); }

// An empty result means an unlisted number, which SHGetFolderPathA turns into E_INVALIDARG, so a
// new entry must not be empty.
std::string FolderFor(int csidl) {
    switch (csidl) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: return UserFolder() + "\\Desktop";
        case CSIDL_PERSONAL: return UserFolder() + "\\Documents";
        case CSIDL_MYMUSIC: return UserFolder() + "\\Music";
        case CSIDL_MYVIDEO: return UserFolder() + "\\Videos";
        case CSIDL_MYPICTURES: return UserFolder() + "\\Pictures";
        case CSIDL_APPDATA: return UserFolder() + "\\AppData\\Roaming";
        case CSIDL_LOCAL_APPDATA: return UserFolder() + "\\AppData\\Local";
        case CSIDL_PROFILE: return UserFolder();
        case CSIDL_COMMON_APPDATA: return "C:\\ProgramData";
        case CSIDL_COMMON_DOCUMENTS: return "C:\\Users\\Public\\Documents";
        case CSIDL_WINDOWS: return "C:\\Windows";
        case CSIDL_FONTS: return "C:\\Windows\\Fonts";
        case CSIDL_SYSTEM: return "C:\\Windows\\System32";
        case CSIDL_SYSTEMX86: return "C:\\Windows\\SysWOW64";
        case CSIDL_PROGRAM_FILES: return "C:\\Program Files";
        case CSIDL_PROGRAM_FILESX86: return "C:\\Program Files (x86)";
        default: return std::string();
    }
}

// stat follows links, so a link to a folder counts as one; a missing path or another stat failure
// reads as no folder.
bool IsFolder(const std::string& posix) {
    struct stat st;
    return stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace
}  // namespace platform::shell

using namespace platform::shell;

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut("C:\\Windows\\System32", buffer, size); }

UINT WINAPI GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut("C:\\Windows", buffer, size); }

DWORD WINAPI GetTempPathA(DWORD size, LPSTR buffer) {
    platform::MakeFolders(platform::MapPath("C:\\Windows\\Temp"), 0700);
    return CopyOut("C:\\Windows\\Temp\\", buffer, size);
}

HRESULT WINAPI SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path) {
    // The folder number is the low byte and the flags lie above it: 0x801A is CSIDL_APPDATA (0x1A)
    // with CSIDL_FLAG_CREATE (0x8000).
    const std::string windowsPath = FolderFor(folder & 0xff);
    if (windowsPath.empty() || !path) return E_INVALIDARG;
    // Filled before the folder is checked, so a caller answered with S_FALSE still gets the path.
    // The buffer must hold MAX_PATH characters, since no size is passed.
    snprintf(path, MAX_PATH, "%s", windowsPath.c_str());
    const std::string posix = platform::MapPath(windowsPath);
    if (IsFolder(posix)) return S_OK;
    if ((folder & CSIDL_FLAG_CREATE) && platform::MakeFolders(posix, 0700)) return S_OK;
    // S_FALSE passes SUCCEEDED, so a caller that needs the folder to exist must compare with S_OK,
    // as SHGetSpecialFolderPathA does.
    return S_FALSE;
}

BOOL WINAPI SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create) {
    return SHGetFolderPathA(owner, folder | (create ? CSIDL_FLAG_CREATE : 0), nullptr, SHGFP_TYPE_CURRENT, path) ==
                   S_OK
               ? TRUE
               : FALSE;
}

BOOL WINAPI GetVolumeInformationA(LPCSTR rootPath, LPSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                                  LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPSTR fileSystemName,
                                  DWORD fileSystemNameSize) {
    std::string root = rootPath ? rootPath : "C:\\";
    if (root.empty() || (root.back() != '\\' && root.back() != '/')) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    struct statvfs vfs;
    const std::string posix = platform::MapPath(root);
    if (!IsFolder(posix) || statvfs(posix.c_str(), &vfs) != 0) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    const std::string fs = VolumeFileSystem();
    // Both buffers are checked before the first write, so a failed call leaves the outputs
    // untouched. "NTFS" needs a size of at least 5.
    if ((volumeName && volumeNameSize < 1) || (fileSystemName && fileSystemNameSize <= fs.size())) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (volumeName) volumeName[0] = 0;
    // Folds a 64-bit id into 32 bits by xoring its halves, so both count: 0x0000000100000002 gives
    // 3.
    if (serialNumber) *serialNumber = DWORD(vfs.f_fsid ^ (uint64_t(vfs.f_fsid) >> 32));
    if (maxComponentLength) *maxComponentLength = DWORD(vfs.f_namemax ? vfs.f_namemax : 255);
    if (fileSystemFlags)
        *fileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK |
                           FILE_PERSISTENT_ACLS;
    if (fileSystemName) memcpy(fileSystemName, fs.c_str(), fs.size() + 1);
    return TRUE;
}
