#include "Collection.h"

#include "Error.h"
#include "FileKind.h"
#include "LeftoverJournal.h"
#include "SheetTexts.h"
#include "TextCodec.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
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

// Where the window's collection lives: the start-up wrapper's data folder.
std::string windowCollection() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return std::string(dataHome) + "/kordemon/Kvex.db";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "~") + "/.local/share/kordemon/Kvex.db";
}

[[noreturn]] void failMissing(const std::string& path) {
    if (path == "Kvex.db")
        throw Failure(texts::fill(texts::collectionMissingHere, {path, windowCollection()}));
    throw Failure(texts::fill(texts::collectionMissing, {path}));
}

[[noreturn]] void failOpening(const std::string& path, const std::string& engineSays) {
    throw Failure(
        texts::fill(texts::cannotOpen, {path, leftoverJournalCause(path).value_or(engineSays)}));
}

// Every SQLite file but an empty one begins with this header. The engine says only "file is not
// a database", and for some files only once it is asked to write.
bool lacksDatabaseHeader(const std::string& path) {
    static constexpr std::string_view header("SQLite format 3\0", 16);
    std::ifstream file(path, std::ios::binary);
    std::string start(header.size(), '\0');
    file.read(start.data(), std::streamsize(start.size()));
    const auto got = std::size_t(file.gcount());
    return got > 0 && std::string_view(start).substr(0, got) != header.substr(0, got);
}

// Reads the schema, the first read of the file, and looks for the task table in it. A view of
// that name is left to the command, which says why it cannot use it.
void requireTaskTable(Database& database) {
    const std::string& path = database.path();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(database.handle(),
                                "SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                                "name = 'Kvex' COLLATE NOCASE",
                                -1, &raw, nullptr);
    const PreparedStatement probe(raw);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW)
        return;
    if (rc == SQLITE_DONE)
        throw Failure(texts::fill(texts::notACollection, {path, texts::noTaskTable}));
    if (rc == SQLITE_NOTADB)
        throw Failure(texts::fill(texts::notACollection, {path, texts::notADatabase}));
    if (rc == SQLITE_BUSY && !leftoverJournalCause(path))
        throw Failure(texts::fill(texts::collectionBusy, {path}));
    failOpening(path, oneLine(engineFailureText(database.handle(), rc)));
}

} // namespace

void requireCollectionFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            failMissing(path);
        failOpening(path, std::strerror(errno));
    }
    if (const auto problem = notRegularFileProblem(path, status.st_mode))
        throw Failure(*problem);
}

Database openCollection(const std::string& path, Database::Access access) {
    requireCollectionFile(path);
    if (lacksDatabaseHeader(path))
        throw Failure(texts::fill(texts::notACollection, {path, texts::notADatabase}));
    std::optional<Database> database;
    try {
        database.emplace(path, access);
    } catch (const Error& error) {
        failOpening(path, engineText(error));
    }
    requireTaskTable(*database);
    return std::move(*database);
}

Collection::Collection(const std::string& path)
    : m_database(openCollection(path, Database::Access::ReadOnly)) {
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

std::vector<search::Hit> Collection::search(std::string_view query, const search::Marks& marks) {
    try {
        search::Index index(search::indexFileFor(m_database.path()));
        index.catchUp(m_database);
        return index.search(query, marks, std::numeric_limits<std::size_t>::max() / 2);
    } catch (const search::QueryError& error) {
        throw Failure(texts::fill(texts::badSearch, {error.what()}));
    }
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
