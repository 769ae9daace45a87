// A scene script end to end in pixels: its Init finds the objects, its Render spins the dummy,
// moves the fin round a circle and swaps the body's materials after one second. Four frames on the
// fake clock, 0.4 s apart, against golden pictures in tests/Scripting/golden
// (PELAGOR_UPDATE_GOLDEN=1 writes missing ones).
#include <string>

#include "PixelSceneFixture.h"
#include "SceneScriptFixture.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {
namespace {

class SceneScriptGoldenTest : public SceneScriptFixture<PixelSceneFixture> {
protected:
    Picture Draw() {
        m_pScene->GetRoot()->Update();
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff103050, 1.f, 0);
        m_device->BeginScene();
        m_pScene->Render();
        m_device->EndScene();
        return ReadBackBufferOpaque(m_device);
    }
};

TEST_F(SceneScriptGoldenTest, InitFindsTheObjectsAndRenderMovesThem) {
    if (!Ready()) return;
    ASSERT_EQ(Run(ReadScript("spin_and_orbit.lua")), "");
    ASSERT_TRUE(LuaRunProxyInit(L)) << Logged();
    EXPECT_EQ(Number("PartCount"), 3.0);
    for (int frame = 1; frame <= 4; ++frame) {
        AdvanceSeconds(0.4);
        m_proxy->OnRender(L);
        EXPECT_TRUE(MatchesGoldenIn(SuiteGoldenFolder(), Draw(), "scene_script_" + std::to_string(frame)))
            << "frame " << frame;
    }
    EXPECT_EQ(lua_gettop(L), 0);
    const std::string log = Logged();
    EXPECT_EQ(log.find("Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("LUA"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
}

}  // namespace
}  // namespace pelagor::test
