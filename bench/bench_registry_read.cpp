// Reading a registry key entry by entry (its values, its sub-keys, and as the settings tree loads):
// a key of 10,000 entries read once against a key of 1,000 read ten times. The ratio is about 1
// when a read costs the same per entry however many the key holds, and about 10 when each index
// counts past the entries before it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "AppCommon/Node.h"
#include "BenchRatio.h"
#include "platform/Win32.h"

namespace {

constexpr int kFew = 1000, kMany = 10000;

// A private data folder, holding the keys for the whole run.
class RegistryFolder {
public:
    RegistryFolder() {
        char folder[] = "/tmp/pelagor-bench-XXXXXX";
        if (!mkdtemp(folder)) return;
        m_path = folder;
        setenv("PELAGOR_HOME", folder, 1);
    }
    ~RegistryFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    bool Ready() const { return !m_path.empty(); }

private:
    std::string m_path;
};

std::string KeyPath(const std::string& name) { return "Software\\Bench\\" + name; }

// The key KeyPath(name) with `entries` values ("2: <n>", as settings are stored) or sub-keys;
// null when it cannot be made.
HKEY MakeKey(const std::string& name, int entries, bool subKeys) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr))
        return nullptr;
    for (int i = 0; i < entries; ++i) {
        const std::string entry = "Setting" + std::to_string(i);
        if (subKeys) {
            HKEY sub = nullptr;
            if (RegCreateKeyExA(key, entry.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr)) return nullptr;
            RegCloseKey(sub);
        } else {
            const std::string text = "2: " + std::to_string(i);
            if (RegSetValueExA(key, entry.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD(text.size() + 1)))
                return nullptr;
        }
    }
    return key;
}

// Each reader reads a whole key, given open and by its path, and says how many entries it found.
int ReadValues(HKEY key, const std::string&) {
    char name[2048];
    BYTE data[2048];
    int read = 0;
    for (;; ++read) {
        DWORD length = sizeof name, size = sizeof data, type = 0;
        if (RegEnumValueA(key, DWORD(read), name, &length, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    }
    return read;
}

int ReadSubKeys(HKEY key, const std::string&) {
    char name[2048];
    int read = 0;
    for (;; ++read) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, DWORD(read), name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
    }
    return read;
}

// As both programs read their settings.
int LoadSettingsTree(HKEY, const std::string& path) {
    Node tree;
    if (!tree.LoadFromRegistry(HKEY_CURRENT_USER, path)) return 0;
    int read = 0;
    while (tree.HasValue("Setting" + std::to_string(read), Node::Value::TypeInt)) ++read;
    return read;
}

void ReadKey(benchmark::State& state, bool subKeys, int (*read)(HKEY, const std::string&)) {
    const RegistryFolder folder;
    const std::string fewPath = subKeys ? "FewKeys" : "FewValues", manyPath = subKeys ? "ManyKeys" : "ManyValues";
    HKEY few = folder.Ready() ? MakeKey(fewPath, kFew, subKeys) : nullptr;
    HKEY many = few ? MakeKey(manyPath, kMany, subKeys) : nullptr;
    if (!many) {
        state.SkipWithError("the keys cannot be made");
        return;
    }
    bool whole = true;
    ReportRatio(
        state, "many_per_entry/few_per_entry", 1, [&] { whole = read(many, KeyPath(manyPath)) == kMany && whole; },
        [&] {
            for (int i = 0; i < kMany / kFew; ++i) whole = read(few, KeyPath(fewPath)) == kFew && whole;
        });
    if (!whole) state.SkipWithError("a key was not read whole");
    state.SetItemsProcessed(int64_t(state.iterations()) * kMany * 2);
    RegCloseKey(few);
    RegCloseKey(many);
}

void BM_RegistryReadValues(benchmark::State& state) { ReadKey(state, false, ReadValues); }
BENCHMARK(BM_RegistryReadValues)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RegistryReadSubKeys(benchmark::State& state) { ReadKey(state, true, ReadSubKeys); }
BENCHMARK(BM_RegistryReadSubKeys)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SettingsTreeLoad(benchmark::State& state) { ReadKey(state, false, LoadSettingsTree); }
BENCHMARK(BM_SettingsTreeLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
