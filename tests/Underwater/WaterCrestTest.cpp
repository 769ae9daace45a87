// The crest maps and the random order in which their slow part advances.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "WaterFixture.h"

namespace pelagor::test {
namespace {

const float kWind[2] = {5.0f, 1.0f};

// The permutation drawn the plain way: entry rand() mod length, taken out of the list.
std::vector<int32_t> ListPermutation(int32_t n) {
    std::vector<int32_t> list(static_cast<size_t>(n)), order;
    for (int32_t i = 0; i < n; ++i) list[size_t(i)] = i;
    while (!list.empty()) {
        const size_t i = unsigned(rand()) % unsigned(list.size());
        order.push_back(list[i]);
        list.erase(list.begin() + long(i));
    }
    return order;
}

class WaterCrestTest : public WaterTest {
protected:
    // A water on a mesh, with the given lattice and height scale, after one update at time 0.
    void MakeWater(int32_t n, float H = 1.0f) {
        m_water = std::make_unique<CFFTWater>(GetStateManager(), n);
        m_mesh = GridMesh(8, 32.0f);
        m_water->SetMesh(*m_mesh);
        m_water->CreateSpectrum(0.01f, 37.0f, kWind, "nothing.bin");
        m_water->SetHeightScale(H);
    }
    // Sets every height of the tile, then one point's.
    void SetHeights(float all) {
        CFFTWater::CSpectrum& s = *m_water->GetSpectrum();
        for (int i = 0; i < s.GetSize(); ++i)
            for (int j = 0; j < s.GetSize(); ++j) s.GetGridPoint(i, j).h = all;
    }
    std::unique_ptr<Mesh> m_mesh;
    std::unique_ptr<CFFTWater> m_water;
};

TEST_F(WaterCrestTest, ThePermutationIsTheOneTheShrinkingListGives) {
    for (int32_t n : {1, 2, 7, 4096, 33000}) {  // beyond 32768 only the first 32768 can be picked
        srand(1234);
        const CFFTWater::CRandomOrderGenerator generator(n);
        srand(1234);
        const std::vector<int32_t> expected = ListPermutation(n);
        ASSERT_EQ(generator.GetSize(), n);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(generator.Get(i), expected[size_t(i)]) << n << " at " << i;
    }
    EXPECT_EQ(CFFTWater::CRandomOrderGenerator(1).Get(0), 0);
}

TEST_F(WaterCrestTest, SizesAndPositionsOutsideThePermutationAreLoggedAndThrown) {
    EXPECT_THROW(CFFTWater::CRandomOrderGenerator(0), CFFTWater::CRandomOrderGenerator::ErrorIntolerableSize);
    EXPECT_NE(NewLog().find("ErrorIntolerableSize in  CFFTWater::CRandomOrderGenerator::CRandomOrderGenerator \n"),
              std::string::npos);
    const CFFTWater::CRandomOrderGenerator generator(3);
    for (int32_t position : {-1, 3}) EXPECT_THROW(generator.Get(position), CFFTWater::CRandomOrderGenerator::ErrorIntolerablePos);
    EXPECT_NE(NewLog().find("ErrorIntolerablePos in  CFFTWater::CRandomOrderGenerator::Get \n"), std::string::npos);
}

// A frame of dt crest steps advances trunc(min(dt, 1) N^2) points of the slow maps, from the cursor.
TEST_F(WaterCrestTest, AFrameAdvancesAShareProportionalToItsTime) {
    const struct {
        float dt;
        int32_t count;
    } cases[] = {{0.1667f, 682}, {0.0f, 0}, {-3.0f, 0}, {1.0f, 4096}, {7.5f, 4096}};
    for (const auto& c : cases) {
        MakeWater(64);
        SetHeights(0.0f);
        m_water->UpdateCrestMaps(0.5f);  // the cursor away from 0
        const int32_t start = FFTWaterTesting::Cursor(*m_water);
        ASSERT_EQ(start, 2048);
        Tick(0.25f);
        m_water->GetSpectrum()->GetGridPoint(5, 9).h = 0.1f;  // every instant value changes near it
        m_water->UpdateCrestMaps(c.dt);
        EXPECT_EQ(FFTWaterTesting::Cursor(*m_water), (start + c.count) % 4096) << c.dt;
        std::set<int32_t> stamped;
        for (int r = 0; r < 64; ++r)
            for (int col = 0; col < 64; ++col)
                if (FFTWaterTesting::Stamp(*m_water, r, col) == 0.25f) stamped.insert(col * 64 + r);
        std::set<int32_t> expected;
        for (int32_t i = 0; i < c.count; ++i) expected.insert(FFTWaterTesting::Order(*m_water)->Get((start + i) % 4096));
        EXPECT_EQ(stamped, expected) << c.dt;
        // The instant map is recomputed everywhere all the same.
        EXPECT_GT(FFTWaterTesting::Instant(*m_water, 5, 9), 0.0f) << c.dt;
    }
}

// 0.1 above both neighbour rings: 5 (0.0024 + 0.014) 0.1 = 0.0082, whatever the height scale.
TEST_F(WaterCrestTest, InstantValueOfAPointAboveItsNeighbours) {
    for (float H : {1.0f, 0.01f, 20.0f}) {
        MakeWater(32, H);
        SetHeights(0.5f);
        m_water->GetSpectrum()->GetGridPoint(7, 20).h = 0.6f;
        m_water->UpdateCrestMaps(0.0f);
        EXPECT_NEAR(FFTWaterTesting::Instant(*m_water, 7, 20), 0.0082f, 1e-5f) << H;
        EXPECT_EQ(FFTWaterTesting::Instant(*m_water, 7, 21), 0.0f) << H;  // lower than its mean: no crest
        EXPECT_EQ(FFTWaterTesting::Instant(*m_water, 0, 0), 0.0f) << H;
    }
}

TEST_F(WaterCrestTest, TheDecayingValueShrinksInATroughAndSaturatesOnAPeak) {
    MakeWater(16);
    SetHeights(0.0f);
    m_water->GetSpectrum()->GetGridPoint(3, 4).h = 10.0f;   // B = 1
    m_water->GetSpectrum()->GetGridPoint(9, 9).h = -10.0f;  // B = 0
    for (int frame = 0; frame < 3; ++frame) m_water->UpdateCrestMaps(1.0f);
    EXPECT_EQ(FFTWaterTesting::Decaying(*m_water, 3, 4), std::make_pair(1.0f, 1.0f));
    m_water->GetSpectrum()->GetGridPoint(3, 4).h = -10.0f;
    m_water->UpdateCrestMaps(1.0f);
    m_water->UpdateCrestMaps(1.0f);
    EXPECT_FLOAT_EQ(FFTWaterTesting::Decaying(*m_water, 3, 4).second, 0.67f * 0.67f);
    EXPECT_EQ(FFTWaterTesting::Decaying(*m_water, 9, 9).second, 0.0f);
}

}  // namespace
}  // namespace pelagor::test
