#pragma once
#include <gtest/gtest.h>

#include <string>

namespace pelagor::test {

// A fresh private folder under the system temp dir, removed with its contents on destruction.
// A copy of the program that runs the current test again up to a point (a death test's child, or
// common/TinyFilesystem.h's) makes folders of its own, unless the test shares its folders: then
// the copy's are those the test made in the program that started it, in the same order, and left
// to it, so that what the copy writes is where the test looks.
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
    bool m_owned = true;
};

// The running test's copies from now on work in its folders (TempDir above): for a death test
// whose child writes what the test reads. The folders' set-up runs again in the copy, so it must
// hold for folders that have it already. The test's first folders are its fixture's home and
// runtime, where its named objects live.
void ShareTestFoldersWithCopies();
// Set in a copy of the program started by common/TinyFilesystem.h (which says what the copy does).
inline constexpr char kTestCopyVariable[] = "PELAGOR_TEST_COPY";
// Counts the tests run (repeats included), for what is counted within one test.
unsigned TestRunSerial();
// The test main calls this once: the folders copies of the program make of their own go into
// one that this program removes when it ends (a copy ends without unwinding).
void GiveCopiesTheirFolders();
// The test main calls these as each test starts and ends.
void StartTestFolders();
void EndTestFolders();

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
