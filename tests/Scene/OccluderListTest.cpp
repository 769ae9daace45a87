#include <vector>

#include "Engine/Occluders.h"
#include "Scene/Camera.h"
#include "Scene/OccluderList.h"
#include "SceneTestSupport.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;

namespace {

constexpr float kPi = 3.14159265358979323846f;

// The eight corners of a box of half-size 1 around the centre.
std::vector<D3DXVECTOR3> Box(const D3DXVECTOR3& centre) {
    std::vector<D3DXVECTOR3> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(centre.x + (i & 1 ? 1.f : -1.f), centre.y + (i & 2 ? 1.f : -1.f),
                             centre.z + (i & 4 ? 1.f : -1.f));
    return corners;
}

class OccluderListTest : public SceneTest {
protected:
    // A 20 x 20 occluder flat in the plane z = 0, and a camera at height `z` looking at it.
    void SetUp() override {
        SceneTest::SetUp();
        m_list.AddBox(&m_occluder, D3DXVECTOR3(-10, -10, 0), D3DXVECTOR3(10, 10, 0));
    }
    void LookFrom(float z) {
        D3DXMATRIX world;
        // The camera looks along its -z axis: turned over to look up from below.
        D3DXMatrixRotationX(&world, z > 0 ? 0.f : kPi);
        world._43 = z;
        m_camera.SetWorldMatrix(world);
        m_camera.Apply(nullptr);
        m_list.Update(&m_camera);
    }
    bool Hidden(const D3DXVECTOR3& centre) const {
        const std::vector<D3DXVECTOR3> box = Box(centre);
        return IsHiddenByOccluders(m_list.GetOccluderPlanes(), box.data(), unsigned(box.size()));
    }

    Object m_occluder{"Occluder01"};
    Camera m_camera{"camera"};
    OccluderList m_list;
};

TEST_F(OccluderListTest, HidesWhatLiesBehindFromEitherSide) {
    struct Case {
        D3DXVECTOR3 centre;
        bool hiddenFromAbove;
    };
    // Mirrored about the occluder's plane, what one side hides the other hides.
    const Case cases[] = {{{0, 0, -30}, true},   {{5, -5, -15}, true},  {{0, 0, 30}, false},
                          {{40, 0, -30}, false}, {{0, 12, -10}, false}, {{0, 0, -1.5f}, true}};
    for (float height : {50.f, -50.f}) {
        LookFrom(height);
        ASSERT_EQ(1u, m_list.GetActive().size());
        ASSERT_EQ(1u, m_list.GetOccluderPlanes().size());
        EXPECT_EQ(&m_occluder, m_list.GetActive()[0].object);
        for (const Case& c : cases) {
            const D3DXVECTOR3 centre(c.centre.x, c.centre.y, height > 0 ? c.centre.z : -c.centre.z);
            EXPECT_EQ(c.hiddenFromAbove, Hidden(centre)) << height << " " << centre.z << " " << centre.x;
        }
    }
}

TEST_F(OccluderListTest, FollowsTheOccluderObjectsWorldMatrix) {
    // Moved 100 along x, the occluder hides the boxes behind its new place.
    m_occluder.SetWorldMatrix(Translation(100, 0, 0));
    D3DXMATRIX world = Translation(100, 0, 50);
    m_camera.SetWorldMatrix(world);
    m_camera.Apply(nullptr);
    m_list.Update(&m_camera);
    ASSERT_EQ(1u, m_list.GetActive().size());
    EXPECT_EQ(D3DXVECTOR3(90, -10, 0), m_list.GetActive()[0].corners[0]);
    EXPECT_TRUE(Hidden(D3DXVECTOR3(100, 0, -20)));
    EXPECT_FALSE(Hidden(D3DXVECTOR3(0, 0, -20)));
}

TEST_F(OccluderListTest, OccludersOutOfViewAreNotActive) {
    // Behind the camera: looking up from above the occluder.
    D3DXMATRIX world;
    D3DXMatrixRotationX(&world, kPi);
    world._43 = 50;
    m_camera.SetWorldMatrix(world);
    m_camera.Apply(nullptr);
    m_list.Update(&m_camera);
    EXPECT_TRUE(m_list.GetActive().empty());
    // Far to the side.
    m_camera.SetWorldMatrix(Translation(500, 0, 50));
    m_camera.Apply(nullptr);
    m_list.Update(&m_camera);
    EXPECT_TRUE(m_list.GetActive().empty());
    EXPECT_FALSE(Hidden(D3DXVECTOR3(500, 0, -20)));
    // Without a camera nothing is active.
    LookFrom(50);
    EXPECT_EQ(1u, m_list.GetActive().size());
    m_list.Update(nullptr);
    EXPECT_TRUE(m_list.GetOccluderPlanes().empty());
    EXPECT_FALSE(m_list.IsEnabled());
}

TEST_F(OccluderListTest, AListWithoutOccludersStaysOff) {
    OccluderList empty;
    EXPECT_FALSE(empty.IsEnabled());
    LookFrom(50);
    empty.Update(&m_camera);
    EXPECT_TRUE(empty.GetActive().empty());
    EXPECT_EQ(nullptr, empty.GetCamera());
    EXPECT_TRUE(m_list.IsEnabled());
    EXPECT_EQ(&m_camera, m_list.GetCamera());
    // Source corners trace the outline of the flat box.
    const Occluder& source = m_list.GetSources()[0];
    EXPECT_EQ(D3DXVECTOR3(-10, -10, 0), source.corners[0]);
    EXPECT_EQ(D3DXVECTOR3(-10, 10, 0), source.corners[1]);
    EXPECT_EQ(D3DXVECTOR3(10, 10, 0), source.corners[2]);
    EXPECT_EQ(D3DXVECTOR3(10, -10, 0), source.corners[3]);
}

}  // namespace
