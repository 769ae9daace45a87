#pragma once
// The process-wide storage every reader opens names through: the program's resources, plus
// whatever folders and packs are put before or after them.
#include "Utils/MetaStorage.h"
#include "Utils/ResourceStorage.h"

namespace Storage {

class CMainStorage : public CMetaStorage {
public:
    CMainStorage();

private:
    CResourceStorage m_resources;
};

}  // namespace Storage

// The process-wide main storage: created on first call (first from the main thread), destroyed
// at exit after everything made later.
Storage::CMainStorage* GetMainStorage();

namespace Storage {
using ::GetMainStorage;
}
