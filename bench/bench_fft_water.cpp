// One step of the FFT water (the spectrum at the new time and the three transforms of heights and
// displacements) against FFTW's estimated plan of the same three transforms on the same data; and
// the water's transform alone against FFTW's measured plan.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
#include <vector>

#include "BenchRatio.h"
#include "Underwater/FFTWater.h"
#include "Underwater/WaterTransform.h"
#include "Utils/Timer.h"

namespace {

void BM_WaterAdvanceAgainstFFTW(benchmark::State& state) {
    const int n = int(state.range(0));
    const float wind[2] = {3.0f, 1.0f};
    CFFTWater::CSpectrum spectrum(n, wind, 37.0f, "nothing.bin", 0.0034f);
    spectrum.SetChopping(0.00017f);  // chopping on: three transforms a step
    spectrum.Advance();

    // The transform buffer of FFTW's own layout, filled with the current spectrum.
    const size_t count = size_t(n) * size_t(n);
    fftw_complex* data = fftw_alloc_complex(count);
    const fftw_plan plan = fftw_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    static_assert(sizeof(CFFTWater::Complex) == sizeof(fftw_complex));
    std::memcpy(data, spectrum.GetCurrent().data(), count * sizeof(fftw_complex));

    ReportRatio(state, "advance/fftw", 1,
                [&] {
                    spectrum.Advance();
                    benchmark::ClobberMemory();
                },
                [&] {
                    for (int transform = 0; transform < 3; ++transform) fftw_execute(plan);
                    benchmark::ClobberMemory();
                });
    fftw_destroy_plan(plan);
    fftw_free(data);
}
BENCHMARK(BM_WaterAdvanceAgainstFFTW)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_WaterTransformAgainstMeasuredFFTW(benchmark::State& state) {
    const int n = int(state.range(0));
    const size_t count = size_t(n) * size_t(n);
    std::vector<CFFTWater::Complex> values(count), work(count);
    for (size_t i = 0; i < count; ++i) values[i] = {double(i % 7) - 3.0, double(i % 5) * 0.5};
    CWaterTransform transform(n);
    fftw_complex* data = fftw_alloc_complex(count);
    // Measuring overwrites the array: the values go in after.
    const fftw_plan plan = fftw_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_MEASURE);
    ReportRatio(state, "transform/fftw_measured", 3,
                [&] {
                    work = values;
                    transform.FFT2D(work.data());
                    benchmark::ClobberMemory();
                },
                [&] {
                    std::memcpy(data, values.data(), count * sizeof(fftw_complex));
                    fftw_execute(plan);
                    benchmark::ClobberMemory();
                });
    fftw_destroy_plan(plan);
    fftw_free(data);
}
BENCHMARK(BM_WaterTransformAgainstMeasuredFFTW)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
