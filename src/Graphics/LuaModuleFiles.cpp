#include "LuaModuleFiles.h"

std::vector<std::string> FindLuaModuleFiles(Storage::IStorage&, const std::string&) { return {}; }
bool ReadLuaModuleFile(Storage::IStorage&, const std::string&, std::string&) { return false; }
