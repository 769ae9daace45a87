/*
 * Keeps registry keys and values in SQLite databases that several processes may share. HiveOf maps
 * a root to its database and base path and caches the CHive that holds the connection. An
 * operation takes the hive's lock with Turn, usually opens a transaction, checks that the key
 * still exists and runs its statements. A change also adds to a log in the same transaction;
 * ChangesSince reads that log, and enumerations use it to tell whether they can go on from their
 * last row. An exit step closes the connections, and a later write opens its database again.
 */
#include "registry/Hive.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "kernel/ProcessExit.h"
#include "platform/Paths.h"
#include "platform/win32/Errors.h"
#include "platform/win32/Time.h"

namespace platform::registry {
namespace {

// Keep this many entries of the change log; a watcher further behind fires anyway.
constexpr int64_t kChangeLogLength = 4096;
// How long SQLite retries a lock held by another connection before it gives SQLITE_BUSY. A thread
// may hold a hive's m_lock all that time, so Close does not wait for it without limit.
constexpr int kBusyTimeoutMs = 15000;
constexpr int kHiveOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;

// Steps of the queries run on this thread, for tests that check how the work grows.
thread_local uint64_t t_querySteps = 0;

// A key's path is its full folded path, so one lookup finds it; name keeps the spelling given.
// AUTOINCREMENT does not give a number out twice, so an id held for a deleted key cannot come to
// mean a new one, and log positions only grow.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " path TEXT NOT NULL UNIQUE,"
    " class TEXT NOT NULL DEFAULT '',"
    " volatile INTEGER NOT NULL DEFAULT 0,"
    " written INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, path);"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));"
    // A key's values in the order they were first set (an index on key alone ends in the rowid).
    "CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);"
    "CREATE TABLE IF NOT EXISTS changes("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " path TEXT NOT NULL,"
    " kind INTEGER NOT NULL);";

