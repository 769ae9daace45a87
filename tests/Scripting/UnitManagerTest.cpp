// The unit manager as a clone factory: creation and its refusals, cloning a unit with its object
// tree (breadth first, material copies, renamed bones), script units through a stand-in "Unit"
// class, deletion, and the neighbour queries.
#include <lua.hpp>

#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Scripting/LuaBinder.h"
#include "UnitFixture.h"

namespace pelagor::test {
namespace {

using UnitManagerTest = UnitFixture;

TEST_F(UnitManagerTest, TheFirstUnitIsTheProtoypeWithIdOne) {
    CUnit* fish = CreateFish();
    ASSERT_NE(fish, nullptr);
    EXPECT_EQ(fish->id, 1);
    EXPECT_EQ(m_manager->GetUnitByIndex(0), fish);
    // Valid indices run from 0 to the count less one; the values just outside either end give
    // null.
    EXPECT_EQ(m_manager->GetUnitByIndex(-1), nullptr);
    EXPECT_EQ(m_manager->GetUnitByIndex(m_manager->GetUnitCount()), nullptr);
    EXPECT_EQ(fish->rootObject, Get("Fish01Dummy01"));
    EXPECT_EQ(fish->geomObject, m_scene->GetGeomObject("Fish01"));
    EXPECT_EQ(fish->scene, m_scene.get());
    EXPECT_EQ(fish->manager, m_manager.get());
    // Half the larger of the body's x and y extents: head to tail fin along y.
    EXPECT_NEAR(fish->radius, 2.099f, 0.001f);
    // The unit is called Fish01, so this miss shows that names are matched with case.
    EXPECT_EQ(m_manager->FindUnit("fish01"), nullptr);
}

// All three cases ask for the name Fish01, which is already taken. The first two still have to log
// their own line, so a bad dummy or mesh is reported even when the name would be refused as well.
TEST_F(UnitManagerTest, RefusedCreationsLogOneLineAndKeepTheCounter) {
    ASSERT_NE(CreateFish(), nullptr);
    struct Case {
        const char* dummy;
        const char* geometry;
        const char* line;
    } const cases[] = {
        {"NoDummy", "Fish01", "Unit dummy name \"NoDummy\" is incorrect"},
        {"Fish01Dummy01", "NoBody", "Unit mesh name \"NoBody\" is incorrect"},
        {"Fish01Dummy01", "Fish01", "Unit with name \"Fish01\" already exist."},
    };
    for (const Case& c : cases) {
        MarkLog();
        EXPECT_EQ(m_manager->CreateUnit(c.dummy, c.geometry, "Fish01"), nullptr) << c.line;
        EXPECT_EQ(Count(Logged(), c.line), 1) << c.line;
    }
    // Only the unit name has to be unique: this unit shares its dummy and mesh with the first. Its
    // id is 2, although three refused calls came in between.
    CUnit* second = m_manager->CreateUnit("Fish01Dummy01", "Fish01", "Fish02");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->id, 2);
    // Ids are never reused.
    m_manager->DeleteUnit("Fish02");
    EXPECT_EQ(m_manager->CreateUnit("Fish01Dummy01", "Fish01", "Fish03")->id, 3);
    MarkLog();
    // The name went with the first deletion, so a second one finds no unit and only logs.
    m_manager->DeleteUnit("Fish02");
    EXPECT_EQ(Count(Logged(), "Error while deleting unit. No unit with name. \"Fish02\""), 1);
}

// CloneUnit appends the postfix to the names of the unit, its objects, its bones and its material.
// The test checks the copy's links and names, and that the prototype's mesh keeps its own.
TEST_F(UnitManagerTest, ACloneCarriesThePostfixOnEveryObjectAndBoneAndOwnsItsMaterial) {
    // A plain object under the dummy is cloned too.
    Object* marker = new Object("Fish01Marker");
    Get("Fish01Dummy01")->Link(marker);
    m_scene->AddObject(marker);
    CUnit* fish = CreateFish();
    // These values are set before cloning so that the checks below can tell a copied setting from
    // one left at its default. smoothRotation is false here and true in the clone, so it is not
    // carried over.
    fish->speed = 3.f;
    fish->maxRotationSpeed = 2.f;
    fish->smoothRotation = false;

    CUnit* clone = m_manager->CloneUnit("Fish01", "_0");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->name, "Fish01_0");
    EXPECT_EQ(clone->id, 2);
    EXPECT_EQ(clone->rootObject, Get("Fish01Dummy01_0"));
    EXPECT_EQ(clone->geomObject, m_scene->GetGeomObject("Fish01_0"));
    // Settings are copied, but not all of them.
    EXPECT_EQ(clone->speed, 3.f);
    EXPECT_EQ(clone->maxRotationSpeed, 2.f);
    EXPECT_TRUE(clone->smoothRotation);

