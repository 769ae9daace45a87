#include "common/SuiteFolders.h"

#include <fstream>
#include <sstream>

namespace pelagor::test {

const char* SuiteGoldenFolder() { return PELAGOR_GOLDEN_DIR; }

const char* ContentFolder() { return PELAGOR_CONTENT_DIR; }

std::string ContentFileText(const std::string& relativePath) {
    std::ifstream in(std::string(ContentFolder()) + "/" + relativePath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char* TestHelperProgram() { return PELAGOR_PROCS_DIR "/pelagor_test_helper"; }

const char* TestRendererProgram() { return PELAGOR_PROCS_DIR "/Test 3D Screensaver.exe"; }

std::string PaintedTextureText(const std::string& name) {
    std::ifstream in(std::string(PELAGOR_TEXTURE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace pelagor::test
