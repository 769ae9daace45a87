/*
 * Runs a scene's Lua script for the engine and answers the calls that script makes through the
 * global Proxy. Engine calls look up a function of the proxy, wrap it in a new coroutine kept in a
 * global, and resume it with the proxy or a tuning value as argument. Script calls take their
 * arguments from the top of the Lua stack, last one first, and read the scenes, tuning values,
 * clock and changed names the proxy holds. Scene wrappers are made on first request and published
 * as globals; a holder pointer lets each wrapper clear the proxy's reference when it dies.
 */
#include "LuaProxy.h"

#include <lua.hpp>

#include <algorithm>

#include "LuaSandbox/LuaLimits.h"
#include "ScriptCharges.h"
#include "LuaArguments.h"
#include "LuaObject.h"
#include "LuaScene.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"

namespace {

// The registry's hold on the state's main thread: a proxy made inside a coroutine must not keep
// a thread that can be collected before it.
const char kMainThread[] = "lua_Proxy.mainThread";

// lua_tostring gives null for anything but a string or number, such as a table passed to error(),
// and a null must not reach the %s of the log. The pointer belongs to the Lua value, so use it
// before that value is popped.
const char* ErrorText(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    return text ? text : "(error object is not a string)";
}

// Pushes library.function, or nil when a script removed either (the call then fails in pcall).
// Read raw, as every engine lookup of a script's globals: no metamethod of the script's runs
// outside the protected call.
void PushLibraryFunction(lua_State* L, const char* library, const char* function) {
    LuaLimits::GetGlobal(L, library);
    LuaLimits::GetTableField(L, -1, function);
    lua_remove(L, -2);
}

// Pushes Proxy.<field> (a method, else the proxy's instance field); nil without a proxy.
void PushProxyField(lua_State* L, const char* field) {
    LuaLimits::GetGlobal(L, "Proxy");
    LuaBinderDetail::GetField(L, -1, field);
    lua_remove(L, -2);
}

// An error inside a coroutine does not escape coroutine.resume: it comes back as false plus a
// message, which is kAnsweredFalse. kCallFailed means the resume call itself failed, for instance
// because the global held no coroutine. A coroutine that yields counts as kRan.
enum class Resumed { kRan, kCallFailed, kAnsweredFalse };

// coroutine.resume(<global coroutine>, <argument on top>); answers the height before the call.
// A failed call is logged as "LUA: %s"; after kAnsweredFalse the message is on top.
Resumed Resume(lua_State* L, const char* coroutine, int* height) {
    const int argument = lua_gettop(L);
    *height = argument - 1;
    PushLibraryFunction(L, "coroutine", "resume");
    LuaLimits::GetGlobal(L, coroutine);
    // The argument lies below the function by now, so it is copied to the top and the original
    // removed. With a height of 0 the stack becomes resume at 1, the coroutine at 2 and the
    // argument at 3.
    lua_pushvalue(L, argument);
    lua_remove(L, argument);
    if (LuaLimits::ProtectedCall(L, 2, LUA_MULTRET) != 0) {
        LogMessage(GetMainLog(), "LUA: %s\n", ErrorText(L, -1));
        return Resumed::kCallFailed;
    }
    // With LUA_MULTRET the number of results is known only from the growth over height. A failed
    // coroutine leaves exactly two, false and the message; a successful one starts with true,
    // whatever it returned.
    const bool answeredFalse = lua_gettop(L) - *height == 2 && lua_type(L, -2) == LUA_TBOOLEAN && !lua_toboolean(L, -2);
    return answeredFalse ? Resumed::kAnsweredFalse : Resumed::kRan;
}

}  // namespace

// --- LuaCtrlValue ---

LuaCtrlValue::LuaCtrlValue(const std::string& variableName, const std::string& controlName,
                           const std::string& functionName, bool run, TuningControl* tuning)
    : m_variableName(variableName),
      m_controlPath("LuaVariables." + controlName),
      m_functionName(functionName),
      m_run(run),
      m_pTuning(tuning) {}

