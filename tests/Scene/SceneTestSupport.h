#pragma once
// Shared fixture of the scene tests: the deterministic global timer and the log since SetUp.
#include <string>

#include "Utils/Log.h"
#include "Utils/Timer.h"
#include "common/TempFolders.h"

namespace pelagor::test {

class SceneTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        SetDebugTimerMode(1);
        m_logStart = GetMainLog()->GetText().size();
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
