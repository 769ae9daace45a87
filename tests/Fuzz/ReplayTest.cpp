#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/SuiteFolders.h"
#include "FuzzTargets.h"
#include "common/TempFolders.h"

namespace {

class FuzzReplay : public pelagor::test::PelagorTest, public ::testing::WithParamInterface<FuzzTarget> {};

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each input that once found a fault, and each seed, runs through its target again; a fault
// ends the test.
TEST_P(FuzzReplay, FaultInputsAndSeedsStayHarmless) {
    int replayed = 0;
    for (const char* root : {pelagor::test::FuzzFaultsFolder(), pelagor::test::FuzzSeedsFolder()}) {
        const std::filesystem::path folder = std::filesystem::path(root) / GetParam().name;
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            SCOPED_TRACE(entry.path().string());
            const std::vector<uint8_t> bytes = ReadBytes(entry.path());
            EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0);
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0) << "no inputs for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
