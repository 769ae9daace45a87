/*
 * Checks the platform layer's versions of Win32 shell and system calls: folder paths, volume and
 * version queries, message boxes and ShellExecute. Tests call the Win32 functions directly and use
 * platform::testing to change what they report or to read back the calls they received. Those
 * settings outlive a single call, so the fixture resets them after each test. Windows paths go
 * through platform::MapPath before they are looked up on the host with stat.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Shell.h"
#include "platform/Testing.h"

using pelagor::test::PelagorTest;

namespace {

class ShellTest : public PelagorTest {
protected:
    // Runs even when an ASSERT ends the test early, so a changed file system name, Windows version
    // or answer script does not reach the next test, which expects the defaults. The shell is
    // reset before the base fixture is torn down.
    void TearDown() override {
        platform::testing::ResetShell();
        PelagorTest::TearDown();
    }
};

// Takes a host path, not a Windows one; a missing path counts as not a folder.
bool IsFolder(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST_F(ShellTest, SystemFoldersAreWindowsPathsInsideTheDataFolder) {
    char buf[MAX_PATH];
    // On success the result is the length without the closing zero: 19 characters here, while the
    // call below with a 5 byte buffer returns 20.
    EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), 19u);
    EXPECT_STREQ(buf, "C:\\Windows\\System32");
    EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 10u);
    EXPECT_STREQ(buf, "C:\\Windows");
    EXPECT_EQ(GetSystemDirectoryA(buf, 5), 20u);  // too small: the size needed, zero included
    // Takes the size first, unlike the two calls above. The 16 characters include the trailing
    // backslash.
    EXPECT_EQ(GetTempPathA(sizeof buf, buf), 16u);
    EXPECT_STREQ(buf, "C:\\Windows\\Temp\\");
    // The temporary folder is the user's own.
    const std::string temp = platform::MapPath(buf);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(temp.rfind(Home(), 0), 0u);
    EXPECT_TRUE(IsFolder(temp));

    const std::string user = "C:\\Users\\" + platform::UserName();
    const struct {
        int csidl;
        std::string path;
    } cases[] = {
        {CSIDL_PROGRAM_FILES, "C:\\Program Files"},  {CSIDL_MYPICTURES, user + "\\Pictures"},
        {CSIDL_APPDATA, user + "\\AppData\\Roaming"}, {CSIDL_LOCAL_APPDATA, user + "\\AppData\\Local"},
        {CSIDL_COMMON_APPDATA, "C:\\ProgramData"},    {CSIDL_SYSTEM, "C:\\Windows\\System32"},
        {CSIDL_PROGRAM_FILESX86, "C:\\Program Files (x86)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csidl);
        // S_OK without a create flag means the folder is already there; one that is valid but
        // absent gives S_FALSE, as the music folder does below.
        EXPECT_EQ(SHGetFolderPathA(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buf), S_OK);
        EXPECT_EQ(buf, c.path);
        EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, c.csidl, FALSE));
        EXPECT_TRUE(IsFolder(platform::MapPath(buf)));
    }
    // A missing folder is made only when asked.
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_MYMUSIC, nullptr, 0, buf), S_FALSE);
    // Must come after the S_FALSE check, since this call makes the folder.
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, buf, CSIDL_MYMUSIC, TRUE));
    EXPECT_TRUE(IsFolder(platform::MapPath(buf)));
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7f, nullptr, 0, buf), E_INVALIDARG);
}

TEST_F(ShellTest, VolumeVersionAndArchitecture) {
    char fs[16];
    DWORD serial = 0, maxName = 0;
    ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, &serial, &maxName, nullptr, fs, sizeof fs));
    EXPECT_STREQ(fs, "NTFS");
    EXPECT_EQ(maxName, 255u);
    platform::testing::SetVolumeFileSystem("FAT32");
    ASSERT_TRUE(GetVolumeInformationA("C:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs));
    EXPECT_STREQ(fs, "FAT32");
    // A drive that does not exist fails instead of reporting the file system name set above.
    EXPECT_FALSE(GetVolumeInformationA("Q:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs));

    // Starts as TRUE so that the FALSE below proves the call wrote its result.
    BOOL wow = TRUE;
    EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow));
    EXPECT_FALSE(wow);
    SYSTEM_INFO si;
    GetNativeSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_TRUE(si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64);

    OSVERSIONINFOEXA v = {};
    // The size tells the call which struct it was given; wProductType exists only in the larger EX
    // form.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&v)));
    EXPECT_EQ(v.dwMajorVersion, 10u);
    EXPECT_EQ(v.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(v.wProductType, VER_NT_WORKSTATION);
    platform::testing::SetWindowsVersion(6, 1, 7601, "Service Pack 1");
    OSVERSIONINFOA plain = {};
    plain.dwOSVersionInfoSize = sizeof plain;
    ASSERT_TRUE(GetVersionExA(&plain));
    // Major 6 and minor 1 fold into 6 * 100 + 1 = 601, checking both at once.
    EXPECT_EQ(plain.dwMajorVersion * 100 + plain.dwMinorVersion, 601u);
    EXPECT_STREQ(plain.szCSDVersion, "Service Pack 1");
    RTL_OSVERSIONINFOW w = {};
    w.dwOSVersionInfoSize = sizeof w;
    ASSERT_EQ(RtlGetVersion(&w), STATUS_SUCCESS);
    EXPECT_EQ(w.dwBuildNumber, 7601u);
    // The Rtl form has wide text, so the first letter of "Service Pack 1" is enough to show it was
    // converted.
    EXPECT_EQ(w.szCSDVersion[0], u'S');
    // 12 bytes matches neither struct, so the call must refuse it.
    plain.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExA(&plain));
}

TEST_F(ShellTest, MessageBoxesAnswerWithTheDefaultButtonOrAScript) {
    const struct {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONERROR, IDOK},   {MB_YESNO, IDYES},        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL}, {MB_RETRYCANCEL, IDRETRY}, {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
    };
    // With no script, the answer is the button the MB_DEFBUTTON flag points to, or the first one
    // without a flag.
    for (const auto& c : cases) EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.answer) << c.type;
    platform::testing::ScriptMessageBoxAnswers({IDNO});
    EXPECT_EQ(MessageBoxA(nullptr, "Can't find the main file! Please reinstall screensaver.", "Error!", MB_YESNO),
              IDNO);
    // The script held one answer, which the call above used up, so this one falls back to the
    // default, Yes.
    EXPECT_EQ(MessageBoxA(nullptr, "again", "Error!", MB_YESNO), IDYES);
    const auto calls = platform::testing::MessageBoxCalls();
    // Unscripted calls are recorded too: the six from the table take indexes 0 to 5, and the
    // scripted one is at 6.
    ASSERT_EQ(calls.size(), std::size(cases) + 2);
    EXPECT_EQ(calls[std::size(cases)].text, "Can't find the main file! Please reinstall screensaver.");
    EXPECT_EQ(calls[std::size(cases)].caption, "Error!");
}

TEST_F(ShellTest, ShellExecuteRecordsOrRefusesMissingFiles) {
    // ShellExecute reports success with a value above 32; anything up to 32 is an error code.
    EXPECT_LE(intptr_t(ShellExecuteA(nullptr, "open", "C:\\Windows\\missing.html", nullptr, nullptr, 1)), 32);
    platform::testing::RecordShellExecute(true);
    EXPECT_GT(intptr_t(ShellExecuteA(GetDesktopWindow(), "open", "https://example.invalid/", nullptr, nullptr, 1)),
              32);
    const auto calls = platform::testing::ShellExecuteCalls();
    // Only the call made after recording was turned on is listed, not the refused one before it.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "https://example.invalid/");
}
