#include "Collection.h"

#include "SheetTexts.h"
#include "TextCodec.h"

#include <memory>

namespace kordemon::kvexdb {

namespace {

std::string columnBytes(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? std::string(bytes, std::size_t(sqlite3_column_bytes(statement, column)))
                 : std::string();
}

} // namespace

Collection::Collection(const std::string& path)
    : m_path(path) {
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    m_db.reset(db);
    if (opened != SQLITE_OK)
        fail();
    // The file may come from anywhere: nothing in its schema runs with more trust than ours.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* content = nullptr;
    const int prepared =
        sqlite3_prepare_v2(db, "SELECT Kvex, Dec FROM Kvex WHERE ID = ?", -1, &content, nullptr);
    m_content.reset(content);
    if (prepared != SQLITE_OK)
        fail();
}

void Collection::fail() const {
    const std::string reason = m_db ? sqlite3_errmsg(m_db.get()) : "out of memory";
    throw Failure(texts::fill(texts::cannotOpen, {m_path, reason}));
}

std::vector<TaskSummary> Collection::summaries() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), "SELECT ID, Level, Pr, Kvex FROM Kvex ORDER BY ID", -1, &raw,
                           nullptr) != SQLITE_OK)
        fail();
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw,
                                                                               &sqlite3_finalize);
    std::vector<TaskSummary> tasks;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        tasks.push_back({sqlite3_column_int(raw, 0), sqlite3_column_int(raw, 1),
                         sqlite3_column_int(raw, 2), storedTextToUtf8(columnBytes(raw, 3))});
    }
    if (rc != SQLITE_DONE)
        fail();
    return tasks;
}

Collection::Content Collection::content(int id) {
    sqlite3_stmt* statement = m_content.get();
    sqlite3_reset(statement);
    sqlite3_bind_int(statement, 1, id);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    Content content;
    if (rc == SQLITE_ROW)
        content = {storedTextToUtf8(columnBytes(statement, 0)), columnBytes(statement, 1)};
    sqlite3_reset(statement);
    return content;
}

} // namespace kordemon::kvexdb