    // The same tree under new names; the light stays with the prototype.
    const std::pair<const char*, const char*> parents[] = {
        {"Fish01Dummy01_0", "SceneRoot"}, {"Fish01Bone0_0", "Fish01Dummy01_0"}, {"Fish01_0", "Fish01Dummy01_0"},
        {"Fish01Marker_0", "Fish01Dummy01_0"}, {"Fish01Bone1_0", "Fish01Bone0_0"}, {"Fish01Eye_0", "Fish01_0"},
        {"Fish01Bone2_0", "Fish01Bone1_0"},
    };
    // The linked parent and the stored parent name are checked separately, since a clone could
    // hang in the right place and still carry the prototype's parent name.
    for (const auto& [child, parent] : parents) {
        ASSERT_NE(Get(child), nullptr) << child;
        ASSERT_NE(Get(child)->GetParent(), nullptr) << child;
        EXPECT_EQ(Get(child)->GetParent()->GetName(), parent) << child;
        EXPECT_EQ(Get(child)->GetParentName(), parent) << child;
    }
    // The marker stays a plain object; cloning does not turn it into a geometry object.
    EXPECT_EQ(Get("Fish01Marker_0")->GetType(), Object::TypeObject);
    EXPECT_EQ(Get("Fish01Lamp_0"), nullptr);

    Mesh* source = m_scene->GetGeomObject("Fish01")->GetMesh(0);
    Mesh* copy = m_scene->GetGeomObject("Fish01_0")->GetMesh(0);
    ASSERT_EQ(copy->GetNumBones(), 3u);
    // Both meshes are read, because renaming the bones through a list shared with the prototype
    // would pass the first check and break the second.
    for (unsigned b = 0; b < 3; ++b) {
        EXPECT_EQ(copy->GetBone(b).name, "Fish01Bone" + std::to_string(b) + "_0");
        EXPECT_EQ(source->GetBone(b).name, "Fish01Bone" + std::to_string(b));
    }
    EXPECT_EQ(copy->GetMaterial(), m_scene->GetMaterial("FishSkin_0"));
    EXPECT_EQ(source->GetMaterial(), m_scene->GetMaterial("FishSkin"));
    // Without this the material check on the copy would also pass if the mesh had no material and
    // the lookup found none, null being equal to null.
    EXPECT_NE(m_scene->GetMaterial("FishSkin_0"), nullptr);
}

// One clone succeeds first, so that the postfix _0 is taken for the last case and there is a count
// to compare with.
TEST_F(UnitManagerTest, RefusedClonesCloneNothing) {
    CreateFish();
    ASSERT_NE(m_manager->CloneUnit("Fish01", "_0"), nullptr);
    // Counted after the good clone. An unchanged number at the end means that no refusal leaves
    // part of an object tree in the scene.
    const size_t objects = m_scene->GetObjects().size();
    struct Case {
        const char* source;
        const char* postfix;
        const char* line;
    } const cases[] = {
        {"Fish01", "", "UnitManager::Clone bad clone name postfix (postfix is empty string)."},
        {"Shark", "_1", "UnitManager::Clone no unit with name Shark."},
        {"Fish01", "_0", "UnitManager::Clone bad clone name postfix (unit with name Fish01_0 already exist)."},
    };
    for (const Case& c : cases) {
        MarkLog();
        EXPECT_EQ(m_manager->CloneUnit(c.source, c.postfix), nullptr) << c.line;
        EXPECT_EQ(Count(Logged(), c.line), 1) << c.line;
    }
    EXPECT_EQ(m_scene->GetObjects().size(), objects);
    EXPECT_EQ(m_manager->GetUnitCount(), 2);
}

