#pragma once
// A scene-script state over a small scene: the dummy "Fish_Dummy01" with the body "Fish" (two box
// meshes, "Red" and "Blue") and the fin "Fin" (one "Blue" box), the light "Sun" and the camera
// "Eye"; the proxy holds the scene and a tuning tree. Scripts come from tests/Scripting/scripts.
#include <lua.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LuaSandbox/LuaLimits.h"
#include "Scripting/LuaProxy.h"
#include "Scripting/LuaScene.h"
#include "Utils/TuningControl.h"
#include "common/LookAtFrame.h"
#include "common/SuiteFolders.h"

namespace pelagor::test {

// A box of half-size `h` around `centre`, position and normal per vertex, faces wound clockwise
// seen from outside.
inline void AddBoxMesh(ScenePackWriter& writer, ScenePack::GeomObject* object, const std::string& material,
                       D3DXVECTOR3 centre, float h) {
    std::string bytes;
    std::vector<uint16_t> indices;
    auto put = [&](const D3DXVECTOR3& p, const D3DXVECTOR3& n) {
        const float v[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
        bytes.append(reinterpret_cast<const char*>(v), sizeof v);
    };
    const D3DXVECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    uint16_t base = 0;
    for (int a = 0; a < 3; ++a)
        for (float sign : {1.f, -1.f}) {
            const D3DXVECTOR3 n = axes[a] * sign;
            const D3DXVECTOR3 u = axes[(a + 1) % 3] * sign, v = axes[(a + 2) % 3];
            put(centre + (n - u - v) * h, n);
            put(centre + (n - u + v) * h, n);
            put(centre + (n + u + v) * h, n);
            put(centre + (n + u - v) * h, n);
            for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
            base = uint16_t(base + 4);
        }
    writer.AddMesh(object, material, kFvfPositionNormal, 24, bytes, indices);
}

inline ScenePackWriter SceneScriptPack() {
    ScenePackWriter writer;
    SetColor(writer.AddMaterial("Red")->mutable_diffuse(), 0.9f, 0.2f, 0.15f, 1.f);
    SetColor(writer.AddMaterial("Blue")->mutable_diffuse(), 0.2f, 0.4f, 0.95f, 1.f);
    writer.AddGeomObject("Fish_Dummy01", Translation(0, 0, 0));
    ScenePack::GeomObject* body = writer.AddGeomObject("Fish", Translation(0, 0, 0), "Fish_Dummy01");
    AddBoxMesh(writer, body, "Red", {0, 0, 0}, 1.f);
    AddBoxMesh(writer, body, "Blue", {0, 0, 1.4f}, 0.4f);
    AddBoxMesh(writer, writer.AddGeomObject("Fin", Translation(3, 0, 0), "Fish_Dummy01"), "Blue", {0, 0, 0}, 0.5f);
    writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, LookAtFrame({4, -6, 10}, {0, 0, 0}));
    writer.SetAmbient(0.35f, 0.35f, 0.35f, 1.f);
    ScenePack::Camera* eye = writer.AddCamera("Eye", LookAtFrame({0, -9, 9}, {0, 0, 0}));
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 4.f / 3.f, 1.f, 60.f);
    SetMatrix(eye->mutable_projectionmatrix(), projection);
    return writer;
}

inline std::string ReadScript(const std::string& name) {
    std::ifstream file(std::string(SuiteGoldenFolder()) + "/../scripts/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The state, the proxy and helpers to run script text; derive from a fixture that has m_scene.
template <class Base>
class SceneScriptFixture : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        this->Load("Script.SSS", SceneScriptPack());
        m_pScene = this->m_scene.get();
        m_pScene->GetRoot()->Update();
        OpenState();
        if (this->HasFatalFailure()) return;
        MarkLog();
    }
    // A state with the scene's classes, over the loaded scene.
    void OpenState() {
        L = InitLuaState();
        ASSERT_NE(L, nullptr);
        m_proxy = LuaRegisterSceneClasses(L);
        ASSERT_NE(m_proxy, nullptr);
        m_proxy->SetScene(m_pScene);
        m_proxy->SetTuningControl(&m_tuning);
    }
    void TearDown() override {
        CloseState();
        Base::TearDown();
    }
    // The state goes before the scene whose objects its wrappers point at.
    void CloseState() {
        if (L) lua_close(L);
        L = nullptr;
    }
    // Runs script text as the engine calls in; the error text, or empty.
    std::string Run(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) == 0 && LuaLimits::ProtectedCall(L, 0, LUA_MULTRET) == 0) return "";
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }
    double Number(const std::string& expression) {
        Run("__value = (" + expression + ")");
        lua_getglobal(L, "__value");
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return value;
    }
    std::string Text(const std::string& expression) {
        Run("__value = tostring((" + expression + "))");
        lua_getglobal(L, "__value");
        std::string value = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return value;
    }
    void MarkLog() { m_logMark = GetMainLog()->GetText().size(); }
    // The log since the mark, without the time stamps ("hh:mm:ss:mmmm - ") of its lines.
    std::string Logged() const {
        const std::string text = GetMainLog()->GetText().substr(m_logMark);
        std::string out;
        for (size_t i = 0; i < text.size();) {
            const bool stamp = i + 16 <= text.size() && text.compare(i + 13, 3, " - ") == 0 && text[i + 2] == ':' &&
                               text[i + 5] == ':' && text[i + 8] == ':';
            if (stamp) i += 16;
            else out += text[i++];
        }
        return out;
    }

    Scene* m_pScene = nullptr;
    lua_State* L = nullptr;
    lua_Proxy* m_proxy = nullptr;
    TuningControl m_tuning;
    size_t m_logMark = 0;
};

}  // namespace pelagor::test
