// The simulation: the transform, the spectrum's draws and file, its time step and parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "Underwater/WaterTransform.h"
#include "Utils/RandomFloat.h"
#include "WaterFixture.h"
#include "platform/Testing.h"

namespace pelagor::test {
namespace {

using Complex = CFFTWater::Complex;
const float kWind[2] = {5.0f, 1.0f};

// Values depend on the index alone, so a failing size fails the same way on each run. The lattice
// is one block with rows end to end: entry (a, b) sits at a * n + b, as in the code under test.
std::vector<Complex> Pseudorandom(int n) {
    std::vector<Complex> data(size_t(n) * n);
    for (size_t i = 0; i < data.size(); ++i) data[i] = {std::sin(0.37 * double(i) + 0.1), std::cos(1.3 * double(i * i % 17))};
    return data;
}

TEST(WaterTransformTest, EqualsThePositiveExponentTransformWithoutNormalisation) {
    // log2 n is even for 4 and odd for 8, so both parities are covered even at these small sizes.
    for (int n : {4, 8}) {
        const std::vector<Complex> input = Pseudorandom(n);
        std::vector<Complex> data = input;
        ASSERT_TRUE(CWaterTransform(n).FFT2D(data.data()));
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q) {
                // The direct double sum takes n * n terms for each of the n * n outputs: 256
                // products for n = 4, 4096 for n = 8. That growth is why larger sizes are checked
                // one axis at a time in the next test.
                std::complex<double> sum = 0;
                for (int a = 0; a < n; ++a)
                    for (int b = 0; b < n; ++b)
                        sum += std::complex<double>(input[size_t(a * n + b)].re, input[size_t(a * n + b)].im) *
                               std::polar(1.0, 2 * M_PI * double(a * p + b * q) / n);
                EXPECT_NEAR(data[size_t(p * n + q)].re, sum.real(), 1e-12) << n << ": " << p << "," << q;
                EXPECT_NEAR(data[size_t(p * n + q)].im, sum.imag(), 1e-12) << n << ": " << p << "," << q;
            }
    }
}

// Larger sizes, log2 n odd and even, against the direct sums taken one axis at a time.
TEST(WaterTransformTest, LargerSizesEqualTheDirectSumsAlongEachAxis) {
    for (int n : {16, 32, 64, 128}) {
        const std::vector<Complex> input = Pseudorandom(n);
        std::vector<Complex> data = input;
        ASSERT_TRUE(CWaterTransform(n).FFT2D(data.data()));
        // unit[k] holds exp(2 pi i k / n). Because the factor repeats every n steps, n entries
        // serve all products b * p once they are reduced mod n.
        std::vector<std::complex<double>> unit(static_cast<size_t>(n)), values(input.size()), along(input.size());
        for (int k = 0; k < n; ++k) unit[size_t(k)] = std::polar(1.0, 2 * M_PI * k / n);
        for (size_t i = 0; i < input.size(); ++i) values[i] = {input[i].re, input[i].im};
        // The second index first, then the first; (a * p) mod n keeps every factor exact in the table.
        for (int pass = 0; pass < 2; ++pass) {
            for (int a = 0; a < n; ++a)
                for (int p = 0; p < n; ++p) {
                    std::complex<double> sum = 0;
                    for (int b = 0; b < n; ++b) sum += values[size_t(a * n + b)] * unit[size_t(b * p % n)];
                    along[size_t(p * n + a)] = sum;  // turned, so the next pass runs along the other axis
                }
            // Each pass writes its result turned, so two passes turn it back: after the first,
            // values[p * n + a] holds the sum over b, and the second sums that over a. The final
            // layout matches data index for index.
            values.swap(along);
        }
        // The short circuit raises the counter only on a mismatch, and at most three mismatches
        // are reported per size. One is enough to fail the test; the cap just keeps a broken
        // transform from printing thousands of lines.
        int wrong = 0;
        for (size_t i = 0; i < values.size(); ++i)
            if ((std::fabs(data[i].re - values[i].real()) > 1e-10 || std::fabs(data[i].im - values[i].imag()) > 1e-10) &&
                ++wrong <= 3)
                ADD_FAILURE() << n << ": at " << i / size_t(n) << "," << i % size_t(n) << " " << data[i].re << ","
                              << data[i].im << " against " << values[i];
    }
}

// 2 is a power of two but lies below the smallest size, and 48 divides by four without being a
// power of two. A refused size must return false before the first write, hence the bytewise
// comparison.
TEST(WaterTransformTest, SizesThatAreNotPowersOfTwoFromFourLeaveTheDataAlone) {
    for (int n : {2, 48, 3, 1}) {
        const std::vector<Complex> input = Pseudorandom(n);
        std::vector<Complex> data = input;
        EXPECT_FALSE(CWaterTransform(n).FFT2D(data.data())) << n;
        EXPECT_EQ(std::memcmp(data.data(), input.data(), data.size() * sizeof(Complex)), 0) << n;
    }
    // Zero and negative sizes go through the static check only, so no lattice has to be built for
    // them.
    EXPECT_TRUE(CWaterTransform::AcceptsSize(64));
    EXPECT_FALSE(CWaterTransform::AcceptsSize(0));
    EXPECT_FALSE(CWaterTransform::AcceptsSize(-4));
}

class WaterSpectrumTest : public WaterTest {};

TEST_F(WaterSpectrumTest, ZeroAmplitudeGivesExactZerosWhateverTheTime) {
    // No test here adds a resource called "nothing.bin", so with this name the amplitudes are
    // drawn from rand() instead of being read.
    CFFTWater::CSpectrum spectrum(16, kWind, 120.0f, "nothing.bin", 0.0f);
    // Chopping must be above zero here, otherwise dx and dy would stay at their initial zeros and
    // the check on them would prove nothing.
    spectrum.SetChopping(0.5f);
    Tick(0.7f);
    spectrum.Advance();
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            const CFFTWater::GridPoint& p = spectrum.GetGridPoint(i, j);
            ASSERT_TRUE(p.h == 0.0f && p.dx == 0.0f && p.dy == 0.0f) << i << "," << j;
        }
}