// The glow hangs under the lamp, which is a light and gets no clone. Its copy therefore cannot
// keep the matching parent and moves up to the cloned dummy.
TEST_F(UnitManagerTest, AnObjectUnderAnUnclonedLightHangsUnderItsNearestClonedAncestor) {
    GeomObject* glow = new GeomObject("Fish01Glow");
    Get("Fish01Lamp")->Link(glow);
    m_scene->AddObject(glow);
    // A name already taken in the scene is logged, and the clone goes on.
    m_scene->AddObject(new GeomObject("Fish01Eye_0"));
    CreateFish();
    MarkLog();
    ASSERT_NE(m_manager->CloneUnit("Fish01", "_0"), nullptr);
    ASSERT_NE(Get("Fish01Glow_0"), nullptr);
    EXPECT_EQ(Get("Fish01Glow_0")->GetParent(), Get("Fish01Dummy01_0"));
    EXPECT_EQ(Count(Logged(), "[Clone] ERROR: Scene already contains object with name Fish01Eye_0"), 1);
}

// Units refer to each other by raw pointer, so an entry left behind after a deletion would point
// at a unit that is gone.
TEST_F(UnitManagerTest, DeletingAUnitTakesItOutOfTheOtherUnitsLists) {
    CUnit* a = CreateFish();
    CUnit* b = m_manager->CloneUnit("Fish01", "_0");
    CUnit* c = m_manager->CloneUnit("Fish01", "_1");
    // The doomed unit is entered in both of one unit's containers and in one of another's, so the
    // removal has to reach every remaining unit and both kinds of list.
    a->metUnits.insert(b);
    a->collidingUnits.push_back(b);
    c->collidingUnits.push_back(b);
    m_manager->DeleteUnit("Fish01_0");
    EXPECT_EQ(m_manager->GetUnitCount(), 2);
    EXPECT_TRUE(a->metUnits.empty());
    EXPECT_TRUE(a->collidingUnits.empty());
    EXPECT_TRUE(c->collidingUnits.empty());
    // The deleted unit's objects stay in the scene, hidden.
    EXPECT_FALSE(m_scene->GetGeomObject("Fish01_0")->IsVisible());
}

TEST_F(UnitManagerTest, NeighbourQueries) {
    CUnit* a = CreateFish();
    // A unit is not its own neighbour: alone in the manager, it has no nearest unit.
    EXPECT_EQ(m_manager->FindNearestUnit(a), nullptr);
    CUnit* b = m_manager->CloneUnit("Fish01", "_0");
    CUnit* c = m_manager->CloneUnit("Fish01", "_1");
    a->radius = 1.f;
    b->radius = 2.f;
    c->radius = 0.5f;
    a->position = D3DXVECTOR3(0, 0, 0);
    // The 50 in z would put this unit far out of reach if height counted, yet the checks below
    // treat it as 3 away.
    b->position = D3DXVECTOR3(3, 0, 50);
    c->position = D3DXVECTOR3(-3, 0, 0);
    // Radii summing exactly to the distance do not take the place; z does not count.
    EXPECT_FALSE(m_manager->IsPlaceTaken(D3DXVECTOR3(0, 0, 0), a));
    // From x 0.01 the distance to b is 2.99, less than the radii 1 + 2 = 3, so the place is taken.
    // The unit passed in is itself left out; otherwise its own position would have counted as
    // taken in the check before.
    EXPECT_TRUE(m_manager->IsPlaceTaken(D3DXVECTOR3(0.01f, 0, 0), a));
    EXPECT_FALSE(m_manager->IsUnitOverlapping(a));
    // A tie goes to the first unit in id order.
    b->position = D3DXVECTOR3(3, 0, 0);
    EXPECT_EQ(m_manager->FindNearestUnit(a), b);
    c->position = D3DXVECTOR3(0, 2.9f, 0);
    // Distance is measured between centres, not edges: c at 2.9 beats b at 3, although b's larger
    // radius leaves the smaller gap, 3 - 2 = 1 against 2.9 - 0.5 = 2.4.
    EXPECT_EQ(m_manager->FindNearestUnit(a), c);
    // Without a surface there is no collection to draw from.
    EXPECT_EQ(m_manager->GetRandomCollectionPosition("Feeding"), D3DXVECTOR3(0, 0, 0));
}

