#pragma once
// Shared by the fuzz targets: private data and runtime folders for the whole run, so the targets
// never touch the user's own, and a loud stop when an invariant breaks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelagor::fuzz {

inline void UsePrivateFolders() {
    static const bool done = [] {
        for (const char* variable : {"PELAGOR_HOME", "PELAGOR_RUNTIME"}) {
            const char* existing = getenv(variable);
            if (existing && *existing) continue;
            char folder[] = "/tmp/pelagor-fuzz-XXXXXX";
            if (!mkdtemp(folder)) abort();
            setenv(variable, folder, 1);
        }
        return true;
    }();
    (void)done;
}

// Breaks the run with a message the fuzzer shows beside the input.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

inline std::string Text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

}  // namespace pelagor::fuzz
