/*
 * Checks how objects that hold device resources are told about a lost device when the state cache
 * resets it. Each Holder appends its id to a vector shared by the test, so the vector's content is
 * the order of the notices. The tests cover a reset that works, one that fails, and an object that
 * is older than the device.
 */
#include <gtest/gtest.h>

#include "DeviceFixture.h"
#include "Engine/DeviceObject.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

namespace {

// Owns a render-target texture and records the order of notices.
class Holder : public CDeviceObject {
public:
    Holder(int id, std::vector<int>* order) : m_id(id), m_order(order) {}
    // Destruction appends the id too, so the vector must be declared before its holders and
    // outlive them.
    ~Holder() override { OnLostDevice(); }
    void OnLostDevice() override {
        m_order->push_back(m_id);
        // The macro also nulls the pointer, which makes a second notice harmless and lets Texture
        // create the texture again.
        SAFE_RELEASE(m_texture);
    }
    IDirect3DTexture9* Texture(IDirect3DDevice9* device) {
        if (!m_texture)
            device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_texture,
                                  nullptr);
        return m_texture;
    }

private:
    int m_id;
    std::vector<int>* m_order;
    IDirect3DTexture9* m_texture = nullptr;
};

}  // namespace

class DeviceResetTest : public DeviceTest {};

TEST_F(DeviceResetTest, ResetNotifiesObjectsInOrderThenReloadsDefaults) {
    std::vector<int> order;
    Holder first(1, &order), second(2, &order);
    {
        // This one is destroyed before the reset and must have left the list: 3 is missing from
        // the expected order.
        Holder gone(3, &order);
    }
    Holder third(4, &order);
    // Discards the 3 that the destructor just added.
    order.clear();
    ASSERT_NE(first.Texture(m_device), nullptr);  // a live default-pool texture would block the reset
    m_cache->SetRenderState(D3DRS_LIGHTING, FALSE);

    D3DPRESENT_PARAMETERS p = m_present;
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
    // Lighting is on by default in Direct3D, so 1 shows that the cached FALSE was replaced.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_LIGHTING), 1u);
    t::ClearDeviceCalls();
    m_cache->SetRenderState(D3DRS_LIGHTING, FALSE);
    // State 137 is lighting. The call reaches the device only because the cache no longer believes
    // the value is already FALSE.
    EXPECT_EQ(t::DeviceCalls(), std::vector<std::string>{"SetRenderState(137,0)"});
    EXPECT_NE(first.Texture(m_device), nullptr);  // re-created on next use

    order.clear();
    m_cache->NotifyDeviceObjectsLost();
    m_cache->NotifyDeviceObjectsLost();  // harmless when already empty
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4, 1, 2, 4}));
}

TEST_F(DeviceResetTest, FailedResetLogsSleepsAndKeepsTheCache) {
    std::vector<int> order;
    Holder holder(1, &order);
    m_cache->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    t::FailCall(t::D3DCall::Reset, D3DERR_DEVICELOST);
    t::UseFakeClock(true);
    const DWORD before = timeGetTime();
    D3DPRESENT_PARAMETERS p = m_present;
    EXPECT_FALSE(m_cache->ResetDevice(&p));
    EXPECT_GE(timeGetTime() - before, 500u);
    // The notice goes out before the reset is attempted, so a failure does not prevent it.
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_NE(NewLog().find("FAILED to reset device: D3DERR_DEVICELOST\n"), std::string::npos);
    // The default would be D3DCMP_LESSEQUAL; the value set above must survive a failed reset.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ZFUNC), DWORD(D3DCMP_ALWAYS));
    t::UseFakeClock(false);
}

TEST_F(DeviceResetTest, ObjectMadeBeforeAnyDeviceIsNotifiedByTheFirstReset) {
    std::vector<int> order;
    m_cache->SetDevice(nullptr);
    // Registration must work while the cache has no device.
    Holder early(7, &order);
    m_cache->SetDevice(m_device);
    D3DPRESENT_PARAMETERS p = m_present;
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    EXPECT_EQ(order, std::vector<int>{7});
}
