#pragma once
// Shared fixture of the scene tests: the deterministic global timer and the log since SetUp.
#include <string>

#include "Graphics/EffectManager.h"
#include "Utils/Log.h"
#include "Utils/ProcessWideTesting.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"

namespace pelagor::test {

class SceneTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        SetDebugTimerMode(1);
        // From time zero: a time another test left is far from zero, where a float step is coarse.
        GetGlobalTimer()->SetTime(0);
        m_logStart = GetMainLog()->GetText().size();
    }
    // Effects hold the storage they were read from: they go first.
    void TearDown() override {
        ResetProcessWide<EffectManager>();
        PelagorTest::TearDown();
    }
    std::string NewLog() const { return GetMainLog()->GetText().substr(m_logStart); }
    // Moves the global timer, which every object's animation timer follows.
    static void AdvanceSeconds(double seconds) {
        CTimer* timer = GetGlobalTimer();
        timer->SetTime(float(timer->GetTime() + seconds));
    }

private:
    size_t m_logStart = 0;
};

}  // namespace pelagor::test
