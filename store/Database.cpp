/*
 * Opens an SQLite connection, restricts what its schema may do, and turns failing result codes
 * into Error. Both constructors go through open, which calls setUp once the engine has the file.
 * exec, prepare and hasTable hand their codes to check, and failureText words the message; step
 * leaves its code to the caller. exec and step also reset the deadline that progressCheck compares
 * with the clock while a statement runs.
 */
#include "store/Database.h"

#include "store/Error.h"
#include "store/NamedFile.h"
#include "store/Texts.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <utility>

namespace kordemon {

namespace {

// No mode lets the engine create a file, so a wrong path fails instead of leaving an empty
// database. Unchanging needs the URI flag because open adds a parameter to its name.
int openFlags(Database::Access access) {
    switch (access) {
    case Database::Access::ReadOnly:
        return SQLITE_OPEN_READONLY;
    case Database::Access::ReadWrite:
        return SQLITE_OPEN_READWRITE;
    case Database::Access::Unchanging:
        return SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    }
    return SQLITE_OPEN_READONLY;
}

// The errno of the system call that failed, for the failures that come from one: "disk I/O
// error" alone names nothing a user could mend. The engine reads errno for sqlite3_system_errno
// only when the failure leaves the statement, after its rollback has made other calls, so it is
// often 0 by then; the database file keeps the errno of its own failed call.
int systemCause(sqlite3* db, int rc) {
    const int code = sqlite3_errcode(db) != SQLITE_OK ? sqlite3_extended_errcode(db) : rc;
    // The low byte of an extended code is its primary code: 266 (SQLITE_IOERR_READ) & 0xff is 10,
    // SQLITE_IOERR.
    if ((code & 0xff) != SQLITE_IOERR && (code & 0xff) != SQLITE_CANTOPEN)
        return 0;
    int fileError = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &fileError) == SQLITE_OK &&
        fileError != 0)
        return fileError;
    return sqlite3_system_errno(db);
}

// A nonzero result makes the engine stop the running statement with SQLITE_INTERRUPT.
int progressCheck(void* deadline) {
    return std::chrono::steady_clock::now() >
           *static_cast<std::chrono::steady_clock::time_point*>(deadline);
}

} // namespace

// On the heap, so that the engine's progress handler keeps its place when the Database moves.
struct Database::StatementClock {
    std::chrono::milliseconds limit;
    std::chrono::steady_clock::time_point deadline;
};

std::string engineFailureText(sqlite3* db, int rc) {
    if (!db)
        return sqlite3_errstr(rc);
    std::string text = sqlite3_errcode(db) != SQLITE_OK ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (const int cause = systemCause(db, rc); cause != 0) {
        // Appended in two steps: GCC 12 warns falsely (-Wrestrict) on "\n" + a temporary string.
        text += '\n';
        text += systemText(cause);
    }
    return text;
}

