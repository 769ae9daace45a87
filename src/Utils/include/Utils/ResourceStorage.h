#pragma once
// The program's own RCDATA resources as files; the bytes are used in place, never copied.
#include <string>
#include <vector>

#include "Utils/Storage.h"

namespace Storage {

class CResourceStorage : public IStorage {
public:
    explicit CResourceStorage(HMODULE module = nullptr) : m_hModule(module) {}

    // "#123" names an integer identifier; names match without case.
    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // Lists names of every resource type (integer ids as decimal digits); with `names` null it
    // stops at the first match. True when anything matched.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;

private:
    void CollectNames();

    HMODULE m_hModule;
    std::vector<std::string> m_names;  // filled on the first FindFiles and kept
};

class CResourceFile : public IStorageFile {
public:
    CResourceFile(const unsigned char* data, DWORD size, HGLOBAL resource)
        : m_pData(data), m_size(size), m_hResource(resource) {}
    ~CResourceFile() override;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

    DWORD GetSize() override { return m_size; }
    DWORD Read(void* dst, DWORD n) override;
    DWORD Tell() override { return m_pos; }
    void Seek(DWORD pos) override;
    const void* GetData(DWORD n) override;
    bool IsOwnResource() const override { return true; }
    void ReleaseData() override {}

private:
    const unsigned char* m_pData;
    DWORD m_pos = 0;
    DWORD m_size;
    HGLOBAL m_hResource;
};

}  // namespace Storage
