#include "common/TempFolders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/CRT.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace pelagor::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelagor-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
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
