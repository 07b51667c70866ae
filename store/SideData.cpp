/*
 * Keeps answers, solutions and tags in tables keyed by the task's ID, and moves these rows, with
 * those of the usage log, into the trash and back. The sideTables list drives the work that
 * concerns all the side tables: finding orphans, clearing an ID and the trash copies. Functions
 * that take a Database report trouble through Error or database.fail, while those that take a raw
 * sqlite3 handle return SQLite's result code. changeEach and removeOrphans open their own write
 * transaction; Writer and the trash functions rely on the caller's.
 */
#include "store/SideData.h"

#include "store/Error.h"
#include "store/Schema.h"
#include "store/Statement.h"
#include "store/TextFold.h"
#include "store/Texts.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kordemon::side {

namespace {

constexpr const char* kReadAnswer = "SELECT Answer, Solution FROM KvexAnswer WHERE ID = ?";
// The order counts beyond display: TaskSide compares its tags as a sequence, so two equal sets
// must come out in the same order.
constexpr const char* kReadTags = "SELECT Tag FROM KvexTag WHERE ID = ? ORDER BY Folded";

// Preparing a statement over an absent table would fail, so an empty statement stands for "no such
// table" and Reader::of tests for it.
PreparedStatement prepareIf(Database& database, bool present, const char* sql) {
    return present ? database.prepare(sql) : PreparedStatement();
}

// For statements that return no rows: a row counts as a failure here just as an error code does.
void stepDone(Database& database, sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        database.fail(rc);
}

// A step that ends at once means that no task has the ID, which gets its own message; other
// results than a row are engine errors.
void requireTask(Database& database, std::int64_t id) {
    const PreparedStatement statement = database.prepare("SELECT 1 FROM Kvex WHERE ID = ?");
    sqlite3_bind_int64(statement.get(), 1, id);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        throw Error(fillIn(texts::sideNoTask, {std::to_string(id)}));
    if (rc != SQLITE_ROW)
        database.fail(rc);
}

// A tag as it is kept: trimmed, refused when empty or when it holds a control character, which
// would break a listing's line or column.
std::string tagOf(std::string_view typed) {
    std::string tag = trimmed(typed);
    if (tag.empty())
        throw Error(texts::sideEmptyTag);
    if (std::any_of(tag.begin(), tag.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        throw Error(fillIn(texts::sideTagControl, {tag}));
    return tag;
}

// Empty text is stored as NULL, which setText's clean-up and the coalesce in makeTables take as
// "none". The text is bound without a copy, so it must stay alive and unchanged until the
// statement has been stepped.
void bindText(sqlite3_stmt* statement, int place, const std::string& text) {
    if (text.empty())
        sqlite3_bind_null(statement, place);
    else
        sqlite3_bind_text64(statement, place, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// One of the two texts, the other kept; a row with neither text left goes.
void setText(Database& database, std::int64_t id, const char* column, const std::string& text) {
    // The column name is pasted into the SQL, so it must be a fixed name from the code and never
    // input; changeEach passes "Answer" and "Solution".
    const std::string sql = std::string("INSERT INTO KvexAnswer (ID, ") + column +
                            ") VALUES (?1, ?2) ON CONFLICT (ID) DO UPDATE SET " + column + " = ?2";
    const PreparedStatement statement = database.prepare(sql.c_str());
    sqlite3_bind_int64(statement.get(), 1, id);
    bindText(statement.get(), 2, text);
    stepDone(database, statement.get());
    // Clearing the answer of a row whose solution is NULL leaves both NULL, and so does clearing a
    // text of a task that had no row, since the insert above has just made one. Either row goes
    // here.
    const PreparedStatement empty = database.prepare(
        "DELETE FROM KvexAnswer WHERE ID = ? AND Answer IS NULL AND Solution IS NULL");
    sqlite3_bind_int64(empty.get(), 1, id);
    stepDone(database, empty.get());
}

// A row that clashes with one already there is ignored, so the tag keeps the spelling it was first
// given.
void addTag(Database& database, std::int64_t id, const std::string& tag) {
    const PreparedStatement statement =
        database.prepare("INSERT OR IGNORE INTO KvexTag (ID, Tag, Folded) VALUES (?, ?, ?)");
    const std::string folded = foldWord(tag);
    sqlite3_bind_int64(statement.get(), 1, id);
    sqlite3_bind_text64(statement.get(), 2, tag.data(), tag.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_text64(statement.get(), 3, folded.data(), folded.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    stepDone(database, statement.get());
}

// Matches the folded form, so the tag need not be typed as it was stored.
void removeTag(Database& database, std::int64_t id, const std::string& tag) {
    const PreparedStatement statement =
        database.prepare("DELETE FROM KvexTag WHERE ID = ? AND Folded = ?");
    const std::string folded = foldWord(tag);
    sqlite3_bind_int64(statement.get(), 1, id);
    sqlite3_bind_text64(statement.get(), 2, folded.data(), folded.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    stepDone(database, statement.get());
}

// Each side table beside Kvex, keyed by the task's ID, and its copy in the trash, keyed by the
// entry's number, with the columns that go between them.
struct SideTable {
    // The live and kept names, the columns and both schemas are pasted into or run as SQL, so they
    // stay constants.
    const char* live;
    const char* kept;
    // Leaves out ID and Entry, the keys that change on the way. The same list names the target
    // columns and the selected ones, which keeps their order in step.
    const char* columns;
    const char* liveSchema;
    const char* keptSchema;
};

// Two entries share their schemas, so one trash call can run the same script twice: the scripts
// must bear being run when their tables exist. A new side table needs an entry here to be cleared,
// trashed and restored with its task.
constexpr std::array sideTables{
    SideTable{"KvexAnswer", "KvexTrashAnswer", "Answer, Solution", sideDataSchema,
              trashSideDataSchema},
    SideTable{"KvexTag", "KvexTrashTag", "Tag, Folded", sideDataSchema, trashSideDataSchema},
    SideTable{"KvexUsage", "KvexTrashUsage", "At, Variant, Position, Title, Class, Folded",
              usageSchema, trashUsageSchema},
};

// The side tables present, as a query over each: the orphans' IDs of each, united.
std::string orphanQuery(Database& database) {
    // With two tables present this gives SELECT … UNION SELECT … ORDER BY 1. UNION drops
    // duplicates, so a lost task with both an answer and tags is listed once. With no side table
    // the text stays empty, and integers turns that into an empty list.
    std::string sql;
    for (const SideTable& table : sideTables)
        if (database.hasTable(table.live))
            sql += std::string(sql.empty() ? "" : " UNION ") + "SELECT ID FROM " + table.live +
                   " WHERE ID NOT IN (SELECT ID FROM Kvex)";
    return sql.empty() ? sql : sql + " ORDER BY 1";
}

std::vector<std::int64_t> integers(Database& database, const std::string& sql) {
    std::vector<std::int64_t> values;
    if (sql.empty())
        return values;
    const PreparedStatement statement = database.prepare(sql.c_str());
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        values.push_back(sqlite3_column_int64(statement.get(), 0));
    if (rc != SQLITE_DONE)
        database.fail(rc);
    return values;
}

int execAll(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Runs each statement of the script with ?1 and ?2 bound to the two numbers.
int runBound(sqlite3* db, const char* script, std::int64_t first, std::int64_t second) {
    const char* rest = script;
    while (*rest != '\0') {
        sqlite3_stmt* raw = nullptr;
        // The prepare moves rest past the statement it has read, which is what brings the loop to
        // its end.
        int rc = sqlite3_prepare_v2(db, rest, -1, &raw, &rest);
        // Takes the statement over at once, so the returns below finalize it too.
        const PreparedStatement statement(raw);
        if (rc != SQLITE_OK)
            return rc;
        // Blank space or a comment after the last statement yields no statement at all.
        if (raw == nullptr)
            continue;
        // Binding results are not looked at, because a statement may use just one of the numbers:
        // removeTask has no ?2 and passes 0 for it.
        sqlite3_bind_int64(raw, 1, first);
        sqlite3_bind_int64(raw, 2, second);
        rc = sqlite3_step(raw);
        if (rc != SQLITE_DONE)
            return rc;
    }
    return SQLITE_OK;
}

} // namespace

// The tables are looked for once, here; a reader made before the first change goes on finding
// nothing after it.
Reader::Reader(Database& database)
    : m_answer(prepareIf(database, database.hasTable("KvexAnswer"), kReadAnswer))
    , m_tags(prepareIf(database, database.hasTable("KvexTag"), kReadTags)) {}

// Does not ask whether the task exists: an unknown ID without side rows gives an empty TaskSide.
// The function read checks the ID first.
TaskSide Reader::of(std::int64_t id) {
    TaskSide side;
    if (m_answer) {
        const StatementUse use(m_answer.get());
        sqlite3_bind_int64(m_answer.get(), 1, id);
        if (sqlite3_step(m_answer.get()) == SQLITE_ROW) {
            side.answer = columnBytes(m_answer.get(), 0);
            side.solution = columnBytes(m_answer.get(), 1);
        }
    }
    if (m_tags) {
        const StatementUse use(m_tags.get());
        sqlite3_bind_int64(m_tags.get(), 1, id);
        while (sqlite3_step(m_tags.get()) == SQLITE_ROW)
            side.tags.push_back(columnBytes(m_tags.get(), 0));
    }
    return side;
}

Writer::Writer(Database& database)
    : m_database(database) {
    prepareRemovals();
}

// Starts afresh on each call, so it can run again once makeTables has added tables.
void Writer::prepareRemovals() {
    m_removals.clear();
    for (const SideTable& table : sideTables)
        if (m_database.hasTable(table.live))
            m_removals.push_back(m_database.prepare(
                (std::string("DELETE FROM ") + table.live + " WHERE ID = ?").c_str()));
}

// With the old rows gone, adding what is missing amounts to writing exactly this side data. The
// loop must be over before addMissing, which may rebuild m_removals through makeTables.
void Writer::put(std::int64_t id, const TaskSide& side) {
    for (const PreparedStatement& remove : m_removals) {
        const StatementUse use(remove.get());
        sqlite3_bind_int64(remove.get(), 1, id);
        stepDone(m_database, remove.get());
    }
    addMissing(id, side);
}

void Writer::addMissing(std::int64_t id, const TaskSide& side) {
    // Must come before makeTables, or a task without side data would create the tables.
    if (side.empty())
        return;
    makeTables();
    if (!side.answer.empty() || !side.solution.empty()) {
        const StatementUse use(m_addTexts.get());
        sqlite3_bind_int64(m_addTexts.get(), 1, id);
        bindText(m_addTexts.get(), 2, side.answer);
        bindText(m_addTexts.get(), 3, side.solution);
        stepDone(m_database, m_addTexts.get());
    }
    for (const std::string& tag : side.tags) {
        // Bound without a copy, so it has to outlive the step below.
        const std::string folded = foldWord(tag);
        const StatementUse use(m_addTag.get());
        sqlite3_bind_int64(m_addTag.get(), 1, id);
        sqlite3_bind_text64(m_addTag.get(), 2, tag.data(), tag.size(), SQLITE_STATIC, SQLITE_UTF8);
        sqlite3_bind_text64(m_addTag.get(), 3, folded.data(), folded.size(), SQLITE_STATIC,
                            SQLITE_UTF8);
        stepDone(m_database, m_addTag.get());
    }
}

void Writer::makeTables() {
    // m_addTexts doubles as the sign that the tables are made, so the work below is done once per
    // writer.
    if (m_addTexts)
        return;
    // Comes first, as the statements below cannot be prepared while their tables are absent.
    m_database.exec(sideDataSchema);
    // In a file that had no side tables m_removals was empty. Without this, a later put for an ID
    // already written would delete nothing and merge with the old rows.
    prepareRemovals();
    // coalesce keeps what is there: a row with answer 5 and no solution, given answer 6 and a
    // solution, keeps 5 and gains the solution.
    m_addTexts = m_database.prepare(
        "INSERT INTO KvexAnswer (ID, Answer, Solution) VALUES (?1, ?2, ?3) ON CONFLICT (ID) DO "
        "UPDATE SET Answer = coalesce(Answer, excluded.Answer), Solution = coalesce(Solution, "
        "excluded.Solution)");
    m_addTag =
        m_database.prepare("INSERT OR IGNORE INTO KvexTag (ID, Tag, Folded) VALUES (?, ?, ?)");
}

TaskSide read(Database& database, std::int64_t id) {
    requireTask(database, id);
    return Reader(database).of(id);
}

void change(Database& database, std::int64_t id, const Change& change) {
    changeEach(database, {id}, change);
}

void changeEach(Database& database, const std::vector<std::int64_t>& ids, const Change& change) {
    // Tags are trimmed and checked before the transaction opens, so a bad one is refused before
    // anything is locked or written.
    std::vector<std::string> added;
    std::vector<std::string> removed;
    for (const std::string& typed : change.addTags)
        added.push_back(tagOf(typed));
    for (const std::string& typed : change.removeTags)
        removed.push_back(tagOf(typed));
    WriteTransaction transaction(database);
    // All the IDs are checked before the first write, the making of the tables included.
    for (const std::int64_t id : ids)
        requireTask(database, id);
    database.exec(sideDataSchema);
    for (const std::int64_t id : ids) {
        // An absent text leaves its column alone, while one given empty gets here and clears it.
        if (change.answer)
            setText(database, id, "Answer", *change.answer);
        if (change.solution)
            setText(database, id, "Solution", *change.solution);
        // Removal goes before adding, so a tag in both lists ends up present in its new spelling:
        // removing "algebra" and adding "Algebra" changes the capital. The other way round the tag
        // would be lost.
        for (const std::string& tag : removed)
            removeTag(database, id, tag);
        for (const std::string& tag : added)
            addTag(database, id, tag);
    }
    transaction.commit({});
}

std::vector<std::int64_t> orphans(Database& database) {
    return integers(database, orphanQuery(database));
}

std::vector<std::int64_t> removeOrphans(Database& database) {
    WriteTransaction transaction(database);
    // Read inside the transaction, so the IDs returned are those whose rows the deletes below
    // remove.
    const std::vector<std::int64_t> gone = orphans(database);
    if (gone.empty())
        return gone;
    for (const SideTable& table : sideTables)
        if (database.hasTable(table.live))
            database.exec((std::string("DELETE FROM ") + table.live +
                           " WHERE ID NOT IN (SELECT ID FROM Kvex)")
                              .c_str());
    transaction.commit({});
    return gone;
}

// Copies and deletes nothing, so it has to run before removeTask, while the live rows are still
// there. The trash table is made even when the task has no rows in the live one.
int keepInTrash(sqlite3* db, std::int64_t entry, std::int64_t id) {
    int rc = SQLITE_OK;
    for (const SideTable& table : sideTables) {
        bool present = false;
        // After a failure the remaining tables are passed over and the first bad code is what the
        // caller gets. The other trash functions work the same way.
        if (rc == SQLITE_OK)
            rc = hasTable(db, table.live, present);
        if (rc != SQLITE_OK || !present)
            continue;
        rc = execAll(db, table.keptSchema);
        if (rc == SQLITE_OK)
            rc = runBound(db,
                          (std::string("INSERT INTO ") + table.kept + " (Entry, " + table.columns +
                           ") SELECT ?1, " + table.columns + " FROM " + table.live +
                           " WHERE ID = ?2")
                              .c_str(),
                          entry, id);
    }
    return rc;
}

int removeTask(sqlite3* db, std::int64_t id) {
    int rc = SQLITE_OK;
    for (const SideTable& table : sideTables) {
        bool present = false;
        if (rc == SQLITE_OK)
            rc = hasTable(db, table.live, present);
        if (rc == SQLITE_OK && present)
            rc = runBound(db, (std::string("DELETE FROM ") + table.live + " WHERE ID = ?1").c_str(),
                          id, 0);
    }
    return rc;
}

int bringBack(sqlite3* db, std::int64_t entry, std::int64_t id) {
    // Clears the ID in all the live tables, even those for which the trash holds nothing, so rows
    // of a later owner of the ID do not mix with the restored ones.
    int rc = removeTask(db, id);
    for (const SideTable& table : sideTables) {
        bool kept = false;
        if (rc == SQLITE_OK)
            rc = hasTable(db, table.kept, kept);
        if (rc != SQLITE_OK || !kept)
            continue;
        // The live table may be absent although its trash copy exists, so it is made before the
        // rows go in. The rows in the trash stay until dropLeftEntries.
        rc = execAll(db, table.liveSchema);
        if (rc == SQLITE_OK)
            rc = runBound(db,
                          (std::string("INSERT INTO ") + table.live + " (ID, " + table.columns +
                           ") SELECT ?2, " + table.columns + " FROM " + table.kept +
                           " WHERE Entry = ?1")
                              .c_str(),
                          entry, id);
    }
    return rc;
}

// Goes by what KvexTrash still lists, so it has an effect only after the entry's own row is
// deleted there.
int dropLeftEntries(sqlite3* db) {
    int rc = SQLITE_OK;
    for (const SideTable& table : sideTables) {
        bool kept = false;
        if (rc == SQLITE_OK)
            rc = hasTable(db, table.kept, kept);
        if (rc == SQLITE_OK && kept)
            rc = execAll(db, (std::string("DELETE FROM ") + table.kept +
                              " WHERE Entry NOT IN (SELECT Entry FROM KvexTrash)")
                                 .c_str());
    }
    return rc;
}

} // namespace kordemon::side
