#pragma once

#include "store/SearchNotes.h"

#include <chrono>
#include <cstdint>
#include <functional>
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

// One connection to a task table file, for the window's table as for the tools and the trash:
// hardened for files from elsewhere, with the same busy timeout as the window unless told another,
// closed when it goes out of scope. Every failure is raised as Error with the engine's text and
// the file on a line of its own.
class Database {
public:
    // Unchanging: read-only, for a file no program writes (a snapshot): no locks, and no file
    // is made beside it.
    enum class Access { ReadOnly, ReadWrite, Unchanging };
    static constexpr std::chrono::milliseconds defaultBusyTimeout{3000};
    // What the caller says in place of the engine's text for a result code, or nothing.
    using Explanation = std::function<std::optional<std::string>(int rc)>;

    Database(std::string path, Access access,
             std::chrono::milliseconds busyTimeout = defaultBusyTimeout);
    // Opens the file at openedPath while every message names path, and says what explanation
    // gives in place of the engine's text from the set-up on: the window's table opens the file its
    // name leads to, names it as the teacher gave it, and has texts of its own.
    Database(std::string path, const std::string& openedPath, Access access,
             std::chrono::milliseconds busyTimeout, Explanation explanation);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // Moved, so that a function can open and check a connection before it hands it over.
    Database(Database&& other) noexcept;

    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    // Whether the engine refuses every write to the file.
    bool readOnly() const;

    // How long a write waits for another program's lock; takes effect at once.
    void setBusyTimeout(std::chrono::milliseconds timeout);
    // Stops any one statement that runs longer than the limit, with an error that says so.
    void limitStatementTime(std::chrono::milliseconds limit);

    void exec(const char* sql);
    PreparedStatement prepare(const char* sql);
    // A statement kept for the connection's lifetime, which the engine places accordingly.
    PreparedStatement preparePersistent(const std::string& sql);
    // One step of a statement, within the statement time limit; the engine's result code.
    int step(sqlite3_stmt* statement);
    // Rows the last statement changed, and the key of the last row it added.
    std::int64_t changes() const;
    std::int64_t lastInsertedRow() const;
    // The most bytes the engine takes in one value.
    std::int64_t longestValue() const;
    // Whether the file has a table of that name: a look at the schema, which makes nothing.
    bool hasTable(const char* name);
    // Raises the engine's error for a result code, unless it is SQLITE_OK.
    void check(int rc) const;
    [[noreturn]] void fail(int rc) const;

private:
    struct StatementClock;

    void open(const std::string& openedPath, Access access, std::chrono::milliseconds busyTimeout);
    void setUp(Access access, std::chrono::milliseconds busyTimeout);
    void startStatement();
    std::string failureText(int rc) const;

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::unique_ptr<StatementClock> m_clock;
    Explanation m_explanation;
};

// Whether the file has a table of that name, for code that holds only the engine's handle (inside
// a transaction of its own); returns the engine's result code.
int hasTable(sqlite3* db, const char* name, bool& found);

// The engine's text for a failure, and on a line of its own the system's reason where there is
// one.
std::string engineFailureText(sqlite3* db, int rc);

// The file's path as an SQLite URI, every character outside the plain ones escaped.
std::string fileUri(const std::string& path);

// One immediate write transaction; rolled back unless committed, so a failure leaves nothing of
// it.
// A read transaction when none is open, so that a series of reads sees one state of the file
// under one read lock; ended whatever happens. Inside an open transaction it adds nothing.
class ReadTransaction {
public:
    explicit ReadTransaction(Database& database);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Database& m_database;
    bool m_own;
};

class WriteTransaction {
public:
    explicit WriteTransaction(Database& database);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Commits, and tells the search index which tasks of the Kvex table the write changed. Reads
    // that the outcome depends on belong before it: once the commit succeeds nothing can fail.
    void commit(const std::vector<std::int64_t>& changedTasks);

private:
    Database& m_database;
    std::optional<search::WriteNote> m_note;
    bool m_open = true;
};

} // namespace kordemon
