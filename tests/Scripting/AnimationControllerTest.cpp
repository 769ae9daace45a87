// The animation controller on a loaded pack: lengths and range markers, starts and blended starts,
// the current entry, speeds, progress, skeletal set-up and its undoing, and the script forms.
#include <lua.hpp>

#include <cmath>
#include <memory>

#include "Engine/Mesh.h"
#include "Scene/SceneFixture.h"
#include "Scripting/AnimationController.h"
#include "Scripting/SkeletalAnimationModifierSSE.h"
#include "Scripting/SkinningSwitch.h"
#include "SkinnedTube.h"

namespace pelagor::test {
namespace {

// Each test gets a freshly written and loaded pack, one controller and one Lua state. The tests
// read results from the controller, from the scene objects it drives and from the log.
class AnimationControllerTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        // The switch is state of the whole process, so it is reset before the pack loads and again
        // in TearDown; otherwise one test's choice would carry into the next.
        ResetProcessWide<SkinningSwitch>();
        ScenePackWriter writer;
        writer.AddMaterial("Skin");
        // A swimmer with a second of key frames, 30 a second, and a child that follows it.
        ScenePack::GeomObject* swimmer = writer.AddGeomObject("Swimmer", Translation(0, 0, 0));
        // The times are thirtieths of a second in whole milliseconds: k / 3 makes up what 33
        // drops. Key 1 falls at 33, key 3 at 99 + 1 = 100 and key 30 at 990 + 10 = 1000, which is
        // exactly the end of the range set below.
        for (int k = 1; k <= 30; ++k)
            AddMatrixFrame(swimmer->mutable_object(), k * 33 + k / 3, Translation(float(k), 0, 0));
        swimmer->mutable_object()->set_animtimestart(0);
        swimmer->mutable_object()->set_animtimeend(1000);
        ScenePack::GeomObject* fin = writer.AddGeomObject("Fin", Translation(0, 1, 0), "Swimmer");
        AddMatrixFrame(fin->mutable_object(), 500, Translation(0, 2, 0));
        // Two mesh frames: a mesh-frame animation.
        ScenePack::GeomObject* blob = writer.AddGeomObject("Blob", Translation(0, 0, 0));
        // The two calls differ only in the last argument, the mesh frame. Frames 0 and 1 are what
        // the "wobble" entry plays.
        writer.AddMesh(blob, "Skin", kFvfPositionNormal, 3, 0);
        writer.AddMesh(blob, "Skin", kFvfPositionNormal, 3, 1);
        AddBoneChain(writer, 3);
        AddSkinnedTube(writer, "Skin", 3);
        Load("Anim.SSS", writer);
        m_controller = std::make_unique<AnimationController>();
        L = luaL_newstate();
    }
    // The controller goes while the scene still stands, because its destruction takes modifiers
    // off the scene's objects. Resetting it is harmless when a test has already done so.
    void TearDown() override {
        lua_close(L);
        m_controller.reset();
        ResetProcessWide<SkinningSwitch>();
        SceneFixture::TearDown();
    }
    Object* Get(const std::string& name) { return m_scene->FindObject(name); }

    std::unique_ptr<AnimationController> m_controller;
    lua_State* L = nullptr;
};

// An entry's length is its frame count over 30 a second, divided by its speed: (40 - 10) / 30 = 1
// s, and at speed 2 it is 0.5 s.
TEST_F(AnimationControllerTest, LengthsComeFromFramesSpeedAndTheObjectsRange) {
    m_controller->AddMatrixAnimation("swim", Get("Swimmer"), 10, 40);
    m_controller->SetAnimationSpeed("swim", 2.f);
    EXPECT_FLOAT_EQ(m_controller->GetAnimationLength("swim"), 0.5f);

    // The markers play the object's whole range, and the length is that range's.
    m_controller->AddMatrixAnimation("all", Get("Swimmer"), AnimationController::kRangeStart,
                                     AnimationController::kRangeEnd);
    // The object's range runs from 0 to 1000 ms, so the length is 1 s whatever numbers the markers
    // themselves have.
    EXPECT_FLOAT_EQ(m_controller->GetAnimationLength("all"), 1.f);
    ASSERT_TRUE(m_controller->Start(0.f, "all", -1, false, false));
    EXPECT_FLOAT_EQ(m_controller->GetLength(), 1.f);
    EXPECT_TRUE(Get("Swimmer")->IsAnimationStarted(false));
    AdvanceSeconds(0.5);
    // Half a second into a 1 s range gives progress 0.5, and the object's own clock reads 500 ms.
    // The tolerances leave room for rounding to whole milliseconds.
    EXPECT_NEAR(m_controller->GetAnimationProgress("all"), 0.5f, 1e-3);
    EXPECT_NEAR(Get("Swimmer")->GetAnimationTime(), 500u, 1);
}

