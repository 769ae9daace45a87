#pragma once
// Where Windows paths live on this machine.
//   C:\ -> $PELAGOR_HOME/drive_c/ (other letters likewise), Z:\ -> /, absolute POSIX paths pass
//   through, '\' becomes '/', and a component that does not exist as written is matched
//   without regard to case.
#include <string>
#include <string_view>

namespace platform {

// The per-user data folder ($PELAGOR_HOME, default ~/.local/share/pelagor), created 0700.
std::string DataFolder();
// The per-user runtime folder ($PELAGOR_RUNTIME, default $XDG_RUNTIME_DIR/pelagor), created 0700
// and refused when another user owns it.
std::string RuntimeFolder();
// Windows path (or POSIX path) -> POSIX path.
std::string MapPath(std::string_view path);
// POSIX path -> Windows path ("C:\..." inside a drive folder, "Z:\..." elsewhere).
std::string ToWindowsPath(std::string_view posixPath);
// mkdir -p with the given mode; true when the folder exists afterwards.
bool MakeFolders(const std::string& posixPath, unsigned mode = 0755);
// Lays out the drive folders (C:\Windows\System32, C:\Windows\Temp, C:\Program Files, ...).
void EnsureDriveLayout();
// The user name used for C:\Users\<user>.
std::string UserName();

}  // namespace platform
