#pragma once
// Registry test hooks. Tests only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/Registry.h"

namespace platform::testing {

// Closes the registry databases this process has open, as if it started anew (open key handles
// keep theirs).
void ResetRegistry();
// The database file of a predefined root key's hive in the current data folder.
std::string RegistryFile(HKEY root);
// Calls onChange once, on the watcher thread, where RegNotifyChangeKeyValue would signal its event.
LONG WatchRegistryKey(HKEY key, BOOL watchSubtree, DWORD notifyFilter, std::function<void()> onChange);
// Steps of the registry queries run on the calling thread (SQLite's virtual machine steps): the
// work done, for tests that check how it grows with what a key holds.
uint64_t RegistryQuerySteps();

}  // namespace platform::testing
