#pragma once
// Values of the user's "Run" key start programs at log-on: here they are XDG autostart entries.
#include <string>

namespace platform::shell {

// Writes $XDG_CONFIG_HOME/autostart/<name>.desktop for a command, removes it for an empty one.
void MirrorRunValue(const std::string& name, const std::string& command);

}  // namespace platform::shell
