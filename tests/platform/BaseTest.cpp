/*
 * Holds the platform layer to the Windows behaviour its callers expect: resource lookup, path
 * mapping, text-mode files, rand and formatting, clocks, dates and error state. The resource tests
 * look at one set of entries from two sides, by lookup (ResourceText) and by enumeration
 * (EnumeratedNames), and both views must agree after entries are added, hidden or cleared. Tests
 * that write files, alter resources or fake the clock run on the PelagorTest fixture, whose
 * private home folder stands behind drive C. Expected values are spelled out as literals, so a
 * change to the embedded resources has to be matched here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/CRT.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

using pelagor::test::PelagorTest;
using pelagor::test::ReadFileBytes;

namespace {

// Read before main: embedded resources must be usable by static initialisers.
const DWORD g_sizeAtStaticInit = [] {
    // A failed lookup gives 0 instead of crashing before main, where no test could report it. The
    // first test then compares the size with 14, the length of "hello resource".
    HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(111), RT_RCDATA);
    return r ? SizeofResource(nullptr, r) : 0u;
}();

std::string ResourceText(LPCSTR name, LPCSTR type) {
    HRSRC r = FindResourceA(nullptr, name, type);
    if (!r) return "<none>";
    const char* p = static_cast<const char*>(LockResource(LoadResource(nullptr, r)));
    return std::string(p, SizeofResource(nullptr, r));
}

}  // namespace

TEST(Resources, FoundByNameIdAndTypeWithoutCase) {
    EXPECT_EQ(g_sizeAtStaticInit, 14u);
    EXPECT_EQ(ResourceText("diffuse.xml", RT_RCDATA), "<Effect Name=\"Diffuse\"/>\n");
    // "#111" in text names the same entry as the integer id 111.
    EXPECT_EQ(ResourceText("#111", RT_RCDATA), "hello resource");
    EXPECT_EQ(ResourceText(MAKEINTRESOURCEA(108), "controlfile"), "hello resource");
    EXPECT_EQ(ResourceText("#108", "CONTROLFILE"), "hello resource");
    EXPECT_EQ(FindResourceA(nullptr, "missing.xml", RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_NAME_NOT_FOUND));
    // Id 111 exists under RT_RCDATA, so only the type is wrong here, and the error code must say
    // so.
    EXPECT_EQ(FindResourceA(nullptr, "#111", "NOSUCHTYPE"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

// Every resource name of every type, as the enumeration reports them.
static std::multiset<std::string> EnumeratedNames() {
    std::vector<std::string> seen;
    // The enumeration takes plain function pointers, so the lambdas capture nothing and the output
    // vector travels through the LONG_PTR argument.
    auto onName = [](HMODULE, LPCSTR, LPSTR name, LONG_PTR p) -> BOOL {
        auto* out = reinterpret_cast<std::vector<std::string>*>(p);
        // For an id, the pointer's value is the number itself. Building a string from it would
        // read memory at that address, so the test for an id comes first.
        out->push_back(IS_INTRESOURCE(name) ? "id " + std::to_string(ULONG_PTR(name)) : std::string(name));
        return TRUE;
    };
    // onType cannot capture onName or the vector, so both reach it in this struct. It lives on the
    // stack, which is enough because the enumeration ends before the function returns.
    struct Ctx {
        std::vector<std::string>* out;
        ENUMRESNAMEPROCA proc;
    } ctx{&seen, onName};
    auto onType = [](HMODULE m, LPSTR type, LONG_PTR p) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(p);
        EnumResourceNamesA(m, type, c->proc, LONG_PTR(c->out));
        return TRUE;
    };
    EXPECT_TRUE(EnumResourceTypesA(nullptr, onType, LONG_PTR(&ctx)));
    // A multiset ignores the order of enumeration but keeps duplicates, so an entry listed twice
    // fails the comparison.
    return std::multiset<std::string>(seen.begin(), seen.end());
}

TEST(Resources, EnumeratesEveryTypeAndName) {
    EXPECT_EQ(EnumeratedNames(), (std::multiset<std::string>{"DIFFUSE.XML", "id 111", "id 108", "SAMPLE", "LISTS"}));
}

TEST_F(PelagorTest, AddedResourcesShadowEmbeddedOnes) {
    // "#10" is the number behind RT_RCDATA, so the added entry meets the embedded one under the
    // same type.
    platform::testing::AddResource("#10", "DIFFUSE.XML", "override");
    EXPECT_EQ(ResourceText("Diffuse.Xml", RT_RCDATA), "override");
    platform::testing::ClearResources();
    EXPECT_EQ(ResourceText("Diffuse.Xml", RT_RCDATA), "<Effect Name=\"Diffuse\"/>\n");
}

TEST_F(PelagorTest, ShadowedAndHiddenResourcesAreListedOnceOrNotAtAll) {
    platform::testing::AddResource("controlfile", "#108", "shadow");
    EXPECT_EQ(EnumeratedNames(), (std::multiset<std::string>{"DIFFUSE.XML", "id 111", "id 108", "SAMPLE", "LISTS"}));

    // Hiding takes away the shadow and the embedded entry beneath it; the lookup must not fall
    // back to "hello resource".
    platform::testing::HideResource("CONTROLFILE", "#108");
    EXPECT_EQ(ResourceText("#108", "CONTROLFILE"), "<none>");
    EXPECT_EQ(EnumeratedNames(), (std::multiset<std::string>{"DIFFUSE.XML", "id 111", "SAMPLE", "LISTS"}));

    // Adding an entry again after hiding it makes it visible. Clearing then undoes both, and the
    // embedded text returns.
    platform::testing::AddResource("CONTROLFILE", "#108", "again");
    EXPECT_EQ(ResourceText("#108", "CONTROLFILE"), "again");
    platform::testing::ClearResources();
    EXPECT_EQ(ResourceText("#108", "CONTROLFILE"), "hello resource");
}

TEST_F(PelagorTest, PathsMapDrivesSeparatorsAndCase) {
    const std::string drive = Home() + "/drive_c";
    EXPECT_EQ(platform::MapPath("C:\\Windows\\System32"), drive + "/Windows/System32");
    // Folders that exist come back in their on-disk case, while new.txt, not there yet, keeps the
    // spelling given.
    EXPECT_EQ(platform::MapPath("c:\\windows\\temp\\new.txt"), drive + "/Windows/Temp/new.txt");
    EXPECT_EQ(platform::MapPath("/usr/bin"), "/usr/bin");
    EXPECT_EQ(platform::MapPath("Z:\\usr\\bin"), "/usr/bin");
    EXPECT_EQ(platform::MapPath("C:\\Data\\"), drive + "/Data/");
    // ".." is taken apart within the drive and stops at its root, as on Windows.
    EXPECT_EQ(platform::MapPath("C:\\Windows\\.\\Missing\\..\\System32"), drive + "/Windows/System32");
    EXPECT_EQ(platform::MapPath("C:\\..\\..\\etc\\passwd"), drive + "/etc/passwd");
    EXPECT_EQ(platform::MapPath("C:\\Windows\\..\\..\\..\\x"), drive + "/x");
    EXPECT_EQ(platform::MapPath("Z:\\..\\usr\\bin"), "/usr/bin");
    EXPECT_EQ(platform::ToWindowsPath(drive + "/Windows/Temp"), "C:\\Windows\\Temp");
    EXPECT_EQ(platform::ToWindowsPath("/usr/bin"), "Z:\\usr\\bin");
    struct stat st;
    ASSERT_EQ(stat(Home().c_str(), &st), 0);
    // The home folder is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PelagorTest, FilesListAndTextModeLikeWindows) {
    ASSERT_TRUE(CreateDirectoryA("C:\\Game", nullptr));
    EXPECT_FALSE(CreateDirectoryA("C:\\Game", nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    FILE* f = fopen("C:\\Game\\Values.txt", "w");
    ASSERT_NE(f, nullptr);
    fputs("a = 1\n", f);
    fflush(f);  // a flushed text-mode file is on disk at once (the log relies on it)
    EXPECT_EQ(ReadFileBytes(Home() + "/drive_c/Game/Values.txt"), "a = 1\r\n");
    fputs("b = 2\n", f);
    ASSERT_EQ(fclose(f), 0);
    const std::string onDisk = ReadFileBytes(Home() + "/drive_c/Game/Values.txt");
    EXPECT_EQ(onDisk, "a = 1\r\nb = 2\r\n");

    // Opened under another case, in text mode the CRs go; in binary mode they stay.
    char line[64];
    f = fopen("c:\\GAME\\values.TXT", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "a = 1\n");
    fclose(f);
    f = fopen("C:\\Game\\Values.txt", "rb");
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "a = 1\r\n");
    fseek(f, 0, SEEK_END);
    // Each line takes 7 bytes on disk, five characters plus CR and LF, so two lines make 14.
    EXPECT_EQ(ftell(f), 14);
    fclose(f);

    std::set<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA("C:\\Game\\*", &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do names.insert(fd.cFileName);
    while (FindNextFileA(h, &fd));
    // Read before FindClose, since a later call may replace the last error.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindClose(h);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "Values.txt"}));
    EXPECT_EQ(FindFirstFileA("C:\\NoSuchFolder\\*", &fd), INVALID_HANDLE_VALUE);

    EXPECT_EQ(GetFileAttributesA("C:\\Game") & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesA("C:\\Game\\nothing"), INVALID_FILE_ATTRIBUTES);
    struct _stat st;
    ASSERT_EQ(_stat("C:\\Game\\Values.txt", &st), 0);
    EXPECT_EQ(st.st_size, 14);
    EXPECT_EQ(st.st_mode & _S_IFREG, _S_IFREG);
    EXPECT_EQ(_stat("C:\\Game\\nothing", &st), -1);
}

TEST(Crt, RandFollowsTheClassicSequence) {
    srand(1);
    EXPECT_EQ(rand(), 41);
    EXPECT_EQ(rand(), 18467);
    EXPECT_EQ(rand(), 6334);
    srand(12345);
    int r = rand();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, RAND_MAX);
    // glibc's own RAND_MAX is far larger; code that scales by it relies on this 15-bit range.
    EXPECT_EQ(RAND_MAX, 32767);
}

TEST(Crt, VsnprintfTruncatesTheWindowsWay) {
    char buf[8];
    memset(buf, 'x', sizeof buf);
    // The result does not fit: four characters are written, no terminator follows, and -1 comes
    // back. The 'x' filling shows that the fifth byte is untouched.
    EXPECT_EQ(_snprintf(buf, 4, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(buf[4], 'x');
    // An exact fit counts as success although no room is left for the terminator.
    EXPECT_EQ(_snprintf(buf, 4, "%s", "abcd"), 4);
    EXPECT_EQ(_snprintf(buf, 8, "%d", 42), 2);
    EXPECT_STREQ(buf, "42");
}

TEST_F(PelagorTest, FakeClockDrivesCountersAndTimes) {
    platform::testing::UseFakeClock(true);
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    QueryPerformanceCounter(&a);
    const DWORD t0 = timeGetTime();
    platform::testing::AdvanceClock(0.25);
    Sleep(750);
    QueryPerformanceCounter(&b);
    // Sleep moves the fake clock as AdvanceClock does: 0.25 s plus 750 ms is one second, thus
    // exactly one frequency's worth of ticks and 1000 ms.
    EXPECT_EQ(b.QuadPart - a.QuadPart, f.QuadPart);
    EXPECT_EQ(timeGetTime() - t0, 1000u);

    // SYSTEMTIME puts the day of the week before the day of the month, so the two 1s after the 8
    // are Monday and the 1st.
    SYSTEMTIME st = {2022, 8, 1, 1, 1, 35, 25, 0};
    platform::testing::SetFakeLocalTime(st);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2022);
    EXPECT_EQ(now.wHour, 1);
    EXPECT_EQ(now.wMinute, 35);
    EXPECT_EQ(now.wSecond, 25);
    EXPECT_EQ(now.wDayOfWeek, 1);  // a Monday
}

TEST_F(PelagorTest, DateFormatPicturesFollowTheFakeClock) {
    platform::testing::UseFakeClock(true);
    SYSTEMTIME today = {};
    today.wYear = 2026;
    today.wMonth = 3;
    today.wDay = 7;
    today.wDayOfWeek = 6;
    platform::testing::SetFakeLocalTime(today);
    struct Case {
        const char* picture;
        const char* text;
    } cases[] = {
        {"ddMMyy", "070326"},          {"d.M.y", "7.3.26"},      {"yyyy-MM-dd", "2026-03-07"},
        {"ddd dddd", "Sat Saturday"}, {"MMM MMMM", "Mar March"}, {"'dd''s' d", "dd's 7"},
    };
    // The returned count includes the terminator. In the last picture the quoted part is literal
    // and its doubled quote yields one, so "'dd''s' d" gives "dd's 7" with a count of 7.
    for (const Case& c : cases) {
        char text[64] = {};
        EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, c.picture, text, sizeof text),
                  int(strlen(c.text)) + 1)
            << c.picture;
        EXPECT_STREQ(text, c.text) << c.picture;
    }
    // The size asked for, a buffer too small, a date given.
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", nullptr, 0), 7);
    char small[4];
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, nullptr, "ddMMyy", small, sizeof small), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // The weekday copied from today is stale for the new date, which does no harm as the picture
    // prints no day name.
    SYSTEMTIME date = today;
    date.wYear = 1999;
    date.wMonth = 12;
    date.wDay = 31;
    char text[16];
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, 0, &date, "ddMMyy", text, sizeof text), 7);
    EXPECT_STREQ(text, "311299");
    platform::testing::UseFakeClock(false);
}

TEST(CrashHandling, ErrorModeAndFilterGiveBackTheirPrevious) {
    const UINT mode = SetErrorMode(SEM_NOGPFAULTERRORBOX);
    // Each setter returns what it replaces, so one call both checks the value set before and
    // restores the original.
    EXPECT_EQ(SetErrorMode(mode), UINT(SEM_NOGPFAULTERRORBOX));
    LPTOP_LEVEL_EXCEPTION_FILTER filter = [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; };
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(filter);
    EXPECT_EQ(SetUnhandledExceptionFilter(previous), filter);
}

TEST(Time, FileTimeRoundTripAndRejectsBadDates) {
    // The weekday goes in as 0 and must come out as 4: it is computed from the date, not carried
    // through.
    SYSTEMTIME in = {2024, 2, 0, 29, 23, 59, 58, 999}, out;
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&in, &ft));
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &out));
    EXPECT_EQ(out.wYear, 2024);
    EXPECT_EQ(out.wMonth, 2);
    EXPECT_EQ(out.wDay, 29);
    EXPECT_EQ(out.wDayOfWeek, 4);  // Thursday
    EXPECT_EQ(out.wMilliseconds, 999);
    // 2023 is no leap year, so 29 February must be refused, not rolled over to 1 March.
    SYSTEMTIME bad = {2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
}

TEST(ErrorNames, KnownAndUnknownCodes) {
    EXPECT_STREQ(DXGetErrorStringA(D3DERR_DEVICELOST), "D3DERR_DEVICELOST");
    EXPECT_STREQ(DXGetErrorStringA(E_FAIL), "E_FAIL");
    EXPECT_STREQ(DXGetErrorStringA(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA");
    EXPECT_EQ(D3DERR_INVALIDCALL, HRESULT(0x8876086C));
    // An unlisted code still gives a printable string, never null.
    EXPECT_STREQ(DXGetErrorStringA(HRESULT(0x80001234)), "Unknown");
}
