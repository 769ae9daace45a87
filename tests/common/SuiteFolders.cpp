/*
 * Hands out paths fixed at compile time by macros, as constant strings no caller frees, and reads
 * whole files from two of those folders.
 */
#include "common/SuiteFolders.h"

#include <fstream>
#include <sstream>

namespace pelagor::test {

const char* SuiteGoldenFolder() { return PELAGOR_GOLDEN_DIR; }

const char* ContentFolder() { return PELAGOR_CONTENT_DIR; }

std::string ContentFileText(const std::string& relativePath) {
    std::ifstream in(std::string(ContentFolder()) + "/" + relativePath, std::ios::binary);
    std::ostringstream text;
    // A file that failed to open inserts nothing here, so the result is empty, just as for an
    // empty file; a caller that must tell them apart has to check separately.
    text << in.rdbuf();
    return text.str();
}

// The compiler joins adjacent literals, so the macro must expand to a quoted string.
const char* TestHelperProgram() { return PELAGOR_PROCS_DIR "/pelagor_test_helper"; }

// The name contains spaces, so a command line must quote this path.
const char* TestRendererProgram() { return PELAGOR_PROCS_DIR "/Test 3D Screensaver.exe"; }

const char* RendererProgram() { return PELAGOR_BIN_DIR "/Pelagor 3D Screensaver.exe"; }

const char* SettingsProgram() { return PELAGOR_BIN_DIR "/Pelagor 3D Screensaver.scr"; }

const char* CrashingProgram() { return PELAGOR_PROCS_DIR "/pelagor_crashing_program"; }

const char* ReportingRendererProgram() { return PELAGOR_PROCS_DIR "/Report 3D Screensaver.exe"; }

const char* SoundFolder() { return PELAGOR_SOUND_DIR; }

const char* PackFolder() { return PELAGOR_PACK_DIR; }

const char* FuzzSeedsFolder() { return PELAGOR_FUZZ_DIR "/seeds"; }

const char* FuzzFaultsFolder() { return PELAGOR_FUZZ_FAULTS_DIR; }

std::string PaintedTextureText(const std::string& name) {
    std::ifstream in(std::string(PELAGOR_TEXTURE_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace pelagor::test
