/*
 * Checks how a packed light turns into a Direct3D light and how a list of lights shares the
 * device's light slots. The pack tests build single lights from a message and read them back
 * without using a list. The list tests follow a fixed order: enable or disable lights, call
 * Renumber to hand out indices, then call Update to write the lights and make the list the current
 * set. Results are read from the lights' own indices, the recorded device calls and the state
 * cache, because these differ when there are more lights than slots or a device call fails.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/SceneLink.h"
#include "Graphics/DeviceFixture.h"
#include "Scene/Light.h"
#include "Scene/SceneLightList.h"
#include "ScenePack/Scene.pb.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;
using platform::testing::D3DCall;

namespace {

// Every field is filled whatever the type, so a test can see which ones a type ignores.
ScenePack::Light PackLight(const std::string& name, ScenePack::Light::Type type) {
    ScenePack::Light message;
    message.mutable_object()->set_name(name);
    message.set_type(type);
    // The channels of a colour mostly differ, so a swapped channel shows up in the comparison.
    SetColor(message.mutable_diffuse(), 1, 0.5f, 0.25f, 1);
    SetColor(message.mutable_specular(), 0.1f, 0.2f, 0.3f, 0.4f);
    SetColor(message.mutable_ambient(), 0, 0, 0.5f, 1);
    message.set_range(250);
    message.set_falloff(1.5f);
    message.set_attenconst(1);
    message.set_attenlinear(0.01f);
    message.set_attenquad(0.001f);
    message.set_theta(0.3f);
    message.set_phi(0.6f);
    message.add_excludedobject("Seabed");
    message.add_excludedobject("Rock02");
    return message;
}

class LightPackTest : public PelagorTest {};

TEST_F(LightPackTest, TypesTakeTheirOwnFields) {
    // `attenuated` covers the ranges and the attenuation factors; `cone` covers the two angles and
    // the falloff, which only the spot light takes.
    struct Case {
        ScenePack::Light::Type type;
        D3DLIGHTTYPE expected;
        bool attenuated, cone;
    };
    for (const Case& c : {Case{ScenePack::Light::POINT, D3DLIGHT_POINT, true, false},
                          Case{ScenePack::Light::SPOT, D3DLIGHT_SPOT, true, true},
                          Case{ScenePack::Light::DIRECTIONAL, D3DLIGHT_DIRECTIONAL, false, false}}) {
        // Labels a failure with the Direct3D type number: 1 for point, 2 for spot, 3 for
        // directional.
        SCOPED_TRACE(c.expected);
        Light light(PackLight("Omni01", c.type));
        const D3DLIGHT9& d = light.GetD3DLight();
        EXPECT_EQ(Object::TypeLight, light.GetType());
        EXPECT_EQ(c.expected, d.Type);
        EXPECT_EQ(0.5f, d.Diffuse.g);
        EXPECT_EQ(0.4f, d.Specular.a);
        EXPECT_EQ(0.5f, d.Ambient.b);
        // The message holds 250 for every type, so a zero on the directional light means that the
        // value was left out on purpose.
        EXPECT_EQ(c.attenuated ? 250.f : 0.f, d.Range);
        EXPECT_EQ(c.attenuated ? 250.f : 0.f, light.GetTunedRange());
        EXPECT_EQ(c.attenuated ? 250.f : 0.f, light.GetShaderRange());
        EXPECT_EQ(c.attenuated ? 0.01f : 0.f, d.Attenuation1);
        EXPECT_EQ(c.cone ? 0.3f : 0.f, d.Theta);
        EXPECT_EQ(c.cone ? 0.6f : 0.f, d.Phi);
        EXPECT_EQ(c.cone ? 1.5f : 0.f, d.Falloff);
        EXPECT_FALSE(light.IsEnabled());
        EXPECT_EQ(0.f, light.GetShaderAttenuationSmooth());
        EXPECT_EQ((std::vector<std::string>{"Seabed", "Rock02"}), light.GetExcludedObjects());
        EXPECT_TRUE(light.IsObjectExcluded("Rock02"));
        // "Rock0" is the start of the excluded "Rock02", so this fails if names are compared by
        // prefix instead of as a whole.
        EXPECT_FALSE(light.IsObjectExcluded("Rock0"));
    }
}

TEST_F(LightPackTest, PositionAndDirectionFollowOnlyWhileEnabled) {
    Light light(PackLight("Spot01", ScenePack::Light::SPOT));
    D3DXMATRIX world;
    D3DXMatrixRotationX(&world, 3.14159265f / 2);  // local -z turns to world +y
    // Direct3D matrices keep the translation in the fourth row.
    world._41 = 1, world._42 = 2, world._43 = 3;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    light.SetMatrix(world);
    // With identity passed in, the light's own matrix alone decides position and direction.
    light.UpdateTransform(identity);
    EXPECT_EQ(0.f, light.GetD3DLight().Position.x);  // disabled: nothing follows
    light.Enable();
    light.UpdateTransform(identity);
    EXPECT_EQ(3.f, light.GetD3DLight().Position.z);
    // The cosine of a float quarter turn is about -4e-8 and not zero, so the direction needs a
    // tolerance, while the translation is copied exactly.
    EXPECT_NEAR(1.f, light.GetDirection().y, 1e-6f);
    EXPECT_NEAR(0.f, light.GetDirection().z, 1e-6f);
    EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 1), light.GetWorldPosition4());
    // Following the identity matrix would give z = 0 and a direction along -z. Staying at 3 and +y
    // shows that a disabled light keeps its last values.
    light.Disable();
    light.SetMatrix(identity);
    light.UpdateTransform(identity);
    EXPECT_EQ(3.f, light.GetD3DLight().Position.z);
    EXPECT_NEAR(1.f, light.GetDirection().y, 1e-6f);
}

class LightListTest : public DeviceTest {
protected:
    // `count` enabled point lights, light i at x = i, in one list.
    void MakeLights(int count) {
        for (int i = 0; i < count; ++i) {
            m_lights.push_back(std::make_unique<Light>(PackLight("Omni" + std::to_string(i), ScenePack::Light::POINT)));
            Light* light = m_lights.back().get();
            // x equals the light's number, so a position read back from a slot tells which light
            // sits there.
            light->SetWorldMatrix(Translation(float(i), 0, 0));
            light->Enable();
            m_list.AddLight(light);
        }
        m_list.Renumber();
    }
    std::vector<int> DeviceIndices() const {
        std::vector<int> indices;
        for (const auto& light : m_lights) indices.push_back(light->GetDeviceIndex());
        return indices;
    }
    // Compares the whole call text, arguments included; each comparison adds 0 or 1.
    int Count(const std::string& call) const {
        int n = 0;
        for (const std::string& c : Calls()) n += c == call;
        return n;
    }

    std::vector<std::unique_ptr<Light>> m_lights;
    // Declared after the lights, so it is destroyed before the lights it points to.
    SceneLightList m_list;
};

TEST_F(LightListTest, NineLightsFillEightSlots) {
    MakeLights(9);
    // Renumber counts past the eight slots and gives the ninth light index 8. The limit takes
    // effect in Update, which activates only the first eight.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), DeviceIndices());
    ClearCalls();
    m_list.Update();
    EXPECT_EQ(8u, m_list.GetActiveLights().size());
    EXPECT_EQ(8, m_cache->GetEnabledLightCount());
    EXPECT_EQ(0, Count("SetLight(8)"));
    EXPECT_EQ(8u, platform::testing::DeviceCallCount("SetLight"));
    EXPECT_EQ(1, Count("LightEnable(7,1)"));
    EXPECT_EQ(8, m_lights[8]->GetDeviceIndex());
    // The device and the cache hold each light with its world position.
    for (DWORD slot = 0; slot < 8; ++slot) {
        D3DLIGHT9 onDevice, cached;
        ASSERT_EQ(D3D_OK, m_device->GetLight(slot, &onDevice));
        ASSERT_EQ(D3D_OK, m_cache->GetLight(slot, &cached));
        EXPECT_EQ(float(slot), onDevice.Position.x);
        EXPECT_EQ(float(slot), cached.Position.x);
    }
    // The ninth light switches nothing.
    ClearCalls();
    m_lights[8]->ApplyEnable(false);
    // Light 3 holds a slot, so its one recorded call proves that ApplyEnable does reach the device
    // when the index is in range.
    m_lights[3]->ApplyEnable(false);
    EXPECT_EQ((std::vector<std::string>{"LightEnable(3,0)"}), Calls());
}

TEST_F(LightListTest, DisabledLightsGiveUpTheirSlots) {
    MakeLights(4);
    m_list.Update();
    m_lights[1]->Disable();
    m_list.Renumber();
    // A disabled light gets -1 and the later ones close the gap: light 2 moves from slot 2 to 1,
    // light 3 from 3 to 2.
    EXPECT_EQ((std::vector<int>{0, -1, 1, 2}), DeviceIndices());
    ClearCalls();
    m_list.Update();
    // Update first switches off all four slots that were on, then sets and enables the three in
    // use. Without the first pass slot 3 would keep shining with its old light.
    EXPECT_EQ((std::vector<std::string>{"LightEnable(0,0)", "LightEnable(1,0)", "LightEnable(2,0)",
                                        "LightEnable(3,0)", "SetLight(0)", "LightEnable(0,1)", "SetLight(1)",
                                        "LightEnable(1,1)", "SetLight(2)", "LightEnable(2,1)"}),
              Calls());
    EXPECT_EQ(3, m_cache->GetEnabledLightCount());
    EXPECT_FALSE(m_cache->IsLightEnabled(3));
    // Enabled again, it takes the next free slot in list order.
    m_lights[1]->Enable();
    m_list.Renumber();
    m_list.Update();
    // List position decides, not the order of enabling: light 1 gets slot 1 back, and lights 2 and
    // 3 move up again.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), DeviceIndices());
    EXPECT_EQ(m_lights[1].get(), m_list.GetActiveLights()[1]);
}

TEST_F(LightListTest, TheListIsTheSharedLightSet) {
    MakeLights(3);
    // A second scene's lights join the same list after the first's.
    Light other(PackLight("Other", ScenePack::Light::DIRECTIONAL));
    other.Enable();
    m_list.AddLight(&other);
    m_list.Renumber();
    EXPECT_EQ(3, other.GetDeviceIndex());
    m_list.Update();
    const ILightSet* set = GetCurrentLightSet(*m_cache);
    ASSERT_EQ(static_cast<const ILightSet*>(&m_list), set);
    ASSERT_EQ(4u, set->GetEnabledLightCount());
    for (size_t i = 0; i < 4; ++i) {
        const ILight* light = set->GetEnabledLight(i);
        D3DLIGHT9 cached;
        ASSERT_EQ(D3D_OK, m_cache->GetLight(DWORD(i), &cached));
        // Compares the complete structure byte by byte, so a difference in any field counts.
        EXPECT_EQ(0, std::memcmp(&cached, &light->GetD3DLight(), sizeof cached)) << i;
    }
    // One past the last light gives null, unlike an unchecked vector access.
    EXPECT_EQ(nullptr, set->GetEnabledLight(4));
    // Each scene's update sets the same slots again.
    ClearCalls();
    m_list.Update();
    EXPECT_EQ(4, m_cache->GetEnabledLightCount());
    EXPECT_EQ(4u, platform::testing::DeviceCallCount("SetLight"));
    // Another list becomes the current set; a list that goes leaves none behind.
    {
        SceneLightList second;
        // This list is empty, yet its Update switches off the four slots the other list had
        // filled, so the clearing does not depend on which list enabled them.
        second.Update();
        EXPECT_EQ(static_cast<const ILightSet*>(&second), GetCurrentLightSet(*m_cache));
        EXPECT_EQ(0, m_cache->GetEnabledLightCount());
    }
    // The destroyed list clears the pointer; the earlier list does not become current again by
    // itself.
    EXPECT_EQ(nullptr, GetCurrentLightSet(*m_cache));
    EXPECT_EQ(&other, m_list.FindLight(3));
    EXPECT_EQ(nullptr, m_list.FindLight(4));
    // Empties the list without destroying the lights, which belong to the fixture and to this
    // function. It also drops the pointer to `other`, which goes out of scope before the list
    // does.
    m_list.Delete();
    EXPECT_EQ(0u, m_list.GetLightCount());
}

TEST_F(LightListTest, FailedDeviceCallsLeaveTheCacheRecord) {
    MakeLights(2);
    m_lights[0]->SetDiffuseRGB(0.25f, 0.125f, 0.0625f);  // unlike anything the cache held before
    // Each request makes one call fail. Light 0 loses both its SetLight and its LightEnable, while
    // light 1 goes through, hence the enabled count of 1 below.
    platform::testing::FailCall(D3DCall::SetLight);
    platform::testing::FailCall(D3DCall::LightEnable);
    m_list.Update();
    D3DLIGHT9 cached;
    m_cache->GetLight(0, &cached);
    EXPECT_NE(0, std::memcmp(&cached, &m_lights[0]->GetD3DLight(), sizeof cached));  // never set
    EXPECT_FALSE(m_cache->IsLightEnabled(0));  // never switched on
    EXPECT_TRUE(m_cache->IsLightEnabled(1));
    EXPECT_EQ(1, m_cache->GetEnabledLightCount());
    // The slot order still matches the active list.
    EXPECT_EQ(2u, m_list.GetEnabledLightCount());
    EXPECT_EQ(m_lights[1].get(), m_list.GetEnabledLight(1));
}

}  // namespace