TEST_F(WaterSpectrumTest, TheCentreOfTheLatticeHasNoWave) {
    CFFTWater::CSpectrum spectrum(8, kWind, 120.0f, "nothing.bin", 1.0f);
    // Index N/2, here 4, is the zero wave vector. It has no direction or length, so the spectrum
    // has to give exactly 0 there and not a value divided by zero.
    const D3DXVECTOR2 k = spectrum.WaveVector(4, 4);
    EXPECT_EQ(k.x, 0.0f);
    EXPECT_EQ(k.y, 0.0f);
    EXPECT_EQ(CFFTWater::CSpectrum::PhillipsSpectrum(k, kWind, 1.0f), 0.0);
    // Drawn amplitudes elsewhere are not zero; at the centre both parts are.
    EXPECT_EQ(spectrum.GetInitial()[4 * 8 + 4].re, 0.0);
    EXPECT_EQ(spectrum.GetInitial()[4 * 8 + 4].im, 0.0);
    EXPECT_NE(spectrum.GetInitial()[1 * 8 + 3].re, 0.0);
    // Wave vectors step by 2 pi / S from the centre.
    EXPECT_FLOAT_EQ(spectrum.WaveVector(5, 2).x, 6.2831855f / 120.0f);
    // u = 5 is one step past the centre and v = 2 two steps before it, so the components are +1
    // and -2 times 2 pi / 120, about 0.0524 and -0.1047.
    EXPECT_FLOAT_EQ(spectrum.WaveVector(5, 2).y, -2 * 6.2831855f / 120.0f);
}

