/*
 * Tests the cube map that turns a direction into a colour: its format and size, sample texels,
 * sharing, and what callers get when creation or filling fails. The map is one object for the
 * whole process and remembers both its cube and a failure, so the fixture resets it around each
 * test.
 */
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "Graphics/NormalizationCubeMap.h"
#include "MapTestSupport.h"
#include "Utils/ProcessWideTesting.h"

using namespace pelagor::test;
namespace t = platform::testing;

namespace {

class NormalizationCubeMapTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetProcessWide<CNormalizationCubeMap>();
    }
    void TearDown() override {
        ResetProcessWide<CNormalizationCubeMap>();
        DeviceTest::TearDown();
    }
};

}  // namespace

TEST_F(NormalizationCubeMapTest, TexelsHoldTheirDirectionsAndTheCubeIsShared) {
    const UINT before = m_cache->GetVideoMemory().GetCreatedTextureBytes();
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_TRUE(GetNormalizationCubeMap().Get(&cube));
    ASSERT_NE(cube, nullptr);
    // Six faces of 256 x 256 texels at 4 bytes make 1572864 bytes.
    EXPECT_EQ(m_cache->GetVideoMemory().GetCreatedTextureBytes() - before, 6u * 256 * 256 * 4);
    D3DSURFACE_DESC desc{};
    cube->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(cube->GetLevelCount(), 1u);

    // A component c from -1 to 1 is stored as about (c + 1) / 2 * 255, with x in red, y in green
    // and z in blue. The corner has 1/sqrt(3) = 0.577 in each, and 0.789 * 255 gives 201.
    EXPECT_EQ(FaceTexel(cube, D3DCUBEMAP_FACE_POSITIVE_Z, 128, 128), 0x008080FFu);
    EXPECT_EQ(FaceTexel(cube, D3DCUBEMAP_FACE_POSITIVE_X, 0, 0), 0x00C9C9C9u);  // 201 each
    EXPECT_EQ(FaceTexel(cube, D3DCUBEMAP_FACE_NEGATIVE_Y, 128, 128), 0x00800080u);

    IDirect3DCubeTexture9* again = nullptr;
    ASSERT_TRUE(GetNormalizationCubeMap().Get(&again));
    EXPECT_EQ(again, cube);
}

TEST_F(NormalizationCubeMapTest, FailuresAreMarkedAndNeverRetried) {
    t::FailCall(t::D3DCall::CreateCubeTexture, E_OUTOFMEMORY, 1);
    // Starts as a non-null value so that the null written by Get can be told from an untouched
    // pointer.
    IDirect3DCubeTexture9* cube = reinterpret_cast<IDirect3DCubeTexture9*>(1);
    ASSERT_TRUE(GetNormalizationCubeMap().Get(&cube));  // written once, with null
    EXPECT_EQ(cube, nullptr);
    EXPECT_NE(NewLog().find("Failed to create normalization cube map: E_OUTOFMEMORY\n"), std::string::npos);
    EXPECT_FALSE(GetNormalizationCubeMap().Get(&cube));
    EXPECT_EQ(t::DeviceCallCount("CreateCubeTexture"), 1u);

    // A face that cannot be locked: the partly filled cube is handed out once.
    ResetProcessWide<CNormalizationCubeMap>();
    t::FailCall(t::D3DCall::LockRect, D3DERR_INVALIDCALL, 1);
    ASSERT_TRUE(GetNormalizationCubeMap().Get(&cube));
    EXPECT_NE(cube, nullptr);
    // Get returned true with a cube, so its result alone doesn't show that the filling failed.
    EXPECT_TRUE(GetNormalizationCubeMap().HasFailed());
    EXPECT_FALSE(GetNormalizationCubeMap().Get(&cube));
}
