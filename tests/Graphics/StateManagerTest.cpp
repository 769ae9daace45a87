/*
 * Drives a render state cache that sits in front of a Direct3D 9 device. The tests set states,
 * transforms, lights and clip planes through m_cache, then compare three views of the outcome: the
 * device calls recorded since the last ClearCalls, the value the cache reports, and the value read
 * straight from the device. States are named in the recorded calls by their enum numbers, so "28"
 * is D3DRS_FOGENABLE. Several tests put back what they changed before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "DeviceFixture.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;
using CallList = std::vector<std::string>;

namespace {

// Asks the device itself, past the cache, so that a cache which disagrees with the device shows
// up. If the query fails the result is 0.
DWORD DeviceRenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return value;
}

// The near plane of a left-handed perspective matrix.
float NearPlane(const D3DMATRIX& m) { return (1.0f - 1.0f / m._33) * (m._43 / (1.0f - m._33)); }

}  // namespace

class StateCacheTest : public DeviceTest {};

TEST_F(StateCacheTest, ReachesTheDeviceOnlyOnChange) {
    m_cache->SetRenderState(D3DRS_ZENABLE, 1);  // the cached default
    m_cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_cache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_TRUE(Calls().empty());
    // Of the two equal sets only the first is a change, so a single call with state 28 and value 1
    // is recorded.
    m_cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    EXPECT_EQ(Calls(), CallList{"SetRenderState(28,1)"});
    EXPECT_EQ(DeviceRenderState(m_device, D3DRS_FOGENABLE), 1u);
    m_cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// The state goes 0, 1, 1, 0 inside the scope. The repeated 1 is swallowed, and at the pop the
// value is again the one from the push, so PopStates adds no third call.
TEST_F(StateCacheTest, ScopeRestoresOnlyWhatDiffers) {
    m_cache->PushStates();
    m_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    m_cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    m_cache->PopStates();
    EXPECT_EQ(Calls(), (CallList{"SetRenderState(27,1)", "SetRenderState(27,0)"}));
}

// Each pop goes back to the value at its own push, not to the outermost one: 30 returns to 20,
// then 20 to 10. Cache and device are both checked after each pop, since a pop that restored only
// one of them would make later sets go wrong.
TEST_F(StateCacheTest, NestedScopesRestoreLevelByLevel) {
    m_cache->SetRenderState(D3DRS_ALPHAREF, 10);
    m_cache->PushStates();
    m_cache->SetRenderState(D3DRS_ALPHAREF, 20);
    m_cache->PushStates();
    m_cache->SetRenderState(D3DRS_ALPHAREF, 30);
    m_cache->PopStates();
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHAREF), 20u);
    EXPECT_EQ(DeviceRenderState(m_device, D3DRS_ALPHAREF), 20u);
    m_cache->PopStates();
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHAREF), 10u);
    EXPECT_EQ(DeviceRenderState(m_device, D3DRS_ALPHAREF), 10u);
    m_cache->SetRenderState(D3DRS_ALPHAREF, 0);
}

// The states are set in the order sampler, stage, render, so the expected order can't come from
// replaying the changes forwards. The world matrix keeps its 2 after the pop: a caller that
// changes a transform inside a scope has to restore it itself.
TEST_F(StateCacheTest, PopRestoresRenderThenStageThenSamplerStatesButNotTransforms) {
    D3DMATRIX world = {};
    world._11 = world._22 = world._33 = world._44 = 2.f;
    m_cache->PushStates();
    m_cache->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    m_cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_cache->SetTransform(D3DTS_WORLD, &world);
    // Drops the calls of the setters, leaving only those of the pop to compare.
    ClearCalls();
    m_cache->PopStates();
    // These are the defaults coming back: cull mode 22 to D3DCULL_CCW (3), the colour operation of
    // stage 1 to D3DTOP_DISABLE (1), the magnification filter (5) of sampler 1 to D3DTEXF_POINT
    // (1).
    EXPECT_EQ(Calls(), (CallList{"SetRenderState(22,3)", "SetTextureStageState(1,1,1)", "SetSamplerState(1,5,1)"}));
    EXPECT_EQ(m_cache->GetTransformCache(D3DTS_WORLD)->_11, 2.f);
}

TEST_F(StateCacheTest, DefaultsAfterSetDevice) {
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_DEBUGMONITORTOKEN), 0xBAADCAFEu);
    // Float states travel as the bits of the float in a DWORD; 0x3F800000 is 1.0f.
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_FOGSTART), 0x3F800000u);
    // The default differs by stage: each of these indices is the stage's own number, here 5.
    EXPECT_EQ(m_cache->GetTextureStageState(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(m_cache->GetTextureStageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(m_cache->GetSamplerState(3, D3DSAMP_MAXANISOTROPY), 0x3F800000u);
    m_cache->SetSamplerState(3, D3DSAMP_MAXANISOTROPY, 1);  // the device's own default, but not the cache's
    EXPECT_EQ(Calls(), CallList{"SetSamplerState(3,10,1)"});
}

// A reset device has every light off; the cache must enable them again, not skip the call.
TEST_F(StateCacheTest, ResetDeviceForgetsEnabledLights) {
    ASSERT_EQ(m_cache->LightEnable(1, TRUE), S_OK);
    // A copy is handed over because Direct3D's Reset may write into the structure, and m_present
    // has to stay as it was.
    D3DPRESENT_PARAMETERS p = m_present;
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    EXPECT_FALSE(m_cache->IsLightEnabled(1));
    EXPECT_EQ(m_cache->GetEnabledLightCount(), 0);
    ClearCalls();
    EXPECT_EQ(m_cache->LightEnable(1, TRUE), S_OK);
    // Counted since ClearCalls. A cache that still held light 1 as enabled would give 0 here.
    EXPECT_EQ(t::DeviceCallCount("LightEnable"), 1u);
    BOOL enabled = FALSE;
    EXPECT_EQ(m_device->GetLightEnable(1, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
}

// The caller's projection has its near plane at 2. The offset changes only the matrix sent to the
// device, so code that reads the projection back from the cache still gets the one it set.
TEST_F(StateCacheTest, NearPlaneOffsetWidensOnlyTheDevicesProjection) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 4.f / 3.f, 2.0f, 500.f);
    m_cache->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATRIX onDevice;
    m_device->GetTransform(D3DTS_PROJECTION, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &projection, sizeof onDevice), 0);

    m_cache->SetNearPlaneOffset(0.5f);
    m_device->GetTransform(D3DTS_PROJECTION, &onDevice);
    // NearPlane recovers the distance from _33 and _43. With an offset of 0.5 the plane moves from
    // 2 to 3, not to 2.5, so the offset is not a plain distance added to it.
    EXPECT_NEAR(NearPlane(onDevice), 3.0f, 1e-3f);
    // An unchanged _11 means the horizontal field of view is not affected.
    EXPECT_NEAR(onDevice._11, projection._11, 1e-5f);
    EXPECT_EQ(std::memcmp(m_cache->GetTransformCache(D3DTS_PROJECTION), &projection, sizeof projection), 0);
    // Zero must bring back the original matrix bit for bit, hence memcmp and not a tolerance.
    m_cache->SetNearPlaneOffset(0.f);
    m_device->GetTransform(D3DTS_PROJECTION, &onDevice);
    EXPECT_EQ(std::memcmp(&onDevice, &projection, sizeof onDevice), 0);
}

TEST_F(StateCacheTest, LightsKeepTheirCacheWhenTheDeviceRefuses) {
    // The second enable is answered from the cache with S_OK; the device sees one call.
    EXPECT_EQ(m_cache->LightEnable(2, TRUE), S_OK);
    EXPECT_EQ(m_cache->LightEnable(2, TRUE), S_OK);
    EXPECT_EQ(t::DeviceCallCount("LightEnable"), 1u);
    EXPECT_EQ(m_cache->GetEnabledLightCount(), 1);

    // The injected failure is used up by one call: the LightEnable on light 2 further down
    // succeeds again. When the device refuses, the cache must not count light 3 as enabled, or a
    // later enable would be skipped.
    t::FailCall(t::D3DCall::LightEnable, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_cache->LightEnable(3, TRUE), D3DERR_INVALIDCALL);
    EXPECT_FALSE(m_cache->IsLightEnabled(3));
    EXPECT_EQ(m_cache->GetEnabledLightCount(), 1);

    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0, -1, 0};
    t::FailCall(t::D3DCall::SetLight, D3DERR_INVALIDCALL);
    EXPECT_EQ(m_cache->SetLight(3, &light), D3DERR_INVALIDCALL);
    D3DLIGHT9 read;
    EXPECT_EQ(m_cache->GetLight(3, &read), E_FAIL);  // disabled, but still copied
    // Still the default point light, so the refused directional light was not stored.
    EXPECT_EQ(read.Type, D3DLIGHT_POINT);
    ASSERT_EQ(m_cache->SetLight(2, &light), D3D_OK);
    EXPECT_EQ(m_cache->GetLight(2, &read), S_OK);
    EXPECT_EQ(read.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(m_cache->LightEnable(2, FALSE), S_OK);
    EXPECT_EQ(m_cache->GetEnabledLightCount(), 0);
}

// Direct3D takes user clip planes in world space for the fixed pipeline but in clip space once a
// vertex shader is set. The plane here is y = 1 in world space, and ApplyClipPlane returns true
// only when it had to switch the device's plane.
TEST_F(StateCacheTest, ClipPlaneFollowsTheVertexShader) {
    const float plane[4] = {0, 1, 0, -1};
    EXPECT_EQ(m_cache->SetClipPlane(0, plane), D3D_OK);
    ClearCalls();
    // The plane is set but D3DRS_CLIPPLANEENABLE is still off, so nothing is sent.
    EXPECT_FALSE(m_cache->ApplyClipPlane());
    EXPECT_EQ(t::DeviceCallCount("SetClipPlane"), 0u);

    D3DXMATRIX view, projection;
    D3DXMatrixIdentity(&view);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 1.0f, 1.0f, 100.f);
    m_cache->SetTransform(D3DTS_VIEW, &view);
    m_cache->SetTransform(D3DTS_PROJECTION, &projection);
    m_cache->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
    EXPECT_FALSE(m_cache->ApplyClipPlane());  // no shader: world space stays
    float onDevice[4];
    m_device->GetClipPlane(0, onDevice);
    EXPECT_EQ(onDevice[3], -1.f);

    // The smallest shader the test needs: a version token and the end token. It is never drawn
    // with; only its being set matters.
    const DWORD tokens[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    IDirect3DVertexShader9* shader = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(tokens, &shader), D3D_OK);
    m_device->SetVertexShader(shader);
    EXPECT_TRUE(m_cache->ApplyClipPlane());   // switched from world to clip space
    EXPECT_FALSE(m_cache->ApplyClipPlane());  // already in clip space
    m_device->GetClipPlane(0, onDevice);
    // A world point on the plane lies on the clip-space plane after projection.
    D3DXVECTOR4 clip;
    const D3DXVECTOR3 onPlane(0.5f, 1.f, 10.f);
    // The view is the identity, so the projection alone takes the point to clip space. The point
    // has y = 1 and lies on the world plane, so its dot product with the converted plane must be 0
    // as well, up to rounding.
    D3DXVec3Transform(&clip, &onPlane, &projection);
    EXPECT_NEAR(onDevice[0] * clip.x + onDevice[1] * clip.y + onDevice[2] * clip.z + onDevice[3] * clip.w, 0.f, 1e-4f);
    EXPECT_FALSE(m_cache->TransformClipPlane());  // nothing changed since
    // Unset before the release so that the device no longer refers to the shader.
    m_device->SetVertexShader(nullptr);
    shader->Release();
    m_cache->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

// Most of these are the first value past the range: render states end at 209, stage states at 32,
// sampler states at 13, stages at 7. The setters return nothing, so the log is the only sign of a
// refusal; LightEnable also returns an error.
TEST_F(StateCacheTest, OutOfRangeIndicesAreLoggedAndIgnored) {
    m_cache->SetRenderState(D3DRENDERSTATETYPE(210), 1);
    m_cache->SetTextureStageState(8, D3DTSS_COLOROP, 1);
    m_cache->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(33), 1);
    m_cache->SetSamplerState(8, D3DSAMP_MAGFILTER, 1);
    m_cache->SetSamplerState(0, D3DSAMPLERSTATETYPE(14), 1);
    EXPECT_EQ(m_cache->LightEnable(8, TRUE), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Calls().empty());
    const std::string log = NewLog();
    EXPECT_NE(log.find("render state 210 out of range"), std::string::npos) << log;
    EXPECT_NE(log.find("of stage 8 out of range"), std::string::npos);
    EXPECT_NE(log.find("sampler state 14 of sampler 0 out of range"), std::string::npos);
    EXPECT_NE(log.find("light 8 out of range"), std::string::npos);
}

// Ten scopes can be open at once. A refused push still has to be counted, because its caller will
// pop later; otherwise that pop would close the tenth scope too early and undo changes its owner
// still needs.
TEST_F(StateCacheTest, ScopeDepthIsBoundedAndPairsStayBalanced) {
    m_cache->PopStates();  // at the base: refused
    EXPECT_NE(NewLog().find("PopStates without an open state scope"), std::string::npos);
    for (int i = 0; i < 10; ++i) m_cache->PushStates();
    m_cache->PushStates();  // an eleventh: refused, its changes join the tenth
    EXPECT_NE(NewLog().find("more than 10 nested state scopes"), std::string::npos);
    m_cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_cache->PopStates();  // pairs with the refused push
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHATESTENABLE), 1u);
    m_cache->PopStates();
    EXPECT_EQ(m_cache->GetRenderState(D3DRS_ALPHATESTENABLE), 0u);
    // Eleven pushes were made and two pops have run, so nine more bring the cache back to the
    // base.
    for (int i = 0; i < 9; ++i) m_cache->PopStates();
    EXPECT_EQ(NewLog().find("PopStates without", NewLog().find("PopStates without") + 1), std::string::npos);
}

// The states the cache has no default for (scissor test, slope-scaled depth bias) are the device's
// own after SetDevice, whether the device is another one, the same one reset or one changed
// behind the cache; a value kept from before would swallow the next set of that value.
TEST_F(StateCacheTest, SetDeviceTakesTheDevicesOwnValueOfTheStatesWithoutADefault) {
    // Both values differ from what the device holds after each change below; 0x3F000000 is 0.5f as
    // bits.
    const struct {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } states[] = {{D3DRS_SCISSORTESTENABLE, TRUE}, {D3DRS_SLOPESCALEDEPTHBIAS, 0x3F000000}};
    IDirect3DDevice9* other = nullptr;
    D3DPRESENT_PARAMETERS p = m_present;
    ASSERT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &other), D3D_OK);
    const struct {
        const char* what;
        std::function<IDirect3DDevice9*()> change;  // the device the cache then has
    } cases[] = {
        {"another device",
         [&] {
             m_cache->SetDevice(other);
             return other;
         }},
        {"the device reset",
         [&] {
             D3DPRESENT_PARAMETERS again = m_present;
             EXPECT_TRUE(m_cache->ResetDevice(&again));
             return m_device;
         }},
        {"the device set behind the cache",
         [&] {
             // Changes the device directly, so the cache still holds the old values. Setting the
             // same device pointer again must not be taken as nothing to do.
             for (const auto& s : states) m_device->SetRenderState(s.state, 0);
             m_cache->SetDevice(m_device);
             return m_device;
         }},
    };
    for (const auto& c : cases) {
        // The first case leaves the cache on the other device, so each round starts by going back
        // to the fixture's.
        m_cache->SetDevice(m_device);
        for (const auto& s : states) m_cache->SetRenderState(s.state, s.value);
        IDirect3DDevice9* device = c.change();
        for (const auto& s : states) {
            // Guards the test itself: if the device already held the value, a stale cache entry
            // would go unnoticed.
            ASSERT_NE(DeviceRenderState(device, s.state), s.value) << c.what;
            EXPECT_EQ(m_cache->GetRenderState(s.state), DeviceRenderState(device, s.state)) << c.what << " " << s.state;
            ClearCalls();
            m_cache->SetRenderState(s.state, s.value);
            EXPECT_EQ(Calls(), CallList{"SetRenderState(" + std::to_string(s.state) + "," + std::to_string(s.value) + ")"})
                << c.what;
            EXPECT_EQ(DeviceRenderState(device, s.state), s.value) << c.what;
        }
    }
    // The cache must leave the other device before that one is released, or it would keep a
    // pointer to a dead device.
    m_cache->SetDevice(m_device);
    other->Release();
}

TEST_F(StateCacheTest, SelfTestFindsCacheAndDeviceConsistent) {
    t::RecordDeviceCalls(false);
    // A fixed seed makes whatever is drawn from rand the same in every run, so a failure can be
    // repeated.
    srand(7);
    EXPECT_TRUE(m_cache->SelfTest(40, 500));
    EXPECT_EQ(NewLog().find("Error:"), std::string::npos);
    m_cache->SetDevice(m_device);
}