// Publishes the value first, so the function can read it from the global as well as from its
// argument. Without a tuning tree or a value at the path, both get 0.
void LuaCtrlValue::Update(lua_State* L) {
    const int top = lua_gettop(L);
    const float* pointer = m_pTuning ? m_pTuning->GetValuePtr(m_controlPath) : nullptr;
    const float value = pointer ? *pointer : 0.f;
    lua_pushnumber(L, value);
    LuaLimits::SetGlobal(L, m_variableName.c_str());
    if (m_run) {
        PushLibraryFunction(L, "coroutine", "create");
        LuaLimits::GetGlobal(L, m_functionName.c_str());
        // coroutine.create raises an error when the global is not a function. That is logged and
        // the run skipped, while the variable keeps its new value.
        if (LuaLimits::ProtectedCall(L, 1, 1) != 0) {
            LogMessage(GetMainLog(), "LUA: %s\n", ErrorText(L, -1));
        } else {
            // Every function gets a coroutine global of its own: "OnSpeed" uses
            // "OnSpeed_coroutine". The next update overwrites it, so a function that yielded is
            // started afresh, not continued.
            const std::string global = m_functionName + "_coroutine";
            LuaLimits::SetGlobal(L, global.c_str());
            lua_pushnumber(L, value);
            int height = 0;
            if (Resume(L, global.c_str(), &height) == Resumed::kAnsweredFalse) {
                LogMessage(GetMainLog(), "Error while updating ctrl values (coroutine %s).\n", global.c_str());
                LogMessage(GetMainLog(), "LUA: %s\n", ErrorText(L, -1));
            }
        }
    }
    // Resume leaves results or an error message of varying number on the stack; this drops them on
    // every path.
    lua_settop(L, top);
    LuaCheckStackSize(L, "LuaCtrlValue::Update", top);
}

// --- lua_Proxy ---

const char lua_Proxy::className[] = "lua_Proxy";

const LuaMethodEntry<lua_Proxy> lua_Proxy::methods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

lua_Proxy::lua_Proxy(lua_State* L) : m_L(L), m_timer(1.f, 0.0, GetGlobalTimer()) { m_timer.SetTime(0.f); }

// Reads the main thread that LuaRegisterSceneClasses stored in the registry, and falls back to the
// calling thread when none is stored. Popping it is harmless, since the registry still refers to
// it.
lua_Proxy* lua_Proxy::LuaNew(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kMainThread);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return new lua_Proxy(main ? main : L);
}

// DeleteScene works through m_L while a scene wrapper exists, so the Lua state must still be
// usable here. The loop then clears the holders, because each points into a SceneEntry that is
// freed right after this body.
lua_Proxy::~lua_Proxy() {
    DeleteScene();
    m_values.clear();
    LogMessage(GetMainLog(), "Lua proxy deleted.\n");
    // The named scenes' wrappers belong to their userdata and may outlive the entries.
    for (const std::unique_ptr<SceneEntry>& entry : m_scenes)
        if (entry->wrapper) entry->wrapper->SetHolder(nullptr);
}

// Entries are allocated one by one so that the address of their wrapper field survives growth of
// the vector: GetSceneByName hands that address out as the holder. The scene itself is not owned.
void lua_Proxy::AddScene(Scene* scene, const std::string& name) {
    auto entry = std::make_unique<SceneEntry>();
    entry->scene = scene;
    entry->name = name;
    m_scenes.push_back(std::move(entry));
}

// Names past the limit of 100 are dropped without a log until the list is cleared. Duplicates are
// stored and count towards the limit.
void lua_Proxy::AddChangedValue(const std::string& name) {
    if (m_changedValues.size() < kMaxChangedValues) m_changedValues.push_back(name);
}

bool lua_Proxy::IsValueChanged(const std::string& name) const {
    return std::find(m_changedValues.begin(), m_changedValues.end(), name) != m_changedValues.end();
}

// The count is read once, so values registered during the walk wait for the next call. OnRender
// does not call this; the host has to.
void lua_Proxy::UpdateCtrlValues(lua_State* L) {
    // A value's function may register more values (they ran when registered): by index, since
    // the list can grow and move under the walk.
    for (size_t i = 0, count = m_values.size(); i < count; ++i) m_values[i]->Update(L);
}

