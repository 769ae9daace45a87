// Reading a tuning text of the shipped size (about 900 keys): time per line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Utils/TuningControl.h"

namespace {

// Value lines in the writer's layout with the usual options, then tag lines and the cursor line.
std::vector<std::string> MakeTuningText() {
    // Gives 964 lines: 900 values, 63 tags and one cursor. The text depends only on the loop
    // counters, so both benchmarks read the same input.
    std::vector<std::string> lines;
    const char* groups[] = {"Sharkss", "Boids", "PilotFish", "Camera", "Grass", "Fog", "Tuning", "Caustic", "Plankton"};
    char line[512];
    for (int i = 0; i < 900; ++i) {
        const char* group = groups[i % 9];
        const int sub = (i / 9) % 12;
        switch (i % 6) {
            case 0:
                snprintf(line, sizeof line, "%s.Part%02d.Speed%d %f %f <%f, %f> (-3)\n", group, sub, i, i * 0.37, 0.01,
                         0.0, 100.0);
                break;
            case 1:
                snprintf(line, sizeof line, "#%s.Part%02d.Debug%d %f\n", group, sub, i, i * 1.5);
                break;
            case 2:
                snprintf(line, sizeof line, "%s.Part%02d.Enable%d %f (bool)\n", group, sub, i, double(i % 2));
                break;
            case 3:
                snprintf(line, sizeof line, "%s.Part%02d.Count%d %f <%f, > (int)\n", group, sub, i, double(i % 50), 0.0);
                break;
            case 4:
                snprintf(line, sizeof line, "%s.Part%02d.Ratio%d %f {AR_4_3 = 1.330000} {AR_16_9 = 1.780000}\n", group,
                         sub, i, 1.78);
                break;
            default:
                // The array form: brackets after the name and four values split by semicolons.
                snprintf(line, sizeof line, "%s.Part%02d.Curve%d[] %f; %f; %f; %f\n", group, sub, i, 0.1, 0.2, 0.3, 0.4);
                break;
        }
        lines.push_back(line);
    }
    for (int i = 0; i < 63; ++i) {
        // The doubled percent sign prints one, so i = 14 gives "%Fog.Part02 ". Group and part
        // repeat together every 36 lines, so the last 27 tags are duplicates of earlier ones.
        snprintf(line, sizeof line, "%%%s.Part%02d \n", groups[i % 9], i % 12);
        lines.push_back(line);
    }
    // Camera.Part01 also occurs among the value lines, first at i = 12, so the cursor names a
    // branch that the earlier lines use.
    lines.push_back("(Camera.Part01) \n");
    return lines;
}

void BM_TuningParseLines(benchmark::State& state) {
    const std::vector<std::string> lines = MakeTuningText();
    for (auto _ : state) {
        // A fresh control for each iteration means every pass fills an empty tree instead of
        // meeting its own keys again. Building and destroying it is part of the measured time.
        TuningControl control;
        bool all = true;
        // ParseLine stands to the left of &&, so it runs for every line even after one has failed;
        // the other way round, a rejected line would cut the work short.
        for (const std::string& line : lines) all = control.GetLoader().ParseLine(line, 2) && all;
        if (!all) state.SkipWithError("a line was rejected");
        benchmark::DoNotOptimize(control.GetRoot().branches.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
    // This flag multiplies the line count by the iterations before dividing by the time, so one
    // pass's count is enough here. The inversion turns lines per second into time per line.
    state.counters["time_per_line"] =
        benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TuningParseLines)->Unit(benchmark::kMillisecond);

// Reference: only splitting each line into its path and first number.
void BM_ReferenceSplitLines(benchmark::State& state) {
    const std::vector<std::string> lines = MakeTuningText();
    for (auto _ : state) {
        double sum = 0.0;
        for (const std::string& line : lines) {
            const size_t blank = line.find(' ');
            // strtod skips the blank and stops at the first character that is not part of a
            // number. Tag and cursor lines have only a line break after their blank, so they add
            // 0.
            if (blank != std::string::npos) sum += strtod(line.c_str() + blank, nullptr);
        }
        benchmark::DoNotOptimize(sum);
    }
    // Counts the same lines as BM_TuningParseLines, so the two times per line can be compared
    // directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
    state.counters["time_per_line"] =
        benchmark::Counter(double(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceSplitLines)->Unit(benchmark::kMillisecond);

}  // namespace
