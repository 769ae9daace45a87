/*
 * Checks how UTF-16 text becomes the bytes of a Windows code page, and how the ANSI code page is
 * chosen. Tests that set that page do so through a testing hook which outranks the locale, so the
 * fixture takes the setting back after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/TempFolders.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

namespace t = platform::testing;

namespace {

class CodePageTest : public pelagor::test::PelagorTest {
protected:
    void TearDown() override {
        // Zero drops the override. The locale test reads GetACP() before it sets a page, so a 1251
        // left by an earlier test would break it.
        t::SetAnsiCodePage(0);
        PelagorTest::TearDown();
    }
};

TEST_F(CodePageTest, UnitsBecomeBytesOfTheCodePage) {
    struct Case {
        UINT codePage;
        char16_t unit;
        unsigned char byte;
        BOOL usedDefault;
    };
    const Case cases[] = {
        {1252, u'A', 'A', FALSE},     {1252, 0x20AC, 0x80, FALSE}, {1252, 0x00C6, 0xC6, FALSE},
        {1251, 0x0416, 0xC6, FALSE},  {1251, 0x0401, 0xA8, FALSE}, {1252, 0x0416, '?', TRUE},
        {CP_ACP, 0x0416, 0xC6, FALSE},  // the ANSI code page set below
    };
    t::SetAnsiCodePage(1251);
    for (const Case& c : cases) {
        char out = 0;
        // 2 is neither TRUE nor FALSE, so the check below also proves that the call writes the
        // flag.
        BOOL usedDefault = 2;
        EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, reinterpret_cast<LPCWSTR>(&c.unit), 1, &out, 1, nullptr,
                                      &usedDefault),
                  1);
        EXPECT_EQ(static_cast<unsigned char>(out), c.byte) << c.codePage << " " << unsigned(c.unit);
        EXPECT_EQ(usedDefault, c.usedDefault);
    }
}

TEST_F(CodePageTest, LengthsDefaultCharacterAndErrors) {
    const char16_t text[] = u"Ж1";
    // A length of -1 includes the terminating NUL: one byte each for the letter, the digit and the
    // NUL.
    EXPECT_EQ(WideCharToMultiByte(1251, 0, text, -1, nullptr, 0, nullptr, nullptr), 3);
    char out[3] = {};
    const char star = '*';
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, out, 3, &star, nullptr), 3);
    EXPECT_EQ(std::string(out), "*1");
    EXPECT_EQ(WideCharToMultiByte(1252, 0, text, -1, out, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(437, 0, text, -1, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePageTest, AnsiCodePageFollowsTheLocaleLanguage) {
    const char* saved = getenv("LC_ALL");
    // setenv may invalidate the pointer getenv returned, so the value is copied first.
    const std::string keep = saved ? saved : "";
    setenv("LC_ALL", "ru_RU.UTF-8", 1);
    EXPECT_EQ(GetACP(), 1251u);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(GetACP(), 1252u);
    t::SetAnsiCodePage(1251);
    EXPECT_EQ(GetACP(), 1251u);
    if (saved) setenv("LC_ALL", keep.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace
