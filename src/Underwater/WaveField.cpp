// The wave spectrum: its initial amplitudes (from the spectrum file or drawn), its time evolution
// and the transforms into heights and sideways displacements.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Underwater/FFTWater.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "Utils/RandomFloat.h"
#include "WaterTransform.h"

namespace {

// Keeps a periodic N x N patch of waves as a spectrum and turns it into heights and sideways
// displacements. Construction checks the size, then builds the per-wave tables and the starting
// amplitudes m_h0, which stay fixed afterwards. Advance derives the spectrum for the timer's
// current time from m_h0 rather than from the previous frame, so errors do not build up, and
// transforms it into m_grid. The point queries read m_grid with wrapped indices, so they show the
// state of the last Advance and a flat surface before the first.
constexpr float kTwoPi = 6.2831855f;

// Every transform of the grid is taken from a centred spectrum; (-1)^(i+j) moves it back.
double Sign(size_t i, size_t j) { return ((i + j) & 1) ? -1.0 : 1.0; }

}  // namespace

CFFTWater::CSpectrum::CSpectrum(int32_t N, const float wind[2], float S, const std::string& fileName, float A)
    : m_N(N), m_S(S), m_timer(1.0f, 0.0, GetGlobalTimer()) {
    // A negative size would reach the vectors as a huge unsigned count, a huge one overflow N * N.
    if (N < 1 || N > kMaxLattice) {
        LogMessage(GetMainLog(), "ErrorIntolerableSize in  CFFTWater::CRandomOrderGenerator::CRandomOrderGenerator \n");
        throw CRandomOrderGenerator::ErrorIntolerableSize();
    }
    Resize(N);
    PrepareWaveTables();
    GenerateSpectrum(A, wind, fileName);
}

// Defaulted here, where WaterTransform.h is included, because destroying the owned transform needs
// its complete type.
CFFTWater::CSpectrum::~CSpectrum() = default;

void CFFTWater::CSpectrum::Resize(int32_t N) {
    const size_t n = N > 0 ? size_t(N) : 0;
    m_grid.resize(n);
    for (auto& row : m_grid) row.assign(n, GridPoint{0, 0, 0});
}

// Both tables depend only on m_N and m_S, so they are filled once and Advance just looks them up,
// with the same u * N + v index as the amplitudes. The frequency is the deep-water relation, the
// square root of gravity times wave number.
void CFFTWater::CSpectrum::PrepareWaveTables() {
    const size_t count = size_t(m_N) * size_t(m_N);
    m_omega.resize(count);
    m_unit.resize(count);
    for (int32_t u = 0; u < m_N; ++u)
        for (int32_t v = 0; v < m_N; ++v) {
            const D3DXVECTOR2 k = WaveVector(u, v);
            const float length = std::sqrt(k.x * k.x + k.y * k.y);
            const size_t at = size_t(u) * size_t(m_N) + size_t(v);
            m_omega[at] = std::sqrt(9.81f * length);
            // The centre wave has length 0 and no direction; a zero vector avoids 0 / 0 and gives
            // it no sideways displacement.
            m_unit[at] = length == 0.0f ? D3DXVECTOR2(0.0f, 0.0f) : D3DXVECTOR2(k.x / length, k.y / length);
        }
    m_pTransform = std::make_unique<CWaterTransform>(m_N);
}

// Index N/2 is the zero wave, with negative components below it. For m_N = 8 and m_S = 100, u = 0
// gives about -0.251, u = 4 gives 0 and u = 7 gives about 0.188.
D3DXVECTOR2 CFFTWater::CSpectrum::WaveVector(int32_t u, int32_t v) const {
    const float half = float(m_N) * 0.5f;
    return D3DXVECTOR2((float(u) - half) * kTwoPi / m_S, (float(v) - half) * kTwoPi / m_S);
}

// The wind counts only through its squared length, not its direction. If that is 98.1, L is 10; a
// wave with k2 = 0.01 then gets A * exp(-1) / 0.0001, about 3679 A. The early return keeps the
// centre wave from dividing by zero.
double CFFTWater::CSpectrum::PhillipsSpectrum(const D3DXVECTOR2& k, const float wind[2], float A) {
    const double k2 = double(k.x * k.x + k.y * k.y);
    if (std::fabs(k2) < 1.1920928955078125e-07) return 0.0;
    const double L = double(wind[0] * wind[0] + wind[1] * wind[1]) / double(9.81f);
    return double(float(double(A) * std::exp(-1.0 / (k2 * L * L)) / (k2 * k2)));
}

