#include "store/Trash.h"

#include "store/Database.h"
#include "store/Error.h"
#include "store/SideData.h"
#include "store/Statement.h"
#include "store/Table.h"
#include "store/TableShape.h"
#include "store/TaskRows.h"
#include "store/Texts.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace kordemon::trash {

namespace {

// The task's fields have no declared type, so no column affinity touches them: every value
// keeps its storage class and its bytes. Dec comes last, so that reading an entry never walks a
// picture to reach another column.
constexpr const char* kTrashTable = R"(CREATE TABLE IF NOT EXISTS KvexTrash (
  Entry INTEGER PRIMARY KEY AUTOINCREMENT,              -- the entry's number, never reused
  At    TEXT NOT NULL,                                  -- when, UTC: YYYY-MM-DD HH:MM:SS
  Kind  TEXT NOT NULL CHECK (Kind IN ('deleted', 'draft', 'previous')),
  ID, Kvex, Level, Pr, Dec                              -- the task, byte for byte
);
)";
constexpr const char* kTrashIndex = "CREATE INDEX IF NOT EXISTS KvexTrashAt ON KvexTrash(At);";

// Files written before previous versions were kept hold a trash whose check allows only the
// first two kinds; such a trash is rebuilt once, entries, numbers and sequence kept.
constexpr const char* kKindAddedLast = "'previous'";
constexpr const char* kSetOldTrashAside = "ALTER TABLE KvexTrash RENAME TO KvexTrashBeforePrevious";
// The sequence goes along first, so numbers of entries that already left stay used.
constexpr const char* kCopyOldEntries =
    R"(UPDATE sqlite_sequence SET name = 'KvexTrash' WHERE name = 'KvexTrashBeforePrevious';
INSERT INTO KvexTrash (Entry, At, Kind, ID, Kvex, Level, Pr, Dec)
  SELECT Entry, At, Kind, ID, Kvex, Level, Pr, Dec FROM KvexTrashBeforePrevious ORDER BY Entry;
DROP TABLE KvexTrashBeforePrevious;
)";

constexpr const char* kNow = "strftime('%Y-%m-%d %H:%M:%S', 'now')";

struct KindRow {
    Kind kind;
    const char* name;
};

constexpr std::array<KindRow, 3> kKinds{{
    {Kind::Deleted, "deleted"},
    {Kind::Draft, "draft"},
    {Kind::Previous, "previous"},
}};

const char* kindName(Kind kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return row.name;
    return kKinds.front().name;
}

Kind kindNamed(std::string_view name) {
    for (const KindRow& row : kKinds)
        if (name == row.name)
            return row.kind;
    return Kind::Deleted;
}

