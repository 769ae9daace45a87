#include "LuaModuleFiles.h"

#include <strings.h>

#include <algorithm>

#include "Utils/Storage.h"

std::vector<std::string> FindLuaModuleFiles(Storage::IStorage& storage, const std::string& regex) {
    std::vector<std::string> names;
    storage.FindFiles(regex.c_str(), &names);
    // A meta storage lists a name once per storage that holds it (names are case-insensitive,
    // and opening either finds the same file), so the module runs once.
    std::vector<std::string> unique;
    for (std::string& name : names) {
        const auto same = [&name](const std::string& other) { return strcasecmp(other.c_str(), name.c_str()) == 0; };
        if (std::none_of(unique.begin(), unique.end(), same)) unique.push_back(std::move(name));
    }
    return unique;
}

bool ReadLuaModuleFile(Storage::IStorage& storage, const std::string& name, std::string& text, bool* own) {
    struct OpenFile {
        Storage::IStorage& storage;
        Storage::IStorageFile* file;
        ~OpenFile() { storage.Close(file); }
    } open{storage, storage.Open(name.c_str())};
    if (!open.file) return false;
    if (own) *own = open.file->IsOwnResource();
    text.assign(open.file->GetSize(), '\0');
    const DWORD read = text.empty() ? 0 : open.file->Read(text.data(), DWORD(text.size()));
    text.resize(std::min<size_t>(read, text.size()));
    return true;
}
