/*
 * Loads the fish into a fresh scene for each test and puts a new manager on it, with
 * SkinningSwitch reset before and after so that no test inherits its state. TearDown drops the
 * manager while the scene it points to is still there.
 */
#pragma once
// A scene holding the fish prototype and a unit manager on it.
#include <memory>

#include "FishPrototype.h"
#include "Scene/SceneFixture.h"
#include "Scripting/SkinningSwitch.h"
#include "Scripting/Unit.h"
#include "Scripting/UnitManager.h"

namespace pelagor::test {

class UnitFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ResetProcessWide<SkinningSwitch>();
        ScenePackWriter writer;
        writer.AddMaterial("FishSkin");
        AddFishPrototype(writer, "FishSkin");
        Load("Fish.SSS", writer);
        m_manager = std::make_unique<UnitManager>();
        m_manager->SetScene(m_scene.get());
    }
    void TearDown() override {
        m_manager.reset();
        GetGlobalTimer()->SetSpeed(0.01f);
        ResetProcessWide<SkinningSwitch>();
        SceneFixture::TearDown();
    }
    CUnit* CreateFish() { return m_manager->CreateUnit("Fish01Dummy01", "Fish01", "Fish01"); }
    Object* Get(const std::string& name) { return m_scene->FindObject(name); }
    void MarkLog() { m_logMark = GetMainLog()->GetText().size(); }
    // Gives the log text added since the last MarkLog, or the whole log if there was none.
    std::string Logged() const { return GetMainLog()->GetText().substr(m_logMark); }

    std::unique_ptr<UnitManager> m_manager;
    size_t m_logMark = 0;
};

}  // namespace pelagor::test