int execAll(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The statement that made the trash table; empty when there is none.
int trashSchema(sqlite3* db, std::string& schema) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(
        db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'KvexTrash'", -1, &raw,
        nullptr);
    const PreparedStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(raw);
    schema = rc == SQLITE_ROW ? sqlText(sqlite3_column_text(raw, 0)) : std::string();
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int rebuildOldTrash(sqlite3* db) {
    int rc = execAll(db, kSetOldTrashAside);
    if (rc == SQLITE_OK)
        rc = execAll(db, kTrashTable);
    return rc == SQLITE_OK ? execAll(db, kCopyOldEntries) : rc;
}

int createTrash(sqlite3* db) {
    std::string schema;
    int rc = trashSchema(db, schema);
    if (rc == SQLITE_OK && !schema.empty() && schema.find(kKindAddedLast) == std::string::npos)
        rc = rebuildOldTrash(db);
    if (rc == SQLITE_OK)
        rc = execAll(db, kTrashTable);
    return rc == SQLITE_OK ? execAll(db, kTrashIndex) : rc;
}

// An entry leaves after keepingDays, counted up to the newest entry when the clock reads later:
// a clock set ahead would otherwise make the first new entry sweep away everything before it.
int expireOldEntries(sqlite3* db) {
    const int rc = execAll(db, "DELETE FROM KvexTrash WHERE At < strftime('%Y-%m-%d %H:%M:%S', "
                               "min(strftime('%Y-%m-%d %H:%M:%S', 'now'), "
                               "coalesce((SELECT max(At) FROM KvexTrash), '9999')), '-" +
                                   std::to_string(keepingDays) + " days')");
    return rc == SQLITE_OK ? side::dropLeftEntries(db) : rc;
}

bool trashExists(Database& database) {
    std::string schema;
    database.check(trashSchema(database.handle(), schema));
    return !schema.empty();
}

// The stored task as the table component reads it, to tell whether a draft changed anything.
std::optional<Task> storedTask(Database& database, std::int64_t id) {
    task::TaskRows rows(database, std::nullopt);
    std::optional<task::Row> row = rows.byId(id);
    if (!row)
        return std::nullopt;
    const auto integer = [&](task::Field field) -> std::optional<std::int64_t> {
        const task::Value& value = row->values[field];
        return value.null ? std::nullopt : std::optional(value.integer);
    };
    const task::Value& kvex = row->values[task::kKvex];
    return Task{row->id, kvex.null ? std::nullopt : std::optional(kvex.bytes),
                integer(task::kLevel), integer(task::kPr), rows.picture(id)};
}

std::optional<std::int64_t> pendingInteger(TField& field) {
    if (field.IsNull())
        return std::nullopt;
    return field.AsInteger();
}

std::optional<std::string> pendingBytes(TField& field) {
    if (field.IsNull())
        return std::nullopt;
    return std::string(field.AsBytes());
}

} // namespace

namespace {

// Sets *entry, when asked, to the entry made, or to 0 when no task has the ID.
int keepStoredTask(sqlite3* db, std::int64_t id, Kind kind, std::int64_t* entry = nullptr) {
    int rc = createTrash(db);
    if (rc == SQLITE_OK)
        rc = expireOldEntries(db);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_stmt* raw = nullptr;
    const std::string sql = std::string("INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr, "
                                        "Dec) SELECT ") +
                            kNow + ", '" + kindName(kind) +
                            "', ID, Kvex, Level, Pr, Dec FROM Kvex WHERE ID = ?";
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr);
    const PreparedStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int64(raw, 1, id);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_DONE)
        return rc;
    const std::int64_t made = sqlite3_changes(db) == 1 ? sqlite3_last_insert_rowid(db) : 0;
    if (entry != nullptr)
        *entry = made;
    // A deleted task takes its side data (answer, solution, tags, uses) along; a replaced
    // version leaves them.
    if (kind == Kind::Deleted && made != 0)
        return side::keepInTrash(db, made, id);
    return SQLITE_OK;
}

} // namespace

int keepDeletedTask(sqlite3* db, std::int64_t id) {
    return keepStoredTask(db, id, Kind::Deleted);
}

int keepPreviousVersion(sqlite3* db, std::int64_t id) {
    return keepStoredTask(db, id, Kind::Previous);
}

namespace {

int stepToEnd(sqlite3* db, const char* sql, std::optional<std::int64_t> id = std::nullopt) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    const PreparedStatement statement(raw);
    if (rc != SQLITE_OK)
        return rc;
    if (id)
        sqlite3_bind_int64(raw, 1, *id);
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int secureDeleteSetting(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA secure_delete", -1, &raw, nullptr);
    const PreparedStatement statement(raw);
    return raw && sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int(raw, 0) : 1;
}

} // namespace

int moveToTrash(sqlite3* db, std::int64_t id, std::int64_t* entry) {
    int rc = keepStoredTask(db, id, Kind::Deleted, entry);
    if (rc != SQLITE_OK)
        return rc;
    // Overwriting the freed pages of a picture would hide nothing, as the trash now holds its
    // bytes, and it doubles what a delete writes and journals; "fast" still clears what costs no
    // extra page. Entries leaving the trash later are overwritten as the connection is set.
    const int setting = secureDeleteSetting(db);
    rc = stepToEnd(db, "PRAGMA secure_delete=fast");
    if (rc == SQLITE_OK)
        rc = stepToEnd(db, "DELETE FROM Kvex WHERE ID = ?", id);
    if (rc == SQLITE_OK)
        rc = side::removeTask(db, id);
    // The pragma reads any number as on or off: "fast" has to be given by name.
    const std::string restore =
        std::string("PRAGMA secure_delete=") + (setting == 2 ? "fast" : std::to_string(setting));
    const int restored = stepToEnd(db, restore.c_str());
    return rc != SQLITE_OK ? rc : restored;
}

