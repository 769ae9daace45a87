#pragma once
// Runs a candidate and its reference alternately in one benchmark and reports
// candidate time / reference time as the named counter (below 1: the candidate is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

template <class Candidate, class Reference>
void ReportRatio(benchmark::State& state, const char* counter, int repeats, Candidate candidate, Reference reference) {
    using Clock = std::chrono::steady_clock;
    Clock::duration spentCandidate{}, spentReference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) reference();
        const auto t1 = Clock::now();
        for (int i = 0; i < repeats; ++i) candidate();
        const auto t2 = Clock::now();
        spentReference += t1 - t0;
        spentCandidate += t2 - t1;
    }
    state.counters[counter] =
        spentReference.count() ? double(spentCandidate.count()) / double(spentReference.count()) : 0.0;
}

// As ReportRatio, but the median of each iteration's ratio: for work whose time hangs on another
// process (a display server), where one stalled frame would otherwise weigh on the whole sum. The
// ratio of the sums stands beside it, as "<counter>_of_sums".
template <class Candidate, class Reference>
void ReportMedianRatio(benchmark::State& state, const char* counter, int repeats, Candidate candidate,
                       Reference reference) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    ratios.reserve(size_t(state.max_iterations));
    Clock::duration spentCandidate{}, spentReference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < repeats; ++i) reference();
        const auto t1 = Clock::now();
        for (int i = 0; i < repeats; ++i) candidate();
        const auto t2 = Clock::now();
        if (t1 > t0) ratios.push_back(double((t2 - t1).count()) / double((t1 - t0).count()));
        spentReference += t1 - t0;
        spentCandidate += t2 - t1;
    }
    if (ratios.empty()) return;
    state.counters[std::string(counter) + "_of_sums"] = double(spentCandidate.count()) / double(spentReference.count());
    auto middle = ratios.begin() + ptrdiff_t(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    state.counters[counter] = *middle;
}
