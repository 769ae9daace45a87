/*
 * Keeps the destroyers of process-wide objects and runs them at exit, newest first. The first
 * Register hooks DestroyAll into atexit. DestroyAll holds CreationLock throughout; Register and
 * Unregister take no lock themselves.
 */
#include "Utils/ProcessWide.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ProcessWideDetail {
namespace {

// Never destroyed itself: destroyers may still run from the exit hook after statics are gone.
std::vector<void (*)()>& Destroyers() {
    static auto* list = new std::vector<void (*)()>();
    return *list;
}

void DestroyAll() {
    std::lock_guard<std::recursive_mutex> lock(CreationLock());
    auto& list = Destroyers();
    while (!list.empty()) {
        void (*destroy)() = list.back();
        // Taken off before the call, so a destroyer that registers another leaves the list
        // consistent and the loop runs that one too.
        list.pop_back();
        destroy();
    }
}

}  // namespace

std::recursive_mutex& CreationLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

void Register(void (*destroy)()) {
    static const bool hooked = (std::atexit(&DestroyAll), true);
    (void)hooked;
    Destroyers().push_back(destroy);
}

void Unregister(void (*destroy)()) {
    auto& list = Destroyers();
    list.erase(std::remove(list.begin(), list.end(), destroy), list.end());
}

}  // namespace ProcessWideDetail