std::optional<Task> pendingDraft(TTable& table) {
    const TDataSetState state = table.State();
    if (!table.Editing() || !table.Modified())
        return std::nullopt;
    Task draft;
    if (state == TDataSetState::dsEdit)
        draft.id = table.ID().AsInteger();
    draft.kvex = pendingBytes(table.Kvex());
    draft.level = pendingInteger(table.Level());
    draft.pr = pendingInteger(table.Pr());
    draft.dec = pendingBytes(table.Dec());
    // A new record that holds nothing but the level and code that "Добавить" gives it is no work
    // worth keeping.
    if (state == TDataSetState::dsInsert && !draft.kvex && !draft.dec)
        return std::nullopt;
    return draft;
}

bool keepDraft(Database& database, const Task& draft) {
    WriteTransaction transaction(database);
    if (draft.id) {
        const std::optional<Task> stored = storedTask(database, *draft.id);
        if (stored && *stored == draft)
            return false;
    }
    sqlite3* db = database.handle();
    database.check(createTrash(db));
    database.check(expireOldEntries(db));
    const std::string sql = std::string("INSERT INTO KvexTrash (At, Kind, ID, Kvex, Level, Pr, "
                                        "Dec) VALUES (") +
                            kNow + ", '" + kindName(Kind::Draft) + "', ?, ?, ?, ?, ?)";
    Statement statement(database, sql);
    statement.bindOrNull(1, draft.id);
    statement.bindTextOrNull(2, draft.kvex);
    statement.bindOrNull(3, draft.level);
    statement.bindOrNull(4, draft.pr);
    statement.bindBlobOrNull(5, draft.dec);
    statement.run();
    transaction.commit({});
    return true;
}

std::vector<Entry> entries(Database& database) {
    std::vector<Entry> result;
    if (!trashExists(database))
        return result;
    // substr() of a text counts characters, so the start of a text is never cut inside one.
    Statement statement(database, "SELECT Entry, At, Kind, ID, Level, Pr, substr(Kvex, 1, 200), "
                                  "length(Dec) FROM KvexTrash ORDER BY Entry");
    while (statement.next()) {
        Entry entry;
        entry.number = statement.integer(0);
        entry.at = statement.bytes(1);
        entry.kind = kindNamed(statement.bytes(2));
        entry.id = statement.optionalInteger(3);
        entry.level = statement.optionalInteger(4);
        entry.pr = statement.optionalInteger(5);
        entry.kvex = statement.bytes(6);
        entry.pictureBytes = statement.integer(7);
        result.push_back(std::move(entry));
    }
    return result;
}

