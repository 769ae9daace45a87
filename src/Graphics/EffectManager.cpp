/*
 * Lists the storage's effect files by name and texture condition, and reads an effect in full only
 * when a lookup selects it. The first lookup scans the storage; lookups then walk the entries in
 * listing order, preferring names prefixed with the material set name. Entries share the manager's
 * Lua context and keep their file open between the scan and the full read. Compiled meta effects
 * sit in a separate cache, which is emptied when the storage changes or an effect file is
 * reloaded.
 */
#include "EffectManager.h"

#include <algorithm>
#include <optional>
#include <boost/regex.hpp>
#include <pugixml.hpp>

#include "Engine/Effect.h"
#include "LuaMetaText.h"
#include "EffectReader.h"
#include "Utils/FileTime.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "platform/CRT.h"
#include "platform/ShaderIsolation.h"

namespace {

// A match too complex for the matcher selects nothing.
bool MatchesName(const std::string& name, const boost::regex& expression) {
    // The match must cover the whole name, and Boost throws when matching grows too complex;
    // catching it here lets the search go on with the next entry.
    try {
        return boost::regex_match(name, expression);
    } catch (const std::exception& e) {
        LogMessage(GetMainLog(), "EffectManager::FindEffect(): pattern failed on a name of %u characters: %s\n",
                   unsigned(name.size()), e.what());
        return false;
    }
}

// Steps over nodes that are not elements. Without any element the result is an empty node, on
// which further pugixml lookups simply give empty texts.
pugi::xml_node FirstElement(const pugi::xml_node& parent) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_element) return node;
    return pugi::xml_node();
}

// A new effect over the manager's Lua context, named after its file.
std::shared_ptr<Effect> NewEffect(CLuaContext* luaContext, const std::string& fileName) {
    auto effect = std::make_shared<Effect>();
    effect->GetMetaText().SetContext(luaContext);
    effect->SetFileName(fileName);
    return effect;
}

}  // namespace

// Meta text is tried first, and a text it accepts never reaches the reader here. For an effect
// marked as own text, the optional object is constructed before the reader and lives until the
// function returns, so it spans the whole read.
bool LoadEffectFileText(Effect& effect, const char* text, size_t size, const std::string& fileName) {
    // A text with Lua blocks keeps only its Name and Condition now; it is read once its blocks ran.
    if (effect.LoadMetaText(text, size)) return true;
    std::optional<platform::OwnShaderText> own;
    if (effect.IsOwnText()) own.emplace();
    EffectReader reader;
    const bool found = reader.LoadFromText(text, size, &effect);
    if (!reader.GetMessages().empty()) {
        LogMessage(GetMainLog(), "Messages on load effect file %s:\n", fileName.c_str());
        for (const std::string& message : reader.GetMessages()) LogMessage(GetMainLog(), "%s\n", message.c_str());
    }
    return found;
}

// Effect file entries

EffectFileEntry::EffectFileEntry(Storage::IStorage* storage, CLuaContext* luaContext, const std::string& fileName)
    : m_pStorage(storage), m_pLuaContext(luaContext), m_fileName(fileName) {
    QueryDiskStatus(m_onDisk, m_modified);
}

// The file is closed through the storage that opened it, so that storage must still exist when the
// entry goes.
EffectFileEntry::~EffectFileEntry() {
    if (m_pFile) m_pStorage->Close(m_pFile);
}

// Reopening makes changed contents visible. Holders of the old effect's shared pointer keep it
// alive, but raw pointers to it may dangle. An openable file that is empty or malformed still
// counts as scanned, possibly with an empty name.
bool EffectFileEntry::Scan() {
    if (m_pFile) m_pStorage->Close(m_pFile);
    m_pFile = m_pStorage->Open(m_fileName.c_str());
    m_pEffect.reset();
    m_name.clear();
    m_condition.clear();
    if (!m_pFile) return false;

    // The document lives only while its Name and Condition are read.
    pugi::xml_document document;
    const DWORD size = m_pFile->GetSize();
    const void* data = size ? m_pFile->GetData(size) : nullptr;
    if (data) document.load_buffer(data, size);
    // A malformed file gives whatever the parser could read.
    const pugi::xml_node root = FirstElement(document);
    m_name = root.child("Name").child_value();
    for (const pugi::xml_node texture : root.child("Condition").children("Texture"))
        m_condition.push_back(texture.child_value());
    return true;
}

