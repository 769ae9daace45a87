#pragma once
// Runs a candidate and its reference alternately in one benchmark and reports
// candidate time / reference time as the named counter (below 1: the candidate is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace bench_ratio {
// Each iteration runs the reference `repeats` times, then the candidate as often, and hands both
// durations to `each`.
template <class Candidate, class Reference, class Each>
void Alternate(benchmark::State& state, int repeats, Candidate& candidate, Reference& reference, Each each) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) reference();
        const auto t1 = Clock::now();
        for (int i = 0; i < repeats; ++i) candidate();
        const auto t2 = Clock::now();
        each(t2 - t1, t1 - t0);
    }
}

// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    auto middle = values.begin() + ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}
}  // namespace bench_ratio

template <class Candidate, class Reference>
void ReportRatio(benchmark::State& state, const char* counter, int repeats, Candidate candidate, Reference reference) {
    std::chrono::steady_clock::duration spentCandidate{}, spentReference{};
    bench_ratio::Alternate(state, repeats, candidate, reference, [&](auto c, auto r) {
        spentCandidate += c;
        spentReference += r;
    });
    state.counters[counter] =
        spentReference.count() ? double(spentCandidate.count()) / double(spentReference.count()) : 0.0;
}

// As ReportRatio, but the median of each iteration's ratio: for work whose time hangs on another
// process (a display server), where one stalled frame would otherwise weigh on the whole sum. The
// ratio of the sums stands beside it, as "<counter>_of_sums".
template <class Candidate, class Reference>
void ReportMedianRatio(benchmark::State& state, const char* counter, int repeats, Candidate candidate,
                       Reference reference) {
    std::vector<double> ratios;
    ratios.reserve(size_t(state.max_iterations));
    std::chrono::steady_clock::duration spentCandidate{}, spentReference{};
    bench_ratio::Alternate(state, repeats, candidate, reference, [&](auto c, auto r) {
        if (r.count() > 0) ratios.push_back(double(c.count()) / double(r.count()));
        spentCandidate += c;
        spentReference += r;
    });
    if (ratios.empty()) return;
    state.counters[std::string(counter) + "_of_sums"] = double(spentCandidate.count()) / double(spentReference.count());
    state.counters[counter] = bench_ratio::Median(std::move(ratios));
}
