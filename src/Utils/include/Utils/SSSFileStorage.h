#pragma once
// An indexed pack inside a file of another storage. Layout (little-endian):
//   u32 directory length D, then D bytes of directory: u16 entry count, and per entry
//   u16 name length, name, u16 kind length, kind, u32 data offset, u32 spare word.
//   At a data offset: u32 length L, then L bytes of content.
// An entry is found under its name plus "+object", "+camera", ... by its kind (see KeyOf).
#include <map>
#include <string>
#include <vector>

#include "Utils/Storage.h"

namespace Storage {

class CSSSFileStorage : public IStorage {
public:
    struct Entry {
        std::string name;
        std::string kind;
        uint32_t offset = 0;
        uint32_t spare = 0;
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // Opens the pack through `parent` and reads its directory. False when the pack is missing
    // or its directory is broken (then nothing stays open).
    bool OpenPack(IStorage* parent, const char* name);
    // "Shark" of kind "GO" -> "Shark+object"; an unknown kind gives the bare name.
    static std::string KeyOf(const std::string& name, const std::string& kind);

    IStorageFile* Open(const char* key) override;
    void Close(IStorageFile* file) override;
    // Keys in order; with `names` null it stops at the first match. True when anything matched.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;

private:
    void ClosePack();
    bool ReadDirectory();
    bool ReadEntry(uint32_t offset, std::vector<unsigned char>& bytes);

    IStorageFile* m_pPackFile = nullptr;
    IStorage* m_pParent = nullptr;
    std::map<std::string, Entry> m_entries;
};

// One pack entry held in memory.
class CSSSFile : public IStorageFile {
public:
    explicit CSSSFile(std::vector<unsigned char> bytes) : m_data(std::move(bytes)) {}

    DWORD GetSize() override { return DWORD(m_data.size()); }
    DWORD Read(void* dst, DWORD n) override;
    DWORD Tell() override { return m_pos; }
    void Seek(DWORD pos) override;
    const void* GetData(DWORD n) override;
    void ReleaseData() override {}

private:
    std::vector<unsigned char> m_data;
    DWORD m_pos = 0;
};

}  // namespace Storage
