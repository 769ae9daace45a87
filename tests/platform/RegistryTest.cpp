/*
 * Exercises the registry functions within one process, through several handles to one key, and
 * across processes. The binary is its own child: StartChild runs it again with kChildVariable set,
 * the initializer of g_child hands over to ChildMain before main, and the exit code comes back
 * through WaitChild. The fixture forgets open databases before a test and afterwards closes the
 * handles that Create and Open gathered in m_open. Where the registry calls alone cannot show a
 * result, tests ask platform::testing for the database path, a count of query steps, or a watch
 * that calls back.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TempFolders.h"
#include "platform/Paths.h"
#include "platform/Testing.h"
#include "platform/Win32.h"

extern char** environ;

namespace {

using pelagor::test::PelagorTest;

// Its value is the mode for ChildMain: "one", "delete", "save-" with a way to end, or a writer's
// letter. Its mere presence, even with an empty value, makes the process a child.
constexpr const char* kChildVariable = "PELAGOR_REGISTRY_CHILD";
constexpr const char* kSharedKey = "Software\\Quorvane\\Shared";
// With ten value names in turn, 150 rounds write each name 15 times. Fewer than 10 would leave
// names unwritten and break the final count in the two-writer test.
constexpr int kChildWrites = 150;

// The filler is lower case, so the first capital marks where it ends and who wrote it; the
// two-writer test takes the text apart that way. Pattern('A', 27, 7) is 3049 times 'i', as (27 +
// 7) % 26 is 8, followed by "A27".
std::string Pattern(char writer, int round, int index) {
    // Long enough to span several database pages, and different for every write.
    return std::string(3000 + index * 7, char('a' + (round + index) % 26)) + writer + std::to_string(round);
}

// What a program saves before it ends, in both hives and of several types.
struct SavedSetting {
    HKEY root;
    const char* key;
    const char* name;
    DWORD type;
    // The exact bytes to store. A REG_SZ includes its terminating zero, so "2: 4" is given with
    // length 5; the explicit lengths also keep the zeros inside the numbers.
    std::string data;
};
// The order matters: the way "late" leaves the last entry to its exit handler, and the entry
// before it has by then already used the same hive. The volume's bytes are 80 with the lowest byte
// first.
const SavedSetting kSavedSettings[] = {
    {HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", "GraphicsQuality", REG_SZ, std::string("2: 4", 5)},
    {HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", "SoundsVolume", REG_DWORD,
     std::string("\x50\0\0\0", 4)},
    {HKEY_CURRENT_USER, "Control Panel\\Desktop", "WallPaper", REG_SZ, std::string("C:\\sea.bmp", 11)},
    {HKEY_CURRENT_USER, "Software\\Quorvane\\Statistics", "Cookie", REG_BINARY, std::string("\0\1\2\xff", 4)},
};

// Creates the key if need be and closes it again before returning, so no handle is open when the
// process ends. False means that the key could not be opened or the value not written.
bool SaveSetting(const SavedSetting& s) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(s.root, s.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return false;
    const LONG e = RegSetValueExA(key, s.name, 0, s.type, reinterpret_cast<const BYTE*>(s.data.data()),
                                  DWORD(s.data.size()));
    RegCloseKey(key);
    return e == ERROR_SUCCESS;
}

// Saves kSavedSettings and ends by `way`: "return" (exit, as a return from main), "exit-process",
// or "late": the last setting is saved by an exit handler that runs after the registry's own.
int SaveSettingsAndEnd(const std::string& way) {
    const size_t count = std::size(kSavedSettings);
    // Exit handlers run in the reverse order of their registration. This one is registered before
    // the first SaveSetting, so a handler the registry adds on first use runs ahead of it, and the
    // setting arrives after that. atexit takes a plain function pointer, hence a lambda that
    // captures nothing and works out the last index itself.
    if (way == "late") std::atexit([] { SaveSetting(kSavedSettings[std::size(kSavedSettings) - 1]); });
    // For "late" the loop saves three of the four settings. A failure here gives exit code 6; one
    // in the handler shows only when the parent reads the setting back.
    for (size_t i = 0; i < (way == "late" ? count - 1 : count); ++i)
        if (!SaveSetting(kSavedSettings[i])) return 6;
    if (way == "exit-process") ExitProcess(0);
    // Returning 0 would lead to _exit in g_child, which skips exit handlers. exit runs them, as
    // the end of main does.
    exit(0);
}

// A second process: the test binary started again with kChildVariable set runs this before main.
int ChildMain(const std::string& mode) {
    // The prefix is 5 characters long, so "save-late" passes on "late". The exit code tells the
    // parent which step failed: 2 opening the key, 3 the single write or delete, 4 a write in the
    // loop, 5 closing the key, 6 saving a setting.
    if (mode.rfind("save-", 0) == 0) return SaveSettingsAndEnd(mode.substr(5));
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        return 2;
    if (mode == "one") {
        // The parent looks for this number as the bytes 2a 00 00 00.
        const DWORD v = 42;
        return RegSetValueExA(key, "FromChild", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) ? 3 : 0;
    }
    // Deleting a value that does not exist fails too, so the parent must have created "FromChild"
    // first.
    if (mode == "delete") return RegDeleteValueA(key, "FromChild") ? 3 : 0;
    const char writer = mode.empty() ? '?' : mode[0];
    for (int round = 0; round < kChildWrites; ++round) {
        // Rounds 0 to 149 go through Value0 to Value9 again and again, so two children with
        // different letters keep overwriting the same ten values.
        const int index = round % 10;
        const std::string text = Pattern(writer, round, index);
        const std::string name = "Value" + std::to_string(index);
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           DWORD(text.size() + 1)))
            return 4;
    }
    return RegCloseKey(key) ? 5 : 0;
}

// Initialized before main, so the test framework does not start in a child. Within a source file
// such variables are initialized in the order of their definition: kSavedSettings, which ChildMain
// reads, has to stay above this one. _exit ends the child without running exit handlers or
// destructors of static objects.
const int g_child = [] {
    if (const char* mode = getenv(kChildVariable)) _exit(ChildMain(mode));
    return 0;
}();

pid_t StartChild(const std::string& mode) {
    std::vector<std::string> env;
    // The environment is copied as it is now, including a PELAGOR_HOME the test has just set, so
    // the child works in the same home folder. The parent's own environment does not get
    // kChildVariable.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + mode);
    // The pointers are taken only after the last string is in env. Growing the vector afterwards
    // could move the strings and leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    // On Linux this link names the running binary, wherever it lies. It is an array because argv
    // wants writable characters; no further argument is passed, so the mode travels in the
    // environment alone.
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

// Gives the child's exit code, or -1 if it was ended by a signal or could not be waited for, so a
// crash does not pass for success. Call it once per child, as waitpid collects a process only
// once.
int WaitChild(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts callbacks; the callback shares it, since a watch may end after the test.
struct Signal : std::enable_shared_from_this<Signal> {
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by lock, since callbacks may come on another thread than the one that waits.
    int count = 0;
    // The object must be owned by a shared_ptr, as from make_shared, or shared_from_this throws.
    // The function holds a reference of its own, which keeps the mutex and the counter alive for
    // as long as the watch keeps the function.
    std::function<void()> Callback() {
        return [self = shared_from_this()] {
            std::lock_guard<std::mutex> g(self->lock);
            ++self->count;
            self->cv.notify_all();
        };
    }
    // Returns at once if n callbacks have already come, so a signal before the wait is not lost.
    // The ten seconds are used up only when the signal fails to come, and the result is then
    // false.
    bool WaitFor(int n, int ms = 10000) {
        std::unique_lock<std::mutex> g(lock);
        return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return count >= n; });
    }
    // Tells how many have come so far without waiting. A 0 therefore says only that no callback
    // has arrived yet.
    int Count() {
        std::lock_guard<std::mutex> g(lock);
        return count;
    }
};

class RegistryTest : public PelagorTest {
protected:
    void SetUp() override {
        PelagorTest::SetUp();
        // Comes after the base class has set up, so the databases are opened anew in the
        // surroundings of this test and not carried over from the one before.
        platform::testing::ResetRegistry();
    }
    void TearDown() override {
        for (HKEY k : m_open) RegCloseKey(k);
        PelagorTest::TearDown();
    }

    // A failure is reported with EXPECT, as ASSERT works only in functions that return void. The
    // test goes on and gets a null handle, so one that cannot do without the key must check it.
    // The handle is closed in TearDown.
    HKEY Create(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                                 &key, disposition))
            << path;
        if (key) m_open.push_back(key);
        return key;
    }
    // With another expected result this checks that opening fails in that way; the handle then
    // stays null and is not recorded.
    HKEY Open(HKEY root, const char* path, REGSAM access, LONG expected = ERROR_SUCCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(expected, RegOpenKeyExA(root, path, 0, access, &key)) << path;
        if (key) m_open.push_back(key);
        return key;
    }
    void Close(HKEY key) {
        // Taken off the list first, or TearDown would close the same handle a second time.
        std::erase(m_open, key);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    }
    // Stores the terminating zero as well, so "a.bmp" takes 6 bytes. Being static, it can be
    // called from a thread that has no access to the fixture.
    static LONG SetString(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD(text.size() + 1));
    }
    static LONG SetDword(HKEY key, const char* name, DWORD v) {
        return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    // The stored bytes, through the size query first.
    static std::string Query(HKEY key, const char* name, DWORD* type = nullptr) {
        // The first call passes no buffer and only learns the size, the second fetches the bytes.
        // A string comes back with its terminating zero, so callers compare with one byte more
        // than the visible text. A value that another process rewrites meanwhile may change size
        // between the calls; the two-writer test reads with a single call instead.
        DWORD size = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, type, nullptr, &size)) << name;
        std::string data(size, '\0');
        EXPECT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size));
        data.resize(size);
        return data;
    }

    // Handles still to be closed. A test that closes them by itself has to clear the list too.
    std::vector<HKEY> m_open;
};

TEST_F(RegistryTest, ValuesOfEveryTypeRoundTripWithoutRegardToCase) {
    DWORD disposition = 0;
    // Opened for writing only: the reads below go through a second handle, which shows that the
    // values belong to the key and not to the handle.
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", KEY_SET_VALUE, &disposition);
    EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disposition);
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "AppPath", "C:\\Program Files\\Pelagor\\"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "ShowFPS", 1));
    // Zeros at the start and the end would be lost if the data were handled as text.
    const BYTE blob[] = {0, 1, 2, 0xff, 0};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Blob", 0, REG_BINARY, blob, sizeof blob));
    // Eight different bytes, so a swapped or cut number cannot pass.
    const uint64_t q = 0x0102030405060708ull;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8));
    // No data at all, not even a terminating zero: it reads back as 0 bytes, where an empty string
    // from SetString would give 1.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Empty", 0, REG_SZ, nullptr, 0));
    // A null name means the key's default value, which is read below under the name "".
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, nullptr, "default"));

    // Spelled in another case, the path must find the existing key and not create a second one
    // beside it.
    Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\quorvane\\PELAGOR 3d screensaver", KEY_READ, &disposition);
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disposition);
    HKEY read = Open(HKEY_LOCAL_MACHINE, "software\\QUORVANE\\pelagor 3D SCREENSAVER", KEY_READ);
    DWORD type = 0;
    EXPECT_EQ(std::string("C:\\Program Files\\Pelagor\\", 26), Query(read, "apppath", &type));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(std::string("\x01\0\0\0", 4), Query(read, "SHOWFPS", &type));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob), 5), Query(read, "blob", &type));
    EXPECT_EQ(DWORD(REG_BINARY), type);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&q), 8), Query(read, "q", &type));
    EXPECT_EQ(DWORD(REG_QWORD), type);
    EXPECT_EQ("", Query(read, "Empty", &type));
    EXPECT_EQ(std::string("default", 8), Query(read, "", &type));

    // Stored on disk: a new process (here: forgetting the open databases) reads the same.
    platform::testing::ResetRegistry();
    HKEY again = Open(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Pelagor 3D Screensaver", KEY_QUERY_VALUE);
    EXPECT_EQ(std::string("\x01\0\0\0", 4), Query(again, "ShowFPS"));
    struct stat st;
    EXPECT_EQ(0, stat((Home() + "/registry/machine.db").c_str(), &st));
}

TEST_F(RegistryTest, QueryReportsSizesAndDocumentedErrors) {
    HKEY key = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "WallPaper", "C:\\pic.bmp"));

    DWORD type = 0, size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "WallPaper", nullptr, &type, nullptr, &size));
    // Ten characters and the terminating zero. Asking without a buffer succeeds, while the buffer
    // of 4 below gives ERROR_MORE_DATA and again the full size, so a caller can enlarge it and
    // retry.
    EXPECT_EQ(11u, size);
    char small[4] = {'x', 'x', 'x', 'x'};
    size = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExA(key, "WallPaper", nullptr, &type, reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(11u, size);
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExA(key, "WallPaper", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size));
    // Without any output the call still tells whether the value exists.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "WallPaper", nullptr, nullptr, nullptr, nullptr));

    HKEY none = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Nothing", 0, KEY_READ, &none));
    // The same path exists only in the user's hive, so the machine's hive must not find it.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Control Panel\\Desktop", 0, KEY_READ, &none));
    EXPECT_EQ(ERROR_BAD_PATHNAME, RegOpenKeyExA(HKEY_CURRENT_USER, "\\Control Panel", 0, KEY_READ, &none));
    // KEY_WOW64_RES contains both view flags, and a key cannot be opened in the 32-bit and the
    // 64-bit view at once.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel", 0, KEY_READ | KEY_WOW64_RES, &none));
    // None of the failed calls above may have written a handle.
    EXPECT_EQ(nullptr, none);

    // Rights are those the key was opened with.
    HKEY readOnly = Open(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_READ);
    EXPECT_EQ(ERROR_ACCESS_DENIED, SetString(readOnly, "WallPaper", "x"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(readOnly, "WallPaper"));
    HKEY writeOnly = Open(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_SET_VALUE);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(writeOnly, "WallPaper", nullptr, &type, nullptr, &size));

    // Handles that are not (or no longer) open.
    HKEY closed = Open(HKEY_CURRENT_USER, "Control Panel", KEY_READ);
    Close(closed);
    // A handle already closed, a null one, and an address that did not come from the registry: all
    // three must be refused, for reading as for closing.
    for (HKEY bad : {closed, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(&size)}) {
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExA(bad, "x", nullptr, nullptr, nullptr, &size));
        EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(bad));
    }
    // The predefined roots are not opened by the caller, yet closing one succeeds.
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(key));
}

TEST_F(RegistryTest, EnumerationAndKeyInformation) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Enum");
    // "Gamma\\Deep" creates two keys in one call, but only Gamma lies directly below, which makes
    // four sub-keys and not five.
    for (const char* sub : {"beta", "Alpha", "_under", "Gamma\\Deep"}) Create(key, sub);
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "Zed", "1"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "Alpha", "22"));
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "middle", 3));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "ZED", "4444"));  // same value: keeps its name and place

    std::vector<std::string> subKeys;
    char name[64];
    DWORD length = sizeof name;
    // The length goes in as the room in the buffer, terminating zero included, and comes out as
    // the name's length without it. It has to be set again before each call, or a short name would
    // shrink the room for the next.
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = sizeof name) {
        EXPECT_EQ(strlen(name), length);
        subKeys.push_back(name);
    }
    // Sorted as Windows compares: upper-cased, so '_' comes after the letters.
    EXPECT_EQ((std::vector<std::string>{"Alpha", "beta", "Gamma", "_under"}), subKeys);
    // "Alpha" needs 6 bytes with its terminating zero.
    length = 3;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    length = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyExA(key, 4, name, &length, nullptr, nullptr, nullptr, nullptr));

    std::vector<std::string> values;
    BYTE data[8];
    DWORD type = 0, size = sizeof data;
    length = sizeof name;
    for (DWORD i = 0; RegEnumValueA(key, i, name, &length, nullptr, &type, data, &size) == ERROR_SUCCESS; ++i) {
        values.push_back(std::string(name) + "=" + std::to_string(size));
        length = sizeof name;
        size = sizeof data;
    }
    // Values come in the order they were first set, unlike the sorted sub-keys. The second write
    // to "Zed" changed its data to "4444", 5 bytes with the zero, but not its place.
    EXPECT_EQ((std::vector<std::string>{"Zed=5", "Alpha=3", "middle=4"}), values);
    size = 2;
    length = sizeof name;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key, 0, name, &length, nullptr, &type, data, &size));
    EXPECT_EQ(5u, size);
    length = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueA(key, 3, name, &length, nullptr, &type, nullptr, nullptr));

    DWORD subCount = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
    FILETIME written{};
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subCount, &maxSub, nullptr,
                                              &valueCount, &maxName, &maxData, nullptr, &written));
    EXPECT_EQ(4u, subCount);
    // Longest names are counted without the terminating zero, "_under" and "middle" having 6
    // characters, while the longest data counts it: "4444" is 5.
    EXPECT_EQ(6u, maxSub);
    EXPECT_EQ(3u, valueCount);
    EXPECT_EQ(6u, maxName);
    EXPECT_EQ(5u, maxData);
    // A FILETIME counts steps of 100 ns from 1601, so its upper half leaves 0 after some seven
    // minutes. Any present-day time passes, a time left unset does not.
    EXPECT_NE(0u, written.dwHighDateTime);
}

// Reading a key entry by entry, through the sub-keys or through the values.
struct EnumerationCase {
    // Also part of the test's key path, and compared with "Values" to choose the matching delete
    // function.
    const char* what;
    // Adds the entry whose name ends in i, "Sub3" or "Value3" for 3, so adding the same i later
    // brings back the same entry.
    LONG (*add)(HKEY key, int i);
    // The entry at an index, as "name=size" (size of the value's data; 0 for a sub-key).
    LONG (*read)(HKEY key, DWORD index, std::string* entry);
};

// The values must stay at index 1, where the test with another process takes them from.
const EnumerationCase kEnumerationCases[] = {
    {"SubKeys",
     [](HKEY key, int i) {
         HKEY sub = nullptr;
         const LONG e = RegCreateKeyExA(key, ("Sub" + std::to_string(i)).c_str(), 0, nullptr, 0, KEY_READ, nullptr,
                                        &sub, nullptr);
         // Closed at once, so adding 500 sub-keys leaves no handles behind.
         RegCloseKey(sub);
         return e;
     },
     [](HKEY key, DWORD index, std::string* entry) {
         char name[64];
         DWORD length = sizeof name;
         const LONG e = RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
         if (e == ERROR_SUCCESS) *entry = std::string(name, length) + "=0";
         return e;
     }},
    {"Values",
     [](HKEY key, int i) {
         // Texts of 0 to 6 characters give 1 to 7 bytes of data, which fit the 16-byte buffer of
         // the reader. Entry 3 reads as "Value3=4".
         const std::string text(size_t(i % 7), 'x');
         return RegSetValueExA(key, ("Value" + std::to_string(i)).c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
     },
     [](HKEY key, DWORD index, std::string* entry) {
         char name[64];
         BYTE data[16];
         DWORD length = sizeof name, size = sizeof data, type = 0;
         const LONG e = RegEnumValueA(key, index, name, &length, nullptr, &type, data, &size);
         if (e == ERROR_SUCCESS) *entry = std::string(name, length) + "=" + std::to_string(size);
         return e;
     }},
};

// The query steps that reading every entry of a key of `entries` entries takes, per entry.
double StepsPerEntry(const EnumerationCase& c, HKEY key, int entries) {
    for (int i = 0; i < entries; ++i) EXPECT_EQ(ERROR_SUCCESS, c.add(key, i)) << c.what << " " << i;
    // Taken after the entries are added, so only reading is counted, including the last call that
    // finds no more items.
    const uint64_t before = platform::testing::RegistryQuerySteps();
    int read = 0;
    std::string entry;
    while (c.read(key, DWORD(read), &entry) == ERROR_SUCCESS) ++read;
    // The loop stops at any error, so this makes sure it got to the end and the average covers all
    // entries.
    EXPECT_EQ(entries, read) << c.what;
    return double(platform::testing::RegistryQuerySteps() - before) / entries;
}

// A key of ten times the entries costs ten times the work to read, not a hundred: each index
// goes on from the one before instead of counting past every earlier entry.
TEST_F(RegistryTest, ReadingAKeyByIndexCostsTheSamePerEntryHoweverManyItHolds) {
    for (const EnumerationCase& c : kEnumerationCases) {
        const std::string base = std::string("Software\\Linear\\") + c.what;
        const double few = StepsPerEntry(c, Create(HKEY_LOCAL_MACHINE, (base + "\\Few").c_str()), 50);
        const double many = StepsPerEntry(c, Create(HKEY_LOCAL_MACHINE, (base + "\\Many").c_str()), 500);
        EXPECT_GT(few, 0.0) << c.what;
        // Counting from the start at each index would pass about 25 entries per read in the small
        // key and 250 in the large one, ten times as many. The factor 1.5 leaves room for small
        // differences but not for that.
        EXPECT_LT(many, few * 1.5) << c.what << ": " << few << " steps per entry of 50, " << many << " of 500";
    }
}

// What an index names follows every change made between two reads, through this handle, another
// one or another process alike: an entry that goes or comes before it shifts it.
TEST_F(RegistryTest, ReadingByIndexFollowsChangesBetweenCalls) {
    for (const EnumerationCase& c : kEnumerationCases) {
        const std::string path = std::string("Software\\Changing\\") + c.what;
        HKEY key = Create(HKEY_LOCAL_MACHINE, path.c_str());
        // A second handle to the same key, so that changes can come from outside the handle that
        // is reading.
        HKEY other = Create(HKEY_LOCAL_MACHINE, path.c_str());
        for (int i = 0; i < 4; ++i) ASSERT_EQ(ERROR_SUCCESS, c.add(key, i));
        // Puts an entry or an error into one string, so that both outcomes can be compared in the
        // same way.
        auto at = [&](DWORD index) {
            std::string entry;
            const LONG e = c.read(key, index, &entry);
            return e == ERROR_SUCCESS ? entry : "error " + std::to_string(e);
        };
        const std::string first = at(0), second = at(1), third = at(2), fourth = at(3);
        EXPECT_EQ(second, at(1)) << c.what;  // the same index again
        EXPECT_EQ(third, at(2)) << c.what;
        // The first entry goes: every later one moves up a place.
        const bool values = std::string(c.what) == "Values";
        const std::string firstName = first.substr(0, first.find('='));
        ASSERT_EQ(ERROR_SUCCESS, values ? RegDeleteValueA(other, firstName.c_str()) : RegDeleteKeyA(other, firstName.c_str()))
            << c.what;
        // Of the entries 0 to 3, the ones left are 1, 2 and 3: index 2 now names the last and
        // index 3 nothing. A position remembered for the reading handle would be out of date here.
        EXPECT_EQ(fourth, at(2)) << c.what;
        EXPECT_EQ("error " + std::to_string(ERROR_NO_MORE_ITEMS), at(3)) << c.what;
        // It comes back: values at the end, sub-keys in their sorted place.
        ASSERT_EQ(ERROR_SUCCESS, c.add(other, 0)) << c.what;
        // The values are now in the order 1, 2, 3, 0 and the sub-keys 0, 1, 2, 3 again, which is
        // why the two cases expect different entries at the same index.
        EXPECT_EQ(values ? first : fourth, at(3)) << c.what;
        EXPECT_EQ(values ? fourth : third, at(2)) << c.what;
        EXPECT_EQ(values ? second : first, at(0)) << c.what;
        // A write through the same handle counts too.
        ASSERT_EQ(ERROR_SUCCESS, values ? RegDeleteValueA(key, "Value1") : RegDeleteKeyA(key, "Sub1")) << c.what;
        // Without entry 1 the values are 2, 3, 0 and the sub-keys 0, 2, 3, so index 1 gives the
        // former fourth value but the former third sub-key.
        EXPECT_EQ(values ? fourth : third, at(1)) << c.what;
    }

    // Another process deletes the first value between two reads.
    HKEY shared = Create(HKEY_LOCAL_MACHINE, kSharedKey);
    // "FromChild" is set first and so holds index 0; when the child deletes it, "B" moves from
    // index 2 to 1.
    for (const char* name : {"FromChild", "A", "B"}) ASSERT_EQ(ERROR_SUCCESS, SetDword(shared, name, 1));
    const EnumerationCase& values = kEnumerationCases[1];
    std::string entry;
    ASSERT_EQ(ERROR_SUCCESS, values.read(shared, 0, &entry));
    ASSERT_EQ(ERROR_SUCCESS, values.read(shared, 1, &entry));
    EXPECT_EQ("A=4", entry);
    const pid_t child = StartChild("delete");
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, WaitChild(child));
    ASSERT_EQ(ERROR_SUCCESS, values.read(shared, 1, &entry));
    EXPECT_EQ("B=4", entry);
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, values.read(shared, 2, &entry));
}

// A short buffer leaves the index where it is: the same entry comes whole with a larger one.
TEST_F(RegistryTest, ReadingByIndexAgainAfterAShortBufferGivesTheSameEntry) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Short");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ERROR_SUCCESS, SetString(key, ("Name" + std::to_string(i)).c_str(), "long text"));
    for (const char* sub : {"KeyA", "KeyB", "KeyC"}) Create(key, sub);
    char name[64];
    BYTE data[64];
    DWORD length = sizeof name, size = sizeof data, type = 0;
    // Reading index 0 first makes the short read at index 1 a step onward, the case in which a
    // reader could move on too early.
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key, 0, name, &length, nullptr, &type, data, &size));
    length = sizeof name;
    size = 3;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueA(key, 1, name, &length, nullptr, &type, data, &size));
    // The nine characters of "long text" and the terminating zero.
    EXPECT_EQ(10u, size);
    length = sizeof name;
    size = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumValueA(key, 1, name, &length, nullptr, &type, data, &size));
    EXPECT_STREQ("Name1", name);
    length = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr));
    length = 2;
    EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExA(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
    length = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegEnumKeyExA(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("KeyB", name);
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
    HKEY parent = Create(HKEY_LOCAL_MACHINE, "Software\\Del");
    // The handle stands for Grandchild, the last part of the path; Child is created on the way and
    // remains when Grandchild is deleted.
    HKEY child = Create(parent, "Child\\Grandchild");
    ASSERT_EQ(ERROR_SUCCESS, SetString(child, "V", "x"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(parent, "V", "y"));

    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(parent, "v"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(parent, "V"));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(parent, "Child"));  // it has a sub-key
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "child\\GRANDCHILD"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(parent, "Child\\Grandchild"));

    // The open handle of the deleted key reports it, even once the name exists again.
    DWORD size = 0;
    EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExA(child, "V", nullptr, nullptr, nullptr, &size));
    HKEY again = Create(parent, "Child\\Grandchild");
    // The new key shares only the name with the old one: the value "V" did not survive the
    // deletion.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(again, "V", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(ERROR_KEY_DELETED, SetString(child, "V", "z"));
    // An empty path names the hive's root itself, which cannot be deleted.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""));
}

TEST_F(RegistryTest, ViewsAndHives) {
    HKEY view32 = Create(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Uninstall", KEY_ALL_ACCESS | KEY_WOW64_32KEY);
    ASSERT_EQ(ERROR_SUCCESS, SetString(view32, "InstallLocation", "C:\\x86\\"));
    HKEY view64 = Create(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Uninstall", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    ASSERT_EQ(ERROR_SUCCESS, SetString(view64, "InstallLocation", "C:\\x64\\"));

    HKEY native = Open(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Uninstall", KEY_READ);
    // Without a view flag the 64-bit view is used. The 32-bit one is a separate key, found below
    // through the flag or through WOW6432Node in the path.
    EXPECT_EQ(std::string("C:\\x64\\", 8), Query(native, "InstallLocation"));
    HKEY redirected = Open(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Microsoft\\Uninstall", KEY_READ);
    EXPECT_EQ(std::string("C:\\x86\\", 8), Query(redirected, "InstallLocation"));
    HKEY software = Open(HKEY_LOCAL_MACHINE, "Software", KEY_READ);
    // The flag also works from a handle opened without it: the path below Software is then looked
    // up in the 32-bit view.
    HKEY relative = Open(software, "Microsoft\\Uninstall", KEY_READ | KEY_WOW64_32KEY);
    EXPECT_EQ(std::string("C:\\x86\\", 8), Query(relative, "InstallLocation"));

    // The user's hive is separate, and HKEY_CLASSES_ROOT is the machine's Software\Classes.
    Open(HKEY_CURRENT_USER, "Software\\Microsoft\\Uninstall", KEY_READ, ERROR_FILE_NOT_FOUND);
    HKEY cls = Create(HKEY_CLASSES_ROOT, ".pelagor");
    ASSERT_EQ(ERROR_SUCCESS, SetString(cls, "", "PelagorPack"));
    HKEY viaMachine = Open(HKEY_LOCAL_MACHINE, "Software\\Classes\\.PELAGOR", KEY_READ);
    EXPECT_EQ(std::string("PelagorPack", 12), Query(viaMachine, nullptr));
    HKEY users = Create(HKEY_USERS, ".DEFAULT");
    EXPECT_EQ(ERROR_SUCCESS, SetDword(users, "x", 1));
    EXPECT_EQ(platform::DataFolder() + "/registry/user.db", platform::testing::RegistryFile(HKEY_CURRENT_USER));
}

// After a program ends, each hive's database file holds every setting by itself: a copy of the
// file alone (a backup) reads them all back. Also while another process keeps the hive open.
TEST_F(RegistryTest, EachDatabaseFileAloneHoldsEverySettingAfterTheProgramEnds) {
    namespace fs = std::filesystem;
    for (const char* way : {"return", "exit-process", "late", "return while shared"}) {
        SCOPED_TRACE(way);
        pelagor::test::TempDir home, copy;
        // The order counts: first the new home, then the folders are worked out again, then the
        // registry is made to open its databases there. The child inherits the variable and so
        // writes to the same place.
        setenv("PELAGOR_HOME", home.Path().c_str(), 1);
        platform::testing::ResetFolders();
        platform::testing::ResetRegistry();
        const bool shared = std::string(way) == "return while shared";
        // Keeps the machine's hive open in this process while the child ends, so the child is not
        // the last to use that database.
        if (shared) Create(HKEY_LOCAL_MACHINE, kSharedKey);
        const pid_t child = StartChild(std::string("save-") + (shared ? "return" : way));
        ASSERT_GT(child, 0);
        ASSERT_EQ(0, WaitChild(child));
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const std::string file = platform::testing::RegistryFile(root);
            // SQLite keeps recent writes in a "-wal" file beside the database, with "-shm" as its
            // index, and removes both when the last connection closes. While this process still
            // holds the machine's hive they may remain, so there only the contents of the copy are
            // checked.
            if (!(shared && root == HKEY_LOCAL_MACHINE)) {
                EXPECT_FALSE(fs::exists(file + "-wal")) << file;
                EXPECT_FALSE(fs::exists(file + "-shm")) << file;
            }
            fs::create_directories(copy.Path() + "/registry");
            // Only the main file is copied, so a setting that was still in the write-ahead log
            // would not be found below.
            fs::copy_file(file, copy.Path() + "/registry/" + fs::path(file).filename().string());
        }
        // These handles belong to the first home, so they are closed and forgotten before the
        // registry moves to the copy.
        for (HKEY k : m_open) RegCloseKey(k);
        m_open.clear();
        setenv("PELAGOR_HOME", copy.Path().c_str(), 1);
        platform::testing::ResetFolders();
        platform::testing::ResetRegistry();
        for (const SavedSetting& s : kSavedSettings) {
            HKEY key = Open(s.root, s.key, KEY_READ);
            // Open has already reported the failure, and the other settings are still worth
            // checking.
            if (!key) continue;
            DWORD type = REG_NONE;
            EXPECT_EQ(s.data, Query(key, s.name, &type)) << s.name;
            EXPECT_EQ(s.type, type) << s.name;
        }
        // Closed and reset within the loop, before the two temporary folders go out of scope.
        for (HKEY k : m_open) RegCloseKey(k);
        m_open.clear();
        platform::testing::ResetRegistry();
    }
}

// A damaged database is kept aside, under a name no earlier one holds, and a new one serves.
TEST_F(RegistryTest, DamagedDatabaseIsKeptAsideAndANewOneStarted) {
    const std::string file = platform::testing::RegistryFile(HKEY_LOCAL_MACHINE);
    // The registry has not created its folder yet, and the damaged files have to be there before
    // it first opens the database.
    ASSERT_TRUE(platform::MakeFolders(file.substr(0, file.rfind('/')), 0700));
    const std::string junk(8192, 'J'), older = "an earlier damaged copy";
    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the registry reads it.
    std::ofstream(file, std::ios::binary) << junk;
    std::ofstream(file + ".damaged", std::ios::binary) << older;
    platform::testing::ResetRegistry();

    ::testing::internal::CaptureStderr();
    // The first use after the reset finds the damage, so the message falls within the capture. The
    // capture ends before the ASSERT below, which could otherwise leave the function with stderr
    // still redirected.
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Pelagor");
    const std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(nullptr, key);
    const std::string value = "saved";
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Setting", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                            DWORD(value.size() + 1)));
    EXPECT_EQ(value + '\0', Query(key, "Setting"));
    // The first name was taken by the older copy, so this one gets "-2". Both must be unchanged
    // byte for byte.
    EXPECT_EQ(junk, pelagor::test::ReadFileBytes(file + ".damaged-2"));
    EXPECT_EQ(older, pelagor::test::ReadFileBytes(file + ".damaged"));
    EXPECT_NE(told.find("registry database " + file + " is damaged: kept as " + file + ".damaged-2"),
              std::string::npos)
        << told;
    // The new one holds what was saved for every later reader.
    for (HKEY k : m_open) RegCloseKey(k);
    m_open.clear();
    platform::testing::ResetRegistry();
    HKEY again = Open(HKEY_LOCAL_MACHINE, "Software\\Pelagor", KEY_READ);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(value + '\0', Query(again, "Setting"));
}

TEST_F(RegistryTest, ChangeWatchesFireOnceForWhatTheirFilterSelects) {
    HKEY key = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    HKEY sub = Create(key, "Sub");
    auto values = std::make_shared<Signal>(), tree = std::make_shared<Signal>();
    auto names = std::make_shared<Signal>(), other = std::make_shared<Signal>();
    ASSERT_EQ(ERROR_SUCCESS,
              platform::testing::WatchRegistryKey(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, values->Callback()));
    ASSERT_EQ(ERROR_SUCCESS,
              platform::testing::WatchRegistryKey(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, tree->Callback()));
    ASSERT_EQ(ERROR_SUCCESS,
              platform::testing::WatchRegistryKey(key, FALSE, REG_NOTIFY_CHANGE_NAME, names->Callback()));
    // Created while the watch for names is already set: a sibling whose name begins with "Desktop"
    // must not count as a sub-key of Desktop.
    HKEY unrelated = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop2");
    ASSERT_EQ(ERROR_SUCCESS,
              platform::testing::WatchRegistryKey(unrelated, TRUE, REG_NOTIFY_CHANGE_LAST_SET, other->Callback()));

    // A value below the key wakes only the sub-tree watch.
    ASSERT_EQ(ERROR_SUCCESS, SetString(sub, "X", "1"));
    EXPECT_TRUE(tree->WaitFor(1));
    EXPECT_EQ(0, values->Count());
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "WallPaper", "a.bmp"));
    EXPECT_TRUE(values->WaitFor(1));
    EXPECT_EQ(0, names->Count());
    // Changes a value again after the watches for values have fired, so the counts of 1 below show
    // that they do not fire a second time.
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, "WallPaper", "b.bmp"));
    Create(key, "NewSub");
    EXPECT_TRUE(names->WaitFor(1));
    // Each watch signals once; the next change needs a new call.
    EXPECT_EQ(1, values->Count());
    EXPECT_EQ(1, tree->Count());
    EXPECT_EQ(1, names->Count());
    EXPECT_EQ(0, other->Count());

    EXPECT_EQ(ERROR_INVALID_PARAMETER, platform::testing::WatchRegistryKey(key, FALSE, 0, other->Callback()));
    // Watching needs the KEY_NOTIFY right, which KEY_QUERY_VALUE does not include.
    HKEY noNotify = Open(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_QUERY_VALUE);
    EXPECT_EQ(ERROR_ACCESS_DENIED,
              platform::testing::WatchRegistryKey(noNotify, FALSE, REG_NOTIFY_CHANGE_LAST_SET, other->Callback()));

    // Closing the key, or deleting it, ends a watch with a signal.
    Close(unrelated);
    EXPECT_TRUE(other->WaitFor(1));
    auto deleted = std::make_shared<Signal>();
    ASSERT_EQ(ERROR_SUCCESS,
              platform::testing::WatchRegistryKey(sub, FALSE, REG_NOTIFY_CHANGE_LAST_SET, deleted->Callback()));
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(key, "Sub"));
    EXPECT_TRUE(deleted->WaitFor(1));
}

TEST_F(RegistryTest, SynchronousNotifyReturnsAfterTheChange) {
    HKEY key = Create(HKEY_CURRENT_USER, "Control Panel\\Desktop");
    // The writer cannot know when the wait has begun: it writes until the wait has returned, so
    // a slow start of the wait never leaves it without a change to see.
    std::atomic<bool> returned{false};
    std::thread writer([&returned] {
        // The thread opens a handle of its own and closes it itself; the fixture's Open would
        // change m_open, which no lock protects.
        HKEY k = nullptr;
        RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_SET_VALUE, &k);
        while (!returned) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // The text is the same each time. If the wait begins after the first round, it relies
            // on such a write counting as a change too.
            SetString(k, "WallPaper", "c.bmp");
        }
        RegCloseKey(k);
    });
    // Without an event and with the last argument FALSE, the call blocks until a value changes.
    // Only then is the writer told to stop.
    EXPECT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE));
    returned = true;
    writer.join();
    EXPECT_EQ(std::string("c.bmp", 6), Query(key, "WallPaper"));
}

TEST_F(RegistryTest, AnotherProcessesChangeIsSeen) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, kSharedKey);
    auto changed = std::make_shared<Signal>();
    // Set before the child starts, so its write cannot come too early to be noticed.
    ASSERT_EQ(ERROR_SUCCESS,
              platform::testing::WatchRegistryKey(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed->Callback()));
    const pid_t child = StartChild("one");
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, WaitChild(child));
    EXPECT_TRUE(changed->WaitFor(1));
    EXPECT_EQ(std::string("\x2a\0\0\0", 4), Query(key, "FromChild"));
}

TEST_F(RegistryTest, NotifyEventIsSignalledForAnotherProcessesChange) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, kSharedKey, KEY_READ);
    // Resets itself when a wait succeeds and starts unsignalled, so the same event can serve for
    // the second notification below.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    // An asynchronous request without an event would have no way to report.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, TRUE));
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE));
    // A timeout of 0 only looks at the state: asking for the notification must not signal the
    // event by itself.
    EXPECT_EQ(DWORD(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    const pid_t child = StartChild("one");
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, WaitChild(child));
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(event, 10000));

    // Closing the key signals a pending notification too.
    ASSERT_EQ(ERROR_SUCCESS, RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_NAME, event, TRUE));
    Close(key);
    EXPECT_EQ(DWORD(WAIT_OBJECT_0), WaitForSingleObject(event, 10000));
    CloseHandle(event);
}

TEST_F(RegistryTest, TwoProcessesWritingTheSameKeyLeaveEveryValueWhole) {
    // All three processes start on a registry that does not exist yet.
    const pid_t a = StartChild("A");
    const pid_t b = StartChild("B");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    HKEY key = Create(HKEY_LOCAL_MACHINE, kSharedKey);
    // Read while they write: every value seen is one writer's whole text.
    auto checkAll = [&] {
        for (int index = 0; index < 10; ++index) {
            const std::string name = "Value" + std::to_string(index);
            // One call, so the size and the bytes come from the same write.
            std::string text(8192, '\0');
            // The longest text is 3063 letters, the writer, three digits and the zero, 3068 bytes
            // in all, so 8192 are enough.
            DWORD size = DWORD(text.size());
            BYTE* data = reinterpret_cast<BYTE*>(text.data());
            const LONG e = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, data, &size);
            // Neither child has written this value yet, which is normal early on.
            if (e == ERROR_FILE_NOT_FOUND) continue;
            ASSERT_EQ(ERROR_SUCCESS, e);
            text.resize(size);
            ASSERT_FALSE(text.empty());
            ASSERT_EQ('\0', text.back());
            text.pop_back();
            const size_t at = text.find_first_of("AB");
            ASSERT_NE(std::string::npos, at) << name;
            // The writer and the round are read from the text and the whole is built again from
            // them: "...A27" in Value7 must equal Pattern('A', 27, 7). A mixture of two writes
            // would differ in its letter or its length.
            const int round = std::stoi(text.substr(at + 1));
            EXPECT_EQ(Pattern(text[at], round, index), text) << name;
        }
    };
    for (int i = 0; i < 20; ++i) checkAll();
    EXPECT_EQ(0, WaitChild(a));
    EXPECT_EQ(0, WaitChild(b));
    // The passes above may run before the children begin or after they end; this one is sure to
    // see the final state.
    checkAll();
    DWORD values = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                              nullptr, nullptr, nullptr, nullptr));
    // Both children used the same ten names, so a larger number would mean that one name was
    // stored twice.
    EXPECT_EQ(10u, values);
}

}  // namespace
