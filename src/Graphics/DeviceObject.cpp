#include "Engine/DeviceObject.h"

#include <algorithm>

#include "Engine/StateManager.h"

CDeviceObject::CDeviceObject() { GetStateManager()->RegisterDeviceObject(this); }

CDeviceObject::~CDeviceObject() {
    // At exit the cache may already be gone.
    if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->UnregisterDeviceObject(this);
}

void CDeviceObjectList::Unregister(CDeviceObject* object) {
    m_objects.erase(std::remove(m_objects.begin(), m_objects.end(), object), m_objects.end());
}

void CDeviceObjectList::NotifyLost() {
    // By index: a notice may not add or remove objects, but this stays safe if one does.
    for (size_t i = 0; i < m_objects.size(); ++i) m_objects[i]->OnLostDevice();
}
