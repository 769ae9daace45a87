#pragma once
// How "require" reaches the module storage.
#include <string>
#include <vector>

namespace Storage {
class IStorage;
}

// Names of the storage's files that fully match the regular expression, each once.
std::vector<std::string> FindLuaModuleFiles(Storage::IStorage& storage, const std::string& regex);
// The whole file; false when it does not open. `own` tells whether it is the program's resource.
bool ReadLuaModuleFile(Storage::IStorage& storage, const std::string& name, std::string& text,
                       bool* own = nullptr);
