#pragma once
// An ordered list of storages searched in turn; the first that has a name wins.
#include <list>
#include <map>

#include "Utils/Storage.h"

namespace Storage {

class CMetaStorage : public IStorage {
public:
    // The list holds plain pointers: the caller keeps each storage alive while it is listed.
    void AddStorage(IStorage* storage, bool atFront);
    // Closes every file still open through the storage, then takes it out of the list.
    void RemoveStorage(IStorage* storage);

    IStorageFile* Open(const char* name) override;
    // Routes the file to the storage that opened it; a file this storage did not open is ignored.
    void Close(IStorageFile* file) override;
    bool FindFiles(const char* pattern, std::vector<std::string>* names) override;
    int64_t GetFileTime(const char* name) override;

private:
    std::list<IStorage*> m_storages;
    std::map<IStorageFile*, IStorage*> m_openFiles;
};

}  // namespace Storage
