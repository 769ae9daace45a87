#pragma once
// One registry hive: a SQLite database shared by every process of the user. Keys are rows
// addressed by their folded full path ("SOFTWARE\QUORVANE"); every change also appends a row to
// a change log, which is how watchers in other processes learn of it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Registry.h"

struct sqlite3;

namespace platform::registry {

constexpr int64_t kRootKeyId = 1;
// Change kinds: the REG_NOTIFY_CHANGE_* bits, plus one for a key that was deleted.
constexpr DWORD kChangeKeyDeleted = 0x100;

// ASCII case folding, as the comparison of key and value names.
std::string Fold(std::string_view name);
// Joins a folded parent path and a folded name.
std::string JoinPath(const std::string& parent, const std::string& folded);

struct ValueRecord {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct KeyRecord {
    int64_t id = 0;
    std::string name;
    std::string keyClass;
    int64_t written = 0;  // FILETIME
};

struct KeyInfo {
    std::string keyClass;
    DWORD subKeys = 0, maxSubKeyLength = 0, maxClassLength = 0;
    DWORD values = 0, maxValueNameLength = 0, maxValueLength = 0;
    int64_t written = 0;
};

// Where reading an open key by index stands: the entry last read, so that the next index
// continues from it instead of counting past every earlier entry again. It holds only while
// nothing is written to the key; then the index is counted out anew.
struct EnumCursor {
    DWORD index = 0;
    int64_t row = 0;    // the entry's row: a value's rowid, a sub-key's id
    int64_t seen = -1;  // the change log's newest entry when placed; -1 when not placed
};

struct Change {
    int64_t seq = 0;
    std::string path;  // folded
    DWORD kind = 0;
};

class CHive {
public:
    // Opens (creating) the database; null when it cannot be used, which is logged. A damaged one
    // is moved aside, kept, and a new one started. *lasting is true when trying again cannot help.
    static std::shared_ptr<CHive> Open(const std::string& file, bool* lasting);
    ~CHive();
    CHive(const CHive&) = delete;
    CHive& operator=(const CHive&) = delete;

    const std::string& File() const { return m_file; }
    // Checkpoints and closes the connection (as the process ends); a later write opens it again.
    void Close();

    // base is an open key (its id and folded path); names are the sub-key's components.
    LONG OpenKey(int64_t baseId, const std::string& basePath, const std::vector<std::string>& names,
                 int64_t* id, std::string* path);
    LONG CreateKey(int64_t baseId, const std::string& basePath, const std::vector<std::string>& names,
                   const std::string& keyClass, bool isVolatile, int64_t* id, std::string* path,
                   DWORD* disposition);
    LONG DeleteKey(int64_t baseId, const std::string& basePath, const std::vector<std::string>& names);
    LONG CheckKey(int64_t id);

    LONG GetValue(int64_t key, std::string_view name, ValueRecord* out);
    LONG SetValue(int64_t key, std::string_view name, DWORD type, std::string_view data);
    LONG DeleteValue(int64_t key, std::string_view name);
    // The entry at an index, continuing from the cursor where it can (a null cursor counts out
    // the index every time).
    LONG EnumKey(int64_t key, DWORD index, KeyRecord* out, EnumCursor* cursor);
    LONG EnumValue(int64_t key, DWORD index, ValueRecord* out, EnumCursor* cursor);
    LONG QueryInfo(int64_t key, KeyInfo* out);

    // The newest change's number (0 when none), and the changes after a number. *complete is
    // false when older changes were already pruned from the log.
    int64_t LastChange();
    std::vector<Change> ChangesSince(int64_t seq, bool* complete);

private:
    CHive(std::string file, sqlite3* db);
    bool Setup();
    // The hive's turn on its connection, which a write opens again after Close.
    std::unique_lock<std::timed_mutex> Turn(bool write);
    LONG KeyPath(int64_t id, std::string* path);
    LONG FindPath(const std::string& path, int64_t* id);
    LONG LogChange(const std::string& path, DWORD kind);
    LONG Touch(int64_t id);
    // How the entry at an index is found: counted out from the first, or from the cursor's entry
    // (the same one again after a caller's short buffer, or the one after it).
    enum EntryFrom { kCounted, kSame, kNext };
    // From the cursor when it stands at that index or the one before and nothing was written to
    // the key at `path` since it was placed. *newest is the change log's newest entry (-1 when
    // unknown), to place the cursor with.
    EntryFrom Resume(const EnumCursor* cursor, DWORD index, const std::string& path, int64_t* newest);
    // The entry at an index of a key's list; queries[EntryFrom] finds it with its row in the first
    // column, and read takes the rest.
    template <class Read>
    LONG EnumEntry(int64_t key, DWORD index, EnumCursor* cursor, const char* const* queries, Read read);
    // The change log's oldest and newest entries (0 when it is empty).
    bool ChangeRange(int64_t* oldest, int64_t* newest);

    std::string m_file;
    sqlite3* m_db;
    std::timed_mutex m_lock;  // one connection per hive and process; calls take turns on it
};

// The hive for a predefined root key (HKEY_LOCAL_MACHINE, ...) in the current data folder, with
// the folded path its keys live under (HKEY_CLASSES_ROOT is HKLM\Software\Classes). Null for
// another handle or when the database cannot be used.
std::shared_ptr<CHive> HiveOf(HKEY root, std::string* basePath);
// Where that hive's database lives; empty for another handle.
std::string HiveFile(HKEY root);
// Forgets the open databases (open handles keep theirs).
void ForgetHives();
// Steps of the queries run on the calling thread: the work done, for tests that check how it grows.
uint64_t QuerySteps();

}  // namespace platform::registry
