#include "Engine/DeviceObject.h"

#include "Engine/StateManager.h"

CDeviceObject::CDeviceObject() { GetStateManager()->RegisterDeviceObject(this); }

CDeviceObject::~CDeviceObject() {
    // At exit the cache may already be gone.
    if (CStateManager* cache = ProcessWide<CStateManager>::Peek()) cache->UnregisterDeviceObject(this);
}
