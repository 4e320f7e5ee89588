/*
 * Keeps the analytics event queue in a SQLite file behind one store-wide mutex. Each public member
 * takes the lock and most then go through currentLocked, which uses device and inode to check that
 * the file at path() is still the one open, and reopens a fresh one if not. Opening goes through
 * openUsableLocked, which prepares the schema in one immediate transaction; when that fails, it
 * renames the database and its side files aside and tries once more. Rows are read oldest first in
 * batches and deleted by rowid range after a send. A one-row table counts failed send attempts and
 * is cleared on each removal.
 */
#include "Classes/services/AnalyticsStore.h"

#include "platform/base/Log.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace zy {

namespace {

// One prepared statement, finalized on every path.
class Statement {
public:
    // sqlite3_prepare_v2 leaves m_stmt null when preparing fails, so operator bool reports the
    // failure and step() returns SQLITE_ERROR instead of stepping a null statement;
    // sqlite3_finalize accepts null, so the destructor needs no check.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    int step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Gives the UTC time to the second as year, month, day, "T", hours, minutes, seconds and "Z": 16
// characters, well inside the 32-byte buffer.
std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

} // namespace

AnalyticsStore::AnalyticsStore(std::string folder) : m_folder(std::move(folder)) {}

AnalyticsStore::~AnalyticsStore() {
    std::lock_guard guard(m_mutex);
    closeLocked();
}

void AnalyticsStore::closeLocked() {
    // sqlite3_close_v2 defers the real close while statements are still unfinalized; m_db is
    // nulled either way, so later calls see no database.
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void AnalyticsStore::close() {
    std::lock_guard guard(m_mutex);
    closeLocked();
}

bool AnalyticsStore::isOpen() const {
    std::lock_guard guard(m_mutex);
    return m_db != nullptr;
}

bool AnalyticsStore::execLocked(const char* sql) {
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool AnalyticsStore::open() {
    std::lock_guard guard(m_mutex);
    // An already open database returns true without checking the file; the error line is logged
    // only here, because openUsableLocked fails silently.
    if (m_db) return true;
    if (openUsableLocked()) return true;
    log("[ERROR] couldn't open analytics database");
    return false;
}

bool AnalyticsStore::openUsableLocked() {
    // A second attempt follows setting a bad database aside; a fresh file cannot be bad.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // When prepareSchemaLocked fails it has already closed and renamed the file, so the second
        // openLocked creates a new one. A failed open, or a failed stat after a good schema, ends
        // the loop and leaves the store closed.
        if (!openLocked()) break;
        if (prepareSchemaLocked()) {
            struct stat st {};
            if (::stat(path().c_str(), &st) != 0) break;
            // These are what sameFileLocked later compares against.
            m_device = st.st_dev;
            m_inode = st.st_ino;
            return true;
        }
    }
    closeLocked();
    return false;
}

bool AnalyticsStore::sameFileLocked() const {
    struct stat st {};
    // A missing file (stat fails) and a new file at the same path (another inode) both count as
    // not the same; this is how a deletion or replacement is detected.
    return m_db && ::stat(path().c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

bool AnalyticsStore::currentLocked() {
    if (!m_db) return false;
    if (sameFileLocked()) return true;
    // Rows written now would go to a file nobody reads again.
    closeLocked();
    std::error_code ec;
    // Recreates the folder in case it went away with the file; its error is ignored, since a
    // folder that cannot exist makes the open below fail and log.
    std::filesystem::create_directories(m_folder, ec);
    if (!openUsableLocked()) {
        log("[ERROR] couldn't open analytics database");
        return false;
    }
    log("[WARN] the analytics database was removed or replaced; started a new one");
    return true;
}

bool AnalyticsStore::openLocked() {
    closeLocked();
    // FULLMUTEX has SQLite serialize the connection as well as m_mutex. The busy timeout lets
    // statements wait up to 5000 ms for another connection's lock instead of failing with
    // SQLITE_BUSY at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path().c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        closeLocked();
        return false;
    }
    sqlite3_busy_timeout(m_db, 5000);
    return true;
}

// The schema of this version, or the database set aside (and false) when it cannot be used.
bool AnalyticsStore::prepareSchemaLocked() {
    {
        Statement mode(m_db, "PRAGMA journal_mode=WAL");
        if (!mode || mode.step() != SQLITE_ROW) {
            setAsideLocked(sqlite3_errmsg(m_db));
            return false;
        }
    }
    execLocked("PRAGMA synchronous=NORMAL");
    // Taking the write lock before reading the version keeps two connections preparing the same
    // file from both inserting a version row.
    if (!execLocked("BEGIN IMMEDIATE")) {
        setAsideLocked(sqlite3_errmsg(m_db));
        return false;
    }
    bool ok = execLocked("CREATE TABLE IF NOT EXISTS version (version INTEGER)");
    std::optional<std::string> version;
    bool readable = false;
    if (ok) {
        Statement select(m_db, "SELECT version from version");
        int step = select.step();
        // SQLITE_DONE means the table is empty (just made). Any other result besides a row marks
        // it unreadable. The version is read as text, so both an integer 1 and the text '1'
        // compare equal to "1".
        readable = step == SQLITE_ROW || step == SQLITE_DONE;
        if (step == SQLITE_ROW && sqlite3_column_type(select.get(), 0) != SQLITE_NULL)
            version = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
    }
    if (ok && readable && !version) ok = execLocked("INSERT INTO version VALUES('1')");
    if (!ok || !readable || (version && *version != "1")) {
        // The reason is taken before ROLLBACK, which would replace sqlite3_errmsg; a stored
        // version of 2 gives "schema version 2" and the file is set aside.
        std::string why = !ok || !readable ? std::string(sqlite3_errmsg(m_db)) : "schema version " + *version;
        execLocked("ROLLBACK");
        setAsideLocked(why);
        return false;
    }
    // Later schema versions migrate here, inside this one transaction.
    ok = execLocked("CREATE TABLE IF NOT EXISTS last_attempt (date DATE, attempts INTEGER)") &&
         execLocked("CREATE TABLE IF NOT EXISTS pending_events (data TEXT)") && execLocked("COMMIT");
    if (!ok) {
        // Captured before ROLLBACK for the same reason.
        std::string why = sqlite3_errmsg(m_db);
        execLocked("ROLLBACK");
        setAsideLocked(why);
    }
    return ok;
}

void AnalyticsStore::setAsideLocked(const std::string& why) {
    closeLocked();
    // Side files are renamed with the same suffixes so the WAL contents stay with their database;
    // rename errors are ignored through ec.
    std::string aside = path() + ".bad-" + utcStamp();
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        if (std::filesystem::exists(path() + suffix, ec))
            std::filesystem::rename(path() + suffix, aside + suffix, ec);
    }
    std::filesystem::rename(path(), aside, ec);
    log("[ERROR] analytics database set aside as %@ (%@); starting a new one", aside, why);
}

bool AnalyticsStore::insert(const std::string& json) {
    std::lock_guard guard(m_mutex);
    if (!currentLocked()) return false;
    Statement insert(m_db, "INSERT INTO pending_events VALUES (?)");
    if (!insert) return false;
    // SQLITE_TRANSIENT has SQLite copy the text; in autocommit mode, SQLITE_DONE means the row is
    // committed.
    sqlite3_bind_text(insert.get(), 1, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    return insert.step() == SQLITE_DONE;
}

std::vector<AnalyticsStore::Row> AnalyticsStore::batch(size_t count, size_t maxBytes) {
    std::lock_guard guard(m_mutex);
    std::vector<Row> rows;
    if (!currentLocked()) return rows;
    Statement select(m_db, "SELECT rowid, data FROM pending_events ORDER BY rowid LIMIT ?");
    sqlite3_bind_int64(select.get(), 1, static_cast<sqlite3_int64>(count));
    size_t bytes = 0;
    while (select.step() == SQLITE_ROW) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 1));
        int length = sqlite3_column_bytes(select.get(), 1);
        // The byte limit applies only after the first row, so one row larger than maxBytes still
        // comes back alone. With maxBytes 1024 and rows of 600 bytes, the first is taken (600),
        // the second would make 1200 > 1024, so one row is returned.
        if (!rows.empty() && bytes + static_cast<size_t>(length) > maxBytes) break;
        bytes += static_cast<size_t>(length);
        rows.push_back({sqlite3_column_int64(select.get(), 0),
                        text ? std::string(text, static_cast<size_t>(length)) : ""});
    }
    return rows;
}