// Per lattice point, in row order: two Gaussian pairs, then the radius and the angle draws.
TEST_F(WaterSpectrumTest, AmplitudesAreDrawnInTheirFixedOrder) {
    // The polar method: a point is drawn in the square from -1 to 1 and rejected outside the unit
    // circle, or at the origin where the logarithm has no value. Each rejection uses up two more
    // draws, so the replay stays in step only if x1 is drawn before x2 and the same points are
    // rejected.
    const auto gaussian = [] {
        float x1, x2, w;
        do {
            x1 = 2.0f * RandomFloat(0.0f, 1.0f) - 1.0f;
            x2 = 2.0f * RandomFloat(0.0f, 1.0f) - 1.0f;
            w = x2 * x2 + x1 * x1;
        } while (w >= 1.0f || w == 0.0f);
        return std::sqrt(-2.0f * std::log(w) / w) * x1;
    };
    srand(99);
    CFFTWater::CSpectrum spectrum(4, kWind, 20.0f, "nothing.bin", 0.5f);
    // The next number after the constructor marks how far it moved the generator. The last check
    // compares it with the next number after the replay, which catches an extra or a missing draw.
    const int after = rand();
    srand(99);
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 4; ++v) {
            // The deviation is sqrt(P / 2). At the centre it is zero, yet the draws below are
            // still made; skipping them would shift the amplitudes of the points that follow.
            const double a = std::sqrt(CFFTWater::CSpectrum::PhillipsSpectrum(spectrum.WaveVector(u, v), kWind, 0.5f)) *
                             0.7071067811865475;
            // Declarators are evaluated from left to right, so g1 is drawn before g2. As arguments
            // of one call their order would be unspecified.
            const float g1 = gaussian(), g2 = gaussian();
            // The bounds keep the logarithm finite and away from zero: r runs from about 0.014 at
            // 0.9999 to about 4.29 at 0.0001. The radius is drawn before the angle.
            const float r = std::sqrt(-2.0f * std::log(RandomFloat(0.0001f, 0.9999f)));
            const float c = std::cos(6.2831855f * RandomFloat(0.0f, 1.0f)) * r;
            EXPECT_EQ(spectrum.GetInitial()[size_t(u * 4 + v)].re, double(g1) * a) << u << "," << v;
            // The imaginary part is a product of two random factors, c and g2. Equality is exact,
            // so the order of the multiplications and the conversions to double matter too.
            EXPECT_EQ(spectrum.GetInitial()[size_t(u * 4 + v)].im, double(c) * a * double(g2)) << u << "," << v;
        }
    EXPECT_EQ(rand(), after);
}

// h(u, v) from h0 at time t, and the partner (N-1-u, N-1-v) with its parts exchanged; row N/2
// keeps its direct values.
TEST_F(WaterSpectrumTest, RowsUpToTheMiddleAreEvaluatedAndTheirPartnersGetThePartsExchanged) {
    const int n = 4;
    std::string file;
    for (int i = 0; i < n * n; ++i) {
        // A record is two doubles, real part first, 16 bytes in all. These multiples of 1/8 are
        // exact in binary and differ from record to record, so a swapped index shows up.
        const double record[2] = {0.25 * (i + 1), -0.125 * (i + 3)};
        file.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    platform::testing::AddResource("#10", "Lattice4.bin", file);
    CFFTWater::CSpectrum spectrum(n, kWind, 10.0f, "Lattice4.bin", 1.0f);
    Tick(0.3f);
    spectrum.Advance();
    const std::vector<Complex>& h0 = spectrum.GetInitial();
    const std::vector<Complex>& h = spectrum.GetCurrent();
    // The time is read back from the spectrum's own timer, since the exact comparisons below need
    // the same double and not a nearby 0.3.
    const double t = spectrum.GetTimer().GetTime();
    for (int u = 0; u <= n / 2; ++u)
        for (int v = 0; v < n; ++v) {
            const D3DXVECTOR2 k = spectrum.WaveVector(u, v);
            // The frequency is sqrt(g * |k|), the deep-water relation. Its roots are taken in
            // float, the product with t in double, and the phase is rounded to float again; other
            // rounding would break the exact comparisons.
            const float phi = float(t * double(std::sqrt(9.81f * std::sqrt(k.x * k.x + k.y * k.y))));
            const double c = std::cos(phi), s = std::sin(phi);
            const Complex a = h0[size_t(u * n + v)], p = h0[size_t((n - 1 - u) * n + (n - 1 - v))];
            // For (0, 0) the records are a = (0.25, -0.375) and p = (4, -2.25), which gives re =
            // 4.25 c + 1.875 s and im = 1.875 c - 3.75 s.
            const double re = (a.re + p.re) * c + (a.im - p.im) * s, im = (a.im - p.im) * c + (a.re - p.re) * s;
            EXPECT_EQ(h[size_t(u * n + v)].re, re) << u << "," << v;
            EXPECT_EQ(h[size_t(u * n + v)].im, im) << u << "," << v;
            // With n = 4, row 0 pairs with row 3, which gets the exchanged parts. Rows 1 and 2
            // pair with each other and are both evaluated directly, so no exchange is expected
            // there.
            if (n - 1 - u <= n / 2) continue;  // row N/2 keeps its own values
            EXPECT_EQ(h[size_t((n - 1 - u) * n + (n - 1 - v))].re, im) << u << "," << v;
            EXPECT_EQ(h[size_t((n - 1 - u) * n + (n - 1 - v))].im, re) << u << "," << v;
        }
}

TEST_F(WaterSpectrumTest, DisplacementsMoveOnlyWhileChoppingIsAboveZero) {
    CFFTWater::CSpectrum spectrum(16, kWind, 37.0f, "nothing.bin", 0.5f);
    // Gathers dx and dy of the 256 points into 512 floats, so that a whole field can be compared
    // with an earlier one.
    const auto displacement = [&spectrum] {
        std::vector<float> d;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j) d.insert(d.end(), {spectrum.GetGridPoint(i, j).dx, spectrum.GetGridPoint(i, j).dy});
        return d;
    };
    Tick(0.2f);
    spectrum.Advance();
    EXPECT_EQ(displacement(), std::vector<float>(512, 0.0f));  // chopping starts at 0
    spectrum.SetChopping(1.0f);
    spectrum.Advance();
    const std::vector<float> moving = displacement();
    EXPECT_NE(moving, std::vector<float>(512, 0.0f));
    // Zero and a negative value both freeze the field at its last state; they do not reset it to
    // zero. Going back to flat displacements therefore needs more than switching chopping off.
    for (float chopping : {0.0f, -1.0f}) {
        spectrum.SetChopping(chopping);
        Tick(0.4f);
        const float height = spectrum.GetGridPoint(3, 5).h;
        spectrum.Advance();
        EXPECT_NE(spectrum.GetGridPoint(3, 5).h, height);  // the heights go on
        EXPECT_EQ(displacement(), moving) << chopping;
    }
}