TEST_F(AnimationControllerTest, NothingPlaysBeforeTheFirstStart) {
    m_controller->AddMatrixAnimation("swim", Get("Swimmer"), 0, 30);
    // The object is started directly, behind the controller's back. Its entry must still count as
    // not started, since the controller has no current entry yet.
    Get("Swimmer")->StartAnimation(0, 1000, 1.f, -1, false, false, 0);
    EXPECT_FALSE(m_controller->IsAnimationStarted("swim"));
    EXPECT_EQ(m_controller->GetAnimationProgress("swim"), 0.f);
    ASSERT_TRUE(m_controller->Start(0.f, "swim", -1, true, false));
    EXPECT_TRUE(m_controller->IsAnimationStarted("swim"));
    // The first flag of Start, true here, carries the start to the child, and Stop then halts
    // both. A stop shows as speed 0 and leaves the entry current.
    EXPECT_TRUE(Get("Fin")->IsAnimationStarted(false));
    m_controller->Stop("swim");
    EXPECT_EQ(Get("Swimmer")->GetAnimationSpeed(), 0.f);
    EXPECT_EQ(Get("Fin")->GetAnimationSpeed(), 0.f);
    EXPECT_EQ(m_controller->GetCurrent(), m_controller->FindAnimation("swim"));
}

// Both entries drive the same object, so a speed given to the one not playing must only be stored;
// applied at once, it would change the motion of the other.
TEST_F(AnimationControllerTest, SpeedOfAnEntryNotCurrentWaitsForItsStart) {
    m_controller->AddMatrixAnimation("slow", Get("Swimmer"), 0, 30);
    m_controller->AddMatrixAnimation("fast", Get("Swimmer"), 0, 30);
    ASSERT_TRUE(m_controller->Start(0.f, "slow", -1, false, false));
    m_controller->SetAnimationSpeed("fast", 3.f);
    EXPECT_EQ(Get("Swimmer")->GetAnimationSpeed(), 1.f);
    EXPECT_FLOAT_EQ(m_controller->GetLength(), 1.f);
    m_controller->SetAnimationSpeed("slow", 0.5f);  // current and playing: at once
    EXPECT_EQ(Get("Swimmer")->GetAnimationSpeed(), 0.5f);
    ASSERT_TRUE(m_controller->Start(0.f, "fast", -1, false, false));
    EXPECT_EQ(Get("Swimmer")->GetAnimationSpeed(), 3.f);
    // The stored speed takes effect with the start: 30 frames last 1 s, and at speed 3 a third of
    // that.
    EXPECT_FLOAT_EQ(m_controller->GetLength(), 1.f / 3.f);
}