// Gives an empty pointer when the last scan could not open the file. The result refers to the
// member itself, so a later Scan empties it under the caller; copy the pointer to keep the effect.
const std::shared_ptr<Effect>& EffectFileEntry::GetEffect() {
    if (m_pEffect || !m_pFile) return m_pEffect;
    m_pEffect = NewEffect(m_pLuaContext, m_fileName);
    m_pEffect->SetOwnText(m_pFile->IsOwnResource());
    const DWORD size = m_pFile->GetSize();
    const char* text = size ? static_cast<const char*>(m_pFile->GetData(size)) : nullptr;
    // Whatever the reader made of it stays: a broken file is not read (nor reported) again.
    LoadEffectFileText(*m_pEffect, text, text ? size : 0, m_fileName);
    return m_pEffect;
}

bool EffectFileEntry::MatchesMaps(const std::vector<std::string>& maps) const {
    if (maps.size() != m_condition.size()) return false;
    for (const std::string& map : maps)
        if (std::find(m_condition.begin(), m_condition.end(), map) == m_condition.end()) return false;
    return true;
}

// Asks the file system for the name directly instead of going through the storage.
void EffectFileEntry::QueryDiskStatus(bool& onDisk, int64_t& modified) const {
    onDisk = GetFileModificationTime(m_fileName.c_str(), modified);
}

// Any difference counts, an older time included. The new time becomes the baseline, so one change
// is reported once.
bool EffectFileEntry::RefreshDiskStatus() {
    bool onDisk = false;
    int64_t modified = 0;
    QueryDiskStatus(onDisk, modified);
    const bool changed = modified != m_modified;
    m_onDisk = onDisk;
    m_modified = modified;
    return changed;
}

// The manager

EffectUpdateManager& GetEffectUpdateManager() { return ProcessWide<EffectManager>::Get(); }

void DeleteEffectManager() { ProcessWide<EffectManager>::Delete(); }

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage) {
    EffectManager& manager = ProcessWide<EffectManager>::Get();
    if (manager.m_pStorage != storage) manager.SetStorage(storage);
    return &manager;
}

// Clearing the entries closes their files through the previous storage, which must therefore still
// be alive. Effect pointers obtained from FindEffect or the compiled cache do not survive this
// call.
void EffectManager::SetStorage(Storage::IStorage* storage) {
    if (m_pStorage)
        LogMessage(GetMainLog(), "EffectManager: another storage; the effect list is built again from it\n");
    m_entries.clear();
    m_scanned = false;
    m_compiledMetaEffects.clear();
    m_pStorage = storage;
    m_luaContext.SetStorage(storage);
}

EffectManager::EffectManager() {
    m_luaContext.AddModulePattern("?.lua");
    m_luaContext.AddModulePattern("?");
    m_luaContext.SetVariableTableName("Variable");
    m_luaContext.CreateVariableTable();
    // Registered under the usual Lua names, so an effect script calling require or print reaches
    // these functions.
    m_luaContext.RegisterFunction(LuaPrintToLog, "PrintToLog");
    m_luaContext.RegisterFunction(LuaRequire, "require");
    m_luaContext.RegisterFunction(LuaPrint, "print");
}

EffectManager::~EffectManager() {
    m_materialSetName.clear();
    m_compiledMetaEffects.clear();
}

void EffectManager::EnsureScanned() {
    if (m_scanned) return;
    // Set before the work, so a scan that found nothing is not repeated until another storage is
    // bound.
    m_scanned = true;
    std::vector<std::string> names;
    if (!m_pStorage || !m_pStorage->FindFiles(".*\\.xml", &names)) return;
    for (const std::string& name : names) {
        auto entry = std::make_unique<EffectFileEntry>(m_pStorage, &m_luaContext, name);
        // Storages list folders and other resources too: whatever does not open is no effect file.
        if (!entry->Scan()) {
            LogMessage(GetMainLog(), "EffectManager: can't open effect file %s, skipped\n", name.c_str());
            continue;
        }
        // Listing order is kept, and it decides which of several matching effects wins.
        m_entries.push_back(std::move(entry));
    }
}