// Polar method for two independent normal values. Points outside the unit circle are redrawn, as
// is w = 0, whose logarithm is infinite. For x1 = x2 = 0.5, w is 0.5, m about 1.665 and both
// results about 0.833.
std::pair<float, float> CFFTWater::CSpectrum::GaussianPair() {
    float x1, x2, w;
    do {
        x1 = 2.0f * RandomFloat(0.0f, 1.0f) - 1.0f;
        x2 = 2.0f * RandomFloat(0.0f, 1.0f) - 1.0f;
        w = x2 * x2 + x1 * x1;
    } while (!(w < 1.0f) || w == 0.0f);
    const float m = std::sqrt(-2.0f * std::log(w) / w);
    return {m * x1, m * x2};
}

void CFFTWater::CSpectrum::GenerateSpectrum(float A, const float wind[2], const std::string& fileName) {
    const size_t count = size_t(m_N) * size_t(m_N);
    m_h.assign(count, Complex{0, 0});
    m_work.assign(count, Complex{0, 0});
    m_h0.assign(count, Complex{0, 0});

    Storage::IStorage* storage = GetMainStorage();
    // An existing file wins over the drawn spectrum, and A and wind then go unused. It holds raw
    // Complex values as Save writes them; a shorter file leaves the remaining amplitudes at the
    // zeros assigned above.
    if (Storage::IStorageFile* file = storage->Open(fileName.c_str())) {
        // Records beyond N x N belong to another lattice size: never past the end of h0.
        const size_t capacity = count * sizeof(Complex);
        const DWORD bytes = DWORD(std::min<size_t>(file->GetSize(), capacity));
        file->Read(m_h0.data(), bytes);
        storage->Close(file);
        return;
    }
    for (int32_t u = 0; u < m_N; ++u)
        for (int32_t v = 0; v < m_N; ++v) {
            const double P = PhillipsSpectrum(WaveVector(u, v), wind, A);
            const std::pair<float, float> g1 = GaussianPair();
            const std::pair<float, float> g2 = GaussianPair();
            // The range stops short of 0 and 1, so the logarithm stays finite and negative and the
            // root is real.
            const float r = std::sqrt(-2.0f * std::log(RandomFloat(0.0001f, 0.9999f)));
            const float c = std::cos(kTwoPi * RandomFloat(0.0f, 1.0f)) * r;
            const double a = std::sqrt(P) * 0.7071067811865475;
            m_h0[size_t(u) * size_t(m_N) + size_t(v)] = {double(g1.first) * a, double(c) * a * double(g2.first)};
        }
}

void CFFTWater::CSpectrum::SetSpeed(float speed) {
    // The timer is not given a speed of zero: anything within FLT_EPSILON of it, negative values
    // included, becomes +FLT_EPSILON. Larger negative speeds pass through.
    m_timer.SetSpeed(std::fabs(speed) < FLT_EPSILON ? FLT_EPSILON : speed);
}

