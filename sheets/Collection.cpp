/*
 * Opens a task collection, an SQLite file, for reading only, and answers what listings, sheets and
 * searches ask of it. Opening goes from the file itself to its header, the engine and the task
 * table, so that each kind of failure gets its own message. The statements for a single task are
 * prepared once and reused, while those for a choice are built for each call, since their text
 * depends on the options and on the tables the file has. The SQL pieces and bindChoice share the
 * parameter numbers ?1 to ?10, so a change to one needs the other; ?6 is bound by readChosen.
 */
#include "sheets/Collection.h"
#include "sheets/SheetError.h"

#include "sheets/SheetsTexts.h"
#include "store/Error.h"
#include "store/FileKind.h"
#include "store/LeftoverJournal.h"
#include "store/Statement.h"
#include "store/TextCodec.h"
#include "store/TextFold.h"

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace kordemon::sheets {

namespace {

// A reader waits longer for a writer than the window does before it gives up.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Without the file name on the last line: the teacher's message names it already.
std::string engineText(const Error& error) {
    // A text without a line break stays whole, since rfind then gives npos and substr takes
    // everything.
    const std::string text = error.what();
    return oneLine(text.substr(0, text.rfind('\n')));
}

// Where the window's collection lives: the start-up wrapper's data folder.
std::string windowCollection() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative path is passed over, as the XDG base directory rules ask.
    if (dataHome != nullptr && dataHome[0] == '/')
        return std::string(dataHome) + "/kordemon/Kvex.db";
    const char* home = std::getenv("HOME");
    // Without HOME the tilde stays as it is, which does no harm in a path that is only shown in a
    // message.
    return std::string(home ? home : "~") + "/.local/share/kordemon/Kvex.db";
}

[[noreturn]] void failMissing(const std::string& path) {
    // Only the bare name, looked for in the current folder, gets the message that also tells where
    // the window keeps its collection.
    if (path == "Kvex.db")
        throw Failure(texts::fill(texts::collectionMissingHere, {path, windowCollection()}));
    throw Failure(texts::fill(texts::collectionMissing, {path}));
}

[[noreturn]] void failOpening(const std::string& path, const std::string& engineSays) {
    throw Failure(
        texts::fill(texts::cannotOpen, {path, leftoverJournalCause(path).value_or(engineSays)}));
}

// Reads the schema, the first read of the file, and looks for the task table in it. A view of
// that name is left to the command, which says why it cannot use it.
void requireTaskTable(Database& database) {
    const std::string& path = database.path();
    sqlite3_stmt* raw = nullptr;
    // The plain engine call keeps the result code, which picks the message below. NOCASE matches
    // the way SQLite itself compares table names.
    int rc = sqlite3_prepare_v2(database.handle(),
                                "SELECT 1 FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                                "name = 'Kvex' COLLATE NOCASE",
                                -1, &raw, nullptr);
    const PreparedStatement probe(raw);
    // Preparing already reads the schema and can fail as the step can, so both leave their result
    // in rc for the same tests.
    if (rc == SQLITE_OK)
        rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW)
        return;
    if (rc == SQLITE_DONE)
        throw Failure(texts::fill(texts::notACollection, {path, texts::noTaskTable}));
    if (rc == SQLITE_NOTADB)
        throw Failure(texts::fill(texts::notACollection, {path, texts::notADatabase}));
    // A busy file with a leftover journal goes on to failOpening, which names the journal as the
    // cause.
    if (rc == SQLITE_BUSY && !leftoverJournalCause(path))
        throw Failure(texts::fill(texts::collectionBusy, {path}));
    failOpening(path, oneLine(engineFailureText(database.handle(), rc)));
}

} // namespace

std::string oneLine(std::string text) {
    // The search goes on from the replaced place, which now holds a colon, so every pass removes
    // one line break: "a\nb" becomes "a: b".
    for (std::size_t end = text.find('\n'); end != text.npos; end = text.find('\n', end))
        text.replace(end, 1, ": ");
    return text;
}