// Only the name and condition are compared until an entry fits, so rejected files are never read
// in full. The returned effect belongs to its entry and lasts until that entry is rescanned or the
// storage changes.
Effect* EffectManager::FindEffect(const std::vector<std::string>& maps, const char* pattern) {
    EnsureScanned();
    const std::string bare = pattern ? pattern : "";
    std::vector<boost::regex> expressions;
    try {
        // With set name "Winter" and pattern "Water.*", "Winter\.Water.*" is tried first and
        // "Water.*" second. Both parts are read as regular expressions.
        if (!m_materialSetName.empty()) expressions.emplace_back(m_materialSetName + "\\." + bare);
        expressions.emplace_back(bare);
    } catch (const std::exception&) {
        LogMessage(GetMainLog(), "EffectManager::FindEffect(): bad effect pattern %s\n", bare.c_str());
        return nullptr;
    }
    // The expressions form the outer loop: a set-specific match at the end of the list beats a
    // general one at its start.
    for (const boost::regex& expression : expressions) {
        for (const auto& entry : m_entries) {
            if (!MatchesName(entry->GetName(), expression) || !entry->MatchesMaps(maps)) continue;
            return entry->GetEffect().get();
        }
    }
    return nullptr;
}

void EffectManager::SetMaterialSetName(const std::string& name) {
    if (!m_materialSetName.empty())
        LogMessage(GetMainLog(), "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded "
                                 "materials won't be changed.\n");
    m_materialSetName = name;
}

// An entry with the same key is replaced, which destroys the effect earlier lookups returned. The
// values are a sorted map, so the order in which they were inserted does not affect the key.
void EffectManager::AddCompiledMetaEffect(const std::string& fileName, const MetaEffectKeyTable& values,
                                          const Effect& effect) {
    m_compiledMetaEffects[CacheKey(fileName, values)] = std::make_unique<Effect>(effect);
}

Effect* EffectManager::FindCompiledMetaEffect(const std::string& fileName, const MetaEffectKeyTable& values) {
    const auto found = m_compiledMetaEffects.find(CacheKey(fileName, values));
    return found == m_compiledMetaEffects.end() ? nullptr : found->second.get();
}

// Names are compared as plain text here, not as patterns. The shared pointer keeps the effect
// alive even after its entry is rescanned.
std::shared_ptr<Effect> EffectManager::GetEffectByName(const std::string& name) {
    EnsureScanned();
    for (const std::string& wanted : {m_materialSetName + "." + name, name})
        for (const auto& entry : m_entries)
            if (entry->GetName() == wanted) return entry->GetEffect();
    return nullptr;
}

// Nothing is cached, so each call reads the file again. Failing to get the data of a non-empty
// file also gives an empty pointer.
std::shared_ptr<Effect> EffectManager::LoadEffectFile(const std::string& fileName) {
    Storage::IStorageFile* file = m_pStorage ? m_pStorage->Open(fileName.c_str()) : nullptr;
    if (!file) return std::make_shared<Effect>();
    std::shared_ptr<Effect> effect;
    const DWORD size = file->GetSize();
    if (size == 0) {
        effect = std::make_shared<Effect>();
    } else {
        effect = NewEffect(&m_luaContext, fileName);
        effect->SetOwnText(file->IsOwnResource());
        const char* text = static_cast<const char*>(file->GetData(size));
        if (!text || !LoadEffectFileText(*effect, text, size, fileName)) effect.reset();
    }
    // Closed only after the text was read, since the text pointer comes from the open file.
    m_pStorage->Close(file);
    return effect;
}

// Works in two passes: first all changed entries are collected, then each is rescanned and
// announced. Files not found on disk, such as those the storage serves from elsewhere, are not
// checked.
void EffectManager::ReloadChangedEffects() {
    std::vector<EffectFileEntry*> changed;
    for (const auto& entry : m_entries) {
        if (!entry->IsOnDisk()) continue;
        if (entry->RefreshDiskStatus()) {
            changed.push_back(entry.get());
            // The effect name is logged now because Scan clears it; the failure message below uses
            // the file name for that reason.
            LogMessage(GetMainLog(), "Update effect file: %s\n", entry->GetName().c_str());
        }
    }
    if (changed.empty()) return;
    // Emptied before the first observer is told, so none of them can pick up a result compiled
    // from the old texts.
    m_compiledMetaEffects.clear();
    for (EffectFileEntry* entry : changed) {
        if (!entry->Scan()) {
            LogMessage(GetMainLog(), "EffectManager: can't open effect file %s, skipped\n",
                       entry->GetFileName().c_str());
            continue;
        }
        // GetEffect loads the new version here, even if no material asked for it before. Observers
        // must not change the storage meanwhile: that would destroy the entries this loop still
        // points to.
        NotifyObservers(entry->GetEffect());
    }
}
