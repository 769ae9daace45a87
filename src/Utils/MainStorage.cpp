#include "Utils/MainStorage.h"

namespace Storage {

CMainStorage::CMainStorage() { AddStorage(&m_resources, false); }

}  // namespace Storage

Storage::CMainStorage* GetMainStorage() {
    static Storage::CMainStorage storage;
    return &storage;
}
