// Every benchmark runs in a runtime folder of its own: a benchmark that starts the screen saver
// must neither ask the user's running renderers to quit nor be ended as a stale one of theirs.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct PrivateRuntimeFolder {
    std::string path;
    PrivateRuntimeFolder() {
        char folder[] = "/tmp/pelagor-bench-runtime-XXXXXX";
        if (!mkdtemp(folder)) return;
        path = folder;
        setenv("PELAGOR_RUNTIME", folder, 1);
    }
    ~PrivateRuntimeFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

const PrivateRuntimeFolder folder;

}  // namespace