TEST_F(UnitManagerTest, SettersReachEveryUnit) {
    CUnit* a = CreateFish();
    CUnit* b = m_manager->CloneUnit("Fish01", "_0");
    // A copy, not a reference, because the setter below moves the corner.
    const D3DXVECTOR3 corner = a->boxCorners[0];
    m_manager->SetBoundingBoxScale(3.f);
    m_manager->SetOutputDebugInfo(true);
    m_manager->SetUsageFrustumCulling(true);
    for (CUnit* unit : {a, b}) {
        EXPECT_EQ(unit->boxScale, 3.f);
        EXPECT_TRUE(unit->debugOutput);
        EXPECT_TRUE(unit->frustumCulling);
    }
    // The box grows about its centre by the extent on each side.
    EXPECT_NEAR(a->boxCorners[0].y, corner.y - (a->boxCorners[6].y - a->boxCorners[0].y) / 3.f, 1e-4f);
    m_manager->SetOutputDebugInfo(false);
}

// A stand-in for the "Unit" script class: its constructor makes a unit the manager takes over.
int ConstructUnit(lua_State* L) {
    LuaBinderDetail::RemoveFirst(L);
    // The new unit's pointer goes into the first slot of the userdata, which stays on the stack as
    // the one result returned to Lua.
    LuaBinderDetail::PushUserdata(L, CUnit::className)[0] = new CUnit();
    return 1;
}
int UnitToString(lua_State* L) { return LuaBinderDetail::ToString(L, CUnit::className); }
int CollectUnit(lua_State* L) {
    LuaBinderDetail::Collect(L);
    return 0;
}

class ScriptUnitTest : public UnitFixture {
protected:
    void SetUp() override {
        UnitFixture::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaBinderDetail::BeginRegister(L, CUnit::className, &ConstructUnit, &LuaBinderDetail::Index,
                                       &LuaBinderDetail::NewIndex, &UnitToString, &CollectUnit);
        LuaBinderDetail::EndRegister(L);
    }
    void TearDown() override {
        // Script units run coroutines of this state, so the manager goes while it is still open.
        // The base TearDown resets the pointer again, which does nothing once it is null.
        m_manager.reset();
        lua_close(L);
        UnitFixture::TearDown();
    }
    // On failure Lua leaves the error message on top of the stack, where the tests'
    // lua_tostring(L, -1) picks it up for the report.
    bool Run(const char* code) { return luaL_dostring(L, code) == 0; }
    lua_State* L = nullptr;
};

// Swim adds one stroke and yields, so the stroke count equals the number of times the coroutine
// was resumed.
TEST_F(ScriptUnitTest, AScriptUnitRunsItsCoroutineEveryUpdate) {
    ASSERT_TRUE(Run("function Unit.Swim(self) while true do self.strokes = (self.strokes or 0) + 1; "
                    "coroutine.yield() end end"));
    CUnit* fish = m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Fish01", "Swim", L);
    ASSERT_NE(fish, nullptr);
    EXPECT_EQ(fish->id, 1);
    ASSERT_EQ(fish->coroutines.size(), 1u);
    EXPECT_EQ(fish->coroutines.front().name, "Fish01_coroutine");
    // Update has to leave the stack of the main state as deep as it found it, or every frame would
    // let it grow.
    const int top = lua_gettop(L);
    fish->Update(L);
    fish->Update(L);
    EXPECT_EQ(lua_gettop(L), top);
    // Exactly two strokes after two updates: creating the unit prepares the coroutine without
    // running it. The script also finds the unit as a global under its own name.
    ASSERT_TRUE(Run("assert(Fish01.strokes == 2)")) << lua_tostring(L, -1);
    // A clone gets its own coroutine and unit object.
    CUnit* clone = m_manager->CloneScriptUnit("Fish01", "_0", "Swim", L);
    ASSERT_NE(clone, nullptr);
    clone->Update(L);
    // Only the clone was updated, so it has one stroke and the prototype stays at two; the count
    // lives on each unit object, not on the class.
    ASSERT_TRUE(Run("assert(Fish01_0.strokes == 1 and Fish01.strokes == 2)")) << lua_tostring(L, -1);
    MarkLog();
    // An empty function name is refused with null, even though the source unit exists and the
    // postfix is free.
    EXPECT_EQ(m_manager->CloneScriptUnit("Fish01", "_1", "", L), nullptr);
    EXPECT_EQ(Count(Logged(), "bad AI function name (AI function name is empty string)"), 1);
}

