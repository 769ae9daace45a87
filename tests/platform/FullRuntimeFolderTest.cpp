// A runtime folder on a full file system: every file there that processes map (named mutexes and
// events, window surfaces) fails to be made with an error, where a mapped page the disk cannot
// back would have ended the process with SIGBUS; the registered messages' table fails likewise.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "common/TinyFilesystem.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"
#include "windows/SharedSurface.h"

namespace pelagor::test {
namespace {

namespace pt = platform::testing;

class FullRuntimeFolderTest : public PelagorTest {};

// Files below the runtime folder's "objects" folder (none is left by a failed make).
size_t RuntimeObjectFiles() {
    const std::string folder = platform::RuntimeFolder() + "/objects";
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error); !error && it != std::filesystem::directory_iterator();
         it.increment(error))
        ++count;
    return count;
}

// Tries each mapped file of the runtime folder; "" when each failed as it should, else what did
// not. The messages' table is written, not mapped: only a disk that is really full refuses it.
std::string EachMappedFileFails(bool diskFull) {
    std::string wrong;
    const struct {
        const char* what;
        HANDLE (*make)();
    } objects[] = {
        {"mutex", [] { return CreateMutexA(nullptr, TRUE, "Full folder mutex"); }},
        {"event", [] { return CreateEventA(nullptr, FALSE, FALSE, "Full folder event"); }},
    };
    for (const auto& o : objects) {
        SetLastError(ERROR_SUCCESS);
        HANDLE h = o.make();
        const DWORD error = GetLastError();
        if (h) {
            CloseHandle(h);
            wrong += std::string(o.what) + " made; ";
        } else if (error != ERROR_DISK_FULL) {
            wrong += std::string(o.what) + " error " + std::to_string(error) + "; ";
        }
    }
    if (RuntimeObjectFiles() != 0) wrong += "the objects folder keeps a file; ";
    platform::windows::SharedSurfaceWriter surface(reinterpret_cast<HWND>(uintptr_t(0x5170)));
    const std::vector<uint32_t> pixels(64 * 64, 0xff336699u);
    if (surface.Write(pixels.data(), 64, 64, 64)) wrong += "surface written; ";
    if (diskFull && RegisterWindowMessageA("Full folder message")) wrong += "message registered; ";
    return wrong;
}

// Fills the folder's file system to its last byte.
void FillFileSystemOf(const std::string& folder) {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}

TEST_F(FullRuntimeFolderTest, OnAFullFileSystemEachMappedFileFailsWithoutAFault) {
    const std::string runtime = platform::RuntimeFolder();
    ASSERT_FALSE(runtime.empty());
    const TinyFilesystemResult result = InTinyFilesystem(runtime, 64 << 10, [&]() -> std::string {
        FillFileSystemOf(runtime);
        return EachMappedFileFails(true);
    });
    if (!result.mounted) GTEST_SKIP() << "this machine cannot mount a small filesystem: " << result.failure;
    EXPECT_EQ(result.failure, "");
}

// The same through the test hook, on any machine; and once there is room again, all is made.
TEST_F(FullRuntimeFolderTest, AFailedReservationIsADiskFullAndPassesWithIt) {
    pt::FailFileReservations(ENOSPC);
    const std::string wrong = EachMappedFileFails(false);
    pt::FailFileReservations(0);
    EXPECT_EQ(wrong, "");
    HANDLE mutex = CreateMutexA(nullptr, TRUE, "Full folder mutex");
    EXPECT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    CloseHandle(mutex);
    platform::windows::SharedSurfaceWriter surface(reinterpret_cast<HWND>(uintptr_t(0x5171)));
    const std::vector<uint32_t> pixels(16 * 16, 0xff336699u);
    EXPECT_TRUE(surface.Write(pixels.data(), 16, 16, 16));
    surface.Remove();
}

}  // namespace
}  // namespace pelagor::test
