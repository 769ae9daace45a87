#pragma once
// A small virtual file system: every reader opens content by a bare name and does not care
// whether the bytes come from the program's resources, a disk folder or a pack.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Types.h"

namespace Storage {

class IStorageFile;

class IStorage {
public:
    // A new file, or null when this storage has no such name.
    virtual IStorageFile* Open(const char* name) = 0;
    // Releases (deletes) a file this storage opened; null is ignored.
    virtual void Close(IStorageFile* file) = 0;
    // Appends every name matching the regular expression (case-insensitive, whole name) to
    // `names` when given; the meaning of the result is per storage.
    virtual bool FindFiles(const char* pattern, std::vector<std::string>* names) = 0;
    // Seconds since 1970-01-01 UTC; 0 means no time available.
    virtual int64_t GetFileTime(const char* name);
    virtual ~IStorage() = default;
};

class IStorageFile {
public:
    virtual DWORD GetSize() = 0;
    // Copies n bytes from the current position and advances it; returns the bytes copied.
    virtual DWORD Read(void* dst, DWORD n) = 0;
    virtual DWORD Tell() = 0;
    virtual void Seek(DWORD pos) = 0;
    // n bytes from the current position, position unchanged; valid until ReleaseData, the
    // next GetData or the destruction of the file.
    virtual const void* GetData(DWORD n) = 0;
    virtual void ReleaseData() = 0;
    // True for bytes shipped inside the program (its resources), which are trusted as written.
    virtual bool IsOwnResource() const { return false; }
    virtual ~IStorageFile() = default;
};

// The pattern rule shared by all storages: ECMAScript, no case, the whole name must match.
class CNamePattern {
public:
    explicit CNamePattern(const char* pattern);
    ~CNamePattern();
    CNamePattern(const CNamePattern&) = delete;
    CNamePattern& operator=(const CNamePattern&) = delete;
    bool Matches(const std::string& name) const;

private:
    struct Impl;
    Impl* m_pImpl;
};

}  // namespace Storage
