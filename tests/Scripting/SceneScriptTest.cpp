// Scene scripts through the proxy, the scene wrapper and the object wrappers, on a small scene and
// the fake clock: what a script sees, what it changes, and what each wrong call logs.
#include <cmath>
#include <string>
#include <vector>

#include "Engine/DebugInfo.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Graphics/FontTestSupport.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "SceneScriptFixture.h"
#include "common/LuaBoundsForTest.h"
#include "Scripting/LuaObject.h"
#include "Utils/ProcessWideTesting.h"

namespace pelagor::test {
namespace {

// Drives Lua scene scripts from C++ and checks them from three sides: the script's globals, the
// scene's objects and the text logged since the last mark. The fixture loads the scene pack and
// opens the state; a test then runs script text or calls the proxy's per-frame entries, and reads
// the results back. Lua globals live as long as the state, so a name set by one `Run` serves the
// later ones of that test. Tests that compare the log exactly call `MarkLog` first, or text from
// earlier steps would count too. The state must be closed before the scene goes.
class SceneScriptTest : public SceneScriptFixture<SceneFixture> {
protected:
    Object* Get(const std::string& name) { return m_pScene->FindObject(name); }
    // Sets the Lua global `scene`, which the script lines of the tests below rely on. The script
    // call has to come first: `GetSceneWrapper` only hands out a wrapper that already exists and
    // gives null before that. The pointer is good until `DeleteScene`.
    lua_Scene* SceneWrapper() {
        Run("scene = Proxy:GetScene()");
        return m_proxy->GetSceneWrapper();
    }
};

// Keeps the messages in the order they arrive, so a test can compare the whole list at once.
struct Listener : LuaMessageListener {
    void OnMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

// Compares element by element with an absolute tolerance; i = 13 is m[3][1], the y of the
// translation row. A tolerance of 0 asks for equal values, which tests use where a matrix must be
// copied or left untouched rather than recomputed.
bool Near(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i)
        if (std::fabs(a.m[i / 4][i % 4] - b.m[i / 4][i % 4]) > tolerance) return false;
    return true;
}

// --- The proxy ---

TEST_F(SceneScriptTest, GetSceneMakesOneWrapperOfTheProxysSceneAndNothingWithoutOne) {
    // `rawequal` compares identity without metamethods, so this holds only if both calls return
    // the same userdata, which also stands in the global `MainScene`.
    EXPECT_EQ(Run("a = Proxy:GetScene(); b = Proxy:GetScene(); same = rawequal(a, b) and rawequal(a, MainScene)"), "");
    EXPECT_EQ(Text("same"), "true");
    ASSERT_NE(m_proxy->GetSceneWrapper(), nullptr);
    EXPECT_EQ(m_proxy->GetSceneWrapper()->GetScene(), m_pScene);

    // The new proxy's userdata is left on the stack and `lua_setglobal` pops it. The global also
    // keeps it from being collected while `other` is in use. It was never given a scene, hence the
    // nil.
    lua_Proxy* other = LuaBinder<lua_Proxy>::NewThroughGlobal(L);
    lua_setglobal(L, "Other");
    EXPECT_EQ(Text("Other:GetScene()"), "nil");
    EXPECT_EQ(other->GetSceneWrapper(), nullptr);
}

TEST_F(SceneScriptTest, RegisterInCtrlBindsAGlobalAndRunsItsFunctionOnlyWithTheFlag) {
    *m_tuning.GetValuePtr("LuaVariables.Fish.Speed") = 2.5f;
    // The yield splits the function in two: `seen` holds the value once it has started, and would
    // turn to -1 if anything resumed it.
    Run("function OnSpeed(v) seen = v; coroutine.yield(); seen = -1 end");
    // The path is looked up below "LuaVariables.", so 'Fish.Speed' finds the 2.5 set above. With
    // the flag false the global is bound but `OnSpeed` is not run, so neither `seen` nor its
    // coroutine global exists.
    EXPECT_EQ(Run("Proxy:RegisterInCtrl('speed', 'Fish.Speed', false, 'OnSpeed')"), "");
    EXPECT_EQ(Number("speed"), 2.5);
    EXPECT_EQ(Text("seen"), "nil");
    EXPECT_EQ(Text("OnSpeed_coroutine"), "nil");

    EXPECT_EQ(Run("Proxy:RegisterInCtrl('speed2', 'Fish.Missing', true, 'OnSpeed')"), "");
    EXPECT_EQ(Number("speed2"), 0.0);  // created
    EXPECT_TRUE(m_tuning.Exists("LuaVariables.Fish.Missing"));
    EXPECT_EQ(Number("seen"), 0.0);  // ran up to its yield
    EXPECT_EQ(Text("type(OnSpeed_coroutine)"), "thread");
    *m_tuning.GetValuePtr("LuaVariables.Fish.Missing") = 7.f;
    // Copies the changed 7 into `speed2` and calls `OnSpeed` again. `seen` becomes 7, not -1, so
    // the call began a new coroutine instead of resuming the one left at its yield.
    m_proxy->UpdateCtrlValues(L);
    EXPECT_EQ(Number("speed2"), 7.0);
    EXPECT_EQ(Number("seen"), 7.0);
    EXPECT_EQ(Logged(), "");
    EXPECT_EQ(lua_gettop(L), 0);

    Run("Proxy:RegisterInCtrl('x', 'y', true, 4)");  // a number arrives as its text
    // 1 is not a boolean to this check, although Lua would treat it as true. The log is searched
    // for the line, not compared whole, because the call before it shares the same mark.
    Run("Proxy:RegisterInCtrl('x', 'y', 1, 'f')");
    EXPECT_NE(Logged().find("Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n"),
              std::string::npos);
    MarkLog();
    m_proxy->SetTuningControl(nullptr);
    Run("Proxy:RegisterInCtrl('x', 'y', false, 'f')");
    EXPECT_EQ(Logged(), "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
}

TEST_F(SceneScriptTest, CtrlValuesTimeAndChangedValues) {
    *m_tuning.GetValuePtr("Fish.Speed") = 3.f;
    // Unlike `RegisterInCtrl`, this call takes the path as it stands: it reads "Fish.Speed" and
    // leaves no entry below "LuaVariables.".
    EXPECT_EQ(Number("Proxy:GetCtrlValue('Fish.Speed')"), 3.0);
    EXPECT_FALSE(m_tuning.Exists("LuaVariables.Fish.Speed"));

    AdvanceSeconds(1.3);
    Run("t1 = Proxy:GetTime(); t2 = Proxy:GetTime()");
    EXPECT_EQ(Number("t1"), Number("t2"));
    // The number survives a round trip through float, so the script gets the time in float
    // precision: 1.3 would arrive as about 1.29999995. That is why the next check allows a
    // tolerance.
    EXPECT_EQ(Number("t1"), double(float(Number("t1"))));
    EXPECT_NEAR(Number("t1"), 1.3, 1e-3);

    // The list stops at 100 names and drops later ones: of v0 to v119 it keeps v0 to v99, so 'v99'
    // is found and 'v100' is not.
    for (int i = 0; i < 120; ++i) m_proxy->AddChangedValue("v" + std::to_string(i));
    EXPECT_EQ(m_proxy->GetChangedValues().size(), 100u);
    EXPECT_EQ(Text("Proxy:ValueChanged('v99')"), "true");
    EXPECT_EQ(Text("Proxy:ValueChanged('v100')"), "false");
    // The names must still be there while Render runs and be gone once the frame ends, so the
    // script notes the answer from inside the call.
    Run("function Proxy.Render(p) during = p:ValueChanged('v1') end");
    m_proxy->OnRender(L);
    EXPECT_EQ(Text("during"), "true");
    EXPECT_TRUE(m_proxy->GetChangedValues().empty());
    EXPECT_EQ(Text("Proxy:ValueChanged('v1')"), "false");
    EXPECT_EQ(Logged(), "");

    m_proxy->SetTuningControl(nullptr);
    EXPECT_EQ(Text("Proxy:GetCtrlValue('Fish.Speed')"), "nil");
    EXPECT_EQ(Logged(), "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
}

TEST_F(SceneScriptTest, RenderRunsInANewCoroutineEachFrameAndFailuresAreLoggedPerFrame) {
    // `count` rises before the yield and `finished` is set after it. Two frames giving 2 and nil
    // show that each starts Render from the top and that a suspended run is left where it stopped.
    Run("count = 0; function Proxy.Render(p) count = count + 1; coroutine.yield(); finished = true end");
    m_proxy->OnRender(L);
    // Keeps the first frame's coroutine, since the next frame puts its own into the global
    // `Proxy_Coroutine`.
    Run("first = Proxy_Coroutine");
    m_proxy->OnRender(L);
    EXPECT_EQ(Number("count"), 2.0);
    EXPECT_EQ(Text("finished"), "nil");
    EXPECT_EQ(Text("rawequal(first, Proxy_Coroutine)"), "false");
    EXPECT_EQ(Text("coroutine.status(Proxy_Coroutine)"), "suspended");
    EXPECT_EQ(Logged(), "");

    Run("function Proxy.Render(p) error('broken') end");
    m_proxy->OnRender(L);
    m_proxy->OnRender(L);
    const std::string log = Logged();
    EXPECT_EQ(SceneFixture::Count(log, "Proxy:Render() failed : "), 2) << log;
    // Lua puts the chunk position before the message of `error`, so only the end of the line is
    // matched.
    EXPECT_NE(log.find("broken\n"), std::string::npos);
    EXPECT_EQ(lua_gettop(L), 0);

    // The height at each frame's entry is compared with the previous frame's.
    MarkLog();
    // Leaves one extra value on the stack, so this frame enters at height 1 where the last entered
    // at 0. Render still raises 'broken', so its failure follows directly after the stack report;
    // `rfind` with position 0 checks that the log begins with both.
    lua_pushnil(L);
    m_proxy->OnRender(L);
    lua_pop(L, 1);
    EXPECT_EQ(Logged().rfind("ERROR stack size is changing.Proxy:Render() failed", 0), 0u) << Logged();
}

// A frame's script that runs away, whatever way it tries to go on, ends with its bound logged;
// the state and the next frame go on.
TEST_F(SceneScriptTest, ARunawayScriptEndsWithItsBoundLoggedAndTheNextFrameRuns) {
    // `render` is the body of a Render function and `logged` a piece of text that must turn up in
    // the log. Bodies ending in `error(text, 0)` use the failure line to bring a result out: level
    // 0 leaves out the chunk position, so `error(require('m'), 0)` logs "failed : m".
    const struct {
        const char* render;
        const char* logged;
    } cases[] = {
        {"while true do end", "LUA: the script ran past its bound of instructions per call\n"
                              "Proxy:Render() failed : the script ran past its bound of instructions per call\n"},
        {"while true do pcall(function() while true do end end) end", "instructions per call"},
        {"while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
         "instructions per call"},
        {"while true do xpcall(function() while true do end end, function() while true do end end) end",
         "instructions per call"},
        {"while true do pcall(error) end", "instructions per call"},
        {"local function f() local ok, e = coroutine.resume(coroutine.create(f)) if not ok then error(e, 0) end end f()",
         "C stack"},
        {"local function f() coroutine.resume(coroutine.create(f)) end f() while true do end", "C stack"},
        {"local function f(s) return (string.gsub(s, '.', function() return f(s) end)) end "
         "xpcall(function() f('x') end, function() f('x') end)",
         "C stack"},
        {"tostring(setmetatable({}, {__tostring = function(t) return tostring(t) end}))", "LUA: the script"},
        {"local t = {} while true do t[#t + 1] = string.rep('x', 1000000) .. #t end", "bound of memory"},
        {"kept = {} while true do pcall(function() kept[#kept + 1] = string.rep('y', 1000000) .. #kept end) end",
         "bound of memory"},
        {"debug.sethook() while true do end", "attempt to call field 'sethook'"},
        {"jit.on() while true do end", "attempt to index global 'jit'"},
        {"require('ffi')", "module 'ffi' not found"},
        // No native code: no loadlib, and require searches no C path whatever the script sets.
        {"error(#package.loaders .. '[' .. package.cpath .. ']', 0)", "failed : 1[]\n"},
        {"package.loadlib('/lib/libc.so.6', 'puts')", "attempt to call field 'loadlib'"},
        {"package.path = '' package.cpath = '/?.so;./?.so' require('c')",
         "module 'c' not found:\n\tno field package.preload['c']\n"},
        // require loads no file, whatever path the script sets: only preloaded modules.
        {"package.path = '/dev/stdin;?.lua' require('m')", "module 'm' not found:\n\tno field package.preload['m']\n"},
        {"package.preload.m = function(name) return name end error(require('m'), 0)", "failed : m\n"},
        // Precompiled chunks are refused (the loader does not check them); source text loads.
        {"local f, e = loadstring(string.dump(function() end)) error(e, 0)", "wrong mode"},
        {"local f, e = load(string.dump(function() end), 'x', 'b') error(e, 0)", "wrong mode"},
        {"assert(loadstring('return 1')() == 1) error('text loads', 0)", "text loads"},
        {"local p, i = {'return ', '2'}, 0 assert(load(function() i = i + 1 return p[i] end)() == 2) "
         "error('a reader loads', 0)",
         "a reader loads"},
    };
    // All cases run in one Lua state, so what a script sets in `package` stays for the next. Order
    // matters: the case that expects module 'm' to be missing must stand before the one that
    // preloads it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.render);
        // Declared inside the loop, so each case has its own, and it lasts through the follow-up
        // frame as well.
        LuaBoundsForTest bounds(LuaBudget::kInstructions);
        MarkLog();
        // This only defines the function, so even an endless body returns at once; the body first
        // runs in `OnRender`.
        ASSERT_EQ(Run(std::string("function Proxy.Render(p) ") + c.render + " end"), "");
        m_proxy->OnRender(L);

        EXPECT_NE(Logged().find(c.logged), std::string::npos) << Logged();
        EXPECT_EQ(lua_gettop(L), 0);
        MarkLog();
        // Clearing `kept` lets go of the strings piled up by the memory case. The new Render has
        // to allocate a string of 1000 characters, so `frames` reads 1000 only if it ran exactly
        // once and memory can be had again.
        ASSERT_EQ(Run("kept = nil; frames = 0; function Proxy.Render(p) frames = frames + #string.rep('z', 1000) end"), "");
        m_proxy->OnRender(L);
        EXPECT_EQ(Number("frames"), 1000.0);
        EXPECT_EQ(Logged(), "");
    }
}

// A value's function that registers another value while the values are walked: the list grows
// past its capacity under the walk (eight values, the first registers a ninth), the new values
// are not walked in this pass (each ran when registered) and nothing freed is touched.
TEST_F(SceneScriptTest, AValueRegisteredWhileTheValuesUpdateRunsOnce) {
    *m_tuning.GetValuePtr("LuaVariables.Fish.Speed") = 3.f;
    // The counter gives every inner registration its own name: more1 to more4 during the set-up,
    // more5 to more8 during the walk. The inner flag must stay false, because a true one would
    // make `Grow` call itself without end.
    Run("count = 0; function Grow(v) count = count + 1; Proxy:RegisterInCtrl('more' .. count, 'Fish.Speed', false, 'Grow') end");
    for (int i = 0; i < 4; ++i) Run("Proxy:RegisterInCtrl('speed" + std::to_string(i) + "', 'Fish.Speed', true, 'Grow')");
    EXPECT_EQ(Number("count"), 4.0);
    // Eight values are listed, but only the four registered with the flag run `Grow`, so `count`
    // goes from 4 to 8. `more8` holding 3 shows that the last registration made during the walk
    // was bound too.
    m_proxy->UpdateCtrlValues(L);
    EXPECT_EQ(Number("count"), 8.0);
    EXPECT_EQ(Number("more8"), 3.0);
}

TEST_F(SceneScriptTest, InitAndCameraChangedRunners) {
    // A missing Init counts as a failure and is logged, whereas a missing CameraChanged further
    // down passes in silence.
    EXPECT_FALSE(LuaRunProxyInit(L));  // no Init
    EXPECT_NE(Logged().find("LUA: "), std::string::npos);
    MarkLog();
    Run("function Proxy.Init(p) inited = p end");
    EXPECT_TRUE(LuaRunProxyInit(L));
    EXPECT_EQ(Text("rawequal(inited, Proxy)"), "true");
    Run("function Proxy.Init(p) error('no') end");
    EXPECT_FALSE(LuaRunProxyInit(L));
    m_proxy->OnCameraChanged(L);  // none: nothing
    Run("function Proxy.CameraChanged(p) changed = true end");
    m_proxy->OnCameraChanged(L);
    EXPECT_EQ(Text("changed"), "true");
    // The one line since the mark comes from the Init that raised 'no'. Neither camera call, with
    // or without a function to run, adds another.
    EXPECT_EQ(SceneFixture::Count(Logged(), "\n"), 1) << Logged();
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(SceneScriptTest, MessagesAndNamedScenes) {
    Listener listener;
    m_proxy->AddListener(&listener);
    // A number is delivered as its text, "12". The table is refused with a log line and never
    // reaches the listener, and the script carries on.
    Run("Proxy:SendMessage(12); Proxy:SendMessage('hello'); Proxy:SendMessage({})");
    EXPECT_EQ(listener.messages, (std::vector<std::string>{"12", "hello"}));
    EXPECT_EQ(Logged(), "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
    // The listener goes out of scope before the tear-down closes the state, so the proxy must let
    // go of it here.
    m_proxy->RemoveListener(&listener);

    MarkLog();
    m_proxy->AddScene(m_pScene, "Second");
    EXPECT_EQ(Text("Proxy:GetSceneByName('Nowhere')"), "nil");
    EXPECT_EQ(Logged(), "");
    // The name given to `AddScene` is also the name of the global that holds the wrapper.
    // Arguments are evaluated from left to right, so the call comes before the global is read.
    EXPECT_EQ(Text("rawequal(Proxy:GetSceneByName('Second'), Second)"), "true");
    EXPECT_EQ(Text("Second:HasObject('Fin')"), "true");
}

TEST_F(SceneScriptTest, DeleteSceneDeletesTheWrappersOnceAndDetachesTheirUserdata) {
    // The globals keep the userdata alive past `DeleteScene`. The calls below therefore reach
    // userdata whose wrapper is gone, and must raise a script error instead of touching it.
    Run("scene = Proxy:GetScene(); fin = scene:GetObject('Fin'); fish = scene:GetGeomObject('Fish')");
    m_proxy->DeleteScene();
    EXPECT_EQ(m_proxy->GetSceneWrapper(), nullptr);
    EXPECT_NE(Run("fin:GetName()"), "");
    EXPECT_NE(Run("scene:HasObject('Fin')"), "");
    EXPECT_EQ(Text("Proxy:GetScene() ~= nil"), "true");  // a new wrapper
    m_proxy->DeleteScene();
    Run("collectgarbage()");
    // `CloseState` sets `L` to null, so the call in the tear-down does nothing more. The log
    // outlives the state and can still be read.
    CloseState();  // the proxy's destructor: nothing deleted twice (the sanitizer watches)
    EXPECT_NE(Logged().find("Lua proxy deleted.\n"), std::string::npos);
}

// --- The scene wrapper ---

TEST_F(SceneScriptTest, GetObjectMakesOneWrapperPerNameOfThePlainClass) {
    lua_Scene* wrapper = SceneWrapper();
    ASSERT_NE(wrapper, nullptr);
    Run("a = scene:GetObject('Fish'); b = scene:GetObject('Fish')");
    EXPECT_EQ(Text("rawequal(a, b) and rawequal(a, Fish)"), "true");
    ASSERT_EQ(wrapper->GetWrappers().size(), 1u);
    EXPECT_EQ(wrapper->GetWrappers()[0]->GetKind(), lua_Object::kObject);
    // Looking up a method without calling it shows which class a wrapper belongs to: the plain one
    // has `RotateX` but no `SetVisible`, the geometry one the reverse.
    EXPECT_EQ(Text("a.RotateX ~= nil and a.PrintHierarchyToLog ~= nil"), "true");
    EXPECT_EQ(Text("a.SetVisible"), "nil");

    // A later GetGeomObject warns while the plain wrapper stands first, and takes the global.
    Run("g = scene:GetGeomObject('Fish'); g2 = scene:GetGeomObject('Fish')");
    // Both calls warn, though only the first makes a wrapper: `g` and `g2` are the same userdata
    // and the list stops at two.
    EXPECT_EQ(SceneFixture::Count(Logged(), "Warning. There is object and GeomObject in scene with name \"Fish\"\n"), 2);
    EXPECT_EQ(Text("rawequal(g, Fish) and rawequal(g, g2)"), "true");
    EXPECT_EQ(Text("g.SetVisible ~= nil and g.RotateX == nil"), "true");
    EXPECT_EQ(wrapper->GetWrappers().size(), 2u);

    MarkLog();
    // "Sun" is in the scene, but as a light, so the geometry lookup reports it missing while
    // `HasObject` finds it.
    EXPECT_EQ(Text("scene:GetGeomObject('Sun')"), "nil");
    EXPECT_EQ(Text("scene:GetObject('Nobody')"), "nil");
    EXPECT_EQ(Text("scene:GetObject({})"), "nil");
    EXPECT_EQ(Logged(),
              "Error in function Scene:GetGeomObject() no object with name \"Sun\"\n"
              "Error in function Scene:GetObject() no object with name \"Nobody\"\n"
              "Error in function Scene:GetObject bad parameters\n");
    EXPECT_EQ(Text("scene:HasObject('Sun')"), "true");
    EXPECT_EQ(Text("scene:HasObject('Nobody')"), "false");
}

TEST_F(SceneScriptTest, NameListsMatchWholeNamesInOrder) {
    SceneWrapper();
    std::string all;
    // The expected text follows the scene's own container, so the script's table must list the
    // names in that order. The script adds the same trailing comma.
    for (const auto& entry : m_pScene->GetObjects()) all += entry.first + ",";
    Run("t = {}; n = scene:FillTableWithObjectNames(t, '.*'); s = table.concat(t, ',') .. ','");
    EXPECT_EQ(Text("s"), all);
    EXPECT_EQ(Number("n"), double(m_pScene->GetObjects().size()));
    // 'Fi' is only the start of some names and matches none, while 'Fi.*' covers Fin, Fish and
    // Fish_Dummy01 in full.
    Run("t = {}; n = scene:FillTableWithGeomObjectNames(t, 'Fi'); g = {}; m = scene:FillTableWithGeomObjectNames(g, 'Fi.*')");
    EXPECT_EQ(Number("n"), 0.0);
    EXPECT_EQ(Text("table.concat(g, ',')"), "Fin,Fish,Fish_Dummy01");
    EXPECT_EQ(Text("scene:FillTableWithGeomObjectNames(g, 'Sun')"), "0");
    EXPECT_EQ(Logged(), "");
    EXPECT_NE(Run("scene:FillTableWithObjectNames(5, '.*')"), "");  // Lua's indexing error, nothing leaked

    // These mistakes are logged and give nil instead of raising an error. The unclosed '(' is a
    // string but no valid pattern, and gets the same message as a wrong type.
    struct Case {
        const char* call;
        const char* log;
    } cases[] = {
        {"scene:FillTableWithGeomObjectNames('.*')",
         "Error at function Scene::FillTableWithGeomObjectNames invalid parameter count.\n"},
        {"scene:FillTableWithGeomObjectNames({})",
         "Error at function Scene::FillTableWithGeomObjectNames bad parameter 1, expected string.\n"},
        {"scene:FillTableWithObjectNames({}, '(')",
         "Error at function CUnit::FillTableWithObjects bad parameter 1, expected string.\n"},
        {"scene:FillTableWithObjectNames({}, 1, '.*')",
         "Error at function CUnit::FillTableWithObjects invalid parameter count.\n"},
    };
    for (const Case& c : cases) {
        MarkLog();
        EXPECT_EQ(Run(std::string("r = ") + c.call), "") << c.call;
        EXPECT_EQ(Logged(), c.log) << c.call;
        EXPECT_EQ(Text("r"), "nil") << c.call;
    }
}

TEST_F(SceneScriptTest, CloneUnitObjectCopiesTheTreeUnderTheObjectsParent) {
    SceneWrapper();
    // The suffix goes behind the unit's name, not at the end of each full name: Fish_Dummy01
    // becomes Fish_2_Dummy01. The other names, Fin and the material Red among them, simply end in
    // it.
    EXPECT_EQ(Text("scene:CloneUnitObject('Fish', '_2')"), "Fish_2");
    EXPECT_EQ(Logged(), "");
    Object* dummy = Get("Fish_2_Dummy01");
    Object* fish = Get("Fish_2");
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(fish, nullptr);
    ASSERT_NE(Get("Fin_2"), nullptr);
    EXPECT_EQ(fish->GetParent(), dummy);
    EXPECT_EQ(fish->GetParentName(), "Fish_2_Dummy01");
    EXPECT_EQ(Get("Fin_2")->GetParent(), dummy);
    EXPECT_EQ(dummy->GetParent(), Get("Fish_Dummy01")->GetParent());
    EXPECT_NE(m_pScene->GetMaterial("Red_2"), nullptr);
    // The copied mesh must point to the copied material, not to the "Red" of the original.
    EXPECT_EQ(static_cast<GeomObject*>(fish)->GetMesh(0)->GetMaterial(), m_pScene->GetMaterial("Red_2"));

    const std::string root = m_pScene->GetRoot()->GetName();
    // Holds strings, not literals, because the root's name is known only at run time. The root and
    // "Sun" both exist but are no units, so they get the same answer as an unknown name.
    struct Case {
        std::string call, log;
    } cases[] = {
        {"scene:CloneUnitObject('" + root + "', '_3')",
         "Error at function Scene::CloneUnitObject. Failed to find unit object " + root + " in scene.\n"},
        {"scene:CloneUnitObject('Sun', '_3')",
         "Error at function Scene::CloneUnitObject. Failed to find unit object Sun in scene.\n"},
        {"scene:CloneUnitObject('Fish', {}, false)", "Error at function Scene::CloneUnitObject bad parameter 2, expected string.\n"},
        {"scene:CloneUnitObject({}, '_3')", "Error at function Scene::CloneUnitObject bad parameter 1, expected string.\n"},
    };
    for (const Case& c : cases) {
        MarkLog();
        EXPECT_EQ(Text(c.call), "nil") << c.call;
        EXPECT_EQ(Logged(), c.log) << c.call;
    }
}

TEST_F(SceneScriptTest, ACollectedWrapperLeavesTheList) {
    lua_Scene* wrapper = SceneWrapper();
    Run("scene:GetObject('Fin'); scene:GetObject('Fish')");
    ASSERT_EQ(wrapper->GetWrappers().size(), 2u);
    // The global was the last reference to the Fin wrapper. Lua runs a userdata's finalizer in one
    // collection and frees its memory in a later one, hence two.
    Run("Fin = nil; collectgarbage(); collectgarbage()");
    ASSERT_EQ(wrapper->GetWrappers().size(), 1u);
    EXPECT_EQ(wrapper->GetWrappers()[0]->GetObject(), Get("Fish"));
    Run("Fish:OutputDebugInfo(true)");
    m_proxy->OnRender(L);  // the debug display reaches only the live wrapper
    m_proxy->DeleteScene();
}

TEST_F(SceneScriptTest, WrappersWithoutAnObjectOrASceneRefuseEveryMethod) {
    // The wrappers are made by calling the class from the script, so they have no object or scene
    // behind them. Most of the arguments are right, as in `RotateX(5)`: the log blames a
    // parameter, but what is lacking is the object. No "Object name" line follows, as there is
    // none to print.
    struct Case {
        const char* call;
        const char* result;
        const char* log;
    } cases[] = {
        {"lua_Object():RotateX(5)", "nil", "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n"},
        {"lua_Object():GetPosition()", "nil", "Object Error: bad parameters at function lua_Object::GetPosition\n"},
        {"lua_Object():IsAnimationStarted('a')", "false",
         "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n"},
        {"lua_GeomObject():SetMaterial('Red', 0)", "nil",
         "lua_GeomObject Error: bad parameter 2 at function lua_GeomObject::SetMaterial expected number.\n"},
        {"lua_Object():Link(lua_Object())", "nil", "lua_Object::Link wrong argument passed\n"},
        {"lua_Scene():GetObject('Fin')", "nil", "Error in function Scene:GetObject bad parameters\n"},
        {"lua_Scene():HasObject('Fin')", "false", "Error in function Scene:GetObject bad parameters\n"},
    };
    for (const Case& c : cases) {
        MarkLog();
        // `Text` puts the call in an extra pair of parentheses, which turns a call without results
        // into one nil; `tostring` with no argument at all would raise an error.
        EXPECT_EQ(Text(c.call), c.result) << c.call;
        EXPECT_EQ(Logged(), c.log) << c.call;
    }
    // A wrapper of the scene given an object-less child.
    SceneWrapper();
    MarkLog();
    Run("scene:GetObject('Fin'):Link(lua_Object())");
    EXPECT_EQ(Logged(), "lua_Object::Link lua_Object does not have attached Object\n");
}

// --- The object wrappers ---

TEST_F(SceneScriptTest, SetPositionDropsRotationAndTurnsComposeInTheirFrames) {
    SceneWrapper();
    Run("fin = scene:GetObject('Fin'); fin:RotateZ(30); fin:SetPosition(1, 2, 3)");
    D3DXMATRIX expected;
    D3DXMatrixTranslation(&expected, 1, 2, 3);
    EXPECT_TRUE(Near(Get("Fin")->GetMatrix(), expected));
    EXPECT_EQ(Text("fin:GetPosition()[2]"), "2");

    const D3DXMATRIX before = Get("Fin")->GetMatrix();
    // Two opposite turns about the object's own axis cancel out, and the position stays as it was.
    Run("fin:RotateX(90); fin:RotateX(-90)");
    EXPECT_TRUE(Near(Get("Fin")->GetMatrix(), before));
    // About the parent's z through its origin, not the object's own: a placed object swings round.
    Run("fin:RotateX(90); fin:RotateParentZ(90)");
    // Turning by 90 degrees about the parent's z maps (x, y) to (-y, x), so the position (1, 2, 3)
    // swings to (-2, 1, 3). `RotateZ` in the object's own frame, tried next from the same start,
    // leaves the position alone.
    const D3DXMATRIX parentZ = Get("Fin")->GetMatrix();
    Run("fin:SetPosition(1, 2, 3); fin:RotateX(90); fin:RotateZ(90)");
    EXPECT_FALSE(Near(Get("Fin")->GetMatrix(), parentZ));
    EXPECT_NEAR(parentZ._41, -2.f, 1e-5f);
    EXPECT_NEAR(parentZ._42, 1.f, 1e-5f);
    // `SetPosition` also clears the turns made above, so the first element starts at 1 and reads 2
    // after scaling.
    Run("fin:SetPosition(0, 0, 0); fin:SetScale(2)");
    EXPECT_FLOAT_EQ(Get("Fin")->GetMatrix()._11, 2.f);
    EXPECT_EQ(Logged(), "");

    MarkLog();
    Run("fin:RotateX('x')");
    Run("fin:SetPosition(1, 2)");
    EXPECT_EQ(Logged(),
              "Object Error: bad parameter (1) at function lua_Object::RotateX expected number\n"
              "\tObject name: \"Fin\"\n"
              "Object Error: bad parameters at function Object::SetPosition\n"
              "\tObject name: \"Fin\"\n");
}

TEST_F(SceneScriptTest, LinkAndUnlinkKeepTheWorldPlacementAndRefuseCycles) {
    SceneWrapper();
    Run("dummy = scene:GetObject('Fish_Dummy01'); fish = scene:GetObject('Fish'); fin = scene:GetObject('Fin')");
    // The dummy is moved and turned so that Fin's local and world matrices differ; with an
    // identity parent, a link that merely kept the local matrix would pass as well.
    Run("dummy:SetPosition(0, 5, 0); dummy:RotateZ(90); fin:RotateZ(20)");
    m_pScene->GetRoot()->Update();
    const D3DXMATRIX world = Get("Fin")->GetWorldMatrix();
    Run("fish:Link(fin)");
    // World matrices follow from the local ones only in `Update`, so it has to run after every
    // change of parent or matrix before they are compared.
    m_pScene->GetRoot()->Update();
    EXPECT_EQ(Get("Fin")->GetParent(), Get("Fish"));
    EXPECT_TRUE(Near(Get("Fin")->GetWorldMatrix(), world, 1e-4f));
    Run("fish:Unlink(fin)");
    m_pScene->GetRoot()->Update();
    // Unlinking hangs the object under the scene's root, not back under the dummy it was linked to
    // at first.
    EXPECT_EQ(Get("Fin")->GetParent(), m_pScene->GetRoot());
    EXPECT_TRUE(Near(Get("Fin")->GetWorldMatrix(), world, 1e-4f));
    EXPECT_EQ(Logged(), "");

    // The dummy under its own child: refused before its matrix or parent change.
    const D3DXMATRIX local = Get("Fish_Dummy01")->GetMatrix();
    Object* parent = Get("Fish_Dummy01")->GetParent();
    // Covers both kinds of cycle: the dummy is the parent of fish, and in the second call it would
    // be its own parent.
    Run("fish:Link(dummy); dummy:Link(dummy)");
    EXPECT_EQ(Get("Fish_Dummy01")->GetParent(), parent);
    EXPECT_TRUE(Near(Get("Fish_Dummy01")->GetMatrix(), local, 0.f));
    EXPECT_EQ(SceneFixture::Count(Logged(), "lua_Object::Link \"Fish_Dummy01\" would become its own ancestor\n"), 2);
    EXPECT_NE(Run("fish:Link(scene:GetGeomObject('Fin'))"), "");  // another class: the script error
    // The `GetGeomObject` call above also logs the warning about a plain wrapper of the same name,
    // so the mark has to move on before the exact comparison.
    MarkLog();
    Run("fish:Link(); fish:SetMatrixFromObject()");
    EXPECT_EQ(Logged(),
              "lua_Object::Link wrong argument passed\n"
              "Object Error: bad parameters at function lua_Object::SetMatrixFromObject\n\tObject name: \"Fish\"\n");
    // Takes the dummy's world matrix as Fin's local one, a plain copy, so the tolerance is 0.
    Run("fin:SetMatrixFromObjectAbs(dummy)");
    EXPECT_TRUE(Near(Get("Fin")->GetMatrix(), Get("Fish_Dummy01")->GetWorldMatrix(), 0.f));
}

TEST_F(SceneScriptTest, EulerAnglesHierarchyAndAnimationArguments) {
    SceneWrapper();
    // The script supplies the `Vector` table itself, and the returned table must carry it as its
    // metatable. Fin has only been moved, so all three angles are 0.
    Run("Vector = {}; a = scene:GetObject('Fin'):GetEulerAngles()");
    EXPECT_EQ(Text("#a == 3 and a[1] == 0 and a[2] == 0 and a[3] == 0"), "true");
    EXPECT_EQ(Text("rawequal(getmetatable(a), Vector)"), "true");

    Object* tip = new Object("Tip");
    Get("Fin")->Link(tip);
    m_pScene->AddObject(tip);
    // The expected log depends on this order: Fin comes before Fish although the pack added it
    // later. Each level below the start adds one dash, so Tip under Fin gets two.
    ASSERT_EQ(Get("Fish_Dummy01")->GetChildren().front(), Get("Fin"));
    Run("scene:GetObject('Fish_Dummy01'):PrintHierarchyToLog()");
    EXPECT_EQ(Logged(), "Hierarchy.\n\"Fish_Dummy01\"\n-\"Fin\"\n--\"Tip\"\n-\"Fish\"\n");

    MarkLog();
    // Without the second argument the call is refused before the name is looked up; with it, the
    // unknown name is what gets reported.
    Run("fin = scene:GetObject('Fin'); fin:StopAnimation('walk')");
    EXPECT_EQ(Logged(), "Units Error: bad parameters at function AnimationController::Stop\n");
    MarkLog();
    Run("fin:StopAnimation('walk', true)");
    EXPECT_EQ(Logged(), "Error at function AnimationController::Stop no animation with given name \"walk\".\n");
    MarkLog();
    EXPECT_EQ(Text("fin:IsAnimationStarted({})"), "false");
    Run("fin:SetStartAnimationFromParent(true, 1)");
    EXPECT_EQ(Logged(),
              "Object Error: bad parameter(1) at function lua_Object::IsAnimationStarted. expected string\n"
              "\tObject name: \"Fin\"\n"
              "Error at function lua_Object::SetStartAnimationFromParent bad parameter 2 expected boolean.\n"
              "\tObject name: \"Fin\"\n");
    EXPECT_EQ(Text("fin:GetParentName()"), "Fish_Dummy01");
    ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
    // The camera stands at (0, -9, 9) and Fin at (3, 0, 0), so the distance is the root of 9 + 81
    // + 81, about 13.1.
    EXPECT_GT(Number("fin:GetDistanceToCamera()"), 10.0);
    m_pScene->SetCurrentCamera(nullptr);
    EXPECT_EQ(Number("fin:GetDistanceToCamera()"), 0.0);
    EXPECT_EQ(Number("fin:GetDistanceToUnit(5)"), 0.0);
}

TEST_F(SceneScriptTest, ClonesVisibilityAndDeletionLines) {
    SceneWrapper();
    Run("fin = scene:GetObject('Fin'); fin:Clone('_c')");
    ASSERT_NE(Get("Fin_c"), nullptr);
    EXPECT_EQ(Get("Fin_c")->GetType(), Object::TypeObject);  // a plain copy
    EXPECT_EQ(Get("Fin_c")->GetParent(), Get("Fish_Dummy01"));
    // The second argument names the new parent; an unknown name falls back to the original's
    // parent without a log line. Here the suffix ends the full name, Fish_Dummy01_g, unlike in
    // `CloneUnitObject`.
    Run("dummy = scene:GetGeomObject('Fish_Dummy01'); dummy:Clone('_g', 'Eye'); dummy:Clone('_h', 'Nowhere')");
    ASSERT_NE(Get("Fish_Dummy01_g"), nullptr);
    EXPECT_EQ(Get("Fish_Dummy01_g")->GetParent(), Get("Eye"));
    EXPECT_EQ(Get("Fish_g")->GetParent(), Get("Fish_Dummy01_g"));  // the subtree too
    EXPECT_EQ(Get("Fish_Dummy01_h")->GetParent(), Get("Fish_Dummy01")->GetParent());
    EXPECT_EQ(Logged(), "");
    // Under its own subtree the copy would never end: refused.
    Run("dummy:Clone('_i', 'Fin')");
    EXPECT_EQ(Get("Fish_Dummy01_i"), nullptr);
    EXPECT_EQ(Logged(), "Object Error: bad parameters at function lua_GeomObject::Clone\n\tObject name: \"Fish_Dummy01\"\n");
    MarkLog();

    Run("dummy:SetVisible(false)");
    // Hiding the dummy reaches its children as well, which is checked on the scene's objects and
    // not only through the wrapper.
    EXPECT_EQ(Text("dummy:IsVisible()"), "false");
    EXPECT_FALSE(Get("Fish")->IsVisible());
    EXPECT_FALSE(Get("Fin")->IsVisible());
    EXPECT_EQ(Logged(), "");

    MarkLog();
    Run("dummy:SetVisible(1); dummy:AddMeshAnimation('a', 0); fin:Clone({})");
    EXPECT_EQ(Logged(),
              "Object Error: bad parameters at function lua_GeomObject::SetVisible\n\tObject name: \"Fish_Dummy01\"\n"
              "lua_GeomObject Error: bad parameters at function lua_GeomObject::AddMeshAnimation\n"
              "\tlua_GeomObject name: \"Fish_Dummy01\"\n"
              "Object Error: bad parameters at function lua_Object::Clone\n\tObject name: \"Fin\"\n");

    // With the debug flag a deleted wrapper says so, a geometry wrapper in two lines.
    Run("fin:OutputDebugInfo(true)");
    // Index 1 is the geometry wrapper, as the list keeps the order of creation and Fin's wrapper
    // was made first.
    m_proxy->GetSceneWrapper()->GetWrappers()[1]->SetOutputDebugInfo(true);
    MarkLog();
    m_proxy->DeleteScene();
    // C++ runs the derived destructor before the base one, so the geometry line comes first and
    // the plain line of the same object follows.
    EXPECT_EQ(Logged(), "\tLuaObject \"Fin\" deleted.\n\tLuaGeomObject \"Fish_Dummy01\" deleted.\n"
                        "\t\tLuaObject \"Fish_Dummy01\" deleted.\n");
}

TEST_F(SceneScriptTest, MaterialsByMeshNumber) {
    SceneWrapper();
    auto* fish = static_cast<GeomObject*>(Get("Fish"));
    // The mesh number is cut to a whole one, so 1.7 means mesh 1, which was "Blue" until now.
    Run("fish = scene:GetGeomObject('Fish'); fish:SetMaterial('Red', 1.7)");
    EXPECT_EQ(fish->GetMesh(1)->GetMaterial(), m_pScene->GetMaterial("Red"));
    EXPECT_EQ(Text("fish:GetMaterialName(1)"), "Red");
    EXPECT_EQ(Logged(), "");

    struct Case {
        const char* call;
        const char* log;
    } cases[] = {
        {"fish:SetMaterial('Blue', -1)",
         "Error at function lua_GeomObject::SetMaterial, mesh number must be in range [0, 1].\n"},
        {"fish:SetMaterial('Green', 0)", "Error at function lua_GeomObject::SetMaterial, no material with name Green.\n"},
        {"fish:SetMaterial({}, 0)",
         "lua_GeomObject Error: bad parameter 1 at function lua_GeomObject::SetMaterial expected string.\n"},
        {"fish:GetMaterialName(2)",
         "Error at function lua_GeomObject::GetMaterialName, mesh number must be in range [0, 1].\n"},
    };
    for (const Case& c : cases) {
        MarkLog();
        Run(std::string("r = ") + c.call);
        EXPECT_EQ(Logged(), std::string(c.log) + "\tlua_GeomObject name: \"Fish\"\n") << c.call;
    }
    // `r` still holds the result of the last case: a refused `GetMaterialName` gives an empty
    // string, not nil.
    EXPECT_EQ(Text("r"), "");
    EXPECT_EQ(fish->GetMesh(0)->GetMaterial(), m_pScene->GetMaterial("Red"));

    MarkLog();
    // A mesh without a material also gives an empty name, but this is a valid state and nothing is
    // logged.
    fish->GetMesh(0)->SetMaterial(nullptr);
    EXPECT_EQ(Text("fish:GetMaterialName(0)"), "");
    EXPECT_EQ(Logged(), "");
}

TEST_F(SceneScriptTest, TheDebugDisplayDrawsALabelAndABoxAndCutsALongName) {
    // The overlay is shared by the whole process. It is dropped here so that the test starts with
    // a new one, and again at the end so that the font and the queued text do not reach later
    // tests.
    ResetProcessWide<CDebugInfo>();
    FntFile font;
    font.glyphs.push_back(Glyph8('n', 10, 12));
    const Bytes bytes = font.Build();
    WriteBytes("SmallFont.fnt", std::string(bytes.begin(), bytes.end()));
    const std::string longName(400, 'n');
    Object* object = new Object(longName);
    m_pScene->GetRoot()->Link(object);
    m_pScene->AddObject(object);
    SceneWrapper();
    Run("o = scene:GetObject('" + longName + "'); o:OutputDebugInfo(true); o:SetBoundingBoxSize(2)");
    // The eye looks along +y at the origin, where the new object stands, so its label must land in
    // the middle of the picture.
    const D3DXVECTOR3 eye(0, -10, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.f, 4.f / 3.f, 1.f, 100.f);
    GetStateManager()->SetTransform(D3DTS_VIEW, &view);
    GetStateManager()->SetTransform(D3DTS_PROJECTION, &projection);
    CDebugInfo* overlay = GetDebugInfo();
    const size_t lines = overlay->GetLineBatch().GetVertices().size();
    // No Render function is defined in this test; the debug display is drawn by the frame all the
    // same.
    m_proxy->OnRender(L);
    // A box has 12 edges and each line takes two vertices, which makes 24. Only the growth is
    // compared, so lines already in the batch do not matter.
    EXPECT_EQ(overlay->GetLineBatch().GetVertices().size(), lines + 24);
    ASSERT_TRUE(overlay->HasFont());
    ASSERT_EQ(overlay->GetQueuedText().GetQueue().size(), 1u);
    const TextBatch::Entry& label = overlay->GetQueuedText().GetQueue()[0];
    // The label keeps the first 255 of the 400 characters.
    EXPECT_EQ(label.text, std::string(255, 'n'));
    // The middle of the 320 x 240 viewport (the batch adds the half-pixel).
    EXPECT_EQ(label.x, 160.5f);
    EXPECT_EQ(label.y, 120.5f);
    // The wrappers go before the overlay they drew into is dropped.
    CloseState();
    ResetProcessWide<CDebugInfo>();
}

}  // namespace
}  // namespace pelagor::test
