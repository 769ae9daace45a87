#pragma once
#include <gtest/gtest.h>

#include <string>

namespace pelagor::test {

// A fresh private folder under the system temp dir, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    // Writes a file below the folder (creating sub-folders) and returns its POSIX path.
    std::string Write(const std::string& relative, const std::string& bytes) const;

private:
    std::string m_path;
};

std::string ReadFileBytes(const std::string& posixPath);

// Base fixture: each test runs with its own $PELAGOR_HOME and $PELAGOR_RUNTIME, its
// $XDG_CONFIG_HOME inside the home folder (autostart entries), the real clock, and the engine's rand()
// seeded as at process start.
class PelagorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& Home() const { return m_home.Path(); }
    const std::string& Runtime() const { return m_runtime.Path(); }

private:
    TempDir m_home, m_runtime;
};

}  // namespace pelagor::test