bool lacksDatabaseHeader(const std::string& path) {
    // The length is given because the header's sixteenth byte is a zero, which would otherwise end
    // the view at fifteen.
    static constexpr std::string_view header("SQLite format 3\0", 16);
    std::ifstream file(path, std::ios::binary);
    std::string start(header.size(), '\0');
    file.read(start.data(), std::streamsize(start.size()));
    const auto got = std::size_t(file.gcount());
    // Compares only the bytes that could be read. An empty or unreadable file therefore does not
    // count as lacking the header and is left to the engine, which takes an empty file for an
    // empty database.
    return got > 0 && std::string_view(start).substr(0, got) != header.substr(0, got);
}

void requireCollectionFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        // ENOTDIR means that a folder in the path is really a file, so the collection is missing
        // there too; other errors, such as a denied permission, are failures to open.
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
    // Held in an optional so that the try covers the opening alone and the check of the task table
    // stays outside it.
    std::optional<Database> database;
    try {
        database.emplace(path, access);
    } catch (const Error& error) {
        failOpening(path, engineText(error));
    }
    requireTaskTable(*database);
    // The database is inside the optional, so a plain return would try to copy it.
    return std::move(*database);
}

namespace {

// The collection's levels and codes as the tools have always read them: a number, else 0.
// length() reads a picture's size without its bytes.
const std::string levelKey = "coalesce(CAST(Level AS INTEGER), 0)";
const std::string codeKey = "coalesce(CAST(Pr AS INTEGER), 0)";
// Gives 0 or 1, which is what ?7 is compared with; a null picture counts as length 0.
const std::string hasPictureKey = "(coalesce(length(Dec), 0) > 0)";

// Each condition has its own switch. The default levels 0 and -1 make ?1 > ?2 true and let every
// level through; the others are off while their parameter is null, as an unbound one is. json_each
// lets a single parameter carry a list, so the SQL does not change with its length.
const std::string chosenFilter =
    "FROM Kvex WHERE (?1 > ?2 OR " + levelKey + " BETWEEN ?1 AND ?2) AND (?3 IS NULL OR " +
    codeKey + " IN (SELECT value FROM json_each(?3))) " +
    "AND (?4 IS NULL OR ID IN (SELECT value FROM json_each(?4))) " +
    "AND (?5 IS NULL OR kvexdb_has_words(Kvex, ?5)) AND (?7 IS NULL OR " + hasPictureKey +
    " = ?7) ";

// With ?6 at 0 the wording column is null, so a reading that wants only IDs does not carry the
// texts along.
const std::string chosenColumns =
    "SELECT ID, " + levelKey + ", " + codeKey + ", CASE WHEN ?6 THEN Kvex END ";

// The sort keys of the task table, one per SortColumn.
const std::array sortKeys{std::string("ID"), levelKey, codeKey, std::string("Kvex"), hasPictureKey};

// The start of the wording in characters: CAST makes substr count characters, not bytes, so a
// wording stored as a blob is never cut inside a character.
const std::string rowSql = "SELECT " + levelKey + ", " + codeKey +
                           ", substr(CAST(Kvex AS TEXT), 1, 300), coalesce(length(Dec), 0) "
                           "FROM Kvex WHERE ID = ?";

// A tag is asked of the side table only when there is one (see tagAskedOfNoTable): a file
// without it holds no tagged task, and the statement could not be prepared.
const std::string taggedFilter = "AND ID IN (SELECT ID FROM KvexTag WHERE Folded = ?8) ";

// Uses are asked of the usage log only when there is one: in a file without it no task was used.
const std::string unusedFilter = "AND ID NOT IN (SELECT ID FROM KvexUsage WHERE At >= ?9 AND "
                                 "(?10 = '' OR Folded = ?10)) ";

bool hasTable(sqlite3* db, const char* name) {
    bool found = false;
    return kordemon::hasTable(db, name, found) == SQLITE_OK && found;
}

// A caller must rule out tagAskedOfNoTable first, because the tag condition is added without a
// look for its table. The numbered parameters let a condition be left out without shifting the
// rest.
std::string filterOf(sqlite3* db, const Choice& choice) {
    std::string filter = chosenFilter;
    if (!choice.tag.empty())
        filter += taggedFilter;
    if (choice.notUsedSince && hasTable(db, "KvexUsage"))
        filter += unusedFilter;
    return filter;
}

// ID as the second key settles ties, and taking the same direction for it makes the descending
// list the exact reverse of the ascending one. A column cannot be bound as a parameter, so its
// expression comes from sortKeys.
std::string sortedSql(sqlite3* db, const Choice& choice, Sort sort) {
    const std::string direction = sort.descending ? " DESC" : " ASC";
    return "SELECT ID " + filterOf(db, choice) + "ORDER BY " + sortKeys[std::size_t(sort.column)] +
           direction + ", ID" + direction;
}

std::optional<std::string> jsonArray(const std::vector<int>& numbers) {
    // No value leaves the parameter null and its condition off; an empty array would match no task
    // at all. The numbers 3 and 9 give "[3,9]".
    if (numbers.empty())
        return std::nullopt;
    std::string array = "[";
    for (const int number : numbers) {
        if (array.size() > 1)
            array += ',';
        array += std::to_string(number);
    }
    array += ']';
    return array;
}

void bindOptionalText(sqlite3_stmt* statement, int index, const std::optional<std::string>& text) {
    // SQLITE_TRANSIENT makes the engine copy the text, which is needed because callers pass
    // temporaries that are gone before the first step.
    if (text)
        sqlite3_bind_text(statement, index, text->data(), int(text->size()), SQLITE_TRANSIENT);
}

// kvexdb_has_words(Kvex, folded words): whether the wording holds them, in any case, as --text
// matches.
void hasWords(sqlite3_context* context, int, sqlite3_value** values) {
    // An exception must not unwind through the engine's C code, so running out of memory becomes
    // an engine error that ends the statement.
    try {
        // The bytes are fetched before their count, since fetching may convert the value and the
        // count has to be that of the result. A null wording is read as an empty text.
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(values[0]));
        const std::string text = storedTextToUtf8(
            std::string_view(bytes ? bytes : "", std::size_t(sqlite3_value_bytes(values[0]))));
        const auto* words = reinterpret_cast<const char*>(sqlite3_value_text(values[1]));
        sqlite3_result_int(context,
                           words != nullptr && foldCase(text).find(words) != std::string::npos);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void bindChoice(sqlite3_stmt* statement, const Choice& choice) {
    sqlite3_bind_int(statement, 1, choice.lowestLevel);
    sqlite3_bind_int(statement, 2, choice.highestLevel);
    bindOptionalText(statement, 3, jsonArray(choice.codes));
    bindOptionalText(statement, 4, jsonArray(choice.ids));
    if (!choice.foldedText.empty())
        bindOptionalText(statement, 5, choice.foldedText);
    if (choice.withPicture)
        sqlite3_bind_int(statement, 7, *choice.withPicture);
    if (!choice.tag.empty())
        bindOptionalText(statement, 8, foldWord(choice.tag));
    // In a file without the usage log the statement has neither ?9 nor ?10; the engine then
    // refuses these two bindings, and the statement runs without them.
    if (choice.notUsedSince) {
        bindOptionalText(statement, 9, choice.notUsedSince->day);
        bindOptionalText(statement, 10, choice.notUsedSince->classKey);
    }
}

// A tag asked of a file without tags: no task can have it.
bool tagAskedOfNoTable(sqlite3* db, const Choice& choice) {
    return !choice.tag.empty() && !hasTable(db, "KvexTag");
}

} // namespace

// The side and usage readers are built from m_database, so it has to stay declared ahead of them.
Collection::Collection(const std::string& path)
    : m_database(openCollection(path, Database::Access::ReadOnly))
    , m_side(m_database)
    , m_usage(m_database) {
    // Applies from here on; the checks in openCollection ran before it.
    m_database.setBusyTimeout(kBusyTimeout);
    // Has to be registered before any choice is prepared: chosenFilter names the function even
    // when no text is asked for, and an unknown function fails the preparing.
    if (sqlite3_create_function_v2(m_database.handle(), "kvexdb_has_words", 2,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, hasWords, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        fail();
    // Preparing these now makes a file whose Kvex lacks one of their columns fail at the opening
    // instead of at the first task.
    m_content = prepare("SELECT Kvex, Dec FROM Kvex WHERE ID = ?");
    m_task = prepare(
        "SELECT coalesce(CAST(Level AS INTEGER), 0), coalesce(CAST(Pr AS INTEGER), 0), Kvex "
        "FROM Kvex WHERE ID = ?");
    m_row = prepare(rowSql);
}

// The teacher's message for a statement the file cannot take, in place of the engine's error.
PreparedStatement Collection::prepare(const std::string& sql) {
    try {
        return m_database.prepare(sql.c_str());
    } catch (const Error&) {
        fail();
    }
}

// Does not return. The engine's text is taken from the connection, so call this straight after the
// failure, before anything else runs on it.
void Collection::fail() const {
    const std::string& path = m_database.path();
    throw Failure(texts::fill(texts::cannotOpen,
                              {path, leftoverJournalCause(path).value_or(oneLine(
                                         engineFailureText(m_database.handle(), SQLITE_ERROR)))}));
}

bool Collection::hasSideData() {
    return m_side.hasTables();
}

// A reader that has found tables is kept; only while there are none is a new one made at each
// call.
side::TaskSide Collection::sideData(int id) {
    // A long-lived reading (the second window) sees side tables made after it opened the file.
    if (!m_side.hasTables())
        m_side = side::Reader(m_database);
    return m_side.of(id);
}

bool Collection::hasUsageLog() {
    return m_usage.hasTable();
}

std::vector<usage::Use> Collection::uses(int id) {
    // As sideData: the log may have been made since the file was opened.
    if (!m_usage.hasTable())
        m_usage = usage::Reader(m_database);
    return m_usage.of(id);
}

OneReading::OneReading(Collection& collection)
    : m_reading(collection.m_database) {}

// Warns only of IDs the collection does not hold. One that exists but fails another option, such
// as the level, is left out without a warning, because listedIds asks with the IDs alone.
std::vector<int> matchingTasks(Collection& collection, const Choice& choice,
                               const std::function<void(const std::string&)>& warn) {
    if (const std::string missing = missingIds(collection.listedIds(choice), choice);
        !missing.empty())
        warn(texts::fill(texts::idsNotFound, {missing}));
    return inChoiceOrder(collection.chosenIds(choice), choice);
}

std::vector<search::Hit>
Collection::searching(const std::function<std::vector<search::Hit>(search::Index&)>& step) {
    try {
        // Opened once for the reading: a window searches at every pause in the typing.
        if (!m_index)
            m_index = std::make_unique<search::Index>(search::indexFileFor(m_database.path()));
        // Run before each search, not just the first, so that a long-lived reading also searches
        // what was written since.
        m_index->catchUp(m_database);
        return step(*m_index);
    } catch (const search::QueryError& error) {
        throw Failure(texts::fill(texts::badSearch, {error.what()}));
    }
}

std::vector<search::Hit> Collection::search(std::string_view query,
                                            const std::optional<search::Marks>& marks,
                                            std::size_t limit) {
    return searching([&](search::Index& index) { return index.search(query, marks, limit); });
}

std::vector<search::Hit> Collection::searchMarkingBest(std::string_view query,
                                                       const search::Marks& marks,
                                                       std::size_t marked) {
    return searching(
        [&](search::Index& index) { return index.searchMarkingBest(query, marks, marked); });
}

// The common reading behind chosenIds and forEachChosen. Rows go to take one at a time while the
// statement is still running, in ascending ID order, which inChoiceOrder relies on.
void Collection::readChosen(const Choice& filter, bool withWording,
                            const std::function<void(TaskSummary&&)>& take) {
    // No task can match, and the filter would name a table the file does not have.
    if (tagAskedOfNoTable(m_database.handle(), filter))
        return;
    const std::string sql = chosenColumns + filterOf(m_database.handle(), filter) + "ORDER BY ID";
    const PreparedStatement statement = prepare(sql);
    sqlite3_stmt* raw = statement.get();
    bindChoice(raw, filter);
    sqlite3_bind_int(raw, 6, withWording);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        take({sqlite3_column_int(raw, 0), sqlite3_column_int(raw, 1), sqlite3_column_int(raw, 2),
              withWording ? storedTextToUtf8(columnBytes(raw, 3)) : std::string()});
    // The loop also stops on an error; without this test a reading broken off halfway would pass
    // for a complete, shorter list.
    if (rc != SQLITE_DONE)
        fail();
}

std::vector<int> Collection::chosenIds(const Choice& choice) {
    std::vector<int> ids;
    readChosen(choice, false, [&](TaskSummary&& task) { ids.push_back(task.id); });
    return ids;
}

std::vector<int> Collection::listedIds(const Choice& choice) {
    // An empty list must stop here, since to the filter it would mean all tasks.
    if (choice.ids.empty())
        return {};
    // A fresh Choice has every other condition off.
    Choice onlyIds;
    onlyIds.ids = choice.ids;
    return chosenIds(onlyIds);
}

void Collection::forEachChosen(const Choice& choice,
                               const std::function<void(TaskSummary&&)>& take) {
    readChosen(choice, true, take);
}

// The reset comes first because the engine refuses to bind on a statement that is in the middle of
// its rows. On true the statement stands on its row for the caller to read; the caller then resets
// it.
bool Collection::stepToTask(sqlite3_stmt* statement, int id) {
    sqlite3_reset(statement);
    sqlite3_bind_int(statement, 1, id);
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        fail();
    return rc == SQLITE_ROW;
}

std::optional<TaskSummary> Collection::task(int id) {
    std::optional<TaskSummary> task;
    if (stepToTask(m_task.get(), id))
        task = TaskSummary{id, sqlite3_column_int(m_task.get(), 0),
                           sqlite3_column_int(m_task.get(), 1),
                           storedTextToUtf8(columnBytes(m_task.get(), 2))};
    // Ends the read, so that no lock on the file is held between calls. It must follow the reading
    // of the columns, whose bytes the engine may drop at a reset.
    sqlite3_reset(m_task.get());
    return task;
}

// The engine sorts and only the IDs are kept; row fetches what a line shows for one of them. The
// order of choice.ids plays no part here.
std::vector<int> Collection::sortedIds(const Choice& choice, Sort sort) {
    if (tagAskedOfNoTable(m_database.handle(), choice))
        return {};
    const PreparedStatement statement = prepare(sortedSql(m_database.handle(), choice, sort));
    sqlite3_stmt* raw = statement.get();
    bindChoice(raw, choice);
    std::vector<int> ids;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        ids.push_back(sqlite3_column_int(raw, 0));
    if (rc != SQLITE_DONE)
        fail();
    return ids;
}

// The wording is cut to 300 characters by the statement, and the last column is the picture's
// length, 0 without one, so no picture is loaded for a row.
std::optional<TaskRow> Collection::row(int id) {
    std::optional<TaskRow> row;
    if (stepToTask(m_row.get(), id))
        row = TaskRow{id, sqlite3_column_int(m_row.get(), 0), sqlite3_column_int(m_row.get(), 1),
                      storedTextToUtf8(columnBytes(m_row.get(), 2)),
                      sqlite3_column_int64(m_row.get(), 3)};
    sqlite3_reset(m_row.get());
    return row;
}

// An ID the collection does not hold gives a default Content, where task and row give no value.
Collection::Content Collection::content(int id) {
    Content content;
    if (stepToTask(m_content.get(), id))
        content = {storedTextToUtf8(columnBytes(m_content.get(), 0)),
                   columnBytes(m_content.get(), 1)};
    sqlite3_reset(m_content.get());
    return content;
}

} // namespace kordemon::sheets