TEST_F(AnimationControllerTest, MeshEntriesStartPlainlyAndRefuseBlending) {
    auto* blob = static_cast<GeomObject*>(Get("Blob"));
    m_controller->AddMeshAnimation("wobble", blob, 0, 1);
    EXPECT_FALSE(m_controller->StartBlended(0.3f, "wobble", -1, 0.f, false, false));
    EXPECT_NE(NewLog().find("Error at function AnimationController::StartBlended impossible to start mesh animation "
                            "with blending.\n"),
              std::string::npos);
    // The refused blended start still makes the entry current, which is why GetLength answers for
    // it: one frame step, 1/30 s.
    EXPECT_EQ(m_controller->GetCurrent(), m_controller->FindAnimation("wobble"));
    EXPECT_FLOAT_EQ(m_controller->GetLength(), 1.f / 30.f);

    ASSERT_TRUE(m_controller->Start(0.f, "wobble", -1, false, false));
    EXPECT_TRUE(m_controller->IsAnimationStarted("wobble"));
    // A zero duration has no progress rather than NaN.
    blob->GetMeshAnimation().m_length = 0.f;
    EXPECT_EQ(m_controller->GetAnimationProgress("wobble"), 0.f);

    UnitAnimationParameters parameters;
    // Parameters without a name start nothing. Once named, they start the entry and get the
    // controller's time written back as their start time, here about 2 s after the advance.
    EXPECT_FALSE(m_controller->StartFromParameters(&parameters));
    parameters.name = "wobble";
    AdvanceSeconds(2);
    ASSERT_TRUE(m_controller->StartFromParameters(&parameters));
    EXPECT_FLOAT_EQ(parameters.startTime, m_controller->GetTime());
    EXPECT_GT(parameters.startTime, 1.9f);
}

