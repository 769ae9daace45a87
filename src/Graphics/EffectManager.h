#pragma once
// The one owner of the effect files: lists every ".xml" of the storage with only its Name and
// Condition read, loads an effect fully the first time a material picks it, and keeps the Lua
// state that effect blocks run in.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/EffectUpdate.h"
#include "LuaContext.h"
#include "Utils/ProcessWide.h"

class Effect;

namespace Storage {
class IStorage;
class IStorageFile;
}  // namespace Storage

// Values of the static variables a meta effect was compiled with.
typedef std::map<std::string, int32_t> MetaEffectKeyTable;

// One listed effect file.
class EffectFileEntry {
public:
    EffectFileEntry(Storage::IStorage* storage, CLuaContext* luaContext, const std::string& fileName);
    ~EffectFileEntry();
    EffectFileEntry(const EffectFileEntry&) = delete;
    EffectFileEntry& operator=(const EffectFileEntry&) = delete;

    // Opens the file again and reads its Name and Condition; drops the loaded effect.
    // False when the storage cannot open the name.
    bool Scan();
    // The effect, read fully on first use.
    const std::shared_ptr<Effect>& GetEffect();
    bool HasEffect() const { return m_pEffect != nullptr; }

    const std::string& GetFileName() const { return m_fileName; }
    const std::string& GetName() const { return m_name; }
    const std::vector<std::string>& GetCondition() const { return m_condition; }
    // Same number of names and every map name in the condition (any order).
    bool MatchesMaps(const std::vector<std::string>& maps) const;

    // Queries the file status of the bare name again; true when the modification time moved.
    bool RefreshDiskStatus();
    bool IsOnDisk() const { return m_onDisk; }

private:
    void QueryDiskStatus(bool& onDisk, int64_t& modified) const;

    Storage::IStorage* m_pStorage;
    Storage::IStorageFile* m_pFile = nullptr;
    CLuaContext* m_pLuaContext;
    std::string m_fileName;
    std::string m_name;
    std::vector<std::string> m_condition;
    std::shared_ptr<Effect> m_pEffect;
    int64_t m_modified = 0;
    bool m_onDisk = false;
};

class EffectManager final : public EffectUpdateManager {
public:
    // The process-wide manager (made on first use), working on `storage`: the first call binds
    // it, a call with another storage binds that one instead (the list is built again from it).
    static EffectManager* GetInstance(Storage::IStorage* storage);
    // Where the effect files and Lua modules are read from (not owned; must outlive the use).
    void SetStorage(Storage::IStorage* storage);
    Storage::IStorage* GetStorage() const { return m_pStorage; }

    // The first effect whose name fully matches the pattern (after "<set name>\.<pattern>" when a
    // set name is given) and whose condition names exactly `maps`; null when none.
    Effect* FindEffect(const std::vector<std::string>& maps, const char* pattern);
    void SetMaterialSetName(const std::string& name);
    const std::string& GetMaterialSetName() const { return m_materialSetName; }

    // Stores a copy of a compiled meta effect under (file name, values).
    void AddCompiledMetaEffect(const std::string& fileName, const MetaEffectKeyTable& values,
                               const Effect& effect);
    // The cached compiled effect, or null.
    Effect* FindCompiledMetaEffect(const std::string& fileName, const MetaEffectKeyTable& values);

    // The effect named "<set name>.<name>", else the one named `name`; empty when none.
    std::shared_ptr<Effect> GetEffectByName(const std::string& name);
    // A new effect read from the file, not entered in the list: empty when the reader finds no
    // effect in it, a new empty effect when the file is missing or empty.
    std::shared_ptr<Effect> LoadEffectFile(const std::string& fileName);
    // Rescans and reloads the listed files whose modification time on disk changed, and tells
    // the observers about each.
    void ReloadChangedEffects();

    CLuaContext& GetLuaContext() { return m_luaContext; }
    // The list as built so far (empty before the first lookup).
    const std::vector<std::unique_ptr<EffectFileEntry>>& GetEntries() const { return m_entries; }

private:
    friend class ProcessWide<EffectManager>;
    EffectManager();
    ~EffectManager();
    EffectManager(const EffectManager&) = delete;
    EffectManager& operator=(const EffectManager&) = delete;

    void EnsureScanned();

    typedef std::pair<std::string, MetaEffectKeyTable> CacheKey;

    std::vector<std::unique_ptr<EffectFileEntry>> m_entries;
    bool m_scanned = false;
    Storage::IStorage* m_pStorage = nullptr;
    CLuaContext m_luaContext;
    std::map<CacheKey, std::unique_ptr<Effect>> m_compiledMetaEffects;
    std::string m_materialSetName;
};

// Reads a whole effect text into `effect`: a meta effect keeps its text for later, any other is
// read by the effect reader, whose messages are logged under `fileName`. False when the reader
// found no effect.
bool LoadEffectFileText(Effect& effect, const char* text, size_t size, const std::string& fileName);