bool AnalyticsStore::remove(int64_t first, int64_t last) {
    std::lock_guard guard(m_mutex);
    // The rowids belong to the file they were read from; a new one keeps its rows.
    if (!sameFileLocked()) {
        currentLocked();
        return false;
    }
    Statement remove(m_db, "DELETE FROM pending_events WHERE rowid >= ? AND rowid <= ?");
    sqlite3_bind_int64(remove.get(), 1, first);
    sqlite3_bind_int64(remove.get(), 2, last);
    bool removed = remove.step() == SQLITE_DONE;
    // The attempt count is cleared after every removal; true only when both deletes succeed.
    return execLocked("DELETE FROM last_attempt") && removed;
}

int64_t AnalyticsStore::pendingCount() {
    std::lock_guard guard(m_mutex);
    if (!currentLocked()) return 0;
    Statement count(m_db, "SELECT count(*) FROM pending_events");
    return count.step() == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : 0;
}

int AnalyticsStore::attempts() {
    std::lock_guard guard(m_mutex);
    // Reads without currentLocked; 0 when closed or when no row exists.
    if (!m_db) return 0;
    Statement select(m_db, "select attempts from last_attempt");
    return select.step() == SQLITE_ROW ? sqlite3_column_int(select.get(), 0) : 0;
}

int AnalyticsStore::recordFailedAttempt(double secondsSince1970) {
    std::lock_guard guard(m_mutex);
    // Returns the count before this attempt, and 0 also when the database cannot be used.
    if (!currentLocked() || !execLocked("BEGIN IMMEDIATE")) return 0;
    int count = 0;
    {
        Statement select(m_db, "select attempts from last_attempt");
        if (select.step() == SQLITE_ROW) count = sqlite3_column_int(select.get(), 0);
    }
    {
        // With no row (count 0), the table is emptied and one row is inserted with attempts 1.
        // Otherwise "SELECT 1" does nothing and the row is updated: attempts 3 returns 3 and
        // stores 4.
        Statement write(m_db, count == 0 ? "DELETE FROM last_attempt" : "SELECT 1");
        write.step();
        Statement record(m_db, count == 0 ? "insert into last_attempt VALUES (?,?)"
                                          : "update last_attempt set date = ?, attempts = ?");
        sqlite3_bind_double(record.get(), 1, secondsSince1970);
        sqlite3_bind_int(record.get(), 2, count + 1);
        record.step();
    }
    execLocked("COMMIT");
    return count;
}

void AnalyticsStore::clearAttempts() {
    std::lock_guard guard(m_mutex);
    // No currentLocked here; on a closed store execLocked returns false and nothing changes.
    execLocked("DELETE FROM last_attempt");
}

} // namespace zy