TEST_F(WaterSpectrumTest, SpeedsNearerZeroThanEpsilonBecomeEpsilon) {
    // 0 and -1e-9 both become plus epsilon, so a tiny negative speed loses its sign. -FLT_EPSILON
    // lies exactly on the bound and is kept.
    const struct {
        float speed, stored;
    } cases[] = {{0.0f, 1.1920929e-07f}, {-1e-9f, 1.1920929e-07f}, {-2.0f, -2.0f}, {-FLT_EPSILON, -FLT_EPSILON}, {3.0f, 3.0f}};
    CFFTWater water(GetStateManager(), 8);
    water.SetSpeed(5.0f);  // no spectrum yet: nothing to set, nothing breaks
    water.CreateSpectrum(1.0f, 37.0f, kWind, "nothing.bin");
    for (const auto& c : cases) {
        water.SetSpeed(c.speed);
        EXPECT_EQ(float(water.GetSpectrum()->GetTimer().GetSpeed()), c.stored) << c.speed;
    }
}

TEST_F(WaterSpectrumTest, ASavedSpectrumLoadsBackWithoutDrawingRandomNumbers) {
    CFFTWater water(GetStateManager(), 64);
    water.CreateSpectrum(0.0034f, 37.0f, kWind, "nothing.bin");
    water.SaveSpectrum("WaterGeomSpectrum.bin");
    const std::string bytes = ReadFileBytes("WaterGeomSpectrum.bin");
    // 64 * 64 points of 16 bytes make 65536, so the file is the bare lattice without a header.
    ASSERT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(std::memcmp(bytes.data(), water.GetSpectrum()->GetInitial().data(), bytes.size()), 0);

    platform::testing::AddResource("#10", "WaterGeomSpectrum.bin", bytes);
    // Seeding twice with the same value and comparing the next number shows whether the
    // constructor took anything from rand().
    srand(77);
    CFFTWater::CSpectrum loaded(64, kWind, 37.0f, "WaterGeomSpectrum.bin", 0.0034f);
    const int next = rand();
    srand(77);
    EXPECT_EQ(rand(), next);  // nothing was drawn
    EXPECT_EQ(std::memcmp(loaded.GetInitial().data(), bytes.data(), bytes.size()), 0);
}

// A file for a larger lattice fills this one and stops at its end; a shorter one leaves zeros.
TEST_F(WaterSpectrumTest, ASpectrumFileIsReadOnlyUpToTheLattice) {
    // The first file holds 1024 records, as for a 32 x 32 lattice, of which 256 are used; the
    // second holds ten. An empty file still counts as found: the lattice stays zero and no
    // amplitudes are drawn.
    const struct {
        size_t bytes;
        size_t filled;
    } cases[] = {{16 * 16 * 16 * 4, 256}, {16 * 10, 10}, {0, 0}};
    for (const auto& c : cases) {
        std::string file(c.bytes, '\0');
        for (size_t i = 0; i + 16 <= c.bytes; i += 16) {
            const double record[2] = {double(i / 16 + 1), -1.0};
            std::memcpy(&file[i], record, sizeof record);
        }
        // The cases reuse one resource name, so the previous file is removed first.
        platform::testing::ClearResources();
        platform::testing::AddResource("#10", "Spectrum.bin", file);
        CFFTWater::CSpectrum spectrum(16, kWind, 37.0f, "Spectrum.bin", 1.0f);
        const std::vector<Complex>& h0 = spectrum.GetInitial();
        ASSERT_EQ(h0.size(), 256u);
        for (size_t i = 0; i < h0.size(); ++i) {
            ASSERT_EQ(h0[i].re, i < c.filled ? double(i + 1) : 0.0) << c.bytes << " at " << i;
            ASSERT_EQ(h0[i].im, i < c.filled ? -1.0 : 0.0) << c.bytes << " at " << i;
        }
    }
}