// A prepared statement with positional binding; all values reach SQLite as parameters.
class CStatement {
public:
    // A closed connection (null) fails every step.
    CStatement(sqlite3* db, const char* sql) {
        m_rc = db ? sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) : SQLITE_CANTOPEN;
    }
    // The steps are read first, as sqlite3_finalize destroys the counters with the statement.
    ~CStatement() {
        if (m_stmt) t_querySteps += uint64_t(sqlite3_stmt_status(m_stmt, SQLITE_STMTSTATUS_VM_STEP, 0));
        sqlite3_finalize(m_stmt);
    }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    // Each call fills the next placeholder, counted from 1. The first error stays in m_rc, turns
    // later binds into no-ops and comes out of Step, so a chain needs one check at its end.
    CStatement& Bind(int64_t v) {
        if (m_rc == SQLITE_OK) m_rc = sqlite3_bind_int64(m_stmt, ++m_index, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as Fold(name) may be
    // passed.
    CStatement& Bind(std::string_view text) {
        if (m_rc == SQLITE_OK)
            m_rc = sqlite3_bind_text(m_stmt, ++m_index, text.data(), int(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    CStatement& BindBlob(std::string_view bytes) {
        if (m_rc != SQLITE_OK) return *this;
        // A null pointer would bind SQL NULL; an empty value is a blob of no bytes.
        m_rc = bytes.empty() ? sqlite3_bind_zeroblob(m_stmt, ++m_index, 0)
                             : sqlite3_bind_blob(m_stmt, ++m_index, bytes.data(), int(bytes.size()),
                                                 SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        if (m_rc != SQLITE_OK && m_rc != SQLITE_ROW && m_rc != SQLITE_DONE) return m_rc;
        m_rc = sqlite3_step(m_stmt);
        return m_rc;
    }
    // Column reads are valid only after Step has returned SQLITE_ROW.
    int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    // The length comes from SQLite, so data with zero bytes inside stays whole. A blob of no bytes
    // has a null pointer and gives an empty string.
    std::string Bytes(int col) {
        const void* p = sqlite3_column_blob(m_stmt, col);
        const int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    int m_index = 0;
};

// The low byte is the primary code, so extended codes fall into the same cases:
// SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT. DONE counts as success, so a
// caller for whom a missing row is an error must test for it first.
LONG ErrorOf(int rc, LONG otherwise) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return ERROR_BADDB;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return otherwise;
    }
}

// A transaction that rolls back unless committed. Writers take the write lock at once so that
// two processes never meet in a lock upgrade; readers see one snapshot throughout.
class CTransaction {
public:
    // A BEGIN that fails is kept in m_rc for Error or Commit to report. Methods declare the lock
    // first, then the transaction, then statements; destruction runs backwards, so statements are
    // finalised before the rollback and the lock is released last.
    CTransaction(sqlite3* db, bool write) : m_db(db) {
        m_rc = db ? sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED", nullptr, nullptr, nullptr)
                  : SQLITE_CANTOPEN;
    }
    ~CTransaction() {
        // Read transactions end here too, as they are not committed.
        if (m_rc == SQLITE_OK && !m_done) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    LONG Error(LONG otherwise) const { return ErrorOf(m_rc, otherwise); }
    LONG Commit(LONG otherwise) {
        if (m_rc != SQLITE_OK) return ErrorOf(m_rc, otherwise);
        // After a failed COMMIT m_done stays false, so the destructor rolls back what may still be
        // open.
        const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) m_done = true;
        return ErrorOf(rc, otherwise);
    }

private:
    sqlite3* m_db;
    int m_rc;
    bool m_done = false;
};

// FILETIME units, 100 nanoseconds since 1601. The halves make one number: high 1 and low 5 give
// 4294967301.
int64_t Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// "SOFTWARE\FOO" gives "SOFTWARE"; "SOFTWARE" gives the empty path, which is the root key's.
std::string ParentPath(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// Only ASCII letters change; the bytes of other characters pass through. Stored paths and value
// names are in this form, so a different rule here would miss rows folded the old way.
std::string Fold(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The root's empty path gets no separator, so a top-level key is "SOFTWARE", not "\SOFTWARE". The
// second part must already be folded.
std::string JoinPath(const std::string& parent, const std::string& folded) {
    return parent.empty() ? folded : parent + "\\" + folded;
}

namespace {

// Every hive alive in the process, whichever cache holds it, for the exit step to close.
struct LiveHiveList {
    std::mutex lock;
    std::set<CHive*> hives;
};

LiveHiveList& LiveHives() {
    static auto* live = new LiveHiveList;  // never destroyed: the exit step may run after statics
    return *live;
}

// SQLite checkpoints a database as its last connection closes: the file holds every change
// again and the log beside it goes, so the file alone can be copied or backed up.
void CloseHivesAtExit() {
    LiveHiveList& live = LiveHives();
    // Held while each hive's m_lock is taken, so no hive can be destroyed midway. Code that holds
    // an m_lock must not ask for this lock, or the two could wait for each other.
    std::lock_guard<std::mutex> g(live.lock);
    for (CHive* hive : live.hives) hive->Close();
}

bool ConfigureConnection(sqlite3* db) {
    // Set first, so that the switch to WAL below already waits for other processes.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL lets readers in other processes go on while one writes; a change becomes visible whole
    // at its commit.
    {
        CStatement wal(db, "PRAGMA journal_mode=WAL");
        if (wal.Step() != SQLITE_ROW) return false;
    }
    // With WAL, NORMAL does not sync at each commit: a power cut may lose the latest commits but
    // leaves the database consistent.
    return sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace

namespace {

// Device and inode identify the file itself, so a new file under the old name counts as different.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A damaged database is kept beside the new one under a free name ending ".damaged" or
// ".damaged-N", its log files with it; false when it cannot be moved or is no longer the file
// found damaged (another process has moved it already).
bool MoveAside(const std::string& file, const struct stat& damaged) {
    struct stat now {};
    if (stat(file.c_str(), &now) != 0 || !SameFile(now, damaged)) return false;
    std::string aside = file + ".damaged";
    // Tries .damaged, then .damaged-2 up to .damaged-999, and gives up when all are taken.
    for (int n = 2; access(aside.c_str(), F_OK) == 0; ++n) {
        if (n > 999) return false;
        aside = file + ".damaged-" + std::to_string(n);
    }
    if (rename(file.c_str(), aside.c_str()) != 0) return false;
    // A log left behind could be taken for the new database's own. Failures are ignored, since
    // either one may be absent.
    for (const char* log : {"-wal", "-shm"}) rename((file + log).c_str(), (aside + log).c_str());
    fprintf(stderr, "pelagor: registry database %s is damaged: kept as %s, a new one is started\n", file.c_str(),
            aside.c_str());
    return true;
}

}  // namespace

// Tries at most twice: the second round comes only after a damaged file was moved aside, and
// starts on a new one. *lasting tells HiveOf whether to remember the failure.
std::shared_ptr<CHive> CHive::Open(const std::string& file, bool* lasting) {
    for (bool again = true;; again = false) {
        // Taken before the open, so MoveAside can tell whether the name still leads to the file
        // that failed here.
        struct stat before {};
        const bool existed = stat(file.c_str(), &before) == 0;
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &db, kHiveOpenFlags, nullptr);
        // sqlite3_open_v2 can hand back a connection even when it fails; the hive owns it from
        // here and closes it on either outcome.
        std::shared_ptr<CHive> hive(new CHive(file, db));
        *lasting = false;
        if (rc == SQLITE_OK && hive->Setup()) return hive;
        const int code = db ? sqlite3_errcode(db) & 0xff : SQLITE_NOMEM;
        // A busy database may work on the next call; one that cannot be opened stays as it is.
        *lasting = code != SQLITE_BUSY && code != SQLITE_LOCKED && code != SQLITE_NOMEM;
        fprintf(stderr, "pelagor: registry database %s cannot be used: %s\n", file.c_str(),
                db ? sqlite3_errmsg(db) : "out of memory");
        hive.reset();  // closes the connection before the file moves
        // Nothing can be read from a damaged one, and nothing could ever be saved again.
        const bool damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
        // MoveAside comes last because it changes the disk, so it runs only when the other
        // conditions allow another round.
        if (!again || !existed || !damaged || !MoveAside(file, before)) return nullptr;
    }
}

CHive::CHive(std::string file, sqlite3* db) : m_file(std::move(file)), m_db(db) {
    LiveHiveList& live = LiveHives();
    std::lock_guard<std::mutex> g(live.lock);
    live.hives.insert(this);
    AddExitStep(&CloseHivesAtExit);
}

CHive::~CHive() {
    {
        // Off the list before the connection closes, so the exit step cannot reach a hive that is
        // going away.
        LiveHiveList& live = LiveHives();
        std::lock_guard<std::mutex> g(live.lock);
        live.hives.erase(this);
    }
    sqlite3_close_v2(m_db);
}

// The object stays usable: with m_db null, reads fail and a write reopens the database through
// Turn. A second call does nothing.
void CHive::Close() {
    std::unique_lock<std::timed_mutex> g(m_lock, std::defer_lock);
    // A call on another thread may be waiting for another process's write; past this, the file
    // stays as it is, whole with its log beside it.
    if (!g.try_lock_for(std::chrono::seconds(2)) || !m_db) return;
    // Copies the log into the database and cuts it to nothing. The result is ignored, as whatever
    // stays in the log is still part of the database.
    sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// The returned lock guards m_db and must be held for the whole operation. For a read on a closed
// hive m_db stays null; a transaction or statement then gives SQLITE_CANTOPEN, which ErrorOf turns
// into the caller's fallback, such as ERROR_CANTREAD.
std::unique_lock<std::timed_mutex> CHive::Turn(bool write) {
    std::unique_lock<std::timed_mutex> g(m_lock);
    // Closed as the process ends: a late write (a setting saved by an exit handler) opens the
    // database again, to be closed in turn; a late read fails.
    if (!m_db && write) {
        sqlite3* db = nullptr;
        // Setup is not repeated, as it made the tables when the hive was first opened. On failure
        // m_db stays null and the write itself reports the error.
        if (sqlite3_open_v2(m_file.c_str(), &db, kHiveOpenFlags, nullptr) == SQLITE_OK && ConfigureConnection(db)) {
            m_db = db;
            AddExitStep(&CloseHivesAtExit);
        } else {
            sqlite3_close_v2(db);
        }
    }
    return g;
}

bool CHive::Setup() {
    if (!m_db || !ConfigureConnection(m_db)) return false;
    // Taking the write lock at once makes processes that start together take turns. Tables and
    // root key appear in one commit, and OR IGNORE leaves an existing root as it is.
    CTransaction t(m_db, true);
    if (t.Error(ERROR_CANTWRITE) != ERROR_SUCCESS) return false;
    if (sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    CStatement root(m_db, "INSERT OR IGNORE INTO keys(id, parent, name, path, written) VALUES(?, 0, '', '', ?)");
    if (root.Bind(kRootKeyId).Bind(Now()).Step() != SQLITE_DONE) return false;
    return t.Commit(ERROR_CANTWRITE) == ERROR_SUCCESS;
}

// With a null path this is just the test that an id is still good. Ids are not reused, so a
// missing row means that the key was deleted.
LONG CHive::KeyPath(int64_t id, std::string* path) {
    CStatement s(m_db, "SELECT path FROM keys WHERE id = ?");
    const int rc = s.Bind(id).Step();
    if (rc == SQLITE_ROW) {
        if (path) *path = s.Bytes(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorOf(rc, ERROR_CANTREAD);
}

// The path must be folded already. *id is written only when the key is found.
LONG CHive::FindPath(const std::string& path, int64_t* id) {
    CStatement s(m_db, "SELECT id FROM keys WHERE path = ?");
    const int rc = s.Bind(path).Step();
    if (rc == SQLITE_ROW) {
        *id = s.Int(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorOf(rc, ERROR_CANTREAD);
}

// Runs inside the caller's transaction, so a change and its entry are committed or rolled back
// together.
LONG CHive::LogChange(const std::string& path, DWORD kind) {
    CStatement add(m_db, "INSERT INTO changes(path, kind) VALUES(?, ?)");
    if (add.Bind(path).Bind(int64_t(kind)).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    const int64_t seq = sqlite3_last_insert_rowid(m_db);
    // Prunes at every 256th entry only. At seq 4352 it deletes up to 256 and keeps 257 to 4352,
    // which is 4096 entries; by seq 4607, just before the next pruning, the log has 4351.
    if (seq % 256 == 0) {
        CStatement prune(m_db, "DELETE FROM changes WHERE seq <= ?");
        if (prune.Bind(seq - kChangeLogLength).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}

LONG CHive::Touch(int64_t id) {
    CStatement s(m_db, "UPDATE keys SET written = ? WHERE id = ?");
    return s.Bind(Now()).Bind(id).Step() == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

// Needs no transaction, as a single statement sees one snapshot by itself.
LONG CHive::CheckKey(int64_t id) {
    auto g = Turn(false);
    return KeyPath(id, nullptr);
}

// Looks up the whole path once: base "SOFTWARE" with "Foo" and "Bar" means "SOFTWARE\FOO\BAR". No
// level in between needs a test, because DeleteKey refuses keys with sub-keys. With no names the
// base itself is opened.
LONG CHive::OpenKey(int64_t baseId, const std::string& basePath, const std::vector<std::string>& names,
                    int64_t* id, std::string* path) {
    auto g = Turn(false);
    CTransaction t(m_db, false);
    if (LONG e = t.Error(ERROR_CANTREAD)) return e;
    // The id is tested, not the path: when the base was deleted and created again, the old id
    // still gives ERROR_KEY_DELETED.
    if (LONG e = KeyPath(baseId, nullptr)) return e;
    std::string full = basePath;
    for (const std::string& n : names) full = JoinPath(full, Fold(n));
    if (LONG e = FindPath(full, id)) return e;
    *path = full;
    return ERROR_SUCCESS;
}

// Walks down one level at a time and adds what is missing, all in one transaction, so a failure
// leaves no partial chain. The class goes to the last key only, the volatile mark to each key
// added.
LONG CHive::CreateKey(int64_t baseId, const std::string& basePath, const std::vector<std::string>& names,
                      const std::string& keyClass, bool isVolatile, int64_t* id, std::string* path,
                      DWORD* disposition) {
    auto g = Turn(true);
    CTransaction t(m_db, true);
    if (LONG e = t.Error(ERROR_CANTWRITE)) return e;
    if (LONG e = KeyPath(baseId, nullptr)) return e;
    int64_t cur = baseId;
    std::string curPath = basePath;
    bool created = false;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string next = JoinPath(curPath, Fold(names[i]));
        int64_t found = 0;
        const LONG e = FindPath(next, &found);
        if (e == ERROR_FILE_NOT_FOUND) {
            const bool last = i + 1 == names.size();
            CStatement add(m_db,
                           "INSERT INTO keys(parent, name, path, class, volatile, written) VALUES(?, ?, ?, ?, ?, ?)");
            add.Bind(cur).Bind(names[i]).Bind(next).Bind(last ? keyClass : std::string()).Bind(isVolatile ? 1 : 0);
            if (add.Bind(Now()).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
            found = sqlite3_last_insert_rowid(m_db);
            // cur and curPath still mean the parent here: its write time and a log entry under its
            // path record the new sub-key.
            if (LONG te = Touch(cur)) return te;
            if (LONG ce = LogChange(curPath, REG_NOTIFY_CHANGE_NAME)) return ce;
            created = true;
        } else if (e != ERROR_SUCCESS) {
            return e;
        } else {
            // The last level decides the disposition: for A\B with A present and B missing,
            // created goes from false to true and the result is REG_CREATED_NEW_KEY.
            created = false;
        }
        cur = found;
        curPath = next;
    }
    if (LONG e = t.Commit(ERROR_CANTWRITE)) return e;
    *id = cur;
    *path = curPath;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG CHive::DeleteKey(int64_t baseId, const std::string& basePath, const std::vector<std::string>& names) {
    auto g = Turn(true);
    CTransaction t(m_db, true);
    if (LONG e = t.Error(ERROR_CANTWRITE)) return e;
    if (LONG e = KeyPath(baseId, nullptr)) return e;
    std::string full = basePath;
    for (const std::string& n : names) full = JoinPath(full, Fold(n));
    int64_t id = 0;
    if (LONG e = FindPath(full, &id)) return e;
    if (id == kRootKeyId) return ERROR_ACCESS_DENIED;
    {
        // Checked under the write lock, so no process can add a sub-key between this test and the
        // delete.
        CStatement children(m_db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
        const int rc = children.Bind(id).Step();
        if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
        if (rc != SQLITE_DONE) return ErrorOf(rc, ERROR_CANTREAD);
    }
    // The schema has no foreign keys, so the key's values must be deleted explicitly.
    CStatement vals(m_db, "DELETE FROM vals WHERE key = ?");
    CStatement key(m_db, "DELETE FROM keys WHERE id = ?");
    if (vals.Bind(id).Step() != SQLITE_DONE || key.Bind(id).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    const std::string parent = ParentPath(full);
    int64_t parentId = 0;
    if (FindPath(parent, &parentId) == ERROR_SUCCESS)
        if (LONG e = Touch(parentId)) return e;
    // Two entries: one under the parent's path for its changed list of names, one under the key's
    // own path for its deletion.
    if (LONG e = LogChange(parent, REG_NOTIFY_CHANGE_NAME)) return e;
    if (LONG e = LogChange(full, kChangeKeyDeleted)) return e;
    return t.Commit(ERROR_CANTWRITE);
}

// A missing value gives ERROR_FILE_NOT_FOUND, a missing key ERROR_KEY_DELETED. out->name has the
// stored spelling, which may differ in case from the one asked for.
LONG CHive::GetValue(int64_t key, std::string_view name, ValueRecord* out) {
    auto g = Turn(false);
    CTransaction t(m_db, false);
    if (LONG e = t.Error(ERROR_CANTREAD)) return e;
    if (LONG e = KeyPath(key, nullptr)) return e;
    CStatement s(m_db, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
    const int rc = s.Bind(key).Bind(Fold(name)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ErrorOf(rc, ERROR_CANTREAD);
    out->name = s.Bytes(0);
    out->type = DWORD(s.Int(1));
    out->data = s.Bytes(2);
    return ERROR_SUCCESS;
}

LONG CHive::SetValue(int64_t key, std::string_view name, DWORD type, std::string_view data) {
    auto g = Turn(true);
    CTransaction t(m_db, true);
    if (LONG e = t.Error(ERROR_CANTWRITE)) return e;
    std::string path;
    if (LONG e = KeyPath(key, &path)) return e;
    // The name keeps the spelling it was first set with, as does its place in the enumeration.
    CStatement s(m_db,
                 "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                 "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    s.Bind(key).Bind(name).Bind(Fold(name)).Bind(int64_t(type)).BindBlob(data);
    if (const int rc = s.Step(); rc != SQLITE_DONE) return ErrorOf(rc, ERROR_CANTWRITE);
    if (LONG e = Touch(key)) return e;
    if (LONG e = LogChange(path, REG_NOTIFY_CHANGE_LAST_SET)) return e;
    return t.Commit(ERROR_CANTWRITE);
}

LONG CHive::DeleteValue(int64_t key, std::string_view name) {
    auto g = Turn(true);
    CTransaction t(m_db, true);
    if (LONG e = t.Error(ERROR_CANTWRITE)) return e;
    std::string path;
    if (LONG e = KeyPath(key, &path)) return e;
    CStatement s(m_db, "DELETE FROM vals WHERE key = ? AND fold = ?");
    if (s.Bind(key).Bind(Fold(name)).Step() != SQLITE_DONE) return ERROR_CANTWRITE;
    // Must come before Touch, whose UPDATE would replace the count. Returning here rolls back, so
    // a miss neither alters the write time nor adds a log entry.
    if (sqlite3_changes(m_db) == 0) return ERROR_FILE_NOT_FOUND;
    if (LONG e = Touch(key)) return e;
    if (LONG e = LogChange(path, REG_NOTIFY_CHANGE_LAST_SET)) return e;
    return t.Commit(ERROR_CANTWRITE);
}

// Both ends are 0 for an empty log. The caller's transaction ensures that they belong to the same
// snapshot as the entry it reads next.
bool CHive::ChangeRange(int64_t* oldest, int64_t* newest) {
    // Two lookups at the ends of the log; MIN and MAX in one query would read all of it.
    CStatement s(m_db,
                 "SELECT (SELECT COALESCE(MIN(seq), 0) FROM changes), (SELECT COALESCE(MAX(seq), 0) FROM changes)");
    if (s.Step() != SQLITE_ROW) return false;
    *oldest = s.Int(0);
    *newest = s.Int(1);
    return true;
}

// Decides whether an enumeration may go on from the cursor's row or must count from the start. Say
// the cursor holds index 4 and seen 100, index 5 is asked for and the log ends at 103: if entries
// 101 to 103 name other keys the result is kNext; if one names this key it is kCounted.
CHive::EntryFrom CHive::Resume(const EnumCursor* cursor, DWORD index, const std::string& path, int64_t* newest) {
    *newest = -1;
    int64_t oldest = 0;
    if (!cursor || !ChangeRange(&oldest, newest)) return kCounted;
    // Only the same or the next index can use the stored row. A negative seen marks a cursor
    // stored when the log's end was not known.
    if (cursor->seen < 0 || (index != cursor->index && index != cursor->index + 1)) return kCounted;
    const EntryFrom from = index == cursor->index ? kSame : kNext;
    if (*newest == cursor->seen) return from;
    // Entries after the mark already pruned could have named the key.
    if (oldest > cursor->seen + 1) return kCounted;
    // Every write to a key logs its path: values set or deleted, sub-keys made or deleted.
    CStatement mine(m_db, "SELECT 1 FROM changes WHERE seq > ? AND path = ? LIMIT 1");
    // An error counts as a change too, since counting works without the cursor.
    return mine.Bind(cursor->seen).Bind(path).Step() == SQLITE_DONE ? from : kCounted;
}

template <class Read>
LONG CHive::EnumEntry(int64_t key, DWORD index, EnumCursor* cursor, const char* const* queries, Read read) {
    // Each query must return the row number as its first column, for the cursor. Counting skips
    // all earlier entries, so listing 1000 of them skips 499500 rows in all, while going on from a
    // known row needs just an index search.
    auto g = Turn(false);
    CTransaction t(m_db, false);
    if (LONG e = t.Error(ERROR_CANTREAD)) return e;
    std::string path;
    if (LONG e = KeyPath(key, &path)) return e;
    int64_t newest = -1;
    const EntryFrom from = Resume(cursor, index, path, &newest);
    CStatement s(m_db, queries[from]);
    // Resume gives kCounted for a null cursor, so cursor->row is read only when there is one.
    const int rc = s.Bind(key).Bind(from == kCounted ? int64_t(index) : cursor->row).Step();
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ErrorOf(rc, ERROR_CANTREAD);
    read(s);
    // newest comes from the same snapshot as the row, so a change committed later has a higher
    // number and is noticed on the next call.
    if (cursor) *cursor = EnumCursor{index, s.Int(0), newest};
    return ERROR_SUCCESS;
}

namespace {

// A key's sub-keys in the order of their paths, by EntryFrom: the row is the sub-key's id.
const char* const kSubKeyQueries[] = {
    "SELECT id, name, class, written FROM keys WHERE parent = ? ORDER BY path LIMIT 1 OFFSET ?",
    "SELECT id, name, class, written FROM keys WHERE parent = ? AND path >= (SELECT path FROM keys WHERE id = ?) "
    "ORDER BY path LIMIT 1",
    "SELECT id, name, class, written FROM keys WHERE parent = ? AND path > (SELECT path FROM keys WHERE id = ?) "
    "ORDER BY path LIMIT 1",
};
// A key's values in the order they were first set, by EntryFrom.
const char* const kValueQueries[] = {
    "SELECT rowid, name, type, data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?",
    "SELECT rowid, name, type, data FROM vals WHERE key = ? AND rowid >= ? ORDER BY rowid LIMIT 1",
    "SELECT rowid, name, type, data FROM vals WHERE key = ? AND rowid > ? ORDER BY rowid LIMIT 1",
};

}  // namespace

// Siblings share their parent's path, so path order is the order of their folded names. A cursor
// from here must not be passed to EnumValue: its row is a key id here and a rowid of vals there.
LONG CHive::EnumKey(int64_t key, DWORD index, KeyRecord* out, EnumCursor* cursor) {
    return EnumEntry(key, index, cursor, kSubKeyQueries, [out](CStatement& s) {
        out->id = s.Int(0);
        out->name = s.Bytes(1);
        out->keyClass = s.Bytes(2);
        out->written = s.Int(3);
    });
}

LONG CHive::EnumValue(int64_t key, DWORD index, ValueRecord* out, EnumCursor* cursor) {
    return EnumEntry(key, index, cursor, kValueQueries, [out](CStatement& s) {
        out->name = s.Bytes(1);
        out->type = DWORD(s.Int(2));
        out->data = s.Bytes(3);
    });
}

LONG CHive::QueryInfo(int64_t key, KeyInfo* out) {
    auto g = Turn(false);
    CTransaction t(m_db, false);
    if (LONG e = t.Error(ERROR_CANTREAD)) return e;
    CStatement self(m_db, "SELECT class, written FROM keys WHERE id = ?");
    int rc = self.Bind(key).Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return ErrorOf(rc, ERROR_CANTREAD);
    out->keyClass = self.Bytes(0);
    out->written = self.Int(1);
    // Lengths are in bytes, without a terminator. LENGTH on text counts characters, hence the
    // cast: "é" is one character but two bytes in UTF-8. Without sub-keys MAX is NULL and COALESCE
    // makes it 0.
    CStatement keys(m_db,
                    "SELECT COUNT(*), COALESCE(MAX(LENGTH(CAST(name AS BLOB))), 0), "
                    "COALESCE(MAX(LENGTH(CAST(class AS BLOB))), 0) FROM keys WHERE parent = ?");
    if ((rc = keys.Bind(key).Step()) != SQLITE_ROW) return ErrorOf(rc, ERROR_CANTREAD);
    out->subKeys = DWORD(keys.Int(0));
    out->maxSubKeyLength = DWORD(keys.Int(1));
    out->maxClassLength = DWORD(keys.Int(2));
    CStatement vals(m_db,
                    "SELECT COUNT(*), COALESCE(MAX(LENGTH(CAST(name AS BLOB))), 0), "
                    "COALESCE(MAX(LENGTH(data)), 0) FROM vals WHERE key = ?");
    if ((rc = vals.Bind(key).Step()) != SQLITE_ROW) return ErrorOf(rc, ERROR_CANTREAD);
    out->values = DWORD(vals.Int(0));
    out->maxValueNameLength = DWORD(vals.Int(1));
    out->maxValueLength = DWORD(vals.Int(2));
    return ERROR_SUCCESS;
}

// Gives 0 both for an empty log and when it cannot be read. The number can serve as the mark for
// ChangesSince.
int64_t CHive::LastChange() {
    auto g = Turn(false);
    CStatement s(m_db, "SELECT COALESCE(MAX(seq), 0) FROM changes");
    return s.Step() == SQLITE_ROW ? s.Int(0) : 0;
}

// *complete tells whether the log still reaches back to the mark. With 257 as the oldest entry, a
// mark of 256 is complete (257 <= 257), but 100 is not (257 > 101), as entries after it are gone.
std::vector<Change> CHive::ChangesSince(int64_t seq, bool* complete) {
    auto g = Turn(false);
    std::vector<Change> out;
    CTransaction t(m_db, false);
    CStatement oldest(m_db, "SELECT COALESCE(MIN(seq), 0) FROM changes");
    *complete = oldest.Step() == SQLITE_ROW && oldest.Int(0) <= seq + 1;
    CStatement s(m_db, "SELECT seq, path, kind FROM changes WHERE seq > ? ORDER BY seq");
    s.Bind(seq);
    while (s.Step() == SQLITE_ROW) out.push_back(Change{s.Int(0), s.Bytes(1), DWORD(s.Int(2))});
    return out;
}

namespace {

// Holds the hives of one data folder at a time; folder names the one that the entries belong to.
struct HiveCache {
    std::mutex lock;
    std::string folder;
    std::map<std::string, std::shared_ptr<CHive>> open;
    std::set<std::string> broken;  // damaged: logged once, not retried until the folder changes
};

HiveCache& GetHiveCache() {
    static HiveCache* cache = new HiveCache;  // never destroyed: handles may outlive main
    return *cache;
}

}  // namespace

// Gives an empty string for other roots or without a data folder, which HiveOf takes as no hive.
std::string HiveFile(HKEY root) {
    const char* file = nullptr;
    if (root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT) file = "machine.db";
    else if (root == HKEY_CURRENT_USER) file = "user.db";
    else if (root == HKEY_USERS) file = "users.db";
    const std::string data = DataFolder();
    return file && !data.empty() ? data + "/registry/" + file : std::string();
}

// HKEY_CLASSES_ROOT is the subtree SOFTWARE\CLASSES of the machine's database, so it and
// HKEY_LOCAL_MACHINE see the same keys. The base path is written folded, as stored paths are.
std::shared_ptr<CHive> HiveOf(HKEY root, std::string* basePath) {
    *basePath = root == HKEY_CLASSES_ROOT ? "SOFTWARE\\CLASSES" : "";
    const std::string path = HiveFile(root);
    if (path.empty()) return nullptr;
    const std::string folder = path.substr(0, path.rfind('/'));
    HiveCache& c = GetHiveCache();
    std::lock_guard<std::mutex> g(c.lock);
    // A new data folder empties the cache; hives still held elsewhere live on until they are
    // released.
    if (c.folder != folder) {
        c.open.clear();
        c.broken.clear();
        c.folder = folder;
    }
    if (auto it = c.open.find(path); it != c.open.end()) return it->second;
    // Failing to make the folder is not remembered, so the next call tries again.
    if (c.broken.count(path) || !MakeFolders(folder, 0700)) return nullptr;
    bool lasting = false;
    // Opened under the cache lock, so threads that ask at the same time share one hive.
    std::shared_ptr<CHive> hive = CHive::Open(path, &lasting);
    if (!hive) {
        if (lasting) c.broken.insert(path);
        return nullptr;
    }
    c.open[path] = hive;
    return hive;
}

// Covers statements already destroyed on the calling thread. The total is not reset, so compare
// two readings.
uint64_t QuerySteps() { return t_querySteps; }

// Drops only the cache's references, so a hive held elsewhere stays open. Databases marked broken
// are tried again at the next HiveOf.
void ForgetHives() {
    HiveCache& c = GetHiveCache();
    std::lock_guard<std::mutex> g(c.lock);
    c.open.clear();
    c.broken.clear();
    c.folder.clear();
}

}  // namespace platform::registry
