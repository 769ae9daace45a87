// Registry values: stored names, types and bytes of any kind are loaded into the settings tree,
// which is saved back and loaded again.
#include <cstdint>
#include <string>
#include <vector>

#include "AppCommon/Node.h"
#include "FuzzSupport.h"
#include "platform/Win32.h"

namespace {

const char kKey[] = "Software\\Fuzz\\Settings";

// Deletes a key with everything under it (a key is deleted only once it has no subkeys).
void DeleteTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    std::vector<std::string> children;
    char name[512];
    for (DWORD index = 0;; ++index) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        children.emplace_back(name, length);
    }
    RegCloseKey(key);
    for (const std::string& child : children) DeleteTree(root, path + "\\" + child);
    RegDeleteKeyA(root, path.c_str());
}

// Input: records of [name length][name][type][data length][data], lengths one byte each.
void Store(HKEY key, const uint8_t* data, size_t size) {
    size_t at = 0;
    auto take = [&](size_t n) {
        const size_t start = at;
        at = std::min(size, at + n);
        return std::string(reinterpret_cast<const char*>(data + start), at - start);
    };
    while (at + 3 <= size) {
        const std::string name = take(data[at++]);
        if (at >= size) break;
        const DWORD type = data[at++] % 12;
        if (at >= size) break;
        const std::string bytes = take(data[at++]);
        RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    // The last input's keys go; the hive stays open (closing it checkpoints the database to disk,
    // which cost more than the whole input).
    DeleteTree(HKEY_CURRENT_USER, "Software\\Fuzz");
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    Store(key, data, size);
    RegCloseKey(key);
    Node loaded;
    loaded.LoadFromRegistry(HKEY_CURRENT_USER, kKey);
    loaded.SaveToRegistry(HKEY_CURRENT_USER, "Software\\Fuzz\\Copy");
    Node again;
    again.LoadFromRegistry(HKEY_CURRENT_USER, "Software\\Fuzz\\Copy");
    return 0;
}
