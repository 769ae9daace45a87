// The minidump writer's library and file handles; the dumps of real crashes are read back in the
// reporting tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/TempFolders.h"
#include "platform/DbgHelp.h"
#include "platform/Paths.h"

namespace pelagor::test {
namespace {

using DbgHelpTest = PelagorTest;

TEST_F(DbgHelpTest, TheWriterLoadsByNameAndFromBesideTheProgram) {
    // The name may differ in case, lack its extension or carry a folder, and still finds the same
    // library.
    for (const char* name : {"DBGHELP.DLL", "dbghelp", "C:\\Program Files\\Pelagor\\DBGHELP.DLL"}) {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr) << name;
        // The looked-up address must be that of the directly linked function, so both ways of
        // calling reach the same writer.
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, "MiniDumpWriteDump")),
                  reinterpret_cast<void*>(&MiniDumpWriteDump));
        EXPECT_EQ(GetProcAddress(module, "MiniDumpReadDumpStream"), nullptr);
        FreeLibrary(module);
    }
}

TEST_F(DbgHelpTest, CreateAlwaysStartsTheFileAgainAndSaysItExisted) {
    const char* path = "C:\\Windows\\Temp\\file.bin";
    // CreateFileA makes files but no folders, so the folder has to exist before the first round.
    platform::MakeFolders(platform::MapPath("C:\\Windows\\Temp"));
    // The longer text goes first so that leftovers would show: without truncation the second round
    // would leave "shortger first text".
    for (const char* text : {"a longer first text", "short"}) {
        HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // A successful CREATE_ALWAYS also sets the last error, and that is how a caller learns
        // that a file was replaced. It has to be read before another call can change it. The 's'
        // of "short" marks the second round.
        EXPECT_EQ(GetLastError(), DWORD(text[0] == 's' ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, text, DWORD(strlen(text)), &written, nullptr));
        EXPECT_EQ(written, strlen(text));
        EXPECT_TRUE(CloseHandle(file));
    }
    HANDLE reading = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    char text[64] = {};
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(reading, text, sizeof text, &read, nullptr));
    // Building the string from the returned count checks the length along with the bytes.
    EXPECT_EQ(std::string(text, read), "short");
    CloseHandle(reading);
    EXPECT_EQ(CreateFileA("C:\\No Such Folder\\x.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // CREATE_NEW refuses the file that the rounds above left behind, while 99 below is no creation
    // disposition at all and fails as a bad parameter.
    EXPECT_EQ(CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(CreateFileA(path, GENERIC_WRITE, 0, nullptr, 99, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(DbgHelpTest, OnlyThisProcessIsDumpedAndOnlyIntoAFile) {
    platform::MakeFolders(platform::MapPath("C:\\Windows\\Temp"));
    const char* path = "C:\\Windows\\Temp\\minidump.dmp";
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The process handle is right but the id is one off, so the two no longer name the same
    // process and nothing is dumped.
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId() + 1, file, MiniDumpNormal, nullptr,
                                   nullptr, nullptr));
    // An event is a valid handle of the wrong kind, so this refusal comes from checking what the
    // handle stands for and not just whether it is open.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), event, MiniDumpNormal, nullptr,
                                   nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    CloseHandle(event);
    // Without an exception, the calling thread as it is.
    EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, nullptr, nullptr,
                                  nullptr));
    CloseHandle(file);
    const std::string dump = ReadFileBytes(platform::MapPath(path));
    // A minidump header takes 32 bytes, so a longer file holds something after it.
    ASSERT_GT(dump.size(), 32u);
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
}

// The filter's file is named beforehand and then created, written and closed without the handle
// table, as often as crashes come.
TEST_F(DbgHelpTest, APreparedDumpFileIsCreatedAfreshEachTimeAndTakesTheDump) {
    platform::MakeFolders(platform::MapPath("C:\\Windows\\Temp"));
    const char* path = "C:\\Windows\\Temp\\prepared.dmp";
    // Preparing only records where the dump is to go. The file appears with
    // CreatePreparedDumpFile, so a run without a crash leaves none.
    ASSERT_TRUE(PrepareDumpFile(path));
    const std::string posix = platform::MapPath(path);
    EXPECT_NE(access(posix.c_str(), F_OK), 0) << "made only when asked for";
    // The second round shows that one preparation serves repeated dumps and that the file starts
    // empty, although the first round left a full dump in it.
    for (int round = 0; round < 2; ++round) {
        HANDLE file = CreatePreparedDumpFile();
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(ReadFileBytes(posix), "") << "an older dump is gone";
        EXPECT_TRUE(MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, nullptr,
                                      nullptr, nullptr));
        EXPECT_TRUE(CloseHandle(file));
        EXPECT_EQ(ReadFileBytes(posix).substr(0, 4), "MDMP");
    }
    // A path too long to record is refused, and the name prepared earlier is dropped with it:
    // creating now fails instead of writing to the old file.
    EXPECT_FALSE(PrepareDumpFile(("C:\\" + std::string(5000, 'x')).c_str()));
    EXPECT_EQ(CreatePreparedDumpFile(), INVALID_HANDLE_VALUE);
    // A missing folder is not noticed while preparing. The failure comes when the file is created,
    // so callers have to check that handle too.
    ASSERT_TRUE(PrepareDumpFile("C:\\No Such Folder\\x.dmp"));
    EXPECT_EQ(CreatePreparedDumpFile(), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace pelagor::test
