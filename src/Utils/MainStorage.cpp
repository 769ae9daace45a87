/*
 * Provides one process-wide storage, whose constructor puts its own resources last in the list.
 */
#include "Utils/MainStorage.h"

#include "Utils/ProcessWide.h"

namespace Storage {

CMainStorage::CMainStorage() { AddStorage(&m_resources, false); }

}  // namespace Storage

Storage::CMainStorage* GetMainStorage() { return &ProcessWide<Storage::CMainStorage>::Get(); }
