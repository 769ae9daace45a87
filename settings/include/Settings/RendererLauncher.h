#pragma once
// The screen saver's run mode: find the renderer, start it and wait until it ends.
#include <string>

// The renderer's file name, and the product name in its folder and registry keys.
extern const char kRendererFileName[];
extern const char kProductFullName[];

// The first existing of: beside this program, below "AppPath", below either uninstall entry's
// "InstallLocation", in the product's program files folder, in the current folder. Empty when
// none exists.
std::string FindRendererPath(const std::string& fileName);
// The path up to and including its last backslash; empty when it has none.
std::string GetFolderOfPath(const std::string& path);
// The switch that records this program's folder as the install folder, as an installer does.
extern const char kRecordInstallSwitch[];
// Records the folder of this program, where the renderer is installed beside it, as "AppPath" of
// the settings key: the autorun command and the renderer's own path then name the same file. 0;
// 1 (said on stderr) when the renderer is not beside it or the registry refuses the value.
int RecordInstallFolder();
// Starts the renderer and waits for it without a time limit; failures are shown in message boxes.
// Always 0, whatever the renderer returned.
int RunRenderer();
