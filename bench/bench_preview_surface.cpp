// Frames of a child window through the cross-process surface (the preview's path into the
// display settings' window), at 320 x 240: written into the shared file and taken by the
// reader, as a ratio against one memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "platform/Testing.h"
#include "windows/SharedSurface.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

void BM_SharedSurfaceFrame(benchmark::State& state) {
    char folder[] = "/tmp/pelagor-bench-surface-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("PELAGOR_RUNTIME", folder, 1);
    platform::testing::ResetFolders();
    // A handle of this process that no window ever gets (indexes stop at 1022).
    const HWND hwnd = reinterpret_cast<HWND>(uintptr_t((uint32_t(getpid()) << 10) | 1023));
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight), copy(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u);
    {
        platform::windows::SharedSurfaceWriter writer(hwnd);
        platform::windows::SharedSurfaceReader reader(hwnd);
        uint32_t sink = 0;
        ReportRatio(
            state, "surface/memcpy", 20,
            [&] {
                ++frame[0];
                writer.Write(frame.data(), kWidth, kHeight, kWidth);
                int w = 0, h = 0;
                uint64_t number = 0;
                const uint32_t* pixels = reader.Peek(&w, &h, &number);
                sink += pixels ? pixels[size_t(w) * h - 1] : 0;
                benchmark::DoNotOptimize(sink);
            },
            [&] {
                ++frame[0];
                std::memcpy(copy.data(), frame.data(), frame.size() * 4);
                benchmark::DoNotOptimize(copy.data());
                benchmark::ClobberMemory();
            });
        writer.Remove();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SharedSurfaceFrame)->Unit(benchmark::kMillisecond);

}  // namespace