TEST_F(ScriptUnitTest, AFailingCoroutineIsLoggedAndTheUpdateGoesOn) {
    ASSERT_TRUE(Run("function Unit.Sink(self) error('no water') end"));
    CUnit* fish = m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Fish01", "Sink", L);
    ASSERT_NE(fish, nullptr);
    MarkLog();
    // Unit has no function of this name, so the call logs the unit and the coroutine and adds
    // nothing; the one from creation remains.
    fish->AddCoroutine(L, "Missing");
    EXPECT_EQ(Count(Logged(), "Error in CUnit::AddCoroutine (unit: Fish01, coroutine: Missing)."), 1);
    EXPECT_EQ(fish->coroutines.size(), 1u);
    fish->Update(L);
    const std::string log = Logged();
    EXPECT_EQ(Count(log, "Error while updating units (coroutine Fish01_coroutine)."), 1) << log;
    EXPECT_EQ(Count(log, "]:1: no water"), 1) << log;
}

// Checks the whole update over three frames with the three ways a coroutine can leave a resume:
// yielding values, raising an error and returning values. None of them may leave anything on the
// main stack.
TEST_F(ScriptUnitTest, TheManagersUpdateKeepsTheScriptStackWhateverTheCoroutinesDo) {
    // A coroutine that yields, one that fails, one that ends (resuming a dead one reports false).
    ASSERT_TRUE(Run("function Unit.Swim(self) while true do coroutine.yield(1, 2, 3) end end "
                    "function Unit.Sink(self) error('no water') end "
                    "function Unit.Rest(self) return 'done', 'twice' end"));
    ASSERT_NE(m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Fish01", "Swim", L), nullptr);
    ASSERT_NE(m_manager->CloneScriptUnit("Fish01", "_1", "Sink", L), nullptr);
    ASSERT_NE(m_manager->CloneScriptUnit("Fish01", "_2", "Rest", L), nullptr);
    // Two marker values stand in for a caller's own stack contents. The depth is 2 afterwards only
    // if the updates kept them and the creating calls before left the stack empty.
    lua_pushnumber(L, 7);
    lua_pushstring(L, "below");
    MarkLog();
    for (int frame = 0; frame < 3; ++frame) m_manager->Update(L);
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_STREQ(lua_tostring(L, -1), "below");
    const std::string log = Logged();
    EXPECT_EQ(Count(log, "stack size error"), 0) << log;
    // Sink raises its error in the first frame and is dead from then on, so each of the three
    // frames logs a failure.
    EXPECT_EQ(Count(log, "Error while updating units (coroutine Fish01_1_coroutine)."), 3) << log;
    // The ended coroutine reports once it is dead: the second and third frames.
    EXPECT_EQ(Count(log, "Error while updating units (coroutine Fish01_2_coroutine)."), 2) << log;
    EXPECT_EQ(Count(log, "Error while updating units (coroutine Fish01_coroutine)."), 0) << log;
    lua_settop(L, 0);
}

// The function can be called like the class but returns a plain table, not a unit userdata. The
// manager has to give null, log the name and add no unit.
TEST_F(ScriptUnitTest, AUnitGlobalOfAnotherKindIsRefused) {
    ASSERT_TRUE(Run("Unit = function() return {} end"));
    MarkLog();
    EXPECT_EQ(m_manager->CreateScriptUnit("Fish01Dummy01", "Fish01", "Fish01", "Swim", L), nullptr);
    EXPECT_EQ(m_manager->GetUnitCount(), 0);
    EXPECT_EQ(Count(Logged(), "Error while adding unit \"Fish01\"."), 1);
}

}  // namespace
}  // namespace pelagor::test
