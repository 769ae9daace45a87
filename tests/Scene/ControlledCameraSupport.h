#pragma once
// A fixture for the controlled cameras: its own current folder (the poses file), the fake clock
// driving their 20 ms timers, and keys and mouse through the platform's test hooks.
#include <unistd.h>

#include <string>

#include "SceneTestSupport.h"
#include "Scene/ControlledCamera.h"
#include "Scene/DirectInputMouse.h"
#include "Scene/StaticControlledCamera.h"
#include "common/TempFolders.h"
#include "platform/Testing.h"

namespace pelagor::test {

class ControlledCameraTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        char cwd[4096];
        m_oldCwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        ASSERT_EQ(chdir(m_folder.Path().c_str()), 0);
        platform::testing::UseFakeClock(true);
        ResetInput();
        GetDirectInputMouse()->Acquire(nullptr);
    }
    void TearDown() override {
        CControlledCamera::SetInstance(nullptr);
        StaticControlledCamera::SetInstance(nullptr);
        ResetInput();
        platform::testing::UseFakeClock(false);
        (void)chdir(m_oldCwd.c_str());
        SceneTest::TearDown();
    }
    static void ResetInput() {
        SetDirectInputMouse(nullptr);
        SetDirectInput(nullptr);
        platform::testing::ReleaseAllKeys();
        platform::testing::ResetMouse();
    }
    // Runs `count` ticks of the 20 ms timers on the fake clock.
    static void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            platform::testing::AdvanceClock(0.02);
            MSG message;
            while (PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) DispatchMessageA(&message);
        }
    }
    // Holds the keys for one tick.
    static void TickWith(std::initializer_list<int> keys) {
        for (int key : keys) platform::testing::SetKeyDown(key, true);
        Tick();
        for (int key : keys) platform::testing::SetKeyDown(key, false);
    }
    std::string Folder() const { return m_folder.Path(); }

private:
    TempDir m_folder;
    std::string m_oldCwd;
};

}  // namespace pelagor::test
