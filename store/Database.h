#pragma once

#include "store/SearchNotes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kordemon {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const;
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One connection to a task table file for the tools and the trash: hardened for files from
// elsewhere, with the same busy timeout as the window unless told another, closed when it goes
// out of scope. Every failure is raised as Error with the engine's text and the file on a line of
// its own.
class Database {
public:
    // Unchanging: read-only, for a file no program writes (a snapshot): no locks, and no file
    // is made beside it.
    enum class Access { ReadOnly, ReadWrite, Unchanging };
    static constexpr std::chrono::milliseconds defaultBusyTimeout{3000};

    Database(std::string path, Access access,
             std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // Moved, so that a function can open and check a connection before it hands it over.
    Database(Database&& other) noexcept;

    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }

    void exec(const char* sql);
    PreparedStatement prepare(const char* sql);
    // Whether the file has a table of that name: a look at the schema, which makes nothing.
    bool hasTable(const char* name);
    // Raises the engine's error for a result code, unless it is SQLITE_OK.
    void check(int rc) const;
    [[noreturn]] void fail(int rc) const;

private:
    std::string m_path;
    sqlite3* m_db = nullptr;
};

// Whether the file has a table of that name, for code that holds only the engine's handle (inside
// a transaction of its own); returns the engine's result code.
int hasTable(sqlite3* db, const char* name, bool& found);

// The engine's text for a failure, and on a line of its own the system's reason where there is
// one.
std::string engineFailureText(sqlite3* db, int rc);

// The file's path as an SQLite URI, every character outside the plain ones escaped.
std::string fileUri(const std::string& path);

// One immediate write transaction; rolled back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Database& database);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Commits, and tells the search index which tasks of the Kvex table the write changed.
    void commit(const std::vector<std::int64_t>& changedTasks);

private:
    Database& m_database;
    std::optional<search::WriteNote> m_note;
    bool m_open = true;
};

} // namespace kordemon
