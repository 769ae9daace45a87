#pragma once
// Runs a candidate and its reference alternately in one benchmark and reports
// candidate time / reference time as the named counter (below 1: the candidate is faster).
#include <benchmark/benchmark.h>

#include <chrono>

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
