// The desktop's settings in the platform's own model: composition, the background colour and the
// wallpaper path. Nothing here reads or changes the user's real desktop.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/Power.h"
#include "platform/testing/Desktop.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Windows.h"

namespace platform::windows {
namespace {

// Answers the Win32 calls for desktop composition, system colours and the wallpaper from state
// held by the platform. The composition switch and background colour are atomics, so calls from
// several threads need no lock; the wallpaper path lives in the platform's registry and is read
// anew for each query. The testing functions at the end change or reset the atomics only.
constexpr COLORREF kDefaultBackground = 0x00B16300;  // a blue, so a black one stands out

std::atomic<bool> g_composition{true};
std::atomic<COLORREF> g_background{kDefaultBackground};

const char kDesktopKey[] = "Control Panel\\Desktop";

// A missing key or value, another type, or a path too long for the buffer all read as an empty
// path.
std::string ReadWallpaper() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    char text[1024] = {};
    // One byte is held back so that the text stays terminated.
    DWORD size = sizeof text - 1, type = 0;
    const LONG r = RegQueryValueExA(key, "WallPaper", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) return std::string();
    // The stored size may or may not count the terminator, so the length stops at the first zero
    // or at size.
    return std::string(text, strnlen(text, size));
}

// Creates the key where it is absent; the stored size counts the terminator.
bool WriteWallpaper(const char* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG r = RegSetValueExA(key, "WallPaper", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                  DWORD(std::strlen(path) + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

}  // namespace

// The wallpaper actions of SystemParametersInfoA; false when the action is not one of them.
bool DesktopParameter(UINT action, UINT uiParam, PVOID pvParam, UINT winIni, BOOL* result) {
    // The return value says whether the action was handled here, *result whether it succeeded; a
    // refused query therefore still returns true.
    if (action == SPI_GETDESKWALLPAPER) {
        *result = FALSE;
        if (!pvParam || uiParam == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return true;
        }
        const std::string path = ReadWallpaper();
        // The buffer's size includes the terminator: with uiParam 5, an 8-character path is cut to
        // 4 characters and a zero. The check for 0 above keeps the subtraction from wrapping.
        const size_t n = std::min<size_t>(path.size(), uiParam - 1);
        std::memcpy(pvParam, path.data(), n);
        static_cast<char*>(pvParam)[n] = '\0';
        *result = TRUE;
        return true;
    }
    // From here on the path is being set; a null pointer stores an empty one.
    if (action != SPI_SETDESKWALLPAPER) return false;
    *result = WriteWallpaper(pvParam ? static_cast<const char*>(pvParam) : "") ? TRUE : FALSE;
    // Windows are told only after the write succeeded, so a listener that queries the path gets
    // the stored one.
    if (*result && (winIni & SPIF_SENDCHANGE))
        SendNotifyMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    return true;
}

}  // namespace platform::windows

using namespace platform::windows;

HRESULT WINAPI DwmIsCompositionEnabled(BOOL* enabled) {
    if (!enabled) return E_INVALIDARG;
    *enabled = g_composition.load() ? TRUE : FALSE;
    return S_OK;
}

HRESULT WINAPI DwmEnableComposition(UINT action) {
    // Any other action is refused and leaves the switch as it was.
    if (action != DWM_EC_DISABLECOMPOSITION && action != DWM_EC_ENABLECOMPOSITION) return E_INVALIDARG;
    g_composition = action == DWM_EC_ENABLECOMPOSITION;
    return S_OK;
}

DWORD WINAPI GetSysColor(int index) { return index == COLOR_BACKGROUND ? g_background.load() : 0; }

BOOL WINAPI SetSysColors(int count, const INT* elements, const COLORREF* values) {
    // A count of 0 is valid even with null arrays and changes nothing.
    if (count < 0 || (count && (!elements || !values))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Other elements are accepted but not stored. The colour loses its top byte, and the last
    // entry wins where the background is listed twice.
    for (int i = 0; i < count; ++i)
        if (elements[i] == COLOR_BACKGROUND) g_background = values[i] & 0x00FFFFFF;
    return TRUE;
}

namespace platform::testing {

void SetDesktopComposition(bool on) {
    // As when the user switches it: every top-level window hears of a change.
    if (g_composition.exchange(on) != on) PostMessageA(HWND_BROADCAST, WM_DWMCOMPOSITIONCHANGED, 0, 0);
}

// Stores directly, so no window is sent a change message, and the wallpaper path stays as it is.
void ResetDesktopSettings() {
    g_composition = true;
    g_background = kDefaultBackground;
}

}  // namespace platform::testing