// A wrong name must never stop a script: calls return false or 0 and leave a message in the log.
TEST_F(AnimationControllerTest, UnknownNamesAreLogged) {
    EXPECT_FALSE(m_controller->Start(0.f, "ghost", 1, false, false));
    EXPECT_FALSE(m_controller->StartBlended(0.5f, "ghost", 1, 0.f, false, false));
    m_controller->Stop("ghost");
    m_controller->SetAnimationSpeed("ghost", 2.f);
    EXPECT_FALSE(m_controller->IsAnimationStarted("ghost"));
    EXPECT_EQ(m_controller->GetAnimationLength("ghost"), 0.f);
    EXPECT_EQ(m_controller->GetAnimationProgress("ghost"), 0.f);
    // First the skinned object is unknown, then the bone. Each has its own message, and neither
    // call may leave a half-made entry behind.
    m_controller->AddSkeletalAnimation("bend", 0, 10, m_scene.get(), "Bone0", "Nobody");
    m_controller->AddSkeletalAnimation("bend", 0, 10, m_scene.get(), "Nobone", "Tube");
    const std::string log = NewLog();
    for (const char* text :
         {"Error at function AnimationController::Start no animation with given name \"ghost\".\n",
          "Error at function AnimationController::StartBlended no animation with given name \"ghost\".\n",
          "Error at function AnimationController::Stop no animation with given name \"ghost\".\n",
          "Error at function AnimationController::SetAnimationSpeed no animation with given name \"ghost\".\n",
          "ERROR: At function AnimationController::IsAnimationStarted trying to get status of unknown animation "
          "\"ghost\".\n",
          "Error at function AnimationController::GetAnimationLength no animation with name \"ghost\".\n",
          "Error while adding animation no GeomObject with name \"Nobody\"\n",
          "Error while adding animation no object with name \"Nobone\"\n"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    EXPECT_EQ(m_controller->GetAnimations().size(), 0u);
}

TEST_F(AnimationControllerTest, SkeletalSetUpHappensOnceAndIsUndone) {
    auto* tube = static_cast<GeomObject*>(Get("Tube"));
    D3DXMATRIX placed;
    D3DXMatrixTranslation(&placed, 0, 5, 0);
    tube->SetWorldMatrix(placed);
    tube->SetVisible(false, false);
    m_controller->AddSkeletalAnimation("bend", 0, 10, m_scene.get(), "Bone0", "Tube");
    m_controller->AddSkeletalAnimation("curl", 10, 20, m_scene.get(), "Bone0", "Tube");
    // Two entries on the same bone root and tube share one skinning, so the tube gets a single
    // modifier; a second would skin it twice.
    ASSERT_EQ(m_controller->GetSkinnings().size(), 1u);
    EXPECT_EQ(m_controller->GetAnimations().size(), 2u);
    EXPECT_EQ(tube->GetModifierCount(), 1);
    EXPECT_EQ(tube->GetModifier(0)->GetName(), "SkeletalAnimationModifierSSE");
    // Set-up makes the hidden tube visible but keeps the world matrix it was placed with.
    EXPECT_TRUE(tube->IsVisible());
    EXPECT_EQ(tube->GetWorldMatrix(), placed);
    // Culled by the box of its skin, which the first skin sets: none bounds it before.
    EXPECT_TRUE(tube->GetMesh(0)->GetBoxCulling());
    EXPECT_FALSE(tube->GetMesh(0)->IsVertexBoxBounded());
    // This plain pointer is only borrowed from the controller's skinning, so it must not be used
    // after the reset below.
    auto* modifier = m_controller->GetSkinnings()[0]->modifier.get();
    EXPECT_TRUE(modifier->IsBound());
    EXPECT_EQ(modifier->GetBoneCount(), 3);
    m_controller->SetSkeletalModifierFlag(false);
    EXPECT_FALSE(modifier->IsEnabled());

    // Destroying the controller undoes the set-up: the tube, which lives on in the scene, loses
    // its modifier.
    m_controller.reset();
    EXPECT_EQ(tube->GetModifierCount(), 0);
    EXPECT_TRUE(tube->GetMesh(0)->GetBoxCulling());
}

// The script forms take their arguments from the top of the Lua stack downwards, so the last one
// pushed is read first.
TEST_F(AnimationControllerTest, ScriptFormsReadFromTheTopAndCheckTheStack) {
    Object* swimmer = Get("Swimmer");
    lua_pushstring(L, "swim");
    lua_pushnumber(L, 10.7);
    lua_pushnumber(L, 40.2);
    EXPECT_EQ(m_controller->LuaAddAnimation(L, swimmer), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    const AnimationController::Animation* swim = m_controller->FindAnimation("swim");
    ASSERT_NE(swim, nullptr);
    // Fractions are cut off, not rounded: 10.7 becomes 10 and 40.2 becomes 40.
    EXPECT_EQ(swim->firstFrame, 10);
    EXPECT_EQ(swim->lastFrame, 40);

    // One argument too many: the first stays below what was read.
    lua_pushstring(L, "extra");
    lua_pushstring(L, "swim");
    lua_pushnumber(L, 2);
    lua_pushboolean(L, 1);
    lua_pushboolean(L, 0);
    EXPECT_EQ(m_controller->LuaStart(L), 0);
    // Four of the five values are taken, and "extra" stays at the bottom without a stack size
    // message.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(m_controller->IsAnimationStarted("swim"));
    EXPECT_EQ(NewLog().find("stack size error"), std::string::npos) << NewLog();
    lua_settop(L, 0);

    // A flag given as a number is a bad parameter; nothing below it is read.
    lua_pushstring(L, "swim");
    lua_pushnumber(L, 2);
    lua_pushboolean(L, 1);
    lua_pushnumber(L, 1);
    EXPECT_EQ(m_controller->LuaStart(L), 0);
    // The bad value is on top and is met first, so all four values remain and the test clears the
    // stack itself.
    EXPECT_EQ(lua_gettop(L), 4);
    lua_settop(L, 0);
    // A lone number lacks the other frame and the name, so this too is reported as bad parameters.
    lua_pushnumber(L, 3);
    EXPECT_EQ(m_controller->LuaAddAnimation(L, swimmer), 0);
    lua_settop(L, 0);
    lua_pushstring(L, "swim");
    lua_pushboolean(L, 0);
    EXPECT_EQ(m_controller->LuaStop(L), 0);
    lua_pushstring(L, "ghost");
    // The result 1 is the count of values returned to Lua: even an unknown name pushes a number,
    // 0.
    EXPECT_EQ(m_controller->LuaGetAnimationLength(L), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);
    const std::string log = NewLog();
    EXPECT_NE(log.find("Units Error: bad parameters at function AnimationController::Start\n"), std::string::npos);
    EXPECT_NE(log.find("Units Error: bad parameters at function AnimationController::AddAnimation\n"),
              std::string::npos);
    // The swimmer was set going by the good LuaStart above; speed 0 shows that LuaStop reached it
    // and that the rejected start did not.
    EXPECT_EQ(swimmer->GetAnimationSpeed(), 0.f);
}

}  // namespace
}  // namespace pelagor::test
