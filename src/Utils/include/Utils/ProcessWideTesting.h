#pragma once
// Test hooks for process-wide objects: never included by production code.
#include "Utils/ProcessWide.h"

// Destroys T's instance now; the next ProcessWide<T>::Get() makes a fresh one.
template <class U>
void ResetProcessWide() {
    std::lock_guard<std::recursive_mutex> lock(ProcessWideDetail::CreationLock());
    if (!ProcessWide<U>::Peek()) return;
    ProcessWideDetail::Unregister(&ProcessWide<U>::Destroy);
    ProcessWide<U>::Destroy();
}