// Removes one entry only: a listener added twice stays registered once. An unknown listener is
// ignored.
void lua_Proxy::RemoveListener(LuaMessageListener* listener) {
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

// Because the walk uses a copy, a listener removed by another one during the round is still told,
// so it must stay alive until the round ends.
void lua_Proxy::NotifyListeners(const std::string& text) {
    // A listener may remove itself while it is told.
    const std::vector<LuaMessageListener*> listeners = m_listeners;
    for (LuaMessageListener* listener : listeners) listener->OnMessage(text);
}

// Expects coroutine.create and the function on top of the stack. If create fails, its error text
// becomes the global, so the resume fails as well and logs a second line. Resume's height is the
// one from before both were pushed, since SetGlobal has taken the result off by then.
void lua_Proxy::RunInCoroutine(lua_State* L, const char* failed) {
    if (LuaLimits::ProtectedCall(L, 1, 1) != 0) LogMessage(GetMainLog(), "LUA: %s\n", ErrorText(L, -1));
    LuaLimits::SetGlobal(L, "Proxy_Coroutine");
    LuaLimits::GetGlobal(L, "Proxy");
    int height = 0;
    if (Resume(L, "Proxy_Coroutine", &height) == Resumed::kAnsweredFalse)
        LogMessage(GetMainLog(), failed, ErrorText(L, -1));
    lua_settop(L, height);
}

void lua_Proxy::OnRender(lua_State* L) {
    if (m_pSceneWrapper) m_pSceneWrapper->DrawDebugInfo();
    const int height = lua_gettop(L);
    // Only logs, then takes the new height as the reference: a change from 5 to 6 is reported
    // once, not on every later frame. kNoHeight keeps the first frame quiet.
    if (m_lastStackHeight != kNoHeight && height != m_lastStackHeight)
        LogMessage(GetMainLog(), "ERROR stack size is changing.");
    m_lastStackHeight = height;
    PushLibraryFunction(L, "coroutine", "create");
    PushProxyField(L, "Render");
    RunInCoroutine(L, "Proxy:Render() failed : %s\n");
    // Cleared after the script's Render, so ValueChanged answers true during the frame that
    // follows a change and not in later ones.
    m_changedValues.clear();
}

void lua_Proxy::OnCameraChanged(lua_State* L) {
    const int height = lua_gettop(L);
    PushLibraryFunction(L, "coroutine", "create");
    PushProxyField(L, "CameraChanged");
    // CameraChanged is optional: without it the two pushed values are dropped and nothing is
    // logged. A missing Render does get logged.
    if (lua_isnil(L, -1)) {
        lua_settop(L, height);
        return;
    }
    RunInCoroutine(L, "LUA: %s\n");
    LuaCheckStackSize(L, "lua_Proxy::OnCameraChanged", height);
}

// Deletes the object wrappers first, while the list that holds them is alive, then cuts the
// userdata loose before its wrapper is freed, so a script variable still holding it cannot reach
// freed memory. The engine's scene stays, and GetScene can wrap it again.
void lua_Proxy::DeleteScene() {
    if (!m_pSceneWrapper) return;
    const int height = lua_gettop(m_L);
    lua_Scene* wrapper = m_pSceneWrapper;
    wrapper->DeleteLuaObjects(m_L);
    LuaBinderDetail::DetachUserdata(m_L, wrapper);
    // Its destructor clears m_pSceneWrapper, so nothing deletes it a second time.
    delete wrapper;
    LuaCheckStackSize(m_L, "lua_Proxy::DeleteScene", height);
}

void lua_Proxy::PushNewSceneWrapper(lua_State* L, Scene* scene, const std::string& global, lua_Scene** holder) {
    // Leaves exactly one value on the stack in either case. On failure that is nil and the holder
    // stays null, so the next request tries again.
    lua_Scene* wrapper = LuaBinder<lua_Scene>::NewThroughGlobal(L);
    if (!wrapper) {
        lua_pushnil(L);
        return;
    }
    // Has to come before SetGlobal, which takes the userdata off the stack. GetGlobal then fetches
    // it back as the answer.
    LuaBinderDetail::RememberUserdata(L, -1, wrapper);
    LuaLimits::SetGlobal(L, global.c_str());
    LuaLimits::GetGlobal(L, global.c_str());
    wrapper->SetScene(scene);
    wrapper->SetHolder(holder);
    *holder = wrapper;
}

int lua_Proxy::GetScene(lua_State* L) {
    if (m_pSceneWrapper) {
        // Answers what the global holds now, which is another value if the script has assigned to
        // that name since.
        LuaLimits::GetGlobal(L, m_sceneName.c_str());
        return 1;
    }
    // Without a scene there is nothing to wrap.
    if (!m_pScene) {
        lua_pushnil(L);
        return 1;
    }
    PushNewSceneWrapper(L, m_pScene, m_sceneName, &m_pSceneWrapper);
    return 1;
}

// The strings live in RegisterInCtrlWithin and are destroyed before EndIfPassed acts on its
// result, so a Lua error raised at this level cannot skip their destructors.
int lua_Proxy::RegisterInCtrl(lua_State* L) {
    return EndIfPassed(L, RegisterInCtrlWithin(L));
}

// Arguments are variable, control, run flag and function. RegisterInCtrl("speed", "Speed", true,
// "OnSpeed") makes the global speed follow "LuaVariables.Speed" and calls OnSpeed with the value.
// The final stack check of top - 4 relies on each argument being popped once.
int lua_Proxy::RegisterInCtrlWithin(lua_State* L) {
    const int top = lua_gettop(L);
    std::string variable, control, function;
    if (!LuaPopString(L, -1, &function)) {
        LogMessage(GetMainLog(), "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (lua_gettop(L) == 0 || lua_type(L, -1) != LUA_TBOOLEAN) {
        LogMessage(GetMainLog(), "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    const bool run = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!LuaPopString(L, -1, &control)) {
        LogMessage(GetMainLog(), "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!LuaPopString(L, -1, &variable)) {
        LogMessage(GetMainLog(), "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!m_pTuning) {
        LogMessage(GetMainLog(), "Error at function lua_Proxy::RegisterInCtrl TunningControl is not set.\n");
        return 0;
    }
    // The entry stays for the proxy's life, and is updated every frame.
    if (!LuaLimits::HoldOutside(L, sizeof(LuaCtrlValue) + kKeptEntryBytes + KeptBytes(variable) + KeptBytes(control) +
                                       KeptBytes(function)))
        return kNativeBoundPassed;
    m_values.push_back(std::make_unique<LuaCtrlValue>(variable, control, function, run, m_pTuning));
    // Updated at once, so the script finds the global set when the call returns.
    m_values.back()->Update(L);
    LuaCheckStackSize(L, "lua_Proxy::RegisterInCtrl", top - 4);
    return 0;
}

int lua_Proxy::GetTime(lua_State* L) {
    const int top = lua_gettop(L);
    lua_pushnumber(L, float(m_timer.GetTime()));
    LuaCheckStackSize(L, "lua_Proxy::GetTime", top + 1);
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L) {
    const int top = lua_gettop(L);
    lua_pushnumber(L, float(m_timer.GetDelta()));
    LuaCheckStackSize(L, "lua_Proxy::GetElapsedTime", top + 1);
    return 1;
}

// Takes the text off before it looks at the tuning tree, so the nil replaces the argument on
// either failure. The callers return 1 right away, which makes that nil the script's answer.
bool lua_Proxy::PopTuningQuery(lua_State* L, std::string* name, const char* badParameter, const char* noTuning) {
    const char* error = !LuaPopString(L, -1, name) ? badParameter : !m_pTuning ? noTuning : nullptr;
    if (!error) return true;
    LogMessage(GetMainLog(), "%s", error);
    lua_pushnil(L);
    return false;
}

int lua_Proxy::GetCtrlValue(lua_State* L) {
    const int top = lua_gettop(L);
    std::string path;
    if (!PopTuningQuery(L, &path, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n",
                        "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n"))
        return 1;
    const float* value = m_pTuning->GetValuePtr(path);
    // The path is used whole, without the "LuaVariables." prefix that RegisterInCtrl adds. An
    // unknown path answers 0, so a script cannot tell it from a value of 0.
    lua_pushnumber(L, value ? *value : 0.f);
    LuaCheckStackSize(L, "lua_Proxy::GetCtrlValue", top);
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L) {
    const int top = lua_gettop(L);
    std::string name;
    if (!PopTuningQuery(L, &name, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n",
                        "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n"))
        return 1;
    // Compares the exact text passed to AddChangedValue; whether a tuning value of that name
    // exists is not checked.
    lua_pushboolean(L, IsValueChanged(name));
    LuaCheckStackSize(L, "lua_Proxy::ValueChanged", top);
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L) {
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        LogMessage(GetMainLog(), "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // Of two entries with one name the first answers.
    const auto it = std::find_if(m_scenes.begin(), m_scenes.end(),
                                 [&](const std::unique_ptr<SceneEntry>& entry) { return entry->name == name; });
    // An unknown name answers nil without a log. A known one doubles as the name of the global:
    // the scene "Forest" is published as Forest.
    if (it == m_scenes.end()) {
        lua_pushnil(L);
    } else if ((*it)->wrapper) {
        LuaLimits::GetGlobal(L, name.c_str());
    } else {
        PushNewSceneWrapper(L, (*it)->scene, name, &(*it)->wrapper);
    }
    LuaCheckStackSize(L, "lua_Proxy::GetSceneByName", top);
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L) {
    const int top = lua_gettop(L);
    std::string text;
    if (!LuaPopString(L, -1, &text)) {
        LogMessage(GetMainLog(), "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    // Checked before the listeners run, so the check covers this method's own pop only. The
    // listeners run before the script's call returns.
    LuaCheckStackSize(L, "lua_Proxy::SendMessage", top - 1);
    NotifyListeners(text);
    return 0;
}

// --- The state ---

lua_State* InitLuaState() {
    lua_State* L = LuaLimits::NewState();
    if (!L) return nullptr;
    const int height = lua_gettop(L);
    luaL_openlibs(L);
    LuaLimits::SealLibraries(L);
    PushLibraryFunction(L, "math", "randomseed");
    const float low = -1.1754944e-38f, high = 3.4028235e38f;
    // Spreads rand() over the positive float range: 0 gives about 0, and 32767 gives about 3.4e38.
    const float seed = low + (float(rand()) / 32767.f) * (high - low);
    lua_pushnumber(L, seed);
    // A successful call leaves nothing and a failed one leaves its message, hence the pop. The
    // state is returned even if seeding failed.
    if (LuaLimits::ProtectedCall(L, 1, 0) != 0) lua_pop(L, 1);
    LuaCheckStackSize(L, "InitLuaState", height);
    return L;
}

// Call it on the main thread, since the running thread is what gets recorded as such. That must
// precede making the proxy, because LuaNew reads the record. A null proxy does not stop the other
// classes from being registered.
lua_Proxy* LuaRegisterSceneClasses(lua_State* L) {
    lua_pushthread(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kMainThread);
    LuaBinder<lua_Proxy>::Register(L);
    lua_Proxy* proxy = LuaBinder<lua_Proxy>::NewThroughGlobal(L);
    if (proxy) LuaLimits::SetGlobal(L, "Proxy");
    LuaBinder<lua_Scene>::Register(L);
    LuaBinder<lua_Object>::Register(L);
    LuaBinder<lua_GeomObject>::Register(L);
    return proxy;
}

// Unlike RunInCoroutine it stops when create fails, as it does when the script defines no Init, so
// that the failure reaches the caller. An Init that yields counts as success.
bool LuaRunProxyInit(lua_State* L) {
    const int top = lua_gettop(L);
    PushLibraryFunction(L, "coroutine", "create");
    PushProxyField(L, "Init");
    if (LuaLimits::ProtectedCall(L, 1, 1) != 0) {
        LogMessage(GetMainLog(), "LUA: %s\n", ErrorText(L, -1));
        lua_settop(L, top);
        return false;
    }
    LuaLimits::SetGlobal(L, "Proxy_Coroutine");
    LuaLimits::GetGlobal(L, "Proxy");
    int height = 0;
    const Resumed resumed = Resume(L, "Proxy_Coroutine", &height);
    if (resumed == Resumed::kAnsweredFalse) LogMessage(GetMainLog(), "LUA: %s\n", ErrorText(L, -1));
    lua_settop(L, top);
    return resumed == Resumed::kRan;
}
