#pragma once
// Files of one disk folder, named relative to the folder.
#include <cstdio>
#include <string>

#include "Utils/Storage.h"

namespace Storage {

class CDiskStorage : public IStorage {
public:
    // The folder, with a backslash appended when it does not end in one.
    void SetRoot(const char* folder);
    const std::string& GetRoot() const { return m_root; }

    IStorageFile* Open(const char* name) override;
    void Close(IStorageFile* file) override;
    // True when the folder could be listed at all, whether or not anything matched.
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    // Status of the name as given (not joined to the root).
    int64_t GetFileTime(const char* name) override;

private:
    std::string m_root;
};

class CDiskFile : public IStorageFile {
public:
    explicit CDiskFile(FILE* file) : m_pFile(file) {}
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    DWORD GetSize() override;
    DWORD Read(void* dst, DWORD n) override;
    DWORD Tell() override;
    void Seek(DWORD pos) override;
    const void* GetData(DWORD n) override;
    void ReleaseData() override;

private:
    FILE* m_pFile;
    unsigned char* m_pData = nullptr;
};

}  // namespace Storage
