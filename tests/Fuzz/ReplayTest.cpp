#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/SuiteFolders.h"
#include "FuzzTargets.h"
#include "common/TempFolders.h"

namespace {

class FuzzReplay : public pelagor::test::PelagorTest, public ::testing::WithParamInterface<const char*> {};

// Each input that once found a fault, and each seed, runs again through its target's replay
// program, linked on its own as the fuzz tree links the target; a fault fails the test.
TEST_P(FuzzReplay, FaultInputsAndSeedsStayHarmless) {
    const std::string name = GetParam();
    std::vector<std::string> folders;
    int inputs = 0;
    for (const char* root : {pelagor::test::FuzzFaultsFolder(), pelagor::test::FuzzSeedsFolder()}) {
        const std::filesystem::path folder = std::filesystem::path(root) / name;
        if (!std::filesystem::exists(folder)) continue;
        folders.push_back(folder.string());
        for (const auto& entry : std::filesystem::directory_iterator(folder)) inputs += entry.is_regular_file();
    }
    ASSERT_GT(inputs, 0) << "no inputs for " << name;
    const std::string program = std::string(kFuzzReplayFolder) + "/" + name + "_replay";
    const std::string output = Home() + "/" + name + ".out";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(output.c_str(), "w", stderr) || dup2(fileno(stderr), STDOUT_FILENO) < 0) _exit(126);
        std::vector<char*> arguments{const_cast<char*>(program.c_str())};
        for (std::string& folder : folders) arguments.push_back(folder.data());
        arguments.push_back(nullptr);
        execv(program.c_str(), arguments.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program << " ended with status " << status << "\n"
                                                               << text.str();
    EXPECT_NE(text.str().find("replayed " + std::to_string(inputs) + " inputs, 0 failed"), std::string::npos)
        << text.str();
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kFuzzTargets),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
