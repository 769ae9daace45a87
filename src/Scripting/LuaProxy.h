#pragma once
// Scene scripts. A scene script sees the application through one bound object, the proxy ("Proxy",
// class "lua_Proxy"): the scene and other named scenes, the proxy's clock, tuning values, script
// variables bound to tuning values, and messages to engine listeners. The host drives the script:
// Init once, Render every frame and CameraChanged after a camera change, each in a new coroutine.
//
// A host: InitLuaState, LuaRegisterSceneClasses, SetScene and SetTuningControl on the proxy, load
// the script, LuaRunProxyInit, then OnRender each frame. It closes the state before it frees the
// scenes. The renderer itself runs no scene script.
#include <memory>
#include <string>
#include <vector>

#include "Scripting/LuaBinder.h"
#include "Utils/Timer.h"

class Scene;
class TuningControl;
class lua_Scene;
struct lua_State;

class LuaMessageListener {
public:
    virtual ~LuaMessageListener() = default;
    virtual void OnMessage(const std::string& text) = 0;
};

// A script global that follows the tuning value "LuaVariables." + control name; with the run flag
// each update also runs a global function with the value in a new coroutine.
class LuaCtrlValue {
public:
    LuaCtrlValue(const std::string& variableName, const std::string& controlName, const std::string& functionName,
                 bool run, TuningControl* tuning);
    void Update(lua_State* L);

    const std::string& GetVariableName() const { return m_variableName; }
    const std::string& GetControlPath() const { return m_controlPath; }
    const std::string& GetFunctionName() const { return m_functionName; }
    bool GetRunFlag() const { return m_run; }

private:
    std::string m_variableName;
    std::string m_controlPath;
    std::string m_functionName;
    bool m_run;
    TuningControl* m_pTuning;
};

class lua_Proxy {
public:
    static const char className[];
    static const LuaMethodEntry<lua_Proxy> methods[];
    static constexpr size_t kMaxChangedValues = 100;
    static constexpr int kNoHeight = 2147483647;

    struct SceneEntry {
        Scene* scene = nullptr;
        lua_Scene* wrapper = nullptr;
        std::string name;
    };

    explicit lua_Proxy(lua_State* L);
    static lua_Proxy* LuaNew(lua_State* L);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    void SetTuningControl(TuningControl* tuning) { m_pTuning = tuning; }
    void AddScene(Scene* scene, const std::string& name);
    void AddChangedValue(const std::string& name);
    void ClearChangedValues() { m_changedValues.clear(); }
    bool IsValueChanged(const std::string& name) const;
    const std::vector<std::string>& GetChangedValues() const { return m_changedValues; }
    void UpdateCtrlValues(lua_State* L);
    void OnRender(lua_State* L);
    void OnCameraChanged(lua_State* L);
    void DeleteScene();
    void AddListener(LuaMessageListener* listener) { m_listeners.push_back(listener); }
    void RemoveListener(LuaMessageListener* listener);
    void NotifyListeners(const std::string& text);
    lua_Scene* GetSceneWrapper() const { return m_pSceneWrapper; }
    const std::vector<std::unique_ptr<LuaCtrlValue>>& GetValues() const { return m_values; }

    // Script methods.
    int GetScene(lua_State* L);
    int RegisterInCtrl(lua_State* L);
    int GetTime(lua_State* L);
    int GetElapsedTime(lua_State* L);
    int GetCtrlValue(lua_State* L);
    int ValueChanged(lua_State* L);
    int GetSceneByName(lua_State* L);
    int SendMessage(lua_State* L);

private:
    // RegisterInCtrl's work; kNativeBoundPassed when its entry would pass the memory bound.
    int RegisterInCtrlWithin(lua_State* L);
    // Makes a scene wrapper through the class global, publishes it under the name and pushes it.
    void PushNewSceneWrapper(lua_State* L, Scene* scene, const std::string& global, lua_Scene** holder);
    // Runs the proxy's function in a new coroutine ("Proxy_Coroutine"); `failed` formats a resume
    // that answered false.
    void RunInCoroutine(lua_State* L, const char* failed);
    // The text argument of GetCtrlValue and ValueChanged; false (logged, nil pushed) without it
    // or without a tuning tree.
    bool PopTuningQuery(lua_State* L, std::string* name, const char* badParameter, const char* noTuning);

    Scene* m_pScene = nullptr;
    std::string m_sceneName = "MainScene";
    std::vector<std::unique_ptr<LuaCtrlValue>> m_values;
    TuningControl* m_pTuning = nullptr;
    lua_Scene* m_pSceneWrapper = nullptr;
    lua_State* m_L;
    CLocalTimer m_timer;
    int m_lastStackHeight = kNoHeight;
    std::vector<std::string> m_changedValues;
    std::vector<std::unique_ptr<SceneEntry>> m_scenes;
    std::vector<LuaMessageListener*> m_listeners;
};

// A new state with the standard libraries and a seeded math.random; null when none can be made.
lua_State* InitLuaState();
// Registers "lua_Proxy", makes the proxy (global "Proxy"), then "lua_Scene", "lua_Object" and
// "lua_GeomObject"; answers the proxy.
lua_Proxy* LuaRegisterSceneClasses(lua_State* L);
// Runs Proxy.Init in a coroutine; false when it failed (logged).
bool LuaRunProxyInit(lua_State* L);
