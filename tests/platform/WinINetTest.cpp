// WinINet's handles and completions without a server (the fixture sends every host to a closed
// loopback port), the locale facts from LANG, random GUIDs and the version query by name.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "common/TempFolders.h"
#include "platform/Shell.h"
#include "platform/WinINet.h"
#include "platform/Win32.h"

using pelagor::test::PelagorTest;

namespace {

// Carries one finished request from the callback's thread to the waiting test. The lock guards the
// fields, and arrived is what the test waits for.
struct Completion {
    std::mutex lock;
    std::condition_variable done;
    bool arrived = false;
    HINTERNET handle = nullptr;
    DWORD_PTR context = 0;
    INTERNET_ASYNC_RESULT result = {};
    std::thread::id thread;
};
// OnStatus uses this without a null check, so it must point to a live Completion before a request
// is sent and until its handles are closed.
Completion* g_completion = nullptr;

void CALLBACK OnStatus(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    // Other progress states come through the same callback, and info points to an
    // INTERNET_ASYNC_RESULT just for this one.
    if (status != INTERNET_STATUS_REQUEST_COMPLETE) return;
    std::lock_guard<std::mutex> lock(g_completion->lock);
    g_completion->handle = handle;
    g_completion->context = context;
    // Copied by value, so the test can read the result after the callback has returned.
    g_completion->result = *static_cast<INTERNET_ASYNC_RESULT*>(info);
    g_completion->thread = std::this_thread::get_id();
    // Set under the lock after the other fields, so a waiter that sees it true also sees the whole
    // result.
    g_completion->arrived = true;
    g_completion->done.notify_all();
}

TEST_F(PelagorTest, AsyncRequestsCompleteOnTheNetworkThreadWithTheirError) {
    Completion completion;
    g_completion = &completion;
    HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    ASSERT_NE(session, nullptr);
    // Setting a callback returns the one before it: null the first time, OnStatus the second.
    EXPECT_EQ(InternetSetStatusCallback(session, &OnStatus), nullptr);
    EXPECT_EQ(InternetSetStatusCallback(session, &OnStatus), &OnStatus);
    HINTERNET connection = InternetConnectA(session, "collector.invalid", INTERNET_DEFAULT_HTTPS_PORT, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 1);
    ASSERT_NE(connection, nullptr);
    // The request has its own context, 42, while the connection was given 1. The completion must
    // bring back the request's value.
    HINTERNET request = HttpOpenRequestA(connection, "POST", "/collect?a=1", nullptr, "Application", nullptr,
                                         INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_CERT_CN_INVALID, 42);
    ASSERT_NE(request, nullptr);
    // A header length of -1 tells the call to measure the zero-ended text itself. On an
    // asynchronous session FALSE with ERROR_IO_PENDING means the request has started, not that it
    // failed.
    EXPECT_FALSE(HttpSendRequestA(request, "X-Test: 1\n", DWORD(-1), const_cast<char*>(""), 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    {
        std::unique_lock<std::mutex> lock(completion.lock);
        // The predicate covers a completion that arrives before the wait begins; a bare wait would
        // miss that notification and run into the time limit.
        ASSERT_TRUE(completion.done.wait_for(lock, std::chrono::seconds(20), [&] { return completion.arrived; }));
    }
    EXPECT_EQ(completion.handle, request);
    EXPECT_EQ(completion.context, DWORD_PTR(42));
    EXPECT_EQ(completion.result.dwResult, DWORD_PTR(FALSE));
    EXPECT_EQ(completion.result.dwError, DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    // A callback run directly inside HttpSendRequestA would have this thread's id.
    EXPECT_NE(completion.thread, std::this_thread::get_id());
    EXPECT_TRUE(InternetCloseHandle(request));
    EXPECT_TRUE(InternetCloseHandle(connection));
    EXPECT_TRUE(InternetCloseHandle(session));
    // Cleared after the handles are closed, because the Completion lives on this test's stack.
    g_completion = nullptr;
}

TEST_F(PelagorTest, WrongOrClosedInternetHandlesAreRefused) {
    HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // A session is passed where a connection is expected: the handle is valid but of the wrong
    // kind, which gives a different error from the closed handle below.
    EXPECT_EQ(HttpOpenRequestA(session, "GET", "/", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));
    EXPECT_FALSE(HttpSendRequestA(session, nullptr, 0, nullptr, 0));
    EXPECT_TRUE(InternetCloseHandle(session));
    EXPECT_FALSE(InternetCloseHandle(session));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    // A refused handle returns this special value, since null would mean that no callback was set
    // before.
    EXPECT_EQ(InternetSetStatusCallback(session, &OnStatus), INTERNET_INVALID_STATUS_CALLBACK);
    char agent[64];
    DWORD size = sizeof agent;
    // A failed HRESULT is negative.
    EXPECT_LT(ObtainUserAgentString(0, agent, &size), 0);
}

TEST_F(PelagorTest, SynchronousRequestsReturnTheirError) {
    HINTERNET session = InternetOpenA("agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    HINTERNET connection = InternetConnectA(session, "collector.invalid", INTERNET_DEFAULT_HTTP_PORT, nullptr, nullptr,
                                            INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET request = HttpOpenRequestA(connection, "GET", "/", nullptr, nullptr, nullptr, 0, 0);
    // Without INTERNET_FLAG_ASYNC the call waits for the outcome, so the connection error itself
    // is the last error instead of ERROR_IO_PENDING.
    EXPECT_FALSE(HttpSendRequestA(request, nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    // Closed from the innermost handle outwards, as the request belongs to the connection and the
    // connection to the session.
    for (HINTERNET h : {request, connection, session}) InternetCloseHandle(h);
}

// Makes LANG the sole source of the locale while an object lives, then puts the old environment
// back. The environment belongs to the whole process, so objects must not overlap in time.
class LocaleFromLang {
public:
    explicit LocaleFromLang(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_TIME", "LANG"}) {
            // LC_ALL and the LC_ variables take precedence over LANG, so they are removed too. The
            // value is copied into a string before unsetenv, which may make the pointer from
            // getenv invalid.
            if (const char* v = getenv(name)) m_saved.emplace_back(name, v);
            unsetenv(name);
        }
        // A null lang leaves LANG unset, which is a case of its own in the test below.
        if (lang) setenv("LANG", lang, 1);
    }
    ~LocaleFromLang() {
        // If LANG had no value before, it is not in m_saved, and without this line the test's
        // value would stay behind.
        unsetenv("LANG");
        for (const auto& [name, value] : m_saved) setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

// Asks for the size first and then for the text. The size counts the ending zero: "de" gives 3,
// and the string is cut to 2. A locale without a language name gives nullopt at the first call.
std::optional<std::string> LanguageName(LCID locale) {
    const int size = GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::string name(size_t(size), '\0');
    if (GetLocaleInfoA(locale, LOCALE_SISO639LANGNAME, name.data(), size) != size) return std::nullopt;
    name.resize(size_t(size - 1));
    return name;
}

// The same two steps with a fixed buffer: "DE" needs 3 of the 8 bytes. An unknown nation has size
// 0 and becomes nullopt.
std::optional<std::string> Iso2(GEOID nation) {
    char code[8] = {};
    const int size = GetGeoInfoA(nation, GEO_ISO2, nullptr, 0, 0);
    if (size <= 0 || GetGeoInfoA(nation, GEO_ISO2, code, size, 0) != size) return std::nullopt;
    return std::string(code);
}

TEST(Locale, UiLanguageAndNationComeFromLang) {
    struct Case {
        const char* lang;
        LANGID language;
        std::optional<std::string> name, nation;
    };
    // Language and nation are taken from LANG separately: ru_UA gives Russian with the nation UA,
    // not RU. "C" and an unset LANG fall back to US English but name no nation. A language without
    // an identifier of its own gets LOCALE_CUSTOM_UI_DEFAULT.
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407, "de", "DE"},
        {"en_US.UTF-8", 0x0409, "en", "US"},
        {"ru_UA", 0x0419, "ru", "UA"},
        {"C", 0x0409, "en", std::nullopt},
        {nullptr, 0x0409, "en", std::nullopt},
        {"eo_XX.UTF-8", LOCALE_CUSTOM_UI_DEFAULT, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Created inside the loop, so the environment is restored before the next case changes it.
        LocaleFromLang locale(c.lang);
        const char* lang = c.lang ? c.lang : "(unset)";
        EXPECT_EQ(GetUserDefaultUILanguage(), c.language) << lang;
        EXPECT_EQ(LanguageName(GetUserDefaultUILanguage()), c.name) << lang;
        EXPECT_EQ(Iso2(GetUserGeoID(GEOCLASS_NATION)), c.nation) << lang;
    }
    char small[2];
    // Two letters and the ending zero need 3 bytes, so a buffer of 2 must be refused rather than
    // filled without a zero.
    EXPECT_EQ(GetGeoInfoA(94, GEO_ISO2, small, 2, 0), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(GetGeoInfoA(94, 1, nullptr, 0, 0), 0);
}

TEST(Com, GuidsAreRandomVersionFour) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        GUID g = {};
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The version sits in the top four bits of Data3, so a value such as 0x4abc gives 4. The
        // variant is the top two bits of Data4[0], which must be 10, a byte from 0x80 to 0xBF.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        // The raw 16 bytes serve as the key, so a repeated GUID would leave the set with fewer
        // than 64 entries.
        seen.insert(std::string(reinterpret_cast<const char*>(&g), sizeof g));
    }
    EXPECT_EQ(seen.size(), 64u);
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(Library, TheVersionQueryLoadsByName) {
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    using Proc = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);
    // The detour through void* avoids a direct cast between unrelated function types, which
    // compilers warn about.
    auto getVersion = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    ASSERT_NE(getVersion, nullptr);
    RTL_OSVERSIONINFOEXW info = {};
    // The size must be set before the call, because it tells the function which of the two
    // structures it received. The extended one begins with the fields of the plain one, which
    // makes the cast below possible.
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_EQ(getVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)), 0);
    EXPECT_GE(info.dwMajorVersion, 5u);
    FreeLibrary(ntdll);
}

}  // namespace
