/*
 * Presents several storages as one. Open tries them in list order and the first that has the name
 * wins, so a storage added at the front overrides the rest. m_openFiles remembers which storage
 * opened each file, so that Close and RemoveStorage hand it back there.
 */
#include "Utils/MetaStorage.h"

namespace Storage {

void CMetaStorage::AddStorage(IStorage* storage, bool atFront) {
    if (atFront) m_storages.push_front(storage);
    else m_storages.push_back(storage);
}

void CMetaStorage::RemoveStorage(IStorage* storage) {
    for (auto it = m_openFiles.begin(); it != m_openFiles.end();) {
        if (it->second == storage) {
            storage->Close(it->first);
            it = m_openFiles.erase(it);
        } else {
            ++it;
        }
    }
    m_storages.remove(storage);
}

IStorageFile* CMetaStorage::Open(const char* name) {
    for (IStorage* storage : m_storages) {
        if (IStorageFile* file = storage->Open(name)) {
            m_openFiles[file] = storage;
            return file;
        }
    }
    return nullptr;
}

void CMetaStorage::Close(IStorageFile* file) {
    auto it = m_openFiles.find(file);
    // Files not opened here, or already closed, are ignored.
    if (it == m_openFiles.end()) return;
    IStorage* storage = it->second;
    m_openFiles.erase(it);
    storage->Close(file);
}

bool CMetaStorage::FindFiles(const char* pattern, std::vector<std::string>* names) {
    bool found = false;
    // FindFiles stands left of || so that later storages still add their names after a match.
    for (IStorage* storage : m_storages) found = storage->FindFiles(pattern, names) || found;
    return found;
}

int64_t CMetaStorage::GetFileTime(const char* name) {
    for (IStorage* storage : m_storages)
        if (const int64_t time = storage->GetFileTime(name)) return time;
    return 0;
}

}  // namespace Storage
