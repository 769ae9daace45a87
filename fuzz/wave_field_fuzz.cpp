// The water's stored wave amplitudes: any bytes as "WaterGeomSpectrum.bin", then one step of the water with
// its three transforms. The records beyond the lattice must never be stored.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Underwater/FFTWater.h"
#include "platform/Testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    platform::testing::AddResource("#10", "WaterGeomSpectrum.bin", pelagor::fuzz::Text(data, size));
    const float wind[2] = {3.0f, 1.0f};
    CFFTWater::CSpectrum spectrum(8, wind, 37.0f, "WaterGeomSpectrum.bin", 0.0034f);
    pelagor::fuzz::Require(spectrum.GetInitial().size() == 64, "the lattice keeps its size");
    spectrum.SetChopping(0.5f);
    spectrum.Advance();
    float sum = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) sum += spectrum.GetGridPoint(i, j).h;
    (void)sum;
    platform::testing::ClearResources();
    return 0;
}
