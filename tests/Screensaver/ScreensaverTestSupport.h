#pragma once
// The fixture of the screen-saver application's tests, around the small test product.
#include <optional>
#include <string>

#include "Screensaver/ScreensaverApp.h"
#include "Screensaver/ScreensaverTesting.h"
#include "AppCommon/RegistryUtils.h"
#include "D3DApplication/FrameTestSupport.h"
#include "TestScreensaver.h"
#include "Utils/LanguageTable.h"
#include "Utils/Timer.h"
#include "platform/testing/ModuleFile.h"

namespace pelagor::test {

class ScreensaverTest : public ApplicationTest<CTestScreensaver> {
protected:
    static constexpr const char* kProductKey = "Software\\Quorvane\\Pelagor 3D Screensaver";

    // The real global timer and the language table outlive every test, and tests of other
    // fixtures use them too: each test starts the timer running, at speed 1, from 0, and binds
    // the language again from its own settings.
    void SetUp() override {
        ApplicationTest<CTestScreensaver>::SetUp();
        screensaver_testing::ForgetTranslationBinding();
        GetLanguageTable().SetLanguage("en");
        CTimer* timer = GetGlobalTimer();
        timer->Resume();
        timer->SetSpeed(1.0f);
        timer->SetTime(0);
    }
    void TearDown() override {
        ApplicationTest<CTestScreensaver>::TearDown();
        platform::testing::SetModuleFileName("");
        screensaver_testing::ForgetTranslationBinding();
        GetLanguageTable().SetLanguage("en");
    }
    static void WriteSetting(const char* key, const char* name, const std::string& text) {
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, text, true), S_OK);
    }
};

}  // namespace pelagor::test