std::string fileUri(const std::string& path) {
    std::string uri = "file:";
    static constexpr char hex[] = "0123456789ABCDEF";
    // Unsigned, so that bytes above 127 do not index hex below zero. A space, 0x20, becomes %20:
    // 0x20 >> 4 is 2 and 0x20 & 15 is 0.
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Database::Database(std::string path, Access access, std::chrono::milliseconds busyTimeout)
    : m_path(std::move(path)) {
    open(m_path, access, busyTimeout);
}

Database::Database(std::string path, const std::string& openedPath, Access access,
                   std::chrono::milliseconds busyTimeout, Explanation explanation)
    : m_path(std::move(path))
    , m_explanation(std::move(explanation)) {
    // m_explanation is set by now, since setUp can already fail and ask it; a failed
    // sqlite3_open_v2 is worded by the engine alone.
    open(openedPath, access, busyTimeout);
}

void Database::open(const std::string& openedPath, Access access,
                    std::chrono::milliseconds busyTimeout) {
    const std::string name =
        access == Access::Unchanging ? fileUri(openedPath) + "?immutable=1" : openedPath;
    const int rc = sqlite3_open_v2(name.c_str(), &m_db, openFlags(access), nullptr);
    if (rc != SQLITE_OK) {
        // Read before the close, which frees the connection that holds the message; a failed open
        // usually still hands one over.
        const std::string message = engineFailureText(m_db, rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error(message + "\n" + m_path);
    }
    try {
        setUp(access, busyTimeout);
    } catch (...) {
        sqlite3_close_v2(m_db); // no destructor runs for a constructor that throws
        m_db = nullptr;
        throw;
    }
}

// Files come from elsewhere, so the connection trusts nothing that the schema could smuggle in.
void Database::setUp(Access access, std::chrono::milliseconds busyTimeout) {
    // From here on codes carry their detail in the higher bits, hence the & 0xff where failureText
    // compares one.
    sqlite3_extended_result_codes(m_db, 1);
    setBusyTimeout(busyTimeout);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (access == Access::ReadWrite)
        exec("PRAGMA synchronous=FULL");
}

Database::Database(Database&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_db(std::exchange(other.m_db, nullptr))
    , m_clock(std::move(other.m_clock))
    , m_explanation(std::move(other.m_explanation)) {}

Database::~Database() {
    // With close_v2 a statement that outlives the Database keeps the connection until it is
    // finalized; after a move the handle is null, a no-op.
    sqlite3_close_v2(m_db);
}

// Asked of the engine because a ReadWrite open falls back to read-only when the file is
// write-protected.
bool Database::readOnly() const {
    return sqlite3_db_readonly(m_db, "main") != 0;
}

void Database::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(m_db, static_cast<int>(timeout.count()));
}

void Database::limitStatementTime(std::chrono::milliseconds limit) {
    if (!m_clock)
        m_clock = std::make_unique<StatementClock>();
    m_clock->limit = limit;
    // The check comes about every 1000 engine instructions, so a statement can run slightly past
    // its limit.
    sqlite3_progress_handler(m_db, 1000, progressCheck, &m_clock->deadline);
}

// Does nothing until a limit is set. The deadline starts anew at each step, not once per query.
void Database::startStatement() {
    if (m_clock)
        m_clock->deadline = std::chrono::steady_clock::now() + m_clock->limit;
}

void Database::exec(const char* sql) {
    startStatement();
    check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

PreparedStatement Database::prepare(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr);
    PreparedStatement statement(raw);
    check(rc);
    return statement;
}

PreparedStatement Database::preparePersistent(const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    PreparedStatement statement(raw);
    check(rc);
    return statement;
}

// Not passed to check, which would raise on SQLITE_ROW and SQLITE_DONE too.
int Database::step(sqlite3_stmt* statement) {
    startStatement();
    return sqlite3_step(statement);
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(m_db);
}

std::int64_t Database::lastInsertedRow() const {
    return sqlite3_last_insert_rowid(m_db);
}

std::int64_t Database::longestValue() const {
    // A negative new limit changes nothing and returns the present one.
    return sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, -1);
}

bool Database::hasTable(const char* name) {
    bool found = false;
    check(kordemon::hasTable(m_db, name, found));
    return found;
}

int hasTable(sqlite3* db, const char* name, bool& found) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?",
                                -1, &raw, nullptr);
    const PreparedStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_text(raw, 1, name, -1, SQLITE_STATIC);
    rc = sqlite3_step(raw);
    found = rc == SQLITE_ROW;
    // No row is an answer too, so both outcomes become SQLITE_OK and found tells them apart.
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void Database::check(int rc) const {
    if (rc != SQLITE_OK)
        fail(rc);
}

void Database::fail(int rc) const {
    throw Error(failureText(rc));
}

// The caller's explanation goes first, then the time limit's text, then the engine's.
std::string Database::failureText(int rc) const {
    std::optional<std::string> text = m_explanation ? m_explanation(rc) : std::nullopt;
    if (!text && m_clock && (rc & 0xff) == SQLITE_INTERRUPT)
        text = fillIn(texts::statementStopped, {std::to_string(m_clock->limit.count())});
    return (text ? *text : engineFailureText(m_db, rc)) + "\n" + m_path;
}

WriteTransaction::WriteTransaction(Database& database)
    : m_database(database) {
    // IMMEDIATE takes the write lock now, so waiting for another writer happens here and not at
    // the first change.
    m_database.exec("BEGIN IMMEDIATE");
    m_note.emplace(m_database.handle());
}

ReadTransaction::ReadTransaction(Database& database)
    : m_database(database)
    , m_own(sqlite3_get_autocommit(database.handle()) != 0) {
    // Autocommit is on only while no transaction is open. A plain BEGIN takes no lock until the
    // first read.
    if (m_own)
        m_database.exec("BEGIN");
}

ReadTransaction::~ReadTransaction() {
    // Not through exec, which could throw out of a destructor.
    if (m_own)
        sqlite3_exec(m_database.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

WriteTransaction::~WriteTransaction() {
    if (m_open)
        sqlite3_exec(m_database.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void WriteTransaction::commit(const std::vector<std::int64_t>& changedTasks) {
    // If this throws, m_open stays true and the destructor rolls back; the note hears only of
    // changes that are committed.
    m_database.exec("COMMIT");
    m_open = false;
    m_note->committed(changedTasks);
}

} // namespace kordemon
