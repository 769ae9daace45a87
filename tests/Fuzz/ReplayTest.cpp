#include <gtest/gtest.h>
#include <fcntl.h>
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
    // Made before the fork: the child makes only system calls before its exec.
    std::vector<char*> arguments{const_cast<char*>(program.c_str())};
    for (std::string& folder : folders) arguments.push_back(folder.data());
    arguments.push_back(nullptr);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0) << output;
    const pid_t pid = fork();
    if (pid == 0) {
        if (dup2(out, STDERR_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
        execv(program.c_str(), arguments.data());
        _exit(127);
    }
    close(out);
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
