#include "Collection.h"

#include "Error.h"
#include "FileKind.h"
#include "LeftoverJournal.h"
#include "SheetTexts.h"
#include "TextCodec.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace kordemon::kvexdb {

namespace {

// A reader waits longer for a writer than the window does before it gives up.
constexpr int kBusyTimeoutMs = 5000;

std::string columnBytes(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return bytes ? std::string(bytes, std::size_t(sqlite3_column_bytes(statement, column)))
                 : std::string();
}

// The engine's text and the system's reason, which Database puts on lines of their own, as one.
std::string oneLine(std::string text) {
    for (std::size_t end = text.find('\n'); end != text.npos; end = text.find('\n', end))
        text.replace(end, 1, ": ");
    return text;
}

// Without the file name on the last line: the teacher's message names it already.
std::string engineText(const Error& error) {
    const std::string text = error.what();
    return oneLine(text.substr(0, text.rfind('\n')));
}

Database openedForReading(const std::string& path) {
    refuseNonRegularFile(path);
    try {
        return Database(path, Database::Access::ReadOnly);
    } catch (const Error& error) {
        throw Failure(texts::fill(texts::cannotOpen,
                                  {path, leftoverJournalCause(path).value_or(engineText(error))}));
    }
}

} // namespace

void refuseNonRegularFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return;
    if (const auto problem = notRegularFileProblem(path, status.st_mode))
        throw Failure(*problem);
}

Collection::Collection(const std::string& path)
    : m_database(openedForReading(path)) {
    sqlite3_busy_timeout(m_database.handle(), kBusyTimeoutMs);
    sqlite3_stmt* content = nullptr;
    const int prepared = sqlite3_prepare_v2(
        m_database.handle(), "SELECT Kvex, Dec FROM Kvex WHERE ID = ?", -1, &content, nullptr);
    m_content.reset(content);
    if (prepared != SQLITE_OK)
        fail();
}

void Collection::fail() const {
    const std::string& path = m_database.path();
    throw Failure(texts::fill(texts::cannotOpen,
                              {path, leftoverJournalCause(path).value_or(oneLine(
                                         engineFailureText(m_database.handle(), SQLITE_ERROR)))}));
}

std::vector<TaskSummary> Collection::summaries() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_database.handle(), "SELECT ID, Level, Pr, Kvex FROM Kvex ORDER BY ID",
                           -1, &raw, nullptr) != SQLITE_OK)
        fail();
    const PreparedStatement statement(raw);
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
