// The settings and their defaults, the language, the product's names and the install lookups.
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "Screensaver/ScreensaverApp.h"
#include "AppCommon/RegistryUtils.h"
#include "AppCommon/ProcessUtils.h"
#include "ScreensaverTesting.h"
#include "Utils/LanguageTable.h"
#include "Utils/Log.h"
#include "platform/Shell.h"

namespace {

// The frame's defaults, assigned in this order.
const std::pair<const char*, int> kDefaultSettings[] = {
    {"EnableMultiMonitorMode", 1}, {"ShowBlackScreens", 1},         {"ShowFPS", 0},
    {"GammaControl", 50},          {"DisableOnMouseActivate", 1},   {"SoundsVolumePercentage", 100},
    {"MusicVolumePercentage", 100}, {"DisableSound", 0},            {"DisableMusic", 0},
    {"MonitorAspectRatio", 4},     {"WidescreenMode", 0},           {"HighQualityTextures", 1},
};

// The stored forms of a string setting that name a language other than English.
const char* const kLanguageTexts[] = {"3: de", "3: fr", "3: ru"};

// Set by the first Translate call, so the stored language is looked up once and not for each text.
// A language changed in the registry later goes unnoticed until this is cleared.
bool g_translationBound = false;

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

namespace screensaver_testing {
void ForgetTranslationBinding() { g_translationBound = false; }
}  // namespace screensaver_testing

// Overwrites the listed names and leaves others, such as "GraphicsQuality", as they are. A
// repeated call also undoes run-time changes, for example the "DisableSound" that InitSounds sets
// to 1.
void CScreensaverApp::SetDefaultSettings() {
    for (const auto& [name, value] : kDefaultSettings) m_Settings.Get(name) = Node::Value(value);
}

int CScreensaverApp::ReadSettings() {
    LogMessage(GetMainLog(), "Reading m_Settings\n");
    // The defaults must go in before the registry load, or they would overwrite the user's values.
    SetDefaultSettings();
    if (m_Settings.HasValue("GraphicsQuality", Node::Value::TypeInt))
        LogMessage(GetMainLog(), "Autodetected graphics quality: %i\n", m_Settings.Get("GraphicsQuality").AsInt());
    // The whole name: a cut one would be another product's key.
    const std::string subKey = "Software\\Quorvane\\" + m_strFullName;
    // A failed load is only logged: the run goes on, and the caller still gets 0.
    if (!m_Settings.LoadFromRegistry(HKEY_LOCAL_MACHINE, subKey))
        LogMessage(GetMainLog(), "Warning: Can't load m_Settings!\n");
    return 0;
}

// Reads the settings afresh, then settles m_bWindowed before the display modes are chosen. The
// quality value itself is only logged here.
HRESULT CScreensaverApp::SetGraphicsQuality() {
    ReadSettings();
    if (m_Settings.HasValue("GraphicsQuality", Node::Value::TypeInt))
        LogMessage(GetMainLog(), "Setting graphics quality: %i\n", m_Settings.Get("GraphicsQuality").AsInt());
    m_bWindowed = int(*m_Tuning.GetValue(0.0f, "Windowed"));
    // Wallpaper mode wins over the tuned "Windowed" value.
    if (m_bWallpaperMode) {
        LogMessage(GetMainLog(), "Switching to windowed mode\n");
        m_bWindowed = 1;
    }
    ChooseDisplayModes(UINT(m_nCurMonitor));
    return S_OK;
}

// Only an exact match with a listed form counts: "3: de" loses its first three characters and
// gives "de". A missing value or an unlisted one, such as "3: es", gives "en".
std::string CScreensaverApp::GetLanguage() {
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\" + m_strFullName, "Language", text, true)))
        return "en";
    for (const char* stored : kLanguageTexts)
        if (text == stored) return text.substr(3);
    return "en";
}

std::string CScreensaverApp::Translate(const std::string& text) {
    CLanguageTable& table = GetLanguageTable();
    if (!g_translationBound) {
        g_translationBound = true;
        table.SetLanguage(GetLanguage());
        table.SetTextBlock("Screensaver");
    }
    return table.GetText(text);
}

// The hash is kept after the first successful read. While it is empty, each call looks for the
// resource again.
std::string CScreensaverApp::GetBuildHash() {
    if (m_strBuildHash.empty())
        if (HRSRC r = FindResourceA(nullptr, "BUILDHASH", RT_RCDATA)) {
            const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, r)));
            // Resource data need not end in a zero byte, so the resource's size bounds the length.
            if (text) m_strBuildHash.assign(text, strnlen(text, SizeofResource(nullptr, r)));
        }
    return m_strBuildHash;
}

// The order of the candidates is their priority: the first that exists is returned, and an empty
// string means none does.
std::string CScreensaverApp::FindInstallPath(const std::string& fileName) {
    std::vector<std::string> candidates;
    // No separator is added here, unlike below, so the module folder must already end in one.
    candidates.push_back(GetModuleFolder() + fileName);
    std::string appPath;
    ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\" + m_strFullName, "AppPath", appPath, true);
    // The uninstall entries are consulted only when "AppPath" is empty, not when it is set but
    // lacks the file.
    if (!appPath.empty()) {
        candidates.push_back(appPath + "\\" + fileName);
    } else {
        const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + m_strFullName;
        for (const char* suffix : {"_is1", " and Animated Wallpaper_is1"}) {
            std::string location;
            ReadRegistryString(HKEY_LOCAL_MACHINE, uninstall + suffix, "InstallLocation", location, false);
            // An empty location would turn into a path at the root of the current drive.
            if (!location.empty()) candidates.push_back(location + "\\" + fileName);
        }
    }
    char folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, folder)))
        candidates.push_back(std::string(folder) + "\\" + m_strProductId + "\\" + fileName);
    char current[MAX_PATH] = {};
    if (GetCurrentDirectoryA(MAX_PATH, current)) candidates.push_back(std::string(current) + "\\" + fileName);
    for (const std::string& candidate : candidates)
        if (FileExists(candidate)) return candidate;
    return std::string();
}

// Returns the pack's folder with its closing backslash: "C:\A\b.sss" gives "C:\A\". When the pack
// is missing, the program restarts itself with /SHOWNORES, on which Create shows the error message
// and exits.
std::string CScreensaverApp::CheckExternalScenePack() {
    const std::string path = FindInstallPath(m_strProductId + ".sss");
    if (!path.empty()) {
        const size_t slash = path.rfind('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    LogMessage(GetMainLog(), "ERROR: Can't find external SSS file\n");
    char own[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, own, MAX_PATH);
    std::string commandLine = "\"" + std::string(own) + "\" /SHOWNORES";
    PROCESS_INFORMATION process = {};
    // The log is given up only once the restart runs: when it cannot start, this process goes on
    // and what it logs next must still reach the file.
    if (StartShownProcess(commandLine, process)) {
        GetMainLog()->Close();
        // Closing these handles does not end the new process.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        ExitProcess(1);
    }
    // Reached only when the restart failed, so the caller must handle an empty folder.
    return std::string();
}
