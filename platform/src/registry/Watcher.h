#pragma once
// Change notification for open keys. One thread per process watches the registry folder
// (inotify, with a slow poll behind it) and reads each hive's change log, so changes made by
// other processes are seen as well as our own.
#include <functional>
#include <memory>
#include <string>

#include "registry/Hive.h"

namespace platform::registry {

using ChangeCallback = std::function<void()>;

struct WatchRequest {
    std::shared_ptr<CHive> hive;
    std::string path;  // folded path of the watched key
    bool subtree = false;
    DWORD filter = 0;
    const void* owner = nullptr;  // the key object; closing it ends the watch
};

// Calls back once, on the watcher thread, after the next matching change (or when the key is
// deleted or its owner closed). Only changes after this call count.
void Watch(const WatchRequest& request, ChangeCallback callback);
// The owner's key is closing: its pending watches call back now and end.
void EndWatches(const void* owner);
// A change was committed by this process: look now instead of waiting for the file event.
void ChangeMade();

}  // namespace platform::registry
