#pragma once
// Test hooks for process-wide objects: never included by production code.
#include "Utils/ProcessWide.h"

// Destroys T's instance now; the next ProcessWide<T>::Get() makes a fresh one.
template <class U>
void ResetProcessWide() {
    ProcessWide<U>::Delete();
}
