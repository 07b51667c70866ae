#include "store/Trash.h"

#include "store/Database.h"
#include "store/Error.h"
#include "store/SideData.h"
#include "store/Statement.h"
#include "store/Table.h"
#include "store/TableShape.h"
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

std::optional<std::int64_t> integerOf(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(statement, column);
}

std::optional<std::string> bytesOf(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
    return std::string(bytes ? bytes : "",
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bindInteger(sqlite3_stmt* statement, int place, const std::optional<std::int64_t>& value) {
    if (value)
        sqlite3_bind_int64(statement, place, *value);
    else
        sqlite3_bind_null(statement, place);
}

void bindText(sqlite3_stmt* statement, int place, const std::optional<std::string>& value) {
    if (value)
        sqlite3_bind_text64(statement, place, value->data(), value->size(), SQLITE_STATIC,
                            SQLITE_UTF8);
    else
        sqlite3_bind_null(statement, place);
}

void bindBlob(sqlite3_stmt* statement, int place, const std::optional<std::string>& value) {
    if (value)
        sqlite3_bind_blob64(statement, place, value->data(), value->size(), SQLITE_STATIC);
    else
        sqlite3_bind_null(statement, place);
}

// The task of a statement's one row, whose columns are ID, Kvex, Level, Pr and Dec; none when it
// has no row.
std::optional<Task> taskOfRow(Database& database, const PreparedStatement& statement) {
    sqlite3_stmt* row = statement.get();
    const int rc = sqlite3_step(row);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        database.fail(rc);
    return Task{integerOf(row, 0), bytesOf(row, 1), integerOf(row, 2), integerOf(row, 3),
                bytesOf(row, 4)};
}

// The stored task as the table component reads it, to tell whether a draft changed anything.
std::optional<Task> storedTask(Database& database, std::int64_t id) {
    const PreparedStatement statement =
        database.prepare("SELECT ID, Kvex, Level, Pr, Dec FROM Kvex WHERE ID = ?");
    sqlite3_bind_int64(statement.get(), 1, id);
    return taskOfRow(database, statement);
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
    const PreparedStatement statement = database.prepare(sql.c_str());
    bindInteger(statement.get(), 1, draft.id);
    bindText(statement.get(), 2, draft.kvex);
    bindInteger(statement.get(), 3, draft.level);
    bindInteger(statement.get(), 4, draft.pr);
    bindBlob(statement.get(), 5, draft.dec);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE)
        database.fail(rc);
    transaction.commit({});
    return true;
}

std::vector<Entry> entries(Database& database) {
    std::vector<Entry> result;
    if (!trashExists(database))
        return result;
    // substr() of a text counts characters, so the start of a text is never cut inside one.
    const PreparedStatement statement =
        database.prepare("SELECT Entry, At, Kind, ID, Level, Pr, substr(Kvex, 1, 200), "
                         "length(Dec) FROM KvexTrash ORDER BY Entry");
    sqlite3_stmt* raw = statement.get();
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        Entry entry;
        entry.number = sqlite3_column_int64(raw, 0);
        entry.at = bytesOf(raw, 1).value_or("");
        entry.kind = kindNamed(bytesOf(raw, 2).value_or(""));
        entry.id = integerOf(raw, 3);
        entry.level = integerOf(raw, 4);
        entry.pr = integerOf(raw, 5);
        entry.kvex = bytesOf(raw, 6).value_or("");
        entry.pictureBytes = sqlite3_column_int64(raw, 7);
        result.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE)
        database.fail(rc);
    return result;
}

namespace {

std::optional<std::optional<std::int64_t>> entryTaskId(Database& database, std::int64_t number) {
    const PreparedStatement statement =
        database.prepare("SELECT ID FROM KvexTrash WHERE Entry = ?");
    sqlite3_bind_int64(statement.get(), 1, number);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW)
        database.fail(rc);
    return integerOf(statement.get(), 0);
}

bool taskExists(Database& database, std::int64_t id) {
    const PreparedStatement statement = database.prepare("SELECT 1 FROM Kvex WHERE ID = ?");
    sqlite3_bind_int64(statement.get(), 1, id);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        database.fail(rc);
    return rc == SQLITE_ROW;
}

// The task table must be one the window works with, or what goes in cannot be told apart from
// what a view or a table without its own keys makes of it.
void checkTaskTable(Database& database) {
    int rc = SQLITE_OK;
    try {
        rc = task::checkTaskTable(database.handle(), database.path(), database.path());
    } catch (const Error& refused) {
        throw NotRestored(refused.what());
    }
    database.check(rc);
}

// Whether the row under this ID holds the entry's task as it is, under the entry's ID when kept.
bool holdsEntryTask(Database& database, std::int64_t number, std::int64_t id, bool keepId) {
    const PreparedStatement statement = database.prepare(
        "SELECT 1 FROM Kvex k, KvexTrash t WHERE k.ID = ?1 AND t.Entry = ?2 AND (NOT ?3 OR "
        "k.ID IS t.ID) AND k.Kvex IS t.Kvex AND k.Level IS t.Level AND k.Pr IS t.Pr AND "
        "k.Dec IS t.Dec");
    sqlite3_bind_int64(statement.get(), 1, id);
    sqlite3_bind_int64(statement.get(), 2, number);
    sqlite3_bind_int(statement.get(), 3, keepId ? 1 : 0);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        database.fail(rc);
    return rc == SQLITE_ROW;
}

// Copies the entry back into Kvex, under its old ID when that is free, and returns the task's ID.
// A trigger may swallow, move or alter the row: unless exactly the entry's task went in, the
// entry stays and nothing is restored.
std::int64_t putBack(Database& database, std::int64_t number, bool keepId) {
    const PreparedStatement statement =
        database.prepare("INSERT INTO Kvex (ID, Kvex, Level, Pr, Dec) SELECT CASE WHEN ? THEN ID "
                         "END, Kvex, Level, Pr, Dec FROM KvexTrash WHERE Entry = ?");
    sqlite3_bind_int(statement.get(), 1, keepId ? 1 : 0);
    sqlite3_bind_int64(statement.get(), 2, number);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE)
        database.fail(rc);
    const std::int64_t id = sqlite3_last_insert_rowid(database.handle());
    if (sqlite3_changes(database.handle()) != 1 || !holdsEntryTask(database, number, id, keepId))
        throw NotRestored(fillIn(texts::entryNotTaken, {std::to_string(number)}), number);
    return id;
}

void removeEntry(Database& database, std::int64_t number) {
    const PreparedStatement statement = database.prepare("DELETE FROM KvexTrash WHERE Entry = ?");
    sqlite3_bind_int64(statement.get(), 1, number);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_DONE)
        database.fail(rc);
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
    const int removed = sqlite3_changes(database.handle());
    database.check(side::dropLeftEntries(database.handle()));
    transaction.commit({});
    return removed;
}

std::optional<Task> entryTask(Database& database, std::int64_t number) {
    if (!trashExists(database))
        return std::nullopt;
    const PreparedStatement statement =
        database.prepare("SELECT ID, Kvex, Level, Pr, Dec FROM KvexTrash WHERE Entry = ?");
    sqlite3_bind_int64(statement.get(), 1, number);
    return taskOfRow(database, statement);
}

} // namespace kordemon::trash
