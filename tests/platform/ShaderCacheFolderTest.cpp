// The driver's shader cache goes to the data folder only where the disk has room for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/TempFolders.h"
#include "common/TinyFilesystem.h"
#include "gl/GlContext.h"

namespace pelagor::test {
namespace {

class ShaderCacheFolderTest : public PelagorTest {};

// Each case mounts a filesystem of the given size on the cache folder and checks the two Mesa
// variables that result: with room, the folder is set to "mesa" inside it; without, no folder is
// set and the cache is switched off.
TEST_F(ShaderCacheFolderTest, OnlyADiskWithRoomKeepsTheCache) {
    const std::string cache = Home() + "/cache";
    std::filesystem::create_directories(cache);
    const struct {
        const char* what;
        size_t bytes;
        bool kept;
    } cases[] = {
        {"a full disk", 256 << 10, false},
        {"a disk with room", size_t(platform::gl::kShaderCacheRoomBytes) * 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TinyFilesystemResult result = InTinyFilesystem(cache, c.bytes, [&]() -> std::string {
            // Values inherited from the environment would otherwise be mistaken for the function's
            // own result.
            unsetenv("MESA_SHADER_CACHE_DIR");
            unsetenv("MESA_SHADER_CACHE_DISABLE");
            platform::gl::PointShaderCacheAtDataFolder();
            const char* dir = std::getenv("MESA_SHADER_CACHE_DIR");
            const char* off = std::getenv("MESA_SHADER_CACHE_DISABLE");
            const std::string got = std::string("folder ") + (dir ? dir : "(none)") + ", off " + (off ? off : "(unset)");
            const std::string want = c.kept ? "folder " + cache + "/mesa, off (unset)" : "folder (none), off true";
            // An empty string means success; any other text comes back as the failure that is
            // checked below.
            return got == want ? std::string() : got + " where " + want + " was due";
        });
        // Without a mount the callback's check says nothing, so the test is skipped, and failure
        // then holds the reason.
        if (!result.mounted) GTEST_SKIP() << "this machine cannot mount a small filesystem: " << result.failure;
        EXPECT_EQ(result.failure, "");
    }
}

}  // namespace
}  // namespace pelagor::test