void CFFTWater::CSpectrum::Advance() {
    const size_t N = size_t(m_N), last = N * N - 1;
    const double t = m_timer.GetTime();
    // Rows 0..N/2 are evaluated; each value's partner (N-1-u, N-1-v) takes it with the parts
    // exchanged. Row N/2 comes last and keeps its own values.
    for (size_t u = 0; u <= N / 2; ++u)
        for (size_t v = 0; v < N; ++v) {
            // Counting back from the last element mirrors both indices at once: for N = 8, (1, 2)
            // is 10 and its partner 53 is (6, 5).
            const size_t at = u * N + v, partner = last - at;
            const float phi = float(t * double(m_omega[at]));
            const double c = double(std::cos(phi)), s = double(std::sin(phi));
            const Complex& h0 = m_h0[at];
            const Complex& mirrored = m_h0[partner];
            const double re = (h0.re + mirrored.re) * c + (h0.im - mirrored.im) * s;
            const double im = (h0.im - mirrored.im) * c + (h0.re - mirrored.re) * s;
            m_h[at] = {re, im};
            // Row N/2 is the partner of row N/2 - 1. Writing partners from it as well would
            // overwrite values that row has already settled.
            if (u != N / 2) m_h[partner] = {im, re};
        }

    // The transform works in place, so it gets a copy; m_h is needed intact for both displacement
    // axes below.
    m_work = m_h;
    m_pTransform->FFT2D(m_work.data());
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) m_grid[i][j].h = float(Sign(i, j) * m_work[i * N + j].re);

    // i * unit(k) * h, along each axis in turn; the displacements move only while chopping is on.
    const auto prepare = [this, N](bool yAxis) {
        for (size_t at = 0; at < N * N; ++at) {
            // Multiplying by i turns (re, im) into (-im, re), a quarter-period shift, which sets
            // the sideways movement against the height.
            const double unit = double(yAxis ? m_unit[at].y : m_unit[at].x);
            m_work[at] = {-unit * m_h[at].im, unit * m_h[at].re};
        }
    };
    prepare(false);
    // Leaving here saves two of the three transforms. The grid then keeps the dx and dy it last
    // had; they are not cleared.
    if (!(m_chopping > 0)) return;
    const double chopping = double(m_chopping);
    m_pTransform->FFT2D(m_work.data());
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) m_grid[i][j].dx = float(Sign(i, j) * (chopping * m_work[i * N + j].re));
    // Built afresh from m_h, since the x transform has overwritten m_work.
    prepare(true);
    m_pTransform->FFT2D(m_work.data());
    for (size_t i = 0; i < N; ++i)
        for (size_t j = 0; j < N; ++j) m_grid[i][j].dy = float(Sign(i, j) * (chopping * m_work[i * N + j].re));
}

bool CFFTWater::CSpectrum::Save(const char* fileName) const {
    FILE* file = fopen(fileName, "wb");
    bool written = file && fwrite(m_h0.data(), sizeof(Complex), m_h0.size(), file) == m_h0.size();
    // Closing comes first in the condition so that it happens even after a failed write. Its
    // result counts too, because buffered data may only reach the disk at this point.
    if (file) written = fclose(file) == 0 && written;
    if (!written) LogMessage(GetMainLog(), "Error: Unable to save spectrum file\n");
    return written;
}

int32_t CFFTWater::CSpectrum::Wrap(int32_t i) const {
    // The remainder takes the sign of i, so negative indices need the shift: with m_N = 8, -1
    // becomes 7 and -8 becomes 0.
    const int32_t r = i % m_N;
    return r < 0 ? r + m_N : r;
}

// Only the grid lookup wraps: with m_N = 8, a = 9 reads row 1 but lies at 9/8, so neighbouring
// tiles join up. The fade scales displacement and height but not the lattice position, so a fade
// of 0 gives the flat, regular lattice.
D3DXVECTOR3 CFFTWater::CSpectrum::GetPoint(int32_t a, int32_t b, float fade) const {
    const GridPoint& p = m_grid[size_t(Wrap(a))][size_t(Wrap(b))];
    return D3DXVECTOR3(float(a) / float(m_N) + fade * p.dx, float(b) / float(m_N) + fade * p.dy, fade * p.h);
}

float CFFTWater::CSpectrum::GetHeight(int32_t a, int32_t b) const { return m_grid[size_t(Wrap(a))][size_t(Wrap(b))].h; }

// Corners in tile units, without any fade, unlike GetPoint. On undisplaced water the order p0, p1,
// p2 runs anticlockwise seen from +z.
void CFFTWater::CSpectrum::GetTriangle(int32_t a, int32_t b, D3DXVECTOR3* p0, D3DXVECTOR3* p1, D3DXVECTOR3* p2) const {
    // The lattice indices wrap; the offsets do not.
    const auto point = [this](int32_t i, int32_t j) {
        const GridPoint& p = m_grid[size_t(Wrap(i))][size_t(Wrap(j))];
        return D3DXVECTOR3(float(i) / float(m_N) + p.dx, float(j) / float(m_N) + p.dy, p.h);
    };
    *p0 = point(a, b);
    *p1 = point(a + 1, b);
    *p2 = point(a, b + 1);
}
