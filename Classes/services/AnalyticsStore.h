#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace zy {

// The analytics queue on disk: "analytics.db" in its folder, in WAL mode, every event its own
// committed row. A database it cannot use (a newer or unreadable schema version, a file that is
// no database) is set aside as "analytics.db.bad-<UTC time>", never dropped, and a fresh one is
// made. A database file deleted, moved or replaced under the open store is noticed before the
// next statement, and a new one is made in its place. Every member may be called from any
// thread; each holds the store's lock only for its own statements.
class AnalyticsStore {
public:
    static constexpr int kSchemaVersion = 1;

    struct Row {
        int64_t rowid = 0;
        std::string data;
    };

    explicit AnalyticsStore(std::string folder);
    ~AnalyticsStore();
    AnalyticsStore(const AnalyticsStore&) = delete;
    AnalyticsStore& operator=(const AnalyticsStore&) = delete;

    // Opens (or makes) the database; false after "[ERROR] couldn't open analytics database".
    bool open();
    bool isOpen() const;
    // Later calls store and return nothing.
    void close();
    std::string path() const { return m_folder + "/analytics.db"; }

    // Inserts one event and commits it before returning.
    bool insert(const std::string& json);
    // The oldest rows, at most `count` and about `maxBytes` of text (at least one row).
    std::vector<Row> batch(size_t count, size_t maxBytes);
    // Deletes the rows sent: rowids from first to last.
    bool remove(int64_t first, int64_t last);
    int64_t pendingCount();
    // Counts one failed attempt at the time given; the count before it.
    int recordFailedAttempt(double secondsSince1970);
    void clearAttempts();
    int attempts();

private:
    bool openLocked();
    // Opens and prepares the file at path(), setting a bad one aside once.
    bool openUsableLocked();
    bool sameFileLocked() const;
    // False when no database is open; reopens when the file at path() is not the one open.
    bool currentLocked();
    bool prepareSchemaLocked();
    void setAsideLocked(const std::string& why);
    bool execLocked(const char* sql);
    void closeLocked();

    mutable std::mutex m_mutex;
    std::string m_folder;
    sqlite3* m_db = nullptr;
    // The file the open database was made from.
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

} // namespace zy
