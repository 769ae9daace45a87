#pragma once
// Folders of this clone that a suite reads: its own golden pictures, the content folder and the
// textures the build painted.
// Only SuiteFolders.cpp is told the paths (each suite compiles its own copy), so no other
// compile depends on where the clone lives and ccache hits across clones.
#include <string>

namespace pelagor::test {

// tests/<Suite>/golden of the suite being run.
const char* SuiteGoldenFolder();
// The clone's content/ folder.
const char* ContentFolder();
// A content file's bytes ("shaders/Underwater.fx"); empty when it cannot be read.
std::string ContentFileText(const std::string& relativePath);
// A texture the build painted ("Caus01.dds"), as bytes; empty when missing.
std::string PaintedTextureText(const std::string& name);
// The programs the process tests start (built in tests/procs).
const char* TestHelperProgram();
const char* TestRendererProgram();
// The product's renderer and settings program, and the program that crashes on purpose.
const char* RendererProgram();
const char* SettingsProgram();
const char* CrashingProgram();
// A renderer that crashes on purpose and mails its report.
const char* ReportingRendererProgram();
// What the build generated: sounds and packs (the creature packs among them).
const char* SoundFolder();
const char* PackFolder();
// The fuzz targets' seeds and the faults they found.
const char* FuzzSeedsFolder();
const char* FuzzFaultsFolder();

}  // namespace pelagor::test