namespace {

std::optional<std::optional<std::int64_t>> entryTaskId(Database& database, std::int64_t number) {
    Statement statement(database, "SELECT ID FROM KvexTrash WHERE Entry = ?");
    statement.bind(1, number);
    if (!statement.next())
        return std::nullopt;
    return statement.optionalInteger(0);
}

bool taskExists(Database& database, std::int64_t id) {
    Statement statement(database, "SELECT 1 FROM Kvex WHERE ID = ?");
    statement.bind(1, id);
    return statement.next();
}

// The task table must be one the window works with, or what goes in cannot be told apart from
// what a view or a table without its own keys makes of it.
void checkTaskTable(Database& database) {
    try {
        task::checkTaskTable(database, database.path());
    } catch (const task::TableRefused& refused) {
        throw NotRestored(refused.what());
    }
}

// Whether the row under this ID holds the entry's task as it is, under the entry's ID when kept.
bool holdsEntryTask(Database& database, std::int64_t number, std::int64_t id, bool keepId) {
    Statement statement(
        database,
        "SELECT 1 FROM Kvex k, KvexTrash t WHERE k.ID = ?1 AND t.Entry = ?2 AND (NOT ?3 OR "
        "k.ID IS t.ID) AND k.Kvex IS t.Kvex AND k.Level IS t.Level AND k.Pr IS t.Pr AND "
        "k.Dec IS t.Dec");
    statement.bind(1, id);
    statement.bind(2, number);
    statement.bind(3, keepId ? 1 : 0);
    return statement.next();
}

// Copies the entry back into Kvex, under its old ID when that is free, and returns the task's ID.
// A trigger may swallow, move or alter the row: unless exactly the entry's task went in, the
// entry stays and nothing is restored.
std::int64_t putBack(Database& database, std::int64_t number, bool keepId) {
    Statement statement(database,
                        "INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) SELECT CASE WHEN ? THEN ID "
                        "END, Kvex, Level, Pr, Dec FROM KvexTrash WHERE Entry = ?");
    statement.bind(1, keepId ? 1 : 0);
    statement.bind(2, number);
    statement.run();
    const std::int64_t id = database.lastInsertedRow();
    if (database.changes() != 1 || !holdsEntryTask(database, number, id, keepId))
        throw NotRestored(fillIn(texts::entryNotTaken, {std::to_string(number)}), number);
    return id;
}

void removeEntry(Database& database, std::int64_t number) {
    Statement statement(database, "DELETE FROM KvexTrash WHERE Entry = ?");
    statement.bind(1, number);
    statement.run();
}

} // namespace

bool withinKey(std::int64_t id) {
    return id >= INT32_MIN && id <= INT32_MAX;
}

RestoreResult restore(Database& database, const std::vector<std::int64_t>& numbers) {
    RestoreResult result;
    WriteTransaction transaction(database);
    checkTaskTable(database);
    const bool hasTrash = trashExists(database);
    std::vector<std::int64_t> unique;
    for (std::int64_t number : numbers)
        if (std::find(unique.begin(), unique.end(), number) == unique.end())
            unique.push_back(number);
    for (std::int64_t number : unique) {
        const auto taskId = hasTrash ? entryTaskId(database, number) : std::nullopt;
        if (!taskId) {
            result.missing.push_back(number);
            continue;
        }
        const bool keepId = *taskId && withinKey(**taskId) && !taskExists(database, **taskId);
        const std::int64_t id = putBack(database, number, keepId);
        database.check(side::bringBack(database.handle(), number, id));
        result.restored.push_back({number, *taskId, id});
        removeEntry(database, number);
    }
    if (!result.missing.empty()) {
        result.restored.clear();
        return result;
    }
    database.check(side::dropLeftEntries(database.handle()));
    std::vector<std::int64_t> putBack;
    for (const Restored& task : result.restored)
        putBack.push_back(task.id);
    transaction.commit(putBack);
    return result;
}

int empty(Database& database, std::optional<int> olderThanDays) {
    WriteTransaction transaction(database);
    if (!trashExists(database))
        return 0;
    std::string sql = "DELETE FROM KvexTrash";
    if (olderThanDays)
        sql += std::string(" WHERE At < strftime('%Y-%m-%d %H:%M:%S', 'now', '-") +
               std::to_string(*olderThanDays) + " days')";
    database.exec(sql.c_str());
    const auto removed = static_cast<int>(database.changes());
    database.check(side::dropLeftEntries(database.handle()));
    transaction.commit({});
    return removed;
}

std::optional<Task> entryTask(Database& database, std::int64_t number) {
    if (!trashExists(database))
        return std::nullopt;
    Statement statement(database, "SELECT ID, Kvex, Level, Pr, Dec FROM KvexTrash WHERE Entry = ?");
    statement.bind(1, number);
    if (!statement.next())
        return std::nullopt;
    return Task{statement.optionalInteger(0), statement.optionalBytes(1),
                statement.optionalInteger(2), statement.optionalInteger(3),
                statement.optionalBytes(4)};
}

} // namespace kordemon::trash
