#include "common/TempFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/CRT.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {

namespace {

// The folders the running test made, one a line, for the copies of the program it starts, once
// it shares them.
constexpr char kTestFoldersVariable[] = "PELAGOR_TEST_FOLDERS";

struct TestFolderRecord {
    std::mutex lock;
    bool inTest = false;
    bool copy = false;
    bool shared = false;
    unsigned serial = 0;
    std::vector<std::string> made;     // by the running test, in order
    std::vector<std::string> parents;  // by the test in the program that started this copy
    size_t next = 0;
};

TestFolderRecord& TestFolderState() {
    static TestFolderRecord record;
    return record;
}

void ExportTestFolders(const TestFolderRecord& record) {
    std::string list;
    for (const std::string& folder : record.made) list += folder + "\n";
    setenv(kTestFoldersVariable, list.c_str(), 1);
}

// Where the copies of this program make folders of their own: they end without unwinding, and
// the program that started them removes them with this.
constexpr char kCopyFoldersVariable[] = "PELAGOR_TEST_COPY_FOLDERS";
bool g_givesCopyFolders = false;

}  // namespace

TempDir::TempDir() {
    TestFolderRecord& record = TestFolderState();
    {
        std::lock_guard<std::mutex> hold(record.lock);
        if (record.inTest && record.copy && record.next < record.parents.size()) {
            m_path = record.parents[record.next++];
            m_owned = false;
            return;
        }
    }
    const char* copyFolders = g_givesCopyFolders ? nullptr : std::getenv(kCopyFoldersVariable);
    const std::filesystem::path root = copyFolders ? std::filesystem::path(copyFolders)
                                                   : std::filesystem::temp_directory_path();
    std::string tmpl = (root / "pelagor-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    std::lock_guard<std::mutex> hold(record.lock);
    if (record.inTest && !record.copy) {
        record.made.push_back(m_path);
        if (record.shared) ExportTestFolders(record);
    }
}

TempDir::~TempDir() {
    if (!m_owned) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

unsigned TestRunSerial() {
    TestFolderRecord& record = TestFolderState();
    std::lock_guard<std::mutex> hold(record.lock);
    return record.serial;
}

void GiveCopiesTheirFolders() {
    if (std::getenv(kCopyFoldersVariable)) return;  // a copy: its own go where its parent's do
    static TempDir copies;
    g_givesCopyFolders = true;
    setenv(kCopyFoldersVariable, copies.Path().c_str(), 1);
}

void ShareTestFoldersWithCopies() {
    TestFolderRecord& record = TestFolderState();
    std::lock_guard<std::mutex> hold(record.lock);
    if (!record.inTest || record.copy || record.shared) return;
    record.shared = true;
    ExportTestFolders(record);
}

void StartTestFolders() {
    TestFolderRecord& record = TestFolderState();
    std::lock_guard<std::mutex> hold(record.lock);
    record.inTest = true;
    ++record.serial;
    record.copy = !GTEST_FLAG_GET(internal_run_death_test).empty() || std::getenv(kTestCopyVariable);
    record.shared = false;
    record.made.clear();
    record.parents.clear();
    record.next = 0;
    if (!record.copy) {
        unsetenv(kTestFoldersVariable);
        return;
    }
    const char* list = std::getenv(kTestFoldersVariable);
    std::istringstream lines(list ? list : "");
    for (std::string folder; std::getline(lines, folder);)
        if (!folder.empty()) record.parents.push_back(folder);
}

void EndTestFolders() {
    TestFolderRecord& record = TestFolderState();
    std::lock_guard<std::mutex> hold(record.lock);
    record.inTest = false;
    record.shared = false;
    record.made.clear();
    if (!record.copy) unsetenv(kTestFoldersVariable);
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path p = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

std::string ReadFileBytes(const std::string& posixPath) {
    std::ifstream in(posixPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void PelagorTest::SetUp() {
    setenv("PELAGOR_HOME", m_home.Path().c_str(), 1);
    setenv("PELAGOR_RUNTIME", m_runtime.Path().c_str(), 1);
    // No test reaches the network by accident: every host goes to a closed loopback port.
    setenv("PELAGOR_CONNECT_TO", "::127.0.0.1:1", 1);
    unsetenv("PELAGOR_CA_FILE");
    setenv("XDG_CONFIG_HOME", (m_home.Path() + "/config").c_str(), 1);
    platform::testing::ResetFolders();
    platform::testing::UseFakeClock(false);
    // The engine's rand() as a fresh process has it, whatever earlier tests drew.
    pelagor_srand(1);
}

void PelagorTest::TearDown() {
    // The tests of a suite share one process: a test leaves its thread's queue empty for the next
    // one (a closing dialog or preview posts the quit its program ends on). Pending paints stay
    // until validated and come last, so they end the sweep.
    MSG msg;
    for (int i = 0; i < 100000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_PAINT; ++i) {
    }
    platform::testing::UseFakeClock(false);
    platform::testing::ClearResources();
}

}  // namespace pelagor::test