TEST_F(WaterSpectrumTest, ALatticeBelowOneOrPastTheLargestIsRefusedBeforeAnythingIsSized) {
    // From 46341 on, N * N would overflow 32 bits.
    for (int n : {0, -1, -64, 46341, INT32_MAX}) {
        // Constructing the water with a bad size does not throw; the refusal comes from
        // CreateSpectrum. The limit follows from 46340 * 46340 = 2147395600, which still fits in
        // 31 bits, while 46341 * 46341 = 2147488281 does not.
        CFFTWater water(GetStateManager(), n);
        // Searching from the old end of the log keeps a message from an earlier size from
        // satisfying this one.
        const size_t logged = NewLog().size();
        EXPECT_THROW(water.CreateSpectrum(1.0f, 37.0f, kWind, "nothing.bin"),
                     CFFTWater::CRandomOrderGenerator::ErrorIntolerableSize);
        EXPECT_EQ(water.GetSpectrum(), nullptr);
        EXPECT_NE(NewLog().find("ErrorIntolerableSize in  CFFTWater::CRandomOrderGenerator::CRandomOrderGenerator \n", logged),
                  std::string::npos);
        EXPECT_THROW(CFFTWater::CSpectrum(n, kWind, 37.0f, "nothing.bin", 1.0f),
                     CFFTWater::CRandomOrderGenerator::Error);
    }
}

TEST_F(WaterSpectrumTest, EnsureInitCompletesOnlyWhatIsMissingAndSaysSo) {
    CFFTWater water(GetStateManager(), 16);
    ClearCalls();
    water.Render();
    // The grid it completes is drawn on that same frame, whole.
    const int32_t triangles = FFTWaterTesting::IndexCount(water) / 3;
    ASSERT_GT(triangles, 0);
    const std::vector<std::string> calls = Calls();
    // Exactly one draw call may carry the full vertex count and, as its last argument, the full
    // triangle count. Three indices make a triangle, hence the division above.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const std::string& c) {
                                return c.rfind("DrawIndexedPrimitive(4,0,0,1156,", 0) == 0 &&
                                       c.find("," + std::to_string(triangles) + ")") != std::string::npos;
                            }),
              1);
    const std::string log = NewLog();
    const size_t hoops = log.find("GridHoopThicks not init (CFFTWater) \n"), grid = log.find("grid not init (CFFTWater) \n"),
                 location = log.find("location not init (CFFTWater) \n");
    ASSERT_NE(hoops, std::string::npos);
    ASSERT_NE(grid, std::string::npos);
    ASSERT_NE(location, std::string::npos);
    // The parts are completed in this order within one Render: hoops, grid, location.
    EXPECT_LT(hoops, grid);
    EXPECT_LT(grid, location);
    EXPECT_NE(log.find("m_NumVertices = 1156 \n"), std::string::npos);
    EXPECT_EQ(water.GetHeightScale(), 1.0f);
    // The fall-back water is flat.
    water.Update();
    for (const CFFTWater::Vertex& v : FFTWaterTesting::Vertices(water)) ASSERT_EQ(v.position[2], 0.0f);

    const size_t before = NewLog().size();
    water.Render();
    EXPECT_EQ(NewLog().size(), before);  // complete now: nothing more to do or say
}

TEST_F(WaterSpectrumTest, ASpectrumThatCannotBeSavedIsLogged) {
    CFFTWater water(GetStateManager(), 8);
    water.CreateSpectrum(1.0f, 37.0f, kWind, "nothing.bin");
    // A failed save reaches the caller only through the log: nothing is thrown, and the call
    // returns normally.
    water.SaveSpectrum("/nonexistent-folder/x/WaterGeomSpectrum.bin");
    EXPECT_NE(NewLog().find("Error: Unable to save spectrum file\n"), std::string::npos);
}

}  // namespace
}  // namespace pelagor::test
